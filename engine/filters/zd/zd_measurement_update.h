// Measurement update of the zero-difference filters in information form:
// accumulation of the normal equations N dx = b from the code, carrier and
// Doppler residuals of each used measurement, down-weighting of Doppler,
// the constraints added to N before the solve, the solve with the a-priori
// information of the predicted state, the application of the correction to
// the solution, the covariance output, and the a-posteriori residuals with
// their w-test, minimal detectable bias and external reliability (Baarda's
// reliability theory; Teunissen, Testing theory, 2006).
//
// Matrices are 1-based NavMatrix rows in double precision. Only the upper
// triangle of N and P (column index >= row index) is written and read.
// State numbering: 1-3 east/north/up position, 4 receiver clock, 5-7
// east/north/up velocity, 8 clock drift, further states by index; an index
// of 255 (kZdNoState) means the state is absent.
#pragma once

#include <cstdint>

#include "engine/filters/common/pos_filter_config.h"
#include "engine/filters/common/pos_filter_init.h"
#include "engine/filters/common/pos_filter_state.h"
#include "engine/runtime/nav_matrix.h"

inline constexpr int kZdNoState = 255;
inline constexpr double kZdConstraintWeight = 4000000.0;  // diagonal of a constrained state

// ---- Accumulation ----------------------------------------------------------

// Standalone, SBAS and DGPS accumulation of node row r: the code residual
// (weight 1 / codeVar) on states 1-4, clockIdx and baseIdx, the Doppler
// residual (weight 1 / dopplerVar) on states 5-8. Writes the code row of H.
void MeasUp_addCodeDopplerObservation(const double los[3], double codeVar, double dopplerVar, bool codeUsed,
                                      bool dopplerUsed, int clockIdx, int baseIdx, const FilterMeas& meas,
                                      NavMatrix N, double* b, NavMatrix H, int r);

// PPP accumulation of node row r: code, carrier and Doppler, with the
// troposphere column tropoIdx (coefficient tropoMap for code and carrier)
// and the carrier's own ambiguity column ambIdx + r (coefficient 1, entries
// assigned since the column belongs to this row alone).
void MeasUp_addPPPObservation(const double los[3], double tropoMap, double codeVar, double phaseVar,
                              double dopplerVar, bool codeUsed, bool phaseUsed, bool dopplerUsed,
                              int clockIdx, int tropoIdx, int ambIdx, const FilterMeas& meas, NavMatrix N,
                              double* b, NavMatrix H, int r);

// Changes the weight of an accumulated Doppler measurement from 1/dopplerVar
// to 1/(dopplerVar * factor).
void MeasUp_deweightDoppler(const double los[3], double dopplerVar, double factor, bool dopplerUsed,
                            const FilterMeas& meas, NavMatrix N, double* b);

// ---- Constraints -----------------------------------------------------------

// Adds 1e-6 to the diagonal of states 5-8.
void MeasUp_regulariseVelocityDrift(NavMatrix N);
// Adds 4e6 to the diagonal of the receiver clock.
void MeasUp_constrainReceiverClock(NavMatrix N);
// dims: position and velocity dimension words; a 2 pins the up component.
void MeasUp_applySolutionDimensions(const std::int32_t dims[2], NavMatrix N);
// SOLTYPE 0 and 2: adds 4e6 to the diagonal of states 1-3 and 5-7.
void MeasUp_constrainFixedPosition(int solType, NavMatrix N);
// Pins the offset state of constellation c when the time reference is 0 or
// 1 and is not c.
void MeasUp_constrainSystemOffset(int timeRef, int c, int offsetIdx, NavMatrix N);

// ---- Solution ----------------------------------------------------------------

// Solves (N + Pminus^-1) dx = b for n states (the prior only while *kfInit
// is set). work (n x n) receives the factors of Pminus, which stays intact;
// N is overwritten by its factors. On success P holds the covariance of the
// solution (upper triangle) and the result is true. A singular Pminus clears
// *kfInit and solves without it; a singular N clears *kfInit, zeroes dx and
// returns false.
bool MeasUp_estimateStateCorrection(std::uint8_t* kfInit, NavMatrix N, NavMatrix Pminus, NavMatrix work,
                                    const double* b, int n, NavMatrix P, double* dx);

// Applies dx to the solution (the correction is subtracted from the state)
// and, for SOLTYPE 8 and below, fills the covariance output from P and the
// least-squares geodetic covariance G. flag is the driver's PPP flag of the
// troposphere and covariance scaling. A correction of more than 100 km
// horizontally together with more than 1 km vertically is a divergence
// while KFinit is set: nothing is applied, KFinit is cleared and the result
// is false. The result is true otherwise.
bool MeasUp_applyStateCorrection(int solType, PosFilterSolution* solution, double* dx, NavMatrix P,
                                 NavMatrix G, bool flag);

// ---- Covariance output -----------------------------------------------------------

// Mean age of corrections, the state blocks, their scaled copy, the offsets
// and the troposphere.
void MeasUp_fillSolutionCovariance(int solType, PosFilterSolution* solution, NavMatrix P, NavMatrix G,
                                   bool flag);
// The unscaled blocks of states 1-3, the clock and 5-8 from P (the stored
// covariance of the update), and the second position-clock block from P
// (SOLTYPE 6) or G.
void MeasUp_copyStateCovariance(int solType, PosFilterSolution* solution, NavMatrix P, NavMatrix G);
// Scales the second position-clock block by the factor of the SOLTYPE and
// stores the product of the factors.
void MeasUp_scaleSolutionCovariance(int solType, PosFilterSolution* solution, bool flag);
// Covariances of each existing constellation offset with states 1-8, the
// troposphere and the offsets.
void MeasUp_copySystemOffsetCovariance(PosFilterSolution* solution, NavMatrix P);

// ---- Statistics ----------------------------------------------------------------

// Inputs of one a-posteriori residual. The included states are idx+1..idx+3
// (coefficients H[row][1..3]), idx+4 with H[row][4] while extraIdx2 is
// absent, extraIdx and extraIdx2 with their H entries, and the ambiguity
// row + ambOffset with coefficient 1 (each kZdNoState when absent).
struct MeasUpAPostInput {
    int solType;
    const double* dx;
    NavMatrix H;
    int row;
    NavMatrix P;   // covariance of the solution
    NavMatrix P0;  // covariance the reliability of idx 0 reads
    int idx;
    int extraIdx;
    int extraIdx2;
    int ambOffset;
    double time;  // GPS s
    int prn;      // PPP satellite number of the code-bias statistics
    bool isCode;
};

// Computes the a-posteriori residual, its variance, w-test, MDB and (for
// code) the external reliability; adds to sumSq and sumWeighted. stats->var
// holds the a-priori variance on entry. *statsSkipped is 0 when the PPP
// code-bias statistics were taken, 1 when not. Returns true when the w-test
// rejects the measurement.
bool MeasUp_computeAPostResZD(const MeasUpAPostInput& in, const PosFilterConfig& config, float reliability[3],
                              const MeasResidual& res, MeasPostStats* stats, double* sumSq,
                              double* sumWeighted, PosFilterState* posState, std::uint8_t* statsSkipped);

// Raises each component of reliability to the absolute effect of the MDB on
// the east, north and up states idx+1..idx+3 of covariance P (-2e10 where the
// covariance diagonal is below 1e-6).
void computeExtReliabilityLevel(NavMatrix H, int row, int idx, NavMatrix P, double mdb, double sigma2,
                                float reliability[3]);

// Scale factor of a DGPS position covariance from the mean age of the
// corrections (s), the number of stations used, the reference block's epoch
// counter and the base-fix record of the solution.
double DGPSRover_ageWeightFactor(double age, int nrStations, std::int32_t epochCounter,
                                 const PosFilterSolution& solution);
