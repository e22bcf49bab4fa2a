// The orbit-fit store and the solid Earth tides: OM_computeSatPosVel on a
// valid fit (an evaluation), a refit per call for a GPS LNAV ephemeris and a
// GLONASS state vector (seven model samples and three back-substitutions),
// and SolidTides_computeDisplacement.
#include <benchmark/benchmark.h>

#include "engine/models/orbit_module.h"
#include "engine/models/solid_tides.h"
#include "engine/qbn/glo_nav_payloads.h"
#include "engine/qbn/nav_store_records.h"

namespace {

constexpr double kSecondsPerWeek = 604800.0;

// brdc2800.15n, G01 of 2015-10-07 0 h (toe 259,200 s of week 1865); angles
// in semicircles as the navigation store keeps them.
SatNavGPSEph gpsEphemeris() {
    SatNavGPSEph e{};
    e.SVID = 1;
    e.kind = kListGPSLnav;
    e.IODE = 70;
    e.SQRT_A = 5153.66233826;
    e.DEL_N = 1.409034666721709e-09f;
    e.M_0 = -0.033940375782379385;
    e.e = 0.00475465832278;
    e.omega = 0.1545952139422134;
    e.OMEGA_0 = 0.6288587409072679;
    e.OMEGADOT = -2.561705514381174e-09f;
    e.i_0 = 0.3064589500427039;
    e.IDOT = 8.86757334228605e-12f;
    e.C_uc = -3.4142285585403442e-06f;
    e.C_us = 9.918585419654846e-06f;
    e.C_rc = 190.15625f;
    e.C_rs = -67.34375f;
    e.C_ic = 7.078051567077637e-08f;
    e.C_is = 4.470348358154297e-08f;
    e.t_oe = 259200;
    e.t_oc = 259200;
    e.WNt_oe = 1865;
    e.WNt_oc = 1865;
    return e;
}

// p1462100.18g, R22 of 2018-05-26 (tb 603,918 s of GPS week 2011).
SatNavGLOEph glonassEphemeris() {
    SatNavGLOEph e{};
    e.SVID = 59;
    e.freqNr = 5;
    e.x = 2253.991210938;
    e.y = -22940.26708984;
    e.z = 11058.1015625;
    e.dx = 0.2744255065917969f;
    e.dy = -1.5015897750854492f;
    e.dz = -3.1584930419921875f;
    e.ddx = -1.862645149230957e-09f;
    e.ddy = 1.862645149230957e-09f;
    e.t_oe = 603918;
    e.WNt_oe = 2011;
    return e;
}

struct Outputs {
    Xyz p, v, a;
    double rel = 0.0;
    double rate = 0.0;
    std::uint32_t start = 0;
};

bool compute(const void* record, SVID svid, double t, Outputs* o) {
    return OM_computeSatPosVel(record, 1, svid, t, kOrbitFitIodeAny, &o->p, &o->v, &o->a, &o->rel, &o->rate,
                               &o->start);
}

void BM_EvaluateValidFit(benchmark::State& state) {
    const SatNavGPSEph eph = gpsEphemeris();
    const double toe = 1865 * kSecondsPerWeek + 259200.0;
    OM_init(nullptr);
    Outputs o;
    if (!compute(&eph, 1, toe, &o)) state.SkipWithError("no fit");
    const double start = o.start;
    unsigned i = 0;
    for (auto _ : state) {
        compute(&eph, 1, start + 1.0 + (i++ & 255), &o);
        benchmark::DoNotOptimize(o);
    }
}
BENCHMARK(BM_EvaluateValidFit);

// Each call lies past the end of the last fit, so each one refits; the
// times run over [reference - half, reference + half) and start again on an
// emptied store.
void refitEveryCall(benchmark::State& state, const void* record, SVID svid, double reference, double half) {
    OM_init(nullptr);
    Outputs o;
    double t = reference - half;
    for (auto _ : state) {
        if (!compute(record, svid, t, &o)) {
            state.SkipWithError("no fit");
            break;
        }
        benchmark::DoNotOptimize(o);
        t += kOrbitFitSpanS + 1.0;
        if (t >= reference + half - kOrbitFitSpanS) {
            state.PauseTiming();
            OM_init(nullptr);
            t = reference - half;
            state.ResumeTiming();
        }
    }
}

void BM_RefitGps(benchmark::State& state) {
    const SatNavGPSEph eph = gpsEphemeris();
    refitEveryCall(state, &eph, 1, 1865 * kSecondsPerWeek + 259200.0, 7200.0);
}
BENCHMARK(BM_RefitGps);

// Within +-1,600 s of tb: the fits that integrate the furthest.
void BM_RefitGlonass(benchmark::State& state) {
    const SatNavGLOEph eph = glonassEphemeris();
    refitEveryCall(state, &eph, 59, 2011 * kSecondsPerWeek + 603918.0, 1600.0);
}
BENCHMARK(BM_RefitGlonass);

void BM_SolidTides(benchmark::State& state) {
    const Llh station(0.8527, 0.2256, 100.0);  // rad, rad, m
    double t = 1865 * kSecondsPerWeek + 259200.0;
    float east = 0.0f, north = 0.0f, up = 0.0f;
    for (auto _ : state) {
        SolidTides_computeDisplacement(station, t, &east, &north, &up);
        benchmark::DoNotOptimize(east);
        benchmark::DoNotOptimize(north);
        benchmark::DoNotOptimize(up);
        t += 30.0;
    }
}
BENCHMARK(BM_SolidTides);

}  // namespace
