// Cost of the zero-difference measurement and time update on the work
// matrices: 30 code and Doppler rows plus the solve at 12 states (target
// 30 us), PPP rows of code, carrier and Doppler plus the solve at the 35
// states of the work matrices (target 300 us), and the covariance time
// update at 35 states (target 50 us). Inputs are rebuilt outside the timing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "engine/filters/common/pos_filter_init.h"
#include "engine/filters/zd/zd_covariance_store.h"
#include "engine/filters/zd/zd_measurement_update.h"
#include "engine/filters/zd/zd_time_update.h"

namespace {

struct Row {
    double los[3];
    double tropoMap;
    FilterMeas meas;
};

std::vector<Row> makeRows(int count, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<Row> rows(static_cast<std::size_t>(count));
    for (Row& r : rows) {
        double s = 0.0;
        for (double& l : r.los) {
            l = u(rng);
            s += l * l;
        }
        for (double& l : r.los) l /= std::sqrt(s);
        r.los[2] = std::fabs(r.los[2]) + 0.1;
        r.tropoMap = 1.0 + 3.0 * std::fabs(u(rng));
        r.meas = FilterMeas{};
        r.meas.codeRes.residual = 10.0 * u(rng);
        r.meas.phaseRes.residual = 0.1 * u(rng);
        r.meas.dopplerRes.residual = 0.1 * u(rng);
    }
    return rows;
}

void prepare(PosFilterWorkArea* w, int n) {
    Math_zeroMatrix(w->normal, n, n);
    Math_zeroVector(w->rhs, n);
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= n; ++j) w->predicted[i][j] = 0.0;
        w->predicted[i][i] = 100.0;
    }
}

// Times addRows(work) and the solve at n states; the matrices are prepared
// outside the timing.
template <class AddRows>
void rowsAndSolve(benchmark::State& st, int n, AddRows addRows) {
    auto w = std::make_unique<PosFilterWorkArea>();
    PosFilter_initWorkMatrices(w.get());
    bool ok = true;
    for (auto _ : st) {
        st.PauseTiming();
        prepare(w.get(), n);
        st.ResumeTiming();
        addRows(*w);
        std::uint8_t kfInit = 1;
        ok &= MeasUp_estimateStateCorrection(&kfInit, w->normal, w->predicted, w->scratch, w->rhs, n,
                                             w->covariance, w->correction);
        benchmark::DoNotOptimize(w->correction[1]);
    }
    if (!ok) st.SkipWithError("solve failed");
}

void BM_CodeDopplerRowsAndSolve12(benchmark::State& st) {
    const std::vector<Row> rows = makeRows(30, 1);
    const int n = 12;  // 8 basic states, 2 offsets, 2 base clocks
    rowsAndSolve(st, n, [&rows](PosFilterWorkArea& w) {
        int r = 0;
        for (const Row& row : rows) {
            ++r;
            MeasUp_addCodeDopplerObservation(row.los, 4.0, 0.01, true, true, 9 + r % 2, 11 + (r / 2) % 2,
                                             row.meas, w.normal, w.rhs, w.design, r);
        }
    });
}
BENCHMARK(BM_CodeDopplerRowsAndSolve12)->Unit(benchmark::kMicrosecond);

void BM_PppRowsAndSolve35(benchmark::State& st) {
    const int n = kPosFilterWorkStates;  // 9 states and 26 ambiguities
    const std::vector<Row> rows = makeRows(n - 9, 2);
    rowsAndSolve(st, n, [&rows](PosFilterWorkArea& w) {
        int r = 0;
        for (const Row& row : rows) {
            ++r;
            MeasUp_addPPPObservation(row.los, row.tropoMap, 4.0, 1e-4, 0.01, true, true, true, kZdNoState, 9,
                                     9, row.meas, w.normal, w.rhs, w.design, r);
        }
    });
}
BENCHMARK(BM_PppRowsAndSolve35)->Unit(benchmark::kMicrosecond);

void BM_KalmanTimeUpdate35(benchmark::State& st) {
    auto w = std::make_unique<PosFilterWorkArea>();
    PosFilter_initWorkMatrices(w.get());
    auto sol = std::make_unique<PosFilterSolution>();
    PosFilterConfig config{};
    config.dynamicsLevel = 2;
    for (PosFilterStateIndexTable& t : sol->stateIndex) {
        for (PosFilterOffsetIndex& o : t.offsets) o = {0xFF, 0xFFFF};
        for (PosFilterBaseClockIndex& b : t.baseClocks) b = {0xFF, -1};
    }
    // 8 basic states, 7 offsets, 10 base clocks, 10 further states.
    sol->nrStates = kPosFilterWorkStates;
    sol->tropoIndex = 255;
    for (int c = 0; c < kPosFilterOffsetIndices; ++c) {
        sol->stateIndex[0].offsets[c] = {1, static_cast<std::uint16_t>(9 + c)};
        sol->cov.offsetStored[c] = 1;
        sol->cov.offset[c][kZdCovOffsetFirst + c] = 10.0;
    }
    for (int k = 0; k < kPosFilterDgpsBases; ++k) sol->stateIndex[0].baseClocks[k] = {1, 16 + k};
    for (int i = 1; i <= 8; ++i) zdCov_basic(&sol->cov, i, i) = 1.0 + i;
    sol->cov.solType = 5;
    sol->interval = 1.0f;
    sol->moving = 1;
    for (auto _ : st) {
        zdKF_kalmanTimeUpdate(5, sol.get(), &config, w.get(), false);
        benchmark::DoNotOptimize(w->predicted[1][1]);
    }
}
BENCHMARK(BM_KalmanTimeUpdate35)->Unit(benchmark::kMicrosecond);

}  // namespace
