// Shared steps of the RINEX navigation decoders.
#include "engine/rinex/rinex_nav_common.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "engine/runtime/byte_order.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

const char* skipBlanks(const char* p) {
    while (isBlank(*p)) ++p;
    return p;
}

// URA limits of IS-GPS-200 20.3.3.3.1.3, metres.
const double kUraLimits[] = {2.4,  3.4,   4.85,  6.85,  9.65,   13.65,  24.0,  48.0,
                             96.0, 192.0, 384.0, 768.0, 1536.0, 3072.0, 6144.0};

}  // namespace

const char* RinexNav_scanInt(const char* p, std::int32_t* value) {
    p = skipBlanks(p);
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    const char* digits = p;
    std::int64_t v = 0;
    while (*p >= '0' && *p <= '9') {
        if (v < 10000000000LL) v = v * 10 + (*p - '0');
        ++p;
    }
    if (p == digits) return nullptr;
    if (negative) v = -v;
    if (v > std::numeric_limits<std::int32_t>::max()) v = std::numeric_limits<std::int32_t>::max();
    if (v < std::numeric_limits<std::int32_t>::min()) v = std::numeric_limits<std::int32_t>::min();
    *value = static_cast<std::int32_t>(v);
    return p;
}

namespace {

template <typename T>
const char* scanReal(const char* p, T* value) {
    p = skipBlanks(p);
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
        // As strtod: overflow gives infinity, underflow 0.
        const char* e = p;
        while (e < result.ptr && *e != 'e' && *e != 'E') ++e;
        const bool tiny = e + 1 < result.ptr && e[1] == '-';
        magnitude = tiny ? T(0) : std::numeric_limits<T>::infinity();
    }
    *value = negative ? -magnitude : magnitude;
    return result.ptr;
}

}  // namespace

const char* RinexNav_scanDouble(const char* p, double* value) { return scanReal(p, value); }

const char* RinexNav_scanFloat(const char* p, float* value) { return scanReal(p, value); }

int RinexNav_scanDoubles(const char* p, double* values, int count) {
    int read = 0;
    while (read < count && p != nullptr) {
        p = RinexNav_scanDouble(p, &values[read]);
        if (p != nullptr) ++read;
    }
    return read;
}

void RinexNav_fortranToC(const char* line, char* out, std::size_t capacity) {
    std::size_t i = 0;
    for (; line[i] != '\0' && i + 1 < capacity; ++i) out[i] = line[i] == 'D' ? 'E' : line[i];
    out[i] = '\0';
}

RinexNavBlockTime RinexNav_blockTime(double transmissionTime, double shiftSeconds, std::uint16_t clockWeek,
                                     std::uint32_t clockTowMs, bool zeroIsUnknown) {
    RinexNavBlockTime time{};
    const bool unknown = !std::isfinite(transmissionTime) ||
                         std::fabs(transmissionTime) >= RINEX_NAV_SECONDS_PER_WEEK ||
                         (zeroIsUnknown && transmissionTime == 0.0);
    if (unknown) {
        if (clockTowMs >= RINEX_NAV_UNKNOWN_TRANSMISSION_OFFSET_MS) {
            time.tow = clockTowMs - RINEX_NAV_UNKNOWN_TRANSMISSION_OFFSET_MS;
            time.wnc = clockWeek;
        } else {
            time.tow = clockTowMs + RINEX_NAV_MS_PER_WEEK - RINEX_NAV_UNKNOWN_TRANSMISSION_OFFSET_MS;
            time.wnc = static_cast<std::uint16_t>(clockWeek - 1);
        }
        return time;
    }
    double t = transmissionTime + shiftSeconds;
    int weekShift = 0;
    if (t < 0.0) {
        t += RINEX_NAV_SECONDS_PER_WEEK;
        weekShift = -1;
    }
    double ms = std::floor(t * 1000.0 + 0.5);
    if (ms >= RINEX_NAV_MS_PER_WEEK) {
        ms -= RINEX_NAV_MS_PER_WEEK;
        ++weekShift;
    }
    if (ms < 0.0) ms = 0.0;
    time.tow = static_cast<std::uint32_t>(ms);
    time.wnc = static_cast<std::uint16_t>(clockWeek + weekShift);
    return time;
}

std::uint8_t RinexNav_uraIndex(double accuracyMetres) {
    for (std::uint8_t i = 0; i < std::size(kUraLimits); ++i)
        if (accuracyMetres <= kUraLimits[i]) return i;
    return 15;
}

void RinexNav_stampBlock(std::uint8_t* block, std::uint32_t tow, std::uint16_t wnc, std::uint8_t qbnSvid) {
    Le_putU32(RinexNav_field(block, QbnNavLayout::kTow), tow);
    Le_putU16(RinexNav_field(block, QbnNavLayout::kWnc), wnc);
    block[QbnNavLayout::kHeaderSize + QbnNavLayout::kSvid] = qbnSvid;
}

void RinexNav_noteGlonassChannel(RinexDecodeContext* context, std::int32_t slot, std::int32_t channel) {
    if (context->frequencyFileLoaded) return;
    const std::int64_t code = static_cast<std::int64_t>(channel) + RINEX_NAV_GLONASS_CODE_OFFSET;
    if (slot < 1 || slot > RINEX_GLONASS_SLOTS || code < 1 || code > GLONASS_CHANNEL_INDEX_MAX) return;
    context->glonassChannel[slot - 1] = channel;
}
