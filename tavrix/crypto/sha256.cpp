// SHA-256 (FIPS 180-4) through libcrypto's "SHA256" digest.
#include "tavrix/crypto/sha256.h"

bool Sha256_init(Sha256Context& ctx) {
    const EVP_MD* md = Libcrypto_algorithms().sha256;
    if (md == nullptr) return false;
    if (ctx.digest == nullptr) {
        ctx.digest.reset(EVP_MD_CTX_new());
        if (ctx.digest == nullptr) return Libcrypto_failed(__func__, "EVP_MD_CTX_new");
    }
    return EVP_DigestInit_ex2(ctx.digest.get(), md, nullptr) == 1 ||
           Libcrypto_failed(__func__, "EVP_DigestInit_ex2");
}

bool Sha256_update(Sha256Context& ctx, const void* data, std::size_t length) {
    if (ctx.digest == nullptr) return false;
    return EVP_DigestUpdate(ctx.digest.get(), data, length) == 1 ||
           Libcrypto_failed(__func__, "EVP_DigestUpdate");
}

bool Sha256_final(Sha256Context& ctx, std::uint8_t digest[32]) {
    if (ctx.digest == nullptr) return false;
    unsigned int written = 0;
    return (EVP_DigestFinal_ex(ctx.digest.get(), digest, &written) == 1 && written == kSha256DigestBytes) ||
           Libcrypto_failed(__func__, "EVP_DigestFinal_ex");
}

bool Sha256_hash(const void* data, std::size_t length, std::uint8_t digest[32]) {
    const EVP_MD* md = Libcrypto_algorithms().sha256;
    if (md == nullptr) return false;
    unsigned int written = 0;
    return (EVP_Digest(data, length, digest, &written, md, nullptr) == 1 && written == kSha256DigestBytes) ||
           Libcrypto_failed(__func__, "EVP_Digest");
}
