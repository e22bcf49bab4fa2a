#!/usr/bin/env python3
"""Writes the EGM96 15-minute geoid grid of Debian's proj-data package in the
engine's geoid grid-file layout (the file named by KEL_GEOID_FILE).

The source, egm96_15.gtx, is found with `dpkg -L proj-data` unless --gtx names
it: a 40-byte big-endian header (south, west, latitude and longitude spacing
as doubles, rows and columns as int32), then the rows of big-endian floats,
south first, each from the west edge.

The output grid covers west 0, east 360, north 90, south -90 at 0.25 degrees:
721 rows of 1,440 columns, north first, from longitude 0. One file per value
layout, in the output folder:

  egm96_15_int16.bin         layout 0, int16 centimetres (scale 100)
  egm96_15_int16_padded.bin  layout 1, the same with one value before and
                             after each row (the row's last and first value)
  egm96_15_float.bin         layout 2, float metres (scale 1)
  egm96_15_float_padded.bin  layout 3, the same, padded

The header (88 bytes, little-endian): version 1, layout, 30 reserved bytes
naming the model (EGM96, not EGM2008), west, east, north, south, latitude and
longitude spacing as doubles, scale and offset as floats.

  make_geoid_grid.py [--gtx FILE] OUTPUT_FOLDER
"""

import argparse
import array
import math
import os
import struct
import subprocess
import sys

LAYOUTS = (
    (0, "egm96_15_int16.bin"),
    (1, "egm96_15_int16_padded.bin"),
    (2, "egm96_15_float.bin"),
    (3, "egm96_15_float_padded.bin"),
)
NAME = b"EGM96 15' (proj-data gtx)"
SPACING = 0.25


def locate_gtx():
    """Path of egm96_15.gtx among the files of the proj-data package."""
    try:
        out = subprocess.run(["dpkg", "-L", "proj-data"], check=True, capture_output=True, text=True).stdout
    except (OSError, subprocess.CalledProcessError):
        sys.exit("make_geoid_grid: proj-data is not installed (scripts/install-deps.sh)")
    for line in out.splitlines():
        if os.path.basename(line) == "egm96_15.gtx":
            return line
    sys.exit("make_geoid_grid: proj-data holds no egm96_15.gtx")


def read_gtx(path):
    """Header fields and the values (floats, south row first) of a .gtx file."""
    with open(path, "rb") as f:
        data = f.read()
    south, west, dlat, dlon, rows, cols = struct.unpack(">4d2i", data[:40])
    values = array.array("f")
    values.frombytes(data[40 : 40 + 4 * rows * cols])
    if len(values) != rows * cols:
        sys.exit("make_geoid_grid: %s is shorter than its header says" % path)
    if sys.byteorder == "little":
        values.byteswap()
    return (south, west, dlat, dlon, rows, cols), values


def output_rows(header, values):
    """Rows of the output grid, north first, each from longitude 0."""
    south, west, dlat, dlon, rows, cols = header
    if dlat != SPACING or dlon != SPACING or south != -90.0 or rows != 721 or cols != 1440:
        sys.exit("make_geoid_grid: unexpected grid %r" % (header,))
    # Column k of the source lies at west + k * dlon; output column c at c * dlon.
    shift = int(round((0.0 - west) / dlon)) % cols
    result = []
    for r in range(rows):
        src = values[(rows - 1 - r) * cols : (rows - r) * cols]
        result.append(src[shift:] + src[:shift])
    return result


def header_bytes(layout, scale):
    reserved = NAME.ljust(30, b"\0")
    return struct.pack("<BB30s6d2f", 1, layout, reserved, 0.0, 360.0, 90.0, -90.0, SPACING, SPACING, scale, 0.0)


def write_layout(path, layout, rows):
    as_int16 = layout in (0, 1)
    padded = layout in (1, 3)
    scale = 100.0 if as_int16 else 1.0
    body = array.array("h" if as_int16 else "f")
    for row in rows:
        stored = [int(math.floor(v * scale + 0.5)) for v in row] if as_int16 else list(row)
        if as_int16 and not all(-32768 <= v <= 32767 for v in stored):
            sys.exit("make_geoid_grid: an undulation does not fit int16 centimetres")
        if padded:
            stored = [stored[-1]] + stored + [stored[0]]
        body.extend(stored)
    if sys.byteorder == "big":
        body.byteswap()
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(header_bytes(layout, scale))
        f.write(body.tobytes())
    os.replace(tmp, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--gtx", help="egm96_15.gtx (default: found with dpkg -L proj-data)")
    parser.add_argument("output", help="folder of the written grids")
    args = parser.parse_args()
    gtx = args.gtx or locate_gtx()
    header, values = read_gtx(gtx)
    rows = output_rows(header, values)
    os.makedirs(args.output, exist_ok=True)
    for layout, name in LAYOUTS:
        write_layout(os.path.join(args.output, name), layout, rows)


if __name__ == "__main__":
    main()
