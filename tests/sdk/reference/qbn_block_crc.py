#!/usr/bin/env python3
"""One whole Qbn block with its CRC, for the single-block CRC check.

Written from the Qbn block frame: sync "$@", CRC (uint16), ID (uint16,
block number + 8192 x revision), Length (uint16, the whole block), then the
time stamp TOW (uint32, ms) and WNc (uint16), then the body; all fields
little-endian. The CRC covers the bytes from the ID field to the end of the
block (Length - 4 bytes) and is CRC-16/XMODEM: polynomial 0x1021, initial
value 0, most significant bit first, no reflection, no final XOR, computed
here bit by bit from the polynomial (catalogued check value 0x31C3 for the
ASCII text "123456789", asserted below).

Prints the CRC and the block as comma-separated hex bytes.
"""
import struct


def crc16_xmodem(data):
    crc = 0
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else (crc << 1)
            crc &= 0xFFFF
    return crc


assert crc16_xmodem(b"123456789") == 0x31C3

NUMBER, REVISION = 4006, 0
TOW_MS, WNC = 345600000, 2100
body = bytes(range(1, 11))
length = 8 + 6 + len(body)
after_crc = struct.pack("<HHIH", NUMBER + 8192 * REVISION, length, TOW_MS, WNC) + body
crc = crc16_xmodem(after_crc)
block = b"$@" + struct.pack("<H", crc) + after_crc
assert len(block) == length

print("CRC 0x%04X" % crc)
print(", ".join("0x%02X" % b for b in block))
