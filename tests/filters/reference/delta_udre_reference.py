#!/usr/bin/env python3
"""delta-UDRE of RTCA DO-229 message type 28 (A.4.4.16, A.4.5.1).

For each case: the MT 28 fields (scale exponent, E11..E44 raw), the MT 10
C_covariance (raw, 0.1 m; None without MT 10), the satellite and receiver
ECEF positions (m). DO-229: SF = 2^(scale exponent - 5); R = SF * E with E
the upper-triangular matrix of the E fields; C = R^T R; I = [line of sight
from the user to the satellite (unit vector), 1]; eps_c = C_covariance * SF;
delta-UDRE = sqrt(I^T C I) + eps_c.  Prints repr() of each result.
"""
import math

CASES = [
    # scale, (E11, E22, E33, E44), (E12, E13, E14, E23, E24, E34), Ccov, sat, rx
    (4, (100, 101, 102, 103), (-5, 6, 7, 8, 9, 10), 5,
     (15600e3, 7540e3, 20140e3), (4027881.0, 307045.6, 4919474.9)),
    (7, (511, 3, 250, 17), (-512, 511, -1, 300, -300, 0), None,
     (-11200e3, 13300e3, 19800e3), (4027881.0, 307045.6, 4919474.9)),
    (0, (1, 2, 3, 4), (0, 0, 0, 0, 0, 0), 127,
     (26560e3, 0.0, 0.0), (6378137.0, 0.0, 0.0)),
]


def delta_udre(scale, diag, off, ccov, sat, rx):
    sf = 2.0 ** (scale - 5)
    e11, e22, e33, e44 = diag
    e12, e13, e14, e23, e24, e34 = off
    E = [[e11, e12, e13, e14],
         [0, e22, e23, e24],
         [0, 0, e33, e34],
         [0, 0, 0, e44]]
    R = [[sf * v for v in row] for row in E]
    C = [[sum(R[k][i] * R[k][j] for k in range(4)) for j in range(4)] for i in range(4)]
    d = [s - r for s, r in zip(sat, rx)]
    rng = math.sqrt(sum(v * v for v in d))
    I = [v / rng for v in d] + [1.0]
    q = sum(I[i] * C[i][j] * I[j] for i in range(4) for j in range(4))
    eps_c = (ccov * 0.1 * sf) if ccov is not None else 0.0
    return math.sqrt(q) + eps_c


if __name__ == "__main__":
    for case in CASES:
        print(repr(delta_udre(*case)))
