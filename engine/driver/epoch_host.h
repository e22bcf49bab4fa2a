// The epoch host: the engine's front door to the position filters. It owns a
// decoding-driver state (ppecompute.h), takes navigation blocks into its
// stores, and runs one rover measurement epoch at a time: the eleven
// selection steps in table order, then each filter's compute entry; out come
// the per-epoch records (solutions and status words). Reading RINEX or Qbn
// files stays with the caller.
//
// The console program's road from the command line to the Qbn file, hop by
// hop, is told in tavrix/tavrix.h; a Qbn file read back block by block
// (QbnRead_*, engine/qbn/qbn_reader.h) gives feedNavBlock its navigation
// blocks and runEpoch its MeasEpochRecords.
//
// The epoch road, from epoch to solution (this host):
//      epoch      runEpoch(rover, base, out): the rover's MeasEpochRecord
//                 (its wnc and tow are the epoch's time) and the base
//                 station, if any
//      first fix  selectEpoch: without an a-priori position the code fix of
//                 the epoch (computeFirstFix, first_fix.h) restarts the
//                 filters there (restart -> PosFilter_init)
//      selection  selectEpoch: DataSelectContext from the rover, the rover
//                 Doppler table (fillRoverDoppler), then dataSelectTable
//                 (engine/filters/dispatch/filter_tables.cpp) in order: storeRover,
//                 storeBase, estimateIono, extrapolateBase,
//                 selectFilterData BaseZD, MainSA, MainZD, MainDD, MainPPP,
//                 Aux1ZD, Aux1DD (filters 0 to 6), the steps of
//                 engine/filters/select/; then the base samples into the
//                 moving-base rings (pushBaseSamples)
//      compute    computeEpoch: per filter, solTypeComputeTable[SOLTYPE]:
//                 0-7 PosKF_computePositionZDFilter (zd_filter_driver.cpp),
//                 9, 10 rtk2ComputeEntry (rtk2_app.cpp), 8 and 11 none
//      solution   PosFilterOutput::solution[filter] copied into
//                 HostFilterRecord; status words: stepResult (each
//                 selection step), status (per SOLTYPE, the selection's
//                 DataSelectContext::status) and HostFilterRecord::status
//                 (the compute entry's result)
//
// Lifecycles the epochs drive:
//
// ZD restarts (PosFilterSolution boot and kfInit; genKF_startEpoch in
// engine/filters/common/filter_epoch.cpp, PosKF_computePositionZDFilter):
//
//      PosFilter_init; a gap > kMaxInterval (30.001 s; the reference
//      cleared); a SOLTYPE 0 (BaseFixed) base change
//          |
//          v
//      [boot 1, kfInit 0] least squares, no clock-jump test
//          | status 0: boot 0 (leaving SOLTYPE 2, StaticFixed, sets boot 1
//          | again)
//          v
//      [boot 0, kfInit 0] least squares
//          | status 0 with a 3-D solution and dynamicsLevel != 0 (also in
//          | the boot epoch)
//          v
//      [kfInit 1] Kalman from the reference block of the last epoch
//          |
//          | kfInit 0, resetPending 1: config.resetRequest[filter], entering
//          | SOLTYPE 2, SOLTYPE 0 after SOLTYPE 1, singular normal matrices
//          | (zd_measurement_update.cpp), dynamicsLevel 0
//          | (zd_time_update.cpp), a failed epoch of a moving receiver (not
//          | PPP), a SOLTYPE 0 epoch with outliers or a clock jump
//          v
//      [kfInit 0] least squares again
//
//   Inside one epoch: at most kMaxRestarts (4) least-squares restarts, each
//   of at most kMaxPasses (6) outlier passes (zd_filter_driver.cpp). PPP
//   (SOLTYPE 6) waits with status 5 until MAIN ZD has kfInit 1, then starts
//   from MAIN ZD's reference.
//
// RTK2 resets (RtkState::pendingReset, rtk_state_bookkeeping.h;
// computePosition in rtk2_app.cpp):
//
//      rtkStateRequestReset(reason, ambOnly) (ResetReason, filter_names.h):
//      ambiguities only for NormTestFailed, NewIonoMode, OpenSky beyond a
//      20 km baseline, RaimAfterUpdate with the states kept; full for
//      FebCalibration, RaimAfterFixing, Staircase, LongFloat, OpenSky up to
//      20 km, RaimAfterUpdate otherwise
//          |                                    |
//          v ambOnly                            v full
//      [1 kRtkPendingAmbReset]              [2 kRtkPendingFullReset]
//          | next epoch's start:                | next epoch's start:
//          | rtkStateApplyPendingReset          | rtkStateApplyPendingReset
//          | (counters, timers, band fix        | (rtkStateResetFilter full:
//          | states 0); the update's            | registry emptied,
//          | addRemoveStates resets the         | initialised 0)
//          | ambiguities                        |
//          v                                    v
//      [0 kRtkNoPendingReset] <-----------------+
//
//   Full resets at once: config.resetRequest[kRtk2MainFullResetRequest (3)]
//   or [kRtk2Aux1FullResetRequest (12)] (UserRequest), a base station change
//   (BaseStationChange), no update for kRtk2UpdateTimeout (300 s) (Timeout),
//   a failed residual test after the update (RaimAfterUpdate). Ambiguities
//   at once: config.resetRequest[kRtk2MainAmbResetRequest (9)] or
//   [kRtk2Aux1AmbResetRequest (13)].
//
// RTK2 band fix states (RtkState::bandFixState[band]; the constants of
// engine/filters/rtk/rtk_codes.h, moved by rtk2_ref_sats.cpp,
// rtk2_state_set.cpp, rtk2_validation.cpp and rtk2_fix_ambiguities.cpp):
//
//      [0] --new reference with wide-lane-only fixes, their wide-lanes
//       |    saved (rtk2_ref_sats.cpp)--> [1 kBandWideLanesSaved]
//       |                                     | ambiguities of the pairs reset
//       |                                     | (checkReferencePairs,
//       |                                     | rtk2_state_set.cpp)
//       |                                     v
//       |                                 [3 kBandWaiting]
//       |                                     | end of fixAmbiguities
//       |                                     v
//       |                                 [4 kBandRestoring]: the next fixing
//       |                                     restores the saved wide-lanes
//       |                                     | end of that fixAmbiguities
//       |                                     v
//       |                                    [0]
//       |
//       +--wide-lane-only fixes saved while every band is 0
//          (saveWideLaneOnlyFixes, rtk2_validation.cpp)--> [2 kBandFixSaved]
//              | state-set maintenance: their ambiguities reset -> [4], else
//              | -> [0] (rtk2_state_set.cpp)
//
//   Any band back to 0: rtkStateResetFilter (every band),
//   rtkStateForgetSdOffsets and ...OfConstellation (the first band of a
//   constellation), a broken reference pair, a reference ambiguity reset, a
//   failed re-referencing of the saved wide-lanes in state 4.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "engine/driver/first_fix.h"
#include "engine/driver/ppecompute.h"
#include "engine/filters/dispatch/filter_tables.h"

namespace Kel::Driver {

struct HostApriori {
    double latitude;   // rad
    double longitude;  // rad
    double height;     // m
};

// How the host starts. Process-wide setting values are set before the host
// is made.
struct EpochHostSetup {
    // Writes the configuration members no setting reaches, after start-up.
    std::function<void(PosFilterConfig&)> configure;
    std::optional<HostApriori> apriori;
    // Without an a-priori position, the first epoch whose code gives a
    // single-point fix becomes it: the host restarts the filters there
    // before that epoch's selection.
    bool firstFix = true;
};

// One filter's part of an epoch.
struct HostFilterRecord {
    std::int32_t solType;
    std::int32_t altSolType;
    SolTypeComputeFn entry;  // null: none ran
    std::int32_t status;     // the compute entry's result
    std::uint8_t boot;
    std::uint8_t kfInit;
    double xyz[3];     // ECEF m
    double clockBias;  // m
};

// What one epoch gives.
struct HostEpochRecord {
    double t;  // GPS s
    std::int32_t stepResult[kDataSelectSteps];
    std::int32_t status[kPosFilterSolTypeCount];
    HostFilterRecord filter[kPosFilterFilterCount];
};

class EpochHost {
public:
    explicit EpochHost(const EpochHostSetup& setup);
    ~EpochHost();
    EpochHost(const EpochHost&) = delete;
    EpochHost& operator=(const EpochHost&) = delete;

    // The engine started.
    bool ok() const { return state_ != nullptr && started_; }
    // The engine, every start value in place: the host's driver state is
    // created deferred, so the filters' first use comes through here.
    NavEngineContext& engine() { return *PPECompute_getEngine(state_); }
    const SatNavStore* stores() const { return PPECompute_getNavStores(state_); }

    // Decodes one navigation block into the engine's stores, whatever its
    // number (the driver's block dispatch passes only ephemerides and a few
    // raw frames); false when the decoding fails.
    bool decodeNavBlock(const std::uint8_t* block);
    // One navigation block of a file, in file order: the ionosphere and UTC
    // parameters decoded directly, every other block through the driver's
    // block dispatch; false when that fails.
    bool feedNavBlock(const std::uint8_t* block);

    // The first fix the host started the filters at, if any.
    const std::optional<FirstFix>& firstFix() const { return firstFix_; }

    // The eleven selection steps for the rover and an optional base. First,
    // while the setup asks for a first fix and no a-priori position is set,
    // the fix of the rover's code restarts the filters. Before them the
    // rover Doppler table takes the rover's Doppler; after them the base's
    // samples go into the moving-base rings (see pushBaseSamples).
    void selectEpoch(const MeasEpochRecord& rover, BaseStation* base, HostEpochRecord* out);
    // Each filter's compute entry for its SOLTYPE, at the time selectEpoch
    // left.
    void computeEpoch(HostEpochRecord* out);
    // selectEpoch, then computeEpoch.
    void runEpoch(const MeasEpochRecord& rover, BaseStation* base, HostEpochRecord* out);
    // The receiver time (GPS s) of the epoch selectEpoch left.
    double epochTime() const { return time_; }

private:
    // Writes the a-priori position (null: none) and starts the filters again.
    void restart(const HostApriori* apriori);
    // Per SVID x 2 + frequency index the first signal of the frequency in
    // signal-index order: the Doppler of a rover record into the table, the
    // carrier and code of a station's epoch (as the base storage converts
    // them) with the table's Doppler into the rings, when the epoch is newer
    // than the ring's latest sample.
    void fillRoverDoppler(const MeasEpochRecord& rover);
    void pushBaseSamples(const BaseStation& base);

    PPEComputeState* state_ = nullptr;
    bool started_ = false;
    std::unique_ptr<SignalPresence> presence_;
    std::unique_ptr<BaseHistory> baseHistory_;
    std::unique_ptr<RoverDopplerTable> roverDoppler_;
    DataSelectContext context_;
    double time_ = 0.0;
    double previousTime_ = -1.0;
    bool wantFirstFix_ = false;
    std::optional<FirstFix> firstFix_;
};

}  // namespace Kel::Driver
