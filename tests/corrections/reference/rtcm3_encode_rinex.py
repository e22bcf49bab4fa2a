#!/usr/bin/env python3
"""Packs epochs of a RINEX observation file into RTCM 3 observation frames.

Written from RTCM 10403.3 (transport frame of section 4; legacy messages
1001-1004 and 1009-1012 with DF001-DF050; MSM1-MSM7, section 3.5.12 with
DF393-DF420) and these units: pseudorange 0.02 m modulo 299,792.458 m (GPS)
or 599,584.916 m (GLONASS), phase range minus pseudorange 0.0005 m, CNR
0.25 dB-Hz (legacy); MSM rough range 2^-10 ms, fine pseudorange 2^-24 ms
(extended 2^-29 ms), fine phase range 2^-29 ms (extended 2^-31 ms), CNR
1 dB-Hz (extended 0.0625 dB-Hz), rough rate 1 m/s, fine rate 0.0001 m/s.

RINEX observation codes become signal types by the tables of the RINEX 2
decoder (by observation type and system letter) and of the RINEX 3 decoder
(by system, band and attribute); signal types become MSM signal ids by the
engine's signal table. Both tables are typed below.

Usage:
  rtcm3_encode_rinex.py OBS [--nav GLONASS_NAV] [--epochs N] [--start HH:MM:SS]
                        [--station] [--only N,N,...] [--observations]
  rtcm3_encode_rinex.py --synthetic
The first N epochs (2 unless given) at or after the start time of day are
packed. OBS may be plain, gzip (.gz) or compress (.Z, read with gzip -dc). GLONASS
channels come from the navigation file, else from the GLONASS SLOT / FRQ #
header lines, else channel 0 is chosen. --synthetic packs BeiDou and QZSS
MSM frames of made-up observations.

--station first packs the station messages of the header: 1013 (DF051-DF055,
the LEAP SECONDS line, 18 when absent, no announcements), 1005 and 1006
(DF021-DF028, DF141, DF142, DF364: APPROX POSITION XYZ in 0.0001 m, the
antenna height of ANTENNA: DELTA H/E/N), 1007 and 1008 (DF029-DF033: the
antenna type of ANT # / TYPE, columns 21-40, setup id 0, its number) and
1033 (DF227-DF232: receiver type, version and number of REC # / TYPE / VERS,
columns 21-40, 41-60 and 1-20), texts without trailing blanks.
--only keeps the frames of the listed message numbers, in the order they
are packed, and sets the synchronous / multiple-message flag (DF005, DF393)
on every frame of an epoch but its last. --observations prints, before the
frames of each epoch, "# EPOCH <GPS seconds>" and one line
"# OBS <satellite> <signal type> <C> <L> <S> <LLI>" per observed cell (nan
when the value is absent, LLI 0 without phase); first, "# CHANNEL <satellite>
<channel>" for each GLONASS channel known.

Output per frame: FRAME=<hex>, then NAME=value for every field packed (the
names of rtcm3_fields.py), lines "# CYCLES <satellite> <signal type> <k>"
for the whole cycles k taken out of a phase to fit its field, then "--".
"""
import gzip
import math
import re
import subprocess
import sys

import crcmod

CRC24Q = crcmod.mkCrcFun(0x1864CFB, initCrc=0, rev=False, xorOut=0)
C = 299792458.0
GPS_AMBIGUITY = 299792.458   # DF014
GLO_AMBIGUITY = 599584.916   # DF044

# Carrier of each signal type (GLONASS FDMA types: by channel below).
FREQUENCY = {
    0: 1575.42e6, 1: 1575.42e6, 2: 1227.60e6, 3: 1227.60e6, 4: 1176.45e6, 5: 1575.42e6,
    6: 1575.42e6, 7: 1227.60e6, 12: 1202.025e6, 13: 1575.42e6, 14: 1176.45e6, 15: 1176.45e6,
    16: 1575.42e6, 17: 1575.42e6, 18: 1278.75e6, 19: 1278.75e6, 20: 1176.45e6, 21: 1207.14e6,
    22: 1191.795e6, 24: 1575.42e6, 25: 1176.45e6, 26: 1176.45e6, 27: 1278.75e6, 28: 1561.098e6,
    29: 1207.14e6, 30: 1268.52e6, 32: 1575.42e6, 33: 1575.42e6,
}
# MSM signal id of each signal type (0: none).
MSM_SIGNAL = {
    0: 2, 1: 4, 2: 10, 3: 16, 4: 23, 5: 31, 6: 2, 7: 16, 8: 2, 9: 3, 10: 9, 11: 8,
    16: 3, 17: 2, 18: 9, 19: 8, 20: 23, 21: 15, 22: 19, 24: 2, 25: 23, 26: 23,
    28: 2, 29: 14, 30: 8, 32: 31,
}
# RINEX 2: observation kind -> signal type per system letter (main, P1, P2, C2, bands 5-8).
RINEX2_ROLES = {
    'G': (0, 1, 2, 3, 4, None, None, None),
    'R': (8, 9, 10, 11, None, None, None, None),
    'E': (17, None, None, None, 20, 19, 21, 22),
    'S': (24, None, None, None, 25, None, None, None),
}
# First MSM number and satellite id offset per system letter.
MSM_FIRST = {'G': 1071, 'R': 1081, 'E': 1091, 'S': 1101, 'J': 1111, 'C': 1121}


def rinex2_type(system, code):
    roles = RINEX2_ROLES.get(system)
    if roles is None:
        return None
    if code in ('C1', 'L1', 'D1', 'S1'):
        return roles[0]
    if code == 'P1':
        return roles[1]
    if code == 'P2':
        return roles[2]
    if code in ('C2', 'L2', 'D2'):
        return roles[3]
    if code[1] in '5678' and code[0] in 'CLDS':
        return roles[int(code[1]) - 1]
    return None


def rinex3_type(system, band, attribute):
    code = band + attribute
    if system == 'G':
        if code == '1C':
            return 0
        if code in ('2S', '2L', '2X'):
            return 3
        return {'1': 1, '2': 2, '5': 4}.get(band)
    if system == 'E':
        if code == '1A':
            return 16
        if code == '6A':
            return 18
        return {'1': 17, '5': 20, '6': 19, '7': 21, '8': 22}.get(band)
    if system == 'S':
        return {'1': 24, '5': 25}.get(band)
    if system == 'R':
        if code == '1C':
            return 8
        if code == '2C':
            return 11
        return {'1': 9, '2': 10, '3': 12}.get(band)
    if system == 'C':
        return {'1': 28, '2': 28, '7': 29, '6': 30}.get(band)
    if system == 'J':
        if code == '1C':
            return 6
        return {'2': 7, '5': 26}.get(band)
    if system == 'I':
        return 15 if band == '5' else None
    return None


def wavelength(signal, channel):
    if signal in (8, 9):
        return C / (1602e6 + channel * 562.5e3)
    if signal in (10, 11):
        return C / (1246e6 + channel * 437.5e3)
    return C / FREQUENCY[signal]


# --- reading RINEX -----------------------------------------------------------------

def open_text(path):
    if path.endswith('.Z'):
        return subprocess.run(['gzip', '-dc', path], check=True, capture_output=True).stdout.decode('latin-1')
    if path.endswith('.gz'):
        with gzip.open(path, 'rb') as f:
            return f.read().decode('latin-1')
    with open(path, 'rb') as f:
        return f.read().decode('latin-1')


def value(text):
    text = text.strip()
    return float(text) if text else None


def gps_seconds(year, month, day, hour, minute, second):
    """Seconds since the GPS epoch 1980-01-06 (the file's time on the GPS scale)."""
    def days(y, m, d):
        if m <= 2:
            y, m = y - 1, m + 12
        return 365 * y + y // 4 - y // 100 + y // 400 + (153 * (m - 3) + 2) // 5 + d
    return (days(year, month, day) - days(1980, 1, 6)) * 86400 + hour * 3600 + minute * 60 + second


def add(obs, satellite, signal, kind, number, lli):
    """First non-missing value of a kind (C, L, D, S) per satellite and signal type."""
    if signal is None or number is None or kind not in 'CLDS':
        return
    cell = obs.setdefault(satellite, {}).setdefault(signal, {})
    if kind not in cell:
        cell[kind] = number
        if kind == 'L':
            cell['lli'] = lli


def read_rinex(text, max_epochs, start=0.0):
    lines = text.splitlines()
    header = {'channels': {}, 'leap': None, 'types2': [], 'types3': {}}
    i = 0
    system3 = None
    while i < len(lines):
        line = lines[i]
        label = line[60:].strip()
        i += 1
        if label == 'RINEX VERSION / TYPE':
            header['version'] = float(line[:9])
        elif label == '# / TYPES OF OBSERV':
            header['types2'] += line[6:60].split()
        elif label == 'SYS / # / OBS TYPES':
            if line[0] != ' ':
                system3 = line[0]
                header['types3'][system3] = []
            header['types3'][system3] += line[7:60].split()
        elif label == 'GLONASS SLOT / FRQ #':
            for slot, channel in re.findall(r'R(\d\d)\s*([+-]?\d+)', line[4:60]):
                header['channels'][int(slot)] = int(channel)
        elif label == 'LEAP SECONDS':
            header['leap'] = int(line[:6])
        elif label == 'END OF HEADER':
            break
    epochs = []
    version3 = header['version'] >= 3
    while i < len(lines) and len(epochs) < max_epochs:
        line = lines[i]
        i += 1
        if version3:
            if not line.startswith('>'):
                continue
            y, mo, d, h, mi = (int(x) for x in line[2:18].split())
            s = float(line[18:29])
            flag = int(line[31])
            n = int(line[32:35])
            obs = {}
            for _ in range(n):
                rec = lines[i]
                i += 1
                system = rec[0]
                prn = int(rec[1:3])
                types = header['types3'].get(system, [])
                for k, code in enumerate(types):
                    field = rec[3 + 16 * k:3 + 16 * k + 16]
                    lli = field[14:15].strip()
                    add(obs, (system, prn), rinex3_type(system, code[1], code[2]), code[0],
                        value(field[:14]), int(lli) if lli else 0)
        else:
            if len(line) < 32 or not line[28].isdigit():
                continue
            y, mo, d, h, mi = (int(x) for x in line[1:15].split())
            y += 2000 if y < 80 else 1900
            s = float(line[15:26])
            flag = int(line[28])
            n = int(line[29:32])
            names = line[32:68]
            while len(names) < 3 * n:
                names += lines[i][32:68]
                i += 1
            types = header['types2']
            per_sat = (len(types) + 4) // 5
            obs = {}
            for k in range(n):
                system = names[3 * k] if names[3 * k] != ' ' else 'G'
                prn = int(names[3 * k + 1:3 * k + 3])
                record = ''
                for _ in range(per_sat):
                    record += lines[i][:80].ljust(80)
                    i += 1
                for t, code in enumerate(types):
                    field = record[16 * t:16 * t + 16]
                    lli = field[14:15].strip()
                    add(obs, (system, prn), rinex2_type(system, code), code[0] if code[0] != 'P' else 'C',
                        value(field[:14]), int(lli) if lli else 0)
        if flag <= 1 and h * 3600 + mi * 60 + s >= start:
            epochs.append((gps_seconds(y, mo, d, h, mi, s), obs))
    return header, epochs


def glonass_channels(path):
    """Slot -> channel from a RINEX 2 GLONASS navigation file (third line, fourth value)."""
    lines = open_text(path).splitlines()
    start = next(k for k, line in enumerate(lines) if 'END OF HEADER' in line) + 1
    channels = {}
    for k in range(start, len(lines) - 3, 4):
        channels[int(lines[k][:2])] = int(round(float(lines[k + 2][60:79].replace('D', 'E'))))
    return channels


# --- frames -------------------------------------------------------------------------

class Frame:
    def __init__(self):
        self.bits = []
        self.fields = []
        self.notes = []

    def put(self, name, width, number):
        if number < 0:
            number += 1 << width
        assert 0 <= number < (1 << width), (name, width, number)
        self.fields.append((name, width, number))

    def finish(self):
        body = ''.join(format(v, '0%db' % w) for _, w, v in self.fields)
        body += '0' * (-len(body) % 8)
        length = len(body) // 8
        head = format(0xD3, '08b') + '0' * 6 + format(length, '010b')
        data = int(head + body, 2).to_bytes(3 + length, 'big')
        crc = CRC24Q(data)
        data += crc.to_bytes(3, 'big')
        values = [('PREAMBLE', 0xD3), ('RESERVED', 0), ('MESSAGE_LENGTH', length)]
        for name, width, number in self.fields:
            signed = name in SIGNED or name.split('.')[-1] in SIGNED or name.split('[')[0] in SIGNED
            if signed and number >= 1 << (width - 1):
                number -= 1 << width
            values.append((name, number))
        values += [('CRC[%d]' % k, data[-3 + k]) for k in range(3)]
        return data, values


SIGNED = {
    'PHASERANGE_MIN_PSEUDORANGE', 'PSEUDORANGE_MIN_PSEUDORANGE', 'SATELLITE_ROUGH_PHASERANGERATE',
    'FINE_PSEUDORANGE', 'FINE_PHASERANGE', 'FINE_PSEUDORANGE_EXTENDED_RESOLUTION',
    'FINE_PHASERANGE_EXTENDED_RESOLUTION', 'FINE_PHASERANGERATE',
}


def fit(number, width):
    """The value if it fits a signed field, else its invalid pattern (the most negative)."""
    limit = 1 << (width - 1)
    return number if -limit < number < limit else -limit


def phase_cycles(cycles, lam, reference_m):
    """Whole cycles k to take out so that the phase range lies within half a cycle of the reference."""
    return round((cycles * lam - reference_m) / lam)


def glonass_time(gps_s, leap):
    t = gps_s - leap + 3 * 3600
    return int(t // 86400 % 7), int(round((t % 86400) * 1000))


def legacy_frames(system, tow_ms, glo_time, obs, channels, epoch_index, station):
    glo = system == 'R'
    sats = []
    for (sys_, prn), signals in sorted(obs.items()):
        if sys_ != system or prn > 63:
            continue
        l1 = next((t for t in ((8, 9) if glo else (0, 1)) if 'C' in signals.get(t, {})), None)
        if l1 is None or (glo and prn not in channels):
            continue
        sats.append((prn, signals, l1))
    out = []
    for number in ((1009, 1010, 1011, 1012) if glo else (1001, 1002, 1003, 1004)):
        extended = number % 2 == 0
        l2 = (number - 1) % 4 >= 2
        for start in range(0, len(sats), 31):
            group = sats[start:start + 31]
            f = Frame()
            f.put('MESSAGE_NUMBER', 12, number)
            f.put('REFERENCE_STATION_ID', 12, station)
            f.put('EPOCH_TIME', 27 if glo else 30, glo_time[1] if glo else tow_ms)
            f.put('SYNC_FLAG', 1, 1 if start + 31 < len(sats) else 0)
            f.put('NR_OF_SATELLITES', 5, len(group))
            f.put('SMOOTHING_INDICATOR', 1, 0)
            f.put('SMOOTHING_INTERVAL', 3, 0)
            for k, (prn, signals, l1) in enumerate(group):
                e = 'SAT[%d].' % k
                channel = channels.get(prn, 0)
                modulus = GLO_AMBIGUITY if glo else GPS_AMBIGUITY
                p1 = signals[l1]['C']
                ambiguity = int(p1 // modulus)
                pr = int(round((p1 - ambiguity * modulus) / 0.02))
                d = pr * 0.02 + ambiguity * modulus
                f.put(e + 'REFSIG_BASIC.SATELLITE_ID', 6, prn)
                f.put(e + 'REFSIG_BASIC.CODE_INDICATOR', 1, 0 if l1 in (0, 8) else 1)
                if glo:
                    f.put(e + 'REFSIG_BASIC.FREQUENCY_NUMBER', 5, channel + 7)
                f.put(e + 'REFSIG_BASIC.PSEUDORANGE', 25 if glo else 24, pr)
                f.put(e + 'REFSIG_BASIC.PHASERANGE_MIN_PSEUDORANGE', 20,
                      phase_minus(f, system + '%02d' % prn, signals, l1, channel, d))
                f.put(e + 'REFSIG_BASIC.LOCK_TIME_INDICATOR', 7, epoch_index % 128)
                if extended:
                    f.put(e + 'REFSIG_EXTENDED.MODULUS_AMBIGUITY', 7 if glo else 8, ambiguity)
                    f.put(e + 'REFSIG_EXTENDED.CNR', 8, cnr(signals[l1], 0.25, 255))
                if l2:
                    candidates = (11, 10) if glo else (3, 2)
                    code_type = next((t for t in candidates if 'C' in signals.get(t, {})), None)
                    phase_type = next((t for t in candidates if 'L' in signals.get(t, {})), None)
                    f.put(e + 'DELTASIG_BASIC.CODE_INDICATOR', 2, 1 if code_type == candidates[1] else 0)
                    diff = -8192
                    if code_type is not None:
                        diff = fit(int(round((signals[code_type]['C'] - d) / 0.02)), 14)
                    f.put(e + 'DELTASIG_BASIC.PSEUDORANGE_MIN_PSEUDORANGE', 14, diff)
                    f.put(e + 'DELTASIG_BASIC.PHASERANGE_MIN_PSEUDORANGE', 20,
                          phase_minus(f, system + '%02d' % prn, signals, phase_type, channel, d))
                    f.put(e + 'DELTASIG_BASIC.LOCK_TIME_INDICATOR', 7, (epoch_index + 1) % 128)
                    if extended:
                        strength = signals.get(code_type if code_type is not None else phase_type, {})
                        f.put(e + 'DELTASIG_EXTENDED.CNR', 8, cnr(strength, 0.25, 255))
            out.append(f)
    return out


def phase_minus(f, name, signals, signal, channel, d):
    """Phase range minus pseudorange in 0.0005 m, whole cycles taken out (-524288 when absent)."""
    if signal is None or 'L' not in signals.get(signal, {}):
        return -524288
    lam = wavelength(signal, channel)
    cycles = signals[signal]['L']
    k = phase_cycles(cycles, lam, d)
    if k:
        f.notes.append('# CYCLES %s %d %d' % (name, signal, k))
    return fit(int(round(((cycles - k) * lam - d) / 0.0005)), 20)


def cnr(cell, unit, top):
    s = cell.get('S')
    return 0 if s is None else max(0, min(top, int(round(s / unit))))


def msm_frames(system, tow_ms, glo_time, obs, channels, epoch_index, station):
    glo = system == 'R'
    first = MSM_FIRST[system]
    offset = {'S': 19}.get(system, 0)  # RINEX S20 is SBAS PRN 120, MSM satellite 1
    sats = []
    for (sys_, prn), signals in sorted(obs.items()):
        ident = prn - offset
        if sys_ != system or not 1 <= ident <= 64 or (glo and prn not in channels):
            continue
        cells = {MSM_SIGNAL[t]: t for t in sorted(signals)
                 if MSM_SIGNAL.get(t) and ('C' in signals[t] or 'L' in signals[t])}
        if cells:
            sats.append((ident, prn, signals, cells))
    # Groups of satellites whose cell mask holds at most 64 bits.
    groups = []
    for sat in sats:
        if groups:
            ids = set().union(*(s[3] for s in groups[-1] + [sat]))
            if (len(groups[-1]) + 1) * len(ids) <= 64:
                groups[-1].append(sat)
                continue
        groups.append([sat])
    out = []
    for subtype in range(1, 8):
        number = first + subtype - 1
        for g, group in enumerate(groups):
            ids = sorted(set().union(*(s[3] for s in group)))
            f = Frame()
            f.put('MESSAGE_NUMBER', 12, number)
            f.put('REFERENCE_STATION_ID', 12, station)
            if glo:
                f.put('DAY_OF_WEEK', 3, glo_time[0])
            epoch = glo_time[1] if glo else (tow_ms - 14000) % 604800000 if system == 'C' else tow_ms
            f.put('EPOCH_TIME', 27 if glo else 30, epoch)
            f.put('MULTIPLE_MESSAGE_FLAG', 1, 1 if g + 1 < len(groups) else 0)
            f.put('IODS', 3, epoch_index % 8)
            f.put('RESERVED1', 7, 0)
            f.put('CLOCK_STEERING_INDICATOR', 2, 0)
            f.put('EXTERNAL_CLOCK_INDICATOR', 2, 0)
            f.put('SMOOTHING_INDICATOR', 1, 0)
            f.put('SMOOTHING_INTERVAL', 3, 0)
            mask = sum(1 << (64 - s[0]) for s in group)
            f.put('SATELLITE_MASK.HIGH', 32, mask >> 32)
            f.put('SATELLITE_MASK.LOW', 32, mask & 0xFFFFFFFF)
            f.put('SIGNAL_MASK', 32, sum(1 << (32 - i) for i in ids))
            cell_list = []
            bit = 0
            for ident, prn, signals, cells in group:
                for i in ids:
                    present = i in cells
                    f.put('CELL_MASK[%d]' % bit, 1, 1 if present else 0)
                    bit += 1
                    if present:
                        cell_list.append((ident, prn, cells[i]))
            rough = {}
            for k, (ident, prn, signals, cells) in enumerate(group):
                channel = channels.get(prn, 0)
                ref = next((signals[t]['C'] for t in cells.values() if 'C' in signals[t]), None)
                if ref is None:
                    t = next(iter(cells.values()))
                    ref = signals[t]['L'] * wavelength(t, channel)
                ms = ref / C * 1000.0
                integer = int(math.floor(ms))
                mod = int(round((ms - integer) * 1024))
                if mod == 1024:
                    integer, mod = integer + 1, 0
                doppler = next(((t, signals[t]['D']) for t in cells.values() if 'D' in signals[t]), None)
                rate = -8192 if doppler is None else fit(int(round(-doppler[1] * wavelength(doppler[0], channel))), 14)
                rough[prn] = (integer + mod / 1024.0, rate)
                group[k] = (ident, prn, signals, cells, integer, mod, rate, channel)
            def each(name, width, values):
                for k, v in enumerate(values):
                    f.put('%s[%d]' % (name, k), width, v)
            if subtype >= 4:
                each('SATELLITE_ROUGH_RANGE_INTEGER_MS', 8, [min(s[4], 255) for s in group])
            if subtype in (5, 7):
                each('GLONASS_SATELLITE_FREQUENCY_CHANNEL_NUMBER' if glo else 'EXTENDED_SATELLITE_INFORMATION', 4,
                     [s[7] + 7 if glo else 0 for s in group])
            each('SATELLITE_ROUGH_RANGE_MOD_1MS', 10, [s[5] for s in group])
            if subtype in (5, 7):
                each('SATELLITE_ROUGH_PHASERANGERATE', 14, [s[6] for s in group])
            fine = []
            for ident, prn, t in cell_list:
                signals = obs[(system, prn)]
                cell = signals[t]
                channel = channels.get(prn, 0)
                lam = wavelength(t, channel)
                r_ms, r_rate = rough[prn]
                pr = None if 'C' not in cell else cell['C'] / C * 1000.0 - r_ms
                ph = None
                if 'L' in cell:
                    k = phase_cycles(cell['L'], lam, r_ms * C / 1000.0)
                    if k and subtype >= 2:
                        f.notes.append('# CYCLES %s%02d %d %d' % (system, prn, t, k))
                    ph = (cell['L'] - k) * lam / C * 1000.0 - r_ms
                rate = None
                if 'D' in cell and r_rate != -8192:
                    rate = -cell['D'] * lam - r_rate
                fine.append((pr, ph, rate, cell))
            def scaled(x, unit, width):
                return -(1 << (width - 1)) if x is None else fit(int(round(x / unit)), width)
            if subtype in (1, 3, 4, 5):
                each('FINE_PSEUDORANGE', 15, [scaled(x[0], 2.0 ** -24, 15) for x in fine])
            if subtype in (2, 3, 4, 5):
                each('FINE_PHASERANGE', 22, [scaled(x[1], 2.0 ** -29, 22) for x in fine])
                each('PHASERANGE_LOCK_TIME_INDICATOR', 4, [epoch_index % 16 for _ in fine])
            if subtype in (6, 7):
                each('FINE_PSEUDORANGE_EXTENDED_RESOLUTION', 20, [scaled(x[0], 2.0 ** -29, 20) for x in fine])
                each('FINE_PHASERANGE_EXTENDED_RESOLUTION', 24, [scaled(x[1], 2.0 ** -31, 24) for x in fine])
                each('PHASERANGE_LOCK_TIME_INDICATOR_EXTENDED_RESOLUTION', 10,
                     [(37 * epoch_index) % 1024 for _ in fine])
            if subtype >= 2:
                each('HALFCYCLE_AMBIGUITY_INDICATOR', 1, [1 if x[3].get('lli', 0) & 2 else 0 for x in fine])
            if subtype in (4, 5):
                each('CNR', 6, [cnr(x[3], 1.0, 63) for x in fine])
            if subtype in (6, 7):
                each('CNR_EXTENDED_RESOLUTION', 10, [cnr(x[3], 0.0625, 1023) for x in fine])
            if subtype in (5, 7):
                each('FINE_PHASERANGERATE', 15, [scaled(x[2], 0.0001, 15) for x in fine])
            for k in range(len(group)):
                group[k] = group[k][:4]
            out.append(f)
    return out


def synthetic_epoch():
    """BeiDou C01, C06, C23 and QZSS J01, J07: made-up ranges, phases, Dopplers and strengths."""
    obs = {}
    for n, (system, prn) in enumerate((('C', 1), ('C', 6), ('C', 23), ('J', 1), ('J', 7))):
        signals = (28, 30, 29) if system == 'C' else (6, 7, 26)
        for m, t in enumerate(signals):
            if n == 2 and m == 1:
                continue
            p = 21000000.0 + 1234567.891 * n + 3.25 * m
            lam = wavelength(t, 0)
            add(obs, (system, prn), t, 'C', p, 0)
            add(obs, (system, prn), t, 'L', p / lam + 1000.0 * (n + 1) + 0.125 * m, 2 if m == 2 else 0)
            add(obs, (system, prn), t, 'D', -1200.5 + 333.0 * n - 10.0 * m, 0)
            add(obs, (system, prn), t, 'S', 35.0 + 2.5 * n + m, 0)
    return obs


def station_frames(text, leap, station):
    """1013, 1005, 1006, 1007, 1008 and 1033 from the RINEX header lines."""
    lines = {}
    for line in text.splitlines():
        label = line[60:].strip()
        if label == 'END OF HEADER':
            break
        lines.setdefault(label, line)
    xyz = [float(v) for v in lines['APPROX POSITION XYZ'][:42].split()]
    height = float(lines['ANTENNA: DELTA H/E/N'][:14])
    antenna = lines['ANT # / TYPE'][20:40].rstrip()
    antenna_number = lines['ANT # / TYPE'][:20].rstrip()
    receiver = lines['REC # / TYPE / VERS']
    frames = []

    f = Frame()
    f.put('MESSAGE_NUMBER', 12, 1013)
    f.put('REFERENCE_STATION_ID', 12, station)
    f.put('MJD_NUMBER', 16, 58145)
    f.put('SECONDS_OF_DAY', 17, 0)
    f.put('NO_OF_ANNOUNCEMENTS', 5, 0)
    f.put('LEAP_SECONDS', 8, leap)
    frames.append(f)
    for number in (1005, 1006):
        f = Frame()
        f.put('MESSAGE_NUMBER', 12, number)
        f.put('REFERENCE_STATION_ID', 12, station)
        f.put('ITRF_REALIZATION_YEAR', 6, 0)
        f.put('GPS_INDICATOR', 1, 1)
        f.put('GLONASS_INDICATOR', 1, 1)
        f.put('GALILEO_INDICATOR', 1, 1)
        f.put('REFERENCE_STATION_INDICATOR', 1, 0)
        f.put('ECEF_X', 38, int(round(xyz[0] / 0.0001)))
        f.put('SINGLE_RECEIVER_OSCILLATOR_INDICATOR', 1, 0)
        f.put('RESERVED1', 1, 0)
        f.put('ECEF_Y', 38, int(round(xyz[1] / 0.0001)))
        f.put('QUARTER_CYCLE_INDICATOR', 2, 0)
        f.put('ECEF_Z', 38, int(round(xyz[2] / 0.0001)))
        if number == 1006:
            f.put('HEIGHT', 16, int(round(height / 0.0001)))
        frames.append(f)

    def put_text(f, count_name, name, text):
        f.put(count_name, 8, len(text))
        for k, ch in enumerate(text):
            f.put('%s[%d]' % (name, k), 8, ord(ch))

    for number in (1007, 1008, 1033):
        f = Frame()
        f.put('MESSAGE_NUMBER', 12, number)
        f.put('REFERENCE_STATION_ID', 12, station)
        put_text(f, 'N', 'ANTENNA_DESCRIPTOR', antenna)
        f.put('ANTENNA_SETUP_ID', 8, 0)
        if number != 1007:
            put_text(f, 'M', 'ANTENNA_SERIAL_NUMBER', antenna_number)
        if number == 1033:
            put_text(f, 'I', 'RECEIVER_DESCRIPTOR', receiver[20:40].rstrip())
            put_text(f, 'J', 'RECEIVER_FIRMWARE_VERSION', receiver[40:60].rstrip())
            put_text(f, 'K', 'RECEIVER_SERIAL_NUMBER', receiver[:20].rstrip())
        frames.append(f)
    return frames


def chain(frames):
    """Multiple-message flag on every frame but the last."""
    for k, f in enumerate(frames):
        for n, (name, width, _) in enumerate(f.fields):
            if name in ('SYNC_FLAG', 'MULTIPLE_MESSAGE_FLAG'):
                f.fields[n] = (name, width, 1 if k + 1 < len(frames) else 0)


def print_frames(frames):
    for f in frames:
        data, values = f.finish()
        print('FRAME=' + data.hex())
        for name, number in values:
            print('%s=%d' % (name, number))
        for note in f.notes:
            print(note)
        print('--')


def print_observations(t, obs):
    print('# EPOCH %.3f' % t)
    for (system, prn), signals in sorted(obs.items()):
        for signal, cell in sorted(signals.items()):
            values = ' '.join(repr(cell.get(k, float('nan'))) for k in 'CLS')
            print('# OBS %s%02d %d %s %d' % (system, prn, signal, values, cell.get('lli', 0)))


def main(argv):
    args = list(argv)
    epochs_wanted = 2
    nav = None
    synthetic = False
    start = 0.0
    path = None
    station = False
    only = None
    observations = False
    while args:
        a = args.pop(0)
        if a == '--epochs':
            epochs_wanted = int(args.pop(0))
        elif a == '--nav':
            nav = args.pop(0)
        elif a == '--start':
            hms = [float(x) for x in args.pop(0).split(':')]
            start = hms[0] * 3600 + hms[1] * 60 + hms[2]
        elif a == '--synthetic':
            synthetic = True
        elif a == '--station':
            station = True
        elif a == '--only':
            only = [int(x) for x in args.pop(0).split(',')]
        elif a == '--observations':
            observations = True
        else:
            path = a
    if synthetic:
        header = {'channels': {}, 'leap': 18}
        epochs = [(gps_seconds(2018, 7, 29, 0, 0, 15.0), synthetic_epoch())]
    else:
        text = open_text(path)
        header, epochs = read_rinex(text, epochs_wanted, start)
        if station:
            leap = header['leap'] if header['leap'] is not None else 18
            print_frames(station_frames(text, leap, 2003))
    channels = dict(header['channels'])
    if nav:
        channels.update(glonass_channels(nav))
    if observations:
        for slot, channel in sorted(channels.items()):
            print('# CHANNEL R%02d %d' % (slot, channel))
    for index, (t, obs) in enumerate(epochs):
        for system, prn in obs:
            if system == 'R':
                channels.setdefault(prn, 0)
        tow_ms = int(round(t % 604800 * 1000))
        leap = header['leap'] if header['leap'] is not None else 18
        glo = glonass_time(t, leap)
        frames = []
        systems = {s for s, _ in obs}
        for system in ('G', 'R'):
            if system in systems:
                frames += legacy_frames(system, tow_ms, glo, obs, channels, index, 2003)
        for system in ('G', 'R', 'E', 'S', 'J', 'C'):
            if system in systems:
                frames += msm_frames(system, tow_ms, glo, obs, channels, index, 2003)
        if only is not None:
            frames = [f for f in frames if f.fields[0][2] in only]
            chain(frames)
        if observations:
            print_observations(t, obs)
        print_frames(frames)


if __name__ == '__main__':
    main(sys.argv[1:])
