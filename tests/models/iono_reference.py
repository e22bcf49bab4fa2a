#!/usr/bin/env python3
"""Reference values of the broadcast ionosphere models for the engine's tests.

Written from IS-GPS-200 20.3.3.5.2.5 (GPS single-frequency model) and
BDS-SIS-ICD B1I 5.2.4.7 (BeiDou model, local time brought into one day), with
the variance rule of the engine's filters: geomagnetic latitude in whole
degrees by truncation, vertical error 81 m^2 within 20 degrees, 20.25 m^2
within 55 degrees, else 36 m^2, times the obliquity squared, at least
delay^2 / 25, and 36 times that without parameters.

  iono_reference.py klobuchar   per case: model (0 GPS, 1 BeiDou), has-parameters,
                                alpha0-3, beta0-3 (single precision), latitude, longitude,
                                azimuth, elevation (rad), time (GPS s), delay (m), variance (m^2)

Numbers are printed with repr(), which reads back to the same double.
"""

import math
import struct
import sys

C = 299792458.0


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


NIGHT = f32(5e-9)


def variance(delay, lat_sc, obliquity, valid):
    deg = math.trunc(180.0 * lat_sc)
    if -20 <= deg <= 20:
        tau2 = 81.0
    elif -55 <= deg <= 55:
        tau2 = 20.25
    else:
        tau2 = 36.0
    v = max(tau2 * obliquity ** 2, delay ** 2 / 25.0)
    return v * 36.0 if not valid else v


def gps(params, lat, lon, az, el, t):
    e = el / math.pi  # semicircles
    f = 1.0 + 16.0 * (0.53 - e) ** 3
    psi = 0.0137 / (e + 0.11) - 0.022
    phi_i = lat / math.pi + psi * math.cos(az)
    phi_i = min(0.416, max(-0.416, phi_i))
    if params is None:
        d = NIGHT * f * C
        return d, variance(d, phi_i, f, False)
    a, b = params
    lam_i = lon / math.pi + psi * math.sin(az) / math.cos(phi_i * math.pi)
    phi_m = phi_i + 0.064 * math.cos((lam_i - 1.617) * math.pi)
    amp = sum(a[n] * phi_m ** n for n in range(4))
    tiono = NIGHT
    if amp > 0:
        per = max(72000.0, sum(b[n] * phi_m ** n for n in range(4)))
        tl = math.fmod(4.32e4 * lam_i + t, 86400.0)
        if tl + 1e-12 > 86400.0:
            tl -= 86400.0
        if tl < 0:
            tl += 86400.0
        x = 2 * math.pi * (tl - 50400.0) / per
        if abs(x) < 1.57:
            tiono = NIGHT + amp * (1 - x * x / 2 + x ** 4 / 24)
    d = tiono * f * C
    return d, variance(d, phi_m, f, True)


def bds(params, lat, lon, az, el, t):
    # Earth radius 6378.137 km (the engine's value; the ICD rounds it to 6378 km),
    # single layer at 375 km
    r = 6378.137 / (6378.137 + 375.0)
    psi = math.pi / 2 - el - math.asin(r * math.cos(el))
    f = 1.0 / math.sqrt(1.0 - (r * math.cos(el)) ** 2)
    phi_m = math.asin(math.sin(lat) * math.cos(psi) + math.cos(lat) * math.sin(psi) * math.cos(az))
    lam_m = lon + math.asin(math.sin(psi) * math.sin(az) / math.cos(phi_m))
    p = phi_m / math.pi
    iz = NIGHT
    if params is not None:
        a, b = params
        a2 = sum(a[n] * abs(p) ** n for n in range(4))
        if a2 > 0:
            bdt = t - 14.0
            tl = (43200.0 * lam_m / math.pi + bdt) % 86400.0
            a4 = min(172800.0, max(72000.0, sum(b[n] * abs(p) ** n for n in range(4))))
            if abs(tl - 50400.0) < a4 / 4:
                iz = NIGHT + a2 * math.cos(2 * math.pi * (tl - 50400.0) / a4)
    d = iz * f * C
    return d, variance(d, p, f, params is not None)


def pset(a, b):
    return ([f32(x) for x in a], [f32(x) for x in b])


GPS_SETS = [
    # ION ALPHA / ION BETA of brdc2800.15n
    pset([0.1490e-07, 0.7451e-08, -0.1192e-06, -0.5960e-07], [0.1065e06, 0.3277e05, -0.2621e06, -0.6554e05]),
    pset([-0.2e-07, 0.0, 0.0, 0.0], [0.1065e06, 0.0, 0.0, 0.0]),  # AMP <= 0
    pset([0.1490e-07, 0.7451e-08, -0.1192e-06, -0.5960e-07], [0.5e05, 0.1e04, 0.0, 0.0]),  # PER < 72000
    None,
]
BDS_SETS = [
    pset([1.0245e-08, 2.2352e-08, -5.9605e-08, -1.1921e-07], [9.8304e04, 9.8304e04, -6.5536e04, -1.9661e05]),
    pset([1.0245e-08, 2.2352e-08, -5.9605e-08, -1.1921e-07], [2.1e05, 0.0, 0.0, 0.0]),  # A4 above 172800
    pset([1.0245e-08, 2.2352e-08, -5.9605e-08, -1.1921e-07], [4.0e04, 0.0, 0.0, 0.0]),  # A4 below 72000
    pset([-1.0e-08, 0.0, 0.0, 0.0], [9.8304e04, 0.0, 0.0, 0.0]),  # A2 <= 0
    None,
]

WEEK = 1865 * 604800.0


def cases():
    lats = [-89, -45, -21, 0, 12, 30, 56, 89]
    lons = [-180, -120, 0, 100, 180]
    azs = [0, 135, 300]
    els = [0, 3, 10, 45, 90]
    # GPS s of day: early in the BDT day, the afternoon peak, late evening, across midnight
    times = [WEEK + 3 * 86400 + s for s in (7200.0, 50400.0, 79000.0, 86390.0)] + [WEEK + 14.0 + 3600.0]
    for la in lats:
        for lo in lons:
            for az in azs:
                for el in els:
                    for t in times:
                        yield math.radians(la), math.radians(lo), math.radians(az), math.radians(el), t


def main():
    if len(sys.argv) < 2 or sys.argv[1] != "klobuchar":
        sys.exit("usage: iono_reference.py klobuchar")
    out = []
    for model, sets, fn in ((0, GPS_SETS, gps), (1, BDS_SETS, bds)):
        for params in sets:
            head = [model, 0 if params is None else 1] + ([0.0] * 8 if params is None else params[0] + params[1])
            for la, lo, az, el, t in cases():
                d, v = fn(params, la, lo, az, el, t)
                out.append(" ".join(repr(float(x)) for x in head + [la, lo, az, el, t, d, v]))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
