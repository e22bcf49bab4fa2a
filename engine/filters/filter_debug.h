// Display names and text helpers shared by the filter traces, and the debug
// tables of the zero-difference driver: the names of the filters, solution
// types, signals, constellations and RTK2 reset reasons (filter_debug_table.cpp),
// a bounded printf writer, searches over a filter's measurement list, the
// local east-north-up standard deviations of an RTK2 state, the epoch and
// position trace lines, and the debug tables.
//
// The debug tables and rtk2PrintQAIono compose their lines into a local
// buffer and emit nothing; they compose only while their trace record is
// enabled (level 4 in the mask, the module filters, the time window), so with
// the trace off a call costs one test. Nothing is taken from the heap; the
// standard deviations take their work space from arena 0 and give it back.
#pragma once

#include <cstdint>

#include "engine/filters/pos_filter_init.h"
#include "engine/filters/pos_filter_state.h"
#include "engine/filters/qa_filter_state.h"
#include "engine/filters/rtk_state.h"
#include "engine/runtime/kel_matrix.h"

// Reset reasons of the RTK2 filter.
enum ResetReason : std::int32_t {
    kResetReasonBaseStationChange = 0,
    kResetReasonLongFloat = 1,
    kResetReasonNormTestFailed = 2,
    kResetReasonRaimAfterFixing = 3,
    kResetReasonRaimAfterUpdate = 4,
    kResetReasonTimeout = 5,
    kResetReasonUserRequest = 6,
    kResetReasonOpenSky = 7,
    kResetReasonFebCalibration = 8,
    kResetReasonNewIonoMode = 9,
    kResetReasonStaircase = 10,
};

// ---------------------------------------------------------------------------
// Names (constant texts).

// "BASE ZD  " .. "AUX2 DD  " by filterIdx (9 characters), "??" otherwise.
const char* KFDBG_filterName(int filterIdx);
// By SOLTYPE; fallback selects "SBAS->SA" / "DGPS->SA" for 4 and 5, fixed
// (1) "PPPFixed" / "RTKFixed" for 6 and 9..11; "???" for an unknown SOLTYPE.
const char* KFDBG_solTypeName(int solType, int fallback, int fixed);
// 7 characters by signal type; any other type asserts "signal not
// supported" and gives "invalid".
const char* rtk2UtilsGetSignalName(int signalType);
// "GPS", "GAL", "SBAS", "GLO", "BDS", "QZSS" by constellation code, else "".
const char* rtk2UtilsGetSatSystemName(int constellation);
// The text of a ResetReason; "" for another code.
const char* rtk2UtilsGetResetReasonText(int reason);

// ---------------------------------------------------------------------------
// Helpers.

// Formats at *cursor with at most *room bytes (terminator included), then
// advances *cursor and reduces *room by the length written. When the text
// does not fit, *cursor stops at the end of the room and *room becomes 0; a
// formatting error moves nothing. Returns the length the text needed (-1 on
// a formatting error).
int rtk2UtilsPrintf(char** cursor, int* room, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Searches over a measurement list linked by next; null when none.
FilterMeas* rtk2UtilsFindMeas(FilterMeas* list, std::uint8_t svid, std::int32_t signalType);
FilterMeas* rtk2UtilsFindSatMeas(FilterMeas* list, std::uint8_t svid);
FilterMeas* rtk2UtilsNextSatMeas(FilterMeas* node);
// True when exactly one node has the SVID.
bool rtk2UtilsIsSingleMeasSat(FilterMeas* list, std::uint8_t svid);

// stdDevs (nrStates doubles) = sqrt(P_ii) of the state's covariance, the
// three position and three velocity entries replaced by the square roots of
// the diagonal of R P R^T (R: ECEF to east-north-up at the rover's latitude
// and longitude); position and velocity (3 floats each) = R times the
// position and velocity state values. Work space from arena 0 (n x n floats
// and the covariance's own); when it is refused, the assertion "NULL
// pointer" and nothing is written.
void rtk2UtilsGetLocalStdDevs(const RtkState& state, Kel::Nav::KelVector* position,
                              Kel::Nav::KelVector* velocity, double* stdDevs);

// ---------------------------------------------------------------------------
// Epoch and position lines (module "KalmanFilt_Print", level 4).

// "INIT:     <filter> <time> Int=<interval> TOW<ms of week>".
void KFDBG_printInit(int filterIdx, double time, double interval);
// The position of solutions[filterIdx], or its error code; the satellite
// count from state's FilterData of the filter.
void KFDBG_printPosition(int filterIdx, const PosFilterSolution* solutions, const PosFilterState& state);

// The driver's pair of correction records behind the correction-age column.
struct KfdbgCorrectionPair {
    float glonassAgeS;       // first record: its 32-bit value, s
    std::uint32_t gpsAgeMs;  // second record: its first 32-bit time value, ms
};
// 0 without records; else the GPS term when the filter uses GPS satellites
// plus 1000 x the GLONASS term when it uses GLONASS satellites (ms).
double KFDBG_correctionAgeMs(const FilterData& filter, const KfdbgCorrectionPair* records);

// ---------------------------------------------------------------------------
// Debug tables of the zero-difference driver. Each takes the columns of its
// lines, in the order the lines print them.

// One observable of a residual row: used and rejected flags, residual and
// its standard deviation, a flag, w-test statistic and MDB.
struct KfdbgResidualObs {
    std::int32_t used;
    std::int32_t rejected;
    double residual;
    double sigma;
    std::int32_t flag;
    double w;
    double mdb;
};
struct KfdbgResidualRow {
    std::int32_t receiver;  // 0 rover; a ZD row of another receiver prints "RES<receiver>"
    std::int32_t svid;
    std::int32_t signal;
    std::int32_t source;
    std::int32_t index;
    std::int32_t nrObs;  // observables in obs (at most 3: code, Doppler, carrier)
    KfdbgResidualObs obs[3];
    double gpsSeconds;
    double elevation;      // deg
    double correctionAge;  // s
};
struct KfdbgResidualFooter {
    double thresholdI;
    double thresholdII;
    double rmsCode;     // m
    double rmsDoppler;  // cm/s
    double rmsCarrier;  // cycles
};
void KFDBG_printResiduals(bool doubleDifference, double wthI, const KfdbgResidualRow* rows, int count,
                          const KfdbgResidualFooter& footer);

struct KfdbgCorrectionRow {
    std::int32_t svid, signal, iode;
    double clock[5];
    std::int32_t ionoModel, ionoValid;
    double terms[12];  // iono, tropo and PRC columns
    std::int32_t count;
};
struct KfdbgAprioriObs {
    std::int32_t used;
    double residual;
    double sigma;
};
struct KfdbgAprioriRow {
    std::int32_t svid, signal, index;
    KfdbgAprioriObs code, doppler, carrier;
};
void KFDBG_printCorrections(int iteration, int filterIdx, const KfdbgCorrectionRow* rows, int count,
                            const KfdbgAprioriRow* apriori, int aprioriCount);

struct KfdbgTestStatistics {
    double omValue;
    double omThreshold;
    std::int32_t omPass;
    double relPos[3];  // E, N, U, m
    double relVel[3];  // m/s
};
void KFDBG_printTestStatistics(const KfdbgTestStatistics& stats);

struct KfdbgPreprocessCounts {
    std::int32_t code, doppler, carrier, gps, gal, glo, cmp, geo, nrMeas;
};
struct KfdbgPreprocessRow {
    std::int32_t ints[6];  // SVID, flags, signal, ephemeris and index columns
    double values[12];     // elevation, azimuth, range, position, clock, rate columns
};
struct KfdbgDop {
    double pos[4];  // PDOP, HDOP, VDOP, TDOP
    double vel[4];
};
void KFDBG_printPreprocess(int iteration, const KfdbgPreprocessCounts& counts, const KfdbgPreprocessRow* rows,
                           int count, const KfdbgDop& dop);

// A state-correction row: correction, standard deviation, three correlation
// factors of the position part and of the velocity part, and the velocity
// part's flag.
struct KfdbgStateCorrectionRow {
    double dx, std;
    double corr[3];
    double dv, stdV;
    double corrV[3];
    std::int32_t flag;
};
struct KfdbgIndexedCorrection {
    std::int32_t index;
    double value, std;
};
struct KfdbgStateCorrection {
    std::int32_t iteration;
    bool doubleDifference;
    KfdbgStateCorrectionRow rows[4];  // dE, dN, dU, dBias
    const KfdbgIndexedCorrection* sysOffsets;
    int nrSysOffsets;
    const KfdbgIndexedCorrection* baseBiases;
    int nrBaseBiases;
    const KfdbgIndexedCorrection* ambiguities;
    int nrAmbiguities;
};
void KFDBG_printStateCorrection(const KfdbgStateCorrection& sc);

struct KfdbgEpochHeader {
    double tow, gpsSeconds, interval;
    std::int32_t app, kfInit, boot;
    double pos[3], posStd[3];  // extrapolated lat, lon (deg), alt (m)
    double vel[3], velStd[3];  // e, n, u
    double clockBias, clockBiasStd, clockDrift, clockDriftStd;
    double ztd, ztdStd;
    double dgpsClockBias, dgpsDeltaBias;
    double baseline[3], relVel[3], baselineLength;
};
void KFDBG_printEpochHeader(const KfdbgEpochHeader& h);

// The QA ionosphere table (module "rtk2printfilter", submodule "qaiono") of
// the entries whose two continuity bytes are set.
void rtk2PrintQAIono(const QAFilterState& qa, std::uint32_t towMs);

// Test only: lines composed by the tables and rtk2PrintQAIono since start.
long KFDBG_composedLinesForTests();
