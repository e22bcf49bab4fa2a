#!/usr/bin/env python3
"""Packs the data bytes of one FKP message (RTCM 10402.3 message type 59,
institution identifier "AdV", sub-id 5: the linear GPS block of area
correction parameters) and prints the values a decoder has to give back.

Layout, bit positions from the first data byte, most significant bit first,
signed fields two's complement:
  message: 0 INSTITUTION_ID "AdV" (3 x 8), 24 SUB_ID 5, 29 RESERVE 1,
           30 DATA_SET_NR 2, 32 SAT_ID 32 (bit 0 = GPS PRN 1), 64 one
           56-bit block per set bit of SAT_ID, in the order of the set bits;
  block:   +0 IOD 8, +8 RESERVE 4, +12 SL0 1, +13 SLI 1, +14 N0 10 (signed),
           +24 NI 11 (signed), +35 E0 10 (signed), +45 EI 11 (signed).
The resolution of N0 and E0 is chosen by SL0, that of NI and EI by SLI:
0.01 ppm for a flag of 0, 0.04 ppm for a flag of 1. A scaled value is the
single-precision product of the raw integer and the single-precision
resolution (the product of two single-precision numbers is exact in double
precision, so rounding it once to single precision gives that product).

Prints the bytes as comma-separated hex, then per block the raw fields and
the four scaled values with 9 significant digits (enough to give the single-
precision number back exactly).
"""
import struct

BLOCK_FIELDS = [("IOD", 8, False), ("RESERVE", 4, False), ("SL0", 1, False), ("SLI", 1, False),
                ("N0", 10, True), ("NI", 11, True), ("E0", 10, True), ("EI", 11, True)]


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


class Bits:
    def __init__(self):
        self.bits = []

    def put(self, width, value, signed=False):
        if signed:
            assert -(1 << (width - 1)) <= value < (1 << (width - 1))
            value &= (1 << width) - 1
        assert 0 <= value < (1 << width)
        self.bits += [(value >> (width - 1 - i)) & 1 for i in range(width)]

    def bytes(self):
        padded = self.bits + [0] * (-len(self.bits) % 8)
        return bytes(int("".join(map(str, padded[i:i + 8])), 2) for i in range(0, len(padded), 8))


def pack(sat_mask, data_set, blocks):
    assert bin(sat_mask).count("1") == len(blocks)
    w = Bits()
    for c in b"AdV":
        w.put(8, c)
    w.put(5, 5)
    w.put(1, 0)
    w.put(2, data_set)
    w.put(32, sat_mask)
    for b in blocks:
        for name, width, signed in BLOCK_FIELDS:
            w.put(width, b[name], signed)
    assert len(w.bits) == 64 + 56 * len(blocks)
    return w.bytes()


def resolution(flag):
    return f32(0.04 if flag else 0.01)


# PRN 3 and PRN 17; extreme values of the signed fields, both flags set each way.
SAT_MASK = (1 << 2) | (1 << 16)
BLOCKS = [
    {"IOD": 0x5A, "RESERVE": 0, "SL0": 1, "SLI": 0, "N0": -3, "NI": 1023, "E0": -512, "EI": -1},
    {"IOD": 200, "RESERVE": 0, "SL0": 0, "SLI": 1, "N0": 511, "NI": -1024, "E0": 7, "EI": 250},
]

data = pack(SAT_MASK, 2, BLOCKS)
print("SAT_ID 0x%08X bytes %d bits %d" % (SAT_MASK, len(data), 64 + 56 * len(BLOCKS)))
print(", ".join("0x%02X" % b for b in data))
for b in BLOCKS:
    s0, si = resolution(b["SL0"]), resolution(b["SLI"])
    scaled = [f32(b["N0"] * s0), f32(b["NI"] * si), f32(b["E0"] * s0), f32(b["EI"] * si)]
    print(" ".join("%s=%d" % (n, b[n]) for n, _, _ in BLOCK_FIELDS),
          "factors %.9g %.9g" % (s0, si),
          "scaled N0 NI E0 EI", " ".join("%.9g" % x for x in scaled))
