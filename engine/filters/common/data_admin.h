// Data administration of the position filters: a filter's measurement set
// (FilterMeas nodes taken in order from the filter's pool, chained into a
// doubly linked list) and its usage bookkeeping, and the health of a
// GLONASS signal.
//
// Invariants kept by these operations:
// - a node is in a set when it is reachable from measHead along next; prev
//   of the first node is null;
// - every node of the set with a used measurement has its measIdx once in
//   the list of its signal in the satellite's usage record of the filter,
//   and the satellite's and the signal's state are 2;
// - codePerSlot, phasePerSlot, dopplerPerSlot and measPerSlot count the used
//   code, carrier and Doppler measurements and the nodes with any used
//   measurement, by signal slot; nrCode, nrPhase and nrDoppler their sums.
// Nothing allocates: nodes come from the pool in order and removal unlinks.
#pragma once

#include <cstdint>

#include "engine/filters/common/pos_filter_state.h"

struct SatNavGLOEph;

// Usage states of a satellite and of a signal.
inline constexpr std::int32_t kUsageNone = 0;
inline constexpr std::int32_t kUsageNoEph = 1;
inline constexpr std::int32_t kUsageUsed = 2;

// Counts the node's used measurements in the usage record and the counters;
// false (nothing changed) when it uses none.
bool DA_increaseCounterSignalUsage(FilterMeas* node, SatFilterUsage* usage, FilterUsageCounters* counters);
// For a node that uses no measurement any more: its slot count, its place in
// its signal's list, and the signal's and satellite's state (newState when
// nothing is left in use).
void DA_decreaseCounterSignalUsage(std::int32_t newState, FilterMeas* node, SatFilterUsage* usage,
                                   FilterUsageCounters* counters);
// Uncounts the node's used measurements and unlinks it; true when it had a
// successor.
bool DA_removeMeasurement(FilterMeas* node, FilterUsageCounters* counters, FilterMeas** measHead);
// The pool node after the current one joins the set and becomes current.
void DA_appendMeasurement(FilterMeas** current);
// Ends the set before the prepared (unused) current node.
void DA_dropLastNode(FilterMeas** current);
// Recounts the satellite-level counters from the usage records.
void DA_countSignalUsage(PosFilterMeasEpoch* measEpoch, int filterIdx, FilterData* filterData);

// A satellite's usage record and every signal of it back to kUsageNone, the
// signal counts to 0.
void DA_clearUsage(SatFilterUsage* usage);
// Satellite usage state 0 in all blocks and every counter 0.
void DA_clearFilterUsage(int filterIdx, PosFilterMeasEpoch* measEpoch, FilterUsageCounters* counters);
// GLONASS, BeiDou and Galileo: removes the constellation's measurements
// unless its first signal has more than one used code and carrier
// measurement. Returns the number removed.
std::int32_t DA_checkConstellationSatCount(PosFilterMeasEpoch* measEpoch, int filterIdx, int constellation,
                                           FilterData* filterData);
std::int32_t DA_removeConstellationMeasurements(FilterData* filterData, PosFilterMeasEpoch* measEpoch,
                                                int filterIdx, int constellation);
// 0 when the flag is clear and value <= limit, else 1.
std::int32_t DA_exceedsLimit(std::uint8_t flag, double value, float limit);

// Health of a GLONASS signal: 1 when the status byte's bit 2 is clear and
// one of the two health bytes is 0, else 3.
void GLO_getSignalHealth(const SatNavGLOEph* eph, std::int32_t* health);
