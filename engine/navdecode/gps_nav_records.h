// The GPS frame-decoder state. The payload records of the GPS messages are in
// engine/qbn/gps_nav_payloads.h, the stored GPS ephemeris (SatNavGPSEph) in
// engine/qbn/nav_store_records.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/qbn/gps_nav_payloads.h"
#include "engine/qbn/nav_store_records.h"
#include "engine/runtime/signals.h"

#pragma pack(push, 1)

// The satellite currently supplying broadcast-wide parameters of a signal.
struct SatNavParamSource {
    std::uint8_t svid;   // 255 = none
    std::uint32_t time;  // GPS s (week x 604,800 + s of week) of its last accepted frame
};
inline constexpr std::uint8_t kParamSourceNone = 255;  // SatNavParamSource::svid: no satellite yet

#pragma pack(pop)

// GPS frame-decoder state.
struct GPSDecoderState {
    SatNavGPSCnavEph cnav[kSvidGps.count()];
    SatNavGPSLnavEph lnav[kSvidGps.count()];
    std::uint32_t subframeSets[3];
    SatNavGPSAlm almanacs[kSvidGps.count()];
    SatNavGPSIono iono;
    SatNavGPSUtc utc;
    SatNavParamSource lnavSource;
    std::int32_t referenceToa;
    SatNavParamSource cnavSource;
};

// Record initialisers (values of a record that holds nothing yet).
SatNavGPSLnavEph* SatNav_GPSInitLnavRecord(SatNavGPSLnavEph* rec);
SatNavGPSAlm* SatNav_GPSInitAlmanacRecord(SatNavGPSAlm* rec);
SatNavGPSCnavEph* SatNav_GPSInitCnavRecord(SatNavGPSCnavEph* rec);
// GPS store kinds a signal mask (bit n = SignalType n, all ones = any) allows:
// bit k for kind k (0xA0 LNAV and CNAV, 0x80 CNAV only).
std::uint8_t SatNav_GPSGetEphKindMask(std::uint32_t signalMask);
