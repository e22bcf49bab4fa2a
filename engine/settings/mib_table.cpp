// Settings table: the 235 objects of the four settings groups (sections,
// commands, arguments, tab and sub-menu entries) with their descriptors,
// and the process-wide setting values initialised to their defaults.
//
// Adding a setting (an argument of a command) touches:
//   1. settings_values.h: its member of MibSettings (element type and rows
//      of its kind) and the alias that names it;
//   2. below, mibSettings: its default in every row;
//   3. below, Descriptors: its descriptor (columns below), with its value
//      list, or its bit names, default bytes and "_" alias;
//   4. below, Objects: its row in its group, among the rows of its command
//      (after its command node, before the next node or entry);
//   5. with a value callback of its own: MibCb_* in mib.h and mib.cpp, its
//      number appended to MibCallback (mib.h) and its case in
//      Mib_callbackCase (mib.h), the one switch that turns a number into
//      its call;
//   6. tests/settings/mib_test.cpp: its line in kSettings, the tests' copy
//      of the published settings list, against which the tests check its
//      object, its descriptor and the value of 2, and that list's count
//      (132u in ValueDescriptorsFollowTheSettingsList); its identifier at its
//      place in its group's ordered list (kObjectsCommunication,
//      kObjectsNavigation, kObjectsHelp or kObjectsFile), that group's count
//      (40u, 178u, 13u or 4u) and the total of 235u in
//      ObjectsAppearInOrderWithTheirIdentifiers; and the count of objects at
//      the head of this file.
// The compiler refuses (mib_pack.h), its message naming the row with the
// row's values (an object's name, a descriptor's value list or the member
// that MIB_VALUES names): a member of another element type than the kind's
// or too small for its rows; a kind field of another kind than the
// descriptor's type; a callback number outside MibCallback, and a number
// without its case in Mib_callbackCase; an enum default outside its list,
// or a list using the value 0; a descriptor of another role (section,
// command, tab, value) than the object's numbers give it; handlers on an
// object without a value. It refuses too, naming only the check: an
// identifier {section, command, argument, row marker} twice in a group; a
// row out of its place (a value row away from its command node, a command
// node or a tab or sub-menu entry outside its section), where the
// serializer's walk would not find it and would leave its setting out of
// the saved configuration.
//
// Data rules where the table leaves a choice (see mib.h for the value model):
// - Help texts: a section reads --    G  <Title...> "Title" with the part of
//   its name from the first capital; a command --    ~S <Name> "Name" (~E for
//   execute-only, ~G with an empty title for get-only) with its name without
//   the lower-case prefix; an argument its name without the prefix, in
//   double quotes after six blanks. Tab and sub-menu titles: "<Name> Name"
//   ("<Name...> Name" for sub-menus) with the name without tab/sub.
// - Unit parts: "unit, label" (a blank unit when there is none), the label
//   being the argument name without its prefix; bit fields that may be empty
//   end in ", BF_NONE". Table columns carry the layout hint TABLE_SPLIT.
// - Tab entries (command 254) and sub-menu entries (255) are numbered 1, 2, ...
//   per section and kind in their argument byte.
// - Every bit field has one hidden alias "_", the mask of its named bits.
// - Named bits:
//   soMessages, sgpMessages: the rows of the Qbn output-block table that hold
//     a block in bits 0..105 (89 blocks, named as the blocks); soMessages
//     and socMessages add Group1..Group4 at bits 184..187; socMessages names
//     the blocks of bits 38..105 (54 blocks).
//   suSatellite: bit = SVID; G01-G32, R01-R30, E01-E36, S120-S158, C01-C37.
//   nuPVT, nuNavData, rcSignals: bit = the signal's bit of the signal-type to
//     setting-bit table. rcSignals names GPS L1CA L1PY L2PY L2C L5 L1C,
//     GLONASS L1CA L1P L2P L2CA, Galileo L1BC E6BC E5a E5b E5, SBAS L1 L5,
//     BeiDou B1I B2I B3I B1C and QZSS L1CA L2C L5; nuPVT names them without
//     GPS L1C, BeiDou B1C and the QZSS signals; nuNavData without GPS L1PY
//     and L2PY.
//   r2uMsgUsage: bit n = the RTCM 2 type(s) that the store's enable-bit copy
//     takes from mask byte n / 8, bit 7 - n mod 8 (11 cells).
//   r3uMsgUsage: bit n = the RTCM 3 type that the decoder's enable-bit copy
//     takes from mask byte n / 8, bit 7 - n mod 8 (73 types; 1013, 1019,
//     1020, 1032, 1042, 1044-1046 and 4089 have no bit).
//   c2uMsgUsage: CMR message types 0-3, CMR+ (0x94) and CMR-W (0x98).
//   dioOutput QBN and rcComPorts FIL1: bit 3 (the FIL1 connection code).
//   Mode, level, antenna and capability fields: bits 0.. in listed order.
//
// Generated once from the settings list and then maintained by hand. The
// table as written below is read by the compiler only: mibpack::pack turns
// it into blocks of rows without addresses (mib_pack.h), which mibRoot views.
#include <cstddef>
#include <cstdint>

#include "engine/settings/mib.h"
#include "engine/settings/mib_pack.h"
#include "engine/settings/settings_values.h"

// clang-format off

// ---------------------------------------------------------------------------
// Setting values (current values, one element per row), set to their defaults

MibSettings mibSettings = {
    // Group 1, section 1 ioSelection
    .dioCd = {3},
    .dioInput = {12},
    .dioOutput = {{0x10, 0x00}},
    .dioShow = {-1},

    // Group 1, section 20 ioOutput
    .sgpGroup = {1, 2, 3, 4},
    .sgpMessages = {},
    .soStream = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 200, 201, 202, 203},
    .soCd = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    .soMessages = {},
    .soInterval = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    .socCd = 3,
    .socMessages = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},

    // Group 1, section 30 ioInput
    .r2uMsgUsage = {0xA2, 0xFC, 0x00, 0x40},
    .r2cPRCType = 1,
    .r2cGLOToD = 1,
    .r2cRTKVersion = 22,
    .r3uMsgUsage = {0xFF, 0xF7, 0x8F, 0xE6, 0x8E, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xC3, 0x00},
    .r3tMode = 1,
    .r3tTargetName = "",
    .c2uMsgUsage = {0xFC},

    // Group 2, section 20 navPosMode
    .pmMode = 2,
    .pmRoverMode = {0xFC},
    .pmRefPos = -2,
    .pmVIREO = -1,
    .spgPosition = {1, 2, 3, 4, 5},
    .spgLatitude = {INT64_C(0), INT64_C(0), INT64_C(0), INT64_C(0), INT64_C(0)},
    .spgLongitude = {INT64_C(0), INT64_C(0), INT64_C(0), INT64_C(0), INT64_C(0)},
    .spgAltitude = {0, 0, 0, 0, 0},
    .spgDatum = {1, 1, 1, 1, 1},
    .spcPosition = {6, 7, 8, 9, 10},
    .spcX = {INT64_C(0), INT64_C(0), INT64_C(0), INT64_C(0), INT64_C(0)},
    .spcY = {INT64_C(0), INT64_C(0), INT64_C(0), INT64_C(0), INT64_C(0)},
    .spcZ = {INT64_C(0), INT64_C(0), INT64_C(0), INT64_C(0), INT64_C(0)},
    .spcDatum = {1, 1, 1, 1, 1},
    .sbcSatellite = -2,
    .sbcSISMode = 2,
    .sbcNavMode = 3,
    .sbcDO229Version = -2,
    .dcuMode = 1,
    .dcuMaxAge = 36000,
    .dcuBaseSelection = -2,
    .dcuBaseID = 0,
    .dcuMovingBase = -1,
    .dcuMaxBase = 5,
    .dcuMaxBaseline = 2500000,
    .dcaDGPSCorr = 4000,
    .dcaRTKCorr = 200,
    .dcaPPPCorr = 3600,
    .dcaIono = 6000,
    .nrcNetworkType = -2,
    .lpcSource = 1,
    .pasMode = {},
    .pdoMode = 1,
    .pdoDX = 0,
    .pdoDY = 0,
    .pdoDZ = 0,
    .gaSource = 2,
    .gaMultiAntennaMode = {0x40},
    .alAntenna = {2, 10},
    .alMode = {-2, -2},
    .alDeltaX = {0, 0},
    .alDeltaY = {0, 0},
    .alDeltaZ = {0, 0},
    .toHeading = 0,
    .toPitch = 0,

    // Group 2, section 30 navRecOp
    .emEngine = {2},
    .emMask = {0},
    .hmEngine = {2},
    .hmMask = {1},
    .imModel = -2,
    .tmZenithModel = 2,
    .tmMappingModel = 2,
    .tpTemperature = 150,
    .tpPressure = 101325,
    .tpHumidity = 50,
    .rdLevel = 2,
    .rdMotion = 31,
    .guMode = -2,
    .guUndulation = 0,
    .rlMode = 1,
    .rlPfa = -4,
    .rlPmd = -4,
    .rlReliability = -3,
    .frEngine = {1, 2},
    .frSearchVolume = {200, 200},
    .frRatio = {440, 440},
    .gdTargetDatum = 250,
    .udDatum = {251, 252},
    .udTx = {0, 0},
    .udTy = {0, 0},
    .udTz = {0, 0},
    .udRx = {0, 0},
    .udRy = {0, 0},
    .udRz = {0, 0},
    .udD = {0, 0},
    .udvDatum = {251, 252},
    .udvTxVel = {0, 0},
    .udvTyVel = {0, 0},
    .udvTzVel = {0, 0},
    .udvRxVel = {0, 0},
    .udvRyVel = {0, 0},
    .udvRzVel = {0, 0},
    .udvDVel = {0, 0},
    .udvRefYear = {200000, 200000},
    .ueDatum = {251, 252},
    .ueA = {INT64_C(6378137000), INT64_C(6378137000)},
    .ueInvf = {INT64_C(298257223563), INT64_C(298257223563)},
    .tsSystem = 2,

    // Group 2, section 50 navRecInit
    .pssLatitude = INT64_C(0),
    .pssLongitude = INT64_C(0),
    .pssAltitude = 0,
    .pssDatum = 1,
    .rnfLevel = {0xF0},

    // Group 2, section 60 navSetup
    .aoAntenna = {1, 2},
    .aoDeltaE = {0, 0},
    .aoDeltaN = {0, 0},
    .aoDeltaU = {0, 0},
    .aoType = {"Unknown", "Unknown"},
    .aoSerialNr = {"Unknown", "Unknown"},
    .aoSetupID = {0, 0},
    .mpMarkerName = "VNTR",
    .mpMarkerNumber = "Unknown",
    .mpMarkerType = "Unknown",
    .mpStationCode = "",
    .mpMonumentIdx = 0,
    .mpReceiverIdx = 0,
    .mpCountryCode = "",
    .opObserver = "Unknown",
    .opAgency = "Unknown",
    .ocComment = "Unknown",

    // Group 2, section 200 navAdvanced
    .suSatellite = {0x7F, 0xFF, 0xFF, 0xFF, 0x83, 0xFF, 0xFF, 0xFC, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xE0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7F, 0xFF, 0xFF, 0xFF, 0xFC, 0x00, 0x00, 0x00},
    .nuPVT = {0xF0, 0xB0, 0x4E, 0xC0, 0xE0, 0x00},
    .nuNavData = {0x80, 0x90, 0x4E, 0x80, 0xE0, 0x80},
    .bcpMode = 1,
    .bcpL1CPB = 0,
    .bcpL2CPB = 0,

    // Group 250, section 250 hlpAbout
    .riItem = {1, 2, 3},
    .riVersion = {"Unknown", "Unknown", "Unknown"},
    .rcAntennas = {0xC0},
    .rcSignals = {0xFC, 0xF0, 0x5E, 0xC0, 0xF0, 0xE0, 0x00, 0x00},
    .rcComPorts = {0x10, 0x00, 0x00, 0x00, 0x00, 0x00},
    .rcCapabilities = {0xFF, 0xFF, 0x00, 0x00, 0x00},
    .rcMeasInterval = 10,
    .rcPVTInterval = 10,

    // Group 11, section 20 fileConfiguration
    .ccfSource = 1,
    .ccfTarget = 1,
};

namespace {

using namespace mibpack;

// The table as written, for the compiler only: its rows are locals of this
// function, which hands the table to `use` (a step of the packing), so no
// build type keeps them (mib_pack.h).
template <class Use>
consteval auto withSettingsTable(Use use) {
using enum MibCallback;

// ---------------------------------------------------------------------------
// Descriptors. Columns, by kind:
//   SectionDescriptor: module upper case, module lower case, category, help
//   CommandDescriptor: kind (MibCommandKind), help
//   TabDescriptor: title, command numbers (zero-ended)
//   value descriptors: {type, unit parts, layout hints, help, access,
//     callback, status, rows}, then by kind
//   EnumDescriptor: value list, default, current values
//   IntDescriptor, Int64Descriptor: minimum, maximum, decimals, default,
//     current values (stored integers: the value x 10^decimals)
//   BitsDescriptor: byte length, bit names, default bytes, aliases, current values
//   StringDescriptor: maximum length, default text, current values
//   EnumEntry: value, name, two spare words; BitName: bit, name;
//   BitAlias: mask, name, hidden, former name

const SectionDescriptor desc_ioSelection = {"NAVKIT", "navkit", "communication",
    "--    G  <Selection...> \"Selection\""};

// Nothing here links the command to its arguments. They belong to it by the section and command
// numbers of their object rows, and pack stores just this kind and the help text. The kind does
// not pick the handlers either: each argument's object row states its own, so a change of kind has
// to be carried to those rows by hand.
const CommandDescriptor desc_dioDataInOut = {MIB_COMMAND_SET_GET, "--    ~S <DataInOut> \"DataInOut\""};
// The list stands before its descriptor because the descriptor's constructor walks it up to the
// entry with the empty name. That end entry is not packed: enumCount gives 1 here, so this list
// takes one row of the packed enum entries. Its name must be "" and not null, since the walk reads
// the first character.
const EnumEntry values_dioCd[] = {
    {3, "FIL1", 0, 0},
    {0, "", 0, 0}};

// The name kNone in this column is the MibCallback number brought in by the using enum above; the
// kNone of Element and of Role stay behind their enum names and do not clash. With one row the
// constructor wants at least 1 x 4 bytes of int32 in the member dioCd.
const EnumDescriptor desc_dioCd = {
    {MIB_TYPE_ENUM, " , Cd", "TABLE_SPLIT", "      \"Cd\"", MIB_ACCESS_READ_ONLY, kNone, MIB_STATUS_CURRENT, 1},
    values_dioCd, 3, MIB_VALUES(dioCd)};

// The numbers are the stored values themselves, not positions in the list, so they may leave gaps.
// A changed number changes what a stored value means, while a changed order moves only the packed
// entries, which keep the order written here.
const EnumEntry values_dioInput[] = {
    {1, "CMD", 0, 0},
    {12, "auto", 0, 0},
    {0, "", 0, 0}};

// Kind, access and callback go together in this table: an RC kind stands with
// MIB_ACCESS_READ_CREATE and a callback other than kNone, a plain kind with kNone. The constructor
// accepts both kinds of its type and does not compare them with the access column, so the three
// have to be changed together.
const EnumDescriptor desc_dioInput = {
    {MIB_TYPE_RC_ENUM, " , Input", "TABLE_SPLIT", "      \"Selection of data type to be accepted on the port(s)\"", MIB_ACCESS_READ_CREATE, kIoSelection, MIB_STATUS_DEPRECATED, 1},
    values_dioInput, 12, MIB_VALUES(dioInput)};

// A negative bit ends the list. The name beside it can be null because bitNameCount stops at the
// bit number, and the text of the end row is never added to the text block. The same form ends the
// other bit name lists below.
const BitName bits_dioOutput[] = {
    {3, "QBN"},
    {-1, nullptr}};

// Bits count from the top of each byte: bit n lies in byte n / 8 under the mask 0x80 >> (n mod 8).
// For bit 3 that is byte 0 and 0x80 >> 3 = 0x10. The array needs as many bytes as the descriptor's
// byte length, since pack reads that many and a read past the end is no constant expression.
const std::uint8_t default_dioOutput[2] = {0x10, 0x00};
// This mask equals the default here, yet it is a separate array with another role: it must follow
// the name list, while the default may be a part of it. A new named bit therefore changes this
// mask even when the setting's default stays as it is.
const std::uint8_t all_dioOutput[2] = {0x10, 0x00};
// The second row ends the list by its null mask; aliasCount looks at nothing else in it. In the
// first row the null former name is allowed, because the text block gives null and empty texts the
// common offset 0.
const BitAlias aliases_dioOutput[] = {{all_dioOutput, "_", 1, nullptr}, {nullptr, nullptr, 0, nullptr}};
// Packing this row writes the default bytes first and then the alias mask into the byte block, 2 +
// 2 = 4 bytes, and keeps the index of each. Both are read with the length 2 given here, so a
// change of length concerns both arrays and the member dioOutput.
const BitsDescriptor desc_dioOutput = {
    {MIB_TYPE_RC_BITS, " , Output, BF_NONE", "TABLE_SPLIT", "      \"Output\"", MIB_ACCESS_READ_CREATE, kIoSelection, MIB_STATUS_DEPRECATED, 1},
    2, bits_dioOutput, default_dioOutput, aliases_dioOutput, MIB_VALUES(dioOutput)};

// The state "off" is written as -1 because a list entry with the value 0 does not compile: 0 is
// kept for the end entry. The other off entries in this table use -1 for the same reason.
const EnumEntry values_dioShow[] = {
    {-1, "off", 0, 0},
    {1, "on", 0, 0},
    {2, "waiting", 0, 0},
    {0, "", 0, 0}};

// The default -1 stands twice, here and in the initialiser of mibSettings. The constructor
// compares it with the value list and not with that initialiser, so both places have to be changed
// together.
const EnumDescriptor desc_dioShow = {
    {MIB_TYPE_ENUM, " , Show", "TABLE_SPLIT", "      \"Show\"", MIB_ACCESS_READ_ONLY, kNone, MIB_STATUS_DEPRECATED, 1},
    values_dioShow, -1, MIB_VALUES(dioShow)};

// A section descriptor holds texts and no number. What makes it a section is the object row that
// points at it with command 0 and argument 0; used in a row with other numbers it would fail the
// role check in the constructor of Object.
const SectionDescriptor desc_ioOutput = {"NAVKIT", "navkit", "communication",
    "--    G  <Output...> \"Output\""};

const CommandDescriptor desc_sgpQBNGroups = {MIB_COMMAND_SET_GET, "--    ~S <QBNGroups> \"QBNGroups\""};
// These values label the rows of the command's table: row 0 holds 1, row 3 holds 4. A group added
// here also needs a larger row count in both descriptors of the command, one more element in their
// members and one more initial value.
const EnumEntry values_sgpGroup[] = {
    {1, "Group1", 0, 0},
    {2, "Group2", 0, 0},
    {3, "Group3", 0, 0},
    {4, "Group4", 0, 0},
    {0, "", 0, 0}};

// One default serves all four rows, so 1 is just a value that the list must contain. The different
// labels 1, 2, 3, 4 come from the initialiser of mibSettings. Writing the default into each row
// would give four rows named Group1.
const EnumDescriptor desc_sgpGroup = {
    {MIB_TYPE_ENUM, " , Group", "TABLE_SPLIT", "      \"Group\"", MIB_ACCESS_READ_ONLY, kNone, MIB_STATUS_CURRENT, 4},
    values_sgpGroup, 1, MIB_VALUES(sgpGroup)};

// Numbers without a name, such as 7, 15 and 31, are left out rather than closed up, because the
// number is the bit's place in the stored mask. Renumbering the list would give the bits of a
// stored value other names.
const BitName bits_sgpMessages[] = {
    {0, "MeasEpoch"},
    {1, "MeasExtra"},
    {2, "EndOfMeas"},
    {3, "OutputLink"},
    {4, "GPSRawCA"},
    {5, "GPSRawL2C"},
    {6, "GPSRawL5"},
    {8, "GLORawCA"},
    {9, "GALRawFNAV"},
    {10, "GALRawINAV"},
    {11, "GALRawCNAV"},
    {12, "GALRawGNAV"},
    {13, "GEORawL1"},
    {14, "GEORawL5"},
    {16, "GPSNav"},
    {17, "GPSAlm"},
    {18, "GPSIon"},
    {19, "GPSUtc"},
    {20, "GLONav"},
    {21, "GLOAlm"},
    {22, "GLOTime"},
    {23, "AuxAntPositions"},
    {24, "GALNav"},
    {25, "TURPVTSatCorrections"},
    {26, "SysTimeOffset"},
    {27, "GALAlm"},
    {28, "GALIon"},
    {29, "GALUtc"},
    {30, "GALGstGps"},
    {32, "GALSARRLM"},
    {33, "AttEuler"},
    {34, "PosCart"},
    {35, "GEOMT00"},
    {36, "GEOPRNMask"},
    {37, "GEOFastCorr"},
    {38, "GEOIntegrity"},
    {39, "GEOFastCorrDegr"},
    {40, "GEONav"},
    {41, "GEODegrFactors"},
    {42, "GEONetworkTime"},
    {43, "GEOAlm"},
    {44, "GEOIGPMask"},
    {45, "GEOLongTermCorr"},
    {46, "GEOIonoDelay"},
    {47, "GEOServiceLevel"},
    {48, "GEOClockEphCovMatrix"},
    {49, "BaseVectorGeod"},
    {50, "PVTCartesian"},
    {51, "PosCovCartesian"},
    {52, "VelCovCartesian"},
    {53, "PVTGeodetic"},
    {54, "PosCovGeodetic"},
    {55, "VelCovGeodetic"},
    {56, "DOP"},
    {57, "PVTSatCartesian"},
    {58, "PVTResiduals"},
    {60, "RAIMStatistics"},
    {61, "GEOCorrections"},
    {62, "BaseLine"},
    {63, "EndOfPVT"},
    {73, "ExtEventAttEuler"},
    {74, "ReceiverTime"},
    {75, "xPPSOffset"},
    {76, "ExtEvent"},
    {77, "RawDataIn"},
    {78, "DiffCorrIn"},
    {79, "BaseStation"},
    {80, "InputLink"},
    {82, "SatVisibility"},
    {83, "ChannelStatus"},
    {84, "ReceiverStatus"},
    {85, "ReceiverSetup"},
    {86, "ExtSensorStatus"},
    {88, "Commands"},
    {89, "Comment"},
    {90, "CorrPeakSample"},
    {91, "ExtEventPVTCartesian"},
    {92, "ExtEventPVTGeodetic"},
    {93, "ExtSensorMeas"},
    {94, "BaseVectorCart"},
    {95, "BBSamples"},
    {96, "AttCovEuler"},
    {97, "EndOfAtt"},
    {99, "IQCorr"},
    {100, "BDSRaw"},
    {101, "LBandTrackerStatus"},
    {102, "ZEMRADecoderStatus"},
    {103, "ZEMRAMessages"},
    {105, "ASCIIIn"},
    {-1, nullptr}};

// With 23 bytes the field has the bits 0 to 183. The group bits that soMessages adds begin at 184,
// one past the end, so the contents of a group cannot name a group.
const std::uint8_t default_sgpMessages[23] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
// A gap in the name list shows as a cleared bit: bit 7 has no name, hence 0xFE in byte 0. Bit 59
// is missing too; it lies in byte 7 under 0x80 >> 3 = 0x10, which turns 0xFF into 0xEF there.
const std::uint8_t all_sgpMessages[23] = {0xFE, 0xFE, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xEF, 0x00, 0x7F, 0xBE, 0xFF, 0xDF, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
const BitAlias aliases_sgpMessages[] = {{all_sgpMessages, "_", 1, nullptr}, {nullptr, nullptr, 0, nullptr}};
// The member has to hold one field of 23 bytes for each of the four groups, 4 x 23 = 92 bytes of
// uint8. The default and the alias mask are stored once, 23 bytes each, whatever the row count.
const BitsDescriptor desc_sgpMessages = {
    {MIB_TYPE_BITS, " , Messages, BF_NONE", "TABLE_SPLIT", "      \"Messages\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 4},
    23, bits_sgpMessages, default_sgpMessages, aliases_sgpMessages, MIB_VALUES(sgpMessages)};

const CommandDescriptor desc_soQBNOutput = {MIB_COMMAND_SET_GET, "--    ~S <QBNOutput> \"QBNOutput\""};
// The values jump from 10 to 200 while the rows run on without a gap: stream 10 is row 9 and the
// value 200 is row 10. A row number therefore has to be taken from the label column and not from
// the value.
const EnumEntry values_soStream[] = {
    {1, "Stream1", 0, 0},
    {2, "Stream2", 0, 0},
    {3, "Stream3", 0, 0},
    {4, "Stream4", 0, 0},
    {5, "Stream5", 0, 0},
    {6, "Stream6", 0, 0},
    {7, "Stream7", 0, 0},
    {8, "Stream8", 0, 0},
    {9, "Stream9", 0, 0},
    {10, "Stream10", 0, 0},
    {200, "Res1", 0, 0},
    {201, "Res2", 0, 0},
    {202, "Res3", 0, 0},
    {203, "Res4", 0, 0},
    {0, "", 0, 0}};

// Fourteen rows of int32 need 56 bytes. The other three arguments of this command use the same
// count, since a row of the table is made of the elements with one index in all four members.
const EnumDescriptor desc_soStream = {
    {MIB_TYPE_ENUM, " , Stream", "TABLE_SPLIT", "      \"Stream\"", MIB_ACCESS_READ_ONLY, kNone, MIB_STATUS_CURRENT, 14},
    values_soStream, 1, MIB_VALUES(soStream)};

// The entry "none" makes this list differ from that of dioCd: a stream may have no connection, and
// -1 is its default in all fourteen rows. The value 3 for FIL1 is the same in both lists and has
// to stay so.
const EnumEntry values_soCd[] = {
    {-1, "none", 0, 0},
    {3, "FIL1", 0, 0},
    {0, "", 0, 0}};

// The columns soCd, soMessages and soInterval share the callback kQbnOutput. callCallback passes
// on a row and a pointer to a value, with nothing that tells which of the three arguments is
// meant, so the common function has to manage without that.
const EnumDescriptor desc_soCd = {
    {MIB_TYPE_RC_ENUM, " , Cd", "TABLE_SPLIT", "      \"Cd\"", MIB_ACCESS_READ_CREATE, kQbnOutput, MIB_STATUS_DEPRECATED, 14},
    values_soCd, -1, MIB_VALUES(soCd)};

// Up to bit 105 the names and numbers repeat those of sgpMessages, and the group bits follow after
// a wide gap. The two lists are separate arrays, so a block added to or renamed in one of them has
// to be entered in the other as well.
const BitName bits_soMessages[] = {
    {0, "MeasEpoch"},
    {1, "MeasExtra"},
    {2, "EndOfMeas"},
    {3, "OutputLink"},
    {4, "GPSRawCA"},
    {5, "GPSRawL2C"},
    {6, "GPSRawL5"},
    {8, "GLORawCA"},
    {9, "GALRawFNAV"},
    {10, "GALRawINAV"},
    {11, "GALRawCNAV"},
    {12, "GALRawGNAV"},
    {13, "GEORawL1"},
    {14, "GEORawL5"},
    {16, "GPSNav"},
    {17, "GPSAlm"},
    {18, "GPSIon"},
    {19, "GPSUtc"},
    {20, "GLONav"},
    {21, "GLOAlm"},
    {22, "GLOTime"},
    {23, "AuxAntPositions"},
    {24, "GALNav"},
    {25, "TURPVTSatCorrections"},
    {26, "SysTimeOffset"},
    {27, "GALAlm"},
    {28, "GALIon"},
    {29, "GALUtc"},
    {30, "GALGstGps"},
    {32, "GALSARRLM"},
    {33, "AttEuler"},
    {34, "PosCart"},
    {35, "GEOMT00"},
    {36, "GEOPRNMask"},
    {37, "GEOFastCorr"},
    {38, "GEOIntegrity"},
    {39, "GEOFastCorrDegr"},
    {40, "GEONav"},
    {41, "GEODegrFactors"},
    {42, "GEONetworkTime"},
    {43, "GEOAlm"},
    {44, "GEOIGPMask"},
    {45, "GEOLongTermCorr"},
    {46, "GEOIonoDelay"},
    {47, "GEOServiceLevel"},
    {48, "GEOClockEphCovMatrix"},
    {49, "BaseVectorGeod"},
    {50, "PVTCartesian"},
    {51, "PosCovCartesian"},
    {52, "VelCovCartesian"},
    {53, "PVTGeodetic"},
    {54, "PosCovGeodetic"},
    {55, "VelCovGeodetic"},
    {56, "DOP"},
    {57, "PVTSatCartesian"},
    {58, "PVTResiduals"},
    {60, "RAIMStatistics"},
    {61, "GEOCorrections"},
    {62, "BaseLine"},
    {63, "EndOfPVT"},
    {73, "ExtEventAttEuler"},
    {74, "ReceiverTime"},
    {75, "xPPSOffset"},
    {76, "ExtEvent"},
    {77, "RawDataIn"},
    {78, "DiffCorrIn"},
    {79, "BaseStation"},
    {80, "InputLink"},
    {82, "SatVisibility"},
    {83, "ChannelStatus"},
    {84, "ReceiverStatus"},
    {85, "ReceiverSetup"},
    {86, "ExtSensorStatus"},
    {88, "Commands"},
    {89, "Comment"},
    {90, "CorrPeakSample"},
    {91, "ExtEventPVTCartesian"},
    {92, "ExtEventPVTGeodetic"},
    {93, "ExtSensorMeas"},
    {94, "BaseVectorCart"},
    {95, "BBSamples"},
    {96, "AttCovEuler"},
    {97, "EndOfAtt"},
    {99, "IQCorr"},
    {100, "BDSRaw"},
    {101, "LBandTrackerStatus"},
    {102, "ZEMRADecoderStatus"},
    {103, "ZEMRAMessages"},
    {105, "ASCIIIn"},
    {184, "Group1"},
    {185, "Group2"},
    {186, "Group3"},
    {187, "Group4"},
    {-1, nullptr}};

// All rows start without a selected block, as the empty initialiser of the member in mibSettings
// also gives. The array is written out in full length because pack copies exactly 24 bytes from
// it.
const std::uint8_t default_soMessages[24] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
// The last byte holds the four groups: 184 / 8 = 23 with remainder 0, so bits 184 to 187 are the
// upper half of byte 23, 0xF0. The bytes before it equal the mask of sgpMessages, which ends one
// byte earlier.
const std::uint8_t all_soMessages[24] = {0xFE, 0xFE, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xEF, 0x00, 0x7F, 0xBE, 0xFF, 0xDF, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0};
const BitAlias aliases_soMessages[] = {{all_soMessages, "_", 1, nullptr}, {nullptr, nullptr, 0, nullptr}};
// One byte more than sgpMessages is needed for the group bits, so the two fields cannot be copied
// into each other with one common length. The member needs 14 x 24 = 336 bytes.
const BitsDescriptor desc_soMessages = {
    {MIB_TYPE_RC_BITS, " , Messages, BF_NONE", "TABLE_SPLIT", "      \"Messages\"", MIB_ACCESS_READ_CREATE, kQbnOutput, MIB_STATUS_DEPRECATED, 14},
    24, bits_soMessages, default_soMessages, aliases_soMessages, MIB_VALUES(soMessages)};

// From msec10 on the values are times in milliseconds: sec1 is 1000, min2 is 2 x 60 x 1000 =
// 120000 and min60 is 3600000. The entries -1 and 1 are codes and not times, so they have to be
// sorted out before a value is used as a period.
const EnumEntry values_soInterval[] = {
    {-1, "off", 0, 0},
    {1, "OnChange", 0, 0},
    {10, "msec10", 0, 0},
    {20, "msec20", 0, 0},
    {40, "msec40", 0, 0},
    {50, "msec50", 0, 0},
    {100, "msec100", 0, 0},
    {200, "msec200", 0, 0},
    {500, "msec500", 0, 0},
    {1000, "sec1", 0, 0},
    {2000, "sec2", 0, 0},
    {5000, "sec5", 0, 0},
    {10000, "sec10", 0, 0},
    {15000, "sec15", 0, 0},
    {30000, "sec30", 0, 0},
    {60000, "sec60", 0, 0},
    {120000, "min2", 0, 0},
    {300000, "min5", 0, 0},
    {600000, "min10", 0, 0},
    {900000, "min15", 0, 0},
    {1800000, "min30", 0, 0},
    {3600000, "min60", 0, 0},
    {0, "", 0, 0}};

// The default -1 names the entry "off". Together with "none" in soCd and the empty mask in
// soMessages it leaves each of the fourteen streams without output until it is set.
const EnumDescriptor desc_soInterval = {
    {MIB_TYPE_RC_ENUM, " , Interval", "TABLE_SPLIT", "      \"Interval\"", MIB_ACCESS_READ_CREATE, kQbnOutput, MIB_STATUS_DEPRECATED, 14},
    values_soInterval, -1, MIB_VALUES(soInterval)};

// This command is of the execute kind and its help text begins with ~E instead of ~S. Its two
// arguments still have members in mibSettings and both handlers, like those of a command that
// keeps settings.
const CommandDescriptor desc_socQBNOnce = {MIB_COMMAND_EXECUTE, "--    ~E <QBNOnce> \"QBNOnce\""};
// There is no entry for "none" here, unlike soCd, so a request for output names a connection in
// any case. The single entry is the default too, as the constructor demands that the default be
// listed.
const EnumEntry values_socCd[] = {
    {3, "FIL1", 0, 0},
    {0, "", 0, 0}};

const EnumDescriptor desc_socCd = {
    {MIB_TYPE_RC_ENUM, " , Cd", "", "      \"Cd\"", MIB_ACCESS_READ_CREATE, kQbnOutputOnce, MIB_STATUS_CURRENT, 1},
    values_socCd, 3, MIB_VALUES(socCd)};

// The list starts at bit 38 but keeps the numbers of soMessages instead of counting from 0. A mask
// can thus be passed between the two fields without shifting, and the lower bits are simply
// without names here.
const BitName bits_socMessages[] = {
    {38, "GEOIntegrity"},
    {39, "GEOFastCorrDegr"},
    {40, "GEONav"},
    {41, "GEODegrFactors"},
    {42, "GEONetworkTime"},
    {43, "GEOAlm"},
    {44, "GEOIGPMask"},
    {45, "GEOLongTermCorr"},
    {46, "GEOIonoDelay"},
    {47, "GEOServiceLevel"},
    {48, "GEOClockEphCovMatrix"},
    {49, "BaseVectorGeod"},
    {50, "PVTCartesian"},
    {51, "PosCovCartesian"},
    {52, "VelCovCartesian"},
    {53, "PVTGeodetic"},
    {54, "PosCovGeodetic"},
    {55, "VelCovGeodetic"},
    {56, "DOP"},
    {57, "PVTSatCartesian"},
    {58, "PVTResiduals"},
    {60, "RAIMStatistics"},
    {61, "GEOCorrections"},
    {62, "BaseLine"},
    {63, "EndOfPVT"},
    {73, "ExtEventAttEuler"},
    {74, "ReceiverTime"},
    {75, "xPPSOffset"},
    {76, "ExtEvent"},
    {77, "RawDataIn"},
    {78, "DiffCorrIn"},
    {79, "BaseStation"},
    {80, "InputLink"},
    {82, "SatVisibility"},
    {83, "ChannelStatus"},
    {84, "ReceiverStatus"},
    {85, "ReceiverSetup"},
    {86, "ExtSensorStatus"},
    {88, "Commands"},
    {89, "Comment"},
    {90, "CorrPeakSample"},
    {91, "ExtEventPVTCartesian"},
    {92, "ExtEventPVTGeodetic"},
    {93, "ExtSensorMeas"},
    {94, "BaseVectorCart"},
    {95, "BBSamples"},
    {96, "AttCovEuler"},
    {97, "EndOfAtt"},
    {99, "IQCorr"},
    {100, "BDSRaw"},
    {101, "LBandTrackerStatus"},
    {102, "ZEMRADecoderStatus"},
    {103, "ZEMRAMessages"},
    {105, "ASCIIIn"},
    {184, "Group1"},
    {185, "Group2"},
    {186, "Group3"},
    {187, "Group4"},
    {-1, nullptr}};

// The default selects one block: byte 10 covers the bits 80 to 87, and 0x08 = 0x80 >> 4 is bit 84,
// ReceiverStatus. The same byte stands in the initialiser of the member socMessages.
const std::uint8_t default_socMessages[24] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
// Bytes 0 to 3 are zero because the first name is bit 38. That bit and bit 39 are the two lowest
// of byte 4, 0x02 + 0x01 = 0x03. From byte 5 on the mask is the same as all_soMessages.
const std::uint8_t all_socMessages[24] = {0x00, 0x00, 0x00, 0x00, 0x03, 0xFF, 0xFF, 0xEF, 0x00, 0x7F, 0xBE, 0xFF, 0xDF, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0};
const BitAlias aliases_socMessages[] = {{all_socMessages, "_", 1, nullptr}, {nullptr, nullptr, 0, nullptr}};
// The unit parts lack BF_NONE, which the message fields above have: this field is not meant to be
// empty, and its default has one bit set accordingly. The text carries this rule; the constructor
// does not compare it with the default bytes.
const BitsDescriptor desc_socMessages = {
    {MIB_TYPE_RC_BITS, " , Messages", "", "      \"Messages\"", MIB_ACCESS_READ_CREATE, kQbnOutputOnce, MIB_STATUS_CURRENT, 1},
    24, bits_socMessages, default_socMessages, aliases_socMessages, MIB_VALUES(socMessages)};

// A list holds command numbers of the section in which the entry's object row stands, here 10 for
// sgpQBNGroups in section 20. The closing 0 is packed too, so this list takes two bytes of the
// byte block.
const std::uint8_t cmds_subQBNGroups[] = {10, 0};
const TabDescriptor desc_subQBNGroups = {"      \"<QBNGroups...> QBNGroups\"", cmds_subQBNGroups};
const std::uint8_t cmds_subQBNOut[] = {20, 0};
const TabDescriptor desc_subQBNOut = {"      \"<QBNOut...> QBNOut\"", cmds_subQBNOut};
const std::uint8_t cmds_subQBNOutOnce[] = {29, 0};
const TabDescriptor desc_subQBNOutOnce = {"      \"<QBNOutOnce...> QBNOutOnce\"", cmds_subQBNOutOnce};
// The tab shows the same command 20 as the sub-menu entry above but has a list of its own. Each
// tab descriptor gets its own copy in the byte block, so an added command has to be entered in
// both lists.
const std::uint8_t cmds_tabQBNOut[] = {20, 0};
const TabDescriptor desc_tabQBNOut = {"      \"<QBNOut> QBNOut\"", cmds_tabQBNOut};
const SectionDescriptor desc_ioInput = {"NAVKIT", "navkit", "communication",
    "--    G  <Input...> \"Input\""};

const CommandDescriptor desc_r2uRTCMv2Usage = {MIB_COMMAND_SET_GET, "--    ~S <RTCMv2Usage> \"RTCMv2Usage\""};
// One bit may stand for two message types, as bit 8 does for RTCM18_19; they can be switched only
// together. The numbers follow the mask and not the message types: RTCM59 is bit 25 and RTCM3 is
// bit 2.
const BitName bits_r2uMsgUsage[] = {
    {0, "RTCM1"},
    {2, "RTCM3"},
    {6, "RTCM9"},
    {7, "RTCM15"},
    {8, "RTCM18_19"},
    {9, "RTCM20_21"},
    {10, "RTCM22"},
    {11, "RTCM23_24"},
    {12, "RTCM31"},
    {13, "RTCM32"},
    {25, "RTCM59"},
    {-1, nullptr}};

// The default leaves out one of the named bits. 0xA2 and 0xA3 in byte 0 differ by 0x01, which is
// bit 7, RTCM15. The other named types are on from the start.
const std::uint8_t default_r2uMsgUsage[4] = {0xA2, 0xFC, 0x00, 0x40};
// Byte 2 is zero because no name lies between bit 13 and bit 25. Bit 25 is in byte 3 with
// remainder 1, 0x80 >> 1 = 0x40, which explains the fourth byte and why the field needs 4 bytes
// for so few names.
const std::uint8_t all_r2uMsgUsage[4] = {0xA3, 0xFC, 0x00, 0x40};
const BitAlias aliases_r2uMsgUsage[] = {{all_r2uMsgUsage, "_", 1, nullptr}, {nullptr, nullptr, 0, nullptr}};
const BitsDescriptor desc_r2uMsgUsage = {
    {MIB_TYPE_BITS, " , MsgUsage, BF_NONE", "", "      \"MsgUsage\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    4, bits_r2uMsgUsage, default_r2uMsgUsage, aliases_r2uMsgUsage, MIB_VALUES(r2uMsgUsage)};

const CommandDescriptor desc_r2cRTCMv2Compatibility = {MIB_COMMAND_SET_GET, "--    ~S <RTCMv2Compatibility> \"RTCMv2Compatibility\""};
// The two choices are numbered from 1, as 0 cannot be a list value. Code that reads this setting
// has to compare it with 1 and 2 and cannot treat it as a flag, since both values are nonzero.
const EnumEntry values_r2cPRCType[] = {
    {1, "Standard", 0, 0},
    {2, "GroupDelay", 0, 0},
    {0, "", 0, 0}};

const EnumDescriptor desc_r2cPRCType = {
    {MIB_TYPE_ENUM, " , PRCType", "", "      \"PRCType\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    values_r2cPRCType, 1, MIB_VALUES(r2cPRCType)};

const EnumEntry values_r2cGLOToD[] = {
    {1, "Tk", 0, 0},
    {2, "Tb", 0, 0},
    {0, "", 0, 0}};

const EnumDescriptor desc_r2cGLOToD = {
    {MIB_TYPE_ENUM, " , GLOToD", "", "      \"GLOToD\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    values_r2cGLOToD, 1, MIB_VALUES(r2cGLOToD)};

// The values are the version numbers without their point, 2.1 as 21 and 2.2 as 22, so a later
// version compares greater. The second entry stands for later versions too, so 22 is to be read as
// "at least 2.2".
const EnumEntry values_r2cRTKVersion[] = {
    {21, "v2.1", 0, 0},
    {22, "v2.2orLater", 0, 0},
    {0, "", 0, 0}};

const EnumDescriptor desc_r2cRTKVersion = {
    {MIB_TYPE_ENUM, " , RTKVersion", "", "      \"RTKVersion\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    values_r2cRTKVersion, 22, MIB_VALUES(r2cRTKVersion)};

const CommandDescriptor desc_r3uRTCMv3Usage = {MIB_COMMAND_SET_GET, "--    ~S <RTCMv3Usage> \"RTCMv3Usage\""};
// Up to bit 38 the bit is the message number less 1001: 1033 gives bit 32. From bit 64 on, each
// group of seven types follows the previous one directly, so 1077 is bit 70 and 1081 is bit 71.
// The last two entries, 110 and 111, follow neither rule, so a bit must be looked up and not
// computed.
const BitName bits_r3uMsgUsage[] = {
    {0, "RTCM1001"},
    {1, "RTCM1002"},
    {2, "RTCM1003"},
    {3, "RTCM1004"},
    {4, "RTCM1005"},
    {5, "RTCM1006"},
    {6, "RTCM1007"},
    {7, "RTCM1008"},
    {8, "RTCM1009"},
    {9, "RTCM1010"},
    {10, "RTCM1011"},
    {11, "RTCM1012"},
    {13, "RTCM1014"},
    {14, "RTCM1015"},
    {15, "RTCM1016"},
    {16, "RTCM1017"},
    {20, "RTCM1021"},
    {21, "RTCM1022"},
    {22, "RTCM1023"},
    {23, "RTCM1024"},
    {24, "RTCM1025"},
    {25, "RTCM1026"},
    {26, "RTCM1027"},
    {29, "RTCM1030"},
    {30, "RTCM1031"},
    {32, "RTCM1033"},
    {36, "RTCM1037"},
    {37, "RTCM1038"},
    {38, "RTCM1039"},
    {64, "RTCM1071"},
    {65, "RTCM1072"},
    {66, "RTCM1073"},
    {67, "RTCM1074"},
    {68, "RTCM1075"},
    {69, "RTCM1076"},
    {70, "RTCM1077"},
    {71, "RTCM1081"},
    {72, "RTCM1082"},
    {73, "RTCM1083"},
    {74, "RTCM1084"},
    {75, "RTCM1085"},
    {76, "RTCM1086"},
    {77, "RTCM1087"},
    {78, "RTCM1091"},
    {79, "RTCM1092"},
    {80, "RTCM1093"},
    {81, "RTCM1094"},
    {82, "RTCM1095"},
    {83, "RTCM1096"},
    {84, "RTCM1097"},
    {85, "RTCM1101"},
    {86, "RTCM1102"},
    {87, "RTCM1103"},
    {88, "RTCM1104"},
    {89, "RTCM1105"},
    {90, "RTCM1106"},
    {91, "RTCM1107"},
    {92, "RTCM1111"},
    {93, "RTCM1112"},
    {94, "RTCM1113"},
    {95, "RTCM1114"},
    {96, "RTCM1115"},
    {97, "RTCM1116"},
    {98, "RTCM1117"},
    {99, "RTCM1121"},
    {100, "RTCM1122"},
    {101, "RTCM1123"},
    {102, "RTCM1124"},
    {103, "RTCM1125"},
    {104, "RTCM1126"},
    {105, "RTCM1127"},
    {110, "RTCM1029"},
    {111, "RTCM1230"},
    {-1, nullptr}};

// The default switches on all named types and equals the mask below. In byte 13 the bits 104 and
// 105 give 0xC0 and the bits 110 and 111 give 0x03, together 0xC3. Byte 14 has no named bit and
// belongs to the field only because of its length.
const std::uint8_t default_r3uMsgUsage[15] = {0xFF, 0xF7, 0x8F, 0xE6, 0x8E, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xC3, 0x00};
const std::uint8_t all_r3uMsgUsage[15] = {0xFF, 0xF7, 0x8F, 0xE6, 0x8E, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xC3, 0x00};
const BitAlias aliases_r3uMsgUsage[] = {{all_r3uMsgUsage, "_", 1, nullptr}, {nullptr, nullptr, 0, nullptr}};
// The length 15 is more than the highest named bit needs: bit 111 lies in byte 13. The arrays and
// the member still have to cover all 15 bytes, because the constructor and pack go by this length
// and not by the names.
const BitsDescriptor desc_r3uMsgUsage = {
    {MIB_TYPE_BITS, " , MsgUsage, BF_NONE", "", "      \"MsgUsage\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    15, bits_r3uMsgUsage, default_r3uMsgUsage, aliases_r3uMsgUsage, MIB_VALUES(r3uMsgUsage)};

const CommandDescriptor desc_r3tRTCMv3CRSTransfo = {MIB_COMMAND_SET_GET, "--    ~S <RTCMv3CRSTransfo> \"RTCMv3CRSTransfo\""};
const EnumEntry values_r3tMode[] = {
    {1, "auto", 0, 0},
    {2, "manual", 0, 0},
    {0, "", 0, 0}};

const EnumDescriptor desc_r3tMode = {
    {MIB_TYPE_ENUM, " , Mode", "", "      \"Mode\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    values_r3tMode, 1, MIB_VALUES(r3tMode)};

// A string member needs room for the end character: the constructor asks for rows x (maximum
// length + 1) bytes, here 1 x 33 of char. The empty default takes no text of its own in the packed
// block, where it shares offset 0.
const StringDescriptor desc_r3tTargetName = {
    {MIB_TYPE_STRING, " , TargetName", "", "      \"TargetName\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    32, "", MIB_VALUES(r3tTargetName)};

const CommandDescriptor desc_c2uCMRv2Usage = {MIB_COMMAND_SET_GET, "--    ~S <CMRv2Usage> \"CMRv2Usage\""};
// The bits are numbered in the order of the list and are not the message type bytes themselves.
// CMRPlus and CMRW have bits 4 and 5, directly after the four numbered types, which keeps the
// field within one byte.
const BitName bits_c2uMsgUsage[] = {
    {0, "CMR0"},
    {1, "CMR1"},
    {2, "CMR2"},
    {3, "CMR3"},
    {4, "CMRPlus"},
    {5, "CMRW"},
    {-1, nullptr}};

// Six named bits from bit 0 on fill the upper six places of the byte: 0xFF with the two lowest
// bits cleared is 0xFC. The default has all of them on, so it equals the mask below.
const std::uint8_t default_c2uMsgUsage[1] = {0xFC};
const std::uint8_t all_c2uMsgUsage[1] = {0xFC};
const BitAlias aliases_c2uMsgUsage[] = {{all_c2uMsgUsage, "_", 1, nullptr}, {nullptr, nullptr, 0, nullptr}};
const BitsDescriptor desc_c2uMsgUsage = {
    {MIB_TYPE_BITS, " , MsgUsage, BF_NONE", "", "      \"MsgUsage\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    1, bits_c2uMsgUsage, default_c2uMsgUsage, aliases_c2uMsgUsage, MIB_VALUES(c2uMsgUsage)};

// The sub-menu covers the whole input section: its numbers are those of the three tabs below put
// together, 10 and 14, 20 and 21, and 30. A new input command needs an entry here as well as in
// its tab.
const std::uint8_t cmds_subDiffCorrIn[] = {10, 14, 20, 21, 30, 0};
const TabDescriptor desc_subDiffCorrIn = {"      \"<DiffCorrIn...> DiffCorrIn\"", cmds_subDiffCorrIn};
const std::uint8_t cmds_tabDiffCorrInRTCM2[] = {10, 14, 0};
const TabDescriptor desc_tabDiffCorrInRTCM2 = {"      \"<DiffCorrInRTCM2> DiffCorrInRTCM2\"", cmds_tabDiffCorrInRTCM2};
const std::uint8_t cmds_tabDiffCorrInRTCM3[] = {20, 21, 0};
const TabDescriptor desc_tabDiffCorrInRTCM3 = {"      \"<DiffCorrInRTCM3> DiffCorrInRTCM3\"", cmds_tabDiffCorrInRTCM3};
const std::uint8_t cmds_tabDiffCorrInCMR2[] = {30, 0};
const TabDescriptor desc_tabDiffCorrInCMR2 = {"      \"<DiffCorrInCMR2> DiffCorrInCMR2\"", cmds_tabDiffCorrInCMR2};
const SectionDescriptor desc_navPosMode = {"NAVKIT", "navkit", "navigation",
    "--    G  <PosMode...> \"PosMode\""};

const CommandDescriptor desc_pmPVTMode = {MIB_COMMAND_SET_GET, "--    ~S <PVTMode> \"PVTMode\""};
const EnumEntry values_pmMode[] = {
    {1, "Static", 0, 0},
    {2, "Rover", 0, 0},
    {0, "", 0, 0}};

const EnumDescriptor desc_pmMode = {
    {MIB_TYPE_ENUM, " , Mode", "", "      \"Mode\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    values_pmMode, 2, MIB_VALUES(pmMode)};

// The first six names and bit numbers are the same as those of rcCapabilities, though that field
// is longer. A mode moved or added here has to agree with that list if the two masks are to be
// compared.
const BitName bits_pmRoverMode[] = {
    {0, "StandAlone"},
    {1, "SBAS"},
    {2, "DGPS"},
    {3, "PPP"},
    {4, "RTKFloat"},
    {5, "RTKFixed"},
    {-1, nullptr}};

const std::uint8_t default_pmRoverMode[1] = {0xFC};
const std::uint8_t all_pmRoverMode[1] = {0xFC};
const BitAlias aliases_pmRoverMode[] = {{all_pmRoverMode, "_", 1, nullptr}, {nullptr, nullptr, 0, nullptr}};
const BitsDescriptor desc_pmRoverMode = {
    {MIB_TYPE_BITS, " , RoverMode", "", "      \"RoverMode\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    1, bits_pmRoverMode, default_pmRoverMode, aliases_pmRoverMode, MIB_VALUES(pmRoverMode)};

// Ten positions of two commands share one number range: 1 to 5 are the rows of spgPosition and 6
// to 10 those of spcPosition. To reach a row, subtract 1 from a geodetic value and 6 from a
// Cartesian one; Cartesian3 = 8 is row 2.
const EnumEntry values_pmRefPos[] = {
    {-2, "auto", 0, 0},
    {1, "Geodetic1", 0, 0},
    {2, "Geodetic2", 0, 0},
    {3, "Geodetic3", 0, 0},
    {4, "Geodetic4", 0, 0},
    {5, "Geodetic5", 0, 0},
    {6, "Cartesian1", 0, 0},
    {7, "Cartesian2", 0, 0},
    {8, "Cartesian3", 0, 0},
    {9, "Cartesian4", 0, 0},
    {10, "Cartesian5", 0, 0},
    {0, "", 0, 0}};

// This is the one argument of its command with a callback; pmMode, pmRoverMode and pmVIREO have
// kNone. The callback kStationInfo is also used by antenna and marker arguments further down, so
// its function serves commands of several sections.
const EnumDescriptor desc_pmRefPos = {
    {MIB_TYPE_RC_ENUM, " , RefPos", "", "      \"RefPos\"", MIB_ACCESS_READ_CREATE, kStationInfo, MIB_STATUS_DEPRECATED, 1},
    values_pmRefPos, -2, MIB_VALUES(pmRefPos)};

// The entry "on" has the value 2 here, while hmMask, rlMode and dcuMovingBase use 1 for it. The
// lists cannot be exchanged, and a test for "on" has to use the value of the right list.
const EnumEntry values_pmVIREO[] = {
    {-1, "off", 0, 0},
    {2, "on", 0, 0},
    {0, "", 0, 0}};

const EnumDescriptor desc_pmVIREO = {
    {MIB_TYPE_ENUM, " , VIREO", "", "      \"VIREO\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    values_pmVIREO, -1, MIB_VALUES(pmVIREO)};

const CommandDescriptor desc_spgStaticPosGeodetic = {MIB_COMMAND_SET_GET, "--    ~S <StaticPosGeodetic> \"StaticPosGeodetic\""};
// The label column and the reference choice pmRefPos use the same five names and values. A further
// geodetic position would collide there with Cartesian1 = 6, so the range can grow only if the
// Cartesian numbers move.
const EnumEntry values_spgPosition[] = {
    {1, "Geodetic1", 0, 0},
    {2, "Geodetic2", 0, 0},
    {3, "Geodetic3", 0, 0},
    {4, "Geodetic4", 0, 0},
    {5, "Geodetic5", 0, 0},
    {0, "", 0, 0}};

const EnumDescriptor desc_spgPosition = {
    {MIB_TYPE_ENUM, " , Position", "TABLE_SPLIT", "      \"Position\"", MIB_ACCESS_READ_ONLY, kNone, MIB_STATUS_CURRENT, 5},
    values_spgPosition, 1, MIB_VALUES(spgPosition)};

// Nine decimals are too many for 32 bits: 90 degrees are stored as 90000000000, far above
// 2147483647. That is why this argument is an Int64Descriptor and its member must have int64
// elements, 5 x 8 = 40 bytes.
const Int64Descriptor desc_spgLatitude = {
    {MIB_TYPE_INT64, "deg, Latitude", "TABLE_SPLIT", "      \"Latitude\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 5},
    INT64_C(-90000000000), INT64_C(90000000000), 9, INT64_C(0), MIB_VALUES(spgLatitude)};

const Int64Descriptor desc_spgLongitude = {
    {MIB_TYPE_INT64, "deg, Longitude", "TABLE_SPLIT", "      \"Longitude\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 5},
    INT64_C(-180000000000), INT64_C(180000000000), 9, INT64_C(0), MIB_VALUES(spgLongitude)};

// Four decimals still fit into 32 bits: the upper bound 300000000 is 30000.0000 m and the lower
// bound -10000000 is -1000.0000 m. Another decimal place would put the upper bound at 3000000000
// and out of range for this kind.
const IntDescriptor desc_spgAltitude = {
    {MIB_TYPE_INT, "m, Altitude", "TABLE_SPLIT", "      \"Altitude\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 5},
    -10000000, 300000000, 4, 0, MIB_VALUES(spgAltitude)};

// The values 251 and 252 are the rows of the user datum commands further down and 256 is the entry
// "Other". The stored number is the value and not a position, so a reader cannot use it as an
// index into a table of datums.
const EnumEntry values_spgDatum[] = {
    {1, "WGS84", 0, 0},
    {30, "ETRS89", 0, 0},
    {31, "NAD83", 0, 0},
    {32, "NAD83_PA", 0, 0},
    {33, "NAD83_MA", 0, 0},
    {34, "GDA94", 0, 0},
    {35, "GDA2020", 0, 0},
    {251, "User1", 0, 0},
    {252, "User2", 0, 0},
    {256, "Other", 0, 0},
    {0, "", 0, 0}};

const EnumDescriptor desc_spgDatum = {
    {MIB_TYPE_ENUM, " , Datum", "TABLE_SPLIT", "      \"Datum\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 5},
    values_spgDatum, 1, MIB_VALUES(spgDatum)};

const CommandDescriptor desc_spcStaticPosCartesian = {MIB_COMMAND_SET_GET, "--    ~S <StaticPosCartesian> \"StaticPosCartesian\""};
// The labels start at 6 because they continue the numbers of the geodetic positions. The element
// index still starts at 0, so Cartesian1 is value 6 in row 0 of spcX, spcY, spcZ and spcDatum.
const EnumEntry values_spcPosition[] = {
    {6, "Cartesian1", 0, 0},
    {7, "Cartesian2", 0, 0},
    {8, "Cartesian3", 0, 0},
    {9, "Cartesian4", 0, 0},
    {10, "Cartesian5", 0, 0},
    {0, "", 0, 0}};

const EnumDescriptor desc_spcPosition = {
    {MIB_TYPE_ENUM, " , Position", "TABLE_SPLIT", "      \"Position\"", MIB_ACCESS_READ_ONLY, kNone, MIB_STATUS_CURRENT, 5},
    values_spcPosition, 6, MIB_VALUES(spcPosition)};

// The bounds are 8000000.0000 m to either side with four decimals. 80000000000 does not fit into
// 32 bits, so the three coordinates are int64, although the altitude with the same number of
// decimals is not.
const Int64Descriptor desc_spcX = {
    {MIB_TYPE_INT64, "m, X", "TABLE_SPLIT", "      \"X\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 5},
    INT64_C(-80000000000), INT64_C(80000000000), 4, INT64_C(0), MIB_VALUES(spcX)};

const Int64Descriptor desc_spcY = {
    {MIB_TYPE_INT64, "m, Y", "TABLE_SPLIT", "      \"Y\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 5},
    INT64_C(-80000000000), INT64_C(80000000000), 4, INT64_C(0), MIB_VALUES(spcY)};

const Int64Descriptor desc_spcZ = {
    {MIB_TYPE_INT64, "m, Z", "TABLE_SPLIT", "      \"Z\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 5},
    INT64_C(-80000000000), INT64_C(80000000000), 4, INT64_C(0), MIB_VALUES(spcZ)};

// This list repeats that of spgDatum entry by entry and is packed as separate rows. pssDatum has
// the same list a third time; a datum added to one of them is not known to the other two.
const EnumEntry values_spcDatum[] = {
    {1, "WGS84", 0, 0},
    {30, "ETRS89", 0, 0},
    {31, "NAD83", 0, 0},
    {32, "NAD83_PA", 0, 0},
    {33, "NAD83_MA", 0, 0},
    {34, "GDA94", 0, 0},
    {35, "GDA2020", 0, 0},
    {251, "User1", 0, 0},
    {252, "User2", 0, 0},
    {256, "Other", 0, 0},
    {0, "", 0, 0}};

const EnumDescriptor desc_spcDatum = {
    {MIB_TYPE_ENUM, " , Datum", "TABLE_SPLIT", "      \"Datum\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 5},
    values_spcDatum, 1, MIB_VALUES(spcDatum)};

const CommandDescriptor desc_sbcSBASCorrections = {MIB_COMMAND_SET_GET, "--    ~S <SBASCorrections> \"SBASCorrections\""};
// Two kinds of choice share the list: the values 1 to 5 name whole systems, and from 120 on the
// value is the number in the name, S120 to S158. Those numbers are also the bit numbers of the
// same satellites in suSatellite. New system entries have to stay below 120.
const EnumEntry values_sbcSatellite[] = {
    {-2, "auto", 0, 0},
    {1, "EGNOS", 0, 0},
    {2, "WAAS", 0, 0},
    {3, "MSAS", 0, 0},
    {4, "GAGAN", 0, 0},
    {5, "SDCM", 0, 0},
    {120, "S120", 0, 0},
    {121, "S121", 0, 0},
    {122, "S122", 0, 0},
    {123, "S123", 0, 0},
    {124, "S124", 0, 0},
    {125, "S125", 0, 0},
    {126, "S126", 0, 0},
    {127, "S127", 0, 0},
    {128, "S128", 0, 0},
    {129, "S129", 0, 0},
    {130, "S130", 0, 0},
    {131, "S131", 0, 0},
    {132, "S132", 0, 0},
    {133, "S133", 0, 0},
    {134, "S134", 0, 0},
    {135, "S135", 0, 0},
    {136, "S136", 0, 0},
    {137, "S137", 0, 0},
    {138, "S138", 0, 0},
    {139, "S139", 0, 0},
    {140, "S140", 0, 0},
    {141, "S141", 0, 0},
    {142, "S142", 0, 0},
    {143, "S143", 0, 0},
    {144, "S144", 0, 0},
    {145, "S145", 0, 0},
    {146, "S146", 0, 0},
    {147, "S147", 0, 0},
    {148, "S148", 0, 0},
    {149, "S149", 0, 0},
    {150, "S150", 0, 0},
    {151, "S151", 0, 0},
    {152, "S152", 0, 0},
    {153, "S153", 0, 0},
    {154, "S154", 0, 0},
    {155, "S155", 0, 0},
    {156, "S156", 0, 0},
    {157, "S157", 0, 0},
    {158, "S158", 0, 0},
    {0, "", 0, 0}};

// The list has 45 entries before its end: auto, five systems and 158 - 120 + 1 = 39 satellites.
// The packed descriptor keeps the index of the first and this count, so no end entry is needed
// after packing.
const EnumDescriptor desc_sbcSatellite = {
    {MIB_TYPE_ENUM, " , Satellite", "", "      \"Satellite\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    values_sbcSatellite, -2, MIB_VALUES(sbcSatellite)};

const EnumEntry values_sbcSISMode[] = {
    {1, "Test", 0, 0},
    {2, "Operational", 0, 0},
    {0, "", 0, 0}};

const EnumDescriptor desc_sbcSISMode = {
    {MIB_TYPE_ENUM, " , SISMode", "", "      \"SISMode\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    values_sbcSISMode, 2, MIB_VALUES(sbcSISMode)};

const EnumEntry values_sbcNavMode[] = {
    {1, "EnRoute", 0, 0},
    {2, "PrecApp", 0, 0},
    {3, "MixedSystems", 0, 0},
    {0, "", 0, 0}};

const EnumDescriptor desc_sbcNavMode = {
    {MIB_TYPE_ENUM, " , NavMode", "", "      \"NavMode\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    values_sbcNavMode, 3, MIB_VALUES(sbcNavMode)};

// The value 3 for the only named standard leaves 1 and 2 unused, and "auto" is -2 as in the other
// lists with such an entry. The default has to be one of the two listed values.
const EnumEntry values_sbcDO229Version[] = {
    {-2, "auto", 0, 0},
    {3, "DO229C", 0, 0},
    {0, "", 0, 0}};

const EnumDescriptor desc_sbcDO229Version = {
    {MIB_TYPE_ENUM, " , DO229Version", "", "      \"DO229Version\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    values_sbcDO229Version, -2, MIB_VALUES(sbcDO229Version)};

const CommandDescriptor desc_dcuDiffCorrUsage = {MIB_COMMAND_SET_GET, "--    ~S <DiffCorrUsage> \"DiffCorrUsage\""};
// A list with a single entry is allowed: the constructor wants the default to be listed and no
// value to be 0, and nothing more. The setting has one possible value until a second entry is
// added.
const EnumEntry values_dcuMode[] = {
    {1, "LatestCorrections", 0, 0},
    {0, "", 0, 0}};

const EnumDescriptor desc_dcuMode = {
    {MIB_TYPE_ENUM, " , Mode", "", "      \"Mode\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    values_dcuMode, 1, MIB_VALUES(dcuMode)};

// With one decimal the stored 36000 is 3600.0 s, at once the default and the upper bound. The
// lower bound 1 is 0.1 s, so an age of zero cannot be set here, unlike in the four limits of the
// next command.
const IntDescriptor desc_dcuMaxAge = {
    {MIB_TYPE_INT, "s, MaxAge", "", "      \"MaxAge\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    1, 36000, 1, 36000, MIB_VALUES(dcuMaxAge)};

const EnumEntry values_dcuBaseSelection[] = {
    {-2, "auto", 0, 0},
    {1, "manual", 0, 0},
    {0, "", 0, 0}};

const EnumDescriptor desc_dcuBaseSelection = {
    {MIB_TYPE_ENUM, " , BaseSelection", "", "      \"BaseSelection\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    values_dcuBaseSelection, -2, MIB_VALUES(dcuBaseSelection)};

// Here 0 is an ordinary number: the rule against 0 concerns enum lists, whose end entry has that
// value. The upper bound 4095 is the largest number of 12 bits.
const IntDescriptor desc_dcuBaseID = {
    {MIB_TYPE_INT, " , BaseID", "", "      \"BaseID\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    0, 4095, 0, 0, MIB_VALUES(dcuBaseID)};

const EnumEntry values_dcuMovingBase[] = {
    {-1, "off", 0, 0},
    {1, "on", 0, 0},
    {0, "", 0, 0}};

const EnumDescriptor desc_dcuMovingBase = {
    {MIB_TYPE_ENUM, " , MovingBase", "", "      \"MovingBase\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    values_dcuMovingBase, -1, MIB_VALUES(dcuMovingBase)};

// The default 5 lies within 2 to 10. The constructor of an integer row looks at the kind, the
// callback and the member, so keeping the default between the two bounds is up to whoever edits
// the row.
const IntDescriptor desc_dcuMaxBase = {
    {MIB_TYPE_INT, " , MaxBase", "", "      \"MaxBase\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    2, 10, 0, 5, MIB_VALUES(dcuMaxBase)};

// No decimals: the number is whole metres, and 2500000 m is 2500 km. Other lengths in metres in
// this table have decimals, so the column has to be read before two such values are compared.
const IntDescriptor desc_dcuMaxBaseline = {
    {MIB_TYPE_INT, "m, MaxBaseline", "", "      \"MaxBaseline\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    0, 2500000, 0, 2500000, MIB_VALUES(dcuMaxBaseline)};

const CommandDescriptor desc_dcaDiffCorrMaxAge = {MIB_COMMAND_SET_GET, "--    ~S <DiffCorrMaxAge> \"DiffCorrMaxAge\""};
// The four limits of this command share the range 0 to 3600.0 s and one decimal. The default 4000
// is therefore 400.0 s; the next rows give 20.0 s from 200, 360.0 s from 3600 and 600.0 s from
// 6000.
const IntDescriptor desc_dcaDGPSCorr = {
    {MIB_TYPE_INT, "s, DGPSCorr", "", "      \"DGPSCorr\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    0, 36000, 1, 4000, MIB_VALUES(dcaDGPSCorr)};

const IntDescriptor desc_dcaRTKCorr = {
    {MIB_TYPE_INT, "s, RTKCorr", "", "      \"RTKCorr\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    0, 36000, 1, 200, MIB_VALUES(dcaRTKCorr)};

const IntDescriptor desc_dcaPPPCorr = {
    {MIB_TYPE_INT, "s, PPPCorr", "", "      \"PPPCorr\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    0, 36000, 1, 3600, MIB_VALUES(dcaPPPCorr)};

const IntDescriptor desc_dcaIono = {
    {MIB_TYPE_INT, "s, Iono", "", "      \"Iono\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    0, 36000, 1, 6000, MIB_VALUES(dcaIono)};

const CommandDescriptor desc_nrcNetworkRTKConfig = {MIB_COMMAND_SET_GET, "--    ~S <NetworkRTKConfig> \"NetworkRTKConfig\""};
// The value after "auto" is 2 and 1 is not listed. The constructor does not ask for numbers
// without gaps, but code that stores a 1 would leave a value that has no name in this list.
const EnumEntry values_nrcNetworkType[] = {
    {-2, "auto", 0, 0},
    {2, "VRS", 0, 0},
    {0, "", 0, 0}};

const EnumDescriptor desc_nrcNetworkType = {
    {MIB_TYPE_ENUM, " , NetworkType", "", "      \"NetworkType\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    values_nrcNetworkType, -2, MIB_VALUES(nrcNetworkType)};

const CommandDescriptor desc_lpcZEMRAPPPConfig = {MIB_COMMAND_SET_GET, "--    ~S <ZEMRAPPPConfig> \"ZEMRAPPPConfig\""};
const EnumEntry values_lpcSource[] = {
    {1, "ULTRA", 0, 0},
    {2, "APEX", 0, 0},
    {0, "", 0, 0}};

const EnumDescriptor desc_lpcSource = {
    {MIB_TYPE_ENUM, " , Source", "", "      \"Source\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    values_lpcSource, 1, MIB_VALUES(lpcSource)};

const CommandDescriptor desc_pasPPPAutoSeed = {MIB_COMMAND_SET_GET, "--    ~S <PPPAutoSeed> \"PPPAutoSeed\""};
// Names and bits are private to each field: DGPS is bit 0 here but bit 2 in pmRoverMode, and
// RTKFixed is bit 1 here and bit 5 there. A mask of one field must not be copied into the other.
const BitName bits_pasMode[] = {
    {0, "DGPS"},
    {1, "RTKFixed"},
    {-1, nullptr}};

// No bit is set by default, which agrees with BF_NONE in the unit parts below and with the empty
// initialiser in mibSettings. The alias mask is still 0xC0, because it follows the two names and
// not the default.
const std::uint8_t default_pasMode[1] = {0x00};
const std::uint8_t all_pasMode[1] = {0xC0};
const BitAlias aliases_pasMode[] = {{all_pasMode, "_", 1, nullptr}, {nullptr, nullptr, 0, nullptr}};
const BitsDescriptor desc_pasMode = {
    {MIB_TYPE_BITS, " , Mode, BF_NONE", "", "      \"Mode\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    1, bits_pasMode, default_pasMode, aliases_pasMode, MIB_VALUES(pasMode)};

const CommandDescriptor desc_pdoPPPDatumOffset = {MIB_COMMAND_SET_GET, "--    ~S <PPPDatumOffset> \"PPPDatumOffset\""};
// The list is the same as that of alMode and guMode, but the default differs: 1, manual, here and
// -2, auto, there. The default stands in the descriptor, so the equal lists say nothing about it.
const EnumEntry values_pdoMode[] = {
    {-2, "auto", 0, 0},
    {1, "manual", 0, 0},
    {0, "", 0, 0}};

const EnumDescriptor desc_pdoMode = {
    {MIB_TYPE_ENUM, " , Mode", "", "      \"Mode\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    values_pdoMode, 1, MIB_VALUES(pdoMode)};

// Three decimals make the stored unit a millimetre: 1000000 is 1000.000 m. The three offsets of
// this command have the same bounds, and changing the decimals of one means scaling its bounds,
// its default and its value in mibSettings as well.
const IntDescriptor desc_pdoDX = {
    {MIB_TYPE_INT, "m, DX", "", "      \"DX\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    -1000000, 1000000, 3, 0, MIB_VALUES(pdoDX)};

const IntDescriptor desc_pdoDY = {
    {MIB_TYPE_INT, "m, DY", "", "      \"DY\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    -1000000, 1000000, 3, 0, MIB_VALUES(pdoDY)};

const IntDescriptor desc_pdoDZ = {
    {MIB_TYPE_INT, "m, DZ", "", "      \"DZ\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    -1000000, 1000000, 3, 0, MIB_VALUES(pdoDZ)};

const CommandDescriptor desc_gaGNSSAttitude = {MIB_COMMAND_SET_GET, "--    ~S <GNSSAttitude> \"GNSSAttitude\""};
// "none" is -1 because 0 is not available, and the default is 2, MultiAntenna. A test for a source
// being chosen has to compare with -1; a test for nonzero would be true for all three entries.
const EnumEntry values_gaSource[] = {
    {-1, "none", 0, 0},
    {1, "MovingBase", 0, 0},
    {2, "MultiAntenna", 0, 0},
    {0, "", 0, 0}};

const EnumDescriptor desc_gaSource = {
    {MIB_TYPE_ENUM, " , Source", "", "      \"Source\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    values_gaSource, 2, MIB_VALUES(gaSource)};

const BitName bits_gaMultiAntennaMode[] = {
    {0, "Float"},
    {1, "Fixed"},
    {-1, nullptr}};

// The default has one of the two bits: 0x40 = 0x80 >> 1 is bit 1, Fixed. The mask below adds bit
// 0, Float, and becomes 0xC0.
const std::uint8_t default_gaMultiAntennaMode[1] = {0x40};
const std::uint8_t all_gaMultiAntennaMode[1] = {0xC0};
const BitAlias aliases_gaMultiAntennaMode[] = {{all_gaMultiAntennaMode, "_", 1, nullptr}, {nullptr, nullptr, 0, nullptr}};
const BitsDescriptor desc_gaMultiAntennaMode = {
    {MIB_TYPE_BITS, " , MultiAntennaMode", "", "      \"MultiAntennaMode\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    1, bits_gaMultiAntennaMode, default_gaMultiAntennaMode, aliases_gaMultiAntennaMode, MIB_VALUES(gaMultiAntennaMode)};

const CommandDescriptor desc_alAntennaLocation = {MIB_COMMAND_SET_GET, "--    ~S <AntennaLocation> \"AntennaLocation\""};
// The values 2 and 10 are the labels of the rows 0 and 1. Aux1 has the value 2 in aoAntenna too,
// but it is row 1 there and row 0 here, so a row number must not be carried from one command to
// the other.
const EnumEntry values_alAntenna[] = {
    {2, "Aux1", 0, 0},
    {10, "Base", 0, 0},
    {0, "", 0, 0}};

// The default 2 is the label of the first row only; the second row gets 10 from mibSettings. For a
// label column the descriptor's default is therefore not what each row holds at the start.
const EnumDescriptor desc_alAntenna = {
    {MIB_TYPE_ENUM, " , Antenna", "TABLE_SPLIT", "      \"Antenna\"", MIB_ACCESS_READ_ONLY, kNone, MIB_STATUS_CURRENT, 2},
    values_alAntenna, 2, MIB_VALUES(alAntenna)};

const EnumEntry values_alMode[] = {
    {-2, "auto", 0, 0},
    {1, "manual", 0, 0},
    {0, "", 0, 0}};

const EnumDescriptor desc_alMode = {
    {MIB_TYPE_ENUM, " , Mode", "TABLE_SPLIT", "      \"Mode\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 2},
    values_alMode, -2, MIB_VALUES(alMode)};

// Four decimals make the bounds 1000.0000 m to either side. The kind is the RC one because the
// column has a callback; alMode beside it has none and is of the plain kind. The two rows need 8
// bytes of int32.
const IntDescriptor desc_alDeltaX = {
    {MIB_TYPE_RC_INT, "m, DeltaX", "TABLE_SPLIT", "      \"DeltaX\"", MIB_ACCESS_READ_CREATE, kStationInfo, MIB_STATUS_DEPRECATED, 2},
    -10000000, 10000000, 4, 0, MIB_VALUES(alDeltaX)};

const IntDescriptor desc_alDeltaY = {
    {MIB_TYPE_RC_INT, "m, DeltaY", "TABLE_SPLIT", "      \"DeltaY\"", MIB_ACCESS_READ_CREATE, kStationInfo, MIB_STATUS_DEPRECATED, 2},
    -10000000, 10000000, 4, 0, MIB_VALUES(alDeltaY)};

const IntDescriptor desc_alDeltaZ = {
    {MIB_TYPE_RC_INT, "m, DeltaZ", "TABLE_SPLIT", "      \"DeltaZ\"", MIB_ACCESS_READ_CREATE, kStationInfo, MIB_STATUS_DEPRECATED, 2},
    -10000000, 10000000, 4, 0, MIB_VALUES(alDeltaZ)};

const CommandDescriptor desc_toAttitudeOffset = {MIB_COMMAND_SET_GET, "--    ~S <AttitudeOffset> \"AttitudeOffset\""};
// The range is a full turn to either side, 360000 with three decimals being 360.000 degrees.
// Values that differ by a full turn are thus both allowed and stored as they are given.
const IntDescriptor desc_toHeading = {
    {MIB_TYPE_INT, "deg, Heading", "", "      \"Heading\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    -360000, 360000, 3, 0, MIB_VALUES(toHeading)};

// Pitch has a quarter turn to either side, 90.000 degrees, with the same three decimals as the
// heading, so the two numbers can be converted with one factor of 1000.
const IntDescriptor desc_toPitch = {
    {MIB_TYPE_INT, "deg, Pitch", "", "      \"Pitch\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    -90000, 90000, 3, 0, MIB_VALUES(toPitch)};

// Each of the four tabs of this section has commands of its own: 10, 20 and 30 here, 40 in the
// next, 50 to 58 in the third and 70, 75 and 81 in the last. Together they cover the section, so a
// new command shows up only when it is added to one of these lists.
const std::uint8_t cmds_tabPVTMode[] = {10, 20, 30, 0};
const TabDescriptor desc_tabPVTMode = {"      \"<PVTMode> PVTMode\"", cmds_tabPVTMode};
const std::uint8_t cmds_tabSBAS[] = {40, 0};
const TabDescriptor desc_tabSBAS = {"      \"<SBAS> SBAS\"", cmds_tabSBAS};
// The list names existing command numbers and has gaps where there is no command, such as 52 or
// 54. pack copies the bytes up to the zero without looking for the commands, so the numbers must
// be kept equal to those in the object rows.
const std::uint8_t cmds_tabDiffCorr[] = {50, 51, 53, 56, 57, 58, 0};
const TabDescriptor desc_tabDiffCorr = {"      \"<DiffCorr> DiffCorr\"", cmds_tabDiffCorr};
const std::uint8_t cmds_tabAttitude[] = {70, 75, 81, 0};
const TabDescriptor desc_tabAttitude = {"      \"<Attitude> Attitude\"", cmds_tabAttitude};
const SectionDescriptor desc_navRecOp = {"NAVKIT", "navkit", "navigation",
    "--    G  <RecOp...> \"RecOp\""};

const CommandDescriptor desc_emElevationMask = {MIB_COMMAND_SET_GET, "--    ~S <ElevationMask> \"ElevationMask\""};
// The only row of this table is labelled 2 and has index 0. The command has table columns with one
// row, which is why its objects carry the row marker 0xFF although there is nothing to choose
// between.
const EnumEntry values_emEngine[] = {
    {2, "PVT", 0, 0},
    {0, "", 0, 0}};

const EnumDescriptor desc_emEngine = {
    {MIB_TYPE_ENUM, " , Engine", "TABLE_SPLIT", "      \"Engine\"", MIB_ACCESS_READ_ONLY, kNone, MIB_STATUS_CURRENT, 1},
    values_emEngine, 2, MIB_VALUES(emEngine)};

// Negative angles are allowed, down to -90 degrees, and the unit is whole degrees because there
// are no decimals. The stored number is thus the angle itself, unlike the angles above, which are
// scaled.
const IntDescriptor desc_emMask = {
    {MIB_TYPE_INT, "deg, Mask", "TABLE_SPLIT", "      \"Mask\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    -90, 90, 0, 0, MIB_VALUES(emMask)};

const CommandDescriptor desc_hmHealthMask = {MIB_COMMAND_SET_GET, "--    ~S <HealthMask> \"HealthMask\""};
const EnumEntry values_hmEngine[] = {
    {2, "PVT", 0, 0},
    {0, "", 0, 0}};

const EnumDescriptor desc_hmEngine = {
    {MIB_TYPE_ENUM, " , Engine", "TABLE_SPLIT", "      \"Engine\"", MIB_ACCESS_READ_ONLY, kNone, MIB_STATUS_CURRENT, 1},
    values_hmEngine, 2, MIB_VALUES(hmEngine)};

// The argument has an enum's two states instead of a boolean: off is -1 and on is 1. As both are
// nonzero, the value has to be compared and cannot be used directly as a condition.
const EnumEntry values_hmMask[] = {
    {-1, "off", 0, 0},
    {1, "on", 0, 0},
    {0, "", 0, 0}};

const EnumDescriptor desc_hmMask = {
    {MIB_TYPE_ENUM, " , Mask", "TABLE_SPLIT", "      \"Mask\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    values_hmMask, 1, MIB_VALUES(hmMask)};

const CommandDescriptor desc_imIonosphereModel = {MIB_COMMAND_SET_GET, "--    ~S <IonosphereModel> \"IonosphereModel\""};
// Both special entries are negative, auto as -2 and off as -1, and the models count from 1. A
// model is therefore recognised by a value above 0.
const EnumEntry values_imModel[] = {
    {-2, "auto", 0, 0},
    {-1, "off", 0, 0},
    {1, "Klobuchar", 0, 0},
    {2, "NeQuick", 0, 0},
    {3, "SBAS", 0, 0},
    {4, "MultiFreq", 0, 0},
    {5, "KlobucharBeiDou", 0, 0},
    {0, "", 0, 0}};

const EnumDescriptor desc_imModel = {
    {MIB_TYPE_ENUM, " , Model", "", "      \"Model\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    values_imModel, -2, MIB_VALUES(imModel)};

const CommandDescriptor desc_tmTroposphereModel = {MIB_COMMAND_SET_GET, "--    ~S <TroposphereModel> \"TroposphereModel\""};
// The list has an entry for "off", while the mapping list below has none. Switching the correction
// off is expressed by this argument alone, and the mapping model keeps its value meanwhile.
const EnumEntry values_tmZenithModel[] = {
    {-1, "off", 0, 0},
    {1, "Saastamoinen", 0, 0},
    {2, "MOPS", 0, 0},
    {0, "", 0, 0}};

const EnumDescriptor desc_tmZenithModel = {
    {MIB_TYPE_ENUM, " , ZenithModel", "", "      \"ZenithModel\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    values_tmZenithModel, 2, MIB_VALUES(tmZenithModel)};

// MOPS is 2 in both lists of this command, but 1 stands for a different model in each. The two
// values have to be interpreted with their own list even where the numbers agree.
const EnumEntry values_tmMappingModel[] = {
    {1, "Niell", 0, 0},
    {2, "MOPS", 0, 0},
    {0, "", 0, 0}};

const EnumDescriptor desc_tmMappingModel = {
    {MIB_TYPE_ENUM, " , MappingModel", "", "      \"MappingModel\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    values_tmMappingModel, 2, MIB_VALUES(tmMappingModel)};

const CommandDescriptor desc_tpTroposphereParameters = {MIB_COMMAND_SET_GET, "--    ~S <TroposphereParameters> \"TroposphereParameters\""};
// One decimal: the default 150 is 15.0 degrees Celsius and the bounds are 100.0 to either side.
// The same number stands in mibSettings, already scaled.
const IntDescriptor desc_tpTemperature = {
    {MIB_TYPE_INT, "degC, Temperature", "", "      \"Temperature\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    -1000, 1000, 1, 150, MIB_VALUES(tpTemperature)};

// Two decimals: 101325 is 1013.25 hPa, and the range runs from 800.00 to 1500.00 hPa. The three
// arguments of this command have three different scales, 1, 2 and 0 decimals, so each needs its
// own factor.
const IntDescriptor desc_tpPressure = {
    {MIB_TYPE_INT, "hPa, Pressure", "", "      \"Pressure\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    80000, 150000, 2, 101325, MIB_VALUES(tpPressure)};

const IntDescriptor desc_tpHumidity = {
    {MIB_TYPE_INT, "%, Humidity", "", "      \"Humidity\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    0, 100, 0, 50, MIB_VALUES(tpHumidity)};

const CommandDescriptor desc_rdReceiverDynamics = {MIB_COMMAND_SET_GET, "--    ~S <ReceiverDynamics> \"ReceiverDynamics\""};
// The highest level has the value -1 and not the largest number, and from 1 to 3 the level falls
// as the number rises. The values therefore cannot be compared to find the higher of two levels.
const EnumEntry values_rdLevel[] = {
    {-1, "Max", 0, 0},
    {1, "High", 0, 0},
    {2, "Moderate", 0, 0},
    {3, "Low", 0, 0},
    {0, "", 0, 0}};

const EnumDescriptor desc_rdLevel = {
    {MIB_TYPE_ENUM, " , Level", "", "      \"Level\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    values_rdLevel, 2, MIB_VALUES(rdLevel)};

// The numbers leave gaps, for example between 1 and 11 or 35 and 45, and the list is not an index.
// The gaps leave room for further entries between two existing ones without changing stored
// values.
const EnumEntry values_rdMotion[] = {
    {1, "Static", 0, 0},
    {11, "Quasistatic", 0, 0},
    {21, "Pedestrian", 0, 0},
    {31, "Automotive", 0, 0},
    {33, "RaceCar", 0, 0},
    {35, "HeavyMachinery", 0, 0},
    {45, "UAV", 0, 0},
    {51, "Unlimited", 0, 0},
    {0, "", 0, 0}};

const EnumDescriptor desc_rdMotion = {
    {MIB_TYPE_ENUM, " , Motion", "", "      \"Motion\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    values_rdMotion, 31, MIB_VALUES(rdMotion)};

const CommandDescriptor desc_guGeoidUndulation = {MIB_COMMAND_SET_GET, "--    ~S <GeoidUndulation> \"GeoidUndulation\""};
const EnumEntry values_guMode[] = {
    {-2, "auto", 0, 0},
    {1, "manual", 0, 0},
    {0, "", 0, 0}};

const EnumDescriptor desc_guMode = {
    {MIB_TYPE_ENUM, " , Mode", "", "      \"Mode\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    values_guMode, -2, MIB_VALUES(guMode)};

// One decimal: 2500 is 250.0 m to either side and the default is 0. The value is stored whatever
// guMode says, as the table holds no link between the two arguments.
const IntDescriptor desc_guUndulation = {
    {MIB_TYPE_INT, "m, Undulation", "", "      \"Undulation\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    -2500, 2500, 1, 0, MIB_VALUES(guUndulation)};

const CommandDescriptor desc_rlRAIMLevels = {MIB_COMMAND_SET_GET, "--    ~S <RAIMLevels> \"RAIMLevels\""};
const EnumEntry values_rlMode[] = {
    {-1, "off", 0, 0},
    {1, "on", 0, 0},
    {0, "", 0, 0}};

const EnumDescriptor desc_rlMode = {
    {MIB_TYPE_ENUM, " , Mode", "", "      \"Mode\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    values_rlMode, 1, MIB_VALUES(rlMode)};

// Only negative numbers are allowed here, from -12 to -1, and the default is -4. The bounds
// exclude 0, so a value cleared to zero would lie outside the range. The next two arguments have
// the same bounds.
const IntDescriptor desc_rlPfa = {
    {MIB_TYPE_INT, " , Pfa", "", "      \"Pfa\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    -12, -1, 0, -4, MIB_VALUES(rlPfa)};

const IntDescriptor desc_rlPmd = {
    {MIB_TYPE_INT, " , Pmd", "", "      \"Pmd\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    -12, -1, 0, -4, MIB_VALUES(rlPmd)};

const IntDescriptor desc_rlReliability = {
    {MIB_TYPE_INT, " , Reliability", "", "      \"Reliability\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    -12, -1, 0, -3, MIB_VALUES(rlReliability)};

const CommandDescriptor desc_frFixReliability = {MIB_COMMAND_SET_GET, "--    ~S <FixReliability> \"FixReliability\""};
// Two engines give this table two rows, RTK in row 0 and GNSSAttitude in row 1. The limits in the
// other two columns are kept per engine, though they start with equal values in both rows.
const EnumEntry values_frEngine[] = {
    {1, "RTK", 0, 0},
    {2, "GNSSAttitude", 0, 0},
    {0, "", 0, 0}};

const EnumDescriptor desc_frEngine = {
    {MIB_TYPE_ENUM, " , Engine", "TABLE_SPLIT", "      \"Engine\"", MIB_ACCESS_READ_ONLY, kNone, MIB_STATUS_CURRENT, 2},
    values_frEngine, 1, MIB_VALUES(frEngine)};

// Three decimals: the default 200 is 0.200, the lower bound 0.001 and the upper bound 10.000. The
// lower bound of 1 keeps the value above zero.
const IntDescriptor desc_frSearchVolume = {
    {MIB_TYPE_INT, " , SearchVolume", "TABLE_SPLIT", "      \"SearchVolume\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 2},
    1, 10000, 3, 200, MIB_VALUES(frSearchVolume)};

// Two decimals: 440 is a ratio of 4.40 and the range is 1.00 to 20.00. The neighbour column has
// three decimals, so equal stored numbers in the two columns mean different amounts.
const IntDescriptor desc_frRatio = {
    {MIB_TYPE_INT, " , Ratio", "TABLE_SPLIT", "      \"Ratio\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 2},
    100, 2000, 2, 440, MIB_VALUES(frRatio)};

const CommandDescriptor desc_gdGeodeticDatum = {MIB_COMMAND_SET_GET, "--    ~S <GeodeticDatum> \"GeodeticDatum\""};
// The list is close to the datum lists of the positions but not the same: it has "Default" with
// the value 250 and lacks "Other" with 256. A value taken from a position's datum may therefore be
// one that this setting does not allow.
const EnumEntry values_gdTargetDatum[] = {
    {1, "WGS84", 0, 0},
    {30, "ETRS89", 0, 0},
    {31, "NAD83", 0, 0},
    {32, "NAD83_PA", 0, 0},
    {33, "NAD83_MA", 0, 0},
    {34, "GDA94", 0, 0},
    {35, "GDA2020", 0, 0},
    {250, "Default", 0, 0},
    {251, "User1", 0, 0},
    {252, "User2", 0, 0},
    {0, "", 0, 0}};

const EnumDescriptor desc_gdTargetDatum = {
    {MIB_TYPE_ENUM, " , TargetDatum", "", "      \"TargetDatum\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    values_gdTargetDatum, 250, MIB_VALUES(gdTargetDatum)};

const CommandDescriptor desc_udUserDatum = {MIB_COMMAND_SET_GET, "--    ~S <UserDatum> \"UserDatum\""};
// The labels 251 and 252 are the values by which the other lists refer to the user datums. The row
// is the value less 251, so User2 is row 1. The commands for the velocities and the ellipsoid use
// the same labels and row order.
const EnumEntry values_udDatum[] = {
    {251, "User1", 0, 0},
    {252, "User2", 0, 0},
    {0, "", 0, 0}};

const EnumDescriptor desc_udDatum = {
    {MIB_TYPE_ENUM, " , Datum", "TABLE_SPLIT", "      \"Datum\"", MIB_ACCESS_READ_ONLY, kNone, MIB_STATUS_CURRENT, 2},
    values_udDatum, 251, MIB_VALUES(udDatum)};

// The unit is the millimetre with two decimals, so the bound 200000000 is 2000000.00 mm, or 2000
// m. The position coordinates are in metres with four decimals; a sum of the two needs a
// conversion first.
const IntDescriptor desc_udTx = {
    {MIB_TYPE_INT, "mm, Tx", "TABLE_SPLIT", "      \"Tx\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 2},
    -200000000, 200000000, 2, 0, MIB_VALUES(udTx)};

const IntDescriptor desc_udTy = {
    {MIB_TYPE_INT, "mm, Ty", "TABLE_SPLIT", "      \"Ty\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 2},
    -200000000, 200000000, 2, 0, MIB_VALUES(udTy)};

const IntDescriptor desc_udTz = {
    {MIB_TYPE_INT, "mm, Tz", "TABLE_SPLIT", "      \"Tz\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 2},
    -200000000, 200000000, 2, 0, MIB_VALUES(udTz)};

// Rotations are in milliarcseconds with four decimals: 1000000 is 100.0000 mas. The shifts above
// have two decimals, so the columns of one row do not share a factor.
const IntDescriptor desc_udRx = {
    {MIB_TYPE_INT, "mas, Rx", "TABLE_SPLIT", "      \"Rx\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 2},
    -1000000, 1000000, 4, 0, MIB_VALUES(udRx)};

const IntDescriptor desc_udRy = {
    {MIB_TYPE_INT, "mas, Ry", "TABLE_SPLIT", "      \"Ry\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 2},
    -1000000, 1000000, 4, 0, MIB_VALUES(udRy)};

const IntDescriptor desc_udRz = {
    {MIB_TYPE_INT, "mas, Rz", "TABLE_SPLIT", "      \"Rz\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 2},
    -1000000, 1000000, 4, 0, MIB_VALUES(udRz)};

// Five decimals: 10000000 is 100.00000 ppb. It is the finest scale in this command, and the bound
// still lies well inside 32 bits, so the column stays of the int32 kind.
const IntDescriptor desc_udD = {
    {MIB_TYPE_INT, "ppb, D", "TABLE_SPLIT", "      \"D\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 2},
    -10000000, 10000000, 5, 0, MIB_VALUES(udD)};

const CommandDescriptor desc_udvUserDatumVel = {MIB_COMMAND_SET_GET, "--    ~S <UserDatumVel> \"UserDatumVel\""};
// The rows match those of the user datum command, one set of rates for each of the two datums. The
// lists are separate, so a third user datum has to be added here, in the datum command and in the
// ellipsoid command.
const EnumEntry values_udvDatum[] = {
    {251, "User1", 0, 0},
    {252, "User2", 0, 0},
    {0, "", 0, 0}};

const EnumDescriptor desc_udvDatum = {
    {MIB_TYPE_ENUM, " , Datum", "TABLE_SPLIT", "      \"Datum\"", MIB_ACCESS_READ_ONLY, kNone, MIB_STATUS_CURRENT, 2},
    values_udvDatum, 251, MIB_VALUES(udvDatum)};

// The rates keep the decimals of the amounts they belong to: two for the shifts, as in udTx. The
// bound 200000 is 2000.00 mm per year.
const IntDescriptor desc_udvTxVel = {
    {MIB_TYPE_INT, "mm/yr, TxVel", "TABLE_SPLIT", "      \"TxVel\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 2},
    -200000, 200000, 2, 0, MIB_VALUES(udvTxVel)};

const IntDescriptor desc_udvTyVel = {
    {MIB_TYPE_INT, "mm/yr, TyVel", "TABLE_SPLIT", "      \"TyVel\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 2},
    -200000, 2000000, 2, 0, MIB_VALUES(udvTyVel)};

const IntDescriptor desc_udvTzVel = {
    {MIB_TYPE_INT, "mm/yr, TzVel", "TABLE_SPLIT", "      \"TzVel\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 2},
    -200000, 200000, 2, 0, MIB_VALUES(udvTzVel)};

// Four decimals, as for the rotation udRx, with a tenth of its range: 100000 is 10.0000 mas per
// year. Keeping the decimals alike lets a rate be multiplied by years and added to the rotation
// without a change of scale.
const IntDescriptor desc_udvRxVel = {
    {MIB_TYPE_INT, "mas/yr, RxVel", "TABLE_SPLIT", "      \"RxVel\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 2},
    -100000, 100000, 4, 0, MIB_VALUES(udvRxVel)};

const IntDescriptor desc_udvRyVel = {
    {MIB_TYPE_INT, "mas/yr, RyVel", "TABLE_SPLIT", "      \"RyVel\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 2},
    -100000, 100000, 4, 0, MIB_VALUES(udvRyVel)};

const IntDescriptor desc_udvRzVel = {
    {MIB_TYPE_INT, "mas/yr, RzVel", "TABLE_SPLIT", "      \"RzVel\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 2},
    -100000, 100000, 4, 0, MIB_VALUES(udvRzVel)};

const IntDescriptor desc_udvDVel = {
    {MIB_TYPE_INT, "ppb/yr, DVel", "TABLE_SPLIT", "      \"DVel\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 2},
    -100000, 100000, 5, 0, MIB_VALUES(udvDVel)};

// The year is stored with two decimals, so 200000 is 2000.00 and the range is 1900.00 to 2100.00.
// A half year is written as 50, and the number must be divided by 100 before it is compared with a
// calendar year.
const IntDescriptor desc_udvRefYear = {
    {MIB_TYPE_INT, "yr, RefYear", "TABLE_SPLIT", "      \"RefYear\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 2},
    190000, 210000, 2, 200000, MIB_VALUES(udvRefYear)};

const CommandDescriptor desc_ueUserEllipsoid = {MIB_COMMAND_SET_GET, "--    ~S <UserEllipsoid> \"UserEllipsoid\""};
const EnumEntry values_ueDatum[] = {
    {251, "User1", 0, 0},
    {252, "User2", 0, 0},
    {0, "", 0, 0}};

const EnumDescriptor desc_ueDatum = {
    {MIB_TYPE_ENUM, " , Datum", "TABLE_SPLIT", "      \"Datum\"", MIB_ACCESS_READ_ONLY, kNone, MIB_STATUS_CURRENT, 2},
    values_ueDatum, 251, MIB_VALUES(ueDatum)};

// Three decimals bring 6378137.000 m to 6378137000, which is above the largest int32 of
// 2147483647; hence the int64 kind for a length that would fit without its decimals. The bounds
// are 6300000.000 and 6400000.000 m.
const Int64Descriptor desc_ueA = {
    {MIB_TYPE_INT64, "m, A", "TABLE_SPLIT", "      \"A\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 2},
    INT64_C(6300000000), INT64_C(6400000000), 3, INT64_C(6378137000), MIB_VALUES(ueA)};

// The default 298257223563 with nine decimals is 298.257223563, the inverse flattening of WGS84,
// and goes with the default axis above. The range 290 to 305 excludes 0, so the inverse can be
// taken without a division by zero.
const Int64Descriptor desc_ueInvf = {
    {MIB_TYPE_INT64, " , Invf", "TABLE_SPLIT", "      \"Invf\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 2},
    INT64_C(290000000000), INT64_C(305000000000), 9, INT64_C(298257223563), MIB_VALUES(ueInvf)};

const CommandDescriptor desc_tsTimingSystem = {MIB_COMMAND_SET_GET, "--    ~S <TimingSystem> \"TimingSystem\""};
// The value 3 is not used: the entries are 1, 2 and 4. A loop from 1 to the number of entries
// would therefore miss BeiDou and meet a number without a name.
const EnumEntry values_tsSystem[] = {
    {1, "GST", 0, 0},
    {2, "GPS", 0, 0},
    {4, "BeiDou", 0, 0},
    {0, "", 0, 0}};

const EnumDescriptor desc_tsSystem = {
    {MIB_TYPE_ENUM, " , System", "", "      \"System\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    values_tsSystem, 2, MIB_VALUES(tsSystem)};

// The object of this entry is named with a hyphen, which cannot stand in a C++ identifier, so the
// variables use an underscore instead. A search for the object's name finds its row and not this
// descriptor.
const std::uint8_t cmds_subTrackPos_RO[] = {50, 57, 0};
const TabDescriptor desc_subTrackPos_RO = {"      \"<TrackPos-RO...> TrackPos-RO\"", cmds_subTrackPos_RO};
// The list is the sum of the six tabs below: 70, 80 and 85, then 90, 100, 120 and 130 alone, then
// 140 with 145 to 147. The commands 50, 57 and 150 of this section belong to the other two
// sub-menu entries and have no tab.
const std::uint8_t cmds_subPosition_RO[] = {70, 80, 85, 90, 100, 120, 130, 140, 145, 146, 147, 0};
const TabDescriptor desc_subPosition_RO = {"      \"<Position-RO...> Position-RO\"", cmds_subPosition_RO};
const std::uint8_t cmds_subTiming_RO[] = {150, 0};
const TabDescriptor desc_subTiming_RO = {"      \"<Timing-RO...> Timing-RO\"", cmds_subTiming_RO};
const std::uint8_t cmds_tabAtmosphere_RO_POS[] = {70, 80, 85, 0};
const TabDescriptor desc_tabAtmosphere_RO_POS = {"      \"<Atmosphere-RO-POS> Atmosphere-RO-POS\"", cmds_tabAtmosphere_RO_POS};
const std::uint8_t cmds_tabMotion_RO_POS[] = {90, 0};
const TabDescriptor desc_tabMotion_RO_POS = {"      \"<Motion-RO-POS> Motion-RO-POS\"", cmds_tabMotion_RO_POS};
const std::uint8_t cmds_tabEarth_Models_RO_POS[] = {100, 0};
const TabDescriptor desc_tabEarth_Models_RO_POS = {"      \"<Earth-Models-RO-POS> Earth-Models-RO-POS\"", cmds_tabEarth_Models_RO_POS};
const std::uint8_t cmds_tabIntegrity_RO_POS[] = {120, 0};
const TabDescriptor desc_tabIntegrity_RO_POS = {"      \"<Integrity-RO-POS> Integrity-RO-POS\"", cmds_tabIntegrity_RO_POS};
const std::uint8_t cmds_tabAmbiguities_RO_POS[] = {130, 0};
const TabDescriptor desc_tabAmbiguities_RO_POS = {"      \"<Ambiguities-RO-POS> Ambiguities-RO-POS\"", cmds_tabAmbiguities_RO_POS};
// Choice, parameters, velocities and ellipsoid of the datums are four commands gathered in one
// tab. Their order in this list is kept when it is packed.
const std::uint8_t cmds_tabDatum_RO_POS[] = {140, 145, 146, 147, 0};
const TabDescriptor desc_tabDatum_RO_POS = {"      \"<Datum-RO-POS> Datum-RO-POS\"", cmds_tabDatum_RO_POS};
const SectionDescriptor desc_navRecInit = {"NAVKIT", "navkit", "navigation",
    "--    G  <RecInit...> \"RecInit\""};

// Like the output on request above, this command is executed rather than set. Its four arguments
// share the callback kPppSeed and the status MIB_STATUS_CURRENT, where the arguments of the set
// commands that can be written have MIB_STATUS_DEPRECATED.
const CommandDescriptor desc_pssPPPSetSeedGeod = {MIB_COMMAND_EXECUTE, "--    ~E <PPPSetSeedGeod> \"PPPSetSeedGeod\""};
// Scale and bounds are those of spgLatitude, nine decimals and 90 degrees to either side, so a
// static position can be taken over without conversion. The difference is the RC kind with its
// callback, and the single row.
const Int64Descriptor desc_pssLatitude = {
    {MIB_TYPE_RC_INT64, "deg, Latitude", "", "      \"Latitude\"", MIB_ACCESS_READ_CREATE, kPppSeed, MIB_STATUS_CURRENT, 1},
    INT64_C(-90000000000), INT64_C(90000000000), 9, INT64_C(0), MIB_VALUES(pssLatitude)};

const Int64Descriptor desc_pssLongitude = {
    {MIB_TYPE_RC_INT64, "deg, Longitude", "", "      \"Longitude\"", MIB_ACCESS_READ_CREATE, kPppSeed, MIB_STATUS_CURRENT, 1},
    INT64_C(-180000000000), INT64_C(180000000000), 9, INT64_C(0), MIB_VALUES(pssLongitude)};

// The altitude is int32 while latitude and longitude are int64, yet all three share one callback.
// callCallback hands the value on as an untyped pointer, so its width cannot be seen from the
// pointer itself.
const IntDescriptor desc_pssAltitude = {
    {MIB_TYPE_RC_INT, "m, Altitude", "", "      \"Altitude\"", MIB_ACCESS_READ_CREATE, kPppSeed, MIB_STATUS_CURRENT, 1},
    -10000000, 300000000, 4, 0, MIB_VALUES(pssAltitude)};

const EnumEntry values_pssDatum[] = {
    {1, "WGS84", 0, 0},
    {30, "ETRS89", 0, 0},
    {31, "NAD83", 0, 0},
    {32, "NAD83_PA", 0, 0},
    {33, "NAD83_MA", 0, 0},
    {34, "GDA94", 0, 0},
    {35, "GDA2020", 0, 0},
    {251, "User1", 0, 0},
    {252, "User2", 0, 0},
    {256, "Other", 0, 0},
    {0, "", 0, 0}};

const EnumDescriptor desc_pssDatum = {
    {MIB_TYPE_RC_ENUM, " , Datum", "", "      \"Datum\"", MIB_ACCESS_READ_CREATE, kPppSeed, MIB_STATUS_CURRENT, 1},
    values_pssDatum, 1, MIB_VALUES(pssDatum)};

const CommandDescriptor desc_rnfResetNavFilter = {MIB_COMMAND_EXECUTE, "--    ~E <ResetNavFilter> \"ResetNavFilter\""};
// The bits can be combined, unlike the values of an enum, so several parts can be reset in one
// command. The number gives the place in the mask and sets no order in which the parts would be
// reset.
const BitName bits_rnfLevel[] = {
    {0, "PVT"},
    {1, "AmbRTK"},
    {2, "GNSSAttitude"},
    {3, "AmbGNSSAttitude"},
    {-1, nullptr}};

// Four bits from the top make 0xF0, so the default covers all named parts. To reset one part alone
// the mask has to be given: AmbRTK, for instance, is bit 1 and thus 0x40.
const std::uint8_t default_rnfLevel[1] = {0xF0};
const std::uint8_t all_rnfLevel[1] = {0xF0};
const BitAlias aliases_rnfLevel[] = {{all_rnfLevel, "_", 1, nullptr}, {nullptr, nullptr, 0, nullptr}};
const BitsDescriptor desc_rnfLevel = {
    {MIB_TYPE_RC_BITS, " , Level", "", "      \"Level\"", MIB_ACCESS_READ_CREATE, kResetNavFilter, MIB_STATUS_CURRENT, 1},
    1, bits_rnfLevel, default_rnfLevel, aliases_rnfLevel, MIB_VALUES(rnfLevel)};

// The sub-menu entries of this section have one command each, 25 and 40, and the section has no
// tabs. checkPlacement does not ask for tabs; it only wants the entries inside their section.
const std::uint8_t cmds_subPPPSetSeed[] = {25, 0};
const TabDescriptor desc_subPPPSetSeed = {"      \"<PPPSetSeed...> PPPSetSeed\"", cmds_subPPPSetSeed};
const std::uint8_t cmds_subResetNavFilt[] = {40, 0};
const TabDescriptor desc_subResetNavFilt = {"      \"<ResetNavFilt...> ResetNavFilt\"", cmds_subResetNavFilt};
const SectionDescriptor desc_navSetup = {"NAVKIT", "navkit", "navigation",
    "--    G  <Setup...> \"Setup\""};

const CommandDescriptor desc_aoAntennaOffset = {MIB_COMMAND_SET_GET, "--    ~S <AntennaOffset> \"AntennaOffset\""};
// Main is 1 and Aux1 is 2, so here the row is the value less 1. The rows of alAntenna are numbered
// otherwise, with Aux1 in row 0. The descriptor of this argument is also handed out by name at the
// end of the file.
const EnumEntry values_aoAntenna[] = {
    {1, "Main", 0, 0},
    {2, "Aux1", 0, 0},
    {0, "", 0, 0}};

const EnumDescriptor desc_aoAntenna = {
    {MIB_TYPE_ENUM, " , Antenna", "TABLE_SPLIT", "      \"Antenna\"", MIB_ACCESS_READ_ONLY, kNone, MIB_STATUS_CURRENT, 2},
    values_aoAntenna, 1, MIB_VALUES(aoAntenna)};

// Offsets and serial number carry the callback kStationInfo, whereas the antenna type and the
// setup number of the same table carry kAntenna. A new column has to be given the callback whose
// work its change should start.
const IntDescriptor desc_aoDeltaE = {
    {MIB_TYPE_RC_INT, "m, DeltaE", "TABLE_SPLIT", "      \"DeltaE\"", MIB_ACCESS_READ_CREATE, kStationInfo, MIB_STATUS_DEPRECATED, 2},
    -10000000, 10000000, 4, 0, MIB_VALUES(aoDeltaE)};

const IntDescriptor desc_aoDeltaN = {
    {MIB_TYPE_RC_INT, "m, DeltaN", "TABLE_SPLIT", "      \"DeltaN\"", MIB_ACCESS_READ_CREATE, kStationInfo, MIB_STATUS_DEPRECATED, 2},
    -10000000, 10000000, 4, 0, MIB_VALUES(aoDeltaN)};

const IntDescriptor desc_aoDeltaU = {
    {MIB_TYPE_RC_INT, "m, DeltaU", "TABLE_SPLIT", "      \"DeltaU\"", MIB_ACCESS_READ_CREATE, kStationInfo, MIB_STATUS_DEPRECATED, 2},
    -10000000, 10000000, 4, 0, MIB_VALUES(aoDeltaU)};

// Two rows of 20 characters plus the end character make 42 bytes of char that the member must
// have. A larger member is accepted as well, because the constructor refuses only one that is too
// small.
const StringDescriptor desc_aoType = {
    {MIB_TYPE_RC_STRING, " , Type", "TABLE_SPLIT", "      \"Type\"", MIB_ACCESS_READ_CREATE, kAntenna, MIB_STATUS_DEPRECATED, 2},
    20, "Unknown", MIB_VALUES(aoType)};

const StringDescriptor desc_aoSerialNr = {
    {MIB_TYPE_RC_STRING, " , SerialNr", "TABLE_SPLIT", "      \"SerialNr\"", MIB_ACCESS_READ_CREATE, kStationInfo, MIB_STATUS_DEPRECATED, 2},
    20, "Unknown", MIB_VALUES(aoSerialNr)};

// The range 0 to 255 is that of one byte, but the member still has int32 elements, as the integer
// kind demands. A member of uint8 would be refused by the check of its element type.
const IntDescriptor desc_aoSetupID = {
    {MIB_TYPE_RC_INT, " , SetupID", "TABLE_SPLIT", "      \"SetupID\"", MIB_ACCESS_READ_CREATE, kAntenna, MIB_STATUS_DEPRECATED, 2},
    0, 255, 0, 0, MIB_VALUES(aoSetupID)};

const CommandDescriptor desc_mpMarkerParameters = {MIB_COMMAND_SET_GET, "--    ~S <MarkerParameters> \"MarkerParameters\""};
// The name has a callback of its own, kMarkerName, apart from the other arguments of this command,
// which use kStationInfo. The length 60 asks for 61 bytes. The default text stands here and in
// mibSettings, and nothing compares the two.
const StringDescriptor desc_mpMarkerName = {
    {MIB_TYPE_RC_STRING, " , MarkerName", "", "      \"MarkerName\"", MIB_ACCESS_READ_CREATE, kMarkerName, MIB_STATUS_DEPRECATED, 1},
    60, "VNTR", MIB_VALUES(mpMarkerName)};

const StringDescriptor desc_mpMarkerNumber = {
    {MIB_TYPE_RC_STRING, " , MarkerNumber", "", "      \"MarkerNumber\"", MIB_ACCESS_READ_CREATE, kStationInfo, MIB_STATUS_DEPRECATED, 1},
    20, "Unknown", MIB_VALUES(mpMarkerNumber)};

const StringDescriptor desc_mpMarkerType = {
    {MIB_TYPE_RC_STRING, " , MarkerType", "", "      \"MarkerType\"", MIB_ACCESS_READ_CREATE, kStationInfo, MIB_STATUS_DEPRECATED, 1},
    20, "Unknown", MIB_VALUES(mpMarkerType)};

const StringDescriptor desc_mpStationCode = {
    {MIB_TYPE_RC_STRING, " , StationCode", "", "      \"StationCode\"", MIB_ACCESS_READ_CREATE, kStationInfo, MIB_STATUS_DEPRECATED, 1},
    10, "", MIB_VALUES(mpStationCode)};

// The bounds 0 to 9 keep this number and the receiver number in the next row to one decimal digit
// each. Here 0 is both the lower bound and the default.
const IntDescriptor desc_mpMonumentIdx = {
    {MIB_TYPE_RC_INT, " , MonumentIdx", "", "      \"MonumentIdx\"", MIB_ACCESS_READ_CREATE, kStationInfo, MIB_STATUS_DEPRECATED, 1},
    0, 9, 0, 0, MIB_VALUES(mpMonumentIdx)};

const IntDescriptor desc_mpReceiverIdx = {
    {MIB_TYPE_RC_INT, " , ReceiverIdx", "", "      \"ReceiverIdx\"", MIB_ACCESS_READ_CREATE, kStationInfo, MIB_STATUS_DEPRECATED, 1},
    0, 9, 0, 0, MIB_VALUES(mpReceiverIdx)};

// Three characters and the end character need 4 bytes. The default is empty, so an unset code
// shows as "" and not as "Unknown", as is also the case for the station code.
const StringDescriptor desc_mpCountryCode = {
    {MIB_TYPE_RC_STRING, " , CountryCode", "", "      \"CountryCode\"", MIB_ACCESS_READ_CREATE, kStationInfo, MIB_STATUS_DEPRECATED, 1},
    3, "", MIB_VALUES(mpCountryCode)};

const CommandDescriptor desc_opObserverParameters = {MIB_COMMAND_SET_GET, "--    ~S <ObserverParameters> \"ObserverParameters\""};
const StringDescriptor desc_opObserver = {
    {MIB_TYPE_RC_STRING, " , Observer", "", "      \"Observer\"", MIB_ACCESS_READ_CREATE, kStationInfo, MIB_STATUS_DEPRECATED, 1},
    20, "Unknown", MIB_VALUES(opObserver)};

const StringDescriptor desc_opAgency = {
    {MIB_TYPE_RC_STRING, " , Agency", "", "      \"Agency\"", MIB_ACCESS_READ_CREATE, kStationInfo, MIB_STATUS_DEPRECATED, 1},
    40, "Unknown", MIB_VALUES(opAgency)};

const CommandDescriptor desc_ocObserverComment = {MIB_COMMAND_SET_GET, "--    ~S <ObserverComment> \"ObserverComment\""};
// This is the longest text of the table: 120 characters, 121 bytes with the end. It has the
// callback kComment to itself, so a changed comment can be handled apart from the other station
// data.
const StringDescriptor desc_ocComment = {
    {MIB_TYPE_RC_STRING, " , Comment", "", "      \"Comment\"", MIB_ACCESS_READ_CREATE, kComment, MIB_STATUS_DEPRECATED, 1},
    120, "Unknown", MIB_VALUES(ocComment)};

const std::uint8_t cmds_tabAntennaInfo[] = {10, 0};
const TabDescriptor desc_tabAntennaInfo = {"      \"<AntennaInfo> AntennaInfo\"", cmds_tabAntennaInfo};
// The tab joins three commands, marker, observer and comment, while the antenna command 10 has the
// tab before it. Both lists refer to section 60 through the place of their object rows, as no list
// contains a section number.
const std::uint8_t cmds_tabStationInfo[] = {20, 30, 40, 0};
const TabDescriptor desc_tabStationInfo = {"      \"<StationInfo> StationInfo\"", cmds_tabStationInfo};
const SectionDescriptor desc_navAdvanced = {"NAVKIT", "navkit", "navigation",
    "--    G  <Advanced...> \"Advanced\""};

const CommandDescriptor desc_suSatelliteUsage = {MIB_COMMAND_SET_GET, "--    ~S <SatelliteUsage> \"SatelliteUsage\""};
// Each system has its own offset: a G number is its bit, an R number plus 37, an E number plus 70,
// an S number is its bit, and a C number plus 160. R01 is bit 38 and C37 is bit 197. Bit 0 and the
// numbers between the blocks have no name.
const BitName bits_suSatellite[] = {
    {1, "G01"},
    {2, "G02"},
    {3, "G03"},
    {4, "G04"},
    {5, "G05"},
    {6, "G06"},
    {7, "G07"},
    {8, "G08"},
    {9, "G09"},
    {10, "G10"},
    {11, "G11"},
    {12, "G12"},
    {13, "G13"},
    {14, "G14"},
    {15, "G15"},
    {16, "G16"},
    {17, "G17"},
    {18, "G18"},
    {19, "G19"},
    {20, "G20"},
    {21, "G21"},
    {22, "G22"},
    {23, "G23"},
    {24, "G24"},
    {25, "G25"},
    {26, "G26"},
    {27, "G27"},
    {28, "G28"},
    {29, "G29"},
    {30, "G30"},
    {31, "G31"},
    {32, "G32"},
    {38, "R01"},
    {39, "R02"},
    {40, "R03"},
    {41, "R04"},
    {42, "R05"},
    {43, "R06"},
    {44, "R07"},
    {45, "R08"},
    {46, "R09"},
    {47, "R10"},
    {48, "R11"},
    {49, "R12"},
    {50, "R13"},
    {51, "R14"},
    {52, "R15"},
    {53, "R16"},
    {54, "R17"},
    {55, "R18"},
    {56, "R19"},
    {57, "R20"},
    {58, "R21"},
    {59, "R22"},
    {60, "R23"},
    {61, "R24"},
    {62, "R25"},
    {63, "R26"},
    {64, "R27"},
    {65, "R28"},
    {66, "R29"},
    {67, "R30"},
    {71, "E01"},
    {72, "E02"},
    {73, "E03"},
    {74, "E04"},
    {75, "E05"},
    {76, "E06"},
    {77, "E07"},
    {78, "E08"},
    {79, "E09"},
    {80, "E10"},
    {81, "E11"},
    {82, "E12"},
    {83, "E13"},
    {84, "E14"},
    {85, "E15"},
    {86, "E16"},
    {87, "E17"},
    {88, "E18"},
    {89, "E19"},
    {90, "E20"},
    {91, "E21"},
    {92, "E22"},
    {93, "E23"},
    {94, "E24"},
    {95, "E25"},
    {96, "E26"},
    {97, "E27"},
    {98, "E28"},
    {99, "E29"},
    {100, "E30"},
    {101, "E31"},
    {102, "E32"},
    {103, "E33"},
    {104, "E34"},
    {105, "E35"},
    {106, "E36"},
    {120, "S120"},
    {121, "S121"},
    {122, "S122"},
    {123, "S123"},
    {124, "S124"},
    {125, "S125"},
    {126, "S126"},
    {127, "S127"},
    {128, "S128"},
    {129, "S129"},
    {130, "S130"},
    {131, "S131"},
    {132, "S132"},
    {133, "S133"},
    {134, "S134"},
    {135, "S135"},
    {136, "S136"},
    {137, "S137"},
    {138, "S138"},
    {139, "S139"},
    {140, "S140"},
    {141, "S141"},
    {142, "S142"},
    {143, "S143"},
    {144, "S144"},
    {145, "S145"},
    {146, "S146"},
    {147, "S147"},
    {148, "S148"},
    {149, "S149"},
    {150, "S150"},
    {151, "S151"},
    {152, "S152"},
    {153, "S153"},
    {154, "S154"},
    {155, "S155"},
    {156, "S156"},
    {157, "S157"},
    {158, "S158"},
    {161, "C01"},
    {162, "C02"},
    {163, "C03"},
    {164, "C04"},
    {165, "C05"},
    {166, "C06"},
    {167, "C07"},
    {168, "C08"},
    {169, "C09"},
    {170, "C10"},
    {171, "C11"},
    {172, "C12"},
    {173, "C13"},
    {174, "C14"},
    {175, "C15"},
    {176, "C16"},
    {177, "C17"},
    {178, "C18"},
    {179, "C19"},
    {180, "C20"},
    {181, "C21"},
    {182, "C22"},
    {183, "C23"},
    {184, "C24"},
    {185, "C25"},
    {186, "C26"},
    {187, "C27"},
    {188, "C28"},
    {189, "C29"},
    {190, "C30"},
    {191, "C31"},
    {192, "C32"},
    {193, "C33"},
    {194, "C34"},
    {195, "C35"},
    {196, "C36"},
    {197, "C37"},
    {-1, nullptr}};

// The default leaves out two sets of named bits. R25 to R30 are bits 62 to 67, which is why byte 7
// is 0xFC and the upper half of byte 8 is zero; the S satellites, bits 120 to 158, account for the
// zeros in bytes 15 to 19.
const std::uint8_t default_suSatellite[28] = {0x7F, 0xFF, 0xFF, 0xFF, 0x83, 0xFF, 0xFF, 0xFC, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xE0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7F, 0xFF, 0xFF, 0xFF, 0xFC, 0x00, 0x00, 0x00};
// Two blocks meet in byte 8: bits 64 to 67 are R27 to R30 and give 0xF0, bit 71 is E01 and gives
// 0x01, together 0xF1. Byte 0 is 0x7F because bit 0 has no name.
const std::uint8_t all_suSatellite[28] = {0x7F, 0xFF, 0xFF, 0xFF, 0x83, 0xFF, 0xFF, 0xFF, 0xF1, 0xFF, 0xFF, 0xFF, 0xFF, 0xE0, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0x7F, 0xFF, 0xFF, 0xFF, 0xFC, 0x00, 0x00, 0x00};
const BitAlias aliases_suSatellite[] = {{all_suSatellite, "_", 1, nullptr}, {nullptr, nullptr, 0, nullptr}};
// The highest named bit, 197, lies in byte 24, so the last three of the 28 bytes are unused by
// names. They are still part of the value: the byte block holds 28 default bytes and 28 mask bytes
// for this row.
const BitsDescriptor desc_suSatellite = {
    {MIB_TYPE_BITS, " , Satellite, BF_NONE", "", "      \"Satellite\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    28, bits_suSatellite, default_suSatellite, aliases_suSatellite, MIB_VALUES(suSatellite)};

const CommandDescriptor desc_nuSignalUsage = {MIB_COMMAND_SET_GET, "--    ~S <SignalUsage> \"SignalUsage\""};
// The numbers are the signal bits used in nuNavData and rcSignals as well, so a signal has one bit
// in all three fields. A signal without a name here, such as bit 5, keeps its number free instead
// of moving the later ones.
const BitName bits_nuPVT[] = {
    {0, "GPSL1CA"},
    {1, "GPSL1PY"},
    {2, "GPSL2PY"},
    {3, "GPSL2C"},
    {4, "GPSL5"},
    {8, "GLOL1CA"},
    {9, "GLOL1P"},
    {10, "GLOL2P"},
    {11, "GLOL2CA"},
    {17, "GALL1BC"},
    {19, "GALE6BC"},
    {20, "GALE5a"},
    {21, "GALE5b"},
    {22, "GALE5"},
    {24, "GEOL1"},
    {25, "GEOL5"},
    {32, "BDSB1I"},
    {33, "BDSB2I"},
    {34, "BDSB3I"},
    {-1, nullptr}};

// Compared with the mask below, three signals are off: 0xF0 for 0xF8 lacks bit 4, GPSL5; 0xB0 for
// 0xF0 lacks bit 9, GLOL1P; and 0x4E for 0x5E lacks bit 19, GALE6BC.
const std::uint8_t default_nuPVT[6] = {0xF0, 0xB0, 0x4E, 0xC0, 0xE0, 0x00};
const std::uint8_t all_nuPVT[6] = {0xF8, 0xF0, 0x5E, 0xC0, 0xE0, 0x00};
const BitAlias aliases_nuPVT[] = {{all_nuPVT, "_", 1, nullptr}, {nullptr, nullptr, 0, nullptr}};
const BitsDescriptor desc_nuPVT = {
    {MIB_TYPE_BITS, " , PVT", "", "      \"PVT\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    6, bits_nuPVT, default_nuPVT, aliases_nuPVT, MIB_VALUES(nuPVT)};

// Neither this list nor that of nuPVT contains the other: bits 1 and 2 are named only there, and
// bits 5, 35 and 40 to 42 only here. Both together give the names of rcSignals.
const BitName bits_nuNavData[] = {
    {0, "GPSL1CA"},
    {3, "GPSL2C"},
    {4, "GPSL5"},
    {5, "GPSL1C"},
    {8, "GLOL1CA"},
    {9, "GLOL1P"},
    {10, "GLOL2P"},
    {11, "GLOL2CA"},
    {17, "GALL1BC"},
    {19, "GALE6BC"},
    {20, "GALE5a"},
    {21, "GALE5b"},
    {22, "GALE5"},
    {24, "GEOL1"},
    {25, "GEOL5"},
    {32, "BDSB1I"},
    {33, "BDSB2I"},
    {34, "BDSB3I"},
    {35, "BDSB1C"},
    {40, "QZSL1CA"},
    {41, "QZSL2C"},
    {42, "QZSL5"},
    {-1, nullptr}};

// Fewer signals are on than for nuPVT. In byte 0 only bit 0, GPSL1CA, is set, and in byte 5 only
// bit 40, QZSL1CA, as 0x80. Byte 3 has bit 24, GEOL1, without bit 25.
const std::uint8_t default_nuNavData[6] = {0x80, 0x90, 0x4E, 0x80, 0xE0, 0x80};
const std::uint8_t all_nuNavData[6] = {0x9C, 0xF0, 0x5E, 0xC0, 0xF0, 0xE0};
const BitAlias aliases_nuNavData[] = {{all_nuNavData, "_", 1, nullptr}, {nullptr, nullptr, 0, nullptr}};
// The length of 6 bytes reaches bit 47 and is the same as for nuPVT, so the two masks can be
// combined byte by byte. rcSignals has 8 bytes; only its first six correspond.
const BitsDescriptor desc_nuNavData = {
    {MIB_TYPE_BITS, " , NavData", "", "      \"NavData\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    6, bits_nuNavData, default_nuNavData, aliases_nuNavData, MIB_VALUES(nuNavData)};

const CommandDescriptor desc_bcpBaseCPB = {MIB_COMMAND_SET_GET, "--    ~S <BaseCPB> \"BaseCPB\""};
// The entry "auto" has the value 1 here, whereas it is -2 in lists such as alMode or
// dcuBaseSelection. A common test for -2 would miss it, so the value has to be taken from this
// list.
const EnumEntry values_bcpMode[] = {
    {1, "auto", 0, 0},
    {2, "manual", 0, 0},
    {3, "Leica", 0, 0},
    {4, "Novatel", 0, 0},
    {5, "Trimble", 0, 0},
    {0, "", 0, 0}};

const EnumDescriptor desc_bcpMode = {
    {MIB_TYPE_ENUM, " , Mode", "", "      \"Mode\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    values_bcpMode, 1, MIB_VALUES(bcpMode)};

// Two decimals: 100000 is 1000.00 m to either side. The bias is stored whatever the mode is, and
// the same scale holds for the second frequency in the next row.
const IntDescriptor desc_bcpL1CPB = {
    {MIB_TYPE_INT, "m, L1CPB", "", "      \"L1CPB\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    -100000, 100000, 2, 0, MIB_VALUES(bcpL1CPB)};

const IntDescriptor desc_bcpL2CPB = {
    {MIB_TYPE_INT, "m, L2CPB", "", "      \"L2CPB\"", MIB_ACCESS_READ_WRITE, kNone, MIB_STATUS_DEPRECATED, 1},
    -100000, 100000, 2, 0, MIB_VALUES(bcpL2CPB)};

// The sub-menu names the three commands of the section, and each of the three tabs that follow
// takes one of them. The object row of the sub-menu stands before those of the tabs although its
// command number is the higher one; the placement check allows that.
const std::uint8_t cmds_subPVT[] = {45, 50, 60, 0};
const TabDescriptor desc_subPVT = {"      \"<PVT...> PVT\"", cmds_subPVT};
const std::uint8_t cmds_tabSatelliteUsage[] = {45, 0};
const TabDescriptor desc_tabSatelliteUsage = {"      \"<SatelliteUsage> SatelliteUsage\"", cmds_tabSatelliteUsage};
const std::uint8_t cmds_tabSignalUsage[] = {50, 0};
const TabDescriptor desc_tabSignalUsage = {"      \"<SignalUsage> SignalUsage\"", cmds_tabSignalUsage};
const std::uint8_t cmds_tabCodePhaseBias[] = {60, 0};
const TabDescriptor desc_tabCodePhaseBias = {"      \"<CodePhaseBias> CodePhaseBias\"", cmds_tabCodePhaseBias};
const SectionDescriptor desc_hlpAbout = {"NAVKIT", "navkit", "help",
    "--    G  <About...> \"About\""};

// A command that can only be read has an empty title between the angle brackets of its help text.
// Its arguments have just the get handler in their object rows, which is where reading only is
// laid down for the handlers.
const CommandDescriptor desc_riReceiverInterface = {MIB_COMMAND_GET, "--    ~G <> \"ReceiverInterface\""};
// The items are labels of three rows whose contents are all of one kind, the text in riVersion.
// The row is the value less 1; a further item needs a fourth row in both members and both
// descriptors.
const EnumEntry values_riItem[] = {
    {1, "RxName", 0, 0},
    {2, "SNMPLanguage", 0, 0},
    {3, "SNMPVersion", 0, 0},
    {0, "", 0, 0}};

const EnumDescriptor desc_riItem = {
    {MIB_TYPE_ENUM, " , Item", "TABLE_SPLIT", "      \"Item\"", MIB_ACCESS_READ_ONLY, kNone, MIB_STATUS_CURRENT, 3},
    values_riItem, 1, MIB_VALUES(riItem)};

// Three rows of 21 bytes make 63 bytes of char. The kind is the plain string kind although the
// values are not settings of a user: the access column and the missing set handler make it
// readable only.
const StringDescriptor desc_riVersion = {
    {MIB_TYPE_STRING, " , Version", "TABLE_SPLIT", "      \"Version\"", MIB_ACCESS_READ_ONLY, kNone, MIB_STATUS_DEPRECATED, 3},
    20, "Unknown", MIB_VALUES(riVersion)};

const CommandDescriptor desc_rcReceiverCapabilities = {MIB_COMMAND_GET, "--    ~G <> \"ReceiverCapabilities\""};
// The two antennas are bits here and not values: Main is bit 0 and Aux1 is bit 1, while the
// antenna tables above number them 1 and 2. The bit is the value in aoAntenna less 1.
const BitName bits_rcAntennas[] = {
    {0, "Main"},
    {1, "Aux1"},
    {-1, nullptr}};

const std::uint8_t default_rcAntennas[1] = {0xC0};
const std::uint8_t all_rcAntennas[1] = {0xC0};
const BitAlias aliases_rcAntennas[] = {{all_rcAntennas, "_", 1, nullptr}, {nullptr, nullptr, 0, nullptr}};
const BitsDescriptor desc_rcAntennas = {
    {MIB_TYPE_BITS, " , Antennas", "", "      \"Antennas\"", MIB_ACCESS_READ_ONLY, kNone, MIB_STATUS_DEPRECATED, 1},
    1, bits_rcAntennas, default_rcAntennas, aliases_rcAntennas, MIB_VALUES(rcAntennas)};

// All signal names of the two usage fields are in this list under the same bits, and it has none
// besides them. A signal that is to be usable has to be entered here too, or the capabilities
// would not name it.
const BitName bits_rcSignals[] = {
    {0, "GPSL1CA"},
    {1, "GPSL1PY"},
    {2, "GPSL2PY"},
    {3, "GPSL2C"},
    {4, "GPSL5"},
    {5, "GPSL1C"},
    {8, "GLOL1CA"},
    {9, "GLOL1P"},
    {10, "GLOL2P"},
    {11, "GLOL2CA"},
    {17, "GALL1BC"},
    {19, "GALE6BC"},
    {20, "GALE5a"},
    {21, "GALE5b"},
    {22, "GALE5"},
    {24, "GEOL1"},
    {25, "GEOL5"},
    {32, "BDSB1I"},
    {33, "BDSB2I"},
    {34, "BDSB3I"},
    {35, "BDSB1C"},
    {40, "QZSL1CA"},
    {41, "QZSL2C"},
    {42, "QZSL5"},
    {-1, nullptr}};

// The bytes 6 and 7 are zero because the highest named bit is 42, in byte 5. They have to be
// written for the length of 8, as pack would otherwise read past the array and not compile.
const std::uint8_t default_rcSignals[8] = {0xFC, 0xF0, 0x5E, 0xC0, 0xF0, 0xE0, 0x00, 0x00};
const std::uint8_t all_rcSignals[8] = {0xFC, 0xF0, 0x5E, 0xC0, 0xF0, 0xE0, 0x00, 0x00};
const BitAlias aliases_rcSignals[] = {{all_rcSignals, "_", 1, nullptr}, {nullptr, nullptr, 0, nullptr}};
const BitsDescriptor desc_rcSignals = {
    {MIB_TYPE_BITS, " , Signals", "", "      \"Signals\"", MIB_ACCESS_READ_ONLY, kNone, MIB_STATUS_DEPRECATED, 1},
    8, bits_rcSignals, default_rcSignals, aliases_rcSignals, MIB_VALUES(rcSignals)};

// The bit number 3 is the value that FIL1 has in the lists of dioCd, soCd and socCd. It leads to
// 0x10 as in dioOutput, but this field has 6 bytes and that one has 2.
const BitName bits_rcComPorts[] = {
    {3, "FIL1"},
    {-1, nullptr}};

const std::uint8_t default_rcComPorts[6] = {0x10, 0x00, 0x00, 0x00, 0x00, 0x00};
const std::uint8_t all_rcComPorts[6] = {0x10, 0x00, 0x00, 0x00, 0x00, 0x00};
const BitAlias aliases_rcComPorts[] = {{all_rcComPorts, "_", 1, nullptr}, {nullptr, nullptr, 0, nullptr}};
const BitsDescriptor desc_rcComPorts = {
    {MIB_TYPE_BITS, " , ComPorts", "", "      \"ComPorts\"", MIB_ACCESS_READ_ONLY, kNone, MIB_STATUS_DEPRECATED, 1},
    6, bits_rcComPorts, default_rcComPorts, aliases_rcComPorts, MIB_VALUES(rcComPorts)};

// Sixteen names fill the bits 0 to 15 without a gap, so the first two bytes of the mask are 0xFF
// and the next name would be bit 16 in byte 2. The length of 5 bytes leaves room for 24 more names
// without a change of the member.
const BitName bits_rcCapabilities[] = {
    {0, "StandAlone"},
    {1, "SBAS"},
    {2, "DGPS"},
    {3, "PPP"},
    {4, "RTKFloat"},
    {5, "RTKFixed"},
    {6, "MovingBase"},
    {7, "MultiAntenna"},
    {8, "GNSSAttitude"},
    {9, "RAIM"},
    {10, "NetworkRTK"},
    {11, "VIREO"},
    {12, "UserDatum"},
    {13, "RTCMv2"},
    {14, "RTCMv3"},
    {15, "CMRv2"},
    {-1, nullptr}};

const std::uint8_t default_rcCapabilities[5] = {0xFF, 0xFF, 0x00, 0x00, 0x00};
const std::uint8_t all_rcCapabilities[5] = {0xFF, 0xFF, 0x00, 0x00, 0x00};
const BitAlias aliases_rcCapabilities[] = {{all_rcCapabilities, "_", 1, nullptr}, {nullptr, nullptr, 0, nullptr}};
const BitsDescriptor desc_rcCapabilities = {
    {MIB_TYPE_BITS, " , Capabilities", "", "      \"Capabilities\"", MIB_ACCESS_READ_ONLY, kNone, MIB_STATUS_DEPRECATED, 1},
    5, bits_rcCapabilities, default_rcCapabilities, aliases_rcCapabilities, MIB_VALUES(rcCapabilities)};

// Both intervals are whole milliseconds from 0 to 1000, with 10 as default. The lower bound of 0
// is allowed, so code that divides by an interval to get a rate has to look at it first.
const IntDescriptor desc_rcMeasInterval = {
    {MIB_TYPE_INT, "ms, MeasInterval", "", "      \"MeasInterval\"", MIB_ACCESS_READ_ONLY, kNone, MIB_STATUS_DEPRECATED, 1},
    0, 1000, 0, 10, MIB_VALUES(rcMeasInterval)};

const IntDescriptor desc_rcPVTInterval = {
    {MIB_TYPE_INT, "ms, PVTInterval", "", "      \"PVTInterval\"", MIB_ACCESS_READ_ONLY, kNone, MIB_STATUS_DEPRECATED, 1},
    0, 1000, 0, 10, MIB_VALUES(rcPVTInterval)};

// The command numbers 249 and 250 lie close below those of the tab entries. A command has to stay
// below MIB_COMMAND_TAB; from there on roleOf takes a row as a tab entry, and a command descriptor
// in it would not compile.
const std::uint8_t cmds_tabInterface[] = {249, 0};
const TabDescriptor desc_tabInterface = {"      \"<Interface> Interface\"", cmds_tabInterface};
const std::uint8_t cmds_tabCapabilities[] = {250, 0};
const TabDescriptor desc_tabCapabilities = {"      \"<Capabilities> Capabilities\"", cmds_tabCapabilities};
const SectionDescriptor desc_fileConfiguration = {"NAVKIT", "navkit", "file",
    "--    G  <Configuration...> \"Configuration\""};

const CommandDescriptor desc_ccfCopyConfigFile = {MIB_COMMAND_EXECUTE, "--    ~E <CopyConfigFile> \"CopyConfigFile\""};
// The source may be the current configuration or the receiver's default with the value 10. The
// target list below has the current one alone, so this command can restore defaults into the
// current configuration but cannot overwrite them.
const EnumEntry values_ccfSource[] = {
    {1, "Current", 0, 0},
    {10, "RxDefault", 0, 0},
    {0, "", 0, 0}};

const EnumDescriptor desc_ccfSource = {
    {MIB_TYPE_RC_ENUM, " , Source", "", "      \"Source\"", MIB_ACCESS_READ_CREATE, kCopyConfig, MIB_STATUS_CURRENT, 1},
    values_ccfSource, 1, MIB_VALUES(ccfSource)};

// Its only entry has the same number as the entry of that name in the source list. Both defaults
// are 1, so executed with its defaults the command names the current configuration as source and
// as target.
const EnumEntry values_ccfTarget[] = {
    {1, "Current", 0, 0},
    {0, "", 0, 0}};

const EnumDescriptor desc_ccfTarget = {
    {MIB_TYPE_RC_ENUM, " , Target", "", "      \"Target\"", MIB_ACCESS_READ_CREATE, kCopyConfig, MIB_STATUS_CURRENT, 1},
    values_ccfTarget, 1, MIB_VALUES(ccfTarget)};


// ---------------------------------------------------------------------------
// Objects: {section, command, argument, row marker, name, handlers, descriptor}

const Object objectsCommunication[] = {
    {1, 0, 0, 0, "ioSelection", kNoHandlers, &desc_ioSelection},
    {1, 10, 0, 0, "dioDataInOut", kNoHandlers, &desc_dioDataInOut},
    {1, 10, 1, 0xFF, "dioCd", kGetHandler, &desc_dioCd},
    {1, 10, 2, 0xFF, "dioInput", kSetGetHandlers, &desc_dioInput},
    {1, 10, 3, 0xFF, "dioOutput", kSetGetHandlers, &desc_dioOutput},
    {1, 10, 4, 0xFF, "dioShow", kGetHandler, &desc_dioShow},
    {20, 0, 0, 0, "ioOutput", kNoHandlers, &desc_ioOutput},
    {20, 10, 0, 0, "sgpQBNGroups", kNoHandlers, &desc_sgpQBNGroups},
    {20, 10, 1, 0xFF, "sgpGroup", kGetHandler, &desc_sgpGroup},
    {20, 10, 2, 0xFF, "sgpMessages", kSetGetHandlers, &desc_sgpMessages},
    {20, 20, 0, 0, "soQBNOutput", kNoHandlers, &desc_soQBNOutput},
    {20, 20, 1, 0xFF, "soStream", kGetHandler, &desc_soStream},
    {20, 20, 2, 0xFF, "soCd", kSetGetHandlers, &desc_soCd},
    {20, 20, 3, 0xFF, "soMessages", kSetGetHandlers, &desc_soMessages},
    {20, 20, 4, 0xFF, "soInterval", kSetGetHandlers, &desc_soInterval},
    {20, 29, 0, 0, "socQBNOnce", kNoHandlers, &desc_socQBNOnce},
    {20, 29, 1, 0, "socCd", kSetGetHandlers, &desc_socCd},
    {20, 29, 2, 0, "socMessages", kSetGetHandlers, &desc_socMessages},
    {20, 255, 1, 0, "subQBNGroups", kNoHandlers, &desc_subQBNGroups},
    {20, 255, 2, 0, "subQBNOut", kNoHandlers, &desc_subQBNOut},
    {20, 255, 3, 0, "subQBNOutOnce", kNoHandlers, &desc_subQBNOutOnce},
    {20, 254, 1, 0, "tabQBNOut", kNoHandlers, &desc_tabQBNOut},
    {30, 0, 0, 0, "ioInput", kNoHandlers, &desc_ioInput},
    {30, 10, 0, 0, "r2uRTCMv2Usage", kNoHandlers, &desc_r2uRTCMv2Usage},
    {30, 10, 1, 0, "r2uMsgUsage", kSetGetHandlers, &desc_r2uMsgUsage},
    {30, 14, 0, 0, "r2cRTCMv2Compatibility", kNoHandlers, &desc_r2cRTCMv2Compatibility},
    {30, 14, 1, 0, "r2cPRCType", kSetGetHandlers, &desc_r2cPRCType},
    {30, 14, 2, 0, "r2cGLOToD", kSetGetHandlers, &desc_r2cGLOToD},
    {30, 14, 3, 0, "r2cRTKVersion", kSetGetHandlers, &desc_r2cRTKVersion},
    {30, 20, 0, 0, "r3uRTCMv3Usage", kNoHandlers, &desc_r3uRTCMv3Usage},
    {30, 20, 1, 0, "r3uMsgUsage", kSetGetHandlers, &desc_r3uMsgUsage},
    {30, 21, 0, 0, "r3tRTCMv3CRSTransfo", kNoHandlers, &desc_r3tRTCMv3CRSTransfo},
    {30, 21, 1, 0, "r3tMode", kSetGetHandlers, &desc_r3tMode},
    {30, 21, 2, 0, "r3tTargetName", kSetGetHandlers, &desc_r3tTargetName},
    {30, 30, 0, 0, "c2uCMRv2Usage", kNoHandlers, &desc_c2uCMRv2Usage},
    {30, 30, 1, 0, "c2uMsgUsage", kSetGetHandlers, &desc_c2uMsgUsage},
    {30, 255, 1, 0, "subDiffCorrIn", kNoHandlers, &desc_subDiffCorrIn},
    {30, 254, 1, 0, "tabDiffCorrInRTCM2", kNoHandlers, &desc_tabDiffCorrInRTCM2},
    {30, 254, 2, 0, "tabDiffCorrInRTCM3", kNoHandlers, &desc_tabDiffCorrInRTCM3},
    {30, 254, 3, 0, "tabDiffCorrInCMR2", kNoHandlers, &desc_tabDiffCorrInCMR2},
    {0, 0, 0, 0, "", kNoHandlers, nullptr},
};

// The 178 rows and the end row follow the communication group's 41 in the packed objects, so this
// group begins at index 41. Section 20 with command 10 exists there too: identifiers are compared
// within a group only. In each section the value rows stand directly below their command, and the
// end row, all zero with an empty name, stops every walk.
const Object objectsNavigation[] = {
    {20, 0, 0, 0, "navPosMode", kNoHandlers, &desc_navPosMode},
    {20, 10, 0, 0, "pmPVTMode", kNoHandlers, &desc_pmPVTMode},
    {20, 10, 1, 0, "pmMode", kSetGetHandlers, &desc_pmMode},
    {20, 10, 2, 0, "pmRoverMode", kSetGetHandlers, &desc_pmRoverMode},
    {20, 10, 3, 0, "pmRefPos", kSetGetHandlers, &desc_pmRefPos},
    {20, 10, 4, 0, "pmVIREO", kSetGetHandlers, &desc_pmVIREO},
    {20, 20, 0, 0, "spgStaticPosGeodetic", kNoHandlers, &desc_spgStaticPosGeodetic},
    {20, 20, 1, 0xFF, "spgPosition", kGetHandler, &desc_spgPosition},
    {20, 20, 2, 0xFF, "spgLatitude", kSetGetHandlers, &desc_spgLatitude},
    {20, 20, 3, 0xFF, "spgLongitude", kSetGetHandlers, &desc_spgLongitude},
    {20, 20, 4, 0xFF, "spgAltitude", kSetGetHandlers, &desc_spgAltitude},
    {20, 20, 5, 0xFF, "spgDatum", kSetGetHandlers, &desc_spgDatum},
    {20, 30, 0, 0, "spcStaticPosCartesian", kNoHandlers, &desc_spcStaticPosCartesian},
    {20, 30, 1, 0xFF, "spcPosition", kGetHandler, &desc_spcPosition},
    {20, 30, 2, 0xFF, "spcX", kSetGetHandlers, &desc_spcX},
    {20, 30, 3, 0xFF, "spcY", kSetGetHandlers, &desc_spcY},
    {20, 30, 4, 0xFF, "spcZ", kSetGetHandlers, &desc_spcZ},
    {20, 30, 5, 0xFF, "spcDatum", kSetGetHandlers, &desc_spcDatum},
    {20, 40, 0, 0, "sbcSBASCorrections", kNoHandlers, &desc_sbcSBASCorrections},
    {20, 40, 1, 0, "sbcSatellite", kSetGetHandlers, &desc_sbcSatellite},
    {20, 40, 2, 0, "sbcSISMode", kSetGetHandlers, &desc_sbcSISMode},
    {20, 40, 3, 0, "sbcNavMode", kSetGetHandlers, &desc_sbcNavMode},
    {20, 40, 4, 0, "sbcDO229Version", kSetGetHandlers, &desc_sbcDO229Version},
    {20, 50, 0, 0, "dcuDiffCorrUsage", kNoHandlers, &desc_dcuDiffCorrUsage},
    {20, 50, 1, 0, "dcuMode", kSetGetHandlers, &desc_dcuMode},
    {20, 50, 2, 0, "dcuMaxAge", kSetGetHandlers, &desc_dcuMaxAge},
    {20, 50, 3, 0, "dcuBaseSelection", kSetGetHandlers, &desc_dcuBaseSelection},
    {20, 50, 4, 0, "dcuBaseID", kSetGetHandlers, &desc_dcuBaseID},
    {20, 50, 5, 0, "dcuMovingBase", kSetGetHandlers, &desc_dcuMovingBase},
    {20, 50, 6, 0, "dcuMaxBase", kSetGetHandlers, &desc_dcuMaxBase},
    {20, 50, 7, 0, "dcuMaxBaseline", kSetGetHandlers, &desc_dcuMaxBaseline},
    {20, 51, 0, 0, "dcaDiffCorrMaxAge", kNoHandlers, &desc_dcaDiffCorrMaxAge},
    {20, 51, 1, 0, "dcaDGPSCorr", kSetGetHandlers, &desc_dcaDGPSCorr},
    {20, 51, 2, 0, "dcaRTKCorr", kSetGetHandlers, &desc_dcaRTKCorr},
    {20, 51, 3, 0, "dcaPPPCorr", kSetGetHandlers, &desc_dcaPPPCorr},
    {20, 51, 4, 0, "dcaIono", kSetGetHandlers, &desc_dcaIono},
    {20, 53, 0, 0, "nrcNetworkRTKConfig", kNoHandlers, &desc_nrcNetworkRTKConfig},
    {20, 53, 1, 0, "nrcNetworkType", kSetGetHandlers, &desc_nrcNetworkType},
    {20, 56, 0, 0, "lpcZEMRAPPPConfig", kNoHandlers, &desc_lpcZEMRAPPPConfig},
    {20, 56, 1, 0, "lpcSource", kSetGetHandlers, &desc_lpcSource},
    {20, 57, 0, 0, "pasPPPAutoSeed", kNoHandlers, &desc_pasPPPAutoSeed},
    {20, 57, 1, 0, "pasMode", kSetGetHandlers, &desc_pasMode},
    {20, 58, 0, 0, "pdoPPPDatumOffset", kNoHandlers, &desc_pdoPPPDatumOffset},
    {20, 58, 1, 0, "pdoMode", kSetGetHandlers, &desc_pdoMode},
    {20, 58, 2, 0, "pdoDX", kSetGetHandlers, &desc_pdoDX},
    {20, 58, 3, 0, "pdoDY", kSetGetHandlers, &desc_pdoDY},
    {20, 58, 4, 0, "pdoDZ", kSetGetHandlers, &desc_pdoDZ},
    {20, 70, 0, 0, "gaGNSSAttitude", kNoHandlers, &desc_gaGNSSAttitude},
    {20, 70, 1, 0, "gaSource", kSetGetHandlers, &desc_gaSource},
    {20, 70, 2, 0, "gaMultiAntennaMode", kSetGetHandlers, &desc_gaMultiAntennaMode},
    {20, 75, 0, 0, "alAntennaLocation", kNoHandlers, &desc_alAntennaLocation},
    {20, 75, 1, 0xFF, "alAntenna", kGetHandler, &desc_alAntenna},
    {20, 75, 2, 0xFF, "alMode", kSetGetHandlers, &desc_alMode},
    {20, 75, 3, 0xFF, "alDeltaX", kSetGetHandlers, &desc_alDeltaX},
    {20, 75, 4, 0xFF, "alDeltaY", kSetGetHandlers, &desc_alDeltaY},
    {20, 75, 5, 0xFF, "alDeltaZ", kSetGetHandlers, &desc_alDeltaZ},
    {20, 81, 0, 0, "toAttitudeOffset", kNoHandlers, &desc_toAttitudeOffset},
    {20, 81, 1, 0, "toHeading", kSetGetHandlers, &desc_toHeading},
    {20, 81, 2, 0, "toPitch", kSetGetHandlers, &desc_toPitch},
    {20, 254, 1, 0, "tabPVTMode", kNoHandlers, &desc_tabPVTMode},
    {20, 254, 2, 0, "tabSBAS", kNoHandlers, &desc_tabSBAS},
    {20, 254, 3, 0, "tabDiffCorr", kNoHandlers, &desc_tabDiffCorr},
    {20, 254, 4, 0, "tabAttitude", kNoHandlers, &desc_tabAttitude},
    {30, 0, 0, 0, "navRecOp", kNoHandlers, &desc_navRecOp},
    {30, 50, 0, 0, "emElevationMask", kNoHandlers, &desc_emElevationMask},
    {30, 50, 1, 0xFF, "emEngine", kGetHandler, &desc_emEngine},
    {30, 50, 2, 0xFF, "emMask", kSetGetHandlers, &desc_emMask},
    {30, 57, 0, 0, "hmHealthMask", kNoHandlers, &desc_hmHealthMask},
    {30, 57, 1, 0xFF, "hmEngine", kGetHandler, &desc_hmEngine},
    {30, 57, 2, 0xFF, "hmMask", kSetGetHandlers, &desc_hmMask},
    {30, 70, 0, 0, "imIonosphereModel", kNoHandlers, &desc_imIonosphereModel},
    {30, 70, 1, 0, "imModel", kSetGetHandlers, &desc_imModel},
    {30, 80, 0, 0, "tmTroposphereModel", kNoHandlers, &desc_tmTroposphereModel},
    {30, 80, 1, 0, "tmZenithModel", kSetGetHandlers, &desc_tmZenithModel},
    {30, 80, 2, 0, "tmMappingModel", kSetGetHandlers, &desc_tmMappingModel},
    {30, 85, 0, 0, "tpTroposphereParameters", kNoHandlers, &desc_tpTroposphereParameters},
    {30, 85, 1, 0, "tpTemperature", kSetGetHandlers, &desc_tpTemperature},
    {30, 85, 2, 0, "tpPressure", kSetGetHandlers, &desc_tpPressure},
    {30, 85, 3, 0, "tpHumidity", kSetGetHandlers, &desc_tpHumidity},
    {30, 90, 0, 0, "rdReceiverDynamics", kNoHandlers, &desc_rdReceiverDynamics},
    {30, 90, 1, 0, "rdLevel", kSetGetHandlers, &desc_rdLevel},
    {30, 90, 2, 0, "rdMotion", kSetGetHandlers, &desc_rdMotion},
    {30, 100, 0, 0, "guGeoidUndulation", kNoHandlers, &desc_guGeoidUndulation},
    {30, 100, 1, 0, "guMode", kSetGetHandlers, &desc_guMode},
    {30, 100, 2, 0, "guUndulation", kSetGetHandlers, &desc_guUndulation},
    {30, 120, 0, 0, "rlRAIMLevels", kNoHandlers, &desc_rlRAIMLevels},
    {30, 120, 1, 0, "rlMode", kSetGetHandlers, &desc_rlMode},
    {30, 120, 2, 0, "rlPfa", kSetGetHandlers, &desc_rlPfa},
    {30, 120, 3, 0, "rlPmd", kSetGetHandlers, &desc_rlPmd},
    {30, 120, 4, 0, "rlReliability", kSetGetHandlers, &desc_rlReliability},
    {30, 130, 0, 0, "frFixReliability", kNoHandlers, &desc_frFixReliability},
    {30, 130, 1, 0xFF, "frEngine", kGetHandler, &desc_frEngine},
    {30, 130, 2, 0xFF, "frSearchVolume", kSetGetHandlers, &desc_frSearchVolume},
    {30, 130, 3, 0xFF, "frRatio", kSetGetHandlers, &desc_frRatio},
    {30, 140, 0, 0, "gdGeodeticDatum", kNoHandlers, &desc_gdGeodeticDatum},
    {30, 140, 1, 0, "gdTargetDatum", kSetGetHandlers, &desc_gdTargetDatum},
    {30, 145, 0, 0, "udUserDatum", kNoHandlers, &desc_udUserDatum},
    {30, 145, 1, 0xFF, "udDatum", kGetHandler, &desc_udDatum},
    {30, 145, 2, 0xFF, "udTx", kSetGetHandlers, &desc_udTx},
    {30, 145, 3, 0xFF, "udTy", kSetGetHandlers, &desc_udTy},
    {30, 145, 4, 0xFF, "udTz", kSetGetHandlers, &desc_udTz},
    {30, 145, 5, 0xFF, "udRx", kSetGetHandlers, &desc_udRx},
    {30, 145, 6, 0xFF, "udRy", kSetGetHandlers, &desc_udRy},
    {30, 145, 7, 0xFF, "udRz", kSetGetHandlers, &desc_udRz},
    {30, 145, 8, 0xFF, "udD", kSetGetHandlers, &desc_udD},
    {30, 146, 0, 0, "udvUserDatumVel", kNoHandlers, &desc_udvUserDatumVel},
    {30, 146, 1, 0xFF, "udvDatum", kGetHandler, &desc_udvDatum},
    {30, 146, 2, 0xFF, "udvTxVel", kSetGetHandlers, &desc_udvTxVel},
    {30, 146, 3, 0xFF, "udvTyVel", kSetGetHandlers, &desc_udvTyVel},
    {30, 146, 4, 0xFF, "udvTzVel", kSetGetHandlers, &desc_udvTzVel},
    {30, 146, 5, 0xFF, "udvRxVel", kSetGetHandlers, &desc_udvRxVel},
    {30, 146, 6, 0xFF, "udvRyVel", kSetGetHandlers, &desc_udvRyVel},
    {30, 146, 7, 0xFF, "udvRzVel", kSetGetHandlers, &desc_udvRzVel},
    {30, 146, 8, 0xFF, "udvDVel", kSetGetHandlers, &desc_udvDVel},
    {30, 146, 9, 0xFF, "udvRefYear", kSetGetHandlers, &desc_udvRefYear},
    {30, 147, 0, 0, "ueUserEllipsoid", kNoHandlers, &desc_ueUserEllipsoid},
    {30, 147, 1, 0xFF, "ueDatum", kGetHandler, &desc_ueDatum},
    {30, 147, 2, 0xFF, "ueA", kSetGetHandlers, &desc_ueA},
    {30, 147, 3, 0xFF, "ueInvf", kSetGetHandlers, &desc_ueInvf},
    {30, 150, 0, 0, "tsTimingSystem", kNoHandlers, &desc_tsTimingSystem},
    {30, 150, 1, 0, "tsSystem", kSetGetHandlers, &desc_tsSystem},
    {30, 255, 1, 0, "subTrackPos-RO", kNoHandlers, &desc_subTrackPos_RO},
    {30, 255, 2, 0, "subPosition-RO", kNoHandlers, &desc_subPosition_RO},
    {30, 255, 3, 0, "subTiming-RO", kNoHandlers, &desc_subTiming_RO},
    {30, 254, 1, 0, "tabAtmosphere-RO-POS", kNoHandlers, &desc_tabAtmosphere_RO_POS},
    {30, 254, 2, 0, "tabMotion-RO-POS", kNoHandlers, &desc_tabMotion_RO_POS},
    {30, 254, 3, 0, "tabEarth-Models-RO-POS", kNoHandlers, &desc_tabEarth_Models_RO_POS},
    {30, 254, 4, 0, "tabIntegrity-RO-POS", kNoHandlers, &desc_tabIntegrity_RO_POS},
    {30, 254, 5, 0, "tabAmbiguities-RO-POS", kNoHandlers, &desc_tabAmbiguities_RO_POS},
    {30, 254, 6, 0, "tabDatum-RO-POS", kNoHandlers, &desc_tabDatum_RO_POS},
    {50, 0, 0, 0, "navRecInit", kNoHandlers, &desc_navRecInit},
    {50, 25, 0, 0, "pssPPPSetSeedGeod", kNoHandlers, &desc_pssPPPSetSeedGeod},
    {50, 25, 1, 0, "pssLatitude", kSetGetHandlers, &desc_pssLatitude},
    {50, 25, 2, 0, "pssLongitude", kSetGetHandlers, &desc_pssLongitude},
    {50, 25, 3, 0, "pssAltitude", kSetGetHandlers, &desc_pssAltitude},
    {50, 25, 4, 0, "pssDatum", kSetGetHandlers, &desc_pssDatum},
    {50, 40, 0, 0, "rnfResetNavFilter", kNoHandlers, &desc_rnfResetNavFilter},
    {50, 40, 1, 0, "rnfLevel", kSetGetHandlers, &desc_rnfLevel},
    {50, 255, 1, 0, "subPPPSetSeed", kNoHandlers, &desc_subPPPSetSeed},
    {50, 255, 2, 0, "subResetNavFilt", kNoHandlers, &desc_subResetNavFilt},
    {60, 0, 0, 0, "navSetup", kNoHandlers, &desc_navSetup},
    {60, 10, 0, 0, "aoAntennaOffset", kNoHandlers, &desc_aoAntennaOffset},
    {60, 10, 1, 0xFF, "aoAntenna", kGetHandler, &desc_aoAntenna},
    {60, 10, 2, 0xFF, "aoDeltaE", kSetGetHandlers, &desc_aoDeltaE},
    {60, 10, 3, 0xFF, "aoDeltaN", kSetGetHandlers, &desc_aoDeltaN},
    {60, 10, 4, 0xFF, "aoDeltaU", kSetGetHandlers, &desc_aoDeltaU},
    {60, 10, 5, 0xFF, "aoType", kSetGetHandlers, &desc_aoType},
    {60, 10, 6, 0xFF, "aoSerialNr", kSetGetHandlers, &desc_aoSerialNr},
    {60, 10, 7, 0xFF, "aoSetupID", kSetGetHandlers, &desc_aoSetupID},
    {60, 20, 0, 0, "mpMarkerParameters", kNoHandlers, &desc_mpMarkerParameters},
    {60, 20, 1, 0, "mpMarkerName", kSetGetHandlers, &desc_mpMarkerName},
    {60, 20, 2, 0, "mpMarkerNumber", kSetGetHandlers, &desc_mpMarkerNumber},
    {60, 20, 3, 0, "mpMarkerType", kSetGetHandlers, &desc_mpMarkerType},
    {60, 20, 4, 0, "mpStationCode", kSetGetHandlers, &desc_mpStationCode},
    {60, 20, 5, 0, "mpMonumentIdx", kSetGetHandlers, &desc_mpMonumentIdx},
    {60, 20, 6, 0, "mpReceiverIdx", kSetGetHandlers, &desc_mpReceiverIdx},
    {60, 20, 7, 0, "mpCountryCode", kSetGetHandlers, &desc_mpCountryCode},
    {60, 30, 0, 0, "opObserverParameters", kNoHandlers, &desc_opObserverParameters},
    {60, 30, 1, 0, "opObserver", kSetGetHandlers, &desc_opObserver},
    {60, 30, 2, 0, "opAgency", kSetGetHandlers, &desc_opAgency},
    {60, 40, 0, 0, "ocObserverComment", kNoHandlers, &desc_ocObserverComment},
    {60, 40, 1, 0, "ocComment", kSetGetHandlers, &desc_ocComment},
    {60, 254, 1, 0, "tabAntennaInfo", kNoHandlers, &desc_tabAntennaInfo},
    {60, 254, 2, 0, "tabStationInfo", kNoHandlers, &desc_tabStationInfo},
    {200, 0, 0, 0, "navAdvanced", kNoHandlers, &desc_navAdvanced},
    {200, 45, 0, 0, "suSatelliteUsage", kNoHandlers, &desc_suSatelliteUsage},
    {200, 45, 1, 0, "suSatellite", kSetGetHandlers, &desc_suSatellite},
    {200, 50, 0, 0, "nuSignalUsage", kNoHandlers, &desc_nuSignalUsage},
    {200, 50, 1, 0, "nuPVT", kSetGetHandlers, &desc_nuPVT},
    {200, 50, 2, 0, "nuNavData", kSetGetHandlers, &desc_nuNavData},
    {200, 60, 0, 0, "bcpBaseCPB", kNoHandlers, &desc_bcpBaseCPB},
    {200, 60, 1, 0, "bcpMode", kSetGetHandlers, &desc_bcpMode},
    {200, 60, 2, 0, "bcpL1CPB", kSetGetHandlers, &desc_bcpL1CPB},
    {200, 60, 3, 0, "bcpL2CPB", kSetGetHandlers, &desc_bcpL2CPB},
    {200, 255, 1, 0, "subPVT", kNoHandlers, &desc_subPVT},
    {200, 254, 1, 0, "tabSatelliteUsage", kNoHandlers, &desc_tabSatelliteUsage},
    {200, 254, 2, 0, "tabSignalUsage", kNoHandlers, &desc_tabSignalUsage},
    {200, 254, 3, 0, "tabCodePhaseBias", kNoHandlers, &desc_tabCodePhaseBias},
    {0, 0, 0, 0, "", kNoHandlers, nullptr},
};

// Group, section and the second command all have the number 250 here without a conflict, because
// the role of a row depends on its command and argument alone. The group's first object has the
// packed index 41 + 179 = 220. None of its value rows has the set handler.
const Object objectsHelp[] = {
    {250, 0, 0, 0, "hlpAbout", kNoHandlers, &desc_hlpAbout},
    {250, 249, 0, 0, "riReceiverInterface", kNoHandlers, &desc_riReceiverInterface},
    {250, 249, 1, 0xFF, "riItem", kGetHandler, &desc_riItem},
    {250, 249, 2, 0xFF, "riVersion", kGetHandler, &desc_riVersion},
    {250, 250, 0, 0, "rcReceiverCapabilities", kNoHandlers, &desc_rcReceiverCapabilities},
    {250, 250, 1, 0, "rcAntennas", kGetHandler, &desc_rcAntennas},
    {250, 250, 2, 0, "rcSignals", kGetHandler, &desc_rcSignals},
    {250, 250, 3, 0, "rcComPorts", kGetHandler, &desc_rcComPorts},
    {250, 250, 4, 0, "rcCapabilities", kGetHandler, &desc_rcCapabilities},
    {250, 250, 5, 0, "rcMeasInterval", kGetHandler, &desc_rcMeasInterval},
    {250, 250, 6, 0, "rcPVTInterval", kGetHandler, &desc_rcPVTInterval},
    {250, 254, 1, 0, "tabInterface", kNoHandlers, &desc_tabInterface},
    {250, 254, 2, 0, "tabCapabilities", kNoHandlers, &desc_tabCapabilities},
    {0, 0, 0, 0, "", kNoHandlers, nullptr},
};

// Four rows and an end row at the packed indices 234 to 238 bring the object block to 239 rows:
// 235 objects and four ends. The section number 20 is used in two other groups as well, so an
// object is identified only together with its group.
const Object objectsFile[] = {
    {20, 0, 0, 0, "fileConfiguration", kNoHandlers, &desc_fileConfiguration},
    {20, 10, 0, 0, "ccfCopyConfigFile", kNoHandlers, &desc_ccfCopyConfigFile},
    {20, 10, 1, 0, "ccfSource", kSetGetHandlers, &desc_ccfSource},
    {20, 10, 2, 0, "ccfTarget", kSetGetHandlers, &desc_ccfTarget},
    {0, 0, 0, 0, "", kNoHandlers, nullptr},
};

// The order here decides where each group lands in the packed blocks and need not follow the ids,
// as 250 before 11 shows. The section records begin at 0, 4, 10 and 12: each group has one per
// section and an end record. The walks test the id before the pointer, so the null in the last row
// is never followed.
const Group kGroups[] = {
    {1, objectsCommunication},
    {2, objectsNavigation},
    {250, objectsHelp},
    {11, objectsFile},
    {0, nullptr},
};
    // clang-format on

    return use(source(kGroups));
}

// The value callbacks by the numbers the descriptors give (Mib_callbackCase,
// mib.h, the one switch over the set).
std::int32_t callCallback(MibCallback number, int row, const void* value) {
    // The descriptors hold numbers instead of function addresses, which keeps the packed table
    // free of them; the number becomes a function here, at the time of the call. This function
    // itself is handed to mibRoot below as the table's caller of callbacks.
    const MibValueCallback function = Mib_callbackCase(number).function;
    // A number whose case has no function counts as success with the result 0, so the caller need
    // not test for it first. Otherwise the function's own result is returned unchanged, along with
    // whatever meaning it gives to nonzero values.
    return function != nullptr ? function(row, value) : 0;
}

// The first of two walks over the table counts the rows of each block; the result has to be a
// constant because it becomes the template argument of the second. For this table it gives 5
// groups with the end, 239 objects and 10 + 4 = 14 section records. Sizes holds counts only, so it
// may outlive the local rows it was taken from.
constexpr Sizes kSizes = withSettingsTable([](const Source& s) consteval { return sizes(s); });
// The second walk builds the same local table anew and fills arrays of exactly the counted sizes.
// The result may leave the function because it refers to rows and texts by index and offset; a
// pointer to one of the locals would make this no constant expression. kPacked has static storage,
// which the view and the functions below depend on.
constexpr auto kPacked = withSettingsTable([](const Source& s) consteval { return pack<kSizes>(s); });

}  // namespace

// The view stores addresses of the blocks in kPacked and of mibSettings, all of static storage, so
// it can be initialised when compiling. constinit makes the build fail if that ever stops being
// possible; initialisers of other source files can thus use the table whatever order they run in.
// The values behind the settings pointer stay writable.
constinit const MibTable mibRoot = kPacked.table(&mibSettings, callCallback);

// The row is looked up when compiling, so the function only returns a reference to a fixed
// element, valid as long as the program runs. Renaming the object without changing the text here
// stops the build at noArgumentOfThatName. The index moves by itself when descriptors are added
// before it.
const MibTypeDescriptor& MIB_dioCd() { return kPacked.values[valueRowNamed(kPacked, "dioCd")]; }
// The search takes the object's name and not that of the C++ variable, and it passes over
// sections, commands and tab entries. It goes through the groups in the order of kGroups and
// returns the first match, so a name used for two arguments would give the earlier one.
const MibTypeDescriptor& MIB_aoAntenna() { return kPacked.values[valueRowNamed(kPacked, "aoAntenna")]; }
// This descriptor has the shorter mask of 23 bytes. A caller that handles it together with the two
// message fields below has to take the length from each descriptor and not assume one for all
// three.
const MibTypeDescriptor& MIB_sgpMessages() { return kPacked.values[valueRowNamed(kPacked, "sgpMessages")]; }
// The comparison runs to the end of both texts, so a name that is only the beginning of another
// does not match. This name and the next differ at their third character, where the walk stops and
// goes on to the next object.
const MibTypeDescriptor& MIB_soMessages() { return kPacked.values[valueRowNamed(kPacked, "soMessages")]; }
// All three message descriptors are rows of the one values array, so they also give access to
// their bit names and masks, by the indices they hold into the other blocks. Those indices need
// the blocks of mibRoot to be followed.
const MibTypeDescriptor& MIB_socMessages() { return kPacked.values[valueRowNamed(kPacked, "socMessages")]; }
