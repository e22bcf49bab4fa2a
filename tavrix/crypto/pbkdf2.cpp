// PBKDF2-HMAC-SHA256 (RFC 8018 section 5.2) through libcrypto's "PBKDF2" KDF.
// Its SP 800-132 lower bounds (salt, iterations, output length) are turned
// off, as RFC 8018 sets none.
#include "tavrix/crypto/pbkdf2.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>

#include "tavrix/crypto/libcrypto.h"

bool Pbkdf2HmacSha256(const std::uint8_t* password, std::size_t passwordLength, const std::uint8_t* salt,
                      std::size_t saltLength, std::uint32_t iterations, std::uint8_t* out,
                      std::size_t outLength) {
    OPENSSL_cleanse(out, outLength);
    EVP_KDF* kdf = Libcrypto_algorithms().pbkdf2;
    if (kdf == nullptr) return false;
    KdfContext ctx(EVP_KDF_CTX_new(kdf));
    if (ctx == nullptr) return Libcrypto_failed(__func__, "EVP_KDF_CTX_new");
    static std::uint8_t kEmpty[1] = {};
    char digestName[] = "SHA256";
    unsigned int iter = iterations;
    int noLowerBounds = 1;
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD,
                                          passwordLength > 0 ? const_cast<std::uint8_t*>(password) : kEmpty,
                                          passwordLength),
        OSSL_PARAM_construct_octet_string(
            OSSL_KDF_PARAM_SALT, saltLength > 0 ? const_cast<std::uint8_t*>(salt) : kEmpty, saltLength),
        OSSL_PARAM_construct_uint(OSSL_KDF_PARAM_ITER, &iter),
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digestName, 0),
        OSSL_PARAM_construct_int(OSSL_KDF_PARAM_PKCS5, &noLowerBounds),
        OSSL_PARAM_construct_end(),
    };
    if (EVP_KDF_derive(ctx.get(), out, outLength, params) != 1) {
        OPENSSL_cleanse(out, outLength);
        return Libcrypto_failed(__func__, "EVP_KDF_derive");
    }
    return true;
}
