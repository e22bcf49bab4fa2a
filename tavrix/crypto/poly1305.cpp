// Poly1305 one-time authenticator, RFC 8439 section 2.5: arithmetic modulo
// 2^130 - 5 in three limbs of 44, 44 and 42 bits with 128-bit products.
#include "tavrix/crypto/poly1305.h"

#include "engine/qbn/qbn_block.h"
#include "tavrix/crypto/secure_wipe.h"

namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

constexpr u64 kMask44 = 0xfffffffffffULL;
constexpr u64 kMask42 = 0x3ffffffffffULL;

struct PolyState {
    u64 r0, r1, r2;
    u64 s1, s2;  // r1 and r2 times 5 * 4, for the reduction of the wrapped limbs
    u64 h0, h1, h2;
};

// Adds one 16-byte block (with its 2^128 bit as hibit) and multiplies by r.
void polyBlock(PolyState& st, const std::uint8_t block[16], u64 hibit) {
    const u64 t0 = Qbn_getU64(block);
    const u64 t1 = Qbn_getU64(block + 8);
    st.h0 += t0 & kMask44;
    st.h1 += ((t0 >> 44) | (t1 << 20)) & kMask44;
    st.h2 += ((t1 >> 24) & kMask42) | hibit;

    const u128 d0 = u128(st.h0) * st.r0 + u128(st.h1) * st.s2 + u128(st.h2) * st.s1;
    u128 d1 = u128(st.h0) * st.r1 + u128(st.h1) * st.r0 + u128(st.h2) * st.s2;
    u128 d2 = u128(st.h0) * st.r2 + u128(st.h1) * st.r1 + u128(st.h2) * st.r0;

    u64 c = u64(d0 >> 44);
    st.h0 = u64(d0) & kMask44;
    d1 += c;
    c = u64(d1 >> 44);
    st.h1 = u64(d1) & kMask44;
    d2 += c;
    c = u64(d2 >> 42);
    st.h2 = u64(d2) & kMask42;
    st.h0 += c * 5;
    c = st.h0 >> 44;
    st.h0 &= kMask44;
    st.h1 += c;
}

}  // namespace

void Poly1305_mac(const std::uint8_t key[32], const std::uint8_t* message, std::size_t length,
                  std::uint8_t tag[16]) {
    PolyState st{};
    // r with the clamping of RFC 8439 section 2.5.
    const u64 k0 = Qbn_getU64(key);
    const u64 k1 = Qbn_getU64(key + 8);
    st.r0 = k0 & 0xffc0fffffffULL;
    st.r1 = ((k0 >> 44) | (k1 << 20)) & 0xfffffc0ffffULL;
    st.r2 = (k1 >> 24) & 0x00ffffffc0fULL;
    st.s1 = st.r1 * (5 << 2);
    st.s2 = st.r2 * (5 << 2);

    while (length >= 16) {
        polyBlock(st, message, u64(1) << 40);
        message += 16;
        length -= 16;
    }
    if (length > 0) {
        std::uint8_t last[16] = {};
        for (std::size_t i = 0; i < length; ++i) last[i] = message[i];
        last[length] = 1;
        polyBlock(st, last, 0);
        Crypto_wipe(last, sizeof last);
    }

    // Full carry, then h - p when h >= p, chosen without a branch.
    u64 h0 = st.h0, h1 = st.h1, h2 = st.h2;
    u64 c = h1 >> 44;
    h1 &= kMask44;
    h2 += c;
    c = h2 >> 42;
    h2 &= kMask42;
    h0 += c * 5;
    c = h0 >> 44;
    h0 &= kMask44;
    h1 += c;
    c = h1 >> 44;
    h1 &= kMask44;
    h2 += c;
    c = h2 >> 42;
    h2 &= kMask42;
    h0 += c * 5;
    c = h0 >> 44;
    h0 &= kMask44;
    h1 += c;

    u64 g0 = h0 + 5;
    c = g0 >> 44;
    g0 &= kMask44;
    u64 g1 = h1 + c;
    c = g1 >> 44;
    g1 &= kMask44;
    u64 g2 = h2 + c - (u64(1) << 42);

    c = (g2 >> 63) - 1;  // all ones when h >= p
    g0 &= c;
    g1 &= c;
    g2 &= c;
    c = ~c;
    h0 = (h0 & c) | g0;
    h1 = (h1 & c) | g1;
    h2 = (h2 & c) | g2;

    // h + s modulo 2^128.
    const u64 t0 = Qbn_getU64(key + 16);
    const u64 t1 = Qbn_getU64(key + 24);
    h0 += t0 & kMask44;
    c = h0 >> 44;
    h0 &= kMask44;
    h1 += (((t0 >> 44) | (t1 << 20)) & kMask44) + c;
    c = h1 >> 44;
    h1 &= kMask44;
    h2 += ((t1 >> 24) & kMask42) + c;
    h2 &= kMask42;

    Qbn_putU64(tag, h0 | (h1 << 44));
    Qbn_putU64(tag + 8, (h1 >> 20) | (h2 << 24));
    Crypto_wipe(&st, sizeof st);
}

bool Poly1305_tagsEqual(const std::uint8_t a[16], const std::uint8_t b[16]) {
    unsigned diff = 0;
    for (int i = 0; i < 16; ++i) diff |= unsigned(a[i] ^ b[i]);
    return diff == 0;
}
