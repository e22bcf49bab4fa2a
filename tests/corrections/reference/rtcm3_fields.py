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
and, with no reference station id after the message number:
  1014        network auxiliary station data
  1015-1017, 1037-1039  GPS and GLONASS network correction differences
  1030, 1031  network RTK residuals
  1032        physical reference station position
  1019, 1020, 1042, 1044, 1045, 1046  GPS, GLONASS, BeiDou, QZSS and
              Galileo F/NAV and I/NAV ephemerides
  4089        proprietary, sub-type (KEL_ID, 12 bits) 1 and 2: the
              system's external-sensor position and covariance layouts
  1021, 1022  Helmert / abridged Molodenski and Molodenski-Badekas
              transformation parameters (section 3.5.9; names as
              SOURCE_NAME[i], TARGET_NAME[i])
  1023, 1024  ellipsoidal and plane grid residuals (16 points
              RESIDUALS[i].NAME)
  1025-1027   projection parameters, Lambert conic conformal (two
              parallels), oblique Mercator
(entries CORRECTIONS[i].NAME and RESIDUALS[i].NAME; the 1020 values as
NAME_VALUE, see GLONASS_VALUES).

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
import struct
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


# --- messages without a reference station id --------------------------------


def fields(r, layout, prefix=''):
    """layout: (name, width, signed) rows in wire order."""
    for name, width, signed in layout:
        (r.s if signed else r.u)(prefix + name, width)


U, S = False, True

AUX_STATION = [('NETWORK_ID', 8, U), ('SUBNETWORK_ID', 4, U),      # DF059, DF072
               ('NR_OF_STATIONS', 5, U), ('MASTER_ID', 12, U),      # DF058, DF060
               ('AUXILIARY_ID', 12, U), ('DELTA_LATITUDE', 20, S),  # DF061, DF062
               ('DELTA_LONGITUDE', 21, S), ('DELTA_HEIGHT', 23, S)]  # DF063, DF064


def network_corrections(r, number):
    glonass = number >= 1037
    r.u('NETWORK_ID', 8)                      # DF059
    r.u('SUBNETWORK_ID', 4)                   # DF072
    r.u('EPOCH_TIME', 20 if glonass else 23)  # DF233 / DF065
    r.u('MULTIPLE_MESSAGE_INDICATOR', 1)      # DF066
    r.u('MASTER_ID', 12)                      # DF060
    r.u('AUXILIARY_ID', 12)                   # DF058
    count = r.u('NR_OF_SATS', 4)              # DF067
    kind = {1015: 'I', 1016: 'G', 1017: 'C', 1037: 'I', 1038: 'G', 1039: 'C'}[number]
    for i in range(count):
        p = 'CORRECTIONS[%d].' % i
        r.u(p + 'SATELLITE_ID', 6)            # DF068 / DF384
        r.u(p + 'AMBIGUITY_STATUS_FLAG', 2)   # DF074
        r.u(p + 'NON_SYNC_COUNT', 3)          # DF075
        if kind in 'GC':
            r.s(p + 'GEOMETRIC_CORRECTION_DIFFERENCE', 17)  # DF070
            r.u(p + 'IODE', 8)                              # DF071 / DF392
        if kind in 'IC':
            r.s(p + 'IONOSPHERIC_CORRECTION_DIFFERENCE', 17)  # DF069


def network_residuals(r, number):
    r.u('EPOCH_TIME', 17 if number == 1031 else 20)  # DF225 / DF012
    r.u('REFERENCE_STATION_ID', 12)           # DF003
    r.u('N_REFS', 7)                          # DF223
    for i in range(r.u('NR_OF_SATELLITES', 5)):  # DF006
        fields(r, [('SATELLITE_ID', 6, U), ('S_OC', 8, U), ('S_OD', 9, U),  # DF068, DF218-DF222
                   ('S_OH', 6, U), ('S_IC', 10, U), ('S_ID', 10, U)], 'RESIDUALS[%d].' % i)


PHYSICAL_STATION = [('REFERENCE_STATION_ID', 12, U), ('PHYSICAL_REFERENCE_STATION_ID', 12, U),
                    ('ITRF_REALIZATION_YEAR', 6, U), ('ECEF_X', 38, S), ('ECEF_Y', 38, S),
                    ('ECEF_Z', 38, S)]                # DF003, DF226, DF021, DF025-DF027

GPS_EPHEMERIS = [  # DF009, DF076-DF103
    ('SATELLITE_ID', 6, U), ('WEEK_NUMBER', 10, U), ('SV_ACCURACY', 4, U), ('CODE_ON_L2', 2, U),
    ('IDOT', 14, S), ('IODE', 8, U), ('T_OC', 16, U), ('A_F2', 8, S), ('A_F1', 16, S), ('A_F0', 22, S),
    ('IODC', 10, U), ('C_RS', 16, S), ('DELTA_N', 16, S), ('M_0', 32, S), ('C_UC', 16, S), ('E', 32, U),
    ('C_US', 16, S), ('SQRT_A', 32, U), ('T_OE', 16, U), ('C_IC', 16, S), ('OMEGA_0', 32, S),
    ('C_IS', 16, S), ('I_0', 32, S), ('C_RC', 16, S), ('OMEGA', 32, S), ('OMEGADOT', 24, S),
    ('T_GD', 8, S), ('SV_HEALTH', 6, U), ('L2P_DATA_FLAG', 1, U), ('FIT_INTERVAL', 1, U)]


def sign_magnitude(name, width):
    return [(name + '_SB', 1, U), (name + '_MAG', width, U)]


GLONASS_EPHEMERIS = (  # DF038-DF136
    [('SATELLITE_ID', 6, U), ('CHANNEL_NUMBER', 5, U), ('CN', 1, U), ('CN_AVAILABLE', 1, U),
     ('P1', 2, U), ('TK', 12, U), ('B_MSB', 1, U), ('P2', 1, U), ('TB', 7, U)]
    + sum([sign_magnitude('D' + a, 23) + sign_magnitude(a, 26) + sign_magnitude('DD' + a, 4)
           for a in 'XYZ'], [])
    + [('P3', 1, U)] + sign_magnitude('GAMMA', 10) + [('P', 2, U), ('L', 1, U)]
    + sign_magnitude('TAU', 21) + sign_magnitude('DTAU', 4)
    + [('E', 5, U), ('P4', 1, U), ('F_T', 4, U), ('N_T', 11, U), ('M', 2, U),
       ('ADDITIONAL_DATA_AVAILABLE', 1, U), ('N_A', 11, U)]
    + sign_magnitude('TAU_C', 31) + [('N_4', 5, U)] + sign_magnitude('TAU_GPS', 21)
    + [('L_N', 1, U), ('RESERVED1', 7, U)])

BDS_EPHEMERIS = [  # DF488-DF515
    ('SATELLITE_ID', 6, U), ('WEEK_NUMBER', 13, U), ('SV_URAI', 4, U), ('IDOT', 14, S), ('AODE', 5, U),
    ('T_OC', 17, U), ('A_2', 11, S), ('A_1', 22, S), ('A_0', 24, S), ('AODC', 5, U), ('C_RS', 18, S),
    ('DELTA_N', 16, S), ('M_0', 32, S), ('C_UC', 18, S), ('E', 32, U), ('C_US', 18, S), ('SQRT_A', 32, U),
    ('T_OE', 17, U), ('C_IC', 18, S), ('OMEGA_0', 32, S), ('C_IS', 18, S), ('I_0', 32, S), ('C_RC', 18, S),
    ('OMEGA', 32, S), ('OMEGADOT', 24, S), ('T_GD1', 10, S), ('T_GD2', 10, S), ('SV_HEALTH', 1, U)]

QZSS_EPHEMERIS = [  # DF429-DF457
    ('SATELLITE_ID', 4, U), ('T_OC', 16, U), ('A_F2', 8, S), ('A_F1', 16, S), ('A_F0', 22, S),
    ('IODE', 8, U), ('C_RS', 16, S), ('DELTA_N', 16, S), ('M_0', 32, S), ('C_UC', 16, S), ('E', 32, U),
    ('C_US', 16, S), ('SQRT_A', 32, U), ('T_OE', 16, U), ('C_IC', 16, S), ('OMEGA_0', 32, S),
    ('C_IS', 16, S), ('I_0', 32, S), ('C_RC', 16, S), ('OMEGA', 32, S), ('OMEGADOT', 24, S),
    ('I_0_DOT', 14, S), ('CODE_ON_L2', 2, U), ('WEEK_NUMBER', 10, U), ('URA', 4, U),
    ('SV_HEALTH', 6, U), ('T_GD', 8, S), ('IODC', 10, U), ('FIT_INTERVAL', 1, U)]

GALILEO_ORBIT = [  # DF252-DF311
    ('SATELLITE_ID', 6, U), ('WEEK_NUMBER', 12, U), ('IODNAV', 10, U), ('SV_SISA', 8, U), ('IDOT', 14, S),
    ('T_OC', 14, U), ('A_F2', 6, S), ('A_F1', 21, S), ('A_F0', 31, S), ('C_RS', 16, S), ('DELTA_N', 16, S),
    ('M_0', 32, S), ('C_UC', 16, S), ('E', 32, U), ('C_US', 16, S), ('SQRT_A', 32, U), ('T_OE', 14, U),
    ('C_IC', 16, S), ('OMEGA_0', 32, S), ('C_IS', 16, S), ('I_0', 32, S), ('C_RC', 16, S),
    ('OMEGA', 32, S), ('OMEGADOT', 24, S)]
GALILEO_FNAV = GALILEO_ORBIT + [('BGD_E1_E5A', 10, S), ('E5A_HS', 2, U), ('E5A_DVS', 1, U),
                                ('RESERVED1', 7, U)]
GALILEO_INAV = GALILEO_ORBIT + [('BGD_E1_E5A', 10, S), ('BGD_E1_E5B', 10, S), ('E5B_HS', 2, U),
                                ('E5B_DVS', 1, U), ('E1_B_HS', 2, U), ('E1_B_DVS', 1, U),
                                ('RESERVED1', 2, U)]

VIREO_HEAD = [('TOW', 32, U), ('WNC', 16, U), ('STATUS', 16, U)]
VIREO = {
    1: VIREO_HEAD + [('X', 40, S), ('Y', 40, S), ('Z', 40, S), ('DATUM', 8, U), ('VX', 32, S),
                     ('VY', 32, S), ('VZ', 32, S), ('DTOW', 16, U), ('DELTAX', 32, S),
                     ('DELTAY', 32, S), ('DELTAZ', 32, S)],
    2: VIREO_HEAD + sum([[('SIGMA_%s%s' % (a, a), 24, U) for a in v]
                         + [('RHO_%s%s' % (v[i], v[j]), 24, S) for i, j in ((0, 1), (0, 2), (1, 2))]
                         for v in (('X', 'Y', 'Z'), ('VX', 'VY', 'VZ'),
                                   ('DELTAX', 'DELTAY', 'DELTAZ'))], []),
}


def proprietary(r, number):
    sub_type = r.u('KEL_ID', 12)
    fields(r, VIREO.get(sub_type, []))


# 1020 values: (1 - 2 x sign) x magnitude x 2^exponent, the float ones
# from the magnitude rounded to single precision; printed as NAME_VALUE=<the
# IEEE 754 bits of the value, float32 or float64, as a signed integer>.
GLONASS_VALUES = [('DX', -20, 'f'), ('X', -11, 'd'), ('DDX', -30, 'f'), ('DY', -20, 'f'), ('Y', -11, 'd'),
                  ('DDY', -30, 'f'), ('DZ', -20, 'f'), ('Z', -11, 'd'), ('DDZ', -30, 'f'),
                  ('GAMMA', -40, 'f'), ('TAU', -30, 'f'), ('DTAU', -30, 'f'), ('TAU_C', -31, 'f'),
                  ('TAU_GPS', -30, 'f')]


def glonass_ephemeris(r, number):
    fields(r, GLONASS_EPHEMERIS)
    read = dict(r.out)
    for name, exponent, kind in GLONASS_VALUES:
        magnitude = float(read[name + '_MAG'])
        if kind == 'f':
            magnitude = struct.unpack('<f', struct.pack('<f', magnitude))[0]
        value = (-1.0 if read[name + '_SB'] else 1.0) * magnitude * 2.0 ** exponent
        code = 'i' if kind == 'f' else 'q'
        bits = struct.unpack('<' + code, struct.pack('<' + kind, value))[0]
        r.out.append((name + '_VALUE', bits))


# Coordinate transformation (section 3.5.9).
def transformation(r, number):
    for counter, name in (('SOURCE_NAME_COUNTER', 'SOURCE_NAME'), ('TARGET_NAME_COUNTER', 'TARGET_NAME')):
        for i in range(r.u(counter, 5)):
            r.u('%s[%d]' % (name, i), 8)
    fields(r, [('SYSTEM_IDENTIFICATION_NUMBER', 8, U), ('UTILIZED_TRANSFORMATION_MESSAGE_INDICATOR', 10, U),
               ('PLATE_NUMBER', 5, U), ('COMPUTATION_INDICATOR', 4, U), ('HEIGHT_INDICATOR', 2, U),
               ('PHIV', 19, S), ('LAMBDAV', 20, S), ('DPHIV', 14, U), ('DLAMBDAV', 14, U),
               ('DX', 23, S), ('DY', 23, S), ('DZ', 23, S), ('R1', 32, S), ('R2', 32, S), ('R3', 32, S),
               ('DS', 25, S)])
    if number == 1022:
        fields(r, [('XP', 35, S), ('YP', 35, S), ('ZP', 35, S)])
    fields(r, [('ADD_AS', 24, U), ('ADD_BS', 25, U), ('ADD_AT', 24, U), ('ADD_BT', 25, U),
               ('HORIZONTAL_QUALITY_INDICATOR', 3, U), ('VERTICAL_QUALITY_INDICATOR', 3, U),
               ('RESERVED1', 4 if number == 1021 else 3, U)])


def grid(r, number):
    plane = number == 1024
    r.u('SYSTEM_IDENTIFICATION_NUMBER', 8)
    r.u('HORIZONTAL_SHIFT_INDICATOR', 1)
    r.u('VERTICAL_SHIFT_INDICATOR', 1)
    if plane:
        fields(r, [('N0', 25, S), ('E0', 26, U), ('DN', 12, U), ('DE', 12, U), ('MEAN_DN', 10, S),
                   ('MEAN_DE', 10, S), ('MEAN_DH', 15, S)])
    else:
        fields(r, [('PHI0', 21, S), ('LAMBDA0', 22, S), ('DPHI', 12, U), ('DLAMBDA', 12, U),
                   ('MEAN_DPHI', 8, S), ('MEAN_DLAMBDA', 8, S), ('MEAN_DH', 15, S)])
    point = ('DN', 'DE', 'DH') if plane else ('DPHI', 'DLAMBDA', 'DH')
    for i in range(16):
        fields(r, [(name, 9, S) for name in point], 'RESIDUALS[%d].' % i)
    fields(r, [('HORIZONTAL_INTERPOLATION_METHOD_INDICATOR', 2, U),
               ('VERTICAL_INTERPOLATION_METHOD_INDICATOR', 2, U),
               ('HORIZONTAL_GRID_QUALITY_INDICATOR', 3, U), ('VERTICAL_GRID_QUALITY_INDICATOR', 3, U),
               ('MJD_NUMBER', 16, U)])
    if not plane:
        r.u('RESERVED1', 6)


PROJECTIONS = {
    1025: [('LANO', 34, S), ('LONO', 35, S), ('ADD_SNO', 30, U), ('FE', 36, U), ('FN', 35, S)],
    1026: [('LAFO', 34, S), ('LOFO', 35, S), ('LASP1', 34, S), ('LASP2', 34, S), ('EFO', 36, U),
           ('NFO', 35, S)],
    1027: [('RECTIFICATION_FLAG', 1, U), ('LAPC', 34, S), ('LOPC', 35, S), ('AZIL', 35, U),
           ('DIFF_ARSG', 26, S), ('ADD_SIL', 30, U), ('EPC', 36, U), ('NPC', 35, S)],
}


def projection(r, number):
    r.u('SYSTEM_IDENTIFICATION_NUMBER', 8)
    r.u('PROJECTION_TYPE', 6)
    fields(r, PROJECTIONS[number])


def layout(rows):
    return lambda r, number: fields(r, rows)


STATIONLESS = {
    1014: layout(AUX_STATION),
    1015: network_corrections, 1016: network_corrections, 1017: network_corrections,
    1037: network_corrections, 1038: network_corrections, 1039: network_corrections,
    1030: network_residuals, 1031: network_residuals,
    1032: layout(PHYSICAL_STATION),
    1019: layout(GPS_EPHEMERIS), 1020: glonass_ephemeris, 1042: layout(BDS_EPHEMERIS),
    1044: layout(QZSS_EPHEMERIS), 1045: layout(GALILEO_FNAV), 1046: layout(GALILEO_INAV),
    4089: proprietary,
    1021: transformation, 1022: transformation, 1023: grid, 1024: grid,
    1025: projection, 1026: projection, 1027: projection,
}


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
    elif number in STATIONLESS:
        body = STATIONLESS[number]
        body(r, number)
    if body is not None:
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
