// Tables of the GPS CNAV codec: the fields of every record kind in message
// order (IS-GPS-200 figures 30-1 to 30-14; widths in bits), the dispatch
// order of the message types and the position of the type field.
#include <array>
#include <cstddef>

#include "engine/navdecode/gps_cnav_codec.h"

namespace {

using kelcg::Field;

// Decimal 139, binary 10001011, which fills the 8-bit field exactly. It serves only as a preset,
// so a different value in the received data replaces it.
constexpr std::uint8_t kPreamble = 0x8B;  // IS-GPS-200 30.3.3

// Header of every message; ID is preset to the message's own type.
template <class M>
constexpr std::array<Field, 5> header(unsigned type) {
    // The order is the bit layout: PREAMBLE at bit 0, PRN at 8, ID at 14, TOW at 20, ALERT at 37,
    // and the body from bit 38. The dispatcher's type position depends on this, so a change in the
    // first two widths must be carried over to kTypeBitOffset. M can be any record that uses
    // GPS_CNAV_MESSAGE_HEADER.
    return {KELCG_UNSIGNED(M, PREAMBLE, 8).withPreset(kPreamble), KELCG_UNSIGNED(M, PRN, 6),
            KELCG_UNSIGNED(M, ID, 6).withPreset(type), KELCG_UNSIGNED(M, TOW, 17),
            KELCG_UNSIGNED(M, ALERT, 1)};
}

// Clock block of types 30-37.
template <class M>
constexpr std::array<Field, 8> clock() {
    // The widths add up to 89, so with the 38 header bits the type-specific part of types 30 to 37
    // starts at bit 127. A signed width decides where the sign bit is: the 5-bit accuracy index
    // covers -16 to 15, and 11111 is stored as -1. Declaring such a field unsigned would give 31
    // instead.
    return {KELCG_UNSIGNED(M, DATA_PREDICT_TOW, 11),
            KELCG_SIGNED(M, NED_ACCURACY_INDEX, 5),
            KELCG_UNSIGNED(M, NED_ACCURACY_CHANGE_INDEX, 3),
            KELCG_UNSIGNED(M, NED_ACCURACY_CHANGE_RATE_INDEX, 3),
            KELCG_UNSIGNED(M, CLOCK_REFERENCE_TIME, 11),
            KELCG_SIGNED(M, CLOCK_BIAS_CORRECTION_COEFFICIENT, 26),
            KELCG_SIGNED(M, CLOCK_DRIFT_CORRECTION_COEFFICIENT, 20),
            KELCG_SIGNED(M, CLOCK_DRIFT_RATE_CORRECTION_COEFFICIENT, 10)};
}

// Kept as a one-element array so that kelcg::join can append it like the other blocks.
template <class M>
constexpr std::array<Field, 1> crc() {
    // In the 300-bit messages the CRC occupies bits 276 to 299. The value is stored for the caller
    // and not compared with anything.
    return {KELCG_UNSIGNED(M, CRC, 24)};
}

// One entry is 31 bits (6 + 8 + 7 + 7 + 3), so consecutive almanacs in types 12 and 31 do not
// start on byte boundaries. The PRN has 6 bits here but 8 in the differential corrections.
// Changing a width moves everything behind the almanacs in both message types.
constexpr std::array<Field, 7> kReducedAlmanac = {
    KELCG_UNSIGNED(GPSReducedAlmanac, PRN, 6),
    KELCG_SIGNED(GPSReducedAlmanac, SEMI_MAJOR_CORRECTION, 8),
    KELCG_SIGNED(GPSReducedAlmanac, RIGHT_ASCENSION_ANGLE, 7),
    KELCG_SIGNED(GPSReducedAlmanac, ARGUMENT_OF_LATITUDE, 7),
    KELCG_UNSIGNED(GPSReducedAlmanac, L1_HEALTH, 1),
    KELCG_UNSIGNED(GPSReducedAlmanac, L2_HEALTH, 1),
    KELCG_UNSIGNED(GPSReducedAlmanac, L5_HEALTH, 1),
};

// Adds up to 34 bits. Type 34 uses this record directly, while type 13 reaches it through the
// typed wrapper, so an edit affects both. The 13-bit bias needs a 16-bit member; the 8-bit and
// 5-bit values fit in 8 bits.
constexpr std::array<Field, 4> kClockCorrection = {
    KELCG_UNSIGNED(GPSClockDifferentialCorrection, PRN, 8),
    KELCG_SIGNED(GPSClockDifferentialCorrection, SV_CLOCK_BIAS_CORRECTION, 13),
    KELCG_SIGNED(GPSClockDifferentialCorrection, SV_CLOCK_DRIFT_CORRECTION, 8),
    KELCG_SIGNED(GPSClockDifferentialCorrection, UDRA, 5),
};

// Adds up to 92 bits, and is likewise shared by type 34 directly and type 14 through its wrapper.
// GAMMA_CORRECTION is one bit wider than ALPHA_CORRECTION and BETA_CORRECTION, 15 against 14, so
// the three widths must not be made uniform.
constexpr std::array<Field, 8> kEphemerisCorrection = {
    KELCG_UNSIGNED(GPSEphemerisDifferentialCorrection, PRN, 8),
    KELCG_SIGNED(GPSEphemerisDifferentialCorrection, ALPHA_CORRECTION, 14),
    KELCG_SIGNED(GPSEphemerisDifferentialCorrection, BETA_CORRECTION, 14),
    KELCG_SIGNED(GPSEphemerisDifferentialCorrection, GAMMA_CORRECTION, 15),
    KELCG_SIGNED(GPSEphemerisDifferentialCorrection, INCLINATION_ANGLE_CORRECTION, 12),
    KELCG_SIGNED(GPSEphemerisDifferentialCorrection, RIGHT_ASCENSION_ANGLE_CORRECTION, 12),
    KELCG_SIGNED(GPSEphemerisDifferentialCorrection, SEMI_MAJOR_CORRECTION, 12),
    KELCG_SIGNED(GPSEphemerisDifferentialCorrection, UDRA_CHANGE_RATE, 5),
};

// The type bit comes first and belongs to each entry, which makes an entry 1 + 34 = 35 bits. The
// nested record is found by its kind, so the kind given here must match the struct type of DC.
constexpr std::array<Field, 2> kTypedClockCorrection = {
    KELCG_UNSIGNED(GPSTypedClockDifferentialCorrection, TYPE, 1),
    KELCG_RECORD(GPSTypedClockDifferentialCorrection, DC, GPS_CLOCK_DIFFERENTIAL_CORRECTION),
};

// Same layout as the typed clock correction, with entries of 1 + 92 = 93 bits.
constexpr std::array<Field, 2> kTypedEphemerisCorrection = {
    KELCG_UNSIGNED(GPSTypedEphemerisDifferentialCorrection, TYPE, 1),
    KELCG_RECORD(GPSTypedEphemerisDifferentialCorrection, DC, GPS_EPHEMERIS_DIFFERENTIAL_CORRECTION),
};

using M0 = GPSMessageType0;
// The width of an array field applies to each element, so DATAA takes 29 * 8 = 232 bits. With 4
// bits of DATAB the CRC starts at bit 274 and the message ends after 298 bits, two fewer than the
// other types.
constexpr auto kType0 =
    kelcg::join(header<M0>(0),
                std::array<Field, 2>{KELCG_UNSIGNED(M0, DATAA, 8), KELCG_UNSIGNED(M0, DATAB, 4)}, crc<M0>());

using M10 = GPSMessageType10;
// The body is 238 bits, which with 38 header and 24 CRC bits gives 300. The three 33-bit fields
// are one bit too wide for a 32-bit member and are therefore held in 64 bits. ECCENTRICITY is the
// unsigned one, so its top bit is value and not sign: its range is 0 to 8589934591.
constexpr auto kType10 = kelcg::join(header<M10>(10),
                                     std::array<Field, 17>{
                                         KELCG_UNSIGNED(M10, WN, 13),
                                         KELCG_UNSIGNED(M10, L1_HEALTH, 1),
                                         KELCG_UNSIGNED(M10, L2_HEALTH, 1),
                                         KELCG_UNSIGNED(M10, L5_HEALTH, 1),
                                         KELCG_UNSIGNED(M10, DATA_PREDICT_TOW, 11),
                                         KELCG_SIGNED(M10, ED_ACCURACY_INDEX, 5),
                                         KELCG_UNSIGNED(M10, REFERENCE_TOW, 11),
                                         KELCG_SIGNED(M10, SEMI_MAJOR_AXIS_DELTA, 26),
                                         KELCG_SIGNED(M10, SEMI_MAJOR_AXIS_CHANGE_RATE, 25),
                                         KELCG_SIGNED(M10, MEAN_MOTION_DELTA, 17),
                                         KELCG_SIGNED(M10, MEAN_MOTION_RATE_DELTA, 23),
                                         KELCG_SIGNED(M10, MEAN_ANOMALY, 33),
                                         KELCG_UNSIGNED(M10, ECCENTRICITY, 33),
                                         KELCG_SIGNED(M10, ARGUMENT_OF_PERIGEE, 33),
                                         KELCG_UNSIGNED(M10, INTEGRITY_STATUS_FLAG, 1),
                                         KELCG_UNSIGNED(M10, L2C_PHASING, 1),
                                         KELCG_UNSIGNED(M10, RESERVED, 3),
                                     },
                                     crc<M10>());

using M11 = GPSMessageType11;
// The body again adds up to 238 bits, the last 7 of them reserved. The two 33-bit angles need
// 64-bit members. The amplitude pairs differ in width, 16, 24 and 21 bits, and are sent with the
// sine term before the cosine term, so swapping a pair would still give 300 bits but exchange the
// values.
constexpr auto kType11 = kelcg::join(header<M11>(11),
                                     std::array<Field, 12>{
                                         KELCG_UNSIGNED(M11, REFERENCE_TOW, 11),
                                         KELCG_SIGNED(M11, REFERENCE_RIGHT_ASCENSION_ANGLE, 33),
                                         KELCG_SIGNED(M11, INCLINATION_ANGLE, 33),
                                         KELCG_SIGNED(M11, RIGHT_ASCENSION_RATE_DELTA, 17),
                                         KELCG_SIGNED(M11, INCLINATION_ANGLE_RATE, 15),
                                         KELCG_SIGNED(M11, AMPLITUDE_IS, 16),
                                         KELCG_SIGNED(M11, AMPLITUDE_IC, 16),
                                         KELCG_SIGNED(M11, AMPLITUDE_RS, 24),
                                         KELCG_SIGNED(M11, AMPLITUDE_RC, 24),
                                         KELCG_SIGNED(M11, AMPLITUDE_US, 21),
                                         KELCG_SIGNED(M11, AMPLITUDE_UC, 21),
                                         KELCG_UNSIGNED(M11, RESERVED, 7),
                                     },
                                     crc<M11>());

using M12 = GPSMessageType12;
// ALMANACS is an array of seven records, decoded one after another from bit 59 in steps of 31
// bits. The last one starts at bit 245 and ends right before the CRC at 276, so this type needs no
// reserved bits.
constexpr auto kType12 = kelcg::join(header<M12>(12),
                                     std::array<Field, 3>{
                                         KELCG_UNSIGNED(M12, ALMANAC_WN, 13),
                                         KELCG_UNSIGNED(M12, ALMANAC_TOW, 8),
                                         KELCG_RECORD(M12, ALMANACS, GPS_REDUCED_ALMANAC),
                                     },
                                     crc<M12>());

using M13 = GPSMessageType13;
// The six typed corrections start at bit 60 and follow every 35 bits (60, 95, 130 and so on). They
// take 210 bits, and the 6 reserved bits bring the body to 238.
constexpr auto kType13 = kelcg::join(header<M13>(13),
                                     std::array<Field, 4>{
                                         KELCG_UNSIGNED(M13, DC_PREDICT_TOW, 11),
                                         KELCG_UNSIGNED(M13, DC_TOW, 11),
                                         KELCG_RECORD(M13, CDC, GPS_TYPED_CLOCK_DIFFERENTIAL_CORRECTION),
                                         KELCG_UNSIGNED(M13, RESERVED, 6),
                                     },
                                     crc<M13>());

using M14 = GPSMessageType14;
// The two typed corrections start at bits 60 and 153 and end at 246. The 30 reserved bits that
// follow keep the CRC at bit 276.
constexpr auto kType14 = kelcg::join(header<M14>(14),
                                     std::array<Field, 4>{
                                         KELCG_UNSIGNED(M14, DC_PREDICT_TOW, 11),
                                         KELCG_UNSIGNED(M14, DC_TOW, 11),
                                         KELCG_RECORD(M14, EDC, GPS_TYPED_EPHEMERIS_DIFFERENTIAL_CORRECTION),
                                         KELCG_UNSIGNED(M14, RESERVED, 30),
                                     },
                                     crc<M14>());

using M15 = GPSMessageType15;
// The text takes no width argument. Its array has 29 + 1 elements, but only 29 characters are in
// the message: 232 bits from bit 38, then the page number at 270 and two reserved bits. Counting
// the extra element as data would push the page and the CRC 8 bits too far.
constexpr auto kType15 = kelcg::join(header<M15>(15),
                                     std::array<Field, 3>{
                                         KELCG_TEXT(M15, TEXT),
                                         KELCG_UNSIGNED(M15, TEXT_PAGE, 4),
                                         KELCG_UNSIGNED(M15, RESERVED, 2),
                                     },
                                     crc<M15>());

using M30 = GPSMessageType30;
// Behind the clock block 149 bits remain before the CRC, a sum that types 30 to 37 all have to
// meet. Here it is five delays of 13 bits (65), eight coefficients of 8 bits (64), the 8-bit week
// number and 12 reserved bits. ALPHA0 therefore starts at bit 192.
constexpr auto kType30 = kelcg::join(header<M30>(30), clock<M30>(),
                                     std::array<Field, 15>{
                                         KELCG_SIGNED(M30, TGD, 13),
                                         KELCG_SIGNED(M30, ISC_L1CA, 13),
                                         KELCG_SIGNED(M30, ISC_L2C, 13),
                                         KELCG_SIGNED(M30, ISC_L5I5, 13),
                                         KELCG_SIGNED(M30, ISC_L5Q5, 13),
                                         KELCG_SIGNED(M30, ALPHA0, 8),
                                         KELCG_SIGNED(M30, ALPHA1, 8),
                                         KELCG_SIGNED(M30, ALPHA2, 8),
                                         KELCG_SIGNED(M30, ALPHA3, 8),
                                         KELCG_SIGNED(M30, BETA0, 8),
                                         KELCG_SIGNED(M30, BETA1, 8),
                                         KELCG_SIGNED(M30, BETA2, 8),
                                         KELCG_SIGNED(M30, BETA3, 8),
                                         KELCG_UNSIGNED(M30, DATA_PREDICT_WN, 8),
                                         KELCG_UNSIGNED(M30, RESERVED, 12),
                                     },
                                     crc<M30>());

using M31 = GPSMessageType31;
// Uses the same 31-bit almanac record as type 12, but only four of them fit behind the clock
// block. They run from bit 148 to 271, and the 4 reserved bits complete the 149.
constexpr auto kType31 = kelcg::join(header<M31>(31), clock<M31>(),
                                     std::array<Field, 4>{
                                         KELCG_UNSIGNED(M31, ALMANAC_WN, 13),
                                         KELCG_UNSIGNED(M31, ALMANAC_REFERENCE_TIME, 8),
                                         KELCG_RECORD(M31, ALMANACS, GPS_REDUCED_ALMANAC),
                                         KELCG_UNSIGNED(M31, RESERVED, 4),
                                     },
                                     crc<M31>());

using M32 = GPSMessageType32;
// Each polar motion value is directly followed by its drift, X before Y, and the widths alternate
// between 21 and 15 bits. UT1_DELTA starts at bit 215 and, at 31 bits, only just fits a signed
// 32-bit member.
constexpr auto kType32 = kelcg::join(header<M32>(32), clock<M32>(),
                                     std::array<Field, 8>{
                                         KELCG_UNSIGNED(M32, EOP_DATA_REFERENCE_TIME, 16),
                                         KELCG_SIGNED(M32, POLAR_MOTION_X, 21),
                                         KELCG_SIGNED(M32, POLAR_MOTION_X_DRIFT, 15),
                                         KELCG_SIGNED(M32, POLAR_MOTION_Y, 21),
                                         KELCG_SIGNED(M32, POLAR_MOTION_Y_DRIFT, 15),
                                         KELCG_SIGNED(M32, UT1_DELTA, 31),
                                         KELCG_SIGNED(M32, UT1_DELTA_RATE, 19),
                                         KELCG_UNSIGNED(M32, RESERVED, 11),
                                     },
                                     crc<M32>());

using M33 = GPSMessageType33;
// The 51 reserved bits from bit 225 are more than a 32-bit member can hold, hence the split into
// 32 and 19. Both parts must stay in the table, since together they bring the CRC to bit 276. The
// two leap second counts are signed, so 11111111 is stored as -1.
constexpr auto kType33 = kelcg::join(header<M33>(33), clock<M33>(),
                                     std::array<Field, 11>{
                                         KELCG_SIGNED(M33, GPS_UTC_BIAS, 16),
                                         KELCG_SIGNED(M33, GPS_UTC_DRIFT, 13),
                                         KELCG_SIGNED(M33, GPS_UTC_DRIFT_RATE_CORRECTION, 7),
                                         KELCG_SIGNED(M33, PAST_LEAP_SECOND_COUNT, 8),
                                         KELCG_UNSIGNED(M33, TIME_DATA_TOW, 16),
                                         KELCG_UNSIGNED(M33, TIME_DATA_WN, 13),
                                         KELCG_UNSIGNED(M33, LEAP_SECOND_WN, 13),
                                         KELCG_UNSIGNED(M33, LEAP_SECOND_DAY_NUMBER, 4),
                                         KELCG_SIGNED(M33, FUTURE_LEAP_SECOND_COUNT, 8),
                                         KELCG_UNSIGNED(M33, RESERVED1, 32),
                                         KELCG_UNSIGNED(M33, RESERVED2, 19),
                                     },
                                     crc<M33>());

using M34 = GPSMessageType34;
// One DC_DATA_TYPE bit covers both corrections, so the plain records are used here and not the
// typed wrappers of types 13 and 14. CDC starts at bit 150 and EDC at 184, and 11 + 11 + 1 + 34 +
// 92 gives the required 149 bits. Using a wrapper would insert a second type bit and shift what
// follows.
constexpr auto kType34 = kelcg::join(header<M34>(34), clock<M34>(),
                                     std::array<Field, 5>{
                                         KELCG_UNSIGNED(M34, DC_PREDICT_TOW, 11),
                                         KELCG_UNSIGNED(M34, DC_TOW, 11),
                                         KELCG_UNSIGNED(M34, DC_DATA_TYPE, 1),
                                         KELCG_RECORD(M34, CDC, GPS_CLOCK_DIFFERENTIAL_CORRECTION),
                                         KELCG_RECORD(M34, EDC, GPS_EPHEMERIS_DIFFERENTIAL_CORRECTION),
                                     },
                                     crc<M34>());

using M35 = GPSMessageType35;
// The 81 reserved bits start at bit 195. RESERVED1 takes 10 elements of 8 bits and RESERVED2 the
// one bit left over at 275, directly before the CRC.
constexpr auto kType35 = kelcg::join(header<M35>(35), clock<M35>(),
                                     std::array<Field, 8>{
                                         KELCG_UNSIGNED(M35, TIME_DATA_REFERENCE_TOW, 16),
                                         KELCG_UNSIGNED(M35, TIME_DATA_REFERENCE_WN, 13),
                                         KELCG_UNSIGNED(M35, GNSS_ID, 3),
                                         KELCG_SIGNED(M35, GPS_GNSS_BIAS, 16),
                                         KELCG_SIGNED(M35, GPS_GNSS_DRIFT, 13),
                                         KELCG_SIGNED(M35, GPS_GNSS_DRIFT_RATE_CORRECTION, 7),
                                         KELCG_UNSIGNED(M35, RESERVED1, 8),
                                         KELCG_UNSIGNED(M35, RESERVED2, 1),
                                     },
                                     crc<M35>());

using M36 = GPSMessageType36;
// Works like type 15 with a shorter text: 18 characters are 144 bits from bit 127, so they are not
// byte-aligned in the message. The page number follows at bit 271, and there is one reserved bit
// instead of two.
constexpr auto kType36 = kelcg::join(header<M36>(36), clock<M36>(),
                                     std::array<Field, 3>{
                                         KELCG_TEXT(M36, TEXT),
                                         KELCG_UNSIGNED(M36, TEXT_PAGE, 4),
                                         KELCG_UNSIGNED(M36, RESERVED, 1),
                                     },
                                     crc<M36>());

using M37 = GPSMessageType37;
// The fields fill the 149 bits exactly, with nothing reserved. Some names also occur in type 10
// with other widths: ECCENTRICITY has 11 bits here and 33 there, MEAN_ANOMALY 16 and 33. Widths
// must not be copied between the two tables.
constexpr auto kType37 = kelcg::join(header<M37>(37), clock<M37>(),
                                     std::array<Field, 15>{
                                         KELCG_UNSIGNED(M37, ALMANAC_WN, 13),
                                         KELCG_UNSIGNED(M37, ALMANAC_REFERENCE_TIME, 8),
                                         KELCG_UNSIGNED(M37, ALMANAC_PRN, 6),
                                         KELCG_UNSIGNED(M37, L1_HEALTH, 1),
                                         KELCG_UNSIGNED(M37, L2_HEALTH, 1),
                                         KELCG_UNSIGNED(M37, L5_HEALTH, 1),
                                         KELCG_UNSIGNED(M37, ECCENTRICITY, 11),
                                         KELCG_SIGNED(M37, INCLINATION_CORRECTION, 11),
                                         KELCG_SIGNED(M37, RIGHT_ASCENSION_RATE, 11),
                                         KELCG_UNSIGNED(M37, SQRT_SEMI_MAJOR_AXIS, 17),
                                         KELCG_SIGNED(M37, REFERENCE_RIGHT_ASCENSION_ANGLE, 16),
                                         KELCG_SIGNED(M37, ARGUMENT_OF_PERIGEE, 16),
                                         KELCG_SIGNED(M37, MEAN_ANOMALY, 16),
                                         KELCG_SIGNED(M37, CLOCK_BIAS_CORRECTION, 11),
                                         KELCG_SIGNED(M37, CLOCK_BIAS_DRIFT, 10),
                                     },
                                     crc<M37>());

// Kind 0 has no fields but still needs an entry in kRecords, because that table is indexed by
// GPSMessageKind. Without it each record would move down by one and decode with its neighbour's
// layout. A new kind has to be placed at the same position in the enum and in kRecords. A
// std::array is used since a plain array cannot have zero elements.
constexpr std::array<Field, 0> kNoFields{};

// By record kind.
constexpr std::array<kelcg::Record, 21> kRecords = {
    kelcg::record("MESSAGE_NULL", kNoFields),
    kelcg::record("REDUCED_ALMANAC", kReducedAlmanac),
    kelcg::record("CLOCK_DIFFERENTIAL_CORRECTION", kClockCorrection),
    kelcg::record("EPHEMERIS_DIFFERENTIAL_CORRECTION", kEphemerisCorrection),
    kelcg::record("MESSAGE_TYPE_0", kType0),
    kelcg::record("MESSAGE_TYPE_10", kType10),
    kelcg::record("MESSAGE_TYPE_11", kType11),
    kelcg::record("MESSAGE_TYPE_15", kType15),
    kelcg::record("MESSAGE_TYPE_30", kType30),
    kelcg::record("MESSAGE_TYPE_32", kType32),
    kelcg::record("MESSAGE_TYPE_33", kType33),
    kelcg::record("MESSAGE_TYPE_35", kType35),
    kelcg::record("MESSAGE_TYPE_36", kType36),
    kelcg::record("MESSAGE_TYPE_37", kType37),
    kelcg::record("TYPED_CLOCK_DIFFERENTIAL_CORRECTION", kTypedClockCorrection),
    kelcg::record("TYPED_EPHEMERIS_DIFFERENTIAL_CORRECTION", kTypedEphemerisCorrection),
    kelcg::record("MESSAGE_TYPE_12", kType12),
    kelcg::record("MESSAGE_TYPE_31", kType31),
    kelcg::record("MESSAGE_TYPE_34", kType34),
    kelcg::record("MESSAGE_TYPE_13", kType13),
    kelcg::record("MESSAGE_TYPE_14", kType14),
};

// Computed at compile time from the records, so the numbering follows the tables. It has an entry
// for each kind and one more at index kRecords.size(), which the second assertion below reads.
constexpr auto kFirstCodes = kelcg::firstCodes(kRecords);

// Message types in the order they are tested: type, record kind.
constexpr kelcg::DispatchEntry kDispatch[] = {
    {0, GPS_MESSAGE_TYPE_0},   {10, GPS_MESSAGE_TYPE_10}, {11, GPS_MESSAGE_TYPE_11},
    {15, GPS_MESSAGE_TYPE_15}, {30, GPS_MESSAGE_TYPE_30}, {32, GPS_MESSAGE_TYPE_32},
    {33, GPS_MESSAGE_TYPE_33}, {35, GPS_MESSAGE_TYPE_35}, {36, GPS_MESSAGE_TYPE_36},
    {37, GPS_MESSAGE_TYPE_37}, {12, GPS_MESSAGE_TYPE_12}, {31, GPS_MESSAGE_TYPE_31},
    {34, GPS_MESSAGE_TYPE_34}, {13, GPS_MESSAGE_TYPE_13}, {14, GPS_MESSAGE_TYPE_14},
};

// Message type ID: 6 bits after the preamble and the PRN (IS-GPS-200 30.3.3).
constexpr std::uint32_t kTypeBitOffset = 14;
// Six bits allow IDs from 0 to 63, of which kDispatch lists 15. The width must equal that of the
// ID field in header().
constexpr std::uint8_t kTypeBitWidth = 6;
// The highest kind is 20, so the enable bits stay within bytes 0 to 2 of GPSState and this byte is
// free to report an unmatched type.
constexpr std::uint8_t kUnmatchedStateByte = 3;

// Pins the negative numbering that callers see: if an edit to the records before type 10 moves its
// first code, the build stops here.
static_assert(kFirstCodes[GPS_MESSAGE_TYPE_10] == -37);
// The entry after the last record is -330, and one code for each of the 15 dispatch entries leads
// to -345. A further dispatch entry alone would give -346, so the public constant has to change
// together with the tables. The cast keeps the subtraction signed.
static_assert(kFirstCodes[kRecords.size()] - static_cast<int>(std::size(kDispatch)) ==
              GPS_ERR_INVALID_MESSAGE);

}  // namespace

namespace {

// The initialisers are positional and must follow the member order of kelcg::CodecSource. One
// struct offset for ID is enough for all message types, because each message struct begins with
// kelcg_header and the same header fields; GPSMessageType10 merely stands for them. A message
// struct with a member placed before ID would break that.
constexpr kelcg::CodecSource kSource = {
    "GPS",
    kRecords.data(),
    static_cast<std::uint32_t>(kRecords.size()),
    kFirstCodes.data(),
    kDispatch,
    static_cast<std::uint16_t>(std::size(kDispatch)),
    kTypeBitOffset,
    kTypeBitWidth,
    static_cast<std::uint32_t>(offsetof(GPSMessageType10, ID)),
    kUnmatchedStateByte,
};
// Packing takes two steps, because the sizes are a template argument and must be known before the
// packed object's type exists. Both steps read kSource in constant expressions, so it has to stay
// constexpr.
constexpr auto kPacked = kelcg::pack<kelcg::packedSizes(kSource)>(kSource);

}  // namespace

// constinit makes the compiler reject any initialiser that would have to run at startup, so code
// in other translation units can use the codec even during its own static initialisation. The
// extern declaration in the header gives this const object external linkage; without it the name
// would be local to this translation unit.
constinit const kelcg::Codec kGpsCnavCodec = kPacked.codec();
