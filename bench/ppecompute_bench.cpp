// Decoding driver: creation plus release of a driver state with the filters'
// start-up (budget 10 ms; the start-up's arena high-water mark is reported
// against the 1,904,640-byte arena),
// and one day of navigation blocks fed through a state in time order
// (GPS ephemerides every 2 h, Galileo every 10 min, GLONASS every 30 min,
// two SBAS GEOs paging every second with a type 9 message once a minute).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/driver/ppecompute.h"
#include "engine/qbn/qbn_block_numbers.h"
#include "engine/runtime/stack_arena.h"
#include "engine/settings/settings_values.h"
#include "tests/navdecode/nav_test_support.h"

namespace {

constexpr std::uint16_t kWeek = 2100;
using Block = std::vector<std::uint8_t>;
using Builder = navtest::Block;

Block gpsNav(std::uint8_t prn, std::uint32_t toe) {
    Builder b(QbnBlockNumber::GPSNav, 132);
    b.put<std::uint32_t>(0, (toe - 7200) * 1000).put<std::uint16_t>(4, kWeek).put<std::uint8_t>(6, prn);
    b.put<std::uint16_t>(8, kWeek % 1024).put<std::uint16_t>(14, static_cast<std::uint16_t>(toe / 7200));
    b.put<std::uint8_t>(16, static_cast<std::uint8_t>(toe / 7200))
        .put<std::uint8_t>(17, static_cast<std::uint8_t>(toe / 7200));
    b.put<std::uint32_t>(24, toe)
        .put<double>(60, 0.0123)
        .put<double>(72, 5153.64)
        .put<std::uint32_t>(80, toe);
    b.put<double>(100, 0.3071).put<std::uint16_t>(128, kWeek % 1024).put<std::uint16_t>(130, kWeek % 1024);
    return b.finish();
}

Block galNav(std::uint8_t svid, std::uint32_t toe) {
    Builder b(QbnBlockNumber::GALNav, 144);
    b.put<std::uint32_t>(0, toe * 1000)
        .put<std::uint16_t>(4, kWeek)
        .put<std::uint8_t>(6, svid)
        .put<std::uint8_t>(7, 2);
    b.put<double>(8, 5440.61).put<double>(24, 0.0004).put<double>(32, 0.3122).put<std::uint32_t>(92, toe);
    b.put<std::uint32_t>(96, toe).put<std::uint16_t>(116, kWeek).put<std::uint16_t>(118, kWeek);
    b.put<std::uint16_t>(120, static_cast<std::uint16_t>(toe / 600 % 1024)).put<std::uint16_t>(122, 0x0011);
    return b.finish();
}

Block gloNav(std::uint8_t slot, std::uint32_t toe) {
    Builder b(QbnBlockNumber::GLONav, 88);
    b.put<std::uint32_t>(0, (toe - 60) * 1000).put<std::uint16_t>(4, kWeek).put<std::uint8_t>(6, slot);
    b.put<std::uint8_t>(7, 8).put<double>(8, 25500.0).put<float>(36, 3.6f).put<std::uint32_t>(68, toe);
    b.put<std::uint16_t>(72, kWeek % 1024).put<std::uint8_t>(74, 30);
    b.put<std::uint16_t>(78, static_cast<std::uint16_t>((toe + 10800 - 18) % 86400 / 60 / 15 * 15));
    b.put<std::uint16_t>(84, 100);
    return b.finish();
}

Block geoRawL1(std::uint8_t prn, std::uint32_t second) {
    Builder b(QbnBlockNumber::GEORawL1, 44);
    const std::uint32_t type = second % 60 == 0 ? 9 : 2;
    b.put<std::uint32_t>(0, second * 1000).put<std::uint16_t>(4, kWeek).put<std::uint8_t>(6, prn);
    b.put<std::uint8_t>(7, 1).put<std::uint8_t>(9, 24).put<std::uint8_t>(11, 1);
    std::uint32_t w[8] = {};
    auto bits = [&w](unsigned first, unsigned len, std::int64_t v) { navtest::putBits(w, first, len, v); };
    // RTCA DO-229 message: preamble, type, then for type 9 IODN, t0 (16 s), URA, XG, aGf0.
    bits(0, 8, 0x9A);
    bits(8, 6, type);
    if (type == 9) {
        bits(14, 8, second / 60 % 256);
        bits(22, 13, second % 86400 / 16);
        bits(35, 4, 1);
        bits(39, 30, 100000000);
        bits(206, 12, 5);  // aGf0
    }
    for (int i = 0; i < 8; ++i) b.put<std::uint32_t>(12 + 4 * i, w[i]);
    return b.finish();
}

std::vector<Block> dayOfBlocks() {
    std::vector<Block> blocks;
    const std::uint32_t dayStart = 3 * 86400;
    for (std::uint32_t s = dayStart; s < dayStart + 86400; ++s) {
        if (s % 7200 == 0)
            for (std::uint8_t prn = 1; prn <= 32; ++prn) blocks.push_back(gpsNav(prn, s + 7200));
        if (s % 600 == 0)
            for (std::uint8_t svid = 71; svid <= 106; ++svid) blocks.push_back(galNav(svid, s));
        if (s % 1800 == 0)
            for (std::uint8_t slot = 38; slot <= 61; ++slot) blocks.push_back(gloNav(slot, s + 918));
        blocks.push_back(geoRawL1(123, s));
        blocks.push_back(geoRawL1(136, s));
    }
    return blocks;
}

void BM_CreateAndFree(benchmark::State& st) {
    for (auto _ : st) {
        PPEComputeState* state = nullptr;
        if (PPECompute_InitQBNBlockProcessing(-2e10, -2e10, 3, &state) != kPPEComputeSuccess)
            st.SkipWithError("init");
        PPECompute_FreeQBNBlockProcessing(&state);
    }
    const KelStackArena* arena = kelstGetArena(0);
    st.counters["arenaHighWater"] = static_cast<double>(arena->highWater);
    st.counters["arenaCapacity"] = static_cast<double>(arena->capacity);
}
BENCHMARK(BM_CreateAndFree)->Unit(benchmark::kMillisecond);

void BM_FeedOneDayOfNavigationBlocks(benchmark::State& st) {
    std::memset(nuNavData, 0xFF, sizeof nuNavData);
    const std::vector<Block> blocks = dayOfBlocks();
    PPEComputeState* state = nullptr;
    for (auto _ : st) {
        st.PauseTiming();
        PPECompute_InitQBNBlockProcessing(-2e10, -2e10, 3, &state);
        st.ResumeTiming();
        for (const Block& b : blocks) benchmark::DoNotOptimize(PPECompute_handleNavBlock(b.data(), state));
        st.PauseTiming();
        // Satellites with an ephemeris at noon: a check that the blocks were decoded.
        int withEphemeris = 0;
        for (int svid : {1, 16, 32, 71, 90, 106, 38, 50, 123, 136}) {
            std::uint16_t iod = 0xFFFF;
            const bool got = SatNav_GetBestEphemeris(
                PPECompute_getNavStores(state), static_cast<std::uint8_t>(svid),
                kWeek * 604800.0 + 3 * 86400 + 43200, 0xFFFFFFFFu, &iod, 0, nullptr, nullptr);
            withEphemeris += got;
        }
        st.counters["sampledWithEphemeris"] = withEphemeris;
        PPECompute_FreeQBNBlockProcessing(&state);
        st.ResumeTiming();
    }
    st.counters["blocks"] = static_cast<double>(blocks.size());
    st.counters["blocks/s"] =
        benchmark::Counter(static_cast<double>(blocks.size()) * st.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FeedOneDayOfNavigationBlocks)->Unit(benchmark::kMillisecond);

}  // namespace
