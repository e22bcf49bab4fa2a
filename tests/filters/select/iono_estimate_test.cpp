// The dual-frequency ionosphere estimate on hand-built and simulated
// records, the base extrapolation against the simulator's base, and the
// age-variance table.
#include "engine/filters/select/iono_estimate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/filters/common/error_models.h"
#include "engine/runtime/signals.h"
#include "tests/filters/sim/glonass_sim.h"
#include "tests/support/test_env.h"

namespace kel::test {
namespace {

constexpr double kC = 299792458.0;
constexpr double kNotAvailable = -2e10;
constexpr double kGpsL1WavelengthSq = 0.03621168190709115;

SignalData makeSignal(int type, double code, double phase, float codeVar, std::uint8_t freqCode = 0) {
    SignalData s{};
    s.present = 1;
    s.usable = 1;
    s.sigType = type;
    s.wavelength = GetSignalWavelength(static_cast<SignalType>(type), freqCode);
    s.wavelength2 = GetSignalWavelengthSquared(static_cast<SignalType>(type), freqCode);
    s.code = {code, 1000, 0, codeVar};
    s.phase = {phase, 1000, 0, 1e-4f};
    s.doppler = {kNotAvailable, -1, 0xFF, static_cast<float>(kNotAvailable)};
    return s;
}

void put(SatFilterData* slot, const SignalData& s) {
    slot->sig[kSigIndexTable[s.sigType].index] = s;
    ++slot->nrSignals;
}

// A satellite antenna slot filled from antenna 0 of a simulated record.
void fillSlot(const SatMeasRecord& sat, SatFilterData* slot) {
    *slot = SatFilterData{};
    slot->svid = sat.svid;
    for (int k = 0; k < MEAS_SLOTS_PER_ANTENNA; ++k) {
        const SignalMeasRecord& m = sat.signals[k];
        if ((m.flags & MEAS_FLAG_PRESENT) == 0) continue;
        SignalData s =
            makeSignal(m.signalType, m.pseudorange, m.carrierPhase, m.codeVariance, sat.gloFreqCode);
        s.phase.var = static_cast<float>(m.carrierVariance * s.wavelength2);
        put(slot, s);
    }
}

std::uint8_t constellationOf(int svid) {
    if (svid >= 1 && svid <= 32) return 0;
    if (svid >= 38 && svid <= 68) return 3;
    return 7;
}

// The rover epoch and slots of a simulated record (one slot per satellite).
struct RoverEpoch {
    std::unique_ptr<PosFilterMeasEpoch> epoch = std::make_unique<PosFilterMeasEpoch>();
    std::unique_ptr<SatFilterData[]> slots = std::make_unique<SatFilterData[]>(kPosFilterSatFilterSlots);
    void fill(const MeasEpochRecord& r) {
        epoch->valid = 1;
        epoch->nrSats = static_cast<std::uint8_t>(r.satCount);
        epoch->timing.time = r.wnc * 604800.0 + r.tow / 1000.0;
        for (int b = 0; b < r.satCount; ++b) {
            PosFilterSatMeasEpoch& sat = epoch->sat[b];
            sat.svid = r.sats[b].svid;
            sat.constellation = constellationOf(sat.svid);
            sat.gloFreqCode = r.sats[b].gloFreqCode;
            sat.satFilterSlot[0] = static_cast<std::uint8_t>(b);
            sat.satFilterSlot[1] = kFilterMeasNone;
            fillSlot(r.sats[b], &slots[b]);
        }
    }
};

class IonoEstimateTest : public ::testing::Test {
protected:
    void SetUp() override {
        glonass_ = dir_.file("glonass.15g");
        ASSERT_TRUE(writeDatedGlonassNavigation("../shared/data/rinex/p1462100.18g", glonass_, 2015, 10, 7));
        aux_ = std::make_unique<PosFilterAuxReceiver>();
        for (IonoEstState& e : aux_->ionoEst) e.sigType1 = e.sigType2 = 34;
    }
    SimConfig simulation(int count) const {
        SimConfig c;
        c.week = 1865;
        c.firstTow = 259200.0 + 23.75 * 3600.0;  // 23:45, when the GLONASS file has most records
        c.interval = 1.0;
        c.count = count;
        c.rover.present = true;
        c.rover.xyz[0] = -1882182.8402;
        c.rover.xyz[1] = -4464343.6597;
        c.rover.xyz[2] = 4136557.1040;
        c.ionosphere = true;
        c.groupDelays = false;
        c.glonassNavigationFile = glonass_;
        return c;
    }
    TempDir dir_;
    std::string glonass_;
    PosFilterConfig config_{};
    SignalPresence presence_{};
    std::unique_ptr<PosFilterAuxReceiver> aux_;
};

const SimSatTruth* truthOf(const SimTruth& t, int svid) {
    for (const SimSatTruth& s : t.rover.sats[0])
        if (s.svid == svid) return &s;
    return nullptr;
}

// The first GPS satellite of the simulation's first epoch.
int firstGpsSatellite(const SimConfig& c) {
    GnssSimulator sim(c);
    auto record = std::make_unique<MeasEpochRecord>();
    sim.epoch(0, record.get(), nullptr, nullptr);
    return record->satCount > 0 ? record->sats[0].svid : 0;
}

TEST_F(IonoEstimateTest, NoiseFreeEstimateIsTheSimulatedL1DelayFromTheFirstEpoch) {
    GnssSimulator sim(simulation(5));
    ASSERT_TRUE(sim.ok());
    auto record = std::make_unique<MeasEpochRecord>();
    RoverEpoch rover;
    int glonass = 0;
    for (int k = 0; k < 5; ++k) {
        SimTruth truth;
        sim.epoch(k, record.get(), nullptr, &truth);
        rover.fill(*record);
        estimateRoverIonoDelays(&config_, aux_.get(), rover.epoch.get(), rover.slots.get(), &presence_);
        for (int b = 0; b < rover.epoch->nrSats; ++b) {
            const PosFilterSatMeasEpoch& sat = rover.epoch->sat[b];
            SCOPED_TRACE(testing::Message() << "epoch " << k << " SVID " << int(sat.svid));
            const IonoCorr& io = sat.usage[2].ionoB;
            ASSERT_EQ(io.valid, 1);
            const bool isGlonass = sat.svid >= 38;
            glonass += isGlonass ? 1 : 0;
            EXPECT_EQ(io.sigType1, isGlonass ? SIGNAL_GLONASS_L1CA : SIGNAL_GPS_L1CA);
            EXPECT_EQ(io.sigType2, isGlonass ? SIGNAL_GLONASS_L2P : SIGNAL_GPS_L2P);
            EXPECT_EQ(io.model, 5);
            EXPECT_EQ(io.time, rover.epoch->timing.time);
            EXPECT_LT(io.pierce[0], -1e10);
            const SimSatTruth* st = truthOf(truth, sat.svid);
            ASSERT_NE(st, nullptr);
            ASSERT_GT(st->ionosphereL1, 0.5);
            EXPECT_NEAR(io.delay, st->ionosphereL1, 1e-3);
            // MAIN SA and AUX1 ZD get no estimate.
            EXPECT_EQ(sat.usage[1].ionoB.valid, 0);
            EXPECT_EQ(sat.usage[5].ionoB.valid, 0);
        }
    }
    EXPECT_GT(glonass, 0);
}

TEST_F(IonoEstimateTest, CodeNoiseAveragesDownWithTheEpochCount) {
    SimConfig c = simulation(100);
    c.noise = true;
    c.codeSigma = 0.5;
    c.carrierSigma = 0.0;
    GnssSimulator sim(c);
    auto record = std::make_unique<MeasEpochRecord>();
    RoverEpoch rover;
    int total = 0;
    int within = 0;
    for (int n = 1; n <= 100; ++n) {
        SimTruth truth;
        sim.epoch(n - 1, record.get(), nullptr, &truth);
        rover.fill(*record);
        estimateRoverIonoDelays(&config_, aux_.get(), rover.epoch.get(), rover.slots.get(), &presence_);
        for (int b = 0; b < rover.epoch->nrSats; ++b) {
            const PosFilterSatMeasEpoch& sat = rover.epoch->sat[b];
            const SimSatTruth* st = truthOf(truth, sat.svid);
            const IonoEstState& e = aux_->ionoEst[sat.svid];
            ASSERT_EQ(e.count, n);
            // Delay of the satellite's first frequency, and the simulator's
            // code sigma there (scaled by 1 / sin(elevation)).
            const double scale = kGpsL1WavelengthSq / e.lambda1Sq;
            const double sigma = c.codeSigma / std::sin(st->elevation);
            const double bound = 3.0 * std::fabs(e.k1) * std::sqrt(2.0) * sigma / std::sqrt(n) * scale;
            ++total;
            within += std::fabs(sat.usage[2].ionoB.delay - st->ionosphereL1) < bound ? 1 : 0;
        }
    }
    ASSERT_GT(total, 1000);
    EXPECT_GE(within, 0.99 * total) << within << " of " << total;
}

TEST_F(IonoEstimateTest, SlipRestartsAndMissingSecondFrequencyKeepsTheEstimateFifteenSeconds) {
    SimConfig c = simulation(40);
    const int prn = firstGpsSatellite(c);
    c.slips.push_back(
        SimEvent{10, 0, static_cast<std::uint8_t>(prn), 1, 3.0});  // L2P: 3 cycles (0.73 m geometry-free)
    GnssSimulator sim(c);
    auto record = std::make_unique<MeasEpochRecord>();
    RoverEpoch rover;
    for (int k = 0; k < 40; ++k) {
        SimTruth truth;
        sim.epoch(k, record.get(), nullptr, &truth);
        rover.fill(*record);
        int b = 0;
        while (b < rover.epoch->nrSats && rover.epoch->sat[b].svid != prn) ++b;
        ASSERT_LT(b, rover.epoch->nrSats);
        SatFilterData& slot = rover.slots[b];
        if (k >= 20) {  // the satellite loses L2 from epoch 20
            slot.sig[2].present = 0;
            slot.sig[3].present = 0;
        }
        estimateRoverIonoDelays(&config_, aux_.get(), rover.epoch.get(), rover.slots.get(), &presence_);
        const IonoCorr& io = rover.epoch->sat[b].usage[2].ionoB;
        const IonoEstState& e = aux_->ionoEst[prn];
        SCOPED_TRACE(testing::Message() << "epoch " << k);
        if (k < 10) {
            EXPECT_EQ(e.count, k + 1);
        }
        if (k == 10) {
            EXPECT_EQ(e.count, 0);
            EXPECT_EQ(e.var, 16.0);
            EXPECT_FLOAT_EQ(io.variance, static_cast<float>(e.k1Sq * 16.0));
        }
        if (k > 10 && k < 20) {
            EXPECT_EQ(e.count, k - 10);
        }
        if (k >= 20 && k <= 34) {  // last carrier update at epoch 19: 15 s
            EXPECT_EQ(io.valid, 1);
            EXPECT_EQ(io.sigType2, 0xFF);
            EXPECT_EQ(e.count, 9);
        }
        if (k >= 35) {
            EXPECT_EQ(io.valid, 0);
        }
        const SimSatTruth* st = truthOf(truth, prn);
        if (k < 20) {
            EXPECT_NEAR(io.delay, st->ionosphereL1, 1e-3);
        }
    }
}

TEST_F(IonoEstimateTest, AnUnusableCarrierRestartsTheSmoothing) {
    SimConfig c = simulation(6);
    GnssSimulator sim(c);
    auto record = std::make_unique<MeasEpochRecord>();
    RoverEpoch rover;
    const int prn = firstGpsSatellite(c);
    for (int k = 0; k < 6; ++k) {
        sim.epoch(k, record.get(), nullptr, nullptr);
        rover.fill(*record);
        int b = 0;
        while (rover.epoch->sat[b].svid != prn) ++b;
        SatFilterData& slot = rover.slots[b];
        if (k == 3) slot.sig[2].usable = 0;
        estimateRoverIonoDelays(&config_, aux_.get(), rover.epoch.get(), rover.slots.get(), &presence_);
        const IonoEstState& e = aux_->ionoEst[prn];
        const IonoCorr& io = rover.epoch->sat[b].usage[2].ionoB;
        const double varSum = static_cast<double>(slot.sig[0].code.var) + slot.sig[2].code.var;
        SCOPED_TRACE(testing::Message() << "epoch " << k);
        if (k == 3) {
            EXPECT_EQ(e.count, 0);
            EXPECT_FLOAT_EQ(io.variance, static_cast<float>(e.k1Sq * 16.0));
        }
        if (k == 4) {  // a raw code difference, reported as one
            EXPECT_EQ(e.count, 1);
            EXPECT_FLOAT_EQ(io.variance, static_cast<float>(e.k1Sq * varSum));
        }
        if (k == 5) {
            EXPECT_FLOAT_EQ(io.variance, static_cast<float>(e.k1Sq * varSum / 2.0));
        }
    }
}

TEST(IonoEstimateUpdate, CounterStopsAt900TimesTheLength) {
    SatFilterData slot{};
    put(&slot, makeSignal(SIGNAL_GPS_L1CA, 2.2e7 + 5.0, 1e8, 1.0f));
    put(&slot, makeSignal(SIGNAL_GPS_L2P, 2.2e7 + 8.0, 8e7, 1.0f));
    IonoEstState e{};
    e.sigType1 = e.sigType2 = 34;
    for (int k = 1; k <= 90005; ++k) ASSERT_TRUE(updateIonoEstimate(&slot, 1000.0 + k, 100, 5, ~0u, &e));
    EXPECT_EQ(e.count, 90000);
    EXPECT_DOUBLE_EQ(e.var, 2.0 / 90000.0);
    EXPECT_NEAR(e.smoothed, -3.0, 1e-9);
    EXPECT_DOUBLE_EQ(e.k1, 1.0 / (1.0 - slot.sig[2].wavelength2 / slot.sig[0].wavelength2));
}

TEST(IonoEstimateUpdate, WithoutTwoFrequenciesOrCodesNothingIsEstimated) {
    IonoEstState e{};
    SatFilterData slot{};
    put(&slot, makeSignal(SIGNAL_GPS_L1CA, 2.2e7, 1e8, 1.0f));
    EXPECT_FALSE(updateIonoEstimate(&slot, 100.0, 100, 5, ~0u, &e));
    EXPECT_EQ(e.sigType1, SIGNAL_GPS_L1CA);
    EXPECT_EQ(e.sigType2, 0xFF);
    // L2P masked out: still single frequency.
    put(&slot, makeSignal(SIGNAL_GPS_L2P, 2.2e7, 8e7, 1.0f));
    EXPECT_FALSE(updateIonoEstimate(&slot, 100.0, 100, 5, ~(1u << SIGNAL_GPS_L2P), &e));
    // Code not available on L1: L2P becomes the first frequency.
    slot.sig[0].code.value = kNotAvailable;
    EXPECT_FALSE(updateIonoEstimate(&slot, 100.0, 100, 5, ~0u, &e));
    EXPECT_EQ(e.sigType1, SIGNAL_GPS_L2P);
    // Two signals of one frequency (L2P and L2C) are no pair.
    put(&slot, makeSignal(SIGNAL_GPS_L2C, 2.2e7, 8e7, 1.0f));
    EXPECT_FALSE(updateIonoEstimate(&slot, 100.0, 100, 5, ~0u, &e));
    EXPECT_EQ(e.sigType2, 0xFF);
}

TEST(IonoEstimateUpdate, GalileoE1E5aIsAlreadyOnTheGpsL1Frequency) {
    auto epoch = std::make_unique<PosFilterMeasEpoch>();
    auto slots = std::make_unique<SatFilterData[]>(kPosFilterSatFilterSlots);
    auto aux = std::make_unique<PosFilterAuxReceiver>();
    epoch->valid = 1;
    epoch->nrSats = 1;
    epoch->timing.time = 1000.0;
    epoch->sat[0].svid = 75;
    epoch->sat[0].constellation = 1;
    epoch->sat[0].satFilterSlot[0] = 0;
    put(&slots[0], makeSignal(SIGNAL_GALILEO_E1BC, 2.4e7 + 3.0, 1.2e8, 0.25f));
    put(&slots[0], makeSignal(SIGNAL_GALILEO_E5A, 2.4e7 + 8.5, 9e7, 0.25f));
    SignalPresence presence{};
    presence.galMask[0] = (1u << SIGNAL_GALILEO_E1BC) | (1u << SIGNAL_GALILEO_E5A);
    PosFilterConfig config{};
    estimateRoverIonoDelays(&config, aux.get(), epoch.get(), slots.get(), &presence);
    const IonoEstState& e = aux->ionoEst[75];
    ASSERT_EQ(e.lambda1Sq, kGpsL1WavelengthSq);
    const IonoCorr& io = epoch->sat[0].usage[2].ionoB;
    ASSERT_EQ(io.valid, 1);
    EXPECT_EQ(io.delay, static_cast<float>(e.k1 * -5.5));
    EXPECT_EQ(io.variance, static_cast<float>(e.k1Sq * 16.0));
    const double f1 = 1575.42e6, f5 = 1176.45e6;
    EXPECT_NEAR(e.k1, f5 * f5 / (f5 * f5 - f1 * f1), 1e-9);
}

TEST(BaseExtrapolation, FoldRangeDifferenceByKindAndCorrectionKind) {
    const double l1 = kC / 1575.42e6;
    struct Case {
        int kind;
        std::int32_t corrKind;
        double difference;
        double expected;  // folded difference
    } cases[] = {
        {0, 1, 299792.458 * 0.75, -299792.458 * 0.25},            // code, 1 ms period
        {0, 1, -299792.458 * 0.75, 299792.458 * 0.25},            // negative side
        {0, 1, 100.0, 100.0},                                     // inside half a period
        {0, 2, 299792.458 * 0.75, 299792.458 * 0.75},             // 2 ms period: inside
        {0, 2, 599584.916 * 0.6, -599584.916 * 0.4},              // 2 ms period: folded
        {0, 0, 1e6, 1e6},                                         // no period
        {2, 1, 299792.458 * 0.75 / l1, -299792.458 * 0.25 / l1},  // carrier, in cycles
        {1, 1, 299792.458 * 0.75, 299792.458 * 0.75},             // Doppler: never folded
    };
    for (const Case& c : cases)
        EXPECT_NEAR(foldRangeDifference(c.kind, l1, c.corrKind, c.difference, 2.0), c.expected / 2.0, 1e-6)
            << c.kind << " " << c.corrKind << " " << c.difference;
}

BaseSampleRing ring(int count, double lastValue, double lastTime) {
    BaseSampleRing r{};
    r.count = count;
    r.rate = kNotAvailable;
    r.values[(count - 1) % 4] = lastValue;
    r.times[(count - 1) % 4] = lastTime;
    return r;
}

TEST(BaseExtrapolation, ValueNeedsFiveSamplesAndAKnownRate) {
    float span = 0.0f, interval = 0.0f;
    for (int count = 0; count <= 4; ++count) {
        BaseSampleRing r = ring(std::max(count, 1), 100.0, 9.0);
        r.count = count;
        EXPECT_EQ(extrapolateValue(0, 0.19, 0, 10.5, 10.0, 110.0, &r, &span, &interval), kNotAvailable)
            << count;
        EXPECT_EQ(r.rate, kNotAvailable);
    }
    BaseSampleRing r = ring(6, 100.0, 9.0);
    EXPECT_DOUBLE_EQ(extrapolateValue(0, 0.19, 0, 10.5, 10.0, 110.0, &r, &span, &interval), 115.0);
    EXPECT_EQ(r.rate, 10.0);
    EXPECT_EQ(r.lastTime, 10.0);
    EXPECT_EQ(span, 0.5f);
    EXPECT_EQ(interval, 1.0f);
    EXPECT_EQ(extrapolateValue(0, 0.19, 0, 10.5, 10.0, kNotAvailable, &r, &span, &interval), kNotAvailable);
    // The base time did not move: the ring's last rate.
    BaseSampleRing same = ring(5, 110.0, 10.0);
    same.rate = 4.0;
    EXPECT_DOUBLE_EQ(extrapolateValue(0, 0.19, 0, 10.5, 10.0, 110.0, &same, &span, &interval), 112.0);
    same.rate = kNotAvailable;
    EXPECT_EQ(extrapolateValue(0, 0.19, 0, 10.5, 10.0, 110.0, &same, &span, &interval), kNotAvailable);
    // A code that wrapped over one millisecond (correction kind 1).
    BaseSampleRing wrapped = ring(5, 299792.458 - 5.0, 9.0);
    EXPECT_NEAR(extrapolateValue(0, 0.19, 1, 10.5, 10.0, 5.0, &wrapped, &span, &interval), 10.0, 1e-6);
}

// A moving base sampled at whole seconds and extrapolated to the rover's
// half seconds, as the host runs it: at a whole second the new sample's rate
// comes from the previous one (dT = 1 s), at the half second that rate
// carries the sample on by 0.5 s. Compared with the simulator's base at the
// half second within 1 mm + 1/2 |acc| span (span + dT).
TEST_F(IonoEstimateTest, ExtrapolatedBaseFollowsTheSimulatedBase) {
    SimConfig c = simulation(24);
    c.interval = 0.5;
    c.ionosphere = false;
    c.base = c.rover;
    c.base.xyz[0] += 300.0;
    c.base.velocityEnu[0] = 15.0;
    c.base.velocityEnu[1] = -4.0;
    c.base.clockBias = 120.0;
    c.base.clockDrift = 0.3;
    GnssSimulator sim(c);
    ASSERT_TRUE(sim.ok());
    std::vector<std::unique_ptr<MeasEpochRecord>> bases;
    auto rover = std::make_unique<MeasEpochRecord>();
    for (int k = 0; k < c.count; ++k) {
        bases.push_back(std::make_unique<MeasEpochRecord>());
        sim.epoch(k, rover.get(), bases.back().get(), nullptr);
    }
    const SignalType types[] = {SIGNAL_GPS_L1CA, SIGNAL_GPS_L2P, SIGNAL_GLONASS_L1CA, SIGNAL_GLONASS_L2P};
    auto find = [](const MeasEpochRecord& r, int svid, int type) -> const SignalMeasRecord* {
        for (int i = 0; i < r.satCount; ++i)
            if (r.sats[i].svid == svid)
                for (const SignalMeasRecord& m : r.sats[i].signals)
                    if ((m.flags & MEAS_FLAG_PRESENT) != 0 && m.signalType == type) return &m;
        return nullptr;
    };
    auto history = std::make_unique<BaseHistory>();
    int compared = 0;
    for (int k = 0; k + 1 < c.count; k += 2) {
        const MeasEpochRecord& sample = *bases[static_cast<std::size_t>(k)];
        const double baseTime = c.week * 604800.0 + sample.tow / 1000.0;
        for (double span : {0.0, 0.5}) {
            for (int i = 0; i < sample.satCount; ++i) {
                const SatMeasRecord& sat = sample.sats[i];
                for (SignalType type : types) {
                    const SignalMeasRecord* m = find(sample, sat.svid, type);
                    if (m == nullptr) continue;
                    SignalData s = makeSignal(type, m->pseudorange, m->carrierPhase, 1.0f, sat.gloFreqCode);
                    s.doppler.value = m->doppler;
                    s.doppler.var = 0.0f;
                    EpochTimeBlock block{};
                    block.time = baseTime;
                    extrapolateBaseSignal(baseTime + span, &block, sat.svid, kSigToFreqIdxTable[type], &s,
                                          history.get());
                    EXPECT_EQ(block.extrapSpan, static_cast<float>(span));
                    const double* out = history->output[sat.svid * 2 + kSigToFreqIdxTable[type]];
                    if (k < 10) {  // fewer than five samples in the ring
                        EXPECT_EQ(s.code.value, kNotAvailable);
                        EXPECT_EQ(s.phase.value, kNotAvailable);
                        continue;
                    }
                    EXPECT_EQ(out[kBaseRingCode], s.code.value);
                    EXPECT_EQ(out[kBaseRingCarrier], s.phase.value);
                    EXPECT_EQ(block.sampleInterval, span == 0.0 ? 1.0f : 0.0f);
                    const float f = kDiffCorrAgeTable[span == 0.0 ? 0 : 5] * static_cast<float>(s.wavelength);
                    EXPECT_FLOAT_EQ(s.phase.var, f * f);
                    if (span == 0.0) {
                        EXPECT_EQ(s.code.value, m->pseudorange);
                        continue;
                    }
                    const MeasEpochRecord& at = *bases[static_cast<std::size_t>(k + 1)];
                    const SignalMeasRecord* truth = find(at, sat.svid, type);
                    const SignalMeasRecord* before =
                        find(*bases[static_cast<std::size_t>(k - 1)], sat.svid, type);
                    ASSERT_NE(truth, nullptr);
                    ASSERT_NE(before, nullptr);
                    const double acc =
                        (truth->pseudorange - 2.0 * m->pseudorange + before->pseudorange) / 0.25;
                    const double bound = 1e-3 + 0.5 * std::fabs(acc) * 0.5 * (0.5 + 1.0);
                    SCOPED_TRACE(testing::Message()
                                 << "epoch " << k << " SVID " << int(sat.svid) << " type " << int(type));
                    EXPECT_NEAR(s.code.value, truth->pseudorange, bound);
                    EXPECT_NEAR(s.phase.value * s.wavelength, truth->carrierPhase * s.wavelength, bound);
                    EXPECT_NEAR(s.doppler.value, truth->doppler, 0.01);
                    ++compared;
                }
            }
            if (span != 0.0) continue;
            // The host pushes the sample after the whole-second call.
            for (int i = 0; i < sample.satCount; ++i)
                for (SignalType type : types) {
                    const SignalMeasRecord* m = find(sample, sample.sats[i].svid, type);
                    if (m == nullptr) continue;
                    BaseSampleRing* rings =
                        history->rings[sample.sats[i].svid * 2 + kSigToFreqIdxTable[type]];
                    const double values[3] = {m->carrierPhase, m->pseudorange, m->doppler};
                    for (int kind = 0; kind < 3; ++kind) {
                        BaseSampleRing& r = rings[kind];
                        r.values[r.count % 4] = values[kind];
                        r.times[r.count % 4] = baseTime;
                        ++r.count;
                    }
                }
        }
    }
    EXPECT_GT(compared, 100);
}

}  // namespace
}  // namespace kel::test
