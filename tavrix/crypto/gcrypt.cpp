// libgcrypt's start for the page codec and the error report of its calls.
#include "tavrix/crypto/gcrypt.h"

#include <string.h>

#include "engine/runtime/trace.h"

static dbg_module_t s_dbg = {"Tavrix", "DbCodec", -1};

bool Gcrypt_ready() {
    static const bool ready = [] {
        // Also starts the library; another user in the process may have done so.
        if (gcry_check_version(GCRYPT_VERSION) == nullptr) {
            return Gcrypt_failed(__func__, "gcry_check_version " GCRYPT_VERSION,
                                 gcry_error(GPG_ERR_NOT_SUPPORTED));
        }
        if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
            gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
            gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        }
        return true;
    }();
    return ready;
}

bool Gcrypt_failed(const char* function, const char* call, gcry_error_t error) {
    dbg_ResolveModule(s_dbg);
    dbg_Trace(KEL_LEVEL_ERROR, s_dbg.module, s_dbg.submodule, function, __FILE__, __LINE__,
              "%s failed: %s: %s", call, gcry_strsource(error), gcry_strerror(error));
    return false;
}

void Crypto_wipe(void* p, std::size_t n) { explicit_bzero(p, n); }
