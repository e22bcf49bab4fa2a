// Algorithms fetched once from libcrypto's default library context, and the
// error report of the codec's libcrypto calls.
#include "tavrix/crypto/libcrypto.h"

#include <openssl/crypto.h>
#include <openssl/err.h>

#include <cstdio>

#include "engine/runtime/trace.h"

static dbg_module_t s_dbg = {"Tavrix", "DbCodec", -1};

namespace {

// Built on first use, after libcrypto has initialised itself (and registered
// its own clean-up at exit), so this destructor runs before that clean-up.
struct FetchedAlgorithms {
    LibcryptoAlgorithms a;

    FetchedAlgorithms() {
        // The default provider serves every algorithm here; reading the
        // machine's OpenSSL configuration would take longer than the fetches.
        OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
        a.chacha20 = EVP_CIPHER_fetch(nullptr, "ChaCha20", nullptr);
        if (a.chacha20 == nullptr) Libcrypto_failed(__func__, "EVP_CIPHER_fetch ChaCha20");
        a.poly1305 = EVP_MAC_fetch(nullptr, "POLY1305", nullptr);
        if (a.poly1305 == nullptr) Libcrypto_failed(__func__, "EVP_MAC_fetch POLY1305");
        a.hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        if (a.hmac == nullptr) Libcrypto_failed(__func__, "EVP_MAC_fetch HMAC");
        a.sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        if (a.sha256 == nullptr) Libcrypto_failed(__func__, "EVP_MD_fetch SHA256");
        a.pbkdf2 = EVP_KDF_fetch(nullptr, "PBKDF2", nullptr);
        if (a.pbkdf2 == nullptr) Libcrypto_failed(__func__, "EVP_KDF_fetch PBKDF2");
    }
    ~FetchedAlgorithms() {
        EVP_CIPHER_free(a.chacha20);
        EVP_MAC_free(a.poly1305);
        EVP_MAC_free(a.hmac);
        EVP_MD_free(a.sha256);
        EVP_KDF_free(a.pbkdf2);
    }
    FetchedAlgorithms(const FetchedAlgorithms&) = delete;
    FetchedAlgorithms& operator=(const FetchedAlgorithms&) = delete;
};

}  // namespace

const LibcryptoAlgorithms& Libcrypto_algorithms() {
    static const FetchedAlgorithms fetched;
    return fetched.a;
}

bool Libcrypto_failed(const char* function, const char* call) {
    char reasons[512] = {};
    std::size_t used = 0;
    while (const unsigned long code = ERR_get_error()) {
        if (used + 2 >= sizeof reasons) continue;  // keep emptying the queue
        if (used > 0) reasons[used++] = ';';
        ERR_error_string_n(code, reasons + used, sizeof reasons - used);
        while (reasons[used] != 0) ++used;
    }
    dbg_ResolveModule(s_dbg);
    dbg_Trace(KEL_LEVEL_ERROR, s_dbg.module, s_dbg.submodule, function, __FILE__, __LINE__, "%s failed%s%s",
              call, used > 0 ? ": " : "", reasons);
    return false;
}
