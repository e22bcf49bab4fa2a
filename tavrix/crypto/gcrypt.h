// Access to libgcrypt for the page codec: the library initialised once per
// process before its first use, owning handles for its cipher, MAC and
// digest contexts, the report of a failed libgcrypt call, and the wiping of
// key material.
#pragma once

#include <gcrypt.h>

#include <cstddef>
#include <memory>
#include <type_traits>

// Initialises libgcrypt on the first call (version check, no pool of
// secure memory: the codec's keys live in ordinary memory and are wiped
// after use); false (reported) when the library is older than its headers.
[[nodiscard]] bool Gcrypt_ready();

// Error trace line under the codec's trace module: the failed call, the
// function it served and libgcrypt's text of the error. Returns false, so
// callers can write `return Gcrypt_failed(...)`.
bool Gcrypt_failed(const char* function, const char* call, gcry_error_t error);

// Overwrites n bytes of key material with zeros in a way the compiler keeps.
void Crypto_wipe(void* p, std::size_t n);

struct GcryptDeleter {
    void operator()(gcry_cipher_hd_t h) const { gcry_cipher_close(h); }
    void operator()(gcry_mac_hd_t h) const { gcry_mac_close(h); }
    void operator()(gcry_md_hd_t h) const { gcry_md_close(h); }
};
using CipherContext = std::unique_ptr<std::remove_pointer_t<gcry_cipher_hd_t>, GcryptDeleter>;
using MacContext = std::unique_ptr<std::remove_pointer_t<gcry_mac_hd_t>, GcryptDeleter>;
using DigestContext = std::unique_ptr<std::remove_pointer_t<gcry_md_hd_t>, GcryptDeleter>;
