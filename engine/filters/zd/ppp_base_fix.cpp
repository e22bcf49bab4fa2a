// PPP base fix and ambiguity supervision (see ppp_base_fix.h).
#include "engine/filters/zd/ppp_base_fix.h"

#include <algorithm>
#include <cmath>

#include "engine/filters/common/solution_checks.h"
#include "engine/filters/zd/zd_codes.h"
#include "engine/models/antenna_db.h"
#include "engine/models/solid_tides.h"
#include "engine/runtime/geometry.h"
#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/signals.h"
#include "engine/runtime/trace.h"
#include "engine/settings/post_proc.h"

namespace {

// Picks a known position to restart the PPP filter from, writes it into the solution as reference
// and starting covariance, and decides for individual satellites whether their float ambiguity can
// be pinned to its value from before the restart. State outlives an epoch in the pppSat entries,
// their pppTrailer header and one tide cache. zdKF_resetBaseFixState stamps an event time. Holds
// are tried in the 300 s after it, while fresh start values and the troposphere variance are
// recorded only later, ready for the next event. Supervision edits both the ambiguity values and
// P.
dbg_module_t s_dbg = {"PosFilt", "PPPbaseFix", -1};

constexpr double kUserFixMaxDistanceSq = 100.0;  // m^2
constexpr double kFixedVariance = 0.0001;        // m^2, types 9 and 17
// A datum code of 256 means that the stored reference needs no transformation.
constexpr std::int16_t kNoDatum = 256;
// Divides the time after an event in two: holds are examined before 300 s have passed, start
// values and troposphere values are captured after it.
constexpr double kEventWindow = 300.0;  // s
// Seconds; it limits the age of the troposphere restore and also the age of the statistics in
// zdKF_checkAmbiguityRestart.
constexpr double kTropoHoldSpan = 3000.0;
// Added to an entry's start variance when an ambiguity is held while the header's hold flag is 0,
// so such a hold stays loose.
constexpr double kFreeHoldVariance = 1.035;
constexpr double kReleasedVariance = 0.1;
constexpr double kReviseVariance = 0.1;

// Process-wide: the last solid-tide displacement of a stored base fix.
struct TideCache {
    bool valid;
    double time;
    double enu[3];
};
// Starts invalid, which forces a computation at the first store. The cache is keyed on time alone,
// not on position.
TideCache s_tide{};

// The index is the SVID itself, unlike the ambiguity slot table, which uses SVID - 1. SVIDs
// outside the range give -1, which callers must test before indexing pppSat, ext or ambValues.
int satNumber(int svid) { return svid >= kSvidGps.first && svid < kPosFilterPppSatellites ? svid : -1; }

// Base fixes from the solutions of a SOLTYPE: 3 and 4 the two enable bytes
// of the PPP seed, 5 its DGPS byte, 9 its fixed-RTK byte.
bool baseFixEnabled(const PosFilterConfig& c, std::int32_t type) {
    switch (type) {
        case 3:
            return c.pppSeed.enabled[0] != 0;
        case 4:
            return c.pppSeed.enabled[1] != 0;
        case 5:
            return c.pppSeed.seedFromDgps != 0;
        case 9:
            return c.pppSeed.seedFromRtkFixed != 0;
        default:
            return false;
    }
}

// The supervision mode of the configuration that an entry's mode byte is
// compared with: the PPP correction source.
std::uint8_t configMode(const PosFilterConfig& c) { return c.pppCorrSource; }

// Decorrelates state col from states 1 to n, leaving the diagonal alone; callers then set
// P[col][col] themselves. Without this the old covariances would no longer fit the newly imposed
// value and variance.
void clearRowColumn(NavMatrix P, int col, int n) {
    for (int i = 1; i <= n; ++i) {
        if (i == col) continue;
        P[i][col] = 0.0;
        P[col][i] = 0.0;
    }
}

struct AmbStats {
    double mean;
    double spread;
    double drift;
    double wavelength;
};

// The spread is the variance of the samples, the mean of the squares less the square of the mean.
// Samples 2.1 and 2.3 give sums 4.4 and 9.70, so mean 2.2 and spread 4.85 - 4.84 = 0.01. A count
// of 0 divides by 1, an unset drift counts as 0 and an unset wavelength as 1.
AmbStats statsOf(QAPppSatExt& e) {
    AmbStats s{};
    const double n = e.count > 0 ? static_cast<double>(e.count) : 1.0;
    s.mean = pppExtSum(e) / n;
    s.spread = pppExtSumSq(e) / n - s.mean * s.mean;
    s.drift = pppExtDrift(e) != UNKNOWN_VALUE_F ? pppExtDrift(e) : 0.0;
    s.wavelength = pppExtWavelength(e) != UNKNOWN_VALUE_F ? pppExtWavelength(e) : 1.0;
    return s;
}

// Mirrors negative input so that halves round away from zero: 2.5 gives 3 and -2.5 gives -3, where
// floor(x + 0.5) alone would give -2.
double roundHalfAway(double x) { return x < 0.0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5); }

// The statistics test of a hold; *integer the rounded offset of the mean.
bool holdTest(const AmbStats& s, double startValue, double variance, bool holdMode, double age,
              double* integer) {
    const double x = s.mean - startValue;
    *integer = roundHalfAway(x);
    // Limits with the hold flag clear: the mean must lie within 0.25 of an integer offset,
    // whatever the age.
    double fracLimit = 0.25;
    double scale = 1.0;
    if (holdMode) {
        // In hold mode the limits tighten with age. An offset of 3.21 passes the fraction test at
        // 50 s (limit 0.9 * 0.25 = 0.225) but not at 100 s, where the limit reaches its floor of
        // 0.2. The scale keeps falling and is 0 at 1000 s, after which no non-negative variance
        // can pass.
        scale = 1.0 - 0.001 * age;
        fracLimit = std::max(1.0 - 0.002 * age, 0.8) * 0.25;
    }
    // Spread and drift also share a budget: at scale 1, a spread of 0.08 and a drift of 0.03 use
    // 0.5 + 0.5 of the 1.5 allowed. The integer is written even when the test fails.
    return std::fabs(x - *integer) < fracLimit && s.spread < 0.16 * scale &&
           s.spread / 0.16 + std::fabs(s.drift) / 0.06 < 1.5 * scale && variance < 0.16 * scale;
}

}  // namespace

// The floor of 1 applies to types 3 to 5 only: a sum of 0.3 gives 1.0, a sum of 2.5 stays 2.5.
double zdKF_baseFixVariance(std::int32_t type, double varianceSum) {
    if (type >= kSolTypeStandalone && type <= kSolTypeDgps) return std::max(1.0, varianceSum);
    if (type == kSolTypeRtkMain || type == kBaseFixUser) return kFixedVariance;
    return UNKNOWN_VALUE;
}

// Tries the sources in falling priority, each later one only while the type is still none. Offsets
// are added at the end, so the distance test sees the position without them.
bool zdKF_selectBaseFix(double time, const PosFilterSolution* zdRef, const PosFilterSolution* ddRef,
                        const PosFilterSolution* solution, PosFilterConfig* config,
                        const AntennaRecord* roverAntenna, std::int32_t* type, double position[3],
                        double* variance) {
    *type = kBaseFixNone;
    position[0] = position[1] = position[2] = 0.0;
    *variance = UNKNOWN_VALUE;
    // Leaving here keeps seed.valid set, so an entered position waits for an epoch that has a ZD
    // reference.
    if (config == nullptr || zdRef == nullptr) return false;
    PppSeedRecord& seed = config->pppSeed;
    if (seed.valid != 0) {
        Xyz p{seed.position[0], seed.position[1], seed.position[2]};
        // The transformation must come before the distance test, which compares coordinates with
        // the ZD reference.
        if (seed.datum != 0) {
            const Xyz in = p;
            PostProc_transformPosition(seed.datum, &config->refSys.userDatum, time, false, &in, &p);
        }
        // Compares squared metres: differences of 6, 6 and 5 m give 97 and pass, 6, 6 and 6 m give
        // 108 and fail.
        const double dx = p.x - zdRef->xyz[0], dy = p.y - zdRef->xyz[1], dz = p.z - zdRef->xyz[2];
        if (dx * dx + dy * dy + dz * dz < kUserFixMaxDistanceSq &&
            !genKF_positionIsAvailable(1.0, zdRef->velocityEnu, zdRef->solType)) {
            *type = kBaseFixUser;
            position[0] = p.x;
            position[1] = p.y;
            position[2] = p.z;
            *variance = kFixedVariance;
        }
        // The entered position is used up by this one attempt, whether it was accepted or not.
        seed.valid = 0;
    }
    // A sum of 0 is passed for the variance here, so a DD fix of type 3 to 5 gets exactly 1.0 and
    // type 9 gets 0.0001.
    if (*type == kBaseFixNone && ddRef != nullptr && baseFixEnabled(*config, ddRef->solType) &&
        ddRef->statusFirst == 0 && ddRef->rtk.solutionMode == 1) {
        *type = ddRef->solType;
        for (int i = 0; i < 3; ++i) position[i] = ddRef->xyz[i];
        *variance = zdKF_baseFixVariance(*type, 0.0);
    }
    if (*type == kBaseFixNone) {
        const std::int32_t t = zdRef->solType;
        // A non-zero dgpsBaseMode stands in for the configuration's enable byte. An active base
        // fix is replaced on this path only by a higher type: active type 4 refuses 3 and 4 but
        // lets 5 through.
        const bool refused =
            (!baseFixEnabled(*config, t) && zdRef->dgpsBaseMode == 0) || zdRef->statusFirst != 0 ||
            zdRef->status != 0 ||
            (solution != nullptr && solution->baseFixActive != 0 && solution->baseFixType >= t);
        if (!refused) {
            *type = t;
            for (int i = 0; i < 3; ++i) position[i] = zdRef->xyz[i];
            *variance = zdKF_baseFixVariance(
                t, zdRef->positionCov[0] + zdRef->positionCov[1] + zdRef->positionCov[2]);
        }
    }
    Xyz p{position[0], position[1], position[2]};
    if (*type == kBaseFixUser) {
        const double* a = config->antennaOffset[0];
        if (a[0] != 0.0 || a[1] != 0.0 || a[2] != 0.0) GT_addEnuToXyz(0, a, &p);
        if (roverAntenna != nullptr && roverAntenna->found != 0) {
            // The antenna record's offsets are scaled by 0.001 to match the metres of the
            // position.
            const double enu[3] = {roverAntenna->l1.east * 0.001, roverAntenna->l1.north * 0.001,
                                   roverAntenna->l1.up * 0.001};
            GT_addEnuToXyz(0, enu, &p);
        }
    }
    // Types 3 and 4 do not get the configured offset. With no fix neither block applies, so the
    // returned position stays zero.
    if ((*type == kSolTypeDgps || *type == kSolTypeRtkMain || *type == kBaseFixUser) &&
        config->positionOffsetMode == 1) {
        p.x += config->positionOffset[0];
        p.y += config->positionOffset[1];
        p.z += config->positionOffset[2];
    }
    position[0] = p.x;
    position[1] = p.y;
    position[2] = p.z;
    return *type != kBaseFixNone;
}

void zdKF_resetBaseFixTideCache() { s_tide = TideCache{}; }

void zdKF_storeBaseFixSolution(double time, std::int32_t type, std::int16_t datumCode,
                               const double position[3], double variance, const PosFilterSolution* zdRef,
                               const UserDatumParams* datum, std::uint8_t dgpsBaseMode,
                               PosFilterSolution* solution) {
    if (solution == nullptr || position == nullptr) return;
    Xyz p{position[0], position[1], position[2]};
    Llh llh{};
    GT_convertXyzToLlh(&p, &llh);
    solution->baseFixActive = 1;
    solution->baseFixType = type;
    solution->baseFixTime = time;
    // Keeps the position as passed in; the tide and datum changes below go only into the
    // reference.
    for (int i = 0; i < 3; ++i) solution->baseFixXyz[i] = position[i];
    solution->baseFixVariance = variance;
    if (zdRef != nullptr) {
        solution->cov.posClock[9] = zdRef->cov.posClock[9];
        solution->cov.velDrift[9] = zdRef->cov.velDrift[9];
        solution->reference.clockBias = zdRef->clockBias;
        solution->reference.clockDrift = zdRef->clockDrift;
    }

    // The absolute difference makes a backward jump in time recompute the displacement too.
    if (!s_tide.valid || std::fabs(time - s_tide.time) > kTideInterval) {
        float e = 0.0f, n = 0.0f, u = 0.0f;
        SolidTides_computeDisplacement(llh, time, &e, &n, &u);
        s_tide = {true, time, {e, n, u}};
    }
    GT_addEnuToXyz(0, s_tide.enu, &p);
    // The tide is added first because its displacement was computed at the untransformed position.
    // Type 5 is transformed only when dgpsBaseMode is 0.
    if (datumCode != kNoDatum && (type == kSolTypeRtkMain || (type == kSolTypeDgps && dgpsBaseMode == 0))) {
        const Xyz in = p;
        PostProc_transformPosition(static_cast<std::uint16_t>(datumCode), datum, time, false, &in, &p);
    }
    // Recomputed because the tide and the datum step have moved p since the first conversion.
    GT_convertXyzToLlh(&p, &llh);
    PosFilterReference& ref = solution->reference;
    ref.refXyz[0] = p.x;
    ref.refXyz[1] = p.y;
    ref.refXyz[2] = p.z;
    ref.refLlh[0] = llh.x;
    ref.refLlh[1] = llh.y;
    ref.refLlh[2] = llh.z;
    solution->boot = 0;
    solution->kfInit = 1;
    KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "base fix type %d at %.3f: %.3f %.3f %.3f var %.4f", type, time, p.x,
              p.y, p.z, variance);

    ZdCovarianceOutput& c = solution->cov;
    // A zero drift variance, or a drift beyond 1 in size, is not carried over: the drift restarts
    // at 0 with variance 0.0025.
    if (c.velDrift[9] == 0.0 || std::fabs(ref.clockDrift) > 1.0) {
        c.velDrift[9] = 0.0025;
        ref.clockDrift = 0.0;
    }
    // The drift variance is the one old covariance value kept, so it has to be saved before the
    // arrays are zeroed.
    solution->interval = 0.0f;
    // Packed upper triangles 00 01 02 03 11 12 13 22 23 33.
    const double drift = c.velDrift[9];
    for (double& v : c.posClock) v = 0.0;
    for (double& v : c.velDrift) v = 0.0;
    for (auto& row : c.cross)
        for (double& v : row) v = 0.0;
    // Indices 0, 4, 7 and 9 are the diagonal of the packed 4x4 triangle. A variance of 0.0001
    // gives 0.0001 per position axis, 0.0004 for the clock and 0.0025 for the troposphere;
    // velocity starts at 25 regardless.
    c.posClock[0] = c.posClock[4] = c.posClock[7] = variance;
    c.velDrift[0] = c.velDrift[4] = c.velDrift[7] = 25.0;
    c.velDrift[9] = drift;
    c.posClock[9] = 4.0 * variance;
    c.tropo[4] = 25.0 * variance;
    for (int k = 0; k < 9; ++k)
        if (k != 4) c.tropo[k] = 0.0;
    // This triangle is 3x3, so its diagonal sits at 0, 3 and 5.
    ref.positionCov[0] = ref.positionCov[3] = ref.positionCov[5] = variance;
    ref.positionCov[1] = ref.positionCov[2] = ref.positionCov[4] = 0.0;
    solution->positionCov[0] = solution->positionCov[1] = solution->positionCov[2] = variance;
}

// Start values, start variances and their times are left in the entries on purpose: they are what
// zdKF_superviseSatelliteAmbiguity uses to restore ambiguities after this event. The return value
// is 0 in all cases.
std::int32_t zdKF_resetBaseFixState(double time, PosFilterPppSat* pppSat, PosFilterPppTrailer* trailer) {
    trailer->eventTime = time;
    trailer->nrHeld = 0;
    trailer->event = 0;
    // Asks the next supervision to put back the troposphere variance, if one was saved before this
    // event.
    trailer->restorePending = trailer->tropoSaved;
    trailer->hold = trailer->supervisionMode < 2 ? 1 : 0;
    for (int i = 0; i < kPosFilterPppSatellites; ++i) {
        PosFilterPppSat& e = pppSat[i];
        e.supervision = kPppSatFree;
        e.counters[0] = e.counters[1] = 0;
        e.revise = 0;
        e.heldInteger = UNKNOWN_VALUE_F;
    }
    return 0;
}

bool zdKF_checkAmbiguityRestart(double time, PosFilterPppTrailer* trailer, const PosFilterPppSat* entry,
                                const QAPppSatExt* ext, const PosFilterConfig* config) {
    if (trailer == nullptr || entry == nullptr || ext == nullptr || config == nullptr) return false;
    // The accessors take a non-const reference; the record is only read here.
    QAPppSatExt& x = const_cast<QAPppSatExt&>(*ext);
    const double lastSample = pppExtSampleTime(x, 1);
    // The later sample must predate the event and fall within the entry's recorded span, while the
    // check itself runs soon after the event. With a previous event at 1000 s, an event at 5000 s
    // and an entry covering 1100 to 4990 s, a sample at 4900 s and statistics of 5090 s meet the
    // timing conditions at 5100 s.
    const bool ok = isKnownValue(lastSample) && lastSample - trailer->previousEventTime > kEventWindow &&
                    entry->mode == configMode(*config) && time - trailer->eventTime < kEventWindow &&
                    time - ext->time > 2.99 && ext->time - entry->lastTime < kEventWindow &&
                    time - ext->time < kTropoHoldSpan && lastSample >= entry->firstTime &&
                    lastSample <= entry->lastTime + 1e-6 && lastSample < trailer->eventTime &&
                    entry->value != UNKNOWN_VALUE_F && ext->value != UNKNOWN_VALUE_F && ext->ratio > 0.7f &&
                    ext->ratio < 1.0f;
    if (!ok) return false;
    // Set before the count is looked at, so fewer than 3 samples still mark the event although the
    // result is false.
    trailer->event = 1;
    return ext->count >= 3;
}

// Called when one satellite's hold changed or was dropped, which puts the others in doubt. Held
// ones must pass the test again with fresh counters; free ones are loosened so the filter can move
// them. The satellite that caused it is skipped, and the time argument is not used.
void zdKF_reviseAmbiguityStates(FilterData* filterData, PosFilterSolution* solution, int skipSvid, double,
                                PosFilterPppSat* pppSat, NavMatrix P) {
    if (filterData == nullptr || solution == nullptr || pppSat == nullptr) return;
    for (FilterMeas* m = filterData->measHead; m != nullptr; m = m->next) {
        const int k = satNumber(m->svid);
        if (!m->phaseUsed || m->svid == skipSvid || k < 0) continue;
        PosFilterPppSat& e = pppSat[k];
        if (e.supervision == kPppSatHeld) {
            e.supervision = kPppSatHeldCheck;
            e.counters[0] = e.counters[1] = 0;
            e.revise = 0;
        } else if (e.supervision == kPppSatFree && m->row > 0) {
            const int col = solution->nrStates + m->row;
            if (col <= kPosFilterWorkStates) P[col][col] += kReviseVariance;
        }
    }
}

// One step of the state machine: restart records start values, free may become held, held may be
// renewed or released. ambValue and config must not be null. The value and P change together, so
// the caller has to write the value back.
void zdKF_superviseSatelliteAmbiguity(FilterData* filterData, PosFilterSolution* solution, int svid,
                                      double time, QAPppSatExt* ext, PosFilterState* state, NavMatrix P,
                                      int col, std::int32_t, double* ambValue, float,
                                      const PosFilterConfig* config) {
    const int k = satNumber(svid);
    if (k < 0 || ext == nullptr || state == nullptr || col < 1 || col > kPosFilterWorkStates) return;
    PosFilterPppSat& e = state->pppSat[k];
    PosFilterPppTrailer& h = state->pppTrailer;
    const bool holdMode = h.hold != 0;
    const double age = time - h.holdTime;
    const int n = kPosFilterWorkStates;

    // Past the event window, an entry whose last time is more than 100 s from that of the
    // statistics is recorded anew.
    if (time - h.eventTime > kEventWindow && std::fabs(ext->time - e.lastTime) > 100.0 &&
        ext->value != UNKNOWN_VALUE_F)
        e.supervision = kPppSatRestart;

    if (e.supervision == kPppSatRestart) {
        // While moving, start values are accepted only once the ambiguity variance is below 0.1.
        // Until the condition holds, the entry stays in restart and nothing else is done for it.
        if (ext->flags == 1 && (solution == nullptr || solution->moving == 0 || P[col][col] < 0.1)) {
            e.startValue = static_cast<float>(*ambValue);
            e.startVariance = static_cast<float>(P[col][col]);
            e.started = 1;
            e.counters[0] = e.counters[1] = 0;
            e.firstTime = time;
            e.mode = configMode(*config);
            e.heldInteger = UNKNOWN_VALUE_F;
            // Moves the event into the past slot, so that samples used after the next event must
            // be more than 300 s younger than this one.
            h.previousEventTime = h.eventTime;
            h.holdTime = time;
            e.supervision = kPppSatFree;
        }
        return;
    }

    const AmbStats s = statsOf(*ext);
    // State 2 is handled exactly like a free entry.
    if (e.supervision == kPppSatFree || e.supervision == 2) {
        if (!zdKF_checkAmbiguityRestart(time, &h, &e, ext, config)) return;
        double integer = 0.0;
        if (!holdTest(s, e.startValue, P[col][col], holdMode, age, &integer)) return;
        *ambValue = (e.value - integer) * s.wavelength + e.startValue;
        clearRowColumn(P, col, n);
        // With a start variance of 0.02, hold mode gives 0.0201 at age 150 s and 0.021 at 250 s;
        // without it the result is 1.055.
        P[col][col] = e.startVariance + (holdMode ? (age > 200.0 ? 0.001 : 0.0001) : kFreeHoldVariance);
        e.heldInteger = static_cast<float>(integer);
        e.holdTime = time;
        e.supervision = kPppSatHeld;
        ++h.nrHeld;
        return;
    }
    if (e.supervision != kPppSatHeld && e.supervision != kPppSatHeldCheck) return;
    // Held entries are examined only at whole seconds, within 1 ms, so the counters do not depend
    // on the epoch rate.
    if (std::fabs(time - std::round(time)) > 0.001) return;
    if (!zdKF_checkAmbiguityRestart(time, &h, &e, ext, config)) return;
    double integer = 0.0;
    const bool pass = holdTest(s, e.startValue, P[col][col], holdMode, age, &integer);
    ++e.counters[0];
    if (pass) {
        // Renews the hold when the integer moved or the entry was due for a check; nrHeld stays,
        // as the satellite is already counted. Only a change from plain held alarms the others.
        // Doing so from held-to-check as well would let satellites keep sending each other back to
        // checking.
        if (std::fabs(integer - e.heldInteger) > 0.5 || e.supervision == kPppSatHeldCheck) {
            const bool wasHeld = e.supervision == kPppSatHeld;
            *ambValue = (e.value - integer) * s.wavelength + e.startValue;
            clearRowColumn(P, col, n);
            P[col][col] = e.startVariance + (holdMode ? (age > 200.0 ? 0.001 : 0.0001) : kFreeHoldVariance);
            e.heldInteger = static_cast<float>(integer);
            e.supervision = kPppSatHeld;
            if (wasHeld) zdKF_reviseAmbiguityStates(filterData, solution, svid, time, state->pppSat, P);
        }
        return;
    }
    ++e.counters[1];
    const std::int32_t allowed = holdMode ? 30 : 99999999;
    // At 6 checks the failure limit is 3.96, so a fourth failure releases. Hold mode also releases
    // after more than 30 failures; otherwise that limit is set too high to matter.
    const bool release = (e.counters[0] >= 6 && e.counters[1] > 0.66 * e.counters[0]) || s.spread > 1.0 ||
                         e.revise != 0 || e.counters[1] > allowed;
    if (!release) return;
    *ambValue = s.mean * s.wavelength;
    clearRowColumn(P, col, n);
    // Replaces the hold's variance with 0.1 so that the filter can estimate the ambiguity again.
    P[col][col] = kReleasedVariance;
    if (h.nrHeld > 0) --h.nrHeld;
    e.heldInteger = UNKNOWN_VALUE_F;
    e.supervision = kPppSatFree;
    zdKF_reviseAmbiguityStates(filterData, solution, svid, time, state->pppSat, P);
}

void zdKF_superviseAmbiguities(FilterData* filterData, double time, PosFilterState* state, NavMatrix P,
                               PosFilterSolution* solution, double ambValues[kPosFilterPppSatellites],
                               std::int32_t nrStates, QAPppSatExt* ext, const PosFilterConfig* config) {
    if (filterData == nullptr || state == nullptr || solution == nullptr || config == nullptr ||
        ext == nullptr)
        return;
    PosFilterPppTrailer& h = state->pppTrailer;
    // Drops the mark left by zdKF_checkAmbiguityRestart once holds can no longer be examined.
    if (time - h.eventTime >= kEventWindow) h.event = 0;
    int position = 0;
    // The position counts skipped measurements too, since it stands in for the row when none is
    // assigned: the third list entry without a row uses nrStates + 3.
    for (FilterMeas* m = filterData->measHead; m != nullptr; m = m->next, ++position) {
        const int k = satNumber(m->svid);
        if (!m->phaseUsed || k < 0) continue;
        const int col = nrStates + (m->row > 0 ? m->row : position + 1);
        double value = ambValues[k];
        zdKF_superviseSatelliteAmbiguity(filterData, solution, m->svid, time, &ext[k], state, P, col,
                                         nrStates, &value, ext[k].value, config);
        ambValues[k] = value;
    }
    const int t = solution->tropoIndex;
    if (t < 1 || t > kPosFilterWorkStates) return;
    // Runs once per event, while the last recorded start is under 3000 s old. It returns so that
    // the values just restored are not processed further in this epoch.
    if (h.tropoSaved != 0 && h.restorePending != 0 && time - h.holdTime < kTropoHoldSpan) {
        solution->cov.tropo[4] = h.savedTropoVariance;
        clearRowColumn(P, t, kPosFilterWorkStates);
        P[t][t] = h.savedTropoDiagonal;
        h.restorePending = 0;
        return;
    }
    // Refreshed at each supervised epoch outside the event window. Pausing within the window keeps
    // the values from before the event from being overwritten by those of the restarting filter.
    if (time - h.eventTime > kEventWindow) {
        h.savedTropoVariance = static_cast<float>(solution->cov.tropo[4]);
        h.savedTropoDiagonal = static_cast<float>(P[t][t]);
        h.tropoSaved = 1;
    }
}

// Linear extrapolation from the later sample: 10.0 at 1000 s and 10.2 at 1100 s give 10.3 for a
// last time of 1150 s.
float zdKF_predictIonoFreeValue(const QAPppSatExt* ext, const PosFilterPppSat* entry) {
    if (ext == nullptr || entry == nullptr) return UNKNOWN_VALUE_F;
    QAPppSatExt& x = const_cast<QAPppSatExt&>(*ext);
    const float s0 = pppExtSample(x, 0), s1 = pppExtSample(x, 1);
    const double t0 = pppExtSampleTime(x, 0), t1 = pppExtSampleTime(x, 1);
    if (s0 == UNKNOWN_VALUE_F || s1 == UNKNOWN_VALUE_F || !isKnownValue(t0) || !isKnownValue(t1))
        return UNKNOWN_VALUE_F;
    const double dt = t1 - t0;
    const double now = entry->lastTime;
    // Spacings of exactly 50 and 200 s are accepted. A last time before the later sample also
    // passes and gives a value on the same line.
    if (dt < 50.0 || dt > 200.0 || now - t1 >= kEventWindow) return UNKNOWN_VALUE_F;
    return static_cast<float>(s1 + (s1 - s0) / dt * (now - t1));
}
