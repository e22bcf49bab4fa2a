// Broadcast ionosphere models: IS-GPS-200 20.3.3.5.2.5 and BDS-SIS-ICD B1I
// 5.2.4.7. Both give the L1 slant delay and the variance the filters use.
#include "engine/models/iono_delay.h"

#include <algorithm>
#include <cmath>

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
