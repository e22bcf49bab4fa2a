// Poly1305 one-time authenticator, RFC 8439 section 2.5.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kPoly1305KeyBytes = 32;
inline constexpr std::size_t kPoly1305TagBytes = 16;

// Tag of message under the one-time key (r = bytes 0-15 clamped, s = bytes 16-31).
void Poly1305_mac(const std::uint8_t key[32], const std::uint8_t* message, std::size_t length,
                  std::uint8_t tag[16]);

// Compares two tags without an early exit; true when equal.
bool Poly1305_tagsEqual(const std::uint8_t a[16], const std::uint8_t b[16]);
