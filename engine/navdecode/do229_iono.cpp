// SBAS ionospheric grid delay: RTCA DO-229 appendix A.4.4.10 over the IGP
// bands of A.4.4.9 (table A-15) and the GIVE table A-17.
#include "engine/navdecode/do229_iono.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/trace.h"

// Computes the ionospheric delay and its variance on the path to a satellite from the grid an SBAS
// provider broadcasts. The caller passes a pierce point in radians, such as DO229_piercePoint
// yields, to DO229_getSlantDelay, which converts it to degrees. DO229_selectCell then looks for a
// cell with at least three corners in the current mask, and DO229_interpolate reads the corner
// delays, drops unusable ones and weights the rest; the result is scaled from vertical to slant.
// The steps share the DO229Cell, whose corners run north-east, north-west, south-west, south-east
// throughout. IGP bits count from 1, and 0 means no such IGP.
static dbg_module_t s_dbg = {"PosFilt", "IonoDelay", -1};

// GIVE (m) 0.3, 0.6, 0.9, 1.2, 1.5, 1.8, 2.1, 2.4, 2.7, 3.0, 3.6, 4.5, 6.0, 15.0,
// 45.0 of GIVEI 0-14 as (GIVE / 3.290526731491926)^2, m^2.
const float kDO229GiveVariance[15] = {0.0083121173F, 0.033248469F, 0.074809052F, 0.13299388F, 0.20780294F,
                                      0.29923621F,   0.40729374F,  0.53197551F,  0.67328149F, 0.83121175F,
                                      1.1969448F,    1.8702264F,   3.324847F,    20.780293F,  187.02264F};

namespace {

// At or above this elevation (89.99 deg) the pierce point is the receiver's.
constexpr double kZenithElevation = 1.5706217938696971;
constexpr double kPolarReceiverLatitude = 1.2217304763960306;  // 70 deg

constexpr double kMaskLifetimeS = 1200.0;
constexpr double kDelayLifetimeS = 600.0;
// The variance table ends at index 14, so this value must be sorted out before the lookup.
constexpr std::uint8_t kGiveiNotMonitored = 15;
// The largest usable value is 510, or 510 * 0.125 = 63.75 m.
constexpr std::int16_t kGivdDoNotUse = 511;
constexpr double kGivdM = 0.125;  // m per GIVD unit

constexpr int kFirstPolarLatitude = 56;  // deg: corners from bands 9 and 10 from here
constexpr std::uint8_t kLastGridBand = 8;
constexpr std::uint8_t kNorthPolarBand = 9;
constexpr std::uint8_t kSouthPolarBand = 10;
constexpr int kPolarIgps = 192;
// Absorbs rounding when the pierce point lies on a cell edge or on the diagonal of a triangle.
constexpr double kWeightTolerance = 1e-12;

// |latitude| at most bound (deg), as the cell table of DO-229 reads it.
bool within(double absLatitude, double bound) { return absLatitude - bound < 1e-16; }

// Rounds toward minus infinity: -7 with step 5 gives -10, where integer division would give -5 and
// pick the cell next to the right one.
int floorTo(double value, int step) { return step * static_cast<int>(std::floor(value / step)); }

// A corner at +180 deg (or beyond) is the IGP at -180 deg.
int foldLongitude(int longitude) { return longitude >= 180 ? longitude - 360 : longitude; }

// IGPs of a band 0-8 column: the 23 from 55 S to 55 N, with 65 and 75 N and S
// on the columns at multiples of 10 deg, 85 N on 180 W, 90 W, 0 and 90 E and
// 85 S on 140 W, 50 W, 40 E and 130 E (DO-229 table A-15).
bool hasNorth85(int longitude) {
    return longitude == -180 || longitude == -90 || longitude == 0 || longitude == 90;
}
bool hasSouth85(int longitude) {
    return longitude == -140 || longitude == -50 || longitude == 40 || longitude == 130;
}

// Gives 23 at -175, 27 at -170 and 28 at -180 or -140. The two lists of 85 deg columns have no
// longitude in common, so 29 does not occur.
int columnSize(int longitude) {
    if (longitude % 10 != 0) return 23;
    return 27 + (hasNorth85(longitude) ? 1 : 0) + (hasSouth85(longitude) ? 1 : 0);
}

// 1-based position of latitude in its column, south to north; 0 when absent.
int positionInColumn(int longitude, int latitude) {
    const bool wide = longitude % 10 == 0;
    // Counts the IGPs south of the one sought. For latitude -55 at longitude -140, 85, 75 and 65 S
    // come first, so the position is 1 + 2 + 0 + 1 = 4.
    int position = hasSouth85(longitude) ? 1 : 0;
    if (latitude == -85) return hasSouth85(longitude) ? 1 : 0;
    if (wide) {
        if (latitude == -75) return position + 1;
        if (latitude == -65) return position + 2;
        position += 2;
    }
    // Latitude 0 gives 55 / 5 + 1 = 12 in a narrow column and 14 at -180, where 75 and 65 S come
    // before it.
    if (latitude >= -55 && latitude <= 55) return latitude % 5 == 0 ? position + (latitude + 55) / 5 + 1 : 0;
    // Steps over the 23 middle rows. At -180 latitude 85 then gets 2 + 23 + 3 = 28, which equals
    // columnSize there.
    position += 23;
    if (!wide) return 0;
    if (latitude == 65) return position + 1;
    if (latitude == 75) return position + 2;
    if (latitude == 85 && hasNorth85(longitude)) return position + 3;
    return 0;
}

}  // namespace

void DO229_piercePoint(double latitude, double longitude, double azimuth, double elevation,
                       double* pierceLatitude, double* pierceLongitude) {
    // Here the longitude is handed on as given, without the wrap applied at the end of the
    // function.
    if (elevation >= kZenithElevation) {
        *pierceLatitude = latitude;
        *pierceLongitude = longitude;
        return;
    }
    // The angle at the Earth's centre between receiver and pierce point; it is 0 for a satellite
    // at the zenith and grows as the elevation falls.
    const double psi = kPi / 2.0 - elevation - std::asin(kDO229ShellRatio * std::cos(elevation));
    const double phi = std::asin(std::sin(latitude) * std::cos(psi) +
                                 std::cos(latitude) * std::sin(psi) * std::cos(azimuth));
    // Rounding can push the quotient slightly past 1, where asin would return NaN.
    const double s = std::clamp(std::sin(psi) * std::sin(azimuth) / std::cos(phi), -1.0, 1.0);
    // Rays from a receiver poleward of 70 deg that cross the pole.
    const double crossing = std::tan(psi) * std::cos(azimuth) - std::tan(kPi / 2.0 - latitude);
    double lambda = longitude + std::asin(s);
    // asin covers only +-90 deg of longitude difference, so a pierce point beyond the pole needs
    // the supplement. At 80 deg north, looking due north, the limit is tan(10 deg) = 0.176: the
    // pole is crossed once psi exceeds 10 deg. In the south both signs are reversed.
    if ((latitude > kPolarReceiverLatitude && crossing > 0.0) ||
        (latitude < -kPolarReceiverLatitude && crossing < 0.0))
        lambda = longitude + kPi - std::asin(s);
    // One turn is enough for an input longitude within +-pi, as the sum then stays between -1.5 pi
    // and 2.5 pi.
    if (lambda > kPi) {
        lambda -= 2.0 * kPi;
    } else if (lambda < -kPi) {
        lambda += 2.0 * kPi;
    }
    *pierceLatitude = phi;
    *pierceLongitude = lambda;
}

std::uint8_t DO229_igpBit(int latitude, int longitude, int band) {
    if (band < 0 || band > kLastGridBand) return 0;
    // Band 0 starts at -180 and band 8 at 140; a band holds eight columns 5 deg apart.
    const int west = -180 + 40 * band;
    if (longitude < west || longitude > west + 35 || (longitude - west) % 5 != 0) return 0;
    const int position = positionInColumn(longitude, latitude);
    if (position == 0) return 0;
    int bit = position;
    // Bits run column by column from the west. In band 0 latitude -55 at -175 gets 1 + 28 = 29,
    // after the 28 IGPs of the column at -180.
    for (int lon = west; lon < longitude; lon += 5) bit += columnSize(lon);
    // Fits in 8 bits: four narrow and four wide columns make 4 * 23 + 4 * 27 = 200, and a band has
    // at most one 85 deg IGP more.
    return static_cast<std::uint8_t>(bit);
}

std::uint8_t DO229_polarIgpBit(int latitude, int longitude) {
    // Bands 9 and 10: 60 deg every 5 deg of longitude (1-72), 65, 70 and 75 deg
    // every 10 deg (73-108, 109-144, 145-180), all from 180 W; 85 deg every
    // 30 deg (181-192) from 180 W in band 9 and from 170 W in band 10.
    if (longitude < -180 || longitude >= 180) return 0;
    const int offset = longitude + 180;
    // Equal latitudes north and south give the same bit up to 75 deg; the caller tells the
    // hemispheres apart by the band number.
    switch (std::abs(latitude)) {
        case 60:
            return offset % 5 == 0 ? static_cast<std::uint8_t>(offset / 5 + 1) : 0;
        case 65:
            return offset % 10 == 0 ? static_cast<std::uint8_t>(offset / 10 + 73) : 0;
        case 70:
            return offset % 10 == 0 ? static_cast<std::uint8_t>(offset / 10 + 109) : 0;
        case 75:
            return offset % 10 == 0 ? static_cast<std::uint8_t>(offset / 10 + 145) : 0;
        case 85: {
            // In the south the 85 deg row starts 10 deg further east, so -170 gives (10 - 10) / 30
            // + 181 = 181.
            const int start = latitude > 0 ? 0 : 10;
            if (offset < start || (offset - start) % 30 != 0) return 0;
            return static_cast<std::uint8_t>((offset - start) / 30 + 181);
        }
        default:
            return 0;
    }
}

bool DO229_isIgpInMask(const DO229IGPSet* set, double time, bool regularOnly, int latitude, int longitude,
                       std::uint8_t* bit, std::uint8_t* polar) {
    // Must come before the band is computed: an unfolded 180 would give 360 / 40 = 9, the number
    // of a polar band.
    longitude = foldLongitude(longitude);
    int band = 0;
    // Corners at 55 deg come from the regular bands even when polar bands are in use. With
    // regularOnly set, those at 65 deg and above do too.
    if (regularOnly || std::abs(latitude) < kFirstPolarLatitude) {
        band = (longitude + 180) / 40;
        *bit = DO229_igpBit(latitude, longitude, band);
        *polar = 0;
    } else {
        band = latitude > 0 ? kNorthPolarBand : kSouthPolarBand;
        *bit = DO229_polarIgpBit(latitude, longitude);
        *polar = 1;
    }
    // Bit 0 has to leave here, since it would index inMask at -1 below. bit and polar are already
    // written, also when the result is false.
    if (*bit == 0 || band > kSouthPolarBand || set->receivedFlags[band] == 0) return false;
    const DO229IGPBand& b = set->bands[band];
    return b.inMask[*bit - 1] != 0 && time - b.time < kMaskLifetimeS;
}

// Fills availability, bit and band type of the corners for DO229_interpolate. The corner order
// here must match the one there and in the weights.
void DO229_evaluateCell(const DO229IGPSet* set, double time, DO229Cell* cell, bool regularOnly) {
    const int latitudes[4] = {cell->lat2, cell->lat2, cell->lat1, cell->lat1};
    const int longitudes[4] = {cell->lon2, cell->lon1, cell->lon1, cell->lon2};
    cell->count = 0;
    // Clears all corners first, as the early return below leaves the later ones untouched.
    for (int i = 0; i < 4; ++i) cell->available[i] = cell->bit[i] = cell->polar[i] = 0;
    for (int i = 0; i < 4; ++i) {
        // Corner 2 only when 0 or 1 is available, corner 3 only when two of 0-2 are.
        if ((i == 2 && cell->count == 0) || (i == 3 && cell->count <= 1)) return;
        if (DO229_isIgpInMask(set, time, regularOnly, latitudes[i], longitudes[i], &cell->bit[i],
                              &cell->polar[i])) {
            cell->available[i] = 1;
            ++cell->count;
        }
    }
}

// Takes degrees. True means a cell with three or four available corners; the delays of those
// corners are not looked at yet.
bool DO229_selectCell(const DO229IGPSet* set, double time, double pierceLatitude, double pierceLongitude,
                      DO229Cell* cell) {
    const double absLatitude = std::fabs(pierceLatitude);
    const bool north = pierceLatitude >= 0.0;
    const bool polarBand = set->receivedFlags[north ? kNorthPolarBand : kSouthPolarBand] != 0;
    const int lat5 = floorTo(pierceLatitude, 5);
    const int lon5 = floorTo(pierceLongitude, 5);
    // 10x10 cells: latitudes odd multiples of 5, longitudes multiples of 10.
    const int lat10 = (lat5 / 5) % 2 == 0 ? lat5 - 5 : lat5;
    // Tests for != 0 because an odd negative multiple leaves -1: longitude -3 gives lon5 = -5 and
    // then -10, the cell from -10 to 0.
    const int lon10 = (lon5 / 5) % 2 != 0 ? lon5 - 5 : lon5;

    // Each try overwrites *cell, so after a failure it holds the last cell tried.
    auto tryCell = [&](int lat1, int latSpan, int lon1, int lonSpan, bool regularOnly) {
        *cell = DO229Cell{};
        cell->kind = kDO229CellRegular;
        cell->lat1 = static_cast<std::int8_t>(lat1);
        cell->lat2 = static_cast<std::int8_t>(lat1 + latSpan);
        cell->lon1 = static_cast<std::int16_t>(lon1);
        cell->lon2 = static_cast<std::int16_t>(lon1 + lonSpan);
        DO229_evaluateCell(set, time, cell, regularOnly);
        return cell->count > 2;
    };

    // The smaller cell is preferred. At exactly 55 deg the first try is 55 to 60 and fails, as
    // regular bands have no row at 60; the second is 55 to 65.
    if (within(absLatitude, 55.0))
        return tryCell(lat5, 5, lon5, 5, true) || tryCell(lat10, 10, lon10, 10, true);
    if (within(absLatitude, 60.0)) {
        if (polarBand) return tryCell(lat5, 5, lon5, 5, false) || tryCell(lat10, 10, lon10, 10, false);
        // Skips the 5x5 cell, since without a polar band its corners at 60 deg do not exist.
        return tryCell(lat10, 10, lon10, 10, true);
    }
    if (within(absLatitude, 75.0)) {
        if (polarBand) {
            // From 65 deg up the polar IGPs are 10 deg of longitude apart, hence cells of 5x10
            // deg: latitude 62, longitude 17 gives 60 to 65 by 10 to 20.
            const int lon = floorTo(pierceLongitude, 10);
            return tryCell(lat5, 5, lon, 10, false) || tryCell(lat10, 10, lon10, 10, false);
        }
        return tryCell(lat10, 10, lon10, 10, true);
    }
    // Poleward of 75 deg the cell is described but no delay is given.
    if (within(absLatitude, 85.0)) {
        tryCell(lat10, 10, lon10, 10, !polarBand);
        // Has to follow tryCell, which resets the kind to kDO229CellRegular.
        cell->kind = polarBand ? kDO229CellPolarBand : kDO229CellRegularBand;
        return false;
    }
    *cell = DO229Cell{};
    cell->kind = north ? kDO229CellNorthPole : kDO229CellSouthPole;
    // Both latitudes are equal, so the latitude span is 0 and the weights would divide by it; the
    // false result below keeps DO229_getSlantDelay from interpolating in this cell.
    cell->lat1 = cell->lat2 = static_cast<std::int8_t>(north ? 85 : -85);
    cell->lon1 = static_cast<std::int16_t>(north ? 0 : 40);
    cell->lon2 = static_cast<std::int16_t>(north ? 90 : 130);
    DO229_evaluateCell(set, time, cell, !polarBand);
    return false;
}

bool DO229_getBBoxWeightFactors(double pierceLatitude, double pierceLongitude, const DO229Cell* cell,
                                double weights[4], std::uint8_t missingCorner) {
    // The cell keeps its longitudes unfolded: 175 to 180 spans 5 deg, while a folded -180 would
    // give -355.
    const int lonSpan = cell->lon2 - cell->lon1;
    const int latSpan = cell->lat2 - cell->lat1;
    const double x = (pierceLongitude - cell->lon1) / lonSpan;
    const double y = (pierceLatitude - cell->lat1) / latSpan;
    KEL_ASSERT(s_dbg, x > -kWeightTolerance && x < 1.0, "xpp out of range %f %d %d", pierceLongitude,
               static_cast<int>(cell->lon1), lonSpan);
    KEL_ASSERT(s_dbg, y > -kWeightTolerance && y < 1.0, "ypp out of range %f %d %d", pierceLatitude,
               static_cast<int>(cell->lat1), latSpan);
    // With three corners the point must lie in their triangle. The weight to check belongs to the
    // corner opposite the missing one and turns negative beyond the diagonal.
    int required = -1;  // the weight that must not be negative
    switch (missingCorner) {
        case 0:
            // With x = 0.25 and y = 0.5 the others become 0.5, 0.25 and 0.25, which sum to 1. With
            // x = 0.75 weight 2 is -0.25, so the point lies outside.
            weights[0] = 0.0;
            weights[1] = y;
            weights[2] = 1.0 - x - y;
            weights[3] = x;
            required = 2;
            break;
        case 1:
            weights[1] = 0.0;
            weights[0] = y;
            weights[2] = 1.0 - x;
            weights[3] = x - y;
            required = 3;
            break;
        case 2:
            weights[2] = 0.0;
            weights[3] = 1.0 - y;
            weights[0] = x + y - 1.0;
            weights[1] = 1.0 - x;
            required = 0;
            break;
        case 3:
            weights[3] = 0.0;
            weights[2] = 1.0 - y;
            weights[0] = x;
            weights[1] = y - x;
            required = 1;
            break;
        default:
            // Bilinear weights for four corners: x = 0.25 and y = 0.5 give 0.125, 0.375, 0.375 and
            // 0.125.
            weights[0] = x * y;
            weights[1] = (1.0 - x) * y;
            weights[2] = (1.0 - x) * (1.0 - y);
            weights[3] = x * (1.0 - y);
            return true;
    }
    if (weights[required] > -kWeightTolerance) return true;
    weights[required] = 0.0;
    return false;
}

bool DO229_interpolate(const DO229Provider* provider, double time, double pierceLatitude,
                       double pierceLongitude, const DO229Cell* cell, double* delay, double* variance,
                       double* age) {
    *delay = 0.0;
    *variance = 0.0;
    *age = 0.0;
    const int latitudes[4] = {cell->lat2, cell->lat2, cell->lat1, cell->lat1};
    const int longitudes[4] = {cell->lon2, cell->lon1, cell->lon1, cell->lon2};
    bool usable[4] = {};
    double tau[4] = {};
    double sigma2[4] = {};
    double ageSum = 0.0;
    int count = 0;
    for (int i = 0; i < 4; ++i) {
        // Corners outside the mask stay unusable and may later count as the missing one.
        if (cell->available[i] == 0) continue;
        const DO229IonoCell* entry = nullptr;
        if (cell->polar[i] != 0) {
            // The polar table holds the band of the reference point's hemisphere.
            const bool sameHemisphere = (latitudes[i] > 0 && provider->referenceLatitude > 0) ||
                                        (latitudes[i] < 0 && provider->referenceLatitude < 0);
            if (sameHemisphere && cell->bit[i] >= 1 && cell->bit[i] <= kPolarIgps)
                entry = &provider->polarTable[cell->bit[i] - 1];
        } else {
            // The grid is looked up with the folded longitude, so a corner at 180 reads the IGP at
            // -180.
            const int index = DO229_localGridIndex(provider, latitudes[i], foldLongitude(longitudes[i]));
            if (index >= 0) entry = &provider->localGrid[index];
        }
        if (entry == nullptr) continue;
        // Comes before the age and GIVEI tests: a single do-not-use corner rejects the whole cell,
        // even if its entry is old.
        if (entry->GIVD >= kGivdDoNotUse) {
            KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL1, "IGP %d %d: do not use", latitudes[i], longitudes[i]);
            return false;
        }
        const double entryAge = time - entry->time;
        if (entry->GIVEI >= kGiveiNotMonitored || entryAge >= kDelayLifetimeS) continue;
        usable[i] = true;
        tau[i] = entry->GIVD * kGivdM;
        sigma2[i] = kDO229GiveVariance[entry->GIVEI];
        ageSum += entryAge;
        ++count;
    }
    if (count < 3) return false;
    std::uint8_t missing = kDO229NoMissingCorner;
    // The index of the one unusable corner selects the triangle, whether the mask or its delay
    // entry ruled it out.
    if (count == 3) missing = static_cast<std::uint8_t>(std::find(usable, usable + 4, false) - usable);
    double weights[4] = {};
    if (!DO229_getBBoxWeightFactors(pierceLatitude, pierceLongitude, cell, weights, missing)) return false;
    double verticalDelay = 0.0;
    double verticalVariance = 0.0;
    for (int i = 0; i < 4; ++i) {
        if (!usable[i]) continue;
        verticalDelay += weights[i] * tau[i];
        // The variances are combined with the same weights as the delays, not with their squares.
        verticalVariance += weights[i] * sigma2[i];
    }
    *delay = verticalDelay;
    *variance = verticalVariance;
    *age = ageSum / count;
    return true;
}

// On failure delay and age are 0 and variance is the squared obliquity, not 0.
bool DO229_getSlantDelay(const DO229Store* store, std::uint8_t geoPrn, double time, double elevation,
                         double pierceLatitude, double pierceLongitude, double* delay, double* variance,
                         double* age) {
    const double shell = kDO229ShellRatio * std::cos(elevation);
    // Ratio of slant to vertical path through the shell: 1 at the zenith, where cos(elevation) is
    // 0, and larger below. The delay scales with it and the variance with its square.
    const double obliquity = 1.0 / std::sqrt(1.0 - shell * shell);
    *delay = 0.0;
    *age = 0.0;
    *variance = obliquity * obliquity;
    const DO229Provider* provider = DO229_getProvider(store, geoPrn);
    // Keeps the index into igpSets at 0 or 1.
    if (provider == nullptr || provider->currentIgpSet > 1) return false;
    DO229Cell cell{};
    double verticalDelay = 0.0;
    double verticalVariance = 0.0;
    double meanAge = 0.0;
    // The order matters: DO229_interpolate runs only on a cell that DO229_selectCell has accepted
    // and filled.
    if (!DO229_selectCell(&provider->igpSets[provider->currentIgpSet], time,
                          pierceLatitude * kRadiansToDegrees, pierceLongitude * kRadiansToDegrees, &cell) ||
        !DO229_interpolate(provider, time, pierceLatitude * kRadiansToDegrees,
                           pierceLongitude * kRadiansToDegrees, &cell, &verticalDelay, &verticalVariance,
                           &meanAge))
        return false;
    *delay = obliquity * verticalDelay;
    *variance = obliquity * obliquity * verticalVariance;
    *age = meanAge;
    return true;
}
