// SHA-256 hash, FIPS 180-4 sections 5.3.3 and 6.2.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kSha256DigestBytes = 32;
inline constexpr std::size_t kSha256BlockBytes = 64;

struct Sha256Context {
    std::uint32_t state[8];
    std::uint64_t bitCount;
    std::uint8_t buffer[64];
    std::size_t buffered;  // bytes waiting in buffer, 0 to 63
};

void Sha256_init(Sha256Context& ctx);
void Sha256_update(Sha256Context& ctx, const void* data, std::size_t length);
// Writes the digest; the context must be initialised again before reuse.
void Sha256_final(Sha256Context& ctx, std::uint8_t digest[32]);

// One application of the compression function (FIPS 180-4 section 6.2.2) to
// a 64-byte block; for callers that pad their own blocks.
void Sha256_compress(std::uint32_t state[8], const std::uint8_t block[64]);

void Sha256_hash(const void* data, std::size_t length, std::uint8_t digest[32]);
