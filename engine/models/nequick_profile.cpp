// NeQuick G electron-density profile of one point: MODIP from the wrapped
// grid, the month's CCIR coefficients interpolated to the effective sunspot
// number and evaluated at universal time, the E, F1 and F2 peak parameters
// and the Epstein-layer densities below and above the F2 peak.
//
// The coefficient cache is the only state: it is rebuilt when the month or
// the effective sunspot number changes, its Fourier results when the
// universal time changes. A month outside 1-12 never indexes the table.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/models/nequick.h"
#include "engine/models/nequick_tables.h"
#include "engine/runtime/gnss_constants.h"

namespace {

// Row stride of the flat MODIP grid: the value at (row, column) is element row * kGrid + column.
// The stencils below reach column j + 3, up to 38.
constexpr int kGrid = kNeQuickModipGridSize;
// A grid fraction up to this counts as 0: the node's own row or column.
constexpr double kGridFractionZero = 5e-11;
// Powers of sin(MODIP) and series terms below this count as 0.
constexpr double kTinyTerm = 1e-30;
// Covers powers 0 to 11. Power 11 is the highest that the F2 table in NeQuick_geographicSeries
// asks for, so a longer series there needs a larger array here.
constexpr int kSinModipPowers = 12;

// Both coefficient table offsets use month - 1, so this test has to come before any indexing.
bool validMonth(int month) { return month >= 1 && month <= 12; }

// sqrt(1 - x^2), 0 where rounding puts |x| a little above 1.
double complementRoot(double x) { return std::sqrt(std::max(0.0, 1.0 - x * x)); }

// Third-order interpolation of z0..z3 (z1 at fraction 0, z2 at fraction 1).
double cubic(double z0, double z1, double z2, double z3, double fraction) {
    // d maps the fraction from 0..1 to -1..1. At fraction 0 the terms collapse to 16 * z1 / 16, so
    // nodes are reproduced exactly apart from rounding. Halfway, d is 0 and the result is (9 * (z1
    // + z2) - (z0 + z3)) / 16.
    const double d = 2.0 * fraction - 1.0;
    const double g1 = z2 + z1;
    const double g2 = z2 - z1;
    const double g3 = z3 + z0;
    const double g4 = (z3 - z0) / 3.0;
    return (9.0 * g1 - g3 + (9.0 * g2 - g4) * d + (g3 - g1) * d * d + (g4 - g2) * d * d * d) / 16.0;
}

// Column `column` of the grid at rows row..row+3 and fraction fx; reads only
// row + 1 when the fraction is 0 (so latitude 90 never reads beyond row 38).
double gridColumn(const float* grid, int row, int column, double fx) {
    const float* c = grid + column;
    // The stencil starts one row before the point's own, so fraction 0 selects row + 1, the same
    // value cubic would give there.
    if (std::fabs(fx) <= kGridFractionZero) return c[(row + 1) * kGrid];
    return cubic(c[row * kGrid], c[(row + 1) * kGrid], c[(row + 2) * kGrid], c[(row + 3) * kGrid], fx);
}

// Interpolation over rows i..i+3 and columns j..j+3 (0 <= i <= 36 and
// 0 <= j <= 35; i = 36 only with fx = 0).
double interpolateGrid(const float* grid, int i, int j, double fx, double fy) {
    // A point on a grid meridian needs only the second column of the stencil. Otherwise four
    // columns are first interpolated in latitude and their results then in longitude.
    if (std::fabs(fy) <= kGridFractionZero) return gridColumn(grid, i, j + 1, fx);
    return cubic(gridColumn(grid, i, j, fx), gridColumn(grid, i, j + 1, fx), gridColumn(grid, i, j + 2, fx),
                 gridColumn(grid, i, j + 3, fx), fy);
}

// Fourier series of `rows` coefficient rows of `terms` terms at T (radians).
void fourier(const double* coefficients, int rows, int terms, double t, double* out) {
    // Six harmonics fit, so an odd term count may be at most 13: (13 - 1) / 2 = 6.
    double sinKT[6];
    double cosKT[6];
    const int harmonics = (terms - 1) / 2;
    for (int k = 0; k < harmonics; ++k) {
        sinKT[k] = std::sin((k + 1) * t);
        cosKT[k] = std::cos((k + 1) * t);
    }
    for (int g = 0; g < rows; ++g) {
        // Each row holds the constant first, then sine and cosine pairs: c[1], c[2] for the first
        // harmonic, c[3], c[4] for the second. The sines and cosines depend only on T and are
        // shared by every row.
        const double* c = coefficients + g * terms;
        double sum = c[0];
        for (int k = 0; k < harmonics; ++k) sum += c[2 * k + 1] * sinKT[k] + c[2 * k + 2] * cosKT[k];
        out[g] = sum;
    }
}

// Epstein layer amplitude A at height h for peak hm and thickness B.
double epstein(double amplitude, double peakHeight, double thickness, double height) {
    // At the peak e is 1 and the result is amplitude / 4. For this reason the profile code sets
    // amplitudes to 4 times the peak density.
    const double e = NeQuick_clipExp((height - peakHeight) / thickness);
    return amplitude * e / NeQuick_square(1.0 + e);
}

// Seasonal index of the month for foE: -1 winter, 0 equinox, +1 summer.
int seasonIndex(int month) {
    // The order of the tests matters: winter (November to February) has to be gone before the
    // second test, which then leaves March, April, September and October as equinox. May to August
    // fall through to summer.
    if (month <= 2 || month >= 11) return -1;
    if (month <= 4 || month >= 9) return 0;
    return 1;
}

}  // namespace

// --- helpers -----------------------------------------------------------------

double NeQuick_clipExp(double x) {
    // The limits are about exp(80) and exp(-80), so results stay finite and above zero and 1 + e
    // can be squared without overflow. NaN fails both comparisons and passes through std::exp
    // unchanged.
    if (x > 80.0) return 5.5406e34;
    if (x < -80.0) return 1.8049e-35;
    return std::exp(x);
}

// Blends two values smoothly: a for c * x well above 0, b for c * x well below 0, their mean at x
// = 0. A large c makes it nearly a switch. The callers use it as a soft maximum, minimum or
// threshold.
double NeQuick_smoothJoin(double a, double b, double c, double x) {
    const double e = NeQuick_clipExp(c * x);
    return (a * e + b) / (e + 1.0);
}

// --- MODIP -----------------------------------------------------------------

bool NeQuick_computeMODIP(const float* grid, double latitudeRad, double longitudeRad, double* modip) {
    const double latitude = latitudeRad * kRadiansToDegrees;
    double longitude = longitudeRad * kRadiansToDegrees;
    // Folds once, so 190 degrees becomes -170 and 180 becomes -180. Longitudes still outside
    // -180..180 after that are refused by NeQuick_interpolateMODIP.
    if (longitude >= 180.0) longitude -= 360.0;
    return NeQuick_interpolateMODIP(grid, latitude, longitude, modip);
}

// Strict variant: out-of-range input gives false and a MODIP of 0. NeQuick_modipAtPoint is the
// variant that accepts any finite longitude.
bool NeQuick_interpolateMODIP(const float* grid, double latitudeDeg, double longitudeDeg, double* modip) {
    *modip = 0.0;
    // The tests are negated so that NaN, for which every comparison is false, is refused too and
    // never reaches the integer casts.
    if (!(latitudeDeg >= -90.0 && latitudeDeg <= 90.0) ||
        !(longitudeDeg >= -180.0 && longitudeDeg <= 180.0)) {
        return false;
    }
    // Columns are 10 degrees apart and rows 5. Latitude 52.5, longitude 7 gives y = 18.7 and x =
    // 28.5: column 18 with fraction 0.7, row 28 with fraction 0.5.
    const double y = (longitudeDeg + 180.0) / 10.0;
    const double columnFloor = std::floor(y);
    int j = static_cast<int>(columnFloor);
    if (j < 0) j += 36;
    // Longitude 180 gives column 36, the same meridian as column 0.
    if (j >= 36) j -= 36;
    const double x = (latitudeDeg + 90.0) / 5.0;
    const double rowFloor = std::floor(x);
    *modip = interpolateGrid(grid, static_cast<int>(rowFloor), j, x - rowFloor, y - columnFloor);
    return true;
}

double NeQuick_modipAtPoint(double latitudeDeg, double longitudeDeg, const float* grid) {
    // NaN or infinity could not be cast to a row or column, so it is returned as NaN and spreads
    // through the profile to the final result.
    if (!std::isfinite(latitudeDeg) || !std::isfinite(longitudeDeg)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    // The poles have their fixed MODIP, and latitudes beyond them are clamped, so the row below
    // stays within 0 to 35.
    if (latitudeDeg <= -90.0) return -90.0;
    if (latitudeDeg >= 90.0) return 90.0;
    const double y = (longitudeDeg + 180.0) / 10.0;
    const double columnFloor = std::floor(y);
    // Ray points may carry longitudes beyond a full turn. Longitude 365 gives y = 54.5, whose
    // floor 54 folds to column 18 with fraction 0.5, the same cell as longitude 5. The fold comes
    // before the integer cast, which a huge value would overflow.
    double folded = std::fmod(columnFloor, 36.0);  // exact; large longitudes stay in range
    if (folded < 0.0) folded += 36.0;
    const double x = (latitudeDeg + 90.0) / 5.0;
    const double rowFloor = std::floor(x);
    return interpolateGrid(grid, static_cast<int>(rowFloor), static_cast<int>(folded), x - rowFloor,
                           y - columnFloor);
}

// --- coefficients ------------------------------------------------------------

double NeQuick_effectiveSunspot(double az) { return std::sqrt(167273.0 + (az - 63.7) * 1123.6) - 408.99; }

// Fills the cache for one month and sunspot number. An invalid month returns false and leaves the
// cache as it was. The Fourier results are not touched, so NeQuick_fourierSeries has to run
// afterwards.
bool NeQuick_interpolateCoefficients(const float* ccirTable, int month, double sunspot,
                                     NeQuickCoefficientCache* cache) {
    if (!validMonth(month)) return false;
    ++g_neQuickTestCounters.coefficientInterpolations;
    // Each table entry is a pair, for sunspot numbers 0 and 100. The weights are not clamped, so
    // 150 extrapolates with -0.5 and 1.5.
    const double high = sunspot / 100.0;
    const double low = 1.0 - high;
    const float* f2 = ccirTable + (month - 1) * kNeQuickF2TimeTerms * kNeQuickF2GeoTerms * 2;
    for (int t = 0; t < kNeQuickF2TimeTerms; ++t) {
        for (int g = 0; g < kNeQuickF2GeoTerms; ++g) {
            const float* pair = f2 + (t * kNeQuickF2GeoTerms + g) * 2;
            // The table runs over time first and geography second; the cache is transposed so that
            // the time terms of one geographic coefficient lie side by side, as fourier expects.
            cache->f2[g][t] = static_cast<double>(pair[0]) * low + static_cast<double>(pair[1]) * high;
        }
    }
    // The M(3000) blocks of the twelve months start at a fixed element of the same table and have
    // their own term counts.
    const float* fm3 = ccirTable + kNeQuickFm3FirstElement +
                       (month - 1) * kNeQuickM3000TimeTerms * kNeQuickM3000GeoTerms * 2;
    for (int t = 0; t < kNeQuickM3000TimeTerms; ++t) {
        for (int g = 0; g < kNeQuickM3000GeoTerms; ++g) {
            const float* pair = fm3 + (t * kNeQuickM3000GeoTerms + g) * 2;
            cache->m3000[g][t] = static_cast<double>(pair[0]) * low + static_cast<double>(pair[1]) * high;
        }
    }
    cache->month = month;
    cache->sunspot = sunspot;
    return true;
}

void NeQuick_fourierSeries(double universalTime, NeQuickCoefficientCache* cache) {
    ++g_neQuickTestCounters.fourierEvaluations;
    // The time angle is 0 at 12 h UT and -180 degrees at 0 h, advancing 15 degrees an hour.
    const double t = (15.0 * universalTime - 180.0) * kDegreesToRadians;
    fourier(&cache->f2[0][0], kNeQuickF2GeoTerms, kNeQuickF2TimeTerms, t, cache->f2AtUt);
    fourier(&cache->m3000[0][0], kNeQuickM3000GeoTerms, kNeQuickM3000TimeTerms, t, cache->m3000AtUt);
    // Records the time these results belong to, so that the profile code can skip this step while
    // it is unchanged.
    cache->ut = universalTime;
}

double NeQuick_geographicSeries(double cosLatitude, double longitudeDeg, const double* fourier,
                                const double* sinModipPowers, int kind) {
    // Powers of sin(MODIP) per longitude harmonic, beyond the first.
    static const int kF2Powers[9] = {11, 11, 8, 4, 1, 0, 0, 0, 0};
    static const int kM3000Powers[7] = {6, 7, 5, 2, 1, 0, 0};
    // Kind 0 selects the foF2 series, any other value M(3000)F2. The F2 layout takes 12 + 2 * 32 =
    // 76 coefficients, the M(3000) layout 7 + 2 * 21 = 49.
    const int* powers = kind == 0 ? kF2Powers : kM3000Powers;
    const int harmonics = kind == 0 ? 8 : 6;

    double value = fourier[0];
    for (int k = 1; k <= powers[0]; ++k) {
        if (std::fabs(sinModipPowers[k]) >= kTinyTerm) value += fourier[k] * sinModipPowers[k];
    }
    const double longitude = longitudeDeg * kDegreesToRadians;
    // The first powers[0] + 1 coefficients were the terms without longitude; the rest are cosine
    // and sine pairs, read strictly in order. Changing a power table shifts every later
    // coefficient.
    int n = powers[0] + 1;
    double cosLatitudePower = 1.0;
    for (int j = 1; j <= harmonics; ++j) {
        // Harmonic j is weighted by cos(latitude) to the power j, so longitude dependence fades
        // out towards the poles.
        cosLatitudePower *= cosLatitude;
        const double cosJ = std::cos(j * longitude);
        const double sinJ = std::sin(j * longitude);
        for (int k = 0; k <= powers[j]; ++k) {
            value += sinModipPowers[k] * cosLatitudePower * (fourier[n] * cosJ + fourier[n + 1] * sinJ);
            n += 2;
        }
    }
    return value;
}

// --- profile -----------------------------------------------------------------

void NeQuick_computeProfileParameters(const NeQuickContext* context, double latitudeDeg, double longitudeDeg,
                                      double sinDeclination, double cosDeclination,
                                      NeQuickCoefficientCache* cache, NeQuickProfile* profile,
                                      double* nmF2Cache) {
    *nmF2Cache = -1.0;
    // Clearing comes before the month check, so an invalid month leaves an all-zero profile rather
    // than that of an earlier point.
    std::memset(profile, 0, sizeof *profile);
    const int month = context->month;
    if (!validMonth(month)) return;
    ++g_neQuickTestCounters.profileComputations;

    // Ionisation level and effective sunspot number at the point.
    const double modip = NeQuick_modipAtPoint(latitudeDeg, longitudeDeg, context->modipGrid);
    // Limits the count to the three coefficients the loop may read. With a count of 0, az stays 0.
    const int azCount = std::clamp(context->azCount, 0, 3);
    double az = 0.0;
    double modipPower = 1.0;
    for (int k = 0; k < azCount; ++k) {
        // Polynomial in MODIP (degrees): a0 + a1 * modip + a2 * modip^2. With more than one
        // nonzero coefficient, az and so the sunspot number vary along a slant ray.
        az += context->azCoefficients[k] * modipPower;
        modipPower *= modip;
    }
    const double sunspot = NeQuick_effectiveSunspot(az);

    // Coefficient cache (the negated tests also renew it for a NaN R or time).
    const double ut = context->universalTime;
    // New coefficients make the old Fourier results stale, so both steps run together here. A
    // change of time alone needs only the second step, and the 1e-20 below amounts to an equality
    // test.
    if (!(std::fabs(sunspot - cache->sunspot) <= 1e-10) || month != cache->month) {
        NeQuick_interpolateCoefficients(context->ccirTable, month, sunspot, cache);
        NeQuick_fourierSeries(ut, cache);
    } else if (!(std::fabs(cache->ut - ut) <= 1e-20)) {
        NeQuick_fourierSeries(ut, cache);
    }

    // foF2 and M(3000)F2.
    double sinModipPowers[kSinModipPowers];
    const double sinModip = std::sin(modip * kDegreesToRadians);
    sinModipPowers[0] = 1.0;
    for (int k = 1; k < kSinModipPowers; ++k) {
        sinModipPowers[k] = k == 1 ? sinModip : sinModipPowers[k - 1] * sinModip;
        if (std::fabs(sinModipPowers[k]) < kTinyTerm) sinModipPowers[k] = 0.0;
    }
    const double latitude = latitudeDeg * kDegreesToRadians;
    const double sinLatitude = std::sin(latitude);
    const double cosLatitude = std::cos(latitude);
    const double foF2 = NeQuick_geographicSeries(cosLatitude, longitudeDeg, cache->f2AtUt, sinModipPowers, 0);
    double m3000 = NeQuick_geographicSeries(cosLatitude, longitudeDeg, cache->m3000AtUt, sinModipPowers, 1);
    // The floor keeps 1.2967 * m2 - 1 at 0.2967 or more, so the square root in hmF2 stays real.
    if (m3000 < 1.0) m3000 = 1.0;

    // Solar zenith angle (degrees) and its effective value.
    double localTime = ut + longitudeDeg / 15.0;
    // One fold is enough, because the cosine below repeats every 24 hours: UT 23 at longitude 30
    // gives 25, folded to 1.
    if (localTime < 0.0) {
        localTime += 24.0;
    } else if (localTime >= 24.0) {
        localTime -= 24.0;
    }
    const double cosZenith = sinLatitude * sinDeclination +
                             cosLatitude * cosDeclination * std::cos(kPi * (12.0 - localTime) / 12.0);
    // atan2 with the guarded root accepts a cosine that rounding puts slightly beyond 1, where
    // acos would give NaN.
    const double zenith = std::atan2(complementRoot(cosZenith), cosZenith) * kRadiansToDegrees;
    // (ee - 1) / (ee + 1) runs from -1 in the far south through 0 at the equator to +1 in the far
    // north. It reverses the sign of the seasonal term between the hemispheres.
    const double ee = NeQuick_clipExp(0.3 * latitudeDeg);
    // Past about 86 degrees the angle bends over to approach 90 without reaching it: a zenith
    // angle of 100 gives 89.76. The cosine therefore stays positive at night and its logarithm
    // below is finite.
    const double zenithEff = NeQuick_smoothJoin(90.0 - 0.24 * NeQuick_clipExp(20.0 - 0.2 * zenith), zenith,
                                                12.0, zenith - 86.23292796211615);

    // E and F1 critical frequencies (MHz).
    const double season = seasonIndex(month);
    const double c = NeQuick_clipExp(0.3 * std::log(std::cos(zenithEff * kDegreesToRadians)));
    // The added 0.49 keeps foE at 0.7 MHz or more, even where the solar term vanishes.
    const double foE = std::sqrt(
        NeQuick_square((1.112 - 0.019 * season * (ee - 1.0) / (ee + 1.0)) * std::pow(az, 0.25) * c) + 0.49);
    // Three soft decisions: F1 is 1.4 * foE when foE exceeds 2, it is dropped when not above foE,
    // and it is cut by 15 percent when above 0.85 * foF2. With foE = 3, foF2 = 8 keeps 4.2, while
    // foF2 = 4 gives 3.57.
    double foF1 = NeQuick_smoothJoin(1.4 * foE, 0.0, 1000.0, foE - 2.0);
    foF1 = NeQuick_smoothJoin(0.0, foF1, 1000.0, foE - foF1);
    foF1 = NeQuick_smoothJoin(foF1, 0.85 * foF1, 60.0, 0.85 * foF2 - foF1);
    if (foF1 < 1e-6) foF1 = 0.0;

    // Peak densities (1e11 m^-3) and heights (km).
    const double nmF2 = 0.124 * foF2 * foF2;
    const double nmF1 = 0.124 * foF1 * foF1;
    const double nmE = 0.124 * foE * foE;
    double deltaM = -0.012;
    if (foE >= 1e-30) {
        const double ratio = foF2 / foE;
        // Holds the ratio at about 1.75 or above, so the divisor rho - 1.215 stays near 0.535 or
        // more.
        const double rho = NeQuick_smoothJoin(ratio, 1.75, 20.0, ratio - 1.75);
        deltaM = 0.253 / (rho - 1.215) - 0.012;
    }
    const double m2 = m3000 * m3000;
    const double hmF2 =
        1490.0 * m3000 * std::sqrt((0.0196 * m2 + 1.0) / (1.2967 * m2 - 1.0)) / (m3000 + deltaM) - 176.0;
    const double hmE = 120.0;
    const double hmF1 = (hmF2 + hmE) / 2.0;

    // Thicknesses (km).
    const double b2bot =
        0.385 * nmF2 / (0.01 * std::exp(-3.467 + 0.857 * std::log(foF2 * foF2) + 2.02 * std::log(m3000)));
    // With hmF2 = 300 km, hmF1 is 210, B1top 27 and B1bot 45. BEtop takes B1bot's value but is
    // kept at 7 or more.
    const double b1top = 0.3 * (hmF2 - hmF1);
    const double b1bot = 0.5 * (hmF1 - hmE);
    const double bEtop = std::max(b1bot, 7.0);
    const double bEbot = 5.0;

    // Amplitudes of the F2, F1 and E layers.
    const double a1 = 4.0 * nmF2;
    double a2 = 0.0;
    double a3 = 0.0;
    if (foF1 < 0.5) {
        // Without an F1 layer, the E amplitude only has to make up what the F2 tail does not
        // supply at hmE, so that the layers together give nmE.
        a3 = 4.0 * (nmE - epstein(a1, hmF2, b2bot, hmE));
    } else {
        a2 = 4.0 * nmF1;
        a3 = 4.0 * nmE;
        // The F1 and E tails overlap, so each amplitude depends on the other. Starting from 4
        // times the peak densities, each pass corrects A2 and then A3 with the new A2. The soft
        // floor holds A2 near 0.8 * nmF1 or above.
        for (int pass = 0; pass < 5; ++pass) {
            a2 = 4.0 * (nmF1 - epstein(a1, hmF2, b2bot, hmF1) - epstein(a3, hmE, bEtop, hmF1));
            a2 = NeQuick_smoothJoin(a2, 0.8 * nmF1, 1.0, a2 - 0.8 * nmF1);
            a3 = 4.0 * (nmE - epstein(a2, hmF1, b1bot, hmE) - epstein(a1, hmF2, b2bot, hmE));
        }
    }
    // The subtraction of the other layers can leave A3 negative; values below 0.005 are drawn to
    // 0.05.
    a3 = NeQuick_smoothJoin(a3, 0.05, 60.0, a3 - 0.005);

    // Topside thickness.
    double k;
    if (month >= 4 && month <= 9) {
        k = 6.705 - 0.014 * sunspot - 0.008 * hmF2;
    } else {
        k = -7.77 + 0.097 * NeQuick_square(hmF2 / b2bot) + 0.153 * nmF2;
    }
    // Soft limits of about 2 and 8, not hard ones: a k of 0 becomes 1.76 here.
    k = NeQuick_smoothJoin(k, 2.0, 1.0, k - 2.0);
    k = NeQuick_smoothJoin(8.0, k, 1.0, k - 8.0);
    const double hs = k * b2bot;
    const double x = (hs - 150.0) / 100.0;
    // The quadratic has no real root, so the divisor stays positive. For hs = 150 km, x is 0 and
    // H0 is 150 / 1.424472, about 105 km.
    const double h0 = hs / ((0.041163 * x - 0.183981) * x + 1.424472);

    profile->A1 = a1;
    profile->A2 = a2;
    profile->A3 = a3;
    profile->hmF2 = hmF2;
    profile->hmF1 = hmF1;
    profile->hmE = hmE;
    profile->B2bot = b2bot;
    profile->B1bot = b1bot;
    profile->BEbot = bEbot;
    profile->H0 = h0;
    profile->B1top = b1top;
    profile->BEtop = bEtop;
    profile->M3000F2 = m3000;
    profile->foF2 = foF2;
    profile->foF1 = foF1;
    profile->foE = foE;
}

// --- density -----------------------------------------------------------------

double NeQuick_electronDensity(double heightKm, const NeQuickProfile* profile, double* nmF2Cache) {
    // The peak height itself belongs to the bottomside, which also supplies the topside's starting
    // density. The two branches therefore meet at hmF2.
    if (heightKm > profile->hmF2) return NeQuick_topside(heightKm, profile, nmF2Cache);
    return NeQuick_bottomside(heightKm, profile);
}

double NeQuick_topside(double heightKm, const NeQuickProfile* profile, double* nmF2Cache) {
    const double dh = heightKm - profile->hmF2;
    const double h0 = profile->H0;
    // The scale height grows with distance above the peak, at first by about 0.125 km per km. With
    // H0 = 50 and dh = 400 the bracket is 1.99, so z is about 4.0 instead of 8.
    const double z = dh / (h0 * (1.0 + 100.0 * 0.125 * dh / (100.0 * h0 + 0.125 * dh)));
    const double ea = NeQuick_clipExp(z);
    // The peak density is summed from all layers once per profile. The value -1 marks it as not
    // yet computed, and whoever changes the profile has to set it again, as
    // NeQuick_computeProfileParameters does.
    if (*nmF2Cache == -1.0) *nmF2Cache = NeQuick_bottomside(profile->hmF2, profile);
    // For large ea, 4 * ea / (1 + ea)^2 is practically 4 / ea.
    if (ea > 1e11) return *nmF2Cache * 4.0 / ea;
    return *nmF2Cache * 4.0 * ea / NeQuick_square(1.0 + ea);
}

double NeQuick_bottomside(double heightKm, const NeQuickProfile* profile) {
    // The layers are evaluated no lower than 100 km; below that, the value and slope found there
    // are extended downwards.
    const double h = heightKm < 100.0 ? 100.0 : heightKm;
    const double amplitude[3] = {profile->A1, profile->A2, profile->A3};
    const double peak[3] = {profile->hmF2, profile->hmF1, profile->hmE};
    const double thickness[3] = {profile->B2bot, h > profile->hmF1 ? profile->B1top : profile->B1bot,
                                 h > profile->hmE ? profile->BEtop : profile->BEbot};
    // Pushes the F1 and E layers out of the F2 peak: the factor is exp(10) at hmF2 but only about
    // 1.10 at 100 km from it.
    const double peakFactor = std::exp(10.0 / (1.0 + std::fabs(h - profile->hmF2)));
    double sum = 0.0;
    double derivative = 0.0;
    for (int layer = 0; layer < 3; ++layer) {
        double alpha = (h - peak[layer]) / thickness[layer];
        if (layer > 0) alpha *= peakFactor;
        // Beyond 25 a layer adds a fraction of about 1e-11 of its amplitude. Skipping it also
        // keeps the unclipped exponentials below small.
        if (std::fabs(alpha) > 25.0) continue;
        const double e = std::exp(alpha);
        const double s = amplitude[layer] * e / NeQuick_square(1.0 + e);
        sum += s;
        // Height derivative of the layer, with peakFactor taken as constant. It is used only below
        // 100 km.
        derivative += s * (1.0 - e) / ((1.0 + e) * thickness[layer]);
    }
    if (heightKm >= 100.0) return sum * 1e11;
    // At 100 km z is 0 and the exponent 1 - 0 - 1 is 0, so the density joins without a step. This
    // bf also makes the relative slope there equal to derivative / sum.
    const double bf = 1.0 - 10.0 * derivative / sum;
    const double z = (heightKm - 100.0) / 10.0;
    return sum * 1e11 * NeQuick_clipExp(1.0 - bf * z - NeQuick_clipExp(-z));
}
