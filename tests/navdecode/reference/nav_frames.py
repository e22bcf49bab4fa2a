#!/usr/bin/env python3
"""Reads raw Galileo I/NAV and F/NAV frames and GLONASS strings back to the
integers of their fields, for the tests of the test-side frame writers.
Standard library only.

Galileo: Galileo OS SIS ICD Issue 2.0, the I/NAV nominal page (section
4.3.2: even part = even/odd bit, page type, data k (112 bits); odd part =
even/odd bit, page type, data j (16 bits), 40 reserved bits, SAR (22 bits))
and the bits-allocation tables of the I/NAV word types (section 4.3.5) and
of the F/NAV page types (section 4.2.4). Fields marked * in the ICD are two's
complement.

GLONASS: GLONASS ICD edition 5.1, the arrangement of strings 1-5 (table 4.5)
and of the almanac strings (table 4.9), sign-magnitude numbers, and the data
verification of section 4.7 (table 4.13).

Input, one frame a line:  <kind> <32-bit words in hex>
  kind: inav (8 words, the 234-bit frame), fnav (8 words, 244 bits),
        glo (3 words, 85 bits, ICD bit 85 first), glo14f5 (string 14 of frame 5).
Output, one line a frame:  name=value ... (fields in ICD order, signed where
the ICD says so); GLONASS lines end with check=1 when all check sums are 0.
"""
import sys

U, S = 'u', 's'  # unsigned, two's complement (Galileo) or sign-magnitude (GLONASS)

INAV_WORDS = {
    1: [('IODnav', 10, U), ('toe', 14, U), ('M0', 32, S), ('e', 32, U), ('sqrtA', 32, U), ('spare', 2, U)],
    2: [('IODnav', 10, U), ('Omega0', 32, S), ('i0', 32, S), ('omega', 32, S), ('idot', 14, S),
        ('spare', 2, U)],
    3: [('IODnav', 10, U), ('OmegaDot', 24, S), ('DeltaN', 16, S), ('Cuc', 16, S), ('Cus', 16, S),
        ('Crc', 16, S), ('Crs', 16, S), ('SISA', 8, U)],
    4: [('IODnav', 10, U), ('SVID', 6, U), ('Cic', 16, S), ('Cis', 16, S), ('toc', 14, U), ('af0', 31, S),
        ('af1', 21, S), ('af2', 6, S), ('spare', 2, U)],
    5: [('ai0', 11, U), ('ai1', 11, S), ('ai2', 14, S), ('region1', 1, U), ('region2', 1, U),
        ('region3', 1, U), ('region4', 1, U), ('region5', 1, U), ('BGDE1E5a', 10, S), ('BGDE1E5b', 10, S),
        ('E5bHS', 2, U), ('E1BHS', 2, U), ('E5bDVS', 1, U), ('E1BDVS', 1, U), ('WN', 12, U), ('TOW', 20, U),
        ('spare', 23, U)],
    6: [('A0', 32, S), ('A1', 24, S), ('dtLS', 8, S), ('t0t', 8, U), ('WN0t', 8, U), ('WNLSF', 8, U),
        ('DN', 3, U), ('dtLSF', 8, S), ('TOW', 20, U), ('spare', 3, U)],
    7: [('IODa', 4, U), ('WNa', 2, U), ('t0a', 10, U), ('SVID1', 6, U), ('dSqrtA', 13, S), ('e', 11, U),
        ('omega', 16, S), ('di', 11, S), ('Omega0', 16, S), ('OmegaDot', 11, S), ('M0', 16, S),
        ('reserved', 6, U)],
    8: [('IODa', 4, U), ('af0', 16, S), ('af1', 13, S), ('E5bHS', 2, U), ('E1BHS', 2, U), ('SVID2', 6, U),
        ('dSqrtA', 13, S), ('e', 11, U), ('omega', 16, S), ('di', 11, S), ('Omega0', 16, S),
        ('OmegaDot', 11, S), ('spare', 1, U)],
    9: [('IODa', 4, U), ('WNa', 2, U), ('t0a', 10, U), ('M0', 16, S), ('af0', 16, S), ('af1', 13, S),
        ('E5bHS', 2, U), ('E1BHS', 2, U), ('SVID3', 6, U), ('dSqrtA', 13, S), ('e', 11, U), ('omega', 16, S),
        ('di', 11, S)],
    10: [('IODa', 4, U), ('Omega0', 16, S), ('OmegaDot', 11, S), ('M0', 16, S), ('af0', 16, S),
         ('af1', 13, S), ('E5bHS', 2, U), ('E1BHS', 2, U), ('A0G', 16, S), ('A1G', 12, S), ('t0G', 8, U),
         ('WN0G', 6, U)],
}

FNAV_PAGES = {
    1: [('SVID', 6, U), ('IODnav', 10, U), ('toc', 14, U), ('af0', 31, S), ('af1', 21, S), ('af2', 6, S),
        ('SISA', 8, U), ('ai0', 11, U), ('ai1', 11, S), ('ai2', 14, S), ('region1', 1, U),
        ('region2', 1, U), ('region3', 1, U), ('region4', 1, U), ('region5', 1, U), ('BGDE1E5a', 10, S),
        ('E5aHS', 2, U), ('WN', 12, U), ('TOW', 20, U), ('E5aDVS', 1, U), ('spare', 26, U)],
    2: [('IODnav', 10, U), ('M0', 32, S), ('OmegaDot', 24, S), ('e', 32, U), ('sqrtA', 32, U),
        ('Omega0', 32, S), ('idot', 14, S), ('WN', 12, U), ('TOW', 20, U)],
    3: [('IODnav', 10, U), ('i0', 32, S), ('omega', 32, S), ('DeltaN', 16, S), ('Cuc', 16, S),
        ('Cus', 16, S), ('Crc', 16, S), ('Crs', 16, S), ('toe', 14, U), ('WN', 12, U), ('TOW', 20, U),
        ('spare', 8, U)],
    4: [('IODnav', 10, U), ('Cic', 16, S), ('Cis', 16, S), ('A0', 32, S), ('A1', 24, S), ('dtLS', 8, S),
        ('t0t', 8, U), ('WN0t', 8, U), ('WNLSF', 8, U), ('DN', 3, U), ('dtLSF', 8, S), ('t0G', 8, U),
        ('A0G', 16, S), ('A1G', 12, S), ('WN0G', 6, U), ('TOW', 20, U), ('spare', 5, U)],
    5: [('IODa', 4, U), ('WNa', 2, U), ('t0a', 10, U), ('SVID1', 6, U), ('dSqrtA1', 13, S), ('e1', 11, U),
        ('omega1', 16, S), ('di1', 11, S), ('Omega01', 16, S), ('OmegaDot1', 11, S), ('M01', 16, S),
        ('af01', 16, S), ('af11', 13, S), ('E5aHS1', 2, U), ('SVID2', 6, U), ('dSqrtA2', 13, S),
        ('e2', 11, U), ('omega2', 16, S), ('di2', 11, S), ('Omega02a', 4, U)],
    6: [('IODa', 4, U), ('Omega02b', 12, U), ('OmegaDot2', 11, S), ('M02', 16, S), ('af02', 16, S),
        ('af12', 13, S), ('E5aHS2', 2, U), ('SVID3', 6, U), ('dSqrtA3', 13, S), ('e3', 11, U),
        ('omega3', 16, S), ('di3', 11, S), ('Omega03', 16, S), ('OmegaDot3', 11, S), ('M03', 16, S),
        ('af03', 16, S), ('af13', 13, S), ('E5aHS3', 2, U), ('spare', 3, U)],
}

# GLONASS strings from ICD bit 84 (after the idle bit 85 and the 4-bit string
# number) down to bit 9.
GLO_STRINGS = {
    1: [('unused', 2, U), ('P1', 2, U), ('tkh', 5, U), ('tkm', 6, U), ('tk30', 1, U), ('dx', 24, S),
        ('ddx', 5, S), ('x', 27, S)],
    2: [('Bn', 3, U), ('P2', 1, U), ('tb', 7, U), ('unused', 5, U), ('dy', 24, S), ('ddy', 5, S),
        ('y', 27, S)],
    3: [('P3', 1, U), ('gamma', 11, S), ('unused', 1, U), ('P', 2, U), ('ln', 1, U), ('dz', 24, S),
        ('ddz', 5, S), ('z', 27, S)],
    4: [('tau', 22, S), ('dtau', 5, S), ('E', 5, U), ('unused1', 14, U), ('P4', 1, U), ('FT', 4, U),
        ('unused2', 3, U), ('NT', 11, U), ('n', 5, U), ('M', 2, U)],
    5: [('NA', 11, U), ('tauc', 32, S), ('unused', 1, U), ('N4', 5, U), ('tauGPS', 22, S), ('ln', 1, U)],
}
GLO_ALMANAC_EVEN = [('C', 1, U), ('M', 2, U), ('nA', 5, U), ('tauA', 10, S), ('lambdaA', 21, S),
                    ('diA', 18, S), ('epsA', 15, U)]
GLO_ALMANAC_ODD = [('omegaA', 16, S), ('tlambdaA', 21, U), ('dTA', 22, S), ('dTdotA', 7, S), ('HA', 5, U),
                   ('ln', 1, U)]
GLO_STRING14_FRAME5 = [('B1', 11, S), ('B2', 10, S), ('KP', 2, U), ('unused', 49, U)]

# Section 4.7, table 4.13: the string bits (ICD numbers) of check sums C1-C7.
def _spans(*spans):
    return [i for a, b in spans for i in range(a, b + 1)]

GLO_CHECK_SUMS = [
    [9, 10, 12, 13, 15, 17, 19, 20, 22, 24, 26, 28, 30, 32, 34, 35, 37, 39, 41, 43, 45, 47, 49, 51, 53, 55,
     57, 59, 61, 63, 65, 66, 68, 70, 72, 74, 76, 78, 80, 82, 84],
    [9, 11, 12, 14, 15, 18, 19, 21, 22, 25, 26, 29, 30, 33, 34, 36, 37, 40, 41, 44, 45, 48, 49, 52, 53, 56,
     57, 60, 61, 64, 65, 67, 68, 71, 72, 75, 76, 79, 80, 83, 84],
    _spans((10, 12), (16, 19), (23, 26), (31, 34), (38, 41), (46, 49), (54, 57), (62, 65), (69, 72),
           (77, 80), (85, 85)),
    _spans((13, 19), (27, 34), (42, 49), (58, 65), (73, 80)),
    _spans((20, 34), (50, 65), (81, 85)),
    _spans((35, 65),),
    _spans((66, 85),),
]


def bits_of(words, count):
    return [(words[i // 32] >> (31 - i % 32)) & 1 for i in range(count)]


def value(bits, kind):
    u = 0
    for b in bits:
        u = (u << 1) | b
    if kind == S and bits[0]:
        return u - (1 << len(bits))
    return u


def sign_magnitude(bits, kind):
    u = 0
    for b in bits[1:] if kind == S else bits:
        u = (u << 1) | b
    if kind == S and bits[0]:
        return -u
    return u


def read_fields(bits, fields, decode, out):
    at = 0
    for name, width, kind in fields:
        out.append((name, decode(bits[at:at + width], kind)))
        at += width
    return at


def galileo_inav(words):
    frame = bits_of(words, 234)
    out = [('evenOdd1', frame[0]), ('pageType1', frame[1])]
    word = frame[2:114] + frame[116:132]
    out += [('evenOdd2', frame[114]), ('pageType2', frame[115])]
    wtype = value(word[:6], U)
    out.append(('type', wtype))
    read_fields(word[6:], INAV_WORDS.get(wtype, []), value, out)
    out.append(('sar', value(frame[172:194], U)))
    return out


def galileo_fnav(words):
    page = bits_of(words, 244)
    ptype = value(page[:6], U)
    out = [('type', ptype)]
    read_fields(page[6:], FNAV_PAGES.get(ptype, []), value, out)
    return out


def glonass(words, string14_frame5=False):
    frame = bits_of(words, 85)
    b = [0] * 86
    for k in range(85):
        b[85 - k] = frame[k]  # frame bit k is ICD bit 85 - k
    data = [b[i] for i in range(84, 8, -1)]  # bits 84 .. 9
    m = sign_magnitude(data[:4], U)
    out = [('idle', b[85]), ('m', m)]
    if string14_frame5:
        fields = GLO_STRING14_FRAME5
    elif m in GLO_STRINGS:
        fields = GLO_STRINGS[m]
    elif 6 <= m <= 15:
        fields = GLO_ALMANAC_EVEN if m % 2 == 0 else GLO_ALMANAC_ODD
    else:
        fields = []
    read_fields(data[4:], fields, sign_magnitude, out)
    sums = [b[j + 1] ^ _xor(b[i] for i in GLO_CHECK_SUMS[j]) for j in range(7)]
    total = _xor(b[i] for i in range(1, 86))
    out.append(('check', 1 if not any(sums) and total == 0 else 0))
    return out


def _xor(values):
    r = 0
    for v in values:
        r ^= v
    return r


def main():
    for line in sys.stdin:
        parts = line.split()
        if not parts:
            continue
        kind, words = parts[0], [int(w, 16) for w in parts[1:]]
        if kind == 'inav':
            fields = galileo_inav(words)
        elif kind == 'fnav':
            fields = galileo_fnav(words)
        elif kind in ('glo', 'glo14f5'):
            fields = glonass(words, kind == 'glo14f5')
        else:
            sys.exit('nav_frames: unknown kind ' + kind)
        print(' '.join('%s=%d' % f for f in fields))


if __name__ == '__main__':
    main()
