// Solid Earth tide displacement of a point on the ground: low-precision Sun
// and Moon from mean-element series, degree-2 (Sun and Moon) and degree-3
// (Moon) tidal potential, Love number h = 0.61 and Shida number l = 0.09,
// divided by normal gravity (the terms of IERS Conventions (2010) 7.1.1
// eq. 7.5 and 7.6 in the zenith angles of the bodies, with constant numbers
// and without the frequency-dependent corrections).
#pragma once

#include "engine/runtime/geometry.h"

// Displacement (m, rounded to single precision) in the local east, north and
// up directions at geodetic latitude position.x and longitude position.y
// (radians; the height is not used) at `time` in GPS seconds since the GPS
// epoch (week x 604,800 + time of week).
void SolidTides_computeDisplacement(const Llh& position, double time, float* east, float* north, float* up);

// The east factor of one body: cos(lon) sin(angle) - cosInclination
// cos(angle) sin(lon), with lon the body's longitude in its orbit plane,
// angle its hour-angle argument and cosInclination the cosine of the plane's
// inclination to the equator (rad). It equals (cos lon - c cos angle) /
// sin angle with c = sin lon sin angle cosInclination + cos lon cos angle,
// without the division, so it stays finite where sin angle is 0.
double SolidTides_eastFactor(double lon, double angle, double cosInclination);

// Julian centuries since 1900 January 0.5 of a GPS time (s).
double SolidTides_centuriesSince1900(double time);
