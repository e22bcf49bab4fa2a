// HMAC-SHA-256 of RFC 2104 (test cases: RFC 4231), computed by libcrypto's
// "HMAC" MAC over its "SHA256" digest.
#pragma once

#include <cstddef>
#include <cstdint>

// Keys longer than the 64-byte block are hashed first (RFC 2104 section 2).
// False (reported) when a libcrypto call fails.
[[nodiscard]] bool HmacSha256_mac(const std::uint8_t* key, std::size_t keyLength, const void* message,
                                  std::size_t length, std::uint8_t mac[32]);
