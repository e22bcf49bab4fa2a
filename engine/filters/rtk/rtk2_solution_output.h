// Solution output and residual tests of an RTK2 filter: the solution record
// prepared at the start of an epoch and filled at its end, the marks of the
// measurements with fixed ambiguities, the overall-model test and the w-test
// of the post-fit residuals with the exclusion of one code and one carrier
// measurement (RAIM).
//
// Residual layout: the nrAmbStates rows of the RTK2 measurement vector, code
// rows first (rtkStateGetAmbVecIndex1), then carrier rows
// (rtkStateGetAmbVecIndex2). The used rows are those of the residual
// estimate's backward skip vector.
//
// Work space comes from arena 0 and is released in reverse order before each
// operation returns.
#pragma once

#include <cstdint>

#include "engine/filters/common/pos_filter_config.h"
#include "engine/filters/common/pos_filter_init.h"
#include "engine/filters/common/pos_filter_state.h"
#include "engine/filters/common/rtk_state.h"
#include "engine/runtime/kel_kalman.h"
#include "engine/runtime/kel_matrix.h"

// Variances below this give a w value of 0.
inline constexpr double kRtk2WTestMinVariance = 1.4e-45;
// Code limit factor of the G2 filter.
inline constexpr double kRtk2G2CodeLimitFactor = 1.2;
// Overall-model limit factor and the least degree-of-freedom count.
inline constexpr double kRtk2OmLimitFactor = 1.2;
inline constexpr int kRtk2OmMinDegreesOfFreedom = 8;
// A rejected carrier residual below this (m) may be kept.
inline constexpr float kRtk2PhaseKeepResidual = 0.1f;

// Residuals of one update and the work of their tests; every array has
// nrAmbStates entries.
struct Rtk2ResidualSet {
    // value: residuals; DQ: diagonal of their covariance; UQ: unit upper
    // factor of that covariance; skipBack: the used rows.
    Kel::Nav::Estimate residual;
    std::uint8_t* bothFixed;  // both ambiguities of the satellite fixed
    std::uint8_t* fixedOwn;   // the row's own ambiguity fixed (carrier rows)
    std::uint8_t* wlFixed;    // the satellite's wide-lane fixed (carrier rows)
    Kel::Nav::KelVector wValue;
    Kel::Nav::KelVector mdbValue;
    Kel::Nav::KelVector wLimit;
    std::uint8_t* usable;       // 0: rejected
    std::uint8_t excludedCode;  // SVID, 0xFF none
    std::uint8_t excludedPhase;
};

// Start of an epoch: the rover velocity (ECEF) into state, the ambiguity
// status of the filter's antenna cleared, the solution's header, times,
// integrity and reference entries reset, and the base identity and moving-base
// flag. filterIdx 10 raises "out of bounds: ambiguitySet[ANT_AUX2]" and
// writes nothing.
void fillPositionDataBeginningOfEpoch(RtkState& state, const PosFilterState& pf, int filterIdx,
                                      PosFilterOutput& output, PosFilterAux& aux,
                                      const PosFilterConfig& config, double epochTime, float interval,
                                      std::int32_t status);

// End of an epoch: reference entries, ambiguity status, solution mode,
// position, baseline, relative velocity and the scaled east/north/up
// covariance (posCov, velCov: 3 x 3, ECEF) into the filter's solution.
// Returns the covariance scale factor.
float fillPositionData(const RtkState& state, const PosFilterState& pf, int filterIdx,
                       PosFilterOutput& output, const Kel::Nav::KelMatrix* posCov,
                       const Kel::Nav::KelMatrix* velCov, AmbiguitySetRecord* ambiguitySet);

// DOP of the filter's measurement set through genKF_computeFilterDOP (the
// work's normal matrix as the geometry matrix) into the solution's DOP
// blocks and its position and velocity dimension words. Returns the status
// of that computation: 0, or 3 for an invalid DOP or HDOP^2 or VDOP^2 above
// 225, 1 with fewer than four satellites; 3 for a bad filterIdx.
std::int32_t computeRtkDOP(int filterIdx, PosFilterOutput& output, PosFilterState& pf,
                           PosFilterWorkArea& work);

// The three mark vectors (nrAmbStates bytes each) from the fixed flags of the
// dual-signal satellites of the filter's measurement list.
void markFixedMeasurements(const PosFilterState& pf, int filterIdx, const RtkState& state,
                           std::uint8_t* bothFixed, std::uint8_t* fixedOwn, std::uint8_t* wlFixed);

// Overall-model test of the rows with a fixed own or wide-lane ambiguity:
// value T / k and limit chi2(probability, k) * 1.2 * scale / k; true when the
// limit exceeds the value. Fewer than 8 degrees of freedom (rounded down to
// even), or no fixed row: value 0, limit 0, pass. Without work space: the
// assertion "out of memory", value 0, limit 0, fail.
bool estimateOMTest(const Kel::Nav::Estimate& residual, const std::uint8_t* bothFixed,
                    const std::uint8_t* fixedOwn, const std::uint8_t* wlFixed, double probability,
                    float scale, float* value, float* limit);

// estimateOMTest with the configured probability into the filter's integrity
// block; with the solution's test-enable byte 0 the pass flag is 1 and the
// result true.
bool runOverallModelTest(const Rtk2ResidualSet& set, const PosFilterConfig& config, PosFilterOutput& output,
                         int filterIdx, float scale);

// w-test of the used residuals (walked from the last): code limit k (LIGHT)
// or 1.2 k (G2), carrier limit k. Rejects the worst carrier residual with a
// fixed own ambiguity and the worst GPS or GLONASS code residual of a
// satellite not fixed on both signals (without keep, every such code
// candidate). False when anything was rejected; worst indices -1 when none.
bool estimateWTest(const RtkState& state, const Kel::Nav::Estimate& residual, int nrCode,
                   const std::uint8_t* bothFixed, const std::uint8_t* fixedOwn, double k, double second,
                   Kel::Nav::KelVector* wValue, Kel::Nav::KelVector* mdbValue, Kel::Nav::KelVector* wLimit,
                   std::uint8_t* usable, bool keep, float* phaseLimit, int* worstCode, int* worstPhase);

// The w-test with the configuration's constants, the excluded satellites,
// the cancellation of small carrier rejections, and the outcome copied into
// the filter's measurement nodes. With the solution's test-enable byte 0 both
// passes are 1 and the result true.
bool runRaim(Rtk2ResidualSet& set, const RtkState& state, const PosFilterConfig& config,
             const PosFilterOutput& output, PosFilterState& pf, int filterIdx, bool keep, int repetition,
             std::uint8_t baseFixActive, bool* phasePass, bool* codePass);
