#!/usr/bin/env python3
"""Packs the epochs of a RINEX 2 observation file into CMR observables frames.

Written from the published CMR layout: the standard frame (STX 0x02,
STATUS, TYPE 0x93, LENGTH of the body, body, CHECKSUM, ETX 0x03), whose
observables body is a 48-bit header (version 3, station 5, message type 3,
number of satellites 5, epoch time 18 (ms, modulo 240 s), clock bias
validity 2, clock offset 12 (0.5 us)) and per satellite 64 bits (PRN 5,
P-code flag 1, L1 phase valid 1, L2 follows 1, pseudorange 24 (1/8 L1
cycle, modulo one light-millisecond), carrier minus code 20 (1/256 cycle),
SNR 4, cycle slips 8) and, with L2, 56 bits (code available 1, P-code or
cross-correlation 1, code valid 1, phase valid 1, phase full 1, reserved 3,
L2 minus L1 range 16 (cm), L2 carrier minus L1 code 20 (1/256 cycle), L2
SNR 4, L2 cycle slips 8). CHECKSUM is the fixed byte 0xA5, as in
tests/corrections/cmr_writer.h (nothing reads it).

The store takes phase = pseudorange - carrier field / 256 (L1) and
phase = L1 pseudorange / L2 wavelength - L2 carrier field / 256 (L2), and
turns SNR into 2 x SNR + 28 dB-Hz (L1) and 4 x L2 SNR dB-Hz (L2); the
encoder packs the inverse. A phase keeps the whole cycles k it was moved by
until its carrier field would no longer fit.

GPS satellites go into message type 0 (L1 from C1, else P1 with the P-code
flag; L2 from P2 and L2 with phase full), GLONASS ones into type 3 with
the epoch time of GLONASS (GPS time - leap seconds) and L2 as P code.

Usage: cmr_encode_rinex.py OBS [--nav GLONASS_NAV] [--epochs N]
Output: "POSITION x y z h" (header, m), "CHANNEL slot channel" per GLONASS
satellite, then per epoch "EPOCH gps_seconds", and per frame FRAME=<hex>
followed by one line per signal slot packed:
  SIG svid signal_type code_m phase_cycles k snr_field slips
(the file's code and phase, nan when absent; k the whole cycles taken out;
the SNR and slip fields packed) and "--".
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rtcm3_encode_rinex as rtcm3  # noqa: E402
from rtcm3_encode_rinex import glonass_channels, open_text, wavelength  # noqa: E402

LIGHT_MS = 299792.458
CHECKSUM = 0xA5
GPS_L1, GPS_L1P, GPS_L2P = 0, 1, 2
GLO_L1, GLO_L1P, GLO_L2P = 8, 9, 10
CARRIER_LIMIT = (1 << 19) - 1


def nearest(x):
    return int(math.floor(x + 0.5))


def read_rinex2(path, max_epochs):
    """Header position (X, Y, Z, antenna height), leap seconds and epochs
    [(gps seconds, {(system, prn): {code: (value, lli)}})]."""
    position = []
    for line in open_text(path).splitlines():
        label = line[60:].strip()
        if label == 'APPROX POSITION XYZ':
            position = [float(x) for x in line[:60].split()] + position
        elif label == 'ANTENNA: DELTA H/E/N':
            position.append(float(line[:14]))
        elif label == 'END OF HEADER':
            break
    # The RINEX reader of the RTCM 3 encoder, keyed by observation code.
    rtcm3.rinex2_type = lambda system, code: code
    header, epochs = rtcm3.read_rinex(open_text(path), max_epochs)
    out = []
    for t, obs in epochs:
        cells = {}
        for satellite, codes in obs.items():
            cells[satellite] = {code: (kinds[code[0] if code[0] != 'P' else 'C'], kinds.get('lli', 0))
                                for code, kinds in codes.items()}
        out.append((t, cells))
    return position, (header['leap'] if header['leap'] is not None else 18), out


class Frame:
    def __init__(self):
        self.fields = []
        self.notes = []

    def put(self, width, number):
        if number < 0:
            number += 1 << width
        assert 0 <= number < (1 << width), (width, number)
        self.fields.append((width, number))

    def finish(self):
        body = ''.join(format(v, '0%db' % w) for w, v in self.fields)
        assert len(body) % 8 == 0
        data = bytes([0x02, 0x00, 0x93, len(body) // 8 & 0xFF])
        data += int(body, 2).to_bytes(len(body) // 8, 'big')
        return data + bytes([CHECKSUM, 0x03])


class Encoder:
    def __init__(self, channels):
        self.channels = channels
        self.cycles = {}  # (satellite, signal) -> whole cycles taken out
        self.slips = {}   # (satellite, signal) -> cycle slip count

    def carrier(self, key, phase, reference_cycles):
        """Carrier field (1/256 cycle) of reference - (phase - k), and k."""
        k = self.cycles.get(key)
        if k is None or abs(reference_cycles - (phase - k)) * 256 > CARRIER_LIMIT:
            k = nearest(phase - reference_cycles)
            self.cycles[key] = k
        return nearest(256 * (reference_cycles - (phase - k))), k

    def slip(self, key, lli):
        self.slips[key] = (self.slips.get(key, 0) + (lli & 1)) & 0xFF
        return self.slips[key]

    def satellite(self, f, system, prn, cell):
        glo = system == 'R'
        channel = self.channels.get(prn, 0)
        code_name = 'C1' if 'C1' in cell else 'P1' if 'P1' in cell else None
        if code_name is None:
            return False
        svid = prn + 37 if glo else prn
        l1_type = (GLO_L1 if code_name == 'C1' else GLO_L1P) if glo else (GPS_L1 if code_name == 'C1' else GPS_L1P)
        lam1 = wavelength(l1_type, channel)
        code = cell[code_name][0]
        whole_ms = math.floor(code / LIGHT_MS)
        pr_field = nearest(8 * (code - whole_ms * LIGHT_MS) / lam1)
        pr_cycles = pr_field / 8
        pr_m = pr_cycles * lam1
        has_l1 = 'L1' in cell
        carrier, k1 = (0, 0)
        if has_l1:
            carrier, k1 = self.carrier((svid, l1_type), cell['L1'][0], pr_cycles)
        s1 = cell.get('S1', (None, 0))[0]
        snr = 0 if s1 is None else min(15, max(1, nearest((s1 - 28) / 2)))
        slips = self.slip((svid, l1_type), cell['L1'][1] if has_l1 else 0)
        has_l2 = 'P2' in cell or 'L2' in cell
        f.put(5, prn & 31)
        f.put(1, 0 if code_name == 'C1' else 1)
        f.put(1, 1 if has_l1 else 0)
        f.put(1, 1 if has_l2 else 0)
        f.put(24, pr_field)
        f.put(20, carrier)
        f.put(4, snr)
        f.put(8, slips)
        f.notes.append('SIG %d %d %r %r %d %d %d' % (svid, l1_type, code, cell['L1'][0] if has_l1 else math.nan,
                                                    k1, snr, slips))
        if not has_l2:
            return True
        l2_type = GLO_L2P if glo else GPS_L2P
        lam2 = wavelength(l2_type, channel)
        # L2 range relative to the L1 range as packed (whole milliseconds restored).
        diff = None if 'P2' not in cell else nearest((cell['P2'][0] - (whole_ms * LIGHT_MS + pr_m)) / 0.01)
        code_valid = diff is not None and -32768 <= diff < 32768
        has_l2_phase = 'L2' in cell
        carrier2, k2 = (0, 0)
        if has_l2_phase:
            carrier2, k2 = self.carrier((svid, l2_type), cell['L2'][0], pr_m / lam2)
        s2 = cell.get('S2', (None, 0))[0]
        snr2 = 0 if s2 is None else min(15, max(0, nearest(s2 / 4)))
        slips2 = self.slip((svid, l2_type), cell['L2'][1] if has_l2_phase else 0)
        f.put(1, 1 if 'P2' in cell else 0)
        f.put(1, 0)
        f.put(1, 1 if code_valid else 0)
        f.put(1, 1 if has_l2_phase else 0)
        f.put(1, 1)
        f.put(3, 0)
        f.put(16, diff if code_valid else 0)
        f.put(20, carrier2)
        f.put(4, snr2)
        f.put(8, slips2)
        f.notes.append('SIG %d %d %r %r %d %d %d' % (svid, l2_type, cell['P2'][0] if code_valid else math.nan,
                                                    cell['L2'][0] if has_l2_phase else math.nan, k2, snr2, slips2))
        return True

    def frames(self, system, epoch_ms, obs, station):
        sats = [(prn, cell) for (s, prn), cell in sorted(obs.items()) if s == system]
        if system == 'R':
            sats = [(prn, cell) for prn, cell in sats if prn in self.channels and 1 <= prn <= 30]
        out = []
        for start in range(0, len(sats), 31):
            body = Frame()
            packed = 0
            for prn, cell in sats[start:start + 31]:
                packed += 1 if self.satellite(body, system, prn, cell) else 0
            if packed == 0:
                continue
            f = Frame()
            f.put(3, 3)
            f.put(5, station)
            f.put(3, 3 if system == 'R' else 0)
            f.put(5, packed)
            f.put(18, epoch_ms % 240000)
            f.put(2, 3)
            f.put(12, 0)
            f.fields += body.fields
            f.notes = body.notes
            out.append(f)
        return out


def main(argv):
    args = list(argv)
    path, nav, epochs_wanted = None, None, 1000
    while args:
        a = args.pop(0)
        if a == '--nav':
            nav = args.pop(0)
        elif a == '--epochs':
            epochs_wanted = int(args.pop(0))
        else:
            path = a
    position, leap, epochs = read_rinex2(path, epochs_wanted)
    channels = glonass_channels(nav) if nav else {}
    print('POSITION %r %r %r %r' % tuple(position))
    glonass = sorted({prn for _, obs in epochs for s, prn in obs if s == 'R' and prn in channels})
    for prn in glonass:
        print('CHANNEL %d %d' % (prn, channels[prn]))
    encoder = Encoder(channels)
    for t, obs in epochs:
        print('EPOCH %r' % t)
        tow_ms = nearest(t % 604800 * 1000)
        for system, epoch_ms in (('G', tow_ms), ('R', tow_ms - leap * 1000)):
            for f in encoder.frames(system, epoch_ms, obs, 5):
                print('FRAME=' + f.finish().hex())
                for note in f.notes:
                    print(note)
                print('--')


if __name__ == '__main__':
    main(sys.argv[1:])
