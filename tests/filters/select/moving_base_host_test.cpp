// A moving base through the epoch host: the base sampled at whole seconds,
// the rover at half seconds; the host's rings feed the extrapolation of the
// base to each rover epoch, compared with the simulator's base there. With
// a moving base, MAIN DD turns an SBAS solution of MAIN ZD into a
// standalone one on the measurements it had.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "engine/filters/select/iono_estimate.h"
#include "engine/runtime/trace.h"
#include "engine/settings/mib.h"
#include "engine/settings/settings_values.h"
#include "tests/filters/host/selection_support.h"
#include "tests/filters/sim/epoch_feed.h"
#include "tests/filters/sim/glonass_sim.h"
#include "tests/support/test_env.h"

namespace kel::test {
namespace {

constexpr double kNotAvailable = -2e10;

const SignalMeasRecord* findSignal(const MeasEpochRecord& r, int svid, int type) {
    for (int i = 0; i < r.satCount; ++i)
        if (r.sats[i].svid == svid)
            for (const SignalMeasRecord& m : r.sats[i].signals)
                if ((m.flags & MEAS_FLAG_PRESENT) != 0 && m.signalType == type) return &m;
    return nullptr;
}

class MovingBaseHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        SdkHal_installTraceCallbacks();
        SdkHal_installErrorHook();
        dbg_Init(nullptr, 1, 0, 256);
        glonass_ = env_.dir().file("glonass.15g");
        ASSERT_TRUE(writeDatedGlonassNavigation("../shared/data/rinex/p1462100.18g", glonass_, 2015, 10, 7));
    }
    HostScenario scenario(int count) const {
        HostScenario s;
        s.settings = [] {
            Conf_resetToDefaults(mibRoot);
            pmMode = 2;
            pmRoverMode[0] = 0x88;  // StandAlone, RTKFloat
            dcuMovingBase = 1;
            dcaRTKCorr = 20;  // 2 s
        };
        SimConfig c;
        c.week = 1865;
        c.firstTow = 259200.0 + 23.75 * 3600.0;
        c.interval = 0.5;
        c.count = count;
        c.rover.present = true;
        c.rover.xyz[0] = -1882182.8402;
        c.rover.xyz[1] = -4464343.6597;
        c.rover.xyz[2] = 4136557.1040;
        c.rover.velocityEnu[0] = 12.0;
        c.base = c.rover;
        c.base.xyz[1] += 25.0;
        c.base.velocityEnu[1] = 6.0;
        c.base.clockBias = 350.0;
        c.base.clockDrift = -0.2;
        c.base.stationId = 7;
        c.glonassNavigationFile = glonass_;
        s.simulation = c;
        return s;
    }
    ScopedUserEnv env_;
    std::string glonass_;
};

TEST_F(MovingBaseHostTest, ExtrapolatedBaseMatchesTheSimulatedBaseAtTheRoverEpoch) {
    const int count = 30;
    HostScenario s = scenario(count);
    EpochHost host(s);
    ASSERT_TRUE(host.ok());
    ASSERT_NE(host.engine().posFilterConfig.modeFlags & kModeMovingBase, 0);
    ASSERT_EQ(host.engine().posFilterConfig.maxCorrAge[1], 2.0f);
    GnssSimulator sim(*s.simulation);
    std::vector<std::unique_ptr<MeasEpochRecord>> bases;
    auto rover = std::make_unique<MeasEpochRecord>();
    for (int k = 0; k < count; ++k) {
        bases.push_back(std::make_unique<MeasEpochRecord>());
        sim.epoch(k, rover.get(), bases.back().get(), nullptr);
    }
    const PosFilterState& state = host.engine().posFilterState;
    const PosFilterMeasEpoch& baseEpoch = state.measEpoch[1];
    HostEpochRecord record{};
    int compared = 0;
    int glonass = 0;
    for (int k = 0; k < count; ++k) {
        sim.epoch(k, rover.get(), nullptr, nullptr);
        const double age = (k % 2) * 0.5;  // the station holds the last whole second
        BaseStation* station = sim.writeBaseStation(k, &host.engine().diffCorrContext, false, age, nullptr);
        ASSERT_NE(station, nullptr);
        host.selectEpoch(*rover, station, &record);
        const double t = rover->wnc * 604800.0 + rover->tow / 1000.0;
        SCOPED_TRACE(testing::Message() << "epoch " << k);
        // Five whole-second samples make the first rates (epoch 10); the
        // half second after it has them too.
        ASSERT_EQ(baseEpoch.valid, 1);
        if (k < 10) {  // values without history are unknown
            for (int b = 0; b < baseEpoch.nrSats; ++b) {
                const SignalData& sig = state.satFilterData[baseEpoch.sat[b].satFilterSlot[0]].sig[0];
                EXPECT_TRUE(sig.present == 0 || sig.code.value == kNotAvailable);
            }
            continue;
        }
        EXPECT_EQ(baseEpoch.timing.time, t);
        EXPECT_EQ(baseEpoch.timing.extrapSpan, static_cast<float>(age));
        const MeasEpochRecord& expected = *bases[static_cast<std::size_t>(k)];
        const MeasEpochRecord& before = *bases[static_cast<std::size_t>(k - 2)];
        const MeasEpochRecord& after = *bases[static_cast<std::size_t>(std::min(k + 2, count - 1))];
        for (int b = 0; b < baseEpoch.nrSats; ++b) {
            const PosFilterSatMeasEpoch& block = baseEpoch.sat[b];
            const SatFilterData& slot = state.satFilterData[block.satFilterSlot[0]];
            bool seen[2] = {false, false};
            for (const SignalData& sig : slot.sig) {
                if (sig.present == 0 || kSigToFreqIdxTable[sig.sigType] < 0) continue;
                const int freq = kSigToFreqIdxTable[sig.sigType];
                if (seen[freq]) {  // a second signal of the frequency has no history
                    EXPECT_EQ(sig.code.value, kNotAvailable) << int(block.svid) << " " << sig.sigType;
                    EXPECT_EQ(sig.phase.value, kNotAvailable);
                    continue;
                }
                seen[freq] = true;
                const SignalMeasRecord* m = findSignal(expected, block.svid, sig.sigType);
                const SignalMeasRecord* m0 = findSignal(before, block.svid, sig.sigType);
                const SignalMeasRecord* m1 = findSignal(after, block.svid, sig.sigType);
                ASSERT_NE(m, nullptr);
                ASSERT_NE(m0, nullptr);
                ASSERT_NE(m1, nullptr);
                // Range acceleration from the simulator's code one second
                // either side; dT = 1 s between the samples of the rate.
                const double acc = std::fabs(m1->pseudorange - 2.0 * m->pseudorange + m0->pseudorange);
                const double bound = 1e-3 + 0.5 * acc * age * (age + 1.0);
                EXPECT_NEAR(sig.code.value, m->pseudorange, bound) << int(block.svid);
                EXPECT_NEAR(sig.phase.value * sig.wavelength, m->carrierPhase * sig.wavelength, bound)
                    << int(block.svid);
                ++compared;
                glonass += block.svid >= 38 ? 1 : 0;
            }
        }
    }
    EXPECT_GT(compared, 200);
    EXPECT_GT(glonass, 20);
}

TEST_F(MovingBaseHostTest, BaseDataOlderThanTheRtkAgeBecomeUnknown) {
    HostScenario s = scenario(20);
    EpochHost host(s);
    ASSERT_TRUE(host.ok());
    GnssSimulator sim(*s.simulation);
    auto rover = std::make_unique<MeasEpochRecord>();
    const PosFilterState& state = host.engine().posFilterState;
    HostEpochRecord record{};
    for (int k = 0; k < 20; ++k) {
        sim.epoch(k, rover.get(), nullptr, nullptr);
        // Whole-second samples up to epoch 12, then the station stops.
        const double age = k <= 12 ? (k % 2) * 0.5 : (k - 12) * 0.5;
        BaseStation* station = sim.writeBaseStation(k, &host.engine().diffCorrContext, false, age, nullptr);
        host.selectEpoch(*rover, station, &record);
        SCOPED_TRACE(testing::Message() << "epoch " << k);
        const PosFilterMeasEpoch& baseEpoch = state.measEpoch[1];
        if (k >= 10 && age < 2.0) {
            EXPECT_EQ(baseEpoch.valid, 1);
        }
        if (age < 2.0) continue;
        EXPECT_EQ(baseEpoch.valid, 0);
        for (int b = 0; b < baseEpoch.nrSats; ++b) {
            const SignalData& sig = state.satFilterData[baseEpoch.sat[b].satFilterSlot[0]].sig[0];
            if (sig.present == 0) continue;
            EXPECT_EQ(sig.code.value, kNotAvailable);
            EXPECT_EQ(sig.phase.value, kNotAvailable);
            EXPECT_EQ(sig.doppler.var, static_cast<float>(kNotAvailable));
            EXPECT_EQ(sig.code.lockTime, -1);
        }
    }
}

// MAIN ZD with SBAS corrections for every GPS satellite selects SOLTYPE 4;
// once MAIN DD pairs rover and base (from epoch 10, when the rings give the
// base values), a moving base makes MAIN ZD standalone again on every
// satellite it had, GLONASS included, without carrier, and both MAIN ZD
// and BASE ZD take the GPS broadcast ionosphere. A static base leaves
// SOLTYPE 4.
TEST_F(MovingBaseHostTest, MovingBaseTurnsTheSbasSolutionStandalone) {
    constexpr std::uint8_t kGeo = 126;
    constexpr int kCount = 12;
    for (const bool moving : {true, false}) {
        SCOPED_TRACE(moving);
        HostScenario s = scenario(kCount);
        s.settings = [moving] {
            Conf_resetToDefaults(mibRoot);
            pmMode = 2;
            pmRoverMode[0] = 0xC8;  // StandAlone, SBAS, RTKFloat
            dcuMovingBase = moving ? 1 : 0;
            dcaRTKCorr = 20;  // 2 s
            sbcSatellite = kGeo;
        };
        EpochHost host(s);
        ASSERT_TRUE(host.ok());
        sbcSatellite = kGeo;  // read by the selection; the host's conversions reset it
        ASSERT_EQ((host.engine().posFilterConfig.modeFlags & kModeMovingBase) != 0, moving);
        GnssSimulator sim(*s.simulation);
        auto rover = std::make_unique<MeasEpochRecord>();
        sim.epoch(0, rover.get(), nullptr, nullptr);
        std::map<int, int> iode;
        for (const SimEphemeris& e : sim.ephemerides()) iode[e.prn] = static_cast<int>(e.iode);
        std::vector<SbasSatellite> gps;
        for (int i = 0; i < rover->satCount; ++i)
            if (rover->sats[i].svid <= 32) gps.push_back({rover->sats[i].svid, iode[rover->sats[i].svid]});
        ASSERT_GE(gps.size(), 5u);
        const double t0 = rover->wnc * 604800.0 + rover->tow / 1000.0;
        ASSERT_TRUE(feedSbasCorrections(host, kGeo, t0 - 2.0, gps));

        const PosFilterState& state = host.engine().posFilterState;
        HostEpochRecord record{};
        for (int k = 0; k < kCount; ++k) {
            sim.epoch(k, rover.get(), nullptr, nullptr);
            const double age = (k % 2) * 0.5;
            BaseStation* station =
                sim.writeBaseStation(k, &host.engine().diffCorrContext, false, age, nullptr);
            ASSERT_NE(station, nullptr);
            host.selectEpoch(*rover, station, &record);
        }
        const FilterData& zd = state.filterData[2];
        ASSERT_EQ(state.filterData[3].solType, 9);  // MAIN DD pairs rover and base
        EXPECT_EQ(record.status[4], 0);             // SBAS was chosen by MAIN ZD's step
        if (!moving) {
            // SBAS-corrected GPS nodes; the GLONASS ones are added uncorrected
            // when sbasFlags bit 1 asks for it.
            EXPECT_EQ(zd.solType, 4);
            const bool addUncorrected = (host.engine().posFilterConfig.sbasFlags & 0x02) != 0;
            int nodes = 0;
            for (const FilterMeas* m = zd.measHead; m != nullptr; m = m->next, ++nodes) {
                EXPECT_EQ(m->srcIdx, 2);
                EXPECT_EQ(m->sbasCorrected, m->svid <= 32 ? 1 : 0) << int(m->svid);
            }
            EXPECT_EQ(nodes, addUncorrected ? rover->satCount : static_cast<int>(gps.size()));
            continue;
        }
        EXPECT_EQ(zd.solType, 3);
        std::vector<int> expected, got;
        for (int i = 0; i < rover->satCount; ++i) expected.push_back(rover->sats[i].svid);
        for (const FilterMeas* m = zd.measHead; m != nullptr; m = m->next) {
            got.push_back(m->svid);
            EXPECT_EQ(m->sigType, m->svid <= 32 ? 0 : 8);
            EXPECT_EQ(m->codeUsed, 1);
            EXPECT_EQ(m->phaseUsed, 0);
            // Correction ages are unknown, but for the base source.
            const PosFilterSatMeasEpoch& block = state.measEpoch[0].sat[m->satBlock];
            EXPECT_EQ(block.rangeCorr[kCorrSourceSbas].age, static_cast<float>(kNotAvailable));
            EXPECT_NE(block.rangeCorr[kCorrSourceBase].age, static_cast<float>(kNotAvailable));
        }
        std::sort(expected.begin(), expected.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected);
        EXPECT_EQ(zd.nrMeas, expected.size());
        EXPECT_EQ(zd.usage.nrCode, expected.size());
        EXPECT_EQ(zd.usage.nrPhase, 0);
        for (int f : {0, 2}) {
            EXPECT_EQ(host.engine().posFilterConfig.ionoSel[f].modelCode, 0) << f;
            EXPECT_EQ(host.engine().posFilterConfig.ionoSel[f].flags & 1, 1) << f;
        }
    }
}

}  // namespace
}  // namespace kel::test
