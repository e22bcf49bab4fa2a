#!/usr/bin/env python3
"""ECEF coordinates of geodetic points on WGS84 (NIMA TR8350.2, section 3 and
equation 4-14), for the geodetic-point tests.

Usage: geodetic_reference.py LAT_DEG LON_DEG HEIGHT_M [...]
Prints one line per point: latitude and longitude in radians, height in
metres, X, Y, Z in metres, with 17 significant digits.
"""

import math
import sys

A = 6378137.0                 # semi-major axis (m)
F = 1.0 / 298.257223563       # flattening
E2 = F * (2.0 - F)            # first eccentricity squared


def to_ecef(lat, lon, h):
    n = A / math.sqrt(1.0 - E2 * math.sin(lat) ** 2)  # prime-vertical radius
    return ((n + h) * math.cos(lat) * math.cos(lon),
            (n + h) * math.cos(lat) * math.sin(lon),
            (n * (1.0 - E2) + h) * math.sin(lat))


def main(args):
    if len(args) % 3 != 0 or not args:
        print(__doc__, file=sys.stderr)
        return 2
    for i in range(0, len(args), 3):
        lat = math.radians(float(args[i]))
        lon = math.radians(float(args[i + 1]))
        h = float(args[i + 2])
        x, y, z = to_ecef(lat, lon, h)
        print(" ".join("%.17g" % v for v in (lat, lon, h, x, y, z)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
