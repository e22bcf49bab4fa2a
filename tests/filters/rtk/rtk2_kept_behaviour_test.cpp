// RTK2 driver, behaviour of a failed residual test on the running, fixed 3 km
// scenario: a test that only requests a reset lets the epoch go on with
// status 0, and a phase-rejected satellite is kept out for the retry of its
// epoch only.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/filters/common/filter_names.h"
#include "engine/filters/rtk/rtk2_app.h"
#include "engine/filters/rtk/rtk_state_access.h"
#include "engine/filters/rtk/rtk_state_bookkeeping.h"
#include "tests/filters/rtk/rtk2_app_fixture.h"
#include "tests/support/trace_history.h"

namespace kel::test {
namespace {

constexpr std::uint8_t kPrn = 14;  // never the GPS reference in this scenario
constexpr std::uint8_t kNoSatellite = 0xFF;

class Rtk2KeptBehaviour : public Rtk2AppFixture {
protected:
    // Epoch k with `codeError` metres on the rover's L1 C/A code of svid and
    // `carrierError` cycles on its carrier, and a hook before the compute
    // entries; the lines it traced.
    std::vector<std::string> epochWithError(int k, std::uint8_t svid, double codeError, double carrierError,
                                            const std::function<void()>& hook, HostEpochRecord* r) {
        simulateEpochWithEffects(*sim_, effects_, k, rover_.get(), base_.get(), &truth_);
        for (int n = 0; n < rover_->satCount && n < MEAS_MAX_SATELLITES; ++n)
            if (rover_->sats[n].svid == svid)
                for (SignalMeasRecord& m : rover_->sats[n].signals)
                    if ((m.flags & MEAS_FLAG_PRESENT) != 0 && m.signalType == SIGNAL_GPS_L1CA) {
                        m.pseudorange += codeError;
                        m.carrierPhase += carrierError;
                    }
        BaseStation* base = sim_->writeBaseStation(k, &engine().diffCorrContext, false, 0.0, &truth_.base);
        const unsigned mask = g_dbgLevelMask;
        g_dbgLevelMask |= KEL_LEVEL_DETAIL0;
        const TraceCapture capture;
        *r = HostEpochRecord{};
        host_->selectEpoch(*rover_, base, r);
        qa_.writeMainDdElevations = false;
        qa_.feed(*rover_, base_.get(), truth_, &engine().posFilterState);
        hook();
        host_->computeEpoch(r);
        g_dbgLevelMask = mask;
        return capture.lines();
    }

    static int countWith(const std::vector<std::string>& lines, const std::string& text) {
        int n = 0;
        for (const std::string& l : lines)
            if (l.find(text) != std::string::npos) ++n;
        return n;
    }

    const FilterMeas* mainDdMeas(std::uint8_t svid, std::uint8_t sig) {
        for (const FilterMeas* m = engine().posFilterState.filterData[kGenKfMainDd].measHead; m != nullptr;
             m = m->next)
            if (m->svid == svid && m->sigType == sig) return m;
        return nullptr;
    }
};

// A failed test after the update that only requests a reset: the epoch goes
// on with status 0 (the request is applied in the next epoch); the failure
// shows in the overall-model pass flag or in the satellites' RAIM marks. When
// the time step is too large the reset is immediate (status 6).
TEST_F(Rtk2KeptBehaviour, AFailedTestThatOnlyRequestsAResetKeepsStatus0) {
    struct Row {
        const char* name;
        bool onFixed;         // the fault on kPrn (fixed), else on a satellite whose L1 is float
        double codeError;     // m, rover L1 C/A code
        double carrierError;  // cycles, rover L1 C/A carrier
        std::function<void(RtkState&, PosFilterConfig&, double)> preset;
        std::int32_t status;
        std::uint8_t overallPassed;
        bool codeRejected;     // that satellite's code row marked not usable and excluded
        std::int32_t pending;  // the reset requested for the next epoch
    };
    const Row rows[] = {
        // A cycle on a fixed satellite's carrier with the w-tests' critical
        // value out of reach: the overall model fails alone, beyond twice its
        // threshold, so the states are not kept.
        {"overall-model test fails alone", true, 0.0, 1.0,
         [](RtkState&, PosFilterConfig& c, double) { c.fixedCriticalAlpha = 1e6; }, kRtk2StatusOk, 0, false,
         kRtkPendingFullReset},
        // The code rows of a satellite with both ambiguities fixed are not
        // tested: the outlier goes on a float one. The overall model passes
        // (ratio below 2): the states are kept, ambiguities only.
        {"code w-test fails", false, 20.0, 0.0, [](RtkState&, PosFilterConfig&, double) {}, kRtk2StatusOk, 1,
         true, kRtkPendingAmbReset},
        // 1.5 s since the last update: no request, a full reset at once.
        {"code w-test fails after 1.5 s without an update", false, 20.0, 0.0,
         [](RtkState& s, PosFilterConfig&, double t) {
             s.lastUpdateTime = t - 1.5;
             s.lastPredictTime = s.lastUpdateTime;
         },
         kRtk2StatusTooManyOutliers, 1, true, kRtkNoPendingReset},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Scenario sc;
        sc.epochs = 20;
        start(sc);
        for (int k = 0; k < 5; ++k) epoch(k);
        ASSERT_EQ(main().fixed, 1);
        // A non-reference GPS satellite whose L1 ambiguity is float.
        std::uint8_t svid = kNoSatellite;
        for (const FilterMeas* m = engine().posFilterState.filterData[kGenKfMainDd].measHead; m != nullptr;
             m = m->next) {
            const int idx = rtkStateGetAmbIndex(main(), CONSTELLATION_GPS, m->svid, SIGNAL_GPS_L1CA);
            if (m->sigType == SIGNAL_GPS_L1CA && m->codeUsed != 0 && m->svid != main().refSat[0].svid &&
                idx >= 0 && main().ambFixedFlag[idx - main().startAmb2] == 0)
                svid = m->svid;
        }
        ASSERT_NE(svid, kNoSatellite);
        ASSERT_NE(main().refSat[0].svid, kPrn);
        if (row.onFixed) svid = kPrn;
        const double t = main().epochTime + 1.0;
        const double critical = engine().posFilterConfig.fixedCriticalAlpha;
        HostEpochRecord r{};
        const std::vector<std::string> lines = epochWithError(
            5, svid, row.codeError, row.carrierError,
            [&] { row.preset(main(), engine().posFilterConfig, t); }, &r);
        const PosFilterSolution& sol = engine().posFilterOutput.solution[kGenKfMainDd];
        std::printf("%s (GPS %d): status %d, OM %g / %g\n", row.name, svid, r.filter[kGenKfMainDd].status,
                    static_cast<double>(sol.overallModel), static_cast<double>(sol.overallThreshold));
        EXPECT_EQ(r.filter[kGenKfMainDd].status, row.status);
        EXPECT_EQ(sol.overallPassed, row.overallPassed);
        // The marks: the faulty code row only, when the w-test rejected it.
        for (const FilterMeas* m = engine().posFilterState.filterData[kGenKfMainDd].measHead; m != nullptr;
             m = m->next) {
            const bool faulty = row.codeRejected && m->svid == svid && m->sigType == SIGNAL_GPS_L1CA;
            if (m->codeUsed != 0) {
                EXPECT_EQ(m->rtkTest[0].usable, faulty ? 0 : 1) << int(m->svid);
                EXPECT_EQ(m->rtkTest[0].excluded, faulty ? 1 : 0) << int(m->svid);
            }
            if (m->phaseUsed != 0) {
                EXPECT_EQ(m->rtkTest[1].usable, 1) << int(m->svid);
                EXPECT_EQ(m->rtkTest[1].excluded, 0) << int(m->svid);
            }
        }
        EXPECT_EQ(main().pendingReset, row.pending);
        if (row.pending != kRtkNoPendingReset) {
            EXPECT_EQ(main().pendingResetReason, kResetReasonRaimAfterUpdate);
            EXPECT_EQ(sol.resetPending, 0);
            EXPECT_EQ(countWith(lines, "FILTER RESET"), 0);
            // The next, clean epoch applies the request.
            HostEpochRecord next{};
            const std::vector<std::string> after = epochWithError(
                6, svid, 0.0, 0.0, [&] { engine().posFilterConfig.fixedCriticalAlpha = critical; }, &next);
            EXPECT_GE(countWith(after, "(RAIM failed after update step)"), 1);
            EXPECT_EQ(main().pendingReset, kRtkNoPendingReset);
            EXPECT_EQ(next.filter[kGenKfMainDd].status, kRtk2StatusOk);
        } else {
            EXPECT_EQ(sol.resetPending, 1);
            EXPECT_EQ(countWith(lines, "(RAIM failed after update step)"), 1);
        }
    }
}

// An undetected +1 cycle slip on kPrn's rover L1: the first attempt's phase
// w-test rejects the satellite, the retry runs without it (a time-0 entry of
// the recent list), and the next epoch's update uses it again with a new
// ambiguity state.
TEST_F(Rtk2KeptBehaviour, APhaseRejectedSatelliteStaysOutForTheRetryOnly) {
    constexpr int kSlipEpoch = 60;
    Scenario sc;
    sc.epochs = kSlipEpoch + 2;
    start(sc);
    effects_.slips.push_back(SimCarrierSlip{kSlipEpoch, 0, kPrn, SIGNAL_GPS_L1CA, 1.0, false});
    for (int k = 0; k < kSlipEpoch; ++k) epoch(k);
    ASSERT_EQ(main().fixed, 1);
    const int l1Before = rtkStateGetAmbIndex(main(), CONSTELLATION_GPS, kPrn, SIGNAL_GPS_L1CA);
    ASSERT_GE(l1Before, 0);
    const float valueBefore = main().estimate.value.data[l1Before];
    const double offsetBefore = rtkStateGetSdOffset(main(), CONSTELLATION_GPS, kPrn, SIGNAL_GPS_L1CA);

    HostEpochRecord r{};
    const std::vector<std::string> lines = epochWithError(
        kSlipEpoch, kPrn, 0.0, 0.0, [] {}, &r);
    EXPECT_EQ(r.filter[kGenKfMainDd].status, kRtk2StatusOk);
    EXPECT_EQ(countWith(lines, "phase of svid " + std::to_string(kPrn) + " rejected"), 1)
        << "rejected in the first attempt, not in the retry";
    int entries = 0;
    for (const RtkRecentSat& rs : main().recentSats)
        if (rs.svid == kPrn) {
            ++entries;
            EXPECT_EQ(rs.time, 0.0) << "kept out for the retry only";
        }
    EXPECT_EQ(entries, 1);
    EXPECT_EQ(mainDdMeas(kPrn, SIGNAL_GPS_L1CA), nullptr) << "not in the retry's update";
    EXPECT_LT(rtkStateGetAmbIndex(main(), CONSTELLATION_GPS, kPrn, SIGNAL_GPS_L1CA), 0);
    EXPECT_EQ(main().fixed, 1);

    epochWithError(
        kSlipEpoch + 1, kPrn, 0.0, 0.0, [] {}, &r);
    EXPECT_EQ(r.filter[kGenKfMainDd].status, kRtk2StatusOk);
    for (const RtkRecentSat& rs : main().recentSats) EXPECT_NE(rs.svid, kPrn);
    const FilterMeas* m = mainDdMeas(kPrn, SIGNAL_GPS_L1CA);
    ASSERT_NE(m, nullptr) << "used again";
    EXPECT_EQ(m->phaseUsed, 1);
    EXPECT_EQ(m->rtkTest[1].usable, 1);
    const int l1 = rtkStateGetAmbIndex(main(), CONSTELLATION_GPS, kPrn, SIGNAL_GPS_L1CA);
    ASSERT_GE(l1, 0);
    const double offset = rtkStateGetSdOffset(main(), CONSTELLATION_GPS, kPrn, SIGNAL_GPS_L1CA);
    std::printf(
        "L1 ambiguity of GPS %d: %.3f (offset %.3f) before the slip, %.3f (offset %.3f) in its new "
        "state (fixed %d)\n",
        kPrn, static_cast<double>(valueBefore), offsetBefore,
        static_cast<double>(main().estimate.value.data[l1]), offset,
        main().ambFixedFlag[l1 - main().startAmb2]);
    // The new state carries the slip, in its whole-cycle offset (m) or in its
    // value (cycles), wherever the offset's rounding puts it.
    const double lambda = 299792458.0 / 1575.42e6;
    const double total = offset + static_cast<double>(main().estimate.value.data[l1]) * lambda;
    const double totalBefore = offsetBefore + static_cast<double>(valueBefore) * lambda;
    EXPECT_NEAR(total - totalBefore, lambda, 0.25 * lambda) << "a new state takes the slip";
}

}  // namespace
}  // namespace kel::test
