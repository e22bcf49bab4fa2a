#!/usr/bin/env python3
"""Prints the location of every IGP of the SBAS ionospheric grid bands 0-8,
for the tests of the IGP location function. Standard library only.

RTCA DO-229 appendix A, section A.4.4.9 (IGP bands 0-8, table A-15): band b
spans the 40 degrees of longitude from 180 W + 40 b; its IGPs are numbered
from 1, column by column from west to east (columns 5 degrees apart), each
column from south to north. Columns at multiples of 10 degrees carry the
latitudes 75 S, 65 S, 55 S to 55 N every 5 degrees, 65 N and 75 N; the other
columns 55 S to 55 N. 85 N is added on top of the columns 180 W, 90 W, 0
and 90 E, and 85 S below the columns 140 W, 50 W, 40 E and 130 E.

Output: one line per IGP, "band igp longitude latitude" (whole degrees,
east and north positive).
"""

NORTH_85 = {-180, -90, 0, 90}
SOUTH_85 = {-140, -50, 40, 130}
MIDDLE = list(range(-55, 60, 5))


def column(longitude):
    if longitude % 10 == 0:
        lats = [-75, -65] + MIDDLE + [65, 75]
    else:
        lats = list(MIDDLE)
    if longitude in SOUTH_85:
        lats = [-85] + lats
    if longitude in NORTH_85:
        lats = lats + [85]
    return lats


def main():
    for band in range(9):
        number = 1
        for k in range(8):
            longitude = -180 + 40 * band + 5 * k
            for latitude in column(longitude):
                print(band, number, longitude, latitude)
                number += 1


if __name__ == '__main__':
    main()
