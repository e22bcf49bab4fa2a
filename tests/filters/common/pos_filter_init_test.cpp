// Position-filter start-up: configuration defaults, the initial state and
// outputs, the work-space arena of thread 0 and the RTK filter storage.
#include "engine/filters/common/pos_filter_init.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/corrections/diffcorr_init.h"
#include "engine/filters/common/fault_detection.h"
#include "engine/filters/common/feb_storage.h"
#include "engine/runtime/stack_arena.h"
#include "engine/settings/settings_values.h"
#include "tests/support/test_env.h"

namespace {

// Runs the position-filter start-up on heap-allocated areas and reads back what it leaves there.
// Several cases first fill memory with a byte pattern or plant old values, so that a field the
// start-up skips shows up as a leftover. The work area supplies the memory of arena 0, from which
// the two RTK filters take their blocks, first MAIN DD and then AUX1 DD. That order shows in the
// results, because both filters write the same RAIM record. Two helpers rebuild the expected block
// list and the arena space of each block, and the layout test walks them against the real
// pointers.
TEST(PosFilterInitConfig, StartValues) {
    kel::test::ScopedUserEnv env;
    auto config = std::make_unique<PosFilterConfig>();
    // make_unique hands out zeroed memory, in which a forgotten field that should be 0 would pass.
    // The fill makes the zero checks below depend on the call having written those fields.
    std::memset(static_cast<void*>(config.get()), 0x5A, sizeof *config);
    tsSystem = 2;  // GPS time
    PosFilter_initConfig(config.get());
    EXPECT_EQ(config->refPosIdx, -2);
    EXPECT_EQ(config->refSys.timeSystem, 1);
    EXPECT_EQ(config->refSys.timeFrame, 0);
    EXPECT_EQ(config->refSys.keepTimeSystem, 0);
    for (const ConstOffsetMode& m : config->constOffsetMode) {
        EXPECT_EQ(m.mode, 1);
        EXPECT_EQ(m.value, 0);
        for (std::uint8_t b : m.reserved) EXPECT_EQ(b, 0);
    }
    EXPECT_EQ(config->constOffsetFlags, 0);
    EXPECT_EQ(config->lastRlPfa, 0);
    EXPECT_EQ(config->solTypeEnabled[3], 0);

    // Time-system setting 5: GPS codes with the keep flag.
    tsSystem = 5;
    // The second call runs on the already filled configuration. The time codes must come out as
    // before and just the keep flag changes from 0 to 1, so the flag is derived afresh from
    // tsSystem on each call.
    PosFilter_initConfig(config.get());
    EXPECT_EQ(config->refSys.timeSystem, 1);
    EXPECT_EQ(config->refSys.timeFrame, 0);
    EXPECT_EQ(config->refSys.keepTimeSystem, 1);
}

TEST(PosFilterInit, StateOutputsArenaAndRtkStorage) {
    auto diffCorr = std::make_unique<DiffCorrContext>();
    auto state = std::make_unique<PosFilterState>();
    auto output = std::make_unique<PosFilterOutput>();
    auto work = std::make_unique<PosFilterWorkArea>();
    std::memset(static_cast<void*>(state.get()), 0x33, sizeof *state);
    std::memset(static_cast<void*>(output.get()), 0x33, sizeof *output);
    std::memset(static_cast<void*>(work.get()), 0x33, sizeof *work);
    // Three arguments are null here while the diffCorr, state, work and output areas are given, so
    // the start-up has to handle each area on its own instead of giving up when one is absent.
    PosFilter_init(diffCorr.get(), nullptr, state.get(), nullptr, nullptr, work.get(), output.get());

    // Work matrices: the 160 x 160 is set up over its storage but keeps its
    // old contents; the others are cleared.
    double pattern;
    // This is the value a double takes when its eight bytes are 0x33. It is an ordinary finite
    // number, not a NaN, so the equality test on the 160 x 160 matrix below is meaningful.
    std::memset(&pattern, 0x33, sizeof pattern);
    // Indices run from 1: element (r, c) lies at (r - 1) * 160 + c, so (160, 160) is 159 * 160 +
    // 160 = 25600. The block therefore needs one element more than 160 * 160.
    EXPECT_EQ(&work->large[160][160], &work->largeBlock.data[160 * 160]);
    EXPECT_EQ(work->large[7][9], pattern);
    EXPECT_EQ(work->normal[35][35], 0.0);
    EXPECT_EQ(work->design[800][35], 0.0);
    EXPECT_EQ(work->small[6][3][3], 0.0);
    EXPECT_EQ(work->rhs[35], 0.0);

    // The state refers to the table of the correction context, so the context has to outlive the
    // use of the state.
    EXPECT_EQ(state->baseTable, diffCorr->rtcmvBases);
    for (const PosFilterMeasEpoch& e : state->measEpoch) {
        EXPECT_EQ(e.valid, 0);
        EXPECT_EQ(e.nrSats, 0);
        for (const PosFilterSatMeasEpoch& s : e.sat)
            for (const RangeCorr& r : s.rangeCorr) EXPECT_EQ(r.age, -2e10f);
    }
    for (const PosFilterPppSat& p : state->pppSat) {
        EXPECT_EQ(p.started, 0);
        EXPECT_EQ(p.mode, 1);
        for (float v : {p.value, p.startValue, p.startVariance, p.heldInteger}) EXPECT_EQ(v, -2e10f);
    }
    EXPECT_EQ(state->pppTrailer.resetDone, 0);
    for (std::uint32_t t : state->qaFilter.epochTime) EXPECT_EQ(t, 0xFFFFFFFFu);

    for (const PosFilterSolution& s : output->solution) {
        EXPECT_EQ(s.reference.previousSolType, 16);
        EXPECT_EQ(s.solType, 16);
        EXPECT_EQ(s.boot, 1);
        EXPECT_EQ(s.kfInit, 0);
    }
    // Fourteen of the fifteen solution types start with status 1; type 13 alone starts with 24.
    for (int t = 0; t < 15; ++t) EXPECT_EQ(output->statusBySolType[t], t == 13 ? 24 : 1) << t;

    // Arena 0 over 1,904,640 bytes, holding the two RTK filters.
    const KelStackArena* arena = kelstGetArena(0);
    EXPECT_EQ(arena->capacity, 1904640u);
    // The arena has no memory of its own: its base lies inside the work area. Pointers into arena
    // 0 are valid only while that work area lives, and another start-up with a different work area
    // moves them.
    EXPECT_EQ(arena->base, work->arenaBuffer);
    EXPECT_EQ(work->rtkMain.nrStates, 200);
    EXPECT_EQ(work->rtkAux1.nrStates, 102);

    // Null areas are skipped.    // Null areas are skipped.
    PosFilter_init(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Blocks of one RTK filter in allocation order (lengths in bytes), written
// out from the start-up: the four skip arrays (length + 2 ints: all states,
// the ambiguities, the code and satellite states, the states before the
// ambiguities), value, D, U and variance, the four noise buffers over the 144
// ambiguity-vector entries, the fixed flags of 96 ambiguities and 48 pairs,
// the two elevation arrays of 48 doubles and 4 bytes, the RAIM buffer of 12
// bytes per state, the covariance and, for MAIN DD, the 96 x 96 matrix.
std::vector<std::uint32_t> filterBlocks(std::uint32_t n, std::uint32_t codeAndSats, std::uint32_t beforeAmb,
                                        bool light) {
    // The order is part of the expectation, since the layout test adds the lengths up one after
    // the other. For n = 200 the first entry is 202 * 4 = 808 bytes and the U matrix 200 * 200 * 4
    // = 160000. The 4 extra bytes of each elevation array leave room to shift its doubles to an
    // 8-byte boundary.
    std::vector<std::uint32_t> v = {(n + 2) * 4,
                                    (96 + 2) * 4,
                                    (codeAndSats + 2) * 4,
                                    (beforeAmb + 2) * 4,
                                    n * 4,
                                    n * 4,
                                    n * n * 4,
                                    n * 4,
                                    144 * 4,
                                    144 * 144 * 4,
                                    144 * 4,
                                    144 * 4,
                                    96 + 48,
                                    48 * 8 + 4,
                                    48 * 8 + 4,
                                    n * 12,
                                    n * n * 4};
    // The LIGHT matrix comes after the covariance, at the very end of the filter's blocks, so
    // leaving it out moves only what follows the filter.
    if (light) v.push_back(96 * 96 * 4);
    return v;
}

// Space a block takes in the arena: the length rounded up to a multiple of 4, plus 8 bytes. A
// length of 144 takes 152 and a length of 5 takes 16.
std::uint32_t blockBytes(std::uint32_t len) { return (len + 11) & ~3u; }

TEST(PosFilterInit, ArenaLayoutOfBothRtkFilters) {
    kel::test::ScopedUserEnv env;
    auto state = std::make_unique<PosFilterState>();
    auto output = std::make_unique<PosFilterOutput>();
    auto work = std::make_unique<PosFilterWorkArea>();
    // These leftovers sit in storage that outlives a single start-up. Byte 5 * 128 + 56 = 696 lies
    // well inside the 1024-byte image, so clearing just the first record would not remove it.
    febStorage().quality = 3;                    // left over from an earlier run
    febStorage().image.bytes[5 * 128 + 56] = 4;  // quality of record 5
    PosFilter_init(nullptr, nullptr, state.get(), nullptr, nullptr, work.get(), output.get());

    const KelStackArena* arena = kelstGetArena(0);
    const RtkState& m = work->rtkMain;
    const RtkState& a = work->rtkAux1;
    // For MAIN DD, 96 is 48 code plus 48 satellite states, and 104 is the 8 leading states plus
    // those 96. AUX1 DD has no code or satellite states, yet its third skip array still holds 2
    // ints, so 8 bytes take 16 in the arena.
    const std::vector<std::uint32_t> mainBlocks = filterBlocks(200, 96, 104, true);
    const std::vector<std::uint32_t> auxBlocks = filterBlocks(102, 0, 6, false);
    // The entries must stay in the same order as filterBlocks, because the loop below pairs them
    // by index. Entry 15 is the RAIM buffer, whose MAIN DD address is gone by now.
    const void* mainStarts[] = {m.skipAll,
                                m.skipAmb2,
                                m.skipAmb1Sat,
                                m.skipNonAmb2,
                                m.valueBuf,
                                m.dqBuf,
                                m.uqBuf,
                                m.variance.data,
                                m.noiseD.data,
                                m.noiseU.data,
                                m.noiseDiag.data,
                                m.residualVar.data,
                                m.ambFixedFlag,
                                m.satElevationBlock,
                                m.satElevationBaseBlock,
                                nullptr,
                                work->covarianceMain.data,
                                work->lightMatrixMain.data};
    const void* auxStarts[] = {a.skipAll,
                               a.skipAmb2,
                               a.skipAmb1Sat,
                               a.skipNonAmb2,
                               a.valueBuf,
                               a.dqBuf,
                               a.uqBuf,
                               a.variance.data,
                               a.noiseD.data,
                               a.noiseU.data,
                               a.noiseDiag.data,
                               a.residualVar.data,
                               a.ambFixedFlag,
                               a.satElevationBlock,
                               a.satElevationBaseBlock,
                               raimBuffer().entries,
                               work->covarianceAux1.data};
    // The offset runs through both loops without a reset. MAIN DD takes 449416 bytes, so the first
    // AUX1 DD block starts there, and its 172256 bytes bring the sum to 621672.
    std::uint32_t offset = 0;
    for (std::size_t i = 0; i < mainBlocks.size(); ++i) {
        // Only the address check is left out; the offset still advances by the 2408 bytes of that
        // block, or the blocks after it would be expected too early.
        if (mainStarts[i] != nullptr) {  // the RAIM record keeps only the last filter's block
            EXPECT_EQ(mainStarts[i], arena->base + offset) << "MAIN DD block " << i;
        }
        offset += blockBytes(mainBlocks[i]);
    }
    for (std::size_t i = 0; i < auxBlocks.size(); ++i) {
        EXPECT_EQ(auxStarts[i], arena->base + offset) << "AUX1 DD block " << i;
        offset += blockBytes(auxBlocks[i]);
    }
    EXPECT_EQ(offset, 621672u);
    EXPECT_EQ(arena->used, 621672u);
    // Equal marks show that the start-up did not rise above its final fill level at any time, for
    // example through a temporary block.
    EXPECT_EQ(arena->highWater, arena->used);
    // Blocks are aligned to 4 bytes only. The two elevation blocks of a filter lie 396 bytes
    // apart, which is 4 mod 8, so one of them starts off an 8-byte boundary and its double pointer
    // has to be moved inside the block.
    for (const RtkState* s : {&m, &a})
        for (const double* e : {s->satElevation, s->satElevationBase})
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(e) % 8, 0u);

    // Covariances: upper triangular, transposed, with the state's skipAll;
    // only MAIN DD has the LIGHT-mode matrix.
    const struct {
        // Each row ties a covariance to the state whose skip array it uses and to the number of
        // states, which is both its row and its column count.
        const Kel::Nav::KelMatrix* cov;
        const RtkState* s;
        int n;
    } covs[] = {{&work->covarianceMain, &m, 200}, {&work->covarianceAux1, &a, 102}};
    for (const auto& c : covs) {
        EXPECT_EQ(c.cov->rows, c.n);
        EXPECT_EQ(c.cov->cols, c.n);
        EXPECT_EQ(c.cov->type, Kel::Nav::kMatrixUpperSkip);
        EXPECT_EQ(c.cov->transposed, 1);
        // The skip array has n + 2 entries, one spare at each end, so the entry of the first state
        // is at index 1. Rows and columns share the state's array: a change to skipAll applies to
        // the covariance at once.
        EXPECT_EQ(c.cov->rowSkip, c.s->skipAll + 1);
        EXPECT_EQ(c.cov->colSkip, c.s->skipAll + 1);
    }
    EXPECT_EQ(work->lightMatrixMain.rows, 96);
    EXPECT_EQ(work->lightMatrixMain.cols, 96);
    EXPECT_EQ(work->lightMatrixMain.type, Kel::Nav::kMatrixGeneral);
    EXPECT_EQ(m.shapeParams.nrBlockKinds, 4);
    EXPECT_EQ(a.shapeParams.nrBlockKinds, 2);

    // The RAIM buffer of the filter started last, all zero.
    EXPECT_EQ(raimBuffer().n, 102);
    for (int i = 0; i < 102; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(raimBuffer().entries[i][k], 0.0f);
    // Front-end bias storage and image cleared (by the MAIN DD start-up).
    const FEBiasStorage& feb = febStorage();
    EXPECT_EQ(feb.quality, 0);
    EXPECT_EQ(feb.storedValues.length, 2);
    EXPECT_EQ(feb.storedValues.data[0], 0.0f);
    EXPECT_EQ(feb.storedVars.data[1], 0.0f);
    // A byte view covers all eight records of 128 bytes, including the quality byte of record 5
    // that was set to 4 above.
    const auto* image = reinterpret_cast<const std::uint8_t*>(&feb.image);
    EXPECT_TRUE(std::all_of(image, image + 1024, [](std::uint8_t b) { return b == 0; }));
}

TEST(PosFilterInit, ReferencePositionsIndexTablesAndMatrices) {
    kel::test::ScopedUserEnv env;
    auto state = std::make_unique<PosFilterState>();
    auto output = std::make_unique<PosFilterOutput>();
    auto work = std::make_unique<PosFilterWorkArea>();
    // The latitude of -2e10 marks the position as not set. The remaining fields hold plausible
    // values on purpose of the check: none of them, the 77 included, may reach the output.
    PosFilterAprioriPos none{-2e10, 0.3, 10.0, 77};
    // Latitude and longitude are in radians, the height in metres. The extra value needs more than
    // 32 bits, so a narrower copy on the way to refExtra would fail the comparison.
    PosFilterAprioriPos known{0.9250245035569946, 0.1186823891356144, 512.25, 0x1122334455667788u};
    // WGS84: a = 6378137 m, 1/f = 298.257223563; N = a / sqrt(1 - e2 sin^2 phi).
    const double a = 6378137.0;
    const double f = 1.0 / 298.257223563;
    const double e2 = f * (2.0 - f);
    // Radius of curvature in the prime vertical at this latitude. The expected coordinates are
    // computed here from the ellipsoid formulas, independently of the conversion under test.
    const double n = a / std::sqrt(1.0 - e2 * std::sin(known.latitude) * std::sin(known.latitude));
    const double want[3] = {(n + known.height) * std::cos(known.latitude) * std::cos(known.longitude),
                            (n + known.height) * std::cos(known.latitude) * std::sin(known.longitude),
                            (n * (1.0 - e2) + known.height) * std::sin(known.latitude)};
    // The unset position runs first and both runs use the same areas, so the second run must
    // replace the default references of filters 1 to 6 that the first one wrote.
    for (const PosFilterAprioriPos* apriori : {&none, &known}) {
        PosFilter_init(nullptr, nullptr, state.get(), nullptr, const_cast<PosFilterAprioriPos*>(apriori),
                       work.get(), output.get());
        const bool set = apriori == &known;
        for (int filterIdx = 0; filterIdx < 7; ++filterIdx) {
            SCOPED_TRACE(testing::Message() << "filter " << filterIdx << " set " << set);
            const PosFilterSolution& s = output->solution[filterIdx];
            // Filter 0 does not take the a priori position and keeps the default even when one is
            // given.
            if (set && filterIdx != 0) {
                for (int k = 0; k < 3; ++k) EXPECT_NEAR(s.reference.refXyz[k], want[k], 1e-6) << k;
                EXPECT_EQ(s.reference.refLlh[0], known.latitude);
                EXPECT_EQ(s.reference.refLlh[1], known.longitude);
                EXPECT_EQ(s.reference.refLlh[2], known.height);
                EXPECT_EQ(s.reference.refExtra, known.extra);
            } else {
                // The default is the point at latitude 0, longitude 0 and height 0, whose x
                // coordinate is the semi-major axis.
                EXPECT_EQ(s.reference.refXyz[0], 6378137.0);
                EXPECT_EQ(s.reference.refXyz[1], 0.0);
                EXPECT_EQ(s.reference.refXyz[2], 0.0);
                for (double v : s.reference.refLlh) EXPECT_EQ(v, 0.0);
                EXPECT_EQ(s.reference.refExtra, 0u);
            }
            for (const PosFilterStateIndexTable& t : s.stateIndex) {
                for (const PosFilterOffsetIndex& o : t.offsets) {
                    // Unused entries have all bits set in both tables; the state field reads
                    // 0xFFFF in one and -1 in the other.
                    EXPECT_EQ(o.used, 0xFF);
                    EXPECT_EQ(o.state, 0xFFFF);
                }
                for (const PosFilterBaseClockIndex& b : t.baseClocks) {
                    EXPECT_EQ(b.used, 0xFF);
                    EXPECT_EQ(b.state, -1);
                }
            }
            // The 80 x 80 matrix over the record's own storage, zero.
            ASSERT_NE(s.matrix, nullptr);
            // Both pointers name the same matrix, so a write through one is seen through the
            // other.
            EXPECT_EQ(s.matrixCopy, s.matrix);
            EXPECT_EQ(&s.matrix[1][1], &s.matrixBlock.data[1]);
            EXPECT_EQ(&s.matrix[80][80], &s.matrixBlock.data[6400]);
            EXPECT_EQ(s.matrix[80][80], 0.0);
        }
        // The second start-up sets the arena up again: the same total.
        EXPECT_EQ(kelstGetArena(0)->used, 621672u);
    }
}

TEST(PosFilterInit, FebStorageStartsOnlyForMainDd) {
    febStorage().quality = 2;
    febStorage().image.bytes[56] = 4;  // quality of record 0
    // Index 3 is left out of the list: the planted values must survive the other six filters.
    for (int filterIdx : {0, 1, 2, 4, 5, 6}) initFEBStorage(filterIdx);
    EXPECT_EQ(febStorage().quality, 2);
    EXPECT_EQ(febStorage().image.bytes[56], 4);
    initFEBStorage(3);
    EXPECT_EQ(febStorage().quality, 0);
    EXPECT_EQ(febStorage().image.bytes[56], 0);
}

TEST(PosFilterInit, ClearPppSatFlagsTouchesOnlyTheStartedBytes) {
    auto state = std::make_unique<PosFilterState>();
    // With this fill the 16-bit started field reads 0x5A5A; clearing its low byte alone gives
    // 0x5A00, while clearing the whole field would give 0.
    std::memset(static_cast<void*>(state.get()), 0x5A, sizeof *state);
    auto before = std::make_unique<PosFilterState>();
    std::memcpy(static_cast<void*>(before.get()), state.get(), sizeof *state);
    PosFilter_clearPPPSatFlags(state->pppSat, &state->pppTrailer);
    for (int i = 0; i < kPosFilterPppSatellites; ++i) {
        EXPECT_EQ(state->pppSat[i].started, 0x5A00);  // the flag is the low byte
        // The expected record is the old one with just this field changed, so the byte comparison
        // catches a write to any other field.
        PosFilterPppSat expected = before->pppSat[i];
        expected.started = 0x5A00;
        EXPECT_EQ(std::memcmp(&state->pppSat[i], &expected, sizeof expected), 0) << i;
    }
    // The flag ends at 1 here, whereas the full start-up leaves it at 0.
    EXPECT_EQ(state->pppTrailer.resetDone, 1);
    EXPECT_EQ(state->pppTrailer.nrHeld, before->pppTrailer.nrHeld);
    EXPECT_EQ(state->pppTrailer.eventTime, before->pppTrailer.eventTime);
}

}  // namespace
