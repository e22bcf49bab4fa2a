// Steps of the zero-difference filters.
// - Geometry preprocessing of MAIN SA with 12 GPS satellites through the
//   epoch host (satellite orbit and clock at transmission, line of sight,
//   masks, geometry matrix, dimension and DOP; each iteration a new epoch
//   time, so nothing is reused). Target: at most 50 us.
// - The satellite limit and the geometry subset on a set of 30 satellites
//   (reported; the set is rebuilt outside the timing).
// A run that takes anything from the heap (counting operator new) or
// changes the work-space arena's used bytes or high-water mark stops with
// an error.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "bench/sim_bench_support.h"
#include "engine/filters/common/data_admin.h"
#include "engine/filters/zd/meas_set_pruning.h"
#include "engine/filters/zd/zd_geometry.h"
#include "engine/runtime/gnss_constants.h"
#include "engine/settings/mib.h"
#include "engine/settings/settings_values.h"
#include "tests/filters/sim/epoch_feed.h"

namespace {

constexpr int kMainSa = 1;

void BM_PreprocessGeometryMainSa12Gps(benchmark::State& state) {
    kel::test::ScopedUserEnv env;
    // The first half hour of the day with 12 GPS satellites in view.
    kel::test::SimConfig sim;
    for (int h = 0; h < 48; ++h) {
        sim = kel::bench::benchRover(259200.0 + 1800.0 * h, 5.0);
        if (kel::bench::benchRoverEpoch(sim)->satCount >= 12) break;
    }
    const Xyz truth(sim.rover.xyz[0], sim.rover.xyz[1], sim.rover.xyz[2]);
    Llh llh;
    GT_convertXyzToLlh(&truth, &llh);
    kel::test::HostScenario scenario;
    scenario.settings = [] {
        Conf_resetToDefaults(mibRoot);
        pmMode = 2;
        pmRoverMode[0] = 0x80;
    };
    scenario.apriori = kel::test::HostApriori{llh.x, llh.y, llh.z};
    scenario.simulation = sim;
    kel::test::EpochHost host(scenario);
    if (!host.ok()) {
        state.SkipWithError("host");
        return;
    }
    auto rover = kel::bench::benchRoverEpoch(sim);
    if (rover->satCount > 12) rover->satCount = 12;
    kel::test::HostEpochRecord record{};
    host.selectEpoch(*rover, nullptr, &record);
    NavEngineContext& e = host.engine();
    PosFilterSolution& sol = e.posFilterOutput.solution[kMainSa];
    sol.solType = e.posFilterState.filterData[kMainSa].solType;
    e.posFilterConfig.elevationMask = 0.0f;
    e.posFilterConfig.activeElevationMask = 0.0f;
    double t = rover->wnc * 604800.0 + rover->tow / 1000.0;
    std::int32_t dims[2] = {1, 1};
    std::int32_t status = 0;
    const kel::bench::AllocationWatch watch;
    for (auto _ : state) {
        t += 1e-3;
        status =
            genKF_preprocessGeometryGNSSmeas(kMainSa, 0, &e.posFilterConfig, 0, t, false, true,
                                             &e.posFilterState, &sol, e.posFilterWork.normal, dims, nullptr);
        benchmark::DoNotOptimize(status);
    }
    watch.check(state);
    if (status != 0) state.SkipWithError("preprocessing failed");
    if (e.posFilterState.filterData[kMainSa].usage.nrSats != 12) state.SkipWithError("not 12 satellites");
    state.counters["satellites"] = e.posFilterState.filterData[kMainSa].usage.nrSats;
}
BENCHMARK(BM_PreprocessGeometryMainSa12Gps)->Unit(benchmark::kMicrosecond);

// A MAIN ZD set of 30 GPS L1 C/A satellites spread over the sky, eight of
// them weak; satellite limit 12 for the subset.
void buildSet(PosFilterState* s) {
    PosFilterMeasEpoch& ep = s->measEpoch[0];
    FilterData& fd = s->filterData[2];
    DA_clearFilterUsage(2, &ep, &fd.usage);
    ep.nrSats = 30;
    fd.rxIdx = 0;
    fd.solType = 3;
    fd.nrMeas = 0;
    fd.measHead = &fd.meas[0];
    fd.meas[0].prev = nullptr;
    FilterMeas* current = &fd.meas[0];
    for (int b = 0; b < 30; ++b) {
        PosFilterSatMeasEpoch& block = ep.sat[b];
        block.svid = static_cast<std::uint8_t>(b + 1);
        block.constellation = 0;
        for (SatFilterUsageSignal& sig : block.usage[2].sig) sig = SatFilterUsageSignal{};
        SatFilterData& sd = s->satFilterData[b];
        sd.sig[0].cn0 = b % 4 == 0 ? 30.0f + 0.1f * static_cast<float>(b) : 45.0f;
        sd.filterGeometry[2].elevation = 0.05 + 1.4 * ((b * 7) % 30) / 30.0;
        sd.filterGeometry[2].azimuth = std::fmod(b * 2.4, kTwoPi);
        FilterMeas* n = current;
        n->next = nullptr;
        n->measIdx = fd.nrMeas;
        n->rxIdx = 0;
        n->satBlock = static_cast<std::uint8_t>(b);
        n->satFilterSlot = static_cast<std::uint8_t>(b);
        n->sigIdx = 0;
        n->sigType = 0;
        n->svid = block.svid;
        n->constellation = 0;
        n->codeUsed = 1;
        n->phaseUsed = 0;
        n->dopplerUsed = 1;
        DA_increaseCounterSignalUsage(n, &block.usage[2], &fd.usage);
        ++fd.nrMeas;
        DA_appendMeasurement(&current);
    }
    DA_dropLastNode(&current);
    DA_countSignalUsage(&ep, 2, &fd);
    fd.usage.satLimit = 12;
}

template <bool (*Step)(PosFilterState*, int)>
void BM_SetStep30(benchmark::State& state) {
    auto s = std::make_unique<PosFilterState>();
    std::memset(static_cast<void*>(s.get()), 0, sizeof *s);
    buildSet(s.get());
    const kel::bench::AllocationWatch watch;
    bool removed = false;
    for (auto _ : state) {
        state.PauseTiming();
        buildSet(s.get());
        state.ResumeTiming();
        removed = Step(s.get(), 2);
        benchmark::DoNotOptimize(removed);
    }
    watch.check(state);
    if (!removed) state.SkipWithError("nothing removed");
    state.counters["satellitesLeft"] = s->filterData[2].usage.nrSats;
}
BENCHMARK(BM_SetStep30<genKF_limitSatelliteCount>)
    ->Name("BM_LimitSatelliteCount30")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetStep30<genKF_selectGeometrySubset>)
    ->Name("BM_SelectGeometrySubset30")
    ->Unit(benchmark::kMicrosecond);

}  // namespace
