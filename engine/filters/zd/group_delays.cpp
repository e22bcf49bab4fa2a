// Group delays and system-time offsets of the position filters (see group_delays.h).
#include "engine/filters/zd/group_delays.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/corrections/base_station.h"
#include "engine/filters/common/filter_codes.h"
#include "engine/navdecode/nav_store.h"
#include "engine/qbn/bds_nav_payloads.h"
#include "engine/qbn/nav_store_records.h"
#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/gnss_time.h"
#include "engine/runtime/signals.h"
#include "engine/runtime/trace.h"

static dbg_module_t s_dbg = {"PosFilt", "GenericFilter", -1};

namespace {

constexpr double kL2PTgdFactor = -0.6469444;

// Value and f^2 of a GPS signal type; false for a type outside 0-4.
bool gpsTerm(const SatNavGPSEph& e, std::int32_t type, double* value, double* f2) {
    switch (type) {
        case 0:
            *value = isKnownValue(e.ISC_L1CA) ? e.ISC_L1CA : UNKNOWN_VALUE;
            *f2 = kCarrierSquareL1;
            return true;
        case 1:
            *value = 0.0;
            *f2 = kCarrierSquareL1;
            return true;
        case 2:
            *value = isKnownValue(e.T_gd) ? kL2PTgdFactor * e.T_gd : UNKNOWN_VALUE;
            *f2 = kCarrierSquareL2;
            return true;
        case 3:
            *value = isKnownValue(e.ISC_L2C) ? e.ISC_L2C : UNKNOWN_VALUE;
            *f2 = kCarrierSquareL2;
            return true;
        case 4:
            *value = isKnownValue(e.ISC_L5Q5) ? e.ISC_L5Q5 : UNKNOWN_VALUE;
            *f2 = kCarrierSquareL5;
            return true;
        default:
            *value = UNKNOWN_VALUE;
            *f2 = UNKNOWN_VALUE;
            return false;
    }
}

bool bdsTerm(const SatNavBDSEph& e, std::int32_t type, double* value, double* f2) {
    switch (type) {
        case 28:
            *value = e.T_GD1;
            *f2 = kCarrierSquareB1I;
            return true;
        case 29:
            *value = e.T_GD2;
            *f2 = kCarrierSquareE5b;
            return true;
        case 30:
            *value = 0.0;
            *f2 = kCarrierSquareB3I;
            return true;
        default:
            return false;
    }
}

void assertDistinct(int prn, std::int32_t type1, std::int32_t type2) {
    if (type1 == type2) KEL_ASSERT(s_dbg, false, "PRN %d: low and high freq (%d) should differ", prn, type1);
}

constexpr double kSecondsPerWeek = GnssTime::kSecondsPerWeek;
constexpr int kGgtoWeekModulo = 64;
constexpr std::int32_t kOffsetModeConfigured = 3;
constexpr std::int32_t kOffsetModeZero = 4;
constexpr std::int32_t kOffsetModeState = 1;

bool ggtoValid(const SatNavStore* nav) {
    return nav != nullptr && nav->gal != nullptr && nav->gal->gstGps.SVID != 0;
}
bool tauValid(const SatNavStore* nav) {
    return nav != nullptr && nav->glo != nullptr && nav->glo->time.SVID != 0;
}

}  // namespace

void genKF_computeGPSGroupDelay(const SatNavGPSEph* eph, std::int32_t type1, std::int32_t type2,
                                double* groupDelay) {
    if (eph == nullptr || groupDelay == nullptr) return;
    if (type1 == type2) {
        assertDistinct(eph->SVID, type1, type2);
        *groupDelay = 0.0;
        return;
    }
    if (eph->kind == kListGPSLnav) return;
    double d1 = 0.0, f1 = 0.0, d2 = 0.0, f2 = 0.0;
    const bool firstKnown = gpsTerm(*eph, type1, &d1, &f1);
    const bool secondKnown = type2 != kNoSignal && gpsTerm(*eph, type2, &d2, &f2);
    if (!firstKnown || !secondKnown || !isKnownValue(eph->T_gd) || d1 == UNKNOWN_VALUE ||
        d2 == UNKNOWN_VALUE) {
        *groupDelay = 0.0;
        return;
    }
    const double g = f1 / f2;
    *groupDelay = (static_cast<double>(eph->T_gd) - (d2 - d1 * g) / (1.0 - g)) * kSpeedOfLightMps;
}

double genKF_computeBeiDouGroupDelay(const SatNavBDSEph* eph, std::int32_t type1, std::int32_t type2) {
    if (eph == nullptr) return 0.0;
    if (type1 == type2) {
        assertDistinct(eph->PRN, type1, type2);
        return 0.0;
    }
    double d1 = 0.0, f1 = 0.0;
    if (type2 == kNoSignal || !bdsTerm(*eph, type1, &d1, &f1)) return 0.0;
    double d2 = 0.0, f2 = 0.0, g = f1;
    if (bdsTerm(*eph, type2, &d2, &f2))
        g = f1 / f2;
    else
        d2 = 0.0;
    return (d2 - d1 * g) * kSpeedOfLightMps / (1.0 - g);
}

void genKF_checkTimeOffsetFlags(const PosFilterConfig* config, const SatNavStore* satNav,
                                PosFilterSolution* solution) {
    if (config == nullptr || solution == nullptr) return;
    std::memset(solution->timeOffsetFlag, 0, sizeof solution->timeOffsetFlag);
    const int ref = config->refSys.timeFrame;
    const std::int32_t* mode = nullptr;
    std::int32_t modes[kFilterConstellations];
    for (int c = 0; c < kFilterConstellations; ++c) modes[c] = config->constOffsetMode[c].mode;
    mode = modes;
    if (ref == CONSTELLATION_GALILEO)
        solution->timeOffsetFlag[0] = !ggtoValid(satNav) && mode[CONSTELLATION_GPS] == kOffsetModeState;
    else if (ref == CONSTELLATION_GLONASS)
        solution->timeOffsetFlag[0] = !tauValid(satNav) && mode[CONSTELLATION_GPS] == kOffsetModeState;
    else if (ref == CONSTELLATION_GPS) {
        solution->timeOffsetFlag[1] = ggtoValid(satNav) && mode[CONSTELLATION_GALILEO] == kOffsetModeState;
        solution->timeOffsetFlag[2] = tauValid(satNav) && mode[CONSTELLATION_GLONASS] == kOffsetModeState;
    }
}

void genKF_computeSystemTimeOffsets(const SatNavStore* satNav, const PosFilterConfig* config, double time,
                                    double offsets[kPosFilterOffsetIndices]) {
    if (config == nullptr || offsets == nullptr) return;
    double d = 0.0;
    if (ggtoValid(satNav)) {
        const SatNavGALGstGps& g = satNav->gal->gstGps;
        const double week = std::floor(time / kSecondsPerWeek);
        const double weekMod = week - std::floor(week / kGgtoWeekModulo) * kGgtoWeekModulo;
        const double tow = time - week * kSecondsPerWeek;
        // WN_0G is the week modulo 64: the difference is taken the short way
        // round, so that a reference week before the roll-over counts as the
        // week before.
        double weeks = weekMod - g.WN_0G;
        if (weeks >= kGgtoWeekModulo / 2) weeks -= kGgtoWeekModulo;
        if (weeks < -kGgtoWeekModulo / 2) weeks += kGgtoWeekModulo;
        d = (weeks * kSecondsPerWeek + (tow - g.t_0G)) * g.A_1G + g.A_0G;
    }
    const double tau = tauValid(satNav) ? static_cast<double>(satNav->glo->time.tau_GPS) : 0.0;
    double computed[kPosFilterOffsetIndices] = {};
    switch (config->refSys.timeFrame) {
        case CONSTELLATION_GPS:
            computed[CONSTELLATION_GALILEO] = -d * kSpeedOfLightMps;
            computed[CONSTELLATION_GLONASS] = tau * kSpeedOfLightMps;
            break;
        case CONSTELLATION_GALILEO:
            computed[CONSTELLATION_GPS] = d * kSpeedOfLightMps;
            break;
        case CONSTELLATION_GLONASS:
            computed[CONSTELLATION_GPS] = -tau * kSpeedOfLightMps;
            break;
        default:
            break;
    }
    for (int c = 0; c < kPosFilterOffsetIndices; ++c) offsets[c] = 0.0;
    for (int c : {CONSTELLATION_GPS, CONSTELLATION_GALILEO, CONSTELLATION_GLONASS, CONSTELLATION_BEIDOU,
                  CONSTELLATION_QZSS}) {
        const ConstOffsetMode& m = config->constOffsetMode[c];
        if (m.mode == kOffsetModeConfigured)
            offsets[c] = m.value;
        else if (m.mode == kOffsetModeZero)
            offsets[c] = 0.0;
        else
            offsets[c] = computed[c];
    }
}
