// Random generator of the page codec. State: a 64-byte pool handed out front
// to back, the count of pool bytes not yet handed out, a 32-bit block counter,
// and the ChaCha20 key and nonce. Refill: on the very first refill (counter 0)
// seed key then nonce from the kernel; XOR the ChaCha20 block of the current
// counter into the pool and count up.
#include "tavrix/crypto/random_pool.h"

#include <cstdint>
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
};

std::mutex s_poolMutex;
PoolState s_pool;

void refill(PoolState& st) {
    if (st.counter == 0) {
        Platform_randomBytes(st.key, sizeof st.key);  // aborts on failure
        Platform_randomBytes(st.nonce, sizeof st.nonce);
    }
    std::uint8_t block[64];
    ChaCha20_block(st.key, st.counter, st.nonce, block);
    for (int i = 0; i < 64; ++i) st.pool[i] ^= block[i];
    ++st.counter;
    st.available = sizeof st.pool;
}

}  // namespace

void RandomPool_bytes(void* out, std::size_t n) {
    std::uint8_t* p = static_cast<std::uint8_t*>(out);
    std::lock_guard<std::mutex> lock(s_poolMutex);
    while (n > 0) {
        if (s_pool.available == 0) refill(s_pool);
        std::size_t take = n < s_pool.available ? n : s_pool.available;
        const std::size_t start = sizeof s_pool.pool - s_pool.available;
        for (std::size_t i = 0; i < take; ++i) p[i] = s_pool.pool[start + i];
        s_pool.available -= take;
        p += take;
        n -= take;
    }
}
