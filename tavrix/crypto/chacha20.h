// ChaCha20 block function and stream cipher, RFC 8439 sections 2.3 and 2.4.
// Key: 8 little-endian words; 32-bit block counter in state word 12; 96-bit
// nonce in words 13 to 15. The counter wraps modulo 2^32 and never carries
// into the nonce.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kChaCha20KeyBytes = 32;
inline constexpr std::size_t kChaCha20NonceBytes = 12;
inline constexpr std::size_t kChaCha20BlockBytes = 64;

// One 64-byte keystream block (RFC 8439 section 2.3).
void ChaCha20_block(const std::uint8_t key[32], std::uint32_t counter, const std::uint8_t nonce[12],
                    std::uint8_t out[64]);

// XORs the keystream that starts at block `counter` into data (in place;
// RFC 8439 section 2.4). The block buffer is wiped before returning.
void ChaCha20_xor(const std::uint8_t key[32], std::uint32_t counter, const std::uint8_t nonce[12],
                  std::uint8_t* data, std::size_t length);
