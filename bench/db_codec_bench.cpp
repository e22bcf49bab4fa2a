// Costs of the station-database page codec: authenticating and decrypting
// one 4 KiB page (budget 3 us, median) and the key derivation of 12,345
// PBKDF2 iterations (budget 4 ms).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "tavrix/crypto/page_cipher.h"
#include "tavrix/crypto/pbkdf2.h"
#include "tavrix/db_codec.h"

namespace {

void BM_DecryptPage4096(benchmark::State& state) {
    std::uint8_t key[32];
    for (int i = 0; i < 32; ++i) key[i] = std::uint8_t(i * 3 + 1);
    std::uint8_t nonce[16];
    for (int i = 0; i < 16; ++i) nonce[i] = std::uint8_t(0xa0 + i);
    const std::uint8_t header[16] = {};
    std::vector<std::uint8_t> plain(4096);
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = std::uint8_t(i * 7);
    std::vector<std::uint8_t> stored(4096);
    PageCipher pc;
    if (!PageCipher_init(pc) ||
        !PageCipher_encrypt(pc, key, 7, plain.data(), stored.data(), 4096, 0, nonce, header)) {
        state.SkipWithError("libcrypto failed");
        return;
    }
    std::vector<std::uint8_t> page(4096);
    for (auto _ : state) {
        std::memcpy(page.data(), stored.data(), page.size());
        const PageCipherResult r = PageCipher_decrypt(pc, key, 7, page.data(), 4096, 0);
        if (r != PageCipherResult::Ok) state.SkipWithError("page did not decrypt");
        benchmark::DoNotOptimize(page.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * 4096);
}
BENCHMARK(BM_DecryptPage4096)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_DeriveKey12345Iterations(benchmark::State& state) {
    KeyBuffer password = makeDatabaseKey();
    std::uint8_t salt[16];
    for (int i = 0; i < 16; ++i) salt[i] = std::uint8_t(i);
    std::uint8_t key[32];
    for (auto _ : state) {
        if (!Pbkdf2HmacSha256(password.data, password.length, salt, sizeof salt, kDbCodecKdfIterations, key,
                              sizeof key)) {
            state.SkipWithError("libcrypto failed");
        }
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(BM_DeriveKey12345Iterations)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

}  // namespace
