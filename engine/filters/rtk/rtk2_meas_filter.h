// Measurement filtering of the RTK filters (MAIN DD, filterIdx 3, and AUX1
// DD, filterIdx 6): which measurements of the filter's set take part in the
// epoch. Unusable or unwanted measurements leave the set with their usage
// counters, only dual-frequency satellites stay, the number of satellites is
// limited, and the per-band usage counts are filled.
#pragma once

#include <cstdint>

#include "engine/filters/common/pos_filter_config.h"
#include "engine/filters/common/pos_filter_init.h"
#include "engine/filters/common/pos_filter_state.h"
#include "engine/filters/common/rtk_state.h"

// Satellite counts of one constellation.
struct Rtk2SatCounts {
    std::int32_t nFirst;   // only the first-frequency signal
    std::int32_t nSecond;  // only a second-frequency signal
    std::int32_t nDual;    // a first- and a second-frequency signal
    std::int32_t nSats;    // all counted
};

// Count records in this order.
inline constexpr int kRtk2CountGps = 0;
inline constexpr int kRtk2CountGlo = 1;
inline constexpr int kRtk2CountBds = 2;
inline constexpr int kRtk2CountGal = 3;
inline constexpr int kRtk2CountRecords = 4;

// 0 when the filter has enough double differences (measUsage filled), 1
// otherwise.
std::int32_t filterMeasurements(RtkState& state, PosFilterState& pfs, const PosFilterOutput& output,
                                int filterIdx, double time, const PosFilterConfig& config);

// Unlinks the measurement from the filter's set and uncounts its signal in
// the usage record of its first end's satellite.
void removeMeasurement(PosFilterState& pfs, FilterMeas* meas, int filterIdx);

// Counts a satellite (GPS, GLONASS, BeiDou, Galileo) of meas and its partner
// (the next measurement of its SVID, or null).
void countSatellite(const FilterMeas* meas, const FilterMeas* partner,
                    Rtk2SatCounts counts[kRtk2CountRecords]);

// Elevation (rad) of the first end of a measurement for a filter.
double getMeasElevation(const PosFilterState& pfs, const FilterMeas& meas, int filterIdx);

// Keeps the satLimit best-scored satellites of the filter; true when
// measurements were removed. A limit of 0 or 80 and above keeps all; one
// below 4 is raised to 4 (and written back).
bool limitSatellites(const RtkState& state, PosFilterState& pfs, int filterIdx);

// |((a - b + 180) mod 360) - 180|, 0..180 (whole degrees).
std::int32_t azimuthDistance(std::int32_t a, std::int32_t b);
