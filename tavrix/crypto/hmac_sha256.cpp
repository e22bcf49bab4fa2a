// HMAC-SHA-256 (RFC 2104) through libgcrypt's HMAC-SHA256 MAC.
#include "tavrix/crypto/hmac_sha256.h"

#include "tavrix/crypto/gcrypt.h"

bool HmacSha256_mac(const std::uint8_t* key, std::size_t keyLength, const void* message, std::size_t length,
                    std::uint8_t mac[32]) {
    if (!Gcrypt_ready()) return false;
    gcry_mac_hd_t h = nullptr;
    gcry_error_t e = gcry_mac_open(&h, GCRY_MAC_HMAC_SHA256, 0, nullptr);
    if (e != 0) return Gcrypt_failed(__func__, "gcry_mac_open HMAC-SHA256", e);
    const MacContext ctx(h);
    static const std::uint8_t kEmptyKey[1] = {};
    e = gcry_mac_setkey(h, keyLength > 0 ? key : kEmptyKey, keyLength);
    if (e != 0) return Gcrypt_failed(__func__, "gcry_mac_setkey", e);
    e = gcry_mac_write(h, message, length);
    if (e != 0) return Gcrypt_failed(__func__, "gcry_mac_write", e);
    std::size_t written = 32;
    e = gcry_mac_read(h, mac, &written);
    if (e != 0) return Gcrypt_failed(__func__, "gcry_mac_read", e);
    return written == 32 || Gcrypt_failed(__func__, "gcry_mac_read (length)", gcry_error(GPG_ERR_INV_LENGTH));
}
