// Statistics of the QA filter: the pem value per satellite and receiver slot,
// the ionosphere single differences against the reference satellite of each
// constellation, and the sdi statistic (a recursive mean and variance of the
// double-differenced ionosphere per arc, its decorrelation time and a
// coefficient per km of baseline, with the median over the satellites).
#pragma once

#include <cstdint>

#include "engine/filters/common/qa_filter_state.h"
#include "engine/filters/common/rtk_state.h"

// Thermal carrier-noise model (mm^2) at El degrees; +infinity at 0.
double qaThermalCarrierNoise(double elevationDeg);

// The pem value of the slot for a first-frequency signal type (0, 8, 17,
// 28) when its time lies within 1 s of the slot's epoch time; else -2e10.
double QAPem_getSatValue(const QAFilterState& qa, std::uint8_t svid, int signalType, int slot);

// The ionosphere statistic of filterIdx 3 (nothing for another filter), with
// the references of the RTK state's reference-satellite table.
void QAFilter_runIono(QAFilterState* qa, int filterIdx, const RtkState& rtk, double epochTimeS);
// Whether a reference SVID is usable; a usable one's own single difference
// becomes 0.
bool QAIono_checkRef(QAFilterState* qa, std::uint8_t svid);
void QAIono_updateSat(QAIonoEntry* entry, const QAIonoEntry& reference);
void QAIono_run(QAFilterState* qa, std::uint8_t refGps, std::uint8_t refGlo, double epochTimeS);

// Restart of an sdi entry at El degrees with baseline length b (m).
void QASdi_resetEntry(QASdiEntry* entry, double elevationDeg, double baselineLength);
// The sdi statistic of one whole second, then the median coefficient.
void QASdi_run(QAFilterState* qa, double baselineLength);

// The element of rank k (0-based, ascending) of values[0..n), which the
// search reorders; median-of-three partitioning.
double qaSelectRank(double* values, int n, int k);

// a - b in ms, corrected by one week when the two times lie on either side of
// the week boundary (one within the first day, the other within the last).
std::int64_t qaTowDiffMs(std::uint32_t a, std::uint32_t b);
// Band 0..2 of a signal type; -1 none.
int qaBandFromSignalType(int signalType);
