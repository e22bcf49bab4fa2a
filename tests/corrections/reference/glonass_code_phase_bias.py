#!/usr/bin/env python3
"""Expected GLONASS code-phase bias corrections of a reference station.

For each configuration (bias mode, receiver class, station 1230 biases) and
frequency index k (channel number + 8) prints one C++ table row: the change
of pseudorange (m), phase (cycles) and phase range (m) of an L1 C/A slot and
of an L2 P slot that hold both a pseudorange and a phase.

The rules and the R1, R2, P1, P2, Q1, Q2 tables (single-precision values)
are those of the station store's design; wavelengths follow the GLONASS ICD
(edition 5.1, 3.3.1.4): L1 = 1602 MHz + n x 562.5 kHz, L2 = 1246 MHz +
n x 437.5 kHz, n = k - 8, c = 299,792,458 m/s.
"""
import struct

C = 299792458.0


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


TABLE = {  # k: R1, R2, P1, P2, Q1, Q2
    1: (0.063, 0.123, 1.0944, 0.8226, 0, 0),
    2: (0.129, -1.0, 0.9379, 0.7209, 0, 0),
    3: (0.2, -1.044, 0.7893, 0.6128, 0, 0),
    4: (0.245, -1.616, 0.6406, 0.5046, 0, 0),
    5: (0.396, -1.801, 0.4841, 0.3746, 0, 0),
    6: (0.134, -2.388, 0.32, 0.239, 0, 0),
    7: (0.066, -1.579, 0.1612, 0.1193, 0, 0),
    9: (-0.76, -0.958, -0.1602, -0.127, 0, -0.048),
    10: (-1.187, 0.502, -0.3255, -0.2648, -0.616, 1.027),
    11: (-1.379, -0.975, -0.4771, -0.3669, -0.913, -0.545),
    12: (-1.427, -1.237, -0.6426, -0.5053, -1.917, -0.457),
    13: (-1.962, 1.037, -0.8058, -0.6767, -2.786, -0.266),
    14: (-2.431, -0.837, -0.9605, -0.776, -4.052, 0.343),
}


def row(k):
    return [f32(v) for v in TABLE.get(k, (0, 0, 0, 0, 0, 0))]


def wavelength(l2, k):
    n = k - 8
    return C / (1246e6 + n * 437.5e3) if l2 else C / (1602e6 + n * 562.5e3)


USER_L1 = f32(100 * 3.511236e-6)   # setting 100 (2 user values)
USER_L2 = f32(-250 * 3.511236e-6)  # setting -250
BIAS_1230 = {"l1ca": f32(1.5), "l1p": f32(2.0), "l2ca": f32(-1.0), "l2p": f32(0.5)}


def change(model, l2, k):
    """(d pseudorange m, d phase cycles, d phase range m) of one slot."""
    lam = wavelength(l2, k)
    r1, r2, p1, p2, q1, q2 = row(k)
    n = k - 8
    if model == "user":
        b = n * (USER_L2 if l2 else USER_L1)
        return 0.0, f32(b / lam), b
    if model == "tables":
        b = (p2 + n * 0.0075) if l2 else (p1 + n * 0.025)
        return (r2 if l2 else r1), b, lam * b
    if model == "linear":
        b = n * (0.0075 if l2 else 0.025)
        return 0.0, b, lam * b
    if model == "classq":
        return (q2 if l2 else q1), 0.0, 0.0
    if model == "1230":
        b = (BIAS_1230["l2p"] if l2 else BIAS_1230["l1ca"]) * 0.0003511236 * n
        return 0.0, f32(b / lam), b
    return 0.0, 0.0, 0.0


# (label, codePhaseBiasMode, receiverTypeCode, 1230 flag, model)
CONFIGS = [
    ("mode 1", 1, 0, 0, "user"),
    ("mode 2", 2, 0, 0, "tables"),
    ("mode 3", 3, 0, 0, "tables"),
    ("mode 4", 4, 0, 0, "linear"),
    ("class 3", 0, 3, 0, "linear"),
    ("class 4", 0, 4, 0, "tables"),
    ("class 9", 0, 9, 0, "tables"),
    ("class 5", 0, 5, 0, "classq"),
    ("class 6", 0, 6, 0, "classq"),
    ("class 7", 0, 7, 0, "classq"),
    ("class 8", 0, 8, 0, "classq"),
    ("class 2", 0, 2, 0, "none"),
    ("class 10", 0, 10, 0, "none"),
    ("1230 biases", 0, 4, 1, "1230"),
]


def main():
    for label, mode, cls, flag, model in CONFIGS:
        for k in (1, 8, 9, 14):
            l1 = change(model, False, k)
            l2 = change(model, True, k)
            vals = ", ".join("%.12g" % v for v in l1 + l2)
            print('{"%s k=%d", %d, %d, %d, %d, {%s}},' % (label, k, mode, cls, flag, k, vals))


if __name__ == "__main__":
    main()
