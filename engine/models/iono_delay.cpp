// Broadcast ionosphere models: IS-GPS-200 20.3.3.5.2.5 and BDS-SIS-ICD B1I
// 5.2.4.7. Both give the L1 slant delay and the variance the filters use.
// NeQuick G driver: Galileo ionospheric correction algorithm (issue 1.2) 2.5.
#include "engine/models/iono_delay.h"

#include <algorithm>
#include <cmath>

#include "engine/models/nequick.h"
#include "engine/models/nequick_tables.h"
#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/gnss_time.h"

namespace {

constexpr double kSecondsPerDay = GnssTime::kSecondsPerDay;
constexpr double kPeakLocalTimeS = 50400.0;  // 14:00 local time
constexpr double kMinimumPeriodS = 72000.0;
constexpr double kMaximumPeriodBdsS = 172800.0;
constexpr double kMaximumPierceLatitude = 0.416;  // semicircles
// Earth radius over the radius of the BeiDou single layer, 375 km up.
constexpr double kBdsLayerRatio = kWgs84A / (kWgs84A + 375000.0);
static_assert(kBdsLayerRatio == 0.9444702513809508);
constexpr double kNoParametersInflation = 36.0;

double polynomial(double c0, double c1, double c2, double c3, double x) {
    return c0 + c1 * x + c2 * x * x + c3 * x * x * x;
}

// Az of an all-zero parameter set (sfu), and the limits of Az.
constexpr double kDefaultAz = 63.7;
constexpr double kMaximumAz = 400.0;

// Disturbance flag bit of the MODIP region (deg): region 1 (above 60) in bit 4
// down to region 5 (below -60) in bit 0.
std::uint8_t regionBit(double modip) {
    if (modip > 60.0) return 0x10;
    if (modip > 30.0) return 0x08;
    if (modip >= -30.0) return 0x04;
    if (modip >= -60.0) return 0x02;
    return 0x01;
}

}  // namespace

float IonoDelay_klobucharVariance(double delay, double latitudeSemicircles, double obliquity,
                                  bool parametersValid) {
    const double degrees = std::trunc(180.0 * latitudeSemicircles);
    double verticalVariance = 36.0;
    if (degrees >= -20.0 && degrees <= 20.0) {
        verticalVariance = 81.0;
    } else if (degrees >= -55.0 && degrees <= 55.0) {
        verticalVariance = 20.25;
    }
    double variance = std::max(verticalVariance * obliquity * obliquity, delay * delay / 25.0);
    if (!parametersValid) variance *= kNoParametersInflation;
    return static_cast<float>(variance);
}

void IonoDelay_klobucharGPS(const SatNavGPSIono* params, double latitude, double longitude, double azimuth,
                            double elevation, double time, double* delay, double* variance) {
    const double e = elevation / kPi;
    const double f = 1.0 + 16.0 * std::pow(0.53 - e, 3);
    const double psi = 0.0137 / (e + 0.11) - 0.022;
    const double phiI =
        std::clamp(latitude / kPi + psi * std::cos(azimuth), -kMaximumPierceLatitude, kMaximumPierceLatitude);
    if (params == nullptr || params->PRN == 0) {
        *delay = kIonoNightDelayS * f * kSpeedOfLightMps;
        *variance = IonoDelay_klobucharVariance(*delay, phiI, f, false);
        return;
    }
    const double lambdaI = longitude / kPi + psi * std::sin(azimuth) / std::cos(kPi * phiI);
    const double phiM = phiI + 0.064 * std::cos(kPi * (lambdaI - 1.617));
    const double amp = polynomial(params->alpha_0, params->alpha_1, params->alpha_2, params->alpha_3, phiM);
    double t = kIonoNightDelayS;
    if (amp > 0.0) {
        const double per =
            std::max(polynomial(params->beta_0, params->beta_1, params->beta_2, params->beta_3, phiM),
                     kMinimumPeriodS);
        double tl = std::fmod(43200.0 * lambdaI + time, kSecondsPerDay);
        if (tl + 1e-12 > kSecondsPerDay) tl -= kSecondsPerDay;
        if (tl < 0.0) tl += kSecondsPerDay;
        const double x = 2.0 * kPi * (tl - kPeakLocalTimeS) / per;
        if (std::fabs(x) < 1.57) {
            const double x2 = x * x;
            t = kIonoNightDelayS + amp * (1.0 - x2 / 2.0 + x2 * x2 / 24.0);
        }
    }
    *delay = t * f * kSpeedOfLightMps;
    *variance = IonoDelay_klobucharVariance(*delay, phiM, f, true);
}

void IonoDelay_klobucharBDS(const SatNavBDSIono* params, double latitude, double longitude, double azimuth,
                            double elevation, double time, double* delay, double* variance) {
    const double kCosE = kBdsLayerRatio * std::cos(elevation);
    const double psi = kPi / 2.0 - elevation - std::asin(kCosE);
    const double f = 1.0 / std::sqrt(1.0 - kCosE * kCosE);
    const double phiM = std::asin(std::sin(latitude) * std::cos(psi) +
                                  std::cos(latitude) * std::sin(psi) * std::cos(azimuth));
    const double lambdaM = longitude + std::asin(std::sin(psi) * std::sin(azimuth) / std::cos(phiM));
    const double p = phiM / kPi;
    const bool valid = params != nullptr && params->PRN != 0;
    double iz = kIonoNightDelayS;
    if (valid) {
        const double ap = std::fabs(p);
        const double a2 = polynomial(params->alpha_0, params->alpha_1, params->alpha_2, params->alpha_3, ap);
        if (a2 > 0.0) {
            // Local time of the pierce point, brought into [0, 86400) as in the GPS model.
            double t = std::fmod(43200.0 * lambdaM / kPi + time - GnssTime::kBeiDouTimeOffsetSeconds,
                                 kSecondsPerDay);
            if (t < 0.0) t += kSecondsPerDay;
            const double a4 =
                std::clamp(polynomial(params->beta_0, params->beta_1, params->beta_2, params->beta_3, ap),
                           kMinimumPeriodS, kMaximumPeriodBdsS);
            const double x = 2.0 * kPi * (t - kPeakLocalTimeS) / a4;
            if (std::fabs(x) < kPi / 2.0) iz = kIonoNightDelayS + a2 * std::cos(x);
        }
    }
    *delay = iz * f * kSpeedOfLightMps;
    *variance = IonoDelay_klobucharVariance(*delay, p, f, valid);
}

bool IonoDelay_neQuickG(const SatNavGALIono* params, const Llh* receiver, const Xyz* satellite, double time,
                        float* stec, std::uint8_t* disturbed) {
    const float* grid = NeQuick_modipGridData();
    double modip = 0.0;
    NeQuick_computeMODIP(grid, receiver->x, receiver->y, &modip);
    *disturbed = (params->regionFlags & regionBit(modip)) != 0 ? 1 : 0;

    double a0 = params->a_i0;
    double a1 = params->a_i1;
    double a2 = params->a_i2;
    if (a0 == 0.0 && a1 == 0.0 && a2 == 0.0) a0 = kDefaultAz;
    const double az = std::clamp(a0 + a1 * modip + a2 * modip * modip, 0.0, kMaximumAz);

    Llh sat;
    GT_convertXyzToLlh(satellite, &sat);
    CalendarTime calendar{};
    CT_gpsSecondsToCalendar(time, &calendar);

    NeQuickContext& context = g_neQuickContext;
    context.modipGrid = grid;
    context.ccirTable = NeQuick_ccirTableData();
    context.tolerance1 = 0.001;
    context.tolerance2 = 0.01;
    context.maxDepth = 50;
    context.receiverLatitude = receiver->x;
    context.receiverLongitude = receiver->y;
    context.receiverHeight = receiver->z;
    context.satelliteLatitude = sat.x;
    context.satelliteLongitude = sat.y;
    context.satelliteHeight = sat.z;
    context.month = static_cast<std::int32_t>(calendar.month);
    context.universalTime = calendar.hour + calendar.minute / 60.0 + calendar.seconds / 3600.0;
    context.azCount = 1;
    context.azCoefficients[0] = az;
    context.azCoefficients[1] = 0.0;
    context.azCoefficients[2] = 0.0;

    double tec = 0.0;
    if (NeQuick_computeSTEC(&context, &g_neQuickCoefficientCache, &tec) != 0) {
        *stec = 0.0F;
        return false;
    }
    *stec = static_cast<float>(tec);
    return true;
}
