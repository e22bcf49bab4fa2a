// The encrypted station database through the page codec: the input is the
// plain image of a database of 1,024-byte pages. It is opened read-only
// through the codec's file system, keyed with a test key (kdf=none) and
// queried (integrity check, then every row of every table) twice: as the
// input stands, which the page tags refuse, and with every page encrypted
// under the test key, so the decrypted pages reach SQLite and the codec's
// page-1 checks.
#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tavrix/crypto/page_cipher.h"
#include "tavrix/db_codec.h"

namespace {

constexpr std::uint32_t kPageSize = 1024;
constexpr std::uint8_t kTestKey[32] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a,
                                       0x1b, 0x1c, 0x1d, 0x1e, 0x1f, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25,
                                       0x26, 0x27, 0x28, 0x29, 0x2a, 0x2b, 0x2c, 0x2d, 0x2e, 0x2f};
constexpr std::uint8_t kNonce[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// Rows read from one table at most.
constexpr int kMaxRows = 64;

PageCipher& cipher() {
    static PageCipher pc;
    static const bool ready = PageCipher_init(pc);
    (void)ready;
    return pc;
}

void stepAll(sqlite3* db, const std::string& sql, std::vector<std::string>* firstColumn) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return;
    }
    for (int row = 0; row < kMaxRows && sqlite3_step(statement) == SQLITE_ROW; ++row) {
        for (int c = 0; c < sqlite3_column_count(statement); ++c) sqlite3_column_text(statement, c);
        if (firstColumn != nullptr) {
            const unsigned char* text = sqlite3_column_text(statement, 0);
            if (text != nullptr) firstColumn->emplace_back(reinterpret_cast<const char*>(text));
        }
    }
    sqlite3_finalize(statement);
}

void openAndQuery(const std::string& path) {
    sqlite3* db = nullptr;
    const std::string uri = "file:" + path + "?kdf=none&page_size=1024";
    if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK &&
        DbCodec_key(db, "main", kTestKey, sizeof kTestKey) == SQLITE_OK) {
        stepAll(db, "PRAGMA integrity_check", nullptr);
        std::vector<std::string> tables;
        stepAll(db, "SELECT name FROM sqlite_master WHERE type = 'table'", &tables);
        for (const std::string& table : tables) {
            char* sql = sqlite3_mprintf("SELECT * FROM \"%w\"", table.c_str());
            if (sql != nullptr) stepAll(db, sql, nullptr);
            sqlite3_free(sql);
        }
    }
    sqlite3_close(db);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kel::fuzz::initProcess();
    DbCodec_registerVfs();
    cipher();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = kel::fuzz::homeFolder() + "/stations.db";
    kel::fuzz::writeFile(path, data, size);
    openAndQuery(path);

    const std::size_t pages = (size + kPageSize - 1) / kPageSize;
    std::vector<std::uint8_t> plain(pages * kPageSize, 0);
    if (size > 0) std::memcpy(plain.data(), data, size);
    std::vector<std::uint8_t> encrypted(plain.size());
    std::uint8_t header[16] = {};
    if (!plain.empty()) std::memcpy(header, plain.data(), sizeof header);
    for (std::size_t n = 0; n < pages; ++n) {
        if (!PageCipher_encrypt(cipher(), kTestKey, static_cast<std::uint32_t>(n + 1), &plain[n * kPageSize],
                                &encrypted[n * kPageSize], kPageSize, 0, kNonce, header))
            return 0;
    }
    kel::fuzz::writeFile(path, encrypted.data(), encrypted.size());
    openAndQuery(path);
    return 0;
}
