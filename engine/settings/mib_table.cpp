// Settings table: the 235 objects of the four settings groups (sections,
// commands, arguments, tab and sub-menu entries) with their descriptors,
// and the process-wide setting variables initialised to their defaults.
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
// Generated once from the settings list and then maintained by hand.
#include <cstdint>

#include "engine/settings/mib.h"
#include "engine/settings/settings_values.h"

// clang-format off

// ---------------------------------------------------------------------------
// Setting variables (current values, one element per row)

// Group 1, section 1 ioSelection
std::int32_t dioCd[1] = {3};
std::int32_t dioInput[1] = {12};
std::uint8_t dioOutput[1][2] = {{0x10, 0x00}};
std::int32_t dioShow[1] = {-1};

// Group 1, section 20 ioOutput
std::int32_t sgpGroup[4] = {1, 2, 3, 4};
std::uint8_t sgpMessages[4][23] = {};
std::int32_t soStream[14] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 200, 201, 202, 203};
std::int32_t soCd[14] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
std::uint8_t soMessages[14][24] = {};
std::int32_t soInterval[14] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
std::int32_t socCd = 3;
std::uint8_t socMessages[24] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// Group 1, section 30 ioInput
std::uint8_t r2uMsgUsage[4] = {0xA2, 0xFC, 0x00, 0x40};
std::int32_t r2cPRCType = 1;
std::int32_t r2cGLOToD = 1;
std::int32_t r2cRTKVersion = 22;
std::uint8_t r3uMsgUsage[15] = {0xFF, 0xF7, 0x8F, 0xE6, 0x8E, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xC3, 0x00};
std::int32_t r3tMode = 1;
char r3tTargetName[33] = "";
std::uint8_t c2uMsgUsage[1] = {0xFC};

// Group 2, section 20 navPosMode
std::int32_t pmMode = 2;
std::uint8_t pmRoverMode[1] = {0xFC};
std::int32_t pmRefPos = -2;
std::int32_t pmVIREO = -1;
std::int32_t spgPosition[5] = {1, 2, 3, 4, 5};
std::int64_t spgLatitude[5] = {INT64_C(0), INT64_C(0), INT64_C(0), INT64_C(0), INT64_C(0)};
std::int64_t spgLongitude[5] = {INT64_C(0), INT64_C(0), INT64_C(0), INT64_C(0), INT64_C(0)};
std::int32_t spgAltitude[5] = {0, 0, 0, 0, 0};
std::int32_t spgDatum[5] = {1, 1, 1, 1, 1};
std::int32_t spcPosition[5] = {6, 7, 8, 9, 10};
std::int64_t spcX[5] = {INT64_C(0), INT64_C(0), INT64_C(0), INT64_C(0), INT64_C(0)};
std::int64_t spcY[5] = {INT64_C(0), INT64_C(0), INT64_C(0), INT64_C(0), INT64_C(0)};
std::int64_t spcZ[5] = {INT64_C(0), INT64_C(0), INT64_C(0), INT64_C(0), INT64_C(0)};
std::int32_t spcDatum[5] = {1, 1, 1, 1, 1};
std::int32_t sbcSatellite = -2;
std::int32_t sbcSISMode = 2;
std::int32_t sbcNavMode = 3;
std::int32_t sbcDO229Version = -2;
std::int32_t dcuMode = 1;
std::int32_t dcuMaxAge = 36000;
std::int32_t dcuBaseSelection = -2;
std::int32_t dcuBaseID = 0;
std::int32_t dcuMovingBase = -1;
std::int32_t dcuMaxBase = 5;
std::int32_t dcuMaxBaseline = 2500000;
std::int32_t dcaDGPSCorr = 4000;
std::int32_t dcaRTKCorr = 200;
std::int32_t dcaPPPCorr = 3600;
std::int32_t dcaIono = 6000;
std::int32_t nrcNetworkType = -2;
std::int32_t lpcSource = 1;
std::uint8_t pasMode[1] = {};
std::int32_t pdoMode = 1;
std::int32_t pdoDX = 0;
std::int32_t pdoDY = 0;
std::int32_t pdoDZ = 0;
std::int32_t gaSource = 2;
std::uint8_t gaMultiAntennaMode[1] = {0x40};
std::int32_t alAntenna[2] = {2, 10};
std::int32_t alMode[2] = {-2, -2};
std::int32_t alDeltaX[2] = {0, 0};
std::int32_t alDeltaY[2] = {0, 0};
std::int32_t alDeltaZ[2] = {0, 0};
std::int32_t toHeading = 0;
std::int32_t toPitch = 0;

// Group 2, section 30 navRecOp
std::int32_t emEngine[1] = {2};
std::int32_t emMask[1] = {0};
std::int32_t hmEngine[1] = {2};
std::int32_t hmMask[1] = {1};
std::int32_t imModel = -2;
std::int32_t tmZenithModel = 2;
std::int32_t tmMappingModel = 2;
std::int32_t tpTemperature = 150;
std::int32_t tpPressure = 101325;
std::int32_t tpHumidity = 50;
std::int32_t rdLevel = 2;
std::int32_t rdMotion = 31;
std::int32_t guMode = -2;
std::int32_t guUndulation = 0;
std::int32_t rlMode = 1;
std::int32_t rlPfa = -4;
std::int32_t rlPmd = -4;
std::int32_t rlReliability = -3;
std::int32_t frEngine[2] = {1, 2};
std::int32_t frSearchVolume[2] = {200, 200};
std::int32_t frRatio[2] = {440, 440};
std::int32_t gdTargetDatum = 250;
std::int32_t udDatum[2] = {251, 252};
std::int32_t udTx[2] = {0, 0};
std::int32_t udTy[2] = {0, 0};
std::int32_t udTz[2] = {0, 0};
std::int32_t udRx[2] = {0, 0};
std::int32_t udRy[2] = {0, 0};
std::int32_t udRz[2] = {0, 0};
std::int32_t udD[2] = {0, 0};
std::int32_t udvDatum[2] = {251, 252};
std::int32_t udvTxVel[2] = {0, 0};
std::int32_t udvTyVel[2] = {0, 0};
std::int32_t udvTzVel[2] = {0, 0};
std::int32_t udvRxVel[2] = {0, 0};
std::int32_t udvRyVel[2] = {0, 0};
std::int32_t udvRzVel[2] = {0, 0};
std::int32_t udvDVel[2] = {0, 0};
std::int32_t udvRefYear[2] = {200000, 200000};
std::int32_t ueDatum[2] = {251, 252};
std::int64_t ueA[2] = {INT64_C(6378137000), INT64_C(6378137000)};
std::int64_t ueInvf[2] = {INT64_C(298257223563), INT64_C(298257223563)};
std::int32_t tsSystem = 2;

// Group 2, section 50 navRecInit
std::int64_t pssLatitude = INT64_C(0);
std::int64_t pssLongitude = INT64_C(0);
std::int32_t pssAltitude = 0;
std::int32_t pssDatum = 1;
std::uint8_t rnfLevel[1] = {0xF0};

// Group 2, section 60 navSetup
std::int32_t aoAntenna[2] = {1, 2};
std::int32_t aoDeltaE[2] = {0, 0};
std::int32_t aoDeltaN[2] = {0, 0};
std::int32_t aoDeltaU[2] = {0, 0};
char aoType[2][21] = {"Unknown", "Unknown"};
char aoSerialNr[2][21] = {"Unknown", "Unknown"};
std::int32_t aoSetupID[2] = {0, 0};
char mpMarkerName[61] = "VNTR";
char mpMarkerNumber[21] = "Unknown";
char mpMarkerType[21] = "Unknown";
char mpStationCode[11] = "";
std::int32_t mpMonumentIdx = 0;
std::int32_t mpReceiverIdx = 0;
char mpCountryCode[4] = "";
char opObserver[21] = "Unknown";
char opAgency[41] = "Unknown";
char ocComment[121] = "Unknown";

// Group 2, section 200 navAdvanced
std::uint8_t suSatellite[28] = {0x7F, 0xFF, 0xFF, 0xFF, 0x83, 0xFF, 0xFF, 0xFC, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xE0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7F, 0xFF, 0xFF, 0xFF, 0xFC, 0x00, 0x00, 0x00};
std::uint8_t nuPVT[6] = {0xF0, 0xB0, 0x4E, 0xC0, 0xE0, 0x00};
std::uint8_t nuNavData[6] = {0x80, 0x90, 0x4E, 0x80, 0xE0, 0x80};
std::int32_t bcpMode = 1;
std::int32_t bcpL1CPB = 0;
std::int32_t bcpL2CPB = 0;

// Group 250, section 250 hlpAbout
std::int32_t riItem[3] = {1, 2, 3};
char riVersion[3][21] = {"Unknown", "Unknown", "Unknown"};
std::uint8_t rcAntennas[1] = {0xC0};
std::uint8_t rcSignals[8] = {0xFC, 0xF0, 0x5E, 0xC0, 0xF0, 0xE0, 0x00, 0x00};
std::uint8_t rcComPorts[6] = {0x10, 0x00, 0x00, 0x00, 0x00, 0x00};
std::uint8_t rcCapabilities[5] = {0xFF, 0xFF, 0x00, 0x00, 0x00};
std::int32_t rcMeasInterval = 10;
std::int32_t rcPVTInterval = 10;

// Group 11, section 20 fileConfiguration
std::int32_t ccfSource = 1;
std::int32_t ccfTarget = 1;

// ---------------------------------------------------------------------------
// Descriptors

static const MibSectionDescriptor desc_ioSelection = {"NAVKIT", "navkit", "communication",
    "--    G  <Selection...> \"Selection\""};

static const MibCommandDescriptor desc_dioDataInOut = {MIB_COMMAND_SET_GET, "--    ~S <DataInOut> \"DataInOut\""};
static const MibEnumEntry values_dioCd[] = {
    {3, "FIL1", 0, 0},
    {0, "", 0, 0}};

const MibEnumDescriptor desc_dioCd = {
    {MIB_TYPE_ENUM, " , Cd", "TABLE_SPLIT", "      \"Cd\"", MIB_ACCESS_READ_ONLY, nullptr, MIB_STATUS_CURRENT, 1},
    values_dioCd, 3, dioCd};

static const MibEnumEntry values_dioInput[] = {
    {1, "CMD", 0, 0},
    {12, "auto", 0, 0},
    {0, "", 0, 0}};

static const MibEnumDescriptor desc_dioInput = {
    {MIB_TYPE_RC_ENUM, " , Input", "TABLE_SPLIT", "      \"Selection of data type to be accepted on the port(s)\"", MIB_ACCESS_READ_CREATE, MibCb_ioSelection, MIB_STATUS_DEPRECATED, 1},
    values_dioInput, 12, dioInput};

static const MibBitName bits_dioOutput[] = {
    {3, "QBN"},
    {-1, nullptr}};

static const std::uint8_t default_dioOutput[2] = {0x10, 0x00};
static const std::uint8_t all_dioOutput[2] = {0x10, 0x00};
static const MibBitAlias aliases_dioOutput[] = {{all_dioOutput, "_", 1, nullptr}, {nullptr, nullptr, 0, nullptr}};
static const MibBitsDescriptor desc_dioOutput = {
    {MIB_TYPE_RC_BITS, " , Output, BF_NONE", "TABLE_SPLIT", "      \"Output\"", MIB_ACCESS_READ_CREATE, MibCb_ioSelection, MIB_STATUS_DEPRECATED, 1},
    2, bits_dioOutput, default_dioOutput, aliases_dioOutput, &dioOutput[0][0]};

static const MibEnumEntry values_dioShow[] = {
    {-1, "off", 0, 0},
    {1, "on", 0, 0},
    {2, "waiting", 0, 0},
    {0, "", 0, 0}};

static const MibEnumDescriptor desc_dioShow = {
    {MIB_TYPE_ENUM, " , Show", "TABLE_SPLIT", "      \"Show\"", MIB_ACCESS_READ_ONLY, nullptr, MIB_STATUS_DEPRECATED, 1},
    values_dioShow, -1, dioShow};

static const MibSectionDescriptor desc_ioOutput = {"NAVKIT", "navkit", "communication",
    "--    G  <Output...> \"Output\""};

static const MibCommandDescriptor desc_sgpQBNGroups = {MIB_COMMAND_SET_GET, "--    ~S <QBNGroups> \"QBNGroups\""};
static const MibEnumEntry values_sgpGroup[] = {
    {1, "Group1", 0, 0},
    {2, "Group2", 0, 0},
    {3, "Group3", 0, 0},
    {4, "Group4", 0, 0},
    {0, "", 0, 0}};

static const MibEnumDescriptor desc_sgpGroup = {
    {MIB_TYPE_ENUM, " , Group", "TABLE_SPLIT", "      \"Group\"", MIB_ACCESS_READ_ONLY, nullptr, MIB_STATUS_CURRENT, 4},
    values_sgpGroup, 1, sgpGroup};

static const MibBitName bits_sgpMessages[] = {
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

static const std::uint8_t default_sgpMessages[23] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
static const std::uint8_t all_sgpMessages[23] = {0xFE, 0xFE, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xEF, 0x00, 0x7F, 0xBE, 0xFF, 0xDF, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
static const MibBitAlias aliases_sgpMessages[] = {{all_sgpMessages, "_", 1, nullptr}, {nullptr, nullptr, 0, nullptr}};
const MibBitsDescriptor desc_sgpMessages = {
    {MIB_TYPE_BITS, " , Messages, BF_NONE", "TABLE_SPLIT", "      \"Messages\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 4},
    23, bits_sgpMessages, default_sgpMessages, aliases_sgpMessages, &sgpMessages[0][0]};

static const MibCommandDescriptor desc_soQBNOutput = {MIB_COMMAND_SET_GET, "--    ~S <QBNOutput> \"QBNOutput\""};
static const MibEnumEntry values_soStream[] = {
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

static const MibEnumDescriptor desc_soStream = {
    {MIB_TYPE_ENUM, " , Stream", "TABLE_SPLIT", "      \"Stream\"", MIB_ACCESS_READ_ONLY, nullptr, MIB_STATUS_CURRENT, 14},
    values_soStream, 1, soStream};

static const MibEnumEntry values_soCd[] = {
    {-1, "none", 0, 0},
    {3, "FIL1", 0, 0},
    {0, "", 0, 0}};

static const MibEnumDescriptor desc_soCd = {
    {MIB_TYPE_RC_ENUM, " , Cd", "TABLE_SPLIT", "      \"Cd\"", MIB_ACCESS_READ_CREATE, MibCb_qbnOutput, MIB_STATUS_DEPRECATED, 14},
    values_soCd, -1, soCd};

static const MibBitName bits_soMessages[] = {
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

static const std::uint8_t default_soMessages[24] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
static const std::uint8_t all_soMessages[24] = {0xFE, 0xFE, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xEF, 0x00, 0x7F, 0xBE, 0xFF, 0xDF, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0};
static const MibBitAlias aliases_soMessages[] = {{all_soMessages, "_", 1, nullptr}, {nullptr, nullptr, 0, nullptr}};
const MibBitsDescriptor desc_soMessages = {
    {MIB_TYPE_RC_BITS, " , Messages, BF_NONE", "TABLE_SPLIT", "      \"Messages\"", MIB_ACCESS_READ_CREATE, MibCb_qbnOutput, MIB_STATUS_DEPRECATED, 14},
    24, bits_soMessages, default_soMessages, aliases_soMessages, &soMessages[0][0]};

static const MibEnumEntry values_soInterval[] = {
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

static const MibEnumDescriptor desc_soInterval = {
    {MIB_TYPE_RC_ENUM, " , Interval", "TABLE_SPLIT", "      \"Interval\"", MIB_ACCESS_READ_CREATE, MibCb_qbnOutput, MIB_STATUS_DEPRECATED, 14},
    values_soInterval, -1, soInterval};

static const MibCommandDescriptor desc_socQBNOnce = {MIB_COMMAND_EXECUTE, "--    ~E <QBNOnce> \"QBNOnce\""};
static const MibEnumEntry values_socCd[] = {
    {3, "FIL1", 0, 0},
    {0, "", 0, 0}};

static const MibEnumDescriptor desc_socCd = {
    {MIB_TYPE_RC_ENUM, " , Cd", "", "      \"Cd\"", MIB_ACCESS_READ_CREATE, MibCb_qbnOutputOnce, MIB_STATUS_CURRENT, 1},
    values_socCd, 3, &socCd};

static const MibBitName bits_socMessages[] = {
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

static const std::uint8_t default_socMessages[24] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
static const std::uint8_t all_socMessages[24] = {0x00, 0x00, 0x00, 0x00, 0x03, 0xFF, 0xFF, 0xEF, 0x00, 0x7F, 0xBE, 0xFF, 0xDF, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0};
static const MibBitAlias aliases_socMessages[] = {{all_socMessages, "_", 1, nullptr}, {nullptr, nullptr, 0, nullptr}};
const MibBitsDescriptor desc_socMessages = {
    {MIB_TYPE_RC_BITS, " , Messages", "", "      \"Messages\"", MIB_ACCESS_READ_CREATE, MibCb_qbnOutputOnce, MIB_STATUS_CURRENT, 1},
    24, bits_socMessages, default_socMessages, aliases_socMessages, socMessages};

static const std::uint8_t cmds_subQBNGroups[] = {10, 0};
static const MibTabDescriptor desc_subQBNGroups = {"      \"<QBNGroups...> QBNGroups\"", cmds_subQBNGroups};
static const std::uint8_t cmds_subQBNOut[] = {20, 0};
static const MibTabDescriptor desc_subQBNOut = {"      \"<QBNOut...> QBNOut\"", cmds_subQBNOut};
static const std::uint8_t cmds_subQBNOutOnce[] = {29, 0};
static const MibTabDescriptor desc_subQBNOutOnce = {"      \"<QBNOutOnce...> QBNOutOnce\"", cmds_subQBNOutOnce};
static const std::uint8_t cmds_tabQBNOut[] = {20, 0};
static const MibTabDescriptor desc_tabQBNOut = {"      \"<QBNOut> QBNOut\"", cmds_tabQBNOut};
static const MibSectionDescriptor desc_ioInput = {"NAVKIT", "navkit", "communication",
    "--    G  <Input...> \"Input\""};

static const MibCommandDescriptor desc_r2uRTCMv2Usage = {MIB_COMMAND_SET_GET, "--    ~S <RTCMv2Usage> \"RTCMv2Usage\""};
static const MibBitName bits_r2uMsgUsage[] = {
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

static const std::uint8_t default_r2uMsgUsage[4] = {0xA2, 0xFC, 0x00, 0x40};
static const std::uint8_t all_r2uMsgUsage[4] = {0xA3, 0xFC, 0x00, 0x40};
static const MibBitAlias aliases_r2uMsgUsage[] = {{all_r2uMsgUsage, "_", 1, nullptr}, {nullptr, nullptr, 0, nullptr}};
static const MibBitsDescriptor desc_r2uMsgUsage = {
    {MIB_TYPE_BITS, " , MsgUsage, BF_NONE", "", "      \"MsgUsage\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    4, bits_r2uMsgUsage, default_r2uMsgUsage, aliases_r2uMsgUsage, r2uMsgUsage};

static const MibCommandDescriptor desc_r2cRTCMv2Compatibility = {MIB_COMMAND_SET_GET, "--    ~S <RTCMv2Compatibility> \"RTCMv2Compatibility\""};
static const MibEnumEntry values_r2cPRCType[] = {
    {1, "Standard", 0, 0},
    {2, "GroupDelay", 0, 0},
    {0, "", 0, 0}};

static const MibEnumDescriptor desc_r2cPRCType = {
    {MIB_TYPE_ENUM, " , PRCType", "", "      \"PRCType\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    values_r2cPRCType, 1, &r2cPRCType};

static const MibEnumEntry values_r2cGLOToD[] = {
    {1, "Tk", 0, 0},
    {2, "Tb", 0, 0},
    {0, "", 0, 0}};

static const MibEnumDescriptor desc_r2cGLOToD = {
    {MIB_TYPE_ENUM, " , GLOToD", "", "      \"GLOToD\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    values_r2cGLOToD, 1, &r2cGLOToD};

static const MibEnumEntry values_r2cRTKVersion[] = {
    {21, "v2.1", 0, 0},
    {22, "v2.2orLater", 0, 0},
    {0, "", 0, 0}};

static const MibEnumDescriptor desc_r2cRTKVersion = {
    {MIB_TYPE_ENUM, " , RTKVersion", "", "      \"RTKVersion\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    values_r2cRTKVersion, 22, &r2cRTKVersion};

static const MibCommandDescriptor desc_r3uRTCMv3Usage = {MIB_COMMAND_SET_GET, "--    ~S <RTCMv3Usage> \"RTCMv3Usage\""};
static const MibBitName bits_r3uMsgUsage[] = {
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

static const std::uint8_t default_r3uMsgUsage[15] = {0xFF, 0xF7, 0x8F, 0xE6, 0x8E, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xC3, 0x00};
static const std::uint8_t all_r3uMsgUsage[15] = {0xFF, 0xF7, 0x8F, 0xE6, 0x8E, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xC3, 0x00};
static const MibBitAlias aliases_r3uMsgUsage[] = {{all_r3uMsgUsage, "_", 1, nullptr}, {nullptr, nullptr, 0, nullptr}};
static const MibBitsDescriptor desc_r3uMsgUsage = {
    {MIB_TYPE_BITS, " , MsgUsage, BF_NONE", "", "      \"MsgUsage\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    15, bits_r3uMsgUsage, default_r3uMsgUsage, aliases_r3uMsgUsage, r3uMsgUsage};

static const MibCommandDescriptor desc_r3tRTCMv3CRSTransfo = {MIB_COMMAND_SET_GET, "--    ~S <RTCMv3CRSTransfo> \"RTCMv3CRSTransfo\""};
static const MibEnumEntry values_r3tMode[] = {
    {1, "auto", 0, 0},
    {2, "manual", 0, 0},
    {0, "", 0, 0}};

static const MibEnumDescriptor desc_r3tMode = {
    {MIB_TYPE_ENUM, " , Mode", "", "      \"Mode\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    values_r3tMode, 1, &r3tMode};

static const MibStringDescriptor desc_r3tTargetName = {
    {MIB_TYPE_STRING, " , TargetName", "", "      \"TargetName\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    32, "", r3tTargetName};

static const MibCommandDescriptor desc_c2uCMRv2Usage = {MIB_COMMAND_SET_GET, "--    ~S <CMRv2Usage> \"CMRv2Usage\""};
static const MibBitName bits_c2uMsgUsage[] = {
    {0, "CMR0"},
    {1, "CMR1"},
    {2, "CMR2"},
    {3, "CMR3"},
    {4, "CMRPlus"},
    {5, "CMRW"},
    {-1, nullptr}};

static const std::uint8_t default_c2uMsgUsage[1] = {0xFC};
static const std::uint8_t all_c2uMsgUsage[1] = {0xFC};
static const MibBitAlias aliases_c2uMsgUsage[] = {{all_c2uMsgUsage, "_", 1, nullptr}, {nullptr, nullptr, 0, nullptr}};
static const MibBitsDescriptor desc_c2uMsgUsage = {
    {MIB_TYPE_BITS, " , MsgUsage, BF_NONE", "", "      \"MsgUsage\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    1, bits_c2uMsgUsage, default_c2uMsgUsage, aliases_c2uMsgUsage, c2uMsgUsage};

static const std::uint8_t cmds_subDiffCorrIn[] = {10, 14, 20, 21, 30, 0};
static const MibTabDescriptor desc_subDiffCorrIn = {"      \"<DiffCorrIn...> DiffCorrIn\"", cmds_subDiffCorrIn};
static const std::uint8_t cmds_tabDiffCorrInRTCM2[] = {10, 14, 0};
static const MibTabDescriptor desc_tabDiffCorrInRTCM2 = {"      \"<DiffCorrInRTCM2> DiffCorrInRTCM2\"", cmds_tabDiffCorrInRTCM2};
static const std::uint8_t cmds_tabDiffCorrInRTCM3[] = {20, 21, 0};
static const MibTabDescriptor desc_tabDiffCorrInRTCM3 = {"      \"<DiffCorrInRTCM3> DiffCorrInRTCM3\"", cmds_tabDiffCorrInRTCM3};
static const std::uint8_t cmds_tabDiffCorrInCMR2[] = {30, 0};
static const MibTabDescriptor desc_tabDiffCorrInCMR2 = {"      \"<DiffCorrInCMR2> DiffCorrInCMR2\"", cmds_tabDiffCorrInCMR2};
static const MibSectionDescriptor desc_navPosMode = {"NAVKIT", "navkit", "navigation",
    "--    G  <PosMode...> \"PosMode\""};

static const MibCommandDescriptor desc_pmPVTMode = {MIB_COMMAND_SET_GET, "--    ~S <PVTMode> \"PVTMode\""};
static const MibEnumEntry values_pmMode[] = {
    {1, "Static", 0, 0},
    {2, "Rover", 0, 0},
    {0, "", 0, 0}};

static const MibEnumDescriptor desc_pmMode = {
    {MIB_TYPE_ENUM, " , Mode", "", "      \"Mode\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    values_pmMode, 2, &pmMode};

static const MibBitName bits_pmRoverMode[] = {
    {0, "StandAlone"},
    {1, "SBAS"},
    {2, "DGPS"},
    {3, "PPP"},
    {4, "RTKFloat"},
    {5, "RTKFixed"},
    {-1, nullptr}};

static const std::uint8_t default_pmRoverMode[1] = {0xFC};
static const std::uint8_t all_pmRoverMode[1] = {0xFC};
static const MibBitAlias aliases_pmRoverMode[] = {{all_pmRoverMode, "_", 1, nullptr}, {nullptr, nullptr, 0, nullptr}};
static const MibBitsDescriptor desc_pmRoverMode = {
    {MIB_TYPE_BITS, " , RoverMode", "", "      \"RoverMode\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    1, bits_pmRoverMode, default_pmRoverMode, aliases_pmRoverMode, pmRoverMode};

static const MibEnumEntry values_pmRefPos[] = {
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

static const MibEnumDescriptor desc_pmRefPos = {
    {MIB_TYPE_RC_ENUM, " , RefPos", "", "      \"RefPos\"", MIB_ACCESS_READ_CREATE, MibCb_stationInfo, MIB_STATUS_DEPRECATED, 1},
    values_pmRefPos, -2, &pmRefPos};

static const MibEnumEntry values_pmVIREO[] = {
    {-1, "off", 0, 0},
    {2, "on", 0, 0},
    {0, "", 0, 0}};

static const MibEnumDescriptor desc_pmVIREO = {
    {MIB_TYPE_ENUM, " , VIREO", "", "      \"VIREO\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    values_pmVIREO, -1, &pmVIREO};

static const MibCommandDescriptor desc_spgStaticPosGeodetic = {MIB_COMMAND_SET_GET, "--    ~S <StaticPosGeodetic> \"StaticPosGeodetic\""};
static const MibEnumEntry values_spgPosition[] = {
    {1, "Geodetic1", 0, 0},
    {2, "Geodetic2", 0, 0},
    {3, "Geodetic3", 0, 0},
    {4, "Geodetic4", 0, 0},
    {5, "Geodetic5", 0, 0},
    {0, "", 0, 0}};

static const MibEnumDescriptor desc_spgPosition = {
    {MIB_TYPE_ENUM, " , Position", "TABLE_SPLIT", "      \"Position\"", MIB_ACCESS_READ_ONLY, nullptr, MIB_STATUS_CURRENT, 5},
    values_spgPosition, 1, spgPosition};

static const MibInt64Descriptor desc_spgLatitude = {
    {MIB_TYPE_INT64, "deg, Latitude", "TABLE_SPLIT", "      \"Latitude\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 5},
    INT64_C(-90000000000), INT64_C(90000000000), 9, INT64_C(0), spgLatitude};

static const MibInt64Descriptor desc_spgLongitude = {
    {MIB_TYPE_INT64, "deg, Longitude", "TABLE_SPLIT", "      \"Longitude\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 5},
    INT64_C(-180000000000), INT64_C(180000000000), 9, INT64_C(0), spgLongitude};

static const MibIntDescriptor desc_spgAltitude = {
    {MIB_TYPE_INT, "m, Altitude", "TABLE_SPLIT", "      \"Altitude\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 5},
    -10000000, 300000000, 4, 0, spgAltitude};

static const MibEnumEntry values_spgDatum[] = {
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

static const MibEnumDescriptor desc_spgDatum = {
    {MIB_TYPE_ENUM, " , Datum", "TABLE_SPLIT", "      \"Datum\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 5},
    values_spgDatum, 1, spgDatum};

static const MibCommandDescriptor desc_spcStaticPosCartesian = {MIB_COMMAND_SET_GET, "--    ~S <StaticPosCartesian> \"StaticPosCartesian\""};
static const MibEnumEntry values_spcPosition[] = {
    {6, "Cartesian1", 0, 0},
    {7, "Cartesian2", 0, 0},
    {8, "Cartesian3", 0, 0},
    {9, "Cartesian4", 0, 0},
    {10, "Cartesian5", 0, 0},
    {0, "", 0, 0}};

static const MibEnumDescriptor desc_spcPosition = {
    {MIB_TYPE_ENUM, " , Position", "TABLE_SPLIT", "      \"Position\"", MIB_ACCESS_READ_ONLY, nullptr, MIB_STATUS_CURRENT, 5},
    values_spcPosition, 6, spcPosition};

static const MibInt64Descriptor desc_spcX = {
    {MIB_TYPE_INT64, "m, X", "TABLE_SPLIT", "      \"X\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 5},
    INT64_C(-80000000000), INT64_C(80000000000), 4, INT64_C(0), spcX};

static const MibInt64Descriptor desc_spcY = {
    {MIB_TYPE_INT64, "m, Y", "TABLE_SPLIT", "      \"Y\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 5},
    INT64_C(-80000000000), INT64_C(80000000000), 4, INT64_C(0), spcY};

static const MibInt64Descriptor desc_spcZ = {
    {MIB_TYPE_INT64, "m, Z", "TABLE_SPLIT", "      \"Z\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 5},
    INT64_C(-80000000000), INT64_C(80000000000), 4, INT64_C(0), spcZ};

static const MibEnumEntry values_spcDatum[] = {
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

static const MibEnumDescriptor desc_spcDatum = {
    {MIB_TYPE_ENUM, " , Datum", "TABLE_SPLIT", "      \"Datum\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 5},
    values_spcDatum, 1, spcDatum};

static const MibCommandDescriptor desc_sbcSBASCorrections = {MIB_COMMAND_SET_GET, "--    ~S <SBASCorrections> \"SBASCorrections\""};
static const MibEnumEntry values_sbcSatellite[] = {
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

static const MibEnumDescriptor desc_sbcSatellite = {
    {MIB_TYPE_ENUM, " , Satellite", "", "      \"Satellite\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    values_sbcSatellite, -2, &sbcSatellite};

static const MibEnumEntry values_sbcSISMode[] = {
    {1, "Test", 0, 0},
    {2, "Operational", 0, 0},
    {0, "", 0, 0}};

static const MibEnumDescriptor desc_sbcSISMode = {
    {MIB_TYPE_ENUM, " , SISMode", "", "      \"SISMode\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    values_sbcSISMode, 2, &sbcSISMode};

static const MibEnumEntry values_sbcNavMode[] = {
    {1, "EnRoute", 0, 0},
    {2, "PrecApp", 0, 0},
    {3, "MixedSystems", 0, 0},
    {0, "", 0, 0}};

static const MibEnumDescriptor desc_sbcNavMode = {
    {MIB_TYPE_ENUM, " , NavMode", "", "      \"NavMode\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    values_sbcNavMode, 3, &sbcNavMode};

static const MibEnumEntry values_sbcDO229Version[] = {
    {-2, "auto", 0, 0},
    {3, "DO229C", 0, 0},
    {0, "", 0, 0}};

static const MibEnumDescriptor desc_sbcDO229Version = {
    {MIB_TYPE_ENUM, " , DO229Version", "", "      \"DO229Version\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    values_sbcDO229Version, -2, &sbcDO229Version};

static const MibCommandDescriptor desc_dcuDiffCorrUsage = {MIB_COMMAND_SET_GET, "--    ~S <DiffCorrUsage> \"DiffCorrUsage\""};
static const MibEnumEntry values_dcuMode[] = {
    {1, "LatestCorrections", 0, 0},
    {0, "", 0, 0}};

static const MibEnumDescriptor desc_dcuMode = {
    {MIB_TYPE_ENUM, " , Mode", "", "      \"Mode\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    values_dcuMode, 1, &dcuMode};

static const MibIntDescriptor desc_dcuMaxAge = {
    {MIB_TYPE_INT, "s, MaxAge", "", "      \"MaxAge\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    1, 36000, 1, 36000, &dcuMaxAge};

static const MibEnumEntry values_dcuBaseSelection[] = {
    {-2, "auto", 0, 0},
    {1, "manual", 0, 0},
    {0, "", 0, 0}};

static const MibEnumDescriptor desc_dcuBaseSelection = {
    {MIB_TYPE_ENUM, " , BaseSelection", "", "      \"BaseSelection\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    values_dcuBaseSelection, -2, &dcuBaseSelection};

static const MibIntDescriptor desc_dcuBaseID = {
    {MIB_TYPE_INT, " , BaseID", "", "      \"BaseID\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    0, 4095, 0, 0, &dcuBaseID};

static const MibEnumEntry values_dcuMovingBase[] = {
    {-1, "off", 0, 0},
    {1, "on", 0, 0},
    {0, "", 0, 0}};

static const MibEnumDescriptor desc_dcuMovingBase = {
    {MIB_TYPE_ENUM, " , MovingBase", "", "      \"MovingBase\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    values_dcuMovingBase, -1, &dcuMovingBase};

static const MibIntDescriptor desc_dcuMaxBase = {
    {MIB_TYPE_INT, " , MaxBase", "", "      \"MaxBase\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    2, 10, 0, 5, &dcuMaxBase};

static const MibIntDescriptor desc_dcuMaxBaseline = {
    {MIB_TYPE_INT, "m, MaxBaseline", "", "      \"MaxBaseline\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    0, 2500000, 0, 2500000, &dcuMaxBaseline};

static const MibCommandDescriptor desc_dcaDiffCorrMaxAge = {MIB_COMMAND_SET_GET, "--    ~S <DiffCorrMaxAge> \"DiffCorrMaxAge\""};
static const MibIntDescriptor desc_dcaDGPSCorr = {
    {MIB_TYPE_INT, "s, DGPSCorr", "", "      \"DGPSCorr\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    0, 36000, 1, 4000, &dcaDGPSCorr};

static const MibIntDescriptor desc_dcaRTKCorr = {
    {MIB_TYPE_INT, "s, RTKCorr", "", "      \"RTKCorr\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    0, 36000, 1, 200, &dcaRTKCorr};

static const MibIntDescriptor desc_dcaPPPCorr = {
    {MIB_TYPE_INT, "s, PPPCorr", "", "      \"PPPCorr\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    0, 36000, 1, 3600, &dcaPPPCorr};

static const MibIntDescriptor desc_dcaIono = {
    {MIB_TYPE_INT, "s, Iono", "", "      \"Iono\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    0, 36000, 1, 6000, &dcaIono};

static const MibCommandDescriptor desc_nrcNetworkRTKConfig = {MIB_COMMAND_SET_GET, "--    ~S <NetworkRTKConfig> \"NetworkRTKConfig\""};
static const MibEnumEntry values_nrcNetworkType[] = {
    {-2, "auto", 0, 0},
    {2, "VRS", 0, 0},
    {0, "", 0, 0}};

static const MibEnumDescriptor desc_nrcNetworkType = {
    {MIB_TYPE_ENUM, " , NetworkType", "", "      \"NetworkType\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    values_nrcNetworkType, -2, &nrcNetworkType};

static const MibCommandDescriptor desc_lpcZEMRAPPPConfig = {MIB_COMMAND_SET_GET, "--    ~S <ZEMRAPPPConfig> \"ZEMRAPPPConfig\""};
static const MibEnumEntry values_lpcSource[] = {
    {1, "ULTRA", 0, 0},
    {2, "APEX", 0, 0},
    {0, "", 0, 0}};

static const MibEnumDescriptor desc_lpcSource = {
    {MIB_TYPE_ENUM, " , Source", "", "      \"Source\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    values_lpcSource, 1, &lpcSource};

static const MibCommandDescriptor desc_pasPPPAutoSeed = {MIB_COMMAND_SET_GET, "--    ~S <PPPAutoSeed> \"PPPAutoSeed\""};
static const MibBitName bits_pasMode[] = {
    {0, "DGPS"},
    {1, "RTKFixed"},
    {-1, nullptr}};

static const std::uint8_t default_pasMode[1] = {0x00};
static const std::uint8_t all_pasMode[1] = {0xC0};
static const MibBitAlias aliases_pasMode[] = {{all_pasMode, "_", 1, nullptr}, {nullptr, nullptr, 0, nullptr}};
static const MibBitsDescriptor desc_pasMode = {
    {MIB_TYPE_BITS, " , Mode, BF_NONE", "", "      \"Mode\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    1, bits_pasMode, default_pasMode, aliases_pasMode, pasMode};

static const MibCommandDescriptor desc_pdoPPPDatumOffset = {MIB_COMMAND_SET_GET, "--    ~S <PPPDatumOffset> \"PPPDatumOffset\""};
static const MibEnumEntry values_pdoMode[] = {
    {-2, "auto", 0, 0},
    {1, "manual", 0, 0},
    {0, "", 0, 0}};

static const MibEnumDescriptor desc_pdoMode = {
    {MIB_TYPE_ENUM, " , Mode", "", "      \"Mode\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    values_pdoMode, 1, &pdoMode};

static const MibIntDescriptor desc_pdoDX = {
    {MIB_TYPE_INT, "m, DX", "", "      \"DX\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    -1000000, 1000000, 3, 0, &pdoDX};

static const MibIntDescriptor desc_pdoDY = {
    {MIB_TYPE_INT, "m, DY", "", "      \"DY\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    -1000000, 1000000, 3, 0, &pdoDY};

static const MibIntDescriptor desc_pdoDZ = {
    {MIB_TYPE_INT, "m, DZ", "", "      \"DZ\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    -1000000, 1000000, 3, 0, &pdoDZ};

static const MibCommandDescriptor desc_gaGNSSAttitude = {MIB_COMMAND_SET_GET, "--    ~S <GNSSAttitude> \"GNSSAttitude\""};
static const MibEnumEntry values_gaSource[] = {
    {-1, "none", 0, 0},
    {1, "MovingBase", 0, 0},
    {2, "MultiAntenna", 0, 0},
    {0, "", 0, 0}};

static const MibEnumDescriptor desc_gaSource = {
    {MIB_TYPE_ENUM, " , Source", "", "      \"Source\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    values_gaSource, 2, &gaSource};

static const MibBitName bits_gaMultiAntennaMode[] = {
    {0, "Float"},
    {1, "Fixed"},
    {-1, nullptr}};

static const std::uint8_t default_gaMultiAntennaMode[1] = {0x40};
static const std::uint8_t all_gaMultiAntennaMode[1] = {0xC0};
static const MibBitAlias aliases_gaMultiAntennaMode[] = {{all_gaMultiAntennaMode, "_", 1, nullptr}, {nullptr, nullptr, 0, nullptr}};
static const MibBitsDescriptor desc_gaMultiAntennaMode = {
    {MIB_TYPE_BITS, " , MultiAntennaMode", "", "      \"MultiAntennaMode\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    1, bits_gaMultiAntennaMode, default_gaMultiAntennaMode, aliases_gaMultiAntennaMode, gaMultiAntennaMode};

static const MibCommandDescriptor desc_alAntennaLocation = {MIB_COMMAND_SET_GET, "--    ~S <AntennaLocation> \"AntennaLocation\""};
static const MibEnumEntry values_alAntenna[] = {
    {2, "Aux1", 0, 0},
    {10, "Base", 0, 0},
    {0, "", 0, 0}};

static const MibEnumDescriptor desc_alAntenna = {
    {MIB_TYPE_ENUM, " , Antenna", "TABLE_SPLIT", "      \"Antenna\"", MIB_ACCESS_READ_ONLY, nullptr, MIB_STATUS_CURRENT, 2},
    values_alAntenna, 2, alAntenna};

static const MibEnumEntry values_alMode[] = {
    {-2, "auto", 0, 0},
    {1, "manual", 0, 0},
    {0, "", 0, 0}};

static const MibEnumDescriptor desc_alMode = {
    {MIB_TYPE_ENUM, " , Mode", "TABLE_SPLIT", "      \"Mode\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 2},
    values_alMode, -2, alMode};

static const MibIntDescriptor desc_alDeltaX = {
    {MIB_TYPE_RC_INT, "m, DeltaX", "TABLE_SPLIT", "      \"DeltaX\"", MIB_ACCESS_READ_CREATE, MibCb_stationInfo, MIB_STATUS_DEPRECATED, 2},
    -10000000, 10000000, 4, 0, alDeltaX};

static const MibIntDescriptor desc_alDeltaY = {
    {MIB_TYPE_RC_INT, "m, DeltaY", "TABLE_SPLIT", "      \"DeltaY\"", MIB_ACCESS_READ_CREATE, MibCb_stationInfo, MIB_STATUS_DEPRECATED, 2},
    -10000000, 10000000, 4, 0, alDeltaY};

static const MibIntDescriptor desc_alDeltaZ = {
    {MIB_TYPE_RC_INT, "m, DeltaZ", "TABLE_SPLIT", "      \"DeltaZ\"", MIB_ACCESS_READ_CREATE, MibCb_stationInfo, MIB_STATUS_DEPRECATED, 2},
    -10000000, 10000000, 4, 0, alDeltaZ};

static const MibCommandDescriptor desc_toAttitudeOffset = {MIB_COMMAND_SET_GET, "--    ~S <AttitudeOffset> \"AttitudeOffset\""};
static const MibIntDescriptor desc_toHeading = {
    {MIB_TYPE_INT, "deg, Heading", "", "      \"Heading\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    -360000, 360000, 3, 0, &toHeading};

static const MibIntDescriptor desc_toPitch = {
    {MIB_TYPE_INT, "deg, Pitch", "", "      \"Pitch\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    -90000, 90000, 3, 0, &toPitch};

static const std::uint8_t cmds_tabPVTMode[] = {10, 20, 30, 0};
static const MibTabDescriptor desc_tabPVTMode = {"      \"<PVTMode> PVTMode\"", cmds_tabPVTMode};
static const std::uint8_t cmds_tabSBAS[] = {40, 0};
static const MibTabDescriptor desc_tabSBAS = {"      \"<SBAS> SBAS\"", cmds_tabSBAS};
static const std::uint8_t cmds_tabDiffCorr[] = {50, 51, 53, 56, 57, 58, 0};
static const MibTabDescriptor desc_tabDiffCorr = {"      \"<DiffCorr> DiffCorr\"", cmds_tabDiffCorr};
static const std::uint8_t cmds_tabAttitude[] = {70, 75, 81, 0};
static const MibTabDescriptor desc_tabAttitude = {"      \"<Attitude> Attitude\"", cmds_tabAttitude};
static const MibSectionDescriptor desc_navRecOp = {"NAVKIT", "navkit", "navigation",
    "--    G  <RecOp...> \"RecOp\""};

static const MibCommandDescriptor desc_emElevationMask = {MIB_COMMAND_SET_GET, "--    ~S <ElevationMask> \"ElevationMask\""};
static const MibEnumEntry values_emEngine[] = {
    {2, "PVT", 0, 0},
    {0, "", 0, 0}};

static const MibEnumDescriptor desc_emEngine = {
    {MIB_TYPE_ENUM, " , Engine", "TABLE_SPLIT", "      \"Engine\"", MIB_ACCESS_READ_ONLY, nullptr, MIB_STATUS_CURRENT, 1},
    values_emEngine, 2, emEngine};

static const MibIntDescriptor desc_emMask = {
    {MIB_TYPE_INT, "deg, Mask", "TABLE_SPLIT", "      \"Mask\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    -90, 90, 0, 0, emMask};

static const MibCommandDescriptor desc_hmHealthMask = {MIB_COMMAND_SET_GET, "--    ~S <HealthMask> \"HealthMask\""};
static const MibEnumEntry values_hmEngine[] = {
    {2, "PVT", 0, 0},
    {0, "", 0, 0}};

static const MibEnumDescriptor desc_hmEngine = {
    {MIB_TYPE_ENUM, " , Engine", "TABLE_SPLIT", "      \"Engine\"", MIB_ACCESS_READ_ONLY, nullptr, MIB_STATUS_CURRENT, 1},
    values_hmEngine, 2, hmEngine};

static const MibEnumEntry values_hmMask[] = {
    {-1, "off", 0, 0},
    {1, "on", 0, 0},
    {0, "", 0, 0}};

static const MibEnumDescriptor desc_hmMask = {
    {MIB_TYPE_ENUM, " , Mask", "TABLE_SPLIT", "      \"Mask\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    values_hmMask, 1, hmMask};

static const MibCommandDescriptor desc_imIonosphereModel = {MIB_COMMAND_SET_GET, "--    ~S <IonosphereModel> \"IonosphereModel\""};
static const MibEnumEntry values_imModel[] = {
    {-2, "auto", 0, 0},
    {-1, "off", 0, 0},
    {1, "Klobuchar", 0, 0},
    {2, "NeQuick", 0, 0},
    {3, "SBAS", 0, 0},
    {4, "MultiFreq", 0, 0},
    {5, "KlobucharBeiDou", 0, 0},
    {0, "", 0, 0}};

static const MibEnumDescriptor desc_imModel = {
    {MIB_TYPE_ENUM, " , Model", "", "      \"Model\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    values_imModel, -2, &imModel};

static const MibCommandDescriptor desc_tmTroposphereModel = {MIB_COMMAND_SET_GET, "--    ~S <TroposphereModel> \"TroposphereModel\""};
static const MibEnumEntry values_tmZenithModel[] = {
    {-1, "off", 0, 0},
    {1, "Saastamoinen", 0, 0},
    {2, "MOPS", 0, 0},
    {0, "", 0, 0}};

static const MibEnumDescriptor desc_tmZenithModel = {
    {MIB_TYPE_ENUM, " , ZenithModel", "", "      \"ZenithModel\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    values_tmZenithModel, 2, &tmZenithModel};

static const MibEnumEntry values_tmMappingModel[] = {
    {1, "Niell", 0, 0},
    {2, "MOPS", 0, 0},
    {0, "", 0, 0}};

static const MibEnumDescriptor desc_tmMappingModel = {
    {MIB_TYPE_ENUM, " , MappingModel", "", "      \"MappingModel\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    values_tmMappingModel, 2, &tmMappingModel};

static const MibCommandDescriptor desc_tpTroposphereParameters = {MIB_COMMAND_SET_GET, "--    ~S <TroposphereParameters> \"TroposphereParameters\""};
static const MibIntDescriptor desc_tpTemperature = {
    {MIB_TYPE_INT, "degC, Temperature", "", "      \"Temperature\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    -1000, 1000, 1, 150, &tpTemperature};

static const MibIntDescriptor desc_tpPressure = {
    {MIB_TYPE_INT, "hPa, Pressure", "", "      \"Pressure\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    80000, 150000, 2, 101325, &tpPressure};

static const MibIntDescriptor desc_tpHumidity = {
    {MIB_TYPE_INT, "%, Humidity", "", "      \"Humidity\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    0, 100, 0, 50, &tpHumidity};

static const MibCommandDescriptor desc_rdReceiverDynamics = {MIB_COMMAND_SET_GET, "--    ~S <ReceiverDynamics> \"ReceiverDynamics\""};
static const MibEnumEntry values_rdLevel[] = {
    {-1, "Max", 0, 0},
    {1, "High", 0, 0},
    {2, "Moderate", 0, 0},
    {3, "Low", 0, 0},
    {0, "", 0, 0}};

static const MibEnumDescriptor desc_rdLevel = {
    {MIB_TYPE_ENUM, " , Level", "", "      \"Level\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    values_rdLevel, 2, &rdLevel};

static const MibEnumEntry values_rdMotion[] = {
    {1, "Static", 0, 0},
    {11, "Quasistatic", 0, 0},
    {21, "Pedestrian", 0, 0},
    {31, "Automotive", 0, 0},
    {33, "RaceCar", 0, 0},
    {35, "HeavyMachinery", 0, 0},
    {45, "UAV", 0, 0},
    {51, "Unlimited", 0, 0},
    {0, "", 0, 0}};

static const MibEnumDescriptor desc_rdMotion = {
    {MIB_TYPE_ENUM, " , Motion", "", "      \"Motion\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    values_rdMotion, 31, &rdMotion};

static const MibCommandDescriptor desc_guGeoidUndulation = {MIB_COMMAND_SET_GET, "--    ~S <GeoidUndulation> \"GeoidUndulation\""};
static const MibEnumEntry values_guMode[] = {
    {-2, "auto", 0, 0},
    {1, "manual", 0, 0},
    {0, "", 0, 0}};

static const MibEnumDescriptor desc_guMode = {
    {MIB_TYPE_ENUM, " , Mode", "", "      \"Mode\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    values_guMode, -2, &guMode};

static const MibIntDescriptor desc_guUndulation = {
    {MIB_TYPE_INT, "m, Undulation", "", "      \"Undulation\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    -2500, 2500, 1, 0, &guUndulation};

static const MibCommandDescriptor desc_rlRAIMLevels = {MIB_COMMAND_SET_GET, "--    ~S <RAIMLevels> \"RAIMLevels\""};
static const MibEnumEntry values_rlMode[] = {
    {-1, "off", 0, 0},
    {1, "on", 0, 0},
    {0, "", 0, 0}};

static const MibEnumDescriptor desc_rlMode = {
    {MIB_TYPE_ENUM, " , Mode", "", "      \"Mode\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    values_rlMode, 1, &rlMode};

static const MibIntDescriptor desc_rlPfa = {
    {MIB_TYPE_INT, " , Pfa", "", "      \"Pfa\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    -12, -1, 0, -4, &rlPfa};

static const MibIntDescriptor desc_rlPmd = {
    {MIB_TYPE_INT, " , Pmd", "", "      \"Pmd\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    -12, -1, 0, -4, &rlPmd};

static const MibIntDescriptor desc_rlReliability = {
    {MIB_TYPE_INT, " , Reliability", "", "      \"Reliability\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    -12, -1, 0, -3, &rlReliability};

static const MibCommandDescriptor desc_frFixReliability = {MIB_COMMAND_SET_GET, "--    ~S <FixReliability> \"FixReliability\""};
static const MibEnumEntry values_frEngine[] = {
    {1, "RTK", 0, 0},
    {2, "GNSSAttitude", 0, 0},
    {0, "", 0, 0}};

static const MibEnumDescriptor desc_frEngine = {
    {MIB_TYPE_ENUM, " , Engine", "TABLE_SPLIT", "      \"Engine\"", MIB_ACCESS_READ_ONLY, nullptr, MIB_STATUS_CURRENT, 2},
    values_frEngine, 1, frEngine};

static const MibIntDescriptor desc_frSearchVolume = {
    {MIB_TYPE_INT, " , SearchVolume", "TABLE_SPLIT", "      \"SearchVolume\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 2},
    1, 10000, 3, 200, frSearchVolume};

static const MibIntDescriptor desc_frRatio = {
    {MIB_TYPE_INT, " , Ratio", "TABLE_SPLIT", "      \"Ratio\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 2},
    100, 2000, 2, 440, frRatio};

static const MibCommandDescriptor desc_gdGeodeticDatum = {MIB_COMMAND_SET_GET, "--    ~S <GeodeticDatum> \"GeodeticDatum\""};
static const MibEnumEntry values_gdTargetDatum[] = {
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

static const MibEnumDescriptor desc_gdTargetDatum = {
    {MIB_TYPE_ENUM, " , TargetDatum", "", "      \"TargetDatum\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    values_gdTargetDatum, 250, &gdTargetDatum};

static const MibCommandDescriptor desc_udUserDatum = {MIB_COMMAND_SET_GET, "--    ~S <UserDatum> \"UserDatum\""};
static const MibEnumEntry values_udDatum[] = {
    {251, "User1", 0, 0},
    {252, "User2", 0, 0},
    {0, "", 0, 0}};

static const MibEnumDescriptor desc_udDatum = {
    {MIB_TYPE_ENUM, " , Datum", "TABLE_SPLIT", "      \"Datum\"", MIB_ACCESS_READ_ONLY, nullptr, MIB_STATUS_CURRENT, 2},
    values_udDatum, 251, udDatum};

static const MibIntDescriptor desc_udTx = {
    {MIB_TYPE_INT, "mm, Tx", "TABLE_SPLIT", "      \"Tx\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 2},
    -200000000, 200000000, 2, 0, udTx};

static const MibIntDescriptor desc_udTy = {
    {MIB_TYPE_INT, "mm, Ty", "TABLE_SPLIT", "      \"Ty\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 2},
    -200000000, 200000000, 2, 0, udTy};

static const MibIntDescriptor desc_udTz = {
    {MIB_TYPE_INT, "mm, Tz", "TABLE_SPLIT", "      \"Tz\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 2},
    -200000000, 200000000, 2, 0, udTz};

static const MibIntDescriptor desc_udRx = {
    {MIB_TYPE_INT, "mas, Rx", "TABLE_SPLIT", "      \"Rx\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 2},
    -1000000, 1000000, 4, 0, udRx};

static const MibIntDescriptor desc_udRy = {
    {MIB_TYPE_INT, "mas, Ry", "TABLE_SPLIT", "      \"Ry\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 2},
    -1000000, 1000000, 4, 0, udRy};

static const MibIntDescriptor desc_udRz = {
    {MIB_TYPE_INT, "mas, Rz", "TABLE_SPLIT", "      \"Rz\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 2},
    -1000000, 1000000, 4, 0, udRz};

static const MibIntDescriptor desc_udD = {
    {MIB_TYPE_INT, "ppb, D", "TABLE_SPLIT", "      \"D\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 2},
    -10000000, 10000000, 5, 0, udD};

static const MibCommandDescriptor desc_udvUserDatumVel = {MIB_COMMAND_SET_GET, "--    ~S <UserDatumVel> \"UserDatumVel\""};
static const MibEnumEntry values_udvDatum[] = {
    {251, "User1", 0, 0},
    {252, "User2", 0, 0},
    {0, "", 0, 0}};

static const MibEnumDescriptor desc_udvDatum = {
    {MIB_TYPE_ENUM, " , Datum", "TABLE_SPLIT", "      \"Datum\"", MIB_ACCESS_READ_ONLY, nullptr, MIB_STATUS_CURRENT, 2},
    values_udvDatum, 251, udvDatum};

static const MibIntDescriptor desc_udvTxVel = {
    {MIB_TYPE_INT, "mm/yr, TxVel", "TABLE_SPLIT", "      \"TxVel\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 2},
    -200000, 200000, 2, 0, udvTxVel};

static const MibIntDescriptor desc_udvTyVel = {
    {MIB_TYPE_INT, "mm/yr, TyVel", "TABLE_SPLIT", "      \"TyVel\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 2},
    -200000, 2000000, 2, 0, udvTyVel};

static const MibIntDescriptor desc_udvTzVel = {
    {MIB_TYPE_INT, "mm/yr, TzVel", "TABLE_SPLIT", "      \"TzVel\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 2},
    -200000, 200000, 2, 0, udvTzVel};

static const MibIntDescriptor desc_udvRxVel = {
    {MIB_TYPE_INT, "mas/yr, RxVel", "TABLE_SPLIT", "      \"RxVel\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 2},
    -100000, 100000, 4, 0, udvRxVel};

static const MibIntDescriptor desc_udvRyVel = {
    {MIB_TYPE_INT, "mas/yr, RyVel", "TABLE_SPLIT", "      \"RyVel\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 2},
    -100000, 100000, 4, 0, udvRyVel};

static const MibIntDescriptor desc_udvRzVel = {
    {MIB_TYPE_INT, "mas/yr, RzVel", "TABLE_SPLIT", "      \"RzVel\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 2},
    -100000, 100000, 4, 0, udvRzVel};

static const MibIntDescriptor desc_udvDVel = {
    {MIB_TYPE_INT, "ppb/yr, DVel", "TABLE_SPLIT", "      \"DVel\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 2},
    -100000, 100000, 5, 0, udvDVel};

static const MibIntDescriptor desc_udvRefYear = {
    {MIB_TYPE_INT, "yr, RefYear", "TABLE_SPLIT", "      \"RefYear\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 2},
    190000, 210000, 2, 200000, udvRefYear};

static const MibCommandDescriptor desc_ueUserEllipsoid = {MIB_COMMAND_SET_GET, "--    ~S <UserEllipsoid> \"UserEllipsoid\""};
static const MibEnumEntry values_ueDatum[] = {
    {251, "User1", 0, 0},
    {252, "User2", 0, 0},
    {0, "", 0, 0}};

static const MibEnumDescriptor desc_ueDatum = {
    {MIB_TYPE_ENUM, " , Datum", "TABLE_SPLIT", "      \"Datum\"", MIB_ACCESS_READ_ONLY, nullptr, MIB_STATUS_CURRENT, 2},
    values_ueDatum, 251, ueDatum};

static const MibInt64Descriptor desc_ueA = {
    {MIB_TYPE_INT64, "m, A", "TABLE_SPLIT", "      \"A\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 2},
    INT64_C(6300000000), INT64_C(6400000000), 3, INT64_C(6378137000), ueA};

static const MibInt64Descriptor desc_ueInvf = {
    {MIB_TYPE_INT64, " , Invf", "TABLE_SPLIT", "      \"Invf\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 2},
    INT64_C(290000000000), INT64_C(305000000000), 9, INT64_C(298257223563), ueInvf};

static const MibCommandDescriptor desc_tsTimingSystem = {MIB_COMMAND_SET_GET, "--    ~S <TimingSystem> \"TimingSystem\""};
static const MibEnumEntry values_tsSystem[] = {
    {1, "GST", 0, 0},
    {2, "GPS", 0, 0},
    {4, "BeiDou", 0, 0},
    {0, "", 0, 0}};

static const MibEnumDescriptor desc_tsSystem = {
    {MIB_TYPE_ENUM, " , System", "", "      \"System\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    values_tsSystem, 2, &tsSystem};

static const std::uint8_t cmds_subTrackPos_RO[] = {50, 57, 0};
static const MibTabDescriptor desc_subTrackPos_RO = {"      \"<TrackPos-RO...> TrackPos-RO\"", cmds_subTrackPos_RO};
static const std::uint8_t cmds_subPosition_RO[] = {70, 80, 85, 90, 100, 120, 130, 140, 145, 146, 147, 0};
static const MibTabDescriptor desc_subPosition_RO = {"      \"<Position-RO...> Position-RO\"", cmds_subPosition_RO};
static const std::uint8_t cmds_subTiming_RO[] = {150, 0};
static const MibTabDescriptor desc_subTiming_RO = {"      \"<Timing-RO...> Timing-RO\"", cmds_subTiming_RO};
static const std::uint8_t cmds_tabAtmosphere_RO_POS[] = {70, 80, 85, 0};
static const MibTabDescriptor desc_tabAtmosphere_RO_POS = {"      \"<Atmosphere-RO-POS> Atmosphere-RO-POS\"", cmds_tabAtmosphere_RO_POS};
static const std::uint8_t cmds_tabMotion_RO_POS[] = {90, 0};
static const MibTabDescriptor desc_tabMotion_RO_POS = {"      \"<Motion-RO-POS> Motion-RO-POS\"", cmds_tabMotion_RO_POS};
static const std::uint8_t cmds_tabEarth_Models_RO_POS[] = {100, 0};
static const MibTabDescriptor desc_tabEarth_Models_RO_POS = {"      \"<Earth-Models-RO-POS> Earth-Models-RO-POS\"", cmds_tabEarth_Models_RO_POS};
static const std::uint8_t cmds_tabIntegrity_RO_POS[] = {120, 0};
static const MibTabDescriptor desc_tabIntegrity_RO_POS = {"      \"<Integrity-RO-POS> Integrity-RO-POS\"", cmds_tabIntegrity_RO_POS};
static const std::uint8_t cmds_tabAmbiguities_RO_POS[] = {130, 0};
static const MibTabDescriptor desc_tabAmbiguities_RO_POS = {"      \"<Ambiguities-RO-POS> Ambiguities-RO-POS\"", cmds_tabAmbiguities_RO_POS};
static const std::uint8_t cmds_tabDatum_RO_POS[] = {140, 145, 146, 147, 0};
static const MibTabDescriptor desc_tabDatum_RO_POS = {"      \"<Datum-RO-POS> Datum-RO-POS\"", cmds_tabDatum_RO_POS};
static const MibSectionDescriptor desc_navRecInit = {"NAVKIT", "navkit", "navigation",
    "--    G  <RecInit...> \"RecInit\""};

static const MibCommandDescriptor desc_pssPPPSetSeedGeod = {MIB_COMMAND_EXECUTE, "--    ~E <PPPSetSeedGeod> \"PPPSetSeedGeod\""};
static const MibInt64Descriptor desc_pssLatitude = {
    {MIB_TYPE_RC_INT64, "deg, Latitude", "", "      \"Latitude\"", MIB_ACCESS_READ_CREATE, MibCb_pppSeed, MIB_STATUS_CURRENT, 1},
    INT64_C(-90000000000), INT64_C(90000000000), 9, INT64_C(0), &pssLatitude};

static const MibInt64Descriptor desc_pssLongitude = {
    {MIB_TYPE_RC_INT64, "deg, Longitude", "", "      \"Longitude\"", MIB_ACCESS_READ_CREATE, MibCb_pppSeed, MIB_STATUS_CURRENT, 1},
    INT64_C(-180000000000), INT64_C(180000000000), 9, INT64_C(0), &pssLongitude};

static const MibIntDescriptor desc_pssAltitude = {
    {MIB_TYPE_RC_INT, "m, Altitude", "", "      \"Altitude\"", MIB_ACCESS_READ_CREATE, MibCb_pppSeed, MIB_STATUS_CURRENT, 1},
    -10000000, 300000000, 4, 0, &pssAltitude};

static const MibEnumEntry values_pssDatum[] = {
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

static const MibEnumDescriptor desc_pssDatum = {
    {MIB_TYPE_RC_ENUM, " , Datum", "", "      \"Datum\"", MIB_ACCESS_READ_CREATE, MibCb_pppSeed, MIB_STATUS_CURRENT, 1},
    values_pssDatum, 1, &pssDatum};

static const MibCommandDescriptor desc_rnfResetNavFilter = {MIB_COMMAND_EXECUTE, "--    ~E <ResetNavFilter> \"ResetNavFilter\""};
static const MibBitName bits_rnfLevel[] = {
    {0, "PVT"},
    {1, "AmbRTK"},
    {2, "GNSSAttitude"},
    {3, "AmbGNSSAttitude"},
    {-1, nullptr}};

static const std::uint8_t default_rnfLevel[1] = {0xF0};
static const std::uint8_t all_rnfLevel[1] = {0xF0};
static const MibBitAlias aliases_rnfLevel[] = {{all_rnfLevel, "_", 1, nullptr}, {nullptr, nullptr, 0, nullptr}};
static const MibBitsDescriptor desc_rnfLevel = {
    {MIB_TYPE_RC_BITS, " , Level", "", "      \"Level\"", MIB_ACCESS_READ_CREATE, MibCb_resetNavFilter, MIB_STATUS_CURRENT, 1},
    1, bits_rnfLevel, default_rnfLevel, aliases_rnfLevel, rnfLevel};

static const std::uint8_t cmds_subPPPSetSeed[] = {25, 0};
static const MibTabDescriptor desc_subPPPSetSeed = {"      \"<PPPSetSeed...> PPPSetSeed\"", cmds_subPPPSetSeed};
static const std::uint8_t cmds_subResetNavFilt[] = {40, 0};
static const MibTabDescriptor desc_subResetNavFilt = {"      \"<ResetNavFilt...> ResetNavFilt\"", cmds_subResetNavFilt};
static const MibSectionDescriptor desc_navSetup = {"NAVKIT", "navkit", "navigation",
    "--    G  <Setup...> \"Setup\""};

static const MibCommandDescriptor desc_aoAntennaOffset = {MIB_COMMAND_SET_GET, "--    ~S <AntennaOffset> \"AntennaOffset\""};
static const MibEnumEntry values_aoAntenna[] = {
    {1, "Main", 0, 0},
    {2, "Aux1", 0, 0},
    {0, "", 0, 0}};

const MibEnumDescriptor desc_aoAntenna = {
    {MIB_TYPE_ENUM, " , Antenna", "TABLE_SPLIT", "      \"Antenna\"", MIB_ACCESS_READ_ONLY, nullptr, MIB_STATUS_CURRENT, 2},
    values_aoAntenna, 1, aoAntenna};

static const MibIntDescriptor desc_aoDeltaE = {
    {MIB_TYPE_RC_INT, "m, DeltaE", "TABLE_SPLIT", "      \"DeltaE\"", MIB_ACCESS_READ_CREATE, MibCb_stationInfo, MIB_STATUS_DEPRECATED, 2},
    -10000000, 10000000, 4, 0, aoDeltaE};

static const MibIntDescriptor desc_aoDeltaN = {
    {MIB_TYPE_RC_INT, "m, DeltaN", "TABLE_SPLIT", "      \"DeltaN\"", MIB_ACCESS_READ_CREATE, MibCb_stationInfo, MIB_STATUS_DEPRECATED, 2},
    -10000000, 10000000, 4, 0, aoDeltaN};

static const MibIntDescriptor desc_aoDeltaU = {
    {MIB_TYPE_RC_INT, "m, DeltaU", "TABLE_SPLIT", "      \"DeltaU\"", MIB_ACCESS_READ_CREATE, MibCb_stationInfo, MIB_STATUS_DEPRECATED, 2},
    -10000000, 10000000, 4, 0, aoDeltaU};

static const MibStringDescriptor desc_aoType = {
    {MIB_TYPE_RC_STRING, " , Type", "TABLE_SPLIT", "      \"Type\"", MIB_ACCESS_READ_CREATE, MibCb_antenna, MIB_STATUS_DEPRECATED, 2},
    20, "Unknown", &aoType[0][0]};

static const MibStringDescriptor desc_aoSerialNr = {
    {MIB_TYPE_RC_STRING, " , SerialNr", "TABLE_SPLIT", "      \"SerialNr\"", MIB_ACCESS_READ_CREATE, MibCb_stationInfo, MIB_STATUS_DEPRECATED, 2},
    20, "Unknown", &aoSerialNr[0][0]};

static const MibIntDescriptor desc_aoSetupID = {
    {MIB_TYPE_RC_INT, " , SetupID", "TABLE_SPLIT", "      \"SetupID\"", MIB_ACCESS_READ_CREATE, MibCb_antenna, MIB_STATUS_DEPRECATED, 2},
    0, 255, 0, 0, aoSetupID};

static const MibCommandDescriptor desc_mpMarkerParameters = {MIB_COMMAND_SET_GET, "--    ~S <MarkerParameters> \"MarkerParameters\""};
static const MibStringDescriptor desc_mpMarkerName = {
    {MIB_TYPE_RC_STRING, " , MarkerName", "", "      \"MarkerName\"", MIB_ACCESS_READ_CREATE, MibCb_markerName, MIB_STATUS_DEPRECATED, 1},
    60, "VNTR", mpMarkerName};

static const MibStringDescriptor desc_mpMarkerNumber = {
    {MIB_TYPE_RC_STRING, " , MarkerNumber", "", "      \"MarkerNumber\"", MIB_ACCESS_READ_CREATE, MibCb_stationInfo, MIB_STATUS_DEPRECATED, 1},
    20, "Unknown", mpMarkerNumber};

static const MibStringDescriptor desc_mpMarkerType = {
    {MIB_TYPE_RC_STRING, " , MarkerType", "", "      \"MarkerType\"", MIB_ACCESS_READ_CREATE, MibCb_stationInfo, MIB_STATUS_DEPRECATED, 1},
    20, "Unknown", mpMarkerType};

static const MibStringDescriptor desc_mpStationCode = {
    {MIB_TYPE_RC_STRING, " , StationCode", "", "      \"StationCode\"", MIB_ACCESS_READ_CREATE, MibCb_stationInfo, MIB_STATUS_DEPRECATED, 1},
    10, "", mpStationCode};

static const MibIntDescriptor desc_mpMonumentIdx = {
    {MIB_TYPE_RC_INT, " , MonumentIdx", "", "      \"MonumentIdx\"", MIB_ACCESS_READ_CREATE, MibCb_stationInfo, MIB_STATUS_DEPRECATED, 1},
    0, 9, 0, 0, &mpMonumentIdx};

static const MibIntDescriptor desc_mpReceiverIdx = {
    {MIB_TYPE_RC_INT, " , ReceiverIdx", "", "      \"ReceiverIdx\"", MIB_ACCESS_READ_CREATE, MibCb_stationInfo, MIB_STATUS_DEPRECATED, 1},
    0, 9, 0, 0, &mpReceiverIdx};

static const MibStringDescriptor desc_mpCountryCode = {
    {MIB_TYPE_RC_STRING, " , CountryCode", "", "      \"CountryCode\"", MIB_ACCESS_READ_CREATE, MibCb_stationInfo, MIB_STATUS_DEPRECATED, 1},
    3, "", mpCountryCode};

static const MibCommandDescriptor desc_opObserverParameters = {MIB_COMMAND_SET_GET, "--    ~S <ObserverParameters> \"ObserverParameters\""};
static const MibStringDescriptor desc_opObserver = {
    {MIB_TYPE_RC_STRING, " , Observer", "", "      \"Observer\"", MIB_ACCESS_READ_CREATE, MibCb_stationInfo, MIB_STATUS_DEPRECATED, 1},
    20, "Unknown", opObserver};

static const MibStringDescriptor desc_opAgency = {
    {MIB_TYPE_RC_STRING, " , Agency", "", "      \"Agency\"", MIB_ACCESS_READ_CREATE, MibCb_stationInfo, MIB_STATUS_DEPRECATED, 1},
    40, "Unknown", opAgency};

static const MibCommandDescriptor desc_ocObserverComment = {MIB_COMMAND_SET_GET, "--    ~S <ObserverComment> \"ObserverComment\""};
static const MibStringDescriptor desc_ocComment = {
    {MIB_TYPE_RC_STRING, " , Comment", "", "      \"Comment\"", MIB_ACCESS_READ_CREATE, MibCb_comment, MIB_STATUS_DEPRECATED, 1},
    120, "Unknown", ocComment};

static const std::uint8_t cmds_tabAntennaInfo[] = {10, 0};
static const MibTabDescriptor desc_tabAntennaInfo = {"      \"<AntennaInfo> AntennaInfo\"", cmds_tabAntennaInfo};
static const std::uint8_t cmds_tabStationInfo[] = {20, 30, 40, 0};
static const MibTabDescriptor desc_tabStationInfo = {"      \"<StationInfo> StationInfo\"", cmds_tabStationInfo};
static const MibSectionDescriptor desc_navAdvanced = {"NAVKIT", "navkit", "navigation",
    "--    G  <Advanced...> \"Advanced\""};

static const MibCommandDescriptor desc_suSatelliteUsage = {MIB_COMMAND_SET_GET, "--    ~S <SatelliteUsage> \"SatelliteUsage\""};
static const MibBitName bits_suSatellite[] = {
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

static const std::uint8_t default_suSatellite[28] = {0x7F, 0xFF, 0xFF, 0xFF, 0x83, 0xFF, 0xFF, 0xFC, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xE0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7F, 0xFF, 0xFF, 0xFF, 0xFC, 0x00, 0x00, 0x00};
static const std::uint8_t all_suSatellite[28] = {0x7F, 0xFF, 0xFF, 0xFF, 0x83, 0xFF, 0xFF, 0xFF, 0xF1, 0xFF, 0xFF, 0xFF, 0xFF, 0xE0, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0x7F, 0xFF, 0xFF, 0xFF, 0xFC, 0x00, 0x00, 0x00};
static const MibBitAlias aliases_suSatellite[] = {{all_suSatellite, "_", 1, nullptr}, {nullptr, nullptr, 0, nullptr}};
static const MibBitsDescriptor desc_suSatellite = {
    {MIB_TYPE_BITS, " , Satellite, BF_NONE", "", "      \"Satellite\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    28, bits_suSatellite, default_suSatellite, aliases_suSatellite, suSatellite};

static const MibCommandDescriptor desc_nuSignalUsage = {MIB_COMMAND_SET_GET, "--    ~S <SignalUsage> \"SignalUsage\""};
static const MibBitName bits_nuPVT[] = {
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

static const std::uint8_t default_nuPVT[6] = {0xF0, 0xB0, 0x4E, 0xC0, 0xE0, 0x00};
static const std::uint8_t all_nuPVT[6] = {0xF8, 0xF0, 0x5E, 0xC0, 0xE0, 0x00};
static const MibBitAlias aliases_nuPVT[] = {{all_nuPVT, "_", 1, nullptr}, {nullptr, nullptr, 0, nullptr}};
static const MibBitsDescriptor desc_nuPVT = {
    {MIB_TYPE_BITS, " , PVT", "", "      \"PVT\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    6, bits_nuPVT, default_nuPVT, aliases_nuPVT, nuPVT};

static const MibBitName bits_nuNavData[] = {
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

static const std::uint8_t default_nuNavData[6] = {0x80, 0x90, 0x4E, 0x80, 0xE0, 0x80};
static const std::uint8_t all_nuNavData[6] = {0x9C, 0xF0, 0x5E, 0xC0, 0xF0, 0xE0};
static const MibBitAlias aliases_nuNavData[] = {{all_nuNavData, "_", 1, nullptr}, {nullptr, nullptr, 0, nullptr}};
static const MibBitsDescriptor desc_nuNavData = {
    {MIB_TYPE_BITS, " , NavData", "", "      \"NavData\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    6, bits_nuNavData, default_nuNavData, aliases_nuNavData, nuNavData};

static const MibCommandDescriptor desc_bcpBaseCPB = {MIB_COMMAND_SET_GET, "--    ~S <BaseCPB> \"BaseCPB\""};
static const MibEnumEntry values_bcpMode[] = {
    {1, "auto", 0, 0},
    {2, "manual", 0, 0},
    {3, "Leica", 0, 0},
    {4, "Novatel", 0, 0},
    {5, "Trimble", 0, 0},
    {0, "", 0, 0}};

static const MibEnumDescriptor desc_bcpMode = {
    {MIB_TYPE_ENUM, " , Mode", "", "      \"Mode\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    values_bcpMode, 1, &bcpMode};

static const MibIntDescriptor desc_bcpL1CPB = {
    {MIB_TYPE_INT, "m, L1CPB", "", "      \"L1CPB\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    -100000, 100000, 2, 0, &bcpL1CPB};

static const MibIntDescriptor desc_bcpL2CPB = {
    {MIB_TYPE_INT, "m, L2CPB", "", "      \"L2CPB\"", MIB_ACCESS_READ_WRITE, nullptr, MIB_STATUS_DEPRECATED, 1},
    -100000, 100000, 2, 0, &bcpL2CPB};

static const std::uint8_t cmds_subPVT[] = {45, 50, 60, 0};
static const MibTabDescriptor desc_subPVT = {"      \"<PVT...> PVT\"", cmds_subPVT};
static const std::uint8_t cmds_tabSatelliteUsage[] = {45, 0};
static const MibTabDescriptor desc_tabSatelliteUsage = {"      \"<SatelliteUsage> SatelliteUsage\"", cmds_tabSatelliteUsage};
static const std::uint8_t cmds_tabSignalUsage[] = {50, 0};
static const MibTabDescriptor desc_tabSignalUsage = {"      \"<SignalUsage> SignalUsage\"", cmds_tabSignalUsage};
static const std::uint8_t cmds_tabCodePhaseBias[] = {60, 0};
static const MibTabDescriptor desc_tabCodePhaseBias = {"      \"<CodePhaseBias> CodePhaseBias\"", cmds_tabCodePhaseBias};
static const MibSectionDescriptor desc_hlpAbout = {"NAVKIT", "navkit", "help",
    "--    G  <About...> \"About\""};

static const MibCommandDescriptor desc_riReceiverInterface = {MIB_COMMAND_GET, "--    ~G <> \"ReceiverInterface\""};
static const MibEnumEntry values_riItem[] = {
    {1, "RxName", 0, 0},
    {2, "SNMPLanguage", 0, 0},
    {3, "SNMPVersion", 0, 0},
    {0, "", 0, 0}};

static const MibEnumDescriptor desc_riItem = {
    {MIB_TYPE_ENUM, " , Item", "TABLE_SPLIT", "      \"Item\"", MIB_ACCESS_READ_ONLY, nullptr, MIB_STATUS_CURRENT, 3},
    values_riItem, 1, riItem};

static const MibStringDescriptor desc_riVersion = {
    {MIB_TYPE_STRING, " , Version", "TABLE_SPLIT", "      \"Version\"", MIB_ACCESS_READ_ONLY, nullptr, MIB_STATUS_DEPRECATED, 3},
    20, "Unknown", &riVersion[0][0]};

static const MibCommandDescriptor desc_rcReceiverCapabilities = {MIB_COMMAND_GET, "--    ~G <> \"ReceiverCapabilities\""};
static const MibBitName bits_rcAntennas[] = {
    {0, "Main"},
    {1, "Aux1"},
    {-1, nullptr}};

static const std::uint8_t default_rcAntennas[1] = {0xC0};
static const std::uint8_t all_rcAntennas[1] = {0xC0};
static const MibBitAlias aliases_rcAntennas[] = {{all_rcAntennas, "_", 1, nullptr}, {nullptr, nullptr, 0, nullptr}};
static const MibBitsDescriptor desc_rcAntennas = {
    {MIB_TYPE_BITS, " , Antennas", "", "      \"Antennas\"", MIB_ACCESS_READ_ONLY, nullptr, MIB_STATUS_DEPRECATED, 1},
    1, bits_rcAntennas, default_rcAntennas, aliases_rcAntennas, rcAntennas};

static const MibBitName bits_rcSignals[] = {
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

static const std::uint8_t default_rcSignals[8] = {0xFC, 0xF0, 0x5E, 0xC0, 0xF0, 0xE0, 0x00, 0x00};
static const std::uint8_t all_rcSignals[8] = {0xFC, 0xF0, 0x5E, 0xC0, 0xF0, 0xE0, 0x00, 0x00};
static const MibBitAlias aliases_rcSignals[] = {{all_rcSignals, "_", 1, nullptr}, {nullptr, nullptr, 0, nullptr}};
static const MibBitsDescriptor desc_rcSignals = {
    {MIB_TYPE_BITS, " , Signals", "", "      \"Signals\"", MIB_ACCESS_READ_ONLY, nullptr, MIB_STATUS_DEPRECATED, 1},
    8, bits_rcSignals, default_rcSignals, aliases_rcSignals, rcSignals};

static const MibBitName bits_rcComPorts[] = {
    {3, "FIL1"},
    {-1, nullptr}};

static const std::uint8_t default_rcComPorts[6] = {0x10, 0x00, 0x00, 0x00, 0x00, 0x00};
static const std::uint8_t all_rcComPorts[6] = {0x10, 0x00, 0x00, 0x00, 0x00, 0x00};
static const MibBitAlias aliases_rcComPorts[] = {{all_rcComPorts, "_", 1, nullptr}, {nullptr, nullptr, 0, nullptr}};
static const MibBitsDescriptor desc_rcComPorts = {
    {MIB_TYPE_BITS, " , ComPorts", "", "      \"ComPorts\"", MIB_ACCESS_READ_ONLY, nullptr, MIB_STATUS_DEPRECATED, 1},
    6, bits_rcComPorts, default_rcComPorts, aliases_rcComPorts, rcComPorts};

static const MibBitName bits_rcCapabilities[] = {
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

static const std::uint8_t default_rcCapabilities[5] = {0xFF, 0xFF, 0x00, 0x00, 0x00};
static const std::uint8_t all_rcCapabilities[5] = {0xFF, 0xFF, 0x00, 0x00, 0x00};
static const MibBitAlias aliases_rcCapabilities[] = {{all_rcCapabilities, "_", 1, nullptr}, {nullptr, nullptr, 0, nullptr}};
static const MibBitsDescriptor desc_rcCapabilities = {
    {MIB_TYPE_BITS, " , Capabilities", "", "      \"Capabilities\"", MIB_ACCESS_READ_ONLY, nullptr, MIB_STATUS_DEPRECATED, 1},
    5, bits_rcCapabilities, default_rcCapabilities, aliases_rcCapabilities, rcCapabilities};

static const MibIntDescriptor desc_rcMeasInterval = {
    {MIB_TYPE_INT, "ms, MeasInterval", "", "      \"MeasInterval\"", MIB_ACCESS_READ_ONLY, nullptr, MIB_STATUS_DEPRECATED, 1},
    0, 1000, 0, 10, &rcMeasInterval};

static const MibIntDescriptor desc_rcPVTInterval = {
    {MIB_TYPE_INT, "ms, PVTInterval", "", "      \"PVTInterval\"", MIB_ACCESS_READ_ONLY, nullptr, MIB_STATUS_DEPRECATED, 1},
    0, 1000, 0, 10, &rcPVTInterval};

static const std::uint8_t cmds_tabInterface[] = {249, 0};
static const MibTabDescriptor desc_tabInterface = {"      \"<Interface> Interface\"", cmds_tabInterface};
static const std::uint8_t cmds_tabCapabilities[] = {250, 0};
static const MibTabDescriptor desc_tabCapabilities = {"      \"<Capabilities> Capabilities\"", cmds_tabCapabilities};
static const MibSectionDescriptor desc_fileConfiguration = {"NAVKIT", "navkit", "file",
    "--    G  <Configuration...> \"Configuration\""};

static const MibCommandDescriptor desc_ccfCopyConfigFile = {MIB_COMMAND_EXECUTE, "--    ~E <CopyConfigFile> \"CopyConfigFile\""};
static const MibEnumEntry values_ccfSource[] = {
    {1, "Current", 0, 0},
    {10, "RxDefault", 0, 0},
    {0, "", 0, 0}};

static const MibEnumDescriptor desc_ccfSource = {
    {MIB_TYPE_RC_ENUM, " , Source", "", "      \"Source\"", MIB_ACCESS_READ_CREATE, MibCb_copyConfig, MIB_STATUS_CURRENT, 1},
    values_ccfSource, 1, &ccfSource};

static const MibEnumEntry values_ccfTarget[] = {
    {1, "Current", 0, 0},
    {0, "", 0, 0}};

static const MibEnumDescriptor desc_ccfTarget = {
    {MIB_TYPE_RC_ENUM, " , Target", "", "      \"Target\"", MIB_ACCESS_READ_CREATE, MibCb_copyConfig, MIB_STATUS_CURRENT, 1},
    values_ccfTarget, 1, &ccfTarget};


// ---------------------------------------------------------------------------
// Objects: {section, command, argument, row marker, name, set, get, descriptor}

static const MibObject objectsCommunication[] = {
    {1, 0, 0, 0, "ioSelection", nullptr, nullptr, &desc_ioSelection},
    {1, 10, 0, 0, "dioDataInOut", nullptr, nullptr, &desc_dioDataInOut},
    {1, 10, 1, 0xFF, "dioCd", nullptr, Mib_getEnum, &desc_dioCd},
    {1, 10, 2, 0xFF, "dioInput", Mib_setEnum, Mib_getEnum, &desc_dioInput},
    {1, 10, 3, 0xFF, "dioOutput", Mib_setBits, Mib_getBits, &desc_dioOutput},
    {1, 10, 4, 0xFF, "dioShow", nullptr, Mib_getEnum, &desc_dioShow},
    {20, 0, 0, 0, "ioOutput", nullptr, nullptr, &desc_ioOutput},
    {20, 10, 0, 0, "sgpQBNGroups", nullptr, nullptr, &desc_sgpQBNGroups},
    {20, 10, 1, 0xFF, "sgpGroup", nullptr, Mib_getEnum, &desc_sgpGroup},
    {20, 10, 2, 0xFF, "sgpMessages", Mib_setBits, Mib_getBits, &desc_sgpMessages},
    {20, 20, 0, 0, "soQBNOutput", nullptr, nullptr, &desc_soQBNOutput},
    {20, 20, 1, 0xFF, "soStream", nullptr, Mib_getEnum, &desc_soStream},
    {20, 20, 2, 0xFF, "soCd", Mib_setEnum, Mib_getEnum, &desc_soCd},
    {20, 20, 3, 0xFF, "soMessages", Mib_setBits, Mib_getBits, &desc_soMessages},
    {20, 20, 4, 0xFF, "soInterval", Mib_setEnum, Mib_getEnum, &desc_soInterval},
    {20, 29, 0, 0, "socQBNOnce", nullptr, nullptr, &desc_socQBNOnce},
    {20, 29, 1, 0, "socCd", Mib_setEnum, Mib_getEnum, &desc_socCd},
    {20, 29, 2, 0, "socMessages", Mib_setBits, Mib_getBits, &desc_socMessages},
    {20, 255, 1, 0, "subQBNGroups", nullptr, nullptr, &desc_subQBNGroups},
    {20, 255, 2, 0, "subQBNOut", nullptr, nullptr, &desc_subQBNOut},
    {20, 255, 3, 0, "subQBNOutOnce", nullptr, nullptr, &desc_subQBNOutOnce},
    {20, 254, 1, 0, "tabQBNOut", nullptr, nullptr, &desc_tabQBNOut},
    {30, 0, 0, 0, "ioInput", nullptr, nullptr, &desc_ioInput},
    {30, 10, 0, 0, "r2uRTCMv2Usage", nullptr, nullptr, &desc_r2uRTCMv2Usage},
    {30, 10, 1, 0, "r2uMsgUsage", Mib_setBits, Mib_getBits, &desc_r2uMsgUsage},
    {30, 14, 0, 0, "r2cRTCMv2Compatibility", nullptr, nullptr, &desc_r2cRTCMv2Compatibility},
    {30, 14, 1, 0, "r2cPRCType", Mib_setEnum, Mib_getEnum, &desc_r2cPRCType},
    {30, 14, 2, 0, "r2cGLOToD", Mib_setEnum, Mib_getEnum, &desc_r2cGLOToD},
    {30, 14, 3, 0, "r2cRTKVersion", Mib_setEnum, Mib_getEnum, &desc_r2cRTKVersion},
    {30, 20, 0, 0, "r3uRTCMv3Usage", nullptr, nullptr, &desc_r3uRTCMv3Usage},
    {30, 20, 1, 0, "r3uMsgUsage", Mib_setBits, Mib_getBits, &desc_r3uMsgUsage},
    {30, 21, 0, 0, "r3tRTCMv3CRSTransfo", nullptr, nullptr, &desc_r3tRTCMv3CRSTransfo},
    {30, 21, 1, 0, "r3tMode", Mib_setEnum, Mib_getEnum, &desc_r3tMode},
    {30, 21, 2, 0, "r3tTargetName", Mib_setString, Mib_getString, &desc_r3tTargetName},
    {30, 30, 0, 0, "c2uCMRv2Usage", nullptr, nullptr, &desc_c2uCMRv2Usage},
    {30, 30, 1, 0, "c2uMsgUsage", Mib_setBits, Mib_getBits, &desc_c2uMsgUsage},
    {30, 255, 1, 0, "subDiffCorrIn", nullptr, nullptr, &desc_subDiffCorrIn},
    {30, 254, 1, 0, "tabDiffCorrInRTCM2", nullptr, nullptr, &desc_tabDiffCorrInRTCM2},
    {30, 254, 2, 0, "tabDiffCorrInRTCM3", nullptr, nullptr, &desc_tabDiffCorrInRTCM3},
    {30, 254, 3, 0, "tabDiffCorrInCMR2", nullptr, nullptr, &desc_tabDiffCorrInCMR2},
    {0, 0, 0, 0, "", nullptr, nullptr, nullptr},
};
static const MibSectionRecord sectionsCommunication[] = {{&objectsCommunication[0]}, {&objectsCommunication[6]}, {&objectsCommunication[22]}, {nullptr}};

static const MibObject objectsNavigation[] = {
    {20, 0, 0, 0, "navPosMode", nullptr, nullptr, &desc_navPosMode},
    {20, 10, 0, 0, "pmPVTMode", nullptr, nullptr, &desc_pmPVTMode},
    {20, 10, 1, 0, "pmMode", Mib_setEnum, Mib_getEnum, &desc_pmMode},
    {20, 10, 2, 0, "pmRoverMode", Mib_setBits, Mib_getBits, &desc_pmRoverMode},
    {20, 10, 3, 0, "pmRefPos", Mib_setEnum, Mib_getEnum, &desc_pmRefPos},
    {20, 10, 4, 0, "pmVIREO", Mib_setEnum, Mib_getEnum, &desc_pmVIREO},
    {20, 20, 0, 0, "spgStaticPosGeodetic", nullptr, nullptr, &desc_spgStaticPosGeodetic},
    {20, 20, 1, 0xFF, "spgPosition", nullptr, Mib_getEnum, &desc_spgPosition},
    {20, 20, 2, 0xFF, "spgLatitude", Mib_setInt64, Mib_getInt64, &desc_spgLatitude},
    {20, 20, 3, 0xFF, "spgLongitude", Mib_setInt64, Mib_getInt64, &desc_spgLongitude},
    {20, 20, 4, 0xFF, "spgAltitude", Mib_setInt, Mib_getInt, &desc_spgAltitude},
    {20, 20, 5, 0xFF, "spgDatum", Mib_setEnum, Mib_getEnum, &desc_spgDatum},
    {20, 30, 0, 0, "spcStaticPosCartesian", nullptr, nullptr, &desc_spcStaticPosCartesian},
    {20, 30, 1, 0xFF, "spcPosition", nullptr, Mib_getEnum, &desc_spcPosition},
    {20, 30, 2, 0xFF, "spcX", Mib_setInt64, Mib_getInt64, &desc_spcX},
    {20, 30, 3, 0xFF, "spcY", Mib_setInt64, Mib_getInt64, &desc_spcY},
    {20, 30, 4, 0xFF, "spcZ", Mib_setInt64, Mib_getInt64, &desc_spcZ},
    {20, 30, 5, 0xFF, "spcDatum", Mib_setEnum, Mib_getEnum, &desc_spcDatum},
    {20, 40, 0, 0, "sbcSBASCorrections", nullptr, nullptr, &desc_sbcSBASCorrections},
    {20, 40, 1, 0, "sbcSatellite", Mib_setEnum, Mib_getEnum, &desc_sbcSatellite},
    {20, 40, 2, 0, "sbcSISMode", Mib_setEnum, Mib_getEnum, &desc_sbcSISMode},
    {20, 40, 3, 0, "sbcNavMode", Mib_setEnum, Mib_getEnum, &desc_sbcNavMode},
    {20, 40, 4, 0, "sbcDO229Version", Mib_setEnum, Mib_getEnum, &desc_sbcDO229Version},
    {20, 50, 0, 0, "dcuDiffCorrUsage", nullptr, nullptr, &desc_dcuDiffCorrUsage},
    {20, 50, 1, 0, "dcuMode", Mib_setEnum, Mib_getEnum, &desc_dcuMode},
    {20, 50, 2, 0, "dcuMaxAge", Mib_setInt, Mib_getInt, &desc_dcuMaxAge},
    {20, 50, 3, 0, "dcuBaseSelection", Mib_setEnum, Mib_getEnum, &desc_dcuBaseSelection},
    {20, 50, 4, 0, "dcuBaseID", Mib_setInt, Mib_getInt, &desc_dcuBaseID},
    {20, 50, 5, 0, "dcuMovingBase", Mib_setEnum, Mib_getEnum, &desc_dcuMovingBase},
    {20, 50, 6, 0, "dcuMaxBase", Mib_setInt, Mib_getInt, &desc_dcuMaxBase},
    {20, 50, 7, 0, "dcuMaxBaseline", Mib_setInt, Mib_getInt, &desc_dcuMaxBaseline},
    {20, 51, 0, 0, "dcaDiffCorrMaxAge", nullptr, nullptr, &desc_dcaDiffCorrMaxAge},
    {20, 51, 1, 0, "dcaDGPSCorr", Mib_setInt, Mib_getInt, &desc_dcaDGPSCorr},
    {20, 51, 2, 0, "dcaRTKCorr", Mib_setInt, Mib_getInt, &desc_dcaRTKCorr},
    {20, 51, 3, 0, "dcaPPPCorr", Mib_setInt, Mib_getInt, &desc_dcaPPPCorr},
    {20, 51, 4, 0, "dcaIono", Mib_setInt, Mib_getInt, &desc_dcaIono},
    {20, 53, 0, 0, "nrcNetworkRTKConfig", nullptr, nullptr, &desc_nrcNetworkRTKConfig},
    {20, 53, 1, 0, "nrcNetworkType", Mib_setEnum, Mib_getEnum, &desc_nrcNetworkType},
    {20, 56, 0, 0, "lpcZEMRAPPPConfig", nullptr, nullptr, &desc_lpcZEMRAPPPConfig},
    {20, 56, 1, 0, "lpcSource", Mib_setEnum, Mib_getEnum, &desc_lpcSource},
    {20, 57, 0, 0, "pasPPPAutoSeed", nullptr, nullptr, &desc_pasPPPAutoSeed},
    {20, 57, 1, 0, "pasMode", Mib_setBits, Mib_getBits, &desc_pasMode},
    {20, 58, 0, 0, "pdoPPPDatumOffset", nullptr, nullptr, &desc_pdoPPPDatumOffset},
    {20, 58, 1, 0, "pdoMode", Mib_setEnum, Mib_getEnum, &desc_pdoMode},
    {20, 58, 2, 0, "pdoDX", Mib_setInt, Mib_getInt, &desc_pdoDX},
    {20, 58, 3, 0, "pdoDY", Mib_setInt, Mib_getInt, &desc_pdoDY},
    {20, 58, 4, 0, "pdoDZ", Mib_setInt, Mib_getInt, &desc_pdoDZ},
    {20, 70, 0, 0, "gaGNSSAttitude", nullptr, nullptr, &desc_gaGNSSAttitude},
    {20, 70, 1, 0, "gaSource", Mib_setEnum, Mib_getEnum, &desc_gaSource},
    {20, 70, 2, 0, "gaMultiAntennaMode", Mib_setBits, Mib_getBits, &desc_gaMultiAntennaMode},
    {20, 75, 0, 0, "alAntennaLocation", nullptr, nullptr, &desc_alAntennaLocation},
    {20, 75, 1, 0xFF, "alAntenna", nullptr, Mib_getEnum, &desc_alAntenna},
    {20, 75, 2, 0xFF, "alMode", Mib_setEnum, Mib_getEnum, &desc_alMode},
    {20, 75, 3, 0xFF, "alDeltaX", Mib_setInt, Mib_getInt, &desc_alDeltaX},
    {20, 75, 4, 0xFF, "alDeltaY", Mib_setInt, Mib_getInt, &desc_alDeltaY},
    {20, 75, 5, 0xFF, "alDeltaZ", Mib_setInt, Mib_getInt, &desc_alDeltaZ},
    {20, 81, 0, 0, "toAttitudeOffset", nullptr, nullptr, &desc_toAttitudeOffset},
    {20, 81, 1, 0, "toHeading", Mib_setInt, Mib_getInt, &desc_toHeading},
    {20, 81, 2, 0, "toPitch", Mib_setInt, Mib_getInt, &desc_toPitch},
    {20, 254, 1, 0, "tabPVTMode", nullptr, nullptr, &desc_tabPVTMode},
    {20, 254, 2, 0, "tabSBAS", nullptr, nullptr, &desc_tabSBAS},
    {20, 254, 3, 0, "tabDiffCorr", nullptr, nullptr, &desc_tabDiffCorr},
    {20, 254, 4, 0, "tabAttitude", nullptr, nullptr, &desc_tabAttitude},
    {30, 0, 0, 0, "navRecOp", nullptr, nullptr, &desc_navRecOp},
    {30, 50, 0, 0, "emElevationMask", nullptr, nullptr, &desc_emElevationMask},
    {30, 50, 1, 0xFF, "emEngine", nullptr, Mib_getEnum, &desc_emEngine},
    {30, 50, 2, 0xFF, "emMask", Mib_setInt, Mib_getInt, &desc_emMask},
    {30, 57, 0, 0, "hmHealthMask", nullptr, nullptr, &desc_hmHealthMask},
    {30, 57, 1, 0xFF, "hmEngine", nullptr, Mib_getEnum, &desc_hmEngine},
    {30, 57, 2, 0xFF, "hmMask", Mib_setEnum, Mib_getEnum, &desc_hmMask},
    {30, 70, 0, 0, "imIonosphereModel", nullptr, nullptr, &desc_imIonosphereModel},
    {30, 70, 1, 0, "imModel", Mib_setEnum, Mib_getEnum, &desc_imModel},
    {30, 80, 0, 0, "tmTroposphereModel", nullptr, nullptr, &desc_tmTroposphereModel},
    {30, 80, 1, 0, "tmZenithModel", Mib_setEnum, Mib_getEnum, &desc_tmZenithModel},
    {30, 80, 2, 0, "tmMappingModel", Mib_setEnum, Mib_getEnum, &desc_tmMappingModel},
    {30, 85, 0, 0, "tpTroposphereParameters", nullptr, nullptr, &desc_tpTroposphereParameters},
    {30, 85, 1, 0, "tpTemperature", Mib_setInt, Mib_getInt, &desc_tpTemperature},
    {30, 85, 2, 0, "tpPressure", Mib_setInt, Mib_getInt, &desc_tpPressure},
    {30, 85, 3, 0, "tpHumidity", Mib_setInt, Mib_getInt, &desc_tpHumidity},
    {30, 90, 0, 0, "rdReceiverDynamics", nullptr, nullptr, &desc_rdReceiverDynamics},
    {30, 90, 1, 0, "rdLevel", Mib_setEnum, Mib_getEnum, &desc_rdLevel},
    {30, 90, 2, 0, "rdMotion", Mib_setEnum, Mib_getEnum, &desc_rdMotion},
    {30, 100, 0, 0, "guGeoidUndulation", nullptr, nullptr, &desc_guGeoidUndulation},
    {30, 100, 1, 0, "guMode", Mib_setEnum, Mib_getEnum, &desc_guMode},
    {30, 100, 2, 0, "guUndulation", Mib_setInt, Mib_getInt, &desc_guUndulation},
    {30, 120, 0, 0, "rlRAIMLevels", nullptr, nullptr, &desc_rlRAIMLevels},
    {30, 120, 1, 0, "rlMode", Mib_setEnum, Mib_getEnum, &desc_rlMode},
    {30, 120, 2, 0, "rlPfa", Mib_setInt, Mib_getInt, &desc_rlPfa},
    {30, 120, 3, 0, "rlPmd", Mib_setInt, Mib_getInt, &desc_rlPmd},
    {30, 120, 4, 0, "rlReliability", Mib_setInt, Mib_getInt, &desc_rlReliability},
    {30, 130, 0, 0, "frFixReliability", nullptr, nullptr, &desc_frFixReliability},
    {30, 130, 1, 0xFF, "frEngine", nullptr, Mib_getEnum, &desc_frEngine},
    {30, 130, 2, 0xFF, "frSearchVolume", Mib_setInt, Mib_getInt, &desc_frSearchVolume},
    {30, 130, 3, 0xFF, "frRatio", Mib_setInt, Mib_getInt, &desc_frRatio},
    {30, 140, 0, 0, "gdGeodeticDatum", nullptr, nullptr, &desc_gdGeodeticDatum},
    {30, 140, 1, 0, "gdTargetDatum", Mib_setEnum, Mib_getEnum, &desc_gdTargetDatum},
    {30, 145, 0, 0, "udUserDatum", nullptr, nullptr, &desc_udUserDatum},
    {30, 145, 1, 0xFF, "udDatum", nullptr, Mib_getEnum, &desc_udDatum},
    {30, 145, 2, 0xFF, "udTx", Mib_setInt, Mib_getInt, &desc_udTx},
    {30, 145, 3, 0xFF, "udTy", Mib_setInt, Mib_getInt, &desc_udTy},
    {30, 145, 4, 0xFF, "udTz", Mib_setInt, Mib_getInt, &desc_udTz},
    {30, 145, 5, 0xFF, "udRx", Mib_setInt, Mib_getInt, &desc_udRx},
    {30, 145, 6, 0xFF, "udRy", Mib_setInt, Mib_getInt, &desc_udRy},
    {30, 145, 7, 0xFF, "udRz", Mib_setInt, Mib_getInt, &desc_udRz},
    {30, 145, 8, 0xFF, "udD", Mib_setInt, Mib_getInt, &desc_udD},
    {30, 146, 0, 0, "udvUserDatumVel", nullptr, nullptr, &desc_udvUserDatumVel},
    {30, 146, 1, 0xFF, "udvDatum", nullptr, Mib_getEnum, &desc_udvDatum},
    {30, 146, 2, 0xFF, "udvTxVel", Mib_setInt, Mib_getInt, &desc_udvTxVel},
    {30, 146, 3, 0xFF, "udvTyVel", Mib_setInt, Mib_getInt, &desc_udvTyVel},
    {30, 146, 4, 0xFF, "udvTzVel", Mib_setInt, Mib_getInt, &desc_udvTzVel},
    {30, 146, 5, 0xFF, "udvRxVel", Mib_setInt, Mib_getInt, &desc_udvRxVel},
    {30, 146, 6, 0xFF, "udvRyVel", Mib_setInt, Mib_getInt, &desc_udvRyVel},
    {30, 146, 7, 0xFF, "udvRzVel", Mib_setInt, Mib_getInt, &desc_udvRzVel},
    {30, 146, 8, 0xFF, "udvDVel", Mib_setInt, Mib_getInt, &desc_udvDVel},
    {30, 146, 9, 0xFF, "udvRefYear", Mib_setInt, Mib_getInt, &desc_udvRefYear},
    {30, 147, 0, 0, "ueUserEllipsoid", nullptr, nullptr, &desc_ueUserEllipsoid},
    {30, 147, 1, 0xFF, "ueDatum", nullptr, Mib_getEnum, &desc_ueDatum},
    {30, 147, 2, 0xFF, "ueA", Mib_setInt64, Mib_getInt64, &desc_ueA},
    {30, 147, 3, 0xFF, "ueInvf", Mib_setInt64, Mib_getInt64, &desc_ueInvf},
    {30, 150, 0, 0, "tsTimingSystem", nullptr, nullptr, &desc_tsTimingSystem},
    {30, 150, 1, 0, "tsSystem", Mib_setEnum, Mib_getEnum, &desc_tsSystem},
    {30, 255, 1, 0, "subTrackPos-RO", nullptr, nullptr, &desc_subTrackPos_RO},
    {30, 255, 2, 0, "subPosition-RO", nullptr, nullptr, &desc_subPosition_RO},
    {30, 255, 3, 0, "subTiming-RO", nullptr, nullptr, &desc_subTiming_RO},
    {30, 254, 1, 0, "tabAtmosphere-RO-POS", nullptr, nullptr, &desc_tabAtmosphere_RO_POS},
    {30, 254, 2, 0, "tabMotion-RO-POS", nullptr, nullptr, &desc_tabMotion_RO_POS},
    {30, 254, 3, 0, "tabEarth-Models-RO-POS", nullptr, nullptr, &desc_tabEarth_Models_RO_POS},
    {30, 254, 4, 0, "tabIntegrity-RO-POS", nullptr, nullptr, &desc_tabIntegrity_RO_POS},
    {30, 254, 5, 0, "tabAmbiguities-RO-POS", nullptr, nullptr, &desc_tabAmbiguities_RO_POS},
    {30, 254, 6, 0, "tabDatum-RO-POS", nullptr, nullptr, &desc_tabDatum_RO_POS},
    {50, 0, 0, 0, "navRecInit", nullptr, nullptr, &desc_navRecInit},
    {50, 25, 0, 0, "pssPPPSetSeedGeod", nullptr, nullptr, &desc_pssPPPSetSeedGeod},
    {50, 25, 1, 0, "pssLatitude", Mib_setInt64, Mib_getInt64, &desc_pssLatitude},
    {50, 25, 2, 0, "pssLongitude", Mib_setInt64, Mib_getInt64, &desc_pssLongitude},
    {50, 25, 3, 0, "pssAltitude", Mib_setInt, Mib_getInt, &desc_pssAltitude},
    {50, 25, 4, 0, "pssDatum", Mib_setEnum, Mib_getEnum, &desc_pssDatum},
    {50, 40, 0, 0, "rnfResetNavFilter", nullptr, nullptr, &desc_rnfResetNavFilter},
    {50, 40, 1, 0, "rnfLevel", Mib_setBits, Mib_getBits, &desc_rnfLevel},
    {50, 255, 1, 0, "subPPPSetSeed", nullptr, nullptr, &desc_subPPPSetSeed},
    {50, 255, 2, 0, "subResetNavFilt", nullptr, nullptr, &desc_subResetNavFilt},
    {60, 0, 0, 0, "navSetup", nullptr, nullptr, &desc_navSetup},
    {60, 10, 0, 0, "aoAntennaOffset", nullptr, nullptr, &desc_aoAntennaOffset},
    {60, 10, 1, 0xFF, "aoAntenna", nullptr, Mib_getEnum, &desc_aoAntenna},
    {60, 10, 2, 0xFF, "aoDeltaE", Mib_setInt, Mib_getInt, &desc_aoDeltaE},
    {60, 10, 3, 0xFF, "aoDeltaN", Mib_setInt, Mib_getInt, &desc_aoDeltaN},
    {60, 10, 4, 0xFF, "aoDeltaU", Mib_setInt, Mib_getInt, &desc_aoDeltaU},
    {60, 10, 5, 0xFF, "aoType", Mib_setString, Mib_getString, &desc_aoType},
    {60, 10, 6, 0xFF, "aoSerialNr", Mib_setString, Mib_getString, &desc_aoSerialNr},
    {60, 10, 7, 0xFF, "aoSetupID", Mib_setInt, Mib_getInt, &desc_aoSetupID},
    {60, 20, 0, 0, "mpMarkerParameters", nullptr, nullptr, &desc_mpMarkerParameters},
    {60, 20, 1, 0, "mpMarkerName", Mib_setString, Mib_getString, &desc_mpMarkerName},
    {60, 20, 2, 0, "mpMarkerNumber", Mib_setString, Mib_getString, &desc_mpMarkerNumber},
    {60, 20, 3, 0, "mpMarkerType", Mib_setString, Mib_getString, &desc_mpMarkerType},
    {60, 20, 4, 0, "mpStationCode", Mib_setString, Mib_getString, &desc_mpStationCode},
    {60, 20, 5, 0, "mpMonumentIdx", Mib_setInt, Mib_getInt, &desc_mpMonumentIdx},
    {60, 20, 6, 0, "mpReceiverIdx", Mib_setInt, Mib_getInt, &desc_mpReceiverIdx},
    {60, 20, 7, 0, "mpCountryCode", Mib_setString, Mib_getString, &desc_mpCountryCode},
    {60, 30, 0, 0, "opObserverParameters", nullptr, nullptr, &desc_opObserverParameters},
    {60, 30, 1, 0, "opObserver", Mib_setString, Mib_getString, &desc_opObserver},
    {60, 30, 2, 0, "opAgency", Mib_setString, Mib_getString, &desc_opAgency},
    {60, 40, 0, 0, "ocObserverComment", nullptr, nullptr, &desc_ocObserverComment},
    {60, 40, 1, 0, "ocComment", Mib_setString, Mib_getString, &desc_ocComment},
    {60, 254, 1, 0, "tabAntennaInfo", nullptr, nullptr, &desc_tabAntennaInfo},
    {60, 254, 2, 0, "tabStationInfo", nullptr, nullptr, &desc_tabStationInfo},
    {200, 0, 0, 0, "navAdvanced", nullptr, nullptr, &desc_navAdvanced},
    {200, 45, 0, 0, "suSatelliteUsage", nullptr, nullptr, &desc_suSatelliteUsage},
    {200, 45, 1, 0, "suSatellite", Mib_setBits, Mib_getBits, &desc_suSatellite},
    {200, 50, 0, 0, "nuSignalUsage", nullptr, nullptr, &desc_nuSignalUsage},
    {200, 50, 1, 0, "nuPVT", Mib_setBits, Mib_getBits, &desc_nuPVT},
    {200, 50, 2, 0, "nuNavData", Mib_setBits, Mib_getBits, &desc_nuNavData},
    {200, 60, 0, 0, "bcpBaseCPB", nullptr, nullptr, &desc_bcpBaseCPB},
    {200, 60, 1, 0, "bcpMode", Mib_setEnum, Mib_getEnum, &desc_bcpMode},
    {200, 60, 2, 0, "bcpL1CPB", Mib_setInt, Mib_getInt, &desc_bcpL1CPB},
    {200, 60, 3, 0, "bcpL2CPB", Mib_setInt, Mib_getInt, &desc_bcpL2CPB},
    {200, 255, 1, 0, "subPVT", nullptr, nullptr, &desc_subPVT},
    {200, 254, 1, 0, "tabSatelliteUsage", nullptr, nullptr, &desc_tabSatelliteUsage},
    {200, 254, 2, 0, "tabSignalUsage", nullptr, nullptr, &desc_tabSignalUsage},
    {200, 254, 3, 0, "tabCodePhaseBias", nullptr, nullptr, &desc_tabCodePhaseBias},
    {0, 0, 0, 0, "", nullptr, nullptr, nullptr},
};
static const MibSectionRecord sectionsNavigation[] = {{&objectsNavigation[0]}, {&objectsNavigation[63]}, {&objectsNavigation[130]}, {&objectsNavigation[140]}, {&objectsNavigation[164]}, {nullptr}};

static const MibObject objectsHelp[] = {
    {250, 0, 0, 0, "hlpAbout", nullptr, nullptr, &desc_hlpAbout},
    {250, 249, 0, 0, "riReceiverInterface", nullptr, nullptr, &desc_riReceiverInterface},
    {250, 249, 1, 0xFF, "riItem", nullptr, Mib_getEnum, &desc_riItem},
    {250, 249, 2, 0xFF, "riVersion", nullptr, Mib_getString, &desc_riVersion},
    {250, 250, 0, 0, "rcReceiverCapabilities", nullptr, nullptr, &desc_rcReceiverCapabilities},
    {250, 250, 1, 0, "rcAntennas", nullptr, Mib_getBits, &desc_rcAntennas},
    {250, 250, 2, 0, "rcSignals", nullptr, Mib_getBits, &desc_rcSignals},
    {250, 250, 3, 0, "rcComPorts", nullptr, Mib_getBits, &desc_rcComPorts},
    {250, 250, 4, 0, "rcCapabilities", nullptr, Mib_getBits, &desc_rcCapabilities},
    {250, 250, 5, 0, "rcMeasInterval", nullptr, Mib_getInt, &desc_rcMeasInterval},
    {250, 250, 6, 0, "rcPVTInterval", nullptr, Mib_getInt, &desc_rcPVTInterval},
    {250, 254, 1, 0, "tabInterface", nullptr, nullptr, &desc_tabInterface},
    {250, 254, 2, 0, "tabCapabilities", nullptr, nullptr, &desc_tabCapabilities},
    {0, 0, 0, 0, "", nullptr, nullptr, nullptr},
};
static const MibSectionRecord sectionsHelp[] = {{&objectsHelp[0]}, {nullptr}};

static const MibObject objectsFile[] = {
    {20, 0, 0, 0, "fileConfiguration", nullptr, nullptr, &desc_fileConfiguration},
    {20, 10, 0, 0, "ccfCopyConfigFile", nullptr, nullptr, &desc_ccfCopyConfigFile},
    {20, 10, 1, 0, "ccfSource", Mib_setEnum, Mib_getEnum, &desc_ccfSource},
    {20, 10, 2, 0, "ccfTarget", Mib_setEnum, Mib_getEnum, &desc_ccfTarget},
    {0, 0, 0, 0, "", nullptr, nullptr, nullptr},
};
static const MibSectionRecord sectionsFile[] = {{&objectsFile[0]}, {nullptr}};

const MibGroup mibRoot[] = {
    {1, objectsCommunication, sectionsCommunication},
    {2, objectsNavigation, sectionsNavigation},
    {250, objectsHelp, sectionsHelp},
    {11, objectsFile, sectionsFile},
    {0, nullptr, nullptr},
};
// clang-format on
