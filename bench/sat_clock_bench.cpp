// One ephemeris clock call through clockModelTable per constellation code
// (0 GPS, 1 Galileo, 2 SBAS, 3 GLONASS, 4 BeiDou, 5 QZSS): bias, drift and
// the group delay of a signal with one, at a time that moves each call.
#include <benchmark/benchmark.h>

#include <cstring>

#include "engine/models/sat_clock.h"
#include "engine/qbn/bds_nav_payloads.h"
#include "engine/qbn/gal_nav_payloads.h"
#include "engine/qbn/glo_nav_payloads.h"
#include "engine/qbn/gps_nav_payloads.h"
#include "engine/qbn/nav_store_records.h"
#include "engine/qbn/sbas_nav_payloads.h"
#include "engine/runtime/gnss_defs.h"

namespace {

constexpr double kWeek = 1865 * 604800.0;

struct Records {
    SatNavGPSEph gps{};
    SatNavGALEph gal{};
    SatNavGEOEph geo{};
    SatNavGLOEph glo{};
    SatNavBDSEph bds{};
    SatNavGPSLnavEph qzs{};

    Records() {
        gps.kind = kListGPSLnav;
        gps.WNt_oc = 1865;
        gps.t_oc = 259200;
        gps.a_f0 = 1.87428668141e-06;
        gps.a_f1 = 7.95807864051e-13f;
        gps.T_gd = 5.12227416039e-09f;
        gal.WNt_oc = 1865;
        gal.t_oc = 259200;
        gal.a_f0 = -1.38392508961e-03;
        gal.a_f1 = -1.3146461697e-10f;
        gal.BGD_L1E5a = -6.51925802231e-09f;
        gal.BGD_L1E5b = -6.05359673500e-09f;
        gal.BGD_L1AE6A = UNKNOWN_VALUE_F;
        geo.t0 = static_cast<std::uint32_t>(kWeek) + 259200;
        geo.aGf0 = -9.872019290924e-08f;
        geo.aGf1 = 5.456968210638e-12f;
        glo.WNt_oe = 1865;
        glo.t_oe = 259200;
        glo.tau = 5.727540701628e-05f;
        glo.gamma = 1.818989403546e-12f;
        glo.dtau = -2.79e-09f;
        bds.WNt_oc = 1865;
        bds.t_oc = 259200;
        bds.a_f0 = -3.1e-4f;
        bds.a_f1 = 4.6e-11f;
        bds.T_GD1 = 5.3e-9f;
        bds.T_GD2 = -2.1e-9f;
        qzs.WNt_oc = 1865;
        qzs.t_oc = 259200;
        qzs.a_f0 = 3.323303535581e-04f;
        qzs.a_f1 = -1.818989403546e-11f;
        qzs.T_gd = -4.656612873077e-09f;
    }
};

// Record and a signal with a group delay, by constellation code.
struct Case {
    const void* record;
    SignalType signal;
};

void BM_EphemerisClock(benchmark::State& state) {
    static const Records records;
    const Case cases[] = {{&records.gps, 2},  {&records.gal, 21}, {&records.geo, 24},
                          {&records.glo, 10}, {&records.bds, 28}, {&records.qzs, 7}};
    const int constellation = static_cast<int>(state.range(0));
    const Case c = cases[constellation];
    const ClockModelFunction clock = clockModelTable[constellation].ephemeris;
    double t = kWeek + 259200.0 - 3600.0;
    double bias = 0;
    double drift = 0;
    double delay = 0;
    for (auto _ : state) {
        clock(c.record, c.signal, t, &bias, &drift, &delay);
        benchmark::DoNotOptimize(bias);
        benchmark::DoNotOptimize(drift);
        benchmark::DoNotOptimize(delay);
        t += 0.5;
    }
}
BENCHMARK(BM_EphemerisClock)->DenseRange(0, 5);

}  // namespace
