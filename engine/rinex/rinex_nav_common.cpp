// Shared steps of the RINEX navigation decoders.
#include "engine/rinex/rinex_nav_common.h"

#include <cmath>
#include <cstring>

#include "engine/runtime/byte_order.h"

namespace {

// URA limits of IS-GPS-200 20.3.3.3.1.3, metres.
const double kUraLimits[] = {2.4,  3.4,   4.85,  6.85,  9.65,   13.65,  24.0,  48.0,
                             96.0, 192.0, 384.0, 768.0, 1536.0, 3072.0, 6144.0};

}  // namespace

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
