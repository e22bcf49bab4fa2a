#!/usr/bin/env python3
"""Reference values of the troposphere tests, in double precision, written
from the published models:

- RTCA DO-229 appendix A.4.2.4: the meteorological parameters of Table A-2
  by latitude and season, the zenith delays at sea level and their height
  scaling. The exponent constant g/R_d is the engine's 0.0343977091418339
  (DO-229 gives g = 9.80665 m/s^2 and R_d = 287.054 J/(kg K), 0.0341631).
  Outside -1,000..11,000 m above the geoid the engine gives no delay.
- Niell (1996), J. Geophys. Res. 101(B2), 3227-3246: the hydrostatic and wet
  mapping functions (Tables 3 and 4), the seasonal term with phase day 28 and
  half a year added in the southern hemisphere, and the height correction
  (1/sin E - f(E, a_ht, b_ht, c_ht)) H in km. Derivatives are d/d(sin E) of
  the mapping function without height correction, by complex-step
  differentiation. At sin E = 0 the height term (infinite there) is left
  out. The DO-229 mapping function 1.001 / sqrt(0.002001 + sin^2 E) comes
  with the engine's derivative, dm/dE divided by 1.001.
- Saastamoinen zenith delays from sea-level meteorological values, as the
  engine writes them.

Usage: troposphere_reference.py MODE UNDULATION
  MODE mops: lat H day h zh zw
       niell: lat H day elevation h mh dmh mw dmw
       saastamoinen: lat H h T0 P0 RH factor zh zw
       tables: the coefficient tables, one row each
  UNDULATION: the geoid undulation (m) under every position, so that the
  ellipsoidal height h = H + UNDULATION.
Angles in degrees; heights in metres.
"""

import cmath
import math
import sys

# DO-229 Table A-2: |latitude| 15, 30, 45, 60, 75 degrees.
MOPS_LATITUDES = (15.0, 30.0, 45.0, 60.0, 75.0)
MOPS_AVERAGE = {
    "P": (1013.25, 1017.25, 1015.75, 1011.75, 1013.00),
    "T": (299.65, 294.15, 283.15, 272.15, 263.65),
    "e": (26.31, 21.79, 11.66, 6.78, 4.11),
    "beta": (6.30e-3, 6.05e-3, 5.58e-3, 5.39e-3, 4.53e-3),
    "lambda": (2.77, 3.15, 2.57, 1.81, 1.55),
}
MOPS_SEASONAL = {
    "P": (0.00, -3.75, -2.25, -1.75, -0.50),
    "T": (0.00, 7.00, 11.00, 15.00, 14.50),
    "e": (0.00, 8.85, 7.24, 5.36, 3.39),
    "beta": (0.00, 0.25e-3, 0.32e-3, 0.81e-3, 0.62e-3),
    "lambda": (0.00, 0.33, 0.46, 0.74, 0.30),
}
K1 = 77.604  # K/hPa
K2 = 382000.0  # K^2/hPa
RD = 287.054  # J/(kg K)
GM = 9.784  # m/s^2
G_OVER_RD = 0.0343977091418339  # the engine's constant

# Niell (1996) Table 3 (hydrostatic) and Table 4 (wet).
NIELL_HYD_AVERAGE = (
    (1.2769934e-3, 2.9153695e-3, 62.610505e-3),
    (1.2683230e-3, 2.9152299e-3, 62.837393e-3),
    (1.2465397e-3, 2.9288445e-3, 63.721774e-3),
    (1.2196049e-3, 2.9022565e-3, 63.824265e-3),
    (1.2045996e-3, 2.9024912e-3, 64.258455e-3),
)
NIELL_HYD_AMPLITUDE = (
    (0.0, 0.0, 0.0),
    (1.2709626e-5, 2.1414979e-5, 9.0128400e-5),
    (2.6523662e-5, 3.0160779e-5, 4.3497037e-5),
    (3.4000452e-5, 7.2562722e-5, 84.795348e-5),
    (4.1202191e-5, 11.723375e-5, 170.37206e-5),
)
NIELL_HEIGHT = (2.53e-5, 5.49e-3, 1.14e-3)
NIELL_WET = (
    (5.8021897e-4, 1.4275268e-3, 4.3472961e-2),
    (5.6794847e-4, 1.5138625e-3, 4.6729510e-2),
    (5.8118019e-4, 1.4572752e-3, 4.3908931e-2),
    (5.9727542e-4, 1.5007428e-3, 4.4626982e-2),
    (6.1641693e-4, 1.7599082e-3, 5.4736038e-2),
)
NIELL_PHASE_DAY = 28.0
YEAR = 365.25


def by_latitude(values, lat):
    """Linear in |latitude| between the 15-degree rows, held beyond them."""
    a = abs(lat)
    if a <= MOPS_LATITUDES[0]:
        return values[0]
    if a >= MOPS_LATITUDES[-1]:
        return values[-1]
    i = int(a // 15.0) - 1
    f = (a - MOPS_LATITUDES[i]) / 15.0
    return values[i] + (values[i + 1] - values[i]) * f


def mops_parameter(name, lat, day):
    dmin = 28.0 if lat >= 0 else 211.0
    c = math.cos(2.0 * math.pi * (day - dmin) / YEAR)
    return by_latitude(MOPS_AVERAGE[name], lat) - by_latitude(MOPS_SEASONAL[name], lat) * c


def mops_delays(lat, height, day):
    if height < -1000.0 or height > 11000.0:
        return 0.0, 0.0
    p, t, e, beta, lam = (mops_parameter(n, lat, day) for n in ("P", "T", "e", "beta", "lambda"))
    zhyd = 1e-6 * K1 * RD * p / GM
    zwet = 1e-6 * K2 * RD / (GM * (lam + 1.0) - beta * RD) * e / t
    base = 1.0 - beta * height / t
    return zhyd * base ** (G_OVER_RD / beta), zwet * base ** ((lam + 1.0) * G_OVER_RD / beta - 1.0)


def niell_form(a, b, c, s):
    """Niell's normalised continued fraction at s = sin E (complex s allowed)."""
    return (1.0 + a / (1.0 + b / (1.0 + c))) / (s + a / (s + b / (s + c)))


def derivative(f, s):
    h = 1e-20
    return f(complex(s, h)).imag / h


def niell(lat, height, day, elevation):
    s = math.sin(math.radians(elevation))
    if elevation == 90.0:
        s = 1.0
    if elevation == 0.0:
        s = 0.0
    t = day + (YEAR / 2.0 if lat < 0 else 0.0)
    c = math.cos(2.0 * math.pi * (t - NIELL_PHASE_DAY) / YEAR)
    hyd = [
        by_latitude([row[k] for row in NIELL_HYD_AVERAGE], lat)
        - by_latitude([row[k] for row in NIELL_HYD_AMPLITUDE], lat) * c
        for k in range(3)
    ]
    wet = [by_latitude([row[k] for row in NIELL_WET], lat) for k in range(3)]
    mh = niell_form(*hyd, s)
    dmh = derivative(lambda z: niell_form(*hyd, z), s)
    if s != 0.0:
        mh += (1.0 / s - niell_form(*NIELL_HEIGHT, s)) * height / 1000.0
    mw = niell_form(*wet, s)
    dmw = derivative(lambda z: niell_form(*wet, z), s)
    return mh, dmh, mw, dmw


def mops_mapping(s):
    m = 1.001 / math.sqrt(0.002001 + s * s)
    elevation = math.asin(s)
    dm_de = derivative(lambda e: 1.001 / cmath.sqrt(0.002001 + cmath.sin(e) ** 2), elevation)
    return m, dm_de / 1.001


def saastamoinen_factor(lat, h):
    return 0.002277309 / (1.0 - 0.00266 * math.cos(2.0 * math.radians(lat)) - 2.8e-7 * h)


def saastamoinen(height, t0, p0, rh, factor):
    if height < -1000.0 or height > 11000.0:
        return 0.0, 0.0
    t = t0 - 0.0065 * height
    zh = ((t0 - 0.0065 * height) / t0) ** 5.2558770179748535 * p0 * factor
    a, b = (21.3195, 5327.1157) if t0 < 273.16 else (24.3702, 6162.3496)
    zw = math.exp(a - b / t) * rh * factor * (1254.82 / t + 0.0529)
    return zh, zw


def main():
    mode = sys.argv[1]
    undulation = float(sys.argv[2]) if len(sys.argv) > 2 else 0.0
    out = []
    if mode == "mops":
        for lat in (0.0, 10.0, -15.0, 22.5, -30.0, 37.5, 45.0, -45.0, 52.5, -60.0, 67.5, 75.0, -80.0, 89.9):
            for height in (-1000.0, -500.0, -18.0, 0.0, 18.25, 1000.0, 2500.0, 5000.0, 8000.0, 11000.0):
                for day in (0.0, 28.0, 100.5, 211.0, 300.25, 365.5):
                    zh, zw = mops_delays(lat, height, day)
                    out.append((lat, height, day, height + undulation, zh, zw))
    elif mode == "niell":
        for lat in (0.0, 10.0, -15.0, 22.5, -37.0, 45.0, -52.5, 60.0, -75.0, 85.0):
            for height in (-500.0, 0.0, 1500.0, 5000.0, 11000.0):
                for day in (1.0, 28.0, 120.5, 211.0, 300.0):
                    for elevation in (-1.0, -0.5, 0.0, 1.0, 3.0, 5.0, 7.0, 10.0, 15.0, 30.0, 60.0, 90.0):
                        row = niell(lat, height, day, elevation)
                        out.append((lat, height, day, elevation, height + undulation) + row)
    elif mode == "mopsmapping":
        for elevation in (-1.0, -0.5, 0.0, 1.0, 3.0, 5.0, 10.0, 30.0, 60.0, 89.0):
            out.append((elevation,) + mops_mapping(math.sin(math.radians(elevation))))
    elif mode == "saastamoinen":
        meteo = ((288.15, 1013.25, 0.5), (273.15, 1000.0, 0.8), (273.16, 1000.0, 0.8), (303.15, 1020.0, 0.9),
                 (250.0, 980.0, 0.2))
        for lat in (0.0, 30.0, -45.0, 60.0, 85.0):
            for height in (-1000.0, -500.0, 0.0, 1200.0, 4000.0, 11000.0):
                for t0, p0, rh in meteo:
                    h = height + undulation
                    factor = saastamoinen_factor(lat, h)
                    out.append((lat, height, h, t0, p0, rh, factor) + saastamoinen(height, t0, p0, rh, factor))
    elif mode == "tables":
        for name in ("P", "T", "e", "beta", "lambda"):
            out.append(MOPS_AVERAGE[name])
        for name in ("P", "T", "e", "beta", "lambda"):
            out.append(MOPS_SEASONAL[name])
        for table in (NIELL_HYD_AVERAGE, NIELL_HYD_AMPLITUDE, NIELL_WET):
            for k in range(3):
                out.append(tuple(row[k] for row in table))
        out.append(NIELL_HEIGHT)
    else:
        sys.exit("unknown mode " + mode)
    for row in out:
        print(" ".join(repr(float(v)) for v in row))


if __name__ == "__main__":
    main()
