#!/usr/bin/env python3
"""Enable-bit copies of the correction store under the default settings.

Applies the message-mask cells of the RTCM 2 and CMR "Enabled Input
Messages" settings (bit 7 of byte 0 first) to the decoder states whose
layout the RTCM 2 and CMR decoders define: the enable bit of record kind k
is bit 0x80 >> (k mod 8) of byte (k + 1) // 8. The RTCM 2 setting's default
is every named cell but type 15; the CMR setting's default is its six
named bits 0-5 (byte 0 = 0xFC).

Prints the RTCM 2 state (7 bitmap bytes, spare, last rejected) and the CMR
state (2 bitmap bytes, last unmatched type) in hex.
"""

# RTCM 2 message type -> decoder record kind (message records 22-54).
RTCM2_KIND = {3: 22, 16: 23, 22: 24, 23: 25, 24: 26, 32: 27, 59: 28, 1: 29, 9: 30,
              15: 31, 17: 32, 18: 33, 19: 34, 20: 35, 21: 36, 31: 37, 34: 38}
# Mask cells: (byte, bit) -> message types.
RTCM2_CELLS = {(0, 7): [1], (0, 5): [3], (0, 1): [9], (0, 0): [15],
               (1, 7): [18, 19], (1, 6): [20, 21], (1, 5): [22], (1, 4): [23, 24],
               (1, 3): [31], (1, 2): [32], (3, 6): [59]}
# CMR mask cells of byte 0: bit -> CMR record kind.
CMR_CELLS = {7: 7, 6: 3, 5: 4, 3: 1, 2: 5}


def set_kind(bitmap, kind):
    bitmap[(kind + 1) // 8] |= 0x80 >> (kind % 8)


def main():
    mask = bytearray(4)
    for (byte, bit), types in RTCM2_CELLS.items():
        if types != [15]:
            mask[byte] |= 1 << bit
    rtcm2 = bytearray(9)
    for (byte, bit), types in RTCM2_CELLS.items():
        if mask[byte] & (1 << bit):
            for t in types:
                set_kind(rtcm2, RTCM2_KIND[t])
    cmr_mask = 0xFC
    cmr = bytearray(3)
    for bit, kind in CMR_CELLS.items():
        if cmr_mask & (1 << bit):
            set_kind(cmr, kind)
    print("r2uMsgUsage default", mask.hex(" ").upper())
    print("RTCM2State", rtcm2.hex(" ").upper())
    print("CMRState", cmr.hex(" ").upper())


if __name__ == "__main__":
    main()
