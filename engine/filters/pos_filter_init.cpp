// Position-filter start-up: configuration defaults and the initial filter
// state, outputs, work-space arena and RTK filter storage.
#include "engine/filters/pos_filter_init.h"

#include <cstring>

#include "engine/corrections/diffcorr_init.h"
#include "engine/filters/fault_detection.h"
#include "engine/filters/feb_storage.h"
#include "engine/filters/nav_config.h"
#include "engine/filters/rtk2_tools.h"
#include "engine/runtime/geometry.h"
#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/stack_arena.h"
#include "engine/runtime/trace.h"
#include "engine/settings/settings_values.h"

// Gives the filter records their start values, so that the first epoch finds defined data instead
// of leftovers. Each record is first zeroed as a whole, then the fields for which zero would be a
// valid value get explicit "none" markers. PosFilter_init handles state, outputs and work area in
// that order and skips null ones. The arena has to be set up before the two RTK filters, because
// their covariance storage is drawn from it. The configuration defaults are filled independently
// by PosFilter_initConfig.
static dbg_module_t s_dbg = {"PosFilt", "PosFilter", -1};

namespace {

constexpr std::int32_t kNoRefPos = -2;
constexpr std::int32_t kTimeSystemKeep = 5;  // time-system setting that keeps the codes
constexpr std::int32_t kStatusInitial = 1;
constexpr std::int32_t kStatusSolType13 = 24;

constexpr int kBaseZd = 0;

// Reference position of a filter: the a-priori position, or (0, 0, 0)
// geodetic at (a, 0, 0) ECEF for BASE ZD and when there is none.
void setReferencePosition(PosFilterSolution& s, int filterIdx, const PosFilterAprioriPos* apriori) {
    // Only the latitude carries the "no position" marker, so longitude and height are taken
    // unchecked once it is known.
    if (filterIdx == kBaseZd || apriori == nullptr || apriori->latitude == UNKNOWN_VALUE) {
        s.refLlh[0] = s.refLlh[1] = s.refLlh[2] = 0.0;
        s.refXyz[0] = kWgs84A;
        s.refXyz[1] = s.refXyz[2] = 0.0;
        s.refExtra = 0;
        return;
    }
    s.refLlh[0] = apriori->latitude;
    s.refLlh[1] = apriori->longitude;
    s.refLlh[2] = apriori->height;
    s.refExtra = apriori->extra;
    GT_LocalFrame frame;
    GT_computeLocalFrame(apriori->latitude, apriori->longitude, &frame);
    const Llh llh(apriori->latitude, apriori->longitude, apriori->height);
    Xyz xyz;
    GT_convertLlhToXyz(&frame, &llh, &xyz);
    s.refXyz[0] = xyz.x;
    s.refXyz[1] = xyz.y;
    s.refXyz[2] = xyz.z;
}

void PosFilter_initOutputs(const PosFilterAprioriPos* aprioriPos, PosFilterOutput* output) {
    if (output == nullptr) return;
    std::memset(static_cast<void*>(output), 0, sizeof *output);
    for (std::int32_t& s : output->statusBySolType) s = kStatusInitial;
    output->statusBySolType[13] = kStatusSolType13;
    for (int f = 0; f < kPosFilterFilterCount; ++f) {
        PosFilterSolution& s = output->solution[f];
        s.previousSolType = kPosFilterNoSolType;
        s.solType = kPosFilterNoSolType;
        s.boot = 1;
        s.kfInit = 0;
        setReferencePosition(s, f, aprioriPos);
        for (PosFilterStateIndexTable& t : s.stateIndex) {
            // State index 0 is a valid index, so the zeros left by the memset cannot stand for
            // "not used".
            for (PosFilterOffsetIndex& o : t.offsets) o = {0xFF, 0xFFFF};
            for (PosFilterBaseClockIndex& b : t.baseClocks) b = {0xFF, -1};
        }
        // Both descriptors refer to the block inside this same record. A write through one shows
        // in the other, and a bytewise copy of the record would still refer to the source's block.
        s.matrix = NavMatrix_init80x80(&s.matrixBlock);
        s.matrixCopy = s.matrix;
    }
}

}  // namespace

void PosFilter_initConfig(PosFilterConfig* config) {
    if (config == nullptr) return;
    std::memset(static_cast<void*>(config), 0, sizeof *config);
    config->refPosIdx = kNoRefPos;
    Kel::App::Mib::NavCfg::readRefSysTime(&config->refSys);
    // With setting 5 the pair ends as 1 and 0 whatever was read, so this has to follow the read.
    if (tsSystem == kTimeSystemKeep) {
        config->refSys.timeSystem = 1;
        config->refSys.timeFrame = 0;
    }
    config->constOffsetFlags = 0;
    for (ConstOffsetMode& m : config->constOffsetMode) {
        m.mode = 1;
        std::memset(m.reserved, 0, sizeof m.reserved);
    }
}

void PosFilter_init(DiffCorrContext* diffCorr, ExtSensorContext* /*corrState*/, PosFilterState* state,
                    PosFilterSpareArea* /*unusedRecord*/, PosFilterAprioriPos* aprioriPos,
                    PosFilterWorkArea* work, PosFilterOutput* output) {
    if (state != nullptr) {
        std::memset(state, 0, sizeof *state);
        // The pointer is borrowed: the correction context has to outlive the state.
        state->baseTable = diffCorr != nullptr ? diffCorr->rtcmvBases : nullptr;
        // An age of zero would pass for a brand-new correction, hence the marker in every source
        // of both receivers.
        for (PosFilterMeasEpoch& epoch : state->measEpoch)
            for (PosFilterSatMeasEpoch& sat : epoch.sat)
                for (float& age : sat.rangeCorrAge) age = UNKNOWN_VALUE_F;
        for (PosFilterPppSat& p : state->pppSat) {
            for (float& v : p.values) v = UNKNOWN_VALUE_F;
            p.mode = 1;
        }
    }
    PosFilter_initOutputs(aprioriPos, output);
    if (state != nullptr) state->qaFilter.initialised = 1;
    if (work == nullptr) return;
    // Must precede both filter set-ups below, which share this one buffer.
    rtk2ToolsInitMemory(kPosFilterArenaBytes, work->arenaBuffer);
    PosFilter_initRTK2Filter(kRtkModeLight, &work->rtkMain, kPosFilterMainDD, &work->covarianceMain,
                             &work->lightMatrixMain);
    PosFilter_initRTK2Filter(kRtkModeG2, &work->rtkAux1, kPosFilterAux1DD, &work->covarianceAux1, nullptr);
}

void PosFilter_initRTK2Filter(std::int32_t mode, RtkState* rtkState, int filterIdx,
                              Kel::Nav::KelMatrix* covariance, Kel::Nav::KelMatrix* lightMatrix) {
    using namespace Kel::Nav;
    // These calls come first because the state counts that size the matrices below are read from
    // rtkState afterwards.
    rtk2AppInit(mode, filterIdx == kPosFilterMainDD, *rtkState);
    initShapeParams(*rtkState);
    RaimBuffer_allocate(*rtkState);
    initFEBStorage(filterIdx);
    const int n = rtkState->nrStates;
    // The full square is reserved although the matrix is upper triangular: 100 states take 100 *
    // 100 * 4 = 40000 bytes.
    auto* data = static_cast<float*>(rtk2ToolsAlloc(static_cast<std::uint32_t>(n * n) * sizeof(float)));
    if (data == nullptr) KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "covariance of %d states not available", n);
    matrixInit(covariance, kMatrixUpper, n, n, data);
    matrixSetTransposed(covariance, 1);
    // The decision follows the mode stored in rtkState, not the argument, and m is the smaller
    // single-satellite ambiguity count.
    if (rtkState->rtk2Mode == kRtkModeLight && lightMatrix != nullptr) {
        const int m = rtkState->nrAmb1SatStates;
        auto* light = static_cast<float*>(rtk2ToolsAlloc(static_cast<std::uint32_t>(m * m) * sizeof(float)));
        if (light == nullptr)
            KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "LIGHT-mode matrix of %d states not available", m);
        matrixInit(lightMatrix, kMatrixGeneral, m, m, light);
    }
    // One skip vector serves rows and columns, since a covariance has the same state order in
    // both.
    matrixAttachSkipVectors(covariance, rtkState->skipAll, rtkState->skipAll);
}

void PosFilter_clearPPPSatFlags(PosFilterPppSat* pppSat, PosFilterPppTrailer* trailer) {
    // Only the flag is cleared; times, counters and values stay. Neither pointer is tested, and
    // pppSat must hold all 68 entries.
    for (int i = 0; i < kPosFilterPppSatellites; ++i) pppSat[i].started = 0;
    trailer->resetDone = 1;
}
