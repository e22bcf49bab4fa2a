// Poly1305 (RFC 8439 section 2.5) through libgcrypt's Poly1305 MAC (the raw
// authenticator: a 32-byte key and no nonce); tag comparison by
// gcry_mac_verify.
#include "tavrix/crypto/poly1305.h"

namespace {

bool start(gcry_mac_hd_t ctx, const std::uint8_t key[32], const std::uint8_t* message, std::size_t length) {
    gcry_error_t e = gcry_mac_setkey(ctx, key, kPoly1305KeyBytes);  // also starts a new tag
    if (e != 0) return Gcrypt_failed(__func__, "gcry_mac_setkey", e);
    e = gcry_mac_write(ctx, message, length);
    return e == 0 || Gcrypt_failed(__func__, "gcry_mac_write", e);
}

}  // namespace

MacContext Poly1305_newContext() {
    if (!Gcrypt_ready()) return nullptr;
    gcry_mac_hd_t h = nullptr;
    const gcry_error_t e = gcry_mac_open(&h, GCRY_MAC_POLY1305, 0, nullptr);
    if (e != 0) {
        Gcrypt_failed(__func__, "gcry_mac_open Poly1305", e);
        return nullptr;
    }
    return MacContext(h);
}

bool Poly1305_macWith(gcry_mac_hd_t ctx, const std::uint8_t key[32], const std::uint8_t* message,
                      std::size_t length, std::uint8_t tag[16]) {
    if (!start(ctx, key, message, length)) return false;
    std::size_t written = kPoly1305TagBytes;
    const gcry_error_t e = gcry_mac_read(ctx, tag, &written);
    if (e != 0) return Gcrypt_failed(__func__, "gcry_mac_read", e);
    return written == kPoly1305TagBytes ||
           Gcrypt_failed(__func__, "gcry_mac_read (tag length)", gcry_error(GPG_ERR_INV_LENGTH));
}

bool Poly1305_checkWith(gcry_mac_hd_t ctx, const std::uint8_t key[32], const std::uint8_t* message,
                        std::size_t length, const std::uint8_t tag[16], bool* matches) {
    *matches = false;
    if (!start(ctx, key, message, length)) return false;
    const gcry_error_t e = gcry_mac_verify(ctx, tag, kPoly1305TagBytes);
    if (gcry_err_code(e) == GPG_ERR_CHECKSUM) return true;
    if (e != 0) return Gcrypt_failed(__func__, "gcry_mac_verify", e);
    *matches = true;
    return true;
}

bool Poly1305_mac(const std::uint8_t key[32], const std::uint8_t* message, std::size_t length,
                  std::uint8_t tag[16]) {
    MacContext ctx = Poly1305_newContext();
    return ctx != nullptr && Poly1305_macWith(ctx.get(), key, message, length, tag);
}
