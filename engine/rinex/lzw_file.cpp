// Unix "compress" (.Z) reader: a resumable form of the classic LZW
// decompressor.
//
// Invariants of the state:
// - window[0, windowBytes) holds input bytes not yet dropped; posBits counts
//   the bits of the window already decoded. Bytes are dropped only at a
//   multiple of "width" bytes from the start of the current code width, so
//   the groups of 8 codes the compressor writes stay aligned with posBits.
// - prefix[e] < e for every table entry e >= 256 (or 0 after a CLEAR), so a
//   string chain always ends at a literal and is at most 65,536 bytes long.
// - stack[stackNext, kStackBytes) is the rest of the string being handed out
//   when the last read returned before emitting it all.
#include "engine/rinex/lzw_file.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace {

constexpr std::uint8_t kMagic0 = 0x1F;
constexpr std::uint8_t kMagic1 = 0x9D;
constexpr std::uint8_t kMaxBitsMask = 0x1F;
constexpr std::uint8_t kReservedFlags = 0x60;
constexpr std::uint8_t kBlockModeFlag = 0x80;
constexpr int kLargestWidth = 16;
constexpr int kInitialWidth = 9;
constexpr std::int32_t kClearCode = 256;
constexpr std::int32_t kTableEntries = 1 << kLargestWidth;
// A string is at most one byte per table entry plus the KwKwK byte.
constexpr std::size_t kStackBytes = kTableEntries + 2;
// Input window: refilled 4 bytes at a time while it holds fewer than 64.
constexpr int kWindowBytes = 68;
constexpr int kRefillBelow = 64;
constexpr int kRefillBytes = 4;

}  // namespace

struct LzwFile {
    std::FILE* file;
    bool endOfData;
    bool failed;  // a read returned -1; every later read does too

    int maxBits;
    bool blockMode;

    int width;              // current code width in bits
    std::uint32_t bitMask;  // 2^width - 1
    std::int32_t maxCode;   // largest free entry before the width grows
    std::int32_t maxMaxCode;
    std::int32_t freeEntry;
    std::int32_t oldCode;  // -1 before the first code
    int finChar;           // first byte of the last string
    std::int64_t posBits;
    std::int64_t inBits;

    std::uint8_t window[kWindowBytes];
    int windowBytes;
    std::size_t lastRead;  // bytes the last refill got from the file
    // Codes are taken while posBits < inBits; inBits is set by a refill.

    std::size_t stackNext;
    std::uint16_t prefix[kTableEntries];
    std::uint8_t suffix[kTableEntries];
    std::uint8_t stack[kStackBytes];
};
static_assert(std::is_trivially_default_constructible_v<LzwFile> && std::is_trivially_destructible_v<LzwFile>,
              "the state is made by calloc and released by free");

namespace {

std::int32_t codeLimit(int width) { return static_cast<std::int32_t>((1u << width) - 1); }

// Moves posBits up to the end of the current group of "width" bytes.
void skipToGroupEnd(LzwFile* z) {
    const std::int64_t groupBits = static_cast<std::int64_t>(z->width) * 8;
    z->posBits = (z->posBits - 1) + (groupBits - (z->posBits - 1 + groupBits) % groupBits);
}

// Drops the decoded bytes of the window and tops it up from the file; then
// sets inBits, the bit position up to which codes may be taken.
void refillWindow(LzwFile* z) {
    const std::int64_t drop = z->posBits >> 3;
    if (drop >= z->windowBytes) {
        z->windowBytes = 0;
    } else if (drop > 0) {
        const int keep = z->windowBytes - static_cast<int>(drop);
        std::memmove(z->window, z->window + drop, static_cast<std::size_t>(keep));
        z->windowBytes = keep;
    }
    z->posBits = 0;
    if (z->windowBytes < kRefillBelow) {
        z->lastRead = std::fread(z->window + z->windowBytes, 1, kRefillBytes, z->file);
        z->windowBytes += static_cast<int>(z->lastRead);
    }
    if (z->lastRead > 0) {
        z->inBits = static_cast<std::int64_t>(z->windowBytes - z->windowBytes % z->width) * 8;
    } else {
        // At the end of the file: only codes that lie wholly in the window.
        z->inBits = static_cast<std::int64_t>(z->windowBytes) * 8 - (z->width - 1);
    }
}

// The code at posBits; bytes past the filled window read as zero.
std::int32_t takeCode(LzwFile* z) {
    const std::size_t at = static_cast<std::size_t>(z->posBits >> 3);
    std::uint32_t bits = z->window[at];
    if (at + 1 < static_cast<std::size_t>(z->windowBytes)) bits |= std::uint32_t{z->window[at + 1]} << 8;
    if (at + 2 < static_cast<std::size_t>(z->windowBytes)) bits |= std::uint32_t{z->window[at + 2]} << 16;
    const std::int32_t code = static_cast<std::int32_t>((bits >> (z->posBits & 7)) & z->bitMask);
    z->posBits += z->width;
    return code;
}

int failRead(LzwFile* z) {
    z->failed = true;
    errno = EINVAL;
    return -1;
}

// Copies as much of the pending string as fits; returns the bytes copied.
std::size_t emitPending(LzwFile* z, std::uint8_t* out, std::size_t room) {
    std::size_t n = kStackBytes - z->stackNext;
    if (n > room) n = room;
    std::memcpy(out, z->stack + z->stackNext, n);
    z->stackNext += n;
    return n;
}

}  // namespace

LzwFile* LzwFile_open(const char* path) {
    if (path == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return nullptr;
    std::uint8_t header[3];
    if (std::fread(header, 1, 3, f) != 3 || header[0] != kMagic0 || header[1] != kMagic1 ||
        (header[2] & kReservedFlags) != 0 || (header[2] & kMaxBitsMask) > kLargestWidth) {
        std::fclose(f);
        errno = EINVAL;
        return nullptr;
    }
    // Zero-filled by calloc, which writes none of the memory it maps afresh
    // for a block this large: the tables' pages are touched only as codes
    // fill them.
    auto* z = static_cast<LzwFile*>(std::calloc(1, sizeof(LzwFile)));
    if (z == nullptr) {
        std::fclose(f);
        errno = ENOMEM;
        return nullptr;
    }
    z->file = f;
    z->maxBits = header[2] & kMaxBitsMask;
    z->blockMode = (header[2] & kBlockModeFlag) != 0;
    z->width = kInitialWidth;
    z->bitMask = static_cast<std::uint32_t>(codeLimit(kInitialWidth));
    z->maxCode = codeLimit(kInitialWidth);
    z->maxMaxCode = std::int32_t{1} << z->maxBits;
    z->freeEntry = z->blockMode ? kClearCode + 1 : kClearCode;
    z->oldCode = -1;
    // The header counts as the first 3 bytes of the window, already decoded.
    std::memcpy(z->window, header, 3);
    z->windowBytes = 3;
    z->posBits = 24;
    z->lastRead = 3;  // the header: data came in
    z->stackNext = kStackBytes;
    for (int k = 0; k < 256; ++k) z->suffix[k] = static_cast<std::uint8_t>(k);
    return z;
}

int LzwFile_read(LzwFile* z, void* buffer, unsigned int length) {
    if (z == nullptr || (buffer == nullptr && length > 0) || length > INT_MAX) {
        errno = EINVAL;
        return -1;
    }
    if (z->failed) return failRead(z);
    if (length == 0 || z->endOfData) return 0;
    std::uint8_t* out = static_cast<std::uint8_t*>(buffer);
    const std::size_t want = length;
    std::size_t done = emitPending(z, out, want);
    if (done == want) return static_cast<int>(want);

    // Codes left in the window by the last call come first.
    for (;;) {
        bool regroup = false;  // a width change or CLEAR moved to a group end
        while (z->inBits > z->posBits) {
            if (z->freeEntry > z->maxCode) {
                skipToGroupEnd(z);
                ++z->width;
                z->maxCode = z->width == z->maxBits ? z->maxMaxCode : codeLimit(z->width);
                z->bitMask = static_cast<std::uint32_t>(codeLimit(z->width));
                regroup = true;
                break;
            }
            std::int32_t code = takeCode(z);

            if (z->oldCode == -1) {
                if (code >= 256) return failRead(z);
                z->oldCode = z->finChar = code;
                out[done++] = static_cast<std::uint8_t>(code);
                if (done == want) return static_cast<int>(want);
                continue;
            }
            if (code == kClearCode && z->blockMode) {
                std::memset(z->prefix, 0, sizeof z->prefix);
                z->freeEntry = kClearCode;
                skipToGroupEnd(z);
                z->width = kInitialWidth;
                z->maxCode = codeLimit(kInitialWidth);
                z->bitMask = static_cast<std::uint32_t>(codeLimit(kInitialWidth));
                regroup = true;
                break;
            }

            const std::int32_t inCode = code;
            std::size_t sp = kStackBytes;
            if (code >= z->freeEntry) {
                if (code > z->freeEntry) return failRead(z);
                // KwKwK: the string being defined is the previous one plus
                // its own first byte.
                z->stack[--sp] = static_cast<std::uint8_t>(z->finChar);
                code = z->oldCode;
            }
            while (code >= 256) {
                if (sp == 1) return failRead(z);  // cannot happen while prefix[e] < e
                z->stack[--sp] = z->suffix[code];
                code = z->prefix[code];
            }
            z->finChar = z->suffix[code];
            z->stack[--sp] = static_cast<std::uint8_t>(z->finChar);

            if (z->freeEntry < z->maxMaxCode) {
                z->prefix[z->freeEntry] = static_cast<std::uint16_t>(z->oldCode);
                z->suffix[z->freeEntry] = static_cast<std::uint8_t>(z->finChar);
                ++z->freeEntry;
            }
            z->oldCode = inCode;

            z->stackNext = sp;
            done += emitPending(z, out + done, want - done);
            if (done == want) return static_cast<int>(want);
        }
        if (!regroup && z->lastRead == 0) break;
        refillWindow(z);
    }
    z->endOfData = true;
    return static_cast<int>(done);
}

int LzwFile_close(LzwFile* z) {
    if (z == nullptr) return -1;
    const int result = std::fclose(z->file);
    std::free(z);
    return result;
}
