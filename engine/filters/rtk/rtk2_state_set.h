// State-set maintenance of the RTK2 filters (MAIN DD, filterIdx 3, and AUX1
// DD, filterIdx 6): once per epoch, after the measurement filtering, the
// registry's states (one ambiguity per satellite and signal, in LIGHT mode
// the code and ionosphere states) are brought in line with the filter's
// measurement set. Every state starts the epoch marked for removal and is
// kept by a measurement of its key (or by the occlusion rule); new signals
// get states; continuity changes and broken wide-lane fixes reset
// ambiguities; the reference satellites follow; the added and reset states
// get their initial variances from the noise model.
//
// The continuity counter of a signal at a receiver is the aux byte of the
// phase value of its SignalData.
#pragma once

#include <cstdint>

#include "engine/filters/common/pos_filter_state.h"
#include "engine/filters/common/qa_filter_state.h"
#include "engine/filters/common/rtk_state.h"

// The epoch's maintenance; fullReset resets every ambiguity and forgets the
// single-difference offsets. True when the state set or a reference
// satellite changed.
bool addRemoveStates(PosFilterState& pf, const QAFilterState& qa, int filterIdx, std::uint8_t fullReset,
                     RtkState& s);
// Ambiguity resets (and forgotten offsets) of the keys whose continuity
// counter changed at either end; GPS L1 C/A takes L2C along. True when any
// reset was requested.
bool resetStatesOnContChange(PosFilterState& pf, int filterIdx, RtkState& s);
// The measurement's key has an ambiguity that is not occluded and either
// end's continuity counter differs from the slot's.
bool hasContCounterChanged(const PosFilterState& pf, const FilterMeas& meas, const RtkState& s);
// Bands whose shared reference lost a measurement or its continuity go to
// fix state 0; their (and fix state 1 bands') wide-lane-only fixes are
// reset at once, and fix state 1 becomes 3. True when ambiguities were
// reset.
bool checkReferencePairs(PosFilterState& pf, int filterIdx, RtkState& s);
// Fixed wide-lanes whose two float ambiguities (both unfixed) differ by more
// than 0.1 cycle from an integer: both states marked for removal. True when
// any was marked.
bool dropInconsistentWideLanes(RtkState& s);
// Continuity counter of a signal of a satellite-data slot.
std::uint8_t getSignalContCounter(const PosFilterState& pf, int satFilterSlot, int sigIdx);
