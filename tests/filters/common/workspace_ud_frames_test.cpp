// Work-space wrappers over arena 0, the block holder, the float-to-double
// conversion, the covariance of a UD factor (against U D U^T formed densely
// in double), the local frame (against east, north and up built from the
// ellipsoid normal), the measurement-list look-ups and the per-group index
// tables. Block sizes from the arena's rule: (len + 11) rounded down to a
// multiple of 4, trailer included.
#include "engine/filters/common/workspace_ud_frames.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "engine/filters/common/rtk_state.h"
#include "engine/filters/rtk/rtk_state_access.h"
#include "engine/runtime/stack_arena.h"
#include "engine/runtime/trace.h"
#include "tests/support/kalman_reference.h"
#include "tests/support/kel_arena_fixture.h"
#include "tests/support/kel_objects.h"
#include "tests/support/test_env.h"

namespace {

class Rtk2ToolsTest : public ::testing::Test {
protected:
    // The hook counts assertions in a global counter, so the counter is cleared before each test.
    void SetUp() override {
        dbg_Init(nullptr, 1, 0, 256);
        dbg_SetErrorHook(kel::test::countKelAssertions);
        kel::test::g_kelAssertions = 0;
    }
    static KelStackArena* arena() { return kelstGetArena(0); }

    kel::test::ScopedUserEnv env_;
    // The tests choose their block lengths to fill these 64 bytes exactly or to miss by a few
    // bytes.
    std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(64);
};

float floatOf(std::uint32_t bits) {
    // Copying the bytes keeps the exact bit pattern, denormals included, without breaking the
    // aliasing rules.
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

std::uint64_t bitsOf(double d) {
    // Comparing bits tells -0.0 from 0.0, which the == operator treats as equal.
    std::uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

}  // namespace

TEST_F(Rtk2ToolsTest, AllocGivesNullBeforeSetUpAndWhenFull) {
    EXPECT_EQ(rtk2ToolsAlloc(4), nullptr);  // each test runs in a fresh process: arena 0 not set up
    rtk2ToolsInitMemory(static_cast<std::uint32_t>(buffer_.size()), buffer_.data());
    EXPECT_EQ(arena()->capacity, 64u);
    EXPECT_EQ(arena()->base, buffer_.data());
    // 20 + 11 = 31 rounds down to 28, leaving 36. A length of 29 then needs 40 and is refused
    // without changing the use count, while 28 needs 39 rounded down to 36 and fits. Even length 0
    // costs 8 bytes.
    void* a = rtk2ToolsAlloc(20);  // 28 bytes
    EXPECT_EQ(a, buffer_.data());
    EXPECT_EQ(rtk2ToolsAlloc(29), nullptr);  // 40 bytes, 36 left
    EXPECT_EQ(arena()->used, 28u);
    void* b = rtk2ToolsAlloc(28);  // exactly the 36 bytes left
    EXPECT_EQ(b, buffer_.data() + 28);
    EXPECT_EQ(rtk2ToolsAlloc(0), nullptr);  // 8 bytes, none left
    // The newest block goes first, since the arena releases in stack order.
    rtk2ToolsFree(b);
    rtk2ToolsFree(a);
    EXPECT_EQ(arena()->used, 0u);
    // A second set-up forgets every block.
    EXPECT_NE(rtk2ToolsAlloc(4), nullptr);
    // Set-up runs while a block is still held. The use count returns to zero, so pointers handed
    // out earlier must not be used or freed afterwards.
    rtk2ToolsInitMemory(static_cast<std::uint32_t>(buffer_.size()), buffer_.data());
    EXPECT_EQ(arena()->used, 0u);
    EXPECT_EQ(kel::test::g_kelAssertions, 0);
}

TEST_F(Rtk2ToolsTest, FreeingAnOlderBlockIsRefused) {
    rtk2ToolsInitMemory(static_cast<std::uint32_t>(buffer_.size()), buffer_.data());
    void* a = rtk2ToolsAlloc(8);
    void* b = rtk2ToolsAlloc(8);
    const std::uint32_t used = arena()->used;
    // Block b lies on top of a, so freeing a now would also give up b's bytes. The call raises one
    // assertion and leaves the use count alone; the same free succeeds once b is gone.
    rtk2ToolsFree(a);
    EXPECT_EQ(kel::test::g_kelAssertions, 1);
    EXPECT_EQ(arena()->used, used);
    // Freeing null neither changes the use count nor raises an assertion, so callers can pass on a
    // refused allocation.
    rtk2ToolsFree(nullptr);  // nothing
    EXPECT_EQ(arena()->used, used);
    rtk2ToolsFree(b);
    rtk2ToolsFree(a);
    EXPECT_EQ(arena()->used, 0u);
    EXPECT_EQ(kel::test::g_kelAssertions, 1);
}

TEST_F(Rtk2ToolsTest, NestedHoldersReleaseInReverseOrder) {
    rtk2ToolsInitMemory(static_cast<std::uint32_t>(buffer_.size()), buffer_.data());
    {
        // C++ destroys locals in reverse order of declaration, which is just the order the arena
        // demands. Holders must therefore stay scoped objects whose lifetimes nest.
        ArenaBlockHolder outer(16);  // 24 bytes
        ASSERT_TRUE(outer);
        EXPECT_EQ(outer.get(), buffer_.data());
        {
            ArenaBlockHolder middle(4);   // 12 bytes
            ArenaBlockHolder inner(12);   // 20 bytes
            // 24 + 12 + 20 = 56 bytes are taken, so this holder stays empty. It is destroyed
            // first, and the assertion count at the end shows that releasing nothing is accepted.
            ArenaBlockHolder refused(4);  // 12 bytes, 8 left
            EXPECT_TRUE(middle && inner);
            EXPECT_FALSE(refused);
            EXPECT_EQ(refused.get(), nullptr);
            EXPECT_EQ(arena()->used, 56u);
        }
        EXPECT_EQ(arena()->used, 24u);
    }
    EXPECT_EQ(arena()->used, 0u);
    EXPECT_EQ(kel::test::g_kelAssertions, 0);
}

TEST_F(Rtk2ToolsTest, FloatToDouble) {
    const struct {
        std::uint32_t in;
        double out;
    } cases[] = {
        {0x00000001u, 1.401298464324817e-45},  // smallest denormal
        {0x80000001u, 1.401298464324817e-45},  // its negative: positive as well
        {0x00000002u, 2.802596928649634e-45},  // the next one widens as it is
        {0x80000002u, -2.802596928649634e-45}, {0x3FC00000u, 1.5},
        {0xC0490FDBu, -3.1415927410125732},    {0x7F800000u, HUGE_VAL},
    };
    // Widening a finite float to double is exact, so the results are compared without a tolerance.
    for (const auto& c : cases) EXPECT_EQ(rtk2ToolsFloatToDouble(floatOf(c.in)), c.out) << std::hex << c.in;
    EXPECT_EQ(bitsOf(rtk2ToolsFloatToDouble(floatOf(0x80000000u))), 0x8000000000000000u);  // -0.0 stays
    EXPECT_EQ(bitsOf(rtk2ToolsFloatToDouble(0.0f)), 0u);
}

namespace {

using namespace Kel::Nav;
using kel::test::Dense;
using kel::test::TestEstimate;
using kel::test::TestMatrix;
using kel::test::TestVector;
using kel::test::Use;

// The empty class gives these tests their own suite name; the arena, expectArenaAtEntry and
// expectedAssertions_ come from the base fixture.
class Rtk2ToolsArenaTest : public kel::test::KelArenaTest {};

}  // namespace

TEST_F(Rtk2ToolsArenaTest, CovarianceEqualsDenseUDUt) {
    std::mt19937 rng(50);
    const struct {
        int n;
        double reduced;
        double deficient;
        bool heldTransposed;
    } cases[] = {{12, 0.0, 0.0, false}, {40, 0.15, 0.15, false}, {40, 0.1, 0.2, true}, {1, 0.0, 0.0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " transposed " << c.heldTransposed);
        TestEstimate e(c.n, true);
        kel::test::prepare(e, kel::test::randomUse(c.n, rng, c.reduced, c.deficient), rng);
        // The reference is formed before the factor is transposed, so both storage forms are held
        // against the same covariance.
        const Dense want = e.covariance();
        if (c.heldTransposed) {
            // The transpose acts on e.U.m, while the call below reads e.est, hence the
            // syncFromParts after it.
            matrixTransposeUpperSkip(&e.U.m);
            ASSERT_EQ(e.U.m.transposed, 1);
            e.syncFromParts();
        }
        // The copy is taken after the optional transpose. It would therefore also reveal a call
        // that turned the factor's storage round and did not turn it back.
        const std::vector<float> uBefore(e.U.buffer.data(), e.U.buffer.data() + c.n * c.n);
        TestMatrix out(c.n, c.n);
        const std::uint32_t used = arena()->used;
        rtk2ToolsGetCovarianceMatrix(&e.est.UQ, &e.est.DQ, &out.m);
        EXPECT_EQ(arena()->used, used);
        // The error is measured over the used states. Deficient ones have no finite variance to
        // compare and are checked for infinity on the diagonal instead.
        const std::vector<int> usedIdx = kel::test::usedOf(e.use);
        EXPECT_LT(kel::test::worstCovarianceError(out.array(), want, usedIdx),
                  kel::test::kCovarianceTolerance);
        for (int i = 0; i < c.n; ++i)
            if (e.use[i] == Use::Deficient) {
                EXPECT_EQ(out.at(i, i), kel::test::kInf) << i;
            }
        // The factor itself is left as it was.
        EXPECT_TRUE(std::equal(uBefore.begin(), uBefore.end(), e.U.buffer.data()));
    }
}

TEST_F(Rtk2ToolsArenaTest, CovarianceFailures) {
    TestEstimate e(6, true);
    std::mt19937 rng(7);
    kel::test::prepare(e, kel::test::allUsed(6), rng);
    TestMatrix out(6, 6);
    // Clearing skip in a copy of the vector leaves e.est.DQ intact for the second failure below.
    KelVector noSkip = e.est.DQ;
    noSkip.skip = nullptr;
    rtk2ToolsGetCovarianceMatrix(&e.est.UQ, &noSkip, &out.m);
    EXPECT_EQ(kel::test::g_kelAssertions, 1);  // "NULL skip vector"
    kelstFailAllocationForTests(2);            // the work vector is refused
    TestMatrix untouched(6, 6);
    // The marker shows that a failed call leaves the output matrix unwritten.
    untouched.at(2, 3) = 5.0f;
    rtk2ToolsGetCovarianceMatrix(&e.est.UQ, &e.est.DQ, &untouched.m);
    EXPECT_EQ(kel::test::g_kelAssertions, 2);  // "NULL skip pointer"
    EXPECT_EQ(untouched.at(2, 3), 5.0f);
    // Leaving early must still give back whatever work space was taken before the refusal.
    expectArenaAtEntry();
    // Tells the base fixture that the two assertions were provoked on purpose.
    expectedAssertions_ = 2;
}

TEST_F(Rtk2ToolsArenaTest, EnuRotationAndRotations) {
    // WGS84 normal at (phi, lambda); east = z x up, north = up x east.
    const auto frame = [](double phi, double lambda) {
        // The ellipsoid normal depends on geodetic latitude and longitude alone, so the 120 m
        // height plays no part in the expected frame.
        const std::array<double, 3> up = {std::cos(phi) * std::cos(lambda), std::cos(phi) * std::sin(lambda),
                                          std::sin(phi)};
        // The cross product of the z axis with up has length cos(phi). It vanishes at the poles,
        // where the division below would fail, so the cases stay away from them.
        std::array<double, 3> east = {-up[1], up[0], 0.0};
        const double norm = std::hypot(east[0], east[1]);
        for (double& v : east) v /= norm;
        const std::array<double, 3> north = {up[1] * east[2] - up[2] * east[1],
                                             up[2] * east[0] - up[0] * east[2],
                                             up[0] * east[1] - up[1] * east[0]};
        return std::array<std::array<double, 3>, 3>{east, north, up};
    };
    // In degrees these are about 53 N 6.8 E and 34 S 150 E, so sines of both signs occur.
    const double cases[][2] = {{0.9250245035569946, 0.1186823891356144},
                               {-0.5934119456780721, 2.6179938779914944}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        const double llh[3] = {c[0], c[1], 120.0};
        const auto want = frame(c[0], c[1]);
        TestMatrix R(3, 3);
        rtk2ToolsEnuRotation(llh, &R.m);
        EXPECT_EQ(R.m.transposed, 0);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(R.at(i, j), want[i][j], 1e-7) << i << j;

        TestVector x(3);
        TestVector y(3);
        const double xv[3] = {1200.0, -350.0, 80.0};
        for (int i = 0; i < 3; ++i) x[i] = static_cast<float>(xv[i]);
        // The second pass starts from the transposed storage left by the first. It would give a
        // wrong vector if the contents and the transposed flag disagreed.
        for (int pass = 0; pass < 2; ++pass) {  // R is left in transposed storage and can be reused
            rtk2ToolsRotateVector(&x.v, &R.m, &y.v);
            EXPECT_EQ(R.m.transposed, 1);
            for (int i = 0; i < 3; ++i) {
                const double dot = want[i][0] * xv[0] + want[i][1] * xv[1] + want[i][2] * xv[2];
                // The input reaches 1200, where neighbouring floats are about 1.2e-4 apart, so a
                // tighter bound would test rounding rather than the rotation.
                EXPECT_NEAR(y[i], dot, 1e-3) << i;
            }
        }
        TestMatrix C(3, 3);
        const double cv[3][3] = {{4.0, 0.5, -0.25}, {0.5, 9.0, 1.0}, {-0.25, 1.0, 16.0}};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) C.at(i, j) = static_cast<float>(cv[i][j]);
        TestMatrix out(3, 3);
        // R arrives here still in transposed storage from the vector passes, so this covers that
        // form.
        rtk2ToolsRotateCovariance(&C.m, &R.m, &out.m);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                // Entry (i, j) of R C R^T. The off-diagonal terms of C make a swapped R visible in
                // the result.
                double sum = 0.0;
                for (int k = 0; k < 3; ++k)
                    for (int l = 0; l < 3; ++l) sum += want[i][k] * cv[k][l] * want[j][l];
                EXPECT_NEAR(out.at(i, j), sum, 1e-5) << i << j;
            }
    }
}

TEST(Rtk2ToolsListTest, MeasurementListLookups) {
    // List order: svid/signal 5/0, 9/0, 5/3, 12/0, 9/2, 5/2.
    const struct {
        std::uint8_t svid;
        std::int32_t sig;
    } nodes[] = {{5, 0}, {9, 0}, {5, 3}, {12, 0}, {9, 2}, {5, 2}};
    constexpr int kNodes = 6;
    // The spare node has satellite 5 and signal 30, which the look-up must not find. A search that
    // ran along the array instead of following next would return it.
    auto meas = std::make_unique<FilterMeas[]>(kNodes + 1);  // the last node is not linked
    for (int i = 0; i < kNodes; ++i) {
        meas[i].svid = nodes[i].svid;
        meas[i].sigType = nodes[i].sig;
        meas[i].next = i + 1 < kNodes ? &meas[i + 1] : nullptr;
    }
    meas[kNodes].svid = 5;
    meas[kNodes].sigType = 30;
    FilterMeas* head = &meas[0];
    // Turns a table index into the expected pointer, with -1 for null.
    const auto at = [&](int i) { return i < 0 ? nullptr : &meas[i]; };
    const struct {
        std::uint8_t svid;
        std::int32_t sig;
        int found;
    } finds[] = {{5, 0, 0}, {5, 3, 2}, {9, 2, 4}, {5, 2, 5}, {12, 3, -1}, {7, 0, -1}, {5, 30, -1}};
    for (const auto& f : finds) EXPECT_EQ(rtk2ToolsFindMeas(head, f.svid, f.sig), at(f.found)) << int(f.svid);
    EXPECT_EQ(rtk2ToolsFindMeas(nullptr, 5, 0), nullptr);
    // Per node: next of the same satellite, earlier one, other one.
    const struct {
        int node, next, earlier, other;
    } rows[] = {{0, 2, -1, 2}, {1, 4, -1, 4}, {2, 5, 0, 0}, {3, -1, -1, -1}, {4, -1, 1, 1}, {5, -1, 0, 0}};
    // The earlier look-up starts at the head: node 5 yields node 0, not the nearer node 2. The
    // other look-up gives the first node of the satellite besides the one passed in, so node 2
    // yields 0 although 5 follows it.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.node);
        EXPECT_EQ(rtk2ToolsNextMeasOfSat(&meas[r.node]), at(r.next));
        EXPECT_EQ(rtk2ToolsEarlierMeasOfSat(head, &meas[r.node]), at(r.earlier));
        EXPECT_EQ(rtk2ToolsOtherMeasOfSat(head, &meas[r.node]), at(r.other));
    }
}

TEST_F(Rtk2ToolsArenaTest, SatStateIndicesPerGroup) {
    auto s = std::make_unique<RtkState>();
    rtk2AppInit(kRtkModeLight, true, *s);
    // Constellation: group, first ambiguity-layout index (block 2 g), rows.
    const struct {
        std::uint8_t c;
        int group, base, row;
    } rows[] = {{0, 0, 0, 96},   {1, 1, 24, 108}, {3, 2, 48, 120},
                {4, 3, 72, 132}, {2, -1, 0, 0},   {5, -1, 0, 0}};
    // The expected start is 24 times the group and the row is 96 plus 12 times the group: group 2
    // gives 48 and 120. Constellations 2 and 5 belong to no group.
    for (const auto& r : rows) {
        // The value -7 marks untouched slots. It differs from the expected results, so a write to
        // another group's slot, or for a constellation without a group, would show.
        std::int32_t values[4] = {-7, -7, -7, -7};
        std::int32_t bases[4] = {-7, -7, -7, -7};
        std::int32_t rowsOut[4] = {-7, -7, -7, -7};
        rtk2ToolsSetSatStateIndices(*s, r.c, 33, values, bases, rowsOut);
        for (int g = 0; g < 4; ++g) {
            SCOPED_TRACE(testing::Message() << int(r.c) << " group " << g);
            EXPECT_EQ(values[g], g == r.group ? 33 : -7);
            EXPECT_EQ(bases[g], g == r.group ? r.base : -7);
            EXPECT_EQ(rowsOut[g], g == r.group ? r.row : -7);
        }
    }
    // The EXPECT checks above do not end the test on failure, so the state's buffers are released
    // in that case too.
    rtkStateFreeBuffers(*s);
}
