// SBAS decoding and the DO-229 queries: one SBAS message of each supported
// type through SatNav_SBASDecode (budget 1 us per message), and the five
// per-satellite DO-229 queries (getFastCorr, getLongTermCorr,
// evaluateFastCorr, evaluateLongTermCorr, evaluatedUDREAvl) together for one
// GPS satellite of a provider with a full set of data (budget 1 us).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/navdecode/do229_query.h"
#include "engine/navdecode/sbas_decoder.h"
#include "tests/navdecode/sbas_message_writer.h"

namespace {

using namespace sbastest;

constexpr std::uint8_t kPrn = 126;
constexpr std::uint32_t kT0 = 2100u * 604800u + 345600u;

// One message of every type the decoder turns into a payload.
std::vector<SatNavRawFrame> everyType() {
    std::vector<SatNavRawFrame> frames;
    for (const Message& m : oneOfEachType()) frames.push_back(frame(m, kT0, kPrn));
    return frames;
}

void BM_SbasDecodeOneMessage(benchmark::State& state) {
    const std::vector<SatNavRawFrame> frames = everyType();
    auto message = std::make_unique<Kel::Nav::Message>();
    std::size_t i = 0;
    for (auto _ : state) {
        std::int32_t length = 0;
        benchmark::DoNotOptimize(SatNav_SBASDecode(&frames[i], message.get(), &length));
        benchmark::DoNotOptimize(length);
        i = i + 1 == frames.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SbasDecodeOneMessage);

// A provider holding a mask, MT 7, MT 10, fast and long-term corrections,
// fed through the decoder and the store functions.
std::unique_ptr<DO229Store> filledStore() {
    std::unique_ptr<DO229Store> store(new DO229Store);
    std::memset(static_cast<void*>(store.get()), 0, sizeof *store);
    DO229_initStore(store.get());
    auto message = std::make_unique<Kel::Nav::Message>();
    auto put = [&](const Message& m, std::uint32_t t, bool (*fn)(DO229Store*, const std::uint8_t*)) {
        const SatNavRawFrame f = frame(m, t, kPrn);
        std::int32_t length = 0;
        if (SatNav_SBASDecode(&f, message.get(), &length)) fn(store.get(), message->payload);
    };
    unsigned ai[51];
    for (unsigned& a : ai) a = 5;
    const LongTermHalf code1{1, {{1, 11, 100, -100, 50, 20, 5, -5, 3, 2}, {}}, 1000, 1};
    put(prnMask(1, {5, 7, 9}), kT0, DO229_storePRNMask);
    put(degradation(2, 1, ai), kT0, DO229_storeDegradation);
    put(degradationFactors({250, 125, 625, 300, 375, 120, 500, 625, 200, 5, 125, 100, 10, 1, 1, 5}), kT0,
        DO229_storeDegradationFactors);
    put(longTerm(code1, code1), kT0 + 1, DO229_storeLongTermCorrections);
    for (unsigned k = 0; k < 10; ++k) {
        FastCorrections f;
        f.iodp = 1;
        f.iodf = k % 3;
        f.prc[0] = static_cast<int>(10 * k);
        f.udrei[0] = 4;
        put(fastCorrections(2, f), kT0 + 6 * k, DO229_storeFastCorrections);
    }
    return store;
}

void BM_Do229FiveQueriesOneSatellite(benchmark::State& state) {
    const std::unique_ptr<DO229Store> store = filledStore();
    const double t = kT0 + 56.5;
    for (auto _ : state) {
        DO229SatCorrection c{};
        DO229FastCorrSlot* slot = nullptr;
        DO229SatRecord* record = nullptr;
        float age = 0, prc = 0, rrc = 0, sigma2 = 0, clock = 0, clockRate = 0, epsLtc = 0;
        std::uint16_t iode = 0;
        double position[3], velocity[3];
        DO229_evaluatedUDREAvl(store.get(), kPrn, 5, t, false, &c);
        if (DO229_getFastCorr(store.get(), kPrn, 5, t, false, &slot, &age))
            DO229_evaluateFastCorr(slot, t, false, &c, &prc, &rrc, &sigma2);
        if (DO229_getLongTermCorr(store.get(), kPrn, 5, t, false, &iode, &record, &age))
            DO229_evaluateLongTermCorr(record, false, &c, false, t, position, velocity, &clock, &clockRate,
                                       &epsLtc);
        benchmark::DoNotOptimize(c);
        benchmark::DoNotOptimize(prc);
        benchmark::DoNotOptimize(position);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Do229FiveQueriesOneSatellite);

}  // namespace
