// Encrypted station database: keying, page authentication, URI configuration,
// re-keying and the database tool. The page format is checked against an
// independent reference (tests/tavrix/reference/page_format.py, written from
// RFC 8439 and RFC 8018), which also builds the damaged fixtures.
#include "tavrix/db_codec.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/runtime/trace.h"
#include "tavrix/crypto/page_cipher.h"
#include "tavrix/crypto/random_pool.h"
#include "tavrix/station_db_schema.h"
#include "tests/support/test_env.h"
#include "tests/tavrix/tavrix_test_util.h"

namespace {

using kel::test::python;
using kel::test::readFile;
using kel::test::sourceDir;
using kel::test::TempDir;
using kel::test::toHex;
using kel::test::writeFile;

const char* const kStationRows =
    "INSERT INTO Servers VALUES (1, 'IGS', -1, 0);\n"
    "INSERT INTO ReceiverTypes VALUES (1, 'RX1');\n"
    "INSERT INTO Stations VALUES ('ABCD', 4000000.0, 500000.0, 4900000.0, 1, 1, 15, 30, 'CH', 'R', 5, 0, "
    "-1);\n"
    "INSERT INTO Stations VALUES ('EFGH', 4100000.0, 510000.0, 4800000.0, 1, 1, 3, 1, 'DE', NULL, 1, 0, "
    "-1);\n"
    "INSERT INTO Versions VALUES (1);\n"
    "PRAGMA user_version = 4;\n";

// The command-line tool, beside the test program in the build tree.
std::string dbToolPath() {
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "";
    const std::string exe(self);
    const std::string buildDir = exe.substr(0, exe.rfind('/', exe.rfind('/') - 1));
    return buildDir + "/tools/tavrix_dbtool";
}

// Runs a shell command; its exit status (-1 when it did not exit) and, when
// output is given, what it wrote to stderr.
int runCommand(const std::string& command, std::string* errorOutput = nullptr) {
    std::string cmd = command;
    kel::test::TempDir capture;
    if (errorOutput != nullptr) cmd += " 2>" + capture.file("stderr");
    const int status = std::system(cmd.c_str());
    if (errorOutput != nullptr) *errorOutput = readFile(capture.file("stderr"));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the reference page-format script; returns its exit status.
int reference(const std::string& args) {
    const std::string cmd =
        python() + " " + sourceDir() + "/tests/tavrix/reference/page_format.py " + args + " 2>/dev/null";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::uint8_t> programKey() {
    KeyBuffer k = makeDatabaseKey();
    return std::vector<std::uint8_t>(k.data, k.data + k.length);
}

std::vector<std::uint8_t> hexBytes(const std::string& text) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(std::uint8_t(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

std::vector<std::uint8_t> otherKey(std::uint8_t seed) {
    std::vector<std::uint8_t> k(32);
    for (int i = 0; i < 32; ++i) k[i] = std::uint8_t(seed + 7 * i);
    return k;
}

// An open connection, closed at the end of the scope.
struct Db {
    sqlite3* db = nullptr;
    explicit Db(const std::string& name, int flags = SQLITE_OPEN_READONLY) {
        EXPECT_EQ(sqlite3_open_v2(name.c_str(), &db, flags, nullptr), SQLITE_OK);
    }
    ~Db() { sqlite3_close(db); }
    int key(const std::vector<std::uint8_t>& k, const char* name = "main") {
        return DbCodec_key(db, name, k.data(), int(k.size()));
    }
    // Result code of running one statement to its end; the first column of
    // the last row in *text.
    int run(const std::string& sql, std::string* text = nullptr) {
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
        if (rc != SQLITE_OK) return rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            if (text != nullptr) {
                const unsigned char* t = sqlite3_column_text(st, 0);
                *text = t != nullptr ? reinterpret_cast<const char*>(t) : "";
            }
        }
        sqlite3_finalize(st);
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
    }
    std::string value(const std::string& sql) {
        std::string text;
        EXPECT_EQ(run(sql, &text), SQLITE_OK) << sql;
        return text;
    }
};

std::string buildDatabase(const TempDir& dir, const std::string& name, const std::vector<std::uint8_t>& key,
                          const std::string& sql = kStationRows, bool withSchema = true) {
    const std::string path = dir.file(name);
    std::string message;
    EXPECT_EQ(StationDb_build(path, sql, withSchema, key.data(), int(key.size()), &message), SQLITE_OK)
        << message;
    return path;
}

// Contents of the station table in a fixed order, for comparisons.
std::string stationDump(Db& d) {
    return d.value(
        "SELECT group_concat(name || ':' || country || ':' || interval, ',') FROM "
        "(SELECT * FROM Stations ORDER BY name)");
}

TEST(DbCodec, BuiltDatabaseOpensWithTheProgramKeyAndAnswersQueries) {
    TempDir dir;
    const auto key = programKey();
    const std::string path = buildDatabase(dir, "tavrix.db", key);
    EXPECT_NE(readFile(path).substr(0, 15), "SQLite format 3");

    Db d(path);
    // The finder passes the file path as the name, which selects main.
    EXPECT_EQ(DbCodec_key(d.db, path.c_str(), key.data(), 32), SQLITE_OK);
    EXPECT_EQ(d.value("PRAGMA integrity_check;"), "ok");
    EXPECT_EQ(stationDump(d), "ABCD:CH:30,EFGH:DE:1");
    EXPECT_EQ(d.value("SELECT formatVersionMajor FROM Versions"), "1");
    EXPECT_EQ(d.value("PRAGMA user_version;"), "4");
    // Memory mapping would hand SQLite the stored bytes: it must not bypass the codec.
    EXPECT_EQ(d.run("PRAGMA mmap_size=1048576"), SQLITE_OK);
    EXPECT_EQ(stationDump(d), "ABCD:CH:30,EFGH:DE:1");
}

// A database written by an earlier build of the codec (fixtures/codec_compat.sql
// under this key) stays readable: every row of both tables.
TEST(DbCodec, DatabaseWrittenByAnEarlierBuildOpensAndReadsEveryRow) {
    const auto key = hexBytes("7a4c21e8930fd65b1e82c7349af0536d28b14ec97f0263d5a9e4173c8d5bf026");
    TempDir dir;
    const std::string path = dir.file("compat.db");
    const std::string stored = readFile(sourceDir() + "/tests/tavrix/fixtures/codec_compat.db");
    ASSERT_EQ(stored.size(), 3u * 4096);
    ASSERT_TRUE(writeFile(path, stored));
    {
        Db d(path);
        ASSERT_EQ(d.key(key), SQLITE_OK);
        EXPECT_EQ(d.value("SELECT group_concat(id || ':' || name || ':' || x || ':' || y || ':' || z, ',') "
                          "FROM (SELECT * FROM places ORDER BY id)"),
                  "1:ABCD:4000000.5:500000.25:4900000.125,2:EFGH:4100000.0:510000.0:4800000.0,"
                  "3:IJKL:-2700000.75:-4300000.0:3850000.5");
        EXPECT_EQ(
            d.value(
                "SELECT group_concat(place || ':' || text, ',') FROM (SELECT * FROM notes ORDER BY rowid)"),
            "1:first note,1:second note,3:third note");
        EXPECT_EQ(d.value("PRAGMA integrity_check;"), "ok");
    }
    // Reading changed nothing, and the reference reads the same file.
    EXPECT_EQ(readFile(path), stored);
    ASSERT_EQ(reference("decrypt " + path + " " + dir.file("plain.db") + " " + toHex(key)), 0);
    Db plain(dir.file("plain.db"));
    EXPECT_EQ(plain.value("SELECT count(*) FROM places") + "," + plain.value("SELECT count(*) FROM notes"),
              "3,3");
}

TEST(DbCodec, ReferenceImplementationDecryptsTheBuiltFile) {
    TempDir dir;
    const auto key = programKey();
    const std::string path = buildDatabase(dir, "tavrix.db", key);
    const std::string plain = dir.file("plain.db");
    ASSERT_EQ(reference("decrypt " + path + " " + plain + " " + toHex(key)), 0);
    const std::string bytes = readFile(plain);
    EXPECT_EQ(bytes.substr(0, 16), std::string("SQLite format 3\0", 16));
    EXPECT_EQ(std::uint8_t(bytes[16]) * 256 + std::uint8_t(bytes[17]), 4096);  // page size
    EXPECT_EQ(int(std::uint8_t(bytes[20])), 32);                               // reserved bytes
    Db d(plain);
    EXPECT_EQ(stationDump(d), "ABCD:CH:30,EFGH:DE:1");
    EXPECT_EQ(d.value("PRAGMA integrity_check;"), "ok");
    // Page 1 stores the key-derivation salt in place of the header text.
    EXPECT_EQ(readFile(path).size(), bytes.size());
}

TEST(DbCodec, AnyOtherKeyGives23AndLeavesNoCodec) {
    TempDir dir;
    const auto key = programKey();
    const std::string path = buildDatabase(dir, "tavrix.db", key);
    auto flipped = key;
    flipped[31] ^= 1;
    for (const auto& wrong : {flipped, otherKey(1), std::vector<std::uint8_t>(32, 0)}) {
        Db d(path);
        EXPECT_EQ(d.key(wrong), SQLITE_AUTH);
        // Without a codec SQLite sees the stored bytes.
        EXPECT_EQ(d.run("SELECT count(*) FROM Stations"), SQLITE_NOTADB);
    }
}

TEST(DbCodec, PlainDatabaseKeyedGives23AndStaysReadable) {
    TempDir dir;
    const std::string path = buildDatabase(dir, "plain.db", {});
    EXPECT_EQ(readFile(path).substr(0, 15), "SQLite format 3");
    Db d(path);
    EXPECT_EQ(d.key(programKey()), SQLITE_AUTH);
    EXPECT_EQ(stationDump(d), "ABCD:CH:30,EFGH:DE:1");
    // Key length 0: no codec, and the page-1 check of a plain file passes.
    EXPECT_EQ(DbCodec_key(d.db, "main", "", 0), SQLITE_OK);
}

TEST(DbCodec, KeyLengthZeroOnAnEncryptedFileGives26) {
    TempDir dir;
    const std::string path = buildDatabase(dir, "tavrix.db", programKey());
    Db d(path);
    ASSERT_EQ(d.key(programKey()), SQLITE_OK);
    EXPECT_EQ(DbCodec_key(d.db, "main", "", 0), SQLITE_NOTADB);
}

// Table a spans many pages; table b fits in its root page, which a query of
// a alone never reads.
class DamagedPage : public ::testing::TestWithParam<int> {};

TEST_P(DamagedPage, ChangedByteFailsOnlyTheQueryThatReadsThePage) {
    TempDir dir;
    const auto key = otherKey(9);
    std::string sql =
        "CREATE TABLE a (v TEXT); CREATE TABLE b (v TEXT);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
        "INSERT INTO a SELECT printf('%050d', i) FROM n;"
        "INSERT INTO b VALUES ('only row');";
    const std::string path = buildDatabase(dir, "t.db", key, sql, false);
    int rootOfB = 0;
    {
        Db d(path);
        ASSERT_EQ(d.key(key), SQLITE_OK);
        rootOfB = std::stoi(d.value("SELECT rootpage FROM sqlite_schema WHERE name = 'b'"));
        ASSERT_GT(rootOfB, 1);
    }
    std::string bytes = readFile(path);
    const std::size_t offsetInPage = std::size_t(GetParam());
    bytes[std::size_t(rootOfB - 1) * 4096 + offsetInPage] ^= 0x01;
    ASSERT_TRUE(writeFile(path, bytes));

    Db d(path);
    ASSERT_EQ(d.key(key), SQLITE_OK);
    EXPECT_EQ(d.value("SELECT count(*) FROM a"), "400");
    EXPECT_EQ(d.run("SELECT v FROM b"), SQLITE_AUTH);
}

// Content byte, first and last nonce byte, first and last tag byte.
INSTANTIATE_TEST_SUITE_P(NonceTagAndContent, DamagedPage, ::testing::Values(100, 4064, 4079, 4080, 4095));

TEST(DbCodec, DamagedPageOneGives23AtKeying) {
    TempDir dir;
    const auto key = otherKey(3);
    const std::string path = buildDatabase(dir, "t.db", key);
    std::string bytes = readFile(path);
    bytes[4064] ^= 0x80;  // nonce of page 1
    ASSERT_TRUE(writeFile(path, bytes));
    Db d(path);
    EXPECT_EQ(d.key(key), SQLITE_AUTH);
}

// Fixtures encrypted by the reference implementation from a plain database
// whose page 1 was edited before encryption.
std::string encryptWithReference(const TempDir& dir, const std::vector<std::uint8_t>& key,
                                 const std::string& edits,
                                 const std::string& sql = "CREATE TABLE t (v); INSERT INTO t VALUES ('x');") {
    std::string message;
    const std::string plain = dir.file("plain.db");
    // A plain database with 32 reserved bytes per page, as the codec needs.
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(plain.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
              SQLITE_OK);
    int reserve = 32;
    EXPECT_EQ(sqlite3_file_control(db, "main", SQLITE_FCNTL_RESERVE_BYTES, &reserve), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    EXPECT_EQ(int(std::uint8_t(readFile(plain)[20])), 32);
    const std::string out = dir.file("fixture.db");
    EXPECT_EQ(reference("encrypt " + plain + " " + out + " " + toHex(key) +
                        " 00112233445566778899aabbccddeeff " + edits),
              0);
    return out;
}

TEST(DbCodec, ReferenceEncryptedDatabaseOpens) {
    TempDir dir;
    const auto key = otherKey(5);
    const std::string path = encryptWithReference(dir, key, "");
    Db d(path);
    ASSERT_EQ(d.key(key), SQLITE_OK);
    EXPECT_EQ(d.value("SELECT v FROM t"), "x");
}

TEST(DbCodec, PageSizeFieldOfOneGives26) {
    TempDir dir;
    const auto key = otherKey(5);
    const std::string path = encryptWithReference(dir, key, "--set-page1 16:0001");
    Db d(path);
    EXPECT_EQ(d.key(key), SQLITE_NOTADB);
}

TEST(DbCodec, PageOneWithoutRoomForTheCodecGives21) {
    TempDir dir;
    const auto key = otherKey(5);
    const std::string path = encryptWithReference(dir, key, "--set-page1 20:00");
    Db d(path);
    EXPECT_EQ(d.key(key), SQLITE_MISUSE);
    // No codec stays: SQLite sees the stored bytes.
    EXPECT_EQ(d.run("SELECT v FROM t"), SQLITE_NOTADB);
}

TEST(DbCodec, EncryptedEmptyDatabaseKeysWithoutReadingAPage) {
    TempDir dir;
    const std::string path = dir.file("empty.db");
    ASSERT_TRUE(writeFile(path, ""));
    const auto key = otherKey(11);
    {
        Db d(path, SQLITE_OPEN_READWRITE);
        EXPECT_EQ(d.key(key), SQLITE_OK);
        EXPECT_EQ(readFile(path).size(), 0u);
        // The first write lays out 4,096-byte pages with 32 reserved bytes.
        EXPECT_EQ(d.run("CREATE TABLE t (v)"), SQLITE_OK);
        EXPECT_EQ(d.run("INSERT INTO t VALUES ('kept')"), SQLITE_OK);
    }
    const std::string plain = dir.file("plain.db");
    ASSERT_EQ(reference("decrypt " + path + " " + plain + " " + toHex(key)), 0);
    Db check(plain);
    EXPECT_EQ(check.value("SELECT v FROM t"), "kept");
    EXPECT_EQ(check.value("PRAGMA page_size"), "4096");
}

struct UriCase {
    const char* name;
    const char* query;
    int keyLength;
    int expected;
};

class UriConfiguration : public ::testing::TestWithParam<UriCase> {};

TEST_P(UriConfiguration, KeyingGivesTheExpectedResult) {
    const UriCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.file("u.db");
    const std::string uri = "file:" + path + "?" + c.query;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI,
                              nullptr),
              SQLITE_OK);
    const auto key = otherKey(2);
    EXPECT_EQ(DbCodec_key(db, "main", key.data(), c.keyLength), c.expected);
    sqlite3_close(db);
}

INSTANTIATE_TEST_SUITE_P(
    Parameters, UriConfiguration,
    ::testing::Values(UriCase{"KdfNoneWith31Bytes", "kdf=none", 31, SQLITE_MISUSE},
                      UriCase{"KdfNoneWith32Bytes", "kdf=none", 32, SQLITE_OK},
                      UriCase{"SaltAndHexSalt", "salt=abc&hexsalt=0102", 32, SQLITE_MISUSE},
                      UriCase{"HexSaltOneDigit", "hexsalt=a", 32, SQLITE_MISUSE},
                      UriCase{"HexSaltThreeDigits", "hexsalt=abc", 32, SQLITE_OK},
                      UriCase{"HexSalt33Digits", "hexsalt=0123456789abcdef0123456789abcdef0", 32,
                              SQLITE_MISUSE},
                      UriCase{"Salt17Bytes", "salt=abcdefghijklmnopq", 32, SQLITE_MISUSE},
                      UriCase{"SaltWithKdfNone", "kdf=none&salt=abc", 32, SQLITE_MISUSE},
                      UriCase{"HeaderWithoutSalt", "header=abc", 32, SQLITE_MISUSE},
                      UriCase{"PageSizeNotAPowerOfTwo", "page_size=1000", 32, SQLITE_MISUSE},
                      UriCase{"PageSizeTooLarge", "page_size=131072", 32, SQLITE_MISUSE},
                      UriCase{"PageSizeNoNumber", "page_size=big", 32, SQLITE_OK},
                      UriCase{"EmptyValuesCountAsAbsent", "salt=&hexsalt=&kdf=", 32, SQLITE_OK},
                      UriCase{"SkipLargerThanPage", "page_size=512&skip=600", 32, SQLITE_MISUSE}),
    [](const ::testing::TestParamInfo<UriCase>& info) { return std::string(info.param.name); });

// A hexsalt of three digits gives the bytes ab c0 and zeros; with no header
// given the header stored in page 1 is that salt.
TEST(DbCodec, ThreeDigitHexSaltIsStoredPaddedInPageOne) {
    TempDir dir;
    const std::string path = dir.file("s.db");
    const auto key = otherKey(4);
    {
        Db d("file:" + path + "?hexsalt=abc", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI);
        ASSERT_EQ(d.key(key), SQLITE_OK);
        ASSERT_EQ(d.run("CREATE TABLE t (v)"), SQLITE_OK);
        ASSERT_EQ(d.run("INSERT INTO t VALUES (1)"), SQLITE_OK);
    }
    const std::string bytes = readFile(path);
    ASSERT_GE(bytes.size(), 16u);
    EXPECT_EQ(bytes.substr(0, 16), std::string("\xab\xc0", 2) + std::string(14, '\0'));
    // The reference derives the key from the stored salt.
    ASSERT_EQ(reference("decrypt " + path + " " + dir.file("p.db") + " " + toHex(key)), 0);
    // A plain-path open reads the salt back from page 1.
    Db again(path);
    EXPECT_EQ(again.key(key), SQLITE_OK);
    EXPECT_EQ(again.value("SELECT v FROM t"), "1");
}

TEST(DbCodec, KdfNoneUsesThePasswordAsKeyAndCustomPageSize) {
    TempDir dir;
    const std::string path = dir.file("n.db");
    const auto key = otherKey(6);
    {
        Db d("file:" + path + "?kdf=none&page_size=1024",
             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI);
        ASSERT_EQ(d.key(key), SQLITE_OK);
        ASSERT_EQ(d.run("CREATE TABLE t (v)"), SQLITE_OK);
        ASSERT_EQ(d.run("INSERT INTO t VALUES (zeroblob(3000))"), SQLITE_OK);
    }
    EXPECT_EQ(readFile(path).size() % 1024, 0u);
    // A later session rewrites page 1 and keeps the header stored in it.
    const std::string header = readFile(path).substr(0, 16);
    {
        Db d("file:" + path + "?kdf=none&page_size=1024", SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI);
        ASSERT_EQ(d.key(key), SQLITE_OK);
        ASSERT_EQ(d.run("INSERT INTO t VALUES (zeroblob(10))"), SQLITE_OK);
    }
    EXPECT_EQ(readFile(path).substr(0, 16), header);
    EXPECT_EQ(reference("decrypt " + path + " " + dir.file("p.db") + " " + toHex(key) +
                        " --kdf-none --page-size 1024"),
              0);
    Db check(dir.file("p.db"));
    EXPECT_EQ(check.value("SELECT group_concat(length(v)) FROM t"), "3000,10");
}

// Page 5 with a nonce whose last four bytes make the block counter
// 0xfffffffe: the content keystream starts at 0xffffffff and wraps to 0.
TEST(PageCipher, CounterWrapRoundTripsAndMatchesTheReference) {
    const auto key = otherKey(8);
    std::vector<std::uint8_t> nonce(16);
    for (int i = 0; i < 12; ++i) nonce[i] = std::uint8_t(0x30 + i);
    const std::uint32_t tail = 5u ^ 0xfffffffeu;
    for (int i = 0; i < 4; ++i) nonce[12 + i] = std::uint8_t(tail >> (8 * i));
    std::vector<std::uint8_t> plain(4096, 0);
    std::vector<std::uint8_t> stored(4096);
    const std::uint8_t header[16] = {};
    PageCipher pc;
    ASSERT_TRUE(PageCipher_init(pc));
    ASSERT_TRUE(
        PageCipher_encrypt(pc, key.data(), 5, plain.data(), stored.data(), 4096, 0, nonce.data(), header));

    // Reference output of the same page.
    const std::string cmd = python() + " " + sourceDir() + "/tests/tavrix/reference/page_format.py wrap " +
                            toHex(key) + " " + toHex(nonce) + " 5";
    FILE* pipe = popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string expected;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) expected.append(buf, n);
    pclose(pipe);
    while (!expected.empty() && (expected.back() == '\n' || expected.back() == '\r')) expected.pop_back();
    EXPECT_EQ(toHex(stored), expected);

    ASSERT_EQ(PageCipher_decrypt(pc, key.data(), 5, stored.data(), 4096, 0), PageCipherResult::Ok);
    EXPECT_EQ(std::vector<std::uint8_t>(stored.begin(), stored.begin() + 4064),
              std::vector<std::uint8_t>(plain.begin(), plain.begin() + 4064));
    // The same bytes read as another page number fail.
    ASSERT_TRUE(
        PageCipher_encrypt(pc, key.data(), 5, plain.data(), stored.data(), 4096, 0, nonce.data(), header));
    EXPECT_EQ(PageCipher_decrypt(pc, key.data(), 6, stored.data(), 4096, 0), PageCipherResult::TagMismatch);
}

// Pages 2 and 3 (root and overflow page of one long row) with nonce tails
// fc ff ff ff: page 2 gets c = 0xfffffffe, so its content keystream runs from
// 0xffffffff over the wrap to 0; page 3 gets c = 0xffffffff, so its content
// starts at counter 0. The reference encrypts, the codec reads.
TEST(DbCodec, PagesWhoseCounterWrapsPast2To32ReadBack) {
    TempDir dir;
    const auto key = otherKey(12);
    const std::string path =
        encryptWithReference(dir, key, "--nonce-tail-for-page 2:fcffffff --nonce-tail-for-page 3:fcffffff",
                             "CREATE TABLE t (v); INSERT INTO t VALUES (printf('%05000d', 42));");
    const std::string bytes = readFile(path);
    ASSERT_EQ(bytes.size(), 3u * 4096);
    EXPECT_EQ(bytes.substr(2 * 4096 - 20, 4), std::string("\xfc\xff\xff\xff", 4));
    EXPECT_EQ(bytes.substr(3 * 4096 - 20, 4), std::string("\xfc\xff\xff\xff", 4));
    Db d(path);
    ASSERT_EQ(d.key(key), SQLITE_OK);
    EXPECT_EQ(d.value("SELECT v = printf('%05000d', 42) FROM t"), "1");
    EXPECT_EQ(d.value("PRAGMA integrity_check;"), "ok");
}

TEST(DbCodec, RekeyKeepsContentReadableOnlyUnderTheNewKey) {
    TempDir dir;
    const auto oldKey = programKey();
    const auto newKey = otherKey(21);
    const std::string path = buildDatabase(dir, "tavrix.db", oldKey);
    std::string message;
    ASSERT_EQ(StationDb_rekeyFile(path, oldKey.data(), 32, newKey.data(), 32, &message), SQLITE_OK)
        << message;
    {
        Db d(path);
        EXPECT_EQ(d.key(oldKey), SQLITE_AUTH);
    }
    Db d(path);
    ASSERT_EQ(d.key(newKey), SQLITE_OK);
    EXPECT_EQ(stationDump(d), "ABCD:CH:30,EFGH:DE:1");
    EXPECT_EQ(d.value("PRAGMA integrity_check;"), "ok");
    EXPECT_EQ(reference("decrypt " + path + " " + dir.file("p.db") + " " + toHex(newKey)), 0);
    EXPECT_NE(reference("decrypt " + path + " " + dir.file("q.db") + " " + toHex(oldKey)), 0);
}

TEST(DbCodec, EncryptingAPlainDatabaseAndDecryptingItAgain) {
    TempDir dir;
    const auto key = otherKey(22);
    const std::string path = buildDatabase(dir, "tavrix.db", {});
    std::string message;
    ASSERT_EQ(StationDb_rekeyFile(path, nullptr, 0, key.data(), 32, &message), SQLITE_OK) << message;
    EXPECT_NE(readFile(path).substr(0, 15), "SQLite format 3");
    ASSERT_EQ(reference("decrypt " + path + " " + dir.file("p.db") + " " + toHex(key)), 0);
    {
        Db d(dir.file("p.db"));
        EXPECT_EQ(stationDump(d), "ABCD:CH:30,EFGH:DE:1");
    }
    ASSERT_EQ(StationDb_rekeyFile(path, key.data(), 32, nullptr, 0, &message), SQLITE_OK) << message;
    EXPECT_EQ(readFile(path).substr(0, 15), "SQLite format 3");
    Db d(path);
    EXPECT_EQ(stationDump(d), "ABCD:CH:30,EFGH:DE:1");
    EXPECT_EQ(d.value("PRAGMA integrity_check;"), "ok");
}

TEST(DbCodec, KeyAndRekeyArgumentChecks) {
    EXPECT_EQ(DbCodec_rekey(nullptr, "main", "k", 1), SQLITE_ERROR);
    TempDir dir;
    const std::string path = buildDatabase(dir, "t.db", {});
    Db d(path, SQLITE_OPEN_READWRITE);
    EXPECT_EQ(DbCodec_rekey(d.db, "main", nullptr, 0), SQLITE_ERROR);
    // No key bytes but a length: out of memory, and nothing changes.
    EXPECT_EQ(DbCodec_key(d.db, "main", nullptr, 32), SQLITE_NOMEM);
    EXPECT_EQ(stationDump(d), "ABCD:CH:30,EFGH:DE:1");
}

// A database with one page of each kind: page 1 (schema), the table's page,
// the index's page, and the two overflow pages of a 9,000-byte value, the
// second of which is the last page of the file.
const char* const kPageKindsSql =
    "CREATE TABLE t (k TEXT, v TEXT); CREATE INDEX t_k ON t (k);"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60) "
    "INSERT INTO t SELECT printf('key%04d', i), printf('value %d', i) FROM n;"
    "INSERT INTO t VALUES ('long', printf('%09000d', 7));";

// Everything a reader of the table sees: 61 rows, the keys in index order,
// and whether the long value came back whole.
const char* const kPageKindsContent =
    "SELECT count(*) || ':' || sum(length(v)) || ':' || (SELECT group_concat(k) FROM t INDEXED BY t_k) || "
    "':' || "
    "(SELECT v = printf('%09000d', 7) FROM t WHERE k = 'long') FROM t NOT INDEXED";

std::string pageKindsContent(Db& d) {
    std::string text;
    const int rc = d.run(kPageKindsContent, &text);
    return rc == SQLITE_OK ? text : "error " + std::to_string(rc);
}

std::string expectedPageKindsContent() {
    std::string keys;
    for (int i = 1; i <= 60; ++i) {
        char k[16];
        std::snprintf(k, sizeof k, "key%04d,", i);
        keys += k;
    }
    int shortLengths = 0;
    for (int i = 1; i <= 60; ++i) shortLengths += int(std::to_string(i).size()) + 6;
    return "61:" + std::to_string(shortLengths + 9000) + ":" + keys + "long:1";
}

enum class PageKind { First, Table, Index, Overflow, Last };

struct PageNumbers {
    int table = 0, index = 0, overflow = 0, last = 0;
};

// Page numbers of each kind, from SQLite's page statistics of the keyed file.
PageNumbers pageNumbersOf(Db& d) {
    PageNumbers p;
    p.table =
        std::stoi(d.value("SELECT min(pageno) FROM dbstat WHERE name = 't' AND pagetype <> 'overflow'"));
    p.index = std::stoi(d.value("SELECT min(pageno) FROM dbstat WHERE name = 't_k'"));
    p.overflow = std::stoi(d.value("SELECT min(pageno) FROM dbstat WHERE pagetype = 'overflow'"));
    p.last = std::stoi(d.value("PRAGMA page_count"));
    return p;
}

struct DamageCase {
    const char* name;
    PageKind kind;
    std::uint32_t offset;  // byte of the 4,096-byte page whose lowest bit flips
};

class DamagedDatabase : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedDatabase, ReadsDecryptionAndRekeyFailWith23AndLeaveTheFileAsItWas) {
    const DamageCase& c = GetParam();
    TempDir dir;
    const auto key = otherKey(31);
    const std::string path = buildDatabase(dir, "t.db", key, kPageKindsSql, false);
    PageNumbers pages;
    {
        Db d(path);
        ASSERT_EQ(d.key(key), SQLITE_OK);
        ASSERT_EQ(pageKindsContent(d), expectedPageKindsContent());
        pages = pageNumbersOf(d);
    }
    // Every kind on a page of its own, the last one past the first overflow page.
    ASSERT_GT(pages.table, 1);
    ASSERT_NE(pages.table, pages.index);
    ASSERT_GT(pages.overflow, std::max(pages.table, pages.index));
    ASSERT_GT(pages.last, pages.overflow);
    const int damaged = c.kind == PageKind::First      ? 1
                        : c.kind == PageKind::Table    ? pages.table
                        : c.kind == PageKind::Index    ? pages.index
                        : c.kind == PageKind::Overflow ? pages.overflow
                                                       : pages.last;
    std::string bytes = readFile(path);
    ASSERT_EQ(bytes.size(), std::size_t(pages.last) * 4096);
    bytes[std::size_t(damaged - 1) * 4096 + c.offset] ^= 0x01;
    ASSERT_TRUE(writeFile(path, bytes));

    {
        Db d(path);
        if (c.kind == PageKind::First) {
            EXPECT_EQ(d.key(key), SQLITE_AUTH);
        } else {
            ASSERT_EQ(d.key(key), SQLITE_OK);
            EXPECT_EQ(pageKindsContent(d), "error 23");
        }
    }

    // Removing the encryption with the tool: exit 1, SQLite's code 23, and
    // neither the file nor a journal left beside it.
    std::string errors;
    EXPECT_EQ(runCommand(dbToolPath() + " decrypt --key-hex " + toHex(key) + " " + path, &errors), 1);
    EXPECT_NE(errors.find("failed (23)"), std::string::npos) << errors;
    EXPECT_EQ(readFile(path), bytes);
    EXPECT_NE(access((path + "-journal").c_str(), F_OK), 0);

    std::string message;
    const auto newKey = otherKey(32);
    EXPECT_EQ(StationDb_rekeyFile(path, key.data(), 32, newKey.data(), 32, &message), SQLITE_AUTH) << message;
    EXPECT_EQ(readFile(path), bytes);
    EXPECT_NE(access((path + "-journal").c_str(), F_OK), 0);
}

// A bit in the content, in the nonce and in the tag of each kind of page.
INSTANTIATE_TEST_SUITE_P(
    EveryKindOfPage, DamagedDatabase,
    ::testing::Values(
        DamageCase{"FirstContent", PageKind::First, 1000}, DamageCase{"FirstNonce", PageKind::First, 4069},
        DamageCase{"FirstTag", PageKind::First, 4087}, DamageCase{"TableContent", PageKind::Table, 1000},
        DamageCase{"TableNonce", PageKind::Table, 4069}, DamageCase{"TableTag", PageKind::Table, 4087},
        DamageCase{"IndexContent", PageKind::Index, 1000}, DamageCase{"IndexNonce", PageKind::Index, 4069},
        DamageCase{"IndexTag", PageKind::Index, 4087},
        DamageCase{"OverflowContent", PageKind::Overflow, 1000},
        DamageCase{"OverflowNonce", PageKind::Overflow, 4069},
        DamageCase{"OverflowTag", PageKind::Overflow, 4087}, DamageCase{"LastContent", PageKind::Last, 1000},
        DamageCase{"LastNonce", PageKind::Last, 4069}, DamageCase{"LastTag", PageKind::Last, 4087}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

TEST(DamagedDatabase, UndamagedFileDecryptsAndRekeysWithEveryRowIntact) {
    TempDir dir;
    const auto key = otherKey(31);
    const auto newKey = otherKey(32);
    const std::string path = buildDatabase(dir, "t.db", key, kPageKindsSql, false);
    std::string message;
    ASSERT_EQ(StationDb_rekeyFile(path, key.data(), 32, newKey.data(), 32, &message), SQLITE_OK) << message;
    {
        Db d(path);
        ASSERT_EQ(d.key(newKey), SQLITE_OK);
        EXPECT_EQ(pageKindsContent(d), expectedPageKindsContent());
    }
    ASSERT_EQ(runCommand(dbToolPath() + " decrypt --key-hex " + toHex(newKey) + " " + path), 0);
    EXPECT_EQ(readFile(path).substr(0, 16), std::string("SQLite format 3\0", 16));
    Db d(path);
    EXPECT_EQ(pageKindsContent(d), expectedPageKindsContent());
    EXPECT_EQ(d.value("PRAGMA integrity_check;"), "ok");
}

// Table a (about 100 pages) between two tables whose rows are deleted, so
// that free-list pages lie both below the end of the rewritten file and
// beyond it.
const char* const kFreeListSql =
    "CREATE TABLE x (v TEXT); CREATE TABLE a (v TEXT); CREATE TABLE y (v TEXT);"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
    "INSERT INTO x SELECT printf('%0200d', i) FROM n;"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
    "INSERT INTO a SELECT printf('%0200d', i) FROM n;"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
    "INSERT INTO y SELECT printf('%0200d', i) FROM n;"
    "DELETE FROM x; DELETE FROM y;";

const char* const kFreeListContent = "SELECT count(*) || ':' || sum(CAST(v AS INTEGER)) FROM a";
const char* const kFreeListExpected = "2000:2001000";

// The first and the last free-list page: pages of the file that hold no
// b-tree or overflow page.
std::pair<int, int> freeListPages(Db& d) {
    const int count = std::stoi(d.value("PRAGMA page_count"));
    std::vector<bool> used(std::size_t(count) + 1, false);
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(d.db, "SELECT pageno FROM dbstat", -1, &st, nullptr), SQLITE_OK);
    while (sqlite3_step(st) == SQLITE_ROW) used[std::size_t(sqlite3_column_int(st, 0))] = true;
    sqlite3_finalize(st);
    int first = 0, last = 0;
    for (int n = 1; n <= count; ++n) {
        if (used[std::size_t(n)]) continue;
        if (first == 0) first = n;
        last = n;
    }
    return {first, last};
}

// A free-list page is never read by queries. A rewrite reads the pages it
// overwrites, to journal them, so a damaged free-list page below the new end
// of file fails it with 23; here with a cache of five pages, far smaller than
// the file, so that the rewrite could not keep its pages in memory. The file
// must stay as it was and read under the old key, both on the same
// connection and after reopening.
TEST(DamagedDatabase, FreeListPageReadByARewriteLargerThanTheCacheFailsItWithTheFileAsItWas) {
    TempDir dir;
    const auto key = otherKey(41);
    const std::string path = buildDatabase(dir, "f.db", key, kFreeListSql, false);
    int damagedPage = 0;
    {
        Db d(path);
        ASSERT_EQ(d.key(key), SQLITE_OK);
        damagedPage = freeListPages(d).first;
        ASSERT_GT(damagedPage, 1);
        ASSERT_LT(damagedPage * 2,
                  std::stoi(d.value("PRAGMA page_count")) - std::stoi(d.value("PRAGMA freelist_count")));
    }
    std::string bytes = readFile(path);
    bytes[std::size_t(damagedPage - 1) * 4096 + 1000] ^= 0x01;
    ASSERT_TRUE(writeFile(path, bytes));

    const auto newKey = otherKey(42);
    for (const bool removing : {true, false}) {
        SCOPED_TRACE(removing ? "removing the encryption" : "new key");
        {
            Db d(path, SQLITE_OPEN_READWRITE);
            ASSERT_EQ(d.key(key), SQLITE_OK);
            ASSERT_EQ(d.run("PRAGMA cache_size=5"), SQLITE_OK);
            EXPECT_EQ(d.value(kFreeListContent), kFreeListExpected);
            EXPECT_EQ(removing ? DbCodec_rekey(d.db, "main", "", 0)
                               : DbCodec_rekey(d.db, "main", newKey.data(), 32),
                      SQLITE_AUTH);
            EXPECT_TRUE(readFile(path) == bytes) << "the file changed";
            EXPECT_EQ(d.value(kFreeListContent), kFreeListExpected);
            // The connection's cache setting is as it was.
            EXPECT_EQ(d.value("PRAGMA cache_spill"), "5");
        }
        EXPECT_TRUE(readFile(path) == bytes) << "the file changed";
        Db again(path);
        ASSERT_EQ(again.key(key), SQLITE_OK);
        EXPECT_EQ(again.value(kFreeListContent), kFreeListExpected);
    }
}

// A damaged free-list page beyond the new end of file is never read: the
// encryption comes off with every row intact.
TEST(DamagedDatabase, FreeListPageBeyondTheRewrittenFileChangesNothing) {
    TempDir dir;
    const auto key = otherKey(43);
    const std::string path = buildDatabase(dir, "f.db", key, kFreeListSql, false);
    int damagedPage = 0;
    {
        Db d(path);
        ASSERT_EQ(d.key(key), SQLITE_OK);
        damagedPage = freeListPages(d).second;
        ASSERT_EQ(damagedPage, std::stoi(d.value("PRAGMA page_count")));
    }
    std::string bytes = readFile(path);
    bytes[std::size_t(damagedPage - 1) * 4096 + 1000] ^= 0x01;
    ASSERT_TRUE(writeFile(path, bytes));
    {
        Db d(path);
        ASSERT_EQ(d.key(key), SQLITE_OK);
        EXPECT_EQ(d.value(kFreeListContent), kFreeListExpected);
    }
    std::string message;
    ASSERT_EQ(StationDb_rekeyFile(path, key.data(), 32, nullptr, 0, &message), SQLITE_OK) << message;
    Db d(path);
    EXPECT_EQ(d.value(kFreeListContent), kFreeListExpected);
    EXPECT_EQ(d.value("PRAGMA integrity_check;"), "ok");
}

// Removing the encryption over a read-only connection fails before any page
// is rewritten; the codec then still rejects a page whose tag does not match.
TEST(DbCodec, FailedDecryptionOfTheFileKeepsAuthenticatingPages) {
    TempDir dir;
    const auto key = otherKey(13);
    const std::string path = buildDatabase(
        dir, "t.db", key,
        "CREATE TABLE a (v TEXT); CREATE TABLE b (v TEXT); INSERT INTO b VALUES ('only row');", false);
    std::string bytes = readFile(path);
    ASSERT_EQ(bytes.size(), 3u * 4096);
    bytes[2 * 4096 + 100] ^= 0x01;  // content of page 3, the root page of b
    ASSERT_TRUE(writeFile(path, bytes));

    Db d(path);
    ASSERT_EQ(d.key(key), SQLITE_OK);
    EXPECT_EQ(DbCodec_rekey(d.db, "main", "", 0), SQLITE_READONLY);
    EXPECT_EQ(readFile(path), bytes);
    EXPECT_EQ(d.run("SELECT v FROM b"), SQLITE_AUTH);
    EXPECT_EQ(d.run("SELECT count(*) FROM a"), SQLITE_OK);
}

// Whether another thread can take the connection's mutex now: a keying or
// rekeying that failed must not leave it held (the mutex is recursive, so
// the failing thread itself would not notice).
bool connectionMutexFree(sqlite3* db) {
    sqlite3_mutex* m = sqlite3_db_mutex(db);
    if (m == nullptr) return false;
    int rc = SQLITE_BUSY;
    std::thread other([&] {
        rc = sqlite3_mutex_try(m);
        if (rc == SQLITE_OK) sqlite3_mutex_leave(m);
    });
    other.join();
    return rc == SQLITE_OK;
}

// Every allocation that keying makes (codec record, libcrypto contexts,
// password, page buffers) fails in turn: each keying returns 7, leaves the
// connection's mutex free, and the connection keys and reads afterwards.
TEST(DbCodec, FailedAllocationInKeyingGives7AndTheConnectionStillWorks) {
    TempDir dir;
    const auto key = programKey();
    const std::string path = buildDatabase(dir, "tavrix.db", key);
    Db d(path);
    int failures = 0;
    for (int n = 1;; ++n) {
        DbCodec_failAllocationForTests(n);
        const int rc = d.key(key);
        DbCodec_failAllocationForTests(0);
        if (rc == SQLITE_OK) break;
        ASSERT_EQ(rc, SQLITE_NOMEM) << "allocation " << n;
        EXPECT_TRUE(connectionMutexFree(d.db)) << "allocation " << n;
        ++failures;
        ASSERT_LT(n, 50);
    }
    EXPECT_GE(failures, 5);
    EXPECT_EQ(stationDump(d), "ABCD:CH:30,EFGH:DE:1");
    EXPECT_EQ(d.key(key), SQLITE_OK);
    EXPECT_EQ(stationDump(d), "ABCD:CH:30,EFGH:DE:1");
}

// The same for a new key and for removing the encryption: 7, the file
// unchanged and still read under the old key, until the rewrite succeeds.
TEST(DbCodec, FailedAllocationInRekeyingGives7AndChangesNothing) {
    TempDir dir;
    const auto key = otherKey(51);
    const auto newKey = otherKey(52);
    for (const bool removing : {false, true}) {
        SCOPED_TRACE(removing ? "removing the encryption" : "new key");
        const std::string path = buildDatabase(dir, removing ? "r.db" : "n.db", key);
        const std::string before = readFile(path);
        Db d(path, SQLITE_OPEN_READWRITE);
        ASSERT_EQ(d.key(key), SQLITE_OK);
        int failures = 0;
        for (int n = 1;; ++n) {
            DbCodec_failAllocationForTests(n);
            const int rc = removing ? DbCodec_rekey(d.db, "main", "", 0)
                                    : DbCodec_rekey(d.db, "main", newKey.data(), 32);
            DbCodec_failAllocationForTests(0);
            if (rc == SQLITE_OK) break;
            ASSERT_EQ(rc, SQLITE_NOMEM) << "allocation " << n;
            EXPECT_TRUE(connectionMutexFree(d.db)) << "allocation " << n;
            EXPECT_EQ(readFile(path), before);
            EXPECT_EQ(stationDump(d), "ABCD:CH:30,EFGH:DE:1");
            ++failures;
            ASSERT_LT(n, 50);
        }
        EXPECT_GE(failures, 1);
        EXPECT_EQ(stationDump(d), "ABCD:CH:30,EFGH:DE:1");
        EXPECT_EQ(readFile(path).substr(0, 16) == std::string("SQLite format 3\0", 16), removing);
    }
}

int g_errorLines = 0;
void countErrorLines(int level) {
    if (level == KEL_LEVEL_ERROR) ++g_errorLines;
}

// With the random generator failing, a write hands out no nonce and fails
// (an I/O error, with an error trace line), nothing of it reaches the table,
// and a keying that needs a default salt fails with 1. Once the generator
// works again, so does the connection.
TEST(DbCodec, FailedRandomRefillFailsTheWriteAndTheKeying) {
    TempDir dir;
    const auto key = otherKey(53);
    const std::string path = buildDatabase(dir, "t.db", key);
    dbg_SetErrorHook(countErrorLines);
    {
        Db d(path, SQLITE_OPEN_READWRITE);
        ASSERT_EQ(d.key(key), SQLITE_OK);
        g_errorLines = 0;
        RandomPool_failRefillsForTests(true);
        const int rc = d.run("INSERT INTO Versions VALUES (2)");
        RandomPool_failRefillsForTests(false);
        EXPECT_EQ(rc & 0xff, SQLITE_IOERR) << rc;
        EXPECT_GE(g_errorLines, 1);
        EXPECT_EQ(d.value("SELECT group_concat(formatVersionMajor) FROM Versions"), "1");
        EXPECT_EQ(d.run("INSERT INTO Versions VALUES (3)"), SQLITE_OK);
        EXPECT_EQ(d.value("SELECT group_concat(formatVersionMajor) FROM Versions"), "1,3");
    }
    {
        Db d(path);
        g_errorLines = 0;
        RandomPool_failRefillsForTests(true);
        EXPECT_EQ(d.key(key), SQLITE_ERROR);
        RandomPool_failRefillsForTests(false);
        EXPECT_GE(g_errorLines, 1);
        ASSERT_EQ(d.key(key), SQLITE_OK);
        EXPECT_EQ(d.value("SELECT group_concat(formatVersionMajor) FROM Versions"), "1,3");
    }
    dbg_SetErrorHook(nullptr);
}

// A libcrypto call that fails inside the page cipher (the hook makes the
// codec's cipher context without its algorithm) fails the page: keying reads
// page 1 and fails with an I/O error (neither 0 nor 23) and leaves no codec;
// a write of a new database's first page fails and puts no page in the file.
// Every failure gives an error trace line.
TEST(DbCodec, FailingLibcryptoCallFailsTheReadAndTheWriteOfThePage) {
    TempDir dir;
    const auto key = otherKey(54);
    const std::string path = buildDatabase(dir, "t.db", key);
    const std::string stored = readFile(path);
    dbg_SetErrorHook(countErrorLines);
    {
        Db d(path);
        g_errorLines = 0;
        PageCipher_breakNewContextsForTests(true);
        const int rc = d.key(key);
        PageCipher_breakNewContextsForTests(false);
        EXPECT_EQ(rc & 0xff, SQLITE_IOERR) << rc;
        EXPECT_GE(g_errorLines, 1);
        EXPECT_EQ(d.run("SELECT count(*) FROM Stations"), SQLITE_NOTADB);
        ASSERT_EQ(d.key(key), SQLITE_OK);
        EXPECT_EQ(stationDump(d), "ABCD:CH:30,EFGH:DE:1");
    }
    EXPECT_EQ(readFile(path), stored);

    const std::string fresh = dir.file("new.db");
    ASSERT_TRUE(writeFile(fresh, ""));
    {
        Db d(fresh, SQLITE_OPEN_READWRITE);
        PageCipher_breakNewContextsForTests(true);
        const int rc = d.key(key);  // an empty file: no page is read
        PageCipher_breakNewContextsForTests(false);
        ASSERT_EQ(rc, SQLITE_OK);
        g_errorLines = 0;
        const int rcWrite = d.run("CREATE TABLE t (v)");
        EXPECT_EQ(rcWrite & 0xff, SQLITE_IOERR) << rcWrite;
        EXPECT_GE(g_errorLines, 1);
    }
    EXPECT_EQ(readFile(fresh).find("SQLite format 3"), std::string::npos);
    EXPECT_EQ(readFile(fresh).find_first_not_of('\0'), std::string::npos);
    dbg_SetErrorHook(nullptr);
}

TEST(DbCodec, BuildLeavesNothingBehindOnAnSqlError) {
    TempDir dir;
    const std::string path = dir.file("bad.db");
    const auto key = programKey();
    std::string message;
    EXPECT_NE(StationDb_build(path, "INSERT INTO NoSuchTable VALUES (1);", true, key.data(), 32, &message),
              SQLITE_OK);
    EXPECT_NE(message.find("NoSuchTable"), std::string::npos);
    EXPECT_FALSE(access(path.c_str(), F_OK) == 0);
}

// Every table and column the station finder reads is in the built schema.
TEST(StationDbSchema, HoldsTheTablesAndColumnsTheFinderReads) {
    TempDir dir;
    const std::string path = buildDatabase(dir, "tavrix.db", {});
    Db d(path);
    const char* const queries[] = {
        ("SELECT name, x, y, z, server, receiverType, receiverSignals, interval, country, r3DataSource, "
         "constellation, installed, removed FROM Stations"),
        "SELECT id, name, decimationPeriod, decimationInterval FROM Servers",
        "SELECT id, type FROM ReceiverTypes",
        "SELECT server, baseURL, format, compression, dataType, priority FROM Urls",
        "SELECT url, compression, priority FROM MixedNavUrls",
        "SELECT formatVersionMajor FROM Versions",
    };
    for (const char* q : queries) EXPECT_EQ(d.run(q), SQLITE_OK) << q;
}

TEST(DatabaseKey, IsThirtyTwoBytesAndStable) {
    KeyBuffer a = makeDatabaseKey();
    KeyBuffer b = makeDatabaseKey();
    ASSERT_EQ(a.length, 32u);
    EXPECT_EQ(std::vector<std::uint8_t>(a.data, a.data + 32), std::vector<std::uint8_t>(b.data, b.data + 32));
    a.release();
    EXPECT_EQ(a.length, 0u);
    EXPECT_EQ(a.data, nullptr);
}

// The command-line tool, found beside the test program in the build tree.
TEST(DbTool, BuildsAnEncryptedDatabaseFromAnSqlFile) {
    const std::string tool = dbToolPath();
    ASSERT_EQ(access(tool.c_str(), X_OK), 0) << "tool not built: " << tool;
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("rows.sql"), kStationRows));
    const std::string db = dir.file("tavrix.db");
    ASSERT_EQ(std::system((tool + " build " + dir.file("rows.sql") + " " + db).c_str()), 0);
    {
        Db d(db);
        ASSERT_EQ(d.key(programKey()), SQLITE_OK);
        EXPECT_EQ(stationDump(d), "ABCD:CH:30,EFGH:DE:1");
    }
    const auto newKey = otherKey(40);
    ASSERT_EQ(std::system((tool + " rekey --new-key-hex " + toHex(newKey) + " " + db).c_str()), 0);
    {
        Db d(db);
        ASSERT_EQ(d.key(newKey), SQLITE_OK);
        EXPECT_EQ(stationDump(d), "ABCD:CH:30,EFGH:DE:1");
    }
    // The old key no longer opens it: decrypting with it fails and changes nothing.
    const std::string before = readFile(db);
    EXPECT_NE(std::system((tool + " decrypt " + db + " 2>/dev/null").c_str()), 0);
    EXPECT_EQ(readFile(db), before);
    ASSERT_EQ(std::system((tool + " decrypt --key-hex " + toHex(newKey) + " " + db).c_str()), 0);
    EXPECT_EQ(readFile(db).substr(0, 16), std::string("SQLite format 3\0", 16));
    {
        Db d(db);
        EXPECT_EQ(stationDump(d), "ABCD:CH:30,EFGH:DE:1");
    }
    EXPECT_NE(std::system((tool + " frobnicate 2>/dev/null").c_str()), 0);
    // A key that is not 64 hex digits (here a sign where a digit belongs) is a usage error.
    const std::string badKey = "-1" + toHex(newKey).substr(2);
    const int status =
        std::system((tool + " rekey --new-key-hex " + badKey + " " + db + " 2>/dev/null").c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
}

}  // namespace
