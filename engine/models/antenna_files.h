// Antenna-information files: the readers of the two binary layouts of the
// antenna calibration file named by KEL_QUILLET_ANTINFO_FILE.
//
//   antinfo (magic 0x155AA551, format 3): 32-byte header, then 124-byte
//     records sorted by name: setup id, antenna number, 32-byte name, and per
//     frequency north, east, up and 19 variation nodes as int16.
//   antex (magic 0x5AA11AA5, format 1): 12-byte header, 24-byte antenna
//     records sorted by name (21-byte name, offset-record count and first
//     index), then 32-byte offset records: frequency code, int8 north and
//     east, int16 up and 18 variation nodes packed as 12-bit values.
//
// All integers are little-endian; offsets and variations are in 0.1 mm; node
// n is the variation at elevation 5 n degrees. Every read seeks to the
// record's offset and reads it whole. A reader record, owned by its caller,
// holds the open file (with the record's own 64-byte stdio buffer), an error
// text that says why the last operation failed, and a decoded copy of the
// header; it must stay in place while its file is open. The readers trace
// nothing themselves. A record index outside the header's count is a wrong
// call: it raises the assertion "Buffer overflow" and the read fails.
#pragma once

#include <cstdint>
#include <cstdio>

inline constexpr int kAntennaFileErrorTextSize = 80;  // 79 characters and the terminating zero
inline constexpr int kAntennaFileBufferSize = 64;     // stdio buffer of an open reader
inline constexpr std::uint32_t kAntinfoMagic = 0x155AA551;
inline constexpr std::uint32_t kAntexMagic = 0x5AA11AA5;
inline constexpr std::uint8_t kAntinfoFormatVersion = 3;
inline constexpr std::uint8_t kAntexFormatVersion = 1;

inline constexpr int kAntinfoHeaderSize = 32;
inline constexpr int kAntinfoRecordSize = 124;
inline constexpr int kAntinfoRecordHeaderSize = 36;  // setup id, antenna number, name
inline constexpr int kAntinfoNameSize = 32;
inline constexpr int kAntinfoBlockValues = 22;  // north, east, up, 19 nodes
inline constexpr int kAntinfoNodes = 19;        // elevations 0, 5, ..., 90 degrees

inline constexpr int kAntexHeaderSize = 12;
inline constexpr int kAntexAntennaRecordSize = 24;
inline constexpr int kAntexNameSize = 21;  // 20 characters and the terminating zero
inline constexpr int kAntexOffsetRecordSize = 32;
inline constexpr int kAntexNodes = 18;  // elevations 0, 5, ..., 85 degrees

// Frequency codes of antex offset records.
inline constexpr std::uint8_t kAntexFrequencyL1 = 0;
inline constexpr std::uint8_t kAntexFrequencyL2 = 3;

// Header of the antinfo file, decoded.
struct AntinfoHeader {
    std::uint32_t magic;       // kAntinfoMagic
    std::uint16_t reserved;    // not read
    std::uint8_t formatMajor;  // 3
    std::uint8_t formatMinor;
    std::uint8_t ngs2binMajor;  // version of the converter that wrote the file
    std::uint8_t ngs2binMinor;
    char ngsId[20];  // identification of the source file, not terminated
    std::uint16_t antennaCount;
};
static_assert(sizeof(AntinfoHeader) == kAntinfoHeaderSize, "antinfo header is 32 bytes");

// Header of the antex file, decoded.
struct AntexHeader {
    std::uint32_t magic;       // kAntexMagic
    std::uint8_t formatMajor;  // 1
    std::uint8_t formatMinor;
    std::uint8_t ngs2binMajor;
    std::uint8_t ngs2binMinor;
    std::uint16_t antennaCount;
    std::uint16_t offsetCount;  // offset records after the antenna records
};
static_assert(sizeof(AntexHeader) == kAntexHeaderSize, "antex header is 12 bytes");

// The first 36 bytes of an antinfo record.
struct AntinfoRecordHeader {
    std::uint8_t setupId;
    std::uint8_t reserved;
    std::int16_t antennaNumber;
    char name[kAntinfoNameSize];  // normalised name; terminated only when shorter than the field
};

// A whole antinfo record. Blocks: north, east, up, nodes 0..18 (0.1 mm).
struct AntinfoRecord {
    AntinfoRecordHeader header;
    std::int16_t l1[kAntinfoBlockValues];
    std::int16_t l2[kAntinfoBlockValues];
};

// An antex antenna record.
struct AntexAntennaRecord {
    char name[kAntexNameSize];   // normalised name; terminated only when shorter than the field
    std::uint8_t offsetRecords;  // consecutive offset records of the antenna
    std::uint16_t firstOffset;   // index of the first of them
};

// A decoded antex offset record (0.1 mm).
struct AntexOffsets {
    std::uint8_t frequencyCode;  // kAntexFrequencyL1, kAntexFrequencyL2, others unused
    std::int8_t north;
    std::int8_t east;
    std::int16_t up;
    std::int16_t variations[kAntexNodes];  // nodes 0..17
};

// The part both readers share: the file handle first, then the error text.
struct AntennaFileReader {
    std::FILE* file;  // null when closed
    char errorText[kAntennaFileErrorTextSize];
    char buffer[kAntennaFileBufferSize];  // stdio buffer of file
};

struct AntinfoFile : AntennaFileReader {
    AntinfoHeader header;
};

struct AntexFile : AntennaFileReader {
    AntexHeader header;
};

// Opens the antinfo / antex file and checks its magic and format version;
// true when the file is open and valid, else the reader holds no file and the
// reason is in its error text.
bool antinfo_open(AntinfoFile* reader);
bool antex_open(AntexFile* reader);
// The same for the file at path (null: the open fails).
bool antinfo_openFile(AntinfoFile* reader, const char* path);
bool antex_openFile(AntexFile* reader, const char* path);

// Record reads; false with the reason in the error text.
bool antinfo_get_antenna(AntinfoFile* reader, unsigned index, AntinfoRecord* out);
bool antinfo_get_antenna_header(AntinfoFile* reader, unsigned index, AntinfoRecordHeader* out);
bool antex_get_antenna(AntexFile* reader, unsigned index, AntexAntennaRecord* out);
bool antex_get_offsets(AntexFile* reader, unsigned index, AntexOffsets* out);

// Closes the file of either reader when one is open.
void antinfo_close(AntennaFileReader* reader);

// Formats a message into the reader's error text (printf rules, at most 79
// characters, always terminated).
void antinfo_error(AntinfoFile* reader, const char* format, ...) __attribute__((format(printf, 2, 3)));
void antex_error(AntexFile* reader, const char* format, ...) __attribute__((format(printf, 2, 3)));
