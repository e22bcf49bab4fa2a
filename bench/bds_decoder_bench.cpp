// BeiDou decoder: one raw subframe through SatNav_BDSDecode (packing of the
// information bits, the D1 or D2 codec, the chain and the message; budget
// 2 us per subframe), cycling through D1 subframes 1-3 of a MEO satellite
// and the ten D2 subframe-1 pages of a GEO satellite at their broadcast
// times, each data set with a new toc every cycle.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/navdecode/bds_decoder.h"
#include "tests/navdecode/bds_frame_writer.h"
#include "tests/navdecode/nav_test_support.h"

namespace {

constexpr std::uint16_t kGpsWeek = 2256;
constexpr std::uint32_t kSow = 345600;

SatNavRawFrame rawFrame(const beidoutest::Frame& f, std::uint32_t sow, std::uint8_t svid) {
    SatNavRawFrame r{};
    bdstest::subframeWords(f, false, r.navBits);
    r.TOW = sow * 1000 + 14000;
    r.WNc = kGpsWeek;
    r.SVID = svid;
    r.frameKind = 14;
    r.crcPassed = 1;
    r.signalType = 28;
    return r;
}

void BM_BdsDecodeOneSubframe(benchmark::State& state) {
    // Two cycles with different tocs, so every cycle completes an ephemeris.
    std::vector<SatNavRawFrame> frames;
    for (unsigned cycle = 0; cycle < 2; ++cycle) {
        const std::uint32_t sow = kSow + 60 * cycle;
        frames.push_back(rawFrame(bdstest::d1Subframe1(sow, 43200 + cycle), sow, 171));
        frames.push_back(rawFrame(bdstest::d1Subframe2(sow + 6), sow + 6, 171));
        frames.push_back(rawFrame(bdstest::d1Subframe3(sow + 12), sow + 12, 171));
        for (unsigned n = 1; n <= 10; ++n)
            frames.push_back(rawFrame(bdstest::d2Page(n, sow + 3 * (n - 1)), sow + 3 * (n - 1), 163));
    }
    navtest::Engine eng;
    auto message = navtest::freshMessage();
    std::size_t i = 0;
    for (auto _ : state) {
        std::int32_t length = 0;
        benchmark::DoNotOptimize(SatNav_BDSDecode(eng.bdsState.get(), &frames[i], message.get(), &length));
        benchmark::DoNotOptimize(length);
        i = i + 1 == frames.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BdsDecodeOneSubframe);

}  // namespace
