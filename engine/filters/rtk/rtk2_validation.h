// Validation of the integer candidates of an RTK2 filter: which ambiguities
// and which wide-lanes (N2 - N1 of one satellite) may be fixed, and with
// which values.
//   1. Norm test: the wide-lanes first, then the float ambiguities, each with
//      an ADOP check (2n-th root of the product of the D factors, scaled by
//      the time spent in float) and a norm check of the best candidate.
//   2. The probability of every candidate of the pool from its squared norm.
//   3. Partial fixing: each entry whose probability of being wrong is below
//      1e-10, subject to the reference-satellite, occlusion, elevation and
//      front-end-bias rules; a selection that fixes every eligible
//      ambiguity must also pass a ratio of 1.5.
//   4. Wide-lane-only fixes are saved per satellite and restored while their
//      band is in band fix state 4.
// Indices: ambiguity k is filter state startAmb2 + k; pair p (flag index
// pairFlagStart + p) is entry nrAmb2 + p of the mark and fix vectors.
// Candidate matrices hold one candidate per column. Work space comes from
// arena 0 and is released in reverse order before each operation returns.
#pragma once

#include <cstdint>

#include "engine/filters/common/rtk_state.h"
#include "engine/runtime/kel_kalman.h"

inline constexpr int kRtk2CandidateCount = 50;
// An entry is fixable when its probability of being wrong is below this.
inline constexpr double kRtk2WrongProbLimit = 1e-10;
// Ratio second/best that a selection of every eligible ambiguity needs.
inline constexpr float kRtk2RatioLimit = 1.5f;

// ADOP limit of an ADOP scale setting: (1 / adopScale) * 4.4 * 0.35 in
// single precision (0.35 for the default 4.4).
float rtk2AdopLimit(float adopScale);

// The validation of one fixing attempt. ambCand: nrAmb2 x 50 integer
// candidates, candNorm their 50 squared norms. Fills fixSet (nrAmb2 +
// nrPairStates entries: D 0 and the best candidate's value where an entry is
// to be fixed, else D +infinity; its skip vector marks the fixed entries) and
// fixDesign (nrStates x (nrAmb2 + nrPairStates), transposed flag 1) when it
// gets that far; *validation becomes "both norm checks passed". True when
// something is to be fixed.
bool appValidation(RtkState& s, int filterIdx, const Kel::Nav::Estimate* ambFloat,
                   const Kel::Nav::KelMatrix* ambCand, const Kel::Nav::KelVector* candNorm,
                   Kel::Nav::Estimate* fixSet, Kel::Nav::KelMatrix* fixDesign, float normLimit,
                   float adopScale, bool* validation);

// Wide-lane checks, then (when the wide-lane ADOP passed) the float checks;
// each flag starts true. True when all four passed.
bool runNormTest(RtkState& s, const Kel::Nav::Estimate* ambFloat, const Kel::Nav::KelVector* candNorm,
                 const Kel::Nav::KelMatrix* wlCand, int best, float normLimit, float adopLimit, bool* wlNorm,
                 bool* wlAdop, bool* floatNorm, bool* floatAdop);
void wideLaneNormTest(RtkState& s, const Kel::Nav::Estimate* ambFloat, const Kel::Nav::KelMatrix* wlCand,
                      int best, float normLimit, float adopLimit, bool* normOk, bool* adopOk);
void floatAmbiguityNormTest(const RtkState& s, const Kel::Nav::Estimate* ambFloat,
                            const Kel::Nav::KelVector* candNorm, int best, float normLimit, float adopLimit,
                            bool* normOk, bool* adopOk);

// ambSkip: a copy of the ambiguity skip array (array start, backward form),
// adjusted: the ambiguities of fixed pairs taken out, those of usable pairs
// linked back when reduced. wlSkip (array start, nrPairStates + 2 ints)
// becomes the backward skip vector of the marks (1.0 for a usable pair whose
// satellite is no band's reference satellite, else 0).
void prepareSkipVectors(const RtkState& s, int* ambSkip, int* wlSkip, Kel::Nav::KelVector* marks);
// qwl = G Q G^T and w = G x over the used entries (G: nrPairStates x nrAmb2,
// Q the covariance of ambFloat; ambSkip and wlSkip array starts, backward).
// False, with the outputs unfilled, when its work space was refused.
bool wideLaneCovariance(const RtkState& s, const Kel::Nav::KelMatrix* G, const Kel::Nav::Estimate* ambFloat,
                        const int* ambSkip, const int* wlSkip, Kel::Nav::KelMatrix* qwl,
                        Kel::Nav::KelVector* w);

// Used states of ambFloat's D; -1 (assertion "invalid skip vector") without a
// skip vector.
int getNumberOfFloatAmbiguities(const Kel::Nav::Estimate* ambFloat);
// candProb[c] = exp(-(norm_c - norm_best) / 2), normalised. False when the
// pool does not reach the tail (exp(-norm_worst / 2) > sqrt(2 pi)^n 1e-5) or
// ambFloat's D has no skip vector.
bool computeCandidateProbabilities(const RtkState& s, const Kel::Nav::Estimate* ambFloat,
                                   const Kel::Nav::KelVector* candNorm, int best, int worst,
                                   double* candProb);
// wrongProb (ambCand rows + wlCand rows entries): for each entry, the sum of
// the probabilities of the candidates whose value there differs from the
// best candidate's.
void computeWrongProbabilities(const Kel::Nav::KelMatrix* ambCand, const Kel::Nav::KelMatrix* wlCand,
                               const double* candProb, int best, double* wrongProb);
// Marks (1.0) the fixable entries in fixMarks; true when a mark stays set.
bool selectFixableAmbiguities(const RtkState& s, int filterIdx, bool singleAmbiguities,
                              const double* wrongProb, Kel::Nav::KelVector* fixMarks, float ratio);
bool anyBandRestoring(const RtkState& s);
// Saved wide-lanes of bands in state 4 back into wlCand(p, best) and the
// marks; wlRestored (nrPairStates bytes) flags them. True when any was.
bool restoreSavedWideLanes(const RtkState& s, Kel::Nav::KelVector* fixMarks, Kel::Nav::KelMatrix* wlCand,
                           int best, std::uint8_t* wlRestored);
// With every band in state 0: the saved list becomes the marked wide-lanes
// whose N1 and N2 are not marked, and their bands go to state 2.
void saveWideLaneOnlyFixes(RtkState& s, const Kel::Nav::KelVector* fixMarks,
                           const Kel::Nav::KelMatrix* wlCand, int best, const std::uint8_t* wlRestored);
