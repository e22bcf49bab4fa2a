// Tables of the RTCM 2 codec: the record catalogue (kind, name, code range),
// the field tables of the messages built so far in wire order (RTCM 10402.3
// section 4.3: header words, messages 1, 3, 9, 15-24, 31, 32, 34 and 59;
// the variant correction messages 38-57; widths in bits), the dispatch order and the DISABLED codes.
#include <array>
#include <cstddef>
#include <iterator>

#include "engine/corrections/rtcm2_codec.h"

namespace {

using kelcg::Field;

// Everything here is evaluated at compile time and turned into one constant codec description for
// RTCM 2 messages. Field arrays give wire order, width and destination member. Small templates
// join a shared header to each message's body, and entry arrays describe the repeated parts.
// records() hangs those arrays on the catalogue's names by kind. Static assertions then tie the
// field tables, the error code ranges and the DISABLED codes together. Finally kSource gathers
// records, codes and dispatch list, and pack() turns them into kRtcm2Codec. A change in one table
// therefore usually needs a matching change in the catalogue.
struct CatalogueRow {
    std::uint32_t kind;
    const char* word;  // name in the error names
    // Codes are negative and count downwards, so firstCode is the larger one: TYPE_15 runs from -2
    // to -8, which is seven codes.
    std::int32_t firstCode;
    std::int32_t lastCode;
};

// Record catalogue: kind, name, first and last error code. Kinds 1-21 are
// entries, 22-54 messages.
constexpr CatalogueRow kCatalogue[] = {
    {1, "TYPE_15", -2, -8},
    {2, "TYPE_17", -9, -41},
    {3, "DGNSS", -42, -49},
    {4, "RTK_18", -50, -58},
    {5, "RTK_19", -59, -67},
    {6, "RTK_20", -68, -77},
    {7, "RTK_21", -78, -90},
    {8, "WACORRECTION", -91, -100},
    {9, "JPL_46", -101, -110},
    {10, "JPL_47", -111, -115},
    {11, "JPL_48", -116, -125},
    {12, "JPL_49", -126, -130},
    {13, "OCDS_39", -131, -133},
    {14, "OCDS_40", -134, -136},
    {15, "OCDS_51", -137, -139},
    {16, "OCDS_52", -140, -142},
    {17, "OCDS_53", -143, -145},
    {18, "OCDS_54", -146, -149},
    {19, "OCDS_55", -150, -157},
    {20, "OCDS_56", -158, -167},
    {21, "OCDS_57", -168, -170},
    {22, "MESSAGE_TYPE_3", -171, -182},
    {23, "MESSAGE_TYPE_16", -183, -193},
    {24, "MESSAGE_TYPE_22", -194, -214},
    {25, "MESSAGE_TYPE_23", -215, -234},
    {26, "MESSAGE_TYPE_24", -235, -252},
    {27, "MESSAGE_TYPE_32", -253, -264},
    {28, "MESSAGE_TYPE_59", -265, -275},
    {29, "MESSAGE_TYPE_1", -276, -285},
    {30, "MESSAGE_TYPE_9", -286, -295},
    {31, "MESSAGE_TYPE_15", -296, -305},
    {32, "MESSAGE_TYPE_17", -306, -314},
    {33, "MESSAGE_TYPE_18", -315, -327},
    {34, "MESSAGE_TYPE_19", -328, -340},
    {35, "MESSAGE_TYPE_20", -341, -353},
    {36, "MESSAGE_TYPE_21", -354, -366},
    {37, "MESSAGE_TYPE_31", -367, -376},
    {38, "MESSAGE_TYPE_34", -377, -386},
    {39, "MESSAGE_TYPE_38", -387, -400},
    {40, "MESSAGE_TYPE_39", -401, -414},
    {41, "MESSAGE_TYPE_40", -415, -428},
    {42, "MESSAGE_TYPE_44", -429, -438},
    {43, "MESSAGE_TYPE_46", -439, -452},
    {44, "MESSAGE_TYPE_47", -453, -466},
    {45, "MESSAGE_TYPE_48", -467, -480},
    {46, "MESSAGE_TYPE_49", -481, -494},
    {47, "MESSAGE_TYPE_50", -495, -508},
    {48, "MESSAGE_TYPE_51", -509, -522},
    {49, "MESSAGE_TYPE_52", -523, -535},
    {50, "MESSAGE_TYPE_53", -536, -549},
    {51, "MESSAGE_TYPE_54", -550, -564},
    {52, "MESSAGE_TYPE_55", -565, -574},
    {53, "MESSAGE_TYPE_56", -575, -588},
    {54, "MESSAGE_TYPE_57", -589, -602},
};
// One row per kind. The arrays indexed by kind below are sized from kRtcm2KindCount, so a new row
// needs a larger constant, and a larger constant a new row.
static_assert(std::size(kCatalogue) == kRtcm2KindCount);

// Serves as the preset of the first header field in every message table.
constexpr std::uint8_t kPreamble = 0x66;  // RTCM 10402.3 section 4.3.1

// The two header words; the type is preset to the decoder's own. The count
// of the repeated part follows N at once (no bits, no code).
template <class M>
constexpr std::array<Field, 7> header(unsigned type) {
    // The widths add up to 8+6+10 = 24 and 13+3+5+3 = 24, so a word counts as 24 data bits
    // throughout these tables and parity has no place in them. That is why every count formula
    // below starts from 24 x N bits. The order is the wire order, and countedHeader() relies on it
    // by index.
    return {KELCG_UNSIGNED(M, PREAMBLE, 8).withPreset(kPreamble),
            KELCG_UNSIGNED(M, MESSAGE_TYPE, 6).withPreset(type),
            KELCG_UNSIGNED(M, REFERENCE_STATION_ID, 10),
            KELCG_UNSIGNED(M, MODIFIED_Z_COUNT, 13),
            KELCG_UNSIGNED(M, SEQUENCE_NO, 3),
            KELCG_UNSIGNED(M, NO_OF_DATA_WORDS, 5),
            KELCG_UNSIGNED(M, STATION_HEALTH, 3)};
}

// The header with the count of the repeated part right after N.
template <class M>
constexpr std::array<Field, 8> countedHeader(unsigned type, const Field& count) {
    // The count is derived from NO_OF_DATA_WORDS, so it has to come after h[5]. It takes no wire
    // bits, so STATION_HEALTH, h[6], is still read from the three bits right behind N. If a field
    // is added to header(), these indices have to move with it.
    const auto h = header<M>(type);
    return {h[0], h[1], h[2], h[3], h[4], h[5], count, h[6]};
}
// count = (times x N) div per.
#define RTCM2_COUNTED_HEADER(M, type, count, times, per) \
    countedHeader<M>((type), KELCG_RATIO(M, count, NO_OF_DATA_WORDS, (times), (per)))

// --- DGNSS corrections and reference-station messages -------------------------

using Dgnss = RTCM2_Dgnss;
// 1+2+5+16+8+8 = 40 bits, the divisor behind the 3 x N div 5 count. An entry is not a whole number
// of 24-bit words, so entries straddle word borders, and three of them fill five words.
constexpr std::array<Field, 6> kDgnss = {KELCG_UNSIGNED(Dgnss, SCALE_FACTOR, 1),
                                         KELCG_UNSIGNED(Dgnss, UDRE, 2),
                                         KELCG_UNSIGNED(Dgnss, SATELLITE_ID, 5),
                                         KELCG_SIGNED(Dgnss, PRC, 16),
                                         KELCG_SIGNED(Dgnss, RRC, 8),
                                         KELCG_UNSIGNED(Dgnss, ISSUE_OF_DATA, 8)};

// Types 1, 9, 31, 34: (3 x N) div 5 entries of 40 bits.
template <class M>
constexpr auto corrections(unsigned type) {
    // 24 x N bits over 40 bits per entry reduces to 3 x N div 5. N = 5 gives 3 entries and uses
    // all 120 bits. N = 4 gives 12 div 5 = 2 entries, and the last 16 of the 96 bits belong to no
    // entry. The largest five-bit N, 31, gives 18 entries.
    return kelcg::join(RTCM2_COUNTED_HEADER(M, type, NO_OF_CORRECTIONS, 3, 5),
                       std::array<Field, 1>{kelcg::counted(KELCG_RECORD(M, CORRECTIONS, RTCM2_DGNSS),
                                                           KELCG_VALUE(M, NO_OF_CORRECTIONS))});
}
// The argument is the message type on the wire, not the record kind: type 1 has kind 29 in the
// catalogue.
constexpr auto k1 = corrections<RTCM2_MT1>(1);
constexpr auto k9 = corrections<RTCM2_MT9>(9);
constexpr auto k31 = corrections<RTCM2_MT31>(31);
constexpr auto k34 = corrections<RTCM2_MT34>(34);

// Types 3 and 32.
template <class M>
constexpr auto stationCoordinates(unsigned type) {
    // The three coordinates take 96 bits, which is four words. The table has no count or
    // condition, so N is stored but does not change what is read.
    return kelcg::join(header<M>(type),
                       std::array<Field, 3>{KELCG_SIGNED(M, ECEF_X, 32), KELCG_SIGNED(M, ECEF_Y, 32),
                                            KELCG_SIGNED(M, ECEF_Z, 32)});
}
constexpr auto k3 = stationCoordinates<RTCM2_MT3>(3);
constexpr auto k32 = stationCoordinates<RTCM2_MT32>(32);

// Type 22: the second word for N = 2 or 3, the third for N = 3.
using M22 = RTCM2_MT22;
// Both ends of a range are included. N = 2 meets only this range, N = 3 meets this one and
// kThirdWord, and any other N meets neither, so only the first word is read then.
constexpr kelcg::ValueRange kSecondWord[] = {{2, 3}};
constexpr kelcg::ValueRange kThirdWord[] = {{3, 3}};
// The condition looks at the decoded NO_OF_DATA_WORDS member, so it can only be used on fields
// that come after the header.
constexpr kelcg::Condition kHasSecondWord = kelcg::inRanges(KELCG_VALUE(M22, NO_OF_DATA_WORDS), kSecondWord);
constexpr kelcg::Condition kHasThirdWord = kelcg::inRanges(KELCG_VALUE(M22, NO_OF_DATA_WORDS), kThirdWord);
// Each group fills one word: 3 x 8 bits, then 2+1+1+1+1+18 = 24 bits, then 3 x 8 bits again. The
// condition is attached to every single field, so a field added to the second or third word needs
// its own when(), or it would be read from a message that lacks the word.
constexpr auto k22 = kelcg::join(
    header<M22>(22),
    std::array<Field, 12>{KELCG_SIGNED(M22, L1_ECEF_DELTA_X, 8), KELCG_SIGNED(M22, L1_ECEF_DELTA_Y, 8),
                          KELCG_SIGNED(M22, L1_ECEF_DELTA_Z, 8),
                          KELCG_UNSIGNED(M22, RESERVED, 2).when(kHasSecondWord),
                          KELCG_UNSIGNED(M22, CONSTELLATION, 1).when(kHasSecondWord),
                          KELCG_UNSIGNED(M22, AT_INDICATOR, 1).when(kHasSecondWord),
                          KELCG_UNSIGNED(M22, ARP_INDICATOR, 1).when(kHasSecondWord),
                          KELCG_UNSIGNED(M22, HEIGHT_INDICATOR, 1).when(kHasSecondWord),
                          KELCG_UNSIGNED(M22, PHASE_CENTER_HEIGHT, 18).when(kHasSecondWord),
                          KELCG_SIGNED(M22, L2_ECEF_DELTA_X, 8).when(kHasThirdWord),
                          KELCG_SIGNED(M22, L2_ECEF_DELTA_Y, 8).when(kHasThirdWord),
                          KELCG_SIGNED(M22, L2_ECEF_DELTA_Z, 8).when(kHasThirdWord)});

// Type 23: the serial number only with the serial flag.
using M23 = RTCM2_MT23;
// Tests the lowest bit of SERIAL_FLAG, which is the whole of that one-bit field.
constexpr kelcg::Condition kHasSerial = kelcg::anyBit(KELCG_VALUE(M23, SERIAL_FLAG), 1);
// Each text takes its length from a five-bit count, so it holds at most 31 characters, and the
// count has to stand before its text. The position of everything after ANTENNA_DESCRIPTOR depends
// on NAD, so SETUP_ID has no fixed bit offset. The counts are preset to 0, which matches empty
// texts in a fresh message.
constexpr auto k23 = kelcg::join(
    header<M23>(23),
    std::array<Field, 9>{
        KELCG_UNSIGNED(M23, RESERVED, 1).withPreset(0), KELCG_UNSIGNED(M23, ARP_INDICATOR, 1),
        KELCG_UNSIGNED(M23, SERIAL_FLAG, 1), KELCG_UNSIGNED(M23, NAD, 5).withPreset(0),
        kelcg::counted(KELCG_TEXT(M23, ANTENNA_DESCRIPTOR), KELCG_VALUE(M23, NAD)),
        KELCG_UNSIGNED(M23, SETUP_ID, 8), KELCG_UNSIGNED(M23, RESERVED2, 3).withPreset(0),
        KELCG_UNSIGNED(M23, NAS, 5).withPreset(0),
        kelcg::counted(KELCG_TEXT(M23, ANTENNA_SERIAL_NUMBER), KELCG_VALUE(M23, NAS)).when(kHasSerial)});

// Type 24: the antenna height only with the height indicator.
using M24 = RTCM2_MT24;
// HEIGHT_INDICATOR is the last bit of the fifth word, so it is known before the optional sixth
// word starts.
constexpr kelcg::Condition kHasHeight = kelcg::anyBit(KELCG_VALUE(M24, HEIGHT_INDICATOR), 1);
// The part that is always read takes 3 x 38 + 2 x 2 + 1 + 1 = 120 bits, or five words. The height
// and its padding add 18+6 = 24 bits, one more word, so both need the same condition. A 38-bit
// coordinate does not fit a 32-bit integer, so the members must be wider.
constexpr auto k24 = kelcg::join(
    header<M24>(24),
    std::array<Field, 9>{KELCG_SIGNED(M24, ECEF_X, 38), KELCG_UNSIGNED(M24, RESERVED, 2).withPreset(0),
                         KELCG_SIGNED(M24, ECEF_Y, 38), KELCG_UNSIGNED(M24, RESERVED2, 2).withPreset(0),
                         KELCG_SIGNED(M24, ECEF_Z, 38), KELCG_UNSIGNED(M24, CONSTELLATION, 1),
                         KELCG_UNSIGNED(M24, HEIGHT_INDICATOR, 1),
                         KELCG_UNSIGNED(M24, ANTENNA_HEIGHT, 18).when(kHasHeight),
                         KELCG_UNSIGNED(M24, RESERVED3, 6).withPreset(0).when(kHasHeight)});

// --- ionosphere, ephemeris, text and proprietary messages ----------------------

using Type15 = RTCM2_Type15;
// 2+1+5+14+14 = 36 bits, one and a half words. This width is the source of the 2 x N div 3 count.
constexpr std::array<Field, 5> kType15 = {
    KELCG_UNSIGNED(Type15, R, 2), KELCG_UNSIGNED(Type15, G, 1), KELCG_UNSIGNED(Type15, SATELLITE_ID, 5),
    KELCG_UNSIGNED(Type15, DELAY, 14), KELCG_SIGNED(Type15, RATE_OF_CHANGE, 14)};

// Type 15: (2 x N) div 3 entries of 36 bits.
using M15 = RTCM2_MT15;
// N = 3 gives 2 entries in exactly 72 bits. N = 4 gives 8 div 3 = 2 entries as well, leaving the
// fourth word without an entry.
constexpr auto k15 =
    kelcg::join(RTCM2_COUNTED_HEADER(M15, 15, NO_OF_CORRECTIONS, 2, 3),
                std::array<Field, 1>{kelcg::counted(KELCG_RECORD(M15, CORRECTIONS, RTCM2_TYPE_15),
                                                    KELCG_VALUE(M15, NO_OF_CORRECTIONS))});

// Type 16: 3 x N characters.
using M16 = RTCM2_MT16;
// A 24-bit word holds three 8-bit characters, so nothing is left over and the division is by 1.
// The largest N, 31, gives 93 characters.
constexpr auto k16 = kelcg::join(
    RTCM2_COUNTED_HEADER(M16, 16, NO_OF_CHARACTERS, 3, 1),
    std::array<Field, 1>{kelcg::counted(KELCG_TEXT(M16, MESSAGE), KELCG_VALUE(M16, NO_OF_CHARACTERS))});

// The 20 words of type 17 (RTCM 10402.3 table 4-20).
using Type17 = RTCM2_Type17;
// Binary 101, which fits the three-bit fields FILL1 and FILL2 that are preset with it.
constexpr std::uint8_t kFill = 5;
// The widths add up to 480 bits, which is 20 words of 24. Some values cross word borders: M_0,
// IODC, A_F0, PRN_ID and FILL1 share three words as 32+10+22+5+3 = 72 bits. The order must
// therefore be kept exactly, because one wrong width shifts every field after it.
constexpr std::array<Field, 31> kType17 = {
    KELCG_UNSIGNED(Type17, WEEK_NUMBER, 10), KELCG_SIGNED(Type17, IDOT, 14),
    KELCG_UNSIGNED(Type17, IODE, 8),         KELCG_UNSIGNED(Type17, T_OC, 16),
    KELCG_SIGNED(Type17, A_F1, 16),          KELCG_SIGNED(Type17, A_F2, 8),
    KELCG_SIGNED(Type17, C_RS, 16),          KELCG_SIGNED(Type17, DEL_N, 16),
    KELCG_SIGNED(Type17, C_UC, 16),          KELCG_UNSIGNED(Type17, E, 32),
    KELCG_SIGNED(Type17, C_US, 16),          KELCG_UNSIGNED(Type17, SQRT_A, 32),
    KELCG_UNSIGNED(Type17, T_OE, 16),        KELCG_SIGNED(Type17, OMEGA_0, 32),
    KELCG_SIGNED(Type17, C_IC, 16),          KELCG_SIGNED(Type17, I_0, 32),
    KELCG_SIGNED(Type17, C_IS, 16),          KELCG_SIGNED(Type17, OMEGA, 32),
    KELCG_SIGNED(Type17, C_RC, 16),          KELCG_SIGNED(Type17, OMEGADOT, 24),
    KELCG_SIGNED(Type17, M_0, 32),           KELCG_UNSIGNED(Type17, IODC, 10),
    KELCG_SIGNED(Type17, A_F0, 22),          KELCG_UNSIGNED(Type17, PRN_ID, 5),
    KELCG_UNSIGNED(Type17, FILL1, 3),        KELCG_SIGNED(Type17, T_GD, 8),
    KELCG_UNSIGNED(Type17, CODE_ON_L2, 2),   KELCG_UNSIGNED(Type17, SV_ACCURACY, 4),
    KELCG_UNSIGNED(Type17, SV_HEALTH, 6),    KELCG_UNSIGNED(Type17, L2P_DATA_FLAG, 1),
    KELCG_UNSIGNED(Type17, FILL2, 3)};

// Type 17: the embedded entry is preset (kind, fill bits) with the message.
using M17 = RTCM2_MT17;
// Table offsets are measured from the start of the message struct. To reach a fill member inside
// the embedded entry, the entry's offset in the message and the member's offset in the entry are
// added. The record has no count: there is one ephemeris, whatever N says.
constexpr auto k17 = kelcg::join(
    header<M17>(17),
    std::array<Field, 3>{
        kelcg::constant<std::uint8_t>("FILL1", offsetof(M17, GPS_EPHEMERIS) + offsetof(Type17, FILL1), kFill),
        kelcg::constant<std::uint8_t>("FILL2", offsetof(M17, GPS_EPHEMERIS) + offsetof(Type17, FILL2), kFill),
        KELCG_RECORD(M17, GPS_EPHEMERIS, RTCM2_TYPE_17).withPreset(RTCM2_TYPE_17)});

// Type 59: 3 x N data bytes.
using M59 = RTCM2_MT59;
// Laid out like the text of type 16, but as unsigned 8-bit values: three per word, at most 93 for
// N = 31.
constexpr auto k59 = kelcg::join(
    RTCM2_COUNTED_HEADER(M59, 59, NO_OF_BYTES, 3, 1),
    std::array<Field, 1>{kelcg::counted(KELCG_UNSIGNED(M59, DATA, 8), KELCG_VALUE(M59, NO_OF_BYTES))});

// --- RTK messages 18-21 -----------------------------------------------------------

// The first entry word; the spare byte is 0.
template <class E>
constexpr std::array<Field, 5> rtkEntryHead() {
    // The four wire fields take 1+1+1+5 = 8 bits. SPARE fills a struct member and takes no wire
    // bits; counting it as a byte would break the 48-bit entry size on which the entry count
    // rests.
    return {KELCG_UNSIGNED(E, MULTIPLE_MESSAGE, 1), KELCG_UNSIGNED(E, CODE, 1),
            KELCG_UNSIGNED(E, CONSTELLATION, 1), KELCG_UNSIGNED(E, SATELLITE_ID, 5),
            KELCG_CONSTANT(E, SPARE, 0)};
}

using Rtk18 = RTCM2_Rtk18;
using Rtk19 = RTCM2_Rtk19;
using Rtk20 = RTCM2_Rtk20;
using Rtk21 = RTCM2_Rtk21;
// With the 8-bit head the entry has 8+3+5+32 = 48 bits, exactly two words. The other three RTK
// entries reach the same 48 bits with different fields, which lets rtk() use one count formula for
// all of them.
constexpr auto kRtk18 = kelcg::join(
    rtkEntryHead<Rtk18>(), std::array<Field, 3>{KELCG_UNSIGNED(Rtk18, DATA_QUALITY, 3),
                                                KELCG_UNSIGNED(Rtk18, CUMULATIVE_LOSS_OF_CONTINUITY, 5),
                                                KELCG_SIGNED(Rtk18, CARRIER_PHASE, 32)});
// 8+4+4+32 = 48 bits. DATA_QUALITY is four bits wide here, while the other RTK entries give it
// three.
constexpr auto kRtk19 =
    kelcg::join(rtkEntryHead<Rtk19>(), std::array<Field, 3>{KELCG_UNSIGNED(Rtk19, DATA_QUALITY, 4),
                                                            KELCG_UNSIGNED(Rtk19, MULTIPATH_ERROR, 4),
                                                            KELCG_UNSIGNED(Rtk19, PSEUDORANGE, 32)});
// 8+3+5+8+24 = 48 bits. The issue-of-data byte is paid for by a 24-bit phase correction instead of
// the 32-bit phase of type 18.
constexpr auto kRtk20 = kelcg::join(
    rtkEntryHead<Rtk20>(), std::array<Field, 4>{KELCG_UNSIGNED(Rtk20, DATA_QUALITY, 3),
                                                KELCG_UNSIGNED(Rtk20, CUMULATIVE_LOSS_OF_CONTINUITY, 5),
                                                KELCG_UNSIGNED(Rtk20, ISSUE_OF_DATA_TIME_OF_DAY, 8),
                                                KELCG_SIGNED(Rtk20, CARRIER_PHASE_CORRECTION, 24)});
// Pseudorange correction resolution by its factor flag (RTCM 10402.3 table 4-33).
constexpr double kPseudorangeScaleSmallM = 0.02;
// The correction is stored as the raw 16-bit integer, and only the scale is chosen here. A raw
// value of 100 means 2 m with the small scale and 32 m with this one.
constexpr double kPseudorangeScaleLargeM = 0.32;
// The wire fields take 8+1+3+1+3+8+16+8 = 48 bits. PSEUDORANGE_SCALE is derived and takes none,
// but it must follow the factor flag it is chosen from.
constexpr auto kRtk21 = kelcg::join(
    rtkEntryHead<Rtk21>(),
    std::array<Field, 8>{
        KELCG_UNSIGNED(Rtk21, RANGE_RATE_CORRECTION_FACTOR, 1), KELCG_UNSIGNED(Rtk21, DATA_QUALITY, 3),
        KELCG_UNSIGNED(Rtk21, PSEUDORANGE_CORRECTION_FACTOR, 1),
        KELCG_CHOICE(Rtk21, PSEUDORANGE_SCALE, PSEUDORANGE_CORRECTION_FACTOR, kPseudorangeScaleSmallM,
                     kPseudorangeScaleLargeM),
        KELCG_UNSIGNED(Rtk21, MULTIPATH_ERROR, 3), KELCG_UNSIGNED(Rtk21, ISSUE_OF_DATA_TIME_OF_DAY, 8),
        KELCG_SIGNED(Rtk21, PSEUDORANGE_CORRECTION, 16), KELCG_SIGNED(Rtk21, RANGE_RATE_CORRECTION, 8)});

// Types 18-21: the measurement word and N div 2 (3 x N div 6) entries.
template <class M>
constexpr auto rtk(unsigned type, std::uint32_t entryKind) {
    // The measurement word in front of the entries takes 2+2+20 = 24 bits and is part of N, so a
    // message with k entries has N = 2k + 1. The truncating division drops that extra word: N = 5
    // gives 15 div 6 = 2 entries, and 24 + 2 x 48 = 120 bits is five words.
    return kelcg::join(RTCM2_COUNTED_HEADER(M, type, NO_OF_ENTRIES, 3, 6),
                       std::array<Field, 4>{
                           KELCG_UNSIGNED(M, FREQUENCY, 2), KELCG_UNSIGNED(M, SMOOTHING_INTERVAL, 2),
                           KELCG_UNSIGNED(M, GNSS_TIME_OF_MEASUREMENT, 20),
                           kelcg::counted(KELCG_RECORD(M, DATA, entryKind), KELCG_VALUE(M, NO_OF_ENTRIES))});
}
// Struct, wire type and entry kind are passed separately and have to belong together. The entry
// kind selects the field table used for the elements of DATA.
constexpr auto k18 = rtk<RTCM2_MT18>(18, RTCM2_RTK_18);
constexpr auto k19 = rtk<RTCM2_MT19>(19, RTCM2_RTK_19);
constexpr auto k20 = rtk<RTCM2_MT20>(20, RTCM2_RTK_20);
constexpr auto k21 = rtk<RTCM2_MT21>(21, RTCM2_RTK_21);

// --- variant correction messages 38-57 ---------------------------------------------

using Jpl46 = RTCM2_Jpl46;
// 8+1+3 x 11+3 x 6 = 60 bits. Types 46 and 50 both use this entry, so a change of width here
// affects both of their count formulas.
constexpr std::array<Field, 8> kJpl46 = {KELCG_UNSIGNED(Jpl46, IODE, 8),   KELCG_UNSIGNED(Jpl46, SF, 1),
                                         KELCG_SIGNED(Jpl46, DELTA_X, 11), KELCG_SIGNED(Jpl46, DELTA_Y, 11),
                                         KELCG_SIGNED(Jpl46, DELTA_Z, 11), KELCG_SIGNED(Jpl46, ROC_X, 6),
                                         KELCG_SIGNED(Jpl46, ROC_Y, 6),    KELCG_SIGNED(Jpl46, ROC_Z, 6)};
using Jpl47 = RTCM2_Jpl47;
constexpr std::array<Field, 3> kJpl47 = {KELCG_UNSIGNED(Jpl47, IODE, 8), KELCG_UNSIGNED(Jpl47, SF, 1),
                                         KELCG_SIGNED(Jpl47, DELTA_T, 11)};
using Jpl48 = RTCM2_Jpl48;
// 7+3 x 13+3 x 6+1 = 65 bits, the divisor used by types 38 and 48. SF comes last here, while in
// the type 46 entry it follows IODE.
constexpr std::array<Field, 8> kJpl48 = {KELCG_UNSIGNED(Jpl48, TB, 7),     KELCG_SIGNED(Jpl48, DELTA_X, 13),
                                         KELCG_SIGNED(Jpl48, DELTA_Y, 13), KELCG_SIGNED(Jpl48, DELTA_Z, 13),
                                         KELCG_SIGNED(Jpl48, ROC_X, 6),    KELCG_SIGNED(Jpl48, ROC_Y, 6),
                                         KELCG_SIGNED(Jpl48, ROC_Z, 6),    KELCG_UNSIGNED(Jpl48, SF, 1)};
using Jpl49 = RTCM2_Jpl49;
// 7+13+1 = 21 bits, the divisor of type 49.
constexpr std::array<Field, 3> kJpl49 = {KELCG_UNSIGNED(Jpl49, TB, 7), KELCG_SIGNED(Jpl49, DELTA_T, 13),
                                         KELCG_UNSIGNED(Jpl49, SF, 1)};
// One 18-bit field per entry. Entries are packed without padding, so the second entry starts at
// bit 18 of the repeated part.
constexpr std::array<Field, 1> kOcds39 = {KELCG_UNSIGNED(RTCM2_Ocds39, CLOCK, 18)};
constexpr std::array<Field, 1> kOcds40 = {KELCG_UNSIGNED(RTCM2_Ocds40, WL_BIAS, 16)};
constexpr std::array<Field, 1> kOcds51 = {KELCG_UNSIGNED(RTCM2_Ocds51, CLOCK, 16)};
// Nine bits, signed, while the clock fields of types 39, 51 and 57 are unsigned.
constexpr std::array<Field, 1> kOcds52 = {KELCG_SIGNED(RTCM2_Ocds52, CLOCK_PARTIAL, 9)};
constexpr std::array<Field, 1> kOcds53 = {KELCG_SIGNED(RTCM2_Ocds53, CODE_BIAS, 12)};
// 11+4 = 15 bits per entry, the divisor of type 54.
constexpr std::array<Field, 2> kOcds54 = {KELCG_SIGNED(RTCM2_Ocds54, PHASE_BIAS, 11),
                                          KELCG_UNSIGNED(RTCM2_Ocds54, JUMP_COUNTER, 4)};
using Ocds55 = RTCM2_Ocds55;
// Six signed three-bit values, each from -4 to 3, make an 18-bit entry, so four entries fill three
// words.
constexpr std::array<Field, 6> kOcds55 = {
    KELCG_SIGNED(Ocds55, DELTA_X_REFINEMENT, 3), KELCG_SIGNED(Ocds55, DELTA_Y_REFINEMENT, 3),
    KELCG_SIGNED(Ocds55, DELTA_Z_REFINEMENT, 3), KELCG_SIGNED(Ocds55, ROC_X_REFINEMENT, 3),
    KELCG_SIGNED(Ocds55, ROC_Y_REFINEMENT, 3),   KELCG_SIGNED(Ocds55, ROC_Z_REFINEMENT, 3)};
using Ocds56 = RTCM2_Ocds56;
// 1+10+3 x 14+3 x 9 = 80 bits. No count formula depends on this width, because type 56 takes its
// count from a bitmap.
constexpr std::array<Field, 8> kOcds56 = {
    KELCG_UNSIGNED(Ocds56, SFO, 1),    KELCG_UNSIGNED(Ocds56, IODE, 10),  KELCG_SIGNED(Ocds56, DELTA_X, 14),
    KELCG_SIGNED(Ocds56, DELTA_Y, 14), KELCG_SIGNED(Ocds56, DELTA_Z, 14), KELCG_SIGNED(Ocds56, ROC_X, 9),
    KELCG_SIGNED(Ocds56, ROC_Y, 9),    KELCG_SIGNED(Ocds56, ROC_Z, 9)};
constexpr std::array<Field, 1> kOcds57 = {KELCG_UNSIGNED(RTCM2_Ocds57, CLOCK, 16)};
using WaCorrection = RTCM2_WaCorrection;
// 8+11+5 and 1+11+1+11 fill two words and DELTA_T adds 12 bits, 60 in all. This gives the 2 x N
// div 5 count of type 44.
constexpr std::array<Field, 8> kWaCorrection = {
    KELCG_UNSIGNED(WaCorrection, IODE, 8),   KELCG_SIGNED(WaCorrection, DELTA_X, 11),
    KELCG_UNSIGNED(WaCorrection, PRN, 5),    KELCG_UNSIGNED(WaCorrection, SFO, 1),
    KELCG_SIGNED(WaCorrection, DELTA_Y, 11), KELCG_UNSIGNED(WaCorrection, SFC, 1),
    KELCG_SIGNED(WaCorrection, DELTA_Z, 11), KELCG_SIGNED(WaCorrection, DELTA_T, 12)};

// The count of the entries from N: (times x N - minus) div per + plus, in the
// width of the count member (wrapping when N is short).
#define RTCM2_AFFINE_HEADER(M, type, times, minus, per, plus) \
    countedHeader<M>(                                         \
        (type), KELCG_AFFINE_RATIO(M, NO_OF_ENTRIES, NO_OF_DATA_WORDS, (times), (minus), (per), (plus)))

// Types 38-51 except 44: version, source, spare, bitmap, entries.
template <class M>
constexpr auto rtcmv(unsigned type, std::uint32_t times, std::uint32_t minus, std::uint32_t per,
                     unsigned spareBits, const char* bitmap, unsigned bitmapBits, std::uint32_t entryKind) {
    // The fixed part is version, source, spare and bitmap, and minus stands for its bits, reduced
    // together with times and per. The subtraction needs times x N to be at least minus, which
    // holds from N = 2 for all types built here. The bitmap is described by hand because the
    // BITMAP member goes by two names and two widths, both within 32 bits. The number of entries
    // comes from N, not from the bits set in the bitmap.
    return kelcg::join(
        RTCM2_AFFINE_HEADER(M, type, times, minus, per, 0),
        std::array<Field, 5>{
            KELCG_UNSIGNED(M, VERSION, 2), KELCG_UNSIGNED(M, SOURCE, 2), KELCG_UNSIGNED(M, SPARE, spareBits),
            kelcg::plain<std::uint32_t>(bitmap, bitmapBits, false, offsetof(M, BITMAP)),
            kelcg::counted(KELCG_RECORD(M, CORRECTIONS, entryKind), KELCG_VALUE(M, NO_OF_ENTRIES))});
}
constexpr const char* kSlots = "SLOT_BITMAP";
constexpr const char* kPrns = "PRN_BITMAP";
// Fixed part 2+2+4+24 = 32 bits, entries of 65 bits. N = 5 gives (120 - 32) div 65 = 1 entry and
// leaves 23 bits unused.
constexpr auto k38 = rtcmv<RTCM2_MT38>(38, 24, 32, 65, 4, kSlots, 24, RTCM2_JPL_48);
// (24 x N - 48) div 18, reduced by 6. N = 5 gives 12 div 3 = 4 entries, and 48 + 4 x 18 = 120
// bits.
constexpr auto k39 = rtcmv<RTCM2_MT39>(39, 4, 8, 3, 20, kSlots, 24, RTCM2_OCDS_39);
// (24 x N - 48) div 16, reduced by 8. N = 4 gives 6 div 2 = 3 entries, and 48 + 3 x 16 = 96 bits.
constexpr auto k40 = rtcmv<RTCM2_MT40>(40, 3, 6, 2, 20, kSlots, 24, RTCM2_OCDS_40);
// (24 x N - 48) div 60, reduced by 12. The fixed part has 2+2+12+32 = 48 bits. N = 7 gives 10 div
// 5 = 2 entries, and 48 + 120 = 168 bits.
constexpr auto k46 = rtcmv<RTCM2_MT46>(46, 2, 4, 5, 12, kPrns, 32, RTCM2_JPL_46);
constexpr auto k47 = rtcmv<RTCM2_MT47>(47, 8, 16, 7, 12, kPrns, 32, RTCM2_JPL_47);
constexpr auto k48 = rtcmv<RTCM2_MT48>(48, 24, 32, 65, 4, kSlots, 24, RTCM2_JPL_48);
// The same 32 fixed bits as type 48 with a shorter entry: N = 3 gives 40 div 21 = 1.
constexpr auto k49 = rtcmv<RTCM2_MT49>(49, 24, 32, 21, 4, kSlots, 24, RTCM2_JPL_49);
// Same layout and entry kind as type 46; only the struct and the type number differ.
constexpr auto k50 = rtcmv<RTCM2_MT50>(50, 2, 4, 5, 12, kPrns, 32, RTCM2_JPL_46);
// A 32-bit bitmap with a four-bit spare makes 40 fixed bits. N = 3 gives (72 - 40) div 16 = 2
// entries.
constexpr auto k51 = rtcmv<RTCM2_MT51>(51, 24, 40, 16, 4, kPrns, 32, RTCM2_OCDS_51);

// Type 44: the flag follows STATION_HEALTH.
using M44 = RTCM2_MT44;
// HEALTH_FLAG is taken from the STATION_HEALTH value already read and uses no wire bits. The
// entries therefore start right after the header, and nothing is subtracted in the count: N = 5
// gives 10 div 5 = 2 entries of 60 bits.
constexpr auto k44 = kelcg::join(
    RTCM2_AFFINE_HEADER(M44, 44, 2, 0, 5, 0),
    std::array<Field, 2>{
        KELCG_BIT_COPY(M44, HEALTH_FLAG, STATION_HEALTH, 2),
        kelcg::counted(KELCG_RECORD(M44, CORRECTIONS, RTCM2_WACORRECTION), KELCG_VALUE(M44, NO_OF_ENTRIES))});

using M52 = RTCM2_MT52;
// The fixed fields take 3+6+6 = 15 bits, so the count is (24 x N - 15) div 9. Since 15 = 24 - 9,
// this is written as (24 x N - 24) div 9 + 1, which does not go below zero for N = 1. N = 1 gives
// 1 entry, and N = 2 gives 24 div 9 + 1 = 3 entries in 15 + 27 = 42 of 48 bits.
constexpr auto k52 = kelcg::join(
    RTCM2_AFFINE_HEADER(M52, 52, 24, 24, 9, 1),
    std::array<Field, 4>{
        KELCG_UNSIGNED(M52, CONSTELLATION, 3), KELCG_UNSIGNED(M52, BASE_MESSAGE_TYPE, 6),
        KELCG_UNSIGNED(M52, BASE_MESSAGE_TIME, 6),
        kelcg::counted(KELCG_RECORD(M52, CLOCK_PARTIAL, RTCM2_OCDS_52), KELCG_VALUE(M52, NO_OF_ENTRIES))});
// 48 bits reserved for 43 bits of fixed fields: the last 5 bits stay unread.
using M53 = RTCM2_MT53;
// (24 x N - 48) div 12 reduces to 2 x N - 4. N = 3 gives 2 entries. They start directly behind the
// 43 fixed bits, so the spare bits are at the end of the message. PRN_BITMAP has 35 bits and needs
// a member wider than 32 bits.
constexpr auto k53 = kelcg::join(
    RTCM2_AFFINE_HEADER(M53, 53, 2, 4, 1, 0),
    std::array<Field, 5>{
        KELCG_UNSIGNED(M53, SOURCE, 2), KELCG_UNSIGNED(M53, CONSTELLATION, 3),
        KELCG_UNSIGNED(M53, TRACKING_MODE, 3), KELCG_UNSIGNED(M53, PRN_BITMAP, 35),
        kelcg::counted(KELCG_RECORD(M53, CODE_BIAS, RTCM2_OCDS_53), KELCG_VALUE(M53, NO_OF_ENTRIES))});
using M54 = RTCM2_MT54;
// 2+3+3+35+35 = 78 fixed bits, more than three words, so the count formula needs N of at least 4.
// N = 4 gives (96 - 78) div 15 = 1 entry.
constexpr auto k54 = kelcg::join(
    RTCM2_AFFINE_HEADER(M54, 54, 24, 78, 15, 0),
    std::array<Field, 6>{
        KELCG_UNSIGNED(M54, SOURCE, 2), KELCG_UNSIGNED(M54, CONSTELLATION, 3),
        KELCG_UNSIGNED(M54, TRACKING_MODE, 3), KELCG_UNSIGNED(M54, PRN_BITMAP, 35),
        KELCG_UNSIGNED(M54, INTEGER_BITMAP, 35),
        kelcg::counted(KELCG_RECORD(M54, PHASE_BIAS, RTCM2_OCDS_54), KELCG_VALUE(M54, NO_OF_ENTRIES))});
using M55 = RTCM2_MT55;
// No fixed fields follow the header, so the count is simply 24 x N div 18. N = 3 gives 4 entries,
// and N = 4 gives 16 div 3 = 5, leaving 6 bits unused.
constexpr auto k55 =
    kelcg::join(RTCM2_AFFINE_HEADER(M55, 55, 4, 0, 3, 0),
                std::array<Field, 1>{kelcg::counted(KELCG_RECORD(M55, REFINEMENTS, RTCM2_OCDS_55),
                                                    KELCG_VALUE(M55, NO_OF_ENTRIES))});

#undef RTCM2_AFFINE_HEADER

// Types 56 and 57: the count is the number of set bits of SVID_BITMAP.
template <class M>
constexpr auto rtcmvSvid(unsigned type, std::uint32_t entryKind) {
    // The plain header is used because N plays no part in the count. The bit count has to stand
    // after SVID_BITMAP, its source, and before CORRECTIONS, which uses it. A bitmap of 0x80000001
    // gives 2 entries, zero gives none, and the most is 32. LENGTH is stored but does not change
    // the entry layout.
    return kelcg::join(
        header<M>(type),
        std::array<Field, 6>{
            KELCG_UNSIGNED(M, SOURCE, 2), KELCG_UNSIGNED(M, CONSTELLATION, 3), KELCG_UNSIGNED(M, LENGTH, 1),
            KELCG_UNSIGNED(M, SVID_BITMAP, 32), KELCG_BIT_COUNT(M, NO_OF_ENTRIES, SVID_BITMAP),
            kelcg::counted(KELCG_RECORD(M, CORRECTIONS, entryKind), KELCG_VALUE(M, NO_OF_ENTRIES))});
}
constexpr auto k56 = rtcmvSvid<RTCM2_MT56>(56, RTCM2_OCDS_56);
constexpr auto k57 = rtcmvSvid<RTCM2_MT57>(57, RTCM2_OCDS_57);

#undef RTCM2_COUNTED_HEADER

// Kinds 0-54: the catalogue's names, the field tables of the records built.
constexpr std::array<kelcg::Record, kRtcm2KindCount + 1> records() {
    // The array is indexed by kind, which is why it has one slot more than there are kinds; slot 0
    // belongs to no kind.
    auto r = kelcg::catalogueRecords<kRtcm2KindCount>(kCatalogue);
    auto set = [&r](std::uint32_t kind, const auto& fields) {
        // The name is taken from the slot that is being replaced, so the catalogue has to be
        // loaded first. The order of the set() calls does not matter, because each one touches
        // only its own kind.
        r[kind] = kelcg::record(r[kind].word, fields);
    };
    set(RTCM2_TYPE_15, kType15);
    set(RTCM2_TYPE_17, kType17);
    set(RTCM2_DGNSS, kDgnss);
    set(RTCM2_RTK_18, kRtk18);
    set(RTCM2_RTK_19, kRtk19);
    set(RTCM2_RTK_20, kRtk20);
    set(RTCM2_RTK_21, kRtk21);
    set(RTCM2_MESSAGE_TYPE_3, k3);
    set(RTCM2_MESSAGE_TYPE_16, k16);
    set(RTCM2_MESSAGE_TYPE_22, k22);
    set(RTCM2_MESSAGE_TYPE_23, k23);
    set(RTCM2_MESSAGE_TYPE_24, k24);
    set(RTCM2_MESSAGE_TYPE_32, k32);
    set(RTCM2_MESSAGE_TYPE_59, k59);
    set(RTCM2_MESSAGE_TYPE_1, k1);
    set(RTCM2_MESSAGE_TYPE_9, k9);
    set(RTCM2_MESSAGE_TYPE_15, k15);
    set(RTCM2_MESSAGE_TYPE_17, k17);
    set(RTCM2_MESSAGE_TYPE_18, k18);
    set(RTCM2_MESSAGE_TYPE_19, k19);
    set(RTCM2_MESSAGE_TYPE_20, k20);
    set(RTCM2_MESSAGE_TYPE_21, k21);
    set(RTCM2_MESSAGE_TYPE_31, k31);
    set(RTCM2_MESSAGE_TYPE_34, k34);
    set(RTCM2_WACORRECTION, kWaCorrection);
    set(RTCM2_JPL_46, kJpl46);
    set(RTCM2_JPL_47, kJpl47);
    set(RTCM2_JPL_48, kJpl48);
    set(RTCM2_JPL_49, kJpl49);
    set(RTCM2_OCDS_39, kOcds39);
    set(RTCM2_OCDS_40, kOcds40);
    set(RTCM2_OCDS_51, kOcds51);
    set(RTCM2_OCDS_52, kOcds52);
    set(RTCM2_OCDS_53, kOcds53);
    set(RTCM2_OCDS_54, kOcds54);
    set(RTCM2_OCDS_55, kOcds55);
    set(RTCM2_OCDS_56, kOcds56);
    set(RTCM2_OCDS_57, kOcds57);
    set(RTCM2_MESSAGE_TYPE_38, k38);
    set(RTCM2_MESSAGE_TYPE_39, k39);
    set(RTCM2_MESSAGE_TYPE_40, k40);
    set(RTCM2_MESSAGE_TYPE_44, k44);
    set(RTCM2_MESSAGE_TYPE_46, k46);
    set(RTCM2_MESSAGE_TYPE_47, k47);
    set(RTCM2_MESSAGE_TYPE_48, k48);
    set(RTCM2_MESSAGE_TYPE_49, k49);
    set(RTCM2_MESSAGE_TYPE_50, k50);
    set(RTCM2_MESSAGE_TYPE_51, k51);
    set(RTCM2_MESSAGE_TYPE_52, k52);
    set(RTCM2_MESSAGE_TYPE_53, k53);
    set(RTCM2_MESSAGE_TYPE_54, k54);
    set(RTCM2_MESSAGE_TYPE_55, k55);
    set(RTCM2_MESSAGE_TYPE_56, k56);
    set(RTCM2_MESSAGE_TYPE_57, k57);
    return r;
}
// Built once as a constant, so the assertions below can check the finished records during
// compilation.
constexpr auto kRecords = records();

// First code of every kind, then the first DISABLED code.
constexpr auto kFirstCodes = kelcg::catalogueFirstCodes<kRtcm2KindCount>(kCatalogue);

// DISABLED code of each message kind, -(581 + k); 0 for the entries.
constexpr std::array<std::int32_t, kRtcm2KindCount + 1> disabledCodes() {
    // Starts as all zeros, so slot 0 and the entry kinds keep 0 and only the message kinds are
    // filled in.
    std::array<std::int32_t, kRtcm2KindCount + 1> out{};
    // The upper bound is included, since the last kind is a message: kind 22 gets -603 and kind 54
    // gets -635.
    for (std::uint32_t k = kRtcm2FirstMessageKind; k <= kRtcm2KindCount; ++k) out[k] = RTCM2_disabledCode(k);
    return out;
}
constexpr auto kDisabledCodes = disabledCodes();
// 54 - 22 + 1 = 33, the same as the number of rows in kDispatch.
constexpr std::uint16_t kMessageKindCount = kRtcm2KindCount - kRtcm2FirstMessageKind + 1;

// The catalogue's ranges follow each other up to the DISABLED codes, and
// every record built counts exactly the codes of its range.
static_assert(kelcg::catalogueHolds(kCatalogue, kRecords));
// The slot behind the last kind holds the code that follows the catalogue. The last row ends at
// -602, so this is -603, equal to -(581 + 22). Adding codes to the catalogue moves it, and the
// constant in the DISABLED formula has to move as well.
static_assert(kFirstCodes[kRtcm2KindCount + 1] == RTCM2_disabledCode(kRtcm2FirstMessageKind));
// The 33 DISABLED codes run from -603 to -635, and the next one, -636, is the code for an invalid
// message. This keeps the numbering free of gaps and overlaps.
static_assert(kFirstCodes[kRtcm2KindCount + 1] - kMessageKindCount == RTCM2_ERR_INVALID_MESSAGE);

// Message types in the order they are tested: ascending kind.
constexpr kelcg::DispatchEntry kDispatch[] = {
    {3, RTCM2_MESSAGE_TYPE_3},   {16, RTCM2_MESSAGE_TYPE_16}, {22, RTCM2_MESSAGE_TYPE_22},
    {23, RTCM2_MESSAGE_TYPE_23}, {24, RTCM2_MESSAGE_TYPE_24}, {32, RTCM2_MESSAGE_TYPE_32},
    {59, RTCM2_MESSAGE_TYPE_59}, {1, RTCM2_MESSAGE_TYPE_1},   {9, RTCM2_MESSAGE_TYPE_9},
    {15, RTCM2_MESSAGE_TYPE_15}, {17, RTCM2_MESSAGE_TYPE_17}, {18, RTCM2_MESSAGE_TYPE_18},
    {19, RTCM2_MESSAGE_TYPE_19}, {20, RTCM2_MESSAGE_TYPE_20}, {21, RTCM2_MESSAGE_TYPE_21},
    {31, RTCM2_MESSAGE_TYPE_31}, {34, RTCM2_MESSAGE_TYPE_34}, {38, RTCM2_MESSAGE_TYPE_38},
    {39, RTCM2_MESSAGE_TYPE_39}, {40, RTCM2_MESSAGE_TYPE_40}, {44, RTCM2_MESSAGE_TYPE_44},
    {46, RTCM2_MESSAGE_TYPE_46}, {47, RTCM2_MESSAGE_TYPE_47}, {48, RTCM2_MESSAGE_TYPE_48},
    {49, RTCM2_MESSAGE_TYPE_49}, {50, RTCM2_MESSAGE_TYPE_50}, {51, RTCM2_MESSAGE_TYPE_51},
    {52, RTCM2_MESSAGE_TYPE_52}, {53, RTCM2_MESSAGE_TYPE_53}, {54, RTCM2_MESSAGE_TYPE_54},
    {55, RTCM2_MESSAGE_TYPE_55}, {56, RTCM2_MESSAGE_TYPE_56}, {57, RTCM2_MESSAGE_TYPE_57},
};

// The 6-bit type after the 8-bit preamble; the unmatched type goes to
// RTCM2State::lastRejected.
constexpr std::uint32_t kTypeBitOffset = 8;
// Six bits at offset 8 cover bits 8 to 13, matching the widths of PREAMBLE and MESSAGE_TYPE in
// header(). Types can therefore range from 0 to 63.
constexpr std::uint8_t kTypeBitWidth = 6;
constexpr std::uint8_t kLastRejectedByte = 8;
// The byte position is given to the codec as a plain number, so moving lastRejected within
// RTCM2State must stop the build here.
static_assert(offsetof(RTCM2State, lastRejected) == kLastRejectedByte);
// The codec receives a single MESSAGE_TYPE offset, taken from RTCM2_MT1, for all message structs.
// This compares it with eight others; a struct with a different start would have its type sought
// in the wrong place.
static_assert(offsetof(RTCM2_MT1, MESSAGE_TYPE) == offsetof(RTCM2_MT3, MESSAGE_TYPE) &&
              offsetof(RTCM2_MT1, MESSAGE_TYPE) == offsetof(RTCM2_MT16, MESSAGE_TYPE) &&
              offsetof(RTCM2_MT1, MESSAGE_TYPE) == offsetof(RTCM2_MT17, MESSAGE_TYPE) &&
              offsetof(RTCM2_MT1, MESSAGE_TYPE) == offsetof(RTCM2_MT18, MESSAGE_TYPE) &&
              offsetof(RTCM2_MT1, MESSAGE_TYPE) == offsetof(RTCM2_MT22, MESSAGE_TYPE) &&
              offsetof(RTCM2_MT1, MESSAGE_TYPE) == offsetof(RTCM2_MT23, MESSAGE_TYPE) &&
              offsetof(RTCM2_MT1, MESSAGE_TYPE) == offsetof(RTCM2_MT24, MESSAGE_TYPE) &&
              offsetof(RTCM2_MT1, MESSAGE_TYPE) == offsetof(RTCM2_MT59, MESSAGE_TYPE));

}  // namespace

namespace {

// The values are matched to the members of CodecSource by position, so their order has to follow
// that struct. The record count is 55, because it includes the unused slot 0, while the dispatch
// and message counts are both 33.
constexpr kelcg::CodecSource kSource = {
    "RTCM2",
    kRecords.data(),
    static_cast<std::uint32_t>(kRecords.size()),
    kFirstCodes.data(),
    kDispatch,
    static_cast<std::uint16_t>(std::size(kDispatch)),
    kTypeBitOffset,
    kTypeBitWidth,
    static_cast<std::uint32_t>(offsetof(RTCM2_MT1, MESSAGE_TYPE)),
    kLastRejectedByte,
    sizeof(std::uint8_t),
    true,
    kDisabledCodes.data(),
    kMessageKindCount,
};
// The sizes are a template argument, so they are worked out from kSource in a first pass and fix
// the type of the result; the second pass then fills it. Both passes need kSource to be a constant
// expression.
constexpr auto kPacked = kelcg::pack<kelcg::packedSizes(kSource)>(kSource);

}  // namespace

// constinit makes the build fail if this ever needed initialisation at run time. The codec is thus
// complete before any dynamic initialiser in the program runs.
constinit const kelcg::Codec kRtcm2Codec = kPacked.codec();
