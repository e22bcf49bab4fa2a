// Encryption and authentication of one database page; layout and keystream
// in page_cipher.h (ChaCha20 and Poly1305 of RFC 8439, from libcrypto). After
// every page the one-time keys and tags on the stack are cleansed and the
// cipher context is wiped of key and keystream.
#include "tavrix/crypto/page_cipher.h"

#include <openssl/crypto.h>

#include <atomic>
#include <cstring>

#include "engine/runtime/byte_order.h"
#include "tavrix/crypto/chacha20.h"
#include "tavrix/crypto/poly1305.h"

const std::uint8_t kSqliteHeaderText[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                            'o', 'r', 'm', 'a', 't', ' ', '3', 0};

namespace {

std::atomic<bool> s_breakNewContexts{false};

// Block counter c of a page: n XOR nonce bytes 12-15.
std::uint32_t pageCounter(std::uint32_t pageNumber, const std::uint8_t* nonce) {
    return pageNumber ^ Le_getU32(nonce + 12);
}

std::uint32_t encryptedStart(std::uint32_t pageNumber, std::uint32_t skip, std::uint32_t contentBytes) {
    if (pageNumber != 1) return 0;
    return skip < contentBytes ? skip : contentBytes;
}

// Cleanses the one-time keys and wipes the cipher context; false when the
// wipe itself fails.
bool finishPage(PageCipher& pc, std::uint8_t block[64]) {
    OPENSSL_cleanse(block, kChaCha20BlockBytes);
    return ChaCha20_wipeContext(pc.cipher.get());
}

}  // namespace

bool PageCipher_init(PageCipher& pc) {
    if (s_breakNewContexts.load()) {
        pc.cipher.reset(EVP_CIPHER_CTX_new());
    } else {
        pc.cipher = ChaCha20_newContext();
    }
    pc.mac = Poly1305_newContext();
    return pc.cipher != nullptr && pc.mac != nullptr;
}

PageCipherResult PageCipher_decrypt(PageCipher& pc, const std::uint8_t key[32], std::uint32_t pageNumber,
                                    std::uint8_t* page, std::uint32_t pageSize, std::uint32_t skip) {
    const std::uint32_t contentBytes = pageSize - kPageReservedBytes;
    const std::uint8_t* nonce = page + contentBytes;
    const std::uint32_t counter = pageCounter(pageNumber, nonce);
    std::uint8_t block[64];
    std::uint8_t tag[16];
    PageCipherResult result = PageCipherResult::CryptoFailure;
    if (ChaCha20_blockWith(pc.cipher.get(), key, counter, nonce, block) &&
        Poly1305_macWith(pc.mac.get(), block, page, pageSize - kPageTagBytes, tag)) {
        if (!Poly1305_tagsEqual(tag, page + pageSize - kPageTagBytes)) {
            result = PageCipherResult::TagMismatch;
        } else {
            const std::uint32_t start = encryptedStart(pageNumber, skip, contentBytes);
            if (ChaCha20_xorWith(pc.cipher.get(), block + 32, counter + 1, nonce, page + start,
                                 contentBytes - start)) {
                if (pageNumber == 1) std::memcpy(page, kSqliteHeaderText, sizeof kSqliteHeaderText);
                result = PageCipherResult::Ok;
            }
        }
    }
    OPENSSL_cleanse(tag, sizeof tag);
    if (!finishPage(pc, block)) result = PageCipherResult::CryptoFailure;
    return result;
}

bool PageCipher_encrypt(PageCipher& pc, const std::uint8_t key[32], std::uint32_t pageNumber,
                        const std::uint8_t* plain, std::uint8_t* out, std::uint32_t pageSize,
                        std::uint32_t skip, const std::uint8_t nonce[16], const std::uint8_t header[16]) {
    const std::uint32_t contentBytes = pageSize - kPageReservedBytes;
    std::memcpy(out, plain, contentBytes);
    std::memcpy(out + contentBytes, nonce, kPageNonceBytes);
    const std::uint32_t counter = pageCounter(pageNumber, nonce);
    const std::uint32_t start = encryptedStart(pageNumber, skip, contentBytes);
    std::uint8_t block[64];
    bool ok = ChaCha20_blockWith(pc.cipher.get(), key, counter, out + contentBytes, block) &&
              ChaCha20_xorWith(pc.cipher.get(), block + 32, counter + 1, out + contentBytes, out + start,
                               contentBytes - start);
    if (ok) {
        if (pageNumber == 1) std::memcpy(out, header, 16);
        ok = Poly1305_macWith(pc.mac.get(), block, out, pageSize - kPageTagBytes,
                              out + pageSize - kPageTagBytes);
    }
    ok = finishPage(pc, block) && ok;
    if (!ok) OPENSSL_cleanse(out, pageSize);
    return ok;
}

void PageCipher_breakNewContextsForTests(bool on) { s_breakNewContexts.store(on); }
