#!/usr/bin/env python3
"""WGS84 geodetic latitude, longitude (radians) and ellipsoidal height (m)
of an ECEF position, by the fixed-point iteration on the latitude
(NIMA TR8350.2 section 3: a = 6378137 m, 1/f = 298.257223563).

Usage: ecef_to_geodetic.py X Y Z    prints "lat lon h" with 17 digits.
"""
import math
import sys

A = 6378137.0
F = 1.0 / 298.257223563
E2 = F * (2.0 - F)


def geodetic(x, y, z):
    p = math.hypot(x, y)
    lon = math.atan2(y, x)
    lat = math.atan2(z, p * (1.0 - E2))
    h = 0.0
    for _ in range(50):
        n = A / math.sqrt(1.0 - E2 * math.sin(lat) ** 2)
        h = p / math.cos(lat) - n
        lat = math.atan2(z, p * (1.0 - E2 * n / (n + h)))
    n = A / math.sqrt(1.0 - E2 * math.sin(lat) ** 2)
    h = p / math.cos(lat) - n
    return lat, lon, h


if __name__ == '__main__':
    x, y, z = (float(v) for v in sys.argv[1:4])
    print('%.17g %.17g %.17g' % geodetic(x, y, z))
