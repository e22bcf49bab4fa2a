// The QA feed of the epoch host against the simulator's truth: slot times,
// band entries and links, the carrier-combination change (k times it is the
// change of the L1 ionosphere the simulator applied), the ionosphere value
// (rover minus base, ambiguities included), slips, pem values and the
// elevations it writes.
#include "tests/filters/sim/qa_feed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/corrections/base_station.h"
#include "engine/filters/qa/qa_filter.h"
#include "engine/runtime/trace.h"
#include "engine/settings/mib.h"
#include "engine/settings/settings_values.h"
#include "tests/filters/qa/qa_test_support.h"
#include "tests/filters/sim/epoch_feed.h"
#include "tests/support/test_env.h"

namespace kel::test {
namespace {

const double kL1 = kGpsL1Wavelength;
const double kL2 = kGpsL2Wavelength;
const double kK = -1.0 / (1.0 - (kL2 / kL1) * (kL2 / kL1));
constexpr double kNa = kQaNa;

// A rover with a second antenna and a base 5 km east of it, Klobuchar
// ionosphere on.
SimConfig config(int count) {
    SimConfig c;
    c.firstTow = 262800.0;  // 2015-10-07 01:00
    c.count = count;
    c.ionosphere = true;
    c.rover.present = true;
    c.rover.xyz[0] = -1882182.8402;
    c.rover.xyz[1] = -4464343.6597;
    c.rover.xyz[2] = 4136557.1040;
    c.rover.secondAntenna = true;
    c.rover.antennaOffsetEnu[0] = 1.0;
    const double lon = std::atan2(c.rover.xyz[1], c.rover.xyz[0]);
    c.base = c.rover;
    c.base.secondAntenna = false;
    c.base.xyz[0] += -5000.0 * std::sin(lon);
    c.base.xyz[1] += 5000.0 * std::cos(lon);
    return c;
}

const SimSatTruth* truthOf(const std::vector<SimSatTruth>& sats, int svid) {
    for (const SimSatTruth& s : sats)
        if (s.svid == svid) return &s;
    return nullptr;
}

struct Epoch {
    std::unique_ptr<MeasEpochRecord> rover = std::make_unique<MeasEpochRecord>();
    std::unique_ptr<MeasEpochRecord> base = std::make_unique<MeasEpochRecord>();
    SimTruth truth;
};

TEST(QaFeed, SlotsBandsCombinationsAndSlips) {
    // The PRN that slips on the rover's L2C (both antennas) at epoch 5.
    int slipPrn = 0;
    {
        GnssSimulator probe(config(1));
        ASSERT_TRUE(probe.ok());
        Epoch e;
        probe.epoch(0, e.rover.get(), e.base.get(), &e.truth);
        ASSERT_GT(e.rover->satCount, 4);
        slipPrn = e.rover->sats[0].svid;
    }
    SimConfig c = config(8);
    c.slips.push_back({5, 0, static_cast<std::uint8_t>(slipPrn), 2, 3.0});
    GnssSimulator sim(c);
    auto ps = std::make_unique<PosFilterState>();
    QAFilter_init(&ps->qaFilter);
    QAFilterState& qa = ps->qaFilter;
    QaFeed feed;
    std::vector<Epoch> epochs(8);
    for (int k = 0; k < 8; ++k) {
        Epoch& e = epochs[static_cast<std::size_t>(k)];
        sim.epoch(k, e.rover.get(), e.base.get(), &e.truth);
        feed.feed(*e.rover, e.base.get(), e.truth, ps.get());
        SCOPED_TRACE(k);
        const std::uint32_t tow = e.rover->tow;
        EXPECT_EQ(tow, static_cast<std::uint32_t>(std::lround((c.firstTow + k) * 1000.0)));
        for (int slot = 0; slot < 3; ++slot) EXPECT_EQ(qa.epochTime[slot], tow);
        for (int n = 0; n < e.rover->satCount; ++n) {
            const int svid = e.rover->sats[n].svid;
            SCOPED_TRACE(svid);
            const int i = qaSatIndexFromSvid(svid);
            ASSERT_GE(i, 0);
            EXPECT_EQ(qa.sat[i].svid, svid);
            const SimSatTruth* tr = truthOf(e.truth.rover.sats[0], svid);
            const SimSatTruth* tb = truthOf(e.truth.base.sats[0], svid);
            const SimSatTruth* t2 = truthOf(e.truth.rover.sats[1], svid);
            ASSERT_TRUE(tr != nullptr && tb != nullptr && t2 != nullptr);
            const bool slip = svid == slipPrn && k == 5;
            for (int slot = 0; slot < 3; ++slot) {
                const QAReceiverBlock& r = qa.sat[i].slot[slot];
                const int types[3] = {0, 2, 3};
                for (int b = 0; b < 3; ++b) {
                    EXPECT_EQ(r.band[b].time, tow);
                    EXPECT_EQ(r.band[b].signalType, types[b]);
                    EXPECT_EQ(r.band[b].lockStatus, slip && slot != 1 && b == 2 ? 1 : 0);
                }
                EXPECT_DOUBLE_EQ(r.band[0].wavelength, kL1);
                EXPECT_DOUBLE_EQ(r.band[1].wavelength, kL2);
                EXPECT_DOUBLE_EQ(r.band[2].wavelength, kL2);
                EXPECT_EQ(r.linkL1, &r.band[0]);
                EXPECT_EQ(r.linkL2, &r.band[2]);  // L2C before L2P
                EXPECT_EQ(r.obsTime, tow);
                EXPECT_EQ(qa.pem[i].time[slot], tow);
                EXPECT_NEAR(qa.pem[i].value[slot], 0.09, 1e-8);
            }
            // k times the change of the combination is the change of the L1
            // ionosphere; nothing at the first epoch and at the slip.
            if (k == 0 || slip) {
                // A rover slip is one of both its antennas.
                EXPECT_EQ(qa.sat[i].slot[0].carrierDiff, kNa);
                EXPECT_EQ(qa.sat[i].slot[2].carrierDiff, kNa);
                EXPECT_EQ(qa.sat[i].slot[1].carrierDiff == kNa, k == 0);
            } else {
                const Epoch& p = epochs[static_cast<std::size_t>(k - 1)];
                const double d0 = tr->ionosphereL1 - truthOf(p.truth.rover.sats[0], svid)->ionosphereL1;
                const double d1 = tb->ionosphereL1 - truthOf(p.truth.base.sats[0], svid)->ionosphereL1;
                const double d2 = t2->ionosphereL1 - truthOf(p.truth.rover.sats[1], svid)->ionosphereL1;
                EXPECT_NEAR(kK * qa.sat[i].slot[0].carrierDiff, d0, 1e-7);
                EXPECT_NEAR(kK * qa.sat[i].slot[1].carrierDiff, d1, 1e-7);
                EXPECT_NEAR(kK * qa.sat[i].slot[2].carrierDiff, d2, 1e-7);
            }
            // Rover minus base, ambiguities of L1 C/A and L2C included.
            const QAIonoEntry& io = qa.iono[i];
            const double amb = kL1 * static_cast<double>(tr->ambiguity[0] - tb->ambiguity[0]) -
                               kL2 * static_cast<double>(tr->ambiguity[2] - tb->ambiguity[2]);
            EXPECT_NEAR(io.ionoValue, tr->ionosphereL1 - tb->ionosphereL1 + kK * amb, 1e-6);
            EXPECT_EQ(io.ionoRef, 0.0);
            EXPECT_EQ(io.continuous[0], 1);
            EXPECT_EQ(io.continuous[1], slip ? 0 : 1);
            // Slot 2's elevation from the truth of the second antenna.
            EXPECT_DOUBLE_EQ(qa.sat[i].slot[2].elevation, t2->elevation * 180.0 / M_PI);
            EXPECT_EQ(qa.sat[i].slot[2].elevTime, tow);
        }
    }
}

TEST(QaFeed, MainDdElevationsAndMissingBase) {
    GnssSimulator sim(config(2));
    auto ps = std::make_unique<PosFilterState>();
    QAFilter_init(&ps->qaFilter);
    Epoch e;
    sim.epoch(0, e.rover.get(), e.base.get(), &e.truth);
    // A MAIN DD set of one satellite: rover slot 4, base slot 170.
    const int svid = e.rover->sats[1].svid;
    FilterData& f = ps->filterData[kGenKfMainDd];
    FilterMeas& m = f.meas[0];
    m.svid = static_cast<std::uint8_t>(svid);
    m.satFilterSlot = 4;
    m.ephSlot = 2;
    m.satFilterSlot2 = 170;
    m.ephSlot2 = 1;
    f.measHead = &m;
    QaFeed feed;
    feed.writeMainDdElevations = false;
    feed.feed(*e.rover, e.base.get(), e.truth, ps.get());
    EXPECT_EQ(ps->satFilterData[4].geometry[2].elevation, 0.0);
    feed.writeMainDdElevations = true;
    feed.feed(*e.rover, e.base.get(), e.truth, ps.get());
    EXPECT_EQ(ps->satFilterData[4].geometry[2].elevation, truthOf(e.truth.rover.sats[0], svid)->elevation);
    EXPECT_EQ(ps->satFilterData[170].geometry[1].elevation, truthOf(e.truth.base.sats[0], svid)->elevation);

    // Without a base: no slot-1 time and no ionosphere values.
    feed.feed(*e.rover, nullptr, e.truth, ps.get());
    EXPECT_EQ(ps->qaFilter.epochTime[1], kQaNoTime);
    for (const QAIonoEntry& io : ps->qaFilter.iono) {
        EXPECT_EQ(io.ionoValue, kNa);
        EXPECT_EQ(io.continuous[0], 0);
    }
}

// Ten minutes at 1 Hz of MAIN DD through the host: the selection steps build
// the measurement set from the rover record and the base's station record,
// then the QA epoch walks it. Atmosphere off, base 5 km away, 2 mm white
// carrier noise at both receivers.
TEST(QaFeedHost, TenMinutesOfElevationsRatesAndNoiseLevels) {
    ScopedUserEnv env;
    SdkHal_installTraceCallbacks();
    SdkHal_installErrorHook();
    dbg_Init(nullptr, 1, 0, 256);
    constexpr int kEpochs = 600;
    SimConfig c = config(kEpochs);
    c.ionosphere = false;
    c.rover.secondAntenna = false;
    c.noise = true;
    c.carrierSigma = 0.002;
    c.noiseElevationScaled = false;
    c.base.stationId = 12;
    HostScenario scenario;
    scenario.settings = [] {
        Conf_resetToDefaults(mibRoot);
        pmMode = 2;
        pmRoverMode[0] = 0x88;  // StandAlone, RTKFloat
        dcaRTKCorr = 10;        // 1 s
    };
    scenario.simulation = c;
    EpochHost host(scenario);
    ASSERT_TRUE(host.ok());
    GnssSimulator sim(c);
    // The elevations 0.05 s either side of the middle of each interval.
    constexpr double kHalfStep = 0.05;
    SimConfig before = c, after = c;
    before.firstTow += 0.5 - kHalfStep;
    after.firstTow += 0.5 + kHalfStep;
    GnssSimulator simBefore(before), simAfter(after);

    QaFeed feed;
    Epoch e, b, a;
    HostEpochRecord record{};
    PosFilterState& state = host.engine().posFilterState;
    const QAFilterState& qa = state.qaFilter;
    struct Sums {
        double noiseVar = 0.0, z = 0.0;
        int n = 0;
        bool high = true;
    };
    Sums sums[kQaSatellites];
    int rateChecks = 0;
    for (int k = 0; k < kEpochs; ++k) {
        sim.epoch(k, e.rover.get(), e.base.get(), &e.truth);
        BaseStation* station = sim.writeBaseStation(k, &host.engine().diffCorrContext);
        ASSERT_NE(station, nullptr);
        host.selectEpoch(*e.rover, station, &record);
        {
            // Every rover satellite is in the set, with the base as second end.
            const FilterData& dd = state.filterData[kGenKfMainDd];
            ASSERT_EQ(dd.solType, 9) << "epoch " << k;
            std::vector<int> inSet;
            for (const FilterMeas* m = dd.measHead; m != nullptr; m = m->next) {
                EXPECT_EQ(m->rxIdx2, 1);
                inSet.push_back(m->svid);
            }
            for (int n = 0; n < e.rover->satCount; ++n)
                EXPECT_NE(std::find(inSet.begin(), inSet.end(), e.rover->sats[n].svid), inSet.end())
                    << "epoch " << k << " SVID " << int(e.rover->sats[n].svid);
        }
        host.runQaEpoch(feed, *e.rover, e.base.get(), e.truth, 5000.0);
        if (k > 0) {
            simBefore.epoch(k - 1, b.rover.get(), b.base.get(), &b.truth);
            simAfter.epoch(k - 1, a.rover.get(), a.base.get(), &a.truth);
        }
        for (int n = 0; n < e.rover->satCount; ++n) {
            const int svid = e.rover->sats[n].svid;
            const int i = qaSatIndexFromSvid(svid);
            SCOPED_TRACE(testing::Message() << "epoch " << k << " SVID " << svid);
            const std::vector<SimSatTruth>* truths[2] = {&e.truth.rover.sats[0], &e.truth.base.sats[0]};
            for (int slot = 0; slot < 2; ++slot) {
                const QAReceiverBlock& r = qa.sat[i].slot[slot];
                const SimSatTruth* t = truthOf(*truths[slot], svid);
                ASSERT_NE(t, nullptr);
                EXPECT_NEAR(r.elevation, t->elevation * 180.0 / M_PI, 1e-3);
                if (k == 0) continue;
                const SimSatTruth* tb =
                    truthOf(slot == 0 ? b.truth.rover.sats[0] : b.truth.base.sats[0], svid);
                const SimSatTruth* ta =
                    truthOf(slot == 0 ? a.truth.rover.sats[0] : a.truth.base.sats[0], svid);
                if (tb == nullptr || ta == nullptr || r.elevRate == kNa) continue;
                const double mid = (ta->elevation - tb->elevation) / (2.0 * kHalfStep) * 180.0 / M_PI;
                EXPECT_NEAR(r.elevRate, mid, 1e-5);
                ++rateChecks;
            }
            const QAReceiverBlock& base = qa.sat[i].slot[1];
            if (base.varInit != 0) {
                EXPECT_LE(base.noiseVar, 2.5 * 2.5 * 25.0 * static_cast<double>(base.modelVar));
            }
            if (k >= kEpochs - 300) {
                Sums& s = sums[i];
                s.high = s.high && base.elevation > 30.0;
                if (base.carrierDiff == kNa) continue;
                s.noiseVar += base.noiseVar;
                s.z += 0.5 * (1000.0 * base.carrierDiff) * (1000.0 * base.carrierDiff);
                ++s.n;
            }
        }
    }
    EXPECT_GT(rateChecks, 1000);
    int high = 0;
    for (int i = 0; i < kQaSatellites; ++i) {
        const Sums& s = sums[i];
        if (s.n < 300 || !s.high) continue;
        ++high;
        const double ratio = (s.noiseVar / s.n) / (s.z / s.n);
        EXPECT_GT(ratio, 0.7) << "SVID " << int(qaSvidFromSatIndex(i));
        EXPECT_LT(ratio, 1.3) << "SVID " << int(qaSvidFromSatIndex(i));
    }
    EXPECT_GE(high, 3);
}

}  // namespace
}  // namespace kel::test
