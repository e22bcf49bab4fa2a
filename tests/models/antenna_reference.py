#!/usr/bin/env python3
"""Expected antenna records of an ANTEX 1.4 file, for the antenna tests.

  antenna_reference.py FILE.atx

Reads the receiver antennas of the ANTEX text (TYPE / SERIAL NO, NORTH /
EAST / UP and the NOAZI row of G01 and G02, zenith 0 to 90 by 5) and prints
the record a lookup gives for each entry of the two binary layouts the
antenna files are written in, one line each:

  layout|index|name|setupId|antennaNumber|L1|L2

layout is "antinfo" or "antex", index the record's position in that file
(names sorted by bytes, antinfo entries then by setup id), L1 and L2 97
numbers separated by blanks in the record's order: east, north, up, three
zeros, the variation at elevations 0 to 90 degrees. Numbers are repr() of
the doubles.

Rules of the files: values in 0.1 mm (the test file holds only such values);
node n is the NOAZI value at zenith 90 - 5 n; the setup id is the SERIAL NO
as a number (blank: 0); the antenna number counts the antennas of the ANTEX
file from 1. The antex layout keeps one entry per name (the lowest setup id),
drops the entries whose north or east offsets leave -128..127 or whose nodes
0..17 leave -2048..2047, carries no node 18 and no setup id or number.

A lookup divides the file's integers by 10, puts node n at elevation 5 n
(node 18 of the antex layout is 0) and fills the four elevations between two
nodes a and b with (4a + b) / 5, (3a + 2b) / 5, (2a + 3b) / 5, (a + 4b) / 5.
"""

import sys
from decimal import Decimal


def tenths(field):
    value = Decimal(field) * 10
    if value != value.to_integral_value():
        raise ValueError("value %r is finer than 0.1 mm" % field)
    return int(value)


def read_antennas(path):
    """[(name, setupId, number, {"G01": (north, east, up, zenith-ordered values)})]"""
    result = []
    number = 0
    current = None
    frequency = None
    for line in open(path, encoding="ascii").read().split("\n"):
        label = line[60:].strip()
        if label == "START OF ANTENNA":
            number += 1
            current = {"number": number, "frequencies": {}}
        elif label == "TYPE / SERIAL NO":
            current["name"] = line[:20].ljust(20)
            serial = line[20:40].strip()
            current["setup"] = int(serial) if serial else 0
        elif label == "START OF FREQUENCY":
            frequency = line[3:6]
        elif label == "NORTH / EAST / UP":
            north, east, up = (tenths(line[a:a + 10]) for a in (0, 10, 20))
            current["frequencies"][frequency] = [north, east, up, None]
        elif line[3:8] == "NOAZI":
            fields = [line[8 + 8 * k:16 + 8 * k] for k in range(19)]
            current["frequencies"][frequency][3] = [tenths(f) for f in fields]
        elif label == "END OF ANTENNA":
            result.append((current["name"], current["setup"], current["number"], current["frequencies"]))
            current = None
    return result


def fill_between_nodes(pcv):
    for n in range(18):
        a, b = pcv[5 * n], pcv[5 * n + 5]
        pcv[5 * n + 1] = (4 * a + b) / 5
        pcv[5 * n + 2] = (3 * a + 2 * b) / 5
        pcv[5 * n + 3] = (2 * a + 3 * b) / 5
        pcv[5 * n + 4] = (a + 4 * b) / 5


def calibration(block, nodes):
    """The 97 doubles of one frequency; nodes of the layout: 19 or 18."""
    if block is None:
        return [0.0] * 97
    north, east, up, by_zenith = block
    pcv = [0.0] * 91
    for n in range(nodes):
        pcv[5 * n] = by_zenith[18 - n] / 10
    fill_between_nodes(pcv)
    return [east / 10, north / 10, up / 10, 0.0, 0.0, 0.0] + pcv


def fits_antex(frequencies):
    for north, east, up, by_zenith in frequencies.values():
        if not (-128 <= north <= 127 and -128 <= east <= 127):
            return False
        if any(not -2048 <= by_zenith[18 - n] <= 2047 for n in range(18)):
            return False
    return True


def line(layout, index, name, setup, number, l1, l2):
    return "|".join([layout, str(index), name, str(setup), str(number),
                     " ".join(repr(v) for v in l1), " ".join(repr(v) for v in l2)])


def main():
    antennas = read_antennas(sys.argv[1])
    byte_order = lambda a: (a[0].encode("ascii"), a[1])

    antinfo = sorted(antennas, key=byte_order)
    for index, (name, setup, number, frequencies) in enumerate(antinfo):
        print(line("antinfo", index, name, setup, number,
                   calibration(frequencies.get("G01"), 19), calibration(frequencies.get("G02"), 19)))

    first_setup = {}
    for antenna in antinfo:
        first_setup.setdefault(antenna[0], antenna)
    kept = [a for a in first_setup.values() if fits_antex(a[3])]
    for index, (name, setup, number, frequencies) in enumerate(sorted(kept, key=byte_order)):
        print(line("antex", index, name, 0, 0,
                   calibration(frequencies.get("G01"), 18), calibration(frequencies.get("G02"), 18)))


if __name__ == "__main__":
    main()
