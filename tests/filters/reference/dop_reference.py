#!/usr/bin/env python3
"""Squared DOP values of a code solution with a receiver clock.

Each satellite, given as azimuth and elevation in degrees, adds the row
(cos el sin az, cos el cos az, sin el, -1) (east, north, up, clock) to the
design matrix G; Q = (G^T G)^-1 and
  PDOP^2 = Q_ee + Q_nn + Q_uu, HDOP^2 = Q_ee + Q_nn, VDOP^2 = Q_uu, TDOP^2 = Q_cc.

Usage: dop_reference.py AZ,EL [AZ,EL ...]   prints "pdop2 hdop2 vdop2 tdop2".
"""
import math
import sys


def inverse(a):
    n = len(a)
    m = [row[:] + [1.0 if i == j else 0.0 for j in range(n)] for i, row in enumerate(a)]
    for c in range(n):
        p = max(range(c, n), key=lambda r: abs(m[r][c]))
        m[c], m[p] = m[p], m[c]
        pivot = m[c][c]
        m[c] = [x / pivot for x in m[c]]
        for r in range(n):
            if r != c:
                f = m[r][c]
                m[r] = [x - f * y for x, y in zip(m[r], m[c])]
    return [row[n:] for row in m]


def main(argv):
    rows = []
    for arg in argv[1:]:
        az, el = (math.radians(float(x)) for x in arg.split(","))
        rows.append([math.cos(el) * math.sin(az), math.cos(el) * math.cos(az), math.sin(el), -1.0])
    n = [[sum(r[i] * r[j] for r in rows) for j in range(4)] for i in range(4)]
    q = inverse(n)
    print("%.9g %.9g %.9g %.9g" % (q[0][0] + q[1][1] + q[2][2], q[0][0] + q[1][1], q[2][2], q[3][3]))


if __name__ == "__main__":
    main(sys.argv)
