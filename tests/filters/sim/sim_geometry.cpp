// Geometry and file helpers of the filter-test simulator.
#include "tests/filters/sim/sim_geometry.h"

#include <algorithm>
#include <cstdlib>

namespace kel::test {
namespace {

// WGS84.
constexpr double kA = 6378137.0;
constexpr double kFlat = 1.0 / 298.257223563;
// 1980-01-06 counted from 0000-03-01.
constexpr long kGpsEpochDays = 723125;

}  // namespace

void simToGeodetic(const double xyz[3], double* lat, double* lon, double* h) {
    const double e2 = kFlat * (2.0 - kFlat);
    const double p = std::hypot(xyz[0], xyz[1]);
    *lon = std::atan2(xyz[1], xyz[0]);
    // This start value is exact for a point on the ellipsoid; the loop refines it for other
    // heights.
    double phi = std::atan2(xyz[2], p * (1.0 - e2));
    double height = 0.0;
    for (int i = 0; i < 10; ++i) {
        // n is the radius of curvature in the prime vertical. Height and latitude depend on each
        // other, so each round computes the height from the last latitude and then a new latitude
        // from that height.
        const double n = kA / std::sqrt(1.0 - e2 * std::sin(phi) * std::sin(phi));
        height = p / std::cos(phi) - n;
        phi = std::atan2(xyz[2], p * (1.0 - e2 * n / (n + height)));
    }
    *lat = phi;
    *h = height;
}

void simEnuAxes(double lat, double lon, double e[3], double n[3], double u[3]) {
    e[0] = -std::sin(lon), e[1] = std::cos(lon), e[2] = 0.0;
    n[0] = -std::sin(lat) * std::cos(lon), n[1] = -std::sin(lat) * std::sin(lon), n[2] = std::cos(lat);
    u[0] = std::cos(lat) * std::cos(lon), u[1] = std::cos(lat) * std::sin(lon), u[2] = std::sin(lat);
}

double simClockBias(const SimReceiver& rx, const SimConfig& c, double tow) {
    double bias = rx.clockBias + rx.clockDrift * (tow - c.firstTow);
    // A jump counts from its own time on, that instant included, and all jumps so far add up, so
    // their order in the list does not matter.
    for (const SimClockJump& j : rx.clockJumps)
        if (tow >= j.time) bias += j.size;
    return bias;
}

SimReceiverAtEpoch simReceiverAtEpoch(const SimReceiver& rx, const SimConfig& c, double tow) {
    SimReceiverAtEpoch out;
    out.bias = simClockBias(rx, c, tow);
    // A positive bias means the clock runs ahead: with 299792.458 m, which is 1 ms, a reading of
    // 100.000 s was taken at 99.999 s.
    out.receptionTime = tow - out.bias / kSimC;  // true GPS time
    double lat0, lon0, h0;
    simToGeodetic(rx.xyz, &lat0, &lon0, &h0);
    // The axes are taken once at the starting position, so a moving receiver follows a straight
    // ECEF line and its antenna offset keeps a fixed direction.
    simEnuAxes(lat0, lon0, out.axes[0], out.axes[1], out.axes[2]);
    const double* e = out.axes[0];
    const double* n = out.axes[1];
    const double* u = out.axes[2];
    for (int k = 0; k < 3; ++k)
        out.velocity[k] = e[k] * rx.velocityEnu[0] + n[k] * rx.velocityEnu[1] + u[k] * rx.velocityEnu[2];
    out.antennas = rx.secondAntenna ? 2 : 1;
    for (int k = 0; k < 3; ++k) {
        // Motion runs on true reception time, while the clock drift above runs on receiver time.
        out.antennaXyz[0][k] = rx.xyz[k] + out.velocity[k] * (out.receptionTime - c.firstTow);
        out.antennaXyz[1][k] = out.antennaXyz[0][k] + e[k] * rx.antennaOffsetEnu[0] +
                               n[k] * rx.antennaOffsetEnu[1] + u[k] * rx.antennaOffsetEnu[2];
    }
    return out;
}

SimLook simLookAngles(const double sat[3], const double r[3], double range, double lat, double lon) {
    double ae[3], an[3], au[3];
    simEnuAxes(lat, lon, ae, an, au);
    SimLook look;
    // range must be the distance from r to sat; otherwise los is not a unit vector and the arcsine
    // below gets a wrong argument.
    for (int k = 0; k < 3; ++k) look.los[k] = (sat[k] - r[k]) / range;
    const double* los = look.los;
    const double le = los[0] * ae[0] + los[1] * ae[1] + los[2] * ae[2];
    const double ln = los[0] * an[0] + los[1] * an[1] + los[2] * an[2];
    const double lu = los[0] * au[0] + los[1] * au[1] + los[2] * au[2];
    look.elevation = std::asin(lu);
    // East over north counts clockwise from north. Due west gives -pi/2, which the next line turns
    // into 3 pi/2.
    look.azimuth = std::atan2(le, ln);
    if (look.azimuth < 0) look.azimuth += 2.0 * kSimPi;
    return look;
}

double simRinexNumber(const std::string& line, std::size_t pos, std::size_t len) {
    // substr throws when pos lies beyond the end, and RINEX lines may drop trailing blank fields.
    if (pos >= line.size()) return 0.0;
    std::string s = line.substr(pos, len);
    // strtod does not know the Fortran exponent letter: 1.5D-05 has to become 1.5E-05.
    std::replace(s.begin(), s.end(), 'D', 'E');
    std::replace(s.begin(), s.end(), 'd', 'E');
    return std::strtod(s.c_str(), nullptr);
}

long simDaysFromGpsEpoch(int y, int m, int d) {
    // Years are counted from March, which puts the leap day last; January and February belong to
    // the year before.
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    // For 2015-10-07 this is (153 * 7 + 2) / 5 + 7 - 1 = 220 days since 1 March. With era 5 and
    // year 15 the result is 13058, or 1865 weeks and 3 days.
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - kGpsEpochDays;
}

void simCivilFromGpsDays(long days, int* y, int* m, int* d) {
    const long z = days + kGpsEpochDays;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    // Takes out the leap days before dividing by 365. Day 13058 gives doe 5698, hence (5698 - 3) /
    // 365 = 15, then doy 220 and month index 7, which is October.
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *y = static_cast<int>(yoe + era * 400 + (*m <= 2));
}

}  // namespace kel::test
