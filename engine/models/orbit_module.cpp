// Orbit module: the polynomial orbit-fit store (see orbit_module.h). The
// normal matrix of the least-squares fit N[r][c] = sum_i t_i^(r+c),
// t_i = i/6, i = 0..6, r, c = 0..5, is factorised once as L D L^T; every
// fit is three back-substitutions with those factors.
#include "engine/models/orbit_module.h"

#include <cmath>
#include <cstring>

#include "engine/models/orbit_models.h"
#include "engine/qbn/bds_nav_payloads.h"
#include "engine/qbn/gal_nav_payloads.h"
#include "engine/qbn/glo_nav_payloads.h"
#include "engine/qbn/gps_nav_payloads.h"
#include "engine/qbn/nav_store_records.h"
#include "engine/qbn/sbas_nav_payloads.h"
#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/nav_matrix.h"
#include "engine/runtime/trace.h"

static dbg_module_t s_dbg = {"NavModels", "OrbitModule", -1};

namespace {

OrbitFitStore g_store;

// -2 / c (s/m): the relativistic term of r.v.
constexpr double kRelativisticFactor = -2.0 / kSpeedOfLightMps;
// The refits of one constellation's satellites are staggered by k / 2.4 s.
constexpr double kStaggerDivisor = 2.4;
// A sigma below this (m) normalises with 1.
constexpr double kSigmaFloor = 1e-6;
constexpr double kScalePerSigma = 1000.0;
// BeiDou issue of data from toc: (toc / 720) mod 240.
constexpr std::uint32_t kBdsIodTocStep = 720;
constexpr std::uint32_t kBdsIodModulus = 240;
// GPS CNAV issue of data: toe / 300.
constexpr std::uint32_t kGpsCnavIodToeStep = 300;
// Highest start of an interval that still ends inside a uint32.
constexpr double kLastFitStart = 4294967295.0 - kOrbitFitSpanS;

void OM_buildNormalFactors(OrbitFitStore* store) {
    constexpr int n = kOrbitFitCoefficients;
    // 1-based row-pointer matrix over local storage (row i at data + (i-1) n).
    double data[1 + n * n] = {};
    double* rows[n + 1] = {};
    for (int i = 1; i <= n; ++i) rows[i] = data + (i - 1) * n;
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            double sum = 0.0;
            for (int i = 0; i < kOrbitFitSamples; ++i) {
                const double t = i / 6.0;
                double p = 1.0;
                for (int k = 0; k < r + c; ++k) p *= t;
                sum += p;
            }
            rows[r + 1][c + 1] = sum;
        }
    }
    double d[n + 1] = {};
    store->normalFactorised = Math_matrixLDLtDecomposition(rows, n, d);
    for (int r = 1; r <= n; ++r) {
        store->normalD[r] = d[r];
        for (int c = 1; c <= n; ++c) store->normalL[r][c] = rows[r][c];
    }
    if (store->normalFactorised == 0)
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "normal matrix of the orbit fit not factorised");
}

// Constellations with an orbit model in orbitModelTable.
bool hasOrbitModel(Constellation c) { return c <= CONSTELLATION_QZSS; }

bool coversTime(const OrbitFit& fit, double time) { return fit.start < time && time < fit.end; }

void writeUnknown(Xyz* position, Xyz* velocity, Xyz* acceleration, double* relativisticTerm,
                  double* relativisticRate, std::uint32_t* fitStart) {
    *position = Xyz::invalid();
    *velocity = Xyz::invalid();
    *acceleration = Xyz::invalid();
    *relativisticTerm = UNKNOWN_VALUE;
    *relativisticRate = UNKNOWN_VALUE;
    *fitStart = 0;
}

// Issue of data of an ephemeris record by constellation.
std::uint16_t ephemerisIode(Constellation constellation, const void* record) {
    switch (constellation) {
        case CONSTELLATION_GPS: {
            const auto& e = *static_cast<const SatNavGPSEph*>(record);
            return e.kind == kListGPSLnav ? std::uint16_t{e.IODE}
                                          : static_cast<std::uint16_t>(e.t_oe / kGpsCnavIodToeStep);
        }
        case CONSTELLATION_GLONASS:
            return static_cast<const SatNavGLOEph*>(record)->tb;
        case CONSTELLATION_GALILEO:
            return static_cast<const SatNavGALEph*>(record)->IODnav;
        case CONSTELLATION_SBAS:
            return static_cast<const SatNavGEOEph*>(record)->IODN;
        case CONSTELLATION_BEIDOU:
            return static_cast<std::uint16_t>(
                (static_cast<const SatNavBDSEph*>(record)->t_oc / kBdsIodTocStep) % kBdsIodModulus);
        case CONSTELLATION_QZSS:
            return static_cast<const SatNavGPSLnavEph*>(record)->IODE3;
        default:
            KEL_TRACE_ERROR(s_dbg, "unsupported constellation %d", constellation);
            return kOrbitFitIodeAny;
    }
}

// Start of the fit interval of a satellite at a time: trunc(time - 1 - k /
// 2.4), k the satellite's index in its constellation; false when the
// interval would not lie inside the GPS seconds of a uint32.
bool intervalStart(SVID svid, double time, std::uint32_t* start) {
    const double k = svid - Svid_getFirstOfConstellation(Svid_getConstellation(svid));
    const double t = std::trunc(time - 1.0 - k / kStaggerDivisor);
    if (!(t >= 0.0 && t <= kLastFitStart)) return false;
    *start = static_cast<std::uint32_t>(t);
    return true;
}

// P(tau), P'(tau) and P''(tau) of c0..c5 by Horner's scheme.
void polynomial(const double c[kOrbitFitCoefficients], double tau, double* p, double* dp, double* ddp) {
    double v = c[5];
    double d = 5.0 * c[5];
    double dd = 20.0 * c[5];
    for (int k = 4; k >= 0; --k) {
        v = v * tau + c[k];
        if (k >= 1) d = d * tau + k * c[k];
        if (k >= 2) dd = dd * tau + k * (k - 1) * c[k];
    }
    *p = v;
    *dp = d;
    *ddp = dd;
}

}  // namespace

void OM_init(OrbitFitLock lock) {
    OM_buildNormalFactors(&g_store);
    g_store.lock = lock;
    if (g_store.lock != nullptr) g_store.lock(1);
    for (OrbitFit& fit : g_store.slots) {
        std::memset(&fit, 0, sizeof fit);
        fit.state = kOrbitFitEmpty;
        fit.iode = kOrbitFitIodeAny;
    }
    std::memset(g_store.currentSlot, 0, sizeof g_store.currentSlot);
    std::memset(g_store.alternateSlot, 0, sizeof g_store.alternateSlot);
    g_store.slotCount = 0;
    if (g_store.lock != nullptr) g_store.lock(0);
}

const OrbitFitStore* OM_getFitStore() { return &g_store; }

bool OM_computeSatPosVel(const void* record, int source, SVID svid, double time, std::uint16_t iode,
                         Xyz* position, Xyz* velocity, Xyz* acceleration, double* relativisticTerm,
                         double* relativisticRate, std::uint32_t* fitStart) {
    return OM_GetOrbitFit(record, source, svid, time, iode, position, velocity, acceleration,
                          relativisticTerm, relativisticRate, fitStart);
}

bool OM_GetOrbitFit(const void* record, int source, SVID svid, double time, std::uint16_t iode, Xyz* position,
                    Xyz* velocity, Xyz* acceleration, double* relativisticTerm, double* relativisticRate,
                    std::uint32_t* fitStart) {
    // Refusals that need no slot: no model for the satellite or the source,
    // no record, a time no interval can hold.
    const Constellation constellation = Svid_getConstellation(svid);
    if (svid >= kOrbitFitSvids || !hasOrbitModel(constellation)) {
        KEL_TRACE_ERROR(s_dbg, "unsupported constellation %d", constellation);
        writeUnknown(position, velocity, acceleration, relativisticTerm, relativisticRate, fitStart);
        return false;
    }
    if (source != kOrbitModelSourceAlmanac && source != kOrbitModelSourceEphemeris) {
        KEL_TRACE_ERROR(s_dbg, "prn %u: unsupported orbit source %d", static_cast<unsigned>(svid), source);
        writeUnknown(position, velocity, acceleration, relativisticTerm, relativisticRate, fitStart);
        return false;
    }
    std::uint32_t start = 0;
    if (record == nullptr || !intervalStart(svid, time, &start)) {
        KEL_TRACE_ERROR(s_dbg, "prn %u: no navigation record or no time (%.3f s)",
                        static_cast<unsigned>(svid), time);
        writeUnknown(position, velocity, acceleration, relativisticTerm, relativisticRate, fitStart);
        return false;
    }

    const OrbitFitLock lock = g_store.lock;
    if (lock != nullptr) lock(1);
    OrbitFit* current = nullptr;
    OrbitFit* alternate = nullptr;
    bool ok = GetFitPointer(svid, kOrbitFitCurrent, &g_store, &current) &&
              GetFitPointer(svid, kOrbitFitAlternate, &g_store, &alternate);
    OrbitFit fit{};
    if (ok) {
        OrbitFit* slot = current;
        if (!OM_isFitValid(time, source, iode, &slot, alternate)) {
            KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "Upd.orbit prn%u src%d iode%u now (%.3fs)",
                      static_cast<unsigned>(svid), source, static_cast<unsigned>(iode), time);
            ok = UpdateOrbitFit(svid, record, time, source, slot);
        }
        fit = *slot;
    }
    if (lock != nullptr) lock(0);
    if (!ok) {
        writeUnknown(position, velocity, acceleration, relativisticTerm, relativisticRate, fitStart);
        return false;
    }
    *fitStart = fit.start;
    OM_evaluateFit(time, &fit, position, velocity, acceleration, relativisticTerm, relativisticRate);
    return true;
}

bool GetFitPointer(SVID svid, int which, OrbitFitStore* store, OrbitFit** slot) {
    *slot = nullptr;
    if (svid >= kOrbitFitSvids) return false;
    std::uint16_t* index =
        which == kOrbitFitCurrent ? &store->currentSlot[svid] : &store->alternateSlot[svid];
    if (*index == 0) {
        const int next = store->slotCount + 1;
        if (next >= kOrbitFitSlots) {
            KEL_ASSERT(s_dbg, false, "fitIndex %d exceeds MAX_ACTIVE_FITS for prn %d", next,
                       static_cast<int>(svid));
            return false;
        }
        store->slotCount = static_cast<std::uint16_t>(next);
        *index = static_cast<std::uint16_t>(next);
        OrbitFit& fit = store->slots[next];
        fit.state = kOrbitFitEmpty;
        fit.svid = svid;
        fit.constellation = Svid_getConstellation(svid);
    }
    *slot = &store->slots[*index];
    return true;
}

bool OM_isFitValid(double time, int source, std::uint16_t iode, OrbitFit** slot, OrbitFit* alternate) {
    OrbitFit* s = *slot;
    if (s->state == kOrbitFitEmpty || time >= s->end) return false;
    if (source == kOrbitModelSourceAlmanac)
        return time > s->start;  // a fit of either source serves an almanac
    if (source != kOrbitModelSourceEphemeris) return false;
    const bool alternateServes =
        alternate->state == kOrbitModelSourceEphemeris && coversTime(*alternate, time);
    if (time > s->start) {
        if (s->state == kOrbitModelSourceAlmanac) return false;
        if (iode == kOrbitFitIodeAny || iode == s->iode) return true;
        if (alternateServes && iode == alternate->iode) {
            *slot = alternate;
            return true;
        }
        *alternate = *s;  // kept for requests of the old issue of data
        return false;
    }
    *slot = alternate;
    return alternateServes && (iode == kOrbitFitIodeAny || iode == alternate->iode);
}

bool UpdateOrbitFit(SVID svid, const void* record, double time, int source, OrbitFit* slot) {
    const Constellation constellation = Svid_getConstellation(svid);
    slot->state = kOrbitFitEmpty;
    const bool sourceKnown = source == kOrbitModelSourceAlmanac || source == kOrbitModelSourceEphemeris;
    const OrbitModelFunction model =
        hasOrbitModel(constellation) && sourceKnown ? orbitModelTable[constellation * 2 + source] : nullptr;
    OrbitFit fit = *slot;
    if (model == nullptr || !intervalStart(svid, time, &fit.start)) return false;
    fit.end = fit.start + kOrbitFitSpanS;
    double samples[3][kOrbitFitSamples];
    for (int j = 0; j < kOrbitFitSamples; ++j) {
        Xyz p;
        const double t = fit.start + j * static_cast<double>(fit.end - fit.start) / (kOrbitFitSamples - 1);
        if (!model(record, t, &p)) {
            KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "prn %u: no model position at %.3f s, no fit",
                      static_cast<unsigned>(svid), t);
            return false;
        }
        samples[0][j] = p.x;
        samples[1][j] = p.y;
        samples[2][j] = p.z;
    }
    double* coefficients[3] = {fit.coeffX, fit.coeffY, fit.coeffZ};
    for (int axis = 0; axis < 3; ++axis) {
        OM_normaliseSamples(samples[axis], &fit.offset[axis], &fit.scale[axis]);
        OM_fitPolynomial(samples[axis], coefficients[axis]);
    }
    fit.iode = source == kOrbitModelSourceEphemeris ? ephemerisIode(constellation, record) : kOrbitFitIodeAny;
    fit.state = source;
    *slot = fit;
    return true;
}

void OM_normaliseSamples(double samples[kOrbitFitSamples], double* offset, double* scale) {
    double mean = 0.0;
    for (int i = 0; i < kOrbitFitSamples; ++i) mean += samples[i];
    mean /= kOrbitFitSamples;
    double squares = 0.0;
    for (int i = 0; i < kOrbitFitSamples; ++i) squares += (samples[i] - mean) * (samples[i] - mean);
    double sigma = std::sqrt(squares / (kOrbitFitSamples - 1));
    if (std::fabs(sigma) < kSigmaFloor) sigma = 1.0;
    const double s = sigma / kScalePerSigma;
    for (int i = 0; i < kOrbitFitSamples; ++i) samples[i] = (samples[i] - mean) / s;
    *offset = mean;
    *scale = s;
}

void OM_fitPolynomial(const double samples[kOrbitFitSamples], double coefficients[kOrbitFitCoefficients]) {
    constexpr int n = kOrbitFitCoefficients;
    double b[n + 1] = {};
    for (int i = 0; i < kOrbitFitSamples; ++i) {
        const double t = i / 6.0;
        double power = 1.0;
        for (int k = 1; k <= n; ++k) {
            b[k] += samples[i] * power;
            power *= t;
        }
    }
    double* rows[n + 1] = {};
    for (int r = 1; r <= n; ++r) rows[r] = g_store.normalL[r];
    double x[n + 1] = {};
    Math_solveLDLt(rows, n, g_store.normalD, b, x);
    for (int k = 0; k < n; ++k) coefficients[k] = x[k + 1];
}

void OM_evaluateFit(double time, const OrbitFit* slot, Xyz* position, Xyz* velocity, Xyz* acceleration,
                    double* relativisticTerm, double* relativisticRate) {
    const double span = static_cast<double>(slot->end - slot->start);
    const double tau = (time - slot->start) / span;
    const double d = 1.0 / span;
    const double* coefficients[3] = {slot->coeffX, slot->coeffY, slot->coeffZ};
    double p[3];
    double v[3];
    double a[3];
    for (int axis = 0; axis < 3; ++axis) {
        double value = 0.0;
        double rate = 0.0;
        double second = 0.0;
        polynomial(coefficients[axis], tau, &value, &rate, &second);
        p[axis] = slot->offset[axis] + slot->scale[axis] * value;
        v[axis] = slot->scale[axis] * rate * d;
        a[axis] = slot->scale[axis] * second * d * d;
    }
    *position = Xyz(p[0], p[1], p[2]);
    *velocity = Xyz(v[0], v[1], v[2]);
    *acceleration = Xyz(a[0], a[1], a[2]);
    const Constellation c = slot->constellation;
    if (c == CONSTELLATION_GPS || c == CONSTELLATION_GALILEO || c == CONSTELLATION_BEIDOU) {
        const double pv = p[0] * v[0] + p[1] * v[1] + p[2] * v[2];
        const double vv = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
        const double pa = p[0] * a[0] + p[1] * a[1] + p[2] * a[2];
        *relativisticTerm = pv * kRelativisticFactor;
        *relativisticRate = (vv + pa) * kRelativisticFactor;
    } else {
        *relativisticTerm = 0.0;
        *relativisticRate = 0.0;
    }
}
