// PBKDF2 of RFC 8018 section 5.2 with HMAC-SHA-256 as pseudo-random function
// (test vectors: RFC 7914 section 11), computed by libcrypto's "PBKDF2" KDF.
#pragma once

#include <cstddef>
#include <cstdint>

// False (reported) when a libcrypto call fails; out is then zeroed.
[[nodiscard]] bool Pbkdf2HmacSha256(const std::uint8_t* password, std::size_t passwordLength,
                                    const std::uint8_t* salt, std::size_t saltLength,
                                    std::uint32_t iterations, std::uint8_t* out, std::size_t outLength);
