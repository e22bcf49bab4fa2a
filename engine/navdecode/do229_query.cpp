// DO-229 queries on the SBAS store (RTCA DO-229 appendix A.4.5): usable fast
// and long-term corrections of a GPS satellite, their evaluation with the
// degradation terms epsilon_fc, epsilon_rrc, epsilon_ltc and epsilon_er of
// the MT 7 and MT 10 parameters, the delta-UDRE availability of MT 27 and
// MT 28, and the choice of the provider.
#include "engine/navdecode/do229_query.h"

#include <cmath>
#include <cstdlib>

#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/signals.h"
#include "engine/runtime/trace.h"

// Answers per-satellite questions about one SBAS provider's stored corrections and keeps track of
// which provider is followed. A query turns the satellite number into a mask position, and that
// position indexes the provider's fast-correction slots and satellite records. The get functions
// refresh the borrowed MT 7 and MT 10 pointers in those records, and the evaluate functions read
// them without looking the provider up again. The fast, long-term and delta-UDRE results share one
// correction record and overwrite each other's valid flag, so the caller has to read it between
// calls. Successful fast-correction queries raise the provider's selection counter, which decides
// whether the provider choice keeps it.
static dbg_module_t s_dbg = {"SatNavDecoder", "do229query", -1};

namespace S = Do229Scale;

namespace {

// Freshness of the MT 7 and MT 10 data and usability of a long-term
// correction (s since reception).
constexpr double kFreshPrecision = 240.0;
constexpr double kFreshEnRoute = 360.0;
// Fast-correction time-outs without MT 7 (s).
constexpr std::uint16_t kDefaultTimeoutPrecision = 180;
constexpr std::uint16_t kDefaultTimeoutEnRoute = 360;
constexpr double kServiceMessageTimeout = 86400.0;  // MT 27, s
// Also the last index of the variance table below, so the UDREI has to be tested against it before
// any lookup.
constexpr std::uint8_t kLastUsableUdrei = 13;
// UDRE (m) of UDREI 0-13, DO-229 table A-6; sigma^2 = (UDRE / 3.290527)^2.
constexpr double kUdreM[14] = {0.75, 1.0,  1.25, 1.75, 2.25, 3.0,  3.75,
                               4.5,  5.25, 6.0,  7.5,  15.0, 50.0, 150.0};
constexpr double kUdreToSigma = 3.290527;
constexpr float sigma2OfUdrei(int i) {
    return static_cast<float>((kUdreM[i] / kUdreToSigma) * (kUdreM[i] / kUdreToSigma));
}
// Built at compile time, for example UDREI 5 gives (3.0 / 3.290527)^2, about 0.831 m^2.
constexpr float kSigma2Udre[14] = {
    sigma2OfUdrei(0),  sigma2OfUdrei(1),  sigma2OfUdrei(2),  sigma2OfUdrei(3),  sigma2OfUdrei(4),
    sigma2OfUdrei(5),  sigma2OfUdrei(6),  sigma2OfUdrei(7),  sigma2OfUdrei(8),  sigma2OfUdrei(9),
    sigma2OfUdrei(10), sigma2OfUdrei(11), sigma2OfUdrei(12), sigma2OfUdrei(13),
};
// Range-rate correction: an earlier correction is chosen near w / 2 from
// the newest, at most this far from it (s).
constexpr double kRrcSearchLimit = 1000.0;
constexpr double kRrcZeroDistance = 1e-15;
constexpr int kRingEntries = 10;
constexpr double kDayS = 86400.0;
constexpr double kHalfDayS = 43200.0;
constexpr double kMinimumEpsLtc = 0.5;     // m, without degradation data
constexpr double kKnownHeightM = -5000.0;  // a position is known above this height
constexpr double kServiceFourLongitudeRad = 36.0 * kDegreesToRadians;
constexpr std::uint8_t kAnyService = 15;
constexpr std::uint8_t kServiceIdFour = 4;
constexpr std::uint8_t kKeepCount = 3;  // a selected provider is kept above this count

double freshLimit(bool precision) { return precision ? kFreshPrecision : kFreshEnRoute; }

// The subtraction is done in double, so it cannot wrap. An age equal to the limit is already
// stale: 240 s fails for precision approach but passes en route.
bool fresh(double t, std::uint32_t received, bool precision) { return t - received < freshLimit(precision); }

// Provider and mask position of a GPS satellite; false when either is missing.
bool providerAndPosition(DO229Store* store, std::uint8_t providerPrn, std::uint8_t svid,
                         DO229Provider** provider, std::uint8_t* position) {
    *provider = nullptr;
    *position = kDO229None;
    // SBAS satellites have mask positions too, but these queries serve GPS satellites, so higher
    // numbers stop here.
    if (svid > kSvidGps.last) return false;
    *provider = DO229_getProvider(store, providerPrn);
    if (*provider == nullptr) return false;
    DO229GetPRNMaskIdx(*provider, svid, position);
    // Callers index fastCorrections, satellites and the MT 7 arrays with this position, so a
    // position outside the mask must end as false.
    return *position < kDO229MaskSize;
}

// MT 10 parameters in SI units.
struct DegradationParameters {
    double brrc = 0;  // m
    double cer = 0;   // m
};
DegradationParameters parametersOf(const DO229DegradationFactors* mt10) {
    DegradationParameters d;
    // Without MT 10 both parameters stay 0, so their terms drop out of the sums and callers need
    // no branch of their own.
    if (mt10 != nullptr) {
        d.brrc = mt10->Brrc / S::kBrrcPerM;
        d.cer = mt10->Cer / static_cast<double>(S::kCerPerM);
    }
    return d;
}

const DO229FastCorrection& newestOf(const DO229FastCorrSlot& slot) {
    // ringPosition marks the newest entry, and the entry k steps older is at (ringPosition + 10 -
    // k) % 10. With ringPosition 2, the entry three steps back is at index 9.
    return slot.ring[slot.ringPosition % kRingEntries];
}

// Smallest non-zero fast-correction time-out over the mask positions of the
// newest correction's message block; 255 when all are 0.
unsigned smallestTimeout(const DO229Mt7Block& mt7, std::uint8_t messageType, bool precision) {
    int first = 0;
    int last = kDO229MaskSize - 1;
    // Message types 2 to 5 each carry one consecutive block of the mask, so type 3 starts one
    // block length in. Any other type is not tied to one block, and the whole mask is searched.
    if (messageType >= 2 && messageType <= 5) {
        first = kDO229FastCorrEntries * (messageType - 2);
        last = messageType == 5 ? kDO229MaskSize - 1 : first + kDO229FastCorrEntries - 1;
    }
    unsigned w = kDO229None;
    for (int i = first; i <= last; ++i) {
        const unsigned v = precision ? mt7.timeoutPrecision[i] : mt7.timeoutEnRoute[i];
        // A 0 means that no time-out is set and must not win the minimum. The start value 255 is
        // returned when nothing smaller is found, and the caller then uses it as w.
        if (v != 0 && v < w) w = v;
    }
    return w;
}

// Range-rate correction and epsilon_rrc of the newest correction (step 7
// of the fast-correction evaluation).
void rangeRate(const DO229FastCorrSlot& slot, double prc, double diff, double a, unsigned w, double brrc,
               float* rrc, double* epsRrc) {
    const DO229FastCorrection& newest = newestOf(slot);
    const double halfW = w / 2.0;
    double best = kRrcSearchLimit;
    const DO229FastCorrection* chosen = nullptr;
    std::uint32_t chosenD = 0;
    // Walks from the second newest entry to the oldest.
    for (int k = 1; k < kRingEntries; ++k) {
        const DO229FastCorrection& e = slot.ring[(slot.ringPosition + kRingEntries - k) % kRingEntries];
        // Unsigned difference: an entry whose time is 0 or later than the newest one gives a huge
        // d, which the search limit then rejects.
        const std::uint32_t d = newest.time - e.time;
        if (d == 0) continue;  // no rate over no time
        const double c = std::fabs(d - halfW);
        // Strict comparison, so on a tie the entry reached first, nearer the newest in the ring,
        // stays. With w = 12, entries 4 s and 8 s back are both 2 s from w / 2, and the one 4 s
        // back is kept.
        if (c < best) {
            best = c;
            chosen = &e;
            chosenD = d;
        }
    }
    // Leaves the rate and its degradation at the zeros the caller has set.
    if (chosen == nullptr) return;
    const double d = chosenD;
    // A change from 1.25 m to 2.0 m over 6 s gives 0.125 m/s.
    double rate = (prc - chosen->PRC / static_cast<double>(S::kPrcPerM)) / d;
    const DO229FastCorrection& previous = slot.ring[(slot.ringPosition + kRingEntries - 1) % kRingEntries];
    // The rate is dropped when its base is longer than w, when it would be extrapolated too far
    // (with d = 6, beyond 49 s of age) or when the entry just before the newest was unusable, even
    // if another entry was chosen. The degradation below is still computed.
    if (d > w || diff - 1 > 8 * d || previous.UDREI > kLastUsableUdrei) rate = 0;
    *rrc = static_cast<float>(rate);
    // IODF 3 stands outside the 0, 1, 2 cycle, so the sequence check in the other branch cannot be
    // applied to it.
    if (chosen->IODF == 3 || newest.IODF == 3) {
        // The term grows with the distance from w / 2. With a = 0.002, d = 8, w = 12, brrc = 0.4
        // and diff = 5, c is 2 and the result is (0.002 + 0.05) * 6 = 0.312 m.
        const double c = std::fabs(d - halfW);
        *epsRrc = c < kRrcZeroDistance ? 0.0 : (a * c / 2 + brrc / d) * (diff + 1);
    } else {
        // Step within the IODF cycle, with 3 added because % keeps the sign in C++: from 2 to 0 is
        // -2, which becomes 1. A step of 1 means consecutive corrections and costs nothing.
        const int change = ((newest.IODF - chosen->IODF) % 3 + 3) % 3;
        *epsRrc = change == 1 ? 0.0 : (a * w / 4 + brrc / d) * (diff + 1);
    }
}

}  // namespace

void DO229GetPRNMaskIdx(const DO229Provider* provider, std::uint8_t prn, std::uint8_t* index) {
    *index = kDO229None;
    const bool gps = kSvidGps.contains(prn);
    const bool sbas = kSvidSbas.contains(prn);
    KEL_ASSERT(s_dbg, gps || sbas, "system not supported PRN %3u", static_cast<unsigned>(prn));
    // There are two masks, so a currentMask above 1 means that none is current. The range test is
    // repeated here so that a PRN outside both systems leaves the index at 255 if the assertion
    // returns.
    if (provider == nullptr || provider->currentMask > 1 || !(gps || sbas)) return;
    const DO229PrnMask& mask = provider->masks[provider->currentMask];
    if (gps) {
        *index = mask.gpsPositions[kSvidGps.indexOf(prn)];
    } else if (prn < kSvidSbas.first + sizeof mask.sbasPositions) {
        *index = mask.sbasPositions[prn - kSvidSbas.first];
    }
}

void DO229_resetProviderCounter(DO229Store* store, std::uint8_t prn) {
    DO229Provider* p = DO229_getProvider(store, prn);
    if (p != nullptr) p->selectionCounter = 0;
}

// A stored time-out of 0 means none was received and selects the default.
void DO229_getFastCorrTimeout(bool precisionApproach, const DO229FastCorrSlot* slot, std::uint16_t* timeout) {
    if (precisionApproach)
        *timeout = slot->timeoutPrecision != 0 ? slot->timeoutPrecision : kDefaultTimeoutPrecision;
    else
        *timeout = slot->timeoutEnRoute != 0 ? slot->timeoutEnRoute : kDefaultTimeoutEnRoute;
}

bool DO229_getFastCorr(DO229Store* store, std::uint8_t providerPrn, std::uint8_t svid, double t,
                       bool precisionApproach, DO229FastCorrSlot** slot, float* age) {
    *slot = nullptr;
    *age = UNKNOWN_VALUE_F;
    DO229Provider* p = nullptr;
    std::uint8_t position = kDO229None;
    if (!providerAndPosition(store, providerPrn, svid, &p, &position)) return false;
    DO229FastCorrSlot& s = p->fastCorrections[position];
    *slot = &s;
    // The slot is handed out and updated before the usability tests, so the caller gets it even
    // when the result is false. The position is kept because the evaluation has no other way to
    // index the MT 7 arrays.
    s.maskPosition = position;
    // Points into the provider's own record and is set or cleared on each query, so an old
    // reference does not outlive its freshness once the slot is queried again.
    s.mt10 = fresh(t, p->mt10.TOW, precisionApproach) ? &p->mt10 : nullptr;
    s.mt7 = fresh(t, p->mt7.time, precisionApproach) ? &p->mt7 : nullptr;
    const DO229FastCorrection& newest = newestOf(s);
    if (newest.UDREI > kLastUsableUdrei) return false;
    std::uint16_t ifc = 0;
    DO229_getFastCorrTimeout(precisionApproach, &s, &ifc);
    // The deadline is tested in whole seconds. For a correction at 1000 with a 12 s time-out, t =
    // 1010.9 passes with age 10.9, t = 1011.0 passes through the last-second rule without an age,
    // and t = 1011.5 fails.
    const auto second = static_cast<std::uint32_t>(std::floor(t));
    const std::uint32_t deadline = newest.time + ifc;
    if (second >= deadline) return false;
    if (second + 1 < deadline) {
        // Counts a use of this provider; DO229_selectProvider keeps a selected provider only while
        // enough of these have gathered.
        ++p->selectionCounter;
        *age = static_cast<float>(t - newest.time);
        return true;
    }
    // The last second before the deadline: only its very start.
    return t - second <= 1e-6;
}

bool DO229_getLongTermCorr(DO229Store* store, std::uint8_t providerPrn, std::uint8_t svid, double t,
                           bool precisionApproach, std::uint16_t* iode, DO229SatRecord** record, float* age) {
    *record = nullptr;
    *iode = 0xFFFF;
    DO229Provider* p = nullptr;
    std::uint8_t position = kDO229None;
    if (!providerAndPosition(store, providerPrn, svid, &p, &position)) {
        *age = static_cast<float>(t);
        return false;
    }
    DO229SatRecord& r = p->satellites[position];
    *record = &r;
    r.mt10 = fresh(t, p->mt10.TOW, precisionApproach) ? &p->mt10 : nullptr;
    *iode = r.longTerm.IODE;
    // Record, IODE and age are delivered even when the correction is too old; only the return
    // value tells whether it may be used.
    const double a = t - r.longTermTime;
    *age = static_cast<float>(a);
    return a < freshLimit(precisionApproach);
}

void DO229_evaluateFastCorr(const DO229FastCorrSlot* slot, double t, bool precisionApproach,
                            DO229SatCorrection* correction, float* prc, float* rrc, float* sigma2Udre) {
    DO229SatCorrection& c = *correction;
    // Cleared first so that each early return below leaves an unusable correction with zero terms.
    // epsLtc is not touched here.
    c.valid = 0;
    c.sigma2Udre = c.epsFc = c.epsRrc = c.epsEr = 0.0;
    *prc = *rrc = *sigma2Udre = 0.0f;
    c.degradationData = slot->mt10 != nullptr ? 1 : 0;
    const DegradationParameters mt10 = parametersOf(slot->mt10);

    const DO229FastCorrection& newest = newestOf(*slot);
    if (newest.UDREI > kLastUsableUdrei) return;
    std::uint16_t ifc = 0;
    DO229_getFastCorrTimeout(precisionApproach, slot, &ifc);
    const double diff = t - newest.time;
    // Written as a negated range so that a NaN time is refused as well. A correction newer than t
    // is also refused.
    if (!(diff >= 0 && diff < ifc)) return;
    const double correctionM = newest.PRC / static_cast<double>(S::kPrcPerM);
    *prc = static_cast<float>(correctionM);
    *sigma2Udre = kSigma2Udre[newest.UDREI];
    c.sigma2Udre = kSigma2Udre[newest.UDREI];
    c.valid = 1;

    // Without MT 7 the correction stays valid, but its degradation and the range rate remain 0.
    if (slot->mt7 == nullptr || slot->maskPosition >= kDO229MaskSize) {
        c.degradationData = 0;
    } else {
        c.degradationData = 1;
        const DO229Mt7Block& mt7 = *slot->mt7;
        const double a = mt7.rate[slot->maskPosition];
        std::uint32_t tu = newest.time;
        // An MT 6 time can stand in for the correction's own time while it is younger than the
        // time-out, which moves the start of the degradation span. IODF 3 rules this out.
        if (slot->mt6Time != 0 && slot->mt6Time != newest.time && t - slot->mt6Time < ifc && newest.IODF != 3)
            tu = slot->mt6Time;
        // With t_lat = 2, t = 1010 and tu = 1004 the span is 9 s, and a = 0.0005 gives epsFc =
        // 0.0005 * 81 / 2, about 0.020 m.
        const double span = mt7.t_lat + (t - tu) + 1;
        c.epsFc = a * span * span / 2;
        const unsigned w = smallestTimeout(mt7, newest.MT, precisionApproach);
        // A zero degradation factor skips the range rate altogether, so rrc stays 0.
        if (a > 0) rangeRate(*slot, correctionM, diff, a, w, mt10.brrc, rrc, &c.epsRrc);
    }

    // The precision time-out is wanted even en route, because the en-route term applies to
    // corrections past it. With default time-outs, a 200 s old correction is still valid en route
    // and gets epsEr.
    std::uint16_t precisionTimeout = 0;
    DO229_getFastCorrTimeout(true, slot, &precisionTimeout);
    if (slot->mt10 != nullptr && !precisionApproach && diff > precisionTimeout) c.epsEr = mt10.cer;
}

void DO229_evaluateLongTermCorr(const DO229SatRecord* record, bool geo, DO229SatCorrection* correction,
                                bool precisionApproach, double t, double position[3], double velocity[3],
                                float* clock, float* clockRate, float* epsLtc) {
    DO229SatCorrection& c = *correction;
    for (int i = 0; i < 3; ++i) position[i] = velocity[i] = 0.0;
    *clock = *clockRate = *epsLtc = 0.0f;
    const double diff = t - record->longTermTime;
    // Only this branch writes valid, and it writes 0. On success the flag keeps the value of an
    // earlier call, so the fast correction has to be evaluated first.
    if (!(diff < freshLimit(precisionApproach))) {
        c.valid = 0;
        c.epsLtc = c.epsEr = 0.0;
        return;
    }
    const DegradationParameters mt10 = parametersOf(record->mt10);
    // Left alone for younger data, so that an epsEr set by the fast correction survives.
    if (!precisionApproach && diff > kFreshPrecision && record->mt10 != nullptr) c.epsEr = mt10.cer;

    const DO229LongTermEntry& e = record->longTerm;
    position[0] = e.dx / static_cast<double>(S::kLongTermPositionPerM);
    position[1] = e.dy / static_cast<double>(S::kLongTermPositionPerM);
    position[2] = e.dz / static_cast<double>(S::kLongTermPositionPerM);
    double clockM = e.da_f0 / static_cast<double>(S::kLongTermClockPerS) * kSpeedOfLightMps;
    double dt = 0.0;
    if (e.velocityCode == 1) {
        // t_oe is a time of day, so the difference is brought into half a day either way. At 60 s
        // after midnight with t_oe = 86370, -86310 becomes +90 s.
        dt = std::fmod(t, kDayS) - e.t_oe;
        if (dt > kHalfDayS) dt -= kDayS;
        if (dt < -kHalfDayS) dt += kDayS;
        velocity[0] = e.dxRate / static_cast<double>(S::kLongTermVelocityPerMps);
        velocity[1] = e.dyRate / static_cast<double>(S::kLongTermVelocityPerMps);
        velocity[2] = e.dzRate / static_cast<double>(S::kLongTermVelocityPerMps);
        const double rateM = e.da_f1 / static_cast<double>(S::kLongTermClockRatePerSps) * kSpeedOfLightMps;
        // The returned position and clock already include the rates up to t and must not be
        // extrapolated from t_oe again.
        for (int i = 0; i < 3; ++i) position[i] += velocity[i] * dt;
        clockM += rateM * dt;
        *clockRate = static_cast<float>(rateM);
    }
    *clock = static_cast<float>(clockM);

    if (record->mt10 == nullptr) {
        c.degradationData = 0;
        *epsLtc = static_cast<float>(kMinimumEpsLtc);
        c.epsLtc = c.epsEr = 0.0;
        return;
    }
    c.degradationData = 1;
    const DO229DegradationFactors& f = *record->mt10;
    double eps = 0.0;
    if (e.velocityCode == 1) {
        const double interval = geo ? f.Igeo : f.Iltc_v1;
        const double lsb = geo ? f.Cgeo_lsb / S::kCgeoLsbPerM : f.Cltc_lsb / S::kCltcLsbPerM;
        const double v = geo ? f.Cgeo_v / S::kCgeoVPerMps : f.Cltc_v1 / S::kCltcV1PerMps;
        // No degradation while t lies inside the interval after t_oe. Outside it, one step plus
        // growth applies: with interval 120, lsb 0.1 m and v 0.001 m/s, dt = 150 gives 0.13 m, and
        // dt = -20 gives 0.12 m.
        if (!(dt > 0 && dt < interval)) {
            double beyond = -dt;
            if (dt - interval > beyond) beyond = dt - interval;
            if (beyond < 0) beyond = 0;
            eps = lsb + v * beyond;
        }
    } else {
        // A zero interval would divide by zero below, so it is handled like absent degradation
        // data.
        if (f.Iltc_v0 == 0) {
            *epsLtc = static_cast<float>(kMinimumEpsLtc);
            c.epsLtc = c.epsEr = 0.0;
            return;
        }
        // Counts full intervals since reception, not since t_oe: at 250 s with a 120 s interval
        // the step is applied twice.
        eps = std::floor(diff / f.Iltc_v0) * (f.Cltc_v0 / S::kCltcV0PerM);
    }
    *epsLtc = static_cast<float>(eps);
    c.epsLtc = eps;
}

bool DO229_evaluatedUDREAvl(DO229Store* store, std::uint8_t providerPrn, std::uint8_t svid, double t,
                            bool precisionApproach, DO229SatCorrection* correction) {
    DO229SatCorrection& c = *correction;
    c.valid = 0;
    DO229Provider* p = nullptr;
    std::uint8_t position = kDO229None;
    // The lower bound is tested before the mask lookup, which would raise an assertion for such a
    // number.
    if (svid < kSvidGps.first || !providerAndPosition(store, providerPrn, svid, &p, &position)) return false;
    // Without fresh MT 10 data the flag keeps the caller's value, so the caller has to initialise
    // it.
    if (fresh(t, p->mt10.TOW, precisionApproach) && p->mt10.PRN != 0) c.rssUdre = p->mt10.RSSUDRE;
    c.dUdre = 1.0;
    const std::uint32_t covarianceTime = p->satellites[position].covarianceTime;
    std::uint32_t time = covarianceTime;
    double timeout = freshLimit(precisionApproach);
    c.dUdreData = covarianceTime != 0 ? 1 : 0;
    if (p->mt27Time != 0 && covarianceTime != 0) {
        KEL_TRACE_ERROR(s_dbg, "DO229: no SBAS provider can send MT27 and MT28 simultaneously");
        c.dUdreData = 0;
        return false;
    }
    if (p->mt27Time != 0) {
        c.dUdreData = 1;
        time = p->mt27Time;
        timeout = kServiceMessageTimeout;
    } else if (covarianceTime == 0) {
        // Neither message was received: the correction remains usable with the neutral factor 1.
        c.valid = 1;
        return true;
    }
    // Old data only clear dUdreData and do not make the result invalid. MT 28 data age by the 240
    // s or 360 s limit, MT 27 data by a full day.
    if (t - time > timeout || time == 0) c.dUdreData = 0;
    c.valid = 1;
    return true;
}

std::uint8_t DO229_selectProvider(DO229Store* store, std::uint8_t serviceProviderId, bool precisionApproach,
                                  std::uint32_t t, const Llh& position, std::uint8_t* prn) {
    *prn = 0;
    const bool known = position.z > kKnownHeightM;
    auto serves = [serviceProviderId](const DO229Provider& p) {
        return serviceProviderId == kAnyService || serviceProviderId == p.serviceProviderId;
    };
    const int count = store->providerCount <= 3 ? store->providerCount : 3;
    const DO229Provider* chosen = nullptr;

    DO229Provider* selected =
        store->selectedPrn != 0 ? DO229_getProvider(store, store->selectedPrn) : nullptr;
    // More than three successful fast-correction queries since the last reset keep the provider
    // without comparing it to the others. The counter restarts at 0, so it has to be earned again
    // before the next call.
    if (selected != nullptr && selected->selectionCounter > kKeepCount && serves(*selected)) {
        selected->selectionCounter = 0;
        chosen = selected;
    } else {
        for (int i = 0; i < count; ++i) store->providers[i].selectionCounter = 0;
        const bool skipServiceFour =
            known && serviceProviderId != kServiceIdFour && std::fabs(position.y) < kServiceFourLongitudeRad;
        // The deadline array holds two sets, en route first; the offset picks one for all
        // comparisons below.
        const int set = precisionApproach ? kDO229DeadlinePrecision : 0;
        const DO229Provider* best = nullptr;
        const DO229Provider* firstCandidate = nullptr;
        const DO229Provider* firstWithIono = nullptr;
        for (int i = 0; i < count; ++i) {
            const DO229Provider& p = store->providers[i];
            // The provider that just failed the keep test is passed over in this round. If nothing
            // else fits, the selection becomes 0 and it can compete again on the next call.
            if (&p == selected) continue;
            if (skipServiceFour && p.serviceProviderId == kServiceIdFour) continue;
            if (p.currentMask > 1 || !serves(p)) continue;
            if (!(t < p.deadlines[set + kDO229DeadlineFastMessage] &&
                  t < p.deadlines[set + kDO229DeadlineFastTimeout] &&
                  t < p.deadlines[set + kDO229DeadlineLongTerm]))
                continue;
            if (firstCandidate == nullptr) firstCandidate = &p;
            if (firstWithIono == nullptr && t < p.deadlines[set + kDO229DeadlineIono]) firstWithIono = &p;
            // The latest fast-message deadline wins, and a tie keeps the earlier slot.
            if (best == nullptr || p.deadlines[set + kDO229DeadlineFastMessage] >
                                       best->deadlines[set + kDO229DeadlineFastMessage])
                best = &p;
        }
        // Ionospheric data weigh more than the fast-message deadline: first the best provider if
        // it has them, then the first one that does. If none has them, the first candidate is
        // taken, not the best one.
        if (best != nullptr && t < best->deadlines[set + kDO229DeadlineIono])
            chosen = best;
        else if (firstWithIono != nullptr)
            chosen = firstWithIono;
        else
            chosen = firstCandidate;
    }
    if (chosen != nullptr) *prn = chosen->prn;
    // The choice is remembered only with a known position. Otherwise prn still reports it, but the
    // next call finds no selected provider and compares all of them again.
    store->selectedPrn =
        chosen != nullptr && known && chosen->serviceProviderId != kDO229None ? chosen->prn : 0;
    return store->selectedPrn;
}
