// The standalone rover on a noise-free simulated epoch: after one epoch of
// the driver (which leaves the epoch's geometry and model records and a
// solution at the truth) the rover runs again on MAIN SA's set with one
// change at a time. Expected residuals come from the simulator's truth:
// code = range + receiver clock - satellite clock + troposphere + ionosphere
// (L1, scaled by lambda^2) + TGD.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "engine/filters/common/data_admin.h"
#include "engine/filters/zd/standalone_rover.h"
#include "engine/runtime/trace.h"
#include "engine/settings/mib.h"
#include "engine/settings/settings_values.h"
#include "tests/filters/sim/epoch_feed.h"
#include "tests/support/test_env.h"

namespace kel::test {
namespace {

constexpr double kRover[3] = {-1882182.8402, -4464343.6597, 4136557.1040};
constexpr double kLambdaL2 = 299792458.0 / 1227.6e6;

struct RoverRun {
    std::int32_t status;
    std::int32_t rows;
};

class StandaloneRoverHost : public ::testing::Test {
protected:
    void SetUp() override {
        SdkHal_installTraceCallbacks();
        SdkHal_installErrorHook();
        dbg_Init(nullptr, 1, 0, 256);
        sim.week = 1865;
        sim.firstTow = 262800.0;
        sim.count = 2;
        sim.ionosphere = true;
        sim.troposphere = true;
        sim.rover.present = true;
        std::copy(kRover, kRover + 3, sim.rover.xyz);
        sim.rover.clockBias = 3000.0;
        HostScenario s;
        s.settings = [] {
            Conf_resetToDefaults(mibRoot);
            pmMode = 2;
            pmRoverMode[0] = 0x80;
            tmZenithModel = 2;
            tmMappingModel = 2;
        };
        const Xyz x(kRover[0], kRover[1], kRover[2]);
        Llh llh;
        GT_convertXyzToLlh(&x, &llh);
        s.apriori = HostApriori{llh.x, llh.y, llh.z};
        s.simulation = sim;
        host = std::make_unique<EpochHost>(s);
        ASSERT_TRUE(host->ok());
        GnssSimulator simulator(sim);
        rover = std::make_unique<MeasEpochRecord>();
        for (int k = 0; k < 2; ++k) {
            simulator.epoch(k, rover.get(), nullptr, &truth);
            HostEpochRecord r{};
            host->runEpoch(*rover, nullptr, &r);
            ASSERT_EQ(r.filter[kGenKfMainSa].status, 0) << k;
        }
    }
    // The rover again on MAIN SA's set after a change.
    RoverRun runRover(const std::function<void(PosFilterState&, FilterData&)>& change) {
        NavEngineContext& e = host->engine();
        PosFilterState& state = e.posFilterState;
        FilterData& fd = state.filterData[kGenKfMainSa];
        PosFilterSolution& sol = e.posFilterOutput.solution[kGenKfMainSa];
        if (change) change(state, fd);
        RoverRun out{};
        PosFilterWorkArea& w = e.posFilterWork;
        out.status = PosKF_determineErrorComputeResStandaloneRover(
            kGenKfMainSa, sol.boot, &e.stores, &e.posFilterConfig, &w.aux, &fd, state.measEpoch,
            state.satFilterData, state.corrSource, &sol.reference, &sol, &sol, w.design, 0, 0, &out.rows,
            w.normal, w.rhs, &state, &w, &sol, 0);
        return out;
    }
    const SimSatTruth* truthOf(int svid) const {
        for (const SimSatTruth& s : truth.rover.sats[0])
            if (s.svid == svid) return &s;
        return nullptr;
    }
    ScopedUserEnv env_;
    SimConfig sim;
    SimTruth truth;
    std::unique_ptr<EpochHost> host;
    std::unique_ptr<MeasEpochRecord> rover;
};

int usedNodes(const FilterData& fd) {
    int n = 0;
    for (const FilterMeas* m = fd.measHead; m != nullptr; m = m->next) n += m->codeUsed != 0 ? 1 : 0;
    return n;
}

TEST_F(StandaloneRoverHost, ResidualsOfTheUnchangedSetAreNearZero) {
    const RoverRun r = runRover(nullptr);
    const FilterData& fd = host->engine().posFilterState.filterData[kGenKfMainSa];
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.rows, usedNodes(fd));
    int n = 0;
    for (const FilterMeas* m = fd.measHead; m != nullptr; m = m->next, ++n) {
        EXPECT_EQ(m->processed, 1);
        EXPECT_EQ(m->row, n + 1);
        EXPECT_NEAR(m->codeRes.residual, 0.0, 0.1) << int(m->svid);
        EXPECT_NEAR(m->dopplerRes.residual, 0.0, 0.01) << int(m->svid);
    }
    EXPECT_GE(n, 6);
}

TEST_F(StandaloneRoverHost, EdgeCases) {
    const double clock = host->engine().posFilterOutput.solution[kGenKfMainSa].clockBias;
    // First node: ambiguity kind 3 leaves out the range and the clocks.
    {
        FilterMeas* first = nullptr;
        const RoverRun r = runRover([&](PosFilterState& st, FilterData& fd) {
            first = fd.measHead;
            st.satFilterData[first->satFilterSlot].sig[first->sigIdx].corrKind = 3;
        });
        ASSERT_EQ(r.status, 0);
        const SimSatTruth* t = truthOf(first->svid);
        ASSERT_NE(t, nullptr);
        // code - (ionosphere + troposphere + clock) = range - satellite clock + TGD.
        EXPECT_NEAR(first->codeRes.residual, t->range - t->clock + t->tgd + truth.rover.clockBias - clock,
                    0.1);
        host->engine().posFilterState.satFilterData[first->satFilterSlot].sig[first->sigIdx].corrKind = 0;
    }
    // lambda^2 of L2: the ionosphere grows by (f1 / f2)^2.
    {
        FilterMeas* first = nullptr;
        double l1 = 0.0;
        runRover([&](PosFilterState&, FilterData& fd) { first = fd.measHead; });
        l1 = first->codeRes.residual;
        runRover([&](PosFilterState& st, FilterData&) {
            st.satFilterData[first->satFilterSlot].sig[first->sigIdx].wavelength2 = kLambdaL2 * kLambdaL2;
        });
        const SimSatTruth* t = truthOf(first->svid);
        const double scale = kLambdaL2 * kLambdaL2 / kGpsL1WavelengthSquaredM2;
        EXPECT_NEAR(first->codeRes.residual, l1 - t->ionosphereL1 * (scale - 1.0), 0.01);
        host->engine().posFilterState.satFilterData[first->satFilterSlot].sig[first->sigIdx].wavelength2 =
            kGpsL1WavelengthSquaredM2;
    }
}

// The rover's screen of code residuals above 500 m needs one constellation
// whose large residuals (50 m or more) are fewer than its small ones.
TEST_F(StandaloneRoverHost, FiftyMetresCountAsLarge) {
    struct Case {
        const char* name;
        double moderate;  // m added to half of the other codes
        bool removed;     // the 600 m code
    };
    const Case cases[] = {{"49.9 m counts as small", 49.9, true}, {"50.1 m counts as large", 50.1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        FilterMeas* first = nullptr;
        int nodes = 0;
        const RoverRun r = runRover([&](PosFilterState& st, FilterData& fd) {
            for (FilterMeas* m = fd.measHead; m != nullptr; m = m->next) ++nodes;
            int k = 0;
            for (FilterMeas* m = fd.measHead; m != nullptr; m = m->next, ++k) {
                double& code = st.satFilterData[m->satFilterSlot].sig[m->sigIdx].code.value;
                code += k == 0 ? 600.0 : (k <= nodes / 2 ? c.moderate : 0.0);
            }
            first = fd.measHead;
        });
        ASSERT_GE(nodes, 6);
        EXPECT_EQ(r.status, 0);
        const FilterData& fd = host->engine().posFilterState.filterData[kGenKfMainSa];
        EXPECT_EQ(fd.measHead != first, c.removed);
        EXPECT_EQ(usedNodes(fd), c.removed ? nodes - 1 : nodes);
    }
}

TEST_F(StandaloneRoverHost, EmptyAndDroppedSets) {
    // An empty set: only the solution dimension, which fails; no rows.
    RoverRun r = runRover([](PosFilterState&, FilterData& fd) {
        fd.measHead = nullptr;
        fd.usage.nrCode = fd.usage.nrDoppler = fd.usage.nrSats = 0;
    });
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.rows, 0);

    // Every clock unusable: every node dropped, the layout redone and failed.
    SetUp();
    r = runRover([](PosFilterState& st, FilterData& fd) {
        for (FilterMeas* m = fd.measHead; m != nullptr; m = m->next) {
            PosFilterSatMeasEpoch& b = st.measEpoch[0].sat[m->satBlock];
            b.clockCorr[m->ephSlot].valid = 0;
            b.ephSet[m->ephSlot].eph = nullptr;
        }
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.rows, 0);
    EXPECT_EQ(host->engine().posFilterState.filterData[kGenKfMainSa].measHead, nullptr);
}

// A node dropped for its clock changes the layout; a screen of code
// outliers that runs and drops nothing replaces that flag, so the layout is
// left alone (minSatellites keeps a mark the layout would overwrite).
TEST_F(StandaloneRoverHost, ScreenThatDropsNothingLeavesTheLayout) {
    struct Case {
        const char* name;
        bool half;  // half of the codes 600 m off, else one
        bool layoutRedone;
    };
    const Case cases[] = {{"screen drops nothing", true, false}, {"screen drops one", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        PosFilterSolution& sol = host->engine().posFilterOutput.solution[kGenKfMainSa];
        runRover([&](PosFilterState& st, FilterData& fd) {
            int nodes = 0;
            for (FilterMeas* m = fd.measHead; m != nullptr; m = m->next) ++nodes;
            const int gross = c.half ? nodes / 2 : 1;
            int k = 0;
            for (FilterMeas* m = fd.measHead; m != nullptr; m = m->next, ++k) {
                if (k == 0) {
                    PosFilterSatMeasEpoch& b = st.measEpoch[0].sat[m->satBlock];
                    b.clockCorr[m->ephSlot].valid = 0;
                    b.ephSet[m->ephSlot].eph = nullptr;
                } else if (k <= gross) {
                    st.satFilterData[m->satFilterSlot].sig[m->sigIdx].code.value += 600.0;
                }
            }
            sol.minSatellites = -7;
        });
        EXPECT_EQ(sol.minSatellites != -7, c.layoutRedone);
    }
}

int assertions() {
    int errors = 0;
    int asserts = 0;
    SdkHal_getErrorCounts(&errors, &asserts);
    return asserts;
}

// More used nodes than H has rows: an assertion, and the nodes beyond the
// last row leave the set instead of being written past H.
TEST_F(StandaloneRoverHost, SetBeyondTheRowsOfHIsCut) {
    const int before = assertions();
    int total = 0;
    const RoverRun r = runRover([&](PosFilterState& st, FilterData& fd) {
        std::vector<FilterMeas*> originals;
        FilterMeas* last = nullptr;
        for (FilterMeas* m = fd.measHead; m != nullptr; m = m->next) {
            originals.push_back(m);
            last = m;
        }
        // Copies of every node until more than 80 are in the set.
        total = static_cast<int>(originals.size());
        for (int copy = 0; total <= kRoverDesignRows + 5; ++copy)
            for (FilterMeas* o : originals) {
                FilterMeas& n = fd.meas[fd.nrMeas];
                n = *o;
                n.measIdx = fd.nrMeas++;
                n.prev = last;
                n.next = nullptr;
                last->next = &n;
                last = &n;
                DA_increaseCounterSignalUsage(&n, &st.measEpoch[0].sat[n.satBlock].usage[kGenKfMainSa],
                                              &fd.usage);
                ++total;
            }
        DA_countSignalUsage(&st.measEpoch[0], kGenKfMainSa, &fd);
    });
    ASSERT_GT(total, kRoverDesignRows);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.rows, kRoverDesignRows);
    EXPECT_EQ(usedNodes(host->engine().posFilterState.filterData[kGenKfMainSa]), kRoverDesignRows);
    EXPECT_EQ(assertions(), before + 1);
}

}  // namespace
}  // namespace kel::test
