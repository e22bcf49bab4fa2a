// Error models of the zero-difference filters (see error_models.h).
#include "engine/filters/common/error_models.h"

#include <cmath>

#include "engine/filters/common/sol_type.h"
#include "engine/models/troposphere.h"
#include "engine/qbn/bds_nav_payloads.h"
#include "engine/qbn/gal_nav_payloads.h"
#include "engine/qbn/glo_nav_payloads.h"
#include "engine/qbn/nav_store_records.h"
#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/gnss_time.h"
#include "engine/runtime/trace.h"

namespace {

dbg_module_t s_dbg = {"KalmanFilt", "ErrorModels", -1};

// Largest change in day of year that keeps a zenith delay cache. It also forces a remake at New
// Year, because the day count then jumps by about 365.
constexpr float kMaxDayOfYearChange = 0.1f;
constexpr std::uint8_t kZenithModelOff = 3;
constexpr std::uint8_t kIonoModeNone = 7;
constexpr std::uint8_t kIonoModeNoModel = 6;
constexpr double kSecondsPerWeek = GnssTime::kSecondsPerWeek;
constexpr double kCnavNedQuadraticStart = 93600.0;  // s after t_op
constexpr std::uint8_t kGalileoSourceFnav = 16;
constexpr std::uint8_t kCnavNedRateIndexMax = 7;
constexpr float kAgeTableLimit = 5.001f;  // s, first age beyond the age-variance table

// Carrier phase counts as missing when either the flag is set or the value is the unknown marker.
// Both variance functions use this to widen their result.
bool phaseUnknown(const SignalData* sig) {
    return sig->phaseUnknown != 0 || sig->phase.value == UNKNOWN_VALUE;
}

// Linear interpolation in a float table at theta (degrees, >= 0).
double interpolate(const float* table, int last, double thetaDeg) {
    // The negated comparison sends NaN to the last entry as well, so the cast below never sees it.
    // It also keeps k + 1 within the table, since k is at most last - 1 after this line.
    if (!(thetaDeg < last)) return table[last];
    const int k = static_cast<int>(thetaDeg);
    // At 12.25 degrees k is 12 and frac is 0.25, so the result is three quarters of entry 12 plus
    // one quarter of entry 13.
    const double frac = thetaDeg - k;
    return table[k] + frac * (static_cast<double>(table[k + 1]) - table[k]);
}

// Code multipath of a constellation code at theta (degrees).
double codeMultipath(int system, double thetaDeg) {
    float upper = 0.0f;
    float lower = 0.0f;
    // At and above the last degree, and for NaN, the flat value is the last entry. getMultipathVar
    // returns pairs, so the pair starting one entry earlier is requested and its upper half is
    // returned.
    if (!(thetaDeg < kCodeMultipathLastDeg)) {
        getMultipathVar(system, kCodeMultipathLastDeg - 1, &upper, &lower);
        return upper;
    }
    const int k = static_cast<int>(thetaDeg);
    getMultipathVar(system, k, &upper, &lower);
    return lower + (thetaDeg - k) * (static_cast<double>(upper) - lower);
}

// DGPS baseline variance at a station distance (m).
double dgpsBaselineVariance(double distance) {
    // Scales metres to table steps of 100 km: 250000 m gives x = 2.5, halfway between entries 2
    // and 3. The distance must not be negative, which computeCodeVariance checks before calling.
    const double x = distance * 1e-5;
    if (!(x < kDgpsBaselineLastEntry)) return kDgpsBaselineVar[kDgpsBaselineLastEntry];
    const int i = static_cast<int>(x);
    return kDgpsBaselineVar[i] + (x - i) * (kDgpsBaselineVar[i + 1] - kDgpsBaselineVar[i]);
}

double uraVariance(unsigned index) {
    // An index past the table gives the rejecting variance instead of a read out of bounds.
    return index < kUraIndexCount ? kUraVariance[index] : kErrUnknownVariance;
}

bool cnavIndexValid(int index) {
    // Accepts -16 to 15. cnavUraMetres has no check of its own, so this test has to pass before it
    // is called.
    return index >= kCnavUraIndexFirst && index < kCnavUraIndexFirst + kCnavUraIndexCount;
}

// Shifts the signed index to an array position: -16 reads element 0 and 15 reads element 31.
double cnavUraMetres(int index) { return kCnavUraMetres[index - kCnavUraIndexFirst]; }

// CNAV accuracy: URA_ED cos(elevation) and URA_NED at dt = T - t_op. The
// stored record carries t_op without its week: the prediction time is taken
// as the latest t_op not after T.
double cnavVariance(const SatNavGPSEph* e, double elevation, double time) {
    // The cast reads the stored byte as signed, so a byte of 0xF0 becomes index -16 rather than
    // 240, which the range check would refuse.
    const int ed = static_cast<std::int8_t>(e->URA_ED);
    const int ned0 = static_cast<std::int8_t>(e->URA_NED0);
    // Any index out of range, a t_op beyond the week or a non-finite time makes the accuracy
    // unknown. These tests must come before the table lookups and the week arithmetic below.
    if (!cnavIndexValid(ed) || !cnavIndexValid(ned0) || e->URA_NED1 > kCnavNedRateIndexMax ||
        e->URA_NED2 > kCnavNedRateIndexMax || e->t_op >= kSecondsPerWeek || !std::isfinite(time))
        return kErrUnknownVariance;
    // Places t_op in the week of the receiver time, then steps back a week if that lies in the
    // future. With time 1000 s into a week and t_op 600000, the first result is 599000 s ahead;
    // one week less puts it 4800 s before the week start, so dt is 5800 s and never negative.
    double top = std::floor(time / kSecondsPerWeek) * kSecondsPerWeek + e->t_op;
    if (top > time) top -= kSecondsPerWeek;
    const double dt = time - top;
    // A non-finite elevation takes cosine 1, which gives the elevation-dependent part its largest
    // weight.
    const double cosEl = std::isfinite(elevation) ? std::cos(elevation) : 1.0;
    const double sigmaEd = cnavUraMetres(ed) * cosEl;
    // The non-elevation part grows linearly with age. With URA_NED1 = 0 the rate is 2^-14 m/s, so
    // 16384 s of age add 1 m.
    double sigmaNed = cnavUraMetres(ned0) + std::ldexp(1.0, -(14 + e->URA_NED1)) * dt;
    // The quadratic growth counts only the seconds past the threshold: at dt = 100000 late is
    // 6400. The term therefore starts from zero and sigmaNed has no jump there.
    if (dt > kCnavNedQuadraticStart) {
        const double late = dt - kCnavNedQuadraticStart;
        sigmaNed += std::ldexp(1.0, -(28 + e->URA_NED2)) * late * late;
    }
    // The two parts are squared separately and summed, while the growth terms were added to
    // sigmaNed before squaring.
    return sigmaEd * sigmaEd + sigmaNed * sigmaNed;
}

double galileoVariance(const SatNavGALEph* e, std::int32_t sigType) {
    std::uint8_t sisa = 0;
    // The ephemeris carries several accuracy indices, so the signal type decides which one
    // applies. A signal type without a case is treated as unknown accuracy.
    switch (sigType) {
        case SIGNAL_GALILEO_E1A:
        case SIGNAL_GALILEO_E6A:
            sisa = e->SISA_L1AE6A;
            break;
        case SIGNAL_GALILEO_E5A:
            sisa = e->SISA_L1E5a;
            break;
        case SIGNAL_GALILEO_E5B:
            sisa = e->SISA_L1E5b;
            break;
        case SIGNAL_GALILEO_E1BC:
        case SIGNAL_GALILEO_E5ALTBOC:
            // These signals have no index of their own here, so the message source decides: source
            // 16 takes the E5a index and every other source the E5b index.
            sisa = e->Source == kGalileoSourceFnav ? e->SISA_L1E5a : e->SISA_L1E5b;
            break;
        default:
            return kErrUnknownVariance;
    }
    // Indices from 126 up lie outside the table and give the rejecting variance.
    return sisa < kGalileoSisaCount ? kGalileoSisaVariance[sisa] : kErrUnknownVariance;
}

}  // namespace

// --- model terms -------------------------------------------------------------

void computeSatClockCorr(SVID svid, const void* eph, std::int32_t sigType, double transmissionTime,
                         SatClockCorr* clock) {
    // The hit test looks only at the valid flag and the signal type. A new ephemeris or a new
    // transmission time does not cause a recomputation, so the caller must clear valid when either
    // changes.
    if (clock->valid && clock->sigType == sigType) return;
    const Constellation c = Svid_getConstellation(svid);
    // Both codes are range-checked before use, because c indexes the clock table directly. On
    // refusal only valid is cleared; the other fields keep their earlier contents and must not be
    // read.
    if (c >= kClockModuleCount || eph == nullptr || sigType < 0 || sigType >= SIGNAL_TYPE_COUNT) {
        clock->valid = 0;
        return;
    }
    clockModuleTable[c].ephemeris(eph, static_cast<SignalType>(sigType), transmissionTime, &clock->bias,
                                  &clock->drift, &clock->groupDelay);
    // Remembering the signal type makes a later request for another signal on the same record miss
    // the early return, since the group delay depends on it.
    clock->sigType = sigType;
    clock->valid = 1;
}

void updateTropoZenithDelay(bool reuse, double heightThreshold, double time, const PosFilterConfig* config,
                            const Llh* position, TropoZenithCache* cache) {
    int year = 0;
    float dayOfYear = 0.0f;
    CT_gpsSecondsToYearFracDoy(time, &year, &dayOfYear);
    // A comparison with a non-finite value fails and remakes the cache.
    const bool keep = reuse && cache->valid &&
                      std::fabs(cache->latitude - position->x) <= kDegreesToRadians &&
                      std::fabs(cache->height - position->z) <= heightThreshold &&
                      std::fabs(cache->dayOfYear - dayOfYear) <= kMaxDayOfYearChange;
    // The comparisons run against the position and day of the last remake, not of the last call.
    // Small moves therefore add up: three steps of 0.4 degrees of latitude trigger a remake at the
    // third. Longitude is stored but does not take part in the decision.
    if (!keep) {
        // The hydrostatic factor has to be made first, because the zenith delay call on the next
        // line takes it as input.
        TropoDelay_saastamoinenFactor(position, &cache->hydrostaticFactor);
        TropoDelay_computeZenithDelays(config->zenithModel, position, dayOfYear, cache->hydrostaticFactor,
                                       config->temperatureK, config->pressureHPa, config->relativeHumidity,
                                       &cache->hydrostatic, &cache->hydrostaticVariance, &cache->wet,
                                       &cache->wetVariance);
        // The reference position and day are written only after a remake; writing them on each
        // call would let a slow drift go unnoticed.
        cache->latitude = position->x;
        cache->longitude = position->y;
        cache->height = position->z;
        cache->dayOfYear = dayOfYear;
    }
    cache->valid = 1;
}

void computeTropoCorr(SVID, const PosFilterConfig* config, double time, double sinElevation,
                      double sinElevationRate, const Llh* position, const TropoZenithCache* cache,
                      TropoCorr* tropo) {
    // With the troposphere off the cache is not read, so it need not have been made. Otherwise
    // updateTropoZenithDelay must have filled it before this call.
    if (config->zenithModel == kZenithModelOff) {
        tropo->delay = 0.0f;
        tropo->variance = 5.0f;
        tropo->rate = 0.0f;
        tropo->rateVariance = 0.0005f;
    } else {
        int year = 0;
        float dayOfYear = 0.0f;
        CT_gpsSecondsToYearFracDoy(time, &year, &dayOfYear);
        const float es = static_cast<float>(sinElevation);
        float mh = 0.0f;
        float mhRate = 0.0f;
        float mw = 0.0f;
        float mwRate = 0.0f;
        // The mapping gets the absolute sine, so a satellite just below the horizon is mapped like
        // one just above it.
        TropoDelay_niellMapping(config->mappingModel, position, dayOfYear, std::fabs(es), &mh, &mhRate, &mw,
                                &mwRate);
        tropo->delay = cache->hydrostatic * mh + cache->wet * mw;
        // Delays scale with the mapping factor and variances with its square: a hydrostatic
        // variance of 0.01 at a factor of 2 contributes 0.04.
        tropo->variance = cache->hydrostaticVariance * mh * mh + cache->wetVariance * mw * mw;
        tropo->rate =
            (cache->hydrostatic * mhRate + cache->wet * mwRate) * static_cast<float>(sinElevationRate);
        // The rate variance rises towards the horizon, from 2.5e-5 at sine 1 to 2.25e-4 at sine 0.
        tropo->rateVariance = (1.0f - es) * (1.0f - es) * 0.0002f + 2.5e-5f;
    }
    tropo->time = time;
    tropo->rateTime = time;
    tropo->valid = 1;
}

void computeIonoCorr(SVID, const IonoModelSelection* mode, double time, const SatNavStore* satNavData,
                     std::uint8_t sbasPrn, const Llh* position, double elevation, double azimuth,
                     const Xyz* satellite, std::uint8_t* sbasIonoCount, IonoCorr* iono) {
    // Running without a model is still a usable correction: the delay is zero, the record is valid
    // and the uncertainty sits in the variance. The pierce point is marked unknown because none
    // was computed.
    if (mode->model == kIonoModeNone) {
        iono->valid = 1;
        iono->model = kIonoModelNone;
        iono->delay = 0.0f;
        iono->variance = 2.0f;
        iono->aux = 0.0f;
        iono->time = 0.0;
        iono->pierce[0] = UNKNOWN_VALUE_F;
        iono->pierce[1] = UNKNOWN_VALUE_F;
        return;
    }
    // Here the record is made invalid, and only valid, delay and variance are written. The model,
    // time and pierce point keep whatever they held before.
    if (mode->model == kIonoModeNoModel) {
        iono->valid = 0;
        iono->delay = UNKNOWN_VALUE_F;
        iono->variance = 100.0f;
        return;
    }
    // Starting from a zeroed result means a field that the call leaves unwritten is copied below
    // as zero rather than as stack contents.
    IonoDelayResult r{};
    IonoDelay_compute(mode, satNavData, sbasPrn, time, position, static_cast<float>(azimuth),
                      static_cast<float>(elevation), satellite, &r);
    iono->valid = r.valid;
    iono->model = r.modelUsed;
    iono->sigType1 = r.index1;
    iono->sigType2 = r.index2;
    iono->delay = r.delay;
    iono->variance = r.variance;
    iono->pierce[0] = r.pierceLatitude;
    iono->pierce[1] = r.pierceLongitude;
    iono->aux = r.age;
    iono->time = time;
    // The count rises only for valid results that really came from the SBAS grid, judged by the
    // model used rather than the one requested. A null counter is allowed.
    if (r.valid && r.modelUsed == kIonoModelSbasGrid && sbasIonoCount != nullptr) ++*sbasIonoCount;
}

// --- variances ---------------------------------------------------------------

double errElevationDegrees(double elevation) {
    const double theta = std::fabs(elevation) * kRadiansToDegrees;
    // Zero stands for the horizon, where the elevation tables have their largest values, so an
    // unknown elevation gets the most cautious variance.
    return std::isfinite(theta) ? theta : 0.0;
}

void getMultipathVar(int system, int k, float* upper, float* lower) {
    // The upper bound is the last entry of the table list. The outputs are set even on refusal, so
    // callers may use them without a test.
    if (system < 0 || system > CONSTELLATION_NAVIC) {
        KEL_ASSERT(s_dbg, false, "Unsupported system %d", system);
        *upper = 0.0f;
        *lower = 0.0f;
        return;
    }
    // Holding k to 0..29 keeps the read of entry k + 1 inside the 31 entries.
    if (k < 0) k = 0;
    if (k > kCodeMultipathLastDeg - 1) k = kCodeMultipathLastDeg - 1;
    const float* table = kCodeMultipathTables[system];
    *lower = table[k];
    *upper = table[k + 1];
}

double getRtkPhaseElevationFactor(double thetaDeg) {
    return interpolate(kRtkPhaseFactor, kRtkPhaseFactorLastDeg, thetaDeg);
}

// Assigns instead of adding, unlike the other variance functions, so anything already in *v is
// lost.
void addRtkCodeMultipathVar(double thetaDeg, double* v) { *v = codeMultipath(CONSTELLATION_GPS, thetaDeg); }

void addEphemerisVariance(SVID svid, const void* eph, std::int32_t sigType, double elevation, double time,
                          double* v) {
    const Constellation c = Svid_getConstellation(svid);
    // This test must precede the switch, whose cases cast and read the record. The constellation
    // of svid selects the cast, so eph must be a record of that same constellation.
    if (eph == nullptr) {
        *v += kErrUnknownVariance;
        return;
    }
    switch (c) {
        case CONSTELLATION_GPS: {
            const auto* e = static_cast<const SatNavGPSEph*>(eph);
            // The two GPS message kinds share one record type but carry different accuracy fields.
            // For LNAV, index 0 is given 2.0 instead of its table value of 4.
            if (e->kind == kListGPSLnav)
                *v += e->URA == 0 ? 2.0 : uraVariance(e->URA);
            else if (e->kind == kListGPSCnav)
                *v += cnavVariance(e, elevation, time);
            else
                *v += kErrUnknownVariance;
            break;
        }
        case CONSTELLATION_GALILEO:
            *v += galileoVariance(static_cast<const SatNavGALEph*>(eph), sigType);
            break;
        case CONSTELLATION_SBAS:
            *v += 2500.0;
            break;
        case CONSTELLATION_GLONASS: {
            // F_T is scaled by 0.01 before squaring: 500 becomes 5 m, and 25 plus the fixed 100
            // gives 125.
            const double accuracy = 0.01 * static_cast<const SatNavGLOEph*>(eph)->F_T;
            *v += accuracy * accuracy + 100.0;
            break;
        }
        case CONSTELLATION_BEIDOU:
            *v += uraVariance(static_cast<const SatNavBDSEph*>(eph)->URA);
            break;
        default:
            *v += kErrUnknownVariance;
            break;
    }
}

void computeSBASVariance(double thetaDeg, SbasEvalRecord* sbas, std::uint8_t sbasFlags, double* v) {
    // Below 2 degrees the measurement is rejected outright, and multipathVar in the record keeps
    // its earlier value.
    if (thetaDeg < 2.0) {
        *v += kErrUnknownVariance;
    } else {
        const double mp = interpolate(kSbasMultipathVar, kSbasMultipathLastDeg, thetaDeg);
        sbas->multipathVar = static_cast<float>(mp);
        *v += mp;
    }
    const DO229SatCorrection& c = sbas->corr;
    if (!c.valid) {
        // Without a valid correction the measurement is rejected, except in a mixed-system
        // solution, where it stays with the multipath part alone. sigma2Flt is not updated on this
        // path.
        if ((sbasFlags & kSbasMixedSystems) == 0) *v += kErrUnknownVariance;
        return;
    }
    // The factor dUdre scales the sigma, not the variance, and counts as 1 when no such data
    // exist.
    const double sigma = std::sqrt(c.sigma2Udre) * (c.dUdreData ? c.dUdre : 1.0);
    double flt = 0.0;
    if (!c.degradationData) {
        // Without degradation data a fixed 8 m is added to the sigma before squaring: a sigma of 2
        // gives 100.
        flt = (sigma + 8.0) * (sigma + 8.0);
    } else if (c.rssUdre) {
        flt =
            sigma * sigma + c.epsFc * c.epsFc + c.epsRrc * c.epsRrc + c.epsLtc * c.epsLtc + c.epsEr * c.epsEr;
    } else {
        // The degradation terms combine either as squares, above, or linearly, here. With sigma 3,
        // epsFc 4 and the rest zero, the first gives 25 and this one 49, so the linear form is
        // never smaller for non-negative terms.
        const double s = sigma + c.epsFc + c.epsRrc + c.epsLtc + c.epsEr;
        flt = s * s;
    }
    sbas->sigma2Flt = flt;
    *v += flt;
}

void computeCodeVariance(std::int32_t solType, SVID svid, const void* eph, const SignalData* sig,
                         SbasEvalRecord* sbas, const IonoCorr* ionoA, const IonoCorr* ionoB,
                         const TropoCorr* tropo, const RangeCorr* rangeCorr, double elevation, double time,
                         double stationDistance, const PosFilterConfig* config, const FilterMeas* meas,
                         double* v) {
    const double theta = errElevationDegrees(elevation);
    // RTK solutions use the multipath term alone and return before any correction, atmosphere or
    // signal variance is considered.
    if (isRtkSolType(solType)) {
        addRtkCodeMultipathVar(theta, v);
        return;
    }
    const bool mixed = (config->sbasFlags & kSbasMixedSystems) != 0;
    // Assigned rather than added, as a starting value for the terms that follow; this relies on
    // the caller passing *v as 0.
    if (meas->constellation == CONSTELLATION_BEIDOU && solType != kSolTypeDgps) *v = 36.0;
    if (solType == kSolTypeSbas) {
        // In an SBAS solution an uncorrected measurement survives only when mixing is allowed,
        // with a fixed variance. Otherwise it is set to 2e8, above the rejecting value.
        if (meas->sbasCorrected) {
            computeSBASVariance(theta, sbas, config->sbasFlags, v);
        } else if (mixed) {
            *v += meas->constellation == CONSTELLATION_GPS ? 16.0 : 36.0;
        } else {
            *v = 2e8;
        }
    } else {
        *v += codeMultipath(meas->constellation, theta);
        if (sbas != nullptr) sbas->multipathVar = static_cast<float>(*v);
        if (solType == kSolTypeDgps) {
            if (rangeCorr != nullptr) *v += rangeCorr->variance;
            // An unknown, negative or non-finite distance only skips the baseline term; the
            // measurement stays in use with its other variances.
            if (std::isfinite(stationDistance) && stationDistance != UNKNOWN_VALUE && stationDistance >= 0.0)
                *v += dgpsBaselineVariance(stationDistance);
        } else if (solType != kSolTypePpp) {
            // Broadcast orbit and clock errors count only where no other branch handles them: DGPS
            // uses the variance of its range correction instead, and PPP adds neither.
            addEphemerisVariance(svid, eph, meas->sigType, elevation, time, v);
        }
    }
    if (sig->code.value == UNKNOWN_VALUE) {
        *v += 1000.0;
    } else {
        // A signal with known strength but no carrier phase gets 90000 extra, a sigma of 300 m.
        // Standalone, SBAS and DGPS solutions are exempt and keep such code measurements at normal
        // weight.
        if (sig->cn0 != UNKNOWN_VALUE_F && phaseUnknown(sig) && solType != kSolTypeStandalone &&
            solType != kSolTypeSbas && solType != kSolTypeDgps)
            *v += 90000.0;
        // Factors of 100 and 25 widen the code sigma 10 and 5 times. A code variance of 0.04
        // contributes 4 in DGPS, 1 in standalone and 0.04 elsewhere.
        const double factor = solType == kSolTypeDgps ? 100.0 : solType == kSolTypeStandalone ? 25.0 : 1.0;
        *v += sig->code.var * factor;
    }
    if (solType != kSolTypeDgps && solType != kSolTypePpp) {
        if (tropo != nullptr) *v += tropo->variance;
        // The second ionosphere record wins only when it is marked selected; otherwise the first
        // is used, and with neither the term is skipped.
        const IonoCorr* iono = (ionoB != nullptr && ionoB->selected) ? ionoB : ionoA;
        if (iono != nullptr) *v += iono->variance;
    }
    // Halves the sigma of corrected measurements so they outweigh uncorrected ones in a mixed
    // solution: 64 becomes 16. The 1e7 limit leaves rejected measurements alone, whose 1e8 would
    // otherwise shrink to 2.5e7.
    if (solType == kSolTypeSbas && mixed && meas->sbasCorrected && *v < 1e7) *v = 0.25 * *v;
}

void computeDopplerVariance(std::int32_t solType, SVID svid, const SignalData* sig, float tropoRateVariance,
                            double thetaDeg, std::uint8_t coarseDoppler, double* v) {
    if (isRtkSolType(solType)) {
        *v = 100.0;
        return;
    }
    const bool coarse = coarseDoppler != 0;
    double b = 0.0;
    const Constellation c = Svid_getConstellation(svid);
    // b is an extra variance for particular satellites and stays 0 for the rest. SBAS satellites
    // get it only when the solution type lies outside the range from SBAS to PPP.
    if (c == CONSTELLATION_SBAS && (solType < kSolTypeSbas || solType > kSolTypePpp))
        b = 0.0025;
    else if (c == CONSTELLATION_BEIDOU && Svid_isBeiDouGeo(svid))
        b = coarse ? 1e-4 : 0.0036;
    else if (c == CONSTELLATION_BEIDOU)
        b = coarse ? 1e-4 : 0.0009;
    const double base = tropoRateVariance + b;
    if (sig->doppler.value == UNKNOWN_VALUE) {
        *v += base + 1000.0;
        return;
    }
    // The sigma falls from 0.05 at the horizon to 0.02 near 20 degrees, then from about 0.01996 at
    // 20 degrees to 0.01 at the zenith, so the two pieces almost meet.
    const double sigmaE =
        thetaDeg < 20.0 ? 0.05 - (thetaDeg / 20.0) * 0.03 : (1.0 - thetaDeg / 90.0) * 0.0128 + 0.01;
    const double se2 = sigmaE * sigmaE;
    const double rx = sig->doppler.var;
    // Without signal strength or phase the terms are widened by squared factors: 25 and 6.25 are
    // sigmas times 5 and 2.5, while 6400 and 400 are sigmas times 80 and 20 for the coarse
    // Doppler.
    if (sig->cn0 == UNKNOWN_VALUE_F || phaseUnknown(sig)) {
        *v += coarse ? base + 6400.0 * se2 + 400.0 * rx : base + 25.0 * se2 + 6.25 * rx;
    } else if (!coarse) {
        *v += base + rx + (solType == kSolTypeBaseStandalone ? 0.0 : se2);
    } else if (solType == kSolTypeBaseStandalone) {
        *v += static_cast<float>(base + 20.0 * rx);
    } else {
        *v += base + 25.0 * rx + se2;
    }
}

void computeMeasVariances(std::int32_t solType, SVID svid, const void* eph, const SignalData* sig,
                          SbasEvalRecord* sbas, const IonoCorr* ionoA, const IonoCorr* ionoB,
                          const SatClockCorr*, const TropoCorr* tropo, const RangeCorr* rangeCorr,
                          double elevation, double time, double stationDistance, std::uint8_t coarseDoppler,
                          const PosFilterSolution*, const PosFilterConfig* config, const FilterMeas* meas,
                          float* codeVar, float* phaseVar, float* dopplerVar) {
    const double theta = errElevationDegrees(elevation);
    // The sums start at zero, as the variance functions require, run in double and are narrowed to
    // float only when stored.
    double code = 0.0;
    computeCodeVariance(solType, svid, eph, sig, sbas, ionoA, ionoB, tropo, rangeCorr, elevation, time,
                        stationDistance, config, meas, &code);
    *codeVar = static_cast<float>(code);
    // The RTK factor is relative to the wavelength, so it is multiplied by the squared wavelength:
    // 0.036 times about 0.0007 at 30 degrees gives 2.5e-5, a sigma near 5 mm.
    if (isRtkSolType(solType))
        *phaseVar = static_cast<float>(sig->wavelength2 * getRtkPhaseElevationFactor(theta));
    else if (sig->phase.value == UNKNOWN_VALUE || !sig->usable)
        *phaseVar = 1000.0f;
    else
        *phaseVar = sig->phase.var;
    double doppler = 0.0;
    // A missing troposphere record contributes no rate variance.
    computeDopplerVariance(solType, svid, sig, tropo != nullptr ? tropo->rateVariance : 0.0f, theta,
                           coarseDoppler, &doppler);
    *dopplerVar = static_cast<float>(doppler);
}

float getDiffCorrAgeFactor(float age) {
    const float a = std::fabs(age);
    // The index is truncated, not rounded: an age of 2.37 s reads entry 23. The limit just above 5
    // s keeps the index at 50 or less, and a NaN age fails the comparison and takes the limit
    // factor.
    return a < kAgeTableLimit ? kDiffCorrAgeTable[static_cast<int>(a * 10.0f)]
                              : static_cast<float>(kDiffCorrAgeLimitFactor);
}

void getDiffCorrAgeVariance(double x, float age, float* variance) {
    // The factor scales x as a sigma before squaring: x = 10 at age 0 has factor 0.05 and gives
    // 0.25.
    const float v = getDiffCorrAgeFactor(age) * static_cast<float>(x);
    *variance = v * v;
}
