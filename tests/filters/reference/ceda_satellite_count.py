#!/usr/bin/env python3
"""Satellite-epochs of a RINEX 3 observation file that a standalone E1/L1
solution can use: per epoch, each Galileo or GLONASS satellite with at least
one code observation and a broadcast record valid at the epoch.

Validity windows (reference time T in GPS seconds):
  Galileo I/NAV (data-source bits 0 or 2): T <= t <= T + 14400, T = week * 604800 + toe
  GLONASS: T - 900 <= t <= T + 900 + 10, T = UTC epoch + GPS-UTC
           (half width 900 s: the files carry no P1, a tb interval of 30 min)
A GLONASS lookup without an issue of data also accepts a record up to 100 s
after the end of its window; such satellite-epochs are listed apart ("LATE").

Usage: ceda_satellite_count.py OBS.rnx[.gz] GALNAV [GALNAV...] --glonass GLONAV [--leap 18]
Output: one line per counted satellite-epoch "SOW WEEK SYS PRN" (epoch time in
GPS seconds of week), one "LATE SOW WEEK SYS PRN" per late one, then "TOTAL n", "E n", "R n" and one "R<slot> n" per
GLONASS satellite.
"""
import sys

from rinex_text import WEEK, gps_seconds, num, open_text


def read_galileo(path):
    """Galileo records of a RINEX 2.12 or 3.x navigation file: (prn, T, sources)."""
    out = []
    with open_text(path) as f:
        lines = f.read().splitlines()
    version = num(lines[0][:9])
    i = 0
    while i < len(lines) and "END OF HEADER" not in lines[i]:
        i += 1
    i += 1
    rinex3 = version >= 3.0
    step = 4 if rinex3 else 3
    while i < len(lines):
        head = lines[i]
        if not head.strip():
            i += 1
            continue
        if rinex3:
            if head[0] != "E":
                # skip a record of another system: count its lines by system
                n = {"G": 8, "J": 8, "C": 8, "I": 8, "R": 4, "S": 4}.get(head[0], 1)
                i += n
                continue
            prn = int(head[1:3])
        else:
            prn = int(head[0:2])
        body = lines[i + 1:i + 8]
        vals = []
        for ln in body:
            for k in range(4):
                a = step + 19 * k
                vals.append(num(ln[a:a + 19]) if len(ln) > a else 0.0)
        toe = vals[8]        # orbit 3, first value
        sources = int(vals[17])  # orbit 5, second value
        week = int(vals[18])     # orbit 5, third value (GAL week, GPS-aligned)
        out.append((prn, week * WEEK + toe, sources))
        i += 8
    return out


def read_glonass(path, leap):
    """Records of a RINEX 2.11 GLONASS navigation file: (slot, T)."""
    out = []
    with open_text(path) as f:
        lines = f.read().splitlines()
    i = 0
    while i < len(lines) and "END OF HEADER" not in lines[i]:
        i += 1
    i += 1
    while i < len(lines):
        head = lines[i]
        if not head.strip():
            i += 1
            continue
        slot = int(head[0:2])
        yy, mo, d, h, mi = (int(head[3 + 3 * k:5 + 3 * k]) for k in range(5))
        sec = num(head[17:22])
        year = yy + (2000 if yy < 80 else 1900)
        out.append((slot, gps_seconds(year, mo, d, h, mi, sec) + leap))
        i += 4
    return out


def read_observations(path):
    """Per epoch (GPS seconds) the set of satellites with a code observation."""
    types = {}
    epochs = []
    with open_text(path) as f:
        it = iter(f.read().splitlines())
        last = None
        for ln in it:
            label = ln[60:].strip()
            if label == "SYS / # / OBS TYPES":
                if ln[0] != " ":
                    last = ln[0]
                    types[last] = []
                types[last] += ln[7:58].split()
            if label == "END OF HEADER":
                break
        for ln in it:
            if not ln.startswith(">"):
                continue
            y, mo, d, h, mi = (int(x) for x in ln[2:].split()[:5])
            sec = float(ln[2:].split()[5])
            flag = int(ln[31:32])
            n = int(ln[32:35])
            sats = [next(it) for _ in range(n)]
            if flag > 1:
                continue
            seen = set()
            for s in sats:
                sys_ = s[0]
                obs = types.get(sys_, [])
                for k, name in enumerate(obs):
                    if name[0] != "C":
                        continue
                    field = s[3 + 16 * k:3 + 16 * k + 14]
                    if field.strip() and num(field) != 0.0:
                        seen.add((sys_, int(s[1:3])))
                        break
            epochs.append((gps_seconds(y, mo, d, h, mi, sec), seen))
    return epochs


def main(argv):
    leap = 18
    glonass = []
    nav = []
    args = argv[1:]
    obs = args.pop(0)
    while args:
        a = args.pop(0)
        if a == "--glonass":
            glonass.append(args.pop(0))
        elif a == "--leap":
            leap = int(args.pop(0))
        else:
            nav.append(a)
    gal = [r for p in nav for r in read_galileo(p) if r[2] & 0x5]
    glo = [r for p in glonass for r in read_glonass(p, leap)]
    counts = {"E": 0, "R": 0}
    per_glo = {}
    rows = []
    for t, seen in read_observations(obs):
        t = int(t + 0.5) if t >= 0 else -int(-t + 0.5)
        for sys_, prn in sorted(seen):
            if sys_ == "E":
                ok = any(p == prn and T <= t <= T + 14400 for p, T, _ in gal)
            elif sys_ == "R":
                ok = any(p == prn and T - 900 <= t <= T + 910 for p, T in glo)
                if not ok and any(p == prn and T + 910 < t <= T + 1010 for p, T in glo):
                    rows.append("LATE %d %d %s %d" % (t % WEEK, t // WEEK, sys_, prn))
            else:
                ok = False
            if not ok:
                continue
            counts[sys_] += 1
            if sys_ == "R":
                per_glo[prn] = per_glo.get(prn, 0) + 1
            rows.append("%d %d %s %d" % (t % WEEK, t // WEEK, sys_, prn))
    print("\n".join(rows))
    print("TOTAL %d" % (counts["E"] + counts["R"]))
    print("E %d" % counts["E"])
    print("R %d" % counts["R"])
    for prn in sorted(per_glo):
        print("R%02d %d" % (prn, per_glo[prn]))


if __name__ == "__main__":
    main(sys.argv)
