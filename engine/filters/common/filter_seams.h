// The signatures of the per-epoch functions that the dispatch tables name,
// and the records the selection steps take: candidate sets, the base history
// rings and the rover Doppler table.
#pragma once

#include <cstdint>

#include "engine/filters/common/pos_filter_init.h"
#include "engine/qbn/meas_epoch.h"

struct SatNavStore;
struct DiffCorrContext;

// One source of a candidate satellite: the ephemeris slot and the
// correction source.
struct SatCandidatePair {
    std::uint8_t ephSlot;  // 0xFF none
    std::uint8_t srcIdx;   // 0xFF none
};

struct SatCandidate {
    std::uint8_t usable;
    std::int32_t candSigType;
    std::int32_t nrPairs;
    SatCandidatePair pairs[10];
    std::uint32_t srcMask;  // bit s for every source s in pairs
};

// The satellites a SOLTYPE could use this epoch.
struct SatCandidateSet {
    std::int32_t perSource[kCorrSourceFirstDgps + kFilterDgpsSources];
    std::uint8_t gpsFromSource[kCorrSourceFirstDgps + kFilterDgpsSources];
    std::uint8_t nrUsable;
    std::uint8_t nrPairs;
    SatCandidate cand[kPosFilterEpochSatellites];
};

// The latest samples of one base measurement kind of one satellite and
// frequency.
struct BaseSampleRing {
    double values[4];
    double times[4];
    double lastTime;
    double rate;
    std::int32_t count;
};

inline constexpr int kBaseHistoryEntries = kPosFilterSvids * 2;  // SVID x 2 + frequency index

// Base history of a moving base: per entry the carrier, code and Doppler
// rings, and the extrapolated carrier, code and Doppler.
struct BaseHistory {
    BaseSampleRing rings[kBaseHistoryEntries][3];
    double output[kBaseHistoryEntries][3];
};

// The rover's Doppler per SVID x 2 + frequency index (Hz).
struct RoverDopplerTable {
    double doppler[kBaseHistoryEntries];
};

// Selection steps (one per filterIdx).
using FilterSelectFn = bool (*)(PosFilterConfig* config, DataSelectContext* context,
                                const SatNavStore* satNavData, DiffCorrContext* diffCorr,
                                PosFilterState* state, void* spare, SignalPresence* presence,
                                FilterData* filterData);

// Satellite checks of the zero-difference selection.
using SatUsableFn = std::uint8_t (*)(PosFilterConfig* config, const SatNavStore* satNavData,
                                     PosFilterState* state, DiffCorrContext* diffCorr, double time,
                                     CorrSourceRef* corrSources, SatCandidate* candidate,
                                     SatCandidateSet* set, PosFilterSatMeasEpoch* satBlock);

// Compute functions, by SOLTYPE.
using SolTypeComputeFn = std::int32_t (*)(int filterIdx, const SatNavStore* satNavData,
                                          PosFilterConfig* config, double time, float interval,
                                          PosFilterAux* aux, PosFilterState* state, PosFilterOutput* output,
                                          PosFilterWorkArea* work);

// Rover error functions of the zero-difference driver. The position block
// (argument 11) and the base-fix record (12) are those of the solution.
using RoverErrorFn = std::int32_t (*)(int filterIdx, std::uint8_t boot, const SatNavStore* satNavData,
                                      PosFilterConfig* config, PosFilterAux* aux, FilterData* filterData,
                                      PosFilterMeasEpoch* measEpochs, SatFilterData* satFilterData,
                                      CorrSourceRef* bases, PosFilterReference* reference,
                                      PosFilterSolution* position, PosFilterSolution* baseFix,
                                      NavMatrix design, std::int32_t unused1, std::int32_t unused2,
                                      std::int32_t* nrRows, NavMatrix normal, double* rhs,
                                      PosFilterState* state, PosFilterWorkArea* work,
                                      PosFilterSolution* solution, std::int32_t unused3);
