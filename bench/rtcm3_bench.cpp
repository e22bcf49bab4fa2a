// RTCM 3 codec: RTCM3_errorName (budget 50 ns) over codes of every kind
// (a field code, a DISABLED code, INVALID_MESSAGE, an unknown code);
// RTCM3_decode of a 1005, a 1033 and a 1013 frame with three announcements;
// one 1005 frame through the RTCM 3 parser (decode, identifier, size);
// RTCM3_decode of an MSM7 with 20 satellites and 2 signals (budget 3 us)
// and of a 1004 with 31 satellites (3 us), and that MSM7 through the
// parser (3.5 us).
// RTCM3_decode of a 1019, a 1020 and a 1045 (budget 1 us each) and of a 1017
// with 15 entries (budget 1.5 us).
// RTCM3_decode of a 1023 (budget 1.5 us); a 1021 through the RTCM 3 parser
// and the message store into the transformation store (budget 2 us).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/corrections/rtcm3_codec.h"
#include "engine/corrections/rtcm3_parser.h"
#include "tests/corrections/rtcm3_feeder.h"
#include "tests/corrections/rtcm3_network_writers.h"
#include "tests/corrections/rtcm3_observation_samples.h"
#include "tests/corrections/rtcm3_samples.h"
#include "tests/corrections/rtcm3_transformation_writers.h"

namespace {

void BM_RTCM3_errorName(benchmark::State& state) {
    const std::int32_t codes[] = {-115, -2001, -2084, -2086, -633, -1};
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(RTCM3_errorName(codes[i]));
        i = i + 1 == std::size(codes) ? 0 : i + 1;
    }
}
BENCHMARK(BM_RTCM3_errorName);

void decodeFrame(benchmark::State& state, const std::vector<std::uint8_t>& frame) {
    alignas(8) RTCM3_Record out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            RTCM3_decode(nullptr, frame.data(), static_cast<std::int32_t>(frame.size()), &out));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}

void BM_RTCM3_decode_1005(benchmark::State& state) {
    decodeFrame(state, rtcm3test::write1005(rtcm3test::exampleArp()).bytes);
}
BENCHMARK(BM_RTCM3_decode_1005);

void BM_RTCM3_decode_1033(benchmark::State& state) {
    decodeFrame(state, rtcm3test::write1033(rtcm3test::exampleDescriptors()).bytes);
}
BENCHMARK(BM_RTCM3_decode_1033);

void BM_RTCM3_decode_1013(benchmark::State& state) {
    decodeFrame(state, rtcm3test::write1013(rtcm3test::exampleSystem()).bytes);
}
BENCHMARK(BM_RTCM3_decode_1013);

// MSM7 (1077) with 20 satellites, signals 2 and 9, all 40 cells.
std::vector<std::uint8_t> msm7Frame() {
    rtcm3test::MsmMessage m = rtcm3test::msmExample(1077);
    m.satelliteMask = ~std::uint64_t{0} << 44;
    m.cellMask.assign(40, 1);
    m.satellites.assign(20, m.satellites[0]);
    m.cells.assign(40, m.cells[1]);
    return rtcm3test::writeMsm(m).bytes;
}

void BM_RTCM3_decode_MSM7_20x2(benchmark::State& state) { decodeFrame(state, msm7Frame()); }
BENCHMARK(BM_RTCM3_decode_MSM7_20x2);

void BM_RTCM3_decode_1004_31(benchmark::State& state) {
    rtcm3test::LegacyMessage m = rtcm3test::legacyExample(1004);
    m.satellites.resize(31, m.satellites[1]);
    decodeFrame(state, rtcm3test::writeLegacy(m).bytes);
}
BENCHMARK(BM_RTCM3_decode_1004_31);

// Ephemerides at the extremes of their fields; 1017 with 15 entries.
void decodeEphemeris(benchmark::State& state, unsigned number) {
    for (const rtcm3test::EphemerisMessage& m : rtcm3test::ephemerisMessages())
        if (m.number == number)
            decodeFrame(state, rtcm3test::writeEphemeris(m, rtcm3test::extremes(m.layout, true)).bytes);
}
void BM_RTCM3_decode_1019(benchmark::State& state) { decodeEphemeris(state, 1019); }
BENCHMARK(BM_RTCM3_decode_1019);
void BM_RTCM3_decode_1020(benchmark::State& state) { decodeEphemeris(state, 1020); }
BENCHMARK(BM_RTCM3_decode_1020);
void BM_RTCM3_decode_1045(benchmark::State& state) { decodeEphemeris(state, 1045); }
BENCHMARK(BM_RTCM3_decode_1045);

void BM_RTCM3_decode_1017_15(benchmark::State& state) {
    decodeFrame(state, rtcm3test::correctionsAt(1017, 15, true).bytes);
}
BENCHMARK(BM_RTCM3_decode_1017_15);

void BM_RTCM3_decode_1023(benchmark::State& state) {
    decodeFrame(state, rtcm3test::writeGrid(1023, rtcm3test::gridExtremes(1023, true)).bytes);
}
BENCHMARK(BM_RTCM3_decode_1023);

// A 1021 of the held system (two 8-character names) through slot 2 of the
// engine's parser table and `store`.
void BM_RTCM3_parseAndStore_1021(benchmark::State& state) {
    rtcm3test::Feeder feeder;
    const std::vector<std::uint8_t> frame =
        rtcm3test::writeTransformation(1021, "ITRF2014", "ETRS89xx",
                                       {{"SYSTEM_IDENTIFICATION_NUMBER", 7}, {"DX", -1000}, {"DS", 5}})
            .bytes;
    feeder.feed(frame);
    CorrParser* parser = feeder.engine().parserTable.parsers[rtcm3test::kRtcm3Slot];
    auto message = std::make_unique<Kel::Nav::Message>();
    PPEComputeState* s = feeder.state();
    std::int32_t size = 0;
    for (auto _ : state) {
        if (parser->decode(parser, frame.data(), static_cast<std::int32_t>(frame.size()), message.get(),
                           &size))
            store(rtcm3test::kKnownTime.towMs, rtcm3test::kKnownTime.week, 18, s->storePosition,
                  message.get(), &s->engine.stores, &s->engine, &s->storeResult);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RTCM3_parseAndStore_1021);

void parseFrame(benchmark::State& state, const std::vector<std::uint8_t>& frame) {
    RTCM3Parser parser{};
    RTCM3Parser_init(&parser);
    auto message = std::make_unique<Kel::Nav::Message>();
    std::int32_t size = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(parser.head.decode(
            &parser.head, frame.data(), static_cast<std::int32_t>(frame.size()), message.get(), &size));
        benchmark::ClobberMemory();
    }
}

void BM_RTCM3Parser_decode_1005(benchmark::State& state) {
    parseFrame(state, rtcm3test::write1005(rtcm3test::exampleArp()).bytes);
}
BENCHMARK(BM_RTCM3Parser_decode_1005);

void BM_RTCM3Parser_decode_MSM7_20x2(benchmark::State& state) { parseFrame(state, msm7Frame()); }
BENCHMARK(BM_RTCM3Parser_decode_MSM7_20x2);

}  // namespace
