// RTK2 driver: one MAIN DD epoch (float only, and with a fixing attempt) on
// a simulated 3 km GPS L1 C/A + L2C baseline, one host epoch of all seven
// filters on the simulator's GPS + GLONASS sky, and one fixing attempt whose
// integer search runs into its iteration limit.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>

#include "engine/corrections/base_station.h"
#include "engine/filters/common/pos_filter_config.h"
#include "engine/filters/dispatch/filter_tables.h"
#include "engine/filters/rtk/rtk2_app.h"
#include "engine/settings/mib.h"
#include "engine/settings/settings_values.h"
#include "tests/filters/rtk/rtk2_search_cap.h"
#include "tests/filters/rtk/rtk2_sim_setup.h"
#include "tests/filters/sim/epoch_feed.h"
#include "tests/filters/sim/ppp_support.h"
#include "tests/filters/sim/qa_feed.h"
#include "tests/support/test_env.h"

namespace {

using namespace kel::test;

constexpr int kEpochs = 3000;

// The 3 km baseline with noise and atmosphere; 20 h GPS only, 23.75 h with
// GLONASS. allFilters: the rover's antenna 1 (AUX1) 1.58 m from antenna 0.
SimConfig simulation(const std::string& glonass, bool allFilters) {
    Rtk2SimSetup setup;
    setup.epochs = kEpochs;
    setup.firstHour = glonass.empty() ? 20.0 : 23.75;
    setup.noise = true;
    setup.atmosphere = true;
    setup.glonassNavigation = glonass;
    SimConfig sim = rtk2Simulation(setup);
    sim.rover.secondAntenna = allFilters;
    if (allFilters) {
        sim.rover.antennaOffsetEnu[0] = 1.5;
        sim.rover.antennaOffsetEnu[1] = 0.5;
    }
    return sim;
}

constexpr const char* kNoSky = "no simulated sky: ../shared/data/rinex beside the source folder not read";

struct Run {
    // allFilters: MultiAntenna attitude, which runs AUX1 ZD and AUX1 DD on
    // the second antenna, and precise clocks from the truth for MAIN PPP.
    Run(const std::string& glonass, std::uint8_t roverMode, bool allFilters = false) : ppp(allFilters) {
        const HostScenario s = rtk2HostScenario(simulation(glonass, allFilters), [roverMode, allFilters] {
            Conf_resetToDefaults(mibRoot);
            pmMode = 2;
            pmRoverMode[0] = roverMode;
            dcaRTKCorr = 10;
            if (allFilters) gaSource = 2;
        });
        host = std::make_unique<EpochHost>(s);
        sim = std::make_unique<GnssSimulator>(*s.simulation);
        rover = std::make_unique<MeasEpochRecord>();
        base = std::make_unique<MeasEpochRecord>();
    }
    // False when the simulated sky or the host could not be set up (a
    // navigation file missing).
    bool ok() const { return host->ok() && sim->ok(); }
    // Selection and QA feed of epoch k; the base record for the host.
    void select(int k, HostEpochRecord* r) {
        sim->epoch(k % kEpochs, rover.get(), base.get(), &truth);
        BaseStation* station =
            sim->writeBaseStation(k % kEpochs, &host->engine().diffCorrContext, false, 0.0, &truth.base);
        if (ppp)
            writePppClockEntries(&host->engine().diffCorrContext, host->stores(), sim->config().week,
                                 truth.rover);
        host->selectEpoch(*rover, station, r);
        qa.writeMainDdElevations = false;
        qa.feed(*rover, base.get(), truth, &host->engine().posFilterState);
    }
    // The compute entry of filter f.
    std::int32_t compute(int f, double t) {
        NavEngineContext& e = host->engine();
        const std::int32_t solType = e.posFilterState.filterData[f].solType;
        if (solType < 0 || solType >= kSolTypeComputeEntries || solTypeComputeTable[solType] == nullptr)
            return 0;
        return solTypeComputeTable[solType](f, &e.stores, &e.posFilterConfig, t, 1.0f, &e.posFilterWork.aux,
                                            &e.posFilterState, &e.posFilterOutput, &e.posFilterWork);
    }
    bool ppp = false;
    std::unique_ptr<EpochHost> host;
    std::unique_ptr<GnssSimulator> sim;
    std::unique_ptr<MeasEpochRecord> rover;
    std::unique_ptr<MeasEpochRecord> base;
    SimTruth truth;
    QaFeed qa;
};

// Argument 0: float only (no fixing attempt); 1: an attempt every epoch.
void BM_MainDdEpoch(benchmark::State& state) {
    ScopedUserEnv env;
    Run run("", 0x8C);
    if (!run.ok()) return state.SkipWithError(kNoSky);
    const bool attempt = state.range(0) != 0;
    int k = 0;
    int attempts = 0;
    const auto epoch = [&](bool timed) {
        HostEpochRecord r{};
        run.select(k, &r);
        const double t = run.host->engine().posFilterState.measEpoch[0].timing.time;
        for (int f = 0; f < 3; ++f) run.compute(f, t);
        RtkState& s = run.host->engine().posFilterWork.rtkMain;
        PosFilterConfig& c = run.host->engine().posFilterConfig;
        if (attempt)
            s.lastFixAttemptTime = 0.0;
        else
            c.modeFlags |= kModeRtkFloatOnly;
        if (timed) state.ResumeTiming();
        benchmark::DoNotOptimize(run.compute(3, t));
        if (timed) state.PauseTiming();
        if (s.lastFixAttemptTime == t) ++attempts;
        ++k;
    };
    for (int i = 0; i < 30; ++i) epoch(false);  // converge and fix
    for (auto _ : state) {
        state.PauseTiming();
        epoch(true);
        state.ResumeTiming();
    }
    state.counters["attempts"] = attempts;
    state.counters["fixed"] = run.host->engine().posFilterWork.rtkMain.fixed;
}
BENCHMARK(BM_MainDdEpoch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// All seven filters of a host epoch on the simulator's full GPS + GLONASS sky,
// the rover with its second antenna.
void BM_HostEpochSevenFilters(benchmark::State& state) {
    ScopedUserEnv env;
    const std::string glonass = env.dir().file("glonass.15g");
    if (!writeRtk2GlonassNavigation(glonass)) return state.SkipWithError("no GLONASS navigation");
    Run run(glonass, 0xFC, true);
    if (!run.ok()) return state.SkipWithError(kNoSky);
    int k = 0;
    // The fewest filters run, and run with status 0, in a timed epoch.
    int filters = kPosFilterFilterCount;
    int ok = kPosFilterFilterCount;
    for (int i = 0; i < 30; ++i) {
        HostEpochRecord r{};
        run.select(k++, &r);
        run.host->computeEpoch(&r);
    }
    for (auto _ : state) {
        state.PauseTiming();
        HostEpochRecord r{};
        run.select(k++, &r);
        state.ResumeTiming();
        run.host->computeEpoch(&r);
        state.PauseTiming();
        int ran = 0, good = 0;
        for (const HostFilterRecord& f : r.filter) {
            ran += f.entry != nullptr ? 1 : 0;
            good += f.entry != nullptr && f.status == 0 ? 1 : 0;
        }
        filters = std::min(filters, ran);
        ok = std::min(ok, good);
        state.ResumeTiming();
    }
    state.counters["satellites"] = run.rover->satCount;
    state.counters["filters"] = filters;
    state.counters["ok"] = ok;
}
// A fixed count of epochs before the simulated day ends, 900 s after the
// start (past it the GLONASS records end and epochs run no filter); a
// simulation restarted from its first epoch steps back in time and every
// filter fails.
BENCHMARK(BM_HostEpochSevenFilters)->Iterations(800)->Unit(benchmark::kMillisecond);

// A MAIN DD fixing attempt on the GPS + GLONASS sky whose float ambiguities
// are tied (tests/filters/rtk/rtk2_search_cap.h): the search stops at 1,000,000
// iterations. Timed: the attempt with its backup copy.
void BM_FixAttemptAtTheIterationLimit(benchmark::State& state) {
    ScopedUserEnv env;
    const std::string glonass = env.dir().file("glonass.15g");
    if (!writeRtk2GlonassNavigation(glonass)) return state.SkipWithError("no GLONASS navigation");
    Run run(glonass, 0x8C);
    if (!run.ok()) return state.SkipWithError(kNoSky);
    NavEngineContext& e = run.host->engine();
    for (int k = 0; k < 5; ++k) {  // float: every ambiguity takes part in the search
        HostEpochRecord r{};
        run.select(k, &r);
        e.posFilterConfig.modeFlags |= kModeRtkFloatOnly;
        run.host->computeEpoch(&r);
    }
    RtkState& s = e.posFilterWork.rtkMain;
    const int ambiguities = tieAmbiguities(s);
    auto tied = std::make_unique<RtkState>();
    rtk2AppInit(s.rtk2Mode, true, *tied);
    rtkStateCopy(*tied, s);
    int fixed = 0;
    for (auto _ : state) {
        fixed += fixAttempt(s, e.posFilterState, kGenKfMainDd, e.posFilterConfig.rtkNormLimit[0],
                            e.posFilterConfig.rtkAdopScale[0])
                     ? 1
                     : 0;
        state.PauseTiming();
        rtkStateCopy(s, *tied);
        state.ResumeTiming();
    }
    rtkStateFreeBuffers(*tied);
    state.counters["ambiguities"] = ambiguities;
    state.counters["fixed"] = fixed;
}
BENCHMARK(BM_FixAttemptAtTheIterationLimit)->Unit(benchmark::kMillisecond);

}  // namespace
