// HMAC-SHA-256 (RFC 2104) through libcrypto's "HMAC" MAC.
#include "tavrix/crypto/hmac_sha256.h"

#include <openssl/core_names.h>

#include "tavrix/crypto/libcrypto.h"

bool HmacSha256_mac(const std::uint8_t* key, std::size_t keyLength, const void* message, std::size_t length,
                    std::uint8_t mac[32]) {
    EVP_MAC* hmac = Libcrypto_algorithms().hmac;
    if (hmac == nullptr) return false;
    MacContext ctx(EVP_MAC_CTX_new(hmac));
    if (ctx == nullptr) return Libcrypto_failed(__func__, "EVP_MAC_CTX_new");
    char digestName[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digestName, 0),
        OSSL_PARAM_construct_end(),
    };
    static const std::uint8_t kEmptyKey[1] = {};
    if (EVP_MAC_init(ctx.get(), keyLength > 0 ? key : kEmptyKey, keyLength, params) != 1) {
        return Libcrypto_failed(__func__, "EVP_MAC_init");
    }
    if (EVP_MAC_update(ctx.get(), static_cast<const unsigned char*>(message), length) != 1) {
        return Libcrypto_failed(__func__, "EVP_MAC_update");
    }
    std::size_t written = 0;
    if (EVP_MAC_final(ctx.get(), mac, &written, 32) != 1 || written != 32) {
        return Libcrypto_failed(__func__, "EVP_MAC_final");
    }
    return true;
}
