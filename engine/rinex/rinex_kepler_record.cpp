// Broadcast Keplerian records into Qbn block images (see rinex_kepler_record.h).
#include "engine/rinex/rinex_kepler_record.h"

#include <cmath>

#include "engine/qbn/gal_nav_payloads.h"
#include "engine/qbn/nav_block_layout.h"
#include "engine/runtime/byte_order.h"
#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/gnss_defs.h"

namespace L = QbnNavLayout;

namespace {

constexpr std::uint16_t kGpsWeekModulus = 1024;  // 10-bit week of the GPS and QZSS blocks
constexpr std::uint16_t kGalWeekModulus = 4096;  // 12-bit week of the GALNav block
constexpr std::uint8_t kNoSisa = 255;            // SISA "no accuracy prediction available"

// Body offsets of the clock and orbit fields shared by every layout.
struct OrbitOffsets {
    std::size_t toc, af0, af1, af2;
    std::size_t crs, deltaN, m0, cuc, e, cus, sqrtA, toe, cic, omega0, cis, i0, crc, omega, omegaDot, idot;
    bool af0Double;  // af0 as a 64-bit float (GALNav), else 32 bits
};

// GPSNav, QZSNav and BDSNav share these offsets.
constexpr OrbitOffsets kGpsOffsets = {L::GpsNav::kToc,      L::GpsNav::kAf0,    L::GpsNav::kAf1,
                                      L::GpsNav::kAf2,      L::GpsNav::kCrs,    L::GpsNav::kDeltaN,
                                      L::GpsNav::kM0,       L::GpsNav::kCuc,    L::GpsNav::kE,
                                      L::GpsNav::kCus,      L::GpsNav::kSqrtA,  L::GpsNav::kToe,
                                      L::GpsNav::kCic,      L::GpsNav::kOmega0, L::GpsNav::kCis,
                                      L::GpsNav::kI0,       L::GpsNav::kCrc,    L::GpsNav::kOmega,
                                      L::GpsNav::kOmegaDot, L::GpsNav::kIdot,   false};
constexpr OrbitOffsets kGalOffsets = {L::GalNav::kToc,      L::GalNav::kAf0,    L::GalNav::kAf1,
                                      L::GalNav::kAf2,      L::GalNav::kCrs,    L::GalNav::kDeltaN,
                                      L::GalNav::kM0,       L::GalNav::kCuc,    L::GalNav::kE,
                                      L::GalNav::kCus,      L::GalNav::kSqrtA,  L::GalNav::kToe,
                                      L::GalNav::kCic,      L::GalNav::kOmega0, L::GalNav::kCis,
                                      L::GalNav::kI0,       L::GalNav::kCrc,    L::GalNav::kOmega,
                                      L::GalNav::kOmegaDot, L::GalNav::kIdot,   true};

// Clock and orbit: angles and rates from radians to semicircles.
void putOrbit(std::uint8_t* b, const RinexKeplerRecord& r, const OrbitOffsets& f) {
    const auto& o = r.orbit;
    RinexNav_putU32(b, f.toc, r.clockTowMs / 1000);
    if (f.af0Double)
        RinexNav_putF64(b, f.af0, r.clock[0]);
    else
        RinexNav_putF32(b, f.af0, r.clock[0]);
    RinexNav_putF32(b, f.af1, r.clock[1]);
    RinexNav_putF32(b, f.af2, r.clock[2]);
    RinexNav_putF32(b, f.crs, o[0][1]);
    RinexNav_putF32(b, f.deltaN, o[0][2] / kPi);
    RinexNav_putF64(b, f.m0, o[0][3] / kPi);
    RinexNav_putF32(b, f.cuc, o[1][0]);
    RinexNav_putF64(b, f.e, o[1][1]);
    RinexNav_putF32(b, f.cus, o[1][2]);
    RinexNav_putF64(b, f.sqrtA, o[1][3]);
    RinexNav_putU32(b, f.toe, RinexNav_truncate<std::uint32_t>(o[2][0]));
    RinexNav_putF32(b, f.cic, o[2][1]);
    RinexNav_putF64(b, f.omega0, o[2][2] / kPi);
    RinexNav_putF32(b, f.cis, o[2][3]);
    RinexNav_putF64(b, f.i0, o[3][0] / kPi);
    RinexNav_putF32(b, f.crc, o[3][1]);
    RinexNav_putF64(b, f.omega, o[3][2] / kPi);
    RinexNav_putF32(b, f.omegaDot, o[3][3] / kPi);
    RinexNav_putF32(b, f.idot, o[4][0] / kPi);
}

// GPSNav / QZSNav: IS-GPS-200 subframe 1 fields.
void putGpsFields(std::uint8_t* b, const RinexKeplerRecord& r, const RinexKeplerSystem& s) {
    namespace G = L::GpsNav;
    const auto& o = r.orbit;
    const std::uint16_t week = static_cast<std::uint16_t>(r.clockWeek % kGpsWeekModulus);
    RinexNav_putU8(b, G::kReserved1, 0);
    RinexNav_putU16(b, G::kWN, week);
    RinexNav_putU16(b, G::kWNtoc, week);
    const std::uint8_t iode = RinexNav_truncate<std::uint8_t>(o[0][0]);
    RinexNav_putU8(b, G::kIODE2, iode);
    RinexNav_putU8(b, G::kIODE3, iode);
    RinexNav_putU8(b, G::kCAorPonL2, RinexNav_truncate<std::uint8_t>(o[4][1]));
    RinexNav_putU16(
        b, G::kWNtoe,
        static_cast<std::uint16_t>(RinexNav_truncate<std::int64_t>(o[4][2]) & (kGpsWeekModulus - 1)));
    RinexNav_putU8(b, G::kL2DataFlag, RinexNav_truncate<std::uint8_t>(o[4][3]));
    RinexNav_putU8(b, G::kURA, RinexNav_uraIndex(o[5][0]));
    RinexNav_putU8(b, G::kHealth, RinexNav_truncate<std::uint8_t>(o[5][1]));
    if (s.threeNumberLine6Iodc && r.read[5] == 3) {
        Le_putF32(RinexNav_field(b, G::kTgd), static_cast<float>(UNKNOWN_VALUE));
        RinexNav_putU16(b, G::kIODC, static_cast<std::uint16_t>(RinexNav_truncate<std::int16_t>(o[5][2])));
    } else {
        RinexNav_putF32(b, G::kTgd, o[5][2]);
        RinexNav_putU16(b, G::kIODC, static_cast<std::uint16_t>(RinexNav_truncate<std::int16_t>(o[5][3])));
    }
    const bool haveFit = r.read[6] >= 2;
    if (s.fitIsFlag)
        RinexNav_putU8(b, G::kFitIntFlg, haveFit ? RinexNav_truncate<std::uint8_t>(o[6][1]) : 0);
    else  // 0 (unknown) and 4 hours: the normal interval
        RinexNav_putU8(b, G::kFitIntFlg, haveFit && o[6][1] != 4.0 && o[6][1] != 0.0 ? 1 : 0);
}

// BDSNav: weeks in BDT; AODC and AODE in the IODC and IODE bytes.
void putBdsFields(std::uint8_t* b, const RinexKeplerRecord& r) {
    namespace B = L::BdsNav;
    const auto& o = r.orbit;
    const std::uint16_t bdsWeek = static_cast<std::uint16_t>(r.clockWeek - B::kBdsToGpsWeek);
    RinexNav_putU8(b, L::GpsNav::kReserved1, 0);
    RinexNav_putU16(b, B::kWN, bdsWeek);
    RinexNav_putU16(b, B::kWNtoc, bdsWeek);
    RinexNav_putU8(b, B::kURA, RinexNav_uraIndex(o[5][0]));
    RinexNav_putU8(b, B::kSatH1, RinexNav_truncate<std::uint8_t>(o[5][1]));
    RinexNav_putU8(b, B::kIODC, RinexNav_truncate<std::uint8_t>(o[6][1]));
    RinexNav_putU8(b, B::kIODE, RinexNav_truncate<std::uint8_t>(o[0][0]));
    RinexNav_putU16(b, B::kReserved2, 0);
    RinexNav_putF32(b, B::kTgd1, o[5][2]);
    RinexNav_putF32(b, B::kTgd2, o[5][3]);
    // The BDT week of toe: third number of line 5, the second when only two were read.
    const double bdtWeek = r.read[4] >= 3 ? o[4][2] : o[4][1];
    RinexNav_putU16(b, B::kWNtoe, static_cast<std::uint16_t>(RinexNav_truncate<std::int16_t>(bdtWeek)));
}

// SISA index (Galileo OS SIS ICD 5.1.12) of s metres; kNoSisa above 6 m.
std::uint8_t galileoSisa(double s) {
    const double steps[4][3] = {
        // offset (m), step (m), first index
        {0.0, 0.01, 0.0},
        {0.5, 0.02, 50.0},
        {1.0, 0.04, 75.0},
        {2.0, 0.16, 100.0},
    };
    const double lastIndex[4] = {49.0, 74.0, 99.0, 125.0};
    for (int i = 0; i < 4; ++i) {
        const double index = std::floor((s - steps[i][0]) / steps[i][1] + steps[i][2]);
        if (index <= lastIndex[i]) return static_cast<std::uint8_t>(index);
    }
    return kNoSisa;
}

// GALNav: source, weeks, IODnav, health, BGDs and SISA of the record's message.
void putGalFields(std::uint8_t* b, const RinexKeplerRecord& r) {
    namespace N = L::GalNav;
    const auto& o = r.orbit;
    const unsigned sources = RinexNav_truncate<std::uint32_t>(o[4][1]);
    const bool fnav = (sources & RINEX_GAL_DATA_SOURCE_FNAV_BIT) != 0;
    const bool inav = !fnav && (sources & RINEX_GAL_DATA_SOURCE_INAV_BIT) != 0;
    RinexNav_putU8(b, N::kSource, fnav ? kGalSourceFnav : inav ? kGalSourceInav : 0);
    RinexNav_putU16(
        b, N::kWNtoe,
        static_cast<std::uint16_t>(RinexNav_truncate<std::int64_t>(o[4][2]) & (kGalWeekModulus - 1)));
    RinexNav_putU16(b, N::kWNtoc, static_cast<std::uint16_t>(r.clockWeek % kGalWeekModulus));
    RinexNav_putU16(b, N::kIODnav, static_cast<std::uint16_t>(RinexNav_truncate<std::int32_t>(o[0][0])));
    RinexNav_putU8(b, N::kHealthPRS, 0);
    RinexNav_putU8(b, N::kSisaL1AE6A, kNoSisa);
    Le_putF32(RinexNav_field(b, N::kBgdL1AE6A), static_cast<float>(UNKNOWN_VALUE));
    RinexNav_putU8(b, N::kInavSpareBits, 255);
    if (!fnav && !inav) {
        RinexNav_putU8(b, N::kSisaL1E5a, kNoSisa);
        RinexNav_putU8(b, N::kSisaL1E5b, kNoSisa);
        return;
    }
    const unsigned h = RinexNav_truncate<std::uint32_t>(o[5][1]);
    const unsigned health = fnav ? (((h & 0x38u) | 4u) << 6) : (((h >> 1) & 0xE0u) | ((h & 7u) << 1) | 0x11u);
    RinexNav_putU16(b, N::kHealth, static_cast<std::uint16_t>(health));
    RinexNav_putF32(b, N::kBgdL1E5a, o[5][2]);
    if (fnav)
        Le_putF32(RinexNav_field(b, N::kBgdL1E5b), static_cast<float>(UNKNOWN_VALUE));
    else
        RinexNav_putF32(b, N::kBgdL1E5b, o[5][3]);
    const double sisa = o[5][0];
    if (sisa <= 0.0 || !(sisa == sisa)) {
        RinexNav_putU8(b, N::kSisaL1E5a, kNoSisa);
        RinexNav_putU8(b, N::kSisaL1E5b, kNoSisa);
        return;
    }
    const std::uint8_t index = galileoSisa(sisa);
    if (index == kNoSisa) return;  // above 6 m: the bytes keep what they held
    RinexNav_putU8(b, fnav ? N::kSisaL1E5a : N::kSisaL1E5b, index);
    RinexNav_putU8(b, fnav ? N::kSisaL1E5b : N::kSisaL1E5a, kNoSisa);
}

}  // namespace

RinexNavBlockTime RinexNav_writeKeplerRecord(std::uint8_t* block, const RinexKeplerRecord& record,
                                             const RinexKeplerSystem& system) {
    switch (system.layout) {
        case RinexKeplerLayout::GpsNav:
            putGpsFields(block, record, system);
            putOrbit(block, record, kGpsOffsets);
            break;
        case RinexKeplerLayout::BdsNav:
            putBdsFields(block, record);
            putOrbit(block, record, kGpsOffsets);
            break;
        case RinexKeplerLayout::GalNav:
            putGalFields(block, record);
            putOrbit(block, record, kGalOffsets);
            break;
    }
    return RinexNav_blockTime(record.orbit[6][0], system.transmissionShiftSeconds, record.clockWeek,
                              record.clockTowMs, system.zeroTransmissionUnknown);
}

bool RinexNav_galileoSourceKnown(const RinexKeplerRecord& record) {
    const unsigned sources = RinexNav_truncate<std::uint32_t>(record.orbit[4][1]);
    return (sources & (RINEX_GAL_DATA_SOURCE_FNAV_BIT | RINEX_GAL_DATA_SOURCE_INAV_BIT)) != 0;
}
