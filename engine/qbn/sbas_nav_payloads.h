// SBAS (RTCA DO-229) payload records: the GEO navigation record of MT 9, the
// GEO almanac of MT 17, and the long-term, covariance, degradation-factor and
// network-time payload parts. The GEO records are packed and are byte for
// byte the Qbn GEONav and GEOAlm bodies (in the block GEONav t0 is seconds of
// day, in the record absolute GPS seconds).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/qbn/nav_block_layout.h"

#pragma pack(push, 1)

// TOW (ms of week) and WNc are those of the frame the message came in; PRN
// is the internal SVID of the sender unless noted. Raw fields keep their
// DO-229 units (Do229Scale below gives each resolution).

// GEO navigation message (MT 9).
struct SatNavGEOEph {
    std::uint32_t TOW;
    std::uint16_t WNc;
    std::uint8_t PRN;
    std::uint8_t reserved;
    std::uint16_t IODN;                   // 8 bits after the message type
    std::uint16_t URA;                    // accuracy index, 4 bits
    std::uint32_t t0;                     // absolute GPS s (the message's t0 is s of day, x 16)
    double XG, YG, ZG;                    // m, ECEF
    double XGdot, YGdot, ZGdot;           // m/s
    double XGdotdot, YGdotdot, ZGdotdot;  // m/s^2
    float aGf0;                           // s
    float aGf1;                           // s/s
};

// One GEO almanac (MT 17).
struct SatNavGEOAlm {
    std::uint32_t TOW;
    std::uint16_t WNc;
    std::uint8_t PRN;  // satellite the almanac describes
    std::uint8_t reserved;
    std::uint8_t dataId;
    std::uint8_t reserved2;
    std::uint16_t Health;        // 8-bit health and status
    std::uint32_t t_oa;          // absolute GPS s (the message's t0 is s of day, x 64)
    double XG, YG, ZG;           // m, ECEF
    double XGdot, YGdot, ZGdot;  // m/s
};

// Long-term correction entry (MT 24 / MT 25 halves).
struct DO229LongTermEntry {
    std::uint8_t prnMaskNumber;          // 1-51
    std::uint8_t velocityCode;           // 0 or 1
    std::uint8_t IODP;                   // issue of data of the PRN mask, 2 bits
    std::uint8_t IODE;                   // issue of data of the ephemeris, 8 bits
    std::uint32_t t_oe;                  // s of day, x 16; 0 for velocity code 0
    std::int16_t dx, dy, dz;             // raw, Do229Scale::kLongTermPositionPerM
    std::int16_t da_f0;                  // raw, Do229Scale::kLongTermClockPerS
    std::int8_t da_f1;                   // raw, Do229Scale::kLongTermClockRatePerSps
    std::int8_t dxRate, dyRate, dzRate;  // raw, Do229Scale::kLongTermVelocityPerMps
};

// Clock-ephemeris covariance entry (MT 28) from its mask number on.
struct DO229CovarianceEntry {
    std::uint8_t prnMaskNumber;                 // 1-51
    std::uint8_t scaleExponent;                 // 3 bits, scale factor 2^(exponent - 5)
    std::uint16_t E11, E22, E33, E44;           // 9-bit fields
    std::int16_t E12, E13, E14, E23, E24, E34;  // 10-bit two's complement fields
};

// Degradation factors (MT 10): the kind-7 payload, raw fields.
struct DO229DegradationFactors {
    std::uint32_t TOW;
    std::uint16_t WNc;
    std::uint8_t PRN;
    std::uint8_t RSSUDRE;  // root-sum-square flag
    std::uint8_t RSSiono;  // root-sum-square flag
    std::uint8_t reserved;
    std::uint16_t Brrc, Cltc_lsb, Cltc_v1, Cltc_v0;  // resolutions: Do229Scale
    std::uint16_t Iltc_v1, Iltc_v0;                  // s
    std::uint16_t Cgeo_lsb, Cgeo_v;                  // resolutions: Do229Scale
    std::uint16_t Igeo;                              // s
    std::uint8_t Cer;                                // raw, Do229Scale::kCerPerM
    std::uint8_t reserved2;
    std::uint16_t Ciono_step;  // raw, Do229Scale::kCionoStepPerM
    std::uint16_t Iiono;       // s
    std::uint16_t Ciono_ramp;  // raw, Do229Scale::kCionoRampPerMps
    std::uint8_t Ccovariance;  // raw, Do229Scale::kCcovariancePerUnit
    std::uint8_t reserved3[3];
};

// Network time (MT 12): the kind-8 payload.
struct DO229NetworkTime {
    std::uint32_t TOW;
    std::uint16_t WNc;
    std::uint8_t PRN;
    std::uint8_t reserved;
    std::int32_t A_1;          // raw, 2^-50 s/s
    std::int32_t A_0;          // raw, 2^-30 s
    std::uint8_t t_ot;         // raw, 4096 s
    std::uint8_t WN_t;         // week, 8 bits
    std::int8_t DEL_t_LS;      // s
    std::uint8_t WN_LSF;       // week, 8 bits
    std::uint8_t DN;           // day of week
    std::int8_t DEL_t_LSF;     // s
    std::uint8_t utcStandard;  // UTC standard identifier, 3 bits
    std::uint8_t reserved2;
    std::uint32_t gpsTow;           // s of week
    std::uint16_t gpsWeek;          // week
    std::uint8_t glonassIndicator;  // 1 bit
    std::uint8_t reserved3;
};

#pragma pack(pop)

static_assert(sizeof(SatNavGEOEph) == QbnNavLayout::GeoNav::kBodySize);
static_assert(offsetof(SatNavGEOEph, t0) == QbnNavLayout::GeoNav::kT0);
static_assert(offsetof(SatNavGEOEph, aGf0) == QbnNavLayout::GeoNav::kAGf0);
static_assert(sizeof(SatNavGEOAlm) == QbnNavLayout::GeoAlm::kBodySize);
static_assert(sizeof(DO229LongTermEntry) == 20);
static_assert(sizeof(DO229CovarianceEntry) == 22);
static_assert(sizeof(DO229DegradationFactors) == 40);
static_assert(offsetof(DO229DegradationFactors, Cer) == 28);
static_assert(offsetof(DO229DegradationFactors, Ccovariance) == 36);
static_assert(sizeof(DO229NetworkTime) == 32);

// Resolutions of the DO-229 message fields (RTCA DO-229, appendix A, by
// message type). "Per" constants turn a value in SI units into raw field
// units (the Qbn SBAS blocks carry SI values, the payloads raw fields); the
// others turn raw fields into SI units.
namespace Do229Scale {
// MT 9, GEO navigation message.
inline constexpr std::uint32_t kGeoNavT0S = 16;  // s of day per unit
inline constexpr double kGeoNavXYM = 0.08;
inline constexpr double kGeoNavZM = 0.4;
inline constexpr double kGeoNavXYRateMps = 0.000625;
inline constexpr double kGeoNavZRateMps = 0.004;
inline constexpr double kGeoNavXYAccelMps2 = 0.0000125;
inline constexpr double kGeoNavZAccelMps2 = 0.0000625;
inline constexpr double kGeoNavAGf0S = 0x1p-31;
inline constexpr double kGeoNavAGf1Sps = 0x1p-40;
// MT 17, GEO almanacs.
inline constexpr std::uint32_t kGeoAlmT0S = 64;  // s of day per unit
inline constexpr double kGeoAlmXYM = 2600.0;
inline constexpr double kGeoAlmZM = 26000.0;
inline constexpr double kGeoAlmXYRateMps = 10.0;
inline constexpr double kGeoAlmZRateMps = 60.0;
// MT 2-5 and 24 fast corrections (PRC), MT 26 grid delays (GIVD): 0.125 m.
inline constexpr float kPrcPerM = 8.0f;
inline constexpr float kGivdPerM = 8.0f;
// MT 24 and 25 long-term corrections.
inline constexpr float kLongTermPositionPerM = 8.0f;        // 0.125 m
inline constexpr float kLongTermClockPerS = 0x1p31f;        // 2^-31 s
inline constexpr float kLongTermClockRatePerSps = 0x1p39f;  // 2^-39 s/s
inline constexpr float kLongTermVelocityPerMps = 2048.0f;   // 2^-11 m/s
// MT 10 degradation parameters.
inline constexpr double kBrrcPerM = 500.0;            // 0.002 m
inline constexpr double kCltcLsbPerM = 500.0;         // 0.002 m
inline constexpr double kCltcV1PerMps = 20000.0;      // 0.00005 m/s
inline constexpr double kCltcV0PerM = 500.0;          // 0.002 m
inline constexpr double kCgeoLsbPerM = 2000.0;        // 0.0005 m
inline constexpr double kCgeoVPerMps = 20000.0;       // 0.00005 m/s
inline constexpr float kCerPerM = 2.0f;               // 0.5 m
inline constexpr double kCionoStepPerM = 1000.0;      // 0.001 m
inline constexpr double kCionoRampPerMps = 200000.0;  // 0.000005 m/s
inline constexpr double kCcovariancePerUnit = 10.0;   // 0.1
// MT 12 network time.
inline constexpr float kUtcA1PerSps = 0x1p50f;  // 2^-50 s/s
inline constexpr double kUtcA0PerS = 0x1p30;    // 2^-30 s
inline constexpr int kUtcTotShift = 12;         // t_ot unit 2^12 s
}  // namespace Do229Scale
