// Correction-set store of the RTCM 2 variant: messages of the test-side
// variant builder fed through the variant slot (1) of the decoding driver's
// parser table and its message store, then read back from the correction
// sets of the context. Expected values are worked by hand from the message
// layouts the builder types (scales 2^-7 / 2^-5 m, 2^-13 m/s, 1 mm, 1/40 m),
// the pairing rules (bits most significant first, 35-bit bitmaps least
// significant first), the 90-s switch and the clock ranges 65.535 m (GPS)
// and 262.143 m (GLONASS). Message times: the RTCM 10402.3 Z-count (0.6 s)
// within the rover's hour.
#include "engine/corrections/rtcmv_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/corrections/rtcm2_codec.h"
#include "tests/corrections/rtcm3_feeder.h"
#include "tests/corrections/rtcmv_message_builder.h"
#include "tests/support/trace_history.h"

namespace {

using namespace rtcmvtest;
using rtcm3test::Fed;
using rtcm3test::Feeder;
using rtcm3test::RoverTime;

constexpr int kVariantSlot = 1;
constexpr std::uint16_t kWeek = 2000;
constexpr std::uint32_t kHourTowMs = 345600000;  // a whole hour of the week
constexpr double kHourS = 2000.0 * 604800 + 345600;
constexpr double kU = -2e10;  // unknown

// Pairs: type 44; types 48 and 49; types 38, 39 and 50-55.
constexpr int kPair44 = 0;
constexpr int kPair48 = 1;
constexpr int kPairOcds = 2;

RoverTime roverAt(double s) {
    return {kHourTowMs + static_cast<std::uint32_t>(std::lround(s * 1000)), kWeek};
}
std::uint64_t roverMs(double s) {
    return static_cast<std::uint64_t>(kWeek) * 604800000 + kHourTowMs +
           static_cast<std::uint64_t>(std::lround(s * 1000));
}
// Header words of a message sent s seconds after the hour (s a multiple of 0.6).
HeaderWords at(double s, unsigned health = 0, unsigned station = 0x2A5) {
    return {health, station, static_cast<unsigned>(std::lround(s / 0.6))};
}

// Satellite bits: 24-bit slot and 32-bit PRN bitmaps most significant bit
// first, 35-bit bias bitmaps bit 0 = PRN 1.
std::uint32_t slots(std::initializer_list<int> list) {
    std::uint32_t b = 0;
    for (int n : list) b |= 1u << (24 - n);
    return b;
}
std::uint32_t prns(std::initializer_list<int> list) {
    std::uint32_t b = 0;
    for (int n : list) b |= 1u << (32 - n);
    return b;
}
std::uint64_t biasPrns(std::initializer_list<int> list) {
    std::uint64_t b = 0;
    for (int n : list) b |= 1ull << (n - 1);
    return b;
}

using Bytes = std::vector<std::uint8_t>;
template <class T>
Bytes bytesOf(const T& v) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(&v);
    return Bytes(b, b + sizeof v);
}

// The bytes of a set after its GPS block.
Bytes afterGpsBlock(const RTCMVCorrectionSet& s) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(&s);
    return Bytes(b + offsetof(RTCMVCorrectionSet, gpsState), b + sizeof s);
}

bool contains(const kel::test::TraceCapture& capture, const std::string& text) {
    for (const std::string& l : capture.lines())
        if (l.find(text) != std::string::npos) return true;
    return false;
}

std::vector<std::uint8_t> frameOf(const Message& m) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(m.words.data());
    return std::vector<std::uint8_t>(b, b + 4 * m.words.size());
}

// --- messages -----------------------------------------------------------------

// Types 39 and 51: one clock per entry (1 mm).
Message clocks(unsigned type, unsigned key, std::uint32_t bitmap, const std::vector<unsigned>& values,
               const HeaderWords& w, int dataWords = -1, unsigned version = 0) {
    MessageBuilder b = bitmapMessage(type, {version, key, 0, bitmap}, dataWords, w);
    for (unsigned v : values) putOne(b, type, v);
    return b.finish();
}
Message glonassOrbits(unsigned type, unsigned key, std::uint32_t bitmap, const std::vector<Jpl48>& entries,
                      const HeaderWords& w, unsigned version) {
    MessageBuilder b = bitmapMessage(type, {version, key, 0, bitmap}, -1, w);
    for (const Jpl48& e : entries) put(b, e);
    return b.finish();
}
Message gpsOrbits(unsigned key, std::uint32_t bitmap, const std::vector<Jpl46>& entries, const HeaderWords& w,
                  unsigned version = 1) {
    MessageBuilder b = bitmapMessage(50, {version, key, 0, bitmap}, -1, w);
    for (const Jpl46& e : entries) put(b, e);
    return b.finish();
}
Message glonassClocksWithIod(unsigned key, std::uint32_t bitmap, const std::vector<Jpl49>& entries,
                             const HeaderWords& w, unsigned version = 0) {
    MessageBuilder b = bitmapMessage(49, {version, key, 0, bitmap}, -1, w);
    for (const Jpl49& e : entries) put(b, e);
    return b.finish();
}
// Type 44, or with station 64-73 and type 1 the same entries in disguise.
Message wideArea(const std::vector<WaCorrection>& entries, const HeaderWords& w, unsigned type = 44) {
    MessageBuilder b = builder(type, -1, w);
    for (const WaCorrection& e : entries) put(b, e);
    return b.finish();
}
Message partials(unsigned constellation, unsigned baseType, unsigned baseTime, const std::vector<int>& values,
                 const HeaderWords& w) {
    MessageBuilder b = clockPartials(constellation, baseType, baseTime, -1, w);
    for (int v : values) putOne(b, 52, v);
    return b.finish();
}
Message codeBiases(const BiasHead& h, const std::vector<int>& values, const HeaderWords& w) {
    MessageBuilder b = biasMessage(53, h, -1, w);
    for (int v : values) putOne(b, 53, v);
    return b.finish();
}
Message phaseBiases(const BiasHead& h, const std::vector<Ocds54>& entries, const HeaderWords& w) {
    MessageBuilder b = biasMessage(54, h, -1, w);
    for (const Ocds54& e : entries) put(b, e);
    return b.finish();
}
Message refinements(const std::vector<Ocds55>& entries, const HeaderWords& w) {
    MessageBuilder b = builder(55, -1, w);
    for (const Ocds55& e : entries) put(b, e);
    return b.finish();
}
Ocds55 allSix(int v) { return Ocds55{{v, v, v, v, v, v}}; }

class RtcmvStoreTest : public ::testing::Test {
protected:
    void SetUp() override { restart(); }
    // A fresh engine: every set with key 0, the first of each pair in use.
    void restart() {
        feeder.reset();
        feeder = std::make_unique<Feeder>();
        ASSERT_EQ(feeder->initStatus(), kPPEComputeSuccess);
    }
    DiffCorrContext& context() const { return feeder->engine().diffCorrContext; }
    Fed feed(const Message& m, double s) {
        return feeder->feed(frameOf(m), roverAt(s), -128, false, kVariantSlot);
    }
    // Feeds a message that must be produced; returns the store's count.
    std::int32_t store(const Message& m, double s) {
        const Fed f = feed(m, s);
        EXPECT_TRUE(f.produced);
        return static_cast<std::int32_t>(f.result);
    }
    RTCMVCorrectionSet& set(int pair, int i) const { return context().pairs[pair][i]; }
    RTCMVCorrectionSet* inUse(int pair) const { return context().pairInUse[pair]; }
    // The last record the parser produced, and the store arguments of time s.
    template <class Record>
    Record lastRecord() const {
        Record r;
        std::memcpy(static_cast<void*>(&r), feeder->message().payload, sizeof r);
        return r;
    }
    static DiffCorrStoreArgs argsAt(double s) {
        DiffCorrStoreArgs a{};
        a.timeLow = static_cast<std::uint32_t>(roverMs(s));
        a.timeHigh = static_cast<std::uint32_t>(roverMs(s) >> 32);
        return a;
    }

    std::unique_ptr<Feeder> feeder;
};

// --- sets, keys and the switch --------------------------------------------------

// Pair 3: a new key takes over the partner of the set in use; the set in
// use switches when it is older than 90 s and the partner fresher; then the
// clock differences to the partner (less the partner's rate over the time
// between them) are wrapped into half the GPS and GLONASS ranges.
TEST_F(RtcmvStoreTest, KeysSwitchAndWrappedClockDifferences) {
    RTCMVCorrectionSet& s0 = set(kPairOcds, 0);
    RTCMVCorrectionSet& s1 = set(kPairOcds, 1);
    ASSERT_EQ(inUse(kPairOcds), &s0);

    EXPECT_EQ(store(clocks(51, 0, prns({5, 9, 12}), {1000, 2000, 3000}, at(300)), 300), 3);
    EXPECT_EQ(store(clocks(39, 0, slots({4}), {10000}, at(300)), 300), 1);
    EXPECT_EQ(s0.messageCount, 1);  // 39 is not counted
    EXPECT_EQ(s0.epoch, roverMs(300));
    // PRN 5 again after 12 s: 60 mm in 12 s gives the rate 0.005 m/s.
    EXPECT_EQ(store(clocks(51, 0, prns({5}), {1060}, at(312)), 312), 1);
    EXPECT_NEAR(s0.gps[4].clockRate, 0.005, 1e-12);

    // Key 1 goes to the partner, started over; the set in use is 18 s old.
    EXPECT_EQ(store(clocks(51, 1, prns({5, 9, 12}), {60000, 2500, 3500}, at(330)), 330), 3);
    EXPECT_EQ(store(clocks(39, 1, slots({4}), {210000}, at(330)), 330), 1);
    EXPECT_EQ(s1.key, 1);
    EXPECT_EQ(s1.messageCount, 1);
    EXPECT_EQ(inUse(kPairOcds), &s0);
    EXPECT_EQ(s1.justSwitched, 0);

    // 108 s after the last counted message of set 0: the switch.
    EXPECT_EQ(store(clocks(51, 1, prns({9}), {2600}, at(420)), 420), 1);
    EXPECT_EQ(inUse(kPairOcds), &s1);
    EXPECT_EQ(s1.justSwitched, 1);
    EXPECT_EQ(s1.deltasPending, 0);
    EXPECT_EQ(s1.messageCount, 2);
    // PRN 5: 60 - 1.06 - (330 - 312) x 0.005 = 58.85, less 65.535.
    EXPECT_NEAR(s1.gps[4].clockStep, -6.685, 1e-9);
    // PRN 12: no partner rate, 3.5 - 3.0.
    EXPECT_NEAR(s1.gps[11].clockStep, 0.5, 1e-9);
    // GLONASS slot 4: 210 - 10 = 200, less 262.143.
    EXPECT_NEAR(s1.glonassA[3].clockStep, -62.143, 1e-9);
    EXPECT_NEAR(s0.gps[4].clockStep, 0.06, 1e-9);  // the partner is not touched

    // Key 3: the partner of the set in use (set 0) is started over for it.
    EXPECT_EQ(store(clocks(51, 3, prns({9}), {2700}, at(423)), 423), 1);
    EXPECT_EQ(s0.key, 3);
    EXPECT_EQ(s0.messageCount, 1);
    EXPECT_EQ(s0.gps[4].clockCorrection, kU);
    EXPECT_EQ(s0.gps[4].clockState, 0);
    EXPECT_NEAR(s0.gps[8].clockCorrection, 2.7, 1e-9);
    EXPECT_EQ(inUse(kPairOcds), &s1);  // set 1 is 3 s old
    // Key 1 finds the set in use.
    EXPECT_EQ(store(clocks(51, 1, prns({9}), {2650}, at(426)), 426), 1);
    EXPECT_EQ(s1.messageCount, 3);
    EXPECT_EQ(s0.messageCount, 1);
}

// Pair 2 (types 48 and 49): the differences after a switch are not wrapped.
TEST_F(RtcmvStoreTest, SwitchInPairTwoKeepsTheDifferenceUnwrapped) {
    RTCMVCorrectionSet& s0 = set(kPair48, 0);
    RTCMVCorrectionSet& s1 = set(kPair48, 1);
    // DELTA_T 3200 x 2^-5 m = 100 m.
    EXPECT_EQ(store(glonassClocksWithIod(0, slots({4}), {{10, -3200, 1}}, at(300)), 300), 1);
    EXPECT_EQ(store(glonassClocksWithIod(2, slots({4}), {{11, 3200, 1}}, at(330)), 330), 1);
    EXPECT_EQ(inUse(kPair48), &s0);
    EXPECT_EQ(s1.key, 2);
    EXPECT_NEAR(s1.glonassA[3].clockCorrection, 100.0, 1e-12);
    EXPECT_EQ(s1.glonassA[3].clockTime, kHourS + 330);
    // A type 48 of key 2 at 420 s: set 0 is 120 s old.
    EXPECT_EQ(store(glonassOrbits(48, 2, slots({7}), {Jpl48{}}, at(420), 0), 420), 1);
    EXPECT_EQ(inUse(kPair48), &s1);
    EXPECT_NEAR(s1.glonassA[3].clockStep, 200.0, 1e-9);
}

// The sets of pair 1 by the flag of type 44 (bit 2 of the health).
TEST_F(RtcmvStoreTest, Type44KeyIsTheHealthFlag) {
    const WaCorrection e{.iode = 1, .prn = 3};
    EXPECT_EQ(store(wideArea({e}, at(300, 4)), 300), 1);
    EXPECT_EQ(set(kPair44, 1).key, 1);
    EXPECT_EQ(set(kPair44, 1).gps[2].orbitState, 2);
    EXPECT_EQ(set(kPair44, 0).gps[2].orbitState, 0);
    EXPECT_EQ(inUse(kPair44), &set(kPair44, 1));  // set 0 was never stamped
    EXPECT_EQ(store(wideArea({e}, at(303, 3)), 303), 1);
    EXPECT_EQ(set(kPair44, 0).gps[2].orbitState, 2);
}

// --- clocks ----------------------------------------------------------------------

// A 40 m GPS step is folded to -25.535 m, both step and net step, before the
// rate: the net step is a jump, so the rate is the step less the net step
// over the age (0). A 10 mm step then gives the rate 0.01 / 12 m/s.
TEST_F(RtcmvStoreTest, GpsClockStepOf40MetresIsFolded) {
    EXPECT_EQ(store(clocks(51, 0, prns({5}), {1000}, at(300)), 300), 1);
    const RTCMVEntry& e = set(kPairOcds, 0).gps[4];
    EXPECT_EQ(e.clockStep, kU);
    EXPECT_EQ(e.clockRate, kU);
    EXPECT_EQ(store(clocks(51, 0, prns({5}), {41000}, at(312)), 312), 1);
    EXPECT_NEAR(e.clockStep, -25.535, 1e-9);
    EXPECT_NEAR(e.clockStepNet, -25.535, 1e-9);
    EXPECT_NEAR(e.clockRate, 0.0, 1e-12);
    EXPECT_EQ(e.clockAge, 12.0);
    EXPECT_EQ(e.clockCorrection, 41.0);
    EXPECT_EQ(e.rawClock, 41.0);
    EXPECT_EQ(e.clockState, 3);
    EXPECT_EQ(e.clockIod, 0xFFFF);
    EXPECT_EQ(e.clockCorrectionWithIod, kU);
    EXPECT_EQ(store(clocks(51, 0, prns({5}), {41010}, at(324)), 324), 1);
    EXPECT_NEAR(e.clockStep, 0.01, 1e-9);
    EXPECT_NEAR(e.clockRate, 0.01 / 12, 1e-12);
    const RTCMVBlockState& state = set(kPairOcds, 0).gpsState;
    EXPECT_EQ(state.clockEpoch, kHourS + 324);
    EXPECT_EQ(state.clockBitmap, prns({5}));
    EXPECT_EQ(state.clockUpdated, 1);
    EXPECT_EQ(state.lastClockEntry, &e);
}

// Type 39 and 51 times are rounded to whole seconds; 38 and 50 keep theirs.
TEST_F(RtcmvStoreTest, ClockTimesAreRoundedToWholeSeconds) {
    // Z-count 501: 300.6 s.
    const HeaderWords w{0, 0x2A5, 501};
    EXPECT_EQ(store(clocks(39, 0, slots({2}), {1}, w), 301), 1);
    EXPECT_EQ(store(clocks(51, 0, prns({2}), {1}, w), 301), 1);
    EXPECT_EQ(store(gpsOrbits(0, prns({2}), {Jpl46{}}, w), 301), 1);
    const RTCMVCorrectionSet& s = set(kPairOcds, 0);
    EXPECT_EQ(s.glonassA[1].clockTime, kHourS + 301);
    EXPECT_EQ(s.gps[1].clockTime, kHourS + 301);
    EXPECT_NEAR(s.gps[1].orbitTime, kHourS + 300.6, 1e-6);
}

// The clock update rules, entry by entry.
TEST(RtcmvClockUpdate, StepRateAndFold) {
    const struct {
        const char* what;
        bool glonass;
        std::int32_t state;
        double previous, age, rate, value;
        double step, stepNet, rateAfter, withIod;
    } cases[] = {
        {"no previous value", false, 2, kU, 10, 0.5, 3, kU, kU, kU, 3},
        {"previous value 300 s old", false, 3, 1, 300, 0.5, 3, kU, kU, kU, kU},
        {"age unknown", false, 4, 1, kU, 0.01, 1.05, 0.05, 0.05, kU, kU},
        {"rate applied", false, 2, 5, 10, 0.01, 5.15, 0.15, 0.05, 0.015, 5.15},
        {"rate of 0.001 not applied", false, 3, 5, 10, 0.001, 5.05, 0.05, 0.05, 0.005, kU},
        {"jump keeps the rate", false, 3, 5, 10, 0.01, 7, 2, 1.9, 0.01, kU},
        {"GPS step below -32.7675 raised", false, 3, 60, 10, kU, 1, 6.535, 6.535, 0, kU},
        {"GPS net step folded with the rate", false, 3, 65, 10, 0.01, 0.5, 1.035, 0.935, 0.01, kU},
        {"GPS 40 m folded", false, 3, 1, 10, kU, 41, -25.535, -25.535, 0, kU},
        {"GLONASS 90 m kept", true, 4, 10, 10, kU, 100, 90, 90, 0, kU},
        {"GLONASS 200 m folded", true, 4, 10, 10, kU, 210, -62.143, -62.143, 0, kU},
        {"age within 0.1 s keeps the rate", false, 3, 5, 0.05, 0.02, 5.001, 0.001, 0.0, 0.02, kU},
    };
    for (const auto& c : cases) {
        RTCMVEntry e{};
        e.clockState = c.state;
        e.clockCorrection = c.previous;
        e.clockAge = c.age;
        e.clockRate = c.rate;
        e.clockCorrectionWithIod = 7;
        updateRTCMVClock(&e, c.glonass, c.value);
        EXPECT_NEAR(e.clockStep, c.step, 1e-9) << c.what;
        EXPECT_NEAR(e.clockStepNet, c.stepNet, 1e-9) << c.what;
        EXPECT_NEAR(e.clockRate, c.rateAfter, 1e-12) << c.what;
        EXPECT_EQ(e.clockCorrection, c.value) << c.what;
        EXPECT_EQ(e.clockCorrectionWithIod, c.withIod) << c.what;
    }
}

// --- clock partials ------------------------------------------------------------------

// Type 52 on the GPS clocks of a type 51 (PRNs 3 and 7 at 300 s, 1 m and
// 2 m): stored when the message is BASE_MESSAGE_TIME after the set's clock
// epoch and after the entry's clock time, with a partial of at least -255.
TEST_F(RtcmvStoreTest, ClockPartialsAgainstTheirBaseMessage) {
    const struct {
        const char* what;
        unsigned baseTime;
        std::vector<int> values;
        double prn3, prn7;
        std::vector<std::string> lines;  // level-4 lines, in order
    } cases[] = {
        {"both stored", 6, {-255, 255}, 0.745, 2.255, {}},
        {"base time not the clock epoch", 5, {1, 1}, 1.0, 2.0, {}},
        {"-256 carries no partial", 6, {-256, 10}, 1.0, 2.010, {"No ClkPartial G03 -256 6.0000"}},
    };
    for (const auto& c : cases) {
        restart();
        ASSERT_EQ(store(clocks(51, 0, prns({3, 7}), {1000, 2000}, at(300)), 300), 2);
        const kel::test::TraceCapture capture;
        store(partials(0, 51, c.baseTime, c.values, at(306)), 306);
        const RTCMVCorrectionSet& s = set(kPairOcds, 0);
        EXPECT_NEAR(s.gps[2].clockCorrection, c.prn3, 1e-9) << c.what;
        EXPECT_NEAR(s.gps[6].clockCorrection, c.prn7, 1e-9) << c.what;
        EXPECT_EQ(s.gps[2].rawClock, 1.0) << c.what;
        std::vector<std::string> lines;
        for (const std::string& l : capture.lines())
            if (l.find("ClkPartial") != std::string::npos) lines.push_back(l);
        ASSERT_EQ(lines.size(), c.lines.size()) << c.what;
        for (std::size_t i = 0; i < lines.size(); ++i)
            EXPECT_NE(lines[i].find(c.lines[i]), std::string::npos) << c.what << ": " << lines[i];
    }
    EXPECT_FLOAT_EQ(set(kPairOcds, 0).gps[6].partialBaseTime, 6.0f);
}

// An entry of the bitmap whose clock is older than the base message, the
// GLONASS form, the issue-of-data value by clock state, and the records no
// decoder gives (an entry not of 9 bits, a partial out of range) traced as
// errors.
TEST_F(RtcmvStoreTest, ClockPartialEntriesAndInvalidRecords) {
    ASSERT_EQ(store(clocks(51, 0, prns({3, 7, 11}), {1000, 2000, 3000}, at(300)), 300), 3);
    // N = 3: two entries; PRN 11 keeps its time of 300 s.
    ASSERT_EQ(store(clocks(51, 0, prns({3, 7, 11}), {1500, 2500}, at(303), 3), 303), 2);
    RTCMVCorrectionSet& s = set(kPairOcds, 0);
    {
        const kel::test::TraceCapture capture;
        EXPECT_EQ(store(partials(0, 51, 6, {20, 30, 40}, at(309)), 309), 2);
        EXPECT_NEAR(s.gps[2].clockCorrection, 1.52, 1e-9);
        EXPECT_NEAR(s.gps[6].clockCorrection, 2.53, 1e-9);
        EXPECT_NEAR(s.gps[10].clockCorrection, 3.0, 1e-9);
        EXPECT_TRUE(contains(capture, "No ClkPartial G11 40 9.0000"));
    }
    // Clock state 2 takes the value with issue of data, 3 none, 0 leaves it.
    s.gps[2].clockState = 2;
    s.gps[10].clockState = 0;
    s.gps[10].clockTime = kHourS + 303;
    s.gps[10].clockCorrectionWithIod = 7;
    EXPECT_EQ(store(partials(0, 51, 6, {-5, 1, -7}, at(309)), 309), 3);
    EXPECT_NEAR(s.gps[2].clockCorrectionWithIod, 1.495, 1e-9);
    EXPECT_EQ(s.gps[6].clockCorrectionWithIod, kU);
    EXPECT_EQ(s.gps[10].clockCorrectionWithIod, 7.0);
    EXPECT_NEAR(s.gps[10].clockCorrection, 2.993, 1e-9);

    // GLONASS: slot 2 of a type 39 (5 m).
    ASSERT_EQ(store(clocks(39, 0, slots({2}), {5000}, at(300)), 300), 1);
    EXPECT_EQ(store(partials(1, 39, 6, {-5}, at(306)), 306), 1);
    EXPECT_NEAR(s.glonassA[1].clockCorrection, 4.995, 1e-9);

    // Records no decoder gives: an 8-bit entry, a partial of 300.
    // (PRN 11 now has the time of 303 s too.)
    ASSERT_EQ(store(partials(0, 51, 0, {11, 12, 13}, at(303)), 303), 3);
    const auto valid = lastRecord<RTCM2_MT52>();
    const struct {
        const char* what;
        std::uint32_t bits;
        std::int16_t partial;
        const char* line;
    } invalid[] = {
        {"8-bit entry", 8, 11, "GPS ClkPartial invalid! G03 8 11"},
        {"partial above 255", 9, 300, "GPS ClkPartial invalid! G03 9 300"},
        {"partial below -256", 9, -257, "GPS ClkPartial invalid! G03 9 -257"},
    };
    for (const auto& c : invalid) {
        RTCM2_MT52 r = valid;
        r.CLOCK_PARTIAL[0].header.consumedBits = c.bits;
        r.CLOCK_PARTIAL[0].CLOCK_PARTIAL = c.partial;
        s.gps[2].clockCorrection = 0;
        const int errors = kel::test::errorLineCount();
        const kel::test::TraceCapture capture;
        EXPECT_EQ(RTCMVStoreMT52(&context(), reinterpret_cast<const std::uint8_t*>(&r), argsAt(303)), 2)
            << c.what;
        EXPECT_EQ(s.gps[2].clockCorrection, 0.0) << c.what;
        EXPECT_EQ(kel::test::errorLineCount(), errors + 1) << c.what;
        EXPECT_TRUE(contains(capture, c.line)) << c.what;
    }
}

// A type 52 whose base time does not match the clock epoch stores nothing,
// nor one for the other constellation's base type.
TEST_F(RtcmvStoreTest, ClockPartialOfAnotherBaseTimeStoresNothing) {
    ASSERT_EQ(store(clocks(39, 0, slots({2}), {5000}, at(300)), 300), 1);
    EXPECT_EQ(store(partials(1, 39, 9, {-5}, at(306)), 306), 0);
    EXPECT_EQ(set(kPairOcds, 0).glonassA[1].clockCorrection, 5.0);
}

// --- the disguised type 44 ---------------------------------------------------------

// A type 44 sent as type 1 (station 70, health 0) 30 s after a native type
// 44 is dropped, 61 s after it is stored; a disguised one does not restart
// the 60 s.
TEST_F(RtcmvStoreTest, DisguisedType44AfterANativeOne) {
    const RTCMVEntry& e = set(kPair44, 0).gps[4];
    EXPECT_EQ(store(wideArea({{.iode = 7, .dx = 10, .prn = 5}}, at(300)), 300), 1);
    EXPECT_EQ(context().lastType44Time, roverMs(300));
    EXPECT_EQ(e.dX, 10 * 0.0078125);
    const Fed early = feed(wideArea({{.iode = 8, .dx = 20, .prn = 5}}, at(330, 0, 70), 1), 330);
    EXPECT_EQ(early.id, 0x0A000009u);
    EXPECT_EQ(early.result, 0u);
    EXPECT_EQ(e.dX, 10 * 0.0078125);
    EXPECT_EQ(e.orbitIod, 7);
    EXPECT_EQ(store(wideArea({{.iode = 9, .dx = 30, .prn = 5}}, at(361, 0, 70), 1), 361), 1);
    EXPECT_EQ(e.dX, 30 * 0.0078125);
    EXPECT_EQ(context().lastType44Time, roverMs(300));
    EXPECT_EQ(store(wideArea({{.iode = 10, .dx = 40, .prn = 5}}, at(363, 0, 70), 1), 363), 1);
    EXPECT_EQ(e.orbitIod, 10);
}

// --- orbits and scales ------------------------------------------------------------

// Scales of the orbit and clock fields by their flags.
TEST_F(RtcmvStoreTest, ScaleFlags) {
    const RTCMVCorrectionSet& ocds = set(kPairOcds, 0);
    const RTCMVCorrectionSet& glo = set(kPair48, 0);
    const RTCMVCorrectionSet& wa = set(kPair44, 0);
    const struct {
        const char* what;
        Message m;
        const double* field;
        double expected;
    } cases[] = {
        {"38 SF 0 DELTA_X", glonassOrbits(38, 0, slots({1}), {{.dx = 100, .sf = 0}}, at(300), 1),
         &ocds.glonassA[0].dX, 0.78125},
        {"38 SF 1 DELTA_Y", glonassOrbits(38, 0, slots({2}), {{.dy = 100, .sf = 1}}, at(300), 1),
         &ocds.glonassA[1].dY, 3.125},
        {"38 ROC_Z", glonassOrbits(38, 0, slots({3}), {{.rocZ = -32, .sf = 1}}, at(300), 1),
         &ocds.glonassA[2].dVz, -32.0 / 8192},
        {"48 SF 1 DELTA_Z", glonassOrbits(48, 0, slots({4}), {{.dz = -4096, .sf = 1}}, at(300), 0),
         &glo.glonassA[3].dZ, -128.0},
        {"50 SF 0 DELTA_X", gpsOrbits(0, prns({1}), {{.sf = 0, .dx = -1024}}, at(300)), &ocds.gps[0].dX,
         -8.0},
        {"50 SF 1 DELTA_Z", gpsOrbits(0, prns({2}), {{.sf = 1, .dz = 1023}}, at(300)), &ocds.gps[1].dZ,
         31.96875},
        {"50 ROC_X", gpsOrbits(0, prns({3}), {{.rocX = 31}}, at(300)), &ocds.gps[2].dVx, 31.0 / 8192},
        {"49 SF 0 DELTA_T", glonassClocksWithIod(0, slots({5}), {{.dt = 4095, .sf = 0}}, at(300)),
         &glo.glonassA[4].clockCorrection, 31.9921875},
        {"49 SF 1 DELTA_T", glonassClocksWithIod(0, slots({6}), {{.dt = 4095, .sf = 1}}, at(300)),
         &glo.glonassA[5].clockCorrection, 127.96875},
        {"44 SFO 0 DELTA_X", wideArea({{.dx = 1023, .prn = 1}}, at(300)), &wa.gps[0].dX, 7.9921875},
        {"44 SFO 1 DELTA_Y", wideArea({{.prn = 2, .sfo = 1, .dy = -1024}}, at(300)), &wa.gps[1].dY, -32.0},
        {"44 SFC 0 DELTA_T", wideArea({{.prn = 3, .dt = -2048}}, at(300)), &wa.gps[2].clockCorrection, -16.0},
        {"44 SFC 1 DELTA_T", wideArea({{.prn = 4, .sfc = 1, .dt = -2048}}, at(300)),
         &wa.gps[3].clockCorrection, -128.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(store(c.m, 300), 1) << c.what;
        EXPECT_DOUBLE_EQ(*c.field, c.expected) << c.what;
    }
    EXPECT_EQ(ocds.glonassA[1].orbitScaleFlag, 1);
    EXPECT_EQ(ocds.glonassA[0].orbitScaleFlag, 0);
}

// The fields of the orbit messages besides the deltas.
TEST_F(RtcmvStoreTest, OrbitEntriesAndBlockState) {
    // Key 2 starts the second set of pair 3 over (38 does not stamp it).
    const RTCMVCorrectionSet& ocds = set(kPairOcds, 1);
    EXPECT_EQ(store(glonassOrbits(38, 2, slots({3, 24}), {{.tb = 17}, {.tb = 99}}, at(303), 1), 303), 2);
    EXPECT_EQ(ocds.glonassA[2].orbitState, 2);
    EXPECT_EQ(ocds.glonassA[2].orbitIod, 17);
    EXPECT_EQ(ocds.glonassA[23].orbitIod, 99);
    EXPECT_NEAR(ocds.glonassA[23].orbitTime, kHourS + 303, 1e-6);
    EXPECT_EQ(ocds.glonassAState.orbitBitmap, slots({3, 24}));
    EXPECT_NEAR(ocds.glonassAState.orbitEpoch, kHourS + 303, 1e-6);
    EXPECT_EQ(ocds.glonassAState.lastOrbitEntry, &ocds.glonassA[23]);
    EXPECT_EQ(ocds.key, 2);
    EXPECT_EQ(context().lastKey, 2);
    // 48 keeps no bitmap and no key.
    const RTCMVCorrectionSet& glo = set(kPair48, 0);
    EXPECT_EQ(store(glonassOrbits(48, 0, slots({1}), {{.tb = 5}}, at(306), 0), 306), 1);
    EXPECT_EQ(glo.glonassAState.orbitBitmap, 0u);
    EXPECT_NEAR(glo.glonassAState.orbitEpoch, kHourS + 306, 1e-6);
    EXPECT_EQ(context().lastKey, 2);
    // 50: IODE, PRN 32 in the lowest bit.
    EXPECT_EQ(store(gpsOrbits(2, prns({32}), {{.iode = 200}}, at(303)), 303), 1);
    EXPECT_EQ(ocds.gps[31].orbitIod, 200);
    EXPECT_EQ(ocds.gpsState.orbitBitmap, prns({32}));
    // 44: PRN 0 is entry 31; no velocities; the clock with issue of data.
    const RTCMVCorrectionSet& wa = set(kPair44, 0);
    EXPECT_EQ(store(wideArea({{.iode = 77, .dx = 8, .prn = 0, .dt = 16}}, at(306)), 306), 1);
    const RTCMVEntry& e = wa.gps[31];
    EXPECT_EQ(e.orbitIod, 77);
    EXPECT_EQ(e.clockIod, 77);
    EXPECT_EQ(e.clockState, 2);
    EXPECT_EQ(e.dVx, kU);
    EXPECT_EQ(e.dVz, kU);
    EXPECT_EQ(e.clockCorrection, 0.125);
    EXPECT_EQ(e.clockCorrectionWithIod, 0.125);
    EXPECT_EQ(wa.gpsState.lastOrbitEntry, &e);
    EXPECT_EQ(wa.gpsState.lastClockEntry, &e);
    EXPECT_EQ(wa.messageCount, 1);
}

// --- refinements --------------------------------------------------------------------

// Every 3-bit refinement value of type 55 on eight GPS orbits of a type 50
// of the same time, by the table of steps (position m, velocity mm/s); a
// coarse-scale entry is not refined; other times and station ids store
// nothing.
TEST_F(RtcmvStoreTest, RefinementsOfEveryValue) {
    const double positionM[8] = {-0.00341797, -0.00244141, -0.00146484, -0.00048828,
                                 0.00048828,  0.00146484,  0.00244141,  0.00341797};
    const double velocityMmps[8] = {-0.0534058, -0.038147, -0.0228882, -0.0076294,
                                    0.0076294,  0.0228882, 0.038147,   0.0534058};
    ASSERT_EQ(store(gpsOrbits(0, prns({1, 2, 3, 4, 5, 6, 7, 8}), std::vector<Jpl46>(8), at(300)), 300), 8);
    std::vector<Ocds55> all;
    for (int v = -4; v <= 3; ++v) all.push_back(allSix(v));
    EXPECT_EQ(store(refinements(all, at(300, 0, 81)), 300), 8);
    const RTCMVCorrectionSet& s = set(kPairOcds, 0);
    for (int i = 0; i < 8; ++i) {
        const RTCMVEntry& e = s.gps[i];
        for (double d : {e.dX, e.dY, e.dZ}) EXPECT_DOUBLE_EQ(d, positionM[i]) << i;
        for (double d : {e.dVx, e.dVy, e.dVz}) EXPECT_DOUBLE_EQ(d, velocityMmps[i] / 1000) << i;
        // The steps are the half-steps (2v + 1) 2^-11 m and (2v + 1) 2^-17 m/s.
        EXPECT_NEAR(e.dX, (2 * (i - 4) + 1) / 2048.0, 5e-9);
        EXPECT_NEAR(e.dVx, (2 * (i - 4) + 1) / 131072.0, 5e-11);
    }

    // GLONASS by station 82: slot 1 fine, slot 2 coarse.
    ASSERT_EQ(store(glonassOrbits(38, 0, slots({1, 2}), {{.sf = 0}, {.sf = 1}}, at(303), 1), 303), 2);
    EXPECT_EQ(store(refinements({allSix(3), allSix(3)}, at(303, 0, 82)), 303), 1);
    EXPECT_DOUBLE_EQ(s.glonassA[0].dX, 0.00341797);
    EXPECT_EQ(s.glonassA[1].dX, 0.0);
    // Station 83, or a time other than the orbits', store nothing.
    EXPECT_EQ(store(refinements({allSix(3)}, at(303, 0, 83)), 303), 0);
    EXPECT_EQ(store(refinements({allSix(3)}, at(306, 0, 82)), 306), 0);
    EXPECT_EQ(store(refinements({allSix(3)}, at(303, 0, 81)), 303), 0);  // GPS epoch is 300 s
    EXPECT_DOUBLE_EQ(s.glonassA[0].dX, 0.00341797);
    EXPECT_DOUBLE_EQ(s.gps[7].dX, positionM[7]);
}

// Unknown values are not refined.
TEST(RtcmvRefinement, UnknownValuesStayUnknown) {
    RTCMVEntry e{};
    e.dX = 1.0;
    e.dVy = kU;
    applyRoundingCorrections(&e, RTCM2_Ocds55{{}, 0, 0, 0, 0, -4, 0});
    EXPECT_DOUBLE_EQ(e.dX, 1.00048828);
    EXPECT_EQ(e.dVy, kU);
    EXPECT_DOUBLE_EQ(e.dVx, 0.0076294 / 1000);
}

// --- biases ------------------------------------------------------------------------

// Types 53 and 54 by tracking mode: 53 modes 0 and 2, 54 modes 0 and 1; a
// 53 with mode 1 stores nothing.
TEST_F(RtcmvStoreTest, BiasesByTrackingMode) {
    const RTCMVCorrectionSet& s = set(kPairOcds, 0);
    const RTCMVEntry& e = s.gps[1];
    EXPECT_EQ(store(codeBiases({0, 0, 0, biasPrns({2, 3})}, {-80, 40}, at(300)), 300), 2);
    EXPECT_FLOAT_EQ(e.codeBias[0], -2.0f);
    EXPECT_FLOAT_EQ(s.gps[2].codeBias[0], 1.0f);
    EXPECT_EQ(e.codeBiasTime[0], kHourS + 300);
    EXPECT_EQ(store(codeBiases({0, 0, 2, biasPrns({2, 3})}, {100, 0}, at(303)), 303), 2);
    EXPECT_FLOAT_EQ(e.codeBias[1], 2.5f);
    EXPECT_EQ(e.codeBiasTime[1], kHourS + 303);
    EXPECT_EQ(store(codeBiases({0, 0, 1, biasPrns({2, 3})}, {7, 7}, at(306)), 306), 0);
    EXPECT_FLOAT_EQ(e.codeBias[0], -2.0f);
    EXPECT_FLOAT_EQ(e.codeBias[1], 2.5f);
    EXPECT_EQ(e.codeBiasTime[1], kHourS + 303);

    // Key 3: the second set of pair 3.
    const RTCMVCorrectionSet& s3 = set(kPairOcds, 1);
    const RTCMVEntry& p = s3.gps[1];
    EXPECT_EQ(store(phaseBiases({3, 0, 0, biasPrns({2, 3})}, {{-1000, 5}, {250, 15}}, at(309)), 309), 2);
    EXPECT_EQ(s3.key, 3);
    EXPECT_FLOAT_EQ(p.phaseBias[0], -1.0f);
    EXPECT_EQ(p.phaseBiasJumps[0], 5);
    EXPECT_FLOAT_EQ(s3.gps[2].phaseBias[0], 0.25f);
    EXPECT_EQ(s3.gps[2].phaseBiasJumps[0], 15);
    EXPECT_EQ(p.phaseBiasTime[0], kHourS + 309);
    EXPECT_EQ(context().lastType54Time, roverMs(309));
    EXPECT_EQ(context().lastKey, 3);
    EXPECT_EQ(store(phaseBiases({3, 0, 1, biasPrns({2, 3})}, {{1023, 1}, {0, 0}}, at(312)), 312), 2);
    EXPECT_FLOAT_EQ(p.phaseBias[1], 1.023f);
    EXPECT_EQ(p.phaseBiasJumps[1], 1);
    EXPECT_EQ(store(phaseBiases({3, 0, 2, biasPrns({2, 3})}, {{9, 9}, {9, 9}}, at(315)), 315), 0);
    EXPECT_FLOAT_EQ(p.phaseBias[1], 1.023f);
}

// --- pairing of entries and satellites --------------------------------------------

// Entry i pairs with the i-th set bit only while both exist: a clock
// message with fewer entries than bits leaves the other satellites alone;
// the 35-bit bitmaps of 53 and 54 name PRNs 34 and 35, which have no entry:
// their entries are used up and nothing is written past the GPS block.
TEST_F(RtcmvStoreTest, EntriesPairWithSetBitsWhileBothExist) {
    const RTCMVCorrectionSet& s = set(kPairOcds, 0);
    // 39 with N = 4: two entries for five slots.
    EXPECT_EQ(store(clocks(39, 0, slots({1, 2, 3, 4, 5}), {1000, 2000}, at(300), 4), 300), 2);
    EXPECT_EQ(s.glonassA[1].clockCorrection, 2.0);
    for (int slot = 3; slot <= 5; ++slot) {
        EXPECT_EQ(s.glonassA[slot - 1].clockCorrection, kU) << slot;
        EXPECT_EQ(s.glonassA[slot - 1].clockState, 0) << slot;
    }
    // 51 with N = 3: two entries for three PRNs.
    EXPECT_EQ(store(clocks(51, 0, prns({1, 2, 3}), {1000, 2000}, at(300), 3), 300), 2);
    EXPECT_EQ(s.gps[2].clockCorrection, kU);
    // One bit, three entries: one satellite.
    EXPECT_EQ(store(clocks(51, 0, prns({9}), {1, 2, 3}, at(303)), 303), 1);

    const Bytes before = afterGpsBlock(s);
    EXPECT_EQ(store(codeBiases({0, 0, 0, biasPrns({2, 33, 34, 35})}, {40, 80, 120, 160}, at(306)), 306), 2);
    EXPECT_FLOAT_EQ(s.gps[1].codeBias[0], 1.0f);
    EXPECT_FLOAT_EQ(s.gps[32].codeBias[0], 2.0f);
    EXPECT_TRUE(afterGpsBlock(s) == before);
    EXPECT_EQ(store(phaseBiases({0, 0, 1, biasPrns({1, 34, 35})}, {{10, 1}, {20, 2}, {30, 3}}, at(309)), 309),
              1);
    EXPECT_FLOAT_EQ(s.gps[0].phaseBias[1], 0.01f);
    EXPECT_TRUE(afterGpsBlock(s) == before);
}

// --- station ids ----------------------------------------------------------------------

TEST_F(RtcmvStoreTest, StationIdsByType) {
    const struct {
        const char* what;
        Message m;
        int pair;
        std::int32_t gps, glonass;
    } cases[] = {
        {"38", glonassOrbits(38, 0, 0, {}, at(300, 0, 700), 1), kPairOcds, -1, 700},
        {"39", clocks(39, 0, 0, {}, at(300, 0, 701)), kPairOcds, -1, 701},
        {"44", wideArea({}, at(300, 0, 702)), kPair44, 702, -1},
        {"48", glonassOrbits(48, 0, 0, {}, at(300, 0, 703), 0), kPair48, -1, 703},
        {"49", glonassClocksWithIod(0, 0, {}, at(300, 0, 704)), kPair48, -1, 704},
        {"50", gpsOrbits(0, 0, {}, at(300, 0, 705)), kPairOcds, 705, -1},
        {"51", clocks(51, 0, 0, {}, at(300, 0, 706)), kPairOcds, 706, -1},
        {"52 station 80", partials(0, 51, 0, {}, at(300, 0, 80)), kPairOcds, 80, -1},
        {"52 station 83", partials(1, 39, 0, {}, at(300, 0, 83)), kPairOcds, -1, 83},
        {"52 station 81", partials(0, 51, 0, {}, at(300, 0, 81)), kPairOcds, -1, -1},
        {"53", codeBiases({0, 0, 0, 0}, {}, at(300, 0, 707)), kPairOcds, 707, -1},
        {"54", phaseBiases({0, 0, 0, 0}, {}, at(300, 0, 708)), kPairOcds, 708, -1},
        {"55 station 81", refinements({}, at(300, 0, 81)), kPairOcds, 81, -1},
        {"55 station 82", refinements({}, at(300, 0, 82)), kPairOcds, -1, 82},
        {"55 station 80", refinements({}, at(300, 0, 80)), kPairOcds, -1, -1},
    };
    for (const auto& c : cases) {
        for (auto& pair : context().pairs)
            for (RTCMVCorrectionSet& s : pair) s.gpsStationId = s.glonassStationId = -1;
        store(c.m, 300);
        EXPECT_EQ(inUse(c.pair)->gpsStationId, c.gps) << c.what;
        EXPECT_EQ(inUse(c.pair)->glonassStationId, c.glonass) << c.what;
    }
}

// --- drops ----------------------------------------------------------------------------

// A non-zero health (all but 44), the wrong VERSION or CONSTELLATION drop
// the message before any set is touched.
TEST_F(RtcmvStoreTest, HealthVersionAndConstellationDrops) {
    const struct {
        const char* what;
        Message m;
    } cases[] = {
        {"38 version 0", glonassOrbits(38, 1, slots({1}), {Jpl48{}}, at(300), 0)},
        {"38 health 1", glonassOrbits(38, 1, slots({1}), {Jpl48{}}, at(300, 1), 1)},
        {"48 version 1", glonassOrbits(48, 1, slots({1}), {Jpl48{}}, at(300), 1)},
        {"49 version 1", glonassClocksWithIod(1, slots({1}), {Jpl49{}}, at(300), 1)},
        {"49 health 2", glonassClocksWithIod(1, slots({1}), {Jpl49{}}, at(300, 2))},
        {"50 version 0", gpsOrbits(1, prns({1}), {Jpl46{}}, at(300), 0)},
        {"39 version 1", clocks(39, 1, slots({1}), {5}, at(300), -1, 1)},
        {"51 version 2", clocks(51, 1, prns({1}), {5}, at(300), -1, 2)},
        {"51 health 7", clocks(51, 1, prns({1}), {5}, at(300, 7))},
        {"52 health 1", partials(0, 51, 0, {1}, at(300, 1))},
        {"52 GPS on base 39", partials(0, 39, 0, {1}, at(300))},
        {"52 GLONASS on base 51", partials(1, 51, 0, {1}, at(300))},
        {"52 constellation 2", partials(2, 51, 0, {1}, at(300))},
        {"53 constellation 1", codeBiases({1, 1, 0, biasPrns({1})}, {4}, at(300))},
        {"53 health 3", codeBiases({1, 0, 0, biasPrns({1})}, {4}, at(300, 3))},
        {"54 constellation 4", phaseBiases({1, 4, 0, biasPrns({1})}, {{1, 1}}, at(300))},
        {"55 health 1", refinements({allSix(1)}, at(300, 1, 81))},
    };
    for (const auto& c : cases) {
        const Bytes sets = bytesOf(context().pairs);
        const Bytes inUseSets = bytesOf(context().pairInUse);
        const std::uint8_t lastKey = context().lastKey;
        const Fed f = feed(c.m, 300);
        EXPECT_TRUE(f.produced) << c.what;
        EXPECT_EQ(f.result, 0u) << c.what;
        EXPECT_TRUE(bytesOf(context().pairs) == sets) << c.what;
        EXPECT_TRUE(bytesOf(context().pairInUse) == inUseSets) << c.what;
        EXPECT_EQ(context().lastKey, lastKey) << c.what;
    }
}

// --- settings --------------------------------------------------------------------------

// The settings' defaults clear every variant kind of the store's RTCM 2
// state; the messages are stored all the same.
TEST_F(RtcmvStoreTest, StoredWithEveryVariantEnableBitCleared) {
    const RTCM2State& state = context().settings.rtcm2State;
    for (std::uint32_t kind :
         {RTCM2_MESSAGE_TYPE_38, RTCM2_MESSAGE_TYPE_39, RTCM2_MESSAGE_TYPE_40, RTCM2_MESSAGE_TYPE_44,
          RTCM2_MESSAGE_TYPE_46, RTCM2_MESSAGE_TYPE_47, RTCM2_MESSAGE_TYPE_48, RTCM2_MESSAGE_TYPE_49,
          RTCM2_MESSAGE_TYPE_50, RTCM2_MESSAGE_TYPE_51, RTCM2_MESSAGE_TYPE_52, RTCM2_MESSAGE_TYPE_53,
          RTCM2_MESSAGE_TYPE_54, RTCM2_MESSAGE_TYPE_55, RTCM2_MESSAGE_TYPE_56, RTCM2_MESSAGE_TYPE_57})
        EXPECT_EQ(state.enable[(kind + 1) / 8] & (0x80u >> (kind % 8)), 0u) << kind;
    EXPECT_EQ(store(glonassOrbits(38, 0, slots({1}), {{.dx = 1}}, at(300), 1), 300), 1);
    EXPECT_EQ(store(clocks(39, 0, slots({1}), {1}, at(300)), 300), 1);
    EXPECT_EQ(store(wideArea({{.prn = 1}}, at(300)), 300), 1);
    EXPECT_EQ(store(glonassOrbits(48, 0, slots({1}), {{.dx = 1}}, at(300), 0), 300), 1);
    EXPECT_EQ(store(glonassClocksWithIod(0, slots({1}), {{.dt = 1}}, at(300)), 300), 1);
    EXPECT_EQ(store(gpsOrbits(0, prns({1}), {{.dx = 1}}, at(300)), 300), 1);
    EXPECT_EQ(store(clocks(51, 0, prns({1}), {1}, at(300)), 300), 1);
    EXPECT_EQ(store(partials(0, 51, 0, {1}, at(300)), 300), 1);
    EXPECT_EQ(store(codeBiases({0, 0, 0, biasPrns({1, 2})}, {1, 2}, at(300)), 300), 2);
    EXPECT_EQ(store(phaseBiases({0, 0, 0, biasPrns({1, 2})}, {{1, 1}, {2, 2}}, at(300)), 300), 2);
    EXPECT_EQ(store(refinements({allSix(0)}, at(300, 0, 81)), 300), 1);
}

}  // namespace
