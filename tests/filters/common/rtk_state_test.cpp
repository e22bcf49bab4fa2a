// RTK2 filter state: the default layouts of the two filters, the arena blocks
// of a state, the accessors over a registry with a few satellites, the block
// shapes, the copy and the slot getters and setters. Expected indices are
// worked out from the layout: kinds in the order position, velocity, front-end
// biases, code states, ionosphere states, ambiguities; within a kind blocks by
// group (GPS 0, Galileo 1, GLONASS 2, BeiDou 3) and signal slot, 12 satellite
// slots each, handed out from slot 0.
#include "engine/filters/common/rtk_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/filters/common/workspace_ud_frames.h"
#include "engine/filters/rtk/rtk_state_access.h"
#include "engine/runtime/gnss_defs.h"
#include "tests/support/kel_arena_fixture.h"
#include "tests/support/kel_objects.h"

using namespace Kel::Nav;

namespace {

// Sets up RTK filter states in a test arena and checks layout, memory, lookups, block shapes and
// copying against numbers worked out by hand. The fixture builds a state with its arena blocks and
// registers a fixed set of satellites, whose order decides the slots the expected indices rely on.
// Lookups start from a satellite and signal key, find its slot in the registry and add the start
// of the wanted kind of state. The blocks belong to the arena and not to the state object, so the
// tests that build states release them explicitly, the state built last first.
constexpr std::uint8_t kEmptyByte = 0xFF;

// Rounds the length up to a multiple of 4 and adds 8 bytes, so an elevation array of 388 bytes
// takes 396.
std::uint32_t blockBytes(std::uint32_t len) { return (len + 11) & ~3u; }

// Allocation lengths of rtkStateInit in their order, from the state's counts:
// four skip arrays (length + 2 ints), value, D, U, variance, the four noise
// buffers, the fixed flags and the two elevation arrays (4 bytes more each).
std::vector<std::uint32_t> stateAllocations(int n, int amb2, int amb1Sat, int beforeAmb2, int ambStates,
                                            int pairStates, int sats) {
    // The conversion is spelled out because a braced list does not accept a narrowing from int to
    // an unsigned type.
    const auto u = [](int v) { return static_cast<std::uint32_t>(v); };
    return {u((n + 2) * 4),
            u((amb2 + 2) * 4),
            u((amb1Sat + 2) * 4),
            u((beforeAmb2 + 2) * 4),
            u(n * 4),
            u(n * 4),
            u(n * n * 4),
            u(n * 4),
            u(ambStates * 4),
            u(ambStates * ambStates * 4),
            u(ambStates * 4),
            u(ambStates * 4),
            u(amb2 + pairStates),
            u(sats * 8 + 4),
            u(sats * 8 + 4)};
}

// Fixture for the states. The unique_ptr from make frees just the RtkState object; its arena
// blocks stay in use until rtkStateFreeBuffers, which a test therefore calls before the pointer
// goes out of scope.
class RtkStateTest : public kel::test::KelArenaTest {
protected:
    std::unique_ptr<RtkState> make(std::int32_t mode, bool withFEB) {
        auto s = std::make_unique<RtkState>();
        rtk2AppInit(mode, withFEB, *s);
        return s;
    }
    // GPS 5 (L1, L2C) and 9 (L1), Galileo 75 (E1, E5a), GLONASS 40 (L1, L2P),
    // BeiDou 170 (B1I, B2I).
    static void addSatellites(RtkState& s) {
        // The order matters: GPS 5 comes first and gets satellite slot 0, GPS 9 gets slot 1. GPS 9
        // has one signal, which provides the case of a satellite without a complete pair.
        const GenericStateKey keys[] = {{0, 5, 0},  {0, 5, 3},   {0, 9, 0},    {1, 75, 17}, {1, 75, 20},
                                        {3, 40, 8}, {3, 40, 10}, {4, 170, 28}, {4, 170, 29}};
        // A failed ASSERT leaves this helper only; the calling test carries on with the satellites
        // added so far.
        for (const GenericStateKey& k : keys)
            ASSERT_TRUE(genericStateAdd(&s.genState, k.constellation, k.svid, k.signal));
    }
};

TEST_F(RtkStateTest, DefaultLayoutsOfBothFilters) {
    auto light = make(kRtkModeLight, true);
    auto g2 = make(kRtkModeG2, false);
    const struct {
        const char* name;
        // A pointer to member lets one row check the same count in both filters.
        int RtkState::*field;
        int main;
        int aux;
    } rows[] = {
        {"nrStates", &RtkState::nrStates, 200, 102},
        {"nrFEBStates", &RtkState::nrFEBStates, 2, 0},
        {"nrNonAmbStates", &RtkState::nrNonAmbStates, 8, 6},
        {"nrSats", &RtkState::nrSats, 48, 48},
        {"maxSatsPerGroup", &RtkState::maxSatsPerGroup, 12, 12},
        {"nrSel1States", &RtkState::nrSel1States, 48, 48},
        {"nrSel2States", &RtkState::nrSel2States, 96, 96},
        {"nrAmbStates", &RtkState::nrAmbStates, 144, 144},
        {"nrAmb1SatStates", &RtkState::nrAmb1SatStates, 96, 0},
        {"nrAmb2", &RtkState::nrAmb2, 96, 96},
        {"nrPairStates", &RtkState::nrPairStates, 48, 48},
        {"nrPairs", &RtkState::nrPairs, 4, 4},
        {"pairFlagStart", &RtkState::pairFlagStart, 96, 96},
        {"nrAmb2Blocks", &RtkState::nrAmb2Blocks, 8, 8},
        {"nrBlocksBeforeAmb2", &RtkState::nrBlocksBeforeAmb2, 8, 0},
        {"nrAmbBlocks", &RtkState::nrAmbBlocks, 12, 12},
        {"nrBlocks", &RtkState::nrBlocks, 16, 8},
        {"ambVecStart2", &RtkState::ambVecStart2, 48, 48},
        {"startFEB", &RtkState::startFEB, 6, -1},
        {"startSel1", &RtkState::startSel1, 8, -1},
        {"startSats", &RtkState::startSats, 56, -1},
        {"startAmb1Sat", &RtkState::startAmb1Sat, 8, -1},
        {"startAmb2", &RtkState::startAmb2, 104, 6},
        {"blockStartSel1", &RtkState::blockStartSel1, 0, -1},
        {"blockStartSats", &RtkState::blockStartSats, 4, -1},
        {"blockStartAmb2", &RtkState::blockStartAmb2, 8, 0},
        {"rtk2Mode", &RtkState::rtk2Mode, 1, 0},
    };
    // The counts add up: MAIN DD has 6 position and velocity, 2 front-end bias, 48 code, 48
    // ionosphere and 96 ambiguity states, 200 in all. AUX1 DD has 6 + 96 = 102. A start of -1
    // marks a kind the filter does not have.
    for (const auto& r : rows) {
        EXPECT_EQ((*light).*(r.field), r.main) << r.name;
        EXPECT_EQ((*g2).*(r.field), r.aux) << r.name;
    }
    // The bias states follow position and velocity directly, one for each of the two signal slots;
    // the remaining entries stay at -1.
    const int febMain[4] = {6, 7, -1, -1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(light->febIdx[i], febMain[i]);
        EXPECT_EQ(g2->febIdx[i], -1);
    }
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(light->posIdx[k], k);
        EXPECT_EQ(light->velIdx[k], 3 + k);
    }
    EXPECT_EQ(light->initialised, 0);
    // The estimate: n-long value and D, unit upper U with the shared skip array.
    EXPECT_EQ(light->estimate.value.length, 200);
    // The estimate has no storage of its own. Its vectors and the U matrix are views of the
    // state's buffers, so they are valid only until these are released.
    EXPECT_EQ(light->estimate.value.data, light->valueBuf);
    EXPECT_EQ(light->estimate.DQ.data, light->dqBuf);
    EXPECT_EQ(light->estimate.UQ.data, light->uqBuf);
    EXPECT_EQ(light->estimate.UQ.type, kMatrixUnitUpperSkip);
    EXPECT_EQ(light->estimate.UQ.rows, 200);
    // skipBack takes the array from its spare first entry, while D and the variance start one
    // further on, at the entry of state 0.
    EXPECT_EQ(light->estimate.skipBack, light->skipAll);
    EXPECT_EQ(light->estimate.DQ.skip, light->skipAll + 1);
    EXPECT_EQ(light->variance.skip, light->skipAll + 1);
    EXPECT_EQ(light->noiseU.type, kMatrixUnitUpper);
    // The ambiguity vector has 48 entries for the first selection and 96 for the second. Its noise
    // matrices cover all 144 and have no skip array.
    EXPECT_EQ(light->noiseU.rows, 144);
    EXPECT_EQ(light->noiseD.skip, nullptr);
    for (const RtkRecentSat& r : light->recentSats) {
        // 0xFF stands for an empty entry in the byte fields here, and -2e10 does the same for the
        // doubles.
        EXPECT_EQ(r.svid, kEmptyByte);
        EXPECT_EQ(r.time, -2e10);
    }
    // Every slot cleared through its callback.
    for (const RtkStateSlot& slot : light->slots) {
        EXPECT_EQ(slot.base.constellation, kEmptyByte);
        EXPECT_EQ(slot.base.assign, &rtkStateSlotAssign);
        EXPECT_EQ(slot.sdOffset, -2e10);
        EXPECT_EQ(slot.contCounter[1], kEmptyByte);
    }
    // Released in the reverse order of creation, as the blocks of g2 lie above those of light in
    // the arena.
    rtkStateFreeBuffers(*g2);
    rtkStateFreeBuffers(*light);
}

TEST_F(RtkStateTest, ArenaBlocksInOrderAlignedAndReleased) {
    // From a used count of 4 mod 8 (the fixture's block) and of 0 mod 8.
    for (std::uint32_t pad : {0u, 4u}) {
        // A request of 4 bytes takes 12 in the arena, which moves the start of the state by 4 mod
        // 8. Between them the two passes cover both alignments of the elevation blocks.
        void* padBlock = pad > 0 ? kelstalloc(arena(), pad) : nullptr;
        const std::uint32_t start = arena()->used;
        auto s = make(kRtkModeLight, true);
        const std::vector<std::uint32_t> lengths = stateAllocations(200, 96, 96, 104, 144, 48, 48);
        // The pointers are in allocation order, matching stateAllocations entry by entry. For the
        // elevation arrays the raw block start is listed, not the aligned pointer that may lie 4
        // bytes further on.
        const void* blocks[] = {s->skipAll,      s->skipAmb2,          s->skipAmb1Sat,
                                s->skipNonAmb2,  s->valueBuf,          s->dqBuf,
                                s->uqBuf,        s->variance.data,     s->noiseD.data,
                                s->noiseU.data,  s->noiseDiag.data,    s->residualVar.data,
                                s->ambFixedFlag, s->satElevationBlock, s->satElevationBaseBlock};
        std::uint32_t offset = start;
        for (std::size_t i = 0; i < lengths.size(); ++i) {
            EXPECT_EQ(blocks[i], arena()->base + offset) << "block " << i << " pad " << pad;
            offset += blockBytes(lengths[i]);
        }
        EXPECT_EQ(arena()->used - start, 250128u);
        EXPECT_EQ(offset - start, 250128u);
        for (const double* e : {s->satElevation, s->satElevationBase}) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(e) % 8, 0u) << pad;
        }
        const auto* lo = static_cast<const std::uint8_t*>(s->satElevationBlock);
        EXPECT_GE(reinterpret_cast<const std::uint8_t*>(s->satElevation), lo);
        // The 48 doubles take 384 of the 388 bytes, so a shift of up to 4 bytes for the alignment
        // still ends inside the block.
        EXPECT_LE(reinterpret_cast<const std::uint8_t*>(s->satElevation + 48), lo + 48 * 8 + 4);
        // Filling the arrays leaves the block trailers intact: the release
        // below raises no assertion.
        for (int i = 0; i < 48; ++i) s->satElevation[i] = s->satElevationBase[i] = 1.0 + i;
        rtkStateFreeBuffers(*s);
        // The used count returns to its starting value, so the fifteen blocks of the state are
        // released completely.
        EXPECT_EQ(arena()->used, start);
        if (padBlock != nullptr) kelstfree(arena(), padBlock);
    }
}

TEST_F(RtkStateTest, IndexAccessorsOfKeys) {
    auto light = make(kRtkModeLight, true);
    auto g2 = make(kRtkModeG2, false);
    addSatellites(*light);
    addSatellites(*g2);
    // {constellation, svid, signal}: ambiguity, code, ionosphere, ambiguity
    // vector 1 and 2, other-slot index (LIGHT), then G2 ambiguity.
    const struct {
        // Ambiguity index: 104 + 12 * (2 * group + signal slot) + satellite slot. Galileo 75 with
        // signal 20 gives 104 + 12 * 3 + 0 = 140. Code and ionosphere states have one block per
        // group: 8 + 12 = 20 and 56 + 12 = 68 for the same satellite.
        std::uint8_t c, svid, sig;
        // vec2 is 48 plus the position among the ambiguities, and ambG2 counts from 6 instead of
        // 104. The column other names the place of the second signal whether or not it was added:
        // GPS 9 with signal 0 gives 61 although its signal 3 has no state.
        int amb, code, iono, vec1, vec2, other, ambG2;
    } rows[] = {
        {0, 5, 0, 104, 8, 56, 0, 48, 60, 6},
        {0, 5, 3, 116, -1, 56, -1, 60, 48, 18},
        {0, 9, 0, 105, 9, 57, 1, 49, 61, 7},
        {0, 9, 3, -1, -1, 57, -1, -1, -1, -1},  // satellite known, signal not added
        {1, 75, 17, 128, 20, 68, 12, 72, 84, 30},
        {1, 75, 20, 140, -1, 68, -1, 84, 72, 42},
        {3, 40, 8, 152, 32, 80, 24, 96, 108, 54},
        {3, 40, 10, 164, -1, 80, -1, 108, 96, 66},
        {3, 40, 11, -1, -1, 80, -1, -1, -1, -1},  // shares the L2 P slot: its key is L2 P
        {4, 170, 28, 176, 44, 92, 36, 120, 132, 78},
        {4, 170, 29, 188, -1, 92, -1, 132, 120, 90},
        {0, 7, 0, -1, -1, -1, -1, -1, -1, -1},     // satellite not added
        {2, 130, 24, -1, -1, -1, -1, -1, -1, -1},  // SBAS: no group
    };
    for (const auto& r : rows) {
        // The casts print the bytes as numbers instead of characters.
        SCOPED_TRACE(testing::Message() << int(r.c) << "/" << int(r.svid) << "/" << int(r.sig));
        EXPECT_EQ(rtkStateGetAmbIndex(*light, r.c, r.svid, r.sig), r.amb);
        EXPECT_EQ(rtkStateGetCodeIndex(*light, r.c, r.svid, r.sig), r.code);
        EXPECT_EQ(rtkStateGetIonoIndex(*light, r.c, r.svid), r.iono);
        EXPECT_EQ(rtkStateGetAmbVecIndex1(*light, r.c, r.svid, r.sig), r.vec1);
        EXPECT_EQ(rtkStateGetAmbVecIndex2(*light, r.c, r.svid, r.sig), r.vec2);
        EXPECT_EQ(rtkStateGetOtherSlotAmbVecIndex(*light, r.c, r.svid, r.sig), r.other);
        EXPECT_EQ(rtkStateGetAmbIndex(*g2, r.c, r.svid, r.sig), r.ambG2);
        // This filter has neither code nor ionosphere states, so known satellites give -1 too.
        EXPECT_EQ(rtkStateGetCodeIndex(*g2, r.c, r.svid, r.sig), -1);
        EXPECT_EQ(rtkStateGetIonoIndex(*g2, r.c, r.svid), -1);
    }
    // GLONASS L2 C/A and L2 P share signal slot 1: one state, one range, and
    // the front-end bias of that slot.
    EXPECT_EQ(genericStateLookup(&light->genState, false, 2, 3, 40, 11) + light->startAmb2, 164);
    // A range goes by signal slot and needs no registered key, so type 11 gets the same 12 states
    // as type 10. rtkStateGetAmbIndex compares the key and returns -1 for type 11. The end is one
    // past the last state.
    int first10, end10, first11, end11;
    rtkStateGetAmbRange(*light, 3, 10, &first10, &end10);
    rtkStateGetAmbRange(*light, 3, 11, &first11, &end11);
    EXPECT_EQ(first10, 164);
    EXPECT_EQ(end10, 176);
    EXPECT_EQ(first11, first10);
    EXPECT_EQ(end11, end10);
    EXPECT_EQ(light->febIdx[light->genState.signalSlotOfType[10]], 7);
    EXPECT_EQ(light->febIdx[light->genState.signalSlotOfType[11]], 7);

    // Pair flags, one satellite per group: 96 + 12 g + satellite slot.
    const struct {
        std::uint8_t c, svid, s1, s2;
        // A pair exists only with both signals registered under exactly these types. GPS 9 lacks
        // the second one, signal 2 is not the registered 3, and GLONASS 11 is not the registered
        // 10, although each of these shares a slot.
        int index;
    } pairs[] = {{0, 5, 0, 3, 96}, {1, 75, 17, 20, 108}, {3, 40, 8, 10, 120}, {4, 170, 28, 29, 132},
                 {0, 5, 0, 2, -1}, {0, 9, 0, 3, -1},     {3, 40, 8, 11, -1}};
    for (const auto& p : pairs) {
        EXPECT_EQ(rtkStateGetPairIndex(*light, p.c, p.svid, p.s1, p.s2), p.index) << int(p.svid);
        if (p.index < 0) continue;
        // The way back from the index must give the same satellite and both signals.
        GenericStatePairKey key{};
        ASSERT_TRUE(rtkStateGetPairKey(*light, p.index, &key));
        EXPECT_EQ(key.constellation, p.c);
        EXPECT_EQ(key.svid, p.svid);
        EXPECT_EQ(key.signal1, p.s1);
        EXPECT_EQ(key.signal2, p.s2);
    }
    GenericStateIterator it{};
    GenericStatePairKey key{};
    rtkStateIteratorInit(nullptr, nullptr, &it);
    std::vector<int> seen;
    // The walk ends at the first negative index. GPS 9 does not appear, because it has no second
    // signal.
    for (int p = rtkStateNextPair(*light, &it, &key); p >= 0; p = rtkStateNextPair(*light, &it, &key))
        seen.push_back(p);
    EXPECT_EQ(seen, (std::vector<int>{96, 108, 120, 132}));

    // Blocks and runs.
    EXPECT_EQ(rtkStateGetAmbBlockIndex(*light, 0, 0), 8);
    // Ambiguity blocks are numbered from 8 in MAIN DD, two per group: GLONASS signal 10 gives 8 +
    // 2 * 2 + 1 = 13. AUX1 DD has no blocks before them, so its numbers are 8 lower.
    EXPECT_EQ(rtkStateGetAmbBlockIndex(*light, 0, 3), 9);
    EXPECT_EQ(rtkStateGetAmbBlockIndex(*light, 3, 10), 13);
    EXPECT_EQ(rtkStateGetAmbBlockIndex(*light, 4, 29), 15);
    EXPECT_EQ(rtkStateGetAmbBlockIndex(*g2, 4, 29), 7);
    EXPECT_EQ(rtkStateGetCodeBlockIndex(*light, 4, 28), 3);
    // Signal 3 lies in the second signal slot, and code states exist for the first slot only.
    EXPECT_EQ(rtkStateGetCodeBlockIndex(*light, 0, 3), -1);
    EXPECT_EQ(rtkStateGetCodeBlockIndex(*g2, 0, 0), -1);
    EXPECT_EQ(rtkStateGetIonoBlockIndex(*light, 0), 4);
    EXPECT_EQ(rtkStateGetIonoBlockIndex(*light, 4), 7);
    EXPECT_EQ(rtkStateGetIonoBlockIndex(*light, 2), -1);
    // Code and ionosphere ranges also span the 12 satellite slots of the group, used or not, with
    // the end exclusive.
    int first, end;
    rtkStateGetCodeRange(*light, 1, 17, &first, &end);
    EXPECT_EQ(first, 20);
    EXPECT_EQ(end, 32);
    rtkStateGetIonoRange(*light, 3, &first, &end);
    EXPECT_EQ(first, 80);
    EXPECT_EQ(end, 92);
    // Indexed by constellation code, the result is the group number. SBAS, code 2, has none, so
    // GLONASS, code 3, is group 2.
    const int satSlot[8] = {0, 1, -1, 2, 3, -1, -1, -1};
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(rtkStateGetSatSlot(*light, static_cast<std::uint8_t>(c)), satSlot[c]);

    // Keys of state and ambiguity-vector indices.
    const struct {
        // Indices 0 and 7 are a position and a bias state and belong to no satellite, so no key is
        // found. An ionosphere state belongs to a satellite but to no signal, hence the empty
        // signal byte.
        int index;
        bool found;
        std::uint8_t c, svid, sig;
    } keys[] = {{104, true, 0, 5, 0},  {116, true, 0, 5, 3},         {8, true, 0, 5, 0},
                {20, true, 1, 75, 17}, {56, true, 0, 5, kEmptyByte}, {92, true, 4, 170, kEmptyByte},
                {7, false, 0, 0, 0},   {0, false, 0, 0, 0}};
    for (const auto& k : keys) {
        std::uint8_t c = 0, svid = 0, sig = 0;
        EXPECT_EQ(rtkStateGetKeyOfIndex(*light, k.index, &c, &svid, &sig), k.found) << k.index;
        if (!k.found) continue;
        EXPECT_EQ(c, k.c) << k.index;
        EXPECT_EQ(svid, k.svid) << k.index;
        EXPECT_EQ(sig, k.sig) << k.index;
    }
    std::uint8_t c = 0, svid = 0, sig = 0;
    // Entry 60 is 48 + 12, the second signal slot of GPS, so it belongs to signal 3. Entry 12
    // below lies in the first 48 and is the start of the Galileo block.
    ASSERT_TRUE(rtkStateGetKeyOfAmbVecIndex(*light, 60, &c, &svid, &sig));
    EXPECT_EQ(sig, 3);
    ASSERT_TRUE(rtkStateGetKeyOfAmbVecIndex(*light, 12, &c, &svid, &sig));
    EXPECT_EQ(svid, 75);
    EXPECT_EQ(sig, 17);
    // Index 5 is the last velocity state and has no key; index 6 is the first ambiguity of this
    // filter.
    EXPECT_FALSE(rtkStateGetKeyOfIndex(*g2, 5, &c, &svid, &sig));
    ASSERT_TRUE(rtkStateGetKeyOfIndex(*g2, 6, &c, &svid, &sig));
    EXPECT_EQ(svid, 5);
    rtkStateFreeBuffers(*g2);
    rtkStateFreeBuffers(*light);
}

TEST_F(RtkStateTest, SlotGettersAndSetters) {
    auto s = make(kRtkModeLight, true);
    addSatellites(*s);
    EXPECT_TRUE(rtkStateIsNew(*s, 0, 5, 3));
    EXPECT_EQ(rtkStateGetContCounter0(*s, 0, 5, 3), kEmptyByte);
    EXPECT_EQ(rtkStateGetSdOffset(*s, 0, 5, 3), -2e10);
    rtkStateSetContCounter0(*s, 0, 5, 3, 7);
    rtkStateSetContCounter1(*s, 0, 5, 3, 9);
    rtkStateSetSdOffset(*s, 0, 5, 3, 1.25);
    EXPECT_EQ(rtkStateGetContCounter0(*s, 0, 5, 3), 7);
    EXPECT_EQ(rtkStateGetContCounter1(*s, 0, 5, 3), 9);
    EXPECT_EQ(rtkStateGetSdOffset(*s, 0, 5, 3), 1.25);
    EXPECT_EQ(rtkStateGetContCounter0(*s, 0, 5, 0), kEmptyByte);  // the other signal keeps its own
    // The pointer leads to the live slot and not to a copy: what is written through it here is
    // seen by the getters below.
    RtkStateSlot* slot = rtkStateFindSlot(*s, 0, 5, 3);
    ASSERT_NE(slot, nullptr);
    slot->ambReset = 1;
    slot->newAmb = 1;
    slot->reappeared = 1;
    slot->occluded = 1;
    EXPECT_EQ(rtkStateGetAmbReset(*s, 0, 5, 3), 1);
    EXPECT_TRUE(rtkStateIsOccluded(*s, 0, 5, 3));
    // Marking for removal clears the reset, new and reappeared flags but leaves the occlusion
    // flag. All four were set above so that both effects can be seen.
    rtkStateMarkSlotForRemoval(*s, 0, 5, 3);
    EXPECT_TRUE(rtkStateIsMarkedForRemoval(*s, 0, 5, 3));
    EXPECT_FALSE(rtkStateIsNew(*s, 0, 5, 3));
    EXPECT_EQ(slot->ambReset, 0);
    EXPECT_EQ(slot->newAmb, 0);
    EXPECT_EQ(slot->reappeared, 0);
    EXPECT_EQ(slot->occluded, 1);
    // Keys without a state: the defaults, and the setters change nothing.
    EXPECT_EQ(rtkStateFindSlot(*s, 0, 7, 0), nullptr);
    rtkStateSetContCounter0(*s, 0, 7, 0, 1);
    // Type 11 shares its signal slot with the registered type 10. The write must be dropped and
    // not land in the state of type 10, which the check of signal 10 below confirms.
    rtkStateSetSdOffset(*s, 3, 40, 11, 2.0);
    EXPECT_EQ(rtkStateGetContCounter0(*s, 0, 7, 0), kEmptyByte);
    EXPECT_EQ(rtkStateGetContCounter1(*s, 0, 7, 0), kEmptyByte);
    EXPECT_EQ(rtkStateGetSdOffset(*s, 3, 40, 11), -2e10);
    EXPECT_EQ(rtkStateGetSdOffset(*s, 3, 40, 10), -2e10);
    EXPECT_EQ(rtkStateGetAmbReset(*s, 0, 7, 0), 0);
    EXPECT_FALSE(rtkStateIsNew(*s, 0, 7, 0));
    EXPECT_FALSE(rtkStateIsOccluded(*s, 0, 7, 0));
    // Recent satellites and saved wide lanes.
    EXPECT_FALSE(rtkStateIsRecentSat(*s, 5));
    // Entry 3 is filled while the earlier ones are still empty, so the search must go past empty
    // entries.
    s->recentSats[3].svid = 5;
    EXPECT_TRUE(rtkStateIsRecentSat(*s, 5));
    s->savedWideLanes[0].svid = 9;
    s->savedWideLanes[1].svid = 40;
    // Unlike the recent satellites, this list is bounded by its count: a matching entry beyond
    // nrSavedWideLanes is not found.
    EXPECT_EQ(rtkStateFindSavedWideLane(*s, 40), -1);  // none counted yet
    s->nrSavedWideLanes = 2;
    EXPECT_EQ(rtkStateFindSavedWideLane(*s, 40), 1);
    EXPECT_EQ(rtkStateFindSavedWideLane(*s, 5), -1);
    rtkStateFreeBuffers(*s);
}

TEST_F(RtkStateTest, ConstellationOfSvidAndFirstSignal) {
    const struct {
        int first, last, constellation;
    } ranges[] = {{1, 32, 0},    {38, 68, 3},   {71, 106, 1}, {120, 158, 2},
                  {161, 197, 4}, {201, 207, 5}, {211, 224, 6}};
    // The loop covers every value a one-byte SVID can hold, so the gaps between the ranges are
    // checked as well; they give 7.
    for (int svid = 0; svid <= 255; ++svid) {
        int want = 7;  // 0, 33-37, 69, 70, 107-119, 159, 160, 198-200, 208-210, 225-255
        for (const auto& r : ranges)
            if (svid >= r.first && svid <= r.last) want = r.constellation;
        EXPECT_EQ(rtkStateConstellationOfSvid(svid), want) << svid;
    }
    // The value 255 means that the constellation has no first signal in this filter.
    const int first[8] = {0, 17, 255, 8, 28, 255, 255, 255};
    for (int c = 0; c < 8; ++c) EXPECT_EQ(rtkStateFirstSignalOfConstellation(c), first[c]) << c;
}

TEST_F(RtkStateTest, BlockShapesForOneToFourGroups) {
    // Satellite slots per constellation code: GPS, Galileo, -, GLONASS, BeiDou.
    const struct {
        int groups;
        int satSlots[7];
    } layouts[] = {{4, {12, 12, 0, 12, 12, 0, 0}},
                   {3, {12, 12, 0, 12, 0, 0, 0}},
                   {2, {12, 0, 0, 12, 0, 0, 0}},
                   {1, {12, 0, 0, 0, 0, 0, 0}}};
    // These tables are built by hand in place of the default layout, so that the number of groups
    // can vary while each group keeps two signal slots.
    int sigToSlot[SIGNAL_TYPE_COUNT];
    std::uint8_t sel1[SIGNAL_TYPE_COUNT] = {};
    std::uint8_t sel2[SIGNAL_TYPE_COUNT] = {};
    std::uint8_t pairs[SIGNAL_TYPE_COUNT * SIGNAL_TYPE_COUNT] = {};
    for (int& v : sigToSlot) v = -1;
    // First-slot types are in both selections and second-slot types in the second only. That gives
    // one block per group from the first selection and two from the second.
    for (int t : {0, 8, 17, 28}) sigToSlot[t] = 0, sel1[t] = 1, sel2[t] = 1;
    for (int t : {2, 3, 10, 11, 19, 20, 21, 22, 29, 30}) sigToSlot[t] = 1, sel2[t] = 1;
    for (const auto& l : layouts) {
        int sigSlots[7];
        for (int c = 0; c < 7; ++c) sigSlots[c] = l.satSlots[c] > 0 ? 2 : 0;
        for (std::int32_t mode : {kRtkModeLight, kRtkModeG2}) {
            SCOPED_TRACE(testing::Message() << "groups " << l.groups << " mode " << mode);
            auto s = std::make_unique<RtkState>();
            rtkStateInit(l.satSlots, sigSlots, sigToSlot, sel1, sel2, pairs, mode, false, *s);
            // The assertion counter is global and runs on across the cases, so each case measures
            // the difference.
            const int before = kel::test::g_kelAssertions;
            initShapeParams(*s);
            const BlockParam& bp = s->shapeParams.blockParam;
            // The G2 mode needs at least two groups. With one group the call raises an assertion
            // and reports 0 block kinds and 0 groups, but the other sizes are still filled in and
            // checked below.
            const bool supported = mode == kRtkModeLight || l.groups > 1;
            EXPECT_EQ(s->shapeParams.nrBlockKinds, supported ? (mode == kRtkModeLight ? 4 : 2) : 0);
            EXPECT_EQ(kel::test::g_kelAssertions - before, supported ? 0 : 1);
            EXPECT_EQ(bp.groupCount, supported ? 2 * l.groups : 0);
            // The first half of the entries is 1 and the second half 2; three groups give 1, 1, 1,
            // 2, 2, 2.
            for (int i = 0; i < bp.groupCount; ++i) EXPECT_EQ(bp.groupBlocks[i], i < l.groups ? 1 : 2) << i;
            EXPECT_EQ(bp.leadStates, 6);
            EXPECT_EQ(bp.blockWidth, 12);
            // In LIGHT mode these are the code and ionosphere blocks, one of each per group. G2
            // has neither.
            EXPECT_EQ(bp.firstBlockCount, mode == kRtkModeLight ? 2 * l.groups : 0);
            EXPECT_EQ(bp.secondBlockCount, 2 * l.groups);
            // One block per group from the first selection plus two from the second; four groups
            // give 12 blocks of 12, the 144 entries of the ambiguity vector.
            EXPECT_EQ(bp.measBlockCount, 3 * l.groups);
            rtkStateFreeBuffers(*s);
        }
    }
    // Accounts for the one-group G2 case above. The count is raised to 2 below, after the
    // unsupported mode has caused another assertion.
    expectedAssertions_ = 1;
    // MAIN DD against the shape written out by hand for the estimate tests.
    auto main = make(kRtkModeLight, true);
    initShapeParams(*main);
    const ShapeParams want = kel::test::mainDdShapeParams();
    const BlockParam& got = main->shapeParams.blockParam;
    EXPECT_EQ(main->shapeParams.nrBlockKinds, want.nrBlockKinds);
    EXPECT_EQ(got.leadStates, want.blockParam.leadStates);
    EXPECT_EQ(got.blockWidth, want.blockParam.blockWidth);
    EXPECT_EQ(got.firstBlockCount, want.blockParam.firstBlockCount);
    EXPECT_EQ(got.secondBlockCount, want.blockParam.secondBlockCount);
    EXPECT_EQ(got.measBlockCount, want.blockParam.measBlockCount);
    EXPECT_EQ(got.spare, want.blockParam.spare);
    EXPECT_EQ(got.groupCount, want.blockParam.groupCount);
    for (int i = 0; i < got.groupCount; ++i) EXPECT_EQ(got.groupBlocks[i], want.blockParam.groupBlocks[i]);
    EXPECT_EQ(main->shapeParams.reserved[0], 0);
    EXPECT_EQ(main->shapeParams.reserved[1], 0);
    // Another mode is not supported either.
    main->rtk2Mode = 2;
    BlockParam other{};
    EXPECT_EQ(initBlockParam(*main, other), 0);
    EXPECT_EQ(other.groupCount, 0);
    expectedAssertions_ = 2;
    rtkStateFreeBuffers(*main);
}

TEST_F(RtkStateTest, WorkCopyTakesEverythingButIonoModeAndBuffers) {
    auto src = make(kRtkModeLight, true);
    initShapeParams(*src);
    addSatellites(*src);
    // Each element gets its own value, so a shifted or shortened copy shows. The values are exact
    // in float; the last one is 0.5 * 199 = 99.5. Skip entries start at index 1, behind the spare
    // one.
    for (int i = 0; i < 200; ++i) {
        src->valueBuf[i] = 0.5f * static_cast<float>(i);
        src->dqBuf[i] = 1.0f + static_cast<float>(i);
        src->skipAll[i + 1] = 1;
    }
    src->uqBuf[3 + 7 * 200] = 0.25f;
    src->noiseU.data[5] = 2.0f;
    src->residualVar.data[143] = 3.0f;
    for (int i = 0; i < 144; ++i) src->ambFixedFlag[i] = static_cast<std::uint8_t>(i & 1);
    for (int i = 0; i < 48; ++i) src->satElevation[i] = 0.01 * i, src->satElevationBase[i] = 0.02 * i;
    src->refSat[2] = {40, 8, 1};
    src->fixed = 1;
    src->roverXyz[0] = 4e6;
    src->baseline[2] = -12.5;
    // Differs from the 1 given to the destination below, so the check after the copy tells which
    // value was kept.
    src->ionoMode = 2;
    src->lastResetTime = 1234.5;
    src->auxClockOffset = 0.125f;
    src->initialised = 1;

    const std::uint32_t before = arena()->used;
    // The destination is initialised with the same layout before the copy, since rtkStateCopy
    // fills existing buffers and does not allocate any.
    auto dst = make(kRtkModeLight, true);
    EXPECT_EQ(arena()->used - before, 250128u);
    dst->ionoMode = 1;
    rtkStateCopy(*dst, *src);
    EXPECT_EQ(dst->ionoMode, 1);
    // The pointers must stay those of the destination. If they were copied, both states would work
    // on the same numbers and the buffers would be released twice.
    EXPECT_NE(dst->valueBuf, src->valueBuf);
    EXPECT_EQ(dst->estimate.value.data, dst->valueBuf);
    EXPECT_EQ(dst->estimate.UQ.data, dst->uqBuf);
    EXPECT_EQ(dst->estimate.skipBack, dst->skipAll);
    EXPECT_EQ(dst->estimate.DQ.skip, dst->skipAll + 1);
    EXPECT_EQ(dst->valueBuf[199], 99.5f);
    EXPECT_EQ(dst->dqBuf[7], 8.0f);
    EXPECT_EQ(dst->uqBuf[3 + 7 * 200], 0.25f);
    EXPECT_EQ(dst->noiseU.data[5], 2.0f);
    EXPECT_EQ(dst->residualVar.data[143], 3.0f);
    EXPECT_EQ(dst->skipAll[200], 1);
    EXPECT_EQ(dst->ambFixedFlag[143], 1);
    EXPECT_EQ(dst->satElevationBase[47], 0.02 * 47);
    EXPECT_EQ(dst->refSat[2].svid, 40);
    EXPECT_EQ(dst->fixed, 1);
    EXPECT_EQ(dst->roverXyz[0], 4e6);
    EXPECT_EQ(dst->baseline[2], -12.5);
    EXPECT_EQ(dst->lastResetTime, 1234.5);
    EXPECT_EQ(dst->auxClockOffset, 0.125f);
    EXPECT_EQ(dst->initialised, 1);
    EXPECT_EQ(dst->shapeParams.nrBlockKinds, 4);
    // The registry of the copy finds the same states through its own slots.
    EXPECT_EQ(rtkStateGetAmbIndex(*dst, 3, 40, 10), 164);
    RtkStateSlot* slot = rtkStateFindSlot(*dst, 0, 5, 3);
    ASSERT_NE(slot, nullptr);
    // The slot found must lie in the copy's own array. A pointer left over from the source would
    // make changes to the copy show up in the original.
    EXPECT_GE(slot, dst->slots);
    EXPECT_LT(slot, dst->slots + kRtkStateSlots);
    rtkStateFreeBuffers(*dst);
    // Releasing the copy gives back its own blocks only; those of the source lie below this mark
    // and remain in use.
    EXPECT_EQ(arena()->used, before);
    rtkStateFreeBuffers(*src);
}

}  // namespace
