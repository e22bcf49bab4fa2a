// Position-filter start-up: configuration defaults and the initial filter
// state, outputs, work-space arena and RTK filter storage.
#include "engine/filters/common/pos_filter_init.h"

#include <cstring>

#include "engine/corrections/diffcorr_init.h"
#include "engine/filters/common/fault_detection.h"
#include "engine/filters/common/feb_storage.h"
#include "engine/filters/common/nav_config.h"
#include "engine/filters/common/pos_filter_config.h"
#include "engine/filters/common/qa_filter_state.h"
#include "engine/filters/common/workspace_ud_frames.h"
#include "engine/runtime/geometry.h"
#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/stack_arena.h"
#include "engine/runtime/trace.h"
#include "engine/settings/settings_values.h"

// Brings the position filters' records to their start values and takes both RTK filters' storage
// from one arena. A full start runs in two halves: initRecords writes the filter state, outputs
// and zero-difference work matrices, then initArena lays the arena over the work area and builds
// MAIN DD and AUX1 DD from it. The public entry points run both halves or one of them. The flag
// "cleared", passed down through them, promises memory that is already zero, so that the clearing
// is skipped and only values other than zero and the matrix handles need writing. The
// configuration is independent of this and is filled by PosFilter_initConfig.
static dbg_module_t s_dbg = {"PosFilt", "PosFilter", -1};

namespace {

constexpr std::int32_t kNoRefPos = -2;
constexpr std::int32_t kTimeSystemKeep = 5;  // time-system setting that keeps the codes
constexpr std::int32_t kStatusInitial = 1;
constexpr std::int32_t kStatusSolType13 = 24;

constexpr std::int32_t kIonoEstNoSignal = 34;

// Reference position of a filter: the a-priori position, or (0, 0, 0)
// geodetic at (a, 0, 0) ECEF for BASE ZD and when there is none.
void setReferencePosition(PosFilterReference& r, int filterIdx, const PosFilterAprioriPos* apriori) {
    // Latitude alone decides whether a position exists, by exact comparison with the sentinel, so
    // a record without a position must carry exactly UNKNOWN_VALUE there; longitude and height are
    // not tested.
    if (filterIdx == kGenKfBaseZd || apriori == nullptr || apriori->latitude == UNKNOWN_VALUE) {
        r.refLlh[0] = r.refLlh[1] = r.refLlh[2] = 0.0;
        r.refXyz[0] = kWgs84A;
        r.refXyz[1] = r.refXyz[2] = 0.0;
        r.refExtra = 0;
        return;
    }
    r.refLlh[0] = apriori->latitude;
    r.refLlh[1] = apriori->longitude;
    r.refLlh[2] = apriori->height;
    r.refExtra = apriori->extra;
    // The conversion takes the local frame of the same latitude and longitude, so the frame is
    // computed first. Both forms of the reference then describe one point.
    GT_LocalFrame frame;
    GT_computeLocalFrame(apriori->latitude, apriori->longitude, &frame);
    const Llh llh(apriori->latitude, apriori->longitude, apriori->height);
    Xyz xyz;
    GT_convertLlhToXyz(&frame, &llh, &xyz);
    r.refXyz[0] = xyz.x;
    r.refXyz[1] = xyz.y;
    r.refXyz[2] = xyz.z;
}

void initSolution(PosFilterSolution& s, int filterIdx, const PosFilterAprioriPos* apriori) {
    // SOLTYPE numbering starts at 0, so "no solution type" is written explicitly instead of being
    // left to the cleared memory.
    s.reference.previousSolType = kPosFilterNoSolType;
    s.solType = kPosFilterNoSolType;
    s.boot = 1;
    s.kfInit = 0;
    setReferencePosition(s.reference, filterIdx, apriori);
    // Field by field: the padding keeps what the record held, so that a
    // start made at once and one made later write the same bytes.
    for (PosFilterStateIndexTable& t : s.stateIndex) {
        for (PosFilterOffsetIndex& o : t.offsets) {
            o.used = 0xFF;
            o.state = 0xFFFF;
        }
        for (PosFilterBaseClockIndex& b : t.baseClocks) {
            b.used = 0xFF;
            b.state = -1;
        }
    }
    // The handle refers to the block inside this same record, and the assignment below copies the
    // handle, not the elements: a write through either member is seen through the other. A
    // bytewise copy of the record would still refer to the source's block.
    s.matrix = NavMatrix_init80x80(&s.matrixBlock);
    s.matrixCopy = s.matrix;
}

// Start values of the output area, the auxiliary records and the
// three-matrix block.
void PosFilter_initOutputs(const PosFilterAprioriPos* aprioriPos, DiffCorrContext* diffCorr,
                           ExtSensorContext* corrState, PosFilterState* state, PosFilterAux* aux,
                           PosFilterMatrixTriple* matrices, PosFilterOutput* output, bool cleared) {
    // The clearing has to come before every start value below, which it would otherwise wipe. Each
    // record may be absent independently of the others.
    if (!cleared) {
        if (output != nullptr) std::memset(static_cast<void*>(output), 0, sizeof *output);
        if (aux != nullptr) std::memset(static_cast<void*>(aux), 0, sizeof *aux);
        if (matrices != nullptr) std::memset(static_cast<void*>(matrices), 0, sizeof *matrices);
    }
    if (matrices != nullptr) {
        for (int k = 0; k < 3; ++k) {
            matrices->m[k] = NavMatrix_init3x3(&matrices->block[k]);
            Math_zeroMatrix(matrices->m[k], 3, 3);
        }
    }
    // Zero would read as signal type 0, so both types get the "no signal" code even when the
    // memory is already cleared.
    if (aux != nullptr)
        for (PosFilterAuxReceiver& r : aux->receiver)
            for (IonoEstState& e : r.ionoEst) e.sigType1 = e.sigType2 = kIonoEstNoSignal;
    if (output == nullptr) return;
    for (std::int32_t& s : output->statusBySolType) s = kStatusInitial;
    // Has to follow the loop, which gives all fifteen entries the common initial status.
    output->statusBySolType[13] = kStatusSolType13;
    for (int f = 0; f < kPosFilterFilterCount; ++f) initSolution(output->solution[f], f, aprioriPos);
    // Every word starts at 11 and three are then replaced: record 0 ends as 2, 11, 8, 11, 11, 11,
    // 11, record 1 as 5 followed by six 11s, and record 2 keeps 11 throughout.
    for (PosFilterOutputFlagRecord& r : output->flagRecords) {
        r.flag = 0;
        for (std::int32_t& w : r.words) w = 11;
    }
    output->flagRecords[0].words[0] = 2;
    output->flagRecords[0].words[2] = 8;
    output->flagRecords[1].words[0] = 5;
    output->mappedDatumCode = 0;
    output->errorWord = 1;
    // Only the addresses are stored. The output area does not own these records, and each pointer
    // may be null if the caller passed null.
    output->diffCorr = diffCorr;
    output->state = state;
    output->corrState = corrState;
}

// The caller checks that state is not null; diffCorr may be null, and baseTable is then null too.
void initState(DiffCorrContext* diffCorr, PosFilterState* state, bool cleared) {
    if (!cleared) std::memset(static_cast<void*>(state), 0, sizeof *state);
    state->baseTable = diffCorr != nullptr ? diffCorr->rtcmvBases : nullptr;
    for (PosFilterMeasEpoch& epoch : state->measEpoch)
        for (PosFilterSatMeasEpoch& sat : epoch.sat) {
            // An age of 0 would look like a correction that has just arrived, so an absent one is
            // marked unknown.
            for (RangeCorr& r : sat.rangeCorr) r.age = UNKNOWN_VALUE_F;
            // No dual-frequency estimate yet: both signal types "none", so
            // that the ephemeris choice does not prefer signal type 0.
            for (SatFilterUsage& u : sat.usage) u.ionoB.sigType1 = u.ionoB.sigType2 = kIonoCorrNoSignal;
        }
    for (PosFilterPppSat& p : state->pppSat) {
        p.value = p.startValue = p.startVariance = p.heldInteger = UNKNOWN_VALUE_F;
        p.mode = 1;
    }
}

}  // namespace

void PosFilter_initConfig(PosFilterConfig* config) {
    if (config == nullptr) return;
    std::memset(static_cast<void*>(config), 0, sizeof *config);
    config->refPosIdx = kNoRefPos;
    Kel::App::Mib::NavCfg::readRefSysTime(&config->refSys);
    // The "keep" setting names no time system of its own, so the codes start as GPS (1) with frame
    // 0. This follows readRefSysTime because it replaces what that call put into refSys.
    if (tsSystem == kTimeSystemKeep) {
        config->refSys.timeSystem = 1;
        config->refSys.timeFrame = 0;
    }
    config->constOffsetFlags = 0;
    config->timeRefSwitchAllowed = 1;
    for (ConstOffsetMode& m : config->constOffsetMode) {
        m.mode = 1;
        std::memset(m.reserved, 0, sizeof m.reserved);
    }
}

namespace {

// Sets up the work matrices over their storage; clears them unless the
// storage is known to be zero.
void initWorkMatrices(PosFilterWorkArea* work, bool cleared) {
    // The handles are set up even over zeroed memory, since zero bytes hold no usable row
    // pointers. They refer to blocks inside this work area, so they hold only while it stays at
    // its address.
    work->normal = NavMatrix_init35x35(&work->normalBlock);
    work->covariance = NavMatrix_init35x35(&work->covarianceBlock);
    work->predicted = NavMatrix_init35x35(&work->predictedBlock);
    work->transition = NavMatrix_init35x35(&work->transitionBlock);
    work->scratch = NavMatrix_init35x35(&work->scratchBlock);
    work->design = NavMatrix_init800x35(&work->designBlock);
    work->large = NavMatrix_init160x160(&work->largeBlock);
    for (int k = 0; k < kPosFilterWorkSmall; ++k) work->small[k] = NavMatrix_init3x3(&work->smallBlock[k]);
    work->saved = NavMatrix_init35x35(&work->savedBlock);
    if (cleared) return;

    constexpr int n = kPosFilterWorkStates;
    // The 160 x 160 matrix is left out of the clearing, so its user must write an element before
    // reading it.
    for (NavMatrix m :
         {work->normal, work->covariance, work->predicted, work->transition, work->scratch, work->saved})
        Math_zeroMatrix(m, n, n);
    Math_zeroMatrix(work->design, kFilterMeasNodes, n);
    for (NavMatrix m : work->small) Math_zeroMatrix(m, 3, 3);
    // Both vectors have n + 1 elements because they are indexed from 1; n is the number of states,
    // here 35.
    Math_zeroVector(work->rhs, n);
    Math_zeroVector(work->correction, n);
}

// The start values of the filter state, the outputs and the work area but
// its RTK filters and arena.
void initRecords(DiffCorrContext* diffCorr, ExtSensorContext* corrState, PosFilterState* state,
                 const PosFilterAprioriPos* aprioriPos, PosFilterWorkArea* work, PosFilterOutput* output,
                 bool cleared) {
    // The work area is not cleared as a whole: its matrices, auxiliary records and matrix triple
    // are cleared one by one, while the RTK states and the large arena buffer are left to
    // initArena.
    if (work != nullptr) initWorkMatrices(work, cleared);
    if (state != nullptr) initState(diffCorr, state, cleared);
    PosFilter_initOutputs(aprioriPos, diffCorr, corrState, state, work != nullptr ? &work->aux : nullptr,
                          work != nullptr ? &work->matrices : nullptr, output, cleared);
    // Has to follow initState, whose memset covers the whole state including qaFilter.
    if (state != nullptr) QAFilter_init(&state->qaFilter);
    if (work != nullptr) work->output = output;
}

// Declared ahead because initArena calls it; the definition further down, in the reopened unnamed
// namespace, is the same function.
void initRtk2Filter(std::int32_t mode, RtkState* rtkState, int filterIdx, Kel::Nav::KelMatrix* covariance,
                    Kel::Nav::KelMatrix* lightMatrix, bool arenaCleared);

// The work-space arena over the work area and both RTK filters from it.
void initArena(PosFilterWorkArea* work, bool cleared) {
    // The arena must be laid over the buffer before either filter is built, as both take their
    // matrices from it. Only MAIN DD runs in LIGHT mode and gets the additional matrix; AUX1 DD
    // passes null for it.
    rtk2ToolsInitMemory(kPosFilterArenaBytes, work->arenaBuffer);
    initRtk2Filter(kRtkModeLight, &work->rtkMain, kGenKfMainDd, &work->covarianceMain, &work->lightMatrixMain,
                   cleared);
    initRtk2Filter(kRtkModeG2, &work->rtkAux1, kGenKfAux1Dd, &work->covarianceAux1, nullptr, cleared);
}

void initAll(DiffCorrContext* diffCorr, ExtSensorContext* corrState, PosFilterState* state,
             PosFilterAprioriPos* aprioriPos, PosFilterWorkArea* work, PosFilterOutput* output,
             bool cleared) {
    initRecords(diffCorr, corrState, state, aprioriPos, work, output, cleared);
    if (work != nullptr) initArena(work, cleared);
}

}  // namespace

void PosFilter_initWorkMatrices(PosFilterWorkArea* work) { initWorkMatrices(work, false); }

void PosFilter_init(DiffCorrContext* diffCorr, ExtSensorContext* corrState, PosFilterState* state,
                    PosFilterSpareArea* /*unusedRecord*/, PosFilterAprioriPos* aprioriPos,
                    PosFilterWorkArea* work, PosFilterOutput* output) {
    initAll(diffCorr, corrState, state, aprioriPos, work, output, false);
}

// The memory must really be zero. In a used record, members without a start value of their own,
// such as epochCount, would keep their old contents.
void PosFilter_initCleared(DiffCorrContext* diffCorr, ExtSensorContext* corrState, PosFilterState* state,
                           PosFilterSpareArea* /*unusedRecord*/, PosFilterAprioriPos* aprioriPos,
                           PosFilterWorkArea* work, PosFilterOutput* output) {
    initAll(diffCorr, corrState, state, aprioriPos, work, output, true);
}

// The arena buffer must still be zero, because the RTK states are set up with the variant for a
// cleared arena.
void PosFilter_initClearedArena(PosFilterWorkArea* work) {
    if (work != nullptr) initArena(work, true);
}

void PosFilter_initClearedRecords(DiffCorrContext* diffCorr, ExtSensorContext* corrState,
                                  PosFilterState* state, const PosFilterAprioriPos* aprioriPos,
                                  PosFilterWorkArea* work, PosFilterOutput* output) {
    initRecords(diffCorr, corrState, state, aprioriPos, work, output, true);
}

// Does not set up the arena itself, so one must already be in place, for example from
// PosFilter_init.
void PosFilter_initRTK2Filter(std::int32_t mode, RtkState* rtkState, int filterIdx,
                              Kel::Nav::KelMatrix* covariance, Kel::Nav::KelMatrix* lightMatrix) {
    initRtk2Filter(mode, rtkState, filterIdx, covariance, lightMatrix, false);
}

namespace {

void initRtk2Filter(std::int32_t mode, RtkState* rtkState, int filterIdx, Kel::Nav::KelMatrix* covariance,
                    Kel::Nav::KelMatrix* lightMatrix, bool arenaCleared) {
    using namespace Kel::Nav;
    // The state is initialised first because the matrix sizes and the mode read below come from
    // it. The second argument is true for MAIN DD alone.
    if (arenaCleared)
        rtk2AppInitOverClearedArena(mode, filterIdx == kGenKfMainDd, *rtkState);
    else
        rtk2AppInit(mode, filterIdx == kGenKfMainDd, *rtkState);
    initShapeParams(*rtkState);
    RaimBuffer_allocate(*rtkState);
    initFEBStorage(filterIdx);
    const int n = rtkState->nrStates;
    // Storage is taken for the full square although the matrix is declared upper triangular: 100
    // states would need 100 x 100 floats, 40000 bytes of the arena.
    auto* data = static_cast<float*>(rtk2ToolsAlloc(static_cast<std::uint32_t>(n * n) * sizeof(float)));
    if (data == nullptr) KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "covariance of %d states not available", n);
    matrixInit(covariance, kMatrixUpper, n, n, data);
    matrixSetTransposed(covariance, 1);
    // The mode is read back from the state, not from the argument. When the condition fails,
    // lightMatrix is left untouched.
    if (rtkState->rtk2Mode == kRtkModeLight && lightMatrix != nullptr) {
        const int m = rtkState->nrAmb1SatStates;
        auto* light = static_cast<float*>(rtk2ToolsAlloc(static_cast<std::uint32_t>(m * m) * sizeof(float)));
        if (light == nullptr)
            KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "LIGHT-mode matrix of %d states not available", m);
        matrixInit(lightMatrix, kMatrixGeneral, m, m, light);
    }
    // Rows and columns share one skip vector, since a state left out of a covariance drops out of
    // both. It is attached last, after matrixInit has set up the descriptor.
    matrixAttachSkipVectors(covariance, rtkState->skipAll, rtkState->skipAll);
}

}  // namespace

// pppSat must point to at least kPosFilterPppSatellites entries; neither pointer is checked for
// null.
void PosFilter_clearPPPSatFlags(PosFilterPppSat* pppSat, PosFilterPppTrailer* trailer) {
    for (int i = 0; i < kPosFilterPppSatellites; ++i)
        pppSat[i].started = static_cast<std::int16_t>(pppSat[i].started & ~0xFF);
    trailer->resetDone = 1;
}
