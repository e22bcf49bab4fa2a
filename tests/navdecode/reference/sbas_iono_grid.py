#!/usr/bin/env python3
"""Reference values of the SBAS ionospheric grid delay, for the tests of the
grid code. Standard library only.

Written from RTCA DO-229 appendix A:
- A.4.4.9 and table A-15: the IGP bands. Bands 0-8 as in igp_bands.py; bands
  9 and 10 (north and south): 60 deg every 5 deg of longitude from 180 W
  (IGPs 1-72), 65, 70 and 75 deg every 10 deg from 180 W (73-108, 109-144,
  145-180), 85 deg every 30 deg (181-192) from 180 W in band 9 and from 170 W
  in band 10.
- Table A-17: GIVE of GIVEI 0-14; sigma^2 = (GIVE / 3.290526731491926)^2.
- A.4.4.10.1: pierce point on the 350 km shell, Re = 6378.1363 km, with the
  longitude of rays that cross the pole from receivers beyond 70 deg.
- A.4.4.10.2: cell selection. Equatorward of 60 deg the 5x5 cell, then the
  10x10 cell (latitudes odd multiples of 5, longitudes multiples of 10);
  from 60 to 75 deg the cell of 5 deg of latitude and 10 of longitude, then
  the 10x10 cell. Four usable IGPs: four-point interpolation; three, with the
  pierce point inside their triangle: three-point; otherwise the next cell.
  IGPs poleward of 55 deg come from band 9 / 10 when that band is in the
  mask.
- A.4.4.10.3: the four-point weights x y, (1-x) y, (1-x)(1-y), x (1-y) of
  the north-east, north-west, south-west and south-east IGPs; the three-point
  weights are the barycentric coordinates of the pierce point in the
  triangle (solved here by Cramer's rule).
- A.4.4.10.4: slant delay F x vertical delay, variance F^2 x the vertical
  variance, F = (1 - (Re cos E / (Re + hI))^2)^-1/2.

The engine's own conventions, not DO-229's, that the values follow: at an
elevation of 89.99 deg or more the pierce point is the receiver's; no grid
delay poleward of 75 deg; an IGP is usable with GIVEI below 15, a delay
younger than 600 s and a band mask younger than 1,200 s; a GIVD of 511 (do
not use) in the chosen cell gives no delay; the store keeps the regular IGP
delays within 20 deg of its reference point; the variance is the GIVE
sigma^2 interpolated with the same weights; the age is the mean age of the
IGPs used; without a delay the output is 0 with variance F^2.

The engine takes the first cell with three IGPs in the mask and does not go
on to the next cell when that one fails; rays where DO-229 would go on and
find a delay are left out (the generator asserts this for the chosen rays).

Usage: sbas_iono_grid.py pierce | give | polar | grid
"""
import math
import random
import struct
import sys

from igp_bands import column

RE_KM = 6378.1363
HI_KM = 350.0
GIVE_M = [0.3, 0.6, 0.9, 1.2, 1.5, 1.8, 2.1, 2.4, 2.7, 3.0, 3.6, 4.5, 6.0, 15.0, 45.0]
GIVE_SIGMA = 3.290526731491926
ZENITH = math.radians(89.99)


def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]


def sigma2(givei):
    return f32((GIVE_M[givei] / GIVE_SIGMA) ** 2)


def pierce_point(phi_u, lam_u, az, el):
    if el >= ZENITH:
        return phi_u, lam_u
    psi = math.pi / 2 - el - math.asin(RE_KM / (RE_KM + HI_KM) * math.cos(el))
    phi = math.asin(math.sin(phi_u) * math.cos(psi) + math.cos(phi_u) * math.sin(psi) * math.cos(az))
    s = max(-1.0, min(1.0, math.sin(psi) * math.sin(az) / math.cos(phi)))
    seventy = math.radians(70)
    if ((phi_u > seventy and math.tan(psi) * math.cos(az) > math.tan(math.pi / 2 - phi_u)) or
            (phi_u < -seventy and math.tan(psi) * math.cos(az + math.pi) > math.tan(math.pi / 2 + phi_u))):
        lam = lam_u + math.pi - math.asin(s)
    else:
        lam = lam_u + math.asin(s)
    if lam > math.pi:
        lam -= 2 * math.pi
    elif lam < -math.pi:
        lam += 2 * math.pi
    return phi, lam


def obliquity(el):
    c = RE_KM / (RE_KM + HI_KM) * math.cos(el)
    return 1.0 / math.sqrt(1.0 - c * c)


# --- IGP numbering -------------------------------------------------------------

def regular_number(lat, lon):
    """Band and number of the IGP at lat, lon in bands 0-8, or None."""
    if lon >= 180:
        lon -= 360
    band = (lon + 180) // 40
    number = 1
    for k in range(8):
        longitude = -180 + 40 * band + 5 * k
        lats = column(longitude)
        if longitude == lon:
            return (band, number + lats.index(lat)) if lat in lats else None
        number += len(lats)
    return None


def polar_igps(band):
    """(number, lat, lon) of every IGP of band 9 or 10."""
    sign = 1 if band == 9 else -1
    rows = [(60, 5, -180), (65, 10, -180), (70, 10, -180), (75, 10, -180),
            (85, 30, -180 if band == 9 else -170)]
    out = []
    for lat, step, start in rows:
        for lon in range(start, 180, step):
            out.append((len(out) + 1, sign * lat, lon))
    return out


POLAR = {b: {(lat, lon): n for n, lat, lon in polar_igps(b)} for b in (9, 10)}


# --- the grid of the test -----------------------------------------------------

T = 2100 * 604800 + 345600  # GPS s
ANCHOR = (45, 0)            # reference point of the store, deg
HOLES = {(45, 0), (30, 5), (30, 10)}  # left out of the band 4 mask
NOT_MONITORED = (35, -10)
DO_NOT_USE = (25, -20)
OLD_IGP = (55, 20)          # band 5, alone in its MT 26 block
POLAR_HOLE = (65, -10)


def build_grid():
    """bands: band -> {'maskAge', 'igps': [(number, lat, lon)]};
    delays: (band, number) -> (givd, givei, age)."""
    bands = {}
    delays = {}
    # Band 4 (20 W to 15 E): every IGP but the holes.
    igps4 = []
    for k in range(8):
        lon = -20 + 5 * k
        for lat in column(lon):
            if (lat, lon) not in HOLES:
                igps4.append((regular_number(lat, lon)[1], lat, lon))
    bands[4] = {'maskAge': 300, 'igps': sorted(igps4)}
    # Band 5 (20 E to 55 E): IGPs 10-25 of the 20 E column, 20 S to 55 N; the
    # mask is 1,199 s old at T.
    igps5 = [(n, lat, 20) for n, lat in zip(range(1, 28), column(20)) if 10 <= n <= 25]
    bands[5] = {'maskAge': 1199, 'igps': igps5}
    # Band 9: 60 N every 5 deg, 65, 70, 75 N every 10 deg, 20 W to 20 E.
    igps9 = []
    for lat, step in ((60, 5), (65, 10), (70, 10), (75, 10)):
        for lon in range(-20, 21, step):
            if (lat, lon) != POLAR_HOLE:
                igps9.append((POLAR[9][(lat, lon)], lat, lon))
    bands[9] = {'maskAge': 200, 'igps': sorted(igps9)}

    for band, b in bands.items():
        for pos, (n, lat, lon) in enumerate(b['igps']):
            block = pos // 15
            givd = 16 + ((lat + 90) * 7 + (lon + 180) * 3) % 150
            givei = (lat // 5 + lon // 5) % 14
            age = {4: 20 + 7 * block, 5: 20, 9: 30 + 5 * block}[band]
            if (lat, lon) == NOT_MONITORED:
                givei = 15
            if (lat, lon) == DO_NOT_USE:
                givd = 511
            if (lat, lon) == OLD_IGP:
                age = 600
            delays[(band, n)] = (givd, givei, age)
    # One age per MT 26 block.
    for band, b in bands.items():
        for start in range(0, len(b['igps']), 15):
            ages = {delays[(band, n)][2] for n, _, _ in b['igps'][start:start + 15]}
            assert len(ages) == 1, (band, start, ages)
    return bands, delays


BANDS, DELAYS = build_grid()


def igp_state(lat, lon, t):
    """(in mask, usable, do-not-use, tau m, sigma^2, age) of the IGP at a corner."""
    if lon >= 180:
        lon -= 360
    band = None
    if abs(lat) >= 56:
        polar = 9 if lat > 0 else 10
        if polar in BANDS:
            band, number = polar, POLAR[polar].get((lat, lon))
    if band is None:
        found = regular_number(lat, lon)
        if found is None:
            return False, False, False, 0, 0, 0
        band, number = found
    b = BANDS.get(band)
    if b is None or number is None or number not in {n for n, _, _ in b['igps']}:
        return False, False, False, 0, 0, 0
    if t - (T - b['maskAge']) >= 1200:
        return False, False, False, 0, 0, 0
    if band <= 8 and (abs(lat - ANCHOR[0]) > 20 or abs(lon - ANCHOR[1]) > 20):
        return True, False, False, 0, 0, 0  # delay not kept by the store
    if band in (9, 10) and (lat > 0) != (ANCHOR[0] > 0):
        return True, False, False, 0, 0, 0
    givd, givei, age = DELAYS[(band, number)]
    age = t - (T - age)
    if givd >= 511:
        return True, False, True, 0, 0, 0
    usable = givei < 15 and age < 600
    return True, usable, False, givd * 0.125, sigma2(givei) if usable else 0, age


def cells(lat, lon):
    lat5 = 5 * math.floor(lat / 5)
    lon5 = 5 * math.floor(lon / 5)
    lat10 = lat5 - 5 if (lat5 // 5) % 2 == 0 else lat5
    lon10 = lon5 - 5 if (lon5 // 5) % 2 else lon5
    if abs(lat) <= 60:
        return [(lat5, 5, lon5, 5), (lat10, 10, lon10, 10)]
    return [(lat5, 5, 10 * math.floor(lon / 10), 10), (lat10, 10, lon10, 10)]


def barycentric(points, x, y):
    (x1, y1), (x2, y2), (x3, y3) = points
    det = (x2 - x1) * (y3 - y1) - (x3 - x1) * (y2 - y1)
    w2 = ((x - x1) * (y3 - y1) - (x3 - x1) * (y - y1)) / det
    w3 = ((x2 - x1) * (y - y1) - (x - x1) * (y2 - y1)) / det
    return [1 - w2 - w3, w2, w3]


def grid_delay(lat, lon, t):
    """(vertical delay, variance, age, cell index used, engine's cell index) or None."""
    if abs(lat) > 75:
        return None, None
    engine_cell = None
    for index, (lat1, dlat, lon1, dlon) in enumerate(cells(lat, lon)):
        # NE, NW, SW, SE and their unit-square coordinates.
        corners = [(lat1 + dlat, lon1 + dlon), (lat1 + dlat, lon1), (lat1, lon1), (lat1, lon1 + dlon)]
        unit = [(1, 1), (0, 1), (0, 0), (1, 0)]
        states = [igp_state(a, o, t) for a, o in corners]
        in_mask = sum(1 for s in states if s[0])
        if engine_cell is None and in_mask >= 3:
            engine_cell = index
        x = (lon - lon1) / dlon
        y = (lat - lat1) / dlat
        used = [i for i, s in enumerate(states) if s[1]]
        if any(s[2] for s in states) and in_mask >= 3:
            return None, engine_cell
        if len(used) == 4:
            w = [x * y, (1 - x) * y, (1 - x) * (1 - y), x * (1 - y)]
        elif len(used) == 3:
            bc = barycentric([unit[i] for i in used], x, y)
            if min(bc) < -1e-12:
                continue
            w = [0.0] * 4
            for i, wi in zip(used, bc):
                w[i] = wi
        else:
            continue
        delay = sum(w[i] * states[i][3] for i in used)
        var = sum(w[i] * states[i][4] for i in used)
        age = sum(states[i][5] for i in used) / len(used)
        return (delay, var, age, index), engine_cell
    return None, engine_cell


# --- rays ----------------------------------------------------------------------

def receiver_for(target_lat, target_lon, az, el):
    """A receiver whose ray at az, el pierces the shell at the target (deg)."""
    tl, tn = math.radians(target_lat), math.radians(target_lon)
    lat, lon = tl, tn
    for _ in range(30):
        pl, pn = pierce_point(lat, lon, az, el)
        dn = (tn - pn + math.pi) % (2 * math.pi) - math.pi
        lat += tl - pl
        lon += dn
    return lat, lon


TARGETS = [
    # (pierce lat, lon deg, az deg, el deg, dt s)
    (52.3, 12.7, 30, 40, 0),     # 5x5 50-55 N 10-15 E, four corners
    (47.5, 7.5, 200, 25, 0),
    (41, -4, 100, 60, 0), (44, -1, 280, 35, 0),   # 45 N 0 E missing: north-east corner
    (41, 4, 10, 50, 0), (44, 1, 150, 20, 0),      # north-west
    (49, 4, 300, 70, 0), (46, 1, 60, 15, 0),      # south-west
    (49, -4, 220, 45, 0), (46, -1, 330, 30, 0),   # south-east
    (32, 7, 90, 30, 0), (27, 8, 250, 55, 0),      # 10x10 25-35 N 0-10 E
    (31, -6, 45, 65, 0), (34, -9, 135, 25, 0),    # GIVEI 15 at 35 N 10 W
    (51, 16, 80, 50, 0), (54, 19, 20, 35, 0),     # delay 600 s old at 55 N 20 E
    (51, 16, 80, 50, -1), (54, 19, 20, 35, -1),   # 599 s old
    (51, 16, 80, 50, 1), (52.3, 12.7, 30, 40, 1),  # band 5 mask 1,200 s old
    (27, -17, 170, 40, 0),                        # GIVD 511 at 25 N 20 W
    (57, 7, 0, 45, 0), (57.5, -12, 120, 30, 0),   # 55-60 N with band 9
    (62, 5, 300, 35, 0), (72, -13, 180, 60, 0), (67, 14, 90, 20, 0),  # 5x10 cells
    (61, -2, 30, 40, 0), (64, -9, 200, 30, 0),    # 65 N 10 W missing from band 9
    (78, 5, 0, 40, 0), (87, 40, 90, 60, 0), (-80, 10, 0, 30, 0),  # poleward of 75
    (10, 10, 0, 50, 0),                           # no delays kept so far from the reference
]


def rays():
    out = []
    for tlat, tlon, az, el, dt in TARGETS:
        a, e = math.radians(az), math.radians(el)
        lat, lon = receiver_for(tlat, tlon, a, e)
        out.append((lat, lon, a, e, dt, True))
    # Receivers at zenith: the pierce point is the receiver, F = 1.
    out.append((math.radians(52.3), math.radians(12.7), 0.5, math.radians(90), 0, True))
    out.append((math.radians(47.2), math.radians(3.3), 1.5, math.radians(89.995), 0, True))
    rng = random.Random(229)
    while len(out) < 400:
        lat = math.radians(rng.uniform(20, 70))
        lon = math.radians(rng.uniform(-25, 25))
        out.append((lat, lon, rng.uniform(0, 2 * math.pi), math.radians(rng.uniform(5, 90)),
                    rng.choice([0, 0, 0, -1, 1]), False))
    return out


def main_grid():
    print(0, T, ANCHOR[0], ANCHOR[1])
    for band, b in sorted(BANDS.items()):
        print(1, band, b['maskAge'])
        for n, lat, lon in b['igps']:
            givd, givei, age = DELAYS[(band, n)]
            print(2, band, n, givd, givei, age)
    for lat, lon, az, el, dt, targeted in rays():
        plat, plon = pierce_point(lat, lon, az, el)
        result, engine_cell = grid_delay(math.degrees(plat), math.degrees(plon), T + dt)
        if result is not None and engine_cell is not None and result[3] != engine_cell:
            assert not targeted, ('DO-229 goes on to another cell', math.degrees(plat), math.degrees(plon))
            continue
        f = obliquity(el)
        if result is None:
            print(3, repr(lat), repr(lon), repr(az), repr(el), dt, 0, 0.0, repr(f * f), 0.0)
        else:
            delay, var, age, _ = result
            print(3, repr(lat), repr(lon), repr(az), repr(el), dt, 1, repr(f * delay), repr(f * f * var),
                  repr(age))


def main_pierce():
    for lat in (-89, -80, -75, -71, -69, -30, 0, 45, 69, 71, 75, 80, 89):
        for lon in (-179.5, -30, 0, 120, 179.5):
            for az in (0, 10, 45, 90, 170, 180, 190, 270, 350):
                for el in (0, 5, 10, 30, 60, 89.98, 89.99, 90):
                    a, e = math.radians(az), math.radians(el)
                    pl, pn = pierce_point(math.radians(lat), math.radians(lon), a, e)
                    print(repr(math.radians(lat)), repr(math.radians(lon)), repr(a), repr(e), repr(pl), repr(pn))


def main():
    mode = sys.argv[1] if len(sys.argv) > 1 else 'grid'
    if mode == 'pierce':
        main_pierce()
    elif mode == 'give':
        for i in range(15):
            print(i, repr(sigma2(i)))
    elif mode == 'polar':
        for band in (9, 10):
            for n, lat, lon in polar_igps(band):
                print(band, n, lat, lon)
    else:
        main_grid()


if __name__ == '__main__':
    main()
