// Antenna database: antenna records (phase-centre offsets and variations for
// two frequencies, millimetres) looked up by antenna name and setup id, by
// position in the antenna file or by CMR antenna identifier, and an
// iteration over the antenna names of the antenna file.
//
// Nothing is kept in memory: every lookup opens the file named by
// KEL_QUILLET_ANTINFO_FILE (the antex layout first, else the antinfo layout),
// reads the records a binary search visits and closes it again. Every lookup
// writes the whole record: found, or all zeros with the name "UNKNOWN".
// Failures are traced at detail level 0 (module and submodule "antenna"),
// the CMR lookup without its cache as an error line; nothing here raises an
// assertion on file data.
#pragma once

#include <cstdint>

#include "engine/models/antenna_files.h"

// One frequency: offset east, north, up (mm), three further values, and the
// phase-centre variation at elevations 0..90 degrees (mm, one per degree).
struct AntennaFreqCal {
    double east;
    double north;
    double up;
    double extra[3];  // 0 from every lookup
    double pcv[91];   // pcv[0] at the horizon, pcv[90] at the zenith
};

struct AntennaRecord {
    std::uint8_t found;          // 1 when filled from the antenna file
    char name[32];               // file name of the antenna, or "UNKNOWN"
    std::uint8_t setupId;        // antinfo layout; 0 for antex
    std::int16_t antennaNumber;  // antinfo layout; 0 for antex
    AntennaFreqCal l1;
    AntennaFreqCal l2;
};

inline constexpr int kAntennaNameSize = 32;            // 31 characters and the terminating zero
inline constexpr int kNormalizedAntennaNameSize = 21;  // 20 characters and the terminating zero

// Iteration state over the antenna names of the open antenna file.
struct AntennaOverview {
    std::uint8_t open;
    std::uint8_t isAntex;  // the antex reader is the open one
    AntinfoFile antinfo;
    AntexFile antex;
    std::uint16_t nextIndex;
    char currentName[kAntennaNameSize];
};

// Fills the record of the named antenna; the antinfo layout also matches the
// setup id (its 8 low bits). True when found.
bool lookupAntennaByName(const char* name, int setupId, AntennaRecord* out);
// The antenna at a position of the file (antex antenna record or antinfo record).
bool lookupAntennaByIndex(std::uint16_t index, AntennaRecord* out);
// The antenna of a CMR antenna identifier, through the CMR antenna-id cache.
// Nothing in this system fills the cache: every lookup gives "UNKNOWN".
bool lookupAntennaByCMRId(std::uint16_t identifier, AntennaRecord* out);

// Opens the antex file, else the antinfo file, for iteration over the antenna
// names; false when neither opens.
bool initAntennaOverview(AntennaOverview* overview);
// Reads the next antenna name into currentName; false at the end, on a read
// error or when the overview is not open.
bool nextAntennaInOverview(AntennaOverview* overview);
// Closes the file held by the overview.
void closeAntennaOverview(AntennaOverview* overview);

// The fixed 20-character form names are stored and compared in: the type
// left-aligned, the radome code (the text after the first space) right-
// aligned in the last characters, "NONE" there when the name has no radome.
// length is the destination size, 21 for every caller.
void normalizeAntennaName(const char* source, char* destination, int length);

// Internal steps of the lookups, open for tests.
bool search_antex_antenna(AntexFile* reader, const char* name, AntennaRecord* out);
bool search_antinfo_antenna(AntinfoFile* reader, const char* name, int setupId, AntennaRecord* out);
// The offset record with the frequency code among the antenna's; false when
// it has none, its records lie beyond the file's offset count, or a read fails.
bool search_antex_offsets(AntexFile* reader, const AntexAntennaRecord* antenna, std::uint8_t frequencyCode,
                          AntexOffsets* out);
// Conversions of file records (0.1 mm) into antenna records (mm).
bool antennaFromAntex(AntexFile* reader, const AntexAntennaRecord* antenna, AntennaRecord* out);
void antennaFreqCalFromAntex(const AntexOffsets* offsets, AntennaFreqCal* out);
void antennaFromAntinfo(const AntinfoRecord* record, AntennaRecord* out);
void antennaFreqCalFromAntinfo(const std::int16_t* block, AntennaFreqCal* out);
