// Cost of the two storage steps of an epoch (storeRoverMeasurements and
// storeBaseMeasurements, with the clearing of the per-epoch caches of every
// block and slot they fill) for a rover and a base of 30 dual-frequency
// satellites (18 GPS L1 C/A + L2C, 12 GLONASS L1 + L2 C/A). Target: at most
// 100 us for both. A run that takes anything from the heap (counting
// operator new) or changes the work-space arena's used bytes or high-water
// mark stops with an error.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/corrections/base_station.h"
#include "engine/filters/select/meas_storage.h"
#include "engine/runtime/stack_arena.h"
#include "engine/settings/settings_values.h"
#include "tests/support/counting_new.h"

namespace {

// Times the storing of one hand-built rover epoch and one base epoch into a common filter state.
// The fixture's constructor fills both epochs, so the loop repeats the same store call on the same
// objects. An untimed first call and readings of the heap and arena counters come before the loop.
// The comparisons after it turn a changed counter, or an epoch with the wrong number of
// satellites, into an error.
constexpr int kSatellites = 30;
constexpr int kGps = 18;

struct StorageFixture {
    StorageFixture()
        : state(std::make_unique<PosFilterState>()),
          record(std::make_unique<MeasEpochRecord>()),
          base(std::make_unique<BaseStation>()),
          config(std::make_unique<PosFilterConfig>()) {
        // Both tables are globals, so the all-ones setting stays in place after the fixture is
        // gone.
        std::memset(suSatellite, 0xFF, sizeof suSatellite);
        std::memset(nuPVT, 0xFF, sizeof nuPVT);
        std::memset(static_cast<void*>(state.get()), 0, sizeof *state);
        std::memset(static_cast<void*>(record.get()), 0, sizeof *record);
        std::memset(static_cast<void*>(base.get()), 0, sizeof *base);
        std::memset(static_cast<void*>(config.get()), 0, sizeof *config);
        record->tow = 345600000;
        record->wnc = 2000;
        record->timeStatus = 2;
        record->dopplerVarFactor = 163.0f;
        record->satCount = kSatellites;
        base->stationId = 1;
        base->corrType = kCorrTypeRtcm3;
        base->quarterCycle = 1;
        BaseMeasSet& set = base->epoch;
        set.valid = 1;
        // Rover time is in milliseconds of the week, base time in seconds counted through the
        // weeks: 2000 * 604800 + 345600 = 1209945600 s is the same instant as 345600000 ms of week
        // 2000.
        set.time = 2000 * 604800.0 + 345600.0;
        set.satCount = kSatellites;
        for (int k = 0; k < kSatellites; ++k) {
            const bool gps = k < kGps;
            // k 0 to 17 give GPS svid 1 to 18; k 18 to 29 give GLONASS svid 38 to 49 with
            // frequency codes 1 to 12. For example, k = 20 becomes svid 40 with code 3.
            const std::uint8_t svid = static_cast<std::uint8_t>(gps ? 1 + k : 38 + (k - kGps));
            const std::uint8_t freqCode = gps ? 0 : static_cast<std::uint8_t>(1 + (k - kGps));
            const std::uint8_t types[2] = {static_cast<std::uint8_t>(gps ? 0 : 8),
                                           static_cast<std::uint8_t>(gps ? 3 : 11)};
            SatMeasRecord& s = record->sats[k];
            s.svid = svid;
            s.channel = static_cast<std::uint8_t>(k);
            s.gloFreqCode = freqCode;
            BaseSatMeas& b = set.sats[k];
            b.svid = svid;
            b.freqNr = freqCode;
            // The zeroed memory would read as signal type 0, which the GPS satellites here use for
            // their first signal, so the slots left unused need an explicit NONE.
            for (BaseSignalMeas& m : b.signals) m.signalType = SIGNAL_TYPE_NONE;
            for (int j = 0; j < 2; ++j) {
                SignalMeasRecord& m = s.signals[j];
                m.pseudorange = 2.1e7 + 1000.0 * k;
                m.carrierPhase = 1.1e8 + 5000.0 * k;
                m.doppler = -1000.0f;
                m.cn0 = 45.0f;
                m.lockTime = 60000;
                m.signalType = types[j];
                m.flags = MEAS_FLAG_PRESENT;
                m.codeVariance = 0.25f;
                m.carrierVariance = 1e-4f;
                BaseSignalMeas& bm = b.signals[j];
                bm.pseudorange = m.pseudorange + 10.0;
                bm.phase = m.carrierPhase + 50.0;
                bm.cn0 = 47.0f;
                bm.signalType = types[j];
                bm.flags = kBaseSignalPseudorange | kBaseSignalPhase;
                bm.rangeSigma = 0.25f;
                bm.phaseSigma = 1e-5f;
                bm.cycleAdjust = j;
            }
        }
    }

    // The rover goes first: both steps share one slot counter, which restarts at 0 on each call,
    // so the base step starts from the value the rover step leaves. The state and the presence
    // record are not cleared between calls.
    void store() {
        std::int32_t slotCounter = 0;
        storeRoverMeasurements(config.get(), record.get(), &state->measEpoch[0], state->satFilterData,
                               &slotCounter, &presence);
        storeBaseMeasurements(config.get(), base.get(), &state->measEpoch[1], state->satFilterData,
                              &slotCounter, &presence);
    }

    std::unique_ptr<PosFilterState> state;
    std::unique_ptr<MeasEpochRecord> record;
    std::unique_ptr<BaseStation> base;
    std::unique_ptr<PosFilterConfig> config;
    SignalPresence presence{};
};

void BM_StoreRoverAndBase30DualFrequency(benchmark::State& state) {
    StorageFixture f;
    std::vector<std::uint8_t> arenaBuffer(1 << 16);
    KelStackArena* arena = kelstGetArena(0);
    kelstInit(arena, static_cast<std::uint32_t>(arenaBuffer.size()), arenaBuffer.data());
    void* held = kelstalloc(arena, 64);
    // Read while the 64-byte block is held, as the baseline for the check after the loop.
    const std::uint32_t used = arena->used;
    const std::uint32_t highWater = arena->highWater;
    // The warm-up call runs before the heap count is read, so allocations of a first call are not
    // held against the loop; the arena baseline is older and covers this call too.
    f.store();
    const long allocations = kel::test::heapAllocations();
    for (auto _ : state) {
        f.store();
        benchmark::DoNotOptimize(f.state->measEpoch[1].nrSats);
    }
    if (kel::test::heapAllocations() != allocations) state.SkipWithError("heap allocation");
    // The used bytes show a block that was kept, the high-water mark one that was taken and given
    // back.
    if (arena->used != used || arena->highWater != highWater) state.SkipWithError("arena changed");
    // Guards the timing: steps that returned early without storing all 30 satellites would look
    // fast.
    if (f.state->measEpoch[0].nrSats != kSatellites || f.state->measEpoch[1].nrSats != kSatellites)
        state.SkipWithError("the epochs were not stored");
    // Released only after the comparison, since freeing the block changes the arena's state.
    kelstfree(arena, held);
}
BENCHMARK(BM_StoreRoverAndBase30DualFrequency)->Unit(benchmark::kMicrosecond);

}  // namespace
