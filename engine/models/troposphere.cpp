// Troposphere model. The Saastamoinen factor is complete; the zenith delays
// answer zero until the meteorological models are in place.
#include "engine/models/troposphere.h"

#include <cmath>

void TropoDelay_saastamoinenFactor(const Llh* position, float* factor) {
    const float denominator =
        static_cast<float>(1.0 - 0.00266 * std::cos(2.0 * position->x) - 2.8e-7 * position->z);
    *factor = static_cast<float>(0.002277309 / static_cast<double>(denominator));
}

void TropoDelay_computeZenithDelays(std::uint8_t zenithModel, const Llh* position, float dayOfYear,
                                    float saastamoinenFactor, float temperatureK, float pressureHPa,
                                    float relativeHumidity, float* hydrostatic, float* hydrostaticVariance,
                                    float* wet, float* wetVariance) {
    (void)zenithModel;
    (void)position;
    (void)dayOfYear;
    (void)saastamoinenFactor;
    (void)temperatureK;
    (void)pressureHPa;
    (void)relativeHumidity;
    *hydrostatic = 0.0f;
    *hydrostaticVariance = 0.0f;
    *wet = 0.0f;
    *wetVariance = 0.0f;
}
