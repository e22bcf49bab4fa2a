// Double-difference data selection: the measurement sets of the two RTK
// filters (MAIN DD between rover and base, AUX1 DD between the rover's
// auxiliary and main antennas). A measurement pairs the same signal of a
// satellite at both ends; only pairs with carrier at both ends enter the
// set. MAIN DD also finds the active base of the epoch and checks the age of
// its data; with a moving base MAIN ZD becomes a standalone solution.
#pragma once

#include <cstdint>

#include "engine/filters/common/filter_seams.h"

struct SatNavStore;
struct DiffCorrContext;

// Slots 7 and 10 of the data selection.
bool selectFilterDataMainDD(PosFilterConfig* config, DataSelectContext* context,
                            const SatNavStore* satNavData, DiffCorrContext* diffCorr, PosFilterState* state,
                            void* spare, SignalPresence* presence, FilterData* filterData);
bool selectFilterDataAux1DD(PosFilterConfig* config, DataSelectContext* context,
                            const SatNavStore* satNavData, DiffCorrContext* diffCorr, PosFilterState* state,
                            void* spare, SignalPresence* presence, FilterData* filterData);

// The set of a DD filter; true when it holds more than 3 measurements.
bool checkDDFilterUsage(PosFilterConfig* config, DataSelectContext* context, const SatNavStore* satNavData,
                        DiffCorrContext* diffCorr, PosFilterState* state, SignalPresence* presence,
                        int rxIdx2, int rxIdx, int antenna2, int antenna, int filterIdx,
                        FilterData* filterData);

// MAIN ZD becomes a standalone solution on the measurements it already has.
void convertZDFilterToSA(std::int32_t oldSolType, FilterData* zdFilterData, FilterData* ddFilterData,
                         std::uint8_t keepPPPAge, PosFilterMeasEpoch* measEpoch, SatFilterData* satFilterData,
                         PosFilterConfig* config, std::uint8_t useDDEphemeris);
