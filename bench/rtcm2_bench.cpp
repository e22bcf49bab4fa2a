// RTCM 2 and FKP codecs: FKP_decode of a linear GPS message with 12 blocks
// (budget 1 us), RTCM2_decode of a type 1 message with 18 corrections, a
// type 17 ephemeris and a type 21 message with 15 entries. RTCM 2 parser:
// RTCM2Parser_decode of a 33-word type 18 and type 19 message, unpacking
// included (budget 5 us each), and both through the parser and the message
// store of a decoding-driver state (budget 15 us). Variant: a type 44 with
// 12 entries through the variant parser and the store (budget 3 us).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/corrections/fkp_decoder.h"
#include "engine/corrections/rtcm2_codec.h"
#include "engine/corrections/rtcm2_parser.h"
#include "engine/driver/nav_store_dispatch.h"
#include "engine/driver/ppecompute.h"
#include "tests/corrections/rtcm2_message_builder.h"
#include "tests/corrections/rtcmv_message_builder.h"

namespace {

using namespace rtcm2test;

// The message is built once before the loop, so the timed part is the decoding alone. Each
// iteration decodes the same bytes into the same heap-held output.
void BM_FKP_decode_12_blocks(benchmark::State& state) {
    std::vector<FkpBlock> blocks;
    // The fields vary with i so that signed values occur: i = 0 gives 0, 0, 5, 0 for the last
    // four, and i = 11 gives -33, 187, -6, -11.
    for (int i = 0; i < 12; ++i)
        blocks.push_back({static_cast<unsigned>(i), 0, 1, 0, -3 * i, 17 * i, 5 - i, -i});
    // The first argument has 12 bits set, as many as there are blocks; keep the two in step when
    // changing the block count.
    const std::vector<std::uint8_t> bytes = fkpMessage(0x00FFF000u, blocks).bytes;
    const auto out = std::make_unique<FKP_LinearGps>();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            FKP_decode(nullptr, bytes.data(), static_cast<std::uint16_t>(bytes.size()), out.get()));
        // Makes the compiler treat the writes to the output as observed, so it can't drop them
        // although nothing reads the record.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FKP_decode_12_blocks);

// Shared timing loop of the type 1, 17 and 21 benchmarks. Callers may pass a temporary, since it
// lives until this call returns.
void decodeMessage(benchmark::State& state, const Message& m) {
    const auto out = std::make_unique<RTCM2_Record>();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            RTCM2_decode(nullptr, m.bytes.data(), static_cast<std::int32_t>(m.bytes.size()), out.get()));
        benchmark::ClobberMemory();
    }
    // Set after the loop, when the iteration count is final; the library turns the total into a
    // byte rate.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * m.bytes.size()));
}

void BM_RTCM2_decode_type1_18_corrections(benchmark::State& state) {
    std::vector<Dgnss> entries;
    // The cast comes before the multiplication because i is unsigned: -100 * i would wrap to a
    // large positive number. The last entry, i = 17, is {1, 1, 18, -1700, 3, 17}.
    for (unsigned i = 0; i < 18; ++i)
        entries.push_back({i % 2, i % 4, i + 1, -100 * static_cast<int>(i), 3, i});
    decodeMessage(state, corrections(1, entries));
}
BENCHMARK(BM_RTCM2_decode_type1_18_corrections);

void BM_RTCM2_decode_type17(benchmark::State& state) {
    Ephemeris e;
    e.week = 841;
    // Above 2147483647, so the value needs an unsigned 32-bit field.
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
    // Fields not set here keep the values the vector gave them. The last entry has satellite 15,
    // rangeFactor 0 and value -14000.
    for (unsigned i = 0; i < 15; ++i) {
        entries[i].satellite = i + 1;
        entries[i].rangeFactor = i % 2;
        entries[i].value = -1000 * static_cast<int>(i);
    }
    decodeMessage(state, rtk(21, 0, 1, 123456, entries));
}
BENCHMARK(BM_RTCM2_decode_type21_15_entries);

// 15 GPS entries (2 header words, the measurement word, 2 words each): 33 words.
Message rtk33Words(unsigned type) {
    std::vector<Rtk> entries(15);
    for (unsigned i = 0; i < 15; ++i) {
        entries[i].multiple = 1;
        entries[i].satellite = i + 1;
        entries[i].loss = 2;
        // Any type but 18 takes the second range. Values run from -27000000 to -27014000 or from
        // 1050000000 to 1050070000, both within a 32-bit int.
        entries[i].value =
            type == 18 ? -27000000 - 1000 * static_cast<int>(i) : 1050000000 + 5000 * static_cast<int>(i);
    }
    return rtk(type, 0, 0, 0, entries);
}

// Copies the words in their memory order, four bytes each, so 33 words give a frame of 132 bytes.
// The parsers get this form, while the codec benchmarks above pass the message's bytes member.
std::vector<std::uint8_t> frameOf(const Message& m) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(m.words.data());
    return std::vector<std::uint8_t>(b, b + 4 * m.words.size());
}

// The parser is initialised once and then reused with one message object, so setup and allocation
// stay out of the timing.
void parseMessage(benchmark::State& state, unsigned type) {
    const std::vector<std::uint8_t> frame = frameOf(rtk33Words(type));
    RTCM2Parser parser{};
    RTCM2Parser_init(&parser, 0);
    const auto message = std::make_unique<Kel::Nav::Message>();
    std::int32_t size = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(RTCM2Parser_decode(
            &parser.head, frame.data(), static_cast<std::int32_t>(frame.size()), message.get(), &size));
        benchmark::ClobberMemory();
    }
}
void BM_RTCM2Parser_decode_type18_33_words(benchmark::State& state) { parseMessage(state, 18); }
BENCHMARK(BM_RTCM2Parser_decode_type18_33_words);
void BM_RTCM2Parser_decode_type19_33_words(benchmark::State& state) { parseMessage(state, 19); }
BENCHMARK(BM_RTCM2Parser_decode_type19_33_words);

// Both messages of one epoch through slot 0 and the store, per iteration.
void BM_RTCM2Parser_and_store_types18_19(benchmark::State& state) {
    const std::vector<std::uint8_t> frames[2] = {frameOf(rtk33Words(18)), frameOf(rtk33Words(19))};
    PPEComputeState* driver = nullptr;
    // On failure the benchmark is marked as an error and left before the loop, so the engine is
    // never fetched from a state that was not set up.
    if (PPECompute_InitQBNBlockProcessing(-2e10, -2e10, 3, &driver) != kPPEComputeSuccess) {
        state.SkipWithError("no decoding-driver state");
        return;
    }
    NavEngineContext& engine = *PPECompute_getEngine(driver);
    // The loop variable is a reference, so this sets every bit of the array in the engine itself,
    // before the first frame is decoded.
    for (std::uint8_t& b : engine.diffCorrContext.settings.rtcm2State.enable) b = 0xFF;
    CorrParser* parser = engine.parserTable.parsers[0];
    std::int32_t size = 0;
    for (auto _ : state) {
        // Both frames decode into the same lastMessage, so each must be stored before the next
        // decode. A frame the parser rejects is not stored.
        for (const std::vector<std::uint8_t>& f : frames)
            if (parser->decode(parser, f.data(), static_cast<std::int32_t>(f.size()), &driver->lastMessage,
                               &size))
                store(345600000, 2000, -128, driver->storePosition, &driver->lastMessage, &engine.stores,
                      &engine, &driver->storeResult);
        benchmark::ClobberMemory();
    }
    // Two frames go through per iteration, so the item rate counts messages while the reported
    // time covers the pair.
    state.SetItemsProcessed(2 * state.iterations());
    PPECompute_FreeQBNBlockProcessing(&driver);
}
BENCHMARK(BM_RTCM2Parser_and_store_types18_19);

// A type 44 with 12 satellites (30 data words) through slot 1 and the store,
// into the correction sets.
void BM_RTCMV_parse_and_store_type44_12_entries(benchmark::State& state) {
    rtcm2test::MessageBuilder b = rtcmvtest::builder(44, -1, rtcmvtest::HeaderWords{0, 0x2A5, 1000});
    // Entries run from dx 0, dt 100 at i = 0 to dx -550, dt -120 at i = 11; dt passes zero at i =
    // 5, so both signs are covered.
    for (unsigned i = 0; i < 12; ++i) {
        rtcmvtest::WaCorrection e;
        e.iode = 10 + i;
        e.prn = i + 1;
        e.dx = -50 * static_cast<int>(i);
        e.dy = 7;
        e.dz = 300;
        e.sfc = i % 2;
        e.dt = 100 - 20 * static_cast<int>(i);
        put(b, e);
    }
    const std::vector<std::uint8_t> frame = frameOf(b.finish());
    PPEComputeState* driver = nullptr;
    if (PPECompute_InitQBNBlockProcessing(-2e10, -2e10, 3, &driver) != kPPEComputeSuccess) {
        state.SkipWithError("no decoding-driver state");
        return;
    }
    NavEngineContext& engine = *PPECompute_getEngine(driver);
    CorrParser* parser = engine.parserTable.parsers[1];
    std::int32_t size = 0;
    for (auto _ : state) {
        // The same frame and the same time are used in each iteration, so after the first one the
        // store receives a repeat.
        if (parser->decode(parser, frame.data(), static_cast<std::int32_t>(frame.size()),
                           &driver->lastMessage, &size))
            store(345600000, 2000, -128, driver->storePosition, &driver->lastMessage, &engine.stores, &engine,
                  &driver->storeResult);
        benchmark::ClobberMemory();
    }
    // Checks that the last store result equals the 12 entries built above, so a run that ends
    // otherwise is reported as an error. It must be read before the driver state is freed.
    if (driver->storeResult != 12) state.SkipWithError("the message was not stored");
    PPECompute_FreeQBNBlockProcessing(&driver);
}
BENCHMARK(BM_RTCMV_parse_and_store_type44_12_entries);

}  // namespace
