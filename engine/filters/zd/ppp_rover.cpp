// PPP rover (see ppp_rover.h).
#include "engine/filters/zd/ppp_rover.h"

#include <cmath>

#include "engine/corrections/diffcorr_init.h"
#include "engine/corrections/diffcorr_query.h"
#include "engine/corrections/rtcmv_records.h"
#include "engine/filters/common/data_admin.h"
#include "engine/filters/common/error_models.h"
#include "engine/filters/common/filter_epoch.h"
#include "engine/filters/common/geometry_preproc.h"
#include "engine/filters/common/pos_filter_config.h"
#include "engine/filters/common/sol_type.h"
#include "engine/filters/common/solution_checks.h"
#include "engine/filters/zd/rover_meas_loop.h"
#include "engine/filters/zd/zd_codes.h"
#include "engine/models/orbit_models.h"
#include "engine/models/orbit_module.h"
#include "engine/navdecode/nav_store.h"
#include "engine/runtime/geometry.h"
#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/signals.h"
#include "engine/runtime/trace.h"
#include "engine/settings/expert_options.h"

namespace {

dbg_module_t s_dbg = {"KalmanFilt", "PPPRover", -1};

constexpr double kPeriodGps = 65.535;
constexpr double kPeriodGlonass = 262.143;
constexpr double kPeriodOther = 2.0;
constexpr double kGroupDelayF1 = 1.647;
constexpr double kGroupDelayF2 = 0.647;
constexpr double kBiasMaxAge = 1000.0;              // s, group delays and phase biases
constexpr double kCodeBiasMaxAge = 36000.0;         // s
constexpr double kSbasTermMaxAgeBroadcast = 100.0;  // s
constexpr double kSbasTermMaxAgeAiding = 300.0;     // s
constexpr double kIodeContinuityWindow = 10.0;      // s

bool isGps(int svid) { return Svid_getConstellation(static_cast<SVID>(svid)) == CONSTELLATION_GPS; }
bool isGlonass(int svid) { return Svid_getConstellation(static_cast<SVID>(svid)) == CONSTELLATION_GLONASS; }

// Signal slot of a signal type, -1 when none.
int slotOf(int sigType) {
    return sigType >= 0 && sigType < SIGNAL_TYPE_COUNT ? kSigIndexTable[sigType].slot : -1;
}

void raise(std::uint16_t& counter) {
    if (counter < 0xFFFF) ++counter;
}

// The broadcast clock of the ephemeris slot at time t (m), -2e10 when it
// cannot be evaluated.
double broadcastClock(SVID svid, const EphSet* ephSet, std::int32_t sigType, double t, bool withOrbitTerm) {
    if (ephSet == nullptr || ephSet->eph == nullptr) return UNKNOWN_VALUE;
    SatClockCorr clock{};
    computeSatClockCorr(svid, ephSet->eph, sigType, t, &clock);
    if (!clock.valid) return UNKNOWN_VALUE;
    double x = clock.bias;
    if (withOrbitTerm) {
        double p[3], v[3], a[3], term = 0.0, rate = 0.0;
        if (!PreProc_getSatOrbit(svid, ephSet, t, p, v, a, &term, &rate)) return UNKNOWN_VALUE;
        x += term;
    }
    return x;
}

// Broadcast-PPP IODE continuity of one satellite: the clock and orbit jumps
// of an IODE change within 10 s of the last epoch.
void followIodeChange(SVID svid, const SatNavStore* satNavData, const EphSet& ephSet,
                      const SatClockCorr& clock, const SatFilterGeometry& g, const double receiverXyz[3],
                      double t, PppIodeContinuity* rec) {
    if (rec->lastIode != 0 && rec->lastIode != ephSet.iode &&
        std::fabs(t - rec->lastTime) < kIodeContinuityWindow) {
        rec->clockJump += static_cast<float>(clock.bias - rec->clockBias);
        double pNew[3], v[3], a[3], term = 0.0, rate = 0.0;
        std::uint16_t iod = rec->lastIode;
        if (kSvidGlonassSlots.contains(svid)) iod = static_cast<std::uint16_t>(iod / 15);
        const void* record = nullptr;
        Xyz pOld{}, vOld{}, aOld{};
        double relTerm = 0.0, relRate = 0.0;
        std::uint32_t fitStart = 0;
        if (satNavData != nullptr && PreProc_getSatOrbit(svid, &ephSet, g.txTime, pNew, v, a, &term, &rate) &&
            SatNav_GetBestEphemeris(satNavData, svid, g.txTime, 0xFFFFFFFFu, &iod, 0, nullptr, &record) &&
            OM_computeSatPosVel(record, kOrbitModelSourceEphemeris, svid, g.txTime, iod, &pOld, &vOld, &aOld,
                                &relTerm, &relRate, &fitStart)) {
            const double diff[3] = {pNew[0] - pOld.x, pNew[1] - pOld.y, pNew[2] - pOld.z};
            const double los[3] = {g.satPos[0] - receiverXyz[0], g.satPos[1] - receiverXyz[1],
                                   g.satPos[2] - receiverXyz[2]};
            double rc = 0.0;
            GT_convertOrbCorrsToRangeCorr(g.range, &rc, diff, los);
            rec->orbitJump -= rc;
        }
    }
    rec->lastIode = ephSet.iode;
    rec->lastTime = t;
    rec->clockBias = clock.bias;
}

// The code variance MAIN ZD gave the satellite this epoch (-2e10 unknown).
double mainZdCodeVariance(const PosFilterState* state, int svid) {
    const FilterData& zd = state->filterData[kGenKfMainZd];
    const FilterMeas* m = zd.measHead;
    for (int guard = 0; m != nullptr && guard < kFilterMeasNodes; ++guard, m = m->next)
        if (m->svid == svid && m->processed != 0) return m->codePost.var;
    return UNKNOWN_VALUE;
}

}  // namespace

int PPPRover_satelliteNumber(int svid) {
    return svid >= kSvidGps.first && svid < kPosFilterPppSatellites ? svid : -1;
}

double PPPRover_mapping(double s) { return 1.001 / std::sqrt(s * s + 0.002001); }

double PPPRover_clockPeriod(std::int32_t kind) {
    if (kind == kPppClockGps) return kPeriodGps;
    if (kind == kPppClockGlonass) return kPeriodGlonass;
    return kPeriodOther;
}

double PPPRover_foldedClockOffset(double x, double v, std::int32_t kind) {
    const double p = PPPRover_clockPeriod(kind);
    const double h = 0.5 * p;
    double y = std::floor(x / p) * p + v;
    if (y - x > h) y -= p;
    if (y - x < -h) y += p;
    return y - x;
}

bool PPPRover_unwrapPhaseResidual(std::int32_t kind, double* residual, double* ambOffset) {
    double lo = 63.0, hi = 67.0;
    if (kind == kPppClockGlonass) {
        lo = 259.0;
        hi = 265.0;
    } else if (kind != kPppClockGps) {
        return false;
    }
    const double p = PPPRover_clockPeriod(kind);
    if (*residual > lo && *residual < hi) {
        *residual -= p;
        *ambOffset += p;
        return true;
    }
    if (*residual > -hi && *residual < -lo) {
        *residual += p;
        *ambOffset -= p;
        return true;
    }
    return false;
}

bool PPPRover_updateContinuousOffset(SVID svid, const EphSet* ephSet, std::int32_t sigType, RTCMVEntry* e) {
    const std::uint16_t iode = ephSet != nullptr ? ephSet->iode : 0xFFFF;
    if (isKnownValue(e->continuousOffset) && e->continuousIod == iode) return false;
    switch (e->clockState) {
        case kPppClockGps:
        case kPppClockGlonass: {
            if (!isKnownValue(e->clockCorrection)) return false;
            const double offset = e->timeOffset != UNKNOWN_VALUE_F ? e->timeOffset : 0.0;
            const double x =
                broadcastClock(svid, ephSet, sigType, e->clockTime + offset, e->clockState == kPppClockGps);
            if (!isKnownValue(x)) return false;
            e->continuousOffset = PPPRover_foldedClockOffset(x, e->clockCorrection, e->clockState);
            e->continuousIod = iode;
            return true;
        }
        case kPppClockWithIod:
            // Already a correction to the broadcast clock of its issue of data.
            e->continuousOffset = e->clockCorrectionWithIod;
            e->continuousIod = iode;
            return false;
        default:
            KEL_ASSERT(s_dbg, false, "UNSUPPORTED PPP CLOCK %d", e->clockState);
            return false;
    }
}

void PPPRover_scaleVariances(const PppVarianceTerms& t, double* codeVar, double* phaseVar) {
    double cv = *codeVar;
    double pv = *phaseVar;
    if (t.sbasFlag)
        cv *= 2.0;
    else
        cv *= t.glonass ? 8.75 : 8.87;
    const double z = 90.0 - t.elevation * kRadiansToDegrees;
    const double w = z >= 70.0 ? z - 70.0 : 0.0;
    const double e = z * 0.26 + 6.2 + w * 0.94;
    pv += e * e * 1.5e-6 * t.wavelength * t.wavelength;
    pv *= t.glonass ? 8.75 : 8.87;
    const double f = t.interval > 0.0f ? 1.0 / t.interval : 1.0;

    if (t.preciseMode) {
        if (!t.preciseRecord || t.clockKind == kPppClockGps || t.clockKind == kPppClockGlonass) {
            if (t.gps && !t.sbasFlag) {
                if (t.biasTableFlag)
                    cv += 4.0;
                else if (t.time < kPppSwitchTime)
                    cv += 100.0;
                else
                    cv += t.groupDelayFlag ? 4.0 : 25.0;
            } else if (t.glonass) {
                if (!t.isbFlag)
                    cv += 250000.0;
                else
                    cv += t.biasTableFlag ? 16.0 : 100.0;
            }
            if (t.sbasAiding && t.mainZdCodeVar > 1e-4 && isKnownValue(t.mainZdCodeVar))
                cv = t.mainZdCodeVar * 5.0;
        } else {
            cv += 16.0;
            if (t.glonass) {
                cv += 100.0;
                if (!t.isbFlag) cv += 250000.0;
            }
        }
        if (t.preciseRecord) {
            const double dtA = t.txTime - t.refTime;
            const double sa = (t.glonass ? 2.56e-4 : 2.25e-4) * std::sqrt(dtA > 0.0 ? dtA : 0.0);
            const double dtB = isKnownValue(t.secondTime) ? t.txTime - t.secondTime : 0.0;
            const double sb = std::sqrt(dtB > 0.0 ? dtB : 0.0) / 6400.0;
            for (double term : {sa, sb}) {
                if (term <= 0.0) continue;
                if (!t.sbasFlag) cv += term;
                pv += term;
            }
        }
    } else {
        if (t.gps && !t.sbasFlag) {
            if (t.biasTableFlag)
                cv += 4.0;
            else if (t.time < kPppSwitchTime)
                cv += 100.0;
        } else if (t.glonass) {
            if (!t.isbFlag)
                cv += 250000.0;
            else if (t.biasTableFlag)
                cv += 16.0;
            cv *= 10.0;
        }
    }
    if (!t.clockModel9) pv *= f;
    cv *= f;
    *codeVar = cv;
    *phaseVar = pv;
}

namespace {

// Per node: the satellite clock (precise, or broadcast with the IODE
// continuity), the code and carrier terms c, d1, d2 with their flags, the
// usage of the two signals and the computed range with the estimated
// troposphere; the ionosphere-free residuals, their sums and the PPP
// variances. No node is removed.
struct PppKind {
    static constexpr bool kClearsRows = false;

    const ZdRoverContext& ctx;
    PosFilterConfig* config;
    PosFilterAux* aux;
    PosFilterState* state;
    const PosFilterSolution& position;
    PosFilterSolution* solution;
    int rx;
    std::uint8_t coarseDoppler;
    double meanPrecise;
    bool broadcastPpp;
    bool sbasSwitch;
    double deltaGlo;
    bool deltaGloKnown;

    double sumPrecise = 0.0;
    int nrPrecise = 0;
    double sums[3] = {0.0, 0.0, 0.0};  // code, Doppler, carrier
    int counts[3] = {0, 0, 0};

    // Of the current node.
    bool gps = false;
    bool glonass = false;
    int k = -1;
    bool clockModel9 = false;
    double c = 0.0, d1 = 0.0, d2 = 0.0;
    bool sbasFlag = false, isbFlag = false, groupDelayFlag = false, biasTableFlag = false;
    bool reanchored = false;
    RTCMVEntry* entry = nullptr;
    std::int32_t kind = 0;
    int sigIdx2 = 0;
    double map = 0.0;
    double ambTerm = 0.0;
    double* offset = nullptr;

    PppKind(const ZdRoverContext& cx, PosFilterConfig* cfg, PosFilterAux* a, PosFilterState* st,
            const PosFilterSolution& p, PosFilterSolution* sol, int r, std::uint8_t coarse, double mean)
        : ctx(cx),
          config(cfg),
          aux(a),
          state(st),
          position(p),
          solution(sol),
          rx(r),
          coarseDoppler(coarse),
          meanPrecise(mean),
          broadcastPpp(cfg->broadcastPpp != 0),
          sbasSwitch(advSbasAidedPpp != 0 && st->filterData[kGenKfMainZd].solType == kSolTypeSbas),
          deltaGlo(p.systemOffset[CONSTELLATION_GLONASS]),
          deltaGloKnown(isKnownValue(deltaGlo) && deltaGlo != 0.0) {}

    void broadcastTerms(FilterMeas* m, ZdRoverRecords& rec) {
        ZdRover_satClock(*m, rec);
        if (k >= 0)
            followIodeChange(rec.svid, ctx.satNavData, rec.ephSet, rec.clock, rec.geo, position.xyz, ctx.t,
                             &state->pppIode[k]);
        rec.clock.preciseClock = 0.0f;
        if (glonass && deltaGloKnown) {
            c = deltaGlo;
            isbFlag = true;
        } else if (gps && isKnownValue(rec.block.sbasRangeTime) &&
                   ctx.t - rec.block.sbasRangeTime < kSbasTermMaxAgeBroadcast) {
            c = rec.block.sbasRangeTerm;
            sbasFlag = true;
        }
    }

    void preciseTerms(FilterMeas* m, ZdRoverRecords& rec) {
        const double time = ctx.t;
        SatClockCorr& clock = rec.clock;
        if (!clock.preciseValid) {
            if (entry != nullptr)
                reanchored = PPPRover_updateContinuousOffset(rec.svid, &rec.ephSet, m->sigType, entry);
            ZdRover_satClock(*m, rec);
            clock.preciseValid = 1;
            clock.preciseClock = entry != nullptr && isKnownValue(entry->continuousOffset)
                                     ? static_cast<float>(entry->continuousOffset)
                                     : 0.0f;
        }
        const double precise = clock.preciseClock;
        const auto gloTerm = [&] {
            c = precise;
            if (deltaGloKnown) {
                c += deltaGlo;
                isbFlag = true;
            }
        };
        if (kind == kPppClockGps || kind == kPppClockGlonass) {
            const double sr = rec.block.sbasRangeTerm;
            if (advSbasAidedPpp != 0 && gps && state->filterData[kGenKfMainZd].solType == kSolTypeSbas &&
                std::fabs(sr) > 1e-8 && std::fabs(sr) < 10000.0 &&
                time - rec.block.sbasRangeTime < kSbasTermMaxAgeAiding) {
                c = sr - rec.geo.rangeCorr + precise;
                sbasFlag = true;
            } else if (glonass) {
                gloTerm();
            } else if (gps) {
                c = time >= kPppSwitchTime ? meanPrecise : precise;
                if (std::fabs(time - entry->codeBiasTime[0]) <= kBiasMaxAge &&
                    std::fabs(time - entry->codeBiasTime[1]) <= kBiasMaxAge) {
                    c -= (kGroupDelayF1 * entry->codeBias[0] - entry->codeBias[1]) / kGroupDelayF2;
                    groupDelayFlag = true;
                }
            }
            if (advTcPhaseBiasMode != 0 && gps && std::fabs(time - entry->phaseBiasTime[0]) <= kBiasMaxAge &&
                std::fabs(time - entry->phaseBiasTime[1]) <= kBiasMaxAge) {
                d1 = entry->phaseBias[0];
                d2 = entry->phaseBias[1];
            }
            if (k >= 1 && k <= 67) {
                const PosFilterCodeBias& cb = state->codeBias[k];
                if (cb.enable != 0 && !sbasFlag && (glonass || (gps && !groupDelayFlag)) &&
                    cb.sampleCount > kCodeBiasMinSamples && time - cb.time < kCodeBiasMaxAge) {
                    c += cb.bias;
                    biasTableFlag = true;
                }
            }
        } else if (gps) {
            c = meanPrecise;
        } else if (glonass) {
            gloTerm();
        }
    }

    // The second signal of the ionosphere-free pair used, the counters of
    // both signal slots raised.
    void markSignals(FilterMeas* m, ZdRoverRecords& rec) {
        FilterData* filterData = ctx.filterData;
        SatFilterUsage& usage = rec.usage;
        sigIdx2 = 0;
        const int slot1 = slotOf(m->sigType);
        if (gps) {
            const bool l2c =
                k >= 0 && aux->pppL2c[k] != 0 && aux->pppL2cEnable[0] != 0 && aux->pppL2cEnable[1] != 0;
            sigIdx2 = l2c ? 1 : 0;
            const int type2 = l2c ? SIGNAL_GPS_L2C : SIGNAL_GPS_L2P;
            usage.sig[kSigIndexTable[type2].index].state = 2;
            if (slot1 >= 0) raise(filterData->usage.measPerSlot[slot1]);
            raise(filterData->usage.measPerSlot[slotOf(type2)]);
        } else if (glonass) {
            usage.sig[3].state = 2;
            raise(filterData->usage.measPerSlot[slotOf(SIGNAL_GLONASS_L1CA)]);
            raise(filterData->usage.measPerSlot[slotOf(SIGNAL_GLONASS_L2CA)]);
        }
    }

    bool models(FilterMeas* m, ZdRoverRecords& rec, ZdRoverRange* out) {
        const SVID svid = rec.svid;
        gps = isGps(svid);
        glonass = isGlonass(svid);
        k = PPPRover_satelliteNumber(svid);
        clockModel9 = rec.epoch.commonFlag != 0 && config->clockModel == 9;
        c = d1 = d2 = 0.0;
        sbasFlag = isbFlag = groupDelayFlag = biasTableFlag = false;
        reanchored = false;
        // The rover keeps the continuous offset in the correction entry.
        entry = const_cast<RTCMVEntry*>(rec.block.pppCorr);
        kind = entry != nullptr ? entry->clockState : 0;

        if (broadcastPpp)
            broadcastTerms(m, rec);
        else
            preciseTerms(m, rec);
        ZdRover_tropo(ctx, rec, 0.0);
        markSignals(m, rec);

        // Computed range and range rate.
        const SatFilterGeometry& g = rec.geo;
        const TropoCorr& tropo = rec.tropo;
        map = PPPRover_mapping(g.sinElevation);
        const double precise = rec.clock.preciseClock;
        const double b = position.clockBias;
        double R =
            position.troposphere * map + tropo.delay + g.range + b - (precise + rec.clock.bias) - g.clockTerm;
        if (gps) {
            sumPrecise += precise;
            ++nrPrecise;
        }
        if (broadcastPpp && k >= 0) {
            const double jumps = state->pppIode[k].orbitJump + state->pppIode[k].clockJump;
            R += jumps;
            c -= jumps;
        }
        const SignalData& sig = rec.sig;
        if (sig.corrKind == 1 || sig.corrKind == 2) {
            resolveMsAmbiguity(static_cast<std::uint8_t>(sig.corrKind), sig.code.value, &R);
        } else if (sig.corrKind == 3) {
            const Constellation cc = Svid_getConstellation(svid);
            R = tropo.delay + b + (cc < kPosFilterOffsetIndices ? position.systemOffset[cc] : 0.0);
        }
        out->R = R;
        out->Rdot = tropo.rate + g.rangeRate + position.clockDrift - rec.clock.drift - g.clockRate;

        // The float ambiguity and the offset of the clock wraps.
        const PppAmbiguitySet& amb = aux->receiver[rx].pppAmb;
        ambTerm = 0.0;
        if (svid >= kSvidGps.first && svid <= kPosFilterPppSatellites && amb.rec[svid - 1].hasValue != 0)
            ambTerm = amb.rec[svid - 1].value;
        offset = k >= 0 ? &aux->pppAmbOffset[k] : nullptr;
        rec.sig.ambiguityTerm = ambTerm + (offset != nullptr ? *offset : 0.0);
        return true;
    }

    void residuals(FilterMeas* m, ZdRoverRecords& rec, const ZdRoverRange& range) {
        computeAprioriResidualsIonoFree(range.R, range.Rdot, &rec.sat, m, c, d1, d2, sbasFlag, sigIdx2);
        if (m->codeUsed && m->codeRes.valid) {
            sums[0] += m->codeRes.residual;
            ++counts[0];
        }
        if (m->dopplerUsed && m->dopplerRes.valid) {
            sums[1] += m->dopplerRes.residual;
            ++counts[1];
        }
        if (m->phaseUsed && m->phaseRes.valid) {
            if (reanchored && offset != nullptr &&
                PPPRover_unwrapPhaseResidual(kind, &m->phaseRes.residual, offset))
                rec.sig.ambiguityTerm = ambTerm + *offset;
            sums[2] += m->phaseRes.residual;
            ++counts[2];
        }
        m->processed = 1;
        m->sigType = rec.sig.sigType;
    }

    // Variances, scaled from the receiver's; the signal keeps those.
    bool variances(FilterMeas* m, ZdRoverRecords& rec) {
        const double zdVar = sbasSwitch ? mainZdCodeVariance(state, rec.svid) : UNKNOWN_VALUE;
        float cv = 0.0f, pv = 0.0f, dv = 0.0f;
        computeMeasVariances(kSolTypePpp, rec.svid, rec.ephSet.eph, &rec.sig, &rec.block.sbasEval,
                             &rec.block.usage[kGenKfMainZd].ionoA, &rec.block.usage[kGenKfMainZd].ionoB,
                             &rec.clock, &rec.tropo, &rec.block.rangeCorr[m->srcIdx], rec.geo.elevation,
                             ctx.t, UNKNOWN_VALUE, coarseDoppler, solution, config, m, &cv, &pv, &dv);
        PppVarianceTerms t{};
        t.gps = gps;
        t.glonass = glonass;
        t.preciseMode = !broadcastPpp;
        t.preciseRecord = entry != nullptr;
        t.clockKind = kind;
        t.sbasFlag = sbasFlag;
        t.isbFlag = isbFlag;
        t.groupDelayFlag = groupDelayFlag;
        t.biasTableFlag = biasTableFlag;
        t.sbasAiding = sbasSwitch;
        t.mainZdCodeVar = zdVar;
        t.clockModel9 = clockModel9;
        t.time = ctx.t;
        t.txTime = rec.geo.txTime;
        t.refTime = entry != nullptr ? entry->clockTime : ctx.t;
        t.secondTime = entry != nullptr ? entry->secondTime : UNKNOWN_VALUE;
        t.elevation = rec.geo.elevation;
        t.wavelength = rec.sig.wavelength;
        t.interval = position.interval;
        double codeVar = cv, phaseVar = pv;
        PPPRover_scaleVariances(t, &codeVar, &phaseVar);
        m->codePost.var = static_cast<float>(codeVar);
        m->phasePost.var = static_cast<float>(phaseVar);
        m->dopplerPost.var = dv;
        rec.geo.tropoMapping = map;
        return true;
    }

    void count(FilterMeas*, ZdRoverRecords&) {}
};

}  // namespace

std::int32_t PosKF_determineErrorComputeResPPPRover(
    int filterIdx, std::uint8_t /*boot*/, const SatNavStore* satNavData, PosFilterConfig* config,
    PosFilterAux* aux, FilterData* filterData, PosFilterMeasEpoch* measEpochs, SatFilterData* satFilterData,
    CorrSourceRef* /*bases*/, PosFilterReference* /*reference*/, PosFilterSolution* position,
    PosFilterSolution* /*baseFix*/, NavMatrix design, std::int32_t, std::int32_t, std::int32_t* nrRows,
    NavMatrix normal, double* rhs, PosFilterState* state, PosFilterWorkArea* work,
    PosFilterSolution* solution, std::int32_t) {
    if (nrRows != nullptr) *nrRows = 0;
    if (!ZdRover_callable(filterIdx, config, aux, filterData, measEpochs, satFilterData, position) ||
        state == nullptr || solution == nullptr)
        return kDimNone;
    const int G = filterIdx;
    const int n = kPosFilterWorkStates;
    Math_zeroVector(rhs, n);
    Math_zeroMatrix(normal, n, n);
    Math_zeroMatrix(design, kRoverDesignRows, n);

    const ZdRoverContext ctx =
        ZdRover_context(G, config, satNavData, nullptr, filterData, aux, position, false);
    const int rx = filterData->rxIdx >= 0 && filterData->rxIdx < kPosFilterReceivers ? filterData->rxIdx : 0;
    updateTropoZenithDelay(true, kRoverZenithHeightThreshold, ctx.t, config, &ctx.llh, ctx.zenith);
    const std::uint8_t coarseDoppler = ZdRover_coarseDopplerOfVelocity(*position, *config);

    DiffCorrContext* diffCorr = work != nullptr && work->output != nullptr ? work->output->diffCorr : nullptr;
    const double meanPrecise = diffCorr != nullptr ? diffCorr->meanGpsPreciseClock : 0.0;
    PppKind kind(ctx, config, aux, state, *position, solution, rx, coarseDoppler, meanPrecise);
    ZdRover_runLoop(G, filterData, measEpochs, satFilterData, kind);

    if (kind.nrPrecise > 0 && diffCorr != nullptr)
        diffCorr->meanGpsPreciseClock = static_cast<float>(kind.sumPrecise / kind.nrPrecise);
    const double* sums = kind.sums;
    const int* counts = kind.counts;
    genKF_absorbClockJump(counts[0] > 0 ? sums[0] / counts[0] : 0.0,
                          counts[1] > 0 ? sums[1] / counts[1] : 0.0, filterData, position);

    // The PPP dimension reads no state layout and never gives 2D.
    const std::int32_t status =
        genKF_determineSolutionDimension(kSolTypePpp, *filterData, solution, solution->dimensionWords, false);
    if (status != 0) return status;

    const int tropoIdx = solution->tropoIndex > 0 ? solution->tropoIndex : kPppTropoState;
    int r = 0;
    bool removed = false;
    FilterMeas* m = filterData->measHead;
    for (int guard = 0; m != nullptr && guard < kFilterMeasNodes; ++guard) {
        if (!ZdRover_usesMeasurement(*m) || !ZdRover_nodeIndexable(*m)) {
            m = m->next;
            continue;
        }
        if (r == kPppMaxRows) {
            // Another row would put its ambiguity beyond the work states.
            KEL_ASSERT(s_dbg, false, "PPP rows above %d: measurement of SVID %u removed", kPppMaxRows,
                       m->svid);
            FilterMeas* next = m->next;
            DA_removeMeasurement(m, &filterData->usage, &filterData->measHead);
            removed = true;
            m = next;
            continue;
        }
        ++r;
        const SatFilterGeometry& g = satFilterData[m->satFilterSlot].filterGeometry[G];
        const int clockIdx = ZdRover_clockColumn(*solution, *m);
        const double los[3] = {g.row[1], g.row[2], g.row[3]};
        MeasUp_addPPPObservation(los, g.tropoMapping, m->codePost.var, m->phasePost.var, m->dopplerPost.var,
                                 m->codeUsed != 0, m->phaseUsed != 0, m->dopplerUsed != 0, clockIdx, tropoIdx,
                                 tropoIdx, *m, normal, rhs, design, r);
        m->row = r;
        m->clockColumn = static_cast<std::uint8_t>(clockIdx);
        m->secondColumn = kFilterMeasNone;
        m = m->next;
    }
    if (removed && rx < kPosFilterReceivers) DA_countSignalUsage(&measEpochs[rx], G, filterData);
    if (nrRows != nullptr) *nrRows = r;
    return 0;
}
