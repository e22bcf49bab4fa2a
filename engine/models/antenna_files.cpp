// Antenna-information file readers (layouts in antenna_files.h).
#include "engine/models/antenna_files.h"

#include <cstdarg>
#include <cstring>

#include "engine/runtime/byte_order.h"
#include "engine/runtime/sys_env.h"
#include "engine/runtime/trace.h"

// Opens an antenna file in one of two binary layouts and decodes its fixed-size records into
// structs. Each layout has its own open and get functions, but they share the helpers that read
// the header, check it and fetch one record by position. A reader must be opened before records
// are requested, and each get seeks afresh, so records can be read in any order. Failures return
// false and leave a message in the reader's errorText, which stays readable after the file is
// closed.
static dbg_module_t s_dbgAntinfo = {"antinfo", "antinfo_file", -1};
static dbg_module_t s_dbgAntex = {"antex", "antex_file", -1};

namespace {

constexpr const char* kAntennaFileVariable = "KEL_QUILLET_ANTINFO_FILE";

// Overlong messages are cut to the size of errorText. If formatting itself fails, the text is
// emptied so that no partial message remains, and an assertion is raised. The caller keeps
// ownership of args and must call va_end.
void formatError(AntennaFileReader* reader, dbg_module_t& rec, const char* function, const char* format,
                 std::va_list args) {
    const int n = std::vsnprintf(reader->errorText, sizeof reader->errorText, format, args);
    reader->errorText[sizeof reader->errorText - 1] = '\0';
    if (n < 0) {
        reader->errorText[0] = '\0';
        dbg_ResolveModule(rec);
        dbg_Assert(rec.module, rec.submodule, function, __FILE__, __LINE__, "vsnprintf returned %d", n);
    }
}

// The attribute makes the compiler check the arguments against the format. It sits on a separate
// declaration because GCC does not accept it after the declarator of a function definition.
void setError(AntennaFileReader* reader, dbg_module_t& rec, const char* function, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void setError(AntennaFileReader* reader, dbg_module_t& rec, const char* function, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    formatError(reader, rec, function, format, args);
    va_end(args);
}

// Opens the file at path (null: the open fails) and reads the header bytes;
// on failure the reader holds no file and the error text says why.
bool openAndReadHeader(AntennaFileReader* reader, const char* path, dbg_module_t& rec, const char* function,
                       const char* openFailure, std::uint8_t* header, std::size_t headerSize) {
    // Set before anything can fail, so a reader that never opened can still be passed to
    // antinfo_close.
    reader->file = nullptr;
    reader->errorText[0] = '\0';
    std::FILE* file = path != nullptr ? std::fopen(path, "rb") : nullptr;
    if (file == nullptr) {
        setError(reader, rec, function, "%s", openFailure);
        return false;
    }
    // Must come before any other operation on the stream. The stream then uses memory inside the
    // reader, so the reader must not be moved, and must not go out of scope, while its file is
    // open.
    std::setvbuf(file, reader->buffer, _IOFBF, sizeof reader->buffer);
    reader->file = file;
    if (std::fseek(file, 0, SEEK_SET) != 0) {
        setError(reader, rec, function, "fseek() failed: 0x%X", 0u);
    } else if (std::fread(header, headerSize, 1, file) != 1) {
        setError(reader, rec, function, "fread() failed");
    } else {
        return true;
    }
    antinfo_close(reader);
    return false;
}

// Checks magic and format version; on failure closes the file.
bool checkHeader(AntennaFileReader* reader, dbg_module_t& rec, const char* function, std::uint32_t magic,
                 std::uint32_t expectedMagic, std::uint8_t version, std::uint8_t expectedVersion) {
    if (magic != expectedMagic) {
        setError(reader, rec, function, "Unexpected magic number: Got 0x%08X expected 0x%08X", magic,
                 expectedMagic);
    } else if (version != expectedVersion) {
        setError(reader, rec, function, "Unexpected format version: Got %u expected %u", version,
                 expectedVersion);
    } else {
        return true;
    }
    antinfo_close(reader);
    return false;
}

// Reads `size` bytes of record `index` (bounded by `count`) at `offset`.
bool readRecord(AntennaFileReader* reader, dbg_module_t& rec, const char* function, unsigned index,
                unsigned count, long offset, std::uint8_t* bytes, std::size_t size) {
    // An index out of range is treated as a caller's error and raises an assertion, so callers
    // compare with the header's count first. The offset they computed for such an index is never
    // used.
    if (index >= count) {
        dbg_ResolveModule(rec);
        dbg_Assert(rec.module, rec.submodule, function, __FILE__, __LINE__, "Buffer overflow: %u %u", index,
                   count);
        setError(reader, rec, function, "Buffer overflow: %u %u", index, count);
        return false;
    }
    // antinfo_close keeps the header, so a closed reader still passes the index test and is
    // stopped here.
    if (reader->file == nullptr) {
        setError(reader, rec, function, "unexpected NULL pointer");
        return false;
    }
    if (std::fseek(reader->file, offset, SEEK_SET) != 0) {
        setError(reader, rec, function, "fseek() failed: 0x%X", static_cast<unsigned>(offset));
        return false;
    }
    if (std::fread(bytes, size, 1, reader->file) != 1) {
        setError(reader, rec, function, "fread() failed: %u", index);
        return false;
    }
    return true;
}

void decodeAntinfoRecordHeader(const std::uint8_t* p, AntinfoRecordHeader* out) {
    out->setupId = Le_getU8(p + 0);
    out->reserved = Le_getU8(p + 1);
    out->antennaNumber = Le_getI16(p + 2);
    // Copies the whole field, which may lack a terminating zero; it must not be treated as a C
    // string.
    std::memcpy(out->name, p + 4, sizeof out->name);
}

void decodeAntinfoBlock(const std::uint8_t* p, std::int16_t* values) {
    for (int v = 0; v < kAntinfoBlockValues; ++v) values[v] = Le_getI16(p + 2 * v);
}

// A 12-bit two's-complement value.
std::int16_t signed12(unsigned value) {
    return static_cast<std::int16_t>((value & 0x800u) != 0 ? static_cast<int>(value) - 4096
                                                           : static_cast<int>(value));
}

}  // namespace

bool antinfo_open(AntinfoFile* reader) { return antinfo_openFile(reader, Sys_getenv(kAntennaFileVariable)); }

bool antex_open(AntexFile* reader) { return antex_openFile(reader, Sys_getenv(kAntennaFileVariable)); }

bool antinfo_openFile(AntinfoFile* reader, const char* path) {
    if (reader == nullptr) return false;
    // Cleared before the open so that a failure leaves counts of zero, and every later get is
    // refused by the index test.
    std::memset(&reader->header, 0, sizeof reader->header);
    std::uint8_t h[kAntinfoHeaderSize];
    if (!openAndReadHeader(reader, path, s_dbgAntinfo, "antinfo_open",
                           "Failed to open antinfo antenna file for reading", h, sizeof h))
        return false;
    AntinfoHeader& header = reader->header;
    header.magic = Le_getU32(h + 0);
    header.reserved = Le_getU16(h + 4);
    header.formatMajor = Le_getU8(h + 6);
    header.formatMinor = Le_getU8(h + 7);
    header.ngs2binMajor = Le_getU8(h + 8);
    header.ngs2binMinor = Le_getU8(h + 9);
    std::memcpy(header.ngsId, h + 10, sizeof header.ngsId);
    header.antennaCount = Le_getU16(h + 30);
    if (checkHeader(reader, s_dbgAntinfo, "antinfo_open", header.magic, kAntinfoMagic, header.formatMajor,
                    kAntinfoFormatVersion))
        return true;
    // The fields were decoded before the check, so the counts of a rejected file have to be wiped
    // again.
    std::memset(&reader->header, 0, sizeof reader->header);
    return false;
}

bool antex_openFile(AntexFile* reader, const char* path) {
    if (reader == nullptr) return false;
    std::memset(&reader->header, 0, sizeof reader->header);
    std::uint8_t h[kAntexHeaderSize];
    if (!openAndReadHeader(reader, path, s_dbgAntex, "antex_open",
                           "Failed to open the antex antenna file for reading", h, sizeof h))
        return false;
    // Fields are decoded from fixed byte positions instead of laying the struct over the buffer,
    // so struct padding has no influence on the file layout.
    AntexHeader& header = reader->header;
    header.magic = Le_getU32(h + 0);
    header.formatMajor = Le_getU8(h + 4);
    header.formatMinor = Le_getU8(h + 5);
    header.ngs2binMajor = Le_getU8(h + 6);
    header.ngs2binMinor = Le_getU8(h + 7);
    header.antennaCount = Le_getU16(h + 8);
    header.offsetCount = Le_getU16(h + 10);
    if (checkHeader(reader, s_dbgAntex, "antex_open", header.magic, kAntexMagic, header.formatMajor,
                    kAntexFormatVersion))
        return true;
    std::memset(&reader->header, 0, sizeof reader->header);
    return false;
}

bool antinfo_get_antenna(AntinfoFile* reader, unsigned index, AntinfoRecord* out) {
    if (reader == nullptr || out == nullptr) return false;
    std::uint8_t p[kAntinfoRecordSize];
    // Records start right after the header at a fixed stride, so record 0 is at
    // kAntinfoHeaderSize.
    const long offset = kAntinfoHeaderSize + static_cast<long>(kAntinfoRecordSize) * index;
    if (!readRecord(reader, s_dbgAntinfo, __func__, index, reader->header.antennaCount, offset, p, sizeof p))
        return false;
    decodeAntinfoRecordHeader(p, &out->header);
    decodeAntinfoBlock(p + 36, out->l1);
    decodeAntinfoBlock(p + 80, out->l2);
    return true;
}

bool antinfo_get_antenna_header(AntinfoFile* reader, unsigned index, AntinfoRecordHeader* out) {
    if (reader == nullptr || out == nullptr) return false;
    std::uint8_t p[kAntinfoRecordHeaderSize];
    // Steps by the full record size although only the leading header bytes are read; the
    // calibration blocks in between are skipped.
    const long offset = kAntinfoHeaderSize + static_cast<long>(kAntinfoRecordSize) * index;
    if (!readRecord(reader, s_dbgAntinfo, __func__, index, reader->header.antennaCount, offset, p, sizeof p))
        return false;
    decodeAntinfoRecordHeader(p, out);
    return true;
}

bool antex_get_antenna(AntexFile* reader, unsigned index, AntexAntennaRecord* out) {
    if (reader == nullptr || out == nullptr) return false;
    std::uint8_t p[kAntexAntennaRecordSize];
    const long offset = kAntexHeaderSize + static_cast<long>(kAntexAntennaRecordSize) * index;
    if (!readRecord(reader, s_dbgAntex, __func__, index, reader->header.antennaCount, offset, p, sizeof p))
        return false;
    std::memcpy(out->name, p, sizeof out->name);
    // Number of offset records and, below, the position of the first one. They are passed on
    // unchecked; search_antex_offsets compares the range with the header's offsetCount.
    out->offsetRecords = Le_getU8(p + 21);
    out->firstOffset = Le_getU16(p + 22);
    return true;
}

bool antex_get_offsets(AntexFile* reader, unsigned index, AntexOffsets* out) {
    if (reader == nullptr || out == nullptr) return false;
    std::uint8_t p[kAntexOffsetRecordSize];
    // The offset table follows the last antenna record, so its start depends on antennaCount. The
    // index counts through the whole table, not from the first record of one antenna.
    const long offset = kAntexHeaderSize +
                        static_cast<long>(kAntexAntennaRecordSize) * reader->header.antennaCount +
                        static_cast<long>(kAntexOffsetRecordSize) * index;
    if (!readRecord(reader, s_dbgAntex, __func__, index, reader->header.offsetCount, offset, p, sizeof p))
        return false;
    out->frequencyCode = Le_getU8(p + 0);
    // North and east are single signed bytes, which limits them to -128..127, or -12.8..12.7 mm
    // after conversion; up has 16 bits.
    out->north = Le_getI8(p + 1);
    out->east = Le_getI8(p + 2);
    out->up = Le_getI16(p + 3);
    // Nine groups of three bytes, two 12-bit values each.
    for (int k = 0; k < kAntexNodes / 2; ++k) {
        const std::uint8_t* g = p + 5 + 3 * k;
        // The middle byte is shared: its low half is the top of the first value, its high half the
        // bottom of the second. Bytes 0x34, 0x52, 0x01 give 0x234 = 564 and 0x015 = 21.
        out->variations[2 * k] = signed12(g[0] | ((g[1] & 0x0Fu) << 8));
        out->variations[2 * k + 1] = signed12((g[2] << 4) | (g[1] >> 4));
    }
    return true;
}

// Serves both layouts. Clearing the pointer makes a repeated close harmless; the header and
// errorText stay, so the reason for a failed open can still be traced.
void antinfo_close(AntennaFileReader* reader) {
    if (reader == nullptr || reader->file == nullptr) return;
    std::fclose(reader->file);
    reader->file = nullptr;
}

// Lets callers outside store a message of their own in the reader, replacing the previous one; a
// null reader or format is ignored.
void antinfo_error(AntinfoFile* reader, const char* format, ...) {
    if (reader == nullptr || format == nullptr) return;
    std::va_list args;
    va_start(args, format);
    formatError(reader, s_dbgAntinfo, __func__, format, args);
    va_end(args);
}

void antex_error(AntexFile* reader, const char* format, ...) {
    if (reader == nullptr || format == nullptr) return;
    std::va_list args;
    va_start(args, format);
    formatError(reader, s_dbgAntex, __func__, format, args);
    va_end(args);
}
