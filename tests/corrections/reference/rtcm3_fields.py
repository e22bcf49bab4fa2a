#!/usr/bin/env python3
"""Reads RTCM 3 frames back to their raw integer fields.

Written from RTCM 10403.3: the transport frame of section 4 (preamble 0xD3,
6 reserved bits, 10-bit message length, message, zero padding to a byte
boundary, 24-bit CRC-24Q) and the messages of section 3.5 with the data
fields of section 3.4 (DFnnn: width, signedness):
  1005, 1006  stationary antenna reference point
  1007, 1008  antenna descriptor, serial number
  1013        system parameters
  1029        Unicode text string
  1033        receiver and antenna descriptors
  1230        GLONASS L1 and L2 code-phase biases
  1001-1004   GPS L1 and L1/L2 RTK observables (DF004-DF020)
  1009-1012   GLONASS L1 and L1/L2 RTK observables (DF034-DF050)
  1071-1127   MSM1-MSM7 of GPS, GLONASS, Galileo, SBAS, QZSS, BeiDou
              (section 3.5.12, DF393-DF420)

Names of the observation messages: satellite entries SAT[i].<part>.NAME
(part REFSIG_BASIC, REFSIG_EXTENDED, DELTASIG_BASIC, DELTASIG_EXTENDED); MSM
arrays NAME[i] by satellite or cell index, the satellite mask as
SATELLITE_MASK.HIGH and .LOW (its first and last 32 bits).

Input lines (the file named as the argument, else standard input): one
frame per line in hex, preamble to CRC. Output per frame: one line
"NAME=value" per field in wire order (array entries NAME[i], entries of
1013 ANNOUNCEMENTS[i].NAME, the CRC bytes CRC[0..2]), then BITS=<bits up
to the end of the CRC> and CRC24Q=<the CRC-24Q of the preamble through the
padding, computed with python3-crcmod>, then a line "--". A message of
another type prints the transport fields only.
"""
import sys

import crcmod

# CRC-24Q: generator 0x1864CFB, initial value 0, no reflection, no final XOR.
CRC24Q = crcmod.mkCrcFun(0x1864CFB, initCrc=0, rev=False, xorOut=0)


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0
        self.out = []

    def bits(self, n):
        value = 0
        for _ in range(n):
            byte = self.data[self.pos // 8]
            value = (value << 1) | ((byte >> (7 - self.pos % 8)) & 1)
            self.pos += 1
        return value

    def u(self, name, n):
        value = self.bits(n)
        self.out.append((name, value))
        return value

    def s(self, name, n):
        value = self.bits(n)
        if value >> (n - 1):
            value -= 1 << n
        self.out.append((name, value))
        return value

    def chars(self, counter, name):
        for i in range(self.u(counter, 8)):
            self.u('%s[%d]' % (name, i), 8)


def arp(r, number):
    r.u('ITRF_REALIZATION_YEAR', 6)           # DF021
    r.u('GPS_INDICATOR', 1)                   # DF022
    r.u('GLONASS_INDICATOR', 1)               # DF023
    r.u('GALILEO_INDICATOR', 1)               # DF024
    r.u('REFERENCE_STATION_INDICATOR', 1)     # DF141
    r.s('ECEF_X', 38)                         # DF025
    r.u('SINGLE_RECEIVER_OSCILLATOR_INDICATOR', 1)  # DF142
    r.u('RESERVED1', 1)
    r.s('ECEF_Y', 38)                         # DF026
    r.u('QUARTER_CYCLE_INDICATOR', 2)         # DF364
    r.s('ECEF_Z', 38)                         # DF027
    if number == 1006:
        r.u('HEIGHT', 16)                     # DF028


def descriptors(r, number):
    r.chars('N', 'ANTENNA_DESCRIPTOR')        # DF029, DF030
    r.u('ANTENNA_SETUP_ID', 8)                # DF031
    if number in (1008, 1033):
        r.chars('M', 'ANTENNA_SERIAL_NUMBER')     # DF032, DF033
    if number == 1033:
        r.chars('I', 'RECEIVER_DESCRIPTOR')       # DF227, DF228
        r.chars('J', 'RECEIVER_FIRMWARE_VERSION')  # DF229, DF230
        r.chars('K', 'RECEIVER_SERIAL_NUMBER')    # DF231, DF232


def system_parameters(r, number):
    r.u('MJD_NUMBER', 16)                     # DF051
    r.u('SECONDS_OF_DAY', 17)                 # DF052
    count = r.u('NO_OF_ANNOUNCEMENTS', 5)     # DF053
    r.u('LEAP_SECONDS', 8)                    # DF054
    for i in range(count):
        r.u('ANNOUNCEMENTS[%d].MESSAGE_ID' % i, 12)             # DF055
        r.u('ANNOUNCEMENTS[%d].SYNC_FLAG' % i, 1)               # DF056
        r.u('ANNOUNCEMENTS[%d].TRANSMISSION_INTERVAL' % i, 16)  # DF057


def text(r, number):
    r.u('MJD_NUMBER', 16)                     # DF051
    r.u('SECONDS_OF_DAY', 17)                 # DF052
    r.u('NUMBER_OF_CHARACTERS_TO_FOLLOW', 7)  # DF138
    for i in range(r.u('NUMBER_OF_UTF_8_CODE_UNITS', 8)):  # DF139
        r.u('UTF_8_CHARACTER_CODE_UNITS[%d]' % i, 8)      # DF140


def glonass_biases(r, number):
    r.u('GLONASS_CODE_PHASE_BIAS_INDICATOR', 1)  # DF421
    r.u('RESERVED1', 3)
    mask = r.u('GLONASS_FDMA_SIGNALS_MASK', 4)   # DF422
    for bit, name in ((8, 'GLONASS_L1_C_A_CODE_PHASE_BIAS'),   # DF423
                      (4, 'GLONASS_L1_P_CODE_PHASE_BIAS'),     # DF424
                      (2, 'GLONASS_L2_C_A_CODE_PHASE_BIAS'),   # DF425
                      (1, 'GLONASS_L2_P_CODE_PHASE_BIAS')):    # DF426
        if mask & bit:
            r.s(name, 16)


def legacy_observations(r, number):
    glonass = number >= 1009
    extended = number % 2 == 0                 # 1002, 1004, 1010, 1012
    l2 = (number - 1) % 4 >= 2                 # 1003, 1004, 1011, 1012
    r.u('EPOCH_TIME', 27 if glonass else 30)   # DF034 / DF004
    r.u('SYNC_FLAG', 1)                        # DF005
    count = r.u('NR_OF_SATELLITES', 5)         # DF035 / DF006
    r.u('SMOOTHING_INDICATOR', 1)              # DF036 / DF007
    r.u('SMOOTHING_INTERVAL', 3)               # DF037 / DF008
    for i in range(count):
        e = 'SAT[%d].' % i
        r.u(e + 'REFSIG_BASIC.SATELLITE_ID', 6)                     # DF038 / DF009
        r.u(e + 'REFSIG_BASIC.CODE_INDICATOR', 1)                   # DF039 / DF010
        if glonass:
            r.u(e + 'REFSIG_BASIC.FREQUENCY_NUMBER', 5)             # DF040
        r.u(e + 'REFSIG_BASIC.PSEUDORANGE', 25 if glonass else 24)  # DF041 / DF011
        r.s(e + 'REFSIG_BASIC.PHASERANGE_MIN_PSEUDORANGE', 20)      # DF042 / DF012
        r.u(e + 'REFSIG_BASIC.LOCK_TIME_INDICATOR', 7)              # DF043 / DF013
        if extended:
            r.u(e + 'REFSIG_EXTENDED.MODULUS_AMBIGUITY', 7 if glonass else 8)  # DF044 / DF014
            r.u(e + 'REFSIG_EXTENDED.CNR', 8)                       # DF045 / DF015
        if l2:
            r.u(e + 'DELTASIG_BASIC.CODE_INDICATOR', 2)             # DF046 / DF016
            r.s(e + 'DELTASIG_BASIC.PSEUDORANGE_MIN_PSEUDORANGE', 14)  # DF047 / DF017
            r.s(e + 'DELTASIG_BASIC.PHASERANGE_MIN_PSEUDORANGE', 20)   # DF048 / DF018
            r.u(e + 'DELTASIG_BASIC.LOCK_TIME_INDICATOR', 7)        # DF049 / DF019
            if extended:
                r.u(e + 'DELTASIG_EXTENDED.CNR', 8)                 # DF050 / DF020


def msm(r, number):
    subtype = number % 10
    glonass = 1081 <= number <= 1087
    if glonass:
        r.u('DAY_OF_WEEK', 3)                  # DF416
    r.u('EPOCH_TIME', 27 if glonass else 30)   # DF034 / GNSS epoch time
    r.u('MULTIPLE_MESSAGE_FLAG', 1)            # DF393
    r.u('IODS', 3)                             # DF409
    r.u('RESERVED1', 7)
    r.u('CLOCK_STEERING_INDICATOR', 2)         # DF411
    r.u('EXTERNAL_CLOCK_INDICATOR', 2)         # DF412
    r.u('SMOOTHING_INDICATOR', 1)              # DF417
    r.u('SMOOTHING_INTERVAL', 3)               # DF418
    satellites = bin((r.u('SATELLITE_MASK.HIGH', 32) << 32) | r.u('SATELLITE_MASK.LOW', 32)).count('1')  # DF394
    signals = bin(r.u('SIGNAL_MASK', 32)).count('1')  # DF395
    cells = sum(r.u('CELL_MASK[%d]' % i, 1) for i in range(satellites * signals))  # DF396

    def each(name, n, width, signed=False):
        for i in range(n):
            (r.s if signed else r.u)('%s[%d]' % (name, i), width)

    if subtype >= 4:
        each('SATELLITE_ROUGH_RANGE_INTEGER_MS', satellites, 8)           # DF397
    if subtype in (5, 7):
        each('GLONASS_SATELLITE_FREQUENCY_CHANNEL_NUMBER' if glonass
             else 'EXTENDED_SATELLITE_INFORMATION', satellites, 4)       # DF419 / extended info
    each('SATELLITE_ROUGH_RANGE_MOD_1MS', satellites, 10)                 # DF398
    if subtype in (5, 7):
        each('SATELLITE_ROUGH_PHASERANGERATE', satellites, 14, True)     # DF399
    if subtype in (1, 3, 4, 5):
        each('FINE_PSEUDORANGE', cells, 15, True)                         # DF400
    if subtype in (2, 3, 4, 5):
        each('FINE_PHASERANGE', cells, 22, True)                          # DF401
        each('PHASERANGE_LOCK_TIME_INDICATOR', cells, 4)                  # DF402
    if subtype in (6, 7):
        each('FINE_PSEUDORANGE_EXTENDED_RESOLUTION', cells, 20, True)     # DF405
        each('FINE_PHASERANGE_EXTENDED_RESOLUTION', cells, 24, True)      # DF406
        each('PHASERANGE_LOCK_TIME_INDICATOR_EXTENDED_RESOLUTION', cells, 10)  # DF407
    if subtype >= 2:
        each('HALFCYCLE_AMBIGUITY_INDICATOR', cells, 1)                   # DF420
    if subtype in (4, 5):
        each('CNR', cells, 6)                                             # DF403
    if subtype in (6, 7):
        each('CNR_EXTENDED_RESOLUTION', cells, 10)                        # DF408
    if subtype in (5, 7):
        each('FINE_PHASERANGERATE', cells, 15, True)                      # DF404


MESSAGES = {
    1005: arp, 1006: arp,
    1007: descriptors, 1008: descriptors, 1033: descriptors,
    1013: system_parameters,
    1029: text,
    1230: glonass_biases,
}


MESSAGES.update({n: legacy_observations for n in (1001, 1002, 1003, 1004, 1009, 1010, 1011, 1012)})
MESSAGES.update({first + s: msm for first in (1071, 1081, 1091, 1101, 1111, 1121) for s in range(7)})


def read_frame(data):
    r = Reader(data)
    r.u('PREAMBLE', 8)
    r.u('RESERVED', 6)
    length = r.u('MESSAGE_LENGTH', 10)
    number = r.u('MESSAGE_NUMBER', 12)        # DF002
    body = MESSAGES.get(number)
    if body is not None:
        r.u('REFERENCE_STATION_ID', 12)       # DF003
        body(r, number)
        r.pos = (r.pos + 7) // 8 * 8
        for i in range(3):
            r.u('CRC[%d]' % i, 8)
        r.out.append(('BITS', r.pos))
    r.out.append(('CRC24Q', CRC24Q(bytes(data[:3 + length]))))
    return r.out


def main():
    source = open(sys.argv[1]) if len(sys.argv) > 1 else sys.stdin
    for line in source:
        line = line.strip()
        if not line:
            continue
        for name, value in read_frame(bytes.fromhex(line)):
            print('%s=%d' % (name, value))
        print('--')


if __name__ == '__main__':
    main()
