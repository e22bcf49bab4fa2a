// RINEX helpers (see rinex_helpers.h). Numbers are converted with
// std::from_chars, which ignores the process locale.
#include "engine/rinex/rinex_helpers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "engine/qbn/qbn_block.h"
#include "engine/rinex/rinex_line_reader.h"
#include "engine/runtime/gnss_defs.h"

// clang-format off
// leap seconds, threshold in GPS seconds (days from 1980-01-06 x 86,400 + leap seconds - 1)
const RinexLeapSecondRow leapSecondTable[RINEX_LEAP_SECOND_ROWS] = {
    {18, 1167264017.0},  // 2017-01-01
    {17, 1119744016.0},  // 2015-07-01
    {16, 1025136015.0},  // 2012-07-01
    {15,  914803214.0},  // 2009-01-01
    {14,  820108813.0},  // 2006-01-01
    {13,  599184012.0},  // 1999-01-01
    {12,  551750411.0},  // 1997-07-01
    {11,  504489610.0},  // 1996-01-01
    {10,  457056009.0},  // 1994-07-01
    { 9,  425520008.0},  // 1993-07-01
    { 8,  393984007.0},  // 1992-07-01
    { 7,  346723206.0},  // 1991-01-01
    { 6,  315187205.0},  // 1990-01-01
    { 5,  252028804.0},  // 1988-01-01
    { 4,  173059203.0},  // 1985-07-01
    { 3,  109900802.0},  // 1983-07-01
    { 2,   78364801.0},  // 1982-07-01
    { 1,   46828800.0},  // 1981-07-01
};

// frequency channel of GLONASS slots 1..30 (-8: none)
const std::int32_t builtInGlonassChannels[RINEX_GLONASS_SLOTS] = {
     1, -4,  5,  6,  1, -4,  5,  6, -2, -7,  0, -1, -2, -7,  0, -1,
     4, -3,  3,  2,  4, -3,  3,  2, -8, -8, -8, -8, -8, -8,
};
// clang-format on

namespace {

constexpr const char* kVersionLabel = "RINEX VERSION / TYPE";
constexpr const char* kCompactLabel = "CRINEX VERS   / TYPE";

// Bare codes of the identification.
constexpr int kIdentifyOk = 0;

bool isBlankChar(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

const char* skipBlanks(const char* p) {
    while (isBlankChar(*p)) ++p;
    return p;
}

// The longest prefix of p that reads as a floating-point number of type T
// (an optional sign included); null when none does. Out-of-range magnitudes
// give +-inf or 0 as strtod would.
template <typename T>
const char* parseRealPrefix(const char* p, T* value) {
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (*p == '+' || *p == '-') return nullptr;
    const char* end = p + std::strlen(p);
    T magnitude = 0;
    const auto result = std::from_chars(p, end, magnitude, std::chars_format::general);
    if (result.ptr == p) return nullptr;
    if (result.ec == std::errc::result_out_of_range) {
        // Overflow or underflow: look at the exponent's sign.
        const char* e = p;
        while (e < result.ptr && *e != 'e' && *e != 'E') ++e;
        const bool tiny = e + 1 < result.ptr && e[1] == '-';
        magnitude = tiny ? T(0) : std::numeric_limits<T>::infinity();
    }
    *value = negative ? -magnitude : magnitude;
    return result.ptr;
}

const char* parseDoublePrefix(const char* p, double* value) { return parseRealPrefix(p, value); }

// The longest prefix of p that reads as a decimal integer, clamped to the
// 64-bit range; null when none does.
const char* parseIntPrefix(const char* p, std::int64_t* value) {
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    const char* digits = p;
    std::uint64_t magnitude = 0;
    bool overflow = false;
    while (*p >= '0' && *p <= '9') {
        const unsigned d = static_cast<unsigned>(*p - '0');
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / 10) overflow = true;
        if (!overflow) magnitude = magnitude * 10 + d;
        ++p;
    }
    if (p == digits) return nullptr;
    constexpr std::uint64_t kLimit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (overflow || magnitude > kLimit) magnitude = kLimit;
    *value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    return p;
}

std::int32_t clampToInt32(std::int64_t v) {
    if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// Character of a 1-based column; columns past the end of the line read as blanks.
char column(const char* line, std::size_t length, int col) {
    return static_cast<std::size_t>(col) <= length ? line[col - 1] : ' ';
}

bool columnsBlank(const char* line, std::size_t length, std::initializer_list<int> cols) {
    for (int c : cols)
        if (column(line, length, c) != ' ') return false;
    return true;
}

// The epoch flag of a column: a digit, or -1 when missing.
int flagAt(const char* line, std::size_t length, int col) {
    const char c = column(line, length, col);
    return (c >= '0' && c <= '9') ? c - '0' : -1;
}

bool hasLetter(const char* line, std::size_t length, int firstCol, int lastCol) {
    for (int c = firstCol; c <= lastCol; ++c) {
        const char ch = column(line, length, c);
        if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z')) return true;
    }
    return false;
}

std::int32_t fileTypeOf(char letter) {
    switch (letter) {
        case 'O':
            return RINEX_TYPE_OBSERVATION;
        case 'N':
            return RINEX_TYPE_NAVIGATION;
        case 'G':
            return RINEX_TYPE_GLONASS_NAV;
        case 'H':
            return RINEX_TYPE_GEO_NAV;
        case 'B':
            return RINEX_TYPE_SBAS_BROADCAST;
        default:
            return 0;
    }
}

std::int32_t navSystemOf(char letter) {
    switch (letter) {
        case 'G':
            return RINEX_NAVSYS_GPS;
        case 'R':
            return RINEX_NAVSYS_GLONASS;
        case 'S':
            return RINEX_NAVSYS_SBAS;
        case 'E':
            return RINEX_NAVSYS_GALILEO;
        case 'C':
            return RINEX_NAVSYS_BEIDOU;
        case 'J':
            return RINEX_NAVSYS_QZSS;
        case 'M':
            return RINEX_NAVSYS_MIXED;
        default:
            return RINEX_NAVSYS_NONE;
    }
}

std::int32_t versionClassOf(float version) {
    if (version == 2.1f || version == 2.0f || version == 2.01f) return RINEX_CLASS_V2;
    if (version == 2.11f) return RINEX_CLASS_V211;
    if (version >= 3.0f && version < 4.0f) return RINEX_CLASS_V3;
    return RINEX_CLASS_NONE;
}

// Parses "%d%c%d" as the C library would: an integer, any one character, an integer.
bool scanSlotAndChannel(const char* line, std::int64_t* slot, std::int64_t* channel) {
    const char* p = parseIntPrefix(skipBlanks(line), slot);
    if (p == nullptr || *p == '\0') return false;
    ++p;  // the separator
    return parseIntPrefix(skipBlanks(p), channel) != nullptr;
}

}  // namespace

// ---- identification ----

int RDHelp_identifyFile(RinexFileInfo* info) {
    if (info->file == nullptr) return Kel::Error::kCodeNullPointer;
    if (fseeko(info->file, 0, SEEK_SET) != 0) return Kel::Error::kCodeSeekFile;

    char line[RINEX_LINE_CAPACITY];
    char label[RINEX_LABEL_WIDTH + 1];
    if (!RinexLine_read(info->file, line, sizeof line)) return Kel::Error::kCodeInvalidRinex;
    RDHelp_labelOf(line, label);
    if (std::strcmp(label, kCompactLabel) == 0) {
        info->compact = 1;
        char next[RINEX_LINE_CAPACITY];
        if (RinexLine_read(info->file, next, sizeof next) && RinexLine_read(info->file, next, sizeof next)) {
            std::memcpy(line, next, sizeof line);
            RDHelp_labelOf(line, label);
        }
    }
    if (std::strcmp(label, kVersionLabel) != 0) return Kel::Error::kCodeInvalidRinex;

    // "%f" from the start of the line, in single precision.
    double versionValue = 0.0;
    if (parseDoublePrefix(skipBlanks(line), &versionValue) == nullptr || !std::isfinite(versionValue))
        return Kel::Error::kCodeInvalidRinex;
    const float version = static_cast<float>(versionValue);
    if (version < 2.0f) return kIdentifyOk;  // RINEX 1: no decoder claims it

    const std::size_t length = std::strlen(line);
    const std::int32_t type = fileTypeOf(column(line, length, 21));
    const bool rinex2 = version < 3.0f;
    if (type == 0) {
        // A RINEX 2 file of another type (such as Galileo navigation 'E') is
        // left to no decoder; from 3.00 on an unknown type is refused.
        return rinex2 ? kIdentifyOk : Kel::Error::kCodeUnsupportedConstellations;
    }
    std::int32_t navSystem = RINEX_NAVSYS_NONE;
    if (type == RINEX_TYPE_NAVIGATION && version >= 3.0f) {
        const char system = column(line, length, 41);
        navSystem = navSystemOf(system);
        if (navSystem == RINEX_NAVSYS_NONE) {
            // NavIC navigation has no decoder: skipped like RINEX 1.
            if (system == 'I' && version < 4.0f) return kIdentifyOk;
            return Kel::Error::kCodeUnsupportedConstellations;
        }
    }
    const std::int32_t versionClass = versionClassOf(version);
    if (versionClass == RINEX_CLASS_NONE) {
        // An unlisted RINEX 2 version of a navigation file is skipped;
        // observation files and versions from 4.00 on are refused.
        if (rinex2 && type != RINEX_TYPE_OBSERVATION) return kIdentifyOk;
        return Kel::Error::kCodeInvalidRinex;
    }
    info->fileType = type;
    info->navSystem = navSystem;
    info->versionClass = versionClass;

    if (fseeko(info->file, 0, SEEK_END) != 0) return Kel::Error::kCodeSeekFile;
    const off_t size = ftello(info->file);
    if (size < 0) return Kel::Error::kCodeSeekFile;
    info->fileSize = static_cast<std::int64_t>(size);
    return kIdentifyOk;
}

bool RDHelp_isRinexHeaderNext(RinexFileInfo* info) {
    if (info == nullptr || info->file == nullptr) return false;
    const off_t position = ftello(info->file);
    if (position < 0) return false;
    char line[RINEX_LINE_CAPACITY];
    char label[RINEX_LABEL_WIDTH + 1];
    bool next = false;
    if (RinexLine_read(info->file, line, sizeof line)) {
        RDHelp_labelOf(line, label);
        next = std::strcmp(label, kVersionLabel) == 0;
    }
    if (fseeko(info->file, position, SEEK_SET) != 0) return false;
    return next;
}

// ---- fields ----

bool RDHelp_readDouble(const char* text, double* value) {
    double v = 0.0;
    const char* end = parseDoublePrefix(skipBlanks(text), &v);
    if (end == nullptr) {
        *value = 0.0;
        return RDHelp_isBlank(text);
    }
    *value = v;
    return std::isfinite(v) && RDHelp_isBlank(end);
}

bool RDHelp_readInt(const char* text, std::int32_t* value) {
    std::int64_t v = 0;
    const char* end = parseIntPrefix(skipBlanks(text), &v);
    if (end == nullptr) {
        *value = 0;
        return RDHelp_isBlank(text);
    }
    *value = clampToInt32(v);
    return v > std::numeric_limits<std::int32_t>::min() && v < std::numeric_limits<std::int32_t>::max() &&
           RDHelp_isBlank(end);
}

int RDHelp_scanDoubles(const char* text, double* values, int count) {
    int read = 0;
    const char* p = text;
    while (read < count) {
        double v = 0.0;
        const char* end = parseDoublePrefix(skipBlanks(p), &v);
        if (end == nullptr || !std::isfinite(v)) break;
        values[read++] = v;
        p = end;
    }
    return read;
}

int RDHelp_scanInts(const char* text, std::int32_t* values, int count) {
    int read = 0;
    const char* p = text;
    while (read < count) {
        std::int64_t v = 0;
        const char* end = parseIntPrefix(skipBlanks(p), &v);
        if (end == nullptr) break;
        values[read++] = clampToInt32(v);
        p = end;
    }
    return read;
}

const char* RDHelp_scanInt(const char* p, std::int32_t* value) {
    std::int64_t v = 0;
    p = parseIntPrefix(skipBlanks(p), &v);
    if (p != nullptr) *value = clampToInt32(v);
    return p;
}

const char* RDHelp_scanDouble(const char* p, double* value) { return parseRealPrefix(skipBlanks(p), value); }

const char* RDHelp_scanFloat(const char* p, float* value) { return parseRealPrefix(skipBlanks(p), value); }

int RDHelp_scanDoublesWithNonFinite(const char* text, double* values, int count) {
    int read = 0;
    const char* p = text;
    while (read < count && p != nullptr) {
        p = RDHelp_scanDouble(p, &values[read]);
        if (p != nullptr) ++read;
    }
    return read;
}

void RDHelp_replaceFortranExponents(const char* line, char* out, std::size_t capacity) {
    if (capacity == 0) return;
    std::size_t i = 0;
    for (; line[i] != '\0' && i + 1 < capacity; ++i) out[i] = line[i] == 'D' ? 'E' : line[i];
    out[i] = '\0';
}

bool RDHelp_readFortranLine(std::FILE* file, char* line) {
    char raw[RINEX_LINE_CAPACITY];
    if (!RinexLine_read(file, raw, sizeof raw)) return false;
    RDHelp_replaceFortranExponents(raw, line, RINEX_LINE_CAPACITY);
    return true;
}

std::int32_t RDHelp_intColumns(const char* line, int firstCol, int lastCol) {
    char field[32];
    RDHelp_copyField(line, firstCol - 1, lastCol - firstCol + 1, field);
    std::int32_t value = 0;
    if (!RDHelp_readInt(field, &value)) value = 0;
    return value;
}

double RDHelp_doubleColumns(const char* line, int firstCol, int lastCol) {
    char field[32];
    RDHelp_copyField(line, firstCol - 1, lastCol - firstCol + 1, field);
    double value = 0.0;
    if (!RDHelp_readDouble(field, &value)) value = 0.0;
    return value;
}

void RDHelp_labelOf(const char* line, char* label) {
    RDHelp_copyField(line, RINEX_LABEL_COLUMN - 1, RINEX_LABEL_WIDTH, label);
    RDHelp_trimRight(label, RINEX_LABEL_WIDTH);
}

bool RDHelp_isBlank(const char* text) {
    for (; *text != '\0'; ++text)
        if (!isBlankChar(*text)) return false;
    return true;
}

void RDHelp_copyField(const char* line, int first, int count, char* out) {
    int n = 0;
    if (first >= 0) {
        const std::size_t length = std::strlen(line);
        if (static_cast<std::size_t>(first) < length) {
            const std::size_t available = length - static_cast<std::size_t>(first);
            n = count < 0
                    ? 0
                    : static_cast<int>(std::min<std::size_t>(available, static_cast<std::size_t>(count)));
            std::memcpy(out, line + first, static_cast<std::size_t>(n));
        }
    }
    out[n] = '\0';
}

char* RDHelp_trimRight(char* buffer, std::size_t n) {
    std::size_t i = strnlen(buffer, n);
    while (i > 0 && (buffer[i - 1] == '\0' || isBlankChar(buffer[i - 1]))) buffer[--i] = '\0';
    return buffer;
}

void RDHelp_replaceAll(const char* pattern, const char* replacement, const char* text, char* out,
                       std::size_t outSize) {
    if (outSize == 0) return;
    const std::size_t patternLength = std::strlen(pattern);
    const std::size_t replacementLength = std::strlen(replacement);
    std::size_t o = 0;
    while (*text != '\0' && o + 1 < outSize) {
        if (patternLength > 0 && std::strncmp(text, pattern, patternLength) == 0) {
            for (std::size_t k = 0; k < replacementLength && o + 1 < outSize; ++k) out[o++] = replacement[k];
            text += patternLength;
        } else {
            out[o++] = *text++;
        }
    }
    out[o] = '\0';
}

// ---- satellites and time ----

SVID RDHelp_svidFromRinex(char system, int number) {
    // The n-th satellite of a range (n from 1).
    auto nth = [number](const SvidRange& range) {
        return number >= 1 && number <= range.count() ? static_cast<SVID>(range.first + number - 1)
                                                      : RINEX_SVID_DROPPED;
    };
    switch (system) {
        case 'G':
        case ' ':
            return nth(kSvidGps);
        case 'R':
            return nth(kSvidGlonassSlots);
        case 'E':
            return nth(kSvidGalileo);
        case 'C':
            return nth(kSvidBeiDou);
        case 'J':
            return nth(kSvidQzss);
        case 'I':
            return nth(kSvidNavic);
        case 'S': {
            const int prn = number + RINEX_SBAS_NUMBER_OFFSET;
            return kSvidSbas.contains(prn) ? static_cast<SVID>(prn) : RINEX_SVID_DROPPED;
        }
        default:
            return RINEX_SVID_DROPPED;
    }
}

std::int8_t RDHelp_leapSecondsAt(const CalendarTime& time, bool isUtc) {
    double t = 0.0;
    CT_calendarToGpsSeconds(time, &t);
    for (const RinexLeapSecondRow& row : leapSecondTable) {
        const double compared = isUtc ? t + row.leapSeconds : t;
        if (compared > row.threshold) return row.leapSeconds;
    }
    return 0;
}

kel_error_t RDHelp_readGlonassFrequencyFile(RinexDecodeContext* context, const char* path) {
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) return rinexErrorWord(Kel::Error::kSubmoduleRinex210, Kel::Error::kCodeOpenFile);
    for (std::int32_t& channel : context->glonassChannel) channel = RINEX_GLONASS_CHANNEL_UNKNOWN;

    char line[128];
    int stored = 0;
    while (stored < RINEX_GLONASS_SLOTS && RinexLine_read(file, line, sizeof line)) {
        std::int64_t slot = 0;
        std::int64_t channel = RINEX_GLONASS_CHANNEL_UNKNOWN;
        if (!scanSlotAndChannel(line, &slot, &channel) || slot < 1 || slot > RINEX_GLONASS_SLOTS ||
            channel < -7 || channel > 6) {
            std::fclose(file);
            return rinexErrorWord(Kel::Error::kSubmoduleRinex210, Kel::Error::kCodeOutOfRange);
        }
        context->glonassChannel[slot - 1] = static_cast<std::int32_t>(channel);
        ++stored;
    }
    if (std::fclose(file) != 0)
        return rinexErrorWord(Kel::Error::kSubmoduleRinex210, Kel::Error::kCodeCloseFile);
    context->frequencyFileLoaded = 1;
    return rinexSuccessWord(Kel::Error::kSubmoduleRinex210);
}

bool RDHelp_parseEpochLine210(const char* line) {
    const std::size_t length = std::strlen(line);
    if (hasLetter(line, length, 71, 80)) return false;
    const int flag = flagAt(line, length, 29);
    if (!columnsBlank(line, length, {1, 4, 7, 10, 13, 16, 27, 28})) return false;
    if (flag < 0 || flag > 6) return false;
    CalendarTime time{};
    if (!RDHelp_epochDate210(line, &time)) return flag != 1 && flag != 6;
    return RDHelp_isValidCalendar(time);
}

bool RDHelp_parseEpochLine300(const char* line) {
    char head[37];
    RDHelp_copyField(line, 0, 36, head);
    RDHelp_trimRight(head, 36);
    const std::size_t length = std::strlen(head);
    if (head[0] != '>') return false;
    const int flag = flagAt(head, length, 32);
    if (!columnsBlank(head, length, {2, 7, 10, 13, 16, 19, 30, 31})) return false;
    if (flag < 0 || flag > 5) return false;
    CalendarTime time{};
    if (!RDHelp_epochDate300(head, &time)) return flag == 4;
    return RDHelp_isValidCalendar(time);
}

bool RDHelp_epochDate210(const char* line, CalendarTime* time) {
    char date[32];
    RDHelp_copyField(line, 1, 25, date);
    if (RDHelp_isBlank(date)) return false;
    time->year = static_cast<std::uint32_t>(RDHelp_intColumns(line, 2, 3));
    time->month = static_cast<std::uint32_t>(RDHelp_intColumns(line, 5, 6));
    time->day = static_cast<std::uint32_t>(RDHelp_intColumns(line, 8, 9));
    time->hour = RDHelp_intColumns(line, 11, 12);
    time->minute = RDHelp_intColumns(line, 14, 15);
    time->seconds = RDHelp_doubleColumns(line, 16, 26);
    return true;
}

bool RDHelp_epochDate300(const char* line, CalendarTime* time) {
    char date[32];
    RDHelp_copyField(line, 2, 28, date);
    if (RDHelp_isBlank(date)) return false;
    time->year = static_cast<std::uint32_t>(RDHelp_intColumns(line, 3, 6));
    time->month = static_cast<std::uint32_t>(RDHelp_intColumns(line, 8, 9));
    time->day = static_cast<std::uint32_t>(RDHelp_intColumns(line, 11, 12));
    time->hour = RDHelp_intColumns(line, 14, 15);
    time->minute = RDHelp_intColumns(line, 17, 18);
    time->seconds = RDHelp_doubleColumns(line, 20, 29);
    return true;
}

bool RDHelp_isValidCalendar(const CalendarTime& time) {
    return time.month - 1u < 12u && time.day - 1u < 31u && static_cast<std::uint32_t>(time.hour) <= 23u &&
           static_cast<std::uint32_t>(time.minute) <= 59u && time.seconds >= 0.0 && time.seconds <= 60.0;
}

double RDHelp_timeOfDayDifference(const CalendarTime& later, const CalendarTime& earlier) {
    const double laterSeconds = later.hour * 3600.0 + later.minute * 60.0 + later.seconds;
    const double earlierSeconds = earlier.hour * 3600.0 + earlier.minute * 60.0 + earlier.seconds;
    return (earlierSeconds > laterSeconds ? laterSeconds + 86400.0 : laterSeconds) - earlierSeconds;
}

// ---- carrier phases ----

double RDHelp_wavelength(SignalType type, std::uint8_t gloFreqCode) {
    return GetSignalWavelength(type, gloFreqCode);
}

bool RDHelp_isPhaseNearCode(double pseudorange, double carrier, double wavelength) {
    return std::fabs(pseudorange / wavelength - carrier) < RINEX_PHASE_CODE_TOLERANCE_CYCLES;
}

double RDHelp_phaseOffset(double pseudorange, double carrier, double wavelength) {
    return roundHalfAwayFromZero(pseudorange / wavelength - carrier);
}

// ---- blocks ----

bool RDHelp_initPvtCartesian(std::uint16_t blockNumber, std::uint8_t* block) {
    if (blockNumber != QbnBlockNumber::PVTCartesian) return true;
    std::memset(block, 0, QBN_PVT_CARTESIAN_LENGTH);
    Le_putU16(block + QBN_OFFSET_ID, QbnBlockNumber::PVTCartesian);
    block[14] = 1;                         // mode
    block[15] = 0;                         // error
    Le_putF64(block + 16, UNKNOWN_VALUE);  // X, Y, Z (m)
    Le_putF64(block + 24, UNKNOWN_VALUE);
    Le_putF64(block + 32, UNKNOWN_VALUE);
    for (int offset = 40; offset <= 56; offset += 4) Le_putF32(block + offset, UNKNOWN_VALUE_F);
    Le_putF64(block + 60, UNKNOWN_VALUE);
    Le_putF32(block + 68, UNKNOWN_VALUE_F);
    block[72] = 255;
    block[73] = 255;
    block[74] = 255;
    Le_putU32(block + 76, 0xFFFFFFFFu);
    return true;
}
