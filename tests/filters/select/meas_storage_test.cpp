// Measurement storage: the rover record and the base epoch in the filters'
// measurement epochs, the signal presence of the epoch and the clearing of
// the per-epoch caches of every block and slot storage fills.
#include "engine/filters/select/meas_storage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/corrections/base_station.h"
#include "engine/corrections/diffcorr_init.h"
#include "engine/runtime/trace.h"
#include "engine/settings/settings_values.h"
#include "tests/filters/sim/epoch_feed.h"
#include "tests/filters/sim/gnss_simulator.h"
#include "tests/support/test_env.h"
#include "tests/support/trace_history.h"

namespace kel::test {
namespace {

// Marks an absent value or variance, in the input records as well as in the stored signals. 2e10
// is 9765625 * 2^11 and so fits the 24-bit mantissa of a float: the marker survives a trip through
// a float field unchanged and can be compared for equality.
constexpr double kNa = -2e10;
constexpr double kC = 299792458.0;

// Shared between the error hook and the tests. It is a global because the hook is a plain function
// with no access to the fixture; SetUp sets it back to 0.
int g_assertions = 0;
// Ignores messages of other levels, so a warning or an information line does not disturb the exact
// counts the tests expect.
void countAssertions(int level) {
    if (level == KEL_LEVEL_ASSERT) ++g_assertions;
}

// Bit 0 is the most significant bit of byte 0. Bit 20, for example, lies in byte 20 / 8 = 2 under
// the mask 0x80 >> 4 = 0x08.
void setBit(std::uint8_t* bytes, int bit, bool on) {
    const std::uint8_t m = static_cast<std::uint8_t>(0x80u >> (bit % 8));
    bytes[bit / 8] = on ? (bytes[bit / 8] | m) : (bytes[bit / 8] & ~m);
}

// Carrier frequency (Hz) of a signal type from the ICDs: IS-GPS-200 3.3.1.1,
// IS-GPS-705, GLONASS ICD 3.3.1.4 (k the frequency number), Galileo OS SIS
// ICD 2.4, BDS-SIS-ICD, IS-QZSS, IRNSS SPS ICD. 0 for the L-band and spare
// types.
double icdFrequency(int type, int k) {
    switch (type) {
        case 0:
        case 1:
        case 5:
        case 6:
        case 16:
        case 17:
        case 24:
        case 13:
        case 32:
        case 33:
            return 1575.42e6;
        case 2:
        case 3:
        case 7:
            return 1227.60e6;
        case 4:
        case 14:
        case 15:
        case 20:
        case 25:
        case 26:
            return 1176.45e6;
        case 8:
        case 9:
            // The channel spacing is 0.5625 MHz in this band and 0.4375 MHz in the next, so k = -5
            // gives 1599.1875 MHz for type 8 and 1243.8125 MHz for type 11. Type 12 does not
            // depend on k.
            return 1602.0e6 + k * 0.5625e6;
        case 10:
        case 11:
            return 1246.0e6 + k * 0.4375e6;
        case 12:
            return 1202.025e6;
        case 18:
        case 19:
        case 27:
            return 1278.75e6;
        case 21:
        case 29:
            return 1207.14e6;
        case 22:
            return 1191.795e6;
        case 28:
            return 1561.098e6;
        case 30:
            return 1268.52e6;
        default:
            // A test that divides by the result has to check for 0 first, as the wavelength test
            // does with ASSERT_GT.
            return 0.0;
    }
}

// A present rover signal with plain values.
SignalMeasRecord signal(int type, double code = 2.1e7, double carrier = 1.1e8) {
    // Each field gets a value the tests can recognise after storage: mpCorrection is negative to
    // show its conversion to an unsigned word, and cumLossCont comes back as code.aux. The Doppler
    // -1234.5 is exact in float, so it can be compared for equality after widening to double.
    SignalMeasRecord m{};
    m.pseudorange = code;
    m.carrierPhase = carrier;
    m.doppler = -1234.5f;
    m.cn0 = 44.0f;
    m.lockTime = 60000;
    m.signalType = static_cast<std::uint8_t>(type);
    m.flags = MEAS_FLAG_PRESENT;
    m.mpCorrection = -7;
    m.cumLossCont = 3;
    m.codeVariance = 0.25f;
    m.carrierVariance = 1e-4f;
    return m;
}

// Holds one rover record, one filter state and one presence block, and runs the rover storage on
// them. State and presence live on between calls of storeRover, so a test can play several epochs
// in a row; a new SetUp starts from nothing.
class MeasStorageTest : public ::testing::Test {
protected:
    // Tests with a case table call this again for each case. It replaces the heap objects, so a
    // reference obtained earlier from addSat, rover or roverSlot dangles after the call and must
    // be fetched anew.
    void SetUp() override {
        dbg_Init(nullptr, 1, 0, 256);
        dbg_SetErrorHook(countAssertions);
        g_assertions = 0;
        // With every bit set in both tables no satellite or signal is excluded by the settings. A
        // test that needs an exclusion clears the single bit it is about.
        std::memset(suSatellite, 0xFF, sizeof suSatellite);
        std::memset(nuPVT, 0xFF, sizeof nuPVT);
        state_ = std::make_unique<PosFilterState>();
        // Zero is a valid block index, so after this the lookup tables point at block 0. Where a
        // test then reads 0xFF, the storage step must have written it.
        std::memset(static_cast<void*>(state_.get()), 0, sizeof *state_);
        presence_ = SignalPresence{};
        record_ = std::make_unique<MeasEpochRecord>();
        std::memset(static_cast<void*>(record_.get()), 0, sizeof *record_);
        // Milliseconds of the week: 345600000 is 345600 s. With week 2000 this is the same instant
        // as the base epoch that BaseStorageTest sets up.
        record_->tow = 345600000;
        record_->wnc = 2000;
        record_->timeStatus = 2;
        record_->weekKnown = 1;
        // Factor from carrier to Doppler variance; it returns as 163.0 in the expected values of
        // the first test.
        record_->dopplerVarFactor = 163.0f;
        config_ = std::make_unique<PosFilterConfig>();
        std::memset(static_cast<void*>(config_.get()), 0, sizeof *config_);
    }

    // Appends to the fixed array of the record and counts the satellite. The caller must stay
    // within MEAS_MAX_SATELLITES. The returned reference stays good until the next SetUp, which
    // lets a test alter a satellite between two epochs.
    SatMeasRecord& addSat(int svid, int channel, std::uint8_t freqCode = 0) {
        SatMeasRecord& s = record_->sats[record_->satCount++];
        s.svid = static_cast<std::uint8_t>(svid);
        s.channel = static_cast<std::uint8_t>(channel);
        s.gloFreqCode = freqCode;
        return s;
    }

    // Restarts the slot counter on each call, so a second epoch fills the same slots again; a
    // higher firstSlot brings the end of the rover range near. The result is 0 when at least one
    // satellite was stored and 1 when none was.
    std::int32_t storeRover(std::int32_t firstSlot = 0) {
        slotCounter_ = firstSlot;
        return storeRoverMeasurements(config_.get(), record_.get(), &rover(), state_->satFilterData,
                                      &slotCounter_, &presence_);
    }
    // Entry 0 of measEpoch belongs to the rover and entry 1 to the base.
    PosFilterMeasEpoch& rover() { return state_->measEpoch[0]; }
    // Goes from the block of a satellite to its signal data through the slot number kept for the
    // antenna. The antenna must have a slot, because an unused entry holds 0xFF.
    const SatFilterData& roverSlot(int block, int ant = 0) {
        return state_->satFilterData[rover().sat[block].satFilterSlot[ant]];
    }

    ScopedUserEnv env_;
    std::unique_ptr<PosFilterState> state_;
    std::unique_ptr<MeasEpochRecord> record_;
    std::unique_ptr<PosFilterConfig> config_;
    SignalPresence presence_{};
    // Number of the next free slot. Rover slots lie below 160 and base slots from 160 on, in one
    // shared array.
    std::int32_t slotCounter_ = 0;
};

TEST_F(MeasStorageTest, RoverSignalValuesFollowFlagsLockTimeAndVariances) {
    // Carrier variances come in cycles squared and are stored in square metres. With a wavelength
    // of about 0.1903 m, 1e-4 becomes about 3.62e-6, and the Doppler variance, 163 times that,
    // about 5.9e-4.
    const double lambda = kC / 1575.42e6;
    const struct Case {
        const char* name;
        std::uint8_t flags;
        std::int32_t lockMs;
        float codeVar;
        float carrierVar;
        std::uint8_t usable;
        double code;
        double codeVarOut;
        double phase;
        double phaseVarOut;
        double doppler;
        double dopplerVarOut;
    } cases[] = {
        {"plain", 0, 60000, 0.25f, 1e-4f, 1, 2.1e7, 0.25, 1.1e8, 1e-4 * lambda * lambda, -1234.5,
         1e-4 * 163.0 * lambda * lambda},
        {"half cycle, lock 10000", 0x20, 10000, 0.25f, 1e-4f, 0, 2.1e7, 4.25, 1.1e8, 1e-4 * lambda * lambda,
         -1234.5, 1e-4 * 163.0 * lambda * lambda + 0.0025},
        {"half cycle, lock 10001", 0x20, 10001, 0.25f, 1e-4f, 1, 2.1e7, 4.25, 1.1e8, 1e-4 * lambda * lambda,
         -1234.5, 1e-4 * 163.0 * lambda * lambda + 0.0025},
        {"no carrier variance", 0, 60000, 0.25f, -2e10f, 1, 2.1e7, 0.25, 1.1e8, kNa, kNa, kNa},
        {"no code variance", 0, 60000, -2e10f, 1e-4f, 1, kNa, kNa, 1.1e8, 1e-4 * lambda * lambda, -1234.5,
         1e-4 * 163.0 * lambda * lambda},
        {"no carrier phase", 0x04, 60000, 0.25f, 1e-4f, 1, 2.1e7, 0.25, kNa, kNa, -1234.5,
         1e-4 * 163.0 * lambda * lambda},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives each case an empty record and a clear state; otherwise the satellites of the
        // earlier cases would still be in the record.
        SetUp();
        SatMeasRecord& s = addSat(5, 11);
        s.signals[0] = signal(0);
        s.signals[0].flags |= c.flags;
        s.signals[0].lockTime = c.lockMs;
        s.signals[0].codeVariance = c.codeVar;
        s.signals[0].carrierVariance = c.carrierVar;
        ASSERT_EQ(storeRover(), 0);
        const SignalData& d = roverSlot(0).sig[0];
        EXPECT_EQ(d.present, 1);
        EXPECT_EQ(d.usable, c.usable);
        EXPECT_EQ(isSignalUsable(&d), c.usable != 0);
        EXPECT_EQ(d.code.value, c.code);
        // The tolerance is relative because the variances span many orders of magnitude. fabs is
        // needed for the absent marker, whose negative value would otherwise give a negative
        // tolerance that no difference can meet.
        EXPECT_NEAR(d.code.var, c.codeVarOut, 1e-6 * std::fabs(c.codeVarOut));
        EXPECT_EQ(d.code.lockTime, c.lockMs);
        EXPECT_EQ(d.code.aux, 3);
        EXPECT_EQ(d.phase.value, c.phase);
        EXPECT_EQ(d.phaseCopy, c.phase);
        // An absent phase loses its lock time too, while the code keeps the lock time of the
        // record. Without a carrier variance the phase value stays but the Doppler goes, since its
        // variance is derived from the carrier's.
        EXPECT_EQ(d.phase.lockTime, (c.flags & 0x04) != 0 ? -1 : c.lockMs);
        EXPECT_NEAR(d.phase.var, c.phaseVarOut, 1e-6 * std::fabs(c.phaseVarOut));
        EXPECT_EQ(d.doppler.value, c.doppler);
        EXPECT_NEAR(d.doppler.var, c.dopplerVarOut, 1e-6 * std::fabs(c.dopplerVarOut));
        EXPECT_EQ(d.doppler.aux, 0xFF);
        EXPECT_EQ(d.cn0, 44.0f);
        // The signed -7 is kept as its 16-bit pattern, 65529.
        EXPECT_EQ(d.measWord, static_cast<std::uint16_t>(-7));
        EXPECT_EQ(d.corrKind, 0);
    }
    EXPECT_EQ(g_assertions, 0);
}

// A rejected satellite leaves no block, no lookup entry and no used slot, yet the epoch itself
// still counts as valid. QZSS and NavIC are turned away although SetUp has set their bits in the
// settings. GLONASS needs a frequency code other than 0.
TEST_F(MeasStorageTest, WhichRecordsAreStored) {
    const struct Case {
        const char* name;
        int svid;
        std::uint8_t freqCode;
        bool disabled;
        bool stored;
    } cases[] = {
        {"GPS", 12, 0, false, true},
        {"GPS disabled", 12, 0, true, false},
        {"GLONASS", 45, 9, false, true},
        {"GLONASS frequency code 0", 45, 0, false, false},
        {"GLONASS slot unknown", 68, 9, false, false},
        {"Galileo", 80, 0, false, true},
        {"BeiDou", 170, 0, false, true},
        {"SBAS", 130, 0, false, true},
        {"QZSS", 203, 0, false, false},
        {"NavIC", 212, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.disabled) setBit(suSatellite, c.svid, false);
        SatMeasRecord& s = addSat(c.svid, 7, c.freqCode);
        // Picks a signal type that suits the constellation, so that a rejection is due to the
        // satellite and not to its signal.
        const int type = kSvidGlonass.contains(c.svid)   ? 8
                         : kSvidGalileo.contains(c.svid) ? 17
                         : kSvidBeiDou.contains(c.svid)  ? 28
                         : kSvidSbas.contains(c.svid)    ? 24
                         : kSvidQzss.contains(c.svid)    ? 6
                         : kSvidNavic.contains(c.svid)   ? 15
                                                         : 0;
        s.signals[0] = signal(type);
        EXPECT_EQ(storeRover(), c.stored ? 0 : 1);
        EXPECT_EQ(rover().nrSats, c.stored ? 1 : 0);
        EXPECT_EQ(rover().valid, 1);
        // 0xFF stands for "no block" in both lookup tables, by SVID and by channel.
        EXPECT_EQ(rover().satIdxBySvid[c.svid], c.stored ? 0 : 0xFF);
        EXPECT_EQ(rover().satIdxByChannel[7], c.stored ? 0 : 0xFF);
        EXPECT_EQ(slotCounter_, c.stored ? 1 : 0);
        if (c.stored) {
            EXPECT_EQ(rover().sat[0].svid, c.svid);
            EXPECT_EQ(rover().sat[0].gloFreqCode, c.freqCode);
            EXPECT_EQ(rover().sat[0].constellation, filterConstellationOfSvid(c.svid));
        }
    }
}

// A later record replaces the earlier one only with a strictly longer lock. Locks of 5000, 5000
// and 2000 ms therefore keep channel 1, and 1000, 2000 and 3000 ms end with channel 3 after two
// replacements.
TEST_F(MeasStorageTest, DuplicateSvidKeepsTheLongestLockEarliestOnATie) {
    const struct Case {
        std::int32_t lockA, lockB, lockC;
        int kept;  // channel of the stored record
    } cases[] = {
        {1000, 5000, 2000, 2},
        {5000, 5000, 2000, 1},
        {1000, 1000, 1000, 1},
        {1000, 2000, 3000, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lockA << " " << c.lockB << " " << c.lockC);
        SetUp();
        const std::int32_t locks[3] = {c.lockA, c.lockB, c.lockC};
        for (int k = 0; k < 3; ++k) {
            SatMeasRecord& s = addSat(9, k + 1);
            s.signals[0] = signal(0);
            s.signals[0].lockTime = locks[k];
        }
        // A further satellite behind the three duplicates shows that these leave no gap: it must
        // land in block 1, not in block 3.
        addSat(10, 20).signals[0] = signal(0);
        ASSERT_EQ(storeRover(), 0);
        ASSERT_EQ(rover().nrSats, 2);
        EXPECT_EQ(rover().satIdxBySvid[9], 0);
        // The channels of the dropped duplicates must not lead to the block, even if one of them
        // held it for a while before a longer lock replaced it.
        for (int ch = 1; ch <= 3; ++ch) EXPECT_EQ(rover().satIdxByChannel[ch], ch == c.kept ? 0 : 0xFF);
        EXPECT_EQ(roverSlot(0).sig[0].code.lockTime, locks[c.kept - 1]);
        EXPECT_EQ(rover().satIdxBySvid[10], 1);
    }
}

// The time is week * 604800 plus the time of week in seconds. An unknown part counts as zero: a
// time of week of 0xFFFFFFFF leaves the start of the week, and a week of 0xFFFF leaves 345600.5 s
// alone.
TEST_F(MeasStorageTest, EpochTimeAndHeader) {
    const struct Case {
        std::uint32_t tow;
        std::uint16_t wnc;
        double time;
    } cases[] = {
        {345600500, 2000, 2000 * 604800.0 + 345600.5},
        {0xFFFFFFFFu, 2000, 2000 * 604800.0},
        {345600500, 0xFFFF, 345600.5},
    };
    for (const Case& c : cases) {
        SetUp();
        record_->tow = c.tow;
        record_->wnc = c.wnc;
        record_->cumClkJumps = 4;
        // A copy of the whole byte would give 129. The expected commonFlag of 1 shows that a
        // single bit is stored.
        record_->commonFlags = 0x81;
        record_->timeStatus = 1;
        record_->weekKnown = 1;
        // The record has no satellites, hence the result 1; the header must be filled all the
        // same.
        EXPECT_EQ(storeRover(), 1);
        EXPECT_EQ(rover().timing.time, c.time);
        EXPECT_EQ(rover().timing.clockJumps, 4u);
        EXPECT_EQ(rover().timing.timeStatus, 1u);
        EXPECT_EQ(rover().timing.hdrByte, 1);
        EXPECT_EQ(rover().commonFlag, 1);
    }
}

TEST_F(MeasStorageTest, EveryWavelengthIsLightSpeedOverTheIcdFrequency) {
    // One satellite per constellation with all its signal types on both
    // antennas; GLONASS on every frequency number.
    struct Sat {
        int svid;
        std::vector<int> types;
    };
    std::vector<Sat> sats = {{3, {0, 1, 2, 3, 4, 5}},
                             {75, {16, 17, 18, 19, 20, 21, 22}},
                             {125, {24, 25}},
                             {165, {28, 29, 30, 13, 14}}};
    // Satellites 38 to 51 stand for the frequency numbers -7 to 6 in order, so that the SVID alone
    // determines the frequency code further down.
    for (int k = -7; k <= 6; ++k) sats.push_back({38 + k + 7, {8, 9, 10, 11, 12}});
    int channel = 0;
    for (const Sat& s : sats) {
        // The code is the frequency number plus 8: SVID 38 gets code 1 for k = -7, and SVID 51
        // gets code 14 for k = 6.
        const std::uint8_t freqCode =
            kSvidGlonass.contains(s.svid) ? static_cast<std::uint8_t>(s.svid - 38 + 1) : 0;
        SatMeasRecord& r = addSat(s.svid, channel++, freqCode);
        for (std::size_t j = 0; j < s.types.size(); ++j) {
            r.signals[j] = signal(s.types[j]);
            // The signals of the second antenna start at position 7 of the record. The longest
            // type list has seven entries, so the two antennas do not overlap.
            r.signals[7 + j] = signal(s.types[j]);
        }
    }
    ASSERT_EQ(storeRover(), 0);
    ASSERT_EQ(rover().nrSats, sats.size());
    int checked = 0;
    for (int b = 0; b < rover().nrSats; ++b) {
        const PosFilterSatMeasEpoch& block = rover().sat[b];
        // Undoes the offset of 8. Code 0 marks a satellite without a frequency number, for which k
        // has no influence on the frequency.
        const int k = block.gloFreqCode != 0 ? block.gloFreqCode - 8 : 0;
        ASSERT_EQ(block.nrAnt, 2);
        for (int ant = 0; ant < 2; ++ant) {
            const SatFilterData& slot = state_->satFilterData[block.satFilterSlot[ant]];
            EXPECT_EQ(slot.antIdx, ant);
            EXPECT_EQ(slot.svid, block.svid);
            for (const SignalData& d : slot.sig) {
                // A slot has a place for each signal index of the constellation, and those the
                // record did not supply stay empty. Skipping them is why the number of checked
                // signals is verified at the end.
                if (d.present == 0) continue;
                const double f = icdFrequency(d.sigType, k);
                ASSERT_GT(f, 0.0) << d.sigType;
                EXPECT_NEAR(d.wavelength, kC / f, 1e-12 * kC / f) << "type " << d.sigType << " k " << k;
                // Squaring doubles the relative error, hence twice the tolerance of the
                // wavelength.
                EXPECT_NEAR(d.wavelength2, (kC / f) * (kC / f), 2e-12 * (kC / f) * (kC / f)) << d.sigType;
                ++checked;
            }
        }
    }
    // 6 GPS, 7 Galileo, 2 SBAS and 5 BeiDou signals plus 14 GLONASS satellites with 5 each make
    // 90, on two antennas 180. A signal lost on the way would be skipped by the loop and show up
    // only here.
    EXPECT_EQ(checked, 2 * (6 + 7 + 2 + 5 + 14 * 5));
    EXPECT_EQ(g_assertions, 0);
}

// The masks have one bit per signal type and one entry per antenna, while l2cSeen and l2pSeen are
// indexed by satellite. L2C on satellite 4 and L2P on satellite 6 do not count as mixed; both on
// the same satellite do.
TEST_F(MeasStorageTest, PresenceMasksAndL2Flags) {
    setBit(nuPVT, 20, false);  // Galileo E5a not for positioning
    SatMeasRecord& gal = addSat(75, 0);
    gal.signals[0] = signal(17);
    gal.signals[1] = signal(20);
    gal.signals[2] = signal(21);
    // Galileo E1 on the second antenna alone, so that the two antenna masks must differ.
    gal.signals[7] = signal(17);
    SatMeasRecord& bds = addSat(170, 1);
    bds.signals[0] = signal(28);
    bds.signals[1] = signal(30);
    SatMeasRecord& g1 = addSat(4, 2);
    g1.signals[0] = signal(0);
    g1.signals[1] = signal(3);
    SatMeasRecord& g2 = addSat(6, 3);
    g2.signals[0] = signal(0);
    g2.signals[1] = signal(2);
    presence_.galMask[1] = 0xFFFF;  // cleared by the step
    ASSERT_EQ(storeRover(), 0);
    // Type 20 was received, but its bit in nuPVT is cleared, so it is missing from the mask.
    EXPECT_EQ(presence_.galMask[0], (1u << 17) | (1u << 21));
    EXPECT_EQ(presence_.galMask[1], 1u << 17);
    EXPECT_EQ(presence_.bdsMask[0], (1u << 28) | (1u << 30));
    EXPECT_EQ(presence_.l2cSeen[4], 1);
    EXPECT_EQ(presence_.l2pSeen[6], 1);
    EXPECT_EQ(presence_.l2cAnt[0], 1);
    EXPECT_EQ(presence_.mixedL2, 0);
    EXPECT_EQ(presence_.mixedL2New, 0);

    // L2P on PRN 4 next epoch: mixed, and new only in that epoch.
    g1.signals[2] = signal(2);
    ASSERT_EQ(storeRover(), 0);
    EXPECT_EQ(presence_.mixedL2, 1);
    EXPECT_EQ(presence_.mixedL2New, 1);
    // The identical record once more. presence_ carries the mixed state over from the call before,
    // so there is no change left to report.
    ASSERT_EQ(storeRover(), 0);
    EXPECT_EQ(presence_.mixedL2, 1);
    EXPECT_EQ(presence_.mixedL2New, 0);
}

// A bad satellite is passed over silently, whereas an unsupported signal raises an assertion and
// costs that signal alone. The good satellite behind the three bad ones must still become block 0.
TEST_F(MeasStorageTest, BadRecordsAreSkippedWithoutIndexingOutOfBounds) {
    addSat(3, 80).signals[0] = signal(0);      // channel out of range
    addSat(225, 4).signals[0] = signal(0);     // SVID out of range
    // Code 15 would mean the frequency number 7, one above the highest that the wavelength test
    // covers.
    addSat(40, 5, 15).signals[0] = signal(8);  // frequency code out of range
    SatMeasRecord& ok = addSat(7, 6);
    ok.signals[0] = signal(0);
    ok.signals[1] = signal(40);  // no signal index: assertion, not stored
    ok.signals[2] = signal(23);  // L-band: likewise
    ASSERT_EQ(storeRover(), 0);
    EXPECT_EQ(rover().nrSats, 1);
    EXPECT_EQ(rover().satIdxBySvid[7], 0);
    EXPECT_EQ(roverSlot(0).nrSignals, 1);
    // One for each of the two unsupported signals. The three rejected satellites add none.
    EXPECT_EQ(g_assertions, 2);
    EXPECT_TRUE(historyContains("unsupported signal 40"));
    EXPECT_TRUE(historyContains("unsupported signal 23"));

    // A satellite count above 80 reads 80 records.
    SetUp();
    // Fills the record with GPS 1 to 32 and then 48 records with the SVIDs 71 to 118. The last
    // twelve of these are not stored, which leaves 36.
    for (int k = 0; k < MEAS_MAX_SATELLITES; ++k)
        addSat(k < 32 ? k + 1 : 71 + (k - 32), k).signals[0] = signal(k < 32 ? 0 : 17);
    // Claims more records than the array holds; reading must end at the array's size and not at
    // this count.
    record_->satCount = 200;
    ASSERT_EQ(storeRover(), 0);
    EXPECT_EQ(rover().nrSats, 32 + 36);  // SVIDs 107-118 (L-band) are not enabled
}

// Ten satellites with two antennas need 20 slots, but from slot 150 only ten remain below 160.
// Five satellites fit, and the five left over cause a single assertion together.
TEST_F(MeasStorageTest, RoverSlotsStopAt160AndNeverReachTheBaseSlots) {
    for (int k = 0; k < 10; ++k) {
        SatMeasRecord& s = addSat(k + 1, k);
        s.signals[0] = signal(0);
        s.signals[7] = signal(0);
    }
    // A mark in the first base slot: a rover satellite written past the limit would overwrite it.
    state_->satFilterData[160].svid = 99;
    ASSERT_EQ(storeRover(150), 0);
    EXPECT_EQ(slotCounter_, 160);
    EXPECT_EQ(rover().nrSats, 5);
    EXPECT_EQ(state_->satFilterData[160].svid, 99);
    EXPECT_EQ(g_assertions, 1);
    EXPECT_TRUE(historyContains("nrAnt 160 too large (max 160)"));
}

// Both calls use slot 0, because storeRover starts counting anew. The signal that disappears in
// the second epoch must be cleared there, or the filters would take its old values for current
// ones.
TEST_F(MeasStorageTest, StaleSignalsOfASlotAreNotCarriedOver) {
    SatMeasRecord& s = addSat(5, 0);
    s.signals[0] = signal(0);
    s.signals[1] = signal(2);
    ASSERT_EQ(storeRover(), 0);
    EXPECT_EQ(roverSlot(0).sig[2].present, 1);
    s.signals[1] = SignalMeasRecord{};
    ASSERT_EQ(storeRover(), 0);
    EXPECT_EQ(roverSlot(0).sig[2].present, 0);
    EXPECT_EQ(roverSlot(0).nrSignals, 1);
}

// ---------------------------------------------------------------------------
// Base station

BaseSignalMeas baseSignal(int type, double code = 2.2e7, double phase = 1.2e8) {
    BaseSignalMeas b{};
    b.rangeKind = 0;
    b.pseudorange = code;
    b.phase = phase;
    b.cn0 = 47.0f;
    b.signalType = static_cast<SignalType>(type);
    b.flags = kBaseSignalPseudorange | kBaseSignalPhase;
    b.rangeSigma = 0.5f;
    b.phaseSigma = 1e-5f;
    b.slipCount = 0x102;
    b.iod = 0xFFFF;
    return b;
}

// Adds a base station to the rover fixture. Rover and base share the filter data, the presence
// block and the slot counter, so a test can store both in turn or set the rover's presence masks
// directly.
class BaseStorageTest : public MeasStorageTest {
protected:
    void SetUp() override {
        MeasStorageTest::SetUp();
        base_ = std::make_unique<BaseStation>();
        std::memset(static_cast<void*>(base_.get()), 0, sizeof *base_);
        base_->stationId = 17;
        base_->corrType = kCorrTypeRtcm3;
        base_->epoch.valid = 1;
        base_->epoch.time = 2000 * 604800.0 + 345600.0;
        base_->epoch.word = 9;
    }
    // Appends to the main epoch, or to another set when one is given, which the network test uses.
    // As in addSat, the bound of the array is the caller's concern.
    BaseSatMeas& addBaseSat(int svid, std::uint8_t freqNr = 0, BaseMeasSet* set = nullptr) {
        BaseMeasSet& s = set != nullptr ? *set : base_->epoch;
        BaseSatMeas& sat = s.sats[s.satCount++];
        sat.svid = static_cast<SVID>(svid);
        sat.freqNr = freqNr;
        // Type 0 is a real GPS signal, so in zero-filled memory the unused positions would pass
        // for it. They have to be marked as empty one by one.
        for (BaseSignalMeas& b : sat.signals) b.signalType = SIGNAL_TYPE_NONE;
        return sat;
    }
    // Starts the counter at 0 although base slots begin at 160: storage itself moves the counter
    // there, even when it has nothing to store.
    std::int32_t storeBase(BaseStation* b) {
        slotCounter_ = 0;
        return storeBaseMeasurements(config_.get(), b, &baseEpoch(), state_->satFilterData, &slotCounter_,
                                     &presence_);
    }
    PosFilterMeasEpoch& baseEpoch() { return state_->measEpoch[1]; }
    const SatFilterData& baseSlot(int block) {
        return state_->satFilterData[baseEpoch().sat[block].satFilterSlot[0]];
    }
    // The base signal of a type in the base slot of an SVID (null when none).
    const SignalData* stored(int svid, int type) {
        const std::uint8_t b = baseEpoch().satIdxBySvid[svid];
        if (b == 0xFF) return nullptr;
        const SignalData& d = baseSlot(b).sig[kSigIndexTable[type].index];
        return d.sigType == type ? &d : nullptr;
    }
    std::unique_ptr<BaseStation> base_;
};

// Result 8 means that there is no usable base epoch. The epoch is then marked invalid, which keeps
// users from working with the base data of an earlier one.
TEST_F(BaseStorageTest, NoBaseOrAnInvalidEpochStoresNothing) {
    EXPECT_EQ(storeBase(nullptr), 8);
    EXPECT_EQ(baseEpoch().valid, 0);
    EXPECT_EQ(slotCounter_, 160);
    addBaseSat(3).signals[0] = baseSignal(0);
    base_->epoch.valid = 0;
    EXPECT_EQ(storeBase(base_.get()), 8);
    EXPECT_EQ(baseEpoch().valid, 0);
    EXPECT_EQ(baseEpoch().nrSats, 0);
}

TEST_F(BaseStorageTest, EpochHeaderSignalValuesAndSlots) {
    addBaseSat(3).signals[0] = baseSignal(0);
    BaseSatMeas& glo = addBaseSat(40, 3);  // frequency number -5
    // The two signals sit at positions 2 and 3 in reverse order of type. They must be placed by
    // type, not by position.
    glo.signals[2] = baseSignal(11);
    glo.signals[3] = baseSignal(8);
    addBaseSat(203).signals[0] = baseSignal(6);  // QZSS: not enabled
    ASSERT_EQ(storeBase(base_.get()), 0);
    EXPECT_EQ(baseEpoch().valid, 1);
    EXPECT_EQ(baseEpoch().timing.time, base_->epoch.time);
    EXPECT_EQ(baseEpoch().timing.clockJumps, 9u);
    EXPECT_EQ(baseEpoch().timing.timeStatus, 2u);
    EXPECT_EQ(baseEpoch().nrSats, 2);
    // A base satellite has one antenna and takes one slot, so two satellites bring the counter
    // from 160 to 162.
    EXPECT_EQ(slotCounter_, 162);
    EXPECT_EQ(baseEpoch().sat[0].satFilterSlot[0], 160);
    EXPECT_EQ(baseEpoch().sat[1].satFilterSlot[0], 161);
    EXPECT_EQ(baseEpoch().sat[1].satFilterSlot[1], 0xFF);
    EXPECT_EQ(baseEpoch().sat[1].gloFreqCode, 3);
    EXPECT_EQ(baseEpoch().sat[1].constellation, 3);
    EXPECT_EQ(baseSlot(1).nrSignals, 2);
    const SignalData* l1 = stored(3, 0);
    ASSERT_NE(l1, nullptr);
    EXPECT_EQ(l1->present, 1);
    EXPECT_EQ(l1->corrKind, 0);
    EXPECT_EQ(l1->code.value, 2.2e7);
    EXPECT_EQ(l1->code.var, 0.5f);
    // The base signal supplies a slip count but no lock time, so -1 stands for unknown. The
    // Doppler is absent for the same reason.
    EXPECT_EQ(l1->code.lockTime, -1);
    EXPECT_EQ(l1->code.aux, 0x02);
    EXPECT_EQ(l1->phase.value, 1.2e8);
    EXPECT_EQ(l1->phase.var, 1e-5f);
    EXPECT_EQ(l1->phase.aux, 0x02);
    EXPECT_EQ(l1->doppler.value, kNa);
    EXPECT_EQ(l1->doppler.var, static_cast<float>(kNa));
    EXPECT_EQ(l1->cn0, 47.0f);
    EXPECT_NEAR(l1->wavelength, kC / 1575.42e6, 1e-12 * kC / 1575.42e6);
    const SignalData* g2 = stored(40, 11);
    ASSERT_NE(g2, nullptr);
    // Frequency code 3 is k = 3 - 8 = -5, which gives 1246 - 5 * 0.4375 = 1243.8125 MHz.
    const double f = icdFrequency(11, -5);
    EXPECT_NEAR(g2->wavelength, kC / f, 1e-12 * kC / f);
    EXPECT_NEAR(g2->wavelength2, (kC / f) * (kC / f), 2e-12 * (kC / f) * (kC / f));
}

// Indicator 1 subtracts a quarter cycle from the L2C phase (1000 becomes 999.75) and indicator 2
// does not. Indicator 0 subtracts it only in moving-base mode. The flag on the signal overrules
// all of these and leaves the phase as it is.
TEST_F(BaseStorageTest, QuarterCycleShiftOfL2C) {
    const struct Case {
        bool moving;
        std::int32_t indicator;
        bool noShiftBit;
        double l2c;
    } cases[] = {
        {false, 0, false, 1000.0}, {false, 1, false, 999.75}, {false, 2, false, 1000.0},
        {true, 0, false, 999.75},  {true, 1, false, 999.75},  {true, 2, false, 1000.0},
        {false, 1, true, 1000.0},  {true, 0, true, 1000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.moving << " " << c.indicator << " " << c.noShiftBit);
        SetUp();
        config_->modeFlags = c.moving ? kModeMovingBase : 0;
        base_->quarterCycle = c.indicator;
        BaseSatMeas& sat = addBaseSat(5);
        sat.signals[0] = baseSignal(0, 2.2e7, 1000.0);
        sat.signals[1] = baseSignal(3, 2.2e7, 1000.0);
        if (c.noShiftBit) sat.signals[1].flags |= kBaseSignalFromMsm;
        ASSERT_EQ(storeBase(base_.get()), 0);
        EXPECT_EQ(stored(5, 3)->phase.value, c.l2c);
        // L1 has to stay untouched whatever the indicator says.
        EXPECT_EQ(stored(5, 0)->phase.value, 1000.0);
    }
}

// The size of one roll-over depends on the correction format: 1500 cycles for RTCM 3, so 1000 + 2
// * 1500 = 4000, and 2^23 = 8388608 cycles for RTCM 2 and CMR. An absent phase must stay the exact
// marker and take no adjustment.
TEST_F(BaseStorageTest, CarrierRollOverAndRangeKinds) {
    const struct Case {
        std::int32_t corrType;
        std::int32_t cycleAdjust;
        double phase;
        double expected;
    } cases[] = {
        {kCorrTypeRtcm3, 2, 1000.0, 4000.0},
        {kCorrTypeRtcm3, -1, 1000.0, -500.0},
        {kCorrTypeRtcm2, 2, 1000.0, 1000.0 + 2 * 8388608.0},
        {kCorrTypeCmr, 1, 1000.0, 1000.0 + 8388608.0},
        {kCorrTypeRtcm3, 0, 1000.0, 1000.0},
        {kCorrTypeRtcm3, 2, kNa, kNa},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.corrType << " " << c.cycleAdjust);
        BaseSignalMeas b = baseSignal(0, 2.2e7, c.phase);
        b.cycleAdjust = c.cycleAdjust;
        SignalData d{};
        // Called directly, without a station around it. The second and third arguments are a
        // wavelength and its square, 0.19 * 0.19 = 0.0361.
        copySignalRTK(&b, 0.19, 0.0361, &d, c.corrType);
        EXPECT_EQ(d.phase.value, c.expected);
        EXPECT_EQ(d.present, 1);
    }
    for (std::int32_t kind : {0, 1, 2, 3}) {
        BaseSignalMeas b = baseSignal(0);
        b.rangeKind = kind;
        SignalData d{};
        copySignalRTK(&b, 0.19, 0.0361, &d, kCorrTypeRtcm3);
        EXPECT_EQ(d.corrKind, kind);
        EXPECT_EQ(d.present, 1);
    }
    const TraceCapture capture;
    BaseSignalMeas b = baseSignal(0);
    // The kinds 0 to 3 are accepted and passed on as corrKind. Any signal of kind 5 must be
    // reported and leave the target without a present signal.
    b.rangeKind = 5;
    SignalData d{};
    copySignalRTK(&b, 0.19, 0.0361, &d, kCorrTypeRtcm3);
    EXPECT_EQ(d.present, 0);
    EXPECT_EQ(d.corrKind, 0);
    EXPECT_TRUE(historyContains("unsupported DiffCorrType 5"));
}

// A signal of range kind 3 brings the issue number of the ephemeris it refers to, and storage
// enters that number in the block as its first ephemeris set. The other satellites, of kind 0, get
// no such entry.
TEST_F(BaseStorageTest, RangeDeltaIodeAndAtMostFiftySatellites) {
    BaseSatMeas& sat = addBaseSat(7);
    sat.signals[0] = baseSignal(0);
    sat.signals[0].rangeKind = 3;
    sat.signals[0].iod = 88;
    // With satellite 7 already there, 24 GPS satellites (8 to 31) and 25 Galileo ones (71 to 95)
    // make exactly 50, the capacity of a set.
    for (int k = 0; k < 49; ++k)
        addBaseSat(k < 24 ? k + 8 : 71 + (k - 24)).signals[0] = baseSignal(k < 24 ? 0 : 17);
    ASSERT_EQ(base_->epoch.satCount, 50);
    base_->epoch.satCount = 70;  // more than the set holds
    ASSERT_EQ(storeBase(base_.get()), 0);
    EXPECT_EQ(baseEpoch().nrSats, 50);
    EXPECT_EQ(baseEpoch().sat[0].hasRangeDelta, 1);
    EXPECT_EQ(baseEpoch().sat[0].nrEph, 1);
    EXPECT_EQ(baseEpoch().sat[0].ephSet[0].iode, 88);
    EXPECT_EQ(baseEpoch().sat[1].hasRangeDelta, 0);
    EXPECT_EQ(baseEpoch().sat[1].nrEph, 0);
}

// Besides the first signal, one second signal is kept per satellite. Among the types that rover
// and base share, 21 goes before 20, unless its flag rules it out. Without a shared second type
// the choice is made from the union: a rover with 20 and a base with 21 keep 21.
TEST_F(BaseStorageTest, GalileoAndBeiDouSecondSignalChoice) {
    const struct Case {
        const char* name;
        std::uint32_t roverGal;
        std::vector<int> baseGal;
        std::uint8_t e5Flags[2];  // base flag bit 4 of E5a, E5b
        std::vector<int> keptGal;
    } cases[] = {
        {"E5b common", (1u << 17) | (1u << 20) | (1u << 21), {17, 20, 21}, {0, 0}, {17, 21}},
        {"E5b dropped by the E5 flags", (1u << 17) | (1u << 20) | (1u << 21), {17, 20, 21}, {0, 1}, {17, 20}},
        {"no common second: union", (1u << 17) | (1u << 20), {17, 21}, {0, 0}, {17, 21}},
        {"only E1", 1u << 17, {17}, {0, 0}, {17}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Set directly, as a rover epoch with these signals would leave it. The base step reads
        // the mask, so in operation the rover has to be stored first.
        presence_.galMask[0] = c.roverGal;
        BaseSatMeas& gal = addBaseSat(80);
        int j = 0;
        for (int t : c.baseGal) {
            gal.signals[j] = baseSignal(t);
            if (t == 20 && c.e5Flags[0] != 0) gal.signals[j].flags |= kBaseSignalSynthesised;
            if (t == 21 && c.e5Flags[1] != 0) gal.signals[j].flags |= kBaseSignalSynthesised;
            ++j;
        }
        ASSERT_EQ(storeBase(base_.get()), 0);
        std::vector<int> kept;
        // Goes through the types in ascending order, so the expected lists must be sorted the same
        // way.
        for (int t = 16; t <= 22; ++t)
            if (stored(80, t) != nullptr) kept.push_back(t);
        EXPECT_EQ(kept, c.keptGal);
    }

    SetUp();
    // The rover lacks type 30, so of the base's two candidates for the second signal the shared
    // type 29 is kept.
    presence_.bdsMask[0] = (1u << 28) | (1u << 29);
    BaseSatMeas& bds = addBaseSat(170);
    bds.signals[0] = baseSignal(28);
    bds.signals[1] = baseSignal(29);
    bds.signals[2] = baseSignal(30);
    ASSERT_EQ(storeBase(base_.get()), 0);
    // The base mask lists what was received, including type 30, which is not stored afterwards.
    EXPECT_EQ(presence_.bdsMaskBase, (1u << 28) | (1u << 29) | (1u << 30));
    EXPECT_NE(stored(170, 29), nullptr);
    EXPECT_EQ(stored(170, 30), nullptr);
    // Without a common second type the union gives B3I.
    SetUp();
    presence_.bdsMask[0] = 1u << 28;
    addBaseSat(170).signals[0] = baseSignal(29);
    base_->epoch.sats[0].signals[1] = baseSignal(30);
    ASSERT_EQ(storeBase(base_.get()), 0);
    EXPECT_EQ(stored(170, 29), nullptr);
    EXPECT_NE(stored(170, 30), nullptr);
}

// L2C on satellite 25 disables it when a satellite known for L2C from earlier epochs now shows L1
// without L2C. L2P on 25, or L2C on the other satellite as well, enables it again. Without either
// finding the old state stands, which is tested from both starting values.
TEST_F(BaseStorageTest, Prn25Notes) {
    const struct Case {
        const char* name;
        bool l2cSeenOn5;  // from earlier epochs
        bool l2cOn25, l2pOn25, l1On5, l2cOn5;
        std::uint8_t before;
        std::uint8_t after;
    } cases[] = {
        {"L2C on another satellite enables", false, true, false, false, true, 1, 0},
        {"L2C on 25 with L1 on an L2C satellite disables", true, true, false, true, false, 0, 1},
        {"... unless L2P on 25", true, true, true, true, false, 1, 0},
        {"L2P on 25 alone enables", false, false, true, true, false, 1, 0},
        {"no note keeps it", false, false, false, true, false, 1, 1},
        {"no note keeps it clear", false, false, false, true, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        presence_.prn25Disabled = c.before;
        // Stands for the memory of earlier epochs; without it the missing L2C on satellite 5 would
        // say nothing about satellite 25.
        presence_.l2cSeen[5] = c.l2cSeenOn5;
        BaseSatMeas& p25 = addBaseSat(25);
        p25.signals[0] = baseSignal(0);
        if (c.l2cOn25) p25.signals[1] = baseSignal(3);
        if (c.l2pOn25) p25.signals[2] = baseSignal(2);
        BaseSatMeas& p5 = addBaseSat(5);
        if (c.l1On5) p5.signals[0] = baseSignal(0);
        if (c.l2cOn5) p5.signals[1] = baseSignal(3);
        ASSERT_EQ(storeBase(base_.get()), 0);
        EXPECT_EQ(presence_.prn25Disabled, c.after);
        // The flag of the epoch's start decides whether PRN 25 is present.
        EXPECT_EQ(stored(25, 0)->present, c.before != 0 ? 0 : 1);
    }
}

// A signal must occur in the main set and in both further sets to be kept, and its phase survives
// only when the slip counts agree in the three. L1 meets both conditions, L2P fails the second and
// L2C the first.
TEST_F(BaseStorageTest, NetworkSetsAccompanyTheMainSet) {
    base_->networkFlag = 1;
    for (int n = 0; n < 2; ++n) {
        base_->furtherSets[n].valid = 1;
        base_->furtherSets[n].time = base_->epoch.time - 1.0 - n;
    }
    BaseSatMeas& m = addBaseSat(9);
    m.signals[0] = baseSignal(0, 2.0e7, 100.0);
    m.signals[1] = baseSignal(2, 2.0e7, 200.0);
    m.signals[2] = baseSignal(3, 2.0e7, 300.0);
    for (int n = 0; n < 2; ++n) {
        BaseSatMeas& s = addBaseSat(9, 0, &base_->furtherSets[n]);
        // In the main set L1 stands at position 0 and here at 3, so the sets can be matched only
        // by signal type.
        s.signals[3] = baseSignal(0, 2.1e7 + n, 101.0 + n);  // L1 at another position
        s.signals[1] = baseSignal(2, 2.1e7, 201.0);
        // Becomes 0 and 1 in the further sets against 0x102 in the main set. L1 keeps 0x102
        // throughout, and so keeps its phase.
        s.signals[1].slipCount = n;  // lock indicators differ
    }
    base_->furtherSets[1].sats[0].signals[2] = baseSignal(3);  // L2C only in the second set
    ASSERT_EQ(storeBase(base_.get()), 0);
    EXPECT_EQ(baseEpoch().netValid, 1);
    EXPECT_EQ(baseEpoch().baseExtraFlag, 1);
    EXPECT_EQ(baseEpoch().netTiming[0].time, base_->epoch.time - 1.0);
    EXPECT_EQ(baseEpoch().netTiming[1].time, base_->epoch.time - 2.0);
    const SatFilterData& slot = baseSlot(0);
    EXPECT_EQ(slot.sig[0].present, 1);
    EXPECT_EQ(slot.networkSig[0][0].code.value, 2.1e7);
    EXPECT_EQ(slot.networkSig[1][0].code.value, 2.1e7 + 1);
    EXPECT_EQ(slot.sig[0].phase.value, 100.0);
    EXPECT_EQ(slot.sig[2].phase.value, kNa);  // L2P: lock indicators differ
    EXPECT_EQ(slot.networkSig[0][2].phase.value, kNa);
    EXPECT_EQ(slot.networkSig[1][2].phase.value, kNa);
    EXPECT_EQ(slot.sig[3].present, 0);  // L2C missing in the first network set
    EXPECT_EQ(slot.networkSig[1][3].present, 0);

    // Without the flag byte the network sets are ignored.
    base_->networkFlag = 0;
    ASSERT_EQ(storeBase(base_.get()), 0);
    EXPECT_EQ(baseEpoch().netValid, 0);
    // L2C was dropped just because a further set lacked it; with the main set alone it is stored
    // again.
    EXPECT_EQ(baseSlot(0).sig[3].present, 1);
}

// The index is a first guess: a match at that position wins, otherwise the first match from the
// start is taken. Type 0 stands at 1 and 4, so index 4 gives 4.0 and index 0, which is empty,
// gives 1.0. A signal without a phase flag or with a phaseSigma of 0 does not count.
TEST(BaseSignalSearch, FindBaseSignalMeas) {
    BaseSatMeas sat{};
    for (BaseSignalMeas& b : sat.signals) b.signalType = SIGNAL_TYPE_NONE;
    sat.signals[1] = baseSignal(0, 1.0);
    sat.signals[4] = baseSignal(0, 4.0);
    sat.signals[5] = baseSignal(3, 5.0);
    sat.signals[5].phaseSigma = 0.0f;
    sat.signals[6] = baseSignal(2, 6.0);
    sat.signals[6].flags = kBaseSignalPseudorange;
    const struct Case {
        int index;
        int type;
        double code;  // 0 none
    } cases[] = {{4, 0, 4.0}, {1, 0, 1.0}, {0, 0, 1.0}, {5, 3, 0.0}, {6, 2, 0.0}, {2, 17, 0.0}};
    for (const Case& c : cases) {
        // Starts as a valid pointer, so that a search without result has to set it to null and
        // cannot just leave it alone.
        const BaseSignalMeas* out = &sat.signals[0];
        const bool found = findBaseSignalMeas(&sat, c.index, c.type, &out);
        EXPECT_EQ(found, c.code != 0.0) << c.index << " " << c.type;
        EXPECT_EQ(out != nullptr ? out->pseudorange : 0.0, c.code);
    }
}

// ---------------------------------------------------------------------------
// Clearing of the per-epoch caches

void markCaches(PosFilterState& st) {
    for (PosFilterMeasEpoch& ep : st.measEpoch)
        for (PosFilterSatMeasEpoch& b : ep.sat) {
            for (SatClockCorr& c : b.clockCorr) c.valid = c.longTermValid = c.preciseValid = 1;
            b.tropoCorr.valid = 1;
            for (SatFilterUsage& u : b.usage) {
                u.ionoA.valid = u.ionoA.selected = u.ionoB.valid = u.ionoB.selected = 1;
                // The cleared state of this field is 0xFF, so the mark has to be some other value.
                u.ionoB.sigType1 = 0;
            }
            for (RangeCorr& r : b.rangeCorr) r.valid = r.applied = 1;
            b.sbasEval.corr.valid = 1;
            for (SbasLongTermCorr& l : b.sbasLongTerm) l.evaluated = 1;
            for (SbasSourceCorr& s : b.sbasSource) s.fastEvaluated = 1;
        }
    for (SatFilterData& d : st.satFilterData)
        for (SatGeometry& g : d.geometry) std::memset(g.computed, 1, sizeof g.computed);
}

// Names of the cache flags still set in a block and its slots.
std::vector<std::string> setCaches(const PosFilterState& st, const PosFilterSatMeasEpoch& b) {
    std::vector<std::string> out;
    for (const SatClockCorr& c : b.clockCorr)
        if (c.valid || c.longTermValid || c.preciseValid) out.push_back("SatClockCorr");
    if (b.tropoCorr.valid) out.push_back("TropoCorr");
    for (const SatFilterUsage& u : b.usage) {
        if (u.ionoA.valid || u.ionoA.selected) out.push_back("IonoCorr A");
        if (u.ionoB.valid || u.ionoB.selected || u.ionoB.sigType1 != 0xFF) out.push_back("IonoCorr B");
    }
    for (const RangeCorr& r : b.rangeCorr)
        if (r.valid || r.applied) out.push_back("RangeCorr");
    if (b.sbasEval.corr.valid) out.push_back("SBAS evaluation");
    for (const SbasLongTermCorr& l : b.sbasLongTerm)
        if (l.evaluated) out.push_back("SBAS long-term");
    for (const SbasSourceCorr& s : b.sbasSource)
        if (s.fastEvaluated) out.push_back("SBAS fast");
    for (std::uint8_t slot : b.satFilterSlot) {
        // No slot for this antenna; 0xFF is not an index into the filter data.
        if (slot == 0xFF) continue;
        for (const SatGeometry& g : st.satFilterData[slot].geometry)
            for (std::uint8_t computed : g.computed)
                if (computed) out.push_back("geometry computed of slot " + std::to_string(slot));
    }
    return out;
}

TEST_F(BaseStorageTest, StorageClearsTheCachesOfEveryBlockAndSlotItFills) {
    // Epoch 1: rover GPS 3, 5 (two antennas), Galileo 80; base GPS 3, 5.
    for (int svid : {3, 5, 80}) {
        // The remainder turns 3, 5 and 80 into the channels 3, 5 and 0, which are distinct and
        // within range.
        SatMeasRecord& s = addSat(svid, svid % 80);
        s.signals[0] = signal(svid == 80 ? 17 : 0);
        s.signals[7] = signal(svid == 80 ? 17 : 0);
    }
    addBaseSat(3).signals[0] = baseSignal(0);
    addBaseSat(5).signals[0] = baseSignal(0);
    ASSERT_EQ(storeRover(), 0);
    ASSERT_EQ(storeBase(base_.get()), 0);
    markCaches(*state_);

    // Epoch 2: the satellites in another order.
    std::memset(static_cast<void*>(record_->sats), 0, sizeof record_->sats);
    record_->satCount = 0;
    std::memset(static_cast<void*>(base_->epoch.sats), 0, sizeof base_->epoch.sats);
    base_->epoch.satCount = 0;
    // Block 0 held satellite 3 before and now receives 80. A cache that survived here would apply
    // the corrections of one satellite to another.
    for (int svid : {80, 5, 3}) {
        SatMeasRecord& s = addSat(svid, svid % 80);
        s.signals[0] = signal(svid == 80 ? 17 : 0);
        s.signals[7] = signal(svid == 80 ? 17 : 0);
    }
    addBaseSat(5).signals[0] = baseSignal(0);
    addBaseSat(3).signals[0] = baseSignal(0);
    // Marked again right before storage, so that each flag found cleared below was cleared by the
    // two calls that follow.
    markCaches(*state_);
    ASSERT_EQ(storeRover(), 0);
    ASSERT_EQ(storeBase(base_.get()), 0);
    ASSERT_EQ(rover().nrSats, 3);
    ASSERT_EQ(baseEpoch().nrSats, 2);
    EXPECT_EQ(rover().sat[0].svid, 80);
    for (int r = 0; r < 2; ++r)
        for (int b = 0; b < state_->measEpoch[r].nrSats; ++b) {
            const std::vector<std::string> left = setCaches(*state_, state_->measEpoch[r].sat[b]);
            // left.front() needs a non-empty list. gtest evaluates the streamed message only when
            // the check fails, which is exactly when the list has an entry.
            EXPECT_TRUE(left.empty()) << "receiver " << r << " block " << b << ": " << left.front();
        }
}

// ---------------------------------------------------------------------------
// Simulated records

TEST_F(BaseStorageTest, SimulatedRoverAndBaseRecordsAreStoredAsTheyStand) {
    SimConfig config;
    config.firstTow = 262800.0;
    config.count = 2;
    config.noise = true;
    config.rover.present = true;
    config.rover.xyz[0] = -1882182.8402;
    config.rover.xyz[1] = -4464343.6597;
    config.rover.xyz[2] = 4136557.1040;
    config.rover.secondAntenna = true;
    config.rover.antennaOffsetEnu[0] = 1.0;
    // Copies the rover's settings first, then changes what differs: one antenna, a position
    // shifted by 1000 m in X, and a station number.
    config.base = config.rover;
    config.base.secondAntenna = false;
    config.base.xyz[0] += 1000.0;
    config.base.stationId = 321;
    GnssSimulator sim(config);
    ASSERT_TRUE(sim.ok());
    auto context = std::make_unique<DiffCorrContext>();
    initDiffCorrProcess(context.get(), nullptr, nullptr, nullptr);
    sim.epoch(1, record_.get(), nullptr, nullptr);
    BaseStation* base = sim.writeBaseStation(1, context.get());
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->stationId, 321);
    EXPECT_EQ(base->positionValid, 1);
    // Epoch 1 is the second one and lies one second after firstTow.
    EXPECT_EQ(base->epoch.time, config.week * 604800.0 + config.firstTow + 1.0);
    ASSERT_EQ(storeRover(), 0);
    ASSERT_EQ(storeBase(base), 0);
    ASSERT_EQ(rover().nrSats, record_->satCount);
    ASSERT_EQ(baseEpoch().nrSats, base->epoch.satCount);
    EXPECT_EQ(slotCounter_, 160 + base->epoch.satCount);
    for (int i = 0; i < record_->satCount; ++i) {
        const SatMeasRecord& r = record_->sats[i];
        const PosFilterSatMeasEpoch& b = rover().sat[rover().satIdxBySvid[r.svid]];
        ASSERT_EQ(b.nrAnt, 2);
        for (int s = 0; s < MEAS_SLOTS_PER_SATELLITE; ++s) {
            const SignalMeasRecord& m = r.signals[s];
            if ((m.flags & MEAS_FLAG_PRESENT) == 0) continue;
            // Positions 0 to 6 belong to the first antenna and 7 to 13 to the second, so s / 7 is
            // the antenna number.
            const SignalData& d =
                state_->satFilterData[b.satFilterSlot[s / 7]].sig[kSigIndexTable[m.signalType].index];
            EXPECT_EQ(d.code.value, m.pseudorange);
            EXPECT_EQ(d.phase.value, m.carrierPhase);
            EXPECT_EQ(d.doppler.value, static_cast<double>(m.doppler));
            // Passes the frequency number 0, which suits signals whose carrier does not depend on
            // it.
            EXPECT_NEAR(d.wavelength, kC / icdFrequency(m.signalType, 0), 1e-12);
        }
        const std::uint8_t bb = baseEpoch().satIdxBySvid[r.svid];
        // The rover may see a satellite that the base does not; there is nothing to compare then.
        if (bb == 0xFF) continue;
        const BaseSatMeas* bs = nullptr;
        for (int k = 0; k < base->epoch.satCount; ++k)
            if (base->epoch.sats[k].svid == r.svid) bs = &base->epoch.sats[k];
        ASSERT_NE(bs, nullptr);
        for (const BaseSignalMeas& m : bs->signals) {
            if (m.flags == 0) continue;
            const SignalData* d = stored(r.svid, m.signalType);
            // Each signal the simulator sends must be found, so its signal set has to be one from
            // which the choice of the second signal drops nothing.
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->code.value, m.pseudorange);
            EXPECT_EQ(d->phase.value, m.phase);
            EXPECT_EQ(d->phase.var, m.phaseSigma);
        }
    }
    EXPECT_EQ(g_assertions, 0);
}

// Takes the way through the host instead of calling storage directly, first with a single station
// and then with network data. The last call has no station and must remove what the epochs before
// it left behind.
TEST(HostBaseStation, TheHostHandsTheSimulatedStationToStorage) {
    ScopedUserEnv env;
    SimConfig config;
    config.firstTow = 262800.0;
    config.count = 3;
    config.rover.present = true;
    config.rover.xyz[0] = -1882182.8402;
    config.rover.xyz[1] = -4464343.6597;
    config.rover.xyz[2] = 4136557.1040;
    config.base = config.rover;
    config.base.xyz[2] += 500.0;
    config.base.stationId = 77;
    HostScenario scenario;
    scenario.simulation = config;
    EpochHost host(scenario);
    ASSERT_TRUE(host.ok());
    GnssSimulator sim(config);
    auto rover = std::make_unique<MeasEpochRecord>();
    HostEpochRecord record{};
    // Refers to the engine's own state, so it shows the result of each selectEpoch call without
    // being fetched again.
    const PosFilterMeasEpoch& baseEpoch = host.engine().posFilterState.measEpoch[1];
    for (bool network : {false, true}) {
        sim.epoch(1, rover.get(), nullptr, nullptr);
        // The last argument is the age of the base data in seconds: for epoch 1 the base time is
        // 262800 + 1 - 2 = 262799 s of the week.
        BaseStation* base = sim.writeBaseStation(1, &host.engine().diffCorrContext, network, 2.0);
        ASSERT_NE(base, nullptr);
        EXPECT_EQ(base->corrType, network ? kCorrTypeRtcmv : kCorrTypeRtcm3);
        EXPECT_EQ(base->epoch.time, config.week * 604800.0 + config.firstTow + 1.0 - 2.0);
        host.selectEpoch(*rover, base, &record);
        // Entry 0 is the result of the rover step and entry 1 that of the base step.
        EXPECT_EQ(record.stepResult[0], 0);
        EXPECT_EQ(record.stepResult[1], 0);
        EXPECT_EQ(baseEpoch.valid, 1);
        EXPECT_EQ(baseEpoch.stationId, 77);
        EXPECT_EQ(baseEpoch.nrSats, base->epoch.satCount);
        EXPECT_EQ(baseEpoch.timing.time, base->epoch.time);
    }
    host.selectEpoch(*rover, nullptr, &record);
    EXPECT_EQ(record.stepResult[1], 8);
    EXPECT_EQ(baseEpoch.valid, 0);
    EXPECT_EQ(baseEpoch.stationId, -1);
}

}  // namespace
}  // namespace kel::test
