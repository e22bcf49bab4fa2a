// QA filter of the MAIN DD filter: per satellite and receiver slot the
// elevation and elevation rate, the satellite filter (a noise-level estimator
// of the change of the dual-frequency carrier difference and a two-state
// Kalman filter of the vertical ionospheric delay and its rate), the thermal
// noise variances per carrier band, and the getters the RTK2 noise model
// reads.
//
// Receiver slots: 0 the MAIN DD rover, 1 its base, 2 the AUX1 DD rover. The
// inputs of each slot (epoch time, SVIDs, band entries, links, carrier
// difference) are written by a feed before QAFilter_run; without it the state
// keeps its start values. Times are GPS times of week in ms (0xFFFFFFFF
// none); -2e10 is "not available"; variances of the elevation models are in
// mm^2.
#pragma once

#include <cstdint>

#include "engine/filters/common/pos_filter_state.h"
#include "engine/filters/common/qa_filter_state.h"

// Both links set, both linked entries tracked (lockStatus 0) and of this time.
bool qaLinksCurrent(const QAReceiverBlock& block, std::uint32_t time);

// One QA epoch of filterIdx 3 (nothing for another filter): elevation
// upkeep, satellite filter, thermal noise and, on whole seconds of slot 0,
// the sdi statistic with the baseline length (m).
void QAFilter_run(QAFilterState* qa, const PosFilterState& state, int filterIdx, double baselineLength);
// Elevations of slots 0 and 1 from the filter's measurement set and the
// satellite geometry, then the drop of samples older than 600 s.
void QAState_update(QAFilterState* qa, const PosFilterState& state, int filterIdx);
// The satellite filter pass over slot 1; true when any entry changed.
bool SatFilter_run(QAFilterState* qa);

// Elevation models of a second-frequency signal type at El degrees: A and B
// in mm^2 (4e20 for a type without a model), the scale and the growth rate r
// (-2e10 for a type without a model).
double SatFilter_elevModelA(int signalType, double elevationDeg);
double SatFilter_elevModelB(int signalType, double elevationDeg);
double SatFilter_elevModelScale(int signalType, double elevationDeg);
double SatFilter_growthRate(int signalType, double elevationDeg);

void SatFilter_resetRateFilter(QARateFilter* rate);
// One propagation step of 1 ms of the rate filter's time scale; resets the
// filter and returns false when the rate variance exceeds 100.
bool SatFilter_propagateRateFilter(QARateFilter* rate);
// Measurement update with elevation El (deg), elevation rate (deg/s),
// observation y and its variance R. An innovation of 5 sigma or more leaves
// the state; predObs is kept within [-12, 12].
void SatFilter_updateRateFilter(QARateFilter* rate, double elevationDeg, double elevRate, double y,
                                double variance);

// Thermal noise variances of the band entries of slots 0, 1 and 2, each from
// its own elevation and links.
void QAThermalNoise_run(QAFilterState* qa);
// Correlation of a second-frequency signal with the first; -2e10 for a type
// without a model.
double QAThermalNoise_correlation(int signalType, double elevationDeg);

// noiseVar of the band entries of signal types A and B of the satellite at
// the slot. An output whose key fails (slot outside 0..2, SVID without a QA
// index, type without a band) is -2e10.
void QAFilter_getNoiseVariances(const QAFilterState& qa, int slot, std::uint8_t svid, int typeA, int typeB,
                                double* a, double* b);
// codeVar and phaseVar of the band of type F, phaseVar and phaseCov of the
// band of type G; -2e10 for a failing key as above.
void QAThermalNoise_getVariances(const QAFilterState& qa, int slot, std::uint8_t svid, int typeF, int typeG,
                                 double* codeVarF, double* phaseVarF, double* phaseVarG, double* phaseCovG);

// Composes the satellite filter table (module "rtk2printfilter", submodule
// "qasatfilter") while its trace is on; emits nothing.
void QAState_printSatFilter(const QAFilterState& qa);
