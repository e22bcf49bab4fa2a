// Signal health from stored navigation records, per constellation, and the
// navigation store's satellite-health query. Health values: 0 no health
// information, 1 healthy, 3 unhealthy.
#pragma once

#include <cstdint>

#include "engine/navdecode/nav_store.h"

inline constexpr std::int32_t kHealthUnknown = 0;
inline constexpr std::int32_t kHealthHealthy = 1;
inline constexpr std::int32_t kHealthUnhealthy = 3;

// Health of one signal of a satellite at a time (GPS seconds), from its best
// ephemeris, else its almanac; *source receives where it came from
// (SatNavOrbitSource of best_orbit.h: 1 ephemeris, 0 almanac, 2 no data).
void SatNav_GetSatelliteHealth(const SatNavStore* stores, std::uint8_t svid, std::uint8_t signalType,
                               double time, std::int32_t* health, std::int32_t* source);

// GPS, from a stored SatNavGPSEph (LNAV: 6-bit health, no L5 information;
// CNAV: the L1, L2 and L5 flags); returns health.
std::int32_t* SatNav_GPSGetSignalHealth(const SatNavGPSEph* eph, std::uint8_t signalType,
                                        std::int32_t* health);

// QZSS, from the LNAV ephemeris or the almanac.
void SatNav_QZSGetSignalHealth(const SatNavGPSLnavEph* eph, std::uint8_t signalType, std::int32_t* health);
void SatNav_QZSGetAlmanacSignalHealth(const SatNavGPSAlm* alm, std::uint8_t signalType, std::int32_t* health);

// Galileo (Galileo OS SIS ICD 5.1.9.3 signal health and data validity), from
// an ephemeris or an almanac; both write and return the status.
std::int32_t SatNav_GALGetSignalHealth(const SatNavGALEph* eph, std::uint8_t signalType,
                                       std::int32_t* status);
std::int32_t SatNav_GALGetAlmanacSignalHealth(const SatNavGALAlm* alm, std::uint8_t signalType,
                                              std::int32_t* status);
// Whether the store's dummy masks (E5a, E1-B, E5b) flag the satellite as
// sending dummy pages on the signal.
bool SatNav_GALIsDummy(const std::uint64_t masks[3], std::uint8_t svid, std::uint8_t signalType);

// BeiDou (autonomous health SatH1 of the ephemeris; almanacs carry none).
void SatNav_BDSGetSignalHealth(const SatNavBDSEph* eph, std::uint8_t signalType, std::int32_t* health);
void SatNav_BDSGetAlmanacSignalHealth(const SatNavBDSAlm* alm, std::uint8_t signalType, std::int32_t* health);
