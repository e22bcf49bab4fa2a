// GLONASS in the filter-test simulator: the dated copy of the real GLONASS
// navigation file, the simulated observables against a python3 program
// written from the GLONASS ICD, and the host's loading of the copy.
#include "tests/filters/sim/glonass_sim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/navdecode/nav_store.h"
#include "engine/runtime/signals.h"
#include "engine/runtime/trace.h"
#include "tests/filters/sim/epoch_feed.h"
#include "tests/support/python_runner.h"
#include "tests/support/test_env.h"

namespace kel::test {
namespace {

// Checks the simulated GLONASS satellites at three levels: the navigation file they start from,
// the observables built from it, and the host that loads the same file. The fixture writes a copy
// of the GLONASS file dated 2015-10-07 into a temporary directory, and the tests below build on
// that copy. One test compares the copy with its source byte by byte. A parameterised test runs
// the simulator and a separate Python program on equal inputs and compares satellite by satellite.
// The remaining tests look at a run without the file, at the noise scaling and at the ephemeris
// lookup of the host.
constexpr double kC = 299792458.0;
constexpr double kDay = 86400.0;
const char* const kGlonassNav = "../shared/data/rinex/p1462100.18g";
// 2018-07-29 (the file's day) to 2015-10-07 (the day of brdc2800.15n).
constexpr long kShiftDays = -1026;
// Seconds of the GPS week: three whole days, 259200, plus 85500 s gives 344700.
constexpr double kLateEvening = 259200.0 + 23.75 * 3600.0;  // 2015-10-07 23:45 GPS

// SetUp must have written the copy before config() is called, because config() passes on its path.
// A failed write ends the test there through the fatal assertion.
class GlonassSimTest : public ::testing::Test {
protected:
    void SetUp() override {
        copy_ = dir_.file("glonass.15g");
        ASSERT_TRUE(writeDatedGlonassNavigation(kGlonassNav, copy_, 2015, 10, 7));
    }
    // Week 1865 starts on 2015-10-04, so a tow from 259200 up to 345600 falls on the date given to
    // the copy. The tests start from this single-epoch setup and change the fields they need.
    SimConfig config(double firstTow) const {
        SimConfig c;
        c.week = 1865;
        c.firstTow = firstTow;
        c.interval = 1.0;
        c.count = 1;
        c.rover.present = true;
        c.rover.xyz[0] = -1882182.8402;
        c.rover.xyz[1] = -4464343.6597;
        c.rover.xyz[2] = 4136557.1040;
        c.glonassNavigationFile = copy_;
        return c;
    }
    TempDir dir_;
    std::string copy_;
};

// Both files are read with a zero leap-second offset, so the difference of two tb is the pure date
// shift, -1026 * 86400 = -88646400 s. Such whole numbers are exact in a double, which allows
// EXPECT_EQ instead of a tolerance.
TEST_F(GlonassSimTest, DatedCopyMovesEveryRecordByWholeDaysAndKeepsTheRest) {
    std::vector<SimGlonassEphemeris> original, dated;
    ASSERT_TRUE(readSimGlonassNavigation(kGlonassNav, 0.0, &original));
    ASSERT_TRUE(readSimGlonassNavigation(copy_, 0.0, &dated));
    ASSERT_EQ(original.size(), 154u);
    ASSERT_EQ(dated.size(), original.size());
    for (std::size_t i = 0; i < original.size(); ++i) {
        EXPECT_EQ(dated[i].tb - original[i].tb, kShiftDays * kDay) << i;
        EXPECT_EQ(dated[i].slot, original[i].slot);
        EXPECT_EQ(dated[i].frequencyNumber, original[i].frequencyNumber);
        EXPECT_EQ(std::memcmp(dated[i].position, original[i].position, sizeof original[i].position), 0);
        EXPECT_EQ(dated[i].clockBias, original[i].clockBias);
    }
    // Only the dates change: every other byte of every line is the original's.
    const std::string a = readFile(kGlonassNav);
    const std::string b = readFile(copy_);
    ASSERT_EQ(a.size(), b.size());
    std::istringstream la(a), lb(b);
    int changed = 0;
    // Lines are paired by position, and equal ones are passed over, so the counter sees just the
    // lines with a new date.
    for (std::string x, y; std::getline(la, x) && std::getline(lb, y);) {
        ASSERT_EQ(x.size(), y.size());
        if (x == y) continue;
        ++changed;
        // A date may differ only within the leading columns: 18 characters for the three six-wide
        // fields of the header line, 11 for the slot and the yy mm dd of a record line. From there
        // on the text must match.
        const bool header = x.find("CORR TO SYSTEM TIME") != std::string::npos;
        const std::size_t end = header ? 18 : 11;
        EXPECT_EQ(x.substr(end), y.substr(end)) << x;
    }
    EXPECT_EQ(changed, 155);  // 154 records and the header's date
    EXPECT_NE(b.find("  2015    10     7"), std::string::npos);
}

// One parameter set; epoch counts 30 s steps from firstTow, so firstTow 275400 with epoch 1 is
// compared at 275430.
struct EpochCase {
    const char* name;
    double firstTow;
    int epoch;
    double bias;   // m
    double drift;  // m/s
};

class GlonassReferenceTest : public GlonassSimTest, public ::testing::WithParamInterface<EpochCase> {};

// The receiver's clock bias and drift go into the simulator and the Python program alike, so their
// effect on range and Doppler is compared too.
TEST_P(GlonassReferenceTest, ObservablesMatchTheReferenceProgram) {
    const EpochCase& e = GetParam();
    SimConfig c = config(e.firstTow);
    c.interval = 30.0;
    c.count = e.epoch + 1;
    c.rover.clockBias = e.bias;
    c.rover.clockDrift = e.drift;
    GnssSimulator sim(c);
    ASSERT_TRUE(sim.ok());
    auto record = std::make_unique<MeasEpochRecord>();
    SimTruth truth;
    // The epochs run in order from 0, with record and truth overwritten at each step, so the
    // comparison sees the last one after the state of the earlier ones has built up.
    for (int k = 0; k <= e.epoch; ++k) sim.epoch(k, record.get(), nullptr, &truth);

    std::ostringstream args;
    // Seventeen significant digits let a double survive the trip through text unchanged; fewer
    // would shift the inputs of the Python program.
    args.precision(17);
    args << copy_ << ' ' << kSimGpsUtcSeconds << ' ' << c.week << ' ' << c.firstTow << ' ' << truth.time
         << ' ' << c.rover.xyz[0] << ' ' << c.rover.xyz[1] << ' ' << c.rover.xyz[2] << ' ' << e.bias << ' '
         << e.drift << ' ' << c.elevationMaskDeg;
    bool ran = false;
    const std::string out =
        runPython("tests/filters/sim/reference/glonass_sim_reference.py", args.str(), &ran);
    ASSERT_TRUE(ran) << out;
    // Each output row is an SVID and ten numbers. As used below, index 0 is the frequency number,
    // 1 to 3 the position, 4 to 6 the ranges of the three signals, 7 the Doppler term of L1 and 8
    // that of both L2 signals.
    std::map<int, std::vector<double>> reference;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream row(line);
        int svid = 0;
        row >> svid;
        std::vector<double> v(10);
        for (double& x : v) row >> x;
        reference[svid] = v;
    }
    // Guards against a comparison that passes because there is almost nothing to compare.
    ASSERT_GE(reference.size(), 3u);

    int seen = 0;
    for (int i = 0; i < record->satCount; ++i) {
        const SatMeasRecord& sat = record->sats[i];
        // Slots 1 to 24 plus 37 give SVIDs 38 to 61; the GPS satellites of the same record are
        // passed over.
        if (sat.svid < 38 || sat.svid > 61) continue;
        ++seen;
        SCOPED_TRACE(testing::Message() << "SVID " << int(sat.svid));
        ASSERT_EQ(reference.count(sat.svid), 1u);
        const std::vector<double>& ref = reference[sat.svid];
        const int k = static_cast<int>(ref[0]);
        // The record stores the frequency number shifted by 8, so -7 becomes 1 and +6 becomes 14,
        // and no valid channel is stored as 0.
        EXPECT_EQ(sat.gloFreqCode, k + 8);
        const SimSatTruth* st = nullptr;
        for (const SimSatTruth& s : truth.rover.sats[0])
            if (s.svid == sat.svid) st = &s;
        ASSERT_NE(st, nullptr);
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(st->position[j], ref[1 + j], 1e-3) << j;
        // Wavelengths follow the satellite's own channel; for k = 0 they are about 0.18714 m on L1
        // and 0.24060 m on L2.
        const double lambda[3] = {kC / (1602.0e6 + k * 562.5e3), kC / (1246.0e6 + k * 437.5e3),
                                  kC / (1246.0e6 + k * 437.5e3)};
        const SignalType types[3] = {SIGNAL_GLONASS_L1CA, SIGNAL_GLONASS_L2P, SIGNAL_GLONASS_L2CA};
        for (int s = 0; s < 3; ++s) {
            const SignalMeasRecord* m = nullptr;
            for (const SignalMeasRecord& x : sat.signals)
                if ((x.flags & MEAS_FLAG_PRESENT) != 0 && x.signalType == types[s]) m = &x;
            ASSERT_NE(m, nullptr) << s;
            EXPECT_NEAR(m->pseudorange, ref[4 + s], 1e-3) << s;
            // With the true ambiguity removed, the carrier in metres is held against the same
            // reference range as the code, so any term that splits code and carrier by more than a
            // millimetre fails here.
            EXPECT_NEAR((m->carrierPhase - static_cast<double>(st->ambiguity[s])) * lambda[s], ref[4 + s],
                        1e-3)
                << s;
            EXPECT_NEAR(m->doppler * lambda[s], ref[7 + (s == 0 ? 0 : 1)], 1e-3) << s;
            EXPECT_NEAR(QbnRead_getWavelength(types[s], k), lambda[s], 1e-12) << s;
        }
    }
    // The loop showed that each simulated satellite has a reference row; equal counts add that no
    // reference satellite is absent from the record.
    EXPECT_EQ(static_cast<std::size_t>(seen), reference.size());
}

INSTANTIATE_TEST_SUITE_P(
    Epochs, GlonassReferenceTest,
    // The file holds the records of the satellites its station saw: most at
    // 23:45 and in the early hours.
    ::testing::Values(EpochCase{"late_evening", kLateEvening, 0, 0.0, 0.0},
                      // About 15 min from both neighbouring tb: the longest integrations.
                      EpochCase{"half_hour_with_clock", 259200.0 + 4.5 * 3600.0, 1, 2500.0, 0.4},
                      EpochCase{"early_morning", 259200.0 + 600.0, 3, -1.0e4, -0.8}),
    [](const ::testing::TestParamInfo<EpochCase>& info) { return std::string(info.param.name); });

// An empty path means no GLONASS and SVIDs up to 32, while a path that cannot be read must make
// ok() false rather than fall back silently to GPS.
TEST_F(GlonassSimTest, WithoutTheFileTheSimulationStaysGpsOnly) {
    SimConfig c = config(kLateEvening);
    c.glonassNavigationFile.clear();
    GnssSimulator sim(c);
    auto record = std::make_unique<MeasEpochRecord>();
    sim.epoch(0, record.get(), nullptr, nullptr);
    for (int i = 0; i < record->satCount; ++i) EXPECT_LE(record->sats[i].svid, 32);
    c.glonassNavigationFile = dir_.file("missing.15g");
    EXPECT_FALSE(GnssSimulator(c).ok());
}

// The same seed draws the same normal deviates with and without the
// elevation scaling: per signal the scaled deviation is the white one over
// sin(El), for GPS and GLONASS alike.
TEST_F(GlonassSimTest, NoiseFollowsTheElevationScalingOnBothConstellations) {
    SimConfig clean = config(kLateEvening);
    clean.seed = 7;
    SimConfig scaled = clean;
    scaled.noise = true;
    scaled.codeSigma = 0.5;
    scaled.carrierSigma = 0.004;
    SimConfig white = scaled;
    white.noiseElevationScaled = false;
    // A fresh simulator per run keeps lock and first-seen state from passing between the three
    // configurations.
    auto run = [](const SimConfig& c, SimTruth* truth) {
        auto r = std::make_unique<MeasEpochRecord>();
        GnssSimulator sim(c);
        sim.epoch(0, r.get(), nullptr, truth);
        return r;
    };
    SimTruth truth;
    const auto r0 = run(clean, &truth);
    const auto rs = run(scaled, nullptr);
    const auto rw = run(white, nullptr);
    ASSERT_EQ(r0->satCount, rs->satCount);
    ASSERT_EQ(r0->satCount, rw->satCount);
    int checked[2] = {0, 0};
    double whiteCodeMax = 0.0;
    for (int i = 0; i < r0->satCount; ++i) {
        const std::uint8_t svid = r0->sats[i].svid;
        double el = -1.0;
        for (const SimSatTruth& st : truth.rover.sats[0])
            if (st.svid == svid) el = st.elevation;
        ASSERT_GT(el, 0.0) << int(svid);
        for (int s = 0; s < MEAS_SLOTS_PER_ANTENNA; ++s) {
            const SignalMeasRecord& m0 = r0->sats[i].signals[s];
            if ((m0.flags & MEAS_FLAG_PRESENT) == 0) continue;
            const SignalMeasRecord& ms = rs->sats[i].signals[s];
            const SignalMeasRecord& mw = rw->sats[i].signals[s];
            // The runs share a seed and hence their ambiguities, so subtracting the clean run
            // leaves the noise alone.
            const double dCodeW = mw.pseudorange - m0.pseudorange;
            const double dCarrierW = mw.carrierPhase - m0.carrierPhase;
            // At an elevation of 30 degrees the scaled deviation must be twice the white one. The
            // carrier obeys the same ratio in cycles, since both runs divide by the same
            // wavelength.
            EXPECT_NEAR(ms.pseudorange - m0.pseudorange, dCodeW / std::sin(el), 1e-6)
                << int(svid) << " " << s;
            EXPECT_NEAR(ms.carrierPhase - m0.carrierPhase, dCarrierW / std::sin(el), 1e-6)
                << int(svid) << " " << s;
            EXPECT_NE(dCodeW, 0.0);
            whiteCodeMax = std::max(whiteCodeMax, std::fabs(dCodeW));
            ++checked[svid <= 32 ? 0 : 1];
        }
    }
    EXPECT_GE(checked[0], 10);
    EXPECT_GE(checked[1], 10);
    // White noise of 0.5 m: no deviation near the 1/sin(5 deg) scale.
    EXPECT_LT(whiteCodeMax, 5.0 * 0.5);
}

TEST_F(GlonassSimTest, HostLoadsTheCopyAtTheSimulatedTimes) {
    ScopedUserEnv env;
    SdkHal_installTraceCallbacks();
    SdkHal_installErrorHook();
    dbg_Init(nullptr, 1, 0, 256);
    HostScenario scenario;
    scenario.simulation = config(kLateEvening);
    EpochHost host(scenario);
    ASSERT_TRUE(host.ok());
    GnssSimulator sim(*scenario.simulation);
    auto rover = std::make_unique<MeasEpochRecord>();
    sim.epoch(0, rover.get(), nullptr, nullptr);
    // Weeks and milliseconds of the week become GPS seconds since the epoch: 1865 * 604800 +
    // 344700 = 1128296700.
    const double t = rover->wnc * 604800.0 + rover->tow / 1000.0;
    int glonass = 0;
    for (int i = 0; i < rover->satCount; ++i) {
        const std::uint8_t svid = rover->sats[i].svid;
        if (svid < 38) continue;
        ++glonass;
        std::uint16_t iod = 0xFFFF;
        const void* eph = nullptr;
        EXPECT_TRUE(SatNav_GetBestEphemeris(host.stores(), svid, t, 0xFFFFFFFFu, &iod, 0, nullptr, &eph))
            << int(svid);
        EXPECT_NE(eph, nullptr);
    }
    // Without a minimum count the loop would also pass on a record that held no GLONASS satellite.
    EXPECT_GE(glonass, 5);
}

}  // namespace
}  // namespace kel::test
