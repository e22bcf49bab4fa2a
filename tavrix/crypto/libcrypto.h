// Access to OpenSSL 3's libcrypto for the page codec: the algorithms it uses,
// fetched once per process from the default library context, owning handles
// for libcrypto's contexts, and the report of a failed libcrypto call.
#pragma once

#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <memory>

// The fetched algorithms; a member is null when its fetch failed (reported
// once). They live until the process ends.
struct LibcryptoAlgorithms {
    EVP_CIPHER* chacha20 = nullptr;  // "ChaCha20"
    EVP_MAC* poly1305 = nullptr;     // "POLY1305"
    EVP_MAC* hmac = nullptr;         // "HMAC"
    EVP_MD* sha256 = nullptr;        // "SHA256"
    EVP_KDF* pbkdf2 = nullptr;       // "PBKDF2"
};

const LibcryptoAlgorithms& Libcrypto_algorithms();

// Error trace line under the codec's trace module: the failed call, the
// function it served, and libcrypto's queued error texts (the queue is
// emptied). Returns false, so callers can write `return Libcrypto_failed(...)`.
bool Libcrypto_failed(const char* function, const char* call);

struct LibcryptoDeleter {
    void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
    void operator()(EVP_MAC_CTX* p) const { EVP_MAC_CTX_free(p); }
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
    void operator()(EVP_KDF_CTX* p) const { EVP_KDF_CTX_free(p); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, LibcryptoDeleter>;
using MacContext = std::unique_ptr<EVP_MAC_CTX, LibcryptoDeleter>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, LibcryptoDeleter>;
using KdfContext = std::unique_ptr<EVP_KDF_CTX, LibcryptoDeleter>;
