// PBKDF2-HMAC-SHA256 (RFC 8018 section 5.2) through libgcrypt's
// gcry_kdf_derive, which sets no lower bounds on salt, iterations or output
// length outside FIPS mode (RFC 8018 sets none either) but needs a salt.
#include "tavrix/crypto/pbkdf2.h"

#include "tavrix/crypto/gcrypt.h"

bool Pbkdf2HmacSha256(const std::uint8_t* password, std::size_t passwordLength, const std::uint8_t* salt,
                      std::size_t saltLength, std::uint32_t iterations, std::uint8_t* out,
                      std::size_t outLength) {
    Crypto_wipe(out, outLength);
    if (!Gcrypt_ready()) return false;
    static const std::uint8_t kEmpty[1] = {};
    const gcry_error_t e = gcry_kdf_derive(passwordLength > 0 ? password : kEmpty, passwordLength,
                                           GCRY_KDF_PBKDF2, GCRY_MD_SHA256, saltLength > 0 ? salt : kEmpty,
                                           saltLength, iterations, outLength, out);
    if (e != 0) {
        Crypto_wipe(out, outLength);
        return Gcrypt_failed(__func__, "gcry_kdf_derive PBKDF2", e);
    }
    return true;
}
