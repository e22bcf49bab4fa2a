// Qbn streams on generated files (targets: counting, intervals and the time
// span at least 150 MB/s; the merge with navigation regeneration at least
// 50 MB/s; the ephemeris lookups of one epoch under 20 us; driver creation
// plus release per merge at most 50 ms):
// - countBlocks rebuilding the index and getBlockInterval of MeasEpoch on a
//   200 MB file of blocks of 140 bytes and up;
// - getTimeSpan on a 200 MB file whose only measurement block lies in its
//   middle, so each pass scans half of it;
// - a merge of a 1 Hz day of MeasEpoch with a day of navigation (GPS every
//   2 h, Galileo every 10 min, GLONASS every 30 min), regenerating the
//   ephemerides in front of the epochs;
// - one epoch's ephemeris lookups on the filled store, nothing to write;
// - a merge of two empty streams: driver creation and release.
// Files live in a temporary folder removed at exit.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/driver/ppecompute.h"
#include "engine/qbn/meas_encode.h"
#include "engine/qbn/qbn_finalize.h"
#include "engine/sdk/kelqbnstream.h"
#include "engine/sdk/kelsdk.h"
#include "engine/sdk/qbn_stream.h"
#include "engine/sdk/qbn_stream_player.h"
#include "engine/settings/settings_values.h"
#include "tests/navdecode/nav_test_support.h"
#include "tests/support/test_env.h"

namespace {

using Block = std::vector<std::uint8_t>;
constexpr std::size_t kFileBytes = 200u * 1000u * 1000u;
constexpr std::uint16_t kWeek = 2100;
constexpr std::uint32_t kDayStart = 3 * 86400;  // seconds of week

// An initialised SDK whose temporary folder is removed at exit.
struct Sdk {
    kel::test::TempDir dir;
    kel_handle_t handle{};
    Sdk() {
        setenv("TMP", dir.path().c_str(), 1);
        KELSDK_init(&handle);
    }
};
Sdk& sdk() {
    static Sdk s;
    return s;
}

// A stream reading the file in place.
kel_handle_t streamOf(const std::string& path) {
    kel_handle_t h{};
    if (KELQBNStream_create(sdk().handle, &h) != kQbnStreamSuccess ||
        KELQBNStream_loadFile(h, path.c_str(), 0) != kQbnStreamSuccess)
        std::abort();
    return h;
}

Kel::QbnStream& object(kel_handle_t h) {
    Kel::KelHandle access(h);
    return dynamic_cast<Kel::QbnStream&>(*access.get(KEL_HANDLE_QBN_STREAM));
}

// Writes blocks of the kinds in turn until the file holds kFileBytes.
struct Kind {
    std::uint16_t id;
    std::uint32_t length;
};
std::string generate(const std::string& name, const std::vector<Kind>& kinds, std::uint16_t middleId) {
    const std::string path = sdk().dir.file(name);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    std::vector<std::uint8_t> block(65536);
    std::size_t size = 0;
    std::uint32_t tow = 0;
    bool middleWritten = middleId == 0;
    for (std::size_t k = 0; size < kFileBytes; ++k) {
        Kind kind = kinds[k % kinds.size()];
        if (!middleWritten && size >= kFileBytes / 2) {
            kind = Kind{middleId, 1024};
            middleWritten = true;
        }
        for (std::uint32_t i = 14; i < kind.length; ++i) block[i] = static_cast<std::uint8_t>(i * 7 + k);
        const std::uint16_t length =
            QbnEncoder_finalizeTimedBlock(kind.id, kind.length, tow, kWeek, block.data());
        size += std::fwrite(block.data(), 1, length, f);
        tow += 250;
    }
    std::fclose(f);
    return path;
}

const std::string& mixedFile() {
    // MeasEpoch (revision 1), PVTCartesian, GPSNav, GALNav, PVTGeodetic.
    static const std::string path = generate("mixed.qbn",
                                             {{MEAS_EPOCH_BLOCK_ID, 1252},
                                              {QbnBlockNumber::PVTCartesian, 140},
                                              {QbnBlockNumber::GPSNav, 140},
                                              {QbnBlockNumber::GALNav, 152},
                                              {QbnBlockNumber::PVTGeodetic, 200}},
                                             0);
    return path;
}

const std::string& middleFile() {
    static const std::string path = generate("middle.qbn",
                                             {{QbnBlockNumber::PVTCartesian, 140},
                                              {QbnBlockNumber::GPSNav, 140},
                                              {QbnBlockNumber::GALNav, 152},
                                              {QbnBlockNumber::PVTGeodetic, 200}},
                                             MEAS_EPOCH_BLOCK_ID);
    return path;
}

void BM_CountBlocksRebuild(benchmark::State& state) {
    const kel_handle_t h = streamOf(mixedFile());
    Kel::QbnStream& stream = object(h);
    std::int32_t count = 0;
    for (auto _ : state) {
        stream.contentChanged();
        if (stream.getPlayer()->countBlocks(QbnBlockNumber::MeasEpoch, 1, &count) != kQbnStreamSuccess)
            state.SkipWithError("countBlocks");
    }
    state.counters["blocks"] = count;
    std::uint32_t size = 0;
    KELQBNStream_getSize(h, &size);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * size);
    KELQBNStream_close(h);
}
BENCHMARK(BM_CountBlocksRebuild)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_BlockInterval(benchmark::State& state) {
    const kel_handle_t h = streamOf(mixedFile());
    double interval = 0;
    for (auto _ : state) {
        if (KELQBNStream_getBlockInterval(h, QbnBlockNumber::MeasEpoch, &interval) != kQbnStreamSuccess)
            state.SkipWithError("interval");
    }
    state.counters["interval"] = interval;
    std::uint32_t size = 0;
    KELQBNStream_getSize(h, &size);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * size);
    KELQBNStream_close(h);
}
BENCHMARK(BM_BlockInterval)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_TimeSpanOfAMiddleEpoch(benchmark::State& state) {
    const kel_handle_t h = streamOf(middleFile());
    double start = 0;
    double end = 0;
    for (auto _ : state) {
        if (KELQBNStream_getTimeSpan(h, &start, &end) != kQbnStreamSuccess) state.SkipWithError("time span");
    }
    state.counters["sameEpoch"] = start == end;
    std::uint32_t size = 0;
    KELQBNStream_getSize(h, &size);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * size);
    KELQBNStream_close(h);
}
BENCHMARK(BM_TimeSpanOfAMiddleEpoch)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// ---------------------------------------------------------------------------
// Merge

Block gpsNav(std::uint8_t prn, std::uint32_t toe) {
    navtest::Block b(QbnBlockNumber::GPSNav, 132);
    b.time((toe - 7200) * 1000, kWeek).u8(6, prn).u16(8, kWeek % 1024).u16(14, toe / 7200 % 256);
    b.u8(16, toe / 7200 % 256).u8(17, toe / 7200 % 256).u32(24, toe).f64(60, 0.0123).f64(72, 5153.64);
    b.u32(80, toe).f64(100, 0.3071).u16(128, kWeek % 1024).u16(130, kWeek % 1024);
    return b.finish();
}

Block galNav(std::uint8_t svid, std::uint32_t toe) {
    navtest::Block b(QbnBlockNumber::GALNav, 144);
    b.time(toe * 1000, kWeek).u8(6, svid).u8(7, 2).f64(8, 5440.61).f64(24, 0.0004).f64(32, 0.3122);
    b.u32(92, toe).u32(96, toe).u16(116, kWeek).u16(118, kWeek).u16(120, toe / 600 % 1024).u16(122, 0x0011);
    return b.finish();
}

Block gloNav(std::uint8_t slot, std::uint32_t toe) {
    navtest::Block b(QbnBlockNumber::GLONav, 88);
    b.time((toe - 60) * 1000, kWeek).u8(6, slot).u8(7, 8).f64(8, 25500.0).f32(36, 3.6f).u32(68, toe);
    b.u16(72, kWeek % 1024).u8(74, 30).u16(78, (toe + 10800 - 18) % 86400 / 60 / 15 * 15).u16(84, 100);
    return b.finish();
}

std::string writeBlocks(const std::string& name, const std::vector<Block>& blocks, std::size_t* size) {
    const std::string path = sdk().dir.file(name);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    *size = 0;
    for (const Block& b : blocks) *size += std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
    return path;
}

struct MergeDay {
    std::string navigation;
    std::string epochs;
    std::size_t bytes = 0;
    Block noonEpoch;

    MergeDay() {
        std::memset(nuNavData, 0xFF, sizeof nuNavData);
        std::vector<Block> nav;
        for (std::uint32_t s = kDayStart; s < kDayStart + 86400; s += 600) {
            if (s % 7200 == 0)
                for (std::uint8_t prn = 1; prn <= 32; ++prn) nav.push_back(gpsNav(prn, s + 7200));
            for (std::uint8_t svid = 71; svid <= 96; ++svid) nav.push_back(galNav(svid, s));
            if (s % 1800 == 0)
                for (std::uint8_t slot = 38; slot <= 61; ++slot) nav.push_back(gloNav(slot, s + 918));
        }
        std::size_t navBytes = 0;
        navigation = writeBlocks("nav.qbn", nav, &navBytes);

        // 30 satellites with two signals each.
        auto record = std::make_unique<MeasEpochRecord>();
        std::memset(record.get(), 0, sizeof *record);
        record->satCount = 30;
        for (int i = 0; i < 30; ++i) {
            SatMeasRecord& sat = record->sats[i];
            const bool gps = i < 15;
            sat.svid = static_cast<std::uint8_t>(gps ? 1 + i : 71 + i - 15);
            sat.channel = static_cast<std::uint8_t>(i);
            const std::uint8_t types[2] = {static_cast<std::uint8_t>(gps ? 0 : 17),
                                           static_cast<std::uint8_t>(gps ? 3 : 20)};
            for (int k = 0; k < 2; ++k) {
                SignalMeasRecord& s = sat.signals[k];
                s.signalType = types[k];
                s.flags = MEAS_FLAG_PRESENT;
                s.pseudorange = 21.0e6 + 1000.0 * i + k;
                s.carrierPhase = s.pseudorange / 0.19;
                s.doppler = 1200.0f;
                s.cn0 = 45.0f;
                s.lockTime = 60000;
            }
        }
        std::vector<Block> obs;
        Block out(MEAS_EPOCH_BLOCK_MAX_LENGTH);
        for (std::uint32_t s = kDayStart; s < kDayStart + 86400; ++s) {
            const std::uint16_t length = QbnEncoder_measEpoch(record.get(), s * 1000, kWeek, out.data());
            obs.emplace_back(out.begin(), out.begin() + length);
        }
        noonEpoch = obs[43200];
        std::size_t obsBytes = 0;
        epochs = writeBlocks("obs.qbn", obs, &obsBytes);
        bytes = navBytes + obsBytes;
    }
};
MergeDay& mergeDay() {
    static MergeDay day;
    return day;
}

void BM_MergeDayWithRegeneration(benchmark::State& state) {
    MergeDay& day = mergeDay();
    const kel_handle_t nav = streamOf(day.navigation);
    const kel_handle_t obs = streamOf(day.epochs);
    std::uint32_t outputSize = 0;
    for (auto _ : state) {
        state.PauseTiming();
        kel_handle_t out{};
        KELQBNStream_create(sdk().handle, &out);
        state.ResumeTiming();
        if (KELQBNStream_merge(nav, obs, 0x1000000, 0x1000000, out) != kQbnStreamSuccess)
            state.SkipWithError("merge");
        state.PauseTiming();
        KELQBNStream_getSize(out, &outputSize);
        KELQBNStream_close(out);
        state.ResumeTiming();
    }
    state.counters["outputMB"] = outputSize / 1e6;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * day.bytes));
    KELQBNStream_close(nav);
    KELQBNStream_close(obs);
}
BENCHMARK(BM_MergeDayWithRegeneration)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_EphemerisLookupsOfOneEpoch(benchmark::State& state) {
    MergeDay& day = mergeDay();
    const kel_handle_t nav = streamOf(day.navigation);
    kel_handle_t out{};
    KELQBNStream_create(sdk().handle, &out);
    PPEComputeState* driver = nullptr;
    PPECompute_InitQBNBlockProcessing(-2e10, -2e10, 3, &driver);
    Kel::QbnStreamPlayer* player = object(nav).getPlayer();
    player->decodeNavigationBlocks(driver);
    auto last = std::make_unique<Kel::QbnMergeEmitted>();
    std::memset(last.get(), 0, sizeof *last);
    // The first call writes the ephemerides; later ones only look them up.
    player->emitDecodedEphemerides(object(out), day.noonEpoch.data(), *last, driver);
    std::uint32_t written = 0;
    KELQBNStream_getSize(out, &written);
    for (auto _ : state) {
        if (player->emitDecodedEphemerides(object(out), day.noonEpoch.data(), *last, driver) !=
            kQbnStreamSuccess)
            state.SkipWithError("lookups");
    }
    std::uint32_t after = 0;
    KELQBNStream_getSize(out, &after);
    state.counters["firstCallBytes"] = written;
    state.counters["laterBytes"] = after - written;
    PPECompute_FreeQBNBlockProcessing(&driver);
    KELQBNStream_close(out);
    KELQBNStream_close(nav);
}
BENCHMARK(BM_EphemerisLookupsOfOneEpoch)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_MergeOfEmptyStreams(benchmark::State& state) {
    kel_handle_t a{};
    kel_handle_t b{};
    kel_handle_t out{};
    KELQBNStream_create(sdk().handle, &a);
    KELQBNStream_create(sdk().handle, &b);
    KELQBNStream_create(sdk().handle, &out);
    for (auto _ : state) {
        if (KELQBNStream_merge(a, b, 0x1000000, 0x1000000, out) != kQbnStreamSuccess)
            state.SkipWithError("merge");
    }
    KELQBNStream_close(a);
    KELQBNStream_close(b);
    KELQBNStream_close(out);
}
BENCHMARK(BM_MergeOfEmptyStreams)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
