// Random generator of the page codec. State: a 64-byte pool handed out front
// to back, the count of pool bytes not yet handed out, a 32-bit block counter,
// the ChaCha20 key and nonce, and a cipher context made at the first refill.
// Refill: on the very first refill (counter 0) seed key then nonce from the
// kernel; XOR the ChaCha20 block of the current counter into the pool and
// count up. A refill whose block cannot be computed changes nothing, so the
// same block is never handed out twice.
#include "tavrix/crypto/random_pool.h"

#include <openssl/crypto.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "engine/runtime/platform.h"
#include "tavrix/crypto/chacha20.h"

namespace {

struct PoolState {
    std::uint8_t pool[64] = {};
    std::size_t available = 0;
    std::uint32_t counter = 0;
    std::uint8_t key[32] = {};
    std::uint8_t nonce[12] = {};
    CipherContext cipher;
};

std::mutex s_poolMutex;
std::atomic<bool> s_failRefills{false};

// Made on first use, after libcrypto (see Libcrypto_algorithms), so the
// context is freed before libcrypto's own clean-up at exit.
PoolState& poolState() {
    static PoolState* state = [] {
        Libcrypto_algorithms();
        static PoolState s;
        return &s;
    }();
    return *state;
}

bool refill(PoolState& st) {
    if (s_failRefills.load()) return Libcrypto_failed(__func__, "ChaCha20 block (test hook)");
    if (st.cipher == nullptr) {
        st.cipher = ChaCha20_newContext();
        if (st.cipher == nullptr) return false;
    }
    if (st.counter == 0) {
        Platform_randomBytes(st.key, sizeof st.key);  // aborts on failure
        Platform_randomBytes(st.nonce, sizeof st.nonce);
    }
    std::uint8_t block[64];
    const bool ok = ChaCha20_blockWith(st.cipher.get(), st.key, st.counter, st.nonce, block) &&
                    ChaCha20_wipeContext(st.cipher.get());
    if (ok) {
        for (int i = 0; i < 64; ++i) st.pool[i] ^= block[i];
        ++st.counter;
        st.available = sizeof st.pool;
    }
    OPENSSL_cleanse(block, sizeof block);
    return ok;
}

}  // namespace

bool RandomPool_bytes(void* out, std::size_t n) {
    std::uint8_t* const begin = static_cast<std::uint8_t*>(out);
    std::uint8_t* p = begin;
    std::size_t left = n;
    std::lock_guard<std::mutex> lock(s_poolMutex);
    PoolState& st = poolState();
    if (s_failRefills.load()) st.available = 0;
    while (left > 0) {
        if (st.available == 0 && !refill(st)) {
            OPENSSL_cleanse(begin, n);
            return false;
        }
        const std::size_t take = left < st.available ? left : st.available;
        const std::size_t start = sizeof st.pool - st.available;
        std::memcpy(p, st.pool + start, take);
        st.available -= take;
        p += take;
        left -= take;
    }
    return true;
}

void RandomPool_failRefillsForTests(bool on) { s_failRefills.store(on); }
