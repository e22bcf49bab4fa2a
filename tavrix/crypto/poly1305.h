// Poly1305 one-time authenticator of RFC 8439 section 2.5, computed by
// libgcrypt's Poly1305 MAC. Functions return false (and report) when a
// libgcrypt call fails.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tavrix/crypto/gcrypt.h"

inline constexpr std::size_t kPoly1305KeyBytes = 32;
inline constexpr std::size_t kPoly1305TagBytes = 16;

// Tag of message under the one-time key (r = bytes 0-15 clamped, s = bytes 16-31).
[[nodiscard]] bool Poly1305_mac(const std::uint8_t key[32], const std::uint8_t* message, std::size_t length,
                                std::uint8_t tag[16]);

// A MAC context for Poly1305; null (reported) when libgcrypt cannot make one.
MacContext Poly1305_newContext();

// As Poly1305_mac, on a context of Poly1305_newContext; allocates nothing.
[[nodiscard]] bool Poly1305_macWith(gcry_mac_hd_t ctx, const std::uint8_t key[32],
                                    const std::uint8_t* message, std::size_t length, std::uint8_t tag[16]);

// Computes the tag of message on a context of Poly1305_newContext and
// compares it with `tag` in constant time (inside libgcrypt): *matches
// tells whether they are equal. Allocates nothing.
[[nodiscard]] bool Poly1305_checkWith(gcry_mac_hd_t ctx, const std::uint8_t key[32],
                                      const std::uint8_t* message, std::size_t length,
                                      const std::uint8_t tag[16], bool* matches);
