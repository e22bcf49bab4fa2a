#!/usr/bin/env python3
"""Reads GPS navigation frames back to their raw integer fields.

Written from the bit tables of IS-GPS-200: LNAV subframes 1-3 (section
20.3.3.3 and 20.3.3.4, figure 20-1), subframe 4 page 18 (20.3.3.5.1.6 and
20.3.3.5.1.7) and the almanac pages (20.3.3.5.1.2); CNAV messages 10, 11 and
30 (section 30.3.3, figures 30-1 to 30-3) and the header of every CNAV
message.

Input lines (the file named as the argument, else standard input):
  lnav <kind> <w1> ... <w10>   ten 32-bit words in hex, each holding one
                               30-bit word right-aligned; kind is sf1, sf2,
                               sf3, page18 or almanac
  cnav <hex>                   the message bytes, bit 1 = MSB of byte 0
Output: one line "NAME=value" per field, a line "--" after each frame.
"""
import sys

# Bit positions are the interface document's (1 = first transmitted bit of
# the subframe or message). A field is a list of (first bit, length)
# segments, most significant first.
LNAV = {
    'sf1': [
        ('TOW', [(31, 17)], False), ('SUBFRAME_ID', [(50, 3)], False),
        ('WN', [(61, 10)], False), ('CODE_ON_L2', [(71, 2)], False),
        ('URA', [(73, 4)], False), ('HEALTH', [(77, 6)], False),
        ('IODC', [(83, 2), (211, 8)], False), ('L2P_FLAG', [(91, 1)], False),
        ('TGD', [(197, 8)], True), ('TOC', [(219, 16)], False),
        ('AF2', [(241, 8)], True), ('AF1', [(249, 16)], True),
        ('AF0', [(271, 22)], True),
    ],
    'sf2': [
        ('TOW', [(31, 17)], False), ('SUBFRAME_ID', [(50, 3)], False),
        ('IODE', [(61, 8)], False), ('CRS', [(69, 16)], True),
        ('DELTA_N', [(91, 16)], True), ('M0', [(107, 8), (121, 24)], True),
        ('CUC', [(151, 16)], True), ('E', [(167, 8), (181, 24)], False),
        ('CUS', [(211, 16)], True), ('SQRT_A', [(227, 8), (241, 24)], False),
        ('TOE', [(271, 16)], False), ('FIT', [(287, 1)], False),
    ],
    'sf3': [
        ('TOW', [(31, 17)], False), ('SUBFRAME_ID', [(50, 3)], False),
        ('CIC', [(61, 16)], True), ('OMEGA0', [(77, 8), (91, 24)], True),
        ('CIS', [(121, 16)], True), ('I0', [(137, 8), (151, 24)], True),
        ('CRC', [(181, 16)], True), ('OMEGA', [(197, 8), (211, 24)], True),
        ('OMEGA_DOT', [(241, 24)], True), ('IODE', [(271, 8)], False),
        ('IDOT', [(279, 14)], True),
    ],
    'page18': [
        ('SUBFRAME_ID', [(50, 3)], False), ('SV_ID', [(63, 6)], False),
        ('ALPHA0', [(69, 8)], True), ('ALPHA1', [(77, 8)], True),
        ('ALPHA2', [(91, 8)], True), ('ALPHA3', [(99, 8)], True),
        ('BETA0', [(107, 8)], True), ('BETA1', [(121, 8)], True),
        ('BETA2', [(129, 8)], True), ('BETA3', [(137, 8)], True),
        ('A1', [(151, 24)], True), ('A0', [(181, 24), (211, 8)], True),
        ('TOT', [(219, 8)], False), ('WNT', [(227, 8)], False),
        ('DELTA_TLS', [(241, 8)], True), ('WNLSF', [(249, 8)], False),
        ('DN', [(257, 8)], False), ('DELTA_TLSF', [(271, 8)], True),
    ],
    'almanac': [
        ('SUBFRAME_ID', [(50, 3)], False), ('SV_ID', [(63, 6)], False),
        ('E', [(69, 16)], False), ('TOA', [(91, 8)], False),
        ('DELTA_I', [(99, 16)], True), ('OMEGA_DOT', [(121, 16)], True),
        ('HEALTH', [(137, 8)], False), ('SQRT_A', [(151, 24)], False),
        ('OMEGA0', [(181, 24)], True), ('OMEGA', [(211, 24)], True),
        ('M0', [(241, 24)], True), ('AF0', [(271, 8), (290, 3)], True),
        ('AF1', [(279, 11)], True),
    ],
}

CNAV_HEADER = [
    ('PREAMBLE', 1, 8, False), ('PRN', 9, 6, False), ('MESSAGE_TYPE', 15, 6, False),
    ('TOW', 21, 17, False), ('ALERT', 38, 1, False),
]
CNAV_CLOCK = [
    ('TOP', 39, 11, False), ('URA_NED0', 50, 5, True), ('URA_NED1', 55, 3, False),
    ('URA_NED2', 58, 3, False), ('TOC', 61, 11, False), ('AF0', 72, 26, True),
    ('AF1', 98, 20, True), ('AF2', 118, 10, True),
]
CNAV = {
    10: [
        ('WN', 39, 13, False), ('L1_HEALTH', 52, 1, False), ('L2_HEALTH', 53, 1, False),
        ('L5_HEALTH', 54, 1, False), ('TOP', 55, 11, False), ('URA_ED', 66, 5, True),
        ('TOE', 71, 11, False), ('DELTA_A', 82, 26, True), ('A_DOT', 108, 25, True),
        ('DELTA_N0', 133, 17, True), ('DELTA_N0_DOT', 150, 23, True), ('M0', 173, 33, True),
        ('E', 206, 33, False), ('OMEGA', 239, 33, True), ('INTEGRITY', 272, 1, False),
        ('L2C_PHASING', 273, 1, False), ('CRC', 277, 24, False),
    ],
    11: [
        ('TOE', 39, 11, False), ('OMEGA0', 50, 33, True), ('I0', 83, 33, True),
        ('DELTA_OMEGA_DOT', 116, 17, True), ('IDOT', 133, 15, True), ('CIS', 148, 16, True),
        ('CIC', 164, 16, True), ('CRS', 180, 24, True), ('CRC', 204, 24, True),
        ('CUS', 228, 21, True), ('CUC', 249, 21, True), ('CRC24', 277, 24, False),
    ],
    30: CNAV_CLOCK + [
        ('TGD', 128, 13, True), ('ISC_L1CA', 141, 13, True), ('ISC_L2C', 154, 13, True),
        ('ISC_L5I5', 167, 13, True), ('ISC_L5Q5', 180, 13, True), ('ALPHA0', 193, 8, True),
        ('ALPHA1', 201, 8, True), ('ALPHA2', 209, 8, True), ('ALPHA3', 217, 8, True),
        ('BETA0', 225, 8, True), ('BETA1', 233, 8, True), ('BETA2', 241, 8, True),
        ('BETA3', 249, 8, True), ('WN_OP', 257, 8, False), ('CRC', 277, 24, False),
    ],
}


def signed(value, bits):
    return value - (1 << bits) if value >> (bits - 1) else value


def lnav_bit(words, n):
    """Subframe bit n (1-300): word (n - 1) // 30, bit 30 - ((n - 1) % 30) of its 30 bits."""
    word = words[(n - 1) // 30] & 0x3FFFFFFF
    return (word >> (29 - (n - 1) % 30)) & 1


def lnav_fields(kind, words):
    out = []
    for name, segments, is_signed in LNAV[kind]:
        value = 0
        bits = 0
        for first, length in segments:
            for n in range(first, first + length):
                value = (value << 1) | lnav_bit(words, n)
            bits += length
        out.append((name, signed(value, bits) if is_signed else value))
    return out


def cnav_fields(data):
    def field(first, length):
        value = 0
        for n in range(first, first + length):
            i = n - 1
            value = (value << 1) | ((data[i // 8] >> (7 - i % 8)) & 1)
        return value

    out = []
    for name, first, length, is_signed in CNAV_HEADER:
        out.append((name, field(first, length)))
    for name, first, length, is_signed in CNAV.get(out[2][1], []):
        value = field(first, length)
        out.append((name, signed(value, length) if is_signed else value))
    return out


def main():
    source = open(sys.argv[1]) if len(sys.argv) > 1 else sys.stdin
    for line in source:
        parts = line.split()
        if not parts:
            continue
        if parts[0] == 'lnav':
            fields = lnav_fields(parts[1], [int(w, 16) for w in parts[2:12]])
        elif parts[0] == 'cnav':
            fields = cnav_fields(bytes.fromhex(parts[1]))
        else:
            raise SystemExit('unknown frame kind ' + parts[0])
        for name, value in fields:
            print('%s=%d' % (name, value))
        print('--')


if __name__ == '__main__':
    main()
