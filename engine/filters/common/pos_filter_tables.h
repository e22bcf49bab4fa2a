// Constant tables of the position filters: the SOLTYPE range of each filter,
// the RTK carrier band and the dual-frequency position of each signal type,
// the signal slot and in-constellation index of each signal type, and the
// satellite index of the QA filter's per-satellite tables.
#pragma once

#include <cstdint>

#include "engine/filters/common/pos_filter_config.h"
#include "engine/runtime/signals.h"

inline constexpr int kPosFilterSignalSlots = 30;   // per-slot counter arrays
inline constexpr int kPosFilterSignalIndices = 7;  // per-signal arrays of a satellite
inline constexpr int kRtkCarrierBands = 8;
inline constexpr int kQaSatellites = 135;
inline constexpr std::uint8_t kQaNoSvid = 255;

// First and last SOLTYPE that the data selection of each filterIdx considers.
extern const std::int32_t kSolTypeRangeFirst[kPosFilterFilterCount];
extern const std::int32_t kSolTypeRangeLast[kPosFilterFilterCount];

// RTK carrier band of each signal type (-1 none).
extern const std::int32_t kSigToBandTable[SIGNAL_TYPE_COUNT];
// Position of a signal type within a dual-frequency pair: 0 first, 1 second,
// -1 none.
extern const std::int32_t kSigToFreqIdxTable[SIGNAL_TYPE_COUNT];

// Signal slot (0..29, one sequence for all constellations) and index within
// the constellation (0..6); -1, -1 for types without an entry.
struct SignalSlotIndex {
    std::int32_t slot;
    std::int32_t index;
};
extern const SignalSlotIndex kSigIndexTable[SIGNAL_TYPE_COUNT];

// QA satellite index of an SVID (0..134), -1 when it has none.
int qaSatIndexFromSvid(int svid);
// SVID of a QA satellite index; 255 for an index outside 0..134.
std::uint8_t qaSvidFromSatIndex(int index);
