// ChaCha20 (RFC 8439 sections 2.3, 2.4) through libgcrypt's ChaCha20 stream
// cipher, whose 16-byte IV is the 32-bit block counter (little-endian)
// followed by the 96-bit nonce. libgcrypt carries a counter overflow into the
// first nonce word; RFC 8439's counter wraps to 0 instead, so a stream that
// crosses the wrap is run as two: up to block 0xffffffff, then from block 0
// with the same nonce.
#include "tavrix/crypto/chacha20.h"

#include <cstring>

#include "engine/runtime/byte_order.h"

namespace {

constexpr std::uint64_t kBlocksPerCounterCycle = std::uint64_t(1) << 32;
constexpr std::size_t kIvBytes = 16;

bool start(gcry_cipher_hd_t ctx, const std::uint8_t key[32], std::uint32_t counter,
           const std::uint8_t nonce[12]) {
    gcry_error_t e = gcry_cipher_setkey(ctx, key, kChaCha20KeyBytes);
    if (e != 0) return Gcrypt_failed(__func__, "gcry_cipher_setkey", e);
    std::uint8_t iv[kIvBytes];
    Le_putU32(iv, counter);
    std::memcpy(iv + 4, nonce, kChaCha20NonceBytes);
    e = gcry_cipher_setiv(ctx, iv, sizeof iv);
    Crypto_wipe(iv, sizeof iv);
    return e == 0 || Gcrypt_failed(__func__, "gcry_cipher_setiv", e);
}

bool run(gcry_cipher_hd_t ctx, std::uint8_t* data, std::size_t length) {
    const gcry_error_t e = gcry_cipher_encrypt(ctx, data, length, nullptr, 0);
    return e == 0 || Gcrypt_failed(__func__, "gcry_cipher_encrypt", e);
}

}  // namespace

CipherContext ChaCha20_newContext() {
    if (!Gcrypt_ready()) return nullptr;
    gcry_cipher_hd_t h = nullptr;
    const gcry_error_t e = gcry_cipher_open(&h, GCRY_CIPHER_CHACHA20, GCRY_CIPHER_MODE_STREAM, 0);
    if (e != 0) {
        Gcrypt_failed(__func__, "gcry_cipher_open ChaCha20", e);
        return nullptr;
    }
    return CipherContext(h);
}

bool ChaCha20_xorWith(gcry_cipher_hd_t ctx, const std::uint8_t key[32], std::uint32_t counter,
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

bool ChaCha20_blockWith(gcry_cipher_hd_t ctx, const std::uint8_t key[32], std::uint32_t counter,
                        const std::uint8_t nonce[12], std::uint8_t out[64]) {
    std::memset(out, 0, kChaCha20BlockBytes);
    return ChaCha20_xorWith(ctx, key, counter, nonce, out, kChaCha20BlockBytes);
}

bool ChaCha20_wipeContext(gcry_cipher_hd_t ctx) {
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
