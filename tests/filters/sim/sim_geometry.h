// Geometry and file helpers shared by the GPS and GLONASS parts of the
// filter-test simulator and by the tests that check against them: WGS84
// geodetic coordinates, local east/north/up axes, the receiver at an epoch,
// the light-time iteration with the Earth rotation over the signal travel,
// elevation and azimuth of a line of sight, and the RINEX 2 number fields
// and calendar days.
#pragma once

#include <cmath>
#include <string>

#include "tests/filters/sim/gnss_simulator.h"

namespace kel::test {

inline constexpr double kSimC = 299792458.0;
// IS-GPS-200 value of pi and Earth rotation rate, used for GLONASS too.
inline constexpr double kSimPi = 3.1415926535898;
inline constexpr double kSimOmegaE = 7.2921151467e-5;

// WGS84 latitude, longitude (rad) and height (m) of an ECEF point (m).
void simToGeodetic(const double xyz[3], double* lat, double* lon, double* h);

// East, north and up unit vectors (ECEF) at a latitude and longitude (rad).
void simEnuAxes(double lat, double lon, double e[3], double n[3], double u[3]);

// Receiver clock bias (m) at receiver time tow (s of week): the offset with
// its drift and the jumps so far.
double simClockBias(const SimReceiver& rx, const SimConfig& c, double tow);

// A receiver at the epoch of receiver time tow (s of week): clock bias (m)
// with the jumps so far, the true reception time, the ECEF velocity and the
// positions of its antennas (the second at the configured offset).
struct SimReceiverAtEpoch {
    double bias = 0.0;
    double receptionTime = 0.0;
    double axes[3][3] = {};  // east, north, up at the first epoch's position
    double velocity[3] = {};
    int antennas = 1;
    double antennaXyz[2][3] = {};
};
SimReceiverAtEpoch simReceiverAtEpoch(const SimReceiver& rx, const SimConfig& c, double tow);

// The signal path from a satellite to a receiver antenna at r: the travel
// time tau (s), the range (m) and the satellite position and velocity in
// the ECEF frame of the reception time.
struct SimSignalPath {
    double tau = 0.075;
    double range = 0.0;
    double pos[3] = {};
    double vel[3] = {};
};

// Rotates an ECEF vector by the Earth rotation over tau seconds.
inline void simRotateEarth(const double in[3], double tau, double out[3]) {
    const double theta = kSimOmegaE * tau;
    out[0] = in[0] * std::cos(theta) + in[1] * std::sin(theta);
    out[1] = -in[0] * std::sin(theta) + in[1] * std::cos(theta);
    out[2] = in[2];
}

// Iterates the light time from 75 ms until it changes by less than 1e-12 s
// (at most 20 times). orbit(tau, pos, vel) writes the satellite position
// (and velocity, where the caller has one) at the reception time minus tau
// in the frame of the reception time; the path holds the last evaluation
// and the last travel time.
template <class Orbit>
SimSignalPath simSignalPath(const double r[3], Orbit orbit) {
    SimSignalPath p;
    for (int it = 0; it < 20; ++it) {
        orbit(p.tau, p.pos, p.vel);
        p.range = std::sqrt((p.pos[0] - r[0]) * (p.pos[0] - r[0]) + (p.pos[1] - r[1]) * (p.pos[1] - r[1]) +
                            (p.pos[2] - r[2]) * (p.pos[2] - r[2]));
        const double next = p.range / kSimC;
        const bool done = std::fabs(next - p.tau) < 1e-12;
        p.tau = next;
        if (done) break;
    }
    return p;
}

// Unit line of sight, elevation and azimuth (rad, azimuth in [0, 2 pi)) of
// a satellite at sat seen from r at latitude and longitude (rad).
struct SimLook {
    double los[3];
    double elevation;
    double azimuth;
};
SimLook simLookAngles(const double sat[3], const double r[3], double range, double lat, double lon);

// A number of a RINEX 2 field (Fortran D exponents allowed); 0 past the end
// of the line.
double simRinexNumber(const std::string& line, std::size_t pos, std::size_t len);

// Days from 1980-01-06 to a civil date (proleptic Gregorian), and back.
long simDaysFromGpsEpoch(int y, int m, int d);
void simCivilFromGpsDays(long days, int* y, int* m, int* d);

}  // namespace kel::test
