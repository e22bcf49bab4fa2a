// Page codec of the station database: every page of the main database file is
// encrypted with ChaCha20 and authenticated with Poly1305 (RFC 8439); the page
// key comes from PBKDF2-HMAC-SHA256 (RFC 8018) of a password and the 16-byte
// salt stored in page 1 (page format: tavrix/crypto/page_cipher.h).
//
// The codec sits in a file-system shim registered over SQLite's default VFS
// before main(): every database opened with the default file system goes
// through it. Until a key is installed on a file the shim passes every byte
// through, so plain databases open the same way. Once keyed, each read of the
// main database file authenticates and decrypts the pages it touches, and
// each write encrypts whole pages. Journal, WAL and temporary files stay
// plain; the file methods offer no memory mapping.
//
// Configuration by URI parameters of the database file name: "page_size",
// "skip", "kdf" ("none": the 32-byte password is the key), "salt"/"hexsalt",
// "header"/"hexheader".
//
// Results are SQLite result codes: 0 OK, 1 error, 2 no such database file,
// 7 out of memory, 21 misuse (configuration, or a page whose reserved space
// cannot hold the codec's 32 bytes), 23 authentication (a page whose tag does
// not match: wrong key, plain database keyed, damaged page), 26 not a database.
// A page whose encryption or decryption fails inside libcrypto fails its read
// or write with an I/O error (10), with an error trace line.
//
// The cryptographic primitives come from OpenSSL 3's libcrypto (see
// tavrix/crypto/).
#pragma once

#include <sqlite3.h>

#include <cstdint>

inline constexpr int kDbCodecDefaultPageSize = 4096;
inline constexpr std::uint32_t kDbCodecKdfIterations = 12345;
inline constexpr int kDbCodecKeyBytes = 32;

// Owned byte buffer for key material; wiped when released.
struct KeyBuffer {
    std::uint8_t* data = nullptr;
    std::uint32_t length = 0;

    KeyBuffer() = default;
    ~KeyBuffer() { release(); }
    KeyBuffer(const KeyBuffer&) = delete;
    KeyBuffer& operator=(const KeyBuffer&) = delete;
    KeyBuffer(KeyBuffer&& other) noexcept;
    KeyBuffer& operator=(KeyBuffer&& other) noexcept;

    // Wipes and frees the bytes; length becomes 0.
    void release();
    // Replaces the content with length zero bytes.
    void allocate(std::uint32_t newLength);
    // Replaces the content with length bytes taken from every step-th source byte.
    void assign(std::uint32_t newLength, const std::uint8_t* source, std::uint32_t step);
};

// The 32-byte key of the station database, built from two pieces at run time.
// The caller releases it right after keying.
KeyBuffer makeDatabaseKey();

// Registers the codec's file system as SQLite's default (done before main;
// repeated calls do nothing). Returns an SQLite result code.
int DbCodec_registerVfs();

// Installs the codec on the database `dbName` of db (compared without case;
// null or unknown: "main") with key bytes as password. Key length 0 removes
// the codec. Either way the result is that of the page-1 check: 0, or 21, 23,
// 26, or an I/O error when a libcrypto call fails while page 1 is read; with
// 23 or the I/O error no codec stays installed. Key bytes null with a length,
// or out of memory: 7. No random bytes for a default salt, or a failed key
// derivation before page 1 is read: 1. A database not opened through the
// codec's file system: 21.
int DbCodec_key(sqlite3* db, const char* dbName, const void* key, int keyLength);

// Re-encrypts the database under a new key, encrypts a plain one, or removes
// the encryption (key bytes with length 0), by rewriting it with VACUUM. The
// connection must be writable. Every page read for the rewrite must
// authenticate: a damaged page fails it with 23 and the file stays as it was.
// Null db, or null key with length 0: 1; no such database file: 2; out of
// memory: 7; otherwise the VACUUM's result or the page-1 check's. After a
// failed rewrite the connection's error text need not describe it: use the
// result.
int DbCodec_rekey(sqlite3* db, const char* dbName, const void* key, int keyLength);

// Test hook: the n-th allocation made by keying or rekeying from now on fails
// as if memory were exhausted (0: none).
void DbCodec_failAllocationForTests(int n);
