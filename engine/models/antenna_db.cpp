// Antenna database (see antenna_db.h). Both file layouts store their names in
// the normalised 20-character form, sorted by bytes; a lookup normalises the
// asked name and runs a binary search over the file's records.
#include "engine/models/antenna_db.h"

#include <cstring>
#include <iterator>

#include "engine/runtime/trace.h"

// Turns the raw records of one antenna file, read in either of two layouts, into a common
// calibration record with one variation per degree. The lookups by name and index open a reader on
// the stack, trying antex first and antinfo only if antex does not open, pass it to the search and
// conversion functions and close it before returning. Those inner functions return false on
// failure, and the lookup then overwrites the output with the unknown record. The CMR lookup goes
// through a file-scope cache to the index lookup. The overview functions keep their reader open
// between calls, so they run as init, next, close.
static dbg_module_t s_dbg = {"antenna", "antenna", -1};

namespace {

// CMR antenna-id cache: entry i is the file index of the antenna with CMR
// antenna identifier i, negative for none. Nothing in this system fills it.
struct CmrAntennaCache {
    std::uint8_t initialised;
    std::int32_t index[256];
};
// Static storage starts as zeros, and index 0 is a valid file position, so the entries mean
// nothing until the initialised flag is set. The flag has to be tested before any entry is used.
CmrAntennaCache s_cmrCache;

// Highest identifier the 256-entry table can hold; raising it without enlarging the table would
// read past its end.
constexpr int kMaxCmrAntennaId = 255;

// Compares a name stored in a field of fieldSize bytes (terminated only when
// shorter) with a normalised name, as unsigned bytes.
int compareStoredName(const char* stored, std::size_t fieldSize, const char* normalized) {
    // Stops at the first difference, at a common zero byte or at the end of the field. Beyond the
    // normalised buffer the asked name counts as zeros, so a longer stored name sorts after it
    // instead of causing a read out of bounds.
    for (std::size_t k = 0; k < fieldSize; ++k) {
        const unsigned a = static_cast<unsigned char>(stored[k]);
        const unsigned b = k < kNormalizedAntennaNameSize ? static_cast<unsigned char>(normalized[k]) : 0u;
        if (a != b) return a < b ? -1 : 1;
        if (a == 0) return 0;
    }
    return 0;
}

// Copies a name stored in a field of fieldSize bytes into a terminated
// destination of kAntennaNameSize bytes.
void copyStoredName(char* destination, const char* stored, std::size_t fieldSize) {
    // Two limits apply: the field may have no terminating zero, and the destination needs one byte
    // for its own, so at most 31 characters are copied.
    std::size_t n = 0;
    while (n < fieldSize && n < kAntennaNameSize - 1 && stored[n] != '\0') ++n;
    std::memcpy(destination, stored, n);
    destination[n] = '\0';
}

enum class SearchResult { kFound, kNotFound, kReadFailed };

// Binary search over count records sorted by name; read(index, record) reads
// one record. On kFound, *match and *matchIndex hold the matching record.
template <typename Record, typename Read>
SearchResult binarySearchByName(unsigned count, const char* normalized, Read read, Record* match,
                                unsigned* matchIndex) {
    int lo = 0;
    // Signed bounds let an empty file give hi = -1, which skips the loop and returns kNotFound
    // without a read.
    int hi = static_cast<int>(count) - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        if (!read(static_cast<unsigned>(mid), match)) return SearchResult::kReadFailed;
        const int order = compareStoredName(match->name, std::size(match->name), normalized);
        if (order < 0) {
            lo = mid + 1;
        } else if (order > 0) {
            hi = mid - 1;
        } else {
            *matchIndex = static_cast<unsigned>(mid);
            return SearchResult::kFound;
        }
    }
    return SearchResult::kNotFound;
}

void unknownRecord(AntennaRecord* out) {
    std::memset(out, 0, sizeof *out);
    std::strncpy(out->name, "UNKNOWN", sizeof out->name - 1);
}

// Fills pcv[5 n + 1 .. 5 n + 4] between the nodes pcv[5 n] and pcv[5 n + 5].
void interpolateNodes(double* pcv) {
    for (int n = 0; n < 18; ++n) {
        const double a = pcv[5 * n];
        const double b = pcv[5 * n + 5];
        pcv[5 * n + 1] = (4.0 * a + b) / 5.0;
        pcv[5 * n + 2] = (3.0 * a + 2.0 * b) / 5.0;
        pcv[5 * n + 3] = (2.0 * a + 3.0 * b) / 5.0;
        pcv[5 * n + 4] = (a + 4.0 * b) / 5.0;
    }
}

bool readAntexRecord(AntexFile* reader, unsigned index, AntexAntennaRecord* record) {
    return antex_get_antenna(reader, index, record);
}

bool readAntinfoHeader(AntinfoFile* reader, unsigned index, AntinfoRecordHeader* record) {
    return antinfo_get_antenna_header(reader, index, record);
}

}  // namespace

// Pads the name with spaces to length - 1 characters, then places the radome code or "NONE" at the
// right end. With length 21, "ABC" becomes "ABC", 13 spaces and "NONE". A longer source is cut to
// 20 characters. A null or empty source leaves byte 0 zero, so it compares as an empty string.
void normalizeAntennaName(const char* source, char* destination, int length) {
    if (destination == nullptr || length <= 0) return;
    const int L = length;
    std::memset(destination, 0, static_cast<std::size_t>(L));
    if (source != nullptr) std::strncpy(destination, source, static_cast<std::size_t>(L));
    destination[L - 1] = '\0';
    if (L < 2) return;

    // strncpy leaves zeros after a short name; turning them into spaces from the right makes
    // padding typed by the caller and padding added here look the same. Both loops stop at index
    // 0, so i never goes negative.
    int i = L - 2;
    while (destination[i] == '\0' && i > 0) destination[i--] = ' ';
    while (destination[i] == ' ' && i > 0) --i;  // i: the last character that is not a space

    // L means no space was found. That happens only when all characters up to L - 2 are used, and
    // the test on i below returns before j is used in that case.
    int j = L;  // the first space
    if (destination[0] == ' ') {
        j = 0;
    } else {
        for (int k = 1; k < L; ++k)
            if (destination[k] == ' ') {
                j = k;
                break;
            }
    }
    if (i >= L - 2) return;  // the name fills the field
    // A name starting with a space (j = 0) is not split, and j = i + 1 means that only padding
    // follows the type, so there is no radome code to move.
    if (j != 0 && j != i + 1) {
        // Radome code: the text after the first space, right-aligned.
        const int moved = i - j;
        const int shift = (L - 2) - i;
        // The ranges can overlap, hence memmove, and the gap is blanked only after the move. For a
        // type of 11 characters, a space and a code of 4, j = 11 and i = 15, so 4 bytes shift by 4
        // from positions 12..15 to 16..19.
        std::memmove(destination + j + 1 + shift, destination + j + 1, static_cast<std::size_t>(moved));
        std::memset(destination + j + 1, ' ', static_cast<std::size_t>(shift));
        return;
    }
    // Written only if the type ends before the last four characters. With length 21, a type of 17
    // to 19 characters has i at 16 or more and keeps its plain space padding, as "NONE" would
    // overwrite its end.
    if (i < L - 5) std::memcpy(destination + L - 5, "NONE", 4);
}

// ---------------------------------------------------------------------------
// Conversions

void antennaFreqCalFromAntex(const AntexOffsets* offsets, AntennaFreqCal* out) {
    std::memset(out, 0, sizeof *out);
    out->east = offsets->east / 10.0;
    out->north = offsets->north / 10.0;
    out->up = offsets->up / 10.0;
    // Each raw value fills every fifth slot, five degrees apart; a raw 15 becomes 1.5 mm.
    for (int n = 0; n < kAntexNodes; ++n) out->pcv[5 * n] = offsets->variations[n] / 10.0;
    // Has to be set before interpolateNodes, which uses it as the right end of the last gap. A
    // node of 2.0 at index 85 therefore runs down through 1.6, 1.2, 0.8 and 0.4 to 0.
    out->pcv[90] = 0.0;  // the layout has no zenith node
    interpolateNodes(out->pcv);
}

void antennaFreqCalFromAntinfo(const std::int16_t* block, AntennaFreqCal* out) {
    std::memset(out, 0, sizeof *out);
    // The block begins with north, then east, while the output struct has east first; the swapped
    // indices are intended by the layout's order. The variation nodes follow from block[3].
    out->north = block[0] / 10.0;
    out->east = block[1] / 10.0;
    out->up = block[2] / 10.0;
    for (int n = 0; n < kAntinfoNodes; ++n) out->pcv[5 * n] = block[3 + n] / 10.0;
    interpolateNodes(out->pcv);
}

bool search_antex_offsets(AntexFile* reader, const AntexAntennaRecord* antenna, std::uint8_t frequencyCode,
                          AntexOffsets* out) {
    if (antenna->offsetRecords == 0) return false;
    const unsigned first = antenna->firstOffset;
    const unsigned end = first + antenna->offsetRecords;
    // end is one past the last record, so equality is allowed: first 10 with 2 records fits a
    // count of 12. Checking here turns a bad range into a trace, where antex_get_offsets would
    // raise an assertion.
    if (end > reader->header.offsetCount) {
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "Offset records %u..%u beyond the offset count %u", first,
                  end - 1, static_cast<unsigned>(reader->header.offsetCount));
        return false;
    }
    // The records are scanned one by one, with no assumption about the order of frequency codes.
    // Each read overwrites *out, so after a false return its content must not be used.
    for (unsigned index = first; index < end; ++index) {
        if (!antex_get_offsets(reader, index, out)) {
            KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "%s", reader->errorText);
            return false;
        }
        if (out->frequencyCode == frequencyCode) return true;
    }
    return false;
}

// Succeeds even if one or both frequencies have no usable offset record; the missing one keeps the
// zeros from the memset. Callers cannot tell that case from a real all-zero calibration by the
// return value.
bool antennaFromAntex(AntexFile* reader, const AntexAntennaRecord* antenna, AntennaRecord* out) {
    std::memset(out, 0, sizeof *out);
    copyStoredName(out->name, antenna->name, sizeof antenna->name);
    out->found = 1;
    AntexOffsets offsets;
    if (search_antex_offsets(reader, antenna, kAntexFrequencyL1, &offsets))
        antennaFreqCalFromAntex(&offsets, &out->l1);
    if (search_antex_offsets(reader, antenna, kAntexFrequencyL2, &offsets))
        antennaFreqCalFromAntex(&offsets, &out->l2);
    return true;
}

void antennaFromAntinfo(const AntinfoRecord* record, AntennaRecord* out) {
    std::memset(out, 0, sizeof *out);
    copyStoredName(out->name, record->header.name, sizeof record->header.name);
    out->setupId = record->header.setupId;
    out->antennaNumber = record->header.antennaNumber;
    antennaFreqCalFromAntinfo(record->l1, &out->l1);
    antennaFreqCalFromAntinfo(record->l2, &out->l2);
    out->found = 1;
}

// ---------------------------------------------------------------------------
// Searches

bool search_antex_antenna(AntexFile* reader, const char* name, AntennaRecord* out) {
    char normalized[kNormalizedAntennaNameSize];
    normalizeAntennaName(name, normalized, sizeof normalized);
    AntexAntennaRecord record;
    unsigned index = 0;
    const auto read = [reader](unsigned i, AntexAntennaRecord* r) { return readAntexRecord(reader, i, r); };
    switch (binarySearchByName(reader->header.antennaCount, normalized, read, &record, &index)) {
        case SearchResult::kFound:
            return antennaFromAntex(reader, &record, out);
        case SearchResult::kReadFailed:
            KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "%s", reader->errorText);
            return false;
        case SearchResult::kNotFound:
            break;
    }
    return false;
}

// Searches on record headers alone and reads the full record once, after the setup id has been
// settled. On a false return *out is unchanged.
bool search_antinfo_antenna(AntinfoFile* reader, const char* name, int setupId, AntennaRecord* out) {
    char normalized[kNormalizedAntennaNameSize];
    normalizeAntennaName(name, normalized, sizeof normalized);
    AntinfoRecordHeader header;
    unsigned index = 0;
    const auto read = [reader](unsigned i, AntinfoRecordHeader* r) {
        return readAntinfoHeader(reader, i, r);
    };
    const SearchResult result =
        binarySearchByName(reader->header.antennaCount, normalized, read, &header, &index);
    if (result == SearchResult::kReadFailed) {
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "%s", reader->errorText);
        return false;
    }
    if (result == SearchResult::kNotFound) return false;

    // Records of the same name lie next to each other: the wanted setup id
    // may be on either side of the one the search landed on.
    const auto wanted = static_cast<std::uint8_t>(setupId);
    if (header.setupId != wanted) {
        const unsigned count = reader->header.antennaCount;
        bool matched = false;
        // Walks down from the hit, then up, until the name changes or the file ends. The break
        // leaves only the inner loop, so the other side is still tried. Once matched is set, the
        // loop condition stops both walks, which keeps the updated index from being used as a new
        // starting point.
        for (int step : {-1, 1}) {
            // i is signed so that stepping below record 0 gives -1 and ends the walk.
            for (long i = static_cast<long>(index) + step; !matched && i >= 0 && i < static_cast<long>(count);
                 i += step) {
                AntinfoRecordHeader next;
                if (!readAntinfoHeader(reader, static_cast<unsigned>(i), &next)) {
                    KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "%s", reader->errorText);
                    return false;
                }
                if (compareStoredName(next.name, sizeof next.name, normalized) != 0) break;
                if (next.setupId == wanted) {
                    index = static_cast<unsigned>(i);
                    matched = true;
                }
            }
        }
        if (!matched) return false;
    }

    AntinfoRecord record;
    if (!antinfo_get_antenna(reader, index, &record)) {
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "%s", reader->errorText);
        return false;
    }
    antennaFromAntinfo(&record, out);
    return true;
}

// ---------------------------------------------------------------------------
// Lookups

bool lookupAntennaByName(const char* name, int setupId, AntennaRecord* out) {
    if (out == nullptr) return false;
    out->found = 0;
    bool found = false;
    AntexFile antex;
    // Both open functions use the same path, so the header decides the layout. A failed antex open
    // is normal for an antinfo file and is not traced. If antex opens but lacks the name, antinfo
    // is not tried.
    if (antex_open(&antex)) {
        if (antex.header.antennaCount != 0) found = search_antex_antenna(&antex, name, out);
        antinfo_close(&antex);
    } else {
        AntinfoFile antinfo;
        if (antinfo_open(&antinfo)) {
            if (antinfo.header.antennaCount != 0)
                found = search_antinfo_antenna(&antinfo, name, setupId, out);
            antinfo_close(&antinfo);
        } else {
            KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "%s", antinfo.errorText);
        }
    }
    // The searches may fail at any stage, so the whole record is rewritten here instead of in each
    // of them.
    if (!found) unknownRecord(out);
    return found;
}

bool lookupAntennaByIndex(std::uint16_t index, AntennaRecord* out) {
    if (out == nullptr) return false;
    out->found = 0;
    bool found = false;
    AntexFile antex;
    AntinfoFile antinfo;
    if (antex_open(&antex)) {
        AntexAntennaRecord record;
        // Tested before the read because the reader raises an assertion on an index out of range,
        // whereas a caller's bad index should only be traced.
        if (index >= antex.header.antennaCount)
            KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "Index %d too high", index);
        else if (!antex_get_antenna(&antex, index, &record))
            KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "%s", antex.errorText);
        else
            found = antennaFromAntex(&antex, &record, out);
        antinfo_close(&antex);
    } else if (antinfo_open(&antinfo)) {
        AntinfoRecord record;
        if (index >= antinfo.header.antennaCount) {
            KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "Index %d too high", index);
        } else if (!antinfo_get_antenna(&antinfo, index, &record)) {
            KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "%s", antinfo.errorText);
        } else {
            antennaFromAntinfo(&record, out);
            found = true;
        }
        antinfo_close(&antinfo);
    } else {
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "%s", antinfo.errorText);
    }
    if (!found) unknownRecord(out);
    return found;
}

bool lookupAntennaByCMRId(std::uint16_t identifier, AntennaRecord* out) {
    if (out == nullptr) return false;
    if (!s_cmrCache.initialised) {
        KEL_TRACE_ERROR(s_dbg, "CMR cache not initialized");
    } else if (identifier >= 1 && identifier <= kMaxCmrAntennaId && s_cmrCache.index[identifier] >= 0) {
        return lookupAntennaByIndex(static_cast<std::uint16_t>(s_cmrCache.index[identifier]), out);
    }
    unknownRecord(out);
    return false;
}

// ---------------------------------------------------------------------------
// Overview

bool initAntennaOverview(AntennaOverview* overview) {
    if (overview == nullptr) return false;
    std::memset(overview, 0, sizeof *overview);
    if (antex_open(&overview->antex)) {
        overview->open = 1;
        overview->isAntex = 1;
    } else if (antinfo_open(&overview->antinfo)) {
        overview->open = 1;
    } else {
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "%s", overview->antinfo.errorText);
        return false;
    }
    return true;
}

bool nextAntennaInOverview(AntennaOverview* overview) {
    if (overview == nullptr || !overview->open) return false;
    if (overview->isAntex) {
        if (overview->nextIndex >= overview->antex.header.antennaCount) return false;
        AntexAntennaRecord record;
        if (!antex_get_antenna(&overview->antex, overview->nextIndex, &record)) {
            KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "%s", overview->antex.errorText);
            return false;
        }
        copyStoredName(overview->currentName, record.name, sizeof record.name);
    } else {
        if (overview->nextIndex >= overview->antinfo.header.antennaCount) return false;
        AntinfoRecordHeader header;
        if (!antinfo_get_antenna_header(&overview->antinfo, overview->nextIndex, &header)) {
            KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "%s", overview->antinfo.errorText);
            return false;
        }
        copyStoredName(overview->currentName, header.name, sizeof header.name);
    }
    // Advanced only after a successful read, so a call after a read error tries the same record
    // again. The index stays below a 16-bit count before the increment and so cannot wrap.
    ++overview->nextIndex;
    return true;
}

void closeAntennaOverview(AntennaOverview* overview) {
    if (overview == nullptr || !overview->open) return;
    if (overview->isAntex)
        antinfo_close(&overview->antex);
    else
        antinfo_close(&overview->antinfo);
    // Makes a second close do nothing and any later request for a name return false.
    overview->open = 0;
}
