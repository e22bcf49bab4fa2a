// Cost of the UD Kalman steps at the size of an RTK filter: n = 96 states
// (8 leading states, 5 + 6 blocks of 8), M = 40 measurements in groups of
// 8, 16 and 16, skip vectors with a few deficient states. Targets:
// kalmanUDLThorntonF <= 0.5 ms, kalmanUDLThornton with G <= 2 ms,
// kalmanUDLBierman <= 0.5 ms; the others are reported. Each iteration
// starts from the same inputs (restored outside the timing).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "engine/runtime/kel_kalman.h"
#include "engine/runtime/stack_arena.h"
#include "tests/support/kel_objects.h"

using namespace Kel::Nav;
using kel::test::Guarded;
using kel::test::makeSkip;
using kel::test::TestEstimate;
using kel::test::TestMatrix;
using kel::test::TestVector;
using kel::test::Use;

namespace {

constexpr int kStates = 96;
constexpr int kMeasurements = 40;
constexpr int kNoise = 48;  // leading states and the first block group

BlockParam rtkShape() {
    BlockParam bp{};
    bp.leadStates = 8;
    bp.blockWidth = 8;
    bp.firstBlockCount = 5;
    bp.secondBlockCount = 6;
    bp.measBlockCount = 5;
    bp.groupCount = 3;
    bp.groupBlocks[0] = 1;
    bp.groupBlocks[1] = 2;
    bp.groupBlocks[2] = 2;
    return bp;
}

void randomArray(TestMatrix& t, std::mt19937& rng, double scale) {
    std::uniform_real_distribution<double> u(-scale, scale);
    for (int i = 0; i < t.m.rows; ++i)
        for (int j = 0; j < t.m.cols; ++j) t.at(i, j) = static_cast<float>(u(rng));
}

// Saved payloads of buffers, put back before each iteration.
class Snapshot {
public:
    void add(Guarded& g) { items_.push_back({&g, g.payload()}); }
    void restore() const {
        for (const Item& item : items_) item.buffer->load(item.saved);
    }

private:
    struct Item {
        Guarded* buffer;
        std::vector<float> saved;
    };
    std::vector<Item> items_;
};

// Everything one step needs, with the arena set up.
struct Setup {
    Setup()
        : bp(rtkShape()),
          rng(2101),
          e(kStates, true),
          Uq(kNoise, kNoise, kMatrixUnitUpper),
          Dq(kNoise),
          UqG(kNoise, kNoise, kMatrixUnitUpper),
          Phi(kStates, kStates),
          G(kNoise, kStates),
          H(kStates, kMeasurements),
          Ru(kMeasurements, kMeasurements, kMatrixUnitUpper),
          Rd(kMeasurements),
          z(kMeasurements),
          y(kStates),
          t(kMeasurements),
          P(kStates, kStates),
          Pd(kStates) {
        kelstInit(kelstGetArena(0), static_cast<std::uint32_t>(arena.size()), arena.data());
        std::vector<Use> use(kStates, Use::Used);
        for (int i = 0; i < 5; ++i) use[48 + 8 * i] = Use::Deficient;  // block references
        e.use = use;
        e.attach();
        e.randomize(rng, 0.1);
        noiseSkip = makeSkip(std::vector<Use>(kNoise, Use::Used), true);
        gStates = e.skip;
        measSkip = makeSkip(std::vector<Use>(kMeasurements, Use::Used), true);
        randomArray(Uq, rng, 0.3);
        randomArray(UqG, rng, 0.3);
        for (int i = 0; i < kNoise; ++i) {
            Dq[i] = 0.1f;
            Uq.at(i, i) = UqG.at(i, i) = 1.0f;
            for (int j = i + 1; j < kNoise; ++j) {
                Uq.at(i, j) = 0.0f;   // held as its transpose: lower triangle
                UqG.at(j, i) = 0.0f;  // held as itself: upper triangle
            }
        }
        matrixAttachSkipVectors(&UqG.m, noiseSkip.data(), noiseSkip.data());
        randomArray(Phi, rng, 0.05);
        for (int i = 0; i < kStates; ++i) Phi.at(i, i) = 1.0f;
        randomArray(G, rng, 1.0);
        matrixAttachSkipVectors(&G.m, noiseSkip.data(), gStates.data());
        randomArray(H, rng, 1.0);
        matrixAttachSkipVectors(&H.m, e.skip.data(), measSkip.data());
        for (int i = 0; i < kMeasurements; ++i) {
            Rd[i] = 0.5f;
            z[i] = 0.1f * static_cast<float>(i % 7);
            for (int j = 0; j < kMeasurements; ++j) Ru.at(i, j) = i == j ? 1.0f : 0.0f;
        }
        for (int g = 0, start = 0; g < 3; start += 8 * bp.groupBlocks[g++])
            for (int j = start; j < start + 8 * bp.groupBlocks[g]; ++j)
                for (int i = start; i < j; ++i) Ru.at(i, j) = 0.2f;
        matrixAttachSkipVectors(&Ru.m, measSkip.data(), measSkip.data());
        vectorAttachSkipVector(&Rd.v, measSkip.data());
        vectorAttachSkipVector(&z.v, measSkip.data());
        meas.value = z.v;
        meas.DQ = Rd.v;
        meas.UQ = Ru.m;
        meas.skipBack = measSkip.data();
        P.fill(e.covariance());
        pSkip = makeSkip(use, true);
        matrixAttachSkipVectors(&P.m, pSkip.data(), pSkip.data());
        for (Guarded* g : {&e.U.buffer, &e.D.buffer, &e.x.buffer, &Uq.buffer, &UqG.buffer, &Dq.buffer,
                           &Phi.buffer, &G.buffer, &H.buffer, &Ru.buffer, &Rd.buffer, &z.buffer, &P.buffer})
            snapshot.add(*g);
        skips = {e.skip, measSkip, pSkip, gStates, noiseSkip};
        descriptors = {e.est, meas, Phi.m, G.m, H.m, Uq.m, UqG.m, P.m};
    }
    // Inputs back as they were built.
    void restore() {
        snapshot.restore();
        // In place: the descriptors point into these arrays.
        std::copy(skips.state.begin(), skips.state.end(), e.skip.begin());
        std::copy(skips.meas.begin(), skips.meas.end(), measSkip.begin());
        std::copy(skips.p.begin(), skips.p.end(), pSkip.begin());
        std::copy(skips.g.begin(), skips.g.end(), gStates.begin());
        std::copy(skips.noise.begin(), skips.noise.end(), noiseSkip.begin());
        e.est = descriptors.est;
        meas = descriptors.meas;
        Phi.m = descriptors.phi;
        G.m = descriptors.g;
        H.m = descriptors.h;
        Uq.m = descriptors.uq;
        UqG.m = descriptors.uqG;
        P.m = descriptors.p;
        Dq.v.skip = nullptr;
    }

    BlockParam bp;
    std::mt19937 rng;
    std::vector<std::uint8_t> arena = std::vector<std::uint8_t>(1 << 20);
    TestEstimate e;
    TestMatrix Uq;
    TestVector Dq;
    TestMatrix UqG;
    TestMatrix Phi;
    TestMatrix G;
    TestMatrix H;
    TestMatrix Ru;
    TestVector Rd;
    TestVector z;
    TestVector y;
    TestVector t;
    TestMatrix P;
    TestVector Pd;
    std::vector<int> noiseSkip;
    std::vector<int> gStates;
    std::vector<int> measSkip;
    std::vector<int> pSkip;
    Estimate meas{};
    Snapshot snapshot;
    struct {
        std::vector<int> state, meas, p, g, noise;
    } skips;
    struct {
        Estimate est, meas;
        KelMatrix phi, g, h, uq, uqG, p;
    } descriptors;
};

template <class Step>
void runStep(benchmark::State& state, Step step) {
    Setup s;
    for (auto _ : state) {
        state.PauseTiming();
        s.restore();
        state.ResumeTiming();
        step(s);
        benchmark::ClobberMemory();
    }
}

void BM_ThorntonF(benchmark::State& state) {
    runStep(state, [](Setup& s) {
        kalmanUDLThorntonF(&s.e.est.UQ, &s.e.est.DQ, &s.Uq.m, &s.Dq.v, &s.Phi.m, nullptr, &s.e.est, &s.bp, 4);
    });
}
BENCHMARK(BM_ThorntonF)->Unit(benchmark::kMicrosecond);

void BM_ThorntonWithG(benchmark::State& state) {
    runStep(state, [](Setup& s) {
        kalmanUDLThornton(&s.e.est.UQ, &s.e.est.DQ, &s.UqG.m, &s.Dq.v, &s.Phi.m, &s.G.m, &s.e.est, &s.y.v);
    });
}
BENCHMARK(BM_ThorntonWithG)->Unit(benchmark::kMicrosecond);

void BM_Bierman(benchmark::State& state) {
    runStep(state, [](Setup& s) {
        kalmanUDLBierman(&s.e.est.UQ, &s.e.est.DQ, &s.H.m, &s.e.est.value, &s.Ru.m, &s.Rd.v, &s.z.v);
    });
}
BENCHMARK(BM_Bierman)->Unit(benchmark::kMicrosecond);

void BM_BiermanH(benchmark::State& state) {
    runStep(state, [](Setup& s) {
        kalmanUDLBiermanH(&s.e.est.UQ, &s.e.est.DQ, &s.H.m, &s.e.est.value, &s.Ru.m, &s.Rd.v, &s.z.v, &s.bp,
                          4);
    });
}
BENCHMARK(BM_BiermanH)->Unit(benchmark::kMicrosecond);

void BM_ComputeDiagQv(benchmark::State& state) {
    runStep(state, [](Setup& s) {
        skipBackReverse(s.e.skip.data(), kStates);
        skipBackReverse(s.measSkip.data(), kMeasurements);
        kalmanComputeDiagQv(&s.e.est, &s.meas, &s.H.m);
    });
}
BENCHMARK(BM_ComputeDiagQv)->Unit(benchmark::kMicrosecond);

void BM_UDLDecomposition(benchmark::State& state) {
    runStep(state, [](Setup& s) { matrixUDLDecomposition(&s.P.m, &s.Pd.v); });
}
BENCHMARK(BM_UDLDecomposition)->Unit(benchmark::kMicrosecond);

}  // namespace
