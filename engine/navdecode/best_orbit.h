// Best orbit of a satellite: its stored ephemeris for a time and signals,
// else its almanac; the almanac lookups of every constellation.
#pragma once

#include <cstdint>

#include "engine/navdecode/nav_store.h"

// Where an orbit record came from.
enum SatNavOrbitSource : std::int32_t {
    kOrbitFromAlmanac = 0,
    kOrbitFromEphemeris = 1,
    kOrbitNone = 2,  // none, or an almanac of a satellite marked unusable
};

// The best ephemeris (signal mask and in/out IOD as for
// SatNav_GetBestEphemeris), else the almanac. True when a record was found;
// a GPS or QZSS almanac whose 6-bit health has all bits set is returned with
// source kOrbitNone. *record is null when nothing was found.
bool SatNav_GetBestOrbit(const SatNavStore* stores, std::uint8_t svid, double time, std::uint32_t signalMask,
                         std::uint16_t* iod, const void** record, std::int32_t* source);
// The stored almanac of a satellite (SatNavGPSAlm for GPS, QZSS and the GPS
// form of GLONASS; SatNavGALAlm; SatNavBDSAlm; SatNavGEOAlm); true when it is
// valid. *record is null for a satellite without an almanac record.
bool SatNav_GetAlmanac(const SatNavStore* stores, std::uint8_t svid, const void** record);
// The GLONASS almanac (SatNavGLOAlm) of slots 1-30; true when present.
bool SatNav_GetGLOAlmanac(const SatNavStore* stores, std::uint8_t svid, const SatNavGLOAlm** record);
