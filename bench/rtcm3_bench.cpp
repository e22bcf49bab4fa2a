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
// That MSM7 and that 1004 through the parser and the message store of a
// decoding-driver state, into the reference-station epoch (10 us each).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/corrections/rtcm3_codec.h"
#include "engine/corrections/rtcm3_parser.h"
#include "engine/driver/nav_store_dispatch.h"
#include "engine/driver/ppecompute.h"
#include "tests/corrections/rtcm3_feeder.h"
#include "tests/corrections/rtcm3_network_writers.h"
#include "tests/corrections/rtcm3_observation_samples.h"
#include "tests/corrections/rtcm3_samples.h"
#include "tests/corrections/rtcm3_transformation_writers.h"
#include "tests/support/test_env.h"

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
    NavEngineContext* engine = &feeder.engine();
    std::int32_t size = 0;
    for (auto _ : state) {
        if (parser->decode(parser, frame.data(), static_cast<std::int32_t>(frame.size()), message.get(),
                           &size))
            store(rtcm3test::kKnownTime.towMs, rtcm3test::kKnownTime.week, 18, s->storePosition,
                  message.get(), &engine->stores, engine, &s->storeResult);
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

// Frames through slot 2 of the parser table and `store`, as a feeder hands
// them over: one frame per epoch (the epochs 1 s apart), each ending the
// epoch before it, with the rover at the frame's time.
constexpr int kEpochs = 64;
constexpr std::uint32_t kFirstEpochMs = 345618000;

void parseAndStore(benchmark::State& st, const std::vector<std::vector<std::uint8_t>>& frames) {
    kel::test::ScopedUserEnv env;
    PPEComputeState* state = nullptr;
    if (PPECompute_InitQBNBlockProcessing(-2e10, -2e10, 3, &state) != kPPEComputeSuccess) {
        st.SkipWithError("init");
        return;
    }
    NavEngineContext& engine = *PPECompute_getEngine(state);
    CorrParser* parser = engine.parserTable.parsers[2];
    std::int32_t size = 0;
    std::uint32_t stored = 0;
    std::size_t i = 0;
    for (auto _ : st) {
        const std::vector<std::uint8_t>& frame = frames[i];
        if (parser->decode(parser, frame.data(), static_cast<std::int32_t>(frame.size()), &state->lastMessage,
                           &size))
            store(kFirstEpochMs + static_cast<std::uint32_t>(i) * 1000u, 2000, 18, state->storePosition,
                  &state->lastMessage, &engine.stores, &engine, &state->storeResult);
        stored = state->storeResult;
        i = i + 1 == frames.size() ? 0 : i + 1;
        benchmark::ClobberMemory();
    }
    st.counters["satellitesStored"] = stored;
    PPECompute_FreeQBNBlockProcessing(&state);
}

void BM_RTCM3_parseAndStore_MSM7_20x2(benchmark::State& st) {
    std::vector<std::vector<std::uint8_t>> frames;
    for (int k = 0; k < kEpochs; ++k) {
        rtcm3test::MsmMessage m = rtcm3test::msmExample(1077);
        m.satelliteMask = ~std::uint64_t{0} << 44;
        m.cellMask.assign(40, 1);
        m.satellites.assign(20, m.satellites[0]);
        m.cells.assign(40, m.cells[1]);
        m.epoch = kFirstEpochMs + static_cast<unsigned>(k) * 1000u;
        m.multiple = 0;
        frames.push_back(rtcm3test::writeMsm(m).bytes);
    }
    parseAndStore(st, frames);
}
BENCHMARK(BM_RTCM3_parseAndStore_MSM7_20x2);

void BM_RTCM3_parseAndStore_1004_31(benchmark::State& st) {
    std::vector<std::vector<std::uint8_t>> frames;
    for (int k = 0; k < kEpochs; ++k) {
        rtcm3test::LegacyMessage m = rtcm3test::legacyExample(1004);
        m.satellites.resize(31, m.satellites[1]);
        for (std::size_t i = 0; i < m.satellites.size(); ++i)
            m.satellites[i].id = static_cast<unsigned>(i + 1);  // 31 distinct GPS satellites
        m.epoch = kFirstEpochMs + static_cast<unsigned>(k) * 1000u;
        m.sync = 0;
        frames.push_back(rtcm3test::writeLegacy(m).bytes);
    }
    parseAndStore(st, frames);
}
BENCHMARK(BM_RTCM3_parseAndStore_1004_31);

}  // namespace
