// PPP float-ambiguity bookkeeping (see ppp_ambiguities.h).
#include "engine/filters/zd/ppp_ambiguities.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/corrections/base_station.h"
#include "engine/corrections/rtcmv_records.h"
#include "engine/filters/common/filter_codes.h"
#include "engine/filters/common/filter_epoch.h"
#include "engine/filters/common/sol_type.h"
#include "engine/navdecode/nav_store.h"
#include "engine/qbn/nav_store_records.h"
#include "engine/runtime/gnss_time.h"
#include "engine/runtime/signals.h"
#include "engine/runtime/trace.h"

// Maintains one float-ambiguity record per satellite across epochs and carries its covariance into
// the filter's matrix P. Lock times and slip marks decide which records restart; a restart empties
// the record and frees its slot, slot assignment gives listed satellites a new one, and
// accumulation adds the estimated states to the values. Accumulation also notes each satellite's
// list position, which the covariance update later uses to find its row in the stored output.
// Restart flags must therefore be set before the reset and the covariance update, and the noted
// positions must belong to the same epoch as the stored covariance.
static dbg_module_t s_dbg = {"PosFilt", "GenericFilter", -1};

namespace {

constexpr std::uint8_t kNoAmbSlot = 255;

constexpr int kGloL2Entry = 3;            // GLONASS L2 C/A
constexpr int kOtherSecondEntry = 2;      // second frequency of the other constellations
constexpr double kLockTolerance = 1.0;    // ms
constexpr std::int32_t kZeroLockMs = 10;  // a lock time reported as 0 s
constexpr std::int32_t kOldLockMs = 500000;
constexpr std::int32_t kAmbCountOffset = 5;
constexpr double kMaturitySpan = 1000.0;        // s
constexpr double kCorrelatedNoise = 2e-5;       // m^2/s
constexpr double kFreeAmbiguityVariance = 1e4;  // m^2
// deg/rad rounded to seven digits: the stored PPP elevations are pinned to it.
constexpr double kRadToDegRounded = 57.29578;
constexpr int kCorrelationSameSystem = 1;
constexpr int kCorrelationAll = 2;

// Records, histories and the slot table are indexed by SVID minus 1. SVIDs outside the range give
// -1, which callers must test before indexing.
int satSlotOf(int svid) { return svid >= kSvidGps.first && svid <= kPosFilterPppSatellites ? svid - 1 : -1; }

bool isGps(int svid) { return kSvidGps.contains(svid); }
bool isGlonass(int svid) { return kSvidGlonass.contains(svid); }

// Signal entry of the second tracking record of a satellite.
int secondTrackEntry(int svid, const std::uint8_t* l2c) {
    if (isGlonass(svid)) return kGloL2Entry;
    if (!isGps(svid)) return kOtherSecondEntry;
    // The L2C choice is made per satellite; without a table, GPS falls back to the L2P entry.
    const bool useL2c = l2c != nullptr && l2c[svid - 1] != 0;
    return kSigIndexTable[useL2c ? SIGNAL_GPS_L2C : SIGNAL_GPS_L2P].index;
}

// An absent signal gets lock time -1, which trackBroke treats as a break. Losing either of the two
// tracked signals is thus enough to restart the ambiguity.
PppTrackRecord trackOf(const SignalData& sig) {
    return {sig.present != 0 ? sig.phase.lockTime : -1, sig.phase.aux};
}

// The tracking of one record broke between the previous epoch (elapsed s
// before) and now.
bool trackBroke(const PppTrackRecord& now, const PppTrackRecord* before, double elapsed) {
    // Very short lock counts as a break even without history, so a newly seen satellite starts
    // afresh unless it has been locked for more than 10 ms.
    if (now.lockMs <= kZeroLockMs) return true;
    if (before == nullptr) return false;
    if (now.lockMs < before->lockMs) return true;
    // The lock must span the whole gap, less 1 ms: after 1 s a lock of 999 ms passes and 998 ms is
    // a break. This catches a loss and reacquisition whose new lock time already exceeds the old
    // one.
    if (static_cast<double>(now.lockMs) < elapsed * 1000.0 - kLockTolerance) return true;
    // A zero mark carries no information here, so two nonzero marks must differ to show a slip.
    return now.slipMark != 0 && before->slipMark != 0 && now.slipMark != before->slipMark;
}

// Pairs outside GPS and GLONASS never match, not even a satellite with itself, so same-system
// correlation adds nothing to their variance either.
bool sameSystem(int svidA, int svidB) {
    return (isGps(svidA) && isGps(svidB)) || (isGlonass(svidA) && isGlonass(svidB));
}

void setSym(NavMatrix P, int i, int j, double v) {
    P[i][j] = v;
    P[j][i] = v;
}

// The stored ambiguity index of a measurement's satellite; -1 none.
int storedIndex(const PppAmbiguitySet& set, int sat, const ZdCovarianceOutput* stored) {
    if (sat < 0 || stored == nullptr) return -1;
    const PppAmbiguityRecord& r = set.rec[sat];
    // The stored slot is 1-based so that a zeroed record means none: 0 becomes -1 and is rejected
    // below. A record flagged for restart is rejected too, since its old covariance no longer
    // describes the ambiguity.
    const int k = static_cast<int>(r.storedSlot) - 1;
    if (r.hasValue == 0 || r.restart != 0 || k < 0 || k >= stored->nrAmbiguities || k >= kZdCovAmbiguities)
        return -1;
    return k;
}
}  // namespace

std::int32_t genKF_checkAmbiguityRestart(double time, PppAmbiguitySet* set, const FilterData* filterData,
                                         const SatFilterData* satFilterData,
                                         const std::uint8_t l2c[kPosFilterPppSatellites]) {
    if (set == nullptr || filterData == nullptr || satFilterData == nullptr) return 0;
    std::int32_t flagged = 0;
    for (const FilterMeas* m = filterData->measHead; m != nullptr; m = m->next) {
        const int sat = satSlotOf(m->svid);
        if (sat < 0 || m->satFilterSlot >= kPosFilterSatFilterSlots) continue;
        const SatFilterData& sd = satFilterData[m->satFilterSlot];
        const PppTrackRecord now[2] = {trackOf(sd.sig[0]), trackOf(sd.sig[secondTrackEntry(m->svid, l2c)])};
        PppTrackHistory& h = set->history[sat];
        // History moves on once per epoch time. A further call or a second node of the satellite
        // at the same time refreshes the current tracking but keeps the previous one, so an epoch
        // is not compared with itself.
        if (h.valid == 0 || h.time != time) {
            // A new epoch: the latest one becomes the previous.
            h.prevValid = h.valid;
            h.prevTime = h.time;
            h.prevTrack[0] = h.track[0];
            h.prevTrack[1] = h.track[1];
        }
        h.valid = 1;
        h.time = time;
        h.track[0] = now[0];
        h.track[1] = now[1];
        bool broke = false;
        // The elapsed time runs from the satellite's own last appearance, not from the filter's
        // last epoch. A satellite absent for 30 s needs at least 29999 ms of lock on both signals
        // to keep its ambiguity.
        for (int t = 0; t < 2; ++t)
            broke =
                broke || trackBroke(now[t], h.prevValid != 0 ? &h.prevTrack[t] : nullptr, time - h.prevTime);
        // Inhibiting restarts does not stop the history update above, so a slip mark change seen
        // meanwhile is not reported again later.
        const bool restart = broke && set->restartInhibit == 0;
        set->rec[sat].restart = restart ? 1 : 0;
        if (restart) ++flagged;
    }
    return flagged;
}

void genKF_resetRestartedAmbiguities(PppAmbiguitySet* set, const FilterData* filterData,
                                     SatFilterData* satFilterData, double time,
                                     std::uint8_t slotTable[kPosFilterPppSatellites],
                                     GenKfAmbiguityCounts* counts, std::int32_t* ambCount, bool* done) {
    GenKfAmbiguityCounts c{0, 0};
    bool oldLock = false;
    if (set != nullptr && filterData != nullptr) {
        for (const FilterMeas* m = filterData->measHead; m != nullptr; m = m->next) {
            ++c.measurements;
            const int sat = satSlotOf(m->svid);
            if (sat < 0) continue;
            PppAmbiguityRecord& r = set->rec[sat];
            const bool haveSignal = satFilterData != nullptr && m->satFilterSlot < kPosFilterSatFilterSlots &&
                                    m->sigIdx < kPosFilterSignalIndices;
            if (r.restart != 0) {
                // The start time and new mark are set here, and slot assignment leaves them alone,
                // so maturity counts from the restart. Freeing the slot makes the satellite
                // eligible for assignment again.
                r.value = 0.0;
                r.hasValue = 0;
                r.isNew = 1;
                r.storedSlot = 0;
                r.startTime = time;
                if (slotTable != nullptr) slotTable[sat] = kNoAmbSlot;
                // The signal holds its own copy of the value, which would otherwise keep the
                // abandoned ambiguity.
                if (haveSignal) satFilterData[m->satFilterSlot].sig[m->sigIdx].ambiguityTerm = 0.0;
                ++c.restarted;
            } else if (r.hasValue != 0 && haveSignal &&
                       satFilterData[m->satFilterSlot].sig[0].phase.lockTime > kOldLockMs) {
                oldLock = true;
            }
        }
    }
    if (counts != nullptr) *counts = c;
    // Counts list nodes, including those without a record: 9 nodes give 4, and fewer than 5 give a
    // negative number. With a null set or list the count is -5 and done is true.
    if (ambCount != nullptr) *ambCount = c.measurements - kAmbCountOffset;
    if (done != nullptr) *done = !oldLock;
}

void genKF_resetAmbiguityRecords(std::uint8_t* flag, PppAmbiguitySet* set,
                                 std::uint8_t slotTable[kPosFilterPppSatellites], double time) {
    if (flag != nullptr) *flag = 0;
    if (set == nullptr) return;
    set->resetFlag = 0;
    set->resetTime = time;
    // Tracking histories are not cleared, so the next restart check still compares against the
    // last epoch seen.
    for (int k = 0; k < kPosFilterPppSatellites; ++k)
        genKF_clearAmbiguityRecord(&set->rec[k], slotTable != nullptr ? &slotTable[k] : nullptr);
}

void genKF_clearAmbiguityRecord(PppAmbiguityRecord* record, std::uint8_t* slot) {
    if (record != nullptr) std::memset(static_cast<void*>(record), 0, sizeof *record);
    // Slot 0 is a valid slot, so an empty one needs the marker 255 rather than zero.
    if (slot != nullptr) *slot = kNoAmbSlot;
}

std::int32_t genKF_assignAmbiguitySlots(const FilterData* filterData, PppAmbiguitySet* set,
                                        std::uint8_t slotTable[kPosFilterPppSatellites], double time) {
    if (filterData == nullptr || set == nullptr || slotTable == nullptr) return 0;
    bool taken[kPosFilterPppSatellites] = {};
    // Slots held by satellites missing from the current list stay taken, so a satellite that
    // returns finds its own slot unchanged.
    for (int k = 0; k < kPosFilterPppSatellites; ++k)
        if (slotTable[k] < kPosFilterPppSatellites) taken[slotTable[k]] = true;
    std::int32_t assigned = 0;
    for (const FilterMeas* m = filterData->measHead; m != nullptr; m = m->next) {
        const int sat = satSlotOf(m->svid);
        if (sat < 0 || slotTable[sat] != kNoAmbSlot) continue;
        // The lowest free slot is used: with 0 and 2 taken, the next satellite gets 1. Once none
        // is free, the remaining satellites stay without one.
        int free = 0;
        while (free < kPosFilterPppSatellites && taken[free]) ++free;
        if (free >= kPosFilterPppSatellites) break;
        taken[free] = true;
        slotTable[sat] = static_cast<std::uint8_t>(free);
        PppAmbiguityRecord& r = set->rec[sat];
        // Only a record with neither value nor new mark gets a start time here; otherwise the
        // maturity of an existing ambiguity would be set back.
        if (r.hasValue == 0 && r.isNew == 0) {
            r.isNew = 1;
            r.startTime = time;
        }
        ++assigned;
    }
    return assigned;
}

void genKF_accumulateAmbiguityValues(const FilterData* filterData, PppAmbiguitySet* set,
                                     const std::uint8_t slotTable[kPosFilterPppSatellites],
                                     SatFilterData* satFilterData, const double* stateValues) {
    if (filterData == nullptr || set == nullptr || slotTable == nullptr || stateValues == nullptr) return;
    // Positions of the previous epoch are wiped first, or a satellite no longer listed would point
    // at another satellite's covariance row.
    for (PppAmbiguityRecord& r : set->rec) r.storedSlot = 0;
    int i = 0;
    // The position i advances for skipped nodes too, because stateValues is laid out by list
    // position. The list must not change between forming the states and this call, and stateValues
    // needs an entry for each node that is used.
    for (const FilterMeas* m = filterData->measHead; m != nullptr; m = m->next, ++i) {
        const int sat = satSlotOf(m->svid);
        if (sat < 0 || slotTable[sat] == kNoAmbSlot) continue;
        PppAmbiguityRecord& r = set->rec[sat];
        // The state is a correction to the value held so far, so calling this twice with the same
        // states would apply it twice.
        r.value += stateValues[i];
        r.hasValue = 1;
        r.isNew = 0;
        // The third node has i=2 and stores 3, which storedIndex turns back into row 2. Positions
        // beyond the stored covariance leave 0, and the satellite later starts with free variance.
        if (i < kZdCovAmbiguities) r.storedSlot = static_cast<std::uint8_t>(i + 1);
        if (satFilterData != nullptr && m->satFilterSlot < kPosFilterSatFilterSlots &&
            m->sigIdx < kPosFilterSignalIndices)
            satFilterData[m->satFilterSlot].sig[m->sigIdx].ambiguityTerm = r.value;
    }
}

void genKF_copyAmbiguityValues(const FilterData* filterData, const PppAmbiguitySet* set,
                               SatFilterData* satFilterData) {
    if (filterData == nullptr || set == nullptr || satFilterData == nullptr) return;
    for (const FilterMeas* m = filterData->measHead; m != nullptr; m = m->next) {
        if (m->satFilterSlot >= kPosFilterSatFilterSlots || m->sigIdx >= kPosFilterSignalIndices) continue;
        const int sat = satSlotOf(m->svid);
        // A satellite without a value gets an explicit zero, so no term from an earlier epoch
        // remains in the signal.
        const bool has = sat >= 0 && set->rec[sat].hasValue != 0;
        satFilterData[m->satFilterSlot].sig[m->sigIdx].ambiguityTerm = has ? set->rec[sat].value : 0.0;
    }
}

// Gives the process noise to add to an ambiguity's variance; without plova it is zero. It falls
// tenfold as maturity goes from 0 to 1: GPS at 0.5 gets 0.5*1e-7+0.5*1e-8=5.5e-8. Maturities
// between -1e-4 and 0 are accepted, while lower ones assert and add nothing.
double genKF_ambiguityDiagonalTerm(int svid, std::int32_t solType, bool plova, double maturity, double w) {
    if (!plova) return 0.0;
    const bool gps = kSvidGps.contains(svid);
    const bool glo = kSvidGlonass.contains(svid);
    double o = 0.0;
    if (solType == kSolTypeSbas) {
        if (gps)
            o = 1e-7;
        else if (glo)
            o = 1e-6;
        else
            KEL_ASSERT(s_dbg, false, "PLOVA-SBAS only support GPS and GLO");
    } else if (maturity <= -1e-4) {
        KEL_ASSERT(s_dbg, false, "ambMaturity < 0");
    } else if (gps) {
        o = maturity > 1.0 ? 1e-8 : (1.0 - maturity) * 1e-7 + maturity * 1e-8;
    } else if (glo) {
        o = maturity > 1.0 ? 1e-7 : (1.0 - maturity) * 1e-6 + maturity * 1e-7;
    } else {
        KEL_ASSERT(s_dbg, false, "PLOVA only support GPS and GLO");
    }
    // Scaling applies strictly between 0 and 5: 5.5e-8 becomes 1.1e-7 at w=2 but stays 5.5e-8 at
    // w=5.
    if (w > 0.0 && w < 5.0) o *= w;
    return o;
}

std::int32_t genKF_updateFloatZDAmbStateVariance(const GenKfAmbVarianceArgs& a, PppAmbiguitySet* set,
                                                 const FilterData* filterData,
                                                 const SatFilterData* satFilterData, NavMatrix P,
                                                 PosFilterState* state, const PosFilterConfig* config) {
    if (set == nullptr || filterData == nullptr || P == nullptr || config == nullptr) return 0;
    const bool plova = config->pppOption != 0;
    const bool baseFix = config->pppBaseFix != 0;
    const int correlation = plova || baseFix ? 0 : config->pppAmbCorrelation;
    const ZdCovarianceOutput* stored = a.stored;
    // States are 1-based and the ambiguities follow state a.first, so measurement i uses
    // a.first+i+1. The limit keeps the last one at kPosFilterWorkStates.
    const int maxCount = kPosFilterWorkStates - a.first;

    // The measurements of the list: satellite and stored ambiguity index.
    int sats[kPosFilterWorkStates];
    int svids[kPosFilterWorkStates];
    int ks[kPosFilterWorkStates];
    int count = 0;
    for (const FilterMeas* m = filterData->measHead; m != nullptr; m = m->next) {
        if (count >= maxCount) {
            KEL_ASSERT(s_dbg, false, "PPP float ambiguities above %d: SVID %u has no state", maxCount,
                       m->svid);
            break;
        }
        const int sat = satSlotOf(m->svid);
        // The record's elevation is refreshed only under the base-fix option; otherwise it keeps
        // its earlier value.
        if (baseFix && sat >= 0 && satFilterData != nullptr && m->satFilterSlot < kPosFilterSatFilterSlots &&
            a.filterIdx >= 0 && a.filterIdx < kPosFilterFilterCount)
            set->rec[sat].elevationDeg = static_cast<float>(
                satFilterData[m->satFilterSlot].filterGeometry[a.filterIdx].elevation * kRadToDegRounded);
        sats[count] = sat;
        svids[count] = m->svid;
        ks[count] = storedIndex(*set, sat, stored);
        ++count;
    }

    std::int32_t withSlot = 0;
    for (int i = 0; i < count; ++i) {
        const int s = a.first + i + 1;
        const int k = ks[i];
        // Without a stored row the ambiguity starts uncorrelated with everything and with a 100 m
        // standard deviation. The variance must be written after the loop over j, which also
        // zeroes the diagonal.
        if (k < 0) {
            for (int b = 1; b <= kGenKfBasicStates; ++b) setSym(P, s, b, 0.0);
            setSym(P, s, a.first, 0.0);
            for (int o : a.offsetStates)
                if (o > 0) setSym(P, s, o, 0.0);
            for (int j = 0; j < count; ++j) setSym(P, s, a.first + j + 1, 0.0);
            P[s][s] = kFreeAmbiguityVariance;
            continue;
        }
        ++withSlot;
        const double* basic = stored->ambBasic[k];  // 1-3, clock, 5-7, drift
        // Covariances with position and clock are propagated over w using those with velocity and
        // drift: 0.02 with position and 0.01 with velocity give 0.03 at w=1. When not moving, the
        // velocity part is left out.
        for (int b = 0; b < 3; ++b) setSym(P, s, b + 1, basic[b] + (a.moving ? a.w * basic[b + 4] : 0.0));
        setSym(P, s, kClockState, basic[3] + a.w * basic[7]);
        for (int b = 4; b < kGenKfBasicStates; ++b) setSym(P, s, b + 1, basic[b]);
        setSym(P, s, a.first, plova ? 0.0 : stored->ambTropo[k]);
        // An offset index of 0 or below means the filter has no such state, so there is nothing to
        // fill.
        for (int c = 0; c < kPosFilterOffsetIndices; ++c)
            if (a.offsetStates[c] > 0) setSym(P, s, a.offsetStates[c], stored->ambOffset[k][c]);
        for (int j = 0; j <= i; ++j) {
            const int kj = ks[j];
            // The pair is already zero or will be, since the other ambiguity's own pass clears its
            // whole row.
            if (kj < 0) continue;
            // The stored matrix is read with the larger index first because list order may have
            // changed since it was written.
            double v = k >= kj ? stored->ambAmb[k][kj] : stored->ambAmb[kj][k];
            if (j == i) {
                // An ambiguity started 500 s ago has maturity 0.5.
                const double maturity = (a.time - set->rec[sats[i]].startTime) / kMaturitySpan;
                v += genKF_ambiguityDiagonalTerm(svids[i], a.solType, plova, maturity, a.w);
            }
            // The same amount goes on the diagonal and the off-diagonal terms, which models a
            // drift common to the satellites: 2e-5 m^2 at w=1. Both plova and base fix switch this
            // off.
            if (correlation == kCorrelationAll ||
                (correlation == kCorrelationSameSystem && sameSystem(svids[i], svids[j])))
                v += kCorrelatedNoise * a.w;
            setSym(P, s, a.first + j + 1, v);
        }
    }
    // Counts ambiguities whose covariance was carried over, not those given the free variance.
    if (state != nullptr) state->pppFloatAmbiguities = withSlot;
    return withSlot;
}
