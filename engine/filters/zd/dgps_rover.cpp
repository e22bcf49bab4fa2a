// DGPS rover (see dgps_rover.h).
#include "engine/filters/zd/dgps_rover.h"

#include <cmath>

#include "engine/corrections/diffcorr_query.h"
#include "engine/filters/common/data_admin.h"
#include "engine/filters/common/error_models.h"
#include "engine/filters/common/geometry_preproc.h"
#include "engine/filters/common/solution_checks.h"
#include "engine/filters/zd/meas_set_pruning.h"
#include "engine/filters/zd/rover_meas_loop.h"
#include "engine/runtime/signals.h"
#include "engine/runtime/trace.h"

static dbg_module_t s_dbg = {"PosFilt", "DGPSrover", -1};

namespace {

constexpr std::int32_t kAgeEpochCounter = 60;
constexpr std::int32_t kBaseFixPositionType = 9;
constexpr std::int32_t kPositionTypeDgps = 5;
constexpr float kStationElevationMask = 0.05235988f;  // rad, 3 deg
constexpr double kIonoVarianceScale = 0.025;
constexpr double kStationIonoVariance = 0.1;  // m^2, measured ionosphere at both ends
constexpr double kGlonassVarianceKnown = 25.0;
constexpr double kGlonassVarianceUnknown = 900.0;
constexpr double kMultiStationFloor = 0.2;
constexpr double kDualFrequencyVariance = 10.0;
constexpr int kIonoModelsMeasuredFrom = 3;

struct StationEpoch {
    BaseStation* station;
    DgpsStationSlot* slot;
    bool positionValid;
    bool ownTropo;
    Xyz xyz;
    Llh llh;
    GT_LocalFrame frame;
};

bool dgpsSource(int j) { return j >= kCorrSourceFirstDgps && j < kCorrSourceFirstDgps + kFilterDgpsSources; }

// Age term of a correction (m) before the division by sin(elevation).
double ageTerm(double age) {
    if (age <= 19.99) return 0.01 * age;
    if (age < 200.0) return 0.12 * age - 2.2;
    return 21.8;
}

// Each used station keeps the slot that holds its id, or takes the first
// free one.
void assignSlots(PosFilterAux* aux, StationEpoch stations[kFilterDgpsSources], const CorrSourceRef* bases) {
    DgpsStationSlot* slots = aux->dgpsStations;
    for (int s = 0; s < kFilterDgpsSources; ++s) slots[s].inUse = 0;
    for (int k = 0; k < kFilterDgpsSources; ++k) {
        if (stations[k].station == nullptr) continue;
        const std::int32_t id = bases[kCorrSourceFirstDgps + k].id;
        for (int s = 0; s < kFilterDgpsSources && stations[k].slot == nullptr; ++s)
            if (slots[s].inUse == 0 && slots[s].stationId == id) {
                slots[s].inUse = 1;
                stations[k].slot = &slots[s];
            }
    }
    for (int k = 0; k < kFilterDgpsSources; ++k) {
        if (stations[k].station == nullptr || stations[k].slot != nullptr) continue;
        for (int s = 0; s < kFilterDgpsSources && stations[k].slot == nullptr; ++s)
            if (slots[s].inUse == 0) {
                slots[s].inUse = 1;
                slots[s].stationId = bases[kCorrSourceFirstDgps + k].id;
                stations[k].slot = &slots[s];
            }
    }
}

// The satellite seen from a station at receiver time T: orbit, light time
// and line of sight; false when one fails or the elevation is below 3 deg
// outside the Boot epoch.
bool stationGeometry(const PosFilterSatMeasEpoch& block, const FilterMeas& node, double T,
                     const StationEpoch& st, std::uint8_t boot, PreProcGeometry* geo) {
    PreProcSatState sat{};
    double clockTerm = 0.0;
    double clockRate = 0.0;
    if (!PreProc_getSatOrbit(node.svid, &block.ephSet[node.ephSlot], T, sat.pos, sat.vel, sat.acc, &clockTerm,
                             &clockRate))
        return false;
    for (int k = 0; k < 3; ++k) geo->satPos[k] = sat.pos[k];
    const double still[3] = {0.0, 0.0, 0.0};
    double txTime = 0.0;
    double rotation = 0.0;
    if (!PreProc_correctLightTime(T, &st.xyz, still, &txTime, geo, &sat, &rotation)) return false;
    double rangeCorr = 0.0;
    if (!PreProc_computeLineOfSight(&st.frame, &st.xyz, still, geo, &sat, &rangeCorr)) return false;
    return DA_exceedsLimit(boot, geo->elevation, kStationElevationMask) != 0;
}

// Per node: the station's correction (with the age term), the rover's
// models and, for a far station, its own atmosphere; the computed range
// without receiver clock, troposphere and ionosphere (they are in the
// correction and the station clock).
struct DgpsKind : ZdRoverKind<false> {
    static constexpr bool kNeedsBases = true;
    static constexpr int kDesignRows = kRoverDgpsDesignRows;
    static constexpr std::int32_t kPositionType = kPositionTypeDgps;
    static bool checksResiduals(int g) { return g == kGenKfMainZd; }

    const ZdRoverContext& ctx;
    PosFilterSolution& position;
    PosFilterSolution* solution;
    StationEpoch stations[kFilterDgpsSources] = {};
    const CorrSourceRef* bases;
    std::uint8_t coarseDoppler = 0;
    bool ageTermOn = false;
    int nrStations = 0;
    std::uint8_t boot;
    bool dualFrequency = false;
    float minAge = 0.0f;
    bool ageSeen = false;
    // Of the current node, for its variances.
    IonoCorr* h = nullptr;
    float stationIonoVar = 0.0f;
    float stationTropoVar = 0.0f;

    // The stations of the epoch (slot, position, distance, own zenith
    // cache when far), the rover's zenith cache, the coarse-Doppler flag
    // and whether the correction age enters the variance.
    DgpsKind(const ZdRoverContext& c, const ZdRoverCall& call)
        : ctx(c), position(*call.position), solution(call.solution), bases(call.bases), boot(call.boot) {
        PosFilterConfig* config = call.config;
        const Xyz roverXyz(position.xyz[0], position.xyz[1], position.xyz[2]);
        const bool cacheOk = genKF_checkVelocityLimits(boot != 0, position.velocityEnu[0],
                                                       position.velocityEnu[1], position.velocityEnu[2]);
        for (int k = 0; k < kFilterDgpsSources; ++k)
            if (call.fd->usage.perSource[k] != 0 && bases[kCorrSourceFirstDgps + k].station != nullptr) {
                stations[k].station = bases[kCorrSourceFirstDgps + k].station;
                ++nrStations;
            }
        assignSlots(call.aux, stations, bases);
        for (StationEpoch& st : stations) {
            if (st.station == nullptr) continue;
            st.positionValid = getBasePosition(false, st.station, &st.xyz, &st.llh);
            if (!st.positionValid) continue;
            GT_computeLocalFrame(st.llh.x, st.llh.y, &st.frame);
            const double heightDiff = position.llh[2] - st.llh.z;
            GT_computeDistance(&roverXyz, &st.xyz, &st.station->roverDistance);
            st.ownTropo = std::fabs(heightDiff) > kDgpsOwnTropoHeight ||
                          st.station->roverDistance > kDgpsOwnTropoDistance;
            if (st.ownTropo)
                updateTropoZenithDelay(cacheOk, kRoverZenithHeightThreshold, c.T, config, &st.llh,
                                       &st.slot->tropoZenith);
        }
        updateTropoZenithDelay(cacheOk, kRoverZenithHeightThreshold, c.T, config, &c.llh, c.zenith);
        coarseDoppler = ZdRover_coarseDopplerOfVelocity(position, *config);
        const PosFilterReference* reference = call.reference;
        const PosFilterSolution* baseFix = call.baseFix;
        ageTermOn = (reference != nullptr && reference->epochCounter > kAgeEpochCounter) ||
                    (baseFix != nullptr && baseFix->baseFixActive != 0 &&
                     baseFix->baseFixType == kBaseFixPositionType);
    }

    // Fills the range correction of source J from the station's entry.
    void correct(FilterMeas* node, ZdRoverRecords& rec, StationEpoch& st, const PreProcGeometry& stationGeo) {
        const int J = node->srcIdx;
        const int k = J - kCorrSourceFirstDgps;
        RangeCorr& rangeCorr = rec.block.rangeCorr[J];
        const Rtcm2CodeCorrection* entry = rangeCorr.dgpsEntry;
        float correction = 0.0f;
        float rrc = 0.0f;
        float variance = 0.0f;
        getDGPSCorrection(entry, &correction, &rrc, &variance);
        rangeCorr.correction = correction;
        rangeCorr.variance = variance;
        const float age = rangeCorr.age;
        if (!ageSeen || age < minAge) minAge = age;
        ageSeen = true;
        position.baseAge[k] = minAge;
        if (ageTermOn && rec.geo.sinElevation > 0.0) {
            const double x = ageTerm(static_cast<double>(age)) / rec.geo.sinElevation;
            rangeCorr.variance = static_cast<float>(static_cast<double>(rangeCorr.variance) + x * x);
        }
        ZdRover_tropo(ctx, rec);
        IonoCorr& A = rec.usage.ionoA;
        IonoCorr& B = rec.usage.ionoB;
        if (A.valid == 0) {
            ZdRover_ionoA(ctx, *node, rec);
            if (A.model == 0 || A.model == 1) {
                A.variance *= 0.25f;
                A.varianceScaled = 1;
            } else {
                A.varianceScaled = 0;
            }
        }
        const double s = ZdRover_ionoScale(rec.sig);
        const double q =
            GetSignalWavelengthSquared(static_cast<SignalType>(entry->signalType), rec.block.gloFreqCode) /
            kGpsL1WavelengthSquaredM2;
        bool useB = false;
        if (st.ownTropo) {
            DgpsStationSlot& slot = *st.slot;
            useB = DGPSRover_baseCorrections(
                rec.svid, ctx.config, ctx.satNavData, ZdRover_sourceIdByte(bases, J), ctx.t, &st.llh,
                &stationGeo, s, q, &slot.iono[node->satBlock], rangeCorr.ionoEntry, &A, &B, &slot.tropoZenith,
                &slot.tropo[node->satBlock], &rec.tropo, &rangeCorr, &stationIonoVar, &stationTropoVar);
        } else {
            rangeCorr.applied = 0;
            rangeCorr.correction += static_cast<float>(static_cast<double>(A.delay) * (q - s));
        }
        if (useB) {
            ZdRover_markIonoSignals(B, *node, &rec.usage, ctx.filterData);
            dualFrequency = true;
            h = &B;
        } else {
            A.selected = 1;
            B.selected = 0;
            if (A.varianceScaled == 0 && ctx.ionoMode.model >= kIonoModelsMeasuredFrom) {
                A.variance = static_cast<float>(static_cast<double>(A.variance) * kIonoVarianceScale);
                A.varianceScaled = 1;
            }
            h = &A;
        }
        rangeCorr.valid = 1;
        rec.block.sbasSource[J].fastEvaluated = 1;  // the source's range-rate record
        rec.block.sbasSource[J].rangeRateCorr = rrc;
    }

    bool models(FilterMeas* node, ZdRoverRecords& rec, ZdRoverRange* out) {
        const int J = node->srcIdx;
        if (!dgpsSource(J) || stations[J - kCorrSourceFirstDgps].station == nullptr)
            return false;  // not a DGPS source in use: nothing corrects this measurement
        const int k = J - kCorrSourceFirstDgps;
        StationEpoch& st = stations[k];
        const RangeCorr& rangeCorr = rec.block.rangeCorr[J];
        if (rangeCorr.dgpsEntry == nullptr) KEL_ASSERT(s_dbg, false, "DGPS corrections not available");

        PreProcGeometry stationGeo{};
        const bool geometryOk =
            !st.ownTropo || stationGeometry(rec.block, *node, ctx.T, st, boot, &stationGeo);
        h = ZdRover_selectIono(&rec.usage, ctx.ionoMode.model);
        stationIonoVar = 0.0f;
        stationTropoVar = 0.0f;

        ZdRover_satClock(*node, rec);
        if (!geometryOk)
            h->valid = 0;
        else if (rangeCorr.dgpsEntry != nullptr)
            correct(node, rec, st, stationGeo);
        if (rangeCorr.valid == 0) return false;

        const SatFilterGeometry& geo = rec.geo;
        const int c = node->constellation;
        const double offset = c < kFilterConstellations ? position.systemOffset[c] : 0.0;
        double R = position.baseClock[k].clock + geo.range - rec.clock.bias - geo.clockTerm -
                   static_cast<double>(rangeCorr.correction) + offset;
        if (dualFrequency || ctx.config->groupDelay != 0) R += rec.clock.groupDelay;
        out->R = R;
        out->Rdot = static_cast<double>(rec.tropo.rate) + geo.rangeRate + position.clockDrift -
                    rec.clock.drift - geo.clockRate;
        return true;
    }

    bool variances(FilterMeas* node, ZdRoverRecords& rec) {
        const StationEpoch& st = stations[node->srcIdx - kCorrSourceFirstDgps];
        ZdRover_variances(ctx, node, rec, st.station->roverDistance, coarseDoppler, solution);
        float& codeVariance = node->codePost.var;
        if (nrStations > 1) {
            double v = codeVariance;
            if (rec.block.rangeCorr[node->srcIdx].applied != 0)
                v = (v + static_cast<double>(rec.tropo.variance) + static_cast<double>(h->variance)) +
                    static_cast<double>(stationIonoVar) + static_cast<double>(stationTropoVar);
            else
                v += kMultiStationFloor;
            codeVariance = static_cast<float>(v);
        }
        if (node->constellation == CONSTELLATION_GLONASS)
            codeVariance = static_cast<float>(static_cast<double>(codeVariance) +
                                              (st.station->corrType != 0 || st.station->biases1230Apply != 0
                                                   ? kGlonassVarianceKnown
                                                   : kGlonassVarianceUnknown));
        return true;
    }

    // Second column: the station's clock; a dual-frequency epoch raises
    // every row's code variance.
    bool acceptsRow(FilterMeas* m, int* second) {
        if (!dgpsSource(m->srcIdx)) return false;
        const PosFilterBaseClockIndex& bc =
            position.stateIndex[0].baseClocks[m->srcIdx - kCorrSourceFirstDgps];
        *second = bc.used != kFilterMeasNone && bc.state > 0 ? bc.state : kZdNoState;
        if (dualFrequency)
            m->codePost.var =
                static_cast<float>(static_cast<double>(m->codePost.var) + kDualFrequencyVariance);
        return true;
    }
};

}  // namespace

bool DGPSRover_baseCorrections(SVID svid, const PosFilterConfig* config, const SatNavStore* satNavData,
                               std::uint8_t stationIdByte, double time, const Llh* stationLlh,
                               const PreProcGeometry* geo, double s, double q, IonoCorr* stationIono,
                               const Rtcm2IonoCorrection* stationIonoCorr, IonoCorr* ionoA, IonoCorr* ionoB,
                               const TropoZenithCache* stationZenith, TropoCorr* stationTropo,
                               const TropoCorr* roverTropo, RangeCorr* rangeCorr, float* ionoVariance,
                               float* tropoVariance) {
    computeTropoCorr(svid, config, time, geo->sinElevation, 0.0, stationLlh, stationZenith, stationTropo);
    const IonoModelSelection mode = ZdRover_ionoMode(*config, kGenKfMainZd);
    const Xyz sat(geo->satPos[0], geo->satPos[1], geo->satPos[2]);
    computeIonoCorr(svid, &mode, time, satNavData, stationIdByte, stationLlh, geo->elevation, geo->azimuth,
                    &sat, nullptr, stationIono);
    *tropoVariance = stationTropo->variance;
    const bool useB = ZdRover_measuredIono(mode.model) && ionoB->valid != 0 && stationIonoCorr != nullptr &&
                      stationIonoCorr->delay != UNKNOWN_VALUE;
    double deltaIono = 0.0;
    if (useB) {
        deltaIono = stationIonoCorr->delay - static_cast<double>(ionoB->delay) * s;
        *ionoVariance = static_cast<float>(kStationIonoVariance);
    } else {
        deltaIono = static_cast<double>(stationIono->delay) * q - static_cast<double>(ionoA->delay) * s;
        *ionoVariance = static_cast<float>(static_cast<double>(stationIono->variance) * kIonoVarianceScale);
    }
    ionoB->selected = useB ? 1 : 0;
    rangeCorr->applied = 1;
    rangeCorr->correction += static_cast<float>(static_cast<double>(stationTropo->delay) -
                                                static_cast<double>(roverTropo->delay) + deltaIono);
    return useB;
}

void DGPSRover_checkBaseKinds(const FilterData* fd, const CorrSourceRef* bases, std::uint8_t* flag) {
    *flag = 0;
    if (fd == nullptr || bases == nullptr) return;
    bool other = false;
    for (int k = 0; k < kFilterDgpsSources; ++k) {
        if (fd->usage.perSource[k] == 0) continue;
        const BaseStation* station = bases[kCorrSourceFirstDgps + k].station;
        if (station != nullptr && station->corrType == 1)
            *flag = 1;
        else
            other = true;
    }
    if (other) *flag = 0;
}

std::int32_t PosKF_determineErrorComputeResDGPSRover(
    int g, std::uint8_t boot, const SatNavStore* satNavData, PosFilterConfig* config, PosFilterAux* aux,
    FilterData* fd, PosFilterMeasEpoch* measEpochs, SatFilterData* satFilterData, CorrSourceRef* bases,
    PosFilterReference* reference, PosFilterSolution* position, PosFilterSolution* baseFix, NavMatrix H,
    std::int32_t, std::int32_t, std::int32_t* nrRows, NavMatrix N, double* b, PosFilterState* state,
    PosFilterWorkArea*, PosFilterSolution* solution, std::int32_t) {
    return ZdRover_computeErrors<DgpsKind>({.filterIdx = g,
                                            .boot = boot,
                                            .satNavData = satNavData,
                                            .config = config,
                                            .aux = aux,
                                            .fd = fd,
                                            .measEpochs = measEpochs,
                                            .satFilterData = satFilterData,
                                            .bases = bases,
                                            .reference = reference,
                                            .position = position,
                                            .baseFix = baseFix,
                                            .H = H,
                                            .nrRows = nrRows,
                                            .N = N,
                                            .b = b,
                                            .state = state,
                                            .solution = solution});
}
