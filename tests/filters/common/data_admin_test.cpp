// Data administration: building, ending and thinning a filter's measurement
// set, the usage records and counters that go with it, and GLONASS health.
#include "engine/filters/common/data_admin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/qbn/glo_nav_payloads.h"
#include "engine/runtime/trace.h"
#include "tests/filters/common/data_admin_invariants.h"
#include "tests/support/test_env.h"
#include "tests/support/trace_history.h"

namespace kel::test {
namespace {

// Global because the error hook is a free function without access to the fixture.
int g_assertions = 0;
void countAssertions(int level) {
    if (level == KEL_LEVEL_ASSERT) ++g_assertions;
}

struct Use {
    bool code, phase, doppler;
};

// Plays the part of the code that builds a measurement set. start() prepares the first node of the
// pool, add() fills the prepared node, counts it and moves on to the next, and finish() drops the
// node left over at the tail and recounts. current_ is the prepared node, already linked into the
// list but not yet a measurement. Pointers returned by add() stay usable after removal because
// nodes live in the filter's pool inside state_.
class DataAdminTest : public ::testing::Test {
protected:
    void SetUp() override {
        dbg_Init(nullptr, 1, 0, 256);
        dbg_SetErrorHook(countAssertions);
        g_assertions = 0;
        state_ = std::make_unique<PosFilterState>();
        // Gives all blocks and filters zeroed usage records and counters, which the tests rely on
        // as their starting point.
        std::memset(static_cast<void*>(state_.get()), 0, sizeof *state_);
        // Blocks 0-3 GPS, 4-7 Galileo, 8-9 GLONASS.
        ep().nrSats = 10;
        for (int b = 0; b < 10; ++b) ep().sat[b].constellation = b < 4 ? 0 : (b < 8 ? 1 : 3);
    }
    PosFilterMeasEpoch& ep() { return state_->measEpoch[0]; }
    FilterData& fd() { return state_->filterData[filterIdx_]; }

    void start(int filterIdx, std::int32_t solType = 3) {
        // Must come first, because fd() picks the filter through filterIdx_; otherwise the lines
        // below would reset the previous filter.
        filterIdx_ = filterIdx;
        fd().solType = solType;
        fd().nrMeas = 0;
        // Clears the filter's own counters only. The usage records in the satellite blocks are
        // left as they are, which matters when a test calls start() a second time.
        std::memset(&fd().usage, 0, sizeof fd().usage);
        // The head points to the prepared node before anything has been added, so an empty set has
        // one blank node until finish().
        fd().measHead = &fd().meas[0];
        fd().meas[0].prev = nullptr;
        fd().meas[0].next = nullptr;
        current_ = &fd().meas[0];
        blank(current_);
    }
    // Prepares the current node and adds it when it uses something.
    FilterMeas* add(int block, int sigType, Use use, int srcIdx = 0) {
        FilterMeas* n = current_;
        n->next = nullptr;
        // Indices follow the order of adding: the first measurement gets 0, the next 1, as nrMeas
        // goes up only after the node has been accepted.
        n->measIdx = fd().nrMeas;
        n->satBlock = static_cast<std::uint8_t>(block);
        n->sigType = sigType;
        n->sigIdx = static_cast<std::uint8_t>(kSigIndexTable[sigType].index);
        n->constellation = ep().sat[block].constellation;
        n->srcIdx = static_cast<std::uint8_t>(srcIdx);
        n->codeUsed = use.code;
        n->phaseUsed = use.phase;
        n->dopplerUsed = use.doppler;
        // A false result means the node uses nothing. It then stays the prepared node, and the
        // next add() fills it again.
        if (!DA_increaseCounterSignalUsage(n, &ep().sat[block].usage[filterIdx_], &fd().usage)) {
            // The constellation was already written above, so the node must be blanked again or a
            // removal by constellation could match it.
            blank(n);
            return nullptr;
        }
        ++fd().nrMeas;
        DA_appendMeasurement(&current_);
        // The node that has just become current gets its blank state at once, so that checks,
        // recounts and removals made before the next add() skip it.
        blank(current_);
        return n;
    }
    // A prepared node that uses nothing and matches no constellation.
    static void blank(FilterMeas* n) {
        n->codeUsed = n->phaseUsed = n->dopplerUsed = 0;
        // Zero would not do here, since 0 is the GPS value; 0xFF matches none of the
        // constellations set up in SetUp().
        n->constellation = 0xFF;
    }
    void finish() {
        // The prepared node has to leave the list before the recount, so that the set ends with
        // its last real measurement.
        DA_dropLastNode(&current_);
        DA_countSignalUsage(&ep(), filterIdx_, &fd());
    }
    void remove(FilterMeas* n, std::int32_t newState) {
        // Unlinks the node first and then takes it out of the records. The second call still reads
        // the node's satBlock and use flags, so they must survive the unlinking. newState is what
        // the signal and satellite get when their last measurement goes.
        DA_removeMeasurement(n, &fd().usage, &fd().measHead);
        DA_decreaseCounterSignalUsage(newState, n, &ep().sat[n->satBlock].usage[filterIdx_], &fd().usage);
    }
    void expectInvariants() {
        const std::vector<std::string> f = dataAdminInvariantFindings(fd(), ep(), filterIdx_);
        // front() is evaluated only on failure, as the streamed part of the macro is not run
        // otherwise; on an empty vector it would be undefined.
        EXPECT_TRUE(f.empty()) << f.front();
    }
    std::vector<int> setMeasIdx() {
        std::vector<int> v;
        for (FilterMeas* n = fd().measHead; n != nullptr; n = n->next) v.push_back(n->measIdx);
        return v;
    }

    ScopedUserEnv env_;
    std::unique_ptr<PosFilterState> state_;
    int filterIdx_ = 1;
    FilterMeas* current_ = nullptr;
};

constexpr Use kAll{true, true, true};
constexpr Use kCode{true, false, false};

TEST_F(DataAdminTest, RemovingTheHeadAndTheOnlyNode) {
    start(1);
    FilterMeas* a = add(0, 0, kAll);
    FilterMeas* b = add(1, 0, kAll);
    add(2, 0, kAll);
    finish();
    EXPECT_EQ(setMeasIdx(), (std::vector<int>{0, 1, 2}));
    remove(a, 0);
    EXPECT_EQ(fd().measHead, b);
    EXPECT_EQ(b->prev, nullptr);
    EXPECT_EQ(setMeasIdx(), (std::vector<int>{1, 2}));
    expectInvariants();

    start(1);
    FilterMeas* only = add(0, 0, kAll);
    finish();
    // finish() has already dropped the prepared node, so this one is really alone. The result is
    // false and the head becomes null. The usage records are not decreased here, so the invariants
    // are not checked afterwards.
    EXPECT_FALSE(DA_removeMeasurement(only, &fd().usage, &fd().measHead));
    EXPECT_EQ(fd().measHead, nullptr);
}

TEST_F(DataAdminTest, SignalAndSatelliteStateFollowTheLastRemoval) {
    start(1);
    FilterMeas* l1a = add(0, 0, kAll);
    FilterMeas* l1b = add(0, 0, kCode);
    FilterMeas* l2 = add(0, 3, kAll);
    finish();
    SatFilterUsage& u = ep().sat[0].usage[1];
    // Both measurements have signal type 0 on the same satellite and therefore share one index
    // list.
    ASSERT_EQ(u.sig[0].count, 2);

    remove(l1a, 1);
    EXPECT_EQ(u.sig[0].state, 2);
    EXPECT_EQ(u.sig[0].count, 1);
    // The list closes up: index 0 is taken out and index 1 moves to the front.
    EXPECT_EQ(u.sig[0].measIdx[0], l1b->measIdx);
    EXPECT_EQ(u.state, 2);
    expectInvariants();

    remove(l1b, 1);
    // Only the removal that empties the signal applies newState; the earlier one also passed 1 but
    // left state 2.
    EXPECT_EQ(u.sig[0].state, 1);
    EXPECT_EQ(u.state, 2);  // L2C still in use
    expectInvariants();

    remove(l2, 0);
    EXPECT_EQ(u.sig[3].state, 0);
    // The satellite takes the newState of the removal that emptied it, here 0, although signal 0
    // was left at state 1 before.
    EXPECT_EQ(u.state, 0);
    EXPECT_EQ(fd().measHead, nullptr);
    expectInvariants();
    EXPECT_EQ(g_assertions, 0);
}

TEST_F(DataAdminTest, DroppingAnUnusedFirstNodeLeavesAnEmptySet) {
    start(1);
    // With no observable used the node is refused, so nrMeas stays 0 and finish() finds only the
    // prepared node.
    EXPECT_EQ(add(0, 0, Use{false, false, false}), nullptr);
    finish();
    EXPECT_EQ(fd().nrMeas, 0);
    EXPECT_EQ(fd().measHead, nullptr);
    EXPECT_EQ(fd().meas[0].next, nullptr);
}

TEST_F(DataAdminTest, GalileoWithOneE1CarrierLosesAllItsMeasurements) {
    start(1);
    add(0, 0, kAll);
    add(1, 0, kAll);
    add(4, 17, kAll);
    add(5, 17, kCode);
    add(6, 20, kAll);
    finish();
    ASSERT_EQ(fd().usage.satsPerConst[1], 3);
    // Three Galileo satellites are present, but only block 4 has an E1 carrier: block 5 has E1
    // code alone and block 6 uses another signal. All three measurements go, and the return value
    // is their number.
    EXPECT_EQ(DA_checkConstellationSatCount(&ep(), 1, 1, &fd()), 3);
    EXPECT_EQ(setMeasIdx(), (std::vector<int>{0, 1}));
    EXPECT_EQ(fd().usage.satsPerConst[1], 0);
    EXPECT_EQ(fd().usage.nrSats, 2);
    for (int b = 4; b < 7; ++b) EXPECT_EQ(ep().sat[b].usage[1].state, 0) << b;
    expectInvariants();

    // Two E1 code and carrier measurements keep them; GPS is never checked.
    start(1);
    add(4, 17, kAll);
    add(5, 17, kAll);
    finish();
    EXPECT_EQ(DA_checkConstellationSatCount(&ep(), 1, 1, &fd()), 0);
    EXPECT_EQ(DA_checkConstellationSatCount(&ep(), 1, 0, &fd()), 0);
    EXPECT_EQ(setMeasIdx().size(), 2u);
    EXPECT_EQ(g_assertions, 0);
}

TEST_F(DataAdminTest, CountingZeroDifferenceDgpsAndDoubleDifferenceSets) {
    // DGPS: one satellite with three bases counts once in nrSats and in
    // three sources; a second satellite from one of them.
    start(2, 5);
    add(0, 0, kAll, 3);
    add(0, 0, kAll, 4);
    add(0, 0, kCode, 7);
    add(1, 0, Use{false, false, true}, 4);
    add(4, 17, Use{false, true, false}, 3);  // carrier only: not counted as a satellite
    finish();
    const FilterUsageCounters& c = fd().usage;
    EXPECT_EQ(c.nrSats, 2);
    EXPECT_EQ(c.satsPerConst[0], 2);
    // Block 1 brings Doppler only, so it counts as a satellite but not as one with code.
    EXPECT_EQ(c.codeSatsPerConst[0], 1);
    EXPECT_EQ(c.perSource[0], 1);
    // Blocks 0 and 1 both come from srcIdx 4. Source 0 stays at 1 because its second satellite has
    // a carrier only.
    EXPECT_EQ(c.perSource[1], 2);
    EXPECT_EQ(c.perSource[4], 1);
    EXPECT_EQ(c.nrBases, 3);
    EXPECT_EQ(c.nrCode, 3);
    EXPECT_EQ(c.nrPhase, 3);
    EXPECT_EQ(c.nrDoppler, 3);
    expectInvariants();

    // DD: the first carrier measurement counts the satellite; its later
    // measurements are not counted.
    start(3, 9);
    add(0, 0, kCode);
    add(0, 0, kAll);
    add(0, 3, kAll);
    add(1, 0, kCode);
    finish();
    EXPECT_EQ(fd().usage.nrSats, 1);
    // The two code measurements of block 0 up to its first carrier, plus the one of block 1. The
    // set has four code nodes, so the invariant checker, which counts every node, does not apply
    // to this set.
    EXPECT_EQ(fd().usage.nrCode, 3);
    EXPECT_EQ(fd().usage.nrPhase, 1);
    EXPECT_EQ(fd().usage.nrDoppler, 1);
}

TEST_F(DataAdminTest, MissingMeasIdxIsAnAssertionThatStillDecreasesTheSlot) {
    start(1);
    FilterMeas* a = add(0, 0, kAll);
    finish();
    SatFilterUsage& u = ep().sat[0].usage[1];
    // Replaces the node's index 0 in the list, so that the search for it must fail.
    u.sig[0].measIdx[0] = 77;
    DA_removeMeasurement(a, &fd().usage, &fd().measHead);
    DA_decreaseCounterSignalUsage(0, a, &u, &fd().usage);
    EXPECT_EQ(g_assertions, 1);
    EXPECT_TRUE(historyContains("Kel::Nav::DA_decreaseCounterSignalUsage"));
    EXPECT_TRUE(historyContains("measIdx not found!?"));
    // The index list and the signal state stay untouched when the search fails, while the filter's
    // per-slot counter still goes down to 0.
    EXPECT_EQ(u.sig[0].count, 1);
    EXPECT_EQ(u.sig[0].state, 2);
    EXPECT_EQ(fd().usage.measPerSlot[0], 0);
}

TEST_F(DataAdminTest, ClearFilterUsage) {
    start(1);
    add(0, 0, kAll);
    finish();
    // A nonzero field that is not a usage count, so the byte comparison below also proves that the
    // limit is cleared.
    fd().usage.satLimit = 4;
    DA_clearFilterUsage(1, &ep(), &fd().usage);
    for (const PosFilterSatMeasEpoch& b : ep().sat) EXPECT_EQ(b.usage[1].state, 0);
    const FilterUsageCounters zero{};
    EXPECT_EQ(std::memcmp(&fd().usage, &zero, sizeof zero), 0);
}

TEST_F(DataAdminTest, ExceedsLimit) {
    // The comparison is strict: a value equal to the limit does not exceed it. A nonzero first
    // argument gives 1 whatever the value, as the last case shows with 0.0.
    EXPECT_EQ(DA_exceedsLimit(0, 1.0, 1.0f), 0);
    EXPECT_EQ(DA_exceedsLimit(0, 1.0000001, 1.0f), 1);
    EXPECT_EQ(DA_exceedsLimit(1, 0.0, 1.0f), 1);
}

TEST(GloSignalHealth, StatusBitAndHealthBytes) {
    const struct {
        std::uint8_t B, M, l;
        std::int32_t health;
    } cases[] = {
        {0, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {0, 1, 1, 3}, {4, 0, 0, 3}, {3, 0, 1, 1}, {7, 1, 0, 3},
    };
    for (const auto& c : cases) {
        SatNavGLOEph eph{};
        eph.B = c.B;
        eph.M = c.M;
        eph.l = c.l;
        // Starts from a value that no case expects, so an output left unwritten fails the test.
        std::int32_t health = -1;
        GLO_getSignalHealth(&eph, &health);
        EXPECT_EQ(health, c.health) << int(c.B) << " " << int(c.M) << " " << int(c.l);
    }
}

// Random appends, removals, constellation removals and recounts (fixed
// seeds) keep the invariants after each step.
TEST_F(DataAdminTest, RandomSequencesKeepTheInvariants) {
    const int types[] = {0, 2, 3, 17, 20, 21, 8, 11};
    for (std::uint32_t seed : {1u, 2u, 3u, 52u, 2026u}) {
        SCOPED_TRACE(seed);
        // Run by hand to give each seed a zeroed state, since the framework calls it only once per
        // test.
        SetUp();
        std::mt19937 rng(seed);
        start(static_cast<int>(rng() % 3), 5);
        std::vector<FilterMeas*> inSet;
        for (int step = 0; step < 400 && fd().nrMeas < kFilterMeasNodes - 1; ++step) {
            // Of ten values, 0 to 5 append, 6 and 7 remove one node, 8 removes a constellation and
            // 9 recounts. A 6 or 7 with nothing to remove falls through to the recount.
            const unsigned op = rng() % 10;
            if (op < 6) {
                const int block = static_cast<int>(rng() % 10);
                const int con = ep().sat[block].constellation;
                int type = types[rng() % 8];
                // Maps the drawn type to one that fits the satellite: for GPS, 17, 20 and 21
                // become 0, 8 and 11 become 2, and 0, 2 and 3 stay. Galileo gets 17 or 20, GLONASS
                // 8 or 11.
                if (con == 0) type = type == 17 || type == 20 || type == 21 ? 0 : (type > 3 ? 2 : type);
                if (con == 1) type = 17 + static_cast<int>(rng() % 2) * 3;
                if (con == 3) type = rng() % 2 ? 8 : 11;
                // Three bits choose the observables: 5 means code and Doppler. 0 means none, which
                // makes add() return null and tests the refused node.
                const unsigned u = rng() % 8;
                FilterMeas* n = add(block, type, Use{(u & 1) != 0, (u & 2) != 0, (u & 4) != 0},
                                    3 + static_cast<int>(rng() % 10));
                if (n != nullptr) inSet.push_back(n);
            } else if (op < 8 && !inSet.empty()) {
                const std::size_t k = rng() % inSet.size();
                remove(inSet[k], static_cast<std::int32_t>(rng() % 2));
                inSet.erase(inSet.begin() + static_cast<long>(k));
            } else if (op == 8) {
                const int con = static_cast<int>(rng() % 2) == 0 ? 1 : 3;
                const int removed = DA_removeConstellationMeasurements(&fd(), &ep(), filterIdx_, con);
                const auto before = inSet.size();
                // Reads the constellation of nodes already taken out of the set, which works
                // because their memory belongs to the pool and removal keeps that field.
                std::erase_if(inSet, [con](const FilterMeas* n) { return n->constellation == con; });
                EXPECT_EQ(static_cast<std::size_t>(removed), before - inSet.size());
            } else {
                DA_countSignalUsage(&ep(), filterIdx_, &fd());
                if (fd().nrMeas == 0) {  // the recount emptied the set: start it again
                    EXPECT_EQ(fd().measHead, nullptr);
                    start(filterIdx_, 5);
                }
            }
            // The prepared node is still in the list here, as finish() comes only after the last
            // step; the checker passes over it.
            const std::vector<std::string> f = dataAdminInvariantFindings(fd(), ep(), filterIdx_);
            ASSERT_TRUE(f.empty()) << "step " << step << ": " << f.front();
        }
        finish();
        expectInvariants();
        std::size_t listed = 0;
        for (FilterMeas* n = fd().measHead; n != nullptr; n = n->next) ++listed;
        // inSet mirrors the set independently of the code under test, so equal sizes show that no
        // node was lost or left over.
        EXPECT_EQ(listed, inSet.size());
    }
    EXPECT_EQ(g_assertions, 0);
}

}  // namespace
}  // namespace kel::test
