#!/usr/bin/env python3
"""Reads SBAS L1 messages back to the integers of their fields, for the tests
of the test-side SBAS message writer. Standard library only.

RTCA DO-229 appendix A, section A.4.4: the 250-bit message (8-bit preamble,
6-bit message type, 212 data bits, 24-bit CRC) and the field tables of the
message types 0-7, 10, 12, 18 and 24-28 (fast corrections table A-10 ff.,
integrity A-12, degradation A-13, degradation parameters A-18, network time
A-22, IGP mask A-15, mixed corrections A-19, long-term halves A-20,
ionospheric delays A-16, service message A-21, covariance A-23). Fields
that DO-229 marks as two's complement are read signed.

Input, one message a line: the eight 32-bit words in hex (bit 0 the most
significant bit of the first word).
Output, one line a message: MT=<type> then name=value in message order;
a mask (MT 1, MT 18) is listed as the numbers of its set bits, n0=.. n1=..
"""
import sys

U, S = 'u', 's'

FAST = ([('IODF', 2, U), ('IODP', 2, U)] + [('PRC%d' % i, 12, S) for i in range(13)] +
        [('UDREI%d' % i, 4, U) for i in range(13)])
TYPES = {
    2: FAST, 3: FAST, 4: FAST, 5: FAST, 0: FAST,
    6: [('IODF%d' % k, 2, U) for k in range(2, 6)] + [('UDREI%d' % i, 4, U) for i in range(51)],
    7: [('tlat', 4, U), ('IODP', 2, U), ('spare', 2, U)] + [('ai%d' % i, 4, U) for i in range(51)],
    10: [('Brrc', 10, U), ('Cltc_lsb', 10, U), ('Cltc_v1', 10, U), ('Iltc_v1', 9, U), ('Cltc_v0', 10, U),
         ('Iltc_v0', 9, U), ('Cgeo_lsb', 10, U), ('Cgeo_v', 10, U), ('Igeo', 9, U), ('Cer', 6, U),
         ('Ciono_step', 10, U), ('Iiono', 9, U), ('Ciono_ramp', 10, U), ('RSSUDRE', 1, U), ('RSSiono', 1, U),
         ('Ccovariance', 7, U)],
    12: [('A1', 24, S), ('A0', 32, S), ('tot', 8, U), ('WNt', 8, U), ('dtLS', 8, S), ('WNLSF', 8, U),
         ('DN', 8, U), ('dtLSF', 8, S), ('utcStandard', 3, U), ('gpsTow', 20, U), ('gpsWeek', 10, U),
         ('glonassIndicator', 1, U)],
    26: [('band', 4, U), ('blockId', 4, U)] +
        [f for i in range(15) for f in (('GIVD%d' % i, 9, U), ('GIVEI%d' % i, 4, U))] + [('IODI', 2, U)],
    28: [('IODP', 2, U)] +
        [f for k in range(2) for f in
         [('mask%d' % k, 6, U), ('scale%d' % k, 3, U)] +
         [('E%s_%d' % (n, k), 9, U) for n in ('11', '22', '33', '44')] +
         [('E%s_%d' % (n, k), 10, S) for n in ('12', '13', '14', '23', '24', '34')]],
}
HALF_CODE0 = ([f for k in range(2) for f in
               (('mask%d' % k, 6, U), ('IODE%d' % k, 8, U), ('dx%d' % k, 9, S), ('dy%d' % k, 9, S),
                ('dz%d' % k, 9, S), ('daf0%d' % k, 10, S))] + [('IODP', 2, U), ('spare', 1, U)])
HALF_CODE1 = [('mask0', 6, U), ('IODE0', 8, U), ('dx0', 11, S), ('dy0', 11, S), ('dz0', 11, S),
              ('daf00', 11, S), ('dxRate0', 8, S), ('dyRate0', 8, S), ('dzRate0', 8, S), ('daf10', 8, S),
              ('t0', 13, U), ('IODP', 2, U)]


class Reader:
    def __init__(self, words):
        self.bits = [(words[i // 32] >> (31 - i % 32)) & 1 for i in range(256)]
        self.pos = 0

    def take(self, length, kind=U):
        v = 0
        for b in self.bits[self.pos:self.pos + length]:
            v = (v << 1) | b
        self.pos += length
        if kind == S and v >= 1 << (length - 1):
            v -= 1 << length
        return v

    def fields(self, table, prefix=''):
        return [(prefix + name, self.take(length, kind)) for name, length, kind in table]

    def mask(self, count):
        return [n for n in range(1, count + 1) if self.take(1)]


def half(r, prefix):
    code = r.take(1)
    return [(prefix + 'code', code)] + r.fields(HALF_CODE1 if code else HALF_CODE0, prefix)


def decode(words):
    r = Reader(words)
    r.take(8)
    mt = r.take(6)
    out = [('MT', mt)]
    if mt in TYPES:
        out += r.fields(TYPES[mt])
    elif mt == 1:
        numbers = r.mask(210)
        out += [('n%d' % i, n) for i, n in enumerate(numbers)] + [('IODP', r.take(2))]
    elif mt == 18:
        out += r.fields([('bands', 4, U), ('band', 4, U), ('IODI', 2, U)])
        out += [('n%d' % i, n) for i, n in enumerate(r.mask(201))]
    elif mt == 24:
        out += [('PRC%d' % i, r.take(12, S)) for i in range(6)]
        out += [('UDREI%d' % i, r.take(4)) for i in range(6)]
        out += r.fields([('IODP', 2, U), ('blockId', 2, U), ('IODF', 2, U), ('spare', 4, U)])
        out += half(r, 'h1_')
    elif mt == 25:
        out += half(r, 'h0_')
        r.pos = 120
        out += half(r, 'h1_')
    elif mt == 27:
        out += r.fields([('IODS', 3, U), ('count', 3, U), ('number', 3, U), ('regions', 3, U),
                         ('priority', 2, U), ('deltaInside', 4, U), ('deltaOutside', 4, U)])
        for k in range(min(out[4][1], 5)):
            out += r.fields([('lat1_%d' % k, 8, S), ('lon1_%d' % k, 9, S), ('lat2_%d' % k, 8, S),
                             ('lon2_%d' % k, 9, S), ('shape_%d' % k, 1, U)])
    return out


def main():
    for line in sys.stdin:
        parts = line.split()
        if len(parts) != 8:
            continue
        words = [int(p, 16) for p in parts]
        print(' '.join('%s=%d' % f for f in decode(words)))


if __name__ == '__main__':
    main()
