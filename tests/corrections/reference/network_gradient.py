#!/usr/bin/env python3
"""Least-squares plane z = gx * x + gy * y through the origin.

Usage: network_gradient.py x1 y1 z1 x2 y2 z2 ...
Each value is a product "RAW*SCALE" (as the RTCM 3 network messages carry
them: DF171/DF172 0.000025 degrees, DF069 0.0005 m) or a plain number; the
product is formed in binary64 as a decoder forms it. The normal equations
A^T A g = A^T z are solved by Gaussian elimination in exact rationals over
the binary64 inputs, then printed as gx gy with 17 significant digits.
"""
import sys
from fractions import Fraction


def value(word):
    if '*' in word:
        raw, scale = word.split('*')
        return Fraction(float(int(raw)) * float(scale))
    return Fraction(float(word))


def solve(matrix, rhs):
    n = len(rhs)
    a = [row[:] + [b] for row, b in zip(matrix, rhs)]
    for col in range(n):
        pivot = next(r for r in range(col, n) if a[r][col] != 0)
        a[col], a[pivot] = a[pivot], a[col]
        for r in range(n):
            if r != col and a[r][col] != 0:
                f = a[r][col] / a[col][col]
                a[r] = [x - f * y for x, y in zip(a[r], a[col])]
    return [a[i][n] / a[i][i] for i in range(n)]


def main(args):
    nums = [value(w) for w in args]
    points = [nums[i:i + 3] for i in range(0, len(nums), 3)]
    ata = [[sum(p[i] * p[j] for p in points) for j in range(2)] for i in range(2)]
    atz = [sum(p[i] * p[2] for p in points) for i in range(2)]
    gx, gy = solve(ata, atz)
    print('%.17g %.17g' % (float(gx), float(gy)))


if __name__ == '__main__':
    main(sys.argv[1:])
