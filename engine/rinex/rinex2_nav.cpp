// RINEX 2 navigation decoders (see rinex2_nav.h). Lines are read in free
// format after every "D" became "E"; blocks are built in a buffer zeroed
// before each record.
#include "engine/rinex/rinex2_nav.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "engine/qbn/qbn_block_numbers.h"
#include "engine/qbn/qbn_finalize.h"
#include "engine/qbn/qbn_svid.h"
#include "engine/rinex/rinex_helpers.h"
#include "engine/rinex/rinex_kepler_record.h"
#include "engine/rinex/rinex_line_reader.h"
#include "engine/rinex/rinex_nav_common.h"
#include "engine/rinex/rinex_stream_output.h"
#include "engine/runtime/byte_order.h"
#include "engine/runtime/gnss_time.h"
#include "engine/sdk/kelqbnstream.h"

namespace L = QbnNavLayout;

namespace {

constexpr kel_error_t kSuccess = rinexSuccessWord(Kel::Error::kSubmoduleRinex210);
constexpr kel_error_t kEndOfFile = rinexEndOfFileWord(Kel::Error::kSubmoduleRinex210);
const kel_error_t kInvalidRinex =
    rinexErrorWord(Kel::Error::kSubmoduleRinex210, Kel::Error::kCodeInvalidRinex);
const kel_error_t kNoEndOfHeader =
    rinexErrorWord(Kel::Error::kSubmoduleRinex210, Kel::Error::kCodeNoEndOfHeader);
const kel_error_t kSeekFailed = rinexErrorWord(Kel::Error::kSubmoduleRinex210, Kel::Error::kCodeSeekFile);

constexpr std::size_t kLineCapacity = RINEX_LINE_CAPACITY;
constexpr std::int8_t kMinHeaderLeapSeconds = RINEX_NAV_MIN_HEADER_LEAP_SECONDS;
constexpr std::uint8_t kGloP1Minutes = RINEX_NAV_GLO_P1_MINUTES;
constexpr std::uint8_t kGloUnhealthy = RINEX_NAV_GLO_UNHEALTHY;
constexpr std::int64_t kMoscowOffsetSeconds = GnssTime::kGlonassMoscowOffsetSeconds;
constexpr double kWholeMinuteTolerance = 1e-6;
constexpr int kSbasMessageBytes = 32;
constexpr std::uint8_t kSignalTypeSbasL1 = 24;

// A record line that is missing or does not read: end of file when nothing
// follows, else an invalid file.
kel_error_t badLine(RinexFileInfo* info) { return RinexLine_atEnd(info->file) ? kEndOfFile : kInvalidRinex; }

// Reads the next line's numbers; false when fewer than `need` read.
bool readNumbers(RinexFileInfo* info, double* values, int count, int need, int* read = nullptr) {
    char line[kLineCapacity];
    if (!RDHelp_readFortranLine(info->file, line)) return false;
    const int n = RDHelp_scanDoublesWithNonFinite(line, values, count);
    if (read != nullptr) *read = n;
    return n >= need;
}

// First line of a record: satellite, year, month, day, hour, minute, then
// `doubles` numbers (the seconds first).
bool readFirstLine(RinexFileInfo* info, std::int32_t* ints, double* values, int doubles) {
    char line[kLineCapacity];
    if (!RDHelp_readFortranLine(info->file, line)) return false;
    const char* p = line;
    for (int i = 0; i < 6; ++i)
        if ((p = RDHelp_scanInt(p, &ints[i])) == nullptr) return false;
    return RDHelp_scanDoublesWithNonFinite(p, values, doubles) == doubles;
}

CalendarTime calendarOf(const std::int32_t* ints, double seconds) {
    CalendarTime t{};
    t.year = static_cast<std::uint32_t>(ints[1]);
    t.month = static_cast<std::uint32_t>(ints[2]);
    t.day = static_cast<std::uint32_t>(ints[3]);
    t.hour = ints[4];
    t.minute = ints[5];
    t.seconds = seconds;
    return t;
}

// The line's label begins with `label`.
bool isLabel(const char* line, const char* label) {
    char text[RINEX_LABEL_WIDTH + 1];
    RDHelp_labelOf(line, text);
    return std::strncmp(text, label, std::strlen(label)) == 0;
}

void takeLeapSeconds(const char* line, std::int8_t* leapSeconds) {
    std::int32_t value = 0;
    if (RDHelp_scanInt(line, &value) == nullptr) return;
    if (*leapSeconds == RINEX_LEAP_SECONDS_UNKNOWN && value >= kMinHeaderLeapSeconds && value <= 127)
        *leapSeconds = static_cast<std::int8_t>(value);
}

// Reads single-precision numbers as "%e" does; returns how many.
int scanFloats(const char* p, float* values, int count) {
    int n = 0;
    while (n < count && (p = RDHelp_scanFloat(p, &values[n])) != nullptr) ++n;
    return n;
}

}  // namespace

// ---- headers ----

kel_error_t RNX210_GPSNav_readHeader(RinexFileInfo* info, std::int8_t* leapSeconds,
                                     GpsNavHeaderBlocks* header) {
    std::memset(header, 0, sizeof *header);
    char raw[kLineCapacity];
    while (RinexLine_read(info->file, raw, sizeof raw)) {
        // Labels on the line as read, numbers after the Fortran exponents.
        char line[kLineCapacity];
        RDHelp_replaceFortranExponents(raw, line, sizeof line);
        if (isLabel(raw, "END OF HEADER")) return kSuccess;
        if (isLabel(raw, "ION ALPHA") || isLabel(raw, "ION BETA")) {
            float v[4] = {};
            scanFloats(line, v, 4);
            const std::size_t first = isLabel(raw, "ION ALPHA") ? L::GpsIon::kAlpha0 : L::GpsIon::kBeta0;
            for (int i = 0; i < 4; ++i)
                Le_putF32(RinexNav_field(header->ion, first + 4 * static_cast<std::size_t>(i)), v[i]);
            header->ionPending = true;
        } else if (isLabel(raw, "DELTA-UTC: A0,A1,T,W")) {
            // "%lg%e%u%d": A0, A1 (single precision), T, W.
            double a0 = 0.0;
            float a1 = 0.0f;
            std::int32_t t = 0;
            std::int32_t w = 0;
            const char* p = RDHelp_scanDouble(line, &a0);
            if (p != nullptr) p = RDHelp_scanFloat(p, &a1);
            if (p != nullptr) p = RDHelp_scanInt(p, &t);
            if (p != nullptr) RDHelp_scanInt(p, &w);
            Le_putF64(RinexNav_field(header->utc, L::GpsUtc::kA0), a0);
            Le_putF32(RinexNav_field(header->utc, L::GpsUtc::kA1), a1);
            Le_putU32(RinexNav_field(header->utc, L::GpsUtc::kTot), static_cast<std::uint32_t>(t));
            header->utc[L::kHeaderSize + L::GpsUtc::kWNt] = static_cast<std::uint8_t>(w & 0xFF);
            header->utcPending = true;
        } else if (isLabel(raw, "LEAP SECONDS")) {
            takeLeapSeconds(line, leapSeconds);
        }
    }
    return kNoEndOfHeader;
}

kel_error_t RNX210_GLONav_readHeader(RinexFileInfo* info, std::int8_t* leapSeconds) {
    char line[kLineCapacity];
    while (RinexLine_read(info->file, line, sizeof line)) {
        if (isLabel(line, "END OF HEADER")) return kSuccess;
        if (isLabel(line, "LEAP SECONDS")) takeLeapSeconds(line, leapSeconds);
    }
    return kNoEndOfHeader;
}

// ---- records ----

kel_error_t RNX210_GPSNav_readRecord(RinexFileInfo* info, std::uint8_t* block) {
    std::memset(block, 0, QBN_GPS_NAV_LENGTH);
    std::int32_t first[6];
    double clock[4];  // seconds, af0, af1, af2
    if (!readFirstLine(info, first, clock, 4)) return badLine(info);
    RinexKeplerRecord record{};
    for (int i = 0; i < 6; ++i) {
        if (!readNumbers(info, record.orbit[i], 4, 4)) return badLine(info);
        record.read[i] = 4;
    }
    // The last line: transmission time and fit interval.
    if (!readNumbers(info, record.orbit[6], 2, 1, &record.read[6])) return badLine(info);

    CT_calendarToWeekTow(calendarOf(first, clock[0]), &record.clockWeek, &record.clockTowMs);
    for (int i = 0; i < 3; ++i) record.clock[i] = clock[i + 1];
    const RinexNavBlockTime time = RinexNav_writeKeplerRecord(block, record, RINEX2_KEPLER_GPS);
    const std::uint8_t svid = QbnEncoder_svidToQbnSvid(RDHelp_svidFromRinex('G', first[0]));
    RinexNav_stampBlock(block, time.tow, time.wnc, svid);
    QbnEncoder_finalizeBlock(QbnBlockNumber::GPSNav, QBN_GPS_NAV_LENGTH, block);
    return kSuccess;
}

kel_error_t RNX210_GLONav_readRecord(RinexFileInfo* info, RinexDecodeContext* context, std::uint8_t* block) {
    std::memset(block, 0, QBN_GLO_NAV_LENGTH);
    std::int32_t first[6];
    double clock[4];  // seconds, -TauN, GammaN, message frame time
    if (!readFirstLine(info, first, clock, 4)) return badLine(info);
    double lines[3][4];
    for (auto& line : lines)
        if (!readNumbers(info, line, 4, 4)) return badLine(info);

    namespace N = L::GloNav;
    const CalendarTime epochUtc = calendarOf(first, clock[0]);
    const std::int8_t leap = context->leapSeconds != RINEX_LEAP_SECONDS_UNKNOWN
                                 ? context->leapSeconds
                                 : RDHelp_leapSecondsAt(epochUtc, true);
    double utcSeconds = 0.0;
    CT_calendarToGpsSeconds(epochUtc, &utcSeconds);
    CalendarTime gps{};
    CT_gpsSecondsToCalendar(utcSeconds + leap, &gps);
    std::uint16_t week = 0;
    std::uint32_t towMs = 0;
    CT_calendarToWeekTow(gps, &week, &towMs);
    const std::uint32_t towSeconds = towMs / 1000;

    RinexNav_putF32(block, N::kTau, -clock[1]);
    RinexNav_putF32(block, N::kGamma, clock[2]);
    RinexNav_putF64(block, N::kX, lines[0][0]);
    RinexNav_putF32(block, N::kDx, lines[0][1]);
    RinexNav_putF32(block, N::kDdx, lines[0][2]);
    block[L::kHeaderSize + N::kB] = lines[0][3] != 0.0 ? kGloUnhealthy : 0;
    RinexNav_putF64(block, N::kY, lines[1][0]);
    RinexNav_putF32(block, N::kDy, lines[1][1]);
    RinexNav_putF32(block, N::kDdy, lines[1][2]);
    const std::int32_t channel = RinexNav_truncate<std::int32_t>(lines[1][3]);
    block[L::kHeaderSize + N::kFreqNr] = RinexNav_glonassFrequencyByte(channel);
    RinexNav_putF64(block, N::kZ, lines[2][0]);
    RinexNav_putF32(block, N::kDz, lines[2][1]);
    RinexNav_putF32(block, N::kDdz, lines[2][2]);
    block[L::kHeaderSize + N::kE] = RinexNav_truncate<std::uint8_t>(lines[2][3]);
    Le_putU32(RinexNav_field(block, N::kToe), towSeconds);
    Le_putU16(RinexNav_field(block, N::kWNtoe), static_cast<std::uint16_t>(week % 1024));
    block[L::kHeaderSize + N::kP1] = kGloP1Minutes;
    const std::int64_t moscow = (static_cast<std::int64_t>(towSeconds) - leap + kMoscowOffsetSeconds) % 86400;
    Le_putU16(RinexNav_field(block, N::kTb), static_cast<std::uint16_t>(moscow / 60));

    std::uint8_t svid = QbnEncoder_svidToQbnSvid(RDHelp_svidFromRinex('R', first[0]));
    if (std::fabs(clock[0]) > kWholeMinuteTolerance) svid = 0;  // only whole-minute records are written
    RinexNav_stampBlock(block, towMs, week, svid);
    QbnEncoder_finalizeBlock(QbnBlockNumber::GLONav, QBN_GLO_NAV_LENGTH, block);

    if (svid != 0 && svid != QBN_SVID_NONE) RinexNav_noteGlonassChannel(context, first[0], channel);
    return kSuccess;
}

kel_error_t RNX210_GEONav_readRecord(RinexFileInfo* info, std::uint8_t* block) {
    std::memset(block, 0, QBN_GEO_NAV_LENGTH);
    std::int32_t first[6];
    double clock[4];  // seconds, aGf0, aGf1, transmission time
    if (!readFirstLine(info, first, clock, 4)) return badLine(info);
    double lines[3][4];
    for (auto& line : lines)
        if (!readNumbers(info, line, 4, 4)) return badLine(info);

    namespace S = L::GeoNav;
    const double seconds = static_cast<float>(clock[0]);
    const CalendarTime epoch = calendarOf(first, seconds);
    std::uint16_t week = 0;
    std::uint32_t towMs = 0;
    CT_calendarToWeekTow(epoch, &week, &towMs);
    RinexNav_putF32(block, S::kAGf0, clock[1]);
    RinexNav_putF32(block, S::kAGf1, clock[2]);
    for (int axis = 0; axis < 3; ++axis) {
        const std::size_t step = 8 * static_cast<std::size_t>(axis);
        RinexNav_putF64(block, S::kXG + step, lines[axis][0] * 1000.0);
        RinexNav_putF64(block, S::kXGdot + step, lines[axis][1] * 1000.0);
        RinexNav_putF64(block, S::kXGdotdot + step, lines[axis][2] * 1000.0);
    }
    Le_putU16(RinexNav_field(block, S::kURA),
              static_cast<std::uint16_t>(RinexNav_truncate<std::int16_t>(lines[1][3])));
    Le_putU16(RinexNav_field(block, S::kIODN),
              static_cast<std::uint16_t>(RinexNav_truncate<std::int16_t>(lines[2][3])));
    const double secondsOfDay = epoch.hour * 3600.0 + epoch.minute * 60.0 + seconds;
    Le_putU32(RinexNav_field(block, S::kT0), RinexNav_truncate<std::uint32_t>(secondsOfDay));
    const std::uint8_t svid = QbnEncoder_svidToQbnSvid(RDHelp_svidFromRinex('S', first[0]));
    RinexNav_stampBlock(block, towMs, week, svid);
    QbnEncoder_finalizeBlock(QbnBlockNumber::GEONav, QBN_GEO_NAV_LENGTH, block);
    return kSuccess;
}

kel_error_t RNX210_GEORAWNav_readRecord(RinexFileInfo* info, std::uint8_t* block) {
    std::memset(block, 0, QBN_GEO_RAW_L1_LENGTH);
    std::int32_t first[6];
    double seconds = 0.0;
    if (!readFirstLine(info, first, &seconds, 1)) return badLine(info);
    // The two message lines, joined without their trailing blanks.
    char joined[2 * kLineCapacity];
    char part[kLineCapacity];
    joined[0] = '\0';
    for (int k = 0; k < 2; ++k) {
        if (!RinexLine_read(info->file, part, sizeof part)) return badLine(info);
        RDHelp_trimRight(part, std::strlen(part));
        std::strcat(joined, part);
    }
    std::int32_t length = 0;
    const char* p = RDHelp_scanInt(joined, &length);
    std::uint8_t message[kSbasMessageBytes];
    for (int i = 0; i < kSbasMessageBytes && p != nullptr; ++i) {
        while (*p == ' ' || *p == '\t') ++p;
        char* end = nullptr;
        const unsigned long v = std::strtoul(p, &end, 16);
        if (end == p || *p == '-' || *p == '+') {
            p = nullptr;
            break;
        }
        message[i] = static_cast<std::uint8_t>(v & 0xFF);
        p = end;
    }
    if (p == nullptr) return badLine(info);

    const CalendarTime epoch = calendarOf(first, static_cast<float>(seconds - 0.1 + 1.0));
    std::uint16_t week = 0;
    std::uint32_t towMs = 0;
    CT_calendarToWeekTow(epoch, &week, &towMs);
    namespace R = L::RawPage;
    block[L::kHeaderSize + R::kCrcPassed] = 1;
    block[L::kHeaderSize + R::kSource] = kSignalTypeSbasL1;
    block[L::kHeaderSize + R::kRxChannel] = 0;
    for (int w = 0; w < kSbasMessageBytes / 4; ++w) {
        const std::uint32_t word = Be_getU32(message + 4 * w);
        Le_putU32(RinexNav_field(block, R::kNavBits + 4 * static_cast<std::size_t>(w)), word);
    }
    RinexNav_stampBlock(block, towMs, week, static_cast<std::uint8_t>(first[0] & 0xFF));
    QbnEncoder_finalizeBlock(QbnBlockNumber::GEORawL1, QBN_GEO_RAW_L1_LENGTH, block);
    return kSuccess;
}

// ---- decoder ----

// ---- decoders ----

namespace {

kel_error_t appendIfWritable(kel_handle_t stream, const std::uint8_t* block) {
    const std::uint8_t svid = block[L::kHeaderSize + L::kSvid];
    if (svid == 0 || svid == QBN_SVID_NONE) return kSuccess;
    const kel_error_t status = KELQBNStream_appendBlock(stream, block);
    return RinexOutput_isAppendSuccess(status) ? kSuccess : status;
}

enum class Rinex2NavKind { Gps, Glonass, Geo, SbasBroadcast };

// GEO and SBAS broadcast-data files: the header only has to end.
kel_error_t skipHeader(RinexFileInfo* info) {
    char line[kLineCapacity];
    while (RinexLine_read(info->file, line, sizeof line))
        if (isLabel(line, "END OF HEADER")) return kSuccess;
    return kNoEndOfHeader;
}

// Stamps a pending header block with the time and satellite of the GPSNav
// block that releases it, finishes and appends it.
kel_error_t appendHeaderBlock(kel_handle_t stream, std::uint8_t* headerBlock, std::uint16_t number,
                              std::uint32_t length, const std::uint8_t* nav) {
    std::memcpy(headerBlock + L::kHeaderSize, nav + L::kHeaderSize, L::kSvid + 1);
    QbnEncoder_finalizeBlock(number, length, headerBlock);
    const kel_error_t status = KELQBNStream_appendBlock(stream, headerBlock);
    return RinexOutput_isAppendSuccess(status) ? kSuccess : status;
}

// Appends the pending GPSIon and GPSUtc blocks before a GPSNav block.
kel_error_t appendPendingGpsBlocks(kel_handle_t stream, GpsNavHeaderBlocks* header, const std::uint8_t* nav,
                                   const RinexDecodeContext* context) {
    kel_error_t status = kSuccess;
    if (header->ionPending) {
        header->ionPending = false;
        status = appendHeaderBlock(stream, header->ion, QbnBlockNumber::GPSIon, QBN_GPS_ION_LENGTH, nav);
        if (status != kSuccess) return status;
    }
    if (header->utcPending) {
        header->utcPending = false;
        std::int8_t leap = context->leapSeconds;
        if (leap == RINEX_LEAP_SECONDS_UNKNOWN) {
            double gpsSeconds = 0.0;
            CT_weekTowToGpsSeconds(Le_getU16(nav + L::kHeaderSize + L::kWnc),
                                   Le_getU32(nav + L::kHeaderSize + L::kTow) / 1000.0, &gpsSeconds);
            CalendarTime calendar{};
            CT_gpsSecondsToCalendar(gpsSeconds, &calendar);
            leap = RDHelp_leapSecondsAt(calendar, false);
        }
        Le_putI8(RinexNav_field(header->utc, L::GpsUtc::kDeltaTls), leap);
        status = appendHeaderBlock(stream, header->utc, QbnBlockNumber::GPSUtc, QBN_GPS_UTC_LENGTH, nav);
    }
    return status;
}

kel_error_t decodeRinex2Nav(Rinex2NavKind kind, RinexFileInfo* info, kel_handle_t parentSdk,
                            const RinexProgressInfo* progress, bool* cancel, RinexDecodeContext* context) {
    kel_handle_t stream{};
    kel_error_t status = RinexOutput_createStream(parentSdk, cancel, &stream);
    if (rinexWordCode(status) != 0) return status;
    auto fail = [&](kel_error_t word) {
        KELQBNStream_close(stream);
        return word;
    };
    if (info->file == nullptr || std::fseek(info->file, 0, SEEK_SET) != 0) return fail(kSeekFailed);

    GpsNavHeaderBlocks header{};
    switch (kind) {
        case Rinex2NavKind::Gps:
            status = RNX210_GPSNav_readHeader(info, &context->leapSeconds, &header);
            break;
        case Rinex2NavKind::Glonass:
            status = RNX210_GLONav_readHeader(info, &context->leapSeconds);
            break;
        default:
            status = skipHeader(info);
            break;
    }
    if (status != kSuccess) return fail(status);
    RinexOutput_reportProgress(progress, info->file, context);

    std::uint8_t block[QBN_GPS_NAV_LENGTH];
    for (;;) {
        if (Kel::readCancelFlag(cancel)) break;
        switch (kind) {
            case Rinex2NavKind::Gps:
                status = RNX210_GPSNav_readRecord(info, block);
                break;
            case Rinex2NavKind::Glonass:
                status = RNX210_GLONav_readRecord(info, context, block);
                break;
            case Rinex2NavKind::Geo:
                status = RNX210_GEONav_readRecord(info, block);
                break;
            case Rinex2NavKind::SbasBroadcast:
                status = RNX210_GEORAWNav_readRecord(info, block);
                break;
        }
        if (status != kSuccess) break;
        const std::uint8_t svid = block[L::kHeaderSize + L::kSvid];
        if (kind == Rinex2NavKind::Gps && svid != QBN_SVID_NONE) {
            const kel_error_t pending = appendPendingGpsBlocks(stream, &header, block, context);
            if (pending != kSuccess) return fail(pending);
        }
        const kel_error_t appended = appendIfWritable(stream, block);
        if (appended != kSuccess) return fail(appended);
        RinexOutput_reportProgress(progress, info->file, context);
        if ((kind == Rinex2NavKind::Gps || kind == Rinex2NavKind::Glonass) &&
            RDHelp_isRinexHeaderNext(info)) {
            // Files joined one after another: the next header.
            status = kind == Rinex2NavKind::Gps
                         ? RNX210_GPSNav_readHeader(info, &context->leapSeconds, &header)
                         : RNX210_GLONav_readHeader(info, &context->leapSeconds);
            if (status != kSuccess) break;
        }
    }
    if (status != kSuccess && status != kEndOfFile) return fail(status);
    return RinexOutput_mergeIntoShared(parentSdk, cancel, stream, context, kSuccess);
}

}  // namespace

kel_error_t RNX210_GPSNav_decode(RinexFileInfo* info, kel_handle_t parentSdk,
                                 const RinexProgressInfo* progress, bool* cancel,
                                 RinexDecodeContext* context) {
    return decodeRinex2Nav(Rinex2NavKind::Gps, info, parentSdk, progress, cancel, context);
}

kel_error_t RNX210_GLONav_decode(RinexFileInfo* info, kel_handle_t parentSdk,
                                 const RinexProgressInfo* progress, bool* cancel,
                                 RinexDecodeContext* context) {
    return decodeRinex2Nav(Rinex2NavKind::Glonass, info, parentSdk, progress, cancel, context);
}

kel_error_t RNX210_GEONav_decode(RinexFileInfo* info, kel_handle_t parentSdk,
                                 const RinexProgressInfo* progress, bool* cancel,
                                 RinexDecodeContext* context) {
    return decodeRinex2Nav(Rinex2NavKind::Geo, info, parentSdk, progress, cancel, context);
}

kel_error_t RNX210_GEORAWNav_decode(RinexFileInfo* info, kel_handle_t parentSdk,
                                    const RinexProgressInfo* progress, bool* cancel,
                                    RinexDecodeContext* context) {
    return decodeRinex2Nav(Rinex2NavKind::SbasBroadcast, info, parentSdk, progress, cancel, context);
}
