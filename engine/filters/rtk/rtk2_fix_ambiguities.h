// Integer fixing of the carrier-phase ambiguities of an RTK2 filter: the
// ambiguity block is copied out of the filter, satellites with a fixed
// wide-lane (WL = N2 - N1) are searched on N2 alone, the block is
// decorrelated and searched for its 50 best integer vectors
// (engine/runtime/kel_ils.h), the validation (rtk2_validation.h) chooses the
// entries to fix, each satellite's triple N1, N2, WL is completed, the filter
// is constrained to the chosen values with zero variance, fixes that move a
// satellite's ionosphere state too far are withdrawn, and the fixed states
// leave the filter's skip arrays.
//
// Entries of the fix vectors: ambiguity k (filter state startAmb2 + k) at k,
// wide-lane pair p at nrAmb2 + p. N1 and N2 of satellite slot i of a registry
// group are the group's first ambiguity + i and that + maxSatsPerGroup.
//
// Band fix states (bandFixState): every fixAmbiguities call ends by moving
// the bands in state 4 to 0 and then those in state 3 to 4.
//
// Work space comes from arena 0 (workspace_ud_frames.h) and is released in reverse
// order before each operation returns.
#pragma once

#include <cstdint>

#include "engine/filters/common/pos_filter_state.h"
#include "engine/filters/common/rtk_state.h"
#include "engine/runtime/kel_kalman.h"

// Integer candidates kept by the search and its iteration limit.
inline constexpr int kRtk2FixCandidates = 50;
inline constexpr int kRtk2SearchIterationLimit = 1000000;
// Largest single-precision change of a LIGHT-mode ionosphere state that a
// fix of N1 or N2, or of a wide-lane, may cause.
inline constexpr float kRtk2FixIonoChangeLimit = 0.05f;
inline constexpr float kRtk2WideLaneIonoChangeLimit = 0.2f;
// 3-D position sigma (m) below which a fixed solution counts as fixed.
inline constexpr float kRtk2FixedSigmaLimit = 0.08f;
inline constexpr float kRtk2FixedSigmaLimitHighIono = 0.12f;
// Satellites with fixed ambiguities a fixed solution needs.
inline constexpr int kRtk2MinFixedSats = 4;
inline constexpr int kRtk2MinFixedSatsHighIono = 6;

// One fixing attempt. backup holds the state before the attempt (made by the
// caller) and serves to repeat the update after a withdrawn fix;
// *validation becomes "both norm checks of the validation passed". True when
// ambiguities were fixed. The band fix states advance on every call.
bool fixAmbiguities(RtkState& s, const PosFilterState& pf, int filterIdx, const RtkState& backup,
                    float normLimit, float adopScale, bool* validation);

// True when every fixed N1 or N2, and the N1 of every fixed wide-lane, has D
// exactly 0 in amb (nrAmb2 states); traces each inconsistent satellite and an
// error line otherwise.
bool ambiguitiesAreConsistentWithFixes(const RtkState& s, const Kel::Nav::Estimate* amb);

// For each satellite whose wide-lane is fixed while N1 and N2 are not: row N1
// of the substitution T (wlSubst, transposed flag 1: array (j, i) holds
// T(i, j)) becomes -1 at N1 and +1 at N2, and N1 of ambSearch is fixed at
// value[N2] - value[N1]. T is its own inverse.
void substituteFixedWideLanes(const RtkState& s, Kel::Nav::Estimate* ambSearch, Kel::Nav::KelMatrix* wlSubst,
                              const std::uint8_t* ambFixedFlag);

// Completes N1, N2 and WL of each satellite of the filter's measurement list
// from the newly fixable entries (D exactly 0 in fixSet) and the current
// fixed flags, and sets the fixed flags.
void completeFixTriples(RtkState& s, const PosFilterState& pf, int filterIdx, Kel::Nav::Estimate* fixSet,
                        Kel::Nav::KelMatrix* fixDesign);

// Entry becomes a zero-variance pseudo-observation of ambiguity entry at value.
void fixOneAmbiguity(const RtkState& s, Kel::Nav::Estimate* fixSet, Kel::Nav::KelMatrix* fixDesign, int entry,
                     float value);

// Constrains the filter estimate to the pseudo-observations of fixSet along
// fixDesign (kalmanUpdateFix_udcov).
void applyAmbiguityFixes(RtkState& s, const PosFilterState& pf, int filterIdx, Kel::Nav::Estimate* fixSet,
                         Kel::Nav::KelMatrix* fixDesign);

// LIGHT mode: withdraws from fixSet the fixes of each satellite whose
// ionosphere state moved by more than 0.05 (N1 or N2 fixed) or 0.2 (the
// wide-lane fixed) against backup. True when nothing was withdrawn.
bool checkFixIonoChange(const RtkState& s, const RtkState& backup, Kel::Nav::Estimate* fixSet);

// fixDesign (transposed flag 1) from the entries whose D in fixD is 0.
void buildFixDesignMatrix(const RtkState& s, const Kel::Nav::KelVector* fixD, Kel::Nav::KelMatrix* fixDesign);

// At least 4 satellites (6 in ionosphere mode HIGH) with fixed ambiguities.
bool hasEnoughFixedSatellites(const RtkState& s);

// fixed = (already fixed or omStatistic > 0) and enough fixed satellites and
// sqrt(trace of posCov) below 0.08 m (0.12 m in HIGH), cleared while a full
// reset for reason 3 is pending.
void updateFixedSolutionFlag(RtkState& s, const Kel::Nav::KelMatrix* posCov, double omStatistic);
