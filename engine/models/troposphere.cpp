// Troposphere model (see troposphere.h). Table lookups interpolate between
// the 15-degree latitude bands in single precision; the delays and mapping
// functions are evaluated in double and returned as floats.
#include "engine/models/troposphere.h"

#include <cmath>

#include "engine/models/geoid.h"
#include "engine/runtime/gnss_constants.h"

// DO-229 Table A-2, |latitude| 15, 30, 45, 60, 75 degrees.
// clang-format off
constinit const TropoMopsTable kTropoMopsAverage = {
    {1013.25f, 1017.25f, 1015.75f, 1011.75f, 1013.00f},  // P, hPa
    {299.65f, 294.15f, 283.15f, 272.15f, 263.65f},       // T, K
    {26.31f, 21.79f, 11.66f, 6.78f, 4.11f},              // e, hPa
    {6.30e-3f, 6.05e-3f, 5.58e-3f, 5.39e-3f, 4.53e-3f},  // beta, K/m
    {2.77f, 3.15f, 2.57f, 1.81f, 1.55f},                 // lambda
};
// Amplitudes in the units of kTropoMopsAverage; seasonal() scales them with the yearly cosine and
// subtracts them. The 15-degree column is 0, so up to that latitude the parameters stay the same
// all year.
constinit const TropoMopsTable kTropoMopsSeasonalAmplitude = {
    {0.00f, -3.75f, -2.25f, -1.75f, -0.50f},
    {0.00f, 7.00f, 11.00f, 15.00f, 14.50f},
    {0.00f, 8.85f, 7.24f, 5.36f, 3.39f},
    {0.00f, 0.25e-3f, 0.32e-3f, 0.81e-3f, 0.62e-3f},
    {0.00f, 0.33f, 0.46f, 0.74f, 0.30f},
};

// Niell (1996), |latitude| 15, 30, 45, 60, 75 degrees.
constinit const TropoNiellTable kTropoNiellHydrostaticAverage = {
    {1.2769934e-3f, 1.2683230e-3f, 1.2465397e-3f, 1.2196049e-3f, 1.2045996e-3f},
    {2.9153695e-3f, 2.9152299e-3f, 2.9288445e-3f, 2.9022565e-3f, 2.9024912e-3f},
    {62.610505e-3f, 62.837393e-3f, 63.721774e-3f, 63.824265e-3f, 64.258455e-3f},
};
constinit const TropoNiellTable kTropoNiellHydrostaticAmplitude = {
    {0.0f, 1.2709626e-5f, 2.6523662e-5f, 3.4000452e-5f, 4.1202191e-5f},
    {0.0f, 2.1414979e-5f, 3.0160779e-5f, 7.2562722e-5f, 11.723375e-5f},
    {0.0f, 9.0128400e-5f, 4.3497037e-5f, 84.795348e-5f, 170.37206e-5f},
};
// The wet coefficients have no amplitude table: they are interpolated in latitude alone, so the
// day of year does not change the wet mapping.
constinit const TropoNiellTable kTropoNiellWet = {
    {5.8021897e-4f, 5.6794847e-4f, 5.8118019e-4f, 5.9727542e-4f, 6.1641693e-4f},
    {1.4275268e-3f, 1.5138625e-3f, 1.4572752e-3f, 1.5007428e-3f, 1.7599082e-3f},
    {4.3472961e-2f, 4.6729510e-2f, 4.3908931e-2f, 4.4626982e-2f, 5.4736038e-2f},
};
// clang-format on
constinit const float kTropoNiellHeight[3] = {2.53e-5f, 5.49e-3f, 1.14e-3f};

namespace {

constexpr float kLatitudeBandRad = static_cast<float>(15.0 * kDegreesToRadians);
constexpr double kTwoPiPerYear = kTwoPi / 365.25;        // rad/day, one turn per 365.25 days
// The angle in radians, -0.0174533, stands in for the sine of -1 degree, -0.0174524; at this size
// the two are practically equal.
constexpr double kMinSinElevation = -kDegreesToRadians;  // one degree, compared with the sine

// Heights (m above the geoid) at which the zenith models apply.
constexpr double kLowestHeight = -1000.0;
constexpr double kHighestHeight = 11000.0;
// Niell's height correction applies below this height (m).
constexpr double kNiellHeightLimit = 20000.0;
// Reciprocal of the height correction's numerator 1 + a/(1 + b/(1 + c)).
constexpr double kNiellHeightNormalisation = 0.99997485;

// Corresponds to a standard deviation of 0.12 m. It is reported unchanged even when the
// hydrostatic delay comes out as 0.
constexpr float kHydrostaticVariance = 0.0144f;  // m^2

// Saastamoinen: temperature lapse rate (K/m), exponent g / (R_d lapse rate),
// and the saturation water-vapour constants above and below 273.16 K.
constexpr double kSaastamoinenLapseRate = 0.0065;
constexpr double kSaastamoinenExponent = 5.2558770179748535;
constexpr double kFreezingK = 273.16;

// DO-229: the exponent constant g / R_d as this model uses it (m/K), the
// hydrostatic delay per hPa at sea level 1e-6 k1 R_d / g_m (m/hPa), and the
// terms of the wet delay 1e-6 k2 R_d, g_m and R_d.
constexpr double kMopsExponentConstant = 0.0343977091418339;
// A sea-level pressure of 1013.25 hPa gives a zenith delay of about 2.307 m.
constexpr double kMopsHydrostaticPerHPa = 0.00227683346443173;
constexpr float kMopsWetK2Rd = 109.654625f;
constexpr float kMopsMeanGravity = 9.784f;       // g_m, m/s^2
constexpr float kMopsDryGasConstant = 287.054f;  // R_d, J/(kg K)
// Day of year of the lowest temperature, northern and southern hemisphere.
constexpr float kMopsDayMinNorth = 28.0f;
// 183 days after the northern day, about half a turn of the yearly cosine, which gives the two
// hemispheres opposite seasons.
constexpr float kMopsDayMinSouth = 211.0f;
// Niell's seasonal phase day.
constexpr float kNiellPhaseDay = 28.0f;

// DO-229 mapping function 1.001 / sqrt(0.002001 + s^2).
constexpr double kMopsMappingNumerator = 1.001;
// The offset is 1.001^2 - 1, so the mapping is exactly 1 at the zenith (s = 1). At the horizon (s
// = 0) it reaches about 22.4 instead of growing without limit.
constexpr double kMopsMappingOffset = 0.002001;

// Position between the latitude bands: index of the lower band and the
// fraction towards the next (index 4 and 0 at or beyond 75 degrees).
struct Band {
    int index;
    float fraction;
};

// Only for a finite latitude.
Band latitudeBand(float latitude) {
    // Latitude in units of 15 degrees, with the sign dropped because the tables are symmetric
    // about the equator. A NaN would fail both comparisons below and reach the conversion to int,
    // which is undefined; callers therefore test the latitude first.
    const float phi15 = std::fabs(latitude) / kLatitudeBandRad;
    if (phi15 < 1.0f) return {0, 0.0f};
    if (phi15 >= 5.0f) return {kTropoLatitudeBands - 1, 0.0f};
    const float i = std::floor(phi15);
    // Band 0 is 15 degrees, hence the -1. For example, 52 degrees gives phi15 = 3.467, so index 2
    // (45 degrees) and fraction 0.467 towards 60 degrees.
    return {static_cast<int>(i) - 1, phi15 - i};
}

float interpolate(const float (&values)[kTropoLatitudeBands], Band band) {
    // The last band has no upper neighbour; without this return the line below would read past the
    // end of the array.
    if (band.index == kTropoLatitudeBands - 1) return values[band.index];
    return values[band.index] + (values[band.index + 1] - values[band.index]) * band.fraction;
}

float seasonal(const float (&average)[kTropoLatitudeBands], const float (&amplitude)[kTropoLatitudeBands],
               Band band, float cosine) {
    // The cosine is 1 on the coldest day, so the amplitude is subtracted. At 45 degrees north the
    // temperature is 283.15 - 11 = 272.15 K on day 28 and about 294.15 K half a year later.
    return interpolate(average, band) - cosine * interpolate(amplitude, band);
}

float mopsSeasonalCosine(float latitude, float dayOfYear) {
    // The equator counts as northern. The choice has no effect there, since the amplitudes are 0
    // up to 15 degrees.
    const float dayMin = latitude >= 0.0f ? kMopsDayMinNorth : kMopsDayMinSouth;
    return static_cast<float>(std::cos((dayOfYear - dayMin) * kTwoPiPerYear));
}

// Height above the geoid (m).
double heightAboveGeoid(const Llh* position) {
    float undulation = 0.0f;
    getGeoidUndulation(position, &undulation);
    return position->z - undulation;
}

// Niell's continued fraction M(s) = N / D and its derivative d/ds.
struct Mapping {
    double value;
    double derivative;
};

Mapping niellForm(double a, double b, double c, double s) {
    // The numerator equals the denominator d at s = 1, which normalises the mapping to exactly 1
    // at the zenith.
    const double numerator = 1.0 + a / (1.0 + b / (1.0 + c));
    const double sc = s + c;
    const double d1 = s + b / sc;
    const double d = s + a / d1;
    // Quotient rule with a constant numerator: -N D' / D^2, where D' = 1 - a / d1^2 (1 - b /
    // sc^2). The minus sign has been multiplied into the bracket.
    return {numerator / d, (a / (d1 * d1) * (1.0 - b / (sc * sc)) - 1.0) * numerator / (d * d)};
}

}  // namespace

void TropoDelay_saastamoinenFactor(const Llh* position, float* factor) {
    // The denominator is rounded to float before the division, so the factor depends on that
    // rounding. At 45 degrees and height 0 the cosine term vanishes and the factor is 0.002277309
    // m/hPa.
    const float denominator =
        static_cast<float>(1.0 - 0.00266 * std::cos(2.0 * position->x) - 2.8e-7 * position->z);
    *factor = static_cast<float>(0.002277309 / static_cast<double>(denominator));
}

void TropoDelay_mopsMeteo(float latitude, float height, float dayOfYear, float* ratio, float* beta,
                          float* lambdaPlusOne, float* wetZenithDelay) {
    // The height test is written as a negated range so that a NaN height is rejected as well. The
    // fallback values keep the caller's arithmetic defined: beta = 1 avoids a division by zero, a
    // ratio of 1 raised to any power stays 1, and the wet delay is 0.
    if (!std::isfinite(latitude) || !(height >= kLowestHeight && height <= kHighestHeight)) {
        *ratio = 1.0f;
        *beta = 1.0f;
        *lambdaPlusOne = 1.0f;
        *wetZenithDelay = 0.0f;
        return;
    }
    const float cosine = mopsSeasonalCosine(latitude, dayOfYear);
    const Band band = latitudeBand(latitude);
    const TropoMopsTable& avg = kTropoMopsAverage;
    const TropoMopsTable& amp = kTropoMopsSeasonalAmplitude;
    // These are sea-level values; the height enters only through the ratio. Within the accepted
    // heights beta H stays well below T, so the ratio remains positive and can be raised to a
    // fractional power.
    const float t = seasonal(avg.temperature, amp.temperature, band, cosine);
    const float e = seasonal(avg.waterVapour, amp.waterVapour, band, cosine);
    const float b = seasonal(avg.lapseRate, amp.lapseRate, band, cosine);
    // Worked case at 15 degrees or lower and H = 1000 m: T = 299.65 K, e = 26.31 hPa, beta =
    // 0.0063 K/m and lambda + 1 = 3.77 give a ratio of 0.97898 and a sea-level wet delay of about
    // 0.274 m.
    const float lambda = seasonal(avg.lambda, amp.lambda, band, cosine);
    *lambdaPlusOne = lambda + 1.0f;
    *beta = b;
    *ratio = 1.0f - b * height / t;
    *wetZenithDelay = e * kMopsWetK2Rd / (*lambdaPlusOne * kMopsMeanGravity - b * kMopsDryGasConstant) / t;
}

// Every output gets its default before the first return, so a rejected position or an unknown
// model still leaves defined values. The Saastamoinen branch uses the caller's factor and
// sea-level weather; the DO-229 branch ignores these and takes its values from the tables.
void TropoDelay_computeZenithDelays(std::uint8_t zenithModel, const Llh* position, float dayOfYear,
                                    float saastamoinenFactor, float temperatureK, float pressureHPa,
                                    float relativeHumidity, float* hydrostatic, float* hydrostaticVariance,
                                    float* wet, float* wetVariance) {
    *hydrostaticVariance = kHydrostaticVariance;
    *wetVariance = 0.0f;
    *hydrostatic = 0.0f;
    *wet = 0.0f;
    const double height = heightAboveGeoid(position);
    // The latitude must be finite before latitudeBand sees it, and a non-finite height would
    // spread into both delays.
    if (!std::isfinite(position->x) || !std::isfinite(height)) return;
    const bool inRange = height >= kLowestHeight && height <= kHighestHeight;

    if (zenithModel == kTropoZenithSaastamoinen) {
        if (!inRange) return;
        const double t0 = temperatureK;
        // Temperature and pressure are carried from sea level up to the height. With 288.15 K and
        // 1013.25 hPa at H = 1000 m, t is 281.65 K, the power is about 0.887 and the pressure
        // about 899 hPa, which gives a hydrostatic delay near 2.05 m.
        const double t = t0 - kSaastamoinenLapseRate * height;
        *hydrostatic =
            static_cast<float>(std::pow(t / t0, kSaastamoinenExponent) * pressureHPa * saastamoinenFactor);
        const bool belowFreezing = t0 < kFreezingK;
        const double a = belowFreezing ? 21.3195 : 24.3702;
        const double b = belowFreezing ? 5327.1157 : 6162.3496;
        *wet = static_cast<float>(std::exp(a - b / t) * relativeHumidity * saastamoinenFactor *
                                  (1254.82 / t + 0.0529));
    } else if (zenithModel == kTropoZenithMops) {
        const float latitude = static_cast<float>(position->x);
        float ratio = 0.0f;
        float beta = 0.0f;
        float lambdaPlusOne = 0.0f;
        float wetAtSeaLevel = 0.0f;
        // Outside the height range this call returns the neutral set 1, 1, 1 and 0, so the wet
        // delay below becomes 0 without a separate test. For the worked case in
        // TropoDelay_mopsMeteo the wet exponent is about 19.58, which reduces 0.274 m to about
        // 0.181 m.
        TropoDelay_mopsMeteo(latitude, static_cast<float>(height), dayOfYear, &ratio, &beta, &lambdaPlusOne,
                             &wetAtSeaLevel);
        *wet = static_cast<float>(wetAtSeaLevel *
                                  std::pow(ratio, lambdaPlusOne * kMopsExponentConstant / beta - 1.0));
        // Stays 0 outside the height range. The neutral ratio of 1 would otherwise pass a full
        // sea-level delay through.
        double hydrostaticAtSeaLevel = 0.0;
        if (inRange) {
            // TropoDelay_mopsMeteo does not return the pressure, so the band and the cosine are
            // worked out again here; both must use the same latitude and day as that call.
            const float pressure = seasonal(kTropoMopsAverage.pressure, kTropoMopsSeasonalAmplitude.pressure,
                                            latitudeBand(latitude), mopsSeasonalCosine(latitude, dayOfYear));
            hydrostaticAtSeaLevel = pressure * kMopsHydrostaticPerHPa;
        }
        *hydrostatic =
            static_cast<float>(hydrostaticAtSeaLevel * std::pow(ratio, kMopsExponentConstant / beta));
    }
}

void TropoDelay_niellHydrostatic(const Llh* position, float dayOfYear, float sinElevation, float* mapping,
                                 float* derivative) {
    const double height = heightAboveGeoid(position);
    const float latitude = static_cast<float>(position->x);
    // Needed here although TropoDelay_niellMapping also tests its input, because this function can
    // be called directly and the height includes the geoid undulation.
    if (!std::isfinite(latitude) || !std::isfinite(height)) {
        *mapping = 0.0f;
        *derivative = 0.0f;
        return;
    }
    float cosine = static_cast<float>(std::cos((dayOfYear - kNiellPhaseDay) * kTwoPiPerYear));
    // The southern seasons come from flipping the sign, which equals a shift of half a year. The
    // DO-229 tables use a separate day for this instead.
    if (latitude < 0.0f) cosine = -cosine;
    const Band band = latitudeBand(latitude);
    const TropoNiellTable& avg = kTropoNiellHydrostaticAverage;
    const TropoNiellTable& amp = kTropoNiellHydrostaticAmplitude;
    const double s = sinElevation;
    const Mapping m = niellForm(seasonal(avg.a, amp.a, band, cosine), seasonal(avg.b, amp.b, band, cosine),
                                seasonal(avg.c, amp.c, band, cosine), s);
    double value = m.value;
    // The correction grows linearly with the height, and the factor 0.001 turns metres into
    // kilometres. At s = 0.5 and H = 1000 m it adds only about 0.00015. It goes into the value
    // alone; the derivative returned is that of the uncorrected fraction.
    if (height < kNiellHeightLimit && s != 0.0) {
        const double aHt = kTropoNiellHeight[0];
        const double bHt = kTropoNiellHeight[1];
        const double cHt = kTropoNiellHeight[2];
        const double heightMapping = 1.0 / ((s + aHt / (s + bHt / (s + cHt))) * kNiellHeightNormalisation);
        value += (1.0 / s - heightMapping) * height * 0.001;
    }
    *mapping = static_cast<float>(value);
    *derivative = static_cast<float>(m.derivative);
}

void TropoDelay_niellMapping(std::uint8_t mappingModel, const Llh* position, float dayOfYear,
                             float sinElevation, float* hydrostatic, float* hydrostaticDerivative, float* wet,
                             float* wetDerivative) {
    *hydrostatic = 0.0f;
    *hydrostaticDerivative = 0.0f;
    *wet = 0.0f;
    *wetDerivative = 0.0f;
    // Applies to both models; the zeros set above are then the result.
    if (sinElevation < kMinSinElevation) return;
    if (mappingModel == kTropoMappingNiell) {
        const float latitude = static_cast<float>(position->x);
        // latitudeBand below needs a finite latitude, so this test has to come before it.
        if (!std::isfinite(latitude) || !std::isfinite(position->z)) return;
        TropoDelay_niellHydrostatic(position, dayOfYear, sinElevation, hydrostatic, hydrostaticDerivative);
        const Band band = latitudeBand(latitude);
        // The wet mapping uses the same continued fraction as the hydrostatic one, but with
        // neither a seasonal term nor a height correction.
        const Mapping m = niellForm(interpolate(kTropoNiellWet.a, band), interpolate(kTropoNiellWet.b, band),
                                    interpolate(kTropoNiellWet.c, band), sinElevation);
        *wet = static_cast<float>(m.value);
        *wetDerivative = static_cast<float>(m.derivative);
    } else if (mappingModel == kTropoMappingMops) {
        const double s = sinElevation;
        // The offset keeps q above 0 for any finite s, so the root and the divisions stay defined
        // at the horizon. The sine must lie within -1 to 1, because asin yields NaN beyond that.
        const double q = kMopsMappingOffset + s * s;
        const double root = std::sqrt(q);
        *hydrostatic = static_cast<float>(kMopsMappingNumerator / root);
        *hydrostaticDerivative = static_cast<float>(-s * std::cos(std::asin(s)) / (q * root));
        *wet = *hydrostatic;
        *wetDerivative = *hydrostaticDerivative;
    }
}
