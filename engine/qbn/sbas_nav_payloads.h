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

// --- payloads of the SBAS messages (class 2), one record per kind ----------
// Each begins with the frame's TOW, WNc and the sender's PRN (120-158)
// unless said otherwise; unnamed bytes are zero.

inline constexpr int kDO229MaskSize = 51;          // PRN-mask positions
inline constexpr int kDO229FastCorrEntries = 13;   // corrections of one MT 2-5
inline constexpr int kDO229LongTermEntries = 4;    // long-term entries of one MT 25
inline constexpr int kDO229IgpMaskEntries = 201;   // IGPs of one band
inline constexpr int kDO229IonoDelayEntries = 15;  // grid points of one MT 26 block
inline constexpr int kDO229ServiceRegions = 5;     // regions of one MT 27
inline constexpr int kDO229CovarianceEntries = 2;  // entries of one MT 28

struct DO229MessageHeader {
    std::uint32_t TOW;  // ms of week of the frame
    std::uint16_t WNc;
    std::uint8_t PRN;  // sender
};

// Kind 1: MT 0 without data.
struct DO229DoNotUse {
    DO229MessageHeader header;
    std::uint8_t reserved;
};

// Kind 2: PRN mask (MT 1).
struct DO229PrnMaskMessage {
    DO229MessageHeader header;
    std::uint8_t IODP;
    std::uint8_t prnCount;                 // at most 51
    std::uint8_t PRNMask[kDO229MaskSize];  // mask bit numbers 1-210, increasing
};

struct DO229FastCorrEntry {
    std::uint8_t prnMaskNumber;  // 0-based position in the PRN mask
    std::uint8_t UDREI;
    std::int16_t PRC;  // raw, 0.125 m
};

// Kind 3: fast corrections (MT 2-5, MT 0 with data, the fast half of MT 24).
struct DO229FastCorrMessage {
    DO229MessageHeader header;
    std::uint8_t reserved;
    std::uint8_t MT;  // 2-5; 0 for MT 0
    std::uint8_t IODP;
    std::uint8_t IODF;
    std::uint8_t N;  // 13, 12 for MT 5, 6 for MT 24
    DO229FastCorrEntry entries[kDO229FastCorrEntries];
};

// Kind 4: integrity information (MT 6).
struct DO229IntegrityMessage {
    DO229MessageHeader header;
    std::uint8_t IODF[4];                // of MT 2, 3, 4, 5
    std::uint8_t UDREI[kDO229MaskSize];  // by mask position
    std::uint8_t reserved[2];
};

// Kind 5: fast-correction degradation factors (MT 7).
struct DO229DegradationMessage {
    DO229MessageHeader header;
    std::uint8_t IODP;
    std::uint8_t t_lat;               // s
    std::uint8_t ai[kDO229MaskSize];  // raw indicator by mask position
};

// Kind 12: long-term corrections (MT 25, the long-term half of MT 24).
struct DO229LongTermMessage {
    DO229MessageHeader header;
    std::uint8_t N;  // 0-4
    DO229LongTermEntry entries[kDO229LongTermEntries];
};

// Kind 11: mixed fast and long-term corrections (MT 24).
struct DO229MixedMessage {
    DO229FastCorrMessage fast;  // MT = block ID + 2
    DO229LongTermMessage longTerm;
};

// Kind 10: IGP mask (MT 18).
struct DO229IgpMaskMessage {
    DO229MessageHeader header;
    std::uint8_t IODI;
    std::uint8_t bandCount;
    std::uint8_t bandNumber;
    std::uint8_t igpCount;
    std::uint8_t IGPMask[kDO229IgpMaskEntries];  // IGP numbers 1-201, increasing, zero-filled
};

struct DO229IonoDelayEntry {
    std::uint8_t igpMaskNumber;  // 15 x blockId + 1 + i
    std::uint8_t GIVEI;
    std::uint16_t verticalDelay;  // GIVD raw, 0.125 m
};

// Kind 13: ionospheric delays (MT 26).
struct DO229IonoDelayMessage {
    DO229MessageHeader header;
    std::uint8_t bandNumber;
    std::uint8_t blockId;
    std::uint8_t IODI;
    std::uint8_t N;  // 15
    std::uint8_t reserved;
    DO229IonoDelayEntry entries[kDO229IonoDelayEntries];
};

struct DO229ServiceRegion {
    std::int8_t latitude1;     // deg
    std::int8_t latitude2;     // deg
    std::int16_t longitude1;   // deg
    std::int16_t longitude2;   // deg
    std::uint8_t regionShape;  // 0 triangle, 1 square
    std::uint8_t reserved;
};

// Kind 14: service message (MT 27).
struct DO229ServiceMessage {
    DO229MessageHeader header;
    std::uint8_t IODS;
    std::uint8_t messageCount;
    std::uint8_t messageNumber;
    std::uint8_t priorityCode;
    std::uint8_t deltaUdreiInside;
    std::uint8_t deltaUdreiOutside;
    std::uint8_t N;  // regions, at most 5
    DO229ServiceRegion regions[kDO229ServiceRegions];
    std::uint8_t reserved[2];
};

// Kind 15: clock-ephemeris covariance matrices (MT 28); the two entries
// start 28 bytes apart.
struct DO229CovarianceMessage {
    DO229MessageHeader header;
    std::uint8_t N;  // 2
    std::uint8_t IODP;
    std::uint8_t reserved[7];
    DO229CovarianceEntry first;  // all zero when its mask number is 0
    std::uint8_t gap[6];
    DO229CovarianceEntry second;
    std::uint8_t reserved2[2];
};

// Kinds 6 and 9: GEO navigation record and almanacs (byte 0 the count).
struct DO229GeoNavMessage {
    std::uint8_t count;  // 1
    std::uint8_t reserved[3];
    SatNavGEOEph eph;
};
struct DO229GeoAlmanacMessage {
    std::uint8_t count;  // 0-3
    std::uint8_t reserved[3];
    SatNavGEOAlm almanacs[3];
};

// The payload of class 2, one member per kind.
union SatNavSBASPayload {
    DO229DoNotUse mt0;                           // kind 1
    DO229PrnMaskMessage prnMask;                 // kind 2
    DO229FastCorrMessage fastCorrections;        // kind 3
    DO229IntegrityMessage integrity;             // kind 4
    DO229DegradationMessage degradation;         // kind 5
    DO229GeoNavMessage geoNavigation;            // kind 6
    DO229DegradationFactors degradationFactors;  // kind 7
    DO229NetworkTime networkTime;                // kind 8
    DO229GeoAlmanacMessage geoAlmanac;           // kind 9
    DO229IgpMaskMessage igpMask;                 // kind 10
    DO229MixedMessage mixed;                     // kind 11
    DO229LongTermMessage longTerm;               // kind 12
    DO229IonoDelayMessage ionoDelays;            // kind 13
    DO229ServiceMessage service;                 // kind 14
    DO229CovarianceMessage covariance;           // kind 15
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
// Payload sizes: the produced length of each kind less the 4-byte identifier.
static_assert(sizeof(DO229DoNotUse) == 8);
static_assert(sizeof(DO229PrnMaskMessage) == 60);
static_assert(sizeof(DO229FastCorrMessage) == 64 && offsetof(DO229FastCorrMessage, entries) == 12);
static_assert(sizeof(DO229IntegrityMessage) == 64 && offsetof(DO229IntegrityMessage, UDREI) == 11);
static_assert(sizeof(DO229DegradationMessage) == 60);
static_assert(sizeof(DO229GeoNavMessage) == 100);
static_assert(sizeof(DO229IgpMaskMessage) == 212);
static_assert(sizeof(DO229MixedMessage) == 152 && offsetof(DO229MixedMessage, longTerm) == 64);
static_assert(sizeof(DO229LongTermMessage) == 88 && offsetof(DO229LongTermMessage, entries) == 8);
static_assert(sizeof(DO229IonoDelayMessage) == 72 && offsetof(DO229IonoDelayMessage, entries) == 12);
static_assert(sizeof(DO229ServiceMessage) == 56 && offsetof(DO229ServiceMessage, regions) == 14);
static_assert(sizeof(DO229CovarianceMessage) == 68 && offsetof(DO229CovarianceMessage, first) == 16 &&
              offsetof(DO229CovarianceMessage, second) == 44);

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
