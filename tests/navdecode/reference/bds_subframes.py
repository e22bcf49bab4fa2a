#!/usr/bin/env python3
"""Reads BeiDou D1 and D2 subframes back to the integers of their fields,
for the tests of the test-side BDS frame writer. Standard library only.

BDS SIS ICD B1I (version 3.0): a subframe is ten 30-bit words (section
5.1.3); word 1 carries 26 information bits and 4 parity bits, words 2-10 two
BCH(15,11) codewords of 11 information and 4 parity bits each, sent
interleaved bit by bit (section 5.1.3.2). Fields follow the bit allocation
of D1 subframes 1-3 (section 5.2.3, figures 5-4 to 5-6) and D2 subframe 1
pages 1-10 (section 5.3.3, figures 5-15 to 5-24), read across word
boundaries with the parity bits removed. Fields marked two's complement in
the ICD are read signed.

Input, one subframe a line: <message> <order> <ten words in hex, each the 30
bits of a word in the low bits>; message "meo" (D1) or "geo" (D2), order
"i" = as transmitted (interleaved), "d" = information bits first. Output:
name=value in subframe order.
"""
import sys

U, S = 'u', 's'
HEADER = [('PRE', 11, U), ('REVH', 4, U), ('FRAID', 3, U), ('SOW', 20, U)]
D1 = {
    1: [('SATH1', 1, U), ('AODC', 5, U), ('URAI', 4, U), ('WN', 13, U), ('TOC', 17, U), ('TGD1', 10, S),
        ('TGD2', 10, S), ('ALPHA0', 8, S), ('ALPHA1', 8, S), ('ALPHA2', 8, S), ('ALPHA3', 8, S),
        ('BETA0', 8, S), ('BETA1', 8, S), ('BETA2', 8, S), ('BETA3', 8, S), ('A2', 11, S), ('A0', 24, S),
        ('A1', 22, S), ('AODE', 5, U)],
    2: [('DN', 16, S), ('CUC', 18, S), ('M0', 32, S), ('E', 32, U), ('CUS', 18, S), ('CRC', 18, S),
        ('CRS', 18, S), ('SQRTA', 32, U), ('TOE_MSB', 2, U)],
    3: [('TOE_LSB', 15, U), ('I0', 32, S), ('CIC', 18, S), ('OMEGADOT', 24, S), ('CIS', 18, S),
        ('IDOT', 14, S), ('OMEGA0', 32, S), ('OMEGA', 32, S), ('REV', 1, U)],
}
D2_PAGES = {
    1: [('SATH1', 1, U), ('AODC', 5, U), ('URAI', 4, U), ('WN', 13, U), ('TOC', 17, U), ('TGD1', 10, S),
        ('TGD2', 10, S)],
    2: [('ALPHA0', 8, S), ('ALPHA1', 8, S), ('ALPHA2', 8, S), ('ALPHA3', 8, S), ('BETA0', 8, S),
        ('BETA1', 8, S), ('BETA2', 8, S), ('BETA3', 8, S)],
    3: [('REV1', 38, U), ('A0', 24, S), ('A1_MSB', 4, S)],
    4: [('A1_LSB', 18, U), ('A2', 11, S), ('AODE', 5, U), ('DN', 16, S), ('CUC_MSB', 14, S)],
    5: [('CUC_LSB', 4, U), ('M0', 32, S), ('CUS', 18, S), ('E_MSB', 10, U)],
    6: [('E_LSB', 22, U), ('SQRTA', 32, U), ('CIC_MSB', 10, S)],
    7: [('CIC_LSB', 8, U), ('CIS', 18, S), ('TOE', 17, U), ('I0_MSB', 21, S)],
    8: [('I0_LSB', 11, U), ('CRC', 18, S), ('CRS', 18, S), ('OMEGADOT_MSB', 19, S)],
    9: [('OMEGADOT_LSB', 5, U), ('OMEGA0', 32, S), ('OMEGA_MSB', 27, S)],
    10: [('OMEGA_LSB', 5, U), ('IDOT', 14, S)],
}


def information_bits(order, words):
    bits = [(words[0] >> (29 - i)) & 1 for i in range(26)]
    for w in words[1:]:
        word = [(w >> (29 - i)) & 1 for i in range(30)]
        if order == 'd':
            bits += word[:22]
        else:
            first = word[0::2][:11]   # codeword 1: information bits 0-10
            second = word[1::2][:11]  # codeword 2: information bits 11-21
            bits += first + second
    return bits


def read(bits, pos, table):
    out = []
    for name, width, kind in table:
        v = 0
        for b in bits[pos:pos + width]:
            v = (v << 1) | b
        if kind == S and v >= 1 << (width - 1):
            v -= 1 << width
        out.append((name, v))
        pos += width
    return out, pos


def main():
    for line in sys.stdin:
        parts = line.split()
        if len(parts) != 12:
            continue
        geo = parts[0] == 'geo'
        bits = information_bits(parts[1], [int(p, 16) for p in parts[2:]])
        fields, pos = read(bits, 0, HEADER)
        fraid = fields[2][1]
        if geo and fraid == 1:
            pnum, pos = read(bits, pos, [('PNUM1', 4, U)])
            fields += pnum
            more, pos = read(bits, pos, D2_PAGES.get(pnum[0][1], []))
            fields += more
        elif not geo and fraid in D1:
            more, pos = read(bits, pos, D1[fraid])
            fields += more
        print(' '.join('%s=%d' % f for f in fields))


if __name__ == '__main__':
    main()
