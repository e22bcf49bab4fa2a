// Pruning of a filter's measurement set: code-only variance inflation,
// code outliers, huge code and Doppler variances, the satellite-count
// limit and the geometry subset.
#pragma once

#include <cstdint>

#include "engine/filters/common/pos_filter_init.h"

// Raises the code variance (codePost.var) of every node of the set whose
// signal is phase-unknown.
void genKF_inflateCodeOnlyVariance(FilterData* filterData, const SatFilterData* satFilterData, std::int32_t l,
                                   std::int32_t k, const std::int32_t codeOnlyCounts[kFilterConstellations]);

// With exactly one constellation whose large-residual count is positive and
// below its small count: removes rover code measurements with |residual| >
// 500 m. True when any was removed.
bool genKF_removeCodeOutliers(int filterIdx, FilterData* filterData, PosFilterMeasEpoch* measEpochs,
                              const std::int32_t smallCounts[kFilterConstellations],
                              const std::int32_t largeCounts[kFilterConstellations]);

// Clear code-used above a code variance of 1e8 m^2, Doppler-used above a
// Doppler variance of 150000.
void genKF_dropHugeCodeVariance(const SignalData* signal, FilterMeas* node);
void genKF_dropHugeDopplerVariance(const SignalData* signal, FilterMeas* node);

// With 16 satellites or more, removes the surplus weakest (C/N0 below
// 34.999 dB-Hz) satellites. True when any was removed.
bool genKF_limitSatelliteCount(PosFilterState* state, int filterIdx);
// Keeps a subset of satLimit satellites (at least 4) spread in azimuth and
// elevation. True when any was removed.
bool genKF_selectGeometrySubset(PosFilterState* state, int filterIdx);
