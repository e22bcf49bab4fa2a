#!/usr/bin/env python3
"""Packs broadcast ephemerides of RINEX navigation files into RTCM 3 frames.

Written from RTCM 10403.3 (the transport frame of section 4 and the
ephemeris messages 1019, 1020, 1042, 1044, 1045 and 1046 of section 3.5
with their data fields), the RINEX 2.11 and 3.0x navigation formats and
the scale factors of the interface documents: IS-GPS-200 subframes 1-3
for 1019 and 1044 (angles in semicircles), the GLONASS ICD for 1020
(position 2^-11 km, velocity 2^-20 km/s, acceleration 2^-30 km/s^2,
gamma 2^-40, tau 2^-30, sign and magnitude), the Galileo OS SIS ICD for
1045 and 1046. 1042 is packed from fixed values (no navigation file of the
shared data holds BeiDou).

Argument: the folder of the RINEX files. Output per frame:
  FRAME=<hex, preamble to CRC>
  NAME=<packed integer> for every body field in wire order
  FILE_NAME=<the file's value> for the quantities a test compares in units
  SOURCE=<a name of the record it came from>
  --
"""
import gzip
import math
import os
import sys

import crcmod

CRC24Q = crcmod.mkCrcFun(0x1864CFB, initCrc=0, rev=False, xorOut=0)
PI = 3.1415926535898  # the value of IS-GPS-200 and the Galileo ICD


class Writer:
    def __init__(self, number):
        self.bits = []
        self.fields = []
        self.put('MESSAGE_NUMBER', 12, number)

    def put(self, name, width, value, record=True):
        if not -(1 << width) < value < (1 << width):
            raise ValueError('%s=%d does not fit %d bits' % (name, value, width))
        raw = value & ((1 << width) - 1)
        for i in range(width - 1, -1, -1):
            self.bits.append((raw >> i) & 1)
        if record:
            self.fields.append((name, value))

    def frame(self):
        bits = self.bits + [0] * (-len(self.bits) % 8)
        body = bytes(int(''.join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8))
        head = bytes([0xD3, len(body) >> 8, len(body) & 0xFF])
        crc = CRC24Q(head + body)
        return head + body + bytes([crc >> 16, (crc >> 8) & 0xFF, crc & 0xFF])


def emit(w, source, extra=()):
    print('FRAME=' + w.frame().hex().upper())
    for name, value in w.fields:
        print('%s=%d' % (name, value))
    for name, value in extra:
        print('FILE_%s=%r' % (name, value))
    print('SOURCE=' + source)
    print('--')


def scaled(value, exponent, semicircles=False):
    if semicircles:
        value /= PI
    return int(round(value * 2.0 ** -exponent))


def number(text):
    text = text.strip().replace('D', 'E').replace('d', 'E')
    return float(text) if text else 0.0


def records(path, version3, lines_per_record, system=None):
    """(satellite text, [y, mo, d, h, mi, s], values) of each record."""
    opener = gzip.open if path.endswith('.gz') else open
    with opener(path, 'rt') as f:
        lines = f.read().splitlines()
    at = next(i for i, line in enumerate(lines) if 'END OF HEADER' in line) + 1
    out = []
    while at < len(lines):
        first = lines[at]
        if not first.strip():
            at += 1
            continue
        count = lines_per_record(first[0]) if version3 else lines_per_record
        block = lines[at:at + count]
        at += count
        if version3:
            sat, epoch, rest, start = first[:3], first[4:23].split(), first[23:], 4
        else:
            sat, epoch, rest, start = first[:2], first[3:22].split(), first[22:], 3
        values = [number(rest[i:i + 19]) for i in range(0, 57, 19)]
        for line in block[1:]:
            values += [number(line[start + i:start + i + 19]) for i in range(0, 76, 19)]
        if system is None or sat[0] == system:
            out.append((sat, [float(e) for e in epoch], values))
    return out


def seconds_of_week(epoch):
    y, mo, d, h, mi, s = epoch
    y = int(y) + (2000 if y < 80 else 1900 if y < 100 else 0)
    days = (date_ordinal(y, int(mo), int(d)) - date_ordinal(1980, 1, 6)) % 7
    return days * 86400 + h * 3600 + mi * 60 + s


def date_ordinal(y, m, d):
    import datetime
    return datetime.date(y, m, d).toordinal()


URA_METRES = [2.4, 3.4, 4.85, 6.85, 9.65, 13.65, 24, 48, 96, 192, 384, 768, 1536, 3072, 6144]


def ura_index(metres):
    for i, limit in enumerate(URA_METRES):
        if metres <= limit:
            return i
    return 15


def gps_like(v, toc):
    """The LNAV quantities of a RINEX GPS or QZSS record by name: v holds
    af0, af1, af2; IODE, Crs, dn, M0; Cuc, e, Cus, sqrtA; toe, Cic, OMEGA0,
    Cis; i0, Crc, omega, OMEGADOT; IDOT, L2 codes, week, L2P flag; accuracy,
    health, TGD, IODC; transmission time, fit interval."""
    return {
        'IDOT': scaled(v[19], -43, True), 'IODE': int(v[3]), 'T_OC': int(toc) // 16,
        'A_F2': scaled(v[2], -55), 'A_F1': scaled(v[1], -43), 'A_F0': scaled(v[0], -31),
        'IODC': int(v[26]), 'C_RS': scaled(v[4], -5), 'DELTA_N': scaled(v[5], -43, True),
        'M_0': scaled(v[6], -31, True), 'C_UC': scaled(v[7], -29), 'E': scaled(v[8], -33),
        'C_US': scaled(v[9], -29), 'SQRT_A': scaled(v[10], -19), 'T_OE': int(v[11]) // 16,
        'C_IC': scaled(v[12], -29), 'OMEGA_0': scaled(v[13], -31, True), 'C_IS': scaled(v[14], -29),
        'I_0': scaled(v[15], -31, True), 'C_RC': scaled(v[16], -5), 'OMEGA': scaled(v[17], -31, True),
        'OMEGADOT': scaled(v[18], -43, True), 'T_GD': scaled(v[25], -31),
        'CODE_ON_L2': int(v[20]), 'WEEK_NUMBER': int(v[21]) % 1024, 'L2P_DATA_FLAG': int(v[22]) & 1,
        'URA': ura_index(v[23]), 'SV_HEALTH': int(v[24]) & 0x3F,
        'FIT_INTERVAL': 1 if len(v) > 28 and v[28] > 4 else 0,
    }


def gps(folder):
    for sat, epoch, v in records(os.path.join(folder, 'brdc2800.15n'), False, 8)[:4]:
        q = gps_like(v, seconds_of_week(epoch))
        w = Writer(1019)
        for name, width in (('SATELLITE_ID', 6), ('WEEK_NUMBER', 10)):
            w.put(name, width, int(sat) if name == 'SATELLITE_ID' else q[name])
        w.put('SV_ACCURACY', 4, q['URA'])
        for name, width in (('CODE_ON_L2', 2), ('IDOT', 14), ('IODE', 8), ('T_OC', 16), ('A_F2', 8),
                            ('A_F1', 16), ('A_F0', 22), ('IODC', 10), ('C_RS', 16), ('DELTA_N', 16),
                            ('M_0', 32), ('C_UC', 16), ('E', 32), ('C_US', 16), ('SQRT_A', 32),
                            ('T_OE', 16), ('C_IC', 16), ('OMEGA_0', 32), ('C_IS', 16), ('I_0', 32),
                            ('C_RC', 16), ('OMEGA', 32), ('OMEGADOT', 24), ('T_GD', 8), ('SV_HEALTH', 6)):
            w.put(name, width, q[name])
        w.put('L2P_DATA_FLAG', 1, q['L2P_DATA_FLAG'])
        w.put('FIT_INTERVAL', 1, q['FIT_INTERVAL'])
        emit(w, 'G%s %s' % (sat.strip(), ' '.join('%g' % e for e in epoch)))


def qzss(folder):
    for sat, epoch, v in records(os.path.join(folder, 'qzss_nav3.14n'), True, lambda s: 8, 'J')[:4]:
        q = gps_like(v, seconds_of_week(epoch))
        w = Writer(1044)
        w.put('SATELLITE_ID', 4, int(sat[1:]))
        for name, width in (('T_OC', 16), ('A_F2', 8), ('A_F1', 16), ('A_F0', 22), ('IODE', 8),
                            ('C_RS', 16), ('DELTA_N', 16), ('M_0', 32), ('C_UC', 16), ('E', 32),
                            ('C_US', 16), ('SQRT_A', 32), ('T_OE', 16), ('C_IC', 16), ('OMEGA_0', 32),
                            ('C_IS', 16), ('I_0', 32), ('C_RC', 16), ('OMEGA', 32), ('OMEGADOT', 24)):
            w.put(name, width, q[name])
        w.put('I_0_DOT', 14, q['IDOT'])
        for name, width in (('CODE_ON_L2', 2), ('WEEK_NUMBER', 10), ('URA', 4), ('SV_HEALTH', 6),
                            ('T_GD', 8), ('IODC', 10), ('FIT_INTERVAL', 1)):
            w.put(name, width, q[name])
        emit(w, sat + ' ' + ' '.join('%g' % e for e in epoch))


def sign_magnitude(w, name, value, exponent, width):
    magnitude = int(round(abs(value) * 2.0 ** -exponent))
    w.put(name + '_SB', 1, 1 if value < 0 and magnitude != 0 else 0)
    w.put(name + '_MAG', width, magnitude)


def glonass(folder):
    for sat, epoch, v in records(os.path.join(folder, 'p1462100.18g'), False, 4)[:4]:
        # v: -tau_n, gamma_n, t_k (s of day UTC); x, vx, ax, health; y, vy, ay,
        # frequency number; z, vz, az, age of operation (days).
        h, mi = epoch[3], epoch[4]
        tb = int(((h + 3) % 24 * 60 + mi) // 15)   # Moscow time, 15 min
        tk = (int(v[2]) + 3 * 3600) % 86400
        w = Writer(1020)
        w.put('SATELLITE_ID', 6, int(sat))
        w.put('CHANNEL_NUMBER', 5, int(v[10]) + 7)
        w.put('CN', 1, 0)
        w.put('CN_AVAILABLE', 1, 0)
        w.put('P1', 2, 0)
        w.put('TK', 12, (tk // 3600) << 7 | (tk % 3600 // 60) << 1 | (tk % 60) // 30)
        w.put('B_MSB', 1, int(v[6]) & 1)
        w.put('P2', 1, 0)
        w.put('TB', 7, tb)
        tau = -v[0]
        extra = []
        for axis, at in (('X', 3), ('Y', 7), ('Z', 11)):
            sign_magnitude(w, 'D' + axis, v[at + 1], -20, 23)
            sign_magnitude(w, axis, v[at], -11, 26)
            sign_magnitude(w, 'DD' + axis, v[at + 2], -30, 4)
            extra += [(axis, v[at]), ('D' + axis, v[at + 1]), ('DD' + axis, v[at + 2])]
        w.put('P3', 1, 0)
        sign_magnitude(w, 'GAMMA', v[1], -40, 10)
        w.put('P', 2, 0)
        w.put('L', 1, 0)
        sign_magnitude(w, 'TAU', tau, -30, 21)
        sign_magnitude(w, 'DTAU', 0.0, -30, 4)
        w.put('E', 5, int(v[14]))
        for name, width in (('P4', 1), ('F_T', 4), ('N_T', 11), ('M', 2), ('ADDITIONAL_DATA_AVAILABLE', 1),
                            ('N_A', 11)):
            w.put(name, width, 0)
        sign_magnitude(w, 'TAU_C', 0.0, -31, 31)
        w.put('N_4', 5, 0)
        sign_magnitude(w, 'TAU_GPS', 0.0, -30, 21)
        w.put('L_N', 1, 0)
        w.put('RESERVED1', 7, 0)
        extra += [('GAMMA', v[1]), ('TAU', tau)]
        emit(w, 'R%s %s' % (sat.strip(), ' '.join('%g' % e for e in epoch)), extra)


def sisa_index(metres):
    if metres < 0.5:
        return int(round(metres * 100))
    if metres < 1:
        return 50 + int(round((metres - 0.5) / 0.02))
    if metres < 2:
        return 75 + int(round((metres - 1) / 0.04))
    if metres <= 6:
        return 100 + int(round((metres - 2) / 0.16))
    return 255


def galileo_orbit(w, v, epoch):
    """v as for GPS, with data sources, GAL week (aligned to GPS), SISA (m),
    health, BGD E5a/E1, BGD E5b/E1 in the places of L2 codes to IODC."""
    w.put('WEEK_NUMBER', 12, (int(v[21]) - 1024) % 4096)
    w.put('IODNAV', 10, int(v[3]))
    w.put('SV_SISA', 8, sisa_index(v[23]))
    w.put('IDOT', 14, scaled(v[19], -43, True))
    w.put('T_OC', 14, int(seconds_of_week(epoch)) // 60)
    w.put('A_F2', 6, scaled(v[2], -59))
    w.put('A_F1', 21, scaled(v[1], -46))
    w.put('A_F0', 31, scaled(v[0], -34))
    w.put('C_RS', 16, scaled(v[4], -5))
    w.put('DELTA_N', 16, scaled(v[5], -43, True))
    w.put('M_0', 32, scaled(v[6], -31, True))
    w.put('C_UC', 16, scaled(v[7], -29))
    w.put('E', 32, scaled(v[8], -33))
    w.put('C_US', 16, scaled(v[9], -29))
    w.put('SQRT_A', 32, scaled(v[10], -19))
    w.put('T_OE', 14, int(v[11]) // 60)
    w.put('C_IC', 16, scaled(v[12], -29))
    w.put('OMEGA_0', 32, scaled(v[13], -31, True))
    w.put('C_IS', 16, scaled(v[14], -29))
    w.put('I_0', 32, scaled(v[15], -31, True))
    w.put('C_RC', 16, scaled(v[16], -5))
    w.put('OMEGA', 32, scaled(v[17], -31, True))
    w.put('OMEGADOT', 24, scaled(v[18], -43, True))


def galileo_fnav(sat, epoch, v):
    health = int(v[24])
    w = Writer(1045)
    w.put('SATELLITE_ID', 6, int(sat[1:]))
    galileo_orbit(w, v, epoch)
    w.put('BGD_E1_E5A', 10, scaled(v[25], -32))
    w.put('E5A_HS', 2, health >> 4 & 3)
    w.put('E5A_DVS', 1, health >> 3 & 1)
    w.put('RESERVED1', 7, 0)
    return w


def galileo_inav(sat, epoch, v):
    health = int(v[24])
    w = Writer(1046)
    w.put('SATELLITE_ID', 6, int(sat[1:]))
    galileo_orbit(w, v, epoch)
    w.put('BGD_E1_E5A', 10, scaled(v[25], -32))
    w.put('BGD_E1_E5B', 10, scaled(v[26], -32))
    w.put('E5B_HS', 2, health >> 7 & 3)
    w.put('E5B_DVS', 1, health >> 6 & 1)
    w.put('E1_B_HS', 2, health >> 1 & 3)
    w.put('E1_B_DVS', 1, health & 1)
    w.put('RESERVED1', 2, 0)
    return w


def galileo(folder):
    """F/NAV records (data source bit 1) as 1045, I/NAV (bits 0, 2) as 1046,
    and the first F/NAV record also as 1046 (tagged PAIR)."""
    path = os.path.join(folder, 'CEDA00USA_R_20182100000_01D_MN.rnx.gz')
    lines = {'G': 8, 'R': 4, 'E': 8, 'C': 8, 'J': 8, 'S': 4, 'I': 8}
    fnav, inav = [], []
    for sat, epoch, v in records(path, True, lambda s: lines.get(s, 8), 'E'):
        source = int(v[20])
        (fnav if source & 0x2 else inav if source & 0x5 else []).append((sat, epoch, v))
    for sat, epoch, v in fnav[:3]:
        emit(galileo_fnav(sat, epoch, v), '%s %s F/NAV' % (sat, ' '.join('%g' % e for e in epoch)))
    for sat, epoch, v in inav[:3]:
        emit(galileo_inav(sat, epoch, v), '%s %s I/NAV' % (sat, ' '.join('%g' % e for e in epoch)))
    sat, epoch, v = fnav[0]
    emit(galileo_fnav(sat, epoch, v), 'PAIR')
    emit(galileo_inav(sat, epoch, v), 'PAIR')


def beidou():
    """Hand-chosen integers: a mix of small, negative and wide values."""
    w = Writer(1042)
    for name, width, value in (
            ('SATELLITE_ID', 6, 11), ('WEEK_NUMBER', 13, 662), ('SV_URAI', 4, 2), ('IDOT', 14, -1234),
            ('AODE', 5, 17), ('T_OC', 17, 45000), ('A_2', 11, -3), ('A_1', 22, 123456),
            ('A_0', 24, -4000000), ('AODC', 5, 30), ('C_RS', 18, -100000), ('DELTA_N', 16, 12000),
            ('M_0', 32, -2000000000), ('C_UC', 18, 131071), ('E', 32, 4000000000), ('C_US', 18, -131072),
            ('SQRT_A', 32, 2700000000), ('T_OE', 17, 45000), ('C_IC', 18, -5), ('OMEGA_0', 32, 1500000000),
            ('C_IS', 18, 7), ('I_0', 32, 650000000), ('C_RC', 18, 99999), ('OMEGA', 32, -1),
            ('OMEGADOT', 24, -8000000), ('T_GD1', 10, -512), ('T_GD2', 10, 511), ('SV_HEALTH', 1, 1)):
        w.put(name, width, value)
    emit(w, 'hand-chosen')


def main():
    folder = sys.argv[1]
    gps(folder)
    glonass(folder)
    qzss(folder)
    galileo(folder)
    beidou()


if __name__ == '__main__':
    main()
