// The dispatch tables of the position filters: the data-selection steps of
// an epoch in their order, the satellite checks and the rover error
// functions by SOLTYPE, and the compute function of each SOLTYPE. A host
// runs the eleven selection steps in table order and then, per filter, the
// compute entry of its SOLTYPE. The satellite checks live with the
// selection (sat_usability.h), the rover error functions with the rovers
// (rover_error_table.h).
#pragma once

#include <cstdint>

#include "engine/filters/common/filter_seams.h"
#include "engine/filters/select/sat_usability.h"
#include "engine/filters/zd/rover_error_table.h"

struct SatNavStore;
struct DiffCorrContext;

// What the selection steps take; each step reads the members it needs.
struct DataSelectArgs {
    PosFilterConfig* config;
    DataSelectContext* context;
    const SatNavStore* satNavData;
    DiffCorrContext* diffCorr;
    PosFilterState* state;
    PosFilterAux* aux;
    SignalPresence* presence;
    const MeasEpochRecord* rover;
    BaseStation* base;  // null: none
    std::int32_t slotCounter;
    BaseHistory* baseHistory;
    const RoverDopplerTable* roverDoppler;
    double roverTime;       // GPS s
    double roverClockBias;  // m, MAIN ZD's clock bias
};

// One selection step: calls its function with the arguments it takes and
// returns its result (a bool as 1 or 0).
using DataSelectStep = std::int32_t (*)(DataSelectArgs& args);

inline constexpr int kDataSelectSteps = 11;
inline constexpr int kSolTypeComputeEntries = 12;

extern const DataSelectStep dataSelectTable[kDataSelectSteps];
extern const SolTypeComputeFn solTypeComputeTable[kSolTypeComputeEntries];
