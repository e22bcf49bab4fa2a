#!/usr/bin/env python3
"""Expected results of one scalar measurement update (and downdate) of a
UD-factorised covariance, in exact rational arithmetic.

Written from the textbook statement of the update, not from any UD
recursion: with P = U D U^T (U unit upper triangular), a design row h and a
measurement variance r,
  update:   alpha = r + h^T P h,  P' = P - (P h)(P h)^T / alpha,
  downdate: alpha = r - h^T P h,  P' = P + (P h)(P h)^T / alpha
(the downdate removes a measurement taken earlier: P'^-1 = P^-1 - h h^T / r,
expanded with the matrix inversion lemma). The unnormalised gain is b = P h
(the Kalman gain is b / alpha). U' and D' are the unique factors of P' with
U' unit upper triangular, found column by column from the last one:
  D'(j) = P'(j, j) - sum_{k>j} U'(j, k)^2 D'(k),
  U'(i, j) = (P'(i, j) - sum_{k>j} U'(i, k) U'(j, k) D'(k)) / D'(j), i < j.

Prints, per case, alpha, 1/alpha, b, U' (upper triangle, row by row) and D'
as decimal numbers with 12 significant digits.
"""
from fractions import Fraction as F


def covariance(U, D):
    n = len(D)
    return [[sum(U[i][k] * D[k] * U[j][k] for k in range(n)) for j in range(n)] for i in range(n)]


def ud_factors(P):
    n = len(P)
    U = [[F(int(i == j)) for j in range(n)] for i in range(n)]
    D = [F(0)] * n
    for j in range(n - 1, -1, -1):
        D[j] = P[j][j] - sum(U[j][k] ** 2 * D[k] for k in range(j + 1, n))
        for i in range(j):
            U[i][j] = (P[i][j] - sum(U[i][k] * U[j][k] * D[k] for k in range(j + 1, n))) / D[j]
    return U, D


def scalar_update(U, D, h, r, downdate):
    n = len(D)
    P = covariance(U, D)
    b = [sum(P[i][k] * h[k] for k in range(n)) for i in range(n)]
    hPh = sum(h[i] * b[i] for i in range(n))
    alpha = r - hPh if downdate else r + hPh
    sign = 1 if downdate else -1
    P2 = [[P[i][j] + sign * b[i] * b[j] / alpha for j in range(n)] for i in range(n)]
    U2, D2 = ud_factors(P2)
    return alpha, b, U2, D2


def show(name, U, D, h, r, downdate):
    alpha, b, U2, D2 = scalar_update(U, D, h, r, downdate)
    fmt = lambda x: "%.12g" % float(x)
    n = len(D)
    print(name)
    print("  alpha", fmt(alpha), " 1/alpha", fmt(1 / alpha))
    print("  b", ", ".join(fmt(x) for x in b))
    for i in range(n):
        print("  U' row", i, ", ".join(fmt(U2[i][j]) for j in range(n)))
    print("  D'", ", ".join(fmt(x) for x in D2))


U = [[F(1), F(1, 2), F(-1, 4)],
     [F(0), F(1), F(3, 4)],
     [F(0), F(0), F(1)]]
D = [F(2), F(1), F(1, 2)]
h = [F(1), F(-1), F(2)]

show("update, r = 1/2", U, D, h, F(1, 2), False)
show("downdate, r = 40", U, D, h, F(40), True)
