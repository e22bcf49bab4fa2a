// Trace lines and debug tables of the position filters: the epoch and
// position lines, the debug tables of the zero-difference driver and the QA
// ionosphere table.
//
// The debug tables and rtk2PrintQAIono compose their lines into a local
// buffer and emit nothing; they compose only while their trace record is
// enabled (level 4 in the mask, the module filters, the time window), so with
// the trace off a call costs one test. Nothing is taken from the heap.
#pragma once

#include <cstdint>

#include "engine/filters/common/filter_names.h"
#include "engine/filters/common/pos_filter_init.h"
#include "engine/filters/common/pos_filter_state.h"
#include "engine/filters/common/qa_filter_state.h"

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
