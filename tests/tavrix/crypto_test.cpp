// Primitives of the station-database page codec against their published test
// vectors: RFC 8439 (ChaCha20, Poly1305), FIPS 180-4 examples (SHA-256),
// RFC 4231 (HMAC-SHA-256), RFC 7914 section 11 (PBKDF2-HMAC-SHA256).
#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/runtime/trace.h"
#include "tavrix/crypto/chacha20.h"
#include "tavrix/crypto/hmac_sha256.h"
#include "tavrix/crypto/page_cipher.h"
#include "tavrix/crypto/pbkdf2.h"
#include "tavrix/crypto/poly1305.h"
#include "tavrix/crypto/random_pool.h"
#include "tavrix/crypto/sha256.h"
#include "tests/tavrix/tavrix_test_util.h"

namespace {

using kel::test::toHex;

std::vector<std::uint8_t> hex(const std::string& text) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(std::uint8_t(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<std::uint8_t> sequentialKey() {
    std::vector<std::uint8_t> k(32);
    for (int i = 0; i < 32; ++i) k[i] = std::uint8_t(i);
    return k;
}

// RFC 8439 section 2.3.2.
TEST(ChaCha20, BlockFunctionMatchesRfc8439Section232) {
    const auto key = sequentialKey();
    const auto nonce = hex("000000090000004a00000000");
    std::uint8_t out[64];
    ASSERT_TRUE(ChaCha20_block(key.data(), 1, nonce.data(), out));
    EXPECT_EQ(toHex(out, 64),
              "10f1e7e4d13b5915500fdd1fa32071c4c7d1f4c733c068030422aa9ac3d46c4e"
              "d2826446079faa0914c2d705d98b02a2b5129cd1de164eb9cbd083e8a2503c4e");
}

// RFC 8439 section 2.4.2: 114 bytes, so the last block is partial.
TEST(ChaCha20, EncryptionMatchesRfc8439Section242AndIsItsOwnInverse) {
    const auto key = sequentialKey();
    const auto nonce = hex("000000000000004a00000000");
    const std::string plain =
        "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the "
        "future, sunscreen would be it.";
    auto data = bytesOf(plain);
    ASSERT_TRUE(ChaCha20_xor(key.data(), 1, nonce.data(), data.data(), data.size()));
    EXPECT_EQ(toHex(data.data(), data.size()),
              "6e2e359a2568f98041ba0728dd0d6981e97e7aec1d4360c20a27afccfd9fae0b"
              "f91b65c5524733ab8f593dabcd62b3571639d624e65152ab8f530c359f0861d8"
              "07ca0dbf500d6a6156a38e088a22b65e52bc514d16ccf806818ce91ab7793736"
              "5af90bbf74a35be6b40b8eedf2785e42874d");
    ASSERT_TRUE(ChaCha20_xor(key.data(), 1, nonce.data(), data.data(), data.size()));
    EXPECT_EQ(std::string(data.begin(), data.end()), plain);
}

// The 32-bit block counter wraps to 0 without touching the nonce: the
// keystream from 0xffffffff is block(0xffffffff), block(0), block(1) of the
// same nonce, here cut 37 bytes into the third block. Expected bytes from a
// python3 block function written from RFC 8439 section 2.3, each block
// computed on its own (a stream that carried into the nonce would differ from
// the second block on).
TEST(ChaCha20, BlockCounterWrapsWithoutCarryIntoTheNonce) {
    std::vector<std::uint8_t> key(32);
    for (int i = 0; i < 32; ++i) key[i] = std::uint8_t(i + 1);
    const auto nonce = hex("0102030405060708090a0b0c");
    std::vector<std::uint8_t> data(2 * 64 + 37, 0);
    ASSERT_TRUE(ChaCha20_xor(key.data(), 0xffffffffu, nonce.data(), data.data(), data.size()));
    EXPECT_EQ(toHex(data.data(), 64),
              "6c1a3232809b994200f08a30f692ee3d856a718440b9efd678ef11980927f96f"
              "4c92d5c126a8ee33f89b1b9f0980ca43a6cf4c2119cbf8c6143e42f109505fa6");
    EXPECT_EQ(toHex(data.data() + 64, 64),
              "0209c3402579e40d6e7314689370ec705273c66cc921d285e9732e057bd21116"
              "41dea74ce6b50345b34db673670d8b12a689f4c4e05fe3c5e79b63af01404886");
    EXPECT_EQ(toHex(data.data() + 128, 37),
              "c8744d6c58dc509fda29408acfccc8687668300506bf7f4078d1ab0f0de80c5e"
              "3ae6d93b8f");
}

// The same wrap inside a long stream: from block 0xfffffff0, 16 blocks up to
// the wrap (enough for the library's many-blocks-at-once code to run up to
// it) and 24 after, less 21 bytes. Expected SHA-256 of the keystream from the
// same python3 block function; every 64 bytes also equal the block function
// at their own counter.
TEST(ChaCha20, LongStreamAcrossTheCounterWrapMatchesBlockByBlock) {
    std::vector<std::uint8_t> key(32);
    for (int i = 0; i < 32; ++i) key[i] = std::uint8_t(i + 1);
    const auto nonce = hex("0102030405060708090a0b0c");
    const std::uint32_t first = 0xfffffff0u;
    std::vector<std::uint8_t> data(40 * 64 - 21, 0);
    ASSERT_TRUE(ChaCha20_xor(key.data(), first, nonce.data(), data.data(), data.size()));
    std::uint8_t digest[32];
    ASSERT_TRUE(Sha256_hash(data.data(), data.size(), digest));
    EXPECT_EQ(toHex(digest, 32), "773f24ed3e2ce1c05fef02463c8c8535079115a2547ba693d0acd405bec6fdae");
    for (std::uint32_t i = 0; i < 40; ++i) {
        std::uint8_t block[64];
        ASSERT_TRUE(ChaCha20_block(key.data(), first + i, nonce.data(), block));
        const std::size_t n = std::min<std::size_t>(64, data.size() - 64 * i);
        EXPECT_EQ(toHex(data.data() + 64 * i, n), toHex(block, n)) << "block " << i;
    }
}

std::string repeat(const std::string& byteHex, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += byteHex;
    return s;
}

// RFC 8439 section 2.5.2 and appendix A.3 (#5 to #11 exercise the final
// reduction and the carries).
TEST(Poly1305, TagsMatchRfc8439Vectors) {
    const std::string forum =
        toHex(reinterpret_cast<const std::uint8_t*>("Cryptographic Forum Research Group"), 34);
    const std::string zero16 = repeat("00", 16);
    const std::string ff16 = repeat("ff", 16);
    const std::string r2 = "02" + repeat("00", 15);
    const std::string r1 = "01" + repeat("00", 15);
    const std::string r10 = "01000000000000000400000000000000";
    const std::string m10 =
        "e33594d7505e43b90000000000000000"
        "3394d7505e4379cd0100000000000000" +
        zero16 + "01" + repeat("00", 15);
    struct Case {
        const char* name;
        std::string key, message, tag;
    };
    const std::vector<Case> all = {
        {"2.5.2", "85d6be7857556d337f4452fe42d506a80103808afb0db2fd4abff6af4149f51b", forum,
         "a8061dc1305136c6c22b8baf0c0127a9"},
        {"A.3 #5", r2 + zero16, ff16, "03" + repeat("00", 15)},
        {"A.3 #6", r2 + ff16, r2, "03" + repeat("00", 15)},
        {"A.3 #7", r1 + zero16, ff16 + "f0" + repeat("ff", 15) + "11" + repeat("00", 15),
         "05" + repeat("00", 15)},
        {"A.3 #8", r1 + zero16, ff16 + "fb" + repeat("fe", 15) + repeat("01", 16), zero16},
        {"A.3 #9", r2 + zero16, "fd" + repeat("ff", 15), "fa" + repeat("ff", 15)},
        {"A.3 #10", r10 + zero16, m10, "14000000000000005500000000000000"},
        {"A.3 #11", r10 + zero16, m10.substr(0, 96), "13" + repeat("00", 15)},
    };
    for (const auto& c : all) {
        SCOPED_TRACE(c.name);
        const auto k = hex(c.key);
        const auto m = hex(c.message);
        std::uint8_t out[16];
        ASSERT_TRUE(Poly1305_mac(k.data(), m.data(), m.size(), out));
        EXPECT_EQ(toHex(out, 16), c.tag);
    }
}

TEST(Poly1305, TagComparisonSeesEveryByte) {
    std::uint8_t a[16] = {};
    std::uint8_t b[16] = {};
    EXPECT_TRUE(Poly1305_tagsEqual(a, b));
    for (int i = 0; i < 16; ++i) {
        b[i] = 0x80;
        EXPECT_FALSE(Poly1305_tagsEqual(a, b)) << i;
        b[i] = 0;
    }
}

// FIPS 180-4 examples (NIST CSRC "SHA256.pdf"): one block, two blocks, a
// million 'a', and the empty message.
TEST(Sha256, DigestsMatchNistExamples) {
    std::uint8_t d[32];
    ASSERT_TRUE(Sha256_hash("abc", 3, d));
    EXPECT_EQ(toHex(d, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const std::string two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    ASSERT_TRUE(Sha256_hash(two.data(), two.size(), d));
    EXPECT_EQ(toHex(d, 32), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    ASSERT_TRUE(Sha256_hash("", 0, d));
    EXPECT_EQ(toHex(d, 32), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    // A million 'a' fed in uneven pieces, so the buffering paths all run.
    Sha256Context ctx;
    ASSERT_TRUE(Sha256_init(ctx));
    const std::string chunk(997, 'a');
    std::size_t left = 1000000;
    while (left > 0) {
        const std::size_t n = left < chunk.size() ? left : chunk.size();
        ASSERT_TRUE(Sha256_update(ctx, chunk.data(), n));
        left -= n;
    }
    ASSERT_TRUE(Sha256_final(ctx, d));
    EXPECT_EQ(toHex(d, 32), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// RFC 4231 test cases 1, 2, 6 and 7 (6 and 7 use a 131-byte key, hashed first).
TEST(HmacSha256, MatchesRfc4231) {
    struct Case {
        std::vector<std::uint8_t> key;
        std::string data;
        const char* mac;
    };
    const std::vector<Case> cases = {
        {std::vector<std::uint8_t>(20, 0x0b), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {bytesOf("Jefe"), "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::vector<std::uint8_t>(131, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {std::vector<std::uint8_t>(131, 0xaa),
         "This is a test using a larger than block-size key and a larger than block-size data. The "
         "key needs to be hashed before being used by the HMAC algorithm.",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        std::uint8_t mac[32];
        ASSERT_TRUE(HmacSha256_mac(cases[i].key.data(), cases[i].key.size(), cases[i].data.data(),
                                   cases[i].data.size(), mac));
        EXPECT_EQ(toHex(mac, 32), cases[i].mac);
    }
}

// RFC 7914 section 11: two outputs of 64 bytes (two PBKDF2 blocks each).
TEST(Pbkdf2HmacSha256, MatchesRfc7914Section11) {
    std::uint8_t out[64];
    const auto p1 = bytesOf("passwd");
    const auto s1 = bytesOf("salt");
    ASSERT_TRUE(Pbkdf2HmacSha256(p1.data(), p1.size(), s1.data(), s1.size(), 1, out, 64));
    EXPECT_EQ(toHex(out, 64),
              "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
              "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
    const auto p2 = bytesOf("Password");
    const auto s2 = bytesOf("NaCl");
    ASSERT_TRUE(Pbkdf2HmacSha256(p2.data(), p2.size(), s2.data(), s2.size(), 80000, out, 64));
    EXPECT_EQ(toHex(out, 64),
              "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
              "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d");
}

// Successive draws differ and are not all zero (a stuck generator would make
// every nonce equal).
TEST(RandomPool, SuccessiveDrawsDiffer) {
    std::uint8_t a[100] = {};
    std::uint8_t b[100] = {};
    ASSERT_TRUE(RandomPool_bytes(a, sizeof a));
    ASSERT_TRUE(RandomPool_bytes(b, sizeof b));
    EXPECT_NE(toHex(a, sizeof a), toHex(b, sizeof b));
    EXPECT_NE(toHex(a, sizeof a), std::string(200, '0'));
}

// A refill that fails hands out nothing: the output is zeroed and the call
// fails; afterwards draws work again and differ from what came before.
TEST(RandomPool, FailedRefillHandsOutNoBytes) {
    std::uint8_t before[16] = {};
    ASSERT_TRUE(RandomPool_bytes(before, sizeof before));
    std::uint8_t out[100];
    for (auto& b : out) b = 0xa5;
    RandomPool_failRefillsForTests(true);
    EXPECT_FALSE(RandomPool_bytes(out, sizeof out));
    EXPECT_FALSE(RandomPool_bytes(out, 1));
    RandomPool_failRefillsForTests(false);
    EXPECT_EQ(toHex(out, sizeof out), std::string(200, '0'));
    std::uint8_t after[16] = {};
    ASSERT_TRUE(RandomPool_bytes(after, sizeof after));
    EXPECT_NE(toHex(after, sizeof after), toHex(before, sizeof before));
    EXPECT_NE(toHex(after, sizeof after), std::string(32, '0'));
}

int g_errorLines = 0;
void countErrorLines(int level) {
    if (level == KEL_LEVEL_ERROR) ++g_errorLines;
}

// A libcrypto call that fails (here on a cipher context that has no
// algorithm) fails the page: decryption yields neither the plain content nor
// a tag mismatch, encryption leaves no output bytes, and each failure is
// reported by an error trace line.
TEST(PageCipher, FailingLibcryptoCallFailsThePageAndIsReported) {
    const auto key = sequentialKey();
    std::uint8_t nonce[16];
    for (int i = 0; i < 16; ++i) nonce[i] = std::uint8_t(0x70 + i);
    const std::uint8_t header[16] = {};
    const std::vector<std::uint8_t> plain(4096, 0x3c);
    std::vector<std::uint8_t> stored(4096);
    PageCipher good;
    ASSERT_TRUE(PageCipher_init(good));
    ASSERT_TRUE(PageCipher_encrypt(good, key.data(), 9, plain.data(), stored.data(), 4096, 0, nonce, header));

    PageCipher_breakNewContextsForTests(true);
    PageCipher broken;
    const bool made = PageCipher_init(broken);
    PageCipher_breakNewContextsForTests(false);
    ASSERT_TRUE(made);

    dbg_SetErrorHook(countErrorLines);
    g_errorLines = 0;
    std::vector<std::uint8_t> page = stored;
    EXPECT_EQ(PageCipher_decrypt(broken, key.data(), 9, page.data(), 4096, 0),
              PageCipherResult::CryptoFailure);
    EXPECT_GE(g_errorLines, 1);
    EXPECT_NE(std::vector<std::uint8_t>(page.begin(), page.begin() + 4064),
              std::vector<std::uint8_t>(plain.begin(), plain.begin() + 4064));

    g_errorLines = 0;
    std::vector<std::uint8_t> out(4096, 0xa5);
    EXPECT_FALSE(PageCipher_encrypt(broken, key.data(), 9, plain.data(), out.data(), 4096, 0, nonce, header));
    EXPECT_GE(g_errorLines, 1);
    EXPECT_EQ(out, std::vector<std::uint8_t>(4096, 0));
    dbg_SetErrorHook(nullptr);

    // The working contexts are unaffected.
    EXPECT_EQ(PageCipher_decrypt(good, key.data(), 9, stored.data(), 4096, 0), PageCipherResult::Ok);
}

std::atomic<int> g_libcryptoAllocations{0};
void* countingMalloc(std::size_t n, const char*, int) {
    ++g_libcryptoAllocations;
    return std::malloc(n);
}
void* countingRealloc(void* p, std::size_t n, const char*, int) {
    ++g_libcryptoAllocations;
    return std::realloc(p, n);
}
void countingFree(void* p, const char*, int) { std::free(p); }

// Once a codec's contexts exist, encrypting and decrypting pages makes no
// allocation inside libcrypto. Needs a process in which libcrypto has not
// allocated yet (each test runs in its own).
TEST(PageCipher, PagesAllocateNothingOnceTheContextsExist) {
    if (CRYPTO_set_mem_functions(countingMalloc, countingRealloc, countingFree) == 0) {
        GTEST_SKIP() << "libcrypto allocated before the test";
    }
    PageCipher pc;
    ASSERT_TRUE(PageCipher_init(pc));
    const auto key = sequentialKey();
    std::uint8_t nonce[16];
    for (int i = 0; i < 16; ++i) nonce[i] = std::uint8_t(0x40 + i);
    const std::uint8_t header[16] = {};
    std::vector<std::uint8_t> plain(4096, 0x5a);
    std::vector<std::uint8_t> stored(4096);
    ASSERT_GT(g_libcryptoAllocations.load(), 0);
    const int before = g_libcryptoAllocations.load();
    for (std::uint32_t page = 1; page <= 20; ++page) {
        nonce[12] = std::uint8_t(page);  // a fresh nonce per page
        ASSERT_TRUE(
            PageCipher_encrypt(pc, key.data(), page, plain.data(), stored.data(), 4096, 0, nonce, header));
        ASSERT_EQ(PageCipher_decrypt(pc, key.data(), page, stored.data(), 4096, 0), PageCipherResult::Ok);
        stored[100] ^= 1;
        ASSERT_EQ(PageCipher_decrypt(pc, key.data(), page, stored.data(), 4096, 0),
                  PageCipherResult::TagMismatch);
    }
    EXPECT_EQ(g_libcryptoAllocations.load(), before);
}

}  // namespace
