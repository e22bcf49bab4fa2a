// Bookkeeping of an RtkState: the skip arrays rebuilt from the estimate, the
// start from a position, the single-difference offsets and the filter
// resets.
#pragma once

#include <cstdint>

#include "engine/filters/common/filter_names.h"
#include "engine/filters/common/rtk_state.h"

// Iterator filters over registry slots (RtkStateSlot).
// isNew or newAmb.
bool rtkStateFilterNewOrReinit(const void* item);
// isNew clear, or occluded.
bool rtkStateFilterNotNewOrOccluded(const void* item);
// occluded and isNew.
bool rtkStateFilterReaddedOccluded(const void* item);
// ambReset and not newAmb.
bool rtkStateFilterPendingAmbReset(const void* item);
// occluded.
bool rtkStateFilterOccluded(const void* item);

// Start of an epoch: noSlotSeen, noSlotCount and stateSetChanged cleared,
// every active slot marked for removal through its callback.
void rtkStateBeginEpoch(RtkState& state);

// Keeps the state of an observed signal (one call per measurement): a slot
// of the satellite's signal slot is unmarked; a change of signal type or
// signal entry re-keys it and, unless the satellite is occluded, resets the
// old signal's ambiguity (true). A satellite without a satellite slot is
// counted once per epoch in noSlotCount of its group. An occluded slot that
// is met again is flagged reappeared.
bool rtkStateRefreshState(RtkState& state, std::uint8_t constellation, std::uint8_t svid, std::uint8_t signal,
                          std::uint8_t signalEntry);
// Assigns a state for an observed signal, or takes up the occluded state of
// its signal slot again (re-keyed, new); true when a state was added or
// taken up.
bool rtkStateAddState(RtkState& state, std::uint8_t constellation, std::uint8_t svid, std::uint8_t signal,
                      std::uint8_t signalEntry);
// Sorts the active list and clears occluded of every slot occluded and new.
void rtkStateClearReaddedOcclusions(RtkState& state);

// Removal of ambiguities. map has nrBlocks entries (-1 or the offset of one
// state within its block) for kalmanRemove_udcov.
// When the key's ambiguity is not unknown in skipAll: enters it into map,
// clears its fixed flag and the flags of its signal pairs and unlinks it
// from skipAmb2 (unknown there); true. Otherwise nothing (false).
bool rtkStateRemoveAmbiguity(RtkState& state, std::uint8_t constellation, std::uint8_t svid,
                             std::uint8_t signal, int* map);
// For each key: its ambiguity and, in LIGHT mode unless ambOnly, its code and
// ionosphere states become unknown in the estimate and the skip arrays. True
// when anything was removed.
bool rtkStateRemoveFromEstimate(RtkState& state, bool ambOnly, const Kel::Nav::GenericStateKey* keys,
                                int count);
// Removes every slot marked for removal (from the estimate first when
// removeFromEstimate), then updates the band fix flags when anything changed.
void rtkStateRemoveMarkedStates(RtkState& state, bool removeFromEstimate, bool ambOnly);
void rtkStateRemoveMarked(RtkState& state, bool removeFromEstimate);
// Re-initialises every ambiguity with a pending reset whose satellite is not
// its band's reference: unknown in the estimate, newAmb set, fixed flags of
// it and its pairs cleared.
void rtkStateResetAmbiguities(RtkState& state);

// Insertion of new states. P2 (nrAmb2 x nrAmb2) holds the initial covariance
// of the ambiguities, P1 (nrAmb1SatStates x nrAmb1SatStates, LIGHT only, else
// null) that of the code and ionosphere states, both in state-vector order
// and read in their lower triangle; their arrays are overwritten. First the
// pending ambiguity resets, then every new or re-initialised state whose
// diagonal entry is finite and not zero enters the estimate: uncorrelated
// with the settled states, correlated among the new ones as P says. Band
// references and states already in the estimate are not inserted. Work
// blocks come from arena 0 and are released in reverse order.
void rtkStateInsertNewStates(RtkState& state, Kel::Nav::KelMatrix* P1, Kel::Nav::KelMatrix* P2);
// Attaches skip (array start, nrAmb2 + 2 entries) to P2 as its row and
// column skip vector: built from P2's diagonal (d receives it, nrAmb2
// entries), then only the ambiguities to insert stay linked.
void rtkStateSelectNewAmbs(const RtkState& state, Kel::Nav::KelMatrix* P2, float* d, int* skip);
// Every ambiguity used in D2's skip vector (P2 decomposed) copied into the
// estimate and linked into skipAll and skipAmb2.
void rtkStateInsertNewAmbs(RtkState& state, const Kel::Nav::KelMatrix* P2, const Kel::Nav::KelVector* D2);
// As rtkStateSelectNewAmbs for P1: the code states (not of band references)
// and ionosphere states of new slots that are not occluded stay linked, less
// those of satellites with a slot that is not new or is occluded.
void rtkStateSelectNewCodeIono(const RtkState& state, Kel::Nav::KelMatrix* P1, float* d, int* skip);
// Every state used in D1's skip vector copied into the estimate and linked
// into skipAll, skipAmb1Sat and skipNonAmb2; occluded new slots get occluded
// cleared.
void rtkStateInsertNewCodeIono(RtkState& state, const Kel::Nav::KelMatrix* P1, const Kel::Nav::KelVector* D1);
// Row src of the decomposed P (unit upper factor, stored transposed when its
// flag says so) and D[src] become state dst of the estimate: value 0,
// U(dst, dst - src + i) = P(src, i) and U(dst - src + i, dst) = P(i, src)
// for every i used in D's skip vector, D(dst) = D[src].
void rtkStateCopyUdRow(RtkState& state, const Kel::Nav::KelMatrix* P, const Kel::Nav::KelVector* D, int dst,
                       int src);

// Marks up to count occluded satellites of constellation (0xFF: any) for
// removal, lowest key first, skipping reappeared slots and band references.
void rtkStateEvictOccludedSats(RtkState& state, int count, std::uint8_t constellation);
// Evicts occluded satellites of groups that are short of satellite slots and
// beyond satLimit in all, then removes every marked state.
void rtkStateLimitSatellites(RtkState& state, int satLimit, bool removeFromEstimate);
// LIGHT mode only: a slot still marked for removal becomes occluded (kept),
// or is removed when its satellite is a recent one (not a band reference) or
// has been occluded for 300 s or more without a state-set change. Occluded
// satellites lose their ambiguities in the estimate when removeFromEstimate.
void rtkStateHandleOcclusions(RtkState& state, bool removeFromEstimate);

// hasFixedAmb of every band from the ambiguity flags (the nrAmb2 flags; pair
// flags are not walked).
void rtkStateUpdateBandFixFlags(RtkState& state);

// ambReset of the key; when its ambiguity is not fixed, also of the partner
// of every fixed signal pair that contains it. A key without a state changes
// nothing.
void rtkStateRequestAmbReset(RtkState& state, std::uint8_t constellation, std::uint8_t svid,
                             std::uint8_t signal);
// ambReset of every active slot (of one constellation) that is neither
// marked for removal, new nor occluded.
void rtkStateResetAllAmbiguities(RtkState& state);
void rtkStateResetAmbsOfConstellation(RtkState& state, std::uint8_t constellation);
// ambReset and a forgotten sdOffset for every slot of the constellation whose
// ambiguity is fixed.
void rtkStateResetFixedAmbsOfConstellation(RtkState& state, std::uint8_t constellation);
// markedForRemoval and isNew of every active slot of the constellation not
// yet marked.
void rtkStateMarkConstellationForRemoval(RtkState& state, std::uint8_t constellation);

// Moves the position-correction states into roverXyz and baseline, sets them
// to 0 and recomputes roverLlh.
void rtkStateApplyPositionCorrection(RtkState& state);

// Rebuilds skipAll from the D vector of the estimate (infinite: unknown,
// zero: reduced, else used), skipAmb2 from the D values of the ambiguities
// and, in LIGHT mode, skipAmb1Sat from those of the code and ionosphere
// states and skipNonAmb2 from those of all states before the ambiguities.
// Each rebuilt array is checked with skipBackIsValid.
void rtkStateRebuildSkips(RtkState& state);

// Starts the filter at roverXyz (ECEF m): every value 0, D +infinity and U
// zero, then the first nrNonAmbStates states from values and variances
// (variance 0: reduced, +infinity: unknown, else used with U(i, i) = 1);
// reference satellites none, fixed flags cleared, initialised.
void rtkStateInitFromPosition(RtkState& state, const double roverXyz[3], const float* values,
                              const float* variances);

// sdOffset of the key unknown and the satellite's saved wide-lane removed
// (later entries move up). A key without a state changes nothing.
void rtkStateForgetSdOffset(RtkState& state, std::uint8_t constellation, std::uint8_t svid,
                            std::uint8_t signal);
// sdOffset of every active slot unknown; bandFixState of the first band of
// each constellation (0, 2, 4, 6) 0.
void rtkStateForgetSdOffsets(RtkState& state);
// The same for the slots of one constellation and the band of its first
// signal.
void rtkStateForgetSdOffsetsOfConstellation(RtkState& state, std::uint8_t constellation);

// Resets the filter state for a ResetReason (filter_names.h) (trace, front-end-bias test, counters and
// timers; when full also the registry and initialised), as a reset for reason at time asks.
void rtkStateResetFilter(RtkState& state, int filterIdx, std::int32_t reason, bool keepFEB, double time,
                         bool full);
// Records a reset for rtkStateApplyPendingReset; a later request overwrites
// an earlier one.
void rtkStateRequestReset(RtkState& state, std::int32_t reason, bool ambOnly, bool keepFEB);
// Performs the recorded reset; nothing when none is pending. True for a full
// reset. An ambiguities-only request stays pending (the caller clears it).
bool rtkStateApplyPendingReset(RtkState& state, int filterIdx, double time);
