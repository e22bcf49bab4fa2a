// Rover error computation of the PPP filter (SOLTYPE 6): the satellite
// clocks from the precise corrections (made continuous with the broadcast
// clock) or, in broadcast-PPP mode, from the broadcast ephemeris kept
// continuous across IODE changes; the ionosphere-free code and carrier and
// the Doppler residuals with an estimated zenith troposphere (RTCA DO-229
// A.4.2.4 mapping); the PPP variances; and the normal equations with one
// ambiguity column per row and the troposphere column.
//
// The PPP satellite number of a measurement is its SVID when that lies in
// 1..67 (GPS 1-32, GLONASS 38-67), else it has none.
#pragma once

#include <cstdint>

#include "engine/filters/common/pos_filter_init.h"
#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/nav_matrix.h"

struct RTCMVEntry;
struct SatNavStore;

// GPS time of 28 November 2013 (s): the GPS code switches to the mean
// precise clock.
inline constexpr double kPppSwitchTime = 1069632000.0;
// Clock kinds of the precise corrections.
inline constexpr std::int32_t kPppClockWithIod = 2;
inline constexpr std::int32_t kPppClockGps = 3;
inline constexpr std::int32_t kPppClockGlonass = 4;
// Rows of one epoch: states 1-8, the troposphere at 9 and one ambiguity per
// row within the 35 work states (H has the rows of the other rovers).
inline constexpr int kPppTropoState = 9;
inline constexpr int kPppMaxRows = kPosFilterWorkStates - kPppTropoState;

// PPP satellite number of an SVID, -1 when none.
int PPPRover_satelliteNumber(int svid);

// DO-229 troposphere mapping 1.001 / sqrt(s^2 + 0.002001) at the sine s of
// the elevation.
double PPPRover_mapping(double sinElevation);

// Wrap period (m) of a clock kind: 65.535 (3), 262.143 (4), else 2.
double PPPRover_clockPeriod(std::int32_t kind);

// The folded clock value v placed in the period of the broadcast clock x
// (y = floor(x / P) P + v, moved by one period when it lies more than half
// a period from x); returns the continuous offset y - x.
double PPPRover_foldedClockOffset(double broadcastClock, double value, std::int32_t kind);

// Moves a carrier residual that a re-anchored clock of kind 3 (4) shifted
// by one period (63..67 m, 259..265 m either way) back by that period and
// the period into the ambiguity offset. True when it moved.
bool PPPRover_unwrapPhaseResidual(std::int32_t kind, double* residual, double* ambOffset);

// Makes the continuous offset of a precise entry for the ephemeris of
// issue iode: kinds 3 and 4 from the broadcast clock at the reference time
// plus the time offset (kind 3 with the orbit's relativistic clock term);
// kind 2 is already a correction to the broadcast clock of its issue and
// takes clockCorrectionWithIod. Another kind raises "UNSUPPORTED PPP CLOCK
// %d" and leaves the entry. Returns true when kind 3 or 4 re-anchored.
bool PPPRover_updateContinuousOffset(SVID svid, const EphSet* ephSet, std::int32_t sigType,
                                     RTCMVEntry* entry);

// What the PPP variances depend on besides the model variances.
struct PppVarianceTerms {
    bool gps;
    bool glonass;
    bool preciseMode;    // not broadcast-PPP
    bool preciseRecord;  // a precise entry exists
    std::int32_t clockKind;
    bool sbasFlag;
    bool isbFlag;
    bool groupDelayFlag;
    bool biasTableFlag;
    bool sbasAiding;       // switch on and MAIN ZD at SOLTYPE 4
    double mainZdCodeVar;  // the MAIN ZD code variance of the satellite; -2e10 unknown
    bool clockModel9;
    double time;        // s
    double txTime;      // s, transmission
    double refTime;     // s, of the precise clock
    double secondTime;  // s; -2e10 unknown
    double elevation;   // rad
    double wavelength;  // m, of the carrier
    float interval;     // s
};

// Scales the model variances (code, carrier; m^2) of a measurement for PPP.
void PPPRover_scaleVariances(const PppVarianceTerms& t, double* codeVar, double* phaseVar);

// The roverErrorTable entry of SOLTYPE 6: residuals, variances and the normal
// equations of every measurement of the set; at most kPppMaxRows rows (the
// surplus nodes are removed with an assertion). Returns 0, or the status of
// the solution dimension (with *nrRows 0).
std::int32_t PosKF_determineErrorComputeResPPPRover(
    int filterIdx, std::uint8_t boot, const SatNavStore* satNavData, PosFilterConfig* config,
    PosFilterAux* aux, FilterData* filterData, PosFilterMeasEpoch* measEpochs, SatFilterData* satFilterData,
    CorrSourceRef* bases, PosFilterReference* reference, PosFilterSolution* position,
    PosFilterSolution* baseFix, NavMatrix design, std::int32_t unused1, std::int32_t unused2,
    std::int32_t* nrRows, NavMatrix normal, double* rhs, PosFilterState* state, PosFilterWorkArea* work,
    PosFilterSolution* solution, std::int32_t unused3);
