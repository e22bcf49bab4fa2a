#!/usr/bin/env python3
"""Reference observables of one simulated GPS epoch, written from the public
documents:

- IS-GPS-200 20.3.3.4.3 Table 20-IV: user algorithm for the satellite
  position (mu = 3.986005e14, Earth rate 7.2921151467e-5, pi = 3.1415926535898);
- IS-GPS-200 20.3.3.3.3.1 and 20.3.3.3.3.2: satellite clock with the
  relativistic term F e sqrt(A) sin(E), F = -4.442807633e-10, and the group
  delay: TGD on L1 C/A, gamma TGD (gamma = (77/60)^2) on L2;
- IS-GPS-200 20.3.3.5.2.5: the single-frequency (Klobuchar) ionosphere on L1,
  scaled by (f1/f)^2;
- RTCA DO-229 A.4.2.4: zenith delays from the Table A-2 parameters (g 9.80665,
  R_d 287.054, g_m 9.784, k1 77.604, k2 382000) and the mapping function
  1.001 / sqrt(0.002001 + sin^2 E), with the ellipsoidal height.

The signal leaves the satellite at transmission time t_t = T - rho / c, with
T the true reception time (receiver time minus bias / c) and the satellite
position rotated by the Earth rate over rho / c; iterated to 1e-12 s. Doppler
in m/s is -(range rate + receiver drift - satellite clock rate), the range
rate the line of sight times the difference of the velocities (satellite
velocity by central differences of +-1 ms, rotated like the position).

Usage: gps_sim_reference.py NAVFILE WEEK FIRST_TOW TOW X Y Z VE VN VU BIAS DRIFT
                            MASK_DEG IONO TROPO GROUP_DELAYS
One line per satellite above the mask, in PRN order:
  prn x y z code_L1CA code_L2P code_L2C carrier_L1CA carrier_L2P carrier_L2C
  doppler_L1CA doppler_L2P doppler_L2C
(metres; the carriers without their ambiguities; Doppler times wavelength).
"""

import datetime
import math
import sys

C = 299792458.0
MU = 3.986005e14
OMEGA_E = 7.2921151467e-5
F_REL = -4.442807633e-10
PI = 3.1415926535898
F1 = 1575.42e6
F2 = 1227.60e6
WEEK = 604800.0
A_WGS = 6378137.0
F_WGS = 1.0 / 298.257223563


def num(text):
    text = text.strip().replace("D", "E").replace("d", "E")
    return float(text) if text else 0.0


def read_nav(path):
    alpha, beta, records = [0.0] * 4, [0.0] * 4, []
    with open(path) as f:
        lines = f.read().splitlines()
    i = 0
    while i < len(lines):
        label = lines[i][60:]
        if label.startswith("ION ALPHA"):
            alpha = [num(lines[i][2 + 12 * k:14 + 12 * k]) for k in range(4)]
        if label.startswith("ION BETA"):
            beta = [num(lines[i][2 + 12 * k:14 + 12 * k]) for k in range(4)]
        i += 1
        if label.startswith("END OF HEADER"):
            break
    while i + 7 < len(lines):
        head = lines[i]
        if not head.strip():
            i += 1
            continue
        prn = int(head[0:2])
        yy, mo, dd, hh, mi = (int(head[p:p + 2]) for p in (3, 6, 9, 12, 15))
        sec = num(head[17:22])
        year = 2000 + yy if yy < 80 else 1900 + yy
        day = datetime.date(year, mo, dd)
        days = (day - datetime.date(1980, 1, 6)).days
        toc = (days % 7) * 86400.0 + hh * 3600.0 + mi * 60.0 + sec
        v = []
        for k in range(1, 8):
            line = lines[i + k]
            v += [num(line[3 + 19 * j:22 + 19 * j]) for j in range(4)]
        r = dict(prn=prn, toc=toc, af0=num(head[22:41]), af1=num(head[41:60]), af2=num(head[60:79]))
        names = ["iode", "crs", "dn", "m0", "cuc", "e", "cus", "sqrta", "toe", "cic", "omega0", "cis",
                 "i0", "crc", "omega", "omegadot", "idot", "codes", "week", "l2p", "acc", "health", "tgd", "iodc"]
        r.update(zip(names, v))
        records.append(r)
        i += 8
    return alpha, beta, records


def wrap(dt):
    if dt > WEEK / 2:
        return dt - WEEK
    if dt < -WEEK / 2:
        return dt + WEEK
    return dt


def ecc_anomaly(r, tk):
    a = r["sqrta"] ** 2
    n = math.sqrt(MU / a ** 3) + r["dn"]
    m = r["m0"] + n * tk
    e = m
    for _ in range(50):
        nxt = m + r["e"] * math.sin(e)
        if abs(nxt - e) < 1e-15:
            return nxt
        e = nxt
    return e


def sat_pos(r, t):
    a = r["sqrta"] ** 2
    tk = wrap(t - r["toe"])
    ek = ecc_anomaly(r, tk)
    nu = math.atan2(math.sqrt(1 - r["e"] ** 2) * math.sin(ek), math.cos(ek) - r["e"])
    phi = nu + r["omega"]
    du = r["cus"] * math.sin(2 * phi) + r["cuc"] * math.cos(2 * phi)
    dr = r["crs"] * math.sin(2 * phi) + r["crc"] * math.cos(2 * phi)
    di = r["cis"] * math.sin(2 * phi) + r["cic"] * math.cos(2 * phi)
    u = phi + du
    rad = a * (1 - r["e"] * math.cos(ek)) + dr
    inc = r["i0"] + di + r["idot"] * tk
    xp, yp = rad * math.cos(u), rad * math.sin(u)
    node = r["omega0"] + (r["omegadot"] - OMEGA_E) * tk - OMEGA_E * r["toe"]
    return (xp * math.cos(node) - yp * math.cos(inc) * math.sin(node),
            xp * math.sin(node) + yp * math.cos(inc) * math.cos(node),
            yp * math.sin(inc))


def sat_clock(r, t):
    dt = wrap(t - r["toc"])
    ek = ecc_anomaly(r, wrap(t - r["toe"]))
    return r["af0"] + r["af1"] * dt + r["af2"] * dt * dt + F_REL * r["e"] * r["sqrta"] * math.sin(ek)


def geodetic(x, y, z):
    e2 = F_WGS * (2 - F_WGS)
    p = math.hypot(x, y)
    lon = math.atan2(y, x)
    lat = math.atan2(z, p * (1 - e2))
    h = 0.0
    for _ in range(10):
        n = A_WGS / math.sqrt(1 - e2 * math.sin(lat) ** 2)
        h = p / math.cos(lat) - n
        lat = math.atan2(z, p * (1 - e2 * n / (n + h)))
    return lat, lon, h


def enu(lat, lon):
    return ((-math.sin(lon), math.cos(lon), 0.0),
            (-math.sin(lat) * math.cos(lon), -math.sin(lat) * math.sin(lon), math.cos(lat)),
            (math.cos(lat) * math.cos(lon), math.cos(lat) * math.sin(lon), math.sin(lat)))


def klobuchar(alpha, beta, lat, lon, az, el, tow):
    e = el / PI
    psi = 0.0137 / (e + 0.11) - 0.022
    phi_i = max(-0.416, min(0.416, lat / PI + psi * math.cos(az)))
    lam_i = lon / PI + psi * math.sin(az) / math.cos(phi_i * PI)
    phi_m = phi_i + 0.064 * math.cos((lam_i - 1.617) * PI)
    t = math.fmod(4.32e4 * lam_i + tow, 86400.0)
    if t < 0:
        t += 86400.0
    f = 1 + 16 * (0.53 - e) ** 3
    amp = max(0.0, sum(alpha[n] * phi_m ** n for n in range(4)))
    per = max(72000.0, sum(beta[n] * phi_m ** n for n in range(4)))
    x = 2 * PI * (t - 50400.0) / per
    delay = 5e-9 + (amp * (1 - x * x / 2 + x ** 4 / 24) if abs(x) < 1.57 else 0.0)
    return f * delay * C


MOPS_AVG = [(1013.25, 1017.25, 1015.75, 1011.75, 1013.00), (299.65, 294.15, 283.15, 272.15, 263.65),
            (26.31, 21.79, 11.66, 6.78, 4.11), (6.30e-3, 6.05e-3, 5.58e-3, 5.39e-3, 4.53e-3),
            (2.77, 3.15, 2.57, 1.81, 1.55)]
MOPS_SEASON = [(0.00, -3.75, -2.25, -1.75, -0.50), (0.00, 7.00, 11.00, 15.00, 14.50),
               (0.00, 8.85, 7.24, 5.36, 3.39), (0.00, 0.25e-3, 0.32e-3, 0.81e-3, 0.62e-3),
               (0.00, 0.33, 0.46, 0.74, 0.30)]


def interp(v, lat_deg):
    a = abs(lat_deg)
    if a <= 15:
        return v[0]
    if a >= 75:
        return v[4]
    i = int(a // 15) - 1
    return v[i] + (v[i + 1] - v[i]) * (a - 15 * (i + 1)) / 15


def mops(lat_deg, h, doy, el):
    dmin = 28.0 if lat_deg >= 0 else 211.0
    c = math.cos(2 * PI * (doy - dmin) / 365.25)
    p, t, e, beta, lam = (interp(MOPS_AVG[k], lat_deg) - interp(MOPS_SEASON[k], lat_deg) * c for k in range(5))
    k1, k2, rd, gm, g = 77.604, 382000.0, 287.054, 9.784, 9.80665
    zh = 1e-6 * k1 * rd * p / gm * (1 - beta * h / t) ** (g / (rd * beta))
    zw = 1e-6 * k2 * rd / (gm * (lam + 1) - beta * rd) * e / t * (1 - beta * h / t) ** ((lam + 1) * g / (rd * beta) - 1)
    return (zh + zw) * 1.001 / math.sqrt(0.002001 + math.sin(el) ** 2)


def main():
    a = sys.argv[1:]
    path = a[0]
    week, first_tow, tow = int(a[1]), float(a[2]), float(a[3])
    x0 = [float(v) for v in a[4:7]]
    venu = [float(v) for v in a[7:10]]
    bias0, drift = float(a[10]), float(a[11])
    mask = float(a[12])
    use_iono, use_tropo, use_gd = (a[13] == "1"), (a[14] == "1"), (a[15] == "1")
    alpha, beta, records = read_nav(path)

    bias = bias0 + drift * (tow - first_tow)
    t_rx = tow - bias / C
    lat0, lon0, _ = geodetic(*x0)
    e0, n0, u0 = enu(lat0, lon0)
    vel = [e0[k] * venu[0] + n0[k] * venu[1] + u0[k] * venu[2] for k in range(3)]
    r = [x0[k] + vel[k] * (t_rx - first_tow) for k in range(3)]
    lat, lon, h = geodetic(*r)
    ae, an, au = enu(lat, lon)
    t0 = week * WEEK + first_tow
    gamma = (F1 / F2) ** 2
    date = datetime.date(1980, 1, 6) + datetime.timedelta(days=week * 7 + int(t_rx // 86400))
    doy = date.timetuple().tm_yday

    for prn in range(1, 33):
        cands = [rec for rec in records if rec["prn"] == prn and rec["health"] == 0.0]
        if not cands:
            continue
        rec = min(cands, key=lambda q: abs(q["week"] * WEEK + q["toe"] - t0))
        tau = 0.075
        for _ in range(20):
            p = sat_pos(rec, t_rx - tau)
            th = OMEGA_E * tau
            s = (p[0] * math.cos(th) + p[1] * math.sin(th), -p[0] * math.sin(th) + p[1] * math.cos(th), p[2])
            rho = math.dist(s, r)
            done = abs(rho / C - tau) < 1e-12
            tau = rho / C
            if done:
                break
        tt = t_rx - tau
        los = [(s[k] - r[k]) / rho for k in range(3)]
        el = math.asin(sum(los[k] * au[k] for k in range(3)))
        az = math.atan2(sum(los[k] * ae[k] for k in range(3)), sum(los[k] * an[k] for k in range(3)))
        if az < 0:
            az += 2 * PI
        if el < mask * PI / 180:
            continue
        hs = 1e-3
        pa, pb = sat_pos(rec, tt + hs), sat_pos(rec, tt - hs)
        th = OMEGA_E * tau
        vx, vy, vz = ((pa[k] - pb[k]) / (2 * hs) for k in range(3))
        vs = (vx * math.cos(th) + vy * math.sin(th), -vx * math.sin(th) + vy * math.cos(th), vz)
        dts = sat_clock(rec, tt) * C
        dts_rate = (sat_clock(rec, tt + hs) - sat_clock(rec, tt - hs)) / (2 * hs) * C
        rate = sum(los[k] * (vs[k] - vel[k]) for k in range(3))
        iono1 = klobuchar(alpha, beta, lat, lon, az, el, t_rx) if use_iono else 0.0
        tropo = mops(math.degrees(lat), h, doy, el) if use_tropo else 0.0
        tgd = rec["tgd"] * C if use_gd else 0.0
        geo = rho + bias - dts + tropo
        codes, carriers, dopplers = [], [], []
        for f, gd in ((F1, tgd), (F2, gamma * tgd), (F2, gamma * tgd)):
            iono = iono1 * (F1 / f) ** 2
            codes.append(geo + iono + gd)
            carriers.append(geo - iono)
            dopplers.append(-(rate + drift - dts_rate))
        print(prn, *("%.6f" % v for v in (*s, *codes, *carriers, *dopplers)))


if __name__ == "__main__":
    main()
