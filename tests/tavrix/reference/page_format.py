#!/usr/bin/env python3
"""Reference implementation of the station-database page format, written
from RFC 8439 (ChaCha20, Poly1305) and RFC 8018 (PBKDF2, via hashlib), used
by the tests to check and to build encrypted database files independently
of the C++ codec.

Page n (1-based) of P bytes: content 0..P-33 (ChaCha20), nonce P-32..P-17,
Poly1305 tag over 0..P-17 at P-16..P-1. ChaCha20 nonce = nonce[0:12], block
counter c = n ^ le32(nonce[12:16]); block(key, c) -> one-time Poly1305 key
(bytes 0-31) and content key (32-63); content from counter c + 1. Page 1:
bytes 0-15 hold the header (default: the PBKDF2 salt, 12,345 iterations).

  page_format.py decrypt IN OUT KEYHEX [--page-size N] [--skip N] [--kdf-none]
      exit 0 and a plain copy when every page authenticates; 3 and the
      number of the first bad page on stderr otherwise.
  page_format.py encrypt IN OUT KEYHEX SALTHEX [--page-size N]
      [--set-page1 OFFSET:HEX]... [--nonce-tail-for-page N:HEX8]...
      encrypts a plain database whose pages keep 32 reserved bytes; HEX8
      replaces nonce bytes 12-15 of page N (as stored).
  page_format.py wrap KEYHEX NONCEHEX PAGENO
      prints one encrypted all-zero page of 4,096 bytes in hex (page not 1).
"""
import hashlib
import struct
import sys

MASK = 0xFFFFFFFF
HEADER_TEXT = b"SQLite format 3\x00"


def rotl(v, n):
    return ((v << n) & MASK) | (v >> (32 - n))


def quarter(s, a, b, c, d):
    s[a] = (s[a] + s[b]) & MASK; s[d] = rotl(s[d] ^ s[a], 16)
    s[c] = (s[c] + s[d]) & MASK; s[b] = rotl(s[b] ^ s[c], 12)
    s[a] = (s[a] + s[b]) & MASK; s[d] = rotl(s[d] ^ s[a], 8)
    s[c] = (s[c] + s[d]) & MASK; s[b] = rotl(s[b] ^ s[c], 7)


def chacha_block(key, counter, nonce):
    state = [0x61707865, 0x3320646E, 0x79622D32, 0x6B206574]
    state += list(struct.unpack("<8I", key))
    state += [counter & MASK]
    state += list(struct.unpack("<3I", nonce))
    x = list(state)
    for _ in range(10):
        quarter(x, 0, 4, 8, 12); quarter(x, 1, 5, 9, 13)
        quarter(x, 2, 6, 10, 14); quarter(x, 3, 7, 11, 15)
        quarter(x, 0, 5, 10, 15); quarter(x, 1, 6, 11, 12)
        quarter(x, 2, 7, 8, 13); quarter(x, 3, 4, 9, 14)
    return struct.pack("<16I", *[(x[i] + state[i]) & MASK for i in range(16)])


def chacha_xor(key, counter, nonce, data):
    out = bytearray()
    for i in range(0, len(data), 64):
        block = chacha_block(key, (counter + i // 64) & MASK, nonce)  # 32-bit counter wraps
        chunk = data[i:i + 64]
        out += bytes(a ^ b for a, b in zip(chunk, block))
    return bytes(out)


def poly1305(key, msg):
    r = int.from_bytes(key[:16], "little") & 0x0FFFFFFC0FFFFFFC0FFFFFFC0FFFFFFF
    s = int.from_bytes(key[16:32], "little")
    p = (1 << 130) - 5
    acc = 0
    for i in range(0, len(msg), 16):
        n = int.from_bytes(msg[i:i + 16] + b"\x01", "little")
        acc = ((acc + n) * r) % p
    return ((acc + s) & ((1 << 128) - 1)).to_bytes(16, "little")


def page_keys(key, page_no, nonce16):
    counter = page_no ^ struct.unpack("<I", nonce16[12:16])[0]
    block = chacha_block(key, counter, nonce16[:12])
    return counter, block[:32], block[32:]


def decrypt_page(key, page_no, page, skip=0):
    size = len(page)
    nonce = page[size - 32:size - 16]
    counter, mac_key, content_key = page_keys(key, page_no, nonce)
    if poly1305(mac_key, page[:size - 16]) != page[size - 16:]:
        return None
    start = min(skip, size - 32) if page_no == 1 else 0
    plain = page[:start] + chacha_xor(content_key, (counter + 1) & MASK, nonce[:12], page[start:size - 32])
    plain += bytes(32)
    if page_no == 1:
        plain = HEADER_TEXT + plain[16:]
    return plain


def encrypt_page(key, page_no, plain, nonce, header):
    size = len(plain)
    counter, mac_key, content_key = page_keys(key, page_no, nonce)
    body = chacha_xor(content_key, (counter + 1) & MASK, nonce[:12], plain[:size - 32])
    if page_no == 1:
        body = header + body[16:]
    stored = body + nonce
    return stored + poly1305(mac_key, stored)


def derive(password, salt, kdf_none=False):
    if kdf_none:
        return password
    return hashlib.pbkdf2_hmac("sha256", password, salt, 12345, 32)


def option(args, name, default=None):
    if name in args:
        i = args.index(name)
        return args[i + 1]
    return default


def main(argv):
    cmd = argv[1]
    if cmd == "decrypt":
        src, dst, keyhex = argv[2:5]
        size = int(option(argv, "--page-size", "4096"))
        skip = int(option(argv, "--skip", "0"))
        data = open(src, "rb").read()
        password = bytes.fromhex(keyhex)
        key = derive(password, data[:16], "--kdf-none" in argv)
        out = bytearray()
        for i in range(0, len(data), size):
            page = decrypt_page(key, i // size + 1, data[i:i + size], skip)
            if page is None:
                sys.stderr.write("%d\n" % (i // size + 1))
                return 3
            out += page
        open(dst, "wb").write(bytes(out))
        return 0
    if cmd == "encrypt":
        src, dst, keyhex, salthex = argv[2:6]
        size = int(option(argv, "--page-size", "4096"))
        data = bytearray(open(src, "rb").read())
        for i, arg in enumerate(argv):
            if arg == "--set-page1":
                off, hexbytes = argv[i + 1].split(":")
                patch = bytes.fromhex(hexbytes)
                data[int(off):int(off) + len(patch)] = patch
        tails = {}
        for i, arg in enumerate(argv):
            if arg == "--nonce-tail-for-page":
                page_no, hex8 = argv[i + 1].split(":")
                tails[int(page_no)] = bytes.fromhex(hex8)
        salt = bytes.fromhex(salthex)
        key = derive(bytes.fromhex(keyhex), salt)
        out = bytearray()
        for i in range(0, len(data), size):
            nonce = hashlib.sha256(b"nonce" + struct.pack("<I", i)).digest()[:16]
            if i // size + 1 in tails:
                nonce = nonce[:12] + tails[i // size + 1]
            out += encrypt_page(key, i // size + 1, bytes(data[i:i + size]), nonce, salt)
        open(dst, "wb").write(bytes(out))
        return 0
    if cmd == "wrap":
        key, nonce, page_no = bytes.fromhex(argv[2]), bytes.fromhex(argv[3]), int(argv[4])
        print(encrypt_page(key, page_no, bytes(4096), nonce, b"").hex())
        return 0
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
