// Reference-station store, read side (see diffcorr_query.h). RTCM 10402.3
// table 4-4 gives the UDRE classes of the DGPS entries.
#include "engine/corrections/diffcorr_query.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/trace.h"

// Answers queries on the correction store: finding a station by id or by distance, and getting the
// code, ionosphere, FKP or network correction of one satellite at a time t. Most lookups first
// reset their outputs, then pick a record by SVID and accept it through an age test, usually
// isWithinAge. Results are pointers into the caller's context, not copies. Some lookups also write
// to the store: findSatCorrection keeps a per-station network decision that findBaseIonoCorrection
// reads later, getBasePosition fills coordinate caches, and checkRTCMVEntry saves a matched entry
// for later use.
static dbg_module_t s_dbg = {"navdatadecoder", "diffcorrquery", -1};

namespace {

constexpr double kLightMillisecondM = kSpeedOfLightMps / 1000.0;  // m of range per ms
constexpr double kDecisionTimeTolerance = 0.0001;                 // s: a network decision holds for its time
constexpr int kMinNetworkAuxStations = 3;                         // recent auxiliary stations for the network
constexpr int kMinNetworkSatellites = 5;                          // published epoch: more than 4 satellites
constexpr std::uint8_t kAmbiguityFixed = 1;             // ambiguity status of usable network entries
constexpr std::uint8_t kGlonassFrequencyUnknown = 255;  // freqNr of a GLONASS satellite without channel
constexpr std::uint16_t kGlonassLastIod = 95;           // tb of the last half hour of a day
constexpr std::int32_t kClockWithIod = 2;               // RTCMVEntry::clockState
constexpr std::int32_t kClockGps = 3;
constexpr std::int32_t kClockGlonass = 4;

// Entry of the RTCM 2 code corrections of an SVID; 0 for none.
int codeEntryOf(SVID svid) {
    // GPS satellites use their SVID as the entry number. The other systems follow in blocks whose
    // first satellites are at 34, 65 and 102, so the third GLONASS SVID gives 36. These offsets
    // must agree with the code that fills codeCorrections.
    if (kSvidGps.contains(svid)) return svid;
    if (kSvidGlonass.contains(svid)) return svid - kSvidGlonass.first + 34;
    if (kSvidGalileo.contains(svid)) return svid - kSvidGalileo.first + 65;
    if (kSvidBeiDou.contains(svid)) return svid - kSvidBeiDou.first + 102;
    return 0;
}

// The issue of data that follows iod (GLONASS tb, odd quarter hours).
std::uint16_t nextIod(std::uint16_t iod) {
    // The odd values run 1, 3, ... 95 and wrap at the end of the day: 93 is followed by 95, and 95
    // by 1.
    return iod == kGlonassLastIod ? 1 : static_cast<std::uint16_t>(iod + 2);
}

// The network decision of a general station for t and a code entry.
bool networkDecision(const BaseStation* base, const Rtcm2CodeCorrection* entry, double t, float maxAge) {
    const double epochTime = base->epoch.time;
    if (base->positionValid == 0 || base->epoch.satCount < kMinNetworkSatellites ||
        std::fabs(t - epochTime) > maxAge)
        return false;
    // The network is chosen when the satellite's own code entry is too old, or when the station
    // has derived corrections and its epoch is newer than that entry.
    return std::fabs(t - entry->time) > maxAge || (base->derivedCorrections != 0 && epochTime > entry->time);
}

// True when the published epoch holds a pseudorange of the signal for svid
// within maxAge of t.
bool epochHoldsSignal(const BaseMeasSet& set, SVID svid, SignalType signal, double t, float maxAge,
                      float* age) {
    // The count is limited to the array size, so a larger satCount cannot run past the end of
    // sats.
    const int n = std::min<int>(set.satCount, kBaseMaxSats);
    for (int i = 0; i < n; ++i) {
        const BaseSatMeas& sat = set.sats[i];
        if (sat.svid != svid) continue;
        if (kSvidGlonass.contains(svid) && sat.freqNr == kGlonassFrequencyUnknown) continue;
        for (const BaseSignalMeas& s : sat.signals) {
            // The comparison is negated so that a NaN pseudorange is skipped as well as the
            // unknown marker.
            if (s.flags == 0 || s.signalType != signal || !(s.pseudorange > UNKNOWN_VALUE)) continue;
            if (isWithinAge(t, set.time, maxAge, age)) return true;
        }
    }
    return false;
}

bool timesPass(const RTCMVEntry* e, double t, float m) {
    // Orbits may be twice as old as clocks: with m = 30 s, an orbit 50 s old passes but a clock 35
    // s old does not.
    float age = 0.0f;
    return isWithinAge(t, e->orbitTime, 2.0f * m, &age) && isWithinAge(t, e->clockTime, m, &age);
}

BaseStation* tableOf(DiffCorrContext* context, bool rtcmv, int* size) {
    *size = rtcmv ? kDiffCorrNetworkBases : kDiffCorrGeneralBases;
    return rtcmv ? context->rtcmvBases : context->bases;
}

// The list selectBaseStations sorts (one engine thread).
struct StationDistance {
    BaseStation* base;
    double distance;  // m, UNKNOWN_VALUE without a position
};
// Shared by all calls and overwritten by each one, so selectBaseStations must not run in two
// threads at once. It is sized for the larger of the two station tables.
StationDistance s_sortList[std::max(kDiffCorrGeneralBases, kDiffCorrNetworkBases)];

// Stations without a distance sort after those with one and compare as equal among themselves,
// which keeps the strict ordering std::sort requires.
bool nearerFirst(const StationDistance& a, const StationDistance& b) {
    const bool aKnown = a.distance != UNKNOWN_VALUE;
    const bool bKnown = b.distance != UNKNOWN_VALUE;
    if (aKnown != bKnown) return aKnown;
    return aKnown && a.distance < b.distance;
}

}  // namespace

// Brings a range known only modulo k light-milliseconds close to a reference range. With k = 1 the
// step b is 299792.458 m: value 600000 leaves a remainder of 415.084, which is almost a full step
// below reference 299000, so one step is added, giving 300207.542.
void resolveMsAmbiguity(std::uint8_t k, double reference, double* value) {
    dbg_ResolveModule(s_dbg);
    if (k == 0) return;
    const double b = k * kLightMillisecondM;
    *value = std::fmod(*value, b);
    // At most one step is added or taken, so the result is within half a step of the reference
    // only if the remainder was within one and a half steps of it.
    const double x = (*value - reference) / b;
    if (x > 0.5)
        *value -= b;
    else if (x < -0.5)
        *value += b;
}

void getDGPSCorrection(const Rtcm2CodeCorrection* entry, float* pseudorangeCorrection,
                       float* rangeRateCorrection, float* variance) {
    dbg_ResolveModule(s_dbg);
    *pseudorangeCorrection = entry->pseudorangeCorrection;
    *rangeRateCorrection = entry->rangeRateCorrection;
    // The variance grows with the square of the UDRE and has a floor of 0.1, so a UDRE of 0 still
    // gives a non-zero variance. A UDRE of 2 gives 4 * 1.1 + 0.1 = 4.5.
    const double udre = entry->udre;
    *variance = static_cast<float>(udre * udre * 1.1 + 0.1);
}

// Returns the point in both coordinate forms and converts to geodetic only on first use. Both
// outputs stay invalid when false is returned.
bool getBasePosition(bool secondPoint, BaseStation* base, Xyz* position, Llh* geodetic) {
    dbg_ResolveModule(s_dbg);
    *position = Xyz::invalid();
    *geodetic = Llh::invalid();
    if (base->positionValid == 0) return false;
    const Xyz& point = secondPoint ? base->currentPosition : base->reference.l1.phaseCentre;
    Llh& cache = secondPoint ? base->currentCache : base->reference.l1.cache;
    // Each point has its own validity flag. Code that changes a point must clear the matching
    // flag, or the old geodetic position is returned with the new Cartesian one.
    std::uint8_t& cacheValid = secondPoint ? base->currentCacheValid : base->l1CacheValid;
    if (cacheValid == 0) {
        if (!(point.x > UNKNOWN_VALUE)) return false;
        GT_convertXyzToLlh(&point, &cache);
        cacheValid = 1;
    }
    *position = point;
    *geodetic = cache;
    return true;
}

// The limits are exclusive: an age of exactly maxAge fails, and so does any age when maxAge is 0.
// The age is written even when the test fails, and a reference time after t counts by its absolute
// difference.
bool isWithinAge(double t, double referenceTime, float maxAge, float* age) {
    dbg_ResolveModule(s_dbg);
    *age = static_cast<float>(std::fabs(t - referenceTime));
    return -maxAge < *age && *age < maxAge;
}

// Serves a satellite either from the published network epoch or from its stored code correction.
// In the first case iod stays kNoIssueOfData and age is that of the epoch; in the second both come
// from the entry. After a failed age test, age holds the excessive value while entry stays null.
bool findSatCorrection(BaseStation* base, SVID svid, SignalType signal, double t, float maxAge,
                       std::uint16_t* iod, const Rtcm2CodeCorrection** entry, float* age) {
    dbg_ResolveModule(s_dbg);
    *entry = nullptr;
    *iod = kNoIssueOfData;
    *age = UNKNOWN_VALUE_F;
    const int n = codeEntryOf(svid);
    if (base == nullptr || n == 0) return false;
    const Rtcm2CodeCorrection* e = &base->codeCorrections[n];
    // The decision is made once per time and kept in the station, using the entry of the first
    // satellite asked for. Further satellites at the same t reuse it, so a station does not switch
    // source within one epoch. Network records keep whatever decision they hold.
    if (base->corrType != kCorrTypeRtcmv &&
        std::fabs(t - base->networkDecisionTime) > kDecisionTimeTolerance) {
        base->networkDecision = networkDecision(base, e, t, maxAge) ? 1 : 0;
        base->networkDecisionTime = t;
    }
    // If the epoch lacks this signal, the search falls through to the stored code entry instead of
    // failing.
    if (base->networkDecision != 0 && base->derivedCorrections != 0 && e->iod != kNoIssueOfData &&
        epochHoldsSignal(base->epoch, svid, signal, t, maxAge, age)) {
        *entry = e;
        return true;
    }
    if (!isWithinAge(t, e->time, maxAge, age)) return false;
    *entry = e;
    *iod = e->iod;
    return true;
}

bool findBaseSatRecord(const DiffCorrContext* context, std::int32_t stationId, int prn, double t,
                       float maxAge, const FkpCorrection** entry, float* age) {
    dbg_ResolveModule(s_dbg);
    *entry = nullptr;
    *age = UNKNOWN_VALUE_F;
    // fkp is indexed directly by PRN, so the range check must come before the array access.
    if (context == nullptr || prn < 1 || prn > kSvidGps.last) return false;
    for (const BaseStation& b : context->bases) {
        if (b.stationId != stationId) continue;
        const FkpCorrection* e = &b.fkp[prn];
        // The first station with the id settles the result; a stale entry ends the search without
        // trying later records.
        if (!isWithinAge(t, e->time, maxAge, age)) return false;
        *entry = e;
        return true;
    }
    return false;
}

// Requires at least three auxiliary stations younger than maxAge, the same minimum
// fitNetworkGradient applies to its points. The table pointer is optional and is left untouched on
// failure.
bool baseHasRecentData(const BaseStation* base, double t, float maxAge, const NetworkAuxStation** table) {
    dbg_ResolveModule(s_dbg);
    if (base == nullptr) return false;
    int recent = 0;
    for (const NetworkAuxStation& aux : base->networkAux)
        if (std::fabs(t - aux.time) < maxAge) ++recent;
    if (recent < kMinNetworkAuxStations) return false;
    if (table != nullptr) *table = base->networkAux;
    return true;
}

// Least-squares fit of z = a * x + b * y, with z the ionospheric difference and x, y the longitude
// and latitude differences. There is no constant term, so the plane is zero at zero offset. Points
// (1,0,2), (0,1,3) and (1,1,5) give sums sxx = syy = 2, sxy = 1, sxz = 7, syz = 8, then d = 3 and
// gradients 2 and 3.
bool fitNetworkGradient(const NetworkAuxStation* table, double t, float maxAge, SVID svid,
                        double* longitudeGradient, double* latitudeGradient) {
    dbg_ResolveModule(s_dbg);
    *longitudeGradient = 0.0;
    *latitudeGradient = 0.0;
    if (table == nullptr) return false;
    double sxx = 0.0, syy = 0.0, sxy = 0.0, sxz = 0.0, syz = 0.0;
    int points = 0;
    for (int i = 0; i < kBaseNetworkAuxStations; ++i) {
        const NetworkAuxStation& aux = table[i];
        if (!(std::fabs(t - aux.time) < maxAge)) continue;
        const int count = std::min<int>(aux.count, kBaseNetworkAuxSats);
        for (int j = 0; j < count; ++j) {
            const NetworkAuxSat& s = aux.sats[j];
            if (s.svid != svid || s.ambiguityStatus != kAmbiguityFixed ||
                !(s.ionosphericDiff > UNKNOWN_VALUE))
                continue;
            const double x = aux.longitudeDiff;
            const double y = aux.latitudeDiff;
            const double z = s.ionosphericDiff;
            sxx += x * x;
            syy += y * y;
            sxy += x * y;
            sxz += x * z;
            syz += y * z;
            ++points;
            // A station contributes at most one point for the satellite, so the count of points is
            // also a count of stations.
            break;
        }
    }
    const double d = syy * sxx - sxy * sxy;
    // The determinant is zero when all points lie on one line through the origin, where the two
    // gradients cannot be separated. The test also prevents a division by zero.
    if (points < kMinNetworkAuxStations || d == 0.0) return false;
    *longitudeGradient = (syy * sxz - sxy * syz) / d;
    *latitudeGradient = (sxx * syz - sxy * sxz) / d;
    return true;
}

// Accepts an entry whose orbit and clock belong together. While they match, the entry is copied to
// second; when an update has moved only one of them on, that saved pair can still serve. The first
// entry must pass its age test even when second ends up being used.
bool checkRTCMVEntry(RTCMVEntry* first, RTCMVEntry* second, double t, float maxAge,
                     const RTCMVEntry** accepted) {
    dbg_ResolveModule(s_dbg);
    *accepted = nullptr;
    const float m = maxAge + kRtcmvAgeMargin;
    if (!timesPass(first, t, m)) return false;
    switch (first->clockState) {
        // These clock states are accepted without comparing the clock and orbit issues of data.
        case 1:
        case kClockGps:
        case kClockGlonass:
            *accepted = first;
            return true;
        case kClockWithIod:
            break;
        default:
            return false;
    }
    if (first->clockIod == first->orbitIod) {
        if (second != nullptr) *second = *first;
        *accepted = first;
        return true;
    }
    if (second == nullptr) return false;
    const std::uint16_t orbit = first->orbitIod;
    const std::uint16_t clock = first->clockIod;
    // Example: with orbit 93 and clock 95 in first, second is usable only if both its issues are
    // 93. A gap of more than one issue is refused.
    const bool clockAhead = clock == nextIod(orbit) && second->orbitIod == orbit && second->clockIod == orbit;
    const bool orbitAhead = orbit == nextIod(clock) && second->orbitIod == clock && second->clockIod == clock;
    if ((clockAhead || orbitAhead) && timesPass(second, t, m)) {
        *accepted = second;
        return true;
    }
    return false;
}

bool findRTCMVSatCorrection(RTCMVCorrectionSet* glonassSet, RTCMVCorrectionSet* gpsSet, SVID svid, double t,
                            float maxAge, std::uint16_t* iod, const RTCMVEntry** entry, float* age) {
    dbg_ResolveModule(s_dbg);
    *entry = nullptr;
    *iod = kNoIssueOfData;
    *age = UNKNOWN_VALUE_F;
    RTCMVEntry* first = nullptr;
    RTCMVEntry* second = nullptr;
    if (kSvidGps.contains(svid) && gpsSet != nullptr) {
        // This table starts at index 0 for SVID 1, unlike codeCorrections and ionoGps, which are
        // indexed by the SVID itself.
        first = &gpsSet->gps[svid - 1];
    } else if (kSvidGlonassSlots.contains(svid) && glonassSet != nullptr) {
        first = &glonassSet->glonassA[kSvidGlonassSlots.indexOf(svid)];
        // Only GLONASS has a second entry, so a GPS entry in the state that compares issues fails
        // when they differ.
        second = &glonassSet->glonassB[kSvidGlonassSlots.indexOf(svid)];
    }
    const RTCMVEntry* accepted = nullptr;
    if (first == nullptr || !checkRTCMVEntry(first, second, t, maxAge, &accepted)) return false;
    *entry = accepted;
    *iod = accepted->orbitIod;
    *age = static_cast<float>(std::fabs(t - accepted->clockTime));
    return true;
}

bool findBaseIonoCorrection(const BaseStation* base, SVID svid, double t, float maxAge,
                            const Rtcm2IonoCorrection** entry, float* age) {
    dbg_ResolveModule(s_dbg);
    *entry = nullptr;
    *age = UNKNOWN_VALUE_F;
    if (base == nullptr) return false;
    // Reads the decision last stored by findSatCorrection, so for a general station that call
    // should come first at the same time. Ionosphere corrections are withheld while the network is
    // chosen.
    if (base->corrType != kCorrTypeRtcmv && base->networkDecision != 0) return false;
    const Rtcm2IonoCorrection* e = nullptr;
    if (kSvidGps.contains(svid))
        e = &base->ionoGps[svid];
    else if (kSvidGlonassSlots.contains(svid))
        e = &base->ionoGlonass[kSvidGlonassSlots.indexOf(svid)];
    if (e == nullptr || !isWithinAge(t, e->time, maxAge, age)) return false;
    *entry = e;
    return true;
}

// stationId is both input and output: useRtk replaces it with the RTK station's id, and it becomes
// -1 when no record matches.
bool findBaseStation(DiffCorrContext* context, bool rtcmv, bool useRtk, std::int32_t* stationId,
                     BaseStation** base) {
    dbg_ResolveModule(s_dbg);
    *base = nullptr;
    if (context == nullptr) return false;
    if (useRtk) *stationId = context->rtkBase != nullptr ? context->rtkBase->stationId : -1;
    // Free records carry the id -1, so searching for it would return an empty record.
    if (*stationId == -1) return false;
    int size = 0;
    BaseStation* table = tableOf(context, rtcmv, &size);
    for (int i = 0; i < size; ++i) {
        if (table[i].stationId == *stationId) {
            *base = &table[i];
            return true;
        }
    }
    *stationId = -1;
    return false;
}

// Fills out with stations in order of distance, leaving unused places null. A station of unknown
// distance passes the maxDistance test but comes after those with a known one.
bool selectBaseStations(const Xyz* rover, bool rtcmv, bool useEpochTime, DiffCorrContext* context,
                        double maxDistance, double t, float maxAge, BaseStation** out, int count) {
    dbg_ResolveModule(s_dbg);
    for (int i = 0; i < count; ++i) out[i] = nullptr;
    if (context == nullptr || count <= 0) return false;
    int size = 0;
    BaseStation* table = tableOf(context, rtcmv, &size);
    const int n = std::min(count, size);
    for (int i = 0; i < n; ++i) {
        BaseStation& b = table[i];
        // Without a rover position or a valid station position, the distance stored earlier in the
        // record is used.
        if (b.positionValid != 0 && rover != nullptr)
            GT_computeDistance(rover, &b.reference.l1.phaseCentre, &b.roverDistance);
        s_sortList[i] = {&b, b.roverDistance};
    }
    std::sort(s_sortList, s_sortList + n, nearerFirst);
    int selected = 0;
    for (int i = 0; i < n; ++i) {
        const BaseStation* b = s_sortList[i].base;
        const double distance = s_sortList[i].distance;
        if (b->stationId == -1) continue;
        if (distance != UNKNOWN_VALUE && !(distance < maxDistance)) continue;
        double time = b->epoch.time;
        if (!useEpochTime) {
            time = b->codeCorrectionTime;
            // A general station with no code correction time yet is judged by its epoch time
            // instead; a network station is not.
            if (time == 0.0 && !rtcmv) time = b->epoch.time;
        }
        // Only the lower limit is tested, so data time-stamped after t is accepted.
        if (!(time > t - maxAge)) continue;
        out[selected++] = s_sortList[i].base;
    }
    return selected > 0;
}
