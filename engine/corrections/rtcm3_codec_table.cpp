// Tables of the RTCM 3 codec: the record catalogue (kind, name, code
// range), the field tables of the messages built so far in wire order
// (RTCM 10403 section 3: DF002/DF003 header, messages 1005-1008, 1013, 1029,
// 1033 and 1230 with their data fields; widths in bits; the observation,
// MSM, network RTK, ephemeris, 4089 and coordinate-transformation tables
// come from their own headers),
// the dispatch order and the kind guards of the father assertions.
#include <array>
#include <cstddef>
#include <iterator>

#include "engine/corrections/rtcm3_codec.h"
#include "engine/corrections/rtcm3_ephemeris_table.h"
#include "engine/corrections/rtcm3_msm_table.h"
#include "engine/corrections/rtcm3_network_table.h"
#include "engine/corrections/rtcm3_observation_table.h"
#include "engine/corrections/rtcm3_transformation_table.h"

namespace {

using kelcg::Field;

// One row per record kind. Codes are negative and count downwards, so firstCode is the numerically
// larger end and both ends belong to the range: REFSIG_BASIC, -2 to -9, owns eight codes. The
// tables built below from these rows are indexed by kind.
struct CatalogueRow {
    // Used directly as an array index, so it must lie between 1 and kRtcm3KindCount; slot 0 is
    // kept for "NONE".
    std::uint32_t kind;
    const char* word;  // name in the error names
    std::int32_t firstCode;
    // Inclusive, and at or below firstCode; the next row must start at lastCode - 1.
    std::int32_t lastCode;
    bool message;  // a message kind (enable bit, DISABLED code), else a sub-record
};

// Record catalogue: kind, name, first and last error code, message kind.
// Kinds 6-9 only name codes; 55-96 are the MSM types, 97-104 1001-1004 and
// 1009-1012.
constexpr CatalogueRow kCatalogue[] = {
    {1, "REFSIG_BASIC", -2, -9, false},
    {2, "REFSIG_EXTENDED", -10, -13, false},
    {3, "DELTASIG_BASIC", -14, -19, false},
    {4, "DELTASIG_EXTENDED", -20, -22, false},
    {5, "ANNOUNCEMENT", -23, -27, false},
    {6, "ORBIT_CORRECTION", -28, -36, false},
    {7, "CLOCK_CORRECTION", -37, -41, false},
    {8, "SSR_GLONASS_CODE_SPECIFIC_PART", -42, -45, false},
    {9, "SSR_GPS_CODE_SPECIFIC_PART", -46, -49, false},
    {10, "IONOSPHERIC_CORRECTION_DIFFERENCE", -50, -55, false},
    {11, "GEOMETRIC_CORRECTION_DIFFERENCE", -56, -62, false},
    {12, "COMBINED_CORRECTION_DIFFERENCE", -63, -70, false},
    {13, "MSM_SATELLITE_DATA", -71, -82, false},
    {14, "MSM_SIGNAL_DATA", -83, -104, false},
    {15, "MESSAGE_TYPE_1005", -105, -124, true},
    {16, "MESSAGE_TYPE_1006", -125, -145, true},
    {17, "MESSAGE_TYPE_1007", -146, -158, true},
    {18, "MESSAGE_TYPE_1008", -159, -174, true},
    {19, "MESSAGE_TYPE_1014", -175, -190, true},
    {20, "MESSAGE_TYPE_1019", -191, -228, true},
    {21, "MESSAGE_TYPE_1020", -229, -286, true},
    {22, "MESSAGE_TYPE_1021", -287, -323, true},
    {23, "MESSAGE_TYPE_1022", -324, -363, true},
    {24, "LLH_RESIDUAL", -364, -368, false},
    {25, "ENU_RESIDUAL", -369, -373, false},
    {26, "MESSAGE_TYPE_1025", -374, -388, true},
    {27, "MESSAGE_TYPE_1026", -389, -404, true},
    {28, "MESSAGE_TYPE_1027", -405, -422, true},
    {29, "MESSAGE_TYPE_1029", -423, -437, true},
    {30, "MESSAGE_TYPE_1032", -438, -451, true},
    {31, "NETWORK_RTK_RESIDUAL", -452, -459, false},
    {32, "MESSAGE_TYPE_1033", -460, -484, true},
    {33, "MESSAGE_TYPE_1042", -485, -520, true},
    {34, "MESSAGE_TYPE_1044", -521, -557, true},
    {35, "MESSAGE_TYPE_1045", -558, -593, true},
    {36, "MESSAGE_TYPE_1046", -594, -632, true},
    {37, "MESSAGE_TYPE_1230", -633, -648, true},
    {38, "VIREO_1", -649, -671, true},
    {39, "VIREO_2", -672, -701, true},
    {40, "BASIC_1", -702, -703, false},
    {41, "EXTENDED_1", -704, -706, false},
    {42, "BASIC_2", -707, -709, false},
    {43, "EXTENDED_2", -710, -712, false},
    {44, "MESSAGE_TYPE_1013", -713, -727, true},
    {45, "MESSAGE_TYPE_1015", -728, -744, true},
    {46, "MESSAGE_TYPE_1016", -745, -761, true},
    {47, "MESSAGE_TYPE_1017", -762, -778, true},
    {48, "MESSAGE_TYPE_1023", -779, -803, true},
    {49, "MESSAGE_TYPE_1024", -804, -827, true},
    {50, "MESSAGE_TYPE_1030", -828, -841, true},
    {51, "MESSAGE_TYPE_1031", -842, -855, true},
    {52, "MESSAGE_TYPE_1037", -856, -872, true},
    {53, "MESSAGE_TYPE_1038", -873, -889, true},
    {54, "MESSAGE_TYPE_1039", -890, -906, true},
    {55, "MESSAGE_TYPE_1071", -907, -929, true},
    {56, "MESSAGE_TYPE_1072", -930, -952, true},
    {57, "MESSAGE_TYPE_1073", -953, -975, true},
    {58, "MESSAGE_TYPE_1074", -976, -998, true},
    {59, "MESSAGE_TYPE_1075", -999, -1021, true},
    {60, "MESSAGE_TYPE_1076", -1022, -1044, true},
    {61, "MESSAGE_TYPE_1077", -1045, -1067, true},
    {62, "MESSAGE_TYPE_1081", -1068, -1090, true},
    {63, "MESSAGE_TYPE_1082", -1091, -1113, true},
    {64, "MESSAGE_TYPE_1083", -1114, -1136, true},
    {65, "MESSAGE_TYPE_1084", -1137, -1159, true},
    {66, "MESSAGE_TYPE_1085", -1160, -1182, true},
    {67, "MESSAGE_TYPE_1086", -1183, -1205, true},
    {68, "MESSAGE_TYPE_1087", -1206, -1228, true},
    {69, "MESSAGE_TYPE_1091", -1229, -1251, true},
    {70, "MESSAGE_TYPE_1092", -1252, -1274, true},
    {71, "MESSAGE_TYPE_1093", -1275, -1297, true},
    {72, "MESSAGE_TYPE_1094", -1298, -1320, true},
    {73, "MESSAGE_TYPE_1095", -1321, -1343, true},
    {74, "MESSAGE_TYPE_1096", -1344, -1366, true},
    {75, "MESSAGE_TYPE_1097", -1367, -1389, true},
    {76, "MESSAGE_TYPE_1101", -1390, -1412, true},
    {77, "MESSAGE_TYPE_1102", -1413, -1435, true},
    {78, "MESSAGE_TYPE_1103", -1436, -1458, true},
    {79, "MESSAGE_TYPE_1104", -1459, -1481, true},
    {80, "MESSAGE_TYPE_1105", -1482, -1504, true},
    {81, "MESSAGE_TYPE_1106", -1505, -1527, true},
    {82, "MESSAGE_TYPE_1107", -1528, -1550, true},
    {83, "MESSAGE_TYPE_1111", -1551, -1573, true},
    {84, "MESSAGE_TYPE_1112", -1574, -1596, true},
    {85, "MESSAGE_TYPE_1113", -1597, -1619, true},
    {86, "MESSAGE_TYPE_1114", -1620, -1642, true},
    {87, "MESSAGE_TYPE_1115", -1643, -1665, true},
    {88, "MESSAGE_TYPE_1116", -1666, -1688, true},
    {89, "MESSAGE_TYPE_1117", -1689, -1711, true},
    {90, "MESSAGE_TYPE_1121", -1712, -1734, true},
    {91, "MESSAGE_TYPE_1122", -1735, -1757, true},
    {92, "MESSAGE_TYPE_1123", -1758, -1780, true},
    {93, "MESSAGE_TYPE_1124", -1781, -1803, true},
    {94, "MESSAGE_TYPE_1125", -1804, -1826, true},
    {95, "MESSAGE_TYPE_1126", -1827, -1849, true},
    {96, "MESSAGE_TYPE_1127", -1850, -1872, true},
    {97, "MESSAGE_TYPE_1001", -1873, -1888, true},
    {98, "MESSAGE_TYPE_1002", -1889, -1904, true},
    {99, "MESSAGE_TYPE_1003", -1905, -1920, true},
    {100, "MESSAGE_TYPE_1004", -1921, -1936, true},
    {101, "MESSAGE_TYPE_1009", -1937, -1952, true},
    {102, "MESSAGE_TYPE_1010", -1953, -1968, true},
    {103, "MESSAGE_TYPE_1011", -1969, -1984, true},
    {104, "MESSAGE_TYPE_1012", -1985, -2000, true},
};
// The tables indexed by kind have kRtcm3KindCount + 1 slots. Slot 0 is no catalogue kind, so the
// 104 rows fill slots 1 to 104.
static_assert(std::size(kCatalogue) == kRtcm3KindCount);

constexpr std::uint8_t kPreamble = 0xD3;  // RTCM 10403 transport layer

// Frame header (preamble, reserved, length, DF002) and DF003; the message
// number is preset to the decoder's own.
template <class M>
constexpr std::array<Field, 5> header(unsigned number) {
    // The first three fields take 8 + 6 + 10 = 24 bits, which puts the message number at bit 24
    // and the station id at bit 36. kTypeBitOffset relies on this layout, so a width changed here
    // has to be changed there too.
    return {KELCG_UNSIGNED(M, PREAMBLE, 8).withPreset(kPreamble),
            KELCG_UNSIGNED(M, RESERVED, 6).withPreset(0), KELCG_UNSIGNED(M, MESSAGE_LENGTH, 10).withPreset(0),
            KELCG_UNSIGNED(M, MESSAGE_NUMBER, 12).withPreset(number),
            KELCG_UNSIGNED(M, REFERENCE_STATION_ID, 12)};
}

// CRC-24Q bytes after the padding to the next byte boundary.
template <class M>
constexpr std::array<Field, 1> crc() {
    // An array of one, so that join can append it to field lists of any length.
    return {KELCG_CHECK_BYTES(M, CRC)};
}

// DF021-DF027, DF141, DF142, DF364.
template <class M>
constexpr std::array<Field, 11> arp() {
    // These fields add up to 128 bits. With the 48 bits of header() the data of a 1005 ends at bit
    // 176, a byte boundary, so no padding comes before its CRC.
    return {KELCG_UNSIGNED(M, ITRF_REALIZATION_YEAR, 6),
            KELCG_UNSIGNED(M, GPS_INDICATOR, 1),
            KELCG_UNSIGNED(M, GLONASS_INDICATOR, 1),
            KELCG_UNSIGNED(M, GALILEO_INDICATOR, 1),
            KELCG_UNSIGNED(M, REFERENCE_STATION_INDICATOR, 1),
            KELCG_SIGNED(M, ECEF_X, 38),
            KELCG_UNSIGNED(M, SINGLE_RECEIVER_OSCILLATOR_INDICATOR, 1),
            KELCG_UNSIGNED(M, RESERVED1, 1).withPreset(0),
            KELCG_SIGNED(M, ECEF_Y, 38),
            KELCG_UNSIGNED(M, QUARTER_CYCLE_INDICATOR, 2),
            KELCG_SIGNED(M, ECEF_Z, 38)};
}

// An 8-bit counter (preset 0) and the characters it counts (DF029/DF030,
// DF032/DF033, DF227-DF232).
#define RTCM3_STRING(M, counter, characters)     \
    KELCG_UNSIGNED(M, counter, 8).withPreset(0), \
        kelcg::counted(KELCG_TEXT(M, characters), KELCG_VALUE(M, counter))

// Three fields although only two entries are written: RTCM3_STRING expands to the counter and its
// characters. Any array that uses the macro must count each use twice.
template <class M>
constexpr std::array<Field, 3> antennaDescriptor() {
    // The setup id comes after text of variable length, so its bit position depends on the counter
    // N: with N = 5 it starts 8 + 40 = 48 bits after the counter.
    return {RTCM3_STRING(M, N, ANTENNA_DESCRIPTOR), KELCG_UNSIGNED(M, ANTENNA_SETUP_ID, 8)};
}

template <class M>
constexpr std::array<Field, 2> antennaSerial() {
    // The first M is the template parameter, the message struct. The second is the member called M
    // of that struct, which holds the number of serial number characters.
    return {RTCM3_STRING(M, M, ANTENNA_SERIAL_NUMBER)};
}

using M1005 = RTCM3_MT1005;
using M1006 = RTCM3_MT1006;
using M1007 = RTCM3_MT1007;
using M1008 = RTCM3_MT1008;
using M1013 = RTCM3_MT1013;
using M1029 = RTCM3_MT1029;
using M1033 = RTCM3_MT1033;
using M1230 = RTCM3_MT1230;
using Announcement = RTCM3_Announcement;

// 5 + 11 + 1 = 17 fields, while the catalogue gives 1005 the 20 codes -105 to -124. A range is
// therefore wider than the field list, and codeCount has to account for the difference.
constexpr auto k1005 = kelcg::join(header<M1005>(1005), arp<M1005>(), crc<M1005>());
// The layout of 1005 with one 16-bit field put in before the CRC. That one field costs one code:
// the range of 1006 holds 21 codes against 20.
constexpr auto k1006 = kelcg::join(header<M1006>(1006), arp<M1006>(),
                                   std::array<Field, 1>{KELCG_UNSIGNED(M1006, HEIGHT, 16)}, crc<M1006>());
// 9 fields and 13 codes, a surplus of four where 1005 has three: the counted text takes one code
// more than a plain field. Adding a string to a message thus widens its range by three, two for
// the fields and one for the count.
constexpr auto k1007 = kelcg::join(header<M1007>(1007), antennaDescriptor<M1007>(), crc<M1007>());
// Both strings bring their own counter, so 11 fields need 16 codes, -159 to -174.
constexpr auto k1008 =
    kelcg::join(header<M1008>(1008), antennaDescriptor<M1008>(), antennaSerial<M1008>(), crc<M1008>());
// Begins like 1008 and adds three more strings. Each counter stands directly before its
// characters, because a reader must know the count before it can tell where the next field starts.
// With a count of 0 a string shrinks to its 8-bit counter.
constexpr auto k1033 = kelcg::join(header<M1033>(1033), antennaDescriptor<M1033>(), antennaSerial<M1033>(),
                                   std::array<Field, 6>{RTCM3_STRING(M1033, I, RECEIVER_DESCRIPTOR),
                                                        RTCM3_STRING(M1033, J, RECEIVER_FIRMWARE_VERSION),
                                                        RTCM3_STRING(M1033, K, RECEIVER_SERIAL_NUMBER)},
                                   crc<M1033>());

// DF055-DF057.
constexpr std::array<Field, 3> kAnnouncement = {KELCG_UNSIGNED(Announcement, MESSAGE_ID, 12),
                                                KELCG_UNSIGNED(Announcement, SYNC_FLAG, 1),
                                                KELCG_UNSIGNED(Announcement, TRANSMISSION_INTERVAL, 16)};

// DF051-DF054, then one announcement per announced message.
constexpr auto k1013 = kelcg::join(
    header<M1013>(1013),
    std::array<Field, 5>{KELCG_UNSIGNED(M1013, MJD_NUMBER, 16), KELCG_UNSIGNED(M1013, SECONDS_OF_DAY, 17),
                         KELCG_UNSIGNED(M1013, NO_OF_ANNOUNCEMENTS, 5).withPreset(0),
                         KELCG_UNSIGNED(M1013, LEAP_SECONDS, 8),
                         kelcg::counted(KELCG_RECORD(M1013, ANNOUNCEMENTS, RTCM3_ANNOUNCEMENT),
                                        KELCG_VALUE(M1013, NO_OF_ANNOUNCEMENTS))},
    crc<M1013>());

// DF051, DF052, DF138-DF140.
constexpr auto k1029 = kelcg::join(
    header<M1029>(1029),
    std::array<Field, 5>{KELCG_UNSIGNED(M1029, MJD_NUMBER, 16), KELCG_UNSIGNED(M1029, SECONDS_OF_DAY, 17),
                         KELCG_UNSIGNED(M1029, NUMBER_OF_CHARACTERS_TO_FOLLOW, 7),
                         KELCG_UNSIGNED(M1029, NUMBER_OF_UTF_8_CODE_UNITS, 8).withPreset(0),
                         kelcg::counted(KELCG_UNSIGNED(M1029, UTF_8_CHARACTER_CODE_UNITS, 8),
                                        KELCG_VALUE(M1029, NUMBER_OF_UTF_8_CODE_UNITS))},
    crc<M1029>());

// DF421-DF426: each bias only when its bit of the FDMA signals mask is set.
constexpr kelcg::ValueRef kFdmaSignalsMask = KELCG_VALUE(M1230, GLONASS_FDMA_SIGNALS_MASK);
// The highest of the four mask bits governs the first bias on the wire, and the lower bits follow
// in field order. Mask 0xA (binary 1010) sends L1 C/A and L2 C/A, 32 bits in all, and leaves out
// both P biases.
constexpr kelcg::Condition kL1CaBias = kelcg::anyBit(kFdmaSignalsMask, 0x8);
constexpr kelcg::Condition kL1PBias = kelcg::anyBit(kFdmaSignalsMask, 0x4);
constexpr kelcg::Condition kL2CaBias = kelcg::anyBit(kFdmaSignalsMask, 0x2);
constexpr kelcg::Condition kL2PBias = kelcg::anyBit(kFdmaSignalsMask, 0x1);
// The mask has to come before the four biases, since their conditions read its value. Indicator,
// reserved bits and mask fill one byte, so with mask 0 the CRC follows directly after it. The 16
// codes of the kind are fixed and do not depend on which biases are present.
constexpr auto k1230 =
    kelcg::join(header<M1230>(1230),
                std::array<Field, 7>{KELCG_UNSIGNED(M1230, GLONASS_CODE_PHASE_BIAS_INDICATOR, 1),
                                     KELCG_UNSIGNED(M1230, RESERVED1, 3).withPreset(0),
                                     KELCG_UNSIGNED(M1230, GLONASS_FDMA_SIGNALS_MASK, 4),
                                     KELCG_SIGNED(M1230, GLONASS_L1_C_A_CODE_PHASE_BIAS, 16).when(kL1CaBias),
                                     KELCG_SIGNED(M1230, GLONASS_L1_P_CODE_PHASE_BIAS, 16).when(kL1PBias),
                                     KELCG_SIGNED(M1230, GLONASS_L2_C_A_CODE_PHASE_BIAS, 16).when(kL2CaBias),
                                     KELCG_SIGNED(M1230, GLONASS_L2_P_CODE_PHASE_BIAS, 16).when(kL2PBias)},
                crc<M1230>());

#undef RTCM3_STRING

// 1001-1004, 1009-1012 and the 42 MSM types.
constexpr auto kObservation = rtcm3tables::observationTables(
    [](unsigned n) { return header<rtcm3tables::Observation>(n); }, crc<rtcm3tables::Observation>());
// The MSM messages share one struct, so only the preset number differs between their headers; the
// lambda builds the header for the number it is given. The tables must come out in ascending kind
// order, because records() places them by index.
constexpr auto kMsm =
    rtcm3tables::msmTables([](unsigned n) { return header<rtcm3tables::Msm>(n); }, crc<rtcm3tables::Msm>());

// Kinds 6-9: names of codes only.
constexpr std::array<Field, 7> kSevenNames = {kelcg::nameOnly("FIELD_1"), kelcg::nameOnly("FIELD_2"),
                                              kelcg::nameOnly("FIELD_3"), kelcg::nameOnly("FIELD_4"),
                                              kelcg::nameOnly("FIELD_5"), kelcg::nameOnly("FIELD_6"),
                                              kelcg::nameOnly("FIELD_7")};
// For the clock correction kind. Three names go with a range of five codes, -37 to -41.
constexpr std::array<Field, 3> kThreeNames = {kelcg::nameOnly("FIELD_1"), kelcg::nameOnly("FIELD_2"),
                                              kelcg::nameOnly("FIELD_3")};
// Shared by kinds 8 and 9, which have the same shape: two names and four codes each. The record
// name taken from the catalogue keeps their errors apart.
constexpr std::array<Field, 2> kTwoNames = {kelcg::nameOnly("FIELD_1"), kelcg::nameOnly("FIELD_2")};

// Kinds 0-104: the catalogue's names, the field tables of the records built.
constexpr std::array<kelcg::Record, kRtcm3KindCount + 1> records() {
    std::array<kelcg::Record, kRtcm3KindCount + 1> r{};
    // Kind 0 gets a name and no fields, so a kind can index the array without an offset.
    r[0] = kelcg::Record{"NONE", nullptr, 0};
    // Names come first and for every kind: the set calls below read the name back from the slot. A
    // slot left at this stage has a field count of 0, which catalogueHolds accepts without
    // comparing code counts.
    for (const CatalogueRow& c : kCatalogue) r[c.kind] = kelcg::Record{c.word, nullptr, 0};
    // Replaces a slot with a full record and keeps its catalogue name, so a name is written in one
    // place only. The record refers to the field table instead of owning it, so the tables passed
    // in must have static storage for kRecords to be a constant. A second call for the same kind
    // would replace the first.
    auto set = [&r](std::uint32_t kind, const auto& fields) {
        r[kind] = kelcg::record(r[kind].word, fields);
    };
    set(RTCM3_ANNOUNCEMENT, kAnnouncement);
    set(RTCM3_ORBIT_CORRECTION, kSevenNames);
    set(RTCM3_CLOCK_CORRECTION, kThreeNames);
    set(RTCM3_SSR_GLONASS_CODE_SPECIFIC_PART, kTwoNames);
    set(RTCM3_SSR_GPS_CODE_SPECIFIC_PART, kTwoNames);
    set(RTCM3_MESSAGE_TYPE_1005, k1005);
    set(RTCM3_MESSAGE_TYPE_1006, k1006);
    set(RTCM3_MESSAGE_TYPE_1007, k1007);
    set(RTCM3_MESSAGE_TYPE_1008, k1008);
    set(RTCM3_MESSAGE_TYPE_1029, k1029);
    set(RTCM3_MESSAGE_TYPE_1033, k1033);
    set(RTCM3_MESSAGE_TYPE_1230, k1230);
    set(RTCM3_MESSAGE_TYPE_1013, k1013);
    set(RTCM3_REFSIG_BASIC, rtcm3tables::kRefSigBasic);
    set(RTCM3_REFSIG_EXTENDED, rtcm3tables::kRefSigExtended);
    set(RTCM3_DELTASIG_BASIC, rtcm3tables::kDeltaSigBasic);
    set(RTCM3_DELTASIG_EXTENDED, rtcm3tables::kDeltaSigExtended);
    set(RTCM3_BASIC_1, rtcm3tables::kBasic1);
    set(RTCM3_EXTENDED_1, rtcm3tables::kExtended1);
    set(RTCM3_BASIC_2, rtcm3tables::kBasic2);
    set(RTCM3_EXTENDED_2, rtcm3tables::kExtended2);
    // The field tables carry no kind of their own; position j pairs them with the dispatch entry.
    // Both arrays must keep the same order, since these eight kinds all have ranges of 16 codes
    // and the width cannot tell them apart.
    for (std::size_t j = 0; j < kObservation.size(); ++j)
        set(rtcm3tables::kObservationDispatch[j].kind, kObservation[j]);
    set(RTCM3_MSM_SATELLITE_DATA, rtcm3tables::kMsmSatelliteData);
    set(RTCM3_MSM_SIGNAL_DATA, rtcm3tables::kMsmSignalData);
    // Relies on the MSM kinds being consecutive: k = 0 fills kind 55 (1071) and k = 41 fills kind
    // 96 (1127).
    for (std::size_t k = 0; k < kMsm.size(); ++k) set(RTCM3_MESSAGE_TYPE_1071 + k, kMsm[k]);
    // Network RTK, ephemerides and 4089.
    set(RTCM3_IONOSPHERIC_CORRECTION_DIFFERENCE, rtcm3tables::kIonosphericEntry);
    set(RTCM3_GEOMETRIC_CORRECTION_DIFFERENCE, rtcm3tables::kGeometricEntry);
    set(RTCM3_COMBINED_CORRECTION_DIFFERENCE, rtcm3tables::kCombinedEntry);
    set(RTCM3_NETWORK_RTK_RESIDUAL, rtcm3tables::kResidualEntry);
    set(RTCM3_MESSAGE_TYPE_1014, rtcm3tables::k1014);
    set(RTCM3_MESSAGE_TYPE_1015, rtcm3tables::k1015);
    set(RTCM3_MESSAGE_TYPE_1016, rtcm3tables::k1016);
    set(RTCM3_MESSAGE_TYPE_1017, rtcm3tables::k1017);
    set(RTCM3_MESSAGE_TYPE_1030, rtcm3tables::k1030);
    set(RTCM3_MESSAGE_TYPE_1031, rtcm3tables::k1031);
    set(RTCM3_MESSAGE_TYPE_1032, rtcm3tables::k1032);
    set(RTCM3_MESSAGE_TYPE_1037, rtcm3tables::k1037);
    set(RTCM3_MESSAGE_TYPE_1038, rtcm3tables::k1038);
    set(RTCM3_MESSAGE_TYPE_1039, rtcm3tables::k1039);
    set(RTCM3_MESSAGE_TYPE_1019, rtcm3tables::k1019);
    set(RTCM3_MESSAGE_TYPE_1020, rtcm3tables::k1020);
    set(RTCM3_MESSAGE_TYPE_1042, rtcm3tables::k1042);
    set(RTCM3_MESSAGE_TYPE_1044, rtcm3tables::k1044);
    set(RTCM3_MESSAGE_TYPE_1045, rtcm3tables::k1045);
    set(RTCM3_MESSAGE_TYPE_1046, rtcm3tables::k1046);
    set(RTCM3_VIREO_1, rtcm3tables::kVireo1);
    set(RTCM3_VIREO_2, rtcm3tables::kVireo2);
    // Coordinate transformation.
    set(RTCM3_MESSAGE_TYPE_1021, rtcm3tables::k1021);
    set(RTCM3_MESSAGE_TYPE_1022, rtcm3tables::k1022);
    set(RTCM3_LLH_RESIDUAL, rtcm3tables::kLlhResidual);
    set(RTCM3_ENU_RESIDUAL, rtcm3tables::kEnuResidual);
    set(RTCM3_MESSAGE_TYPE_1023, rtcm3tables::k1023);
    set(RTCM3_MESSAGE_TYPE_1024, rtcm3tables::k1024);
    set(RTCM3_MESSAGE_TYPE_1025, rtcm3tables::k1025);
    set(RTCM3_MESSAGE_TYPE_1026, rtcm3tables::k1026);
    set(RTCM3_MESSAGE_TYPE_1027, rtcm3tables::k1027);
    return r;
}
// Evaluated by the compiler, which lets catalogueHolds check the finished table during the build.
constexpr auto kRecords = records();

// First code of every kind, then the first DISABLED code.
constexpr std::array<std::int32_t, kRtcm3KindCount + 2> firstCodes() {
    // Each range can be read from two neighbouring entries: entry k minus entry k + 1 is the
    // number of codes of kind k. For 1005, kind 15, that is -105 - (-125) = 20. The extra entry at
    // the end gives the last kind a neighbour as well.
    std::array<std::int32_t, kRtcm3KindCount + 2> out{};
    // Same value as kind 1, which makes the range of kind 0 empty.
    out[0] = kCatalogue[0].firstCode;
    for (const CatalogueRow& c : kCatalogue) out[c.kind] = c.firstCode;
    // Takes the last row as the end of all ranges, so rows must stay in code order: -2000 - 1 =
    // -2001.
    out[kRtcm3KindCount + 1] = kCatalogue[kRtcm3KindCount - 1].lastCode - 1;
    return out;
}
constexpr auto kFirstCodes = firstCodes();

// DISABLED code of each message kind, in kind order from -2001; 0 for the others.
constexpr std::array<std::int32_t, kRtcm3KindCount + 1> disabledCodes() {
    // Sub-records keep the 0 from this initialisation; 0 is free as a marker because real codes
    // are negative.
    std::array<std::int32_t, kRtcm3KindCount + 1> out{};
    std::int32_t code = kFirstCodes[kRtcm3KindCount + 1];
    // Codes are handed out by row and sub-records use none up: kind 23 (1022) gets -2009, kinds 24
    // and 25 stay at 0, and kind 26 (1025) gets -2010. Inserting a message row, or changing a
    // message flag, moves the DISABLED codes of all later kinds.
    for (const CatalogueRow& c : kCatalogue)
        if (c.message) out[c.kind] = code--;
    return out;
}
constexpr auto kDisabledCodes = disabledCodes();

// Gives 83 for this catalogue, the 104 rows less 21 sub-records. That equals the number of
// dispatch entries (33 + 42 + 8), as each message kind is dispatched once.
constexpr std::uint16_t messageKindCount() {
    std::uint16_t n = 0;
    // The sum is computed as int, hence the cast back to 16 bits.
    for (const CatalogueRow& c : kCatalogue) n = static_cast<std::uint16_t>(n + (c.message ? 1 : 0));
    return n;
}

// The catalogue's ranges follow each other, and every record built counts
// exactly the codes of its range.
constexpr bool catalogueHolds() {
    // The first range starts right below the CRC error. With a first code of -2, this holds only
    // if RTCM3_ERR_INVALID_CRC is -1.
    std::int32_t next = RTCM3_ERR_INVALID_CRC - 1;
    for (const CatalogueRow& c : kCatalogue) {
        // Rejects gaps, overlaps and rows out of order, and also a range whose ends are swapped. A
        // range of a single code, with both ends equal, is allowed.
        if (c.firstCode != next || c.lastCode > c.firstCode) return false;
        // When an std::array gets fewer initialisers than its size, the rest is value-initialised
        // and still counted in fieldCount. Looking for a null name finds such a tail.
        for (std::uint16_t i = 0; i < kRecords[c.kind].fieldCount; ++i)
            if (kRecords[c.kind].fields[i].name == nullptr) return false;  // a table shorter than its array
        // Both ends belong to the range, hence the + 1: for 1005, -105 - (-124) + 1 = 20 codes. A
        // field added to or removed from a table stops the build here until the catalogue row, and
        // all rows after it, are renumbered.
        if (kRecords[c.kind].fieldCount != 0 &&
            kelcg::codeCount(kRecords[c.kind]) != c.firstCode - c.lastCode + 1)
            return false;
        // After 1005, which ends at -124, the next row has to start at -125.
        next = c.lastCode - 1;
    }
    return true;
}
static_assert(catalogueHolds());
// The DISABLED codes follow the field codes without a gap and the invalid message code comes right
// after them: -2001 - 83 = -2084. A new message kind therefore moves that constant as well.
static_assert(kFirstCodes[kRtcm3KindCount + 1] - messageKindCount() == RTCM3_ERR_INVALID_MESSAGE);

// Message numbers in the order they are tested: ascending kind. 4089 also
// needs its sub-type (KEL_ID).
constexpr std::uint32_t kProprietaryNumber = 4089;
// Sorted by kind and not by number, which is why 1013 (kind 44) stands after 4089 (kinds 38 and
// 39). The optional third value is the sub-type; it separates the two entries that share the
// number 4089. A new entry also needs the array size raised.
constexpr std::array<kelcg::DispatchEntry, 33> kStationDispatch = {{
    {1005, RTCM3_MESSAGE_TYPE_1005},        {1006, RTCM3_MESSAGE_TYPE_1006},
    {1007, RTCM3_MESSAGE_TYPE_1007},        {1008, RTCM3_MESSAGE_TYPE_1008},
    {1014, RTCM3_MESSAGE_TYPE_1014},        {1019, RTCM3_MESSAGE_TYPE_1019},
    {1020, RTCM3_MESSAGE_TYPE_1020},        {1021, RTCM3_MESSAGE_TYPE_1021},
    {1022, RTCM3_MESSAGE_TYPE_1022},        {1025, RTCM3_MESSAGE_TYPE_1025},
    {1026, RTCM3_MESSAGE_TYPE_1026},        {1027, RTCM3_MESSAGE_TYPE_1027},
    {1029, RTCM3_MESSAGE_TYPE_1029},        {1032, RTCM3_MESSAGE_TYPE_1032},
    {1033, RTCM3_MESSAGE_TYPE_1033},        {1042, RTCM3_MESSAGE_TYPE_1042},
    {1044, RTCM3_MESSAGE_TYPE_1044},        {1045, RTCM3_MESSAGE_TYPE_1045},
    {1046, RTCM3_MESSAGE_TYPE_1046},        {1230, RTCM3_MESSAGE_TYPE_1230},
    {kProprietaryNumber, RTCM3_VIREO_1, 1}, {kProprietaryNumber, RTCM3_VIREO_2, 2},
    {1013, RTCM3_MESSAGE_TYPE_1013},        {1015, RTCM3_MESSAGE_TYPE_1015},
    {1016, RTCM3_MESSAGE_TYPE_1016},        {1017, RTCM3_MESSAGE_TYPE_1017},
    {1023, RTCM3_MESSAGE_TYPE_1023},        {1024, RTCM3_MESSAGE_TYPE_1024},
    {1030, RTCM3_MESSAGE_TYPE_1030},        {1031, RTCM3_MESSAGE_TYPE_1031},
    {1037, RTCM3_MESSAGE_TYPE_1037},        {1038, RTCM3_MESSAGE_TYPE_1038},
    {1039, RTCM3_MESSAGE_TYPE_1039},
}};

// Concatenates two tables at compile time and keeps the order of both, a's entries before b's. It
// does not sort, so the caller must pass the lower kinds first.
template <std::size_t A, std::size_t B>
constexpr std::array<kelcg::DispatchEntry, A + B> joinDispatch(const std::array<kelcg::DispatchEntry, A>& a,
                                                               const std::array<kelcg::DispatchEntry, B>& b) {
    std::array<kelcg::DispatchEntry, A + B> out{};
    for (std::size_t i = 0; i < A; ++i) out[i] = a[i];
    for (std::size_t i = 0; i < B; ++i) out[A + i] = b[i];
    return out;
}
// Station messages (kinds up to 54), then MSM (55 to 96), then observations (97 to 104). Any other
// nesting would break the ascending order asserted below.
constexpr auto kDispatch = joinDispatch(joinDispatch(kStationDispatch, rtcm3tables::kMsmDispatch),
                                        rtcm3tables::kObservationDispatch);

// The comparison is strict, so a kind listed twice fails as well as one out of order. Message
// numbers are not compared, which leaves room for the two 4089 entries.
constexpr bool dispatchAscends() {
    for (std::size_t i = 1; i < kDispatch.size(); ++i)
        if (kDispatch[i].kind <= kDispatch[i - 1].kind) return false;
    return true;
}
static_assert(dispatchAscends());

// Kinds whose frames carry the reference station id after the message
// number, and the MSM kinds.
constexpr kelcg::ValueRange kSimpleHeaderKinds[] = {{15, 18}, {29, 30}, {32, 32}, {37, 37},
                                                    {44, 44}, {55, 96}, {97, 104}};
// Ranges include both ends. The same range also appears in kSimpleHeaderKinds, so an MSM kind
// satisfies both guards.
constexpr kelcg::ValueRange kMsmKinds[] = {{55, 96}};
// Guard i answers ValueRef guard bit 1 << i.
constexpr kelcg::KindGuard kGuards[] = {
    {"IS_SIMPLE_HEADER", kSimpleHeaderKinds, static_cast<std::uint8_t>(std::size(kSimpleHeaderKinds))},
    {"IS_MSM_HEADER", kMsmKinds, static_cast<std::uint8_t>(std::size(kMsmKinds))},
};
// Ties the public guard bits to positions in kGuards: entry 0 answers bit 1 and entry 1 answers
// bit 2. The two entries must keep their order, and a new guard belongs at the end.
static_assert(kRtcm3GuardSimpleHeader == 1u << 0 && kRtcm3GuardMsmHeader == 1u << 1);

// DF002: 12 bits after the 24-bit transport header; the unmatched number
// goes to RTCM3State::lastRejected.
constexpr std::uint32_t kTypeBitOffset = 24;
// Twelve bits hold numbers up to 4095, so 4089 fits.
constexpr std::uint8_t kTypeBitWidth = 12;
// A byte offset inside RTCM3State, checked against the struct by an assertion below. The slot is
// two bytes wide (see kSource), enough for a 12-bit number.
constexpr std::uint8_t kLastRejectedByte = 14;
// KEL_ID of 4089: 12 bits after DF002.
constexpr std::uint32_t kSubTypeBitOffset = 36;
// Bits 36 to 47 are where header() places the reference station id. The 4089 kinds use them for
// the sub-type, and kinds 38 and 39 are accordingly absent from kSimpleHeaderKinds.
constexpr std::uint8_t kSubTypeBitWidth = 12;
// kSource names a single offset for the sub-type and a single one for the message number, so both
// VIREO structs must agree on KEL_ID and place MESSAGE_NUMBER where RTCM3_MT1005 has it.
static_assert(offsetof(VIREO_1, KEL_ID) == offsetof(VIREO_2, KEL_ID) &&
              offsetof(VIREO_1, MESSAGE_NUMBER) == offsetof(RTCM3_MT1005, MESSAGE_NUMBER));
// Moving a member ahead of lastRejected stops the build here instead of sending the rejected
// number to another place in the state.
static_assert(offsetof(RTCM3State, lastRejected) == kLastRejectedByte);
// The number offset in kSource is taken from RTCM3_MT1005 and stands for the other messages too,
// so these structs have to share it.
static_assert(offsetof(RTCM3_MT1005, MESSAGE_NUMBER) == offsetof(RTCM3_MT1013, MESSAGE_NUMBER) &&
              offsetof(RTCM3_MT1005, MESSAGE_NUMBER) == offsetof(RTCM3_MT1029, MESSAGE_NUMBER) &&
              offsetof(RTCM3_MT1005, MESSAGE_NUMBER) == offsetof(RTCM3_MT1230, MESSAGE_NUMBER));

}  // namespace

namespace {

// Gathers the tables with their sizes and offsets. The values are matched by position, and several
// neighbours are plain integers that would convert silently if swapped, so keep the order of the
// CodecSource members. The arrays are passed as pointers with separate counts; taking each count
// from the array itself keeps the two in step.
constexpr kelcg::CodecSource kSource = {
    "RTCM3",
    kRecords.data(),
    static_cast<std::uint32_t>(kRecords.size()),
    kFirstCodes.data(),
    kDispatch.data(),
    static_cast<std::uint16_t>(kDispatch.size()),
    kTypeBitOffset,
    kTypeBitWidth,
    static_cast<std::uint32_t>(offsetof(RTCM3_MT1005, MESSAGE_NUMBER)),
    kLastRejectedByte,
    sizeof(std::uint16_t),
    true,
    kDisabledCodes.data(),
    messageKindCount(),
    kGuards,
    static_cast<std::uint8_t>(std::size(kGuards)),
    kSubTypeBitOffset,
    kSubTypeBitWidth,
    static_cast<std::uint32_t>(offsetof(VIREO_1, KEL_ID)),
};
// The source is used twice: packedSizes measures it first, as a template argument, and pack then
// fills storage of exactly that size. This works only while kSource and everything it points to
// are compile-time constants.
constexpr auto kPacked = kelcg::pack<kelcg::packedSizes(kSource)>(kSource);

}  // namespace

// constinit makes the build fail if this ever needed code at start-up. The codec is thus ready
// before any dynamic initialiser runs, whatever the order of the translation units.
constinit const kelcg::Codec kRtcm3Codec = kPacked.codec();
