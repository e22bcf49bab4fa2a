// The BeiDou frame-decoder state and its record helpers. The payload
// records of the BeiDou messages are in engine/qbn/bds_nav_payloads.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/qbn/bds_nav_payloads.h"
#include "engine/runtime/signals.h"

// Week and time of week in ms; all ones = not available.
struct SatNavBDSTime {
    std::uint16_t week;
    std::uint32_t towMs;
};

// Most significant parts of the D2 ephemeris fields split over two pages of
// subframe 1 (raw, as broadcast), held until the page with the rest.
struct SatNavBDSD2Split {
    std::int32_t a1, cuc, cic, i0, omegaDot, omega;
    std::uint32_t e;
};

// BeiDou frame-decoder state.
struct SatNavBDSDecoderState {
    SatNavBDSEph ephemerides[kSvidBeiDou.count()];
    SatNavBDSAlm almanacs[kSvidBeiDou.count()];
    SatNavBDSIono iono;
    SatNavBDSUtc utc;
    std::uint64_t stageSets[10];
    SatNavBDSTime almanacRefTimes[kSvidBeiDou.count()];
    std::uint8_t almanacSourceSvid;
    SatNavBDSTime almanacSourceTime;
    std::uint8_t expandedSourceSvid;
    SatNavBDSTime expandedSourceTime;
    std::uint64_t expandedSenders;
    SatNavBDSD2Split d2Split[kSvidBeiDou.count()];  // by SVID - 161
};

void SatNav_BDSInitEphRecord(SatNavBDSEph* eph);
void SatNav_BDSInitAlmanacRecord(SatNavBDSAlm* alm);
