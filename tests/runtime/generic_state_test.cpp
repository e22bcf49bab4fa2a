// Generic navigation-state registry: layout of the selectors and pairs,
// satellite-slot assignment, look-ups, iteration with wildcards and filters,
// copied assignments, and keys that cannot be placed. Signal types are those
// of the engine's signal table (0 GPS L1 C/A, 2 GPS L2 P(Y), 3 GPS L2C,
// 8 GLONASS L1 C/A, 17 Galileo E1 BC, 20 Galileo E5a).
#include "engine/runtime/generic_state.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

using namespace Kel::Nav;

namespace {

constexpr std::uint8_t kGps = 0;
constexpr std::uint8_t kGalileo = 1;
constexpr std::uint8_t kGlonass = 3;
constexpr std::uint8_t kGpsL1 = 0;
constexpr std::uint8_t kGpsL1P = 1;
constexpr std::uint8_t kGpsL2P = 2;
constexpr std::uint8_t kGpsL2C = 3;
constexpr std::uint8_t kGalE1 = 17;
constexpr std::uint8_t kGalE5a = 20;
constexpr std::uint8_t kAny = 0xFF;

struct Record {
    GenericStateSlot head;
    int clears;
};

bool recordAssigned(const GenericStateSlot* s) {
    return s->constellation != 0xFF && s->svid != 0xFF && s->signal != 0xFF;
}

void recordClear(GenericStateSlot* s) {
    genericStateSlotClear(s);
    ++reinterpret_cast<Record*>(s)->clears;
}

// GPS: 12 satellites, slots {L1 C/A: 0; L2 P(Y), L2C: 1}; Galileo: 8
// satellites, one slot {E1, E5a: 0}; every other constellation without
// satellites. Selector 1: L1 C/A and E1; selector 2: L2C. Pair: L1 C/A with L2C.
class GenericStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (Record& r : records_) {
            r.head.isAssigned = recordAssigned;
            r.head.assign = genericStateSlotAssign;
            r.head.clear = recordClear;
            r.head.markForRemoval = genericStateSlotMarkForRemoval;
            r.clears = 0;
            r.head.constellation = r.head.svid = r.head.signal = 7;  // not yet cleared
        }
        init(reg_);
    }
    void init(GenericState& reg) {
        int satCount[7] = {12, 8, 0, 0, 0, 0, 0};
        int signalSlots[7] = {2, 1, 0, 2, 0, 0, 0};
        int slotOfType[34];
        for (int& s : slotOfType) s = -1;
        slotOfType[kGpsL1] = 0;
        slotOfType[kGpsL2P] = 1;
        slotOfType[kGpsL2C] = 1;
        slotOfType[kGalE1] = 0;
        slotOfType[kGalE5a] = 0;
        std::uint8_t subset1[34] = {};
        std::uint8_t subset2[34] = {};
        subset1[kGpsL1] = subset1[kGalE1] = 1;
        subset2[kGpsL2C] = 1;
        std::array<std::uint8_t, 34 * 34> pairs{};
        pairs[kGpsL1 * 34 + kGpsL2C] = 1;
        GenericStateSlot* slots[96];
        for (int i = 0; i < 96; ++i) slots[i] = &records_[i].head;
        genericStateInit(satCount, signalSlots, slotOfType, subset1, subset2, pairs.data(), slots, &reg);
    }
    Record& record(int index) { return records_[index]; }

    Record records_[96];
    GenericState reg_;
};

}  // namespace

TEST_F(GenericStateTest, InitLaysBlocksOutByGroupAndSignalSlot) {
    EXPECT_EQ(genericStateGetNrGroups(&reg_), 2);
    EXPECT_EQ(genericStateGetGroup(&reg_, kGps), 0);
    EXPECT_EQ(genericStateGetGroup(&reg_, kGalileo), 1);
    EXPECT_EQ(genericStateGetGroup(&reg_, kGlonass), -1);  // signal slots but no satellites
    int first = 0;
    int end = 0;
    genericStateGetGroupRange(&reg_, kGalileo, &first, &end);
    EXPECT_EQ(first, 12);
    EXPECT_EQ(end, 20);
    EXPECT_EQ(reg_.stateBase[0][0][0], 0);
    EXPECT_EQ(reg_.stateBase[0][0][1], 12);
    EXPECT_EQ(reg_.stateBase[0][1][0], 24);
    EXPECT_EQ(genericStateGetNrStates(&reg_, 0), 32);
    EXPECT_EQ(genericStateGetNrBlocks(&reg_, 0), 3);
    for (const Record& r : records_) {
        EXPECT_EQ(r.clears, 1);
        EXPECT_EQ(r.head.constellation, 0xFF);
    }
    // Selector 1 (L1 C/A, E1): GPS slot 0 then Galileo slot 0.
    EXPECT_EQ(genericStateGetNrStates(&reg_, 1), 20);
    EXPECT_EQ(genericStateGetNrBlocks(&reg_, 1), 2);
    EXPECT_EQ(genericStateGetConstellationBase(&reg_, 1, kGalileo), 12);
    EXPECT_EQ(genericStateGetBlockIndex(&reg_, 1, kGalileo, kGalE5a), 1);
    EXPECT_EQ(genericStateGetBlockIndex(&reg_, 1, kGps, kGpsL2C), -1);
    // Selector 2 (L2C): GPS slot 1 only.
    EXPECT_EQ(genericStateGetNrStates(&reg_, 2), 12);
    genericStateGetSignalRange(&reg_, 2, kGps, kGpsL2P, &first, &end);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(end, 12);
    genericStateGetSignalRange(&reg_, 2, kGps, kGpsL1, &first, &end);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(end, -1);
    EXPECT_EQ(genericStateGetConstellationBase(&reg_, 2, kGps), -1);
    // One pair (L1 C/A, L2C) of the GPS group.
    EXPECT_EQ(genericStateGetNrPairs(&reg_), 1);
    EXPECT_EQ(genericStateGetNrPairStates(&reg_), 12);
    EXPECT_EQ(reg_.pairBase[0][0][1], 0);
    EXPECT_EQ(reg_.pairBase[0][1][0], 0);
    EXPECT_EQ(reg_.pairBase[1][0][0], -1);
}

TEST_F(GenericStateTest, SatelliteSlotsAreHandedOutSmallestFirstAndComeBack) {
    EXPECT_TRUE(genericStateAdd(&reg_, kGps, 5, kGpsL1));
    EXPECT_TRUE(genericStateAdd(&reg_, kGps, 9, kGpsL1));
    EXPECT_TRUE(genericStateAdd(&reg_, kGps, 9, kGpsL2C));
    EXPECT_EQ(genericStateGetSatIndex(&reg_, kGps, 5), 0);
    EXPECT_EQ(genericStateGetSatIndex(&reg_, kGps, 9), 1);
    EXPECT_EQ(genericStateGetIndexByKey(&reg_, 0, kGps, 9, kGpsL2C), 13);
    EXPECT_EQ(genericStateGetNrAssignedSats(&reg_, kGps), 2);
    // Removing SVID 5's only state frees its slot; a new satellite takes it.
    const GenericStateKey key = {kGps, 5, kGpsL1};
    EXPECT_TRUE(genericStateRemove(&reg_, &key, 1));
    EXPECT_EQ(genericStateGetSatIndex(&reg_, kGps, 5), -1);
    EXPECT_EQ(record(0).head.constellation, 0xFF);
    EXPECT_TRUE(genericStateAdd(&reg_, kGps, 30, kGpsL1));
    EXPECT_EQ(genericStateGetSatIndex(&reg_, kGps, 30), 0);
    // Removing one of two signals keeps the satellite's slot.
    const GenericStateKey l1 = {kGps, 9, kGpsL1};
    EXPECT_TRUE(genericStateRemove(&reg_, &l1, 1));
    EXPECT_EQ(genericStateGetSatIndex(&reg_, kGps, 9), 1);
    EXPECT_FALSE(genericStateRemove(&reg_, &l1, 1));
    // After several removals the smallest free slot is on top again.
    for (std::uint8_t svid : {11, 12, 13})
        EXPECT_TRUE(genericStateAdd(&reg_, kGps, svid, kGpsL1));  // slots 2..4
    const GenericStateKey gone[] = {{kGps, 13, kGpsL1}, {kGps, 11, kGpsL1}, {kGps, 30, kGpsL1}};
    EXPECT_TRUE(genericStateRemove(&reg_, gone, 3));
    for (std::uint8_t svid : {20, 21, 22}) EXPECT_TRUE(genericStateAdd(&reg_, kGps, svid, kGpsL1));
    EXPECT_EQ(genericStateGetSatIndex(&reg_, kGps, 20), 0);
    EXPECT_EQ(genericStateGetSatIndex(&reg_, kGps, 21), 2);
    EXPECT_EQ(genericStateGetSatIndex(&reg_, kGps, 22), 4);
}

TEST_F(GenericStateTest, AddingAKeyTwiceAssignsItOnce) {
    EXPECT_TRUE(genericStateAdd(&reg_, kGalileo, 80, kGalE1));
    EXPECT_FALSE(genericStateAdd(&reg_, kGalileo, 80, kGalE1));
    EXPECT_EQ(reg_.activeCount, 1);
    EXPECT_EQ(reg_.active[0], 24);
    GenericStateSlot* slot = genericStateFind(&reg_, kGalileo, 80, kGalE1);
    ASSERT_EQ(slot, &record(24).head);
    EXPECT_EQ(slot->isNew, 1);
    // E5a shares E1's signal slot: the record is taken.
    EXPECT_FALSE(genericStateAdd(&reg_, kGalileo, 80, kGalE5a));
    EXPECT_EQ(genericStateFind(&reg_, kGalileo, 80, kGalE5a), nullptr);
    EXPECT_EQ(genericStateGetSlot(&reg_, kGalileo, 80, kGalE5a), slot);  // not verified
    genericStateSlotMarkForRemoval(slot);
    EXPECT_TRUE(genericStateSlotIsMarkedForRemoval(slot));
    genericStateUnmarkRemoval(&reg_, kGalileo, 80, kGalE1);
    EXPECT_FALSE(genericStateSlotIsMarkedForRemoval(slot));
}

TEST_F(GenericStateTest, LookupsBySelectorAndKeysOfIndices) {
    ASSERT_TRUE(genericStateAdd(&reg_, kGps, 7, kGpsL1));
    ASSERT_TRUE(genericStateAdd(&reg_, kGps, 7, kGpsL2C));
    ASSERT_TRUE(genericStateAdd(&reg_, kGalileo, 90, kGalE1));
    EXPECT_EQ(genericStateGetIndexByKey(&reg_, 1, kGps, 7, kGpsL1), 0);
    EXPECT_EQ(genericStateGetIndexByKey(&reg_, 1, kGalileo, 90, kGalE1), 12);
    EXPECT_EQ(genericStateGetIndexByKey(&reg_, 2, kGps, 7, kGpsL2C), 0);
    EXPECT_EQ(genericStateGetIndexByKey(&reg_, 2, kGps, 7, kGpsL1), -1);
    EXPECT_EQ(genericStateGetIndexByKey(&reg_, 3, kGps, 7, kGpsL1), -1);
    EXPECT_EQ(genericStateLookup(&reg_, false, 0, kGps, 7, kGpsL2P), 12);  // same record, other type
    EXPECT_EQ(genericStateLookup(&reg_, true, 0, kGps, 7, kGpsL2P), -1);
    EXPECT_EQ(genericStateIndexFromSubset(&reg_, reg_.stateBase[1], 12), 24);
    EXPECT_EQ(genericStateIndexFromSubset(&reg_, reg_.stateBase[2], 3), 15);
    EXPECT_EQ(genericStateIndexFromSubset(&reg_, reg_.stateBase[1], 20), -1);
    std::uint8_t c = 0;
    std::uint8_t svid = 0;
    std::uint8_t signal = 0;
    EXPECT_TRUE(genericStateGetKey(&reg_, 12, 1, &c, &svid, &signal));
    EXPECT_EQ((std::array<int, 3>{c, svid, signal}), (std::array<int, 3>{kGalileo, 90, kGalE1}));
    EXPECT_TRUE(genericStateGetKey(&reg_, 0, 2, &c, &svid, &signal));
    EXPECT_EQ(signal, kGpsL2C);
    EXPECT_FALSE(genericStateGetKey(&reg_, 1, 0, &c, &svid, &signal));
    EXPECT_EQ((std::array<int, 3>{c, svid, signal}), (std::array<int, 3>{0xFF, 0xFF, 0xFF}));
    EXPECT_TRUE(genericStateGetSatKey(&reg_, 12, &c, &svid));
    EXPECT_EQ(c, kGalileo);
    EXPECT_EQ(svid, 90);
    EXPECT_FALSE(genericStateGetSatKey(&reg_, 5, &c, &svid));
    EXPECT_FALSE(genericStateGetSatKey(&reg_, 20, &c, &svid));  // after the last group
    EXPECT_EQ(c, 0xFF);
}

TEST_F(GenericStateTest, PairsNeedBothRecordsWithTheirSignals) {
    ASSERT_TRUE(genericStateAdd(&reg_, kGps, 3, kGpsL1));
    ASSERT_TRUE(genericStateAdd(&reg_, kGps, 3, kGpsL2C));
    ASSERT_TRUE(genericStateAdd(&reg_, kGps, 4, kGpsL1));
    ASSERT_TRUE(genericStateAdd(&reg_, kGps, 4, kGpsL2P));  // slot 1 holds L2 P(Y) here
    ASSERT_TRUE(genericStateAdd(&reg_, kGps, 6, kGpsL1));
    EXPECT_EQ(genericStateGetPairIndex(&reg_, kGps, 3, kGpsL1, kGpsL2C), 0);
    EXPECT_EQ(genericStateGetPairIndex(&reg_, kGps, 4, kGpsL1, kGpsL2C), -1);
    EXPECT_EQ(genericStateGetPairIndex(&reg_, kGps, 6, kGpsL1, kGpsL2C), -1);
    EXPECT_EQ(genericStateGetPairIndex(&reg_, kGalileo, 80, kGalE1, kGalE5a), -1);
    std::uint8_t k[4];
    EXPECT_TRUE(genericStateGetPairKey(&reg_, 1, &k[0], &k[1], &k[2], &k[3]));  // SVID 4: both assigned
    EXPECT_EQ((std::array<int, 4>{k[0], k[1], k[2], k[3]}), (std::array<int, 4>{kGps, 4, kGpsL1, kGpsL2P}));
    EXPECT_FALSE(genericStateGetPairKey(&reg_, 2, &k[0], &k[1], &k[2], &k[3]));
    EXPECT_EQ(k[0], 0xFF);
    EXPECT_FALSE(genericStateGetPairKey(&reg_, 12, &k[0], &k[1], &k[2], &k[3]));

    // Pair iteration: signal bytes match either signal of the pair.
    const struct {
        std::array<std::uint8_t, 4> key;
        std::vector<int> pairs;
    } cases[] = {
        {{kAny, kAny, kAny, kAny}, {0, 1}}, {{kGps, 4, kAny, kAny}, {1}},
        {{kAny, kAny, kGpsL2C, kAny}, {0}}, {{kAny, kAny, kGpsL2C, kGpsL1}, {0}},
        {{kGalileo, kAny, kAny, kAny}, {}},
    };
    for (const auto& c : cases) {
        GenericStateIterator it;
        genericStateIteratorInit(nullptr, c.key.data(), &it);
        std::vector<int> got;
        GenericStatePairKey key;
        for (int p; (p = genericStateNextPair(&reg_, &it, &key)) >= 0;) got.push_back(p);
        EXPECT_EQ(got, c.pairs);
        EXPECT_EQ(it.position, c.pairs.empty() ? -1 : c.pairs.back());
    }
    // The filter sees the 4-byte key.
    GenericStateIterator it;
    genericStateIteratorInit(
        [](const void* key) { return static_cast<const std::uint8_t*>(key)[3] == kGpsL2P; }, nullptr, &it);
    GenericStatePairKey key;
    EXPECT_EQ(genericStateNextPair(&reg_, &it, &key), 1);
    EXPECT_EQ(key.svid, 4);
    EXPECT_EQ(genericStateNextPair(&reg_, &it, &key), -1);
}

TEST_F(GenericStateTest, IterationMatchesWildcardKeysAndFilters) {
    ASSERT_TRUE(genericStateAdd(&reg_, kGalileo, 100, kGalE1));
    ASSERT_TRUE(genericStateAdd(&reg_, kGps, 17, kGpsL2C));
    ASSERT_TRUE(genericStateAdd(&reg_, kGps, 2, kGpsL1));
    ASSERT_TRUE(genericStateAdd(&reg_, kGalileo, 72, kGalE1));
    ASSERT_TRUE(genericStateAdd(&reg_, kGps, 17, kGpsL1));
    genericStateFind(&reg_, kGps, 2, kGpsL1)->isNew = 0;

    const std::uint8_t gpsOnly[3] = {kGps, kAny, kAny};
    GenericStateIterator it;
    genericStateIteratorInit(nullptr, gpsOnly, &it);
    std::vector<int> svids;
    while (GenericStateSlot* s = genericStateNext(&reg_, &it)) svids.push_back(s->svid);
    EXPECT_EQ(svids, (std::vector<int>{17, 2, 17}));  // active-list order
    EXPECT_EQ(it.position, 4);
    EXPECT_EQ(genericStateNext(&reg_, &it), nullptr);
    EXPECT_EQ(it.position, 4);

    genericStateIteratorInit(genericStateSlotIsNew, gpsOnly, &it);
    svids.clear();
    while (GenericStateSlot* s = genericStateNext(&reg_, &it)) svids.push_back(s->svid);
    EXPECT_EQ(svids, (std::vector<int>{17, 17}));

    // Collected keys are sorted by constellation, SVID and signal.
    genericStateIteratorInit(nullptr, nullptr, &it);
    GenericStateKey keys[96];
    ASSERT_EQ(genericStateCollectKeys(&reg_, &it, nullptr, keys), 5);
    const GenericStateKey want[] = {{kGps, 2, kGpsL1},
                                    {kGps, 17, kGpsL1},
                                    {kGps, 17, kGpsL2C},
                                    {kGalileo, 72, kGalE1},
                                    {kGalileo, 100, kGalE1}};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(genericStateCompareKeys(&keys[i], &want[i]), 0) << i;
    genericStateIteratorInit(nullptr, nullptr, &it);
    const auto descending = [](const GenericStateKey* a, const GenericStateKey* b) {
        return genericStateCompareKeys(b, a);
    };
    ASSERT_EQ(genericStateCollectKeys(&reg_, &it, descending, keys), 5);
    EXPECT_EQ(keys[0].svid, 100);

    genericStateSortActive(&reg_);
    EXPECT_EQ((std::vector<int>(reg_.active, reg_.active + 5)), (std::vector<int>{0, 1, 12, 24, 25}));
}

TEST_F(GenericStateTest, CopiedAssignmentsAndReset) {
    ASSERT_TRUE(genericStateAdd(&reg_, kGps, 8, kGpsL1));
    ASSERT_TRUE(genericStateAdd(&reg_, kGalileo, 75, kGalE1));
    GenericState copy;
    init(copy);
    genericStateCopyAssignments(&copy, &reg_);
    EXPECT_EQ(genericStateGetSatIndex(&copy, kGalileo, 75), 12);
    EXPECT_EQ(copy.activeCount, 2);
    EXPECT_EQ(genericStateGetNrAssignedSats(&copy, kGps), 1);
    EXPECT_TRUE(genericStateAdd(&copy, kGps, 9, kGpsL1));
    EXPECT_EQ(genericStateGetSatIndex(&copy, kGps, 9), 1);

    genericStateReset(&reg_);
    EXPECT_EQ(reg_.activeCount, 0);
    EXPECT_EQ(genericStateGetSatIndex(&reg_, kGps, 8), -1);
    EXPECT_EQ(genericStateGetNrAssignedSats(&reg_, kGps), 0);
    EXPECT_EQ(record(0).head.constellation, 0xFF);
    EXPECT_TRUE(genericStateAdd(&reg_, kGps, 20, kGpsL1));
    EXPECT_EQ(genericStateGetSatIndex(&reg_, kGps, 20), 0);
}

TEST_F(GenericStateTest, KeysThatCannotBePlacedFindNothing) {
    const struct {
        std::uint8_t constellation;
        std::uint8_t svid;
        std::uint8_t signal;
    } keys[] = {
        {7, 5, kGpsL1},          {255, 5, kGpsL1},    {kGlonass, 40, 8},  // no group
        {kGps, 0, kGpsL1},       {kGps, 225, kGpsL1}, {kGps, 255, kGpsL1},
        {kGps, 5, 34},           {kGps, 5, 255},      {kGps, 5, kGpsL1P},  // no signal slot
        {kGalileo, 80, kGpsL2C},                                           // slot 1 of a one-slot group
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(::testing::Message()
                     << int(k.constellation) << "/" << int(k.svid) << "/" << int(k.signal));
        EXPECT_FALSE(genericStateAdd(&reg_, k.constellation, k.svid, k.signal));
        EXPECT_EQ(genericStateLookup(&reg_, false, 0, k.constellation, k.svid, k.signal), -1);
        EXPECT_EQ(genericStateGetSlot(&reg_, k.constellation, k.svid, k.signal), nullptr);
        EXPECT_EQ(genericStateGetPairIndex(&reg_, k.constellation, k.svid, k.signal, kGpsL2C), -1);
    }
    EXPECT_EQ(genericStateGetBlockIndex(&reg_, 0, 7, kGpsL1), -1);
    EXPECT_EQ(genericStateGetBlockIndex(&reg_, 0, kGps, 34), -1);
    EXPECT_EQ(genericStateGetBlockIndex(&reg_, 0, kGalileo, kGpsL2C), -1);
    EXPECT_EQ(reg_.activeCount, 0);
    for (const std::int32_t slot : reg_.satSlotOfSvid) EXPECT_EQ(slot, -1);
    int first = 0;
    int end = 0;
    genericStateGetGroupRange(&reg_, kGlonass, &first, &end);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(end, -1);
    EXPECT_EQ(genericStateGetSatIndex(&reg_, 9, 5), -1);
    EXPECT_EQ(genericStateGetConstellationBase(&reg_, 0, 9), -1);
    EXPECT_EQ(genericStateGetNrAssignedSats(&reg_, 9), 0);

    // An empty free stack: the thirteenth GPS satellite is refused.
    for (std::uint8_t svid = 1; svid <= 12; ++svid) ASSERT_TRUE(genericStateAdd(&reg_, kGps, svid, kGpsL1));
    EXPECT_FALSE(genericStateAdd(&reg_, kGps, 13, kGpsL1));
    EXPECT_EQ(genericStateGetSatIndex(&reg_, kGps, 13), -1);
    EXPECT_EQ(reg_.activeCount, 12);
}
