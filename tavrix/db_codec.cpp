// Page codec of the station database as a file-system shim over SQLite's
// default VFS (see db_codec.h; page format in crypto/page_cipher.h).
//
// Invariants of a CodecFile (one per file SQLite opens through the shim):
// - reader null and fallback null: reads pass through unchanged;
// - reader set: every page read must authenticate under the reader or the
//   fallback, else the read fails with 23; the one exception is a page that
//   was written plain through this file while a reader was set (while the
//   encryption is removed, by the rewrite or by its rollback), which is
//   accepted as it stands;
// - writer set: writes must be whole pages of pageSize bytes; page 1 must
//   announce that page size and at least 32 reserved bytes, else 21;
// - a failing libcrypto call fails the page's read or write (an I/O error),
//   never yields a plain or unauthenticated page;
// - a codec is owned by the file while any of reader, writer or fallback
//   points at it, and is wiped and freed when the last reference goes; until
//   then a new codec is held by a std::unique_ptr.
// SQLite serialises the calls on one file; keying and rekeying run under the
// connection's mutex.
#include "tavrix/db_codec.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "engine/runtime/byte_order.h"
#include "engine/runtime/trace.h"
#include "tavrix/crypto/page_cipher.h"
#include "tavrix/crypto/pbkdf2.h"
#include "tavrix/crypto/random_pool.h"

static dbg_module_t s_dbg = {"Tavrix", "DbCodec", -1};

// ---------------------------------------------------------------- KeyBuffer

KeyBuffer::KeyBuffer(KeyBuffer&& other) noexcept : data(other.data), length(other.length) {
    other.data = nullptr;
    other.length = 0;
}

KeyBuffer& KeyBuffer::operator=(KeyBuffer&& other) noexcept {
    if (this != &other) {
        release();
        data = other.data;
        length = other.length;
        other.data = nullptr;
        other.length = 0;
    }
    return *this;
}

void KeyBuffer::release() {
    if (data != nullptr) {
        OPENSSL_cleanse(data, length);
        std::free(data);
    }
    data = nullptr;
    length = 0;
}

void KeyBuffer::allocate(std::uint32_t newLength) {
    release();
    if (newLength == 0) return;
    data = static_cast<std::uint8_t*>(std::calloc(newLength, 1));
    if (data == nullptr) throw std::bad_alloc();
    length = newLength;
}

void KeyBuffer::assign(std::uint32_t newLength, const std::uint8_t* source, std::uint32_t step) {
    allocate(newLength);
    for (std::uint32_t i = 0; i < newLength; ++i) data[i] = source[std::size_t(i) * step];
}

namespace {

// First piece of the database key, spread over every second byte.
const std::uint8_t kDatabaseKeyPieceSpread[64] = {
    0x5e, 0x11, 0xa3, 0x42, 0x07, 0x9c, 0xd4, 0x3b, 0x81, 0xe0, 0x2f, 0x75, 0x6a, 0x18, 0xc9, 0x5d,
    0x13, 0xb7, 0x90, 0x0e, 0xfa, 0x64, 0x3c, 0xa1, 0x58, 0x29, 0xe7, 0x83, 0x46, 0xd0, 0x0b, 0x9f,
    0x72, 0x35, 0xbe, 0x6c, 0x24, 0xf1, 0x99, 0x07, 0xcd, 0x4a, 0x61, 0xb3, 0x1f, 0x8e, 0xe5, 0x50,
    0x38, 0xdb, 0xa6, 0x2c, 0x0d, 0x77, 0x94, 0xc2, 0x6b, 0x19, 0xf8, 0xa0, 0x27, 0x5b, 0xb1, 0x66,
};

// Second piece, used only inside makeDatabaseKey.
const std::uint8_t kDatabaseKeyPieceLocal[32] = {
    0xc4, 0x2d, 0x7e, 0x91, 0x3a, 0xf6, 0x08, 0x5b, 0xe2, 0x17, 0xa9, 0x4c, 0x63, 0xd8, 0x35, 0x8f,
    0x1b, 0x70, 0xcc, 0x26, 0x9d, 0x42, 0xb5, 0x0e, 0xf3, 0x68, 0x31, 0x87, 0x5a, 0xe9, 0x14, 0xbd,
};

KeyBuffer& databaseKeyPiece() {
    static KeyBuffer piece = [] {
        KeyBuffer b;
        b.assign(32, kDatabaseKeyPieceSpread, 2);
        return b;
    }();
    return piece;
}

// Built before main like the rest of the static key material.
const bool s_keyPieceReady = (databaseKeyPiece().length == 32);

}  // namespace

KeyBuffer makeDatabaseKey() {
    KeyBuffer second;
    second.assign(32, kDatabaseKeyPieceLocal, 1);
    const KeyBuffer& piece = databaseKeyPiece();
    KeyBuffer result;
    result.allocate(piece.length);
    for (std::uint32_t i = 0; i < result.length; ++i) result.data[i] = second.data[i] ^ piece.data[i];
    second.release();
    return result;
}

// ---------------------------------------------------------------- codec record

namespace {

enum CodecFlags : int {
    kKeyDerived = 1,
    kSaltGiven = 2,
    kHeaderGiven = 4,
    kPageSizeGiven = 8,
    kSkipGiven = 16,
    kKdfGiven = 32,
};

struct PageCodec {
    std::uint8_t key[32] = {};
    std::uint8_t salt[16] = {};
    std::uint8_t header[16] = {};
    int flags = 0;
    std::uint8_t* password = nullptr;  // malloc'ed, until the key is derived
    std::size_t passwordLength = 0;
    std::uint32_t pageSize = 0;  // 0: the default page size
    std::uint32_t skip = 0;
    int kdf = 1;        // 1: PBKDF2-HMAC-SHA256, 0: the 32-byte password is the key
    PageCipher cipher;  // libcrypto contexts for the pages of this codec

    PageCodec() = default;
    PageCodec(const PageCodec&) = delete;
    PageCodec& operator=(const PageCodec&) = delete;
    ~PageCodec() {
        OPENSSL_cleanse(key, sizeof key);
        OPENSSL_cleanse(salt, sizeof salt);
        OPENSSL_cleanse(header, sizeof header);
        dropPassword();
    }
    void dropPassword() {
        if (password != nullptr) OPENSSL_cleanse(password, passwordLength);
        std::free(password);
        password = nullptr;
        passwordLength = 0;
    }
};

using CodecPointer = std::unique_ptr<PageCodec>;

// Test hook: the n-th allocation of keying from now fails (0: none).
std::atomic<int> s_allocationsBeforeFailure{0};

// False when an allocation must fail (test hook); otherwise true.
bool allocationAllowed() {
    const int n = s_allocationsBeforeFailure.load();
    if (n <= 0) return true;
    s_allocationsBeforeFailure.store(n - 1);
    return n != 1;
}

bool outOfMemory(const char* function, const char* what) {
    dbg_ResolveModule(s_dbg);
    dbg_Trace(KEL_LEVEL_ERROR, s_dbg.module, s_dbg.submodule, function, __FILE__, __LINE__,
              "out of memory for %s", what);
    return false;
}

// A new codec record with its libcrypto contexts; null when out of memory.
CodecPointer newCodec() {
    CodecPointer c;
    if (allocationAllowed()) c.reset(new (std::nothrow) PageCodec);
    if (c == nullptr) {
        outOfMemory(__func__, "the codec record");
        return nullptr;
    }
    if (!allocationAllowed()) {
        outOfMemory(__func__, "the libcrypto contexts");
        return nullptr;
    }
    if (!PageCipher_init(c->cipher)) return nullptr;  // reported
    return c;
}

// Gives c a copy of the key bytes as its password; false when out of memory.
bool setPassword(PageCodec& c, const void* key, int keyLength) {
    c.dropPassword();
    if (!allocationAllowed()) return outOfMemory(__func__, "the password");
    c.password = static_cast<std::uint8_t*>(std::malloc(std::size_t(keyLength)));
    if (c.password == nullptr) return outOfMemory(__func__, "the password");
    std::memcpy(c.password, key, std::size_t(keyLength));
    c.passwordLength = std::size_t(keyLength);
    return true;
}

// Derives the page key (or takes the 32-byte password with kdf 0) and drops
// the password; false (nothing changed) when the derivation fails.
bool deriveKey(PageCodec& c) {
    if (c.kdf == 0) {
        std::memcpy(c.key, c.password, 32);
    } else if (!Pbkdf2HmacSha256(c.password, c.passwordLength, c.salt, sizeof c.salt, kDbCodecKdfIterations,
                                 c.key, sizeof c.key)) {
        return false;
    }
    c.flags |= kKeyDerived;
    c.dropPassword();
    return true;
}

// Configuration copied for a new key (rekey): everything but the key.
CodecPointer copyConfiguration(const PageCodec& from) {
    CodecPointer c = newCodec();
    if (c == nullptr) return nullptr;
    std::memcpy(c->salt, from.salt, sizeof c->salt);
    std::memcpy(c->header, from.header, sizeof c->header);
    c->flags = from.flags & ~kKeyDerived;
    c->pageSize = from.pageSize;
    c->skip = from.skip;
    c->kdf = from.kdf;
    return c;
}

// ---------------------------------------------------------------- URI configuration

bool isHexDigit(char ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

int hexValue(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    return ch - 'A' + 10;
}

// Decimal integer of the whole text; false when it is none.
bool parseInteger(const char* text, long long* value) {
    if (text == nullptr || *text == 0) return false;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (end == text || *end != 0) return false;
    *value = v;
    return true;
}

// Present and not empty; an empty value counts as absent.
const char* uriValue(sqlite3_filename name, const char* parameter) {
    if (name == nullptr) return nullptr;
    const char* v = sqlite3_uri_parameter(name, parameter);
    return (v != nullptr && *v != 0) ? v : nullptr;
}

// Reads "<plain>" or "hex<plain>" into out (zero-padded to 16 bytes).
int readBytesParameter(sqlite3_filename name, const char* plain, const char* hex, std::uint8_t out[16],
                       bool* present) {
    *present = false;
    const char* plainValue = uriValue(name, plain);
    const char* hexValueText = uriValue(name, hex);
    if (plainValue != nullptr && hexValueText != nullptr) return SQLITE_MISUSE;
    std::memset(out, 0, 16);
    if (plainValue != nullptr) {
        const std::size_t n = std::strlen(plainValue);
        if (n < 1 || n > 16) return SQLITE_MISUSE;
        std::memcpy(out, plainValue, n);
        *present = true;
    } else if (hexValueText != nullptr) {
        std::size_t digits = 0;
        while (isHexDigit(hexValueText[digits])) ++digits;
        if (digits < 2 || digits > 32) return SQLITE_MISUSE;
        for (std::size_t i = 0; i < digits; ++i) {
            const int nibble = hexValue(hexValueText[i]);
            out[i / 2] |= std::uint8_t((i % 2 == 0) ? nibble << 4 : nibble);
        }
        *present = true;
    }
    return SQLITE_OK;
}

int readUriConfiguration(sqlite3_filename name, PageCodec& c) {
    long long n = 0;
    if (const char* v = uriValue(name, "page_size"); v != nullptr && parseInteger(v, &n) && n >= 0) {
        if (n == 0) {
            c.pageSize = 0;
            c.flags &= ~kPageSizeGiven;
        } else if (n >= 512 && n <= 65536 && (n & (n - 1)) == 0) {
            c.pageSize = std::uint32_t(n);
            c.flags |= kPageSizeGiven;
        } else {
            return SQLITE_MISUSE;
        }
    }
    if (name != nullptr) {
        const char* v = sqlite3_uri_parameter(name, "skip");
        if (v != nullptr && *v == 0) {
            c.skip = 0;
            c.flags &= ~kSkipGiven;
        } else if (v != nullptr && parseInteger(v, &n) && n >= 0 && n <= 65536) {
            c.skip = std::uint32_t(n);
            c.flags |= kSkipGiven;
        }
    }
    if ((c.flags & kSkipGiven) && (c.flags & kPageSizeGiven) && c.skip > c.pageSize) return SQLITE_MISUSE;
    if (name != nullptr) {
        const char* v = sqlite3_uri_parameter(name, "kdf");
        if (v != nullptr && *v == 0) {
            c.kdf = 1;
            c.flags &= ~kKdfGiven;
        } else if (v != nullptr && std::strcmp(v, "none") == 0) {
            if (c.passwordLength != 32) return SQLITE_MISUSE;
            c.kdf = 0;
            c.flags |= kKdfGiven;
        }
    }

    std::uint8_t bytes[16];
    bool present = false;
    int rc = readBytesParameter(name, "salt", "hexsalt", bytes, &present);
    if (rc != SQLITE_OK) return rc;
    if (present) {
        if (c.passwordLength == 0 || c.kdf != 1) return SQLITE_MISUSE;
        std::memcpy(c.salt, bytes, 16);
        c.flags |= kSaltGiven;
    }
    rc = readBytesParameter(name, "header", "hexheader", bytes, &present);
    if (rc != SQLITE_OK) return rc;
    if (present) {
        if (c.kdf == 1 && !(c.flags & kSaltGiven)) return SQLITE_MISUSE;
        std::memcpy(c.header, bytes, 16);
        c.flags |= kHeaderGiven;
    }

    // Defaults: a random salt (page 1's stored salt replaces it when read);
    // the header is the salt under the key derivation, else the start of the
    // SQLite header text followed by random bytes. Without random bytes the
    // keying fails.
    if (!(c.flags & kSaltGiven) && !RandomPool_bytes(c.salt, sizeof c.salt)) return SQLITE_ERROR;
    if (!(c.flags & kHeaderGiven)) {
        if (c.kdf == 1) {
            std::memcpy(c.header, c.salt, 16);
        } else {
            const std::uint32_t keep = c.skip < 16 ? c.skip : 16;
            std::memcpy(c.header, kSqliteHeaderText, keep);
            if (!RandomPool_bytes(c.header + keep, 16 - keep)) return SQLITE_ERROR;
        }
    }
    return SQLITE_OK;
}

// ---------------------------------------------------------------- the shim

struct CodecFile {
    sqlite3_file base;  // must stay first: SQLite sees this
    sqlite3_file* real;
    sqlite3_filename name;
    PageCodec* reader;
    PageCodec* writer;
    PageCodec* fallback;
    bool disabled;  // page 1 showed too few reserved bytes: every access fails
    int error;      // last page failure: 23, 21, an I/O error code, or 0
    std::uint32_t pageSize;
    std::uint8_t* scratch;      // pageSize bytes: partial reads, page-1 checks
    std::uint8_t* writeBuffer;  // pageSize bytes: encrypted output page
    // Bit n-1 set: page n was last written plain through this file while a
    // reader was set. plainWrittenBytes bytes, malloc'ed.
    std::uint8_t* plainWritten;
    std::uint32_t plainWrittenBytes;
};

struct CodecVfs {
    sqlite3_vfs base;
    sqlite3_vfs* real;
};

CodecVfs s_vfs;
std::once_flag s_vfsOnce;
int s_vfsResult = SQLITE_ERROR;

sqlite3_file* realOf(sqlite3_file* f) { return reinterpret_cast<CodecFile*>(f)->real; }

bool codecReads(const CodecFile* f) { return f->reader != nullptr || f->fallback != nullptr; }
bool codecActive(const CodecFile* f) {
    return f->reader != nullptr || f->writer != nullptr || f->fallback != nullptr || f->disabled;
}

void freeBuffers(CodecFile* f) {
    if (f->scratch != nullptr) OPENSSL_cleanse(f->scratch, f->pageSize);
    if (f->writeBuffer != nullptr) OPENSSL_cleanse(f->writeBuffer, f->pageSize);
    std::free(f->scratch);
    std::free(f->writeBuffer);
    std::free(f->plainWritten);
    f->scratch = nullptr;
    f->writeBuffer = nullptr;
    f->plainWritten = nullptr;
    f->plainWrittenBytes = 0;
}

// Makes room in the plain-page map for pages up to pageCount; false when out
// of memory (the map stays as it was).
bool reservePlainPages(CodecFile* f, std::uint64_t pageCount) {
    const std::uint64_t needed = (pageCount + 7) / 8;
    if (needed <= f->plainWrittenBytes) return true;
    if (needed > UINT32_MAX) return false;
    std::uint64_t bytes = std::max<std::uint64_t>({needed, 2 * std::uint64_t(f->plainWrittenBytes), 64});
    bytes = std::min<std::uint64_t>(bytes, UINT32_MAX);
    if (!allocationAllowed()) return outOfMemory(__func__, "the plain-page map");
    auto* grown = static_cast<std::uint8_t*>(std::realloc(f->plainWritten, std::size_t(bytes)));
    if (grown == nullptr) return outOfMemory(__func__, "the plain-page map");
    std::memset(grown + f->plainWrittenBytes, 0, std::size_t(bytes - f->plainWrittenBytes));
    f->plainWritten = grown;
    f->plainWrittenBytes = std::uint32_t(bytes);
    return true;
}

bool writtenPlain(const CodecFile* f, std::uint32_t pageNumber) {
    const std::uint32_t index = (pageNumber - 1) / 8;
    return index < f->plainWrittenBytes && (f->plainWritten[index] & (1u << ((pageNumber - 1) % 8))) != 0;
}

void clearWrittenPlain(CodecFile* f, std::uint32_t pageNumber) {
    const std::uint32_t index = (pageNumber - 1) / 8;
    if (index < f->plainWrittenBytes) f->plainWritten[index] &= std::uint8_t(~(1u << ((pageNumber - 1) % 8)));
}

// Records pages first .. last as written plain; false when out of memory.
bool markWrittenPlain(CodecFile* f, std::uint32_t first, std::uint32_t last) {
    if (!reservePlainPages(f, last)) return false;
    for (std::uint32_t n = first; n <= last; ++n) {
        f->plainWritten[(n - 1) / 8] |= std::uint8_t(1u << ((n - 1) % 8));
    }
    return true;
}

// Replaces the three codec references; frees codecs no longer referenced. The
// file owns every codec it is given.
void setCodecs(CodecFile* f, PageCodec* reader, PageCodec* writer, PageCodec* fallback) {
    PageCodec* old[3] = {f->reader, f->writer, f->fallback};
    f->reader = reader;
    f->writer = writer;
    f->fallback = fallback;
    for (int i = 0; i < 3; ++i) {
        PageCodec* c = old[i];
        if (c == nullptr || c == reader || c == writer || c == fallback) continue;
        bool seen = false;
        for (int j = 0; j < i; ++j) seen = seen || old[j] == c;
        if (!seen) delete c;
    }
    if (!codecActive(f)) freeBuffers(f);
}

// No codec on the file: every byte passes through again.
void clearCodecs(CodecFile* f) {
    setCodecs(f, nullptr, nullptr, nullptr);
    f->disabled = false;
}

bool ensureBuffers(CodecFile* f, std::uint32_t pageSize) {
    if (f->scratch != nullptr && f->pageSize == pageSize) return true;
    freeBuffers(f);
    if (allocationAllowed()) f->scratch = static_cast<std::uint8_t*>(std::malloc(pageSize));
    if (allocationAllowed()) f->writeBuffer = static_cast<std::uint8_t*>(std::malloc(pageSize));
    if (f->scratch == nullptr || f->writeBuffer == nullptr) {
        freeBuffers(f);
        return outOfMemory(__func__, "the page buffers");
    }
    f->pageSize = pageSize;
    return true;
}

// Tag check and decryption under one codec; page 1 first yields the salt
// (and header) when they were not configured, and the key is derived.
PageCipherResult decryptWith(PageCodec* c, std::uint32_t pageNumber, std::uint8_t* page,
                             std::uint32_t pageSize) {
    if (!(c->flags & kKeyDerived)) {
        if (pageNumber == 1) {
            if (!(c->flags & kSaltGiven)) std::memcpy(c->salt, page, 16);
            if (!(c->flags & kHeaderGiven)) std::memcpy(c->header, c->salt, 16);
        }
        if (!deriveKey(*c)) return PageCipherResult::CryptoFailure;
    }
    return PageCipher_decrypt(c->cipher, c->key, pageNumber, page, pageSize, c->skip);
}

int pageFailure(CodecFile* f, int code) {
    f->error = code;
    return code;
}

// Authenticates and decrypts one stored page in place.
int decryptStored(CodecFile* f, std::uint32_t pageNumber, std::uint8_t* page) {
    const std::uint32_t p = f->pageSize;
    if (f->reader != nullptr) {
        PageCipherResult r = decryptWith(f->reader, pageNumber, page, p);
        if (r == PageCipherResult::TagMismatch && f->fallback != nullptr) {
            r = decryptWith(f->fallback, pageNumber, page, p);
        }
        if (r == PageCipherResult::CryptoFailure) return pageFailure(f, SQLITE_IOERR_READ);
        // Only a page this file wrote plain may be read plain.
        if (r == PageCipherResult::TagMismatch && !writtenPlain(f, pageNumber)) {
            return pageFailure(f, SQLITE_AUTH);
        }
    } else if (f->fallback != nullptr) {
        // Plain file; pages already rewritten under the fallback decrypt.
        if (decryptWith(f->fallback, pageNumber, page, p) == PageCipherResult::CryptoFailure) {
            return pageFailure(f, SQLITE_IOERR_READ);
        }
    }
    // SQLite must leave the codec its 32 bytes at the end of every page.
    if (pageNumber == 1 && page[20] < kPageReservedBytes && f->reader != nullptr) {
        f->error = SQLITE_MISUSE;
        f->disabled = true;
        return SQLITE_MISUSE;
    }
    return SQLITE_OK;
}

// Reads page n (1-based) into out (pageSize bytes) and decrypts it. Beyond
// the end of the file: zeros and SQLITE_IOERR_SHORT_READ, as SQLite expects.
int readPage(CodecFile* f, std::uint32_t pageNumber, std::uint8_t* out) {
    const sqlite3_int64 offset = sqlite3_int64(pageNumber - 1) * f->pageSize;
    int rc = f->real->pMethods->xRead(f->real, out, int(f->pageSize), offset);
    if (rc == SQLITE_IOERR_SHORT_READ) {
        sqlite3_int64 size = 0;
        const int rcSize = f->real->pMethods->xFileSize(f->real, &size);
        if (rcSize != SQLITE_OK) return rcSize;
        if (size <= offset) {
            std::memset(out, 0, f->pageSize);
            return SQLITE_IOERR_SHORT_READ;
        }
        // A partial page cannot authenticate: fall through to the tag check.
    } else if (rc != SQLITE_OK) {
        return rc;
    }
    return decryptStored(f, pageNumber, out);
}

int codecRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    CodecFile* f = reinterpret_cast<CodecFile*>(file);
    if (f->disabled) return SQLITE_MISUSE;
    if (!codecReads(f)) return f->real->pMethods->xRead(f->real, buffer, amount, offset);
    const sqlite3_int64 p = f->pageSize;
    if (amount == int(p) && offset % p == 0) {
        return readPage(f, std::uint32_t(offset / p + 1), static_cast<std::uint8_t*>(buffer));
    }
    // Reads of part of a page or across pages (the file header, the change
    // counter, a page size that differs from the codec's).
    std::uint8_t* out = static_cast<std::uint8_t*>(buffer);
    bool shortRead = false;
    sqlite3_int64 position = offset;
    const sqlite3_int64 end = offset + amount;
    while (position < end) {
        const sqlite3_int64 pageIndex = position / p;
        const int rc = readPage(f, std::uint32_t(pageIndex + 1), f->scratch);
        if (rc == SQLITE_IOERR_SHORT_READ) {
            shortRead = true;
        } else if (rc != SQLITE_OK) {
            return rc;
        }
        const sqlite3_int64 within = position - pageIndex * p;
        const sqlite3_int64 n = std::min(p - within, end - position);
        std::memcpy(out + (position - offset), f->scratch + within, std::size_t(n));
        position += n;
    }
    return shortRead ? SQLITE_IOERR_SHORT_READ : SQLITE_OK;
}

// A plain write while pages are read through a codec: its pages are recorded
// as written plain first.
int writePlain(CodecFile* f, const void* buffer, int amount, sqlite3_int64 offset) {
    if (codecReads(f) && amount > 0) {
        const sqlite3_int64 p = f->pageSize;
        const std::uint64_t first = std::uint64_t(offset / p + 1);
        const std::uint64_t last = std::uint64_t((offset + amount - 1) / p + 1);
        if (last > UINT32_MAX || !markWrittenPlain(f, std::uint32_t(first), std::uint32_t(last))) {
            return pageFailure(f, SQLITE_IOERR_NOMEM);
        }
    }
    return f->real->pMethods->xWrite(f->real, buffer, amount, offset);
}

int codecWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
    CodecFile* f = reinterpret_cast<CodecFile*>(file);
    if (f->disabled) return SQLITE_MISUSE;
    if (f->writer == nullptr) return writePlain(f, buffer, amount, offset);
    const sqlite3_int64 p = f->pageSize;
    const std::uint8_t* page = static_cast<const std::uint8_t*>(buffer);
    if (amount != int(p) || offset % p != 0) {
        f->error = SQLITE_MISUSE;
        return SQLITE_MISUSE;
    }
    const std::uint32_t pageNumber = std::uint32_t(offset / p + 1);
    if (pageNumber == 1) {
        // Bytes 16-17: page size (1 stands for 65,536); byte 20: reserved bytes.
        std::uint32_t announced = Be_getU16(page + 16);
        if (announced == 1) announced = 65536;
        if (announced != f->pageSize || page[20] < kPageReservedBytes) {
            f->error = SQLITE_MISUSE;
            return SQLITE_MISUSE;
        }
    }
    PageCodec* c = f->writer;
    std::uint8_t nonce[kPageNonceBytes];
    const bool encrypted = ((c->flags & kKeyDerived) || deriveKey(*c)) &&
                           RandomPool_bytes(nonce, sizeof nonce) &&
                           PageCipher_encrypt(c->cipher, c->key, pageNumber, page, f->writeBuffer,
                                              f->pageSize, c->skip, nonce, c->header);
    OPENSSL_cleanse(nonce, sizeof nonce);
    if (!encrypted) return pageFailure(f, SQLITE_IOERR_WRITE);
    const int rc = f->real->pMethods->xWrite(f->real, f->writeBuffer, amount, offset);
    if (rc == SQLITE_OK) clearWrittenPlain(f, pageNumber);
    return rc;
}

int codecClose(sqlite3_file* file) {
    CodecFile* f = reinterpret_cast<CodecFile*>(file);
    setCodecs(f, nullptr, nullptr, nullptr);
    f->disabled = false;
    freeBuffers(f);
    int rc = SQLITE_OK;
    if (f->real->pMethods != nullptr) rc = f->real->pMethods->xClose(f->real);
    f->real->pMethods = nullptr;
    return rc;
}

int codecTruncate(sqlite3_file* f, sqlite3_int64 size) {
    return realOf(f)->pMethods->xTruncate(realOf(f), size);
}
int codecSync(sqlite3_file* f, int flags) { return realOf(f)->pMethods->xSync(realOf(f), flags); }
int codecFileSize(sqlite3_file* f, sqlite3_int64* size) {
    return realOf(f)->pMethods->xFileSize(realOf(f), size);
}
int codecLock(sqlite3_file* f, int level) { return realOf(f)->pMethods->xLock(realOf(f), level); }
int codecUnlock(sqlite3_file* f, int level) { return realOf(f)->pMethods->xUnlock(realOf(f), level); }
int codecCheckReservedLock(sqlite3_file* f, int* out) {
    return realOf(f)->pMethods->xCheckReservedLock(realOf(f), out);
}
int codecFileControl(sqlite3_file* f, int op, void* arg) {
    return realOf(f)->pMethods->xFileControl(realOf(f), op, arg);
}
int codecSectorSize(sqlite3_file* f) { return realOf(f)->pMethods->xSectorSize(realOf(f)); }
int codecDeviceCharacteristics(sqlite3_file* f) {
    return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f));
}
int codecShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    sqlite3_file* r = realOf(f);
    if (r->pMethods->iVersion < 2) return SQLITE_IOERR;
    return r->pMethods->xShmMap(r, region, size, extend, out);
}
int codecShmLock(sqlite3_file* f, int offset, int n, int flags) {
    sqlite3_file* r = realOf(f);
    if (r->pMethods->iVersion < 2) return SQLITE_IOERR;
    return r->pMethods->xShmLock(r, offset, n, flags);
}
void codecShmBarrier(sqlite3_file* f) {
    sqlite3_file* r = realOf(f);
    if (r->pMethods->iVersion >= 2) r->pMethods->xShmBarrier(r);
}
int codecShmUnmap(sqlite3_file* f, int deleteFlag) {
    sqlite3_file* r = realOf(f);
    if (r->pMethods->iVersion < 2) return SQLITE_IOERR;
    return r->pMethods->xShmUnmap(r, deleteFlag);
}

// Version 2: no xFetch/xUnfetch, so SQLite never maps the file into memory
// and every page goes through codecRead.
const sqlite3_io_methods s_ioMethods = {
    2,
    codecClose,
    codecRead,
    codecWrite,
    codecTruncate,
    codecSync,
    codecFileSize,
    codecLock,
    codecUnlock,
    codecCheckReservedLock,
    codecFileControl,
    codecSectorSize,
    codecDeviceCharacteristics,
    codecShmMap,
    codecShmLock,
    codecShmBarrier,
    codecShmUnmap,
    nullptr,
    nullptr,
};

int vfsOpen(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    CodecVfs* self = reinterpret_cast<CodecVfs*>(vfs);
    CodecFile* f = reinterpret_cast<CodecFile*>(file);
    std::memset(f, 0, sizeof *f);
    f->real = reinterpret_cast<sqlite3_file*>(f + 1);
    f->name = name;
    const int rc = self->real->xOpen(self->real, name, f->real, flags, outFlags);
    if (f->real->pMethods != nullptr) f->base.pMethods = &s_ioMethods;
    return rc;
}

int vfsDelete(sqlite3_vfs* v, const char* name, int syncDir) {
    sqlite3_vfs* r = reinterpret_cast<CodecVfs*>(v)->real;
    return r->xDelete(r, name, syncDir);
}
int vfsAccess(sqlite3_vfs* v, const char* name, int flags, int* out) {
    sqlite3_vfs* r = reinterpret_cast<CodecVfs*>(v)->real;
    return r->xAccess(r, name, flags, out);
}
int vfsFullPathname(sqlite3_vfs* v, const char* name, int n, char* out) {
    sqlite3_vfs* r = reinterpret_cast<CodecVfs*>(v)->real;
    return r->xFullPathname(r, name, n, out);
}
void* vfsDlOpen(sqlite3_vfs* v, const char* name) {
    sqlite3_vfs* r = reinterpret_cast<CodecVfs*>(v)->real;
    return r->xDlOpen(r, name);
}
void vfsDlError(sqlite3_vfs* v, int n, char* out) {
    sqlite3_vfs* r = reinterpret_cast<CodecVfs*>(v)->real;
    r->xDlError(r, n, out);
}
void (*vfsDlSym(sqlite3_vfs* v, void* handle, const char* symbol))(void) {
    sqlite3_vfs* r = reinterpret_cast<CodecVfs*>(v)->real;
    return r->xDlSym(r, handle, symbol);
}
void vfsDlClose(sqlite3_vfs* v, void* handle) {
    sqlite3_vfs* r = reinterpret_cast<CodecVfs*>(v)->real;
    r->xDlClose(r, handle);
}
int vfsRandomness(sqlite3_vfs* v, int n, char* out) {
    sqlite3_vfs* r = reinterpret_cast<CodecVfs*>(v)->real;
    return r->xRandomness(r, n, out);
}
int vfsSleep(sqlite3_vfs* v, int microseconds) {
    sqlite3_vfs* r = reinterpret_cast<CodecVfs*>(v)->real;
    return r->xSleep(r, microseconds);
}
int vfsCurrentTime(sqlite3_vfs* v, double* out) {
    sqlite3_vfs* r = reinterpret_cast<CodecVfs*>(v)->real;
    return r->xCurrentTime(r, out);
}
int vfsGetLastError(sqlite3_vfs* v, int n, char* out) {
    sqlite3_vfs* r = reinterpret_cast<CodecVfs*>(v)->real;
    return r->xGetLastError != nullptr ? r->xGetLastError(r, n, out) : 0;
}
int vfsCurrentTimeInt64(sqlite3_vfs* v, sqlite3_int64* out) {
    sqlite3_vfs* r = reinterpret_cast<CodecVfs*>(v)->real;
    return r->xCurrentTimeInt64(r, out);
}
int vfsSetSystemCall(sqlite3_vfs* v, const char* name, sqlite3_syscall_ptr ptr) {
    sqlite3_vfs* r = reinterpret_cast<CodecVfs*>(v)->real;
    return r->xSetSystemCall(r, name, ptr);
}
sqlite3_syscall_ptr vfsGetSystemCall(sqlite3_vfs* v, const char* name) {
    sqlite3_vfs* r = reinterpret_cast<CodecVfs*>(v)->real;
    return r->xGetSystemCall(r, name);
}
const char* vfsNextSystemCall(sqlite3_vfs* v, const char* name) {
    sqlite3_vfs* r = reinterpret_cast<CodecVfs*>(v)->real;
    return r->xNextSystemCall(r, name);
}

void registerOnce() {
    // Page-cache lines are taken one by one as pages are read: no bulk
    // allocation at every open (SQLite's default takes 20 lines and writes a
    // list through all of them). This must come before SQLite initialises
    // itself, which sqlite3_vfs_find does; afterwards it changes nothing.
    sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
    sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
    if (real == nullptr) return;
    s_vfs.real = real;
    sqlite3_vfs& v = s_vfs.base;
    v.iVersion = real->iVersion < 3 ? real->iVersion : 3;
    v.szOsFile = int(sizeof(CodecFile)) + real->szOsFile;
    v.mxPathname = real->mxPathname;
    v.pNext = nullptr;
    v.zName = "kel-page-codec";
    v.pAppData = nullptr;
    v.xOpen = vfsOpen;
    v.xDelete = vfsDelete;
    v.xAccess = vfsAccess;
    v.xFullPathname = vfsFullPathname;
    v.xDlOpen = vfsDlOpen;
    v.xDlError = vfsDlError;
    v.xDlSym = vfsDlSym;
    v.xDlClose = vfsDlClose;
    v.xRandomness = vfsRandomness;
    v.xSleep = vfsSleep;
    v.xCurrentTime = vfsCurrentTime;
    v.xGetLastError = vfsGetLastError;
    v.xCurrentTimeInt64 = real->iVersion >= 2 ? vfsCurrentTimeInt64 : nullptr;
    v.xSetSystemCall = real->iVersion >= 3 ? vfsSetSystemCall : nullptr;
    v.xGetSystemCall = real->iVersion >= 3 ? vfsGetSystemCall : nullptr;
    v.xNextSystemCall = real->iVersion >= 3 ? vfsNextSystemCall : nullptr;
    s_vfsResult = sqlite3_vfs_register(&v, 1);
}

// Registered before main, so every open with the default file system uses it.
const int s_vfsAtStart = DbCodec_registerVfs();

// ---------------------------------------------------------------- keying

struct Target {
    CodecFile* file = nullptr;
    const char* schema = "main";
};

// Finds the shim file of a schema; null or unknown names select main.
int findTarget(sqlite3* db, const char* dbName, Target* out) {
    sqlite3_file* file = nullptr;
    if (dbName != nullptr &&
        sqlite3_file_control(db, dbName, SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK) {
        out->schema = dbName;
    } else {
        file = nullptr;
        out->schema = "main";
        if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK) file = nullptr;
    }
    if (file == nullptr || file->pMethods == nullptr) return SQLITE_INTERNAL;
    if (file->pMethods != &s_ioMethods) return SQLITE_MISUSE;
    out->file = reinterpret_cast<CodecFile*>(file);
    return SQLITE_OK;
}

bool fileIsEmpty(CodecFile* f, int* rc) {
    sqlite3_int64 size = 0;
    *rc = f->real->pMethods->xFileSize(f->real, &size);
    return *rc == SQLITE_OK && size == 0;
}

// SQLite file header of page 1 (bytes 0-99, plain).
int checkHeader(const std::uint8_t* h) {
    if (std::memcmp(h, kSqliteHeaderText, 16) != 0) return SQLITE_NOTADB;
    const std::uint32_t pageSize = Be_getU16(h + 16);
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0) return SQLITE_NOTADB;
    if (h[21] != 64 || h[22] != 32 || h[23] != 32) return SQLITE_NOTADB;
    if (Be_getU32(h + 96) - 3000000u > 999999u) return SQLITE_NOTADB;
    return SQLITE_OK;
}

// Page-1 check: an empty file passes (the key is derived now); otherwise page
// 1 must read (authentic under the codec) and carry an SQLite header. When it
// cannot be read the codec is removed.
int pageOneCheck(CodecFile* f) {
    int rc = SQLITE_OK;
    if (fileIsEmpty(f, &rc)) {
        if (f->reader != nullptr && !(f->reader->flags & kKeyDerived) && !deriveKey(*f->reader)) {
            clearCodecs(f);
            return SQLITE_ERROR;
        }
        return SQLITE_OK;
    }
    if (rc != SQLITE_OK) return rc;
    std::uint8_t header[100];
    f->error = 0;
    rc = codecRead(&f->base, header, sizeof header, 0);
    if (rc != SQLITE_OK) {
        int result = f->error != 0 ? f->error : rc;
        if (result == SQLITE_IOERR_SHORT_READ) result = SQLITE_NOTADB;
        clearCodecs(f);
        return result;
    }
    return checkHeader(header);
}

// Asks SQLite for pages of pageSize bytes with the codec's 32 reserved bytes.
int setPageLayout(sqlite3* db, const char* schema, std::uint32_t pageSize) {
    char* sql = sqlite3_mprintf("PRAGMA \"%w\".page_size=%u", schema, unsigned(pageSize));
    if (sql == nullptr) return SQLITE_NOMEM;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_free(sql);
    if (rc != SQLITE_OK) return rc;
    int reserve = int(kPageReservedBytes);
    return sqlite3_file_control(db, schema, SQLITE_FCNTL_RESERVE_BYTES, &reserve);
}

// A new empty database gets the codec's page size and 32 reserved bytes.
int prepareEmptyDatabase(sqlite3* db, const char* schema, CodecFile* f) {
    int rc = SQLITE_OK;
    if (!fileIsEmpty(f, &rc)) return rc;
    return setPageLayout(db, schema, f->pageSize);
}

// Installs c as reader and writer of the target's file, which takes it over.
int install(sqlite3* db, const Target& t, CodecPointer c) {
    if (c->pageSize == 0) c->pageSize = kDbCodecDefaultPageSize;
    CodecFile* f = t.file;
    if (!ensureBuffers(f, c->pageSize)) return SQLITE_NOMEM;
    PageCodec* owned = c.release();
    setCodecs(f, owned, owned, nullptr);
    f->disabled = false;
    f->error = 0;
    const int rc = pageOneCheck(f);
    if (rc != SQLITE_OK) return rc;
    return prepareEmptyDatabase(db, t.schema, f);
}

// Whether the connection may write dirty pages to the file before a commit
// (PRAGMA cache_spill: 0 when off); false with *rc set when it cannot be read.
bool cacheSpillOn(sqlite3* db, int* rc) {
    sqlite3_stmt* st = nullptr;
    *rc = sqlite3_prepare_v2(db, "PRAGMA cache_spill", -1, &st, nullptr);
    if (*rc != SQLITE_OK) return false;
    const bool on = sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int(st, 0) != 0;
    *rc = sqlite3_finalize(st);
    return on;
}

// Rewrites the schema's database through the codec's current reader and
// writer. Cache spilling is off meanwhile, so nothing reaches the file before
// the commit: every page the rewrite reads (also to journal it) is checked
// first, and a page that fails its check fails the rewrite with the file as
// it was, never half rewritten under a writer the reader cannot read.
int vacuum(sqlite3* db, const char* schema) {
    int rc = SQLITE_OK;
    const bool spill = cacheSpillOn(db, &rc);
    if (rc != SQLITE_OK) return rc;
    if (spill && (rc = sqlite3_exec(db, "PRAGMA cache_spill=OFF", nullptr, nullptr, nullptr)) != SQLITE_OK)
        return rc;
    char* sql = sqlite3_mprintf("VACUUM \"%w\"", schema);
    rc = sql != nullptr ? sqlite3_exec(db, sql, nullptr, nullptr, nullptr) : SQLITE_NOMEM;
    sqlite3_free(sql);
    if (spill) {
        const int rcRestore = sqlite3_exec(db, "PRAGMA cache_spill=ON", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) rc = rcRestore;
    }
    return rc;
}

// Rewrites every page under the new codec c, which the file takes over.
int rekeyTo(sqlite3* db, const Target& t, CodecPointer c) {
    CodecFile* f = t.file;
    if (c->pageSize == 0) c->pageSize = kDbCodecDefaultPageSize;
    if (!(c->flags & kKeyDerived) && !deriveKey(*c)) return SQLITE_ERROR;
    PageCodec* old = f->reader;
    if (old != nullptr) {
        if (c->pageSize != f->pageSize) return SQLITE_MISUSE;
        // Pages already rewritten stay readable through the fallback.
        PageCodec* next = c.release();
        setCodecs(f, old, next, next);
        const int rc = vacuum(db, t.schema);
        if (rc != SQLITE_OK) {
            setCodecs(f, old, old, next);
            return rc;
        }
        setCodecs(f, next, next, nullptr);
        return pageOneCheck(f);
    }
    if (!ensureBuffers(f, c->pageSize)) return SQLITE_NOMEM;
    int rc = setPageLayout(db, t.schema, c->pageSize);
    if (rc != SQLITE_OK) return rc;
    PageCodec* next = c.release();
    setCodecs(f, nullptr, next, next);
    rc = vacuum(db, t.schema);
    if (rc != SQLITE_OK) {
        setCodecs(f, nullptr, nullptr, next);
        return rc;
    }
    setCodecs(f, next, next, nullptr);
    return pageOneCheck(f);
}

// Rewrites the database plain. Pages the rewrite (or its rollback) writes are
// recorded, so that they, and only they, read back plain; any other page must
// still authenticate, so a damaged page fails the rewrite with 23 before the
// file changes.
int removeEncryption(sqlite3* db, const Target& t) {
    CodecFile* f = t.file;
    PageCodec* old = f->reader;
    sqlite3_int64 size = 0;
    int rc = f->real->pMethods->xFileSize(f->real, &size);
    if (rc != SQLITE_OK) return rc;
    // Room for every present page now, so the rewrite allocates nothing.
    if (!reservePlainPages(f, std::uint64_t(size / f->pageSize) + 1)) return SQLITE_NOMEM;
    setCodecs(f, old, nullptr, nullptr);
    rc = vacuum(db, t.schema);
    if (rc != SQLITE_OK) {
        setCodecs(f, old, old, nullptr);
        return rc;
    }
    setCodecs(f, nullptr, nullptr, nullptr);
    return pageOneCheck(f);
}

// Holds a connection's mutex for the life of the object.
class ConnectionMutexGuard {
public:
    explicit ConnectionMutexGuard(sqlite3* db) : mutex_(sqlite3_db_mutex(db)) { sqlite3_mutex_enter(mutex_); }
    ~ConnectionMutexGuard() { sqlite3_mutex_leave(mutex_); }
    ConnectionMutexGuard(const ConnectionMutexGuard&) = delete;
    ConnectionMutexGuard& operator=(const ConnectionMutexGuard&) = delete;

private:
    sqlite3_mutex* mutex_;
};

int keyLocked(sqlite3* db, const char* dbName, const void* key, int keyLength) {
    Target t;
    const int rc = findTarget(db, dbName, &t);
    if (rc != SQLITE_OK) return rc;
    if (keyLength == 0) {
        clearCodecs(t.file);
        t.file->error = 0;
        return pageOneCheck(t.file);
    }
    if (key == nullptr) return SQLITE_NOMEM;
    CodecPointer c = newCodec();
    if (c == nullptr || !setPassword(*c, key, keyLength)) return SQLITE_NOMEM;
    const int rcConfig = readUriConfiguration(t.file->name, *c);
    if (rcConfig != SQLITE_OK) return rcConfig;
    if ((c->flags & kSaltGiven) && !deriveKey(*c)) return SQLITE_ERROR;
    return install(db, t, std::move(c));
}

int rekeyLocked(sqlite3* db, const char* dbName, const void* key, int keyLength) {
    Target t;
    const int rc = findTarget(db, dbName, &t);
    if (rc != SQLITE_OK) return rc == SQLITE_MISUSE ? SQLITE_INTERNAL : rc;
    CodecFile* f = t.file;
    if (f->disabled) return SQLITE_MISUSE;
    if (keyLength != 0 && key != nullptr) {
        CodecPointer c = f->reader != nullptr ? copyConfiguration(*f->reader) : newCodec();
        if (c == nullptr || !setPassword(*c, key, keyLength)) return SQLITE_NOMEM;
        const int rcConfig = readUriConfiguration(f->name, *c);
        if (rcConfig != SQLITE_OK) return rcConfig;
        return rekeyTo(db, t, std::move(c));
    }
    if (keyLength == 0 && f->reader != nullptr) return removeEncryption(db, t);
    return pageOneCheck(f);
}

}  // namespace

int DbCodec_registerVfs() {
    std::call_once(s_vfsOnce, registerOnce);
    return s_vfsResult;
}

int DbCodec_key(sqlite3* db, const char* dbName, const void* key, int keyLength) {
    if (db == nullptr || keyLength < 0) return SQLITE_MISUSE;
    ConnectionMutexGuard guard(db);
    return keyLocked(db, dbName, key, keyLength);
}

int DbCodec_rekey(sqlite3* db, const char* dbName, const void* key, int keyLength) {
    if (db == nullptr || (key == nullptr && keyLength == 0)) return SQLITE_ERROR;
    if (keyLength < 0) return SQLITE_MISUSE;
    ConnectionMutexGuard guard(db);
    return rekeyLocked(db, dbName, key, keyLength);
}

void DbCodec_failAllocationForTests(int n) { s_allocationsBeforeFailure.store(n < 0 ? 0 : n); }
