// Position-filter state and its start-up: the filters' working state and the
// work areas that the engine context holds for them, the defaults of the
// filter configuration, and the initialisation of the state (measurement
// epochs and PPP satellite records unset, QA filter, the work-space arena of
// thread 0 and the covariance storage of the two RTK filters).
//
// Only what the start-up writes is defined here; the per-epoch filters that
// read these records extend them.
#pragma once

#include <cstdint>

#include "engine/filters/pos_filter_config.h"
#include "engine/filters/rtk_state.h"
#include "engine/runtime/kel_matrix.h"
#include "engine/runtime/nav_matrix.h"

struct DiffCorrContext;
struct ExtSensorContext;
struct BaseStation;

inline constexpr int kPosFilterReceivers = 2;  // 0 rover, 1 base
inline constexpr int kPosFilterEpochSatellites = 80;
inline constexpr int kPosFilterCorrSources = 14;
inline constexpr int kPosFilterPppSatellites = 68;
inline constexpr int kPosFilterNoSolType = 16;  // SOLTYPE INVALID
inline constexpr std::uint32_t kPosFilterArenaBytes = 1904640;
// Filter indices of the two RTK filters and their state sizes (covariance
// n x n, LIGHT-mode matrix m x m).
inline constexpr int kPosFilterMainDD = 3;
inline constexpr int kPosFilterAux1DD = 6;

// One satellite of a measurement epoch: the age of each correction source (s).
struct PosFilterSatMeasEpoch {
    float rangeCorrAge[kPosFilterCorrSources];  // -2e10 none
};

struct PosFilterMeasEpoch {
    std::uint8_t nrSats;
    std::int32_t stationId;
    std::uint8_t valid;
    PosFilterSatMeasEpoch sat[kPosFilterEpochSatellites];
    double time;  // GPS s
};

// Ambiguity supervision of one PPP satellite.
struct PosFilterPppSat {
    double times[2];
    double holdTime;
    std::uint8_t started;
    std::int32_t supervision;
    std::int32_t counters[2];
    float values[4];  // -2e10 unset (float value, held integer, ...)
    std::uint8_t mode;
};

struct PosFilterPppTrailer {
    double time;
    std::int32_t counters[2];
    std::uint8_t resetDone;
};

struct QAFilterState {
    std::uint8_t initialised;
};

struct PosFilterState {
    PosFilterMeasEpoch measEpoch[kPosFilterReceivers];
    BaseStation* baseTable;  // the ten network records of the correction context
    PosFilterPppSat pppSat[kPosFilterPppSatellites];
    PosFilterPppTrailer pppTrailer;
    QAFilterState qaFilter;
};

// The engine's a-priori position record (latitude -2e10 = no position).
struct PosFilterAprioriPos {
    double latitude;   // rad
    double longitude;  // rad
    double height;     // m
    std::uint64_t extra;
};

// State indices of one constellation offset and of one DGPS base clock.
struct PosFilterOffsetIndex {
    std::uint8_t used;    // 0xFF none
    std::uint16_t state;  // 0xFFFF none
};
struct PosFilterBaseClockIndex {
    std::uint8_t used;   // 0xFF none
    std::int32_t state;  // -1 none
};
inline constexpr int kPosFilterOffsetIndices = 7;  // by constellation code
inline constexpr int kPosFilterDgpsBases = 10;

struct PosFilterStateIndexTable {
    PosFilterOffsetIndex offsets[kPosFilterOffsetIndices];
    PosFilterBaseClockIndex baseClocks[kPosFilterDgpsBases];
};

// Solution record of one filter: what the start-up writes.
struct PosFilterSolution {
    std::uint8_t boot;
    std::uint8_t kfInit;
    // Reference block.
    std::int32_t previousSolType;
    double refXyz[3];  // ECEF m
    double refLlh[3];  // rad, rad, m
    std::uint64_t refExtra;
    // Position block.
    PosFilterStateIndexTable stateIndex[2];
    std::int32_t solType;
    // The filter's 80 x 80 matrix, referred to by both members.
    NavMatrixBlock80x80 matrixBlock;
    NavMatrix matrix;
    NavMatrix matrixCopy;
};

// The filters' output record area.
struct PosFilterOutput {
    std::uint32_t header[2];
    PosFilterSolution solution[kPosFilterFilterCount];
    std::int32_t statusBySolType[kPosFilterSolTypeCount];
};

// The work area of the filters: the two RTK filter states with their
// covariance descriptors (storage from the arena) and the arena buffer.
struct PosFilterWorkArea {
    RtkState rtkMain;  // MAIN DD
    Kel::Nav::KelMatrix covarianceMain;
    Kel::Nav::KelMatrix lightMatrixMain;  // LIGHT mode: nrAmb1SatStates square
    RtkState rtkAux1;                     // AUX1 DD
    Kel::Nav::KelMatrix covarianceAux1;
    alignas(8) std::uint8_t arenaBuffer[kPosFilterArenaBytes];
};

// Further areas the engine context keeps for the filters.
struct PosFilterAux {
    std::uint8_t reserved[64];
};
struct PosFilterSpareArea {
    std::uint8_t reserved[64];
};

// Fills the configuration with its start values: zeros, refPosIdx -2, the
// time system from the settings, constellation-offset modes 1.
void PosFilter_initConfig(PosFilterConfig* config);

// Builds the filter state. unusedRecord is not read. Null pointers are
// skipped; the function never asserts.
void PosFilter_init(DiffCorrContext* diffCorr, ExtSensorContext* corrState, PosFilterState* state,
                    PosFilterSpareArea* unusedRecord, PosFilterAprioriPos* aprioriPos,
                    PosFilterWorkArea* work, PosFilterOutput* output);

// One RTK filter from the arena: its state and block shape, the RAIM
// buffer, the front-end bias storage (filterIdx 3), the covariance (n x n,
// upper triangular, transposed, with the state's skipAll) and in LIGHT mode
// lightMatrix (general, nrAmb1SatStates square; null leaves it out).
void PosFilter_initRTK2Filter(std::int32_t mode, RtkState* rtkState, int filterIdx,
                              Kel::Nav::KelMatrix* covariance, Kel::Nav::KelMatrix* lightMatrix);

// Clears the started flag of every PPP satellite entry and sets the
// trailer's reset-done byte.
void PosFilter_clearPPPSatFlags(PosFilterPppSat* pppSat, PosFilterPppTrailer* trailer);
