// RTCM 2 and FKP codecs: FKP_decode of a linear GPS message with 12 blocks
// (budget 1 us), RTCM2_decode of a type 1 message with 18 corrections, a
// type 17 ephemeris and a type 21 message with 15 entries.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/corrections/fkp_decoder.h"
#include "engine/corrections/rtcm2_codec.h"
#include "tests/corrections/rtcm2_message_builder.h"

namespace {

using namespace rtcm2test;

void BM_FKP_decode_12_blocks(benchmark::State& state) {
    std::vector<FkpBlock> blocks;
    for (int i = 0; i < 12; ++i)
        blocks.push_back({static_cast<unsigned>(i), 0, 1, 0, -3 * i, 17 * i, 5 - i, -i});
    const std::vector<std::uint8_t> bytes = fkpMessage(0x00FFF000u, blocks).bytes;
    const auto out = std::make_unique<FKP_LinearGps>();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            FKP_decode(nullptr, bytes.data(), static_cast<std::uint16_t>(bytes.size()), out.get()));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FKP_decode_12_blocks);

void decodeMessage(benchmark::State& state, const Message& m) {
    const auto out = std::make_unique<RTCM2_Record>();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            RTCM2_decode(nullptr, m.bytes.data(), static_cast<std::int32_t>(m.bytes.size()), out.get()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * m.bytes.size()));
}

void BM_RTCM2_decode_type1_18_corrections(benchmark::State& state) {
    std::vector<Dgnss> entries;
    for (unsigned i = 0; i < 18; ++i)
        entries.push_back({i % 2, i % 4, i + 1, -100 * static_cast<int>(i), 3, i});
    decodeMessage(state, corrections(1, entries));
}
BENCHMARK(BM_RTCM2_decode_type1_18_corrections);

void BM_RTCM2_decode_type17(benchmark::State& state) {
    Ephemeris e;
    e.week = 841;
    e.sqrtA = 2702003320u;
    e.e = 40842204u;
    e.prn = 1;
    MessageBuilder b = builder(17);
    put(b, e);
    decodeMessage(state, b.finish());
}
BENCHMARK(BM_RTCM2_decode_type17);

void BM_RTCM2_decode_type21_15_entries(benchmark::State& state) {
    std::vector<Rtk> entries(15);
    for (unsigned i = 0; i < 15; ++i) {
        entries[i].satellite = i + 1;
        entries[i].rangeFactor = i % 2;
        entries[i].value = -1000 * static_cast<int>(i);
    }
    decodeMessage(state, rtk(21, 0, 1, 123456, entries));
}
BENCHMARK(BM_RTCM2_decode_type21_15_entries);

}  // namespace
