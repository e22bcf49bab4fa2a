// GLONASS front-end bias storage: the calibration test over sequences of RTK
// states 1 s apart, the slope check, the seeding of the bias states, the
// image's find, load and replacement rules and its byte layout (against
// bytes made by python3 struct.pack from the published record layout).
#include "engine/filters/common/feb_storage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/corrections/base_station.h"
#include "engine/runtime/trace.h"
#include "tests/support/kel_arena_fixture.h"
#include "tests/support/trace_history.h"

using namespace Kel::Nav;

namespace {

// A text into a zero-padded field (not terminated when it fills the field).
template <std::size_t N>
void setText(char (&field)[N], const char* text) {
    std::memset(field, 0, N);
    std::memcpy(field, text, std::min(N, std::strlen(text)));
}

// Selector-2 layout of the default MAIN DD state: blocks (group, signal slot)
// of 12 satellites, groups GPS 0, Galileo 1, GLONASS 2, BeiDou 3.
constexpr int kGpsSlot0 = 0;
constexpr int kGpsSlot1 = 12;
constexpr int kGloSlot0 = 48;
constexpr int kGloSlot1 = 60;
constexpr int kFebL1Index = 6;  // state index of the GLONASS L1 C/A bias
constexpr double kStart = 1000.0;

// A stable calibration: L1 slope 1, b1 0.01, variances 1e-7.
constexpr float kB0 = 1.0f / 56.25f;
constexpr float kB1 = 0.01f;
constexpr float kVar = 1e-7f;

class FebStorageTest : public kel::test::KelArenaTest {
protected:
    FebStorageTest() { setenv("KEL_TRACELEVEL", "all", 1); }
    void SetUp() override {
        KelArenaTest::SetUp();
        state_ = std::make_unique<RtkState>();
        rtk2AppInit(kRtkModeLight, true, *state_);
        initFEBStorage(3);
        fixSatellites(6, 5);
        base_ = std::make_unique<BaseStation>();
        setBase(*base_, 4027881.628, 307045.6, 4919474.911, 5, "RECEIVER-A", "1.0");
        ref_ = {base_.get(), 17};
    }
    void TearDown() override {
        rtkStateFreeBuffers(*state_);
        KelArenaTest::TearDown();
    }

    // gps and glo satellites fixed on both signal slots (and one more
    // GLONASS satellite fixed on slot 0 only, which does not count).
    void fixSatellites(int gps, int glo) {
        std::memset(state_->ambFixedFlag, 0, static_cast<std::size_t>(state_->nrAmb2));
        for (int k = 0; k < gps; ++k)
            state_->ambFixedFlag[kGpsSlot0 + k] = state_->ambFixedFlag[kGpsSlot1 + k] = 1;
        for (int k = 0; k < glo; ++k)
            state_->ambFixedFlag[kGloSlot0 + k] = state_->ambFixedFlag[kGloSlot1 + k] = 1;
        state_->ambFixedFlag[kGloSlot0 + glo] = 1;
    }
    static void setBase(BaseStation& b, double x, double y, double z, std::int32_t code, const char* type,
                        const char* firmware) {
        b.arp.x = x;
        b.arp.y = y;
        b.arp.z = z;
        b.receiverTypeCode = code;
        setText(b.receiverType, type);
        setText(b.receiverFirmware, firmware);
    }

    // One test step at time t; the filter's type-8 estimate is slopeB0.
    bool step(double t, float b0 = kB0, float slopeB0 = kB0, std::uint8_t fixed = 1, float q = 1.0f) {
        state_->lastUpdateTime = t;
        state_->fixed = fixed;
        state_->estimate.value.data[kFebL1Index] = slopeB0;
        float v[2] = {b0, kB1};
        float w[2] = {kVar, kVar};
        KelVector values;
        KelVector variances;
        vectorInit(&values, kVectorPlain, 2, v);
        vectorInit(&variances, kVectorPlain, 2, w);
        bool reset = true;
        performFEBTest(*state_, 3, &ref_, &values, &variances, q, &reset);
        return reset;
    }

    // Calls 1..calls at kStart + call; returns the calls at which Q changed
    // (with the new Q) and collects the calls that asked for a reset.
    std::vector<std::pair<int, int>> run(int calls, std::vector<int>* resets = nullptr) {
        std::vector<std::pair<int, int>> changes;
        int q = getFEBQuality();
        for (int c = 1; c <= calls; ++c) {
            if (step(kStart + c) && resets != nullptr) resets->push_back(c);
            if (getFEBQuality() != q) changes.emplace_back(c, q = getFEBQuality());
        }
        return changes;
    }

    static bool imageIsEmpty() {
        for (std::uint8_t b : febStorage().image.bytes)
            if (b != 0) return false;
        return true;
    }
    // Quality of image record i, read at its published offset.
    static std::int32_t imageQuality(int i) {
        std::int32_t q;
        std::memcpy(&q, febStorage().image.bytes + i * 128 + 56, 4);
        return q;
    }

    std::unique_ptr<RtkState> state_;
    std::unique_ptr<BaseStation> base_;
    CorrSourceRef ref_{};
};

bool anyLineContains(const kel::test::TraceCapture& capture, const std::string& text) {
    for (const std::string& line : capture.lines())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

KelVector plainVector(float* data) {
    KelVector v;
    vectorInit(&v, kVectorPlain, 2, data);
    return v;
}

}  // namespace

TEST_F(FebStorageTest, QualityRisesAtTheCallsOfTheSequence) {
    std::vector<int> resets;
    const auto changes = run(1659, &resets);
    const std::vector<std::pair<int, int>> expected = {{39, 1}, {909, 2}, {1359, 3}, {1659, 4}};
    EXPECT_EQ(changes, expected);
    // Every pass before Q 4 asks for a reset: calls 39, 69, ..., 1629.
    ASSERT_EQ(resets.size(), 54u);
    for (std::size_t i = 0; i < resets.size(); ++i) EXPECT_EQ(resets[i], 39 + 30 * static_cast<int>(i));
    EXPECT_EQ(febStorage().storedValid, 1);
    EXPECT_EQ(febStorage().storedValues.data[0], kB0);
    // Only Q 4 reaches the image: record 0 holds the base and the calibration.
    const FEBiasImageRecord r = febImageReadRecord(febStorage().image, 0);
    EXPECT_EQ(r.quality, 4);
    EXPECT_EQ(r.time, kStart + 1659);
    EXPECT_EQ(r.baseId, 17);
    EXPECT_EQ(r.receiverType, 5);
    EXPECT_EQ(r.basePos[2], 4919474.911);
    EXPECT_EQ(r.values[0], kB0);
    EXPECT_EQ(r.variances[1], kVar);
    EXPECT_STREQ(r.descriptor[0], "RECEIVER-A");
    EXPECT_STREQ(r.descriptor[1], "1.0");
    for (int i = 1; i < 8; ++i) EXPECT_EQ(imageQuality(i), 0);
}

TEST_F(FebStorageTest, StepsCloserThanASecondDoNothing) {
    // Each call is followed by one 0.999 s later: the first pass still comes
    // at the 39th call a second apart, and the extra calls change nothing.
    for (int c = 1; c <= 39; ++c) {
        const bool reset = step(kStart + c);
        EXPECT_EQ(reset, c == 39) << c;
        const FEBiasStorage before = febStorage();
        double t = kStart + c + 0.999;
        while (t - (kStart + c) > 0.999) t = std::nextafter(t, 0.0);  // exactly 0.999 s or less
        EXPECT_FALSE(step(t));
        EXPECT_EQ(febStorage().windowCount, before.windowCount);
        EXPECT_EQ(febStorage().warmup, before.warmup);
        EXPECT_EQ(febStorage().lastTestTime, before.lastTestTime);
    }
    EXPECT_EQ(getFEBQuality(), 1);
}

TEST_F(FebStorageTest, GapOrFloatSolutionRestartsTheWindow) {
    const struct {
        const char* name;
        int atCall;  // the call that differs
        double gap;  // extra seconds before it and every later call
        std::uint8_t fixed;
        int firstPass;
    } cases[] = {
        {"no change", 20, 0.0, 1, 39},           {"gap 1.0005 s", 20, 0.0005, 1, 39},
        {"gap 1.0015 s", 20, 0.0015, 1, 49},     {"float in the window", 20, 0.0, 0, 49},
        {"float in the warm-up", 5, 0.0, 0, 39},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        initFEBStorage(3);
        int firstPass = 0;
        for (int call = 1; call <= 60 && firstPass == 0; ++call) {
            const double t = kStart + call + (call >= c.atCall ? c.gap : 0.0);
            if (step(t, kB0, kB0, call == c.atCall ? c.fixed : 1)) firstPass = call;
        }
        EXPECT_EQ(firstPass, c.firstPass);
    }
}

TEST_F(FebStorageTest, WindowFailsWithoutEnoughFixedSatellitesOrWithHighQ) {
    const struct {
        const char* name;
        int gps, glo;
        float q;
        bool passes;
    } cases[] = {
        {"6 GPS, 5 GLONASS, q 1", 6, 5, 1.0f, true},
        {"5 GPS, 4 GLONASS, q 3", 5, 4, 3.0f, true},
        {"4 GPS", 4, 5, 1.0f, false},
        {"3 GLONASS on both slots", 6, 3, 1.0f, false},
        {"q 3.5", 6, 5, 3.5f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        initFEBStorage(3);
        fixSatellites(c.gps, c.glo);
        bool reset = false;
        for (int call = 1; call <= 39; ++call) reset = step(kStart + call, kB0, kB0, 1, c.q);
        EXPECT_EQ(reset, c.passes);
        EXPECT_EQ(getFEBQuality(), c.passes ? 1 : 0);
        EXPECT_EQ(febStorage().windowCount, 0);  // cleared after the test either way
    }
}

TEST_F(FebStorageTest, SlopeLimitsAreInclusive) {
    const float hi = 6.0f / 56.25f;
    const float lo = -2.0f / 56.25f;
    const struct {
        float estimate;
        bool possible;
    } cases[] = {
        {hi, true},
        {lo, true},
        {std::nextafter(hi, 1.0f), false},
        {std::nextafter(lo, -1.0f), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.estimate);
        initFEBStorage(3);
        const kel::test::TraceCapture capture;
        bool reset = false;
        for (int call = 1; call <= 39; ++call) reset = step(kStart + call, kB0, c.estimate);
        EXPECT_EQ(reset, c.possible);
        EXPECT_EQ(febStorage().storedValid, c.possible ? 1 : 0);
        EXPECT_EQ(anyLineContains(capture, "impossible"), !c.possible);
    }
}

TEST_F(FebStorageTest, ImpossibleSlopeStoresNothingAndCapsQualityAtTwo) {
    const float bad = 7.0f / 56.25f;
    // Q 1 at the first pass, Q 2 from the long-period upgrade.
    const struct {
        int badCall;
        int expectedQ;
    } passes[] = {{39, 1}, {909, 2}};
    for (const auto& c : passes) {
        SCOPED_TRACE(c.badCall);
        initFEBStorage(3);
        const float before = febStorage().storedValues.data[0];
        bool reset = false;
        for (int call = 1; call <= c.badCall; ++call)
            reset = step(kStart + call, kB0, call == c.badCall ? bad : kB0);
        EXPECT_FALSE(reset);
        EXPECT_EQ(getFEBQuality(), c.expectedQ);
        EXPECT_EQ(febStorage().storedValid, 0);
        if (c.badCall == 39) {
            EXPECT_EQ(febStorage().storedValues.data[0], before);
        }
        EXPECT_TRUE(imageIsEmpty());
    }
    // Q 3 and 4 set through initFromNVRAM from the base type: down to 2.
    const struct {
        std::int32_t code;
        int seededQ;
    } seeded[] = {{7, 3}, {2, 4}};
    for (const auto& c : seeded) {
        SCOPED_TRACE(c.code);
        initFEBStorage(3);
        base_->receiverTypeCode = c.code;
        initFromNVRAM(*state_, 3, &ref_);
        ASSERT_EQ(getFEBQuality(), c.seededQ);
        const kel::test::TraceCapture capture;
        bool reset = false;
        for (int call = 1; call <= 39; ++call) reset = step(kStart + call, kB0, call == 39 ? bad : kB0);
        EXPECT_FALSE(reset);
        EXPECT_EQ(getFEBQuality(), 2);
        EXPECT_EQ(febStorage().storedValid, 0);
        EXPECT_EQ(febStorage().storedValues.data[0], 0.0f);  // the seeded zero stays
        EXPECT_TRUE(imageIsEmpty());
        EXPECT_TRUE(anyLineContains(capture, "L1BiasSlope(7.0) impossible"));
    }
}

TEST_F(FebStorageTest, FirstPassAfterAResetConfirmsTheStoredValues) {
    run(39);
    ASSERT_EQ(getFEBQuality(), 1);
    const struct {
        const char* name;
        float b0;
        int expectedQ;
    } cases[] = {
        {"same values", kB0, 2},
        {"b0 off by 0.49 L1 units", kB0 + 0.49f / 56.25f, 2},
        {"b0 off by 0.51 L1 units", kB0 + 0.51f / 56.25f, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        febStorage().quality = 1;
        febStorage().storedValues.data[0] = kB0;
        resetFEBTest(3, true);
        EXPECT_EQ(febStorage().firstTestDone, 0);
        for (int i = 1; i <= 30; ++i) step(febStorage().lastTestTime + 1.0, c.b0, c.b0);
        EXPECT_EQ(getFEBQuality(), c.expectedQ);
    }
    // A reset without keeping the calibration starts over.
    resetFEBTest(3, false);
    EXPECT_EQ(getFEBQuality(), 0);
    EXPECT_EQ(febStorage().storedValid, 0);
    EXPECT_EQ(febStorage().storedValues.data[0], 0.0f);
    EXPECT_EQ(febStorage().warmup, 0);
    // Other filters are not touched.
    febStorage().quality = 3;
    resetFEBTest(6, false);
    EXPECT_EQ(getFEBQuality(), 3);
}

TEST_F(FebStorageTest, SetBiasesAppliesFloorsAndCaps) {
    const struct {
        float w0, w1;
        std::int32_t q;
        float out0, out1;
    } cases[] = {
        {0.0f, 0.0f, 1, 2e-4f, 5e-6f}, {0.0f, 0.0f, 2, 1e-5f, 5e-6f},   {0.0f, 0.0f, 3, 1e-6f, 1e-6f},
        {0.0f, 0.0f, 4, 1e-7f, 1e-7f}, {3e-6f, 4e-6f, 4, 3e-6f, 4e-6f}, {1e-3f, 1e-3f, 4, 2e-4f, 5e-6f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.q);
        const float in[2] = {0.25f, -0.5f};
        const float w[2] = {c.w0, c.w1};
        float v[2] = {};
        float var[2] = {};
        KelVector values = plainVector(v);
        KelVector variances = plainVector(var);
        FEBias_setBiases(in, w, c.q, &values, &variances);
        EXPECT_EQ(v[0], 0.25f);
        EXPECT_EQ(v[1], -0.5f);
        EXPECT_EQ(var[0], c.out0);
        EXPECT_EQ(var[1], c.out1);
    }
}

TEST_F(FebStorageTest, InitFromNvramStoredLoadedAndBaseTypeCases) {
    float* value = state_->estimate.value.data + kFebL1Index;
    float* d = state_->estimate.DQ.data + kFebL1Index;
    const auto clearEstimate = [&] {
        value[0] = value[1] = 0.5f;
        d[0] = d[1] = 9.0f;
    };
    // Base-type defaults when the image has nothing.
    const struct {
        std::int32_t code;
        int q;
        const char* line;
    } types[] = {
        {0, 0, nullptr},
        {1, 0, nullptr},
        {2, 4, "set RTK GLO front-end biases for known base type: 0.00 0.00 (Q4)"},
        {9, 3, "set RTK GLO front-end biases for known base type: 0.00 0.00 (Q3)"},
    };
    for (const auto& c : types) {
        SCOPED_TRACE(c.code);
        initFEBStorage(3);
        clearEstimate();
        base_->receiverTypeCode = c.code;
        const kel::test::TraceCapture capture;
        initFromNVRAM(*state_, 3, &ref_);
        EXPECT_EQ(getFEBQuality(), c.q);
        if (c.line == nullptr) {
            EXPECT_EQ(value[0], 0.5f);
            EXPECT_EQ(d[0], 9.0f);
            EXPECT_EQ(febStorage().storedValid, 0);
            EXPECT_FALSE(anyLineContains(capture, "front-end biases"));
        } else {
            EXPECT_EQ(value[0], 0.0f);
            EXPECT_EQ(value[1], 0.0f);
            EXPECT_EQ(d[0], c.q == 4 ? 1e-7f : 1e-6f);
            EXPECT_EQ(febStorage().storedValid, 1);
            EXPECT_EQ(febStorage().storedVars.data[0], d[0]);
            EXPECT_TRUE(anyLineContains(capture, c.line));
        }
    }

    // Loaded: the base's record of the image, its Q and the floors of that Q.
    initFEBStorage(3);
    clearEstimate();
    base_->receiverTypeCode = 2;
    float rv[2] = {2.0f / 56.25f, 0.04f};
    float rw[2] = {1e-8f, 1e-8f};
    KelVector values = plainVector(rv);
    KelVector variances = plainVector(rw);
    FEBiasNVRAM_store(55.0, 17, base_.get(), &values, &variances, 4);
    {
        const kel::test::TraceCapture capture;
        initFromNVRAM(*state_, 3, &ref_);
        EXPECT_TRUE(anyLineContains(capture, "loaded RTK GLO front-end biases from NVRAM: 2.00 3.75 (Q4)"));
    }
    EXPECT_EQ(getFEBQuality(), 4);
    EXPECT_EQ(value[0], rv[0]);
    EXPECT_EQ(value[1], rv[1]);
    EXPECT_EQ(d[0], 1e-7f);
    EXPECT_EQ(febStorage().storedValues.data[1], rv[1]);
    EXPECT_EQ(febStorage().storedValid, 1);

    // Stored: used from Q 2 on, with the floor of Q; below Q 2 nothing.
    const struct {
        std::int32_t q;
        float v0, d0;
    } stored[] = {{1, 0.5f, 9.0f}, {2, 0.125f, 1e-5f}, {3, 0.125f, 1e-6f}};
    for (const auto& c : stored) {
        SCOPED_TRACE(c.q);
        clearEstimate();
        febStorage().quality = c.q;
        febStorage().storedValid = 1;
        febStorage().storedValues.data[0] = 0.125f;
        febStorage().storedVars.data[0] = 0.0f;
        febStorage().warmup = 9;
        initFromNVRAM(*state_, 3, &ref_);
        EXPECT_EQ(value[0], c.v0);
        EXPECT_EQ(d[0], c.d0);
        EXPECT_EQ(getFEBQuality(), c.q);
        EXPECT_EQ(febStorage().warmup, 0);
    }
}

TEST_F(FebStorageTest, FindTakesTheFirstRecordOfTheSameBase) {
    const double x = 100.0, y = 200.0, z = 300.0;
    const struct {
        double dz;
        std::int32_t id, code, q;
    } records[] = {
        {0.0, 17, 5, 0},     // empty
        {0.011, 17, 5, 4},   // too far in z
        {0.0, 18, 5, 4},     // other id
        {0.0, 17, 6, 4},     // other type code
        {-0.009, 17, 5, 1},  // the first match
        {0.0, 17, 5, 4},
    };
    for (int i = 0; i < 6; ++i) {
        FEBiasImageRecord r{};
        r.basePos[0] = x;
        r.basePos[1] = y;
        r.basePos[2] = z + records[i].dz;
        r.baseId = records[i].id;
        r.receiverType = records[i].code;
        r.quality = records[i].q;
        febImageWriteRecord(febStorage().image, i, r);
    }
    const double position[3] = {x, y, z};
    EXPECT_EQ(FEBiasNVRAM_find(position, 17, 5), 4);
    EXPECT_EQ(FEBiasNVRAM_find(position, 18, 5), 2);
    EXPECT_EQ(FEBiasNVRAM_find(position, 19, 5), -1);
    const double moved[3] = {x + 0.01, y, z};
    EXPECT_EQ(FEBiasNVRAM_find(moved, 18, 5), -1);
}

TEST_F(FebStorageTest, LoadPrefersOwnRecordThenNearestSameReceiverThenNoBase) {
    // Records: 0 no base, 1 and 2 same descriptor 50 m and 10 m away, 3 same
    // descriptor 10 m away too (later of equals), 4 the base's own record
    // (under another descriptor), 5 another descriptor next door.
    const struct {
        double dx;
        std::int32_t id, code;
        const char* type;
        float b0;
    } records[] = {
        {0.0, -1, 10, "", 0.1f},           {50.0, 30, 5, "RECEIVER-A", 0.2f},
        {10.0, 31, 5, "RECEIVER-A", 0.3f}, {-10.0, 32, 5, "RECEIVER-A", 0.4f},
        {0.0, 17, 5, "RECEIVER-C", 0.5f},  {0.001, 33, 5, "RECEIVER-B", 0.6f},
    };
    for (int i = 0; i < 6; ++i) {
        FEBiasImageRecord r{};
        r.basePos[0] = base_->arp.x + records[i].dx;
        r.basePos[1] = base_->arp.y;
        r.basePos[2] = base_->arp.z;
        if (records[i].code == 10) r.basePos[0] = r.basePos[1] = r.basePos[2] = -2e10;
        r.baseId = records[i].id;
        r.receiverType = records[i].code;
        setText(r.descriptor[0], records[i].type);
        setText(r.descriptor[1], records[i].code == 10 ? "" : "1.0");
        r.values[0] = records[i].b0;
        r.quality = 4;
        febImageWriteRecord(febStorage().image, i, r);
    }
    const struct {
        const char* name;
        std::int32_t id;
        std::int32_t code;
        const char* firmware;
        bool withBase;
        float b0;
    } cases[] = {
        {"own record", 17, 5, "1.0", true, 0.5f},
        {"nearest of the same receiver, first of equals", 99, 5, "1.0", true, 0.3f},
        {"other firmware: the record without a base", 99, 5, "2.0", true, 0.1f},
        {"type code 0: no descriptor match", 99, 0, "1.0", true, 0.1f},
        {"no base", 0, 0, "1.0", false, 0.1f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setText(base_->receiverFirmware, c.firmware);
        base_->receiverTypeCode = c.code;
        const CorrSourceRef ref = {base_.get(), c.id};
        float v[2] = {};
        float w[2] = {};
        KelVector values = plainVector(v);
        KelVector variances = plainVector(w);
        std::int32_t q = 0;
        ASSERT_TRUE(FEBiasNVRAM_load(c.withBase ? &ref : nullptr, &values, &variances, &q));
        EXPECT_EQ(v[0], c.b0);
        EXPECT_EQ(q, 4);
    }
    // Without a record of the base and without a no-base record: fails.
    FEBiasImageRecord r = febImageReadRecord(febStorage().image, 0);
    r.quality = 0;
    febImageWriteRecord(febStorage().image, 0, r);
    float v[2] = {7.0f, 7.0f};
    float w[2] = {};
    KelVector values = plainVector(v);
    KelVector variances = plainVector(w);
    std::int32_t q = -5;
    EXPECT_FALSE(FEBiasNVRAM_load(nullptr, &values, &variances, &q));
    EXPECT_EQ(q, -5);
    EXPECT_EQ(v[0], 7.0f);
}

TEST_F(FebStorageTest, StoreReplacementRules) {
    float v[2] = {0.125f, 0.25f};
    float w[2] = {1e-7f, 1e-7f};
    KelVector values = plainVector(v);
    KelVector variances = plainVector(w);
    // Below Q 4 nothing enters the image.
    FEBiasNVRAM_store(10.0, 17, base_.get(), &values, &variances, 3);
    EXPECT_TRUE(imageIsEmpty());
    FEBiasNVRAM_store(10.0, 17, base_.get(), &values, &variances, 4);
    ASSERT_EQ(imageQuality(0), 4);

    // The same base at Q 4: replaced only when the old b0 variance is more
    // than twice the new one.
    const struct {
        float newVar;
        bool replaced;
    } cases[] = {
        {1e-7f / 2.0f, false},
        {std::nextafter(1e-7f / 2.0f, 0.0f), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.newVar);
        FEBiasImageRecord r = febImageReadRecord(febStorage().image, 0);
        r.variances[0] = 1e-7f;
        r.time = 10.0;
        febImageWriteRecord(febStorage().image, 0, r);
        w[0] = c.newVar;
        FEBiasNVRAM_store(20.0, 17, base_.get(), &values, &variances, 4);
        r = febImageReadRecord(febStorage().image, 0);
        EXPECT_EQ(r.time, c.replaced ? 20.0 : 10.0);
        EXPECT_EQ(r.variances[0], c.replaced ? c.newVar : 1e-7f);
        EXPECT_EQ(imageQuality(1), 0);  // never a second record of the base
    }

    // All 8 records in use for other bases: the oldest (first of equals) goes.
    const double times[8] = {50.0, 20.0, 70.0, 20.0, 90.0, 30.0, 40.0, 60.0};
    for (int i = 0; i < 8; ++i) {
        FEBiasImageRecord r{};
        r.time = times[i];
        r.baseId = 100 + i;
        r.receiverType = 5;
        setText(r.descriptor[0], "OTHER");
        r.quality = 4;
        febImageWriteRecord(febStorage().image, i, r);
    }
    FEBiasNVRAM_store(95.0, 17, base_.get(), &values, &variances, 4);
    for (int i = 0; i < 8; ++i) {
        const FEBiasImageRecord r = febImageReadRecord(febStorage().image, i);
        EXPECT_EQ(r.baseId, i == 1 ? 17 : 100 + i) << i;
    }
    // Without a base the oldest goes too, and keeps no descriptor of its base.
    FEBiasNVRAM_store(96.0, -1, nullptr, &values, &variances, 4);
    const FEBiasImageRecord r = febImageReadRecord(febStorage().image, 3);
    EXPECT_EQ(r.receiverType, 10);
    EXPECT_EQ(r.basePos[1], -2e10);
    for (int k = 60; k < 124; ++k) EXPECT_EQ(febStorage().image.bytes[3 * 128 + k], 0) << k;
}

TEST_F(FebStorageTest, ImageBytesMatchThePublishedLayout) {
    // python3: fmt = '<dii3d4fi32s32s4x'
    //   struct.pack(fmt, 123456.5, 17, 5, 4027881.628, 307045.6, 4919474.911,
    //               0.015625, -0.00390625, 2**-23, 2**-22, 4,
    //               b'ABCDEFGHIJKLMNOPQRSTUVWXYZ012345', b'FW 5.4.1')
    // + struct.pack(fmt, 123460.25, -1, 10, -2e10, -2e10, -2e10,
    //               0.03125, 0.0078125, 2**-24, 2**-23, 4, b'', b'')
    const char* const hex =
        "000000000824fe401100000005000000d34d62d0f4ba4e416666666696bd1241"
        "f2d24dba2cc452410000803c000080bb00000034000080340400000041424344"
        "45464748494a4b4c4d4e4f505152535455565758595a30313233343546572035"
        "2e342e3100000000000000000000000000000000000000000000000000000000"
        "000000004424fe40ffffffff0a000000000000205fa012c2000000205fa012c2"
        "000000205fa012c20000003d0000003c00008033000000340400000000000000"
        "0000000000000000000000000000000000000000000000000000000000000000"
        "0000000000000000000000000000000000000000000000000000000000000000";
    setBase(*base_, 4027881.628, 307045.6, 4919474.911, 5, "", "FW 5.4.1");
    std::memcpy(base_->receiverType, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", 32);  // full: no terminator
    float v[2] = {0.015625f, -0.00390625f};
    float w[2] = {std::ldexp(1.0f, -23), std::ldexp(1.0f, -22)};
    KelVector values = plainVector(v);
    KelVector variances = plainVector(w);
    FEBiasNVRAM_store(123456.5, 17, base_.get(), &values, &variances, 4);
    float v2[2] = {0.03125f, 0.0078125f};
    float w2[2] = {std::ldexp(1.0f, -24), std::ldexp(1.0f, -23)};
    values = plainVector(v2);
    variances = plainVector(w2);
    FEBiasNVRAM_store(123460.25, -1, nullptr, &values, &variances, 4);

    const std::uint8_t* image = febStorage().image.bytes;
    for (int i = 0; i < 1024; ++i) {
        const unsigned expected =
            i < 256 ? static_cast<unsigned>(std::stoul(std::string(hex + 2 * i, 2), nullptr, 16)) : 0u;
        ASSERT_EQ(image[i], expected) << "byte " << i;
    }
    // Decoding gives the records back; the full descriptor half is not terminated.
    const FEBiasImageRecord r = febImageReadRecord(febStorage().image, 0);
    EXPECT_EQ(std::string(r.descriptor[0], 32), "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
    EXPECT_EQ(r.basePos[1], 307045.6);
}

TEST_F(FebStorageTest, FebiasIndexOfGlonassSignalSlots) {
    EXPECT_EQ(rtkStateGetFEBiasIndex(*state_, 8), 6);
    EXPECT_EQ(rtkStateGetFEBiasIndex(*state_, 11), 7);
    EXPECT_EQ(rtkStateGetFEBiasIndex(*state_, 10), 7);  // L2P shares the L2 C/A slot
    EXPECT_EQ(rtkStateGetFEBiasIndex(*state_, 9), -1);  // GLONASS L1P: no slot
    EXPECT_EQ(rtkStateGetFEBiasIndex(*state_, 0), -1);  // GPS L1 C/A: slot 0, but no bias
    EXPECT_EQ(rtkStateGetFEBiasIndex(*state_, 34), -1);
    EXPECT_EQ(rtkStateGetFEBiasIndex(*state_, -1), -1);
    auto aux = std::make_unique<RtkState>();
    rtk2AppInit(kRtkModeG2, false, *aux);
    EXPECT_EQ(rtkStateGetFEBiasIndex(*aux, 8), -1);
    rtkStateFreeBuffers(*aux);
}
