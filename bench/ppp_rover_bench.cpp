// The PPP rover's part of a filter epoch: 10 GPS (L1 C/A + L2 P(Y), clock
// kind 3) and 8 GLONASS (L1 C/A + L2 C/A, clock kind 4) satellites, dual
// frequency, with their precise entries already anchored (the steady state
// between IODE changes): the clocks, residuals, variances and the normal
// equations of 18 rows. Each iteration starts from cleared clock records,
// as every new epoch does. Target: the whole PPP filter epoch within 5 ms.
// A run that takes anything from the heap (counting operator new) or
// changes the work-space arena's used bytes or high-water mark stops with
// an error.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/corrections/diffcorr_init.h"
#include "engine/corrections/rtcmv_records.h"
#include "engine/filters/ppp_rover.h"
#include "engine/filters/sol_type.h"
#include "engine/qbn/glo_nav_payloads.h"
#include "engine/qbn/nav_store_records.h"
#include "engine/runtime/stack_arena.h"
#include "tests/support/counting_new.h"

namespace {

constexpr double kTime = 1200000000.0;
constexpr double kC = 299792458.0;

struct Epoch {
    std::unique_ptr<PosFilterState> state = std::make_unique<PosFilterState>();
    std::unique_ptr<PosFilterOutput> output = std::make_unique<PosFilterOutput>();
    std::unique_ptr<PosFilterWorkArea> work = std::make_unique<PosFilterWorkArea>();
    std::unique_ptr<DiffCorrContext> diffCorr = std::make_unique<DiffCorrContext>();
    PosFilterConfig config{};
    std::vector<SatNavGPSEph> gps = std::vector<SatNavGPSEph>(10);
    std::vector<SatNavGLOEph> glo = std::vector<SatNavGLOEph>(8);
    std::vector<RTCMVEntry> entries = std::vector<RTCMVEntry>(18);
    PosFilterSolution* sol = &output->solution[4];
    FilterData* fd = &state->filterData[4];

    Epoch() {
        PosFilter_initWorkMatrices(work.get());
        work->output = output.get();
        output->diffCorr = diffCorr.get();
        config.zenithModel = 3;
        sol->solType = kSolTypePpp;
        sol->time = kTime;
        sol->interval = 1.0f;
        sol->llh[0] = 0.9;
        sol->llh[1] = 0.1;
        sol->llh[2] = 100.0;
        sol->tropoIndex = 9;
        sol->nrStates = 9;
        sol->systemOffset[CONSTELLATION_GLONASS] = 3.0;
        for (PosFilterOffsetIndex& o : sol->stateIndex[0].offsets) o = {0xFF, 0xFFFF};
        fd->solType = kSolTypePpp;
        for (int i = 0; i < 10; ++i) add(i + 1, i);
        for (int i = 0; i < 8; ++i) add(38 + i, 10 + i);
    }

    void add(int svid, int i) {
        const bool glonass = svid >= 38;
        const int k = glonass ? svid - 38 - 3 : 0;  // frequency numbers -3..4
        const double l1 = glonass ? kC / (1602e6 + k * 0.5625e6) : kC / 1575.42e6;
        const double l2 = glonass ? kC / (1246e6 + k * 0.4375e6) : kC / 1227.60e6;
        const void* eph = nullptr;
        if (glonass) {
            glo[i - 10] = SatNavGLOEph{};
            eph = &glo[i - 10];
        } else {
            gps[i] = SatNavGPSEph{};
            gps[i].kind = kListGPSLnav;
            gps[i].a_f0 = 1e-5;
            eph = &gps[i];
        }
        RTCMVEntry& c = entries[i];
        std::memset(&c, 0, sizeof c);
        c.clockState = glonass ? kPppClockGlonass : kPppClockGps;
        c.clockTime = kTime - 3.0;
        c.clockCorrection = 12.0;
        c.continuousOffset = 0.75;
        c.continuousIod = 30;
        c.timeOffset = 0.0f;
        c.secondTime = kTime - 30.0;
        for (int s = 0; s < 2; ++s) {
            c.codeBiasTime[s] = kTime - 10.0;
            c.phaseBiasTime[s] = kTime - 10.0;
            c.codeBias[s] = 0.3f;
        }
        PosFilterSatMeasEpoch& b = state->measEpoch[0].sat[i];
        b.svid = static_cast<std::uint8_t>(svid);
        b.constellation = glonass ? CONSTELLATION_GLONASS : CONSTELLATION_GPS;
        b.nrEph = 1;
        b.ephSet[0].eph = eph;
        b.ephSet[0].iode = 30;
        b.tropoCorr.valid = 1;
        b.sbasRangeTime = -2e10;
        b.pppCorr = &c;
        SatFilterData& s = state->satFilterData[i];
        s.svid = svid;
        const int second = glonass ? 3 : 2;
        const double elevation = 0.2 + 0.07 * i;
        auto fill = [&](SignalData& sig, int type, double lambda) {
            sig.present = 1;
            sig.usable = 1;
            sig.sigType = type;
            sig.wavelength = lambda;
            sig.wavelength2 = lambda * lambda;
            sig.code.value = 2.2e7 + 3.0;
            sig.phase.value = (2.2e7 + 1.0) / lambda;
            sig.phase.var = 1e-4f;
            sig.doppler.value = 10.0;
            sig.cn0 = 45.0f;
        };
        fill(s.sig[0], glonass ? 8 : 0, l1);
        fill(s.sig[second], glonass ? 11 : 2, l2);
        SatFilterGeometry& g = s.filterGeometry[4];
        g.txTime = kTime - 0.07;
        g.range = 2.2e7;
        g.elevation = elevation;
        g.sinElevation = std::sin(elevation);
        const double a = 0.9 * i;
        g.row[1] = std::cos(a) * std::cos(elevation);
        g.row[2] = std::sin(a) * std::cos(elevation);
        g.row[3] = std::sin(elevation);
        g.row[4] = -1.0;
        FilterMeas& m = fd->meas[i];
        m = FilterMeas{};
        m.satFilterSlot = m.satBlock = static_cast<std::uint8_t>(i);
        m.srcIdx = 13;
        m.codeUsed = m.phaseUsed = m.dopplerUsed = 1;
        m.rxIdx2 = 0xFF;
        m.svid = static_cast<std::uint8_t>(svid);
        m.constellation = b.constellation;
        m.sigType = glonass ? 8 : 0;
        m.measIdx = static_cast<std::uint16_t>(i);
        if (i > 0) {
            fd->meas[i - 1].next = &m;
            m.prev = &fd->meas[i - 1];
        } else {
            fd->measHead = &m;
        }
        ++fd->nrMeas;
        ++fd->usage.nrCode;
        ++fd->usage.nrPhase;
        ++fd->usage.nrDoppler;
        ++fd->usage.nrSats;
        ++state->measEpoch[0].nrSats;
    }

    void newEpoch() {
        for (int i = 0; i < 18; ++i)
            for (SatClockCorr& c : state->measEpoch[0].sat[i].clockCorr) c = SatClockCorr{};
    }
};

void BM_PppRoverGpsGlonassDualFrequency(benchmark::State& st) {
    Epoch e;
    std::int32_t rows = 0;
    std::int32_t status = 0;
    auto run = [&] {
        e.newEpoch();
        status = PosKF_determineErrorComputeResPPPRover(
            4, 0, nullptr, &e.config, &e.work->aux, e.fd, e.state->measEpoch, e.state->satFilterData,
            e.state->corrSource, &e.sol->reference, e.sol, e.sol, e.work->design, 0, 0, &rows, e.work->normal,
            e.work->rhs, e.state.get(), e.work.get(), e.sol, 0);
    };
    run();  // the first trace of the process sets up its filters
    KelStackArena* arena = kelstGetArena(0);
    const std::uint32_t used = arena != nullptr ? arena->used : 0;
    const std::uint32_t highWater = arena != nullptr ? arena->highWater : 0;
    const long allocations = kel::test::heapAllocations();
    for (auto _ : st) {
        run();
        benchmark::DoNotOptimize(e.work->rhs[1]);
    }
    if (kel::test::heapAllocations() != allocations) st.SkipWithError("heap allocation");
    if (arena != nullptr && (arena->used != used || arena->highWater != highWater))
        st.SkipWithError("arena changed");
    if (status != 0 || rows != 18) st.SkipWithError("rover failed");
    st.counters["rows"] = rows;
}
BENCHMARK(BM_PppRoverGpsGlonassDualFrequency)->Unit(benchmark::kMicrosecond);

}  // namespace
