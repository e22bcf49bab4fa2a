#!/usr/bin/env python3
"""Packs one GPS broadcast ephemeris of a RINEX 2 navigation file into an
RTCM 2 message of type 17.

Written from RINEX 2.11 (navigation message file, table A4: the eight
lines of a GPS record), IS-GPS-200 section 20.3.3 (tables 20-I and 20-III:
bit widths and scale factors of the subframe 1-3 parameters, angles in
semicircles with pi = 3.1415926535898, the URA index of 20.3.3.3.1.3) and
RTCM 10402.3 section 4.3 (header words; message 17: the 20 data words in
the order WEEK, IDOT, IODE, t_oc, a_f1, a_f2, C_rs, DELTA_n, C_uc, e, C_us,
sqrt(A), t_oe, OMEGA_0, C_ic, i_0, C_is, omega, C_rc, OMEGADOT, M_0, IODC,
a_f0, PRN, fill, T_GD, code on L2, URA, health, L2 P flag, fill).

Usage: rtcm2_type17.py <navigation file> <PRN>. The first record of the
PRN is packed. Output: WORDS=<22 words of 32 bits in hex, the 24 data bits
of each RTCM 2 word in bits 29-6, parity bits 0>, then NAME=value for every
field of the ephemeris in wire order (raw integers), then BITS=<data bits
after the header>.
"""
import datetime
import sys

PI = 3.1415926535898
GPS_EPOCH = datetime.datetime(1980, 1, 6)
# IS-GPS-200 20.3.3.3.1.3: upper bounds (m) of URA indices 0-14; 15 beyond.
URA_BOUNDS = [2.4, 3.4, 4.85, 6.85, 9.65, 13.65, 24.0, 48.0, 96.0, 192.0,
              384.0, 768.0, 1536.0, 3072.0, 6144.0]


def number(text):
    return float(text.replace('D', 'E').replace('d', 'e'))


def records(path):
    """RINEX 2 GPS records: (prn, epoch, the 29 numbers after the epoch)."""
    with open(path) as f:
        lines = f.read().splitlines()
    body = lines[next(i for i, l in enumerate(lines) if 'END OF HEADER' in l) + 1:]
    for i in range(0, len(body) - 7, 8):
        first = body[i]
        prn = int(first[0:2])
        year, month, day, hour, minute = (int(first[k:k + 3]) for k in (2, 5, 8, 11, 14))
        second = float(first[17:22])
        year += 2000 if year < 80 else 1900
        epoch = datetime.datetime(year, month, day, hour, minute) + datetime.timedelta(seconds=second)
        values = [number(first[22 + 19 * k:41 + 19 * k]) for k in range(3)]
        for line in body[i + 1:i + 8]:
            values += [number(line[3 + 19 * k:22 + 19 * k]) for k in range(4)
                       if line[3 + 19 * k:22 + 19 * k].strip()]
        yield prn, epoch, values


def scaled(value, exponent, width, signed):
    raw = round(value / 2.0 ** exponent)
    low, high = (-(1 << (width - 1)), (1 << (width - 1)) - 1) if signed else (0, (1 << width) - 1)
    if not low <= raw <= high:
        raise ValueError('%r does not fit %d bits' % (value, width))
    return raw


def ephemeris_fields(prn, epoch, v):
    af0, af1, af2, iode, crs, delta_n, m0, cuc, e, cus, sqrt_a, toe, cic, omega0, cis, \
        i0, crc, omega, omega_dot, idot, codes_l2, week, l2p, accuracy, health, tgd, iodc = v[:27]
    toc = (epoch - GPS_EPOCH).total_seconds() % 604800
    ura = next((k for k, bound in enumerate(URA_BOUNDS) if accuracy <= bound), 15)
    sc = 1.0 / PI  # radians to semicircles
    return [
        ('WEEK_NUMBER', 10, False, int(week) % 1024),
        ('IDOT', 14, True, scaled(idot * sc, -43, 14, True)),
        ('IODE', 8, False, int(iode)),
        ('T_OC', 16, False, scaled(toc, 4, 16, False)),
        ('A_F1', 16, True, scaled(af1, -43, 16, True)),
        ('A_F2', 8, True, scaled(af2, -55, 8, True)),
        ('C_RS', 16, True, scaled(crs, -5, 16, True)),
        ('DEL_N', 16, True, scaled(delta_n * sc, -43, 16, True)),
        ('C_UC', 16, True, scaled(cuc, -29, 16, True)),
        ('E', 32, False, scaled(e, -33, 32, False)),
        ('C_US', 16, True, scaled(cus, -29, 16, True)),
        ('SQRT_A', 32, False, scaled(sqrt_a, -19, 32, False)),
        ('T_OE', 16, False, scaled(toe, 4, 16, False)),
        ('OMEGA_0', 32, True, scaled(omega0 * sc, -31, 32, True)),
        ('C_IC', 16, True, scaled(cic, -29, 16, True)),
        ('I_0', 32, True, scaled(i0 * sc, -31, 32, True)),
        ('C_IS', 16, True, scaled(cis, -29, 16, True)),
        ('OMEGA', 32, True, scaled(omega * sc, -31, 32, True)),
        ('C_RC', 16, True, scaled(crc, -5, 16, True)),
        ('OMEGADOT', 24, True, scaled(omega_dot * sc, -43, 24, True)),
        ('M_0', 32, True, scaled(m0 * sc, -31, 32, True)),
        ('IODC', 10, False, int(iodc)),
        ('A_F0', 22, True, scaled(af0, -31, 22, True)),
        ('PRN_ID', 5, False, prn % 32),
        ('FILL1', 3, False, 0),
        ('T_GD', 8, True, scaled(tgd, -31, 8, True)),
        ('CODE_ON_L2', 2, False, int(codes_l2)),
        ('SV_ACCURACY', 4, False, ura),
        ('SV_HEALTH', 6, False, int(health)),
        ('L2P_DATA_FLAG', 1, False, int(l2p)),
        ('FILL2', 3, False, 0),
    ]


def main():
    path, wanted = sys.argv[1], int(sys.argv[2])
    prn, epoch, values = next(r for r in records(path) if r[0] == wanted)
    fields = ephemeris_fields(prn, epoch, values)
    data_bits = sum(f[1] for f in fields)
    assert data_bits == 480
    # Header: preamble 0x66, type 17, station 0; modified Z-count 0,
    # sequence 0, N = 20 data words, health 0.
    bits = [(8, 0x66), (6, 17), (10, 0), (13, 0), (3, 0), (5, data_bits // 24), (3, 0)]
    bits += [(w, value & ((1 << w) - 1)) for _, w, _, value in fields]
    stream = ''.join(format(value, '0%db' % width) for width, value in bits)
    words = [int(stream[k:k + 24], 2) << 6 for k in range(0, len(stream), 24)]
    print('WORDS=' + ''.join('%08X' % w for w in words))
    for name, _, _, value in fields:
        print('%s=%d' % (name, value))
    print('BITS=%d' % data_bits)


if __name__ == '__main__':
    main()
