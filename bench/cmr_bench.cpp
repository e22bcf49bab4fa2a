// CMR codec, parser and store: CMR_decode of an observables frame of 12
// satellites with L2 data (budget 2 us); that frame, one epoch a second,
// through the parser of a decoding-driver state and the message store, each
// new epoch handing the previous one over for publication (budget 10 us per
// frame); and a complete 18-page CMR+ set (flags, description, location)
// through addCMRPlusPage via the parser's decode (budget 5 us per set).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/corrections/cmr_codec.h"
#include "engine/corrections/cmr_parser.h"
#include "engine/driver/nav_store_dispatch.h"
#include "engine/driver/ppecompute.h"
#include "tests/corrections/cmr_writer.h"
#include "tests/support/test_env.h"

namespace {

std::vector<std::uint8_t> twelveSatellitesWithL2(std::uint32_t epochMs = 200000) {
    cmrtest::Observables o;
    o.station = 7;
    o.epochMs = epochMs;
    for (int i = 0; i < 12; ++i) {
        cmrtest::Satellite s;
        s.prn = static_cast<std::uint8_t>(i + 1);
        s.pseudorange = static_cast<std::uint32_t>(2'000'000 + 123'457 * i);
        s.carrier = 1000 * i - 5000;
        s.snr = 10;
        s.l2 = cmrtest::L2Data{};
        s.l2->rangeMinusL1Cm = static_cast<std::int16_t>(i * 3);
        o.satellites.push_back(s);
    }
    return cmrtest::writeObservables(o).bytes;
}

void BM_CMR_decode_observables12L2(benchmark::State& state) {
    const auto frame = twelveSatellitesWithL2();
    auto out = std::make_unique<CMR_Record>();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            CMR_decode(nullptr, frame.data(), static_cast<std::int32_t>(frame.size()), out.get()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_CMR_decode_observables12L2);

// Epoch i is second i of a 240-s period; the rover time runs on 100 ms
// after it from a multiple of 240 s.
void BM_CMR_parseAndStore_observables12L2(benchmark::State& state) {
    constexpr int kEpochs = 240;
    constexpr std::uint64_t kStartMs = 2000ull * 604800000 + 345600000;
    constexpr std::uint64_t kWeekMs = 604800000;
    constexpr int kCmrSlot = 3;
    std::vector<std::vector<std::uint8_t>> frames;
    for (int i = 0; i < kEpochs; ++i)
        frames.push_back(twelveSatellitesWithL2(static_cast<std::uint32_t>(1000 * i)));
    kel::test::ScopedUserEnv env;
    PPEComputeState* driver = nullptr;
    if (PPECompute_InitQBNBlockProcessing(-2e10, -2e10, 3, &driver) != kPPEComputeSuccess) {
        state.SkipWithError("no driver state");
        return;
    }
    NavEngineContext* engine = PPECompute_getEngine(driver);
    CorrParser* parser = engine->parserTable.parsers[kCmrSlot];
    std::int32_t size = 0;
    std::uint64_t i = 0;
    std::uint32_t stored = 0;
    for (auto _ : state) {
        const auto& f = frames[i % kEpochs];
        const std::uint64_t rover = kStartMs + 1000 * i + 100;
        if (parser->decode(parser, f.data(), static_cast<std::int32_t>(f.size()), &driver->lastMessage,
                           &size))
            store(static_cast<std::uint32_t>(rover % kWeekMs), static_cast<std::uint16_t>(rover / kWeekMs),
                  18, driver->storePosition, &driver->lastMessage, &engine->stores, engine, &stored);
        if (stored != 12) state.SkipWithError("frame not stored");
        ++i;
        benchmark::ClobberMemory();
    }
    PPECompute_FreeQBNBlockProcessing(&driver);
}
BENCHMARK(BM_CMR_parseAndStore_observables12L2);

// Flags, two descriptions (long IDs of 47 and 0 characters) and the
// location: 126 bytes, 18 pages.
std::vector<std::vector<std::uint8_t>> eighteenPages() {
    cmrtest::PlusDescription desc{73, "BASE0001", "COGO-CODE", std::string(47, 'L')};
    cmrtest::PlusDescription shortDesc{26, "BASE0001", "COGO-CODE", ""};
    cmrtest::PlusLocation loc;
    loc.x = 4'027'894'000;
    loc.y = 307'046'000;
    loc.z = 4'919'474'000;
    std::vector<std::uint8_t> records =
        cmrtest::joinRecords({cmrtest::writePlusFlags({}), cmrtest::writePlusDescription(desc),
                              cmrtest::writePlusDescription(shortDesc), cmrtest::writePlusLocation(loc)});
    std::vector<std::vector<std::uint8_t>> frames;
    for (const cmrtest::Page& p : cmrtest::splitIntoPages(6, records))
        frames.push_back(cmrtest::writePage(p).bytes);
    return frames;
}

void BM_addCMRPlusPage_set18(benchmark::State& state) {
    const auto frames = eighteenPages();
    auto parser = std::make_unique<CMRParser>();
    CMRParser_init(parser.get());
    auto message = std::make_unique<Kel::Nav::Message>();
    std::int32_t size = 0;
    if (frames.size() != 18) state.SkipWithError("not 18 pages");
    for (auto _ : state) {
        bool produced = false;
        for (const auto& f : frames)
            produced = parser->head.decode(&parser->head, f.data(), static_cast<std::int32_t>(f.size()),
                                           message.get(), &size);
        if (!produced) state.SkipWithError("no location message");
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_addCMRPlusPage_set18);

}  // namespace
