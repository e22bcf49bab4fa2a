// ChaCha20 block function and stream cipher of RFC 8439 sections 2.3 and 2.4,
// computed by libcrypto's "ChaCha20" cipher. Key: 32 bytes; 32-bit block
// counter; 96-bit nonce. The counter wraps modulo 2^32 and never carries into
// the nonce (libcrypto's counter would: the stream is split at the wrap).
// Every function returns false (and reports) when a libcrypto call fails.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tavrix/crypto/libcrypto.h"

inline constexpr std::size_t kChaCha20KeyBytes = 32;
inline constexpr std::size_t kChaCha20NonceBytes = 12;
inline constexpr std::size_t kChaCha20BlockBytes = 64;

// One 64-byte keystream block (RFC 8439 section 2.3).
[[nodiscard]] bool ChaCha20_block(const std::uint8_t key[32], std::uint32_t counter,
                                  const std::uint8_t nonce[12], std::uint8_t out[64]);

// XORs the keystream that starts at block `counter` into data, in place
// (RFC 8439 section 2.4).
[[nodiscard]] bool ChaCha20_xor(const std::uint8_t key[32], std::uint32_t counter,
                                const std::uint8_t nonce[12], std::uint8_t* data, std::size_t length);

// A cipher context set up for ChaCha20; null (reported) when libcrypto cannot
// make one.
CipherContext ChaCha20_newContext();

// As ChaCha20_xor and ChaCha20_block, on a context of ChaCha20_newContext;
// they allocate nothing. The context keeps key and keystream until
// ChaCha20_wipeContext.
[[nodiscard]] bool ChaCha20_xorWith(EVP_CIPHER_CTX* ctx, const std::uint8_t key[32], std::uint32_t counter,
                                    const std::uint8_t nonce[12], std::uint8_t* data, std::size_t length);
[[nodiscard]] bool ChaCha20_blockWith(EVP_CIPHER_CTX* ctx, const std::uint8_t key[32], std::uint32_t counter,
                                      const std::uint8_t nonce[12], std::uint8_t out[64]);

// Overwrites the key and the buffered keystream of the context without
// allocating: re-keys it with zeros and runs it over one partial block.
[[nodiscard]] bool ChaCha20_wipeContext(EVP_CIPHER_CTX* ctx);
