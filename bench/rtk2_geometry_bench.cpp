// Cost of the per-epoch geometry of MAIN DD (LIGHT, front-end biases): the
// geometry of both ends of 30 dual-frequency GPS satellites (L1 C/A and L2C,
// orbits of the broadcast file through the engine's stores, computed afresh
// each epoch), then the double-difference vector and the transposed design
// matrix. The registry holds 12 GPS satellites, so 24 of the 60 signals have
// rows. The benchmark fails when the arena's "used" does not return to its
// entry value or when operator new is called inside the timed operation.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/filters/common/data_admin.h"
#include "engine/filters/common/pos_filter_config.h"
#include "engine/filters/rtk/rtk2_sat_geometry.h"
#include "engine/filters/select/sat_usability.h"
#include "engine/runtime/generic_state.h"
#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/kel_matrix.h"
#include "engine/runtime/stack_arena.h"
#include "engine/runtime/trace.h"
#include "engine/settings/mib.h"
#include "engine/settings/settings_values.h"
#include "tests/filters/sim/epoch_feed.h"
#include "tests/support/counting_new.h"
#include "tests/support/test_env.h"

using namespace Kel::Nav;
using namespace kel::test;

namespace {

// Builds one epoch by hand on top of a simulated host, then times three engine calls over it in a
// loop. The host supplies the orbit stores and the engine's filter state, while the setup fills
// satellite blocks, measurement nodes, signal slots and the RTK state so that they refer to each
// other through the same indexes. In the loop the geometry call comes first, because the loop has
// just cleared the geometry that the vector and the matrix build on. Checks after the loop turn an
// incomplete setup into a benchmark error.
constexpr int kDd = kGenKfMainDd;
constexpr int kSats = 30;
constexpr double kC = kSpeedOfLightMps;

void BM_GeometryDoubleDifferencesAndH30Sats(benchmark::State& bench) {
    ScopedUserEnv env;
    dbg_Init(nullptr, 1, 0, 256);
    HostScenario scenario;
    scenario.settings = [] { Conf_resetToDefaults(mibRoot); };
    SimConfig sim;
    sim.week = 1865;
    // Three full days plus 23 h 45 min: 259200 + 85500 = 344700 s into the week, so the epoch lies
    // a quarter of an hour before a day boundary.
    sim.firstTow = 259200.0 + 23.75 * 3600.0;
    sim.rover.present = true;
    sim.rover.xyz[0] = -1882182.8402;
    sim.rover.xyz[1] = -4464343.6597;
    sim.rover.xyz[2] = 4136557.1040;
    scenario.simulation = sim;
    EpochHost host(scenario);
    if (!host.ok()) {
        bench.SkipWithError("host");
        return;
    }
    PosFilterState& pfs = host.engine().posFilterState;
    PosFilterOutput& output = host.engine().posFilterOutput;
    PosFilterAux& aux = host.engine().posFilterWork.aux;
    RtkState& s = host.engine().posFilterWork.rtkMain;
    // This is a copy, so the zenithModel change below stays local and the host's own configuration
    // keeps its value.
    PosFilterConfig config = host.engine().posFilterConfig;
    config.zenithModel = 0;
    // Continuous seconds from week and time of week: 1865 * 604800 + 344700 = 1128296700.
    const double t = sim.week * 604800.0 + sim.firstTow;

    // 30 satellites at both receivers, L1 C/A and L2C each.
    std::memset(static_cast<void*>(&pfs.measEpoch[0]), 0, sizeof pfs.measEpoch);
    FilterData& fd = pfs.filterData[kDd];
    fd.measHead = nullptr;
    fd.nrMeas = 0;
    fd.rxIdx = 0;
    fd.rxIdx2 = 1;
    genericStateReset(&s.genState);
    FilterMeas* last = nullptr;
    int block = 0;
    // A satellite without an ephemeris at either end is skipped without advancing block, so the
    // next PRN reuses the same index and the blocks stay contiguous. The loop ends at 30 accepted
    // satellites or after PRN 32.
    for (int prn = 1; prn <= 32 && block < kSats; ++prn) {
        bool ok = true;
        for (int rx = 0; rx < 2 && ok; ++rx) {
            PosFilterSatMeasEpoch& b = pfs.measEpoch[rx].sat[block];
            b = PosFilterSatMeasEpoch{};
            b.svid = static_cast<std::uint8_t>(prn);
            b.constellation = CONSTELLATION_GPS;
            ok = getEph(kDd, &b, host.stores(), t, 0, 0xFFFF, 0, 0xFFFFFFFFu) && b.ephSet[0].eph != nullptr;
        }
        if (!ok) continue;
        for (int rx = 0; rx < 2; ++rx) {
            // nrSats is a count and satIdxBySvid an index, hence block + 1 against block. Both are
            // written only once the satellite is accepted at both ends.
            pfs.measEpoch[rx].nrSats = static_cast<std::uint8_t>(block + 1);
            pfs.measEpoch[rx].satIdxBySvid[prn] = static_cast<std::uint8_t>(block);
        }
        for (std::int32_t sig : {SIGNAL_GPS_L1CA, SIGNAL_GPS_L2C}) {
            FilterMeas& m = fd.meas[fd.nrMeas];
            m = FilterMeas{};
            m.svid = static_cast<std::uint8_t>(prn);
            m.sigType = sig;
            m.constellation = CONSTELLATION_GPS;
            m.rxIdx = 0;
            m.satFilterSlot = static_cast<std::uint8_t>(block);
            m.satBlock = static_cast<std::uint8_t>(block);
            m.sigIdx = static_cast<std::uint8_t>(kSigIndexTable[sig].index);
            m.rxIdx2 = 1;
            // The base end's slots lie 160 above the rover's: block 3 uses slots 3 and 163. The
            // highest one, 160 + 29 = 189, still fits the 8-bit field.
            m.satFilterSlot2 = static_cast<std::uint8_t>(160 + block);
            m.satBlock2 = static_cast<std::uint8_t>(block);
            m.sigIdx2 = m.sigIdx;
            m.codeUsed = m.phaseUsed = 1;
            // The increment comes after m was bound to the free node, so the node keeps its own
            // position in the array as measIdx.
            m.measIdx = fd.nrMeas++;
            m.prev = last;
            (last != nullptr ? last->next : fd.measHead) = &m;
            last = &m;
            // Both ends get identical code and phase values, so any difference between them in the
            // result stems from geometry and clocks rather than from the observations.
            for (int slot : {m.satFilterSlot, m.satFilterSlot2}) {
                SignalData& d = pfs.satFilterData[slot].sig[m.sigIdx];
                d.present = 1;
                d.sigType = sig;
                d.wavelength = GetSignalWavelength(sig, 0);
                d.code.value = 2.2e7;
                d.phase.value = 1.1e8;
                d.measWord = 0x8000;
            }
            DA_increaseCounterSignalUsage(&m, &pfs.measEpoch[0].sat[block].usage[kDd], &fd.usage);
            genericStateAdd(&s.genState, CONSTELLATION_GPS, m.svid, static_cast<std::uint8_t>(sig));
        }
        ++block;
    }
    genericStateSortActive(&s.genState);
    for (RtkRefSat& r : s.refSat) r = {kRtkNone, kRtkNone, 0};
    // The first satellite in the list serves as reference for both signals, so this has to wait
    // until the list is built.
    s.refSat[0] = {fd.measHead->svid, SIGNAL_GPS_L1CA, 0};
    s.refSat[1] = {fd.measHead->svid, SIGNAL_GPS_L2C, 0};
    s.roverFilterIdx = 2;
    s.baseFilterIdx = 0;
    for (int k = 0; k < 3; ++k) {
        s.roverXyz[k] = sim.rover.xyz[k];
        // The base lies 2000 m from the rover along the X axis only.
        s.baseXyz[k] = sim.rover.xyz[k] + (k == 0 ? 2000.0 : 0.0);
        s.roverVel[k] = 0.0;
    }
    Llh llh;
    const Xyz r(s.roverXyz[0], s.roverXyz[1], s.roverXyz[2]);
    GT_convertXyzToLlh(&r, &llh);
    // The base reuses the rover's geodetic position, an approximation over the 2 km baseline.
    s.roverLlh[0] = s.baseLlh[0] = llh.x;
    s.roverLlh[1] = s.baseLlh[1] = llh.y;
    s.roverLlh[2] = s.baseLlh[2] = llh.z;
    output.solution[kDd].time = t;
    // Clock offsets of 1 ms and 0.9 ms expressed in metres. The end clocks passed to the
    // measurement vector below use the same two offsets, and the two sets must be changed
    // together.
    output.solution[kDd].clockBias = 1e-3 * kC;
    output.solution[0].time = t;
    output.solution[0].clockBias = 0.9e-3 * kC;

    const int n = s.nrAmbStates;
    std::vector<float> y(static_cast<std::size_t>(n)), mark(static_cast<std::size_t>(n));
    Rtk2MeasRecord meas{};
    vectorInit(&meas.y, 0, n, y.data());
    vectorInit(&meas.mark, 0, n, mark.data());
    // One column per measurement and one row per state, since the matrix is stored transposed. It
    // is allocated here so that the loop itself needs no heap.
    std::vector<float> h(static_cast<std::size_t>(s.nrStates) * static_cast<std::size_t>(n));
    KelMatrix H{};
    matrixInit(&H, 0, s.nrStates, n, h.data());
    const Rtk2EndClock rover{t - 1e-3, 1e-3 * kC, 0.0, 0.0, 0.0};
    const Rtk2EndClock base{t - 0.9e-3, 0.9e-3 * kC, 0.0, 0.0, 0.0};
    const Llh roverLlh(s.roverLlh[0], s.roverLlh[1], s.roverLlh[2]);
    const std::uint32_t entryUsed = kelstGetArena(0)->used;
    long heap = 0;
    for (auto _ : bench) {
        // What storage clears each epoch: the computed bytes and records.
        for (int b = 0; b < block; ++b)
            for (int rx = 0; rx < 2; ++rx) {
                // This clearing runs without pausing the timer, so its cost is part of the
                // reported time, though it lies outside the heap count. Without it, later
                // iterations could find the geometry already marked as computed.
                std::memset(pfs.satFilterData[rx == 0 ? b : 160 + b].geometry[0].computed, 0,
                            sizeof(SatGeometry::computed));
                pfs.measEpoch[rx].sat[b].clockCorr[0].valid = 0;
                pfs.measEpoch[rx].sat[b].tropoCorr.valid = 0;
            }
        const long calls = heapAllocations();
        computeFilterGeometry(pfs, output, kDd, CONSTELLATION_GPS, s);
        computeMeasurementVector(pfs, aux, config, kDd, false, false, roverLlh, rover, base, s, meas);
        computeDesignMatrix(pfs, kDd, s.roverXyz, s, true, &H);
        heap += heapAllocations() - calls;
        benchmark::DoNotOptimize(h.data());
    }
    // The list is walked again after the loop, so the check catches a short setup as well as nodes
    // unlinked by the timed calls: 29 satellites would give 58 instead of 60.
    int left = 0;
    for (const FilterMeas* m = fd.measHead; m != nullptr; m = m->next) ++left;
    bench.counters["satellites"] = block;
    bench.counters["signals"] = left;
    bench.counters["heap_allocations"] = static_cast<double>(heap);
    if (left != 2 * kSats) bench.SkipWithError("measurements lost");
    if (kelstGetArena(0)->used != entryUsed) bench.SkipWithError("arena not back at its entry value");
    if (heap != 0) bench.SkipWithError("heap allocation inside the timed operation");
}
BENCHMARK(BM_GeometryDoubleDifferencesAndH30Sats)->Unit(benchmark::kMicrosecond);

}  // namespace
