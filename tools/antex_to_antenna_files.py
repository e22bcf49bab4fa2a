#!/usr/bin/env python3
"""Writes the engine's binary antenna files from an ANTEX 1.x text file.

  antex_to_antenna_files.py INPUT.atx [--antinfo OUT] [--antex OUT]

Reads the receiver antennas of the ANTEX file (IGS ANTEX format 1.4: TYPE /
SERIAL NO, ZEN1 / ZEN2 / DZEN, START OF FREQUENCY, NORTH / EAST / UP and the
NOAZI row) and writes one or both layouts the engine reads through
KEL_QUILLET_ANTINFO_FILE:

  antinfo (format 3.0): 32-byte header (magic 0x155AA551, converter version
      1.0, the input's file name as identification, record count), then one
      124-byte record per antenna and setup id, sorted by name, then setup id:
      setup id, antenna number, 32-byte name, and for L1 (G01) and L2 (G02)
      north, east, up and 19 variation nodes as int16.
  antex (format 1.0): 12-byte header (magic 0x5AA11AA5, converter version 1.0,
      antenna count, offset-record count), 24-byte antenna records sorted by
      name (21-byte name, offset-record count, first offset record), then
      32-byte offset records: frequency code (0 for G01, 3 for G02), int8
      north and east, int16 up and nodes 0..17 packed as 12-bit values.

Rules:
  - Values are stored in 0.1 mm, rounded half away from zero. Node n is the
    NOAZI value at zenith 90 - 5n; the zenith grid must be 0 to 90 by 5.
  - The name is the 20-character TYPE field (type left, radome code in
    columns 17-20). The setup id is the SERIAL NO read as a number 0-255 (a
    blank field gives 0). The antenna number is the antenna's position in the
    ANTEX file, counted from 1.
  - Satellite antennas and frequencies other than G01 and G02 are skipped (a
    frequency given twice keeps its first block); a missing frequency gives a
    block of zeros (antinfo) or no offset record (antex).
  - The antex layout has no setup id: it keeps, per name, the entry with the
    lowest setup id. Antennas whose north or east offsets do not fit an int8,
    or whose nodes 0..17 do not fit 12 bits, are left out of it; it carries no
    zenith node.
  - Names are sorted by their bytes.

Each output is written to a temporary name beside it and renamed into place.
Notes on skipped and left-out antennas go to standard error.
"""

import argparse
import decimal
import os
import struct
import sys
import tempfile

CONVERTER_VERSION = (1, 0)
ANTINFO_MAGIC = 0x155AA551
ANTEX_MAGIC = 0x5AA11AA5
FREQUENCY_CODES = {"G01": 0, "G02": 3}  # antex frequency codes
ZENITH_GRID = (decimal.Decimal("0"), decimal.Decimal("90"), decimal.Decimal("5"))
NODES = 19


class AntexError(Exception):
    pass


def tenths(text, line_number):
    """A millimetre value of the ANTEX text in 0.1 mm."""
    try:
        value = decimal.Decimal(text.strip()) * 10
    except decimal.InvalidOperation:
        raise AntexError("line %d: not a number: %r" % (line_number, text))
    return int(value.quantize(decimal.Decimal(1), rounding=decimal.ROUND_HALF_UP))


class Antenna:
    def __init__(self, ordinal):
        self.ordinal = ordinal
        self.name = None
        self.serial = ""
        self.satellite = False
        self.zenith = None
        self.frequencies = []  # (frequency, [north, east, up], [19 nodes]) in file order


def parse(path):
    with open(path, "r", encoding="latin-1") as f:
        lines = f.read().splitlines()
    if not lines or lines[0][60:80].strip() != "ANTEX VERSION / SYST":
        raise AntexError("not an ANTEX file: first line is not ANTEX VERSION / SYST")
    version = lines[0][0:8].strip()
    if not version.startswith("1."):
        raise AntexError("ANTEX version %s is not 1.x" % version)

    antennas = []
    antenna = None
    frequency = None
    in_header = True
    in_rms = False
    ordinal = 0
    for number, line in enumerate(lines, start=1):
        label = line[60:80].strip()
        if in_header:
            in_header = label != "END OF HEADER"
            continue
        if in_rms:
            in_rms = label != "END OF FREQ RMS"
            continue
        if label == "START OF ANTENNA":
            ordinal += 1
            antenna = Antenna(ordinal)
        elif antenna is None:
            continue
        elif label == "TYPE / SERIAL NO":
            antenna.name = line[0:20].ljust(20)
            antenna.serial = line[20:40].strip()
            antenna.satellite = line[40:50].strip() != ""
        elif label == "ZEN1 / ZEN2 / DZEN":
            antenna.zenith = tuple(decimal.Decimal(line[2 + 6 * k:8 + 6 * k]) for k in range(3))
        elif label == "START OF FREQ RMS":
            in_rms = True
        elif label == "START OF FREQUENCY":
            frequency = [line[3:6].strip(), None, None]
        elif label == "NORTH / EAST / UP" and frequency is not None:
            frequency[1] = [tenths(line[10 * k:10 * k + 10], number) for k in range(3)]
        elif line[3:8] == "NOAZI" and frequency is not None:
            frequency[2] = [tenths(line[8 + 8 * k:16 + 8 * k], number) for k in range(NODES)]
        elif label == "END OF FREQUENCY" and frequency is not None:
            if frequency[1] is None or frequency[2] is None:
                raise AntexError("line %d: frequency %s without NORTH / EAST / UP or NOAZI"
                                 % (number, frequency[0]))
            antenna.frequencies.append(tuple(frequency))
            frequency = None
        elif label == "END OF ANTENNA":
            if antenna.name is None:
                raise AntexError("line %d: antenna without TYPE / SERIAL NO" % number)
            antennas.append(antenna)
            antenna = None
    return antennas


def note(antenna, text):
    print("%s: %s" % (antenna.name.rstrip(), text), file=sys.stderr)


def entries(antennas):
    """(name bytes, setup id, antenna number, {frequency: (offsets, nodes)}) per usable antenna."""
    result = {}
    for antenna in antennas:
        if antenna.satellite:
            continue
        if antenna.zenith != ZENITH_GRID:
            note(antenna, "skipped: zenith grid is not 0 to 90 by 5")
            continue
        if antenna.serial == "":
            setup = 0
        elif antenna.serial.isdigit() and int(antenna.serial) <= 255:
            setup = int(antenna.serial)
        else:
            note(antenna, "skipped: serial number %r is not a setup id 0-255" % antenna.serial)
            continue
        blocks = {}
        for name, offsets, nodes in antenna.frequencies:
            if name in FREQUENCY_CODES and name not in blocks:
                # node n lies at zenith 90 - 5 n
                blocks[name] = (offsets, list(reversed(nodes)))
        values = [v for offsets, nodes in blocks.values() for v in offsets + nodes]
        if any(not -32768 <= v <= 32767 for v in values):
            note(antenna, "skipped: a value does not fit 16 bits")
            continue
        if antenna.ordinal > 32767:
            note(antenna, "skipped: antenna number beyond 32767")
            continue
        key = (antenna.name.encode("latin-1"), setup)
        if key in result:
            note(antenna, "skipped: setup id %d given twice" % setup)
            continue
        order = [f for f in FREQUENCY_CODES if f in blocks]
        order.sort(key=[f for f, _, _ in antenna.frequencies].index)
        result[key] = (antenna.ordinal, blocks, order)
    return result


def antinfo_bytes(usable, ngs_id):
    keys = sorted(usable)
    if len(keys) > 0xFFFF:
        raise AntexError("more than 65535 antinfo records")
    out = bytearray(struct.pack("<IHBBBB20sH", ANTINFO_MAGIC, 0, 3, 0, CONVERTER_VERSION[0],
                                CONVERTER_VERSION[1], ngs_id, len(keys)))
    for name, setup in keys:
        number, blocks, _ = usable[(name, setup)]
        out += struct.pack("<BBh32s", setup, 0, number, name)
        for frequency in ("G01", "G02"):
            offsets, nodes = blocks.get(frequency, ([0, 0, 0], [0] * NODES))
            out += struct.pack("<22h", *(offsets + nodes))
    return bytes(out)


def pack12(nodes):
    out = bytearray()
    for k in range(0, len(nodes), 2):
        first, second = nodes[k] & 0xFFF, nodes[k + 1] & 0xFFF
        out += bytes([first & 0xFF, (first >> 8) | ((second & 0x0F) << 4), second >> 4])
    return bytes(out)


def antex_bytes(usable):
    chosen = {}
    for name, setup in sorted(usable):
        if name not in chosen:
            chosen[name] = usable[(name, setup)]
    records = []
    offsets_out = bytearray()
    offset_count = 0
    for name in sorted(chosen):
        _, blocks, order = chosen[name]
        fits = all(-128 <= blocks[f][0][0] <= 127 and -128 <= blocks[f][0][1] <= 127 and
                   all(-2048 <= v <= 2047 for v in blocks[f][1][:18]) for f in order)
        if not fits:
            print("%s: left out of the antex file: offsets beyond 8 bits or nodes beyond 12 bits"
                  % name.decode("latin-1").rstrip(), file=sys.stderr)
            continue
        records.append(struct.pack("<21sBH", name, len(order), offset_count))
        for frequency in order:
            (north, east, up), nodes = blocks[frequency]
            offsets_out += struct.pack("<Bbbh", FREQUENCY_CODES[frequency], north, east, up)
            offsets_out += pack12(nodes[:18])
            offset_count += 1
    if len(records) > 0xFFFF or offset_count > 0xFFFF:
        raise AntexError("more than 65535 antex antennas or offset records")
    header = struct.pack("<IBBBBHH", ANTEX_MAGIC, 1, 0, CONVERTER_VERSION[0], CONVERTER_VERSION[1],
                         len(records), offset_count)
    return header + b"".join(records) + bytes(offsets_out)


def write_replacing(path, data):
    folder = os.path.dirname(os.path.abspath(path))
    handle, temporary = tempfile.mkstemp(prefix=".antenna-", dir=folder)
    try:
        with os.fdopen(handle, "wb") as f:
            f.write(data)
        umask = os.umask(0)
        os.umask(umask)
        os.chmod(temporary, 0o666 & ~umask)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("input", help="ANTEX 1.x file")
    parser.add_argument("--antinfo", help="antinfo file to write")
    parser.add_argument("--antex", help="antex file to write")
    args = parser.parse_args()
    if args.antinfo is None and args.antex is None:
        parser.error("give --antinfo, --antex or both")
    try:
        usable = entries(parse(args.input))
        if args.antinfo is not None:
            ngs_id = os.path.basename(args.input).encode("latin-1")[:20]
            write_replacing(args.antinfo, antinfo_bytes(usable, ngs_id))
        if args.antex is not None:
            write_replacing(args.antex, antex_bytes(usable))
    except (AntexError, OSError, decimal.InvalidOperation) as e:
        print("antex_to_antenna_files: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
