// Troposphere model: zenith delays of the neutral atmosphere (Saastamoinen,
// AGU Geophysical Monograph 15, 1972; RTCA DO-229 appendix A.4.2.4) and the
// mapping functions to slant delays (Niell, J. Geophys. Res. 101(B2), 1996;
// DO-229 A.4.2.4). Heights: the Saastamoinen factor takes the ellipsoidal
// height, every other height term the height above the geoid H = h - N
// (getGeoidUndulation). Latitude bands of the tables are 15, 30, 45, 60 and
// 75 degrees, interpolated linearly and held beyond both ends. The tables are
// constant; the module keeps no state.
#pragma once

#include <cstdint>

#include "engine/runtime/geometry.h"

// Zenith models.
enum TropoZenithModel : std::uint8_t {
    kTropoZenithSaastamoinen = 0,
    kTropoZenithMops = 1,
};
// Mapping models.
enum TropoMappingModel : std::uint8_t {
    kTropoMappingNiell = 0,
    kTropoMappingMops = 1,
};

// Number of latitude bands of the tables.
inline constexpr int kTropoLatitudeBands = 5;

// DO-229 Table A-2 meteorological parameters, one value per latitude band.
struct TropoMopsTable {
    float pressure[kTropoLatitudeBands];     // P, hPa
    float temperature[kTropoLatitudeBands];  // T, K
    float waterVapour[kTropoLatitudeBands];  // e, hPa
    float lapseRate[kTropoLatitudeBands];    // beta, K/m
    float lambda[kTropoLatitudeBands];       // water-vapour lapse rate, dimensionless
};
extern const TropoMopsTable kTropoMopsAverage;
extern const TropoMopsTable kTropoMopsSeasonalAmplitude;

// Niell (1996) continued-fraction coefficients, one value per latitude band.
struct TropoNiellTable {
    float a[kTropoLatitudeBands];
    float b[kTropoLatitudeBands];
    float c[kTropoLatitudeBands];
};
extern const TropoNiellTable kTropoNiellHydrostaticAverage;
extern const TropoNiellTable kTropoNiellHydrostaticAmplitude;
extern const TropoNiellTable kTropoNiellWet;
// Height correction coefficients a_ht, b_ht, c_ht.
extern const float kTropoNiellHeight[3];

// Hydrostatic zenith delay per hPa of surface pressure (m/hPa) at the
// position (latitude, ellipsoidal height):
// 0.002277309 / (1 - 0.00266 cos(2 lat) - 2.8e-7 h), single precision.
void TropoDelay_saastamoinenFactor(const Llh* position, float* factor);

// Zenith hydrostatic and wet delays (m) and their variances (0.0144 and 0
// m^2) for a TropoZenithModel (any other value: zero delays), from the
// sea-level meteorological values (K, hPa, relative humidity 0..1) or the
// DO-229 tables at the day of year. Zero delays above 11,000 m or below
// -1,000 m, and when the latitude or H is not finite.
void TropoDelay_computeZenithDelays(std::uint8_t zenithModel, const Llh* position, float dayOfYear,
                                    float saastamoinenFactor, float temperatureK, float pressureHPa,
                                    float relativeHumidity, float* hydrostatic, float* hydrostaticVariance,
                                    float* wet, float* wetVariance);

// DO-229 parameters at a latitude (rad), height above the geoid (m) and day
// of year: ratio = 1 - beta H / T, beta (K/m), lambda + 1, and the wet zenith
// delay at sea level (m). Outside -1,000..11,000 m, or for a non-finite
// latitude or height: 1, 1, 1 and 0.
void TropoDelay_mopsMeteo(float latitude, float height, float dayOfYear, float* ratio, float* beta,
                          float* lambdaPlusOne, float* wetZenithDelay);

// Hydrostatic and wet mapping functions and their derivatives for a
// TropoMappingModel at the sine of the elevation s; all zero below -1 degree
// of elevation or for another model. Niell's derivatives are d/ds, without
// the height correction; DO-229's are -s cos(asin s) / (0.002001 + s^2)^1.5,
// the same for both. Niell gives zero for a non-finite latitude or height.
void TropoDelay_niellMapping(std::uint8_t mappingModel, const Llh* position, float dayOfYear,
                             float sinElevation, float* hydrostatic, float* hydrostaticDerivative, float* wet,
                             float* wetDerivative);

// Niell hydrostatic mapping function with its height correction (left out at
// s = 0, where 1/s is infinite), and its derivative d/ds without it.
void TropoDelay_niellHydrostatic(const Llh* position, float dayOfYear, float sinElevation, float* mapping,
                                 float* derivative);
