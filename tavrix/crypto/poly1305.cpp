// Poly1305 (RFC 8439 section 2.5) through libcrypto's "POLY1305" MAC; tag
// comparison by CRYPTO_memcmp.
#include "tavrix/crypto/poly1305.h"

#include <openssl/crypto.h>

MacContext Poly1305_newContext() {
    EVP_MAC* mac = Libcrypto_algorithms().poly1305;
    if (mac == nullptr) return nullptr;
    MacContext ctx(EVP_MAC_CTX_new(mac));
    if (ctx == nullptr) Libcrypto_failed(__func__, "EVP_MAC_CTX_new");
    return ctx;
}

bool Poly1305_macWith(EVP_MAC_CTX* ctx, const std::uint8_t key[32], const std::uint8_t* message,
                      std::size_t length, std::uint8_t tag[16]) {
    if (EVP_MAC_init(ctx, key, kPoly1305KeyBytes, nullptr) != 1)
        return Libcrypto_failed(__func__, "EVP_MAC_init");
    if (EVP_MAC_update(ctx, message, length) != 1) return Libcrypto_failed(__func__, "EVP_MAC_update");
    std::size_t written = 0;
    if (EVP_MAC_final(ctx, tag, &written, kPoly1305TagBytes) != 1 || written != kPoly1305TagBytes) {
        return Libcrypto_failed(__func__, "EVP_MAC_final");
    }
    return true;
}

bool Poly1305_mac(const std::uint8_t key[32], const std::uint8_t* message, std::size_t length,
                  std::uint8_t tag[16]) {
    MacContext ctx = Poly1305_newContext();
    return ctx != nullptr && Poly1305_macWith(ctx.get(), key, message, length, tag);
}

bool Poly1305_tagsEqual(const std::uint8_t a[16], const std::uint8_t b[16]) {
    return CRYPTO_memcmp(a, b, kPoly1305TagBytes) == 0;
}
