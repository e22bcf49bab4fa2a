// PPP costs, GPS and GLONASS dual frequency. The rover's part of a filter
// epoch on the crafted epoch of the rover's tests: 10 GPS (L1 C/A + L2 P(Y),
// clock kind 3) and 8 GLONASS (L1 C/A + L2 C/A, clock kind 4) satellites
// with their precise entries already anchored (the steady state between
// IODE changes), each iteration from cleared clock records as every new
// epoch. And the whole MAIN PPP filter epoch (target 5 ms) through the
// epoch host on simulated epochs with precise clocks of kinds 3 and 4.
// A run that takes anything from the heap (counting operator new) or
// changes the work-space arena's used bytes or high-water mark stops with
// an error.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench/sim_bench_support.h"
#include "engine/filters/zd/zd_filter_driver.h"
#include "engine/runtime/geometry.h"
#include "engine/settings/mib.h"
#include "engine/settings/settings_values.h"
#include "tests/filters/sim/epoch_feed.h"
#include "tests/filters/sim/ppp_support.h"
#include "tests/filters/zd/ppp_epoch_fixture.h"

namespace {

constexpr int kEpochs = 300;  // the host's iterations, one new epoch each

// The crafted epoch, anchored: clock 12 m, continuous offset 0.75 m of
// issue 20, group delays and phase biases 10 s old, elevations 11 to 69
// degrees, a GLONASS system offset of 3 m.
struct AnchoredEpoch : kel::test::PppCraftedEpoch {
    AnchoredEpoch() {
        sol_->systemOffset[CONSTELLATION_GLONASS] = 3.0;
        for (int i = 0; i < 10; ++i) addSat(i + 1, 3.0, 1.0, kPppClockGps);
        for (int i = 0; i < 8; ++i) addSat(38 + i, 3.0, 1.0, kPppClockGlonass);
        for (int i = 0; i < 18; ++i) {
            eph_[i].a_f0 = 1e-5;
            RTCMVEntry& c = entries_[i];
            c.clockTime = kel::test::kPppEpochTime - 3.0;
            c.clockCorrection = 12.0;
            c.continuousOffset = 0.75;
            c.continuousIod = 20;
            c.timeOffset = 0.0f;
            c.secondTime = kel::test::kPppEpochTime - 30.0;
            for (int s = 0; s < 2; ++s) {
                c.codeBiasTime[s] = kel::test::kPppEpochTime - 10.0;
                c.phaseBiasTime[s] = kel::test::kPppEpochTime - 10.0;
                c.codeBias[s] = 0.3f;
            }
            const double elevation = 0.2 + 0.06 * i;
            SatFilterGeometry& g = state_->satFilterData[i].filterGeometry[4];
            g.elevation = elevation;
            g.sinElevation = std::sin(elevation);
            const double a = 0.9 * i;
            g.row[1] = std::cos(a) * std::cos(elevation);
            g.row[2] = std::sin(a) * std::cos(elevation);
            g.row[3] = std::sin(elevation);
        }
    }
};

void BM_PppRoverGpsGlonassDualFrequency(benchmark::State& st) {
    AnchoredEpoch e;
    std::int32_t status = 0;
    auto run = [&] {
        e.newEpoch();
        status = e.run();
    };
    run();  // the first trace of the process sets up its filters
    const kel::bench::AllocationWatch watch;
    for (auto _ : st) {
        run();
        benchmark::DoNotOptimize(e.work_->rhs[1]);
    }
    watch.check(st);
    if (status != 0 || e.rows_ != 18) st.SkipWithError("rover failed");
    st.counters["rows"] = e.rows_;
}
BENCHMARK(BM_PppRoverGpsGlonassDualFrequency)->Unit(benchmark::kMicrosecond);

// MAIN PPP's filter epoch after the selection, from the third epoch of a
// static rover 23:15 on the simulated day (GPS and GLONASS, 5 degree mask,
// satellite clock errors in the simulator and in the precise clocks).
void BM_PppFilterEpoch(benchmark::State& st) {
    kel::test::ScopedUserEnv env;
    const std::string glonass = kel::test::writeSelectionGlonassFile(env.dir());
    if (glonass.empty()) {
        st.SkipWithError("GLONASS navigation");
        return;
    }
    kel::test::SimConfig sim = kel::bench::benchRover(259200.0 + 23.25 * 3600.0, 5.0, glonass);
    sim.count = kEpochs + 2;
    sim.ionosphere = true;
    sim.troposphere = true;
    sim.carrierFromCode = true;  // new ambiguities near 0
    for (int prn = 1; prn <= 32; ++prn)
        sim.satClockOffset[prn] = (prn % 2 == 0 ? 1.0 : -1.0) * (3.0 + 0.2 * prn);
    for (int slot = 1; slot <= 24; ++slot) sim.glonassClockOffset[slot] = (slot % 2 == 0 ? -1.0 : 1.0) * 5.0;
    kel::test::HostScenario scenario;
    scenario.settings = kel::test::roverSettings(0x90, [] {  // StandAlone, PPP
        tmZenithModel = 2;
        tmMappingModel = 2;
    });
    scenario.simulation = sim;
    scenario.apriori = kel::test::selectionApriori();
    kel::test::EpochHost host(scenario);
    if (!host.ok()) {
        st.SkipWithError("host");
        return;
    }
    kel::test::GnssSimulator simulator(sim);
    std::vector<std::unique_ptr<MeasEpochRecord>> epochs;
    std::vector<kel::test::SimTruth> truths(static_cast<std::size_t>(sim.count));
    for (int k = 0; k < sim.count; ++k) {
        epochs.push_back(std::make_unique<MeasEpochRecord>());
        simulator.epoch(k, epochs.back().get(), nullptr, &truths[static_cast<std::size_t>(k)]);
    }
    NavEngineContext& e = host.engine();
    kel::test::HostEpochRecord record{};
    auto prepare = [&](int k) {
        kel::test::writePppClockEntries(&e.diffCorrContext, host.stores(), sim.week,
                                        truths[static_cast<std::size_t>(k)].rover);
    };
    for (int k = 0; k < 2; ++k) {  // the filters start
        prepare(k);
        host.runEpoch(*epochs[static_cast<std::size_t>(k)], nullptr, &record);
    }
    const kel::bench::AllocationWatch watch;
    std::int32_t status = 0;
    int k = 2;
    for (auto _ : st) {
        st.PauseTiming();
        prepare(k);
        host.selectEpoch(*epochs[static_cast<std::size_t>(k++)], nullptr, &record);
        // MAIN ZD first: MAIN PPP starts from it.
        PosKF_computePositionZDFilter(kGenKfMainZd, &e.stores, &e.posFilterConfig, record.t, 1.0f,
                                      &e.posFilterWork.aux, &e.posFilterState, &e.posFilterOutput,
                                      &e.posFilterWork);
        st.ResumeTiming();
        status = PosKF_computePositionZDFilter(kGenKfPpp, &e.stores, &e.posFilterConfig, record.t, 1.0f,
                                               &e.posFilterWork.aux, &e.posFilterState, &e.posFilterOutput,
                                               &e.posFilterWork);
        benchmark::DoNotOptimize(status);
    }
    watch.check(st);
    const FilterUsageCounters& u = e.posFilterState.filterData[kGenKfPpp].usage;
    st.counters["gps"] = u.satsPerConst[CONSTELLATION_GPS];
    st.counters["glonass"] = u.satsPerConst[CONSTELLATION_GLONASS];
    st.counters["states"] = e.posFilterOutput.solution[kGenKfPpp].nrStates;
    st.counters["status"] = status;
    if (status != 0) st.SkipWithError("PPP epoch failed");
}
BENCHMARK(BM_PppFilterEpoch)->Unit(benchmark::kMicrosecond)->Iterations(kEpochs);

}  // namespace
