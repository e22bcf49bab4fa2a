#!/usr/bin/env python3
"""Reference solid Earth tide displacements.

Written from the IERS Conventions (2010), IERS Technical Note 36, chapter 7,
section 7.1.1, as the header of ../shared/data/tides/iers2010_step2.txt
restates it:
  step 1   the in-phase degree-2 and degree-3 displacement (eq. 7.5 and 7.6),
           h2 = 0.6078 - 0.0006 (1 - 3/2 cos^2 phi),
           l2 = 0.0847 + 0.0002 (1 - 3/2 cos^2 phi), h3 = 0.292, l3 = 0.015;
  step 2   the frequency-dependent corrections of tables 7.3a and 7.3b, read
           from that file, with its Doodson arguments.
For a station at a GPS time it takes the Sun and the Moon of Montenbruck and
Gill, Satellite Orbits (2000), section 3.3.2 (low-precision series), with the
ecliptic longitudes referred to the equinox of date (+ 1.3972 deg T), turned
into the Earth-fixed frame by the Greenwich mean sidereal time of IAU 1982
(UT1 taken as UTC, no nutation or polar motion); GPS time becomes UTC with the
leap seconds of the date (IERS Bulletin C).

  tide_reference.py conventions STEP2 X Y Z YEAR MONTH DAY HOUR SX SY SZ MX MY MZ
      station (m), UTC date and hour, Sun and Moon Earth-fixed (m); prints
      the geocentric displacement (m) "dx dy dz" of step 1 and step 2, then
      a second line with step 1 alone.
  tide_reference.py model FILE
      FILE: lines "gps_seconds latitude_deg longitude_deg" (geodetic, on the
      WGS84 ellipsoid); prints per line "east north up" (m, local geodetic
      directions) of step 1 with the Sun and the Moon above.
"""

import math
import sys

# IERS Conventions (2010) 7.1.1 and chapter 1 (numerical standards).
RE = 6378136.6  # m
MASS_RATIO_SUN = 332946.0482  # GM sun / GM earth
MASS_RATIO_MOON = 0.0123000371  # GM moon / GM earth
H3 = 0.292
L3 = 0.015

# WGS84 (NIMA TR8350.2 table 3.1).
WGS84_A = 6378137.0
WGS84_F = 1.0 / 298.257223563

GPS_EPOCH_JD = 2444244.5  # 1980-01-06 00:00
J2000_JD = 2451545.0
TT_MINUS_GPS = 19.0 + 32.184  # s

# GPS - UTC (s) from the first day given (IERS Bulletin C).
LEAP_SECONDS = [
    ((1981, 7, 1), 1), ((1982, 7, 1), 2), ((1983, 7, 1), 3), ((1985, 7, 1), 4),
    ((1988, 1, 1), 5), ((1990, 1, 1), 6), ((1991, 1, 1), 7), ((1992, 7, 1), 8),
    ((1993, 7, 1), 9), ((1994, 7, 1), 10), ((1996, 1, 1), 11), ((1997, 7, 1), 12),
    ((1999, 1, 1), 13), ((2006, 1, 1), 14), ((2009, 1, 1), 15), ((2012, 7, 1), 16),
    ((2015, 7, 1), 17), ((2017, 1, 1), 18),
]


def julian_day(year, month, day):
    """Julian day of 0 h of a Gregorian date."""
    if month <= 2:
        year -= 1
        month += 12
    a = year // 100
    b = 2 - a + a // 4
    return math.floor(365.25 * (year + 4716)) + math.floor(30.6001 * (month + 1)) + day + b - 1524.5


def gps_minus_utc_at_utc(jd_utc):
    leap = 0
    for date, value in LEAP_SECONDS:
        if jd_utc >= julian_day(*date):
            leap = value
    return leap


def gps_minus_utc_at_gps(gps_seconds):
    leap = 0
    for date, value in LEAP_SECONDS:
        if gps_seconds >= (julian_day(*date) - GPS_EPOCH_JD) * 86400.0 + value:
            leap = value
    return leap


def gmst(jd_ut1):
    """Greenwich mean sidereal time (rad), IAU 1982."""
    t = (jd_ut1 - J2000_JD) / 36525.0
    seconds = 67310.54841 + (876600.0 * 3600.0 + 8640184.812866) * t + 0.093104 * t * t - 6.2e-6 * t ** 3
    return math.radians((seconds % 86400.0) / 240.0)


def sin_deg(x):
    return math.sin(math.radians(x))


def cos_deg(x):
    return math.cos(math.radians(x))


OBLIQUITY = 23.43929111  # deg, Montenbruck and Gill 3.3.2
EQUINOX_OF_DATE = 1.3972  # deg per century of the ecliptic longitudes


def ecliptic_to_earth_fixed(lon_deg, lat_deg, r, sidereal):
    x = r * cos_deg(lon_deg) * cos_deg(lat_deg)
    y = r * sin_deg(lon_deg) * cos_deg(lat_deg)
    z = r * sin_deg(lat_deg)
    # Equator of date: about x by minus the obliquity.
    ye = cos_deg(OBLIQUITY) * y - sin_deg(OBLIQUITY) * z
    ze = sin_deg(OBLIQUITY) * y + cos_deg(OBLIQUITY) * z
    # Earth-fixed: about z by the sidereal time.
    return (math.cos(sidereal) * x + math.sin(sidereal) * ye, -math.sin(sidereal) * x + math.cos(sidereal) * ye, ze)


def sun_moon(gps_seconds):
    """Earth-fixed Sun and Moon (m) at a GPS time: Montenbruck and Gill 3.3.2."""
    t = (GPS_EPOCH_JD + (gps_seconds + TT_MINUS_GPS) / 86400.0 - J2000_JD) / 36525.0
    utc = gps_seconds - gps_minus_utc_at_gps(gps_seconds)
    sidereal = gmst(GPS_EPOCH_JD + utc / 86400.0)
    arcsec = 1.0 / 3600.0

    m = 357.5256 + 35999.049 * t
    sun_lon = 282.9400 + m + (6892.0 * sin_deg(m) + 72.0 * sin_deg(2 * m)) * arcsec + EQUINOX_OF_DATE * t
    sun_r = (149.619 - 2.499 * cos_deg(m) - 0.021 * cos_deg(2 * m)) * 1e9
    sun = ecliptic_to_earth_fixed(sun_lon, 0.0, sun_r, sidereal)

    l0 = 218.31617 + 481267.88088 * t - 1.3972 * t
    l = 134.96292 + 477198.86753 * t
    lp = 357.52543 + 35999.04944 * t
    f = 93.27283 + 483202.01873 * t
    d = 297.85027 + 445267.11135 * t
    lon = l0 + arcsec * (22640 * sin_deg(l) + 769 * sin_deg(2 * l) - 4586 * sin_deg(l - 2 * d)
                         + 2370 * sin_deg(2 * d) - 668 * sin_deg(lp) - 412 * sin_deg(2 * f)
                         - 212 * sin_deg(2 * l - 2 * d) - 206 * sin_deg(l + lp - 2 * d)
                         + 192 * sin_deg(l + 2 * d) - 165 * sin_deg(lp - 2 * d) + 148 * sin_deg(l - lp)
                         - 125 * sin_deg(d) - 110 * sin_deg(l + lp) - 55 * sin_deg(2 * f - 2 * d))
    lat = arcsec * (18520 * sin_deg(f + lon - l0 + arcsec * (412 * sin_deg(2 * f) + 541 * sin_deg(lp)))
                    - 526 * sin_deg(f - 2 * d) + 44 * sin_deg(l + f - 2 * d) - 31 * sin_deg(-l + f - 2 * d)
                    - 25 * sin_deg(-2 * l + f) - 23 * sin_deg(lp + f - 2 * d) + 21 * sin_deg(-l + f)
                    + 11 * sin_deg(-lp + f - 2 * d))
    r = (385000 - 20905 * cos_deg(l) - 3699 * cos_deg(2 * d - l) - 2956 * cos_deg(2 * d) - 570 * cos_deg(2 * l)
         + 246 * cos_deg(2 * l - 2 * d) - 205 * cos_deg(lp - 2 * d) - 171 * cos_deg(l + 2 * d)
         - 152 * cos_deg(l + lp - 2 * d)) * 1000.0
    moon = ecliptic_to_earth_fixed(lon + EQUINOX_OF_DATE * t, lat, r, sidereal)
    return sun, moon


# --- vectors ------------------------------------------------------------------------

def dot(a, b):
    return sum(x * y for x, y in zip(a, b))


def norm(a):
    return math.sqrt(dot(a, a))


def scaled(a, k):
    return tuple(x * k for x in a)


def added(*vectors):
    return tuple(sum(c) for c in zip(*vectors))


def local_axes(lat, lon):
    """Unit east, north and up vectors at latitude and longitude (rad)."""
    return ((-math.sin(lon), math.cos(lon), 0.0),
            (-math.sin(lat) * math.cos(lon), -math.sin(lat) * math.sin(lon), math.cos(lat)),
            (math.cos(lat) * math.cos(lon), math.cos(lat) * math.sin(lon), math.sin(lat)))


# --- step 1 ----------------------------------------------------------------------------

def step1(station, body, mass_ratio):
    """Eq. 7.5 and 7.6 (in phase) of one body at the station (m, ECEF)."""
    rs = norm(station)
    rb = norm(body)
    u = scaled(station, 1.0 / rs)
    ub = scaled(body, 1.0 / rb)
    c = dot(u, ub)
    cos2_phi = 1.0 - (station[2] / rs) ** 2
    h2 = 0.6078 - 0.0006 * (1.0 - 1.5 * cos2_phi)
    l2 = 0.0847 + 0.0002 * (1.0 - 1.5 * cos2_phi)
    f2 = mass_ratio * RE * (RE / rb) ** 3
    f3 = f2 * RE / rb
    transverse = added(ub, scaled(u, -c))
    degree2 = added(scaled(u, h2 * (1.5 * c * c - 0.5)), scaled(transverse, 3.0 * l2 * c))
    degree3 = added(scaled(u, H3 * (2.5 * c ** 3 - 1.5 * c)), scaled(transverse, L3 * (7.5 * c * c - 1.5)))
    return added(scaled(degree2, f2), scaled(degree3, f3))


def step1_both(station, sun, moon):
    return added(step1(station, sun, MASS_RATIO_SUN), step1(station, moon, MASS_RATIO_MOON))


# --- step 2 ----------------------------------------------------------------------------

def read_step2(path):
    rows = []
    with open(path) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            p = line.split()
            band = p[0]
            multipliers = [int(v) for v in p[4:10]]  # tau s h p Np ps
            corrections = [float(v) for v in p[15:19]]  # dR_ip dR_op dT_ip dT_op, mm
            rows.append((band, multipliers, corrections))
    return rows


def step2(rows, station, jd_tt, jd_ut1):
    """Tables 7.3a and 7.3b at the station (m, ECEF)."""
    t = (jd_tt - J2000_JD) / 36525.0
    s = 218.31664563 + 481267.88194 * t
    h = 280.46645 + 36000.7697489 * t
    p = 83.35324312 + 4069.01363525 * t
    np_ = 234.95544499 + 1934.13626197 * t
    ps = 282.93734098 + 1.71945766667 * t
    tau = math.degrees(gmst(jd_ut1)) + 180.0 - s
    arguments = (tau, s, h, p, np_, ps)
    rs = norm(station)
    phi = math.asin(station[2] / rs)
    lam = math.atan2(station[1], station[0])
    east, north, up = 0.0, 0.0, 0.0
    for band, k, (dr_ip, dr_op, dt_ip, dt_op) in rows:
        theta = math.radians(sum(m * a for m, a in zip(k, arguments)))
        if band == "D":
            a = theta + lam
            up += (dr_ip * math.sin(a) + dr_op * math.cos(a)) * math.sin(2 * phi)
            north += (dt_ip * math.sin(a) + dt_op * math.cos(a)) * math.cos(2 * phi)
            east += (dt_ip * math.cos(a) - dt_op * math.sin(a)) * math.sin(phi)
        else:
            up += (dr_ip * math.cos(theta) + dr_op * math.sin(theta)) * (3 * math.sin(phi) ** 2 - 1) / 2
            north += (dt_ip * math.cos(theta) + dt_op * math.sin(theta)) * math.sin(2 * phi)
    e, n, u = local_axes(phi, lam)
    return added(scaled(e, east * 1e-3), scaled(n, north * 1e-3), scaled(u, up * 1e-3))


# --- modes -----------------------------------------------------------------------------

def conventions(args):
    rows = read_step2(args[0])
    v = [float(a) for a in args[1:]]
    station = tuple(v[0:3])
    year, month, day, hour = int(v[3]), int(v[4]), int(v[5]), v[6]
    sun, moon = tuple(v[7:10]), tuple(v[10:13])
    jd_utc = julian_day(year, month, day) + hour / 24.0
    jd_tt = jd_utc + (gps_minus_utc_at_utc(jd_utc) + TT_MINUS_GPS) / 86400.0
    first = step1_both(station, sun, moon)
    full = added(first, step2(rows, station, jd_tt, jd_utc))
    for d in (full, first):
        print(" ".join(repr(x) for x in d))


def geodetic_to_ecef(lat, lon):
    e2 = WGS84_F * (2.0 - WGS84_F)
    n = WGS84_A / math.sqrt(1.0 - e2 * math.sin(lat) ** 2)
    return (n * math.cos(lat) * math.cos(lon), n * math.cos(lat) * math.sin(lon), n * (1.0 - e2) * math.sin(lat))


def model(args):
    with open(args[0]) as f:
        for line in f:
            if not line.strip():
                continue
            t, lat_deg, lon_deg = (float(x) for x in line.split())
            lat, lon = math.radians(lat_deg), math.radians(lon_deg)
            sun, moon = sun_moon(t)
            d = step1_both(geodetic_to_ecef(lat, lon), sun, moon)
            print(" ".join(repr(dot(d, axis)) for axis in local_axes(lat, lon)))


def main():
    if len(sys.argv) >= 2 and sys.argv[1] == "conventions" and len(sys.argv) == 16:
        conventions(sys.argv[2:])
    elif len(sys.argv) == 3 and sys.argv[1] == "model":
        model(sys.argv[2:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
