// Poly1305 one-time authenticator of RFC 8439 section 2.5, computed by
// libcrypto's "POLY1305" MAC. Functions that compute return false (and
// report) when a libcrypto call fails.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tavrix/crypto/libcrypto.h"

inline constexpr std::size_t kPoly1305KeyBytes = 32;
inline constexpr std::size_t kPoly1305TagBytes = 16;

// Tag of message under the one-time key (r = bytes 0-15 clamped, s = bytes 16-31).
[[nodiscard]] bool Poly1305_mac(const std::uint8_t key[32], const std::uint8_t* message, std::size_t length,
                                std::uint8_t tag[16]);

// A MAC context for Poly1305; null (reported) when libcrypto cannot make one.
MacContext Poly1305_newContext();

// As Poly1305_mac, on a context of Poly1305_newContext; allocates nothing.
[[nodiscard]] bool Poly1305_macWith(EVP_MAC_CTX* ctx, const std::uint8_t key[32], const std::uint8_t* message,
                                    std::size_t length, std::uint8_t tag[16]);

// Compares two tags in constant time; true when equal.
[[nodiscard]] bool Poly1305_tagsEqual(const std::uint8_t a[16], const std::uint8_t b[16]);
