// Per-epoch driver of the RTK2 filters (MAIN DD, filterIdx 3, and AUX1 DD,
// filterIdx 6): resets and set-up, time update, measurement update with one
// retry after a failed residual test, ambiguity fixing, solution output and
// the supervision that requests resets for the next epoch.
//
// Every work object of an epoch (backup RtkState, Rtk2UpdateWork, process
// noise, covariance work blocks) comes from arena 0 and is released in
// reverse order before the epoch returns, on every exit.
#pragma once

#include <cstdint>

#include "engine/filters/common/filter_seams.h"
#include "engine/filters/common/pos_filter_config.h"
#include "engine/filters/common/pos_filter_init.h"
#include "engine/filters/common/pos_filter_state.h"
#include "engine/filters/common/rtk_state.h"
#include "engine/filters/rtk/rtk2_solution_output.h"
#include "engine/runtime/kel_kalman.h"
#include "engine/runtime/kel_matrix.h"

// Status codes of computePosition.
inline constexpr std::int32_t kRtk2StatusOk = 0;
inline constexpr std::int32_t kRtk2StatusNotEnoughMeas = 1;
inline constexpr std::int32_t kRtk2StatusDopTooHigh = 3;
inline constexpr std::int32_t kRtk2StatusTooManyOutliers = 6;
inline constexpr std::int32_t kRtk2StatusNoDiffCorr = 8;
inline constexpr std::int32_t kRtk2StatusNoBase = 9;
inline constexpr std::int32_t kRtk2StatusNotFixed = 10;
// Returned for a filterIdx other than 3 and 6 (after the assertion).
inline constexpr std::int32_t kRtk2StatusBadFilter = 255;

// Reset-request entries of PosFilterConfig::resetRequest.
inline constexpr int kRtk2MainFullResetRequest = 3;
inline constexpr int kRtk2MainAmbResetRequest = 9;
inline constexpr int kRtk2Aux1FullResetRequest = 12;
inline constexpr int kRtk2Aux1AmbResetRequest = 13;

// Longest time without an update before the filter is reset (s).
inline constexpr double kRtk2UpdateTimeout = 300.0;

// The work record of one measurement update; m = nrAmbStates rows (code rows,
// then phase rows).
struct Rtk2UpdateWork {
    std::int32_t m;
    Kel::Nav::KelMatrix H;  // nrStates x m, transposed
    Kel::Nav::KelVector y;
    Kel::Nav::KelVector mark;  // 1 for a double difference, +inf otherwise; later the D factor of R
    Kel::Nav::KelMatrix R;     // m x m, factorised in place
    int* skip;                 // m + 2 entries (array start), shared by R and residualU
    Kel::Nav::KelVector residuals;
    Kel::Nav::KelVector residualVarDiag;
    Kel::Nav::KelMatrix residualU;
    std::uint8_t* bothFixed;
    std::uint8_t* fixedOwn;
    std::uint8_t* wlFixed;
    Kel::Nav::KelVector wValue;
    Kel::Nav::KelVector mdbValue;
    Kel::Nav::KelVector wLimit;
    std::uint8_t* usable;
    std::uint8_t worstCode;  // SVID, 0xFF none
    std::uint8_t worstPhase;
    int* residualSkip;  // m + 2 entries: the rows of the residual estimate
    void* blocks[16];   // arena blocks in allocation order
    int nrBlocks;
};

// The compute entry of SOLTYPE 9 and 10 (slot signature of solTypeComputeTable).
std::int32_t rtk2ComputeEntry(int filterIdx, const SatNavStore* satNavData, PosFilterConfig* config,
                              double time, float interval, PosFilterAux* aux, PosFilterState* state,
                              PosFilterOutput* output, PosFilterWorkArea* work);

std::int32_t computePosition(int filterIdx, PosFilterConfig& config, double time, PosFilterAux& aux,
                             PosFilterState& pf, PosFilterOutput& output, PosFilterWorkArea& work);

// Set-up of the epoch: base change (station, position, or the correction-
// source type word, which the base-type setting of output.diffCorr may
// override), base position, time step (formed in double, stored as float),
// initialisation from the rover and the time-out reset. 0 or 8.
std::int32_t filterInit(int filterIdx, PosFilterConfig& config, PosFilterOutput& output, PosFilterState& pf,
                        RtkState& s, double time, float* dt, bool* predict, bool* baseOk);

// The vrs flag of the epoch; filterIdx 3 asserts "diffCorrBase is NULL"
// without an active base.
void computeVRSBase(int filterIdx, const PosFilterConfig& config, PosFilterState& pf, RtkState& s);

// The time update; false when kalmanPredict_udcov failed or a work block was
// refused.
bool predictionStep(Kel::Nav::KelMatrix* F, Kel::Nav::KelMatrix* P2, RtkState& s, double time, float absDt,
                    const PosFilterConfig& config, const PosFilterSolution& rover,
                    const PosFilterSolution& base, std::int32_t baseMode, const ExtSensorContext* sensor,
                    bool* sensorUsed);

// The measurement update. *ok becomes false when kalmanUpdate_udcov failed.
// Returns whether the measurement noise was computed afresh.
bool updateStep(Rtk2UpdateWork& w, PosFilterOutput& output, PosFilterState& pf, PosFilterAux& aux,
                double time, const PosFilterConfig& config, int filterIdx, RtkState& s, float dt,
                bool statesChanged, bool* updated, double* elapsed, bool* ok);

// Residuals (and with withVariances the diagonal of their covariance) of the
// update in w.
void rtk2ComputeResiduals(Rtk2UpdateWork& w, RtkState& s, PosFilterState& pf, int filterIdx,
                          bool withVariances);
void rtk2StoreResiduals(PosFilterState& pf, int filterIdx, const RtkState& s, const Kel::Nav::KelVector& v,
                        const Kel::Nav::KelVector& var);
void rtk2StoreInnovations(PosFilterState& pf, int filterIdx, const RtkState& s, const Kel::Nav::KelVector& y);
// Full covariance rebuilt into a work block: 3 x 3 position and velocity
// blocks (plain storage), the front-end-bias variances (nrFEBStates) and the
// whole diagonal into s.variance. False when the work block was refused.
bool rtk2ExtractCovariances(RtkState& s, Kel::Nav::KelMatrix* posCov, Kel::Nav::KelMatrix* velCov,
                            float* febVariance);
std::int32_t rtk2UpdateBaselineLength(RtkState& s, const PosFilterOutput& output);
// Per registry group the dual-frequency satellites and those with both
// ambiguities fixed (not the band reference).
void rtk2CountDualFreqSats(const RtkState& s, const PosFilterState& pf, int filterIdx,
                           std::int32_t dual[kRtkGroups], std::int32_t fixed[kRtkGroups]);
void rtk2RememberSat(RtkRecentSat* list, std::uint8_t svid, double time);
void rtk2RememberRaimSats(RtkState& s, const Rtk2UpdateWork& w, const PosFilterState& pf, int filterIdx,
                          bool codePass, bool phasePass, bool fixedEnough, double time);
// The relative motion of rover and base over dt into the position corrections.
void rtk2PredictPosition(RtkState& s, float dt, const PosFilterSolution& rover,
                         const PosFilterSolution& base);
void rtk2InitFromRover(RtkState& s, const PosFilterOutput& output, const PosFilterSolution& rover,
                       const RefSysRecord& refSys, double time);
double rtk2GetFilterClockOffset(const PosFilterOutput& output, const PosFilterState& pf, int filterIdx,
                                int constellation);

// Work record of one update from arena 0; false (nothing held) when refused.
bool rtk2AllocUpdateWork(const RtkState& s, Rtk2UpdateWork* w);
void rtk2FreeUpdateWork(Rtk2UpdateWork* w);
