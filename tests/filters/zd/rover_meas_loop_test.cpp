// The rover measurement loop the zero-difference rovers share: a
// measurement reaches its records through six indices (receiver, satellite
// block, satellite-filter slot, signal, ephemeris, correction source); one
// whose index leaves its table is left alone by the loop and gets no row of
// the normal equations, in every rover.
#include "engine/filters/zd/rover_meas_loop.h"

#include <gtest/gtest.h>

#include "engine/filters/zd/dgps_rover.h"
#include "engine/filters/zd/sbas_rover.h"
#include "engine/filters/zd/standalone_rover.h"
#include "tests/filters/zd/zd_rover_fixture.h"

namespace kel::test {
namespace {

const double kAz[] = {0, 60, 120, 180, 240};
const double kEl[] = {70, 45, 30, 55, 25};

// A rover entry of roverErrorTable and the correction source of its nodes.
struct Rover {
    const char* name;
    std::int32_t solType;
    RoverErrorFn fn;
    int source;
};
const Rover kStandalone{"standalone", kSolTypeStandalone, PosKF_determineErrorComputeResStandaloneRover,
                        kCorrSourceOwn};
const Rover kSbas{"SBAS", kSolTypeSbas, PosKF_determineErrorComputeResSBASRover, kCorrSourceSbas};
const Rover kDgps{"DGPS", kSolTypeDgps, PosKF_determineErrorComputeResDGPSRover, kCorrSourceFirstDgps};

TEST(RoverMeasLoop, MeasurementWithAnIndexOutsideItsTableGetsNoRow) {
    const Rover rovers[] = {kStandalone, kSbas};
    struct Mutation {
        const char* name;
        void (*apply)(FilterMeas*);
    };
    const Mutation mutations[] = {
        {"source", [](FilterMeas* m) { m->srcIdx = kPosFilterCorrSources; }},
        {"signal", [](FilterMeas* m) { m->sigIdx = kPosFilterSignalIndices; }},
        {"ephemeris", [](FilterMeas* m) { m->ephSlot = kPosFilterEphSlots; }},
        {"satellite-filter slot", [](FilterMeas* m) { m->satFilterSlot = kPosFilterSatFilterSlots; }},
    };
    for (const Rover& r : rovers)
        for (const Mutation& mu : mutations) {
            SCOPED_TRACE(std::string(r.name) + ", " + mu.name);
            RoverFixture f(r.solType);
            f.config.sbasFlags = kSbasMixedSystems;  // uncorrected SBAS measurements stay
            for (int b = 0; b < 5; ++b) {
                f.addSatellite(b, b + 1, kAz[b], kEl[b]);
                f.addNode(b, r.source);
            }
            f.finish();
            FilterMeas* odd = f.nodeOf(2);
            mu.apply(odd);
            odd->row = 7;
            odd->processed = 1;
            ASSERT_EQ(f.run(r.fn), 0);
            EXPECT_EQ(f.rows, 4);
            EXPECT_EQ(f.nodeCount(), 5);
            EXPECT_EQ(odd->processed, 0);
            EXPECT_EQ(odd->row, 0);
            for (int b : {0, 1, 3, 4}) {
                EXPECT_EQ(f.nodeOf(b)->processed, 1) << b;
                EXPECT_NEAR(f.nodeOf(b)->codeRes.residual, 0.0, 1e-6) << b;
            }
        }
}

// A rover called without one of the records it reads, or for a filter
// outside the table, computes nothing: status 1 and no rows, the records it
// was given untouched (the standalone rover used to read the zenith cache
// through a missing aux and stop the process).
TEST(RoverMeasLoop, RoverCalledWithoutARecordItReadsReturnsOne) {
    const Rover rovers[] = {kStandalone, kSbas, kDgps};
    struct Call {
        int filterIdx;
        bool aux, fd, measEpochs, satFilterData, bases, position, config;
    };
    struct Missing {
        const char* name;
        void (*apply)(Call*);
        bool dgpsOnly;
    };
    const Missing missing[] = {
        {"aux", [](Call* c) { c->aux = false; }, false},
        {"filter data", [](Call* c) { c->fd = false; }, false},
        {"measurement epochs", [](Call* c) { c->measEpochs = false; }, false},
        {"satellite filter data", [](Call* c) { c->satFilterData = false; }, false},
        {"position", [](Call* c) { c->position = false; }, false},
        {"config", [](Call* c) { c->config = false; }, false},
        {"bases", [](Call* c) { c->bases = false; }, true},
        {"filter -1", [](Call* c) { c->filterIdx = -1; }, false},
        {"filter past the table", [](Call* c) { c->filterIdx = kPosFilterFilterCount; }, false},
    };
    for (const Rover& r : rovers)
        for (const Missing& mi : missing) {
            if (mi.dgpsOnly && r.solType != kSolTypeDgps) continue;
            SCOPED_TRACE(std::string(r.name) + " without " + mi.name);
            RoverFixture f(r.solType, kGenKfMainSa);
            for (int b = 0; b < 5; ++b) {
                f.addSatellite(b, b + 1, kAz[b], kEl[b]);
                f.addNode(b, r.source);
            }
            f.finish();
            Call c{f.filter, true, true, true, true, true, true, true};
            mi.apply(&c);
            f.fd().sbasIonoCount = 7;
            std::int32_t rows = -1;
            const std::int32_t status = r.fn(
                c.filterIdx, 0, &f.stores, c.config ? &f.config : nullptr, c.aux ? f.aux.get() : nullptr,
                c.fd ? &f.fd() : nullptr, c.measEpochs ? f.state->measEpoch : nullptr,
                c.satFilterData ? f.state->satFilterData : nullptr, c.bases ? f.state->corrSource : nullptr,
                &f.sol->reference, c.position ? f.sol.get() : nullptr, f.sol.get(), f.work->design, 0, 0,
                &rows, f.work->normal, f.work->rhs, f.state.get(), f.work.get(), f.sol.get(), 0);
            EXPECT_EQ(status, 1);
            EXPECT_EQ(rows, 0);
            EXPECT_EQ(f.nodeCount(), 5);
            EXPECT_EQ(f.fd().sbasIonoCount, 7);
            for (int b = 0; b < 5; ++b) EXPECT_EQ(f.nodeOf(b)->processed, 0) << b;
        }
}

// A kind that keeps every node and counts its visits.
struct VisitCountingKind {
    static constexpr bool kClearsRows = true;
    int visits = 0;
    bool models(FilterMeas*, ZdRoverRecords&, ZdRoverRange*) {
        ++visits;
        return true;
    }
    void residuals(FilterMeas*, ZdRoverRecords&, const ZdRoverRange&) {}
    bool variances(FilterMeas*, ZdRoverRecords&) { return true; }
    void count(FilterMeas* node, ZdRoverRecords&) { node->processed = 1; }
};

// A list that runs back on itself ends the walk after as many nodes as the
// store holds.
TEST(RoverMeasLoop, ListThatRunsBackOnItselfEndsAfterTheStore) {
    RoverFixture f(kSolTypeStandalone);
    for (int b = 0; b < 3; ++b) {
        f.addSatellite(b, b + 1, kAz[b], kEl[b]);
        f.addNode(b, kCorrSourceOwn);
    }
    f.finish();
    f.nodeOf(2)->next = f.fd().measHead;
    VisitCountingKind kind;
    EXPECT_FALSE(ZdRover_runLoop(f.filter, &f.fd(), f.state->measEpoch, f.state->satFilterData, kind));
    EXPECT_EQ(kind.visits, kFilterMeasNodes);
    for (int b = 0; b < 3; ++b) EXPECT_EQ(f.nodeOf(b)->processed, 1) << b;
}

// The base-station selection holds the own, base, SBAS and ten DGPS
// sources; the PPP source (13) and beyond have no entry and give PRN byte 0
// to the ionosphere model instead of reading past the selection.
TEST(RoverMeasLoop, SourceIdByteOnlyFromTheSelection) {
    CorrSourceRef bases[kCorrSourceFirstDgps + kFilterDgpsSources];
    for (int j = 0; j < kCorrSourceFirstDgps + kFilterDgpsSources; ++j)
        bases[j] = {nullptr, 0x1200 + 120 + j};
    const struct {
        int source;
        std::uint8_t byte;
    } cases[] = {{kCorrSourceOwn, 120}, {kCorrSourceSbas, 122},     {kCorrSourceFirstDgps + 9, 132},
                 {kCorrSourcePpp, 0},   {kPosFilterCorrSources, 0}, {-1, 0}};
    for (const auto& c : cases) EXPECT_EQ(ZdRover_sourceIdByte(bases, c.source), c.byte) << c.source;
    EXPECT_EQ(ZdRover_sourceIdByte(nullptr, kCorrSourceSbas), 0);
}

}  // namespace
}  // namespace kel::test
