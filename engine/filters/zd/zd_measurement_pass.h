// Steps of the zero-difference driver that work on the normal equations and
// the solution of one filter: the time-update wrapper, the reference
// position, the reset of the clock states, one measurement pass
// (a-posteriori residuals, w-tests and the removal of the worst outlier of
// each kind), the removal of one measurement from the normal equations and
// the pseudorange-correction (PRC) set of the base filter.
//
// Normal matrices are 1-based NavMatrix rows with the upper triangle in use;
// state numbering as in zd_measurement_update.h (255: no such state).
#pragma once

#include <cstdint>

#include "engine/filters/common/pos_filter_init.h"
#include "engine/filters/zd/zd_measurement_update.h"

struct BaseStation;

// Residual sums of a filter (FilterData::residualSums).
inline constexpr int kZdSumCode = 0;
inline constexpr int kZdSumCarrier = 1;
inline constexpr int kZdSumDoppler = 2;
inline constexpr int kZdSumTotal = 3;
// Status of a pass that has no redundancy left for a removal.
inline constexpr std::int32_t kZdStatusNoRedundancy = 6;

// Propagates the position block to the epoch: with boot the reference
// block's position, velocity, clock, drift and offsets unchanged; else the
// state prediction and, with KFinit, the covariance prediction.
void zdKF_timeUpdate(std::int32_t solType, PosFilterConfig* config, PosFilterSolution* solution,
                     std::uint32_t* outputWord, PosFilterWorkArea* work, std::uint8_t commonFlags);

// Copies an ECEF position and its geodetic form into the reference block.
void zdKF_setReferencePosition(const double xyz[3], const double llh[3], PosFilterReference* reference);

// With the configuration's clock-reset request set: frees the receiver
// clock, the offset and (SOLTYPE 5) the base clock states in N (row and
// column cleared, 1000 on the diagonal) and clears the request.
void zdKF_resetClockStates(NavMatrix normal, PosFilterSolution* solution, PosFilterConfig* config);

// Takes one code or Doppler measurement out of the normal equations (the
// weight 1 / its variance, its a-priori residual and its geometry row
// g[1..4]), out of the counts, redundancies and residual sums. With a
// measurement-set head a node with nothing left is unlinked and the usage
// recounted.
struct ZdOutlierTarget {
    bool code;
    bool doppler;
    int offsetIdx;    // 255 none
    int codeBiasIdx;  // 255 none
    int tropoIdx;     // 255 none
    double tropoMap;
};
void removeOutlier(const ZdOutlierTarget& target, NavMatrix normal, double* rhs, const double geometryRow[5],
                   PosFilterMeasEpoch* measEpoch, int filterIdx, FilterData* filterData, FilterMeas* meas,
                   double variance, double residualSums[4], FilterUsageCounters* counters,
                   std::int32_t redundancies[2], std::uint8_t* svidOut, FilterMeas** measHead);

// Inputs of one measurement pass.
struct ZdPassArgs {
    PosFilterConfig* config;
    std::uint8_t boot;
    std::int32_t restartCount;  // LSQ restarts made before this pass
    int filterIdx;
    PosFilterState* state;
    PosFilterSolution* solution;
    NavMatrix normal;  // a-priori normal equations of the set (reduced by removals)
    double* rhs;
    NavMatrix design;      // H of the rover
    NavMatrix covariance;  // P of the solution
    const double* dx;
    float interval;  // s
    // Carrier (PPP): the receiver's float-ambiguity records; the ambiguity
    // state of row r is ambOffset + r. Without records no carrier is tested.
    PppAmbiguitySet* ambiguities = nullptr;
    int ambOffset = kZdNoState;
};
// Diagonal an ambiguity reset leaves in N, and the carrier residual (m)
// below which a tested carrier is no outlier (the second with the PPP base
// fix in force).
inline constexpr double kZdAmbiguityResetDiagonal = 10000.0;
inline constexpr double kZdCarrierOutlierLimit = 0.15;
inline constexpr double kZdCarrierOutlierLimitBaseFix = 0.12;
struct ZdPassResult {
    std::int32_t kindsRemoved;  // 0..3: code, carrier, Doppler
    std::int32_t status;
    bool onlyDoppler;
    std::uint8_t worstSvid[3];  // code, carrier, Doppler; 255 none
};
// A carrier outlier is reset (its ambiguity freed in N, the carrier taken
// out of N and the right-hand side, the ambiguity record started again)
// unless its satellite's ambiguity is held by the supervision, which then
// gets the satellite's revise flag instead.
ZdPassResult zdKF_measurementUpdatePass(const ZdPassArgs& args);

// The PRC set of the active base from the base filter's solution: receiver
// clock bias (m) and per-constellation clock offsets (m).
void zdKF_computePRCset(int filterIdx, PosFilterState* state, const double clockOffsets[7], double clockBias);
