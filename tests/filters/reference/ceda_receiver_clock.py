#!/usr/bin/env python3
"""Receiver clock and epoch-tag offset of a RINEX 3 observation file from its
Galileo codes, at a known receiver position, with the broadcast I/NAV orbits
and clocks (Galileo OS SIS ICD, 5.1.1 and 5.1.4; Earth rotation during the
signal's travel; a zenith delay of 2.4 m with a simple mapping function).

The codes are P = rho + c (dt_r - dt_s): the receiver clock offset dt_r is
read off by the receiver's clock, so the signal left the satellite at the
GPS time T - (P - c dt_r) / c - dt_s, where T is the GPS time of reception.
- The receiver clock offset dt_r: per Galileo satellite above 10 degrees
  and epoch, (P - modelled range) / c with T = t + the nominal tag offset;
  over each stretch of the day without an hour's gap, a cubic in time
  fitted to those with the satellites more than 1 ms off left out (a code
  off by tens of ms in the receiver), refitted after each removal.
- Per epoch with at least four satellites with E1 and E5b (or E5a) codes,
  the tag offset tau = T - t and dt_r fitted together on the iono-free
  codes.

Usage: ceda_receiver_clock.py OBS.rnx[.gz] GALNAV X Y Z [--nominal 3.0]
Output: per stretch "CLOCK first last t0 c0 c1 c2 c3 kept rms(s) max(s)"
(GPS seconds; dt_r = sum ck ((t - t0) / 3600)^k s), per satellite-epoch
left out "OFF sow week prn offset(s)", per epoch with a fitted tag offset
"TAU sow week tau(s) dt_r(s) n rms(m)", then "MEDIAN_TAU tau(s)".
"""
import math
import sys

from rinex_text import WEEK, gps_seconds, num, open_text

C = 299792458.0
MU = 3.986004418e14
OMEGA_E = 7.2921151467e-5
F_REL = -4.442807309e-10
F1, F5, F7 = 1575.42e6, 1176.45e6, 1207.14e6
MASK = math.radians(10.0)


def read_nav(path):
    """Galileo I/NAV records of a RINEX 3 navigation file."""
    with open_text(path) as f:
        lines = f.read().splitlines()
    i = 0
    while "END OF HEADER" not in lines[i]:
        i += 1
    i += 1
    recs = []
    while i < len(lines):
        head = lines[i]
        if not head.strip():
            i += 1
            continue
        if head[0] != "E":
            i += {"G": 8, "J": 8, "C": 8, "I": 8, "R": 4, "S": 4}.get(head[0], 1)
            continue
        y, mo, d, hh, mi, ss = (int(x) for x in head[4:23].split())
        v = [num(head[23 + 19 * k:42 + 19 * k]) for k in range(3)]
        for ln in lines[i + 1:i + 8]:
            for k in range(4):
                a = 4 + 19 * k
                v.append(num(ln[a:a + 19]) if len(ln) > a else 0.0)
        r = dict(prn=int(head[1:3]), toc=gps_seconds(y, mo, d, hh, mi, ss), af0=v[0], af1=v[1], af2=v[2],
                 crs=v[4], dn=v[5], m0=v[6], cuc=v[7], e=v[8], cus=v[9], sqa=v[10], toe=v[11], cic=v[12],
                 om0=v[13], cis=v[14], i0=v[15], crc=v[16], w=v[17], omd=v[18], idot=v[19], src=int(v[20]),
                 week=int(v[21]))
        r["T"] = r["week"] * WEEK + r["toe"]
        if r["src"] & 0x5:
            recs.append(r)
        i += 8
    return recs


def satellite(r, t):
    """ECEF position at GST t and the satellite clock offset (s)."""
    a = r["sqa"] ** 2
    tk = t - r["T"]
    m = r["m0"] + (math.sqrt(MU / a ** 3) + r["dn"]) * tk
    e = m
    for _ in range(30):
        e = m + r["e"] * math.sin(e)
    v = math.atan2(math.sqrt(1 - r["e"] ** 2) * math.sin(e), math.cos(e) - r["e"])
    phi = v + r["w"]
    u = phi + r["cus"] * math.sin(2 * phi) + r["cuc"] * math.cos(2 * phi)
    rr = a * (1 - r["e"] * math.cos(e)) + r["crs"] * math.sin(2 * phi) + r["crc"] * math.cos(2 * phi)
    inc = r["i0"] + r["idot"] * tk + r["cis"] * math.sin(2 * phi) + r["cic"] * math.cos(2 * phi)
    x, y = rr * math.cos(u), rr * math.sin(u)
    om = r["om0"] + (r["omd"] - OMEGA_E) * tk - OMEGA_E * r["toe"]
    pos = (x * math.cos(om) - y * math.cos(inc) * math.sin(om), x * math.sin(om) + y * math.cos(inc) * math.cos(om),
           y * math.sin(inc))
    dtc = t - r["toc"]
    clock = r["af0"] + r["af1"] * dtc + r["af2"] * dtc * dtc + F_REL * r["e"] * r["sqa"] * math.sin(e)
    return pos, clock


def modelled(r, code, reception, bias, rx):
    """Range + delay - c dt_s for reception at GPS time `reception`, with
    the receiver clock term `bias` (m) in the code; and the elevation."""
    tx = reception - (code - bias) / C
    for _ in range(3):
        s, clock = satellite(r, tx)
        tx = reception - (code - bias) / C - clock
    s, clock = satellite(r, tx)
    rho = math.dist(s, rx)
    th = OMEGA_E * rho / C
    s = (s[0] * math.cos(th) + s[1] * math.sin(th), -s[0] * math.sin(th) + s[1] * math.cos(th), s[2])
    rho = math.dist(s, rx)
    up = math.hypot(*rx)
    el = math.asin(sum((s[k] - rx[k]) * rx[k] for k in range(3)) / rho / up)
    return rho - C * clock + 2.4 / (math.sin(el) + 0.00143 / (math.tan(el) + 0.0445)), el


def read_observations(path):
    """Per epoch (GPS seconds) the Galileo satellites' observations."""
    types = []
    out = []
    with open_text(path) as f:
        it = iter(f.read().splitlines())
        for ln in it:
            label = ln[60:].strip()
            if label == "SYS / # / OBS TYPES" and (ln[0] == "E" or (ln[0] == " " and current == "E")):
                types += ln[7:58].split()
            if label == "SYS / # / OBS TYPES" and ln[0] != " ":
                current = ln[0]
            if label == "END OF HEADER":
                break
        for ln in it:
            if not ln.startswith(">"):
                continue
            f = ln[2:].split()
            t = gps_seconds(int(f[0]), int(f[1]), int(f[2]), int(f[3]), int(f[4]), float(f[5]))
            sats = [next(it) for _ in range(int(ln[32:35]))]
            if int(ln[31:32]) > 1:
                continue
            obs = {}
            for s in sats:
                if s[0] != "E":
                    continue
                vals = {}
                for k, name in enumerate(types):
                    field = s[3 + 16 * k:3 + 16 * k + 14]
                    if field.strip():
                        vals[name] = float(field)
                obs[int(s[1:3])] = vals
            out.append((t, obs))
    return out


def record(recs, prn, t):
    best = None
    for r in recs:
        if r["prn"] == prn and r["T"] <= t <= r["T"] + 14400 and (best is None or r["T"] > best["T"]):
            best = r
    return best


def iono_free(vals):
    c2, f2 = (vals.get("C7Q"), F7) if "C7Q" in vals else (vals.get("C5Q"), F5)
    if "C1C" not in vals or c2 is None:
        return None
    a = F1 * F1 / (F1 * F1 - f2 * f2)
    return a * vals["C1C"] - (a - 1) * c2


def clock_offset(rows, reception, rx):
    """The receiver clock term (m) of the codes of `rows`."""
    bias = 0.0
    for _ in range(3):
        bias = sum(code - modelled(r, code, reception, bias, rx)[0] for r, code in rows) / len(rows)
    return bias


def fit_tag_offset(rows, tag, tau, rx):
    """Gauss-Newton for (tau, bias): code = modelled(tag + tau) + bias."""
    bias = clock_offset(rows, tag + tau, rx)
    for _ in range(10):
        n11 = n12 = n22 = r1 = r2 = 0.0
        for r, code in rows:
            m0 = modelled(r, code, tag + tau, bias, rx)[0]
            g = (modelled(r, code, tag + tau + 1e-3, bias, rx)[0] - m0) / 1e-3
            y = code - m0 - bias
            n11 += g * g
            n12 += g
            n22 += 1.0
            r1 += g * y
            r2 += y
        det = n11 * n22 - n12 * n12
        if det <= 0.0:
            return None
        dtau = (n22 * r1 - n12 * r2) / det
        tau += dtau
        bias += (n11 * r2 - n12 * r1) / det
        if abs(dtau) < 1e-7:
            break
    res = [code - modelled(r, code, tag + tau, bias, rx)[0] - bias for r, code in rows]
    return tau, bias, math.sqrt(sum(v * v for v in res) / len(res))


def solve(rows, values):
    """Least squares by the normal equations."""
    n = len(rows[0])
    m = [[sum(r[i] * r[j] for r in rows) for j in range(n)] + [sum(r[i] * v for r, v in zip(rows, values))]
         for i in range(n)]
    for c in range(n):
        for i in range(n):
            if i != c:
                f = m[i][c] / m[c][c]
                m[i] = [a - f * b for a, b in zip(m[i], m[c])]
    return [m[i][n] / m[i][i] for i in range(n)]


def clock_model(points):
    """Cubics of dt_r over the stretches of (tag, dt_r, prn, week, sow)."""
    points.sort()
    stretches = [[points[0]]]
    for p in points[1:]:
        if p[0] - stretches[-1][-1][0] > 3600.0:
            stretches.append([p])
        else:
            stretches[-1].append(p)
    for stretch in stretches:
        t0 = stretch[0][0]
        kept = stretch
        for limit in (10e-3, 3e-3, 1e-3, 1e-3):
            c = solve([[((p[0] - t0) / 3600.0) ** k for k in range(4)] for p in kept], [p[1] for p in kept])

            def dt(t, c=c):
                return sum(c[k] * ((t - t0) / 3600.0) ** k for k in range(4))

            kept = [p for p in stretch if abs(p[1] - dt(p[0])) <= limit]
        res = [p[1] - dt(p[0]) for p in kept]
        print("CLOCK %.0f %.0f %.0f %.12e %.12e %.12e %.12e %d %.2e %.2e" %
              (stretch[0][0], stretch[-1][0], t0, c[0], c[1], c[2], c[3], len(kept),
               math.sqrt(sum(v * v for v in res) / len(res)), max(abs(v) for v in res)))
        for p in stretch:
            if abs(p[1] - dt(p[0])) > 1e-3:
                print("OFF %d %d %d %.6f" % (p[4], p[3], p[2], p[1] - dt(p[0])))


def main(argv):
    args = argv[1:]
    nominal = 3.0
    if "--nominal" in args:
        k = args.index("--nominal")
        nominal = float(args[k + 1])
        del args[k:k + 2]
    obs, nav = args[0], args[1]
    rx = tuple(float(v) for v in args[2:5])
    recs = read_nav(nav)
    taus = []
    points = []
    for tag, sats in read_observations(obs):
        reception = tag + nominal
        free = []
        sow, week = int(round(tag)) % WEEK, int(round(tag)) // WEEK
        for prn, vals in sorted(sats.items()):
            r = record(recs, prn, round(tag))
            if r is None or "C1C" not in vals:
                continue
            if modelled(r, vals["C1C"], reception, 0.0, rx)[1] < MASK:
                continue
            points.append((tag, clock_offset([(r, vals["C1C"])], reception, rx) / C, prn, week, sow))
            code = iono_free(vals)
            if code is not None:
                free.append((r, code))
        if len(free) >= 4:
            fit = fit_tag_offset(free, tag, nominal, rx)
            if fit is not None and fit[2] < 10.0:
                taus.append(fit[0])
                print("TAU %d %d %.6f %.9f %d %.2f" % (sow, week, fit[0], fit[1] / C, len(free), fit[2]))
    if points:
        clock_model(points)
    if taus:
        taus.sort()
        print("MEDIAN_TAU %.6f" % taus[len(taus) // 2])


if __name__ == "__main__":
    main(sys.argv)
