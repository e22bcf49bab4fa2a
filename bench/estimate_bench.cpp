// Cost of the estimate operations at the size of the RTK2 filter's main
// double-difference state: 200 states, all used, in the block shape of that
// state (8 leading states, 8 + 8 blocks of 12), 40 measurement rows in the
// shape's groups. Targets: update, shaped prediction and residual covariance
// with the diagonal at most 5 ms each. Each iteration starts from the same
// inputs (restored outside the timing); an operation that leaves the arena's
// "used" changed or fails stops the benchmark with an error.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/filters/common/estimate.h"
#include "engine/filters/common/pos_filter_init.h"
#include "engine/runtime/stack_arena.h"
#include "tests/support/kel_objects.h"

using namespace Kel::Nav;
using kel::test::Guarded;
using kel::test::TestEstimate;
using kel::test::TestMatrix;
using kel::test::TestVector;

namespace {

constexpr int kStates = kel::test::kMainDdStates;
constexpr int kRows = 40;

void randomArray(TestMatrix& t, std::mt19937& rng, double scale) {
    std::uniform_real_distribution<double> u(-scale, scale);
    for (int i = 0; i < t.m.rows; ++i)
        for (int j = 0; j < t.m.cols; ++j) t.at(i, j) = static_cast<float>(u(rng));
}

struct Setup {
    Setup()
        : shape(kel::test::mainDdShapeParams()),
          noiseStates(shape.blockParam.leadStates +
                      shape.blockParam.blockWidth * shape.blockParam.firstBlockCount),
          rng(4961),
          e(kStates, true),
          Uq(noiseStates, noiseStates, kMatrixUnitUpper),
          Dq(noiseStates),
          Phi(kStates, kStates),
          H(kStates, kRows),
          Ru(kRows, kRows, kMatrixUnitUpper),
          Rd(kRows),
          z(kRows),
          measSkip(kel::test::makeSkip(kel::test::allUsed(kRows), true)) {
        kelstInit(kelstGetArena(0), static_cast<std::uint32_t>(arena.size()), arena.data());
        e.randomize(rng, 0.1);
        const BlockParam& bp = shape.blockParam;
        const int w = bp.blockWidth;
        // Process noise held as its transpose (lower triangle), D 0.1.
        randomArray(Uq, rng, 0.3);
        for (int i = 0; i < noiseStates; ++i) {
            Dq[i] = 0.1f;
            Uq.at(i, i) = 1.0f;
            for (int j = i + 1; j < noiseStates; ++j) Uq.at(i, j) = 0.0f;
        }
        // Transition held as its transpose: upper triangular over the leading
        // states, diagonal over the first block group, the identity beyond.
        for (int i = 0; i < kStates; ++i) {
            for (int j = 0; j < kStates; ++j) Phi.at(i, j) = 0.0f;
            Phi.at(i, i) = i < noiseStates ? 0.99f : 1.0f;
            if (i < bp.leadStates)
                for (int j = i + 1; j < bp.leadStates; ++j) Phi.at(j, i) = 0.01f * static_cast<float>(j - i);
        }
        // Design: leading states in full, one coefficient per state block and
        // measurement block on the block diagonals.
        randomArray(H, rng, 1.0);
        std::uniform_real_distribution<double> coefficient(0.5, 1.5);
        for (int sb = 0; sb < bp.firstBlockCount + bp.secondBlockCount; ++sb)
            for (int mb = 0; mb * w < kRows; ++mb) {
                const float c = static_cast<float>(coefficient(rng));
                for (int k = 0; k < w && mb * w + k < kRows; ++k)
                    H.at(bp.leadStates + sb * w + k, mb * w + k) = c;
            }
        matrixAttachSkipVectors(&H.m, e.skip.data(), measSkip.data());
        // R: unit factor correlated within the shape's groups, D 0.5.
        for (int i = 0; i < kRows; ++i) {
            Rd[i] = 0.5f;
            z[i] = 0.1f * static_cast<float>(i % 7);
            for (int j = 0; j < kRows; ++j) Ru.at(i, j) = i == j ? 1.0f : 0.0f;
        }
        for (int g = 0, start = 0; g < bp.groupCount && start < kRows; start += w * bp.groupBlocks[g++])
            for (int j = start; j < std::min(start + w * bp.groupBlocks[g], kRows); ++j)
                for (int i = start; i < j; ++i) Ru.at(i, j) = 0.2f;
        matrixAttachSkipVectors(&Ru.m, measSkip.data(), measSkip.data());
        vectorAttachSkipVector(&Rd.v, measSkip.data());
        vectorAttachSkipVector(&z.v, measSkip.data());
        meas.value = z.v;
        meas.DQ = Rd.v;
        meas.UQ = Ru.m;
        meas.skipBack = measSkip.data();
        noise.UQ = Uq.m;
        noise.DQ = Dq.v;
        for (Guarded* g : {&e.U.buffer, &e.D.buffer, &e.x.buffer, &Uq.buffer, &Dq.buffer, &Phi.buffer,
                           &H.buffer, &Ru.buffer, &Rd.buffer, &z.buffer})
            saved.push_back(g->payload());
        savedSkips = {e.skip, measSkip};
        savedEst = e.est;
        savedMeas = meas;
        savedNoise = noise;
        savedPhi = Phi.m;
        savedH = H.m;
    }
    void restore() {
        int k = 0;
        for (Guarded* g : {&e.U.buffer, &e.D.buffer, &e.x.buffer, &Uq.buffer, &Dq.buffer, &Phi.buffer,
                           &H.buffer, &Ru.buffer, &Rd.buffer, &z.buffer})
            g->load(saved[k++]);
        std::copy(savedSkips[0].begin(), savedSkips[0].end(), e.skip.begin());
        std::copy(savedSkips[1].begin(), savedSkips[1].end(), measSkip.begin());
        e.est = savedEst;
        meas = savedMeas;
        noise = savedNoise;
        Phi.m = savedPhi;
        H.m = savedH;
    }

    ShapeParams shape;
    int noiseStates;
    std::mt19937 rng;
    std::vector<std::uint8_t> arena = std::vector<std::uint8_t>(kPosFilterArenaBytes);
    TestEstimate e;
    TestMatrix Uq;
    TestVector Dq;
    TestMatrix Phi;
    TestMatrix H;
    TestMatrix Ru;
    TestVector Rd;
    TestVector z;
    std::vector<int> measSkip;
    Estimate meas{};
    Estimate noise{};
    std::vector<std::vector<float>> saved;
    std::vector<std::vector<int>> savedSkips;
    Estimate savedEst{};
    Estimate savedMeas{};
    Estimate savedNoise{};
    KelMatrix savedPhi{};
    KelMatrix savedH{};
};

template <class Step>
void runStep(benchmark::State& state, Step step) {
    Setup s;
    const std::uint32_t used = kelstGetArena(0)->used;
    for (auto _ : state) {
        state.PauseTiming();
        s.restore();
        state.ResumeTiming();
        const bool ok = step(s);
        benchmark::ClobberMemory();
        if (!ok || kelstGetArena(0)->used != used) {
            state.SkipWithError("failed or left arena space taken");
            break;
        }
    }
}

void BM_EstimateUpdate(benchmark::State& state) {
    runStep(state, [](Setup& s) {
        s.H.m.transposed = 1;
        return kalmanUpdate_udcov(&s.e.est, &s.meas, &s.H.m, &s.shape);
    });
}
BENCHMARK(BM_EstimateUpdate)->Unit(benchmark::kMicrosecond);

void BM_EstimateShapedPredict(benchmark::State& state) {
    runStep(state,
            [](Setup& s) { return kalmanPredict_udcov(&s.e.est, &s.noise, &s.Phi.m, nullptr, &s.shape); });
}
BENCHMARK(BM_EstimateShapedPredict)->Unit(benchmark::kMicrosecond);

void BM_EstimateResidualCov(benchmark::State& state) {
    runStep(state, [](Setup& s) {
        kalmanResidualCov_udcov(&s.e.est, &s.meas, &s.H.m, &s.shape, true);
        return true;
    });
}
BENCHMARK(BM_EstimateResidualCov)->Unit(benchmark::kMicrosecond);

}  // namespace
