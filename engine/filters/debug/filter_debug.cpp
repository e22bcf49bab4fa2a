// Filter trace lines: the epoch and position lines and the composed (never
// emitted) debug tables.
#include "engine/filters/debug/filter_debug.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>

#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/gnss_time.h"
#include "engine/runtime/trace.h"

using namespace Kel::Nav;

static dbg_module_t s_dbgPrint = {"KalmanFilt_Print", "KalmanFilt_Print", -1};
static dbg_module_t s_dbgQaIono = {"rtk2printfilter", "qaiono", -1};

namespace {

constexpr int kTableBufferChars = 4000;
constexpr int kQaLineChars = 120;

long s_composedLines = 0;

// Whether lines of the record at level 4 would reach the trace.
bool traceOn(dbg_module_t& rec) {
    return (g_dbgLevelMask & KEL_LEVEL_DETAIL0) != 0 && dbg_ResolveModule(rec) == 1 && inTimeWindow() != 0;
}

// A local line buffer the tables compose into, one line at a time.
template <int N>
struct LineBuffer {
    char text[N];
    char* cursor;
    int room;

    LineBuffer() { newLine(); }
    void newLine() {
        text[0] = '\0';
        cursor = text;
        room = N;
    }
    // The line is complete: counted, then dropped.
    void done() {
        ++s_composedLines;
        newLine();
    }
};
using TableLine = LineBuffer<kTableBufferChars>;

// Milliseconds of the week of a time in seconds; 0 for a time that has no
// unsigned 64-bit millisecond count.
unsigned towMs(double seconds) {
    const double ms = seconds * 1000.0;
    if (!(ms >= 0.0 && ms < 1.8e19)) return 0;
    return static_cast<unsigned>(static_cast<std::uint64_t>(ms) % GnssTime::kMillisecondsPerWeek);
}

bool isGpsSvid(int svid) { return svid >= kSvidGps.first && svid <= kSvidGps.last; }
bool isGlonassSvid(int svid) { return svid >= kSvidGlonass.first && svid <= kSvidGlonass.last; }

}  // namespace

long KFDBG_composedLinesForTests() { return s_composedLines; }

// ---------------------------------------------------------------------------
// Epoch and position lines

void KFDBG_printInit(int filterIdx, double time, double interval) {
    if (!traceOn(s_dbgPrint)) return;
    KEL_TRACE(s_dbgPrint, KEL_LEVEL_DETAIL0, "INIT:     %s %14.3f Int=%.3f TOW%u",
              KFDBG_filterName(filterIdx), time, interval, towMs(time));
}

void KFDBG_printPosition(int filterIdx, const PosFilterSolution* solutions, const PosFilterState& state) {
    if (filterIdx < 0 || filterIdx >= kPosFilterFilterCount || !traceOn(s_dbgPrint)) return;
    const PosFilterSolution& s = solutions[filterIdx];
    // The zero-difference solution record has no fixed byte.
    const char* solType = KFDBG_solTypeName(s.solType, s.fallbackToSA, 0);
    if (s.status != 0) {
        KEL_TRACE(s_dbgPrint, KEL_LEVEL_DETAIL0, "POSITION: %s %14.3f %s ERR%d", KFDBG_filterName(filterIdx),
                  s.time, solType, s.status);
        return;
    }
    KEL_TRACE(s_dbgPrint, KEL_LEVEL_DETAIL0, "POSITION: %s %14.3f %s %02usats lat=%.9f lon=%.9f alt=%.4f",
              KFDBG_filterName(filterIdx), s.time, solType,
              static_cast<unsigned>(state.filterData[filterIdx].usage.nrSats), s.llh[0] * kRadiansToDegrees,
              s.llh[1] * kRadiansToDegrees, s.llh[2]);
}

double KFDBG_correctionAgeMs(const FilterData& filter, const KfdbgCorrectionPair* records) {
    if (records == nullptr) return 0.0;
    double age = 0.0;
    if (filter.usage.satsPerConst[CONSTELLATION_GPS] > 0) age += records->gpsAgeMs;
    if (filter.usage.satsPerConst[CONSTELLATION_GLONASS] > 0) age += 1000.0 * records->glonassAgeS;
    return age;
}

// ---------------------------------------------------------------------------
// Debug tables

void KFDBG_printResiduals(bool doubleDifference, double wthI, const KfdbgResidualRow* rows, int count,
                          const KfdbgResidualFooter& footer) {
    if (!traceOn(s_dbgPrint)) return;
    TableLine l;
    if (doubleDifference) {
        rtk2UtilsPrintf(&l.cursor, &l.room,
                        "A posteriori residuals DD______Code [m]_________________________________  "
                        "______Carrier [cycles]_(WthI %+6.4f)_____",
                        wthI);
    } else {
        rtk2UtilsPrintf(&l.cursor, &l.room, "%s",
                        "A posteriori residuals ZD______Code [m]_______________________________  "
                        "______Doppler [cm/s]_____________________________ ________Carrier________");
    }
    l.done();
    for (int i = 0; i < count; ++i) {
        const KfdbgResidualRow& r = rows[i];
        if (doubleDifference)
            rtk2UtilsPrintf(&l.cursor, &l.room, "DDRES %3d %2d %2d   %4d", r.svid, r.signal, r.source,
                            r.index);
        else if (r.receiver == 0)
            rtk2UtilsPrintf(&l.cursor, &l.room, "RES %3d %2d %2d   %4d", r.svid, r.signal, r.source, r.index);
        else
            rtk2UtilsPrintf(&l.cursor, &l.room, "RES%d %3d %2d %2d   %4d", r.receiver, r.svid, r.signal,
                            r.source, r.index);
        for (int k = 0; k < std::clamp(r.nrObs, 0, 3); ++k) {
            const KfdbgResidualObs& o = r.obs[k];
            rtk2UtilsPrintf(&l.cursor, &l.room, " %d %d %+12.4f %+10.4f %d %+10.3f %+8.2f", o.used,
                            o.rejected, o.residual, o.sigma, o.flag, o.w, o.mdb);
        }
        rtk2UtilsPrintf(&l.cursor, &l.room, " %12.2f %+7.3f %+6.3f", r.gpsSeconds, r.elevation,
                        r.correctionAge);
        l.done();
    }
    rtk2UtilsPrintf(
        &l.cursor, &l.room,
        " Thres I %8.4f II %8.4f  | sqrt(ete/n-m) : code %+8.4f [m] doppler %+8.4f [cm/s] carrier %+8.4f "
        "[cycles]",
        footer.thresholdI, footer.thresholdII, footer.rmsCode, footer.rmsDoppler, footer.rmsCarrier);
    l.done();
}

void KFDBG_printCorrections(int iteration, int filterIdx, const KfdbgCorrectionRow* rows, int count,
                            const KfdbgAprioriRow* apriori, int aprioriCount) {
    if (!traceOn(s_dbgPrint)) return;
    TableLine l;
    rtk2UtilsPrintf(&l.cursor, &l.room,
                    "Corrections (iter %d) (flt %d)__________Clock_______________________________ "
                    "_________Iono_________ _________Tropo______________ ________PRC",
                    iteration, filterIdx);
    l.done();
    for (int i = 0; i < count; ++i) {
        const KfdbgCorrectionRow& r = rows[i];
        const double* t = r.terms;
        rtk2UtilsPrintf(
            &l.cursor, &l.room,
            "%3d %2d %6d %+8.4f %+7.4f %+12.4f %+8.6f %+8.4f %d %d %+8.4f %+6.3f %+8.4f %+10.6f %+8.3f "
            "%+7.3f  %+7.3f %6.2f %+7.3f %+7.3f %+7.3f %+7.3f %4d",
            r.svid, r.signal, r.iode, r.clock[0], r.clock[1], r.clock[2], r.clock[3], r.clock[4], r.ionoModel,
            r.ionoValid, t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9], t[10], t[11], r.count);
        l.done();
    }
    rtk2UtilsPrintf(&l.cursor, &l.room, "%s",
                    "A priori residuals _____Code_[m]_________ ___________Doppler_[cm/s]__ "
                    "________Carrier____________");
    l.done();
    for (int i = 0; i < aprioriCount; ++i) {
        const KfdbgAprioriRow& r = apriori[i];
        rtk2UtilsPrintf(
            &l.cursor, &l.room, "%3d %2d   %4d %d %+14.4f %+10.4f %d %+14.4f %+10.4f %d %+14.4f %+10.4f",
            r.svid, r.signal, r.index, r.code.used, r.code.residual, r.code.sigma, r.doppler.used,
            r.doppler.residual, r.doppler.sigma, r.carrier.used, r.carrier.residual, r.carrier.sigma);
        l.done();
    }
}

void KFDBG_printTestStatistics(const KfdbgTestStatistics& s) {
    if (!traceOn(s_dbgPrint)) return;
    TableLine l;
    rtk2UtilsPrintf(&l.cursor, &l.room, "%s",
                    "Test statistics -------------------------------------------------");
    l.done();
    rtk2UtilsPrintf(&l.cursor, &l.room, "OM value %+12.4f  OM_thres %+12.4f OM_pass %d", s.omValue,
                    s.omThreshold, s.omPass);
    l.done();
    rtk2UtilsPrintf(&l.cursor, &l.room, "Rel Level Pos  E %+12.4f\t N %+12.4f\t U %+12.4f [m]", s.relPos[0],
                    s.relPos[1], s.relPos[2]);
    l.done();
    rtk2UtilsPrintf(&l.cursor, &l.room, "          Vel  E %+12.4f\t N %+12.4f\t U %+12.4f [m/s]", s.relVel[0],
                    s.relVel[1], s.relVel[2]);
    l.done();
}

void KFDBG_printPreprocess(int iteration, const KfdbgPreprocessCounts& c, const KfdbgPreprocessRow* rows,
                           int count, const KfdbgDop& dop) {
    if (!traceOn(s_dbgPrint)) return;
    TableLine l;
    rtk2UtilsPrintf(
        &l.cursor, &l.room,
        "Preprocess (iter %d)-- NR Code %2d -- Doppler %2d -- Carrier %2d -- GPS %2d -- GAL %2d -- GLO %d "
        "-- CMP %2d -- GEO %2d NrMeas %2d",
        iteration, c.code, c.doppler, c.carrier, c.gps, c.gal, c.glo, c.cmp, c.geo, c.nrMeas);
    l.done();
    for (int i = 0; i < count; ++i) {
        const std::int32_t* n = rows[i].ints;
        const double* v = rows[i].values;
        rtk2UtilsPrintf(
            &l.cursor, &l.room,
            "%3d %1d %1d %3d %1d %4d %+6.2f  %+7.2f  %+14.4f  %+20.10f %+20.10f %+20.10f   %+12.4f  "
            "%+10.4f   %+10.4f  %+10.4f %+4.1f  %+12.4f",
            n[0], n[1], n[2], n[3], n[4], n[5], v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9],
            v[10], v[11]);
        l.done();
    }
    rtk2UtilsPrintf(&l.cursor, &l.room, "%s", "       PDOP    HDOP    VDOP    TDOP");
    l.done();
    rtk2UtilsPrintf(&l.cursor, &l.room, "Pos  %+6.2f  %+6.2f  %+6.2f  %+6.2f", dop.pos[0], dop.pos[1],
                    dop.pos[2], dop.pos[3]);
    l.done();
    rtk2UtilsPrintf(&l.cursor, &l.room, "Vel  %+6.2f  %+6.2f  %+6.2f  %+6.2f", dop.vel[0], dop.vel[1],
                    dop.vel[2], dop.vel[3]);
    l.done();
}

void KFDBG_printStateCorrection(const KfdbgStateCorrection& sc) {
    if (!traceOn(s_dbgPrint)) return;
    TableLine l;
    if (sc.doubleDifference)
        rtk2UtilsPrintf(&l.cursor, &l.room, "DDState correction-%2d-Dx-[m]-Std--------CorrFactors------u- ",
                        sc.iteration);
    else
        rtk2UtilsPrintf(&l.cursor, &l.room,
                        "State correction -%2d-Dx-[m]-Std--------CorrFactors------u- "
                        "---------------Dv-[cm/s]---Std--------CorrFactors------u-",
                        sc.iteration);
    l.done();
    // Labels of the position and velocity halves of the four rows.
    static const char* const kLabels[4][2] = {
        {"dE   ", "dVe   "}, {"dN   ", "dVn   "}, {"dU   ", "dVu   "}, {"dBias", "dDrift"}};
    for (int i = 0; i < 4; ++i) {
        const KfdbgStateCorrectionRow& r = sc.rows[i];
        rtk2UtilsPrintf(
            &l.cursor, &l.room,
            "  %s %+16.6f  %6.2f   %+6.3f %+6.3f %+6.3f 1  %s %+16.6f  %6.2f   %+6.3f %+6.3f %+6.3f %1i",
            kLabels[i][0], r.dx, r.std, r.corr[0], r.corr[1], r.corr[2], kLabels[i][1], r.dv, r.stdV,
            r.corrV[0], r.corrV[1], r.corrV[2], r.flag);
        l.done();
    }
    for (int i = 0; i < sc.nrSysOffsets; ++i) {
        const KfdbgIndexedCorrection& c = sc.sysOffsets[i];
        rtk2UtilsPrintf(&l.cursor, &l.room, "  dSysOff %2d %+11.6f  %6.2f", c.index, c.value, c.std);
        l.done();
    }
    for (int i = 0; i < sc.nrBaseBiases; ++i) {
        const KfdbgIndexedCorrection& c = sc.baseBiases[i];
        rtk2UtilsPrintf(&l.cursor, &l.room, "  dBias [%3d] %+10.6f  %6.2f", c.index, c.value, c.std);
        l.done();
    }
    for (int i = 0; i < sc.nrAmbiguities; ++i) {
        const KfdbgIndexedCorrection& c = sc.ambiguities[i];
        rtk2UtilsPrintf(&l.cursor, &l.room, " Amb %2i %+16.6f  %6.2f ", c.index, c.value, c.std);
        l.done();
    }
}

void KFDBG_printEpochHeader(const KfdbgEpochHeader& h) {
    if (!traceOn(s_dbgPrint)) return;
    TableLine l;
    rtk2UtilsPrintf(&l.cursor, &l.room, "TOW %11.4f GPSsec %+14.4f Int %+12.6f App %2d KFinit %d Boot %d",
                    h.tow, h.gpsSeconds, h.interval, h.app, h.kfInit, h.boot);
    l.done();
    rtk2UtilsPrintf(&l.cursor, &l.room,
                    "ExtrapolatedPos lat %+10.4f %6.2f   Vel  e %+15.10f %6.3f  Clock bias  %+12.4f %6.2f",
                    h.pos[0], h.posStd[0], h.vel[0], h.velStd[0], h.clockBias, h.clockBiasStd);
    l.done();
    rtk2UtilsPrintf(&l.cursor, &l.room,
                    "                lon %+10.4f %6.2f        n %+15.10f %6.3f  Clock drift %+12.4f %6.2f",
                    h.pos[1], h.posStd[1], h.vel[1], h.velStd[1], h.clockDrift, h.clockDriftStd);
    l.done();
    rtk2UtilsPrintf(&l.cursor, &l.room, "                alt %+10.4f %6.2f        u %+15.10f %6.3f", h.pos[2],
                    h.posStd[2], h.vel[2], h.velStd[2]);
    l.done();
    rtk2UtilsPrintf(&l.cursor, &l.room, "ZTD %+10.4f %6.2f", h.ztd, h.ztdStd);
    l.done();
    rtk2UtilsPrintf(&l.cursor, &l.room, "DGPS Clock Bias %+12.4f", h.dgpsClockBias);
    l.done();
    rtk2UtilsPrintf(&l.cursor, &l.room, "DGPS Delta Bias %+12.4f", h.dgpsDeltaBias);
    l.done();
    rtk2UtilsPrintf(&l.cursor, &l.room, "BL  E  %+10.4f    relVel E  %+6.3f    -> BL %+10.4f", h.baseline[0],
                    h.relVel[0], h.baselineLength);
    l.done();
    rtk2UtilsPrintf(&l.cursor, &l.room, "BL  N  %+10.4f    relVel N  %+6.3f", h.baseline[1], h.relVel[1]);
    l.done();
    rtk2UtilsPrintf(&l.cursor, &l.room, "BL  U  %+10.4f    relVel U  %+6.3f", h.baseline[2], h.relVel[2]);
    l.done();
}

void rtk2PrintQAIono(const QAFilterState& qa, std::uint32_t towMs) {
    (void)towMs;  // the rows carry no time
    if (!traceOn(s_dbgQaIono)) return;
    LineBuffer<kQaLineChars> l;
    for (const QAIonoEntry& e : qa.iono) {
        if (e.continuous[0] == 0 || e.continuous[1] == 0) continue;
        const bool gps = isGpsSvid(e.svid);
        if (!gps && !isGlonassSvid(e.svid)) continue;
        const std::uint8_t ref = gps ? qa.ionoRefGps : qa.ionoRefGlo;
        rtk2UtilsPrintf(&l.cursor, &l.room, "     %s %2u", gps ? "GPS" : "GLO",
                        static_cast<unsigned>(e.svid));
        if (e.svid == ref)
            rtk2UtilsPrintf(&l.cursor, &l.room, "        ref %9.2f", e.ionoValue);
        else if (e.singleDiff != UNKNOWN_VALUE)
            rtk2UtilsPrintf(&l.cursor, &l.room, "   %8.3f %9.2f", e.singleDiff, e.firstDiff);
        else
            rtk2UtilsPrintf(&l.cursor, &l.room, "%21s", "");
        rtk2UtilsPrintf(&l.cursor, &l.room, "    %8.3f %9.2f", e.ionoValue, e.ionoRef);
        rtk2UtilsPrintf(&l.cursor, &l.room, "    %13.3f %14.2f", e.first[0], e.first[1]);
        rtk2UtilsPrintf(&l.cursor, &l.room, " %12.3f %13.2f", e.second[0], e.second[1]);
        l.done();
    }
}
