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


MESSAGES = {
    1005: arp, 1006: arp,
    1007: descriptors, 1008: descriptors, 1033: descriptors,
    1013: system_parameters,
    1029: text,
    1230: glonass_biases,
}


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
