// The GPS simulator of the filter tests against a python3 program written
// from IS-GPS-200 and DO-229, and its determinism.
#include "tests/filters/sim/gnss_simulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/runtime/signals.h"
#include "tests/support/python_runner.h"

namespace kel::test {
namespace {

constexpr double kC = 299792458.0;
// Indexed by the simulator's signal number: 0 L1 C/A, 1 L2P, 2 L2C. kTypes, SimEvent::signal and
// SimSatTruth::ambiguity use the same order, so the two tables must change together. L2P and L2C
// share 1227.60 MHz and so the same wavelength, about 0.244 m against 0.190 m on L1.
constexpr double kLambda[3] = {kC / 1575.42e6, kC / 1227.60e6, kC / 1227.60e6};
constexpr SignalType kTypes[3] = {SIGNAL_GPS_L1CA, SIGNAL_GPS_L2P, SIGNAL_GPS_L2C};
// Goes only to the reference program. The simulator is left on its default navigation file, so
// both must name the same broadcast data or the orbits will not agree.
const char* const kNav = "../shared/data/rinex/brdc2800.15n";

struct Case {
    const char* name;
    double velocityEnu[3];
    // Holds at firstTow, not at the tested epoch; the drift carries it forward from there.
    double bias;   // m
    double drift;  // m/s
    bool atmosphere;
    bool groupDelays;
    int epoch;
    bool unsteeredTags = false;
};

// Looks the signal up by type, so the tests do not depend on its slot. A slot without the present
// flag is skipped even when its type matches; null when none is left. The pointer refers into sat
// and lives no longer than it.
const SignalMeasRecord* findSignal(const SatMeasRecord& sat, SignalType type) {
    for (const SignalMeasRecord& m : sat.signals)
        if ((m.flags & MEAS_FLAG_PRESENT) != 0 && m.signalType == type) return &m;
    return nullptr;
}

class GnssSimulatorTest : public ::testing::TestWithParam<Case> {};

TEST_P(GnssSimulatorTest, ObservablesMatchTheReferenceProgram) {
    const Case& c = GetParam();
    SimConfig config;
    config.week = 1865;
    config.firstTow = 262800.0;  // 2015-10-07 01:00, an hour after the toe
    config.interval = 30.0;
    config.count = 10;
    config.rover.present = true;
    const double xyz[3] = {-1882182.8402, -4464343.6597, 4136557.1040};
    std::memcpy(config.rover.xyz, xyz, sizeof xyz);
    std::memcpy(config.rover.velocityEnu, c.velocityEnu, sizeof c.velocityEnu);
    config.rover.clockBias = c.bias;
    config.rover.clockDrift = c.drift;
    config.rover.unsteeredTags = c.unsteeredTags;
    config.ionosphere = config.troposphere = c.atmosphere;
    config.groupDelays = c.groupDelays;
    GnssSimulator sim(config);
    ASSERT_TRUE(sim.ok());
    auto record = std::make_unique<MeasEpochRecord>();
    SimTruth truth;
    sim.epoch(c.epoch, record.get(), nullptr, &truth);
    // The record's tag is the receiver clock's reading in whole ms. A steered
    // receiver samples when its clock reads the grid time; an unsteered one
    // at the grid's GPS time, so its tag carries the clock offset.
    const double grid = config.firstTow + c.epoch * config.interval;
    // The bias grows with the tag, not with GPS time. In the unsteered case epoch 4 lies 120 s in,
    // so the clock is 5 ms + 0.12 ms ahead; the tag rounds to grid + 5 ms, and the reception time
    // comes out 0.12 ms before the grid.
    const double bias = c.bias + c.drift * (truth.time - config.firstTow);
    EXPECT_EQ(record->tow, static_cast<std::uint32_t>(std::llround(truth.time * 1000.0)));
    EXPECT_NEAR(truth.rover.receptionTime, truth.time - bias / kC, 1e-9);
    if (c.unsteeredTags) {
        // Rounding the tag to whole ms moves it by up to half a millisecond, and the reception
        // time derived from it moves by the same amount; hence this tolerance on both.
        EXPECT_NEAR(truth.time, grid + bias / kC, 0.5e-3);
        EXPECT_NEAR(truth.rover.receptionTime, grid, 0.5e-3);
    } else {
        EXPECT_EQ(truth.time, grid);
    }

    std::ostringstream args;
    // 17 significant digits carry a double through text unchanged. The stream's default of 6 would
    // cut -1882182.8402 to -1.88218e+06, almost 3 m off.
    args.precision(17);
    // The arguments are positional. The reference gets the simulator's own tag, so the rounding to
    // whole ms is common to both sides. The atmosphere flag goes out twice because it drives two
    // switches, ionosphere and troposphere.
    args << kNav << ' ' << config.week << ' ' << config.firstTow << ' ' << truth.time << ' ' << xyz[0] << ' '
         << xyz[1] << ' ' << xyz[2] << ' ' << c.velocityEnu[0] << ' ' << c.velocityEnu[1] << ' '
         << c.velocityEnu[2] << ' ' << c.bias << ' ' << c.drift << ' ' << config.elevationMaskDeg << ' '
         << c.atmosphere << ' ' << c.atmosphere << ' ' << c.groupDelays;
    bool ran = false;
    const std::string out = runPython("tests/filters/sim/reference/gps_sim_reference.py", args.str(), &ran);
    ASSERT_TRUE(ran) << out;

    // Per PRN 12 numbers: 0-2 satellite position (m), 3-5 code (m), 6-8 carrier (m), 9-11 Doppler
    // (m/s), each triple of observables in kTypes order.
    std::map<int, std::vector<double>> reference;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream row(line);
        int prn = 0;
        row >> prn;
        // Sized up front, so a short row leaves zeros that fail the comparisons instead of indexes
        // past the end.
        std::vector<double> v(12);
        for (double& x : v) row >> x;
        reference[prn] = v;
    }
    // Guards against passing on an empty or nearly empty sky.
    ASSERT_GE(reference.size(), 6u);
    // Equal sizes here and the lookup of each PRN in the loop together show that neither side has
    // a satellite the other lacks.
    ASSERT_EQ(static_cast<std::size_t>(record->satCount), reference.size());
    ASSERT_EQ(truth.rover.sats[0].size(), reference.size());
    for (int i = 0; i < record->satCount; ++i) {
        const SatMeasRecord& sat = record->sats[i];
        const SimSatTruth& st = truth.rover.sats[0][i];
        SCOPED_TRACE(testing::Message() << "PRN " << int(sat.svid));
        ASSERT_EQ(st.svid, sat.svid);
        ASSERT_EQ(reference.count(sat.svid), 1u);
        const std::vector<double>& ref = reference[sat.svid];
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(st.position[k], ref[k], 1e-3) << k;
        if (c.atmosphere) {  // the delays are there, not zero on both sides
            EXPECT_GT(st.troposphere, 2.0);
            EXPECT_GT(st.ionosphereL1, 0.5);
        }
        for (int s = 0; s < 3; ++s) {
            const SignalMeasRecord* m = findSignal(sat, kTypes[s]);
            ASSERT_NE(m, nullptr) << s;
            EXPECT_NEAR(m->pseudorange, ref[3 + s], 1e-3) << "code " << s;
            // The reference knows nothing of the seeded integer, so it is taken off in cycles
            // before scaling to metres.
            EXPECT_NEAR((m->carrierPhase - static_cast<double>(st.ambiguity[s])) * kLambda[s], ref[6 + s],
                        1e-3)
                << "carrier " << s;
            EXPECT_NEAR(m->doppler * kLambda[s], ref[9 + s], 1e-3) << "Doppler " << s;
        }
    }
}

// With steered tags the tested bias follows from the grid: epoch 3 of the second case is 90 s in,
// giving 1500 + 0.35 * 90 = 1531.5 m. The names become test names, so they must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, GnssSimulatorTest,
    ::testing::Values(Case{"static", {0, 0, 0}, 0.0, 0.0, false, false, 0},
                      Case{"clock_and_group_delays", {0, 0, 0}, 1500.0, 0.35, false, true, 3},
                      Case{"moving_with_atmosphere", {12.5, -7.0, 0.4}, -2.0e4, -1.2, true, true, 9},
                      // 5 ms and 1 us/s: the tag leaves the second by 5.1 ms.
                      Case{"unsteered_tags", {3.0, 1.0, 0.0}, 1498962.29, 299.792458, false, true, 4, true}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

SimConfig noisyConfig(std::uint64_t seed) {
    SimConfig config;
    config.seed = seed;
    config.firstTow = 262800.0;
    config.count = 3;
    config.noise = true;
    config.rover.present = true;
    config.rover.xyz[0] = 4027893.8;
    config.rover.xyz[1] = 307045.6;
    config.rover.xyz[2] = 4919475.0;
    // Copied after the rover is filled in, so the base inherits present and the position, then
    // moves 800 m along ECEF x.
    config.base = config.rover;
    config.base.xyz[0] += 800.0;
    return config;
}

TEST(GnssSimulator, SameSeedSameRecordsOtherSeedOtherNoise) {
    GnssSimulator a(noisyConfig(7));
    GnssSimulator b(noisyConfig(7));
    GnssSimulator other(noisyConfig(8));
    auto ra = std::make_unique<MeasEpochRecord>();
    auto rb = std::make_unique<MeasEpochRecord>();
    auto ro = std::make_unique<MeasEpochRecord>();
    auto base = std::make_unique<MeasEpochRecord>();
    for (int k = 0; k < 3; ++k) {
        a.epoch(k, ra.get(), base.get(), nullptr);
        b.epoch(k, rb.get(), base.get(), nullptr);
        other.epoch(k, ro.get(), base.get(), nullptr);
        // Compares every byte, including unused slots and padding, so it is stricter than a
        // comparison of fields.
        EXPECT_EQ(std::memcmp(ra.get(), rb.get(), sizeof *ra), 0) << k;
        // The seed may change the noise but not which satellites are in view.
        ASSERT_EQ(ra->satCount, ro->satCount);
        ASSERT_GT(ra->satCount, 0);
        EXPECT_NE(ra->sats[0].signals[0].pseudorange, ro->sats[0].signals[0].pseudorange) << k;
        EXPECT_GT(base->satCount, 0) << "the base sees the sky too";
    }
}

// The reference points into r, so the next epoch written to that record changes what it shows. A
// PRN not in the record gives an all-zero entry, static so that the reference stays valid.
const SignalMeasRecord& signalOf(const MeasEpochRecord& r, std::uint8_t prn, int s) {
    for (int i = 0; i < r.satCount; ++i)
        if (r.sats[i].svid == prn) return *findSignal(r.sats[i], kTypes[s]);
    static const SignalMeasRecord none{};
    return none;
}

// Two noise-free simulators differ only in the injected errors, so the difference of their records
// is the effect itself. Each kind of error sits on its own satellite: events on a, clock on b,
// orbit on d.
TEST(GnssSimulator, OutliersSlipsAndSatelliteOffsets) {
    SimConfig plain = noisyConfig(3);
    plain.noise = false;
    plain.interval = 30.0;
    plain.count = 5;
    plain.base.present = false;
    // Used only to learn which PRNs are in view; p and e then start afresh at epoch 0.
    GnssSimulator probe(plain);
    auto first = std::make_unique<MeasEpochRecord>();
    probe.epoch(0, first.get(), nullptr, nullptr);
    ASSERT_GE(first->satCount, 3);
    const std::uint8_t a = first->sats[0].svid;
    const std::uint8_t b = first->sats[1].svid;
    const std::uint8_t d = first->sats[2].svid;

    SimConfig events = plain;
    // Fields are epoch, receiver, PRN, signal, size: here 25 m on the rover's L1 C/A code at epoch
    // 2, and below 7 cycles on its L2P from epoch 3.
    events.codeOutliers = {{2, 0, a, 0, 25.0}};
    events.slips = {{3, 0, a, 1, 7.0}};
    events.satClockOffset[b] = 3.0;
    events.satOrbitOffset[d][2] = 40.0;
    GnssSimulator p(plain);
    GnssSimulator e(events);
    auto rp = std::make_unique<MeasEpochRecord>();
    auto re = std::make_unique<MeasEpochRecord>();
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        SimTruth tp;
        SimTruth te;
        p.epoch(k, rp.get(), nullptr, &tp);
        e.epoch(k, re.get(), nullptr, &te);
        // Outlier: 25 m on L1 C/A code of a at epoch 2 only; nothing else.
        EXPECT_NEAR(signalOf(*re, a, 0).pseudorange - signalOf(*rp, a, 0).pseudorange, k == 2 ? 25.0 : 0.0,
                    1e-9);
        EXPECT_EQ(signalOf(*re, a, 0).carrierPhase, signalOf(*rp, a, 0).carrierPhase);
        // Slip: +7 cycles on L2P of a from epoch 3, lock time restarted, one loss.
        const SignalMeasRecord& slipped = signalOf(*re, a, 1);
        EXPECT_NEAR(slipped.carrierPhase - signalOf(*rp, a, 1).carrierPhase, k >= 3 ? 7.0 : 0.0, 1e-9);
        EXPECT_EQ(slipped.cumLossCont, k >= 3 ? 1 : 0);
        // Lock time in ms with a floor of 10: 10, 30000, 60000 for epochs 0 to 2, then 10 and
        // 30000 once the slip restarts it.
        EXPECT_EQ(slipped.lockTime, k < 3 ? std::max(10, k * 30000) : std::max(10, (k - 3) * 30000));
        EXPECT_EQ(slipped.pseudorange, signalOf(*rp, a, 1).pseudorange);
        // Satellite clock 3 m later: code and carrier (m) 3 m shorter.
        EXPECT_NEAR(signalOf(*re, b, 0).pseudorange - signalOf(*rp, b, 0).pseudorange, -3.0, 1e-6);
        EXPECT_NEAR((signalOf(*re, b, 2).carrierPhase - signalOf(*rp, b, 2).carrierPhase) * kLambda[2], -3.0,
                    1e-6);
        // Orbit 40 m up in z: the range changes by the line of sight's z part.
        double los = 0.0;
        // The z part of the unit vector from receiver to satellite, taken from the plain run.
        // Projecting 40 m on it neglects a second-order term of about 40^2 / (2 * 2e7) = 4e-5 m,
        // well inside the 1 mm tolerance.
        for (const SimSatTruth& st : tp.rover.sats[0])
            if (st.svid == d) los = (st.position[2] - tp.rover.position[0][2]) / st.range;
        EXPECT_NEAR(signalOf(*re, d, 0).pseudorange - signalOf(*rp, d, 0).pseudorange, 40.0 * los, 1e-3);
    }
}

}  // namespace
}  // namespace kel::test
