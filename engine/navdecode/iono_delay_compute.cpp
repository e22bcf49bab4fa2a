// Ionospheric delay by model: dispatch to the broadcast models (IS-GPS-200
// 20.3.3.5.2.5, BDS-SIS-ICD B1I 5.2.4.7), the SBAS grid (RTCA DO-229
// A.4.4.10) and NeQuick G; the L1 delay of a slant TEC is 40.3 TEC / f_L1^2.
#include "engine/navdecode/iono_delay_compute.h"

#include "engine/models/iono_delay.h"
#include "engine/navdecode/do229_iono.h"
#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/signals.h"
#include "engine/runtime/trace.h"

// Fills one IonoDelayResult with the delay, its variance and a validity flag for a single
// receiver-satellite ray. IonoDelay_compute puts the result into a known state, resolves which
// model applies and passes the work to one branch; the SBAS branch may hand on to the GPS
// broadcast model. modelUsed therefore names the model that produced the numbers, which can differ
// from the one selected, and the delay may be used only if valid is 1.
static dbg_module_t s_dbg = {"PosFilt", "IonoDelay", -1};

namespace {

constexpr double kIonoConstant = 40.3;  // m^3/s^2 per electron/m^2
// NeQuick G: variance = delay^2 / 25 + 25 m^2.
constexpr double kNeQuickRelativeVariance = 1.0 / 25.0;
constexpr double kNeQuickVarianceFloor = 25.0;

// Leaves valid alone: it stays 0 from the reset in IonoDelay_compute unless the caller sets it, as
// the case of no model does.
void noCorrection(IonoDelayResult* result) {
    result->delay = 0.0F;
    result->variance = 1.0F;
    result->modelUsed = kIonoModelNone;
}

void gpsBroadcast(const SatNavStore* stores, double time, const Llh* receiver, float azimuth, float elevation,
                  IonoDelayResult* result) {
    double delay = 0.0;
    double variance = 0.0;
    // Without a GPS store the model gets a null parameter record; the result is marked valid in
    // both cases.
    IonoDelay_klobucharGPS(stores->gps != nullptr ? &stores->gps->iono : nullptr, receiver->x, receiver->y,
                           azimuth, elevation, time, &delay, &variance);
    result->delay = static_cast<float>(delay);
    result->variance = static_cast<float>(variance);
    result->modelUsed = kIonoModelKlobucharGPS;
    result->valid = 1;
}

// When the grid has no delay, the result depends on the selection's options: either the GPS
// broadcast model replaces it or it stays invalid.
void sbasGrid(const IonoModelSelection* selection, const SatNavStore* stores, std::uint8_t geoPrn,
              double time, const Llh* receiver, float azimuth, float elevation, IonoDelayResult* result) {
    result->modelUsed = kIonoModelSbasGrid;
    double pierceLatitude = 0.0;
    double pierceLongitude = 0.0;
    DO229_piercePoint(receiver->x, receiver->y, azimuth, elevation, &pierceLatitude, &pierceLongitude);
    result->pierceLatitude = static_cast<float>(pierceLatitude);
    result->pierceLongitude = static_cast<float>(pierceLongitude);
    double delay = 0.0;
    double variance = 0.0;
    double age = 0.0;
    // Without a grid delay: delay 0, variance F^2.
    const bool found = DO229_getSlantDelay(stores->sbas, geoPrn, time, elevation, pierceLatitude,
                                           pierceLongitude, &delay, &variance, &age);
    result->delay = static_cast<float>(delay);
    result->variance = static_cast<float>(variance);
    result->age = static_cast<float>(age);
    if (found) {
        result->valid = 1;
        return;
    }
    // Returns with valid still 0 and modelUsed naming the grid, so the caller can tell which model
    // had no answer.
    if ((selection->options & kIonoOptionNoGridFallback) != 0) return;
    KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL1, "no grid delay from PRN %u: broadcast model",
              static_cast<unsigned>(geoPrn));
    // Overwrites delay, variance, modelUsed and valid; the pierce point computed for the grid
    // stays in the result.
    gpsBroadcast(stores, time, receiver, azimuth, elevation, result);
    // The age belongs to the grid data and would be misleading beside a broadcast delay.
    result->age = 0.0F;
}

void neQuickG(const SatNavStore* stores, double time, const Llh* receiver, float elevation,
              const Xyz* satellite, IonoDelayResult* result) {
    result->modelUsed = kIonoModelNeQuickG;
    result->valid = 1;
    double delay = 0.0;
    // At or below the horizon the model is not run: the result is delay 0 with variance 25 m^2,
    // and it counts as valid.
    if (elevation > 0.0F) {
        // An all-zero record takes the place of the broadcast coefficients when there is no
        // Galileo store, so the model is called with a real object.
        const SatNavGALIono none{};
        float stec = 0.0F;
        if (!IonoDelay_neQuickG(stores->gal != nullptr ? &stores->gal->iono : &none, receiver, satellite,
                                time, &stec, &result->disturbed)) {
            // A failed STEC is no delay.
            KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL1, "NeQuick G failed on the ray");
            // Only the flag reports the failure; delay and variance are still filled in below.
            result->valid = 0;
        }
        // For 1e17 electrons/m^2 the L1 delay is about 1.62 m.
        delay = stec * kIonoConstant / kCarrierSquareL1;
    }
    result->delay = static_cast<float>(delay);
    // A delay of 10 m gives 100 / 25 + 25 = 29 m^2. The floor dominates small delays, so the
    // standard deviation never falls below 5 m.
    result->variance = static_cast<float>(delay * delay * kNeQuickRelativeVariance + kNeQuickVarianceFloor);
}

}  // namespace

void IonoDelay_compute(const IonoModelSelection* selection, const SatNavStore* stores, std::uint8_t geoPrn,
                       double time, const Llh* receiver, float azimuth, float elevation, const Xyz* satellite,
                       IonoDelayResult* result) {
    // Must come first: the grid branch and noCorrection signal failure just by leaving this 0.
    result->valid = 0;
    result->index1 = result->index2 = 255;
    result->age = 0.0F;
    result->pierceLatitude = result->pierceLongitude = UNKNOWN_VALUE_F;
    std::uint8_t model = selection->model;
    // Replaced once only; a secondary entry that names no model handled below ends in the default
    // branch.
    if (model == kIonoModelSecondary4 || model == kIonoModelSecondary5) model = selection->secondary;
    switch (model) {
        case kIonoModelKlobucharGPS:
            gpsBroadcast(stores, time, receiver, azimuth, elevation, result);
            break;
        case kIonoModelKlobucharBDS: {
            double delay = 0.0;
            double variance = 0.0;
            IonoDelay_klobucharBDS(stores->bds != nullptr ? &stores->bds->iono : nullptr, receiver->x,
                                   receiver->y, azimuth, elevation, time, &delay, &variance);
            result->delay = static_cast<float>(delay);
            result->variance = static_cast<float>(variance);
            result->modelUsed = kIonoModelKlobucharBDS;
            result->valid = 1;
            break;
        }
        case kIonoModelSbasGrid:
            // Without a usable SBAS satellite the result is invalid at once; the broadcast
            // fallback of sbasGrid is not reached.
            if (!kSvidSbas.contains(geoPrn)) {
                noCorrection(result);
                break;
            }
            sbasGrid(selection, stores, geoPrn, time, receiver, azimuth, elevation, result);
            break;
        case kIonoModelNeQuickG:
            neQuickG(stores, time, receiver, elevation, satellite, result);
            break;
        case kIonoModelNone:
            noCorrection(result);
            // Choosing no model is a legitimate request, so zero delay is valid here, whereas the
            // same numbers for an unknown model stay invalid.
            result->valid = 1;
            break;
        default:
            noCorrection(result);
            break;
    }
}
