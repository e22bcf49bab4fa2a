// ChaCha20 (RFC 8439 sections 2.3, 2.4) through libcrypto's "ChaCha20"
// cipher, whose 16-byte IV is the 32-bit block counter (little-endian)
// followed by the 96-bit nonce. libcrypto carries a counter overflow into the
// first nonce word; RFC 8439's counter wraps to 0 instead, so a stream that
// crosses the wrap is run as two: up to block 0xffffffff, then from block 0
// with the same nonce.
#include "tavrix/crypto/chacha20.h"

#include <openssl/crypto.h>

#include <cstring>

#include "engine/runtime/byte_order.h"

namespace {

constexpr std::uint64_t kBlocksPerCounterCycle = std::uint64_t(1) << 32;
// Largest piece handed to one EVP_CipherUpdate (its length is an int); a
// whole number of blocks, so the keystream continues across pieces.
constexpr std::size_t kMaxUpdateBytes = std::size_t(1) << 30;

bool start(EVP_CIPHER_CTX* ctx, const std::uint8_t key[32], std::uint32_t counter,
           const std::uint8_t nonce[12]) {
    std::uint8_t iv[16];
    Le_putU32(iv, counter);
    std::memcpy(iv + 4, nonce, 12);
    const bool ok = EVP_CipherInit_ex2(ctx, nullptr, key, iv, 1, nullptr) == 1;
    OPENSSL_cleanse(iv, sizeof iv);
    return ok || Libcrypto_failed(__func__, "EVP_CipherInit_ex2");
}

bool run(EVP_CIPHER_CTX* ctx, std::uint8_t* data, std::size_t length) {
    while (length > 0) {
        const std::size_t n = length < kMaxUpdateBytes ? length : kMaxUpdateBytes;
        int produced = 0;
        if (EVP_CipherUpdate(ctx, data, &produced, data, int(n)) != 1 || produced != int(n)) {
            return Libcrypto_failed(__func__, "EVP_CipherUpdate");
        }
        data += n;
        length -= n;
    }
    return true;
}

}  // namespace

CipherContext ChaCha20_newContext() {
    const EVP_CIPHER* cipher = Libcrypto_algorithms().chacha20;
    if (cipher == nullptr) return nullptr;
    CipherContext ctx(EVP_CIPHER_CTX_new());
    if (ctx == nullptr) {
        Libcrypto_failed(__func__, "EVP_CIPHER_CTX_new");
        return nullptr;
    }
    if (EVP_CipherInit_ex2(ctx.get(), cipher, nullptr, nullptr, 1, nullptr) != 1) {
        Libcrypto_failed(__func__, "EVP_CipherInit_ex2");
        return nullptr;
    }
    return ctx;
}

bool ChaCha20_xorWith(EVP_CIPHER_CTX* ctx, const std::uint8_t key[32], std::uint32_t counter,
                      const std::uint8_t nonce[12], std::uint8_t* data, std::size_t length) {
    if (!start(ctx, key, counter, nonce)) return false;
    // Bytes left before the counter passes 0xffffffff.
    std::uint64_t beforeWrap = (kBlocksPerCounterCycle - counter) * kChaCha20BlockBytes;
    while (length > beforeWrap) {
        if (!run(ctx, data, std::size_t(beforeWrap))) return false;
        data += beforeWrap;
        length -= std::size_t(beforeWrap);
        if (!start(ctx, key, 0, nonce)) return false;
        beforeWrap = kBlocksPerCounterCycle * kChaCha20BlockBytes;
    }
    return run(ctx, data, length);
}

bool ChaCha20_blockWith(EVP_CIPHER_CTX* ctx, const std::uint8_t key[32], std::uint32_t counter,
                        const std::uint8_t nonce[12], std::uint8_t out[64]) {
    std::memset(out, 0, kChaCha20BlockBytes);
    return ChaCha20_xorWith(ctx, key, counter, nonce, out, kChaCha20BlockBytes);
}

bool ChaCha20_wipeContext(EVP_CIPHER_CTX* ctx) {
    static const std::uint8_t kZeros[32] = {};
    std::uint8_t scratch[1] = {};
    return start(ctx, kZeros, 0, kZeros) && run(ctx, scratch, sizeof scratch);
}

bool ChaCha20_block(const std::uint8_t key[32], std::uint32_t counter, const std::uint8_t nonce[12],
                    std::uint8_t out[64]) {
    CipherContext ctx = ChaCha20_newContext();
    return ctx != nullptr && ChaCha20_blockWith(ctx.get(), key, counter, nonce, out);
}

bool ChaCha20_xor(const std::uint8_t key[32], std::uint32_t counter, const std::uint8_t nonce[12],
                  std::uint8_t* data, std::size_t length) {
    CipherContext ctx = ChaCha20_newContext();
    return ctx != nullptr && ChaCha20_xorWith(ctx.get(), key, counter, nonce, data, length);
}
