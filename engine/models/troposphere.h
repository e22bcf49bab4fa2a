// Troposphere model: zenith delays of the neutral atmosphere (Saastamoinen,
// AGU Geophysical Monograph 15, 1972; RTCA DO-229 appendix A.4.2.4).
#pragma once

#include <cstdint>

#include "engine/runtime/geometry.h"

// Hydrostatic zenith delay per hPa of surface pressure (m/hPa) at the
// position (latitude, ellipsoidal height):
// 0.002277309 / (1 - 0.00266 cos(2 lat) - 2.8e-7 h), single precision.
void TropoDelay_saastamoinenFactor(const Llh* position, float* factor);

// Zenith hydrostatic and wet delays (m) and their variances (m^2) for a
// zenith model (0 Saastamoinen, 1 DO-229, other: none), from the surface
// meteorological values (K, hPa, relative humidity 0..1).
void TropoDelay_computeZenithDelays(std::uint8_t zenithModel, const Llh* position, float dayOfYear,
                                    float saastamoinenFactor, float temperatureK, float pressureHPa,
                                    float relativeHumidity, float* hydrostatic, float* hydrostaticVariance,
                                    float* wet, float* wetVariance);
