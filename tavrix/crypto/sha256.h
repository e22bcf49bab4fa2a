// SHA-256 of FIPS 180-4, computed by libcrypto's "SHA256" digest. Functions
// return false (and report) when a libcrypto call fails.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tavrix/crypto/libcrypto.h"

inline constexpr std::size_t kSha256DigestBytes = 32;
inline constexpr std::size_t kSha256BlockBytes = 64;

// Incremental hash: Sha256_init, any number of Sha256_update, Sha256_final.
struct Sha256Context {
    DigestContext digest;
};

[[nodiscard]] bool Sha256_init(Sha256Context& ctx);
[[nodiscard]] bool Sha256_update(Sha256Context& ctx, const void* data, std::size_t length);
// Writes the digest; the context must be initialised again before reuse.
[[nodiscard]] bool Sha256_final(Sha256Context& ctx, std::uint8_t digest[32]);

[[nodiscard]] bool Sha256_hash(const void* data, std::size_t length, std::uint8_t digest[32]);
