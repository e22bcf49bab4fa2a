// RTK2 driver end to end: simulated rover and base epochs through the epoch
// host's selection and compute entries, with the QA feed; the fixed
// ambiguities are checked against the simulator's single-difference integers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/corrections/base_station.h"
#include "engine/filters/common/feb_storage.h"
#include "engine/filters/dispatch/filter_tables.h"
#include "engine/filters/rtk/rtk2_app.h"
#include "engine/filters/rtk/rtk_state_access.h"
#include "engine/filters/rtk/rtk_state_bookkeeping.h"
#include "engine/runtime/geometry.h"
#include "engine/runtime/signals.h"
#include "engine/runtime/trace.h"
#include "engine/settings/mib.h"
#include "engine/settings/settings_values.h"
#include "tests/filters/rtk/rtk2_app_fixture.h"
#include "tests/filters/sim/epoch_feed.h"
#include "tests/filters/sim/glonass_sim.h"
#include "tests/filters/sim/qa_feed.h"
#include "tests/support/test_env.h"
#include "tests/support/trace_history.h"

namespace kel::test {
namespace {

using Rtk2EndToEnd = Rtk2AppFixture;

// GLONASS carrier frequencies (GLONASS ICD): L1 1602 MHz + k 562.5 kHz, L2
// 1246 MHz + k 437.5 kHz, k the frequency number.
double glonassWavelength(bool l1, int k) {
    return kSimC / (l1 ? 1602.0e6 + k * 0.5625e6 : 1246.0e6 + k * 0.4375e6);
}

// Where the simulator's integer of a signal is at each end (truth indices 0
// L1 C/A, 1 L2P, 2 L2C or GLONASS L2 C/A), and its band. The rover tracks the
// civil L2 signals. The DD selection pairs them with the base's L2P for GPS
// and with the base's L2 C/A for GLONASS.
struct SdSignal {
    int baseWhich;
    int roverWhich;
    bool l1;
};

bool sdSignal(std::uint8_t constellation, std::uint8_t sig, SdSignal* out) {
    if (constellation == CONSTELLATION_GPS && (sig == SIGNAL_GPS_L1CA || sig == SIGNAL_GPS_L2C)) {
        *out = sig == SIGNAL_GPS_L1CA ? SdSignal{0, 0, true} : SdSignal{1, 2, false};
        return true;
    }
    if (constellation == CONSTELLATION_GLONASS &&
        (sig == SIGNAL_GLONASS_L1CA || sig == SIGNAL_GLONASS_L2P || sig == SIGNAL_GLONASS_L2CA)) {
        *out = sig == SIGNAL_GLONASS_L1CA ? SdSignal{0, 0, true}
                                          : SdSignal{2, sig == SIGNAL_GLONASS_L2P ? 1 : 2, false};
        return true;
    }
    return false;
}

// Simulated single difference (base minus rover) of the integer ambiguity of
// a satellite.
bool simulatedSd(const SimTruth& truth, int svid, const SdSignal& sig, double* n) {
    const SimSatTruth* r = nullptr;
    const SimSatTruth* b = nullptr;
    for (const SimSatTruth& t : truth.rover.sats[0])
        if (t.svid == svid) r = &t;
    for (const SimSatTruth& t : truth.base.sats[0])
        if (t.svid == svid) b = &t;
    if (r == nullptr || b == nullptr) return false;
    *n = static_cast<double>(b->ambiguity[sig.baseWhich] - r->ambiguity[sig.roverWhich]);
    return true;
}

// GLONASS frequency number of a satellite from its MAIN DD measurements.
int frequencyNumber(const PosFilterState& pf, std::uint8_t svid) {
    for (const FilterMeas* m = pf.filterData[3].measHead; m != nullptr; m = m->next)
        if (m->svid == svid) return static_cast<int>(m->gloFreqCode) - 8;
    return 0;
}

// Fixed ambiguities checked, per constellation.
struct CheckedCounts {
    int gps = 0;
    int glonass = 0;
};

// Checks every fixed GPS and GLONASS ambiguity of MAIN DD against
// (N_ref + o_ref / lambda_ref) - (N_m + o_m / lambda_m). roverL1Slip: cycles
// the test added to the rover's GPS L1 C/A carrier of slipSvid after the
// simulation (not in the truth).

CheckedCounts checkAllFixedAmbiguities(const RtkState& s, const PosFilterState& pf, const SimTruth& truth,
                                       int slipSvid = -1, double roverL1Slip = 0.0) {
    CheckedCounts checked;
    for (const FilterMeas* m = pf.filterData[3].measHead; m != nullptr; m = m->next) {
        const auto sig = static_cast<std::uint8_t>(m->sigType);
        SdSignal which{};
        if (!sdSignal(m->constellation, sig, &which)) continue;
        const int band = kSigToBandTable[sig];
        const std::uint8_t ref = s.refSat[band].svid;
        if (ref == m->svid) continue;
        const int idx = rtkStateGetAmbIndex(s, m->constellation, m->svid, sig);
        if (idx < 0 || s.ambFixedFlag[idx - s.startAmb2] == 0) continue;
        double nRef = 0.0, nM = 0.0;
        if (!simulatedSd(truth, ref, which, &nRef) || !simulatedSd(truth, m->svid, which, &nM)) continue;
        const bool glonass = m->constellation == CONSTELLATION_GLONASS;
        const double lambdaRef =
            glonass ? glonassWavelength(which.l1, frequencyNumber(pf, ref)) : (which.l1 ? kSimL1 : kSimL2);
        const double lambdaM = glonass ? glonassWavelength(which.l1, static_cast<int>(m->gloFreqCode) - 8)
                                       : (which.l1 ? kSimL1 : kSimL2);
        if (sig == SIGNAL_GPS_L1CA && !glonass) {
            if (ref == slipSvid) nRef -= roverL1Slip;
            if (m->svid == slipSvid) nM -= roverL1Slip;
        }
        const double oRef = rtkStateGetSdOffset(s, m->constellation, ref, sig);
        const double oM = rtkStateGetSdOffset(s, m->constellation, m->svid, sig);
        const double expected = (nRef + oRef / lambdaRef) - (nM + oM / lambdaM);
        EXPECT_NEAR(s.estimate.value.data[idx], expected, 1e-3)
            << "SVID " << int(m->svid) << " signal " << int(sig) << " reference " << int(ref);
        ++(glonass ? checked.glonass : checked.gps);
    }
    return checked;
}

// The GPS ambiguities checked.
int checkFixedAmbiguities(const RtkState& s, const PosFilterState& pf, const SimTruth& truth,
                          int slipSvid = -1, double roverL1Slip = 0.0) {
    return checkAllFixedAmbiguities(s, pf, truth, slipSvid, roverL1Slip).gps;
}

// The reference satellite's N + o / lambda of a GLONASS band (2 L1, 3 L2) and
// its carrier frequency (Hz); false when either is unknown.
bool glonassReferenceInteger(const RtkState& s, const PosFilterState& pf, const SimTruth& truth, int band,
                             double* integer, double* frequency) {
    const std::uint8_t ref = s.refSat[band].svid;
    const std::uint8_t sig = s.refSat[band].signal;
    SdSignal which{};
    double n = 0.0;
    if (ref == 0xFF || !sdSignal(CONSTELLATION_GLONASS, sig, &which) || !simulatedSd(truth, ref, which, &n))
        return false;
    const double o = rtkStateGetSdOffset(s, CONSTELLATION_GLONASS, ref, sig);
    if (o == UNKNOWN_VALUE) return false;
    const double lambda = glonassWavelength(which.l1, frequencyNumber(pf, ref));
    *integer = n + o / lambda;
    *frequency = kSimC / lambda;
    return true;
}

// Distance (m) of a solution's baseline from the true one, from -> to.
double baselineError(const PosFilterSolution& sol, const double from[3], const double to[3]) {
    double err2 = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double d = sol.rtk.baselineXyz[i] - (to[i] - from[i]);
        err2 += d * d;
    }
    return std::sqrt(err2);
}

// What a run must show once fixed.
struct Expect {
    int fixedBy;                // first fix before this epoch
    double horizontal;          // m
    double vertical;            // m
    bool keepFix = true;        // never lose the fix once fixed
    bool allHighFixed = true;   // every satellite above 15.5 degrees fixed
    bool omEveryEpoch = false;  // overall-model pass and no satellite rejected in every fixed epoch
    int minRefChanges = 0;      // GPS reference changes while fixed
};

// Runs a scenario through the host and checks every fixed epoch.
void runAndCheck(Rtk2AppFixture& f, const Scenario& sc, const Expect& x) {
    int firstFix = -1;
    int refChanges = 0;
    std::uint8_t ref = 0xFF;
    double previousBaseline[3] = {};
    for (int k = 0; k < sc.epochs; ++k) {
        const HostEpochRecord r = f.epochPublic(k);
        const RtkState& s = f.mainPublic();
        if (s.fixed == 0) {
            if (x.keepFix) {
                EXPECT_LT(firstFix, 0) << "lost the fix at epoch " << k;
            }
            continue;
        }
        if (firstFix < 0) {
            firstFix = k;
            std::printf("first fix at epoch %d\n", k);
        }
        const NavEngineContext& e = f.enginePublic();
        const SimTruth& truth = f.truthPublic();
        const PosFilterSolution& sol = e.posFilterOutput.solution[3];
        EXPECT_EQ(r.filter[3].status, 0) << k;
        EXPECT_EQ(sol.rtk.solutionMode, 1) << k;
        if (x.omEveryEpoch) {
            EXPECT_EQ(sol.overallPassed, 1) << k;
            for (const RtkRecentSat& rs : s.recentSats) EXPECT_EQ(rs.svid, 0xFF) << k;
        }
        if (ref != 0xFF && s.refSat[0].svid != ref && firstFix < k) {
            ++refChanges;
            std::printf("GPS reference %d -> %d at epoch %d\n", ref, s.refSat[0].svid, k);
            // The baseline of a static pair moves less than 1 mm.
            double move2 = 0.0;
            for (int i = 0; i < 3; ++i)
                move2 += (sol.rtk.baselineXyz[i] - previousBaseline[i]) *
                         (sol.rtk.baselineXyz[i] - previousBaseline[i]);
            EXPECT_LT(std::sqrt(move2), 0.001) << k;
        }
        ref = s.refSat[0].svid;
        for (int i = 0; i < 3; ++i) previousBaseline[i] = sol.rtk.baselineXyz[i];
        // Baseline error in east, north, up at the rover.
        double d[3];
        for (int i = 0; i < 3; ++i)
            d[i] = sol.rtk.baselineXyz[i] - (truth.rover.position[0][i] - truth.base.position[0][i]);
        Llh llh;
        const Xyz rx(truth.rover.position[0][0], truth.rover.position[0][1], truth.rover.position[0][2]);
        GT_convertXyzToLlh(&rx, &llh);
        const double sp = std::sin(llh.x), cp = std::cos(llh.x), sl = std::sin(llh.y), cl = std::cos(llh.y);
        const double east = -sl * d[0] + cl * d[1];
        const double north = -sp * cl * d[0] - sp * sl * d[1] + cp * d[2];
        const double up = cp * cl * d[0] + cp * sl * d[1] + sp * d[2];
        EXPECT_LT(std::hypot(east, north), x.horizontal) << k;
        EXPECT_LT(std::fabs(up), x.vertical) << k;
        EXPECT_GT(checkFixedAmbiguities(s, e.posFilterState, truth), 0) << k;
        for (const FilterMeas* m = e.posFilterState.filterData[3].measHead; m != nullptr; m = m->next) {
            const int band = kSigToBandTable[m->sigType];
            if (s.refSat[band].svid == m->svid) continue;
            const int slot = m->sigType == SIGNAL_GPS_L1CA ? 0 : 1;
            const int idx =
                rtkStateGetAmbIndex(s, m->constellation, m->svid, static_cast<std::uint8_t>(m->sigType));
            ASSERT_GE(idx, 0);
            const bool ambFixed = s.ambFixedFlag[idx - s.startAmb2] != 0;
            // The validation leaves satellites below 15 degrees float.
            double elevation = 0.0;
            for (const SimSatTruth& t : truth.rover.sats[0])
                if (t.svid == m->svid) elevation = t.elevation * 180.0 / M_PI;
            if (x.allHighFixed && elevation > 15.5) {
                EXPECT_TRUE(ambFixed) << "SVID " << int(m->svid) << " epoch " << k;
            }
            EXPECT_EQ(e.posFilterWork.aux.ambiguitySet[kAmbSetAntMain][m->svid - 1].entry[slot].status,
                      ambFixed ? 4 : 1)
                << "SVID " << int(m->svid) << " epoch " << k;
        }
        EXPECT_EQ(e.posFilterOutput.mappedDatumCode,
                  e.posFilterOutput.datumCode == 256 ? 19 : e.posFilterOutput.datumCode);
    }
    ASSERT_GE(firstFix, 0);
    EXPECT_LT(firstFix, x.fixedBy);
    EXPECT_GE(refChanges, x.minRefChanges);
}

TEST_F(Rtk2EndToEnd, ThreeKmMainDdNoiseFreeFixesToTheSimulatedIntegers) {
    Scenario sc;
    start(sc);
    Expect x{600, 0.005, 0.005};
    x.omEveryEpoch = true;
    runAndCheck(*this, sc, x);
}

// A rising satellite overtakes the GPS reference while fixed: the reference
// changes, the fix stays and the ambiguities are those of the new reference.
TEST_F(Rtk2EndToEnd, NoiseFreeReferenceChangeKeepsTheFix) {
    Scenario sc;
    sc.firstHour = 20.5;  // GPS 20 overtakes GPS 29 about 740 s later
    sc.epochs = 900;
    start(sc);
    Expect x{600, 0.005, 0.005};
    x.minRefChanges = 1;
    runAndCheck(*this, sc, x);
}

// Code 0.3 m and phase 3 mm at the zenith (growing as 1 / sin(El)), the
// simulator's ionosphere and troposphere: no wrong integer in 1,000 epochs.
TEST_F(Rtk2EndToEnd, ThreeKmWithNoiseAndAtmosphereNeverFixesAWrongInteger) {
    Scenario sc;
    sc.noise = true;
    sc.atmosphere = true;
    sc.epochs = 1000;
    sc.firstHour = 22.0;  // the navigation file ends with the day
    start(sc);
    runAndCheck(*this, sc, Expect{900, 0.02, 0.04, false, false});
}

// Both scenarios without any QA feed: the QA inputs stay unavailable and the
// noise model runs on its defaults.
TEST_F(Rtk2EndToEnd, WithoutQaFeedTheSameScenariosFix) {
    {
        SCOPED_TRACE("noise-free");
        Scenario sc;
        qaFeed_ = false;
        start(sc);
        runAndCheck(*this, sc, Expect{600, 0.005, 0.005});
    }
    {
        SCOPED_TRACE("noise and atmosphere");
        Scenario sc;
        sc.noise = true;
        sc.atmosphere = true;
        sc.epochs = 1000;
        sc.firstHour = 22.0;
        qaFeed_ = false;
        start(sc);
        runAndCheck(*this, sc, Expect{900, 0.02, 0.04, false, false});
    }
}

// A detected slip (the counter steps) of +3 cycles on a non-reference
// satellite's rover L1: the satellite's ambiguities are fixed again to its
// slipped integer (noise-free, in the same epoch), every other ambiguity keeps
// its fix and value, and nothing is rejected.
TEST_F(Rtk2EndToEnd, DetectedSlipRefixesTheSatelliteToItsSlippedInteger) {
    constexpr int kSlipEpoch = 60;
    constexpr std::uint8_t kPrn = 14;
    Scenario sc;
    sc.epochs = 120;
    sc.slips.push_back(SimEvent{kSlipEpoch, 0, kPrn, 0, 3.0});
    start(sc);
    const auto ambIndex = [&](std::uint8_t svid, std::uint8_t sig) {
        return rtkStateGetAmbIndex(main(), CONSTELLATION_GPS, svid, sig);
    };
    const auto ambFixed = [&](int idx) {
        return idx >= 0 && main().ambFixedFlag[idx - main().startAmb2] != 0;
    };
    std::vector<std::pair<int, float>> before;  // fixed ambiguities of the other satellites
    float l1Before = 0.0f;
    for (int k = 0; k < sc.epochs; ++k) {
        epoch(k);
        if (k < 2) continue;  // fixed from the second epoch on
        const RtkState& s = main();
        ASSERT_EQ(s.fixed, 1) << k;
        for (const RtkRecentSat& rs : s.recentSats) EXPECT_EQ(rs.svid, 0xFF) << k;
        EXPECT_GT(checkFixedAmbiguities(s, engine().posFilterState, truth_), 0) << k;
        ASSERT_NE(s.refSat[0].svid, kPrn);
        const int l1 = ambIndex(kPrn, SIGNAL_GPS_L1CA);
        ASSERT_TRUE(ambFixed(l1)) << k;
        ASSERT_TRUE(ambFixed(ambIndex(kPrn, SIGNAL_GPS_L2C))) << k;
        if (k == kSlipEpoch - 1) {
            l1Before = s.estimate.value.data[l1];
            for (const FilterMeas* m = engine().posFilterState.filterData[3].measHead; m != nullptr;
                 m = m->next) {
                const int idx = ambIndex(m->svid, static_cast<std::uint8_t>(m->sigType));
                if (m->svid != kPrn && ambFixed(idx)) before.emplace_back(idx, s.estimate.value.data[idx]);
            }
        }
        if (k == kSlipEpoch) {
            // Base minus rover: the rover's +3 cycles make the DD (reference
            // minus satellite) 3 larger when the offsets stay.
            std::printf("L1 of GPS %d: %.0f before, %.0f after the slip\n", kPrn, l1Before,
                        s.estimate.value.data[l1]);
            ASSERT_FALSE(before.empty());
            for (const auto& [idx, value] : before) {
                EXPECT_TRUE(ambFixed(idx)) << idx;
                EXPECT_EQ(s.estimate.value.data[idx], value) << idx;
            }
        }
    }
}

// An undetected slip (no counter change) of +1 cycle on a non-reference
// satellite's rover L1: the phase w-test rejects it in the first attempt, the
// retry passes without it; it returns with a new state and is fixed to its
// slipped integer; the others stay fixed.
TEST_F(Rtk2EndToEnd, UndetectedSlipIsRejectedAndReturnsFixedToItsSlippedInteger) {
    constexpr int kSlipEpoch = 60;
    constexpr std::uint8_t kPrn = 14;
    Scenario sc;
    sc.epochs = 400;
    start(sc);
    effects_.slips.push_back(SimCarrierSlip{kSlipEpoch, 0, kPrn, SIGNAL_GPS_L1CA, 1.0, false});
    int back = -1;
    for (int k = 0; k < sc.epochs; ++k) {
        epoch(k);
        if (k < 2) continue;
        const RtkState& s = main();
        const PosFilterSolution& sol = engine().posFilterOutput.solution[3];
        ASSERT_EQ(s.fixed, 1) << k;
        ASSERT_NE(s.refSat[0].svid, kPrn);
        const double slip = k >= kSlipEpoch ? 1.0 : 0.0;
        EXPECT_GT(checkFixedAmbiguities(s, engine().posFilterState, truth_, kPrn, slip), 0) << k;
        EXPECT_LT(baselineError(sol, truth_.base.position[0], truth_.rover.position[0]), 0.02) << k;
        bool excluded = false;
        for (const RtkRecentSat& rs : s.recentSats) excluded = excluded || rs.svid == kPrn;
        if (k == kSlipEpoch) {
            EXPECT_TRUE(excluded) << "rejected by the phase w-test";
        }
        const int l1 = rtkStateGetAmbIndex(s, CONSTELLATION_GPS, kPrn, SIGNAL_GPS_L1CA);
        if (k > kSlipEpoch && back < 0 && l1 >= 0 && s.ambFixedFlag[l1 - s.startAmb2] != 0) back = k;
    }
    std::printf("GPS %d fixed again at epoch %d\n", kPrn, back);
    EXPECT_GT(back, kSlipEpoch);
    EXPECT_LT(back, kSlipEpoch + 600);
}

// Zero baseline between two receivers with code noise 0.1 m: MAIN DD fixed
// to the simulated integers and within 3 mm; AUX1 DD (G2) between the
// rover's two antennas fixed too, with the covariance scale factor 2. With
// carrier noise of 1 mm at the zenith as well (both receivers, growing as
// 1 / sin(El)), the fixed solutions stand epoch by epoch (the position's
// process noise outweighs earlier epochs) and scatter with that noise: the
// integers stay right, the worst position error is printed.
TEST_F(Rtk2EndToEnd, ZeroBaselineAndTheSecondAntennaFix) {
    struct Row {
        double carrierSigma;  // m at the zenith
        double mainBound;     // worst MAIN DD error, m
    };
    const Row rows[] = {
        {0.0, 0.003},   // the scenario as stated: code noise only
        {0.001, 0.05},  // fixed, not float (a cycle is 19 cm)
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.carrierSigma);
        Scenario sc;
        sc.noise = true;
        sc.codeSigma = 0.1;
        sc.carrierSigma = row.carrierSigma;
        sc.epochs = 900;
        sc.firstHour = 22.0;
        for (double& o : sc.baseOffset) o = 0.0;
        sc.secondAntenna = true;
        start(sc);
        int mainFix = -1, auxFix = -1;
        double worstMain = 0.0, worstAux = 0.0, sumSqMain = 0.0;
        int fixedMain = 0;
        for (int k = 0; k < sc.epochs; ++k) {
            const HostEpochRecord r = epoch(k);
            const NavEngineContext& e = engine();
            if (main().fixed != 0) {
                if (mainFix < 0) mainFix = k;
                EXPECT_GT(checkFixedAmbiguities(main(), e.posFilterState, truth_), 0) << k;
                const double error = baselineError(e.posFilterOutput.solution[3], truth_.base.position[0],
                                                   truth_.rover.position[0]);
                worstMain = std::max(worstMain, error);
                sumSqMain += error * error;
                ++fixedMain;
            }
            const RtkState& aux = e.posFilterWork.rtkAux1;
            if (aux.fixed != 0) {
                if (auxFix < 0) auxFix = k;
                EXPECT_EQ(r.filter[6].status, 0) << k;
                const PosFilterSolution& sol = e.posFilterOutput.solution[6];
                worstAux = std::max(worstAux,
                                    baselineError(sol, truth_.rover.position[0], truth_.rover.position[1]));
                EXPECT_EQ(sol.rtk.scaleFactor, 2.0f) << k;
            }
        }
        std::printf(
            "carrier noise %.4f m: MAIN DD fixed at epoch %d (worst %.4f m, RMS %.4f m), AUX1 DD at "
            "%d (worst %.4f m)\n",
            row.carrierSigma, mainFix, worstMain, fixedMain > 0 ? std::sqrt(sumSqMain / fixedMain) : 0.0,
            auxFix, worstAux);
        EXPECT_EQ(engine().posFilterWork.rtkAux1.rtk2Mode, kRtkModeG2);
        EXPECT_GE(mainFix, 0);
        EXPECT_GE(auxFix, 0);
        EXPECT_LT(auxFix, 900);
        EXPECT_LT(worstMain, row.mainBound);
        EXPECT_LT(worstAux, 0.05);
    }
}

// GPS + GLONASS, noise-free, atmosphere off, with a rover front-end carrier
// bias linear in frequency over the GLONASS channels -7 to 6 (0.005 m/MHz in
// L1, 0.006 m/MHz in L2). The DD phase row of satellite m against reference r
// carries lambda_m times the ambiguity and df = f_r - f_m times the
// front-end-bias states. With M = N + o / lambda of each satellite,
// lambda_r M_r - lambda_m M_m = lambda_m (M_r - M_m) + (lambda_r - lambda_m) M_r
// and lambda_r - lambda_m = -c df / (f_r f_m): the fixed ambiguity is the
// integer M_r - M_m, and the bias states take the rover's slope (with the
// sign of base minus rover) and -c M_r / f_r^2 per MHz; the L2 state, whose
// rows carry df1 too, takes the L2 part less 9/7 of the L1 state. The LIGHT
// ionosphere states may take a little of it. Rows: the calibration of the
// front-end biases (three resets, Q 1 to 4; from Q 2 on a reset starts from
// the kept values), and a GLONASS reference change.
TEST_F(Rtk2EndToEnd, GlonassInterFrequencyBiasIsAbsorbed) {
    struct Row {
        double firstHour;
        int epochs;
        int calibrationResets;    // "FEBias calibration" resets; -1: not counted
        int minReferenceChanges;  // of the GLONASS reference while fixed
    };
    const Row rows[] = {{23.75, 300, 3, 0}, {21.0, 700, -1, 1}};
    constexpr double kL1Slope = 0.005;  // m/MHz, rover
    constexpr double kL2Slope = 0.006;
    constexpr int kGloL1Band = 2, kGloL2Band = 3;
    const std::string glonass = env_.dir().file("glonass.15g");
    ASSERT_TRUE(writeDatedGlonassNavigation("../shared/data/rinex/p1462100.18g", glonass, 2015, 10, 7));
    // The detail traces of an epoch go to the history ring and a scratch
    // stream instead of the log.
    std::FILE* scratch = std::tmpfile();
    ASSERT_NE(scratch, nullptr);
    const auto calibrationResetIn = [&](int k) {
        const unsigned mask = g_dbgLevelMask;
        g_dbgLevelMask |= KEL_LEVEL_DETAIL0;
        std::rewind(scratch);
        SdkHal_setOutputFile(scratch);
        const TraceCapture capture;
        epoch(k);
        SdkHal_setOutputFile(nullptr);
        g_dbgLevelMask = mask;
        for (const std::string& line : capture.lines())
            if (line.find("FILTER RESET") != std::string::npos &&
                line.find("(FEBias calibration)") != std::string::npos)
                return true;
        return false;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.firstHour);
        Scenario sc;
        sc.glonassNavigation = glonass;
        sc.firstHour = row.firstHour;
        sc.epochs = row.epochs;
        effects_.bias[0].metresPerMHz = kL1Slope;
        effects_.bias[0].l2MetresPerMHz = kL2Slope;
        start(sc);
        int firstFix = -1, gloChecked = 0, gloIntegers = 0, resets = 0, refChanges = 0;
        std::uint8_t ref = 0xFF;
        double worstResidual = 0.0, worstBaseline = 0.0, worstSlope[2] = {};
        for (int k = 0; k < sc.epochs; ++k) {
            const bool calibrationReset = calibrationResetIn(k);
            const NavEngineContext& e = engine();
            const RtkState& s = main();
            const double b0 = s.estimate.value.data[rtkStateGetFEBiasIndex(s, SIGNAL_GLONASS_L1CA)];
            const double b1 = s.estimate.value.data[rtkStateGetFEBiasIndex(s, SIGNAL_GLONASS_L2CA)];
            if (calibrationReset) {
                ++resets;
                const double kept = febStorage().storedValues.data[0];
                std::printf("front-end-bias calibration reset at epoch %d: Q%d, L1 state %.6f, kept %.6f\n",
                            k, getFEBQuality(), b0, kept);
                if (getFEBQuality() >= 2) {
                    EXPECT_NEAR(b0, kept, 2e-5) << "kept calibration applied, epoch " << k;
                }
            }
            if (s.fixed == 0) continue;
            if (firstFix < 0) firstFix = k;
            if (ref != 0xFF && s.refSat[kGloL1Band].svid != ref) {
                ++refChanges;
                std::printf("GLONASS reference %d -> %d at epoch %d\n", ref, s.refSat[kGloL1Band].svid, k);
            }
            ref = s.refSat[kGloL1Band].svid;
            worstBaseline =
                std::max(worstBaseline, baselineError(e.posFilterOutput.solution[3], truth_.base.position[0],
                                                      truth_.rover.position[0]));
            gloIntegers += checkAllFixedAmbiguities(s, e.posFilterState, truth_).glonass;
            double m1 = 0.0, m2 = 0.0, f1 = 0.0, f2 = 0.0;
            ASSERT_TRUE(glonassReferenceInteger(s, e.posFilterState, truth_, kGloL1Band, &m1, &f1));
            ASSERT_TRUE(glonassReferenceInteger(s, e.posFilterState, truth_, kGloL2Band, &m2, &f2));
            const double slope[2] = {b0 - (-kL1Slope - 1e6 * kSimC * m1 / (f1 * f1)),
                                     9.0 / 7.0 * b0 + b1 - (-kL2Slope - 1e6 * kSimC * m2 / (f2 * f2))};
            for (int i = 0; i < 2; ++i) worstSlope[i] = std::max(worstSlope[i], std::fabs(slope[i]));
            for (const FilterMeas* m = e.posFilterState.filterData[3].measHead; m != nullptr; m = m->next) {
                if (m->constellation != CONSTELLATION_GLONASS || m->phaseRes.valid == 0) continue;
                worstResidual = std::max(worstResidual, std::fabs(m->phaseRes.residual));
                ++gloChecked;
            }
        }
        std::printf(
            "first fix at epoch %d; GLONASS integers %d, phase residuals %d, worst %.5f m; baseline worst "
            "%.4f m; bias states off the derived slopes by %.6f (L1) and %.6f (L2) m/MHz\n",
            firstFix, gloIntegers, gloChecked, worstResidual, worstBaseline, worstSlope[0], worstSlope[1]);
        ASSERT_GE(firstFix, 0);
        EXPECT_GT(gloIntegers, 0);
        EXPECT_GT(gloChecked, 0);
        EXPECT_LT(worstResidual, 0.001);
        EXPECT_LT(worstBaseline, 0.005);
        // The reference's term is about 2.6e-3 m/MHz in L1 here, the rover's
        // slopes 5e-3 and 6e-3. The worst epochs: the first fix (1.9e-4 in
        // L1, 3.4e-4 in L2) and a reference change to another M, which moves
        // the term by one cycle's 1.2e-4 that the calibrated states do not
        // follow at once.
        EXPECT_LT(worstSlope[0], 3e-4);
        EXPECT_LT(worstSlope[1], 5e-4);
        EXPECT_GE(refChanges, row.minReferenceChanges);
        if (row.calibrationResets >= 0) {
            EXPECT_EQ(resets, row.calibrationResets);
            EXPECT_EQ(getFEBQuality(), kFebMaxQuality);
        }
    }
    std::fclose(scratch);
}

}  // namespace
}  // namespace kel::test
