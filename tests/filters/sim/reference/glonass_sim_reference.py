#!/usr/bin/env python3
"""Reference GLONASS observables of one simulated epoch, written from the
GLONASS ICD (edition 5.1, 2008):

- A.3.1.2: the satellite state at t is integrated from the broadcast state
  vector at tb with the equations of motion in PZ-90 (GM = 398600.4418e9,
  a_e = 6378136 m, J2 = 1082625.75e-9, Earth rate 7.292115e-5 rad/s) and the
  broadcast luni-solar accelerations held constant, by the classical
  fourth-order Runge-Kutta method in n = ceil(|t - tb| / 10 s) equal steps;
- 3.3.2.2 / RINEX 2.11: the satellite clock offset -tauN + gammaN (t - tb);
- 3.3.1.4: L1 = 1602 MHz + k 562.5 kHz, L2 = 1246 MHz + k 437.5 kHz.

The RINEX epochs are UTC; GPS time = UTC + LEAP s. Per slot the healthy
record whose tb is nearest the receiver time, and at most 900 s from it, is
used. The signal leaves the
satellite at T - rho / c, T the true reception time (receiver time minus
bias / c, the bias growing with the drift from FIRST_TOW); the satellite position and velocity are rotated by the WGS 84
Earth rate 7.2921151467e-5 over rho / c; iterated to 1e-12 s. Doppler in m/s
is -(range rate + drift - gammaN c).

Usage: glonass_sim_reference.py NAVFILE LEAP WEEK FIRST_TOW TOW X Y Z BIAS DRIFT MASK_DEG
One line per satellite above the mask, by slot:
  svid k x y z code carrier_L1 carrier_L2 doppler_L1 doppler_L2
(metres; the carriers without ambiguities, times the wavelength; the code is
the same on the three signals without atmosphere).
"""

import datetime
import math
import sys

C = 299792458.0
GM = 398600.4418e9
AE = 6378136.0
J2 = 1082625.75e-9
W_PZ = 7.292115e-5
W_E = 7.2921151467e-5
A_WGS = 6378137.0
F_WGS = 1.0 / 298.257223563
STEP = 10.0


def num(text):
    text = text.strip().replace("D", "E").replace("d", "E")
    return float(text) if text else 0.0


def read_nav(path, leap):
    with open(path) as f:
        lines = f.read().splitlines()
    i = 0
    while not lines[i][60:].startswith("END OF HEADER"):
        i += 1
    i += 1
    out = []
    while i + 3 < len(lines):
        h = lines[i]
        if not h.strip():
            i += 1
            continue
        yy, mo, dd, hh, mi = (int(h[p:p + 2]) for p in (3, 6, 9, 12, 15))
        year = 2000 + yy if yy < 80 else 1900 + yy
        days = (datetime.date(year, mo, dd) - datetime.date(1980, 1, 6)).days
        tb = days * 86400.0 + hh * 3600.0 + mi * 60.0 + num(h[17:22]) + leap
        rows = [[num(lines[i + k][3 + 19 * j:22 + 19 * j]) for j in range(4)] for k in (1, 2, 3)]
        out.append(dict(slot=int(h[0:2]), tb=tb, bias=num(h[22:41]), gamma=num(h[41:60]),
                        pos=[r[0] * 1e3 for r in rows], vel=[r[1] * 1e3 for r in rows],
                        acc=[r[2] * 1e3 for r in rows], health=rows[0][3], k=int(round(rows[1][3]))))
        i += 4
    return out


def deriv(s, acc):
    x, y, z, vx, vy, vz = s
    r2 = x * x + y * y + z * z
    r = math.sqrt(r2)
    mu = GM / r ** 3
    j = 1.5 * J2 * GM * AE * AE / r ** 5
    z2 = 5 * z * z / r2
    return [vx, vy, vz,
            -mu * x - j * x * (1 - z2) + W_PZ ** 2 * x + 2 * W_PZ * vy + acc[0],
            -mu * y - j * y * (1 - z2) + W_PZ ** 2 * y - 2 * W_PZ * vx + acc[1],
            -mu * z - j * z * (3 - z2) + acc[2]]


def state(rec, t):
    s = rec["pos"] + rec["vel"]
    span = t - rec["tb"]
    n = math.ceil(abs(span) / STEP)
    for _ in range(n):
        h = span / n
        k1 = deriv(s, rec["acc"])
        k2 = deriv([a + h / 2 * b for a, b in zip(s, k1)], rec["acc"])
        k3 = deriv([a + h / 2 * b for a, b in zip(s, k2)], rec["acc"])
        k4 = deriv([a + h * b for a, b in zip(s, k3)], rec["acc"])
        s = [a + h / 6 * (b + 2 * c + 2 * d + e) for a, b, c, d, e in zip(s, k1, k2, k3, k4)]
    return s[:3], s[3:]


def geodetic(x, y, z):
    e2 = F_WGS * (2 - F_WGS)
    p = math.hypot(x, y)
    lon = math.atan2(y, x)
    lat = math.atan2(z, p * (1 - e2))
    for _ in range(10):
        n = A_WGS / math.sqrt(1 - e2 * math.sin(lat) ** 2)
        h = p / math.cos(lat) - n
        lat = math.atan2(z, p * (1 - e2 * n / (n + h)))
    return lat, lon


def main():
    a = sys.argv[1:]
    path, leap, week, first, tow = a[0], float(a[1]), int(a[2]), float(a[3]), float(a[4])
    rx = [float(v) for v in a[5:8]]
    bias, drift, mask = float(a[8]), float(a[9]), float(a[10])
    bias += drift * (tow - first)  # the receiver clock at this epoch
    recs = read_nav(path, leap)
    t_rx = week * 604800.0 + tow
    reception = t_rx - bias / C
    lat, lon = geodetic(*rx)
    up = (math.cos(lat) * math.cos(lon), math.cos(lat) * math.sin(lon), math.sin(lat))
    for slot in range(1, 25):
        cands = [r for r in recs if r["slot"] == slot and r["health"] == 0 and abs(r["tb"] - t_rx) <= 900.0]
        if not cands:
            continue
        rec = min(cands, key=lambda r: abs(r["tb"] - t_rx))
        tau = 0.075
        for _ in range(20):
            p, v = state(rec, reception - tau)
            th = W_E * tau
            pos = (p[0] * math.cos(th) + p[1] * math.sin(th), -p[0] * math.sin(th) + p[1] * math.cos(th), p[2])
            vel = (v[0] * math.cos(th) + v[1] * math.sin(th), -v[0] * math.sin(th) + v[1] * math.cos(th), v[2])
            rng = math.dist(pos, rx)
            nxt = rng / C
            done = abs(nxt - tau) < 1e-12
            tau = nxt
            if done:
                break
        los = [(pos[k] - rx[k]) / rng for k in range(3)]
        el = math.asin(sum(los[k] * up[k] for k in range(3)))
        if el < math.radians(mask):
            continue
        dts = (rec["bias"] + rec["gamma"] * (reception - tau - rec["tb"])) * C
        geometric = rng + bias - dts
        rate = sum(los[k] * vel[k] for k in range(3))
        doppler = -(rate + drift - rec["gamma"] * C)
        print(slot + 37, rec["k"], *("%.6f" % x for x in pos), "%.6f" % geometric, "%.6f" % geometric,
              "%.6f" % geometric, "%.6f" % doppler, "%.6f" % doppler)


if __name__ == "__main__":
    main()
