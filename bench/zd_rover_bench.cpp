// Rover error functions of the zero-difference filters on the GPS sky the
// simulator sees from a static rover (its broadcast orbits):
// - DGPS with three stations at 5, 30 and 70 km (the last with its own
//   troposphere and ionosphere, so with the satellite geometry from the
//   station). Target: at most 1 ms.
// - SBAS with every satellite corrected by fast and long-term corrections
//   of a written DO-229 feed (reported, with the satellite count).
// Each iteration evaluates every correction again. A run that takes
// anything from the heap (counting operator new) or changes the work-space
// arena's used bytes or high-water mark stops with an error.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/corrections/base_station.h"
#include "engine/corrections/diffcorr_store.h"
#include "engine/filters/zd/dgps_rover.h"
#include "engine/filters/zd/sbas_rover.h"
#include "engine/models/orbit_module.h"
#include "engine/navdecode/do229_query.h"
#include "engine/navdecode/sbas_decoder.h"
#include "engine/qbn/nav_store_records.h"
#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/stack_arena.h"
#include "tests/filters/sim/gnss_simulator.h"
#include "tests/filters/zd/zd_rover_fixture.h"
#include "tests/navdecode/sbas_message_writer.h"
#include "tests/support/counting_new.h"

namespace {

using kel::test::RoverFixture;
// The rover of the fixture with the simulator's sky at kRoverTime.
struct Sky {
    // Runs one simulated epoch at the fixture's rover position and keeps, for each visible
    // satellite that has an ephemeris, its true position and that ephemeris at the same index.
    // attach() relies on this pairing.
    explicit Sky(RoverFixture& f) {
        OM_init(nullptr);
        kel::test::SimConfig sim;
        sim.week = 1865;
        sim.firstTow = 302400.0;
        sim.elevationMaskDeg = 10.0;
        sim.rover.present = true;
        sim.rover.xyz[0] = f.rx.x;
        sim.rover.xyz[1] = f.rx.y;
        sim.rover.xyz[2] = f.rx.z;
        kel::test::GnssSimulator simulator(sim);
        auto record = std::make_unique<MeasEpochRecord>();
        kel::test::SimTruth truth;
        simulator.epoch(0, record.get(), nullptr, &truth);
        for (const kel::test::SimSatTruth& s : truth.rover.sats[0]) {
            for (const kel::test::SimEphemeris& e : simulator.ephemerides())
                if (e.prn == s.svid) eph.push_back(std::make_unique<SatNavGPSEph>(kel::test::toLnav(e)));
            // A satellite without a matching ephemeris leaves eph no longer than pos, for example
            // 3 and 3, and is skipped, so both vectors keep the same order. The pairing needs at
            // most one ephemeris per PRN, since a second match would shift the later entries.
            if (eph.size() <= pos.size()) continue;
            pos.push_back({s.position[0], s.position[1], s.position[2]});
        }
    }
    // Block b: satellite b of the sky with its ephemeris.
    void attach(RoverFixture& f, int b) {
        // b indexes both the sky and the fixture's blocks, so it must be below count(). The block
        // receives a plain pointer to an ephemeris that this Sky owns, so the Sky has to live as
        // long as the rover runs.
        f.addSatelliteAt(b, eph[b]->SVID, pos[b].data());
        f.block(b).ephSet[0].eph = eph[b].get();
        f.block(b).ephSet[0].iode = eph[b]->IODE;
    }
    int count() const { return static_cast<int>(pos.size()); }
    std::vector<std::unique_ptr<SatNavGPSEph>> eph;
    std::vector<std::array<double, 3>> pos;
};

// Runs a rover in the timing loop; reset() before each call.
template <typename Reset>
void timeRover(benchmark::State& state, RoverFixture& f, RoverErrorFn rover, Reset reset) {
    // The arena may be null, in which case its checks are skipped. Its figures are taken before
    // the first run, so a high-water mark raised by the warm-up also ends the benchmark with an
    // error.
    KelStackArena* arena = kelstGetArena(0);
    const std::uint32_t used = arena != nullptr ? arena->used : 0;
    const std::uint32_t highWater = arena != nullptr ? arena->highWater : 0;
    reset();
    std::int32_t status = f.run(rover);  // first use of the orbit and model caches
    // Counted after the warm-up run, so allocations made on first use are allowed and only those
    // inside the loop count.
    const long allocations = kel::test::heapAllocations();
    for (auto _ : state) {
        // The reset runs inside the timed region, so its cost is part of the reported time.
        // Without it the flags set by the previous run would still stand.
        reset();
        status = f.run(rover);
        benchmark::DoNotOptimize(status);
    }
    if (kel::test::heapAllocations() != allocations) state.SkipWithError("heap allocation");
    if (arena != nullptr && (arena->used != used || arena->highWater != highWater))
        state.SkipWithError("arena changed");
    if (status != 0) state.SkipWithError(("rover status " + std::to_string(status)).c_str());
}

void BM_DgpsRoverThreeStations(benchmark::State& state) {
    RoverFixture f(kSolTypeDgps);
    f.config.ionoSel[2].modelCode = 7;
    Sky sky(f);
    // Too small a sky ends the benchmark here, before stations and nodes are built on it.
    if (sky.count() < 5) {
        state.SkipWithError("simulator sky (run from the source folder: ../shared/data)");
        return;
    }
    const double distances[] = {5000.0, 30000.0, 70000.0};
    std::unique_ptr<BaseStation> stations[3];
    // Static storage starts zeroed, so fields that are not filled below, such as time and
    // rangeRateCorrection, begin at 0. The blocks point into this array.
    static Rtcm2CodeCorrection entries[3][kPosFilterEpochSatellites];
    for (int k = 0; k < 3; ++k) {
        stations[k] = RoverFixture::zeroed<BaseStation>();
        BaseStation& s = *stations[k];
        s.stationId = 200 + k;
        s.corrType = 1;
        // Along the rover's parallel at the rover's height.
        const double dLon = distances[k] / (kWgs84A * std::cos(kel::test::kRoverLat));
        const Llh llh(kel::test::kRoverLat, kel::test::kRoverLon + dLon, kel::test::kRoverHeight);
        GT_LocalFrame frame;
        GT_computeLocalFrame(llh.x, llh.y, &frame);
        BaseReferenceBlock block{};
        GT_convertLlhToXyz(&frame, &llh, &block.l1.point);
        block.l2.point = block.l1.point;
        // With equal points and zero offsets, L1 and L2 share one reference position.
        block.l1.offset = block.l2.offset = Xyz(0.0, 0.0, 0.0);
        setBasePosition(&s, &block, 0);
        // Station k uses source kCorrSourceFirstDgps + k here, in rangeCorr and in addNode, and
        // the three indices have to agree.
        f.state->corrSource[kCorrSourceFirstDgps + k] = {&s, s.stationId};
        // The base clocks take states 9, 10 and 11, and the last pass leaves nrStates at 11.
        f.sol->stateIndex[0].baseClocks[k] = {1, 9 + k};
        f.sol->nrStates = 9 + k;
    }
    for (int b = 0; b < sky.count(); ++b) {
        sky.attach(f, b);
        for (int k = 0; k < 3; ++k) {
            Rtcm2CodeCorrection& e = entries[k][b];
            // The stations get different corrections of 1, 2 and 3 m.
            e.pseudorangeCorrection = 1.0f + static_cast<float>(k);
            e.udre = 1;
            e.svid = f.block(b).svid;
            f.block(b).rangeCorr[kCorrSourceFirstDgps + k].dgpsEntry = &e;
            f.block(b).rangeCorr[kCorrSourceFirstDgps + k].age = 2.0f;
            f.addNode(b, kCorrSourceFirstDgps + k);
        }
    }
    f.finish();
    const int satellites = sky.count();
    // Clearing valid on every satellite and station pair makes the rover evaluate the corrections
    // anew in each run.
    timeRover(state, f, PosKF_determineErrorComputeResDGPSRover, [&] {
        for (int b = 0; b < satellites; ++b)
            for (int k = 0; k < 3; ++k) f.block(b).rangeCorr[kCorrSourceFirstDgps + k].valid = 0;
    });
    // One row is expected per satellite and station, so 8 satellites must give 24 rows. A rover
    // that drops a pair would look faster than it is, hence the error.
    if (f.rows != 3 * satellites) state.SkipWithError("rows");
    state.counters["satellites"] = satellites;
    state.counters["rows"] = f.rows;
}
BENCHMARK(BM_DgpsRoverThreeStations)->Unit(benchmark::kMicrosecond);

void BM_SbasRoverFullGpsSky(benchmark::State& state) {
    using namespace sbastest;
    RoverFixture f(kSolTypeSbas);
    f.config.sbasFlags = kSbasMixedSystems;
    constexpr std::uint8_t kGeo = 126;
    Sky sky(f);
    if (sky.count() < 5) {
        state.SkipWithError("simulator sky (run from the source folder: ../shared/data)");
        return;
    }
    auto store = RoverFixture::zeroed<DO229Store>();
    DO229_initStore(store.get());
    auto message = navtest::freshMessage();
    // The corrections are stamped 2 s before the rover time, cut to whole seconds.
    const auto t0 = static_cast<std::uint32_t>(kel::test::kRoverTime) - 2;
    // Frames a written message, decodes it and passes the payload to the given store function. The
    // result is false when either step fails. The one message buffer is reused by each call.
    auto receive = [&](const Message& m, std::uint32_t t, bool (*fn)(DO229Store*, const std::uint8_t*)) {
        const SatNavRawFrame fr = frame(m, t, kGeo);
        std::int32_t length = 0;
        return SatNav_SBASDecode(&fr, message.get(), &length) && fn(store.get(), message->payload);
    };
    // Mask of PRN 1-32; fast corrections MT 2-4, long-term MT 25.
    Message mask = header(1);
    // PRN n goes to bit 13 + n, after the 14 bits of preamble and message type: PRN 1 at bit 14,
    // PRN 32 at bit 45.
    for (unsigned n = 1; n <= 32; ++n) mask.put(14 + n - 1, 1, 1);
    // The mask goes in first and 10 s earlier, because fast and long-term corrections name
    // satellites by their place in it.
    bool fed = receive(mask, t0 - 10, DO229_storePRNMask);
    // Three messages of 13 slots cover 39 mask places. PRN 27 to 32 use the first six slots of
    // type 4, and its other seven have no satellite.
    for (unsigned type = 2; type <= 4; ++type) {
        FastCorrections fast;
        for (unsigned i = 0; i < 13; ++i) {
            fast.prc[i] = static_cast<int>(i) - 6;
            fast.udrei[i] = 4;
        }
        fed = fed && receive(fastCorrections(type, fast), t0, DO229_storeFastCorrections);
    }
    // Eight messages with first = 1, 5, ..., 29 carry four satellites each, two per half. Mask
    // place and PRN are equal because the mask sets PRN 1 to 32 without gaps.
    for (unsigned first = 1; first <= 32; first += 4) {
        LongTermHalf a{
            0, {{first, 0, 1, 2, 3, 4, 0, 0, 0, 0}, {first + 1, 0, -1, -2, -3, -4, 0, 0, 0, 0}}, 0, 0};
        LongTermHalf b{
            0, {{first + 2, 0, 1, 1, 1, 1, 0, 0, 0, 0}, {first + 3, 0, 2, 2, 2, 2, 0, 0, 0, 0}}, 0, 0};
        fed = fed && receive(longTerm(a, b), t0, DO229_storeLongTermCorrections);
    }
    if (!fed) {
        state.SkipWithError("DO-229 feed");
        return;
    }
    f.stores.sbas = store.get();
    f.state->corrSource[kCorrSourceSbas] = {nullptr, kGeo};
    for (int b = 0; b < sky.count(); ++b) {
        sky.attach(f, b);
        PosFilterSatMeasEpoch& s = f.block(b);
        // The lookups need somewhere to write age and issue of data, but only the entry pointers
        // placed in the block are used afterwards. They point the rover at its corrections before
        // timing starts.
        float age = 0.0f;
        std::uint16_t iode = 0;
        DO229_getFastCorr(store.get(), kGeo, s.svid, kel::test::kRoverTime, false,
                          &s.sbasSource[kCorrSourceSbas].fastEntry, &age);
        DO229_getLongTermCorr(store.get(), kGeo, s.svid, kel::test::kRoverTime, false, &iode,
                              &s.sbasSource[kCorrSourceSbas].longTermEntry, &age);
        f.addNode(b, kCorrSourceSbas, true);
    }
    f.finish();
    const int satellites = sky.count();
    timeRover(state, f, PosKF_determineErrorComputeResSBASRover, [&] {
        for (int b = 0; b < satellites; ++b) {
            PosFilterSatMeasEpoch& s = f.block(b);
            s.rangeCorr[kCorrSourceSbas].valid = 0;
            s.sbasSource[kCorrSourceSbas].fastEvaluated = 0;
            s.sbasLongTerm[0].evaluated = 0;
        }
        // Runs after the flags are cleared and within the timed reset, so the reported time
        // includes the long-term corrections as well as the rover function.
        SBASRover_computeLongTermCorrections(&f.stores, f.sol.get(), &f.fd(), f.state->measEpoch[0].sat, 0,
                                             f.config.sbasFlags);
    });
    // SBAS is a single source, so one row per satellite is expected.
    if (f.rows != satellites) state.SkipWithError("rows");
    state.counters["satellites"] = satellites;
}
BENCHMARK(BM_SbasRoverFullGpsSky)->Unit(benchmark::kMicrosecond);

}  // namespace
