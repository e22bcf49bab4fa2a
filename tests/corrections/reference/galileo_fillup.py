#!/usr/bin/env python3
"""Synthesised Galileo E5a / E5b observations from E1 and another E5 signal.

Carrier frequencies of the Galileo OS SIS ICD 2.4 (E1 1575.42 MHz, E5a
1176.45 MHz, E5b 1207.14 MHz, E5 AltBOC 1191.795 MHz); c = 299,792,458 m/s.
The ionospheric delay on E1 is I = (P_source - P_E1) / (f_E1^2 / f_source^2 - 1),
less BGD x c when a broadcast group delay (s) is given; on the source
carrier I_s = I x (f_E1 / f_source)^2, rounded to single precision. With
r = f_source / f_target the target gets
  pseudorange = (r^2 - 1) x I_s + P_source
  phase       = (f_target - f_source) / c x (P_source - (f_target - f_source) / f_target x I_s) + phase_source
  phase range = phase x c / f_target.

Usage: galileo_fillup.py SOURCE TARGET P_SOURCE P_E1 PHASE_SOURCE [BGD]
(signal names E5a, E5b, AltBOC). Prints: pseudorange phase phase-range.
"""
import struct
import sys

C = 299792458.0
FREQUENCY = {'E1': 1575.42e6, 'E5a': 1176.45e6, 'E5b': 1207.14e6, 'AltBOC': 1191.795e6}


def single(x):
    return struct.unpack('f', struct.pack('f', x))[0]


def main(argv):
    source, target = argv[0], argv[1]
    p_source, p_e1, phase_source = (float(v) for v in argv[2:5])
    bgd = float(argv[5]) if len(argv) > 5 else None
    f_e1, f_s, f_t = FREQUENCY['E1'], FREQUENCY[source], FREQUENCY[target]
    iono = (p_source - p_e1) / (f_e1 ** 2 / f_s ** 2 - 1.0)
    if bgd is not None:
        iono -= bgd * C
    iono_s = single(iono * (f_e1 / f_s) ** 2)
    r = f_s / f_t
    pseudorange = (r * r - 1.0) * iono_s + p_source
    phase = (f_t - f_s) / C * (p_source - (f_t - f_s) / f_t * iono_s) + phase_source
    print('%.17g %.17g %.17g' % (pseudorange, phase, phase * C / f_t))


if __name__ == '__main__':
    main(sys.argv[1:])
