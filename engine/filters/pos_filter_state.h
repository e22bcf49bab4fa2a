// Records of the position filters' measurement sets: a node of a filter's
// measurement set (a doubly linked list over a pool of 800 nodes per filter),
// the usage counters of a filter and the per-filter record that holds both.
//
// Measurement counts and indices are 16-bit: a network DGPS set can hold
// more than 255 of the 800 nodes.
#pragma once

#include <cstdint>
#include <limits>

#include "engine/filters/pos_filter_tables.h"

inline constexpr int kFilterMeasNodes = 800;
inline constexpr int kFilterConstellations = 7;
inline constexpr int kFilterDgpsSources = 10;
inline constexpr std::uint8_t kFilterMeasNone = 0xFF;

// One measurement: its first end (the receiver whose measurement it is) and,
// for the DD filters, its second end.
struct FilterMeas {
    std::uint8_t rxIdx;
    std::uint8_t satFilterSlot;
    std::uint8_t satBlock;  // block in the receiver's measurement epoch
    std::uint8_t sigIdx;    // signal index within the constellation
    std::uint8_t srcIdx;    // correction record used
    std::uint8_t ephSlot;
    std::uint8_t codeUsed;
    std::uint8_t phaseUsed;
    std::uint8_t dopplerUsed;
    std::uint8_t rxIdx2;  // second end; 0xFF when none
    std::uint8_t satBlock2;
    std::uint8_t sigIdx2;
    std::uint8_t satFilterSlot2;
    std::uint8_t ephSlot2;
    std::uint8_t srcIdx2;
    std::uint8_t sbasCorrected;
    std::uint8_t svid;
    std::uint8_t gloFreqCode;  // GLONASS frequency number + 8
    std::uint8_t constellation;
    std::int32_t sigType;
    std::uint16_t measIdx;  // the filter's nrMeas when the node was filled
    FilterMeas* next;
    FilterMeas* prev;
};

struct FilterUsageCounters {
    std::uint16_t satLimit;  // 0 and 80 keep every satellite
    std::uint16_t nrSats;
    std::uint16_t satsPerConst[kFilterConstellations];
    std::uint16_t codeSatsPerConst[kFilterConstellations];
    std::uint16_t perSource[kFilterDgpsSources];  // source index s = 3..12 at s - 3
    std::uint16_t nrBases;
    std::uint16_t nrCode;
    std::uint16_t nrPhase;
    std::uint16_t nrDoppler;
    std::uint16_t spare;
    std::uint16_t codePerSlot[kPosFilterSignalSlots];
    std::uint16_t phasePerSlot[kPosFilterSignalSlots];
    std::uint16_t dopplerPerSlot[kPosFilterSignalSlots];
    std::uint16_t measPerSlot[kPosFilterSignalSlots];
};

struct FilterData {
    std::int32_t solType;     // 16 when the filter does not run
    std::int32_t altSolType;  // lowest enabled SOLTYPE of the range, 16 none
    std::int32_t rxIdx;
    std::int32_t rxIdx2;  // 3 none
    std::uint8_t basePosFromStation;
    FilterMeas* measHead;  // null when empty
    std::uint16_t nrMeas;
    std::uint16_t nrMeasSaved;
    FilterMeas meas[kFilterMeasNodes];
    FilterUsageCounters usage;
};

static_assert(std::numeric_limits<decltype(FilterData::nrMeas)>::max() >= kFilterMeasNodes);
static_assert(std::numeric_limits<decltype(FilterMeas::measIdx)>::max() >= kFilterMeasNodes);
static_assert(std::numeric_limits<decltype(FilterUsageCounters::nrCode)>::max() >= kFilterMeasNodes);
