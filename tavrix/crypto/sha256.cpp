// SHA-256 (FIPS 180-4) through libgcrypt's SHA256 digest.
#include "tavrix/crypto/sha256.h"

#include <cstring>

bool Sha256_init(Sha256Context& ctx) {
    if (ctx.digest != nullptr) {
        gcry_md_reset(ctx.digest.get());
    } else {
        if (!Gcrypt_ready()) return false;
        gcry_md_hd_t h = nullptr;
        const gcry_error_t e = gcry_md_open(&h, GCRY_MD_SHA256, 0);
        if (e != 0) return Gcrypt_failed(__func__, "gcry_md_open SHA256", e);
        ctx.digest.reset(h);
    }
    ctx.open = true;
    return true;
}

bool Sha256_update(Sha256Context& ctx, const void* data, std::size_t length) {
    if (!ctx.open) return false;
    gcry_md_write(ctx.digest.get(), data, length);
    return true;
}

bool Sha256_final(Sha256Context& ctx, std::uint8_t digest[32]) {
    if (!ctx.open) return false;
    ctx.open = false;
    const unsigned char* d = gcry_md_read(ctx.digest.get(), GCRY_MD_SHA256);
    if (d == nullptr) return Gcrypt_failed(__func__, "gcry_md_read", gcry_error(GPG_ERR_DIGEST_ALGO));
    std::memcpy(digest, d, kSha256DigestBytes);
    return true;
}

bool Sha256_hash(const void* data, std::size_t length, std::uint8_t digest[32]) {
    if (!Gcrypt_ready()) return false;
    gcry_md_hash_buffer(GCRY_MD_SHA256, digest, data, length);
    return true;
}
