// Encryption and authentication of one database page (station-database page
// format). A page of P bytes ends in 32 reserved bytes:
//   bytes 0 .. P-33    content, ChaCha20-encrypted (page 1: bytes 0-15 hold
//                      the codec header, its first `skip` bytes stay plain)
//   bytes P-32 .. P-17 nonce, 16 fresh random bytes per write
//   bytes P-16 .. P-1  Poly1305 tag over bytes 0 .. P-17
// Per page n: ChaCha20 nonce = nonce bytes 0-11, block counter
// c = n XOR (nonce bytes 12-15 little-endian); the block (key, nonce, c)
// gives the one-time Poly1305 key (bytes 0-31) and the content key (bytes
// 32-63), under which the content is encrypted from counter c + 1 (wrapping
// modulo 2^32). This is not RFC 8439's AEAD construction: the tag covers the
// stored bytes alone, with no padding or length block.
#pragma once

#include <cstdint>

#include "tavrix/crypto/libcrypto.h"

inline constexpr std::uint32_t kPageReservedBytes = 32;
inline constexpr std::uint32_t kPageNonceBytes = 16;
inline constexpr std::uint32_t kPageTagBytes = 16;
static_assert(kPageNonceBytes + kPageTagBytes == kPageReservedBytes, "nonce and tag fill the reserved bytes");

// SQLite's file header text with its terminating zero.
extern const std::uint8_t kSqliteHeaderText[16];

// libcrypto contexts for the pages of one codec (a ChaCha20 cipher context
// and a Poly1305 MAC context), made once so that no page allocates.
struct PageCipher {
    CipherContext cipher;
    MacContext mac;
};

// Makes both contexts; false (reported) when libcrypto cannot.
[[nodiscard]] bool PageCipher_init(PageCipher& pc);

// Test hook: while on, PageCipher_init makes its cipher context without the
// ChaCha20 algorithm, so that every page call on it fails inside libcrypto.
void PageCipher_breakNewContextsForTests(bool on);

enum class PageCipherResult {
    Ok,
    TagMismatch,    // the stored page is not authentic under the key
    CryptoFailure,  // a libcrypto call failed (reported)
};

// Verifies the tag of a stored page and decrypts it in place. Page 1 gets the
// SQLite header text back in bytes 0-15. On TagMismatch the page is
// unchanged; on CryptoFailure its content is undefined.
PageCipherResult PageCipher_decrypt(PageCipher& pc, const std::uint8_t key[32], std::uint32_t pageNumber,
                                    std::uint8_t* page, std::uint32_t pageSize, std::uint32_t skip);

// Encrypts a plain page into out (pageSize bytes, may not overlap plain) with
// the given nonce; page 1 gets header in bytes 0-15. False (reported) when a
// libcrypto call fails; out is then zeroed.
[[nodiscard]] bool PageCipher_encrypt(PageCipher& pc, const std::uint8_t key[32], std::uint32_t pageNumber,
                                      const std::uint8_t* plain, std::uint8_t* out, std::uint32_t pageSize,
                                      std::uint32_t skip, const std::uint8_t nonce[16],
                                      const std::uint8_t header[16]);
