// GPS navigation decoding: GPS_decode of one CNAV type 10 message (budget
// 1 us), one LNAV subframe through SatNav_GPSDecode (budget 1 us), and one
// day of GPSRawCA blocks of every satellite of brdc2800.15n through the
// decoding driver (target 3 us per block): subframes 1-3 of the data set in
// effect, subframes 4 and 5 cycling through their 25 pages (almanacs, page
// 18, the health pages), one subframe per satellite every 6 s.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "engine/driver/ppecompute.h"
#include "engine/navdecode/gps_cnav_codec.h"
#include "engine/navdecode/gps_nav_decoder.h"
#include "engine/settings/settings_values.h"
#include "tests/navdecode/gps_frame_writers.h"
#include "tests/support/test_env.h"

namespace {

// Builds GPS navigation messages from a broadcast ephemeris file and times their decoding at three
// levels: a single CNAV message, LNAV subframes given straight to the decoder, and a whole day of
// raw blocks sent through the driver. Records are grouped by satellite, and subframeAt turns them
// into the subframe due at a given second; both LNAV runs draw on it. Messages are prepared before
// the timed loops, and each run first checks that the file gave records.
constexpr std::uint32_t kDayStart = 259200;  // 2015-10-07 00:00, GPS week 1865
constexpr std::uint32_t kDayLength = 86400;
constexpr std::uint16_t kWeek = 1865;
// The body is 12 bytes of fields and ten 4-byte words. The driver run steps through the day by
// this fixed size, so each block must be exactly 60 bytes.
constexpr std::size_t kBlockSize = 8 + 52;  // GPSRawCA: header and body

// Read once, on first use, and kept until the program ends, so pointers to its records stay valid.
const navtest::RinexGpsFile& brdc() {
    static const navtest::RinexGpsFile file =
        navtest::readRinexGpsNav(kel::test::sharedData("rinex/brdc2800.15n"));
    return file;
}

// False, with the run stopped and the missing file named, when the broadcast
// file could not be read.
bool haveBroadcast(benchmark::State& state) {
    if (!brdc().records.empty()) return true;
    state.SkipWithError(("no GPS records read from " + kel::test::sharedData("rinex/brdc2800.15n")).c_str());
    return false;
}

// Records of each satellite in transmission order.
std::map<int, std::vector<const navtest::RinexGpsRecord*>> recordsBySatellite() {
    std::map<int, std::vector<const navtest::RinexGpsRecord*>> out;
    for (const auto& r : brdc().records) out[r.prn].push_back(&r);
    // subframeAt relies on this order; the stable sort keeps file order for records with equal
    // transmission times.
    for (auto& [prn, list] : out)
        std::stable_sort(list.begin(), list.end(), [](auto* a, auto* b) { return a->txTime < b->txTime; });
    return out;
}

// Almanac of a satellite derived from one of its ephemerides.
navtest::AlmanacRaw almanacOf(const navtest::RinexGpsRecord& r) {
    // Angles go from radians to semicircles, and the GPS almanac sends inclination as an offset
    // from 0.3 semicircles: 55 degrees is 0.3056, which leaves 0.0056.
    return {navtest::rawOf(r.e, -21),
            147,
            navtest::rawOf(r.i0 / navtest::kGpsPi - 0.3, -19),
            navtest::rawOf(r.omegaDot / navtest::kGpsPi, -38),
            0,
            navtest::rawOf(r.sqrtA, -11),
            navtest::rawOf(r.omega0 / navtest::kGpsPi, -23),
            navtest::rawOf(r.omega / navtest::kGpsPi, -23),
            navtest::rawOf(r.m0 / navtest::kGpsPi, -23),
            navtest::rawOf(r.af0, -20),
            navtest::rawOf(r.af1, -38)};
}

// The subframe a satellite sends at second t of the day's week.
navtest::LnavSubframe subframeAt(const std::vector<const navtest::RinexGpsRecord*>& records,
                                 const std::map<int, std::vector<const navtest::RinexGpsRecord*>>& all,
                                 std::uint32_t t) {
    // Takes the last record sent at or before t. Before the first transmission time the first
    // record stands in; the list must not be empty.
    const navtest::RinexGpsRecord* current = records.front();
    for (const auto* r : records)
        if (r->txTime <= t) current = r;
    // LNAV carries the count of the next subframe's start, hence the + 1: t = 259200 gives 43201.
    const std::uint32_t towCount = t / 6 + 1;
    const int subframe = static_cast<int>((t / 6) % 5) + 1;
    // Zero-based, and shared by the five subframes of a 30 s frame. The day starts at 259200 / 30
    // % 25 = 15, which is page 16, and the cycle repeats every 750 s.
    const int page = static_cast<int>((t / 30) % 25);  // pages 1-25 of subframes 4 and 5
    const navtest::LnavRaw x = navtest::lnavRawOf(*current);
    if (subframe == 1) return navtest::lnavSubframe1(x, towCount);
    if (subframe == 2) return navtest::lnavSubframe2(x, towCount);
    if (subframe == 3) return navtest::lnavSubframe3(x, towCount);
    if (subframe == 4) {
        if (page == 17)
            return navtest::lnavPage18({{16, 1, -2, -1}, {52, 2, -4, -1}, -5, -1, 99, 73, 17, 73, 7, 17},
                                       towCount);
        // Runs through satellites 25 to 32, eight pages at a time; page index 9 gives satellite
        // 26.
        const int sv = 25 + page % 8;
        const auto it = all.find(sv);
        if (page != 24 && it != all.end())
            return navtest::lnavAlmanacPage(4, sv, almanacOf(*it->second.front()), towCount);
        // Reached on the last page or when the satellite has no records: only the data ID and
        // satellite ID fields are set.
        navtest::LnavSubframe s = navtest::lnavFrame(towCount, 4);
        return s.put(61, 2, 1).put(63, 6, 63);
    }
    if (page == 24) {
        const std::uint8_t health[24] = {};
        return navtest::lnavPage51(147, 41, health, towCount);
    }
    // Page indexes 0 to 23 carry satellites 1 to 24. The almanac comes from the satellite's first
    // record whatever t is, so it stays the same all day while the ephemeris changes.
    const auto it = all.find(page + 1);
    navtest::LnavSubframe s = navtest::lnavFrame(towCount, 5);
    if (it == all.end()) return s.put(61, 2, 1).put(63, 6, page + 1);  // dummy almanac
    return navtest::lnavAlmanacPage(5, page + 1, almanacOf(*it->second.front()), towCount);
}

// Every GPSRawCA block of the day, in time order, one after the other.
const std::vector<std::uint8_t>& dayOfBlocks() {
    // Built on the first call and kept for later ones. With 32 satellites, 14400 steps of 6 s make
    // 460800 blocks, about 27.6 MB.
    static const std::vector<std::uint8_t> blocks = [] {
        std::vector<std::uint8_t> out;
        const auto all = recordsBySatellite();
        for (std::uint32_t t = kDayStart; t < kDayStart + kDayLength; t += 6) {
            for (const auto& [prn, records] : all) {
                const navtest::LnavSubframe s = subframeAt(records, all, t);
                const auto block = navtest::rawPageBlock(4017, t * 1000, kWeek,
                                                         static_cast<std::uint8_t>(prn), 0, s.words, 10);
                out.insert(out.end(), block.begin(), block.end());
            }
        }
        return out;
    }();
    return blocks;
}

void BM_GpsDecodeType10(benchmark::State& state) {
    if (!haveBroadcast(state)) return;
    const navtest::CnavRaw x = navtest::cnavRawOf(brdc().records.at(0));
    const navtest::CnavMessage m = navtest::cnavType10(x, kDayStart / 6);
    std::uint8_t bytes[72] = {};
    std::memcpy(bytes, m.bytes, sizeof m.bytes);
    GPSDecodedMessage out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(GPS_decode(nullptr, bytes, sizeof bytes, &out));
        benchmark::ClobberMemory();
    }
    // Looks at the last result only, outside the timed loop.
    if (out.header.kind != GPS_MESSAGE_TYPE_10) state.SkipWithError("not decoded");
}
BENCHMARK(BM_GpsDecodeType10);

void BM_LnavSubframeThroughGpsDecode(benchmark::State& state) {
    if (!haveBroadcast(state)) return;
    const auto all = recordsBySatellite();
    const auto& records = all.at(1);
    // The 14400 subframes are built ahead so that only decoding is timed. After the last one the
    // loop returns to the first, and the time steps back to the start of the day.
    std::vector<SatNavRawFrame> frames;
    for (std::uint32_t t = kDayStart; t < kDayStart + kDayLength; t += 6)
        frames.push_back(navtest::lnavRawFrame(1, t * 1000, kWeek, subframeAt(records, all, t)));
    navtest::Engine eng;
    auto message = std::make_unique<Kel::Nav::Message>();
    std::size_t i = 0;
    std::int64_t products = 0;
    for (auto _ : state) {
        const SatNavRawFrame& f = frames[i];
        if (++i == frames.size()) i = 0;
        std::uint32_t pending = 0;
        // One subframe can yield several messages, so the same frame is passed again until nothing
        // is pending.
        do {
            std::int32_t length = 0;
            products += SatNav_GPSDecode(eng.gpsState.get(), &f, message.get(), &length, &pending) ? 1 : 0;
        } while (pending != 0);
    }
    benchmark::DoNotOptimize(products);
    state.counters["messages"] = static_cast<double>(products);
}
BENCHMARK(BM_LnavSubframeThroughGpsDecode);

void BM_DayOfGpsRawCaThroughTheDriver(benchmark::State& state) {
    if (!haveBroadcast(state)) return;
    kel::test::ScopedUserEnv env;
    SdkHal_installTraceCallbacks();
    dbg_Init(nullptr, 1, 0, 256);
    std::memset(nuNavData, 0xFF, sizeof nuNavData);
    // Fetched before the loop, so building the day is not timed.
    const std::vector<std::uint8_t>& blocks = dayOfBlocks();
    const std::size_t count = blocks.size() / kBlockSize;
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration gets a new driver, set up and freed with the clock stopped, so no day
        // meets the stores of the one before.
        PPEComputeState* driver = nullptr;
        if (PPECompute_InitQBNBlockProcessing(-2e10, -2e10, 3, &driver) != kPPEComputeSuccess) {
            state.SkipWithError("driver initialisation failed");
            // SkipWithError does not leave the loop body by itself; without the break, blocks
            // would go to a driver that failed to start.
            break;
        }
        state.ResumeTiming();
        for (std::size_t i = 0; i < count; ++i)
            PPECompute_handleNavBlock(blocks.data() + i * kBlockSize, driver);
        state.PauseTiming();
        std::uint16_t iod = 0xFFFF;
        // Asks for an ephemeris at noon of the day, as proof that the blocks were really decoded.
        // This must come before the driver is freed, because the stores are reached through it.
        if (!SatNav_GetBestEphemeris(PPECompute_getNavStores(driver), 1, kWeek * 604800.0 + kDayStart + 43200,
                                     0xFFFFFFFFu, &iod, 0, nullptr, nullptr))
            state.SkipWithError("no ephemeris stored");
        PPECompute_FreeQBNBlockProcessing(&driver);
        state.ResumeTiming();
    }
    state.counters["blocks"] = static_cast<double>(count);
    // The inverted rate gives seconds per block: 460800 blocks in 1.3824 s show as 3 us.
    state.counters["per_block"] =
        benchmark::Counter(static_cast<double>(count),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DayOfGpsRawCaThroughTheDriver)->Unit(benchmark::kMillisecond);

}  // namespace
