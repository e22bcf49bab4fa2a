// QZSS frame decoder: L1 C/A subframes (IS-QZSS-PNT, LNAV layouts of
// IS-GPS-200 20.3.3) go to the LNAV decoder with the QZSS state; the QZSS
// satellite that supplies almanac pages is chosen here.
#include "engine/navdecode/qzs_decoder.h"

#include "engine/navdecode/gps_nav_decoder.h"
#include "engine/runtime/gnss_time.h"
#include "engine/runtime/signals.h"

namespace {

constexpr std::uint32_t kSourceWindow = 30;  // s
// LNAV health of a QZSS satellite that may supply parameters.
constexpr std::uint8_t kHealthyBelow = 32;

}  // namespace

bool SatNav_QZSAcceptParamSource(QZSDecoderState* state, const SatNavRawFrame* frame) {
    if (state == nullptr || frame == nullptr || !kSvidQzss.contains(frame->SVID)) return false;
    if (frame->TOW == GnssTime::kTowNotAvailable || frame->WNc == GnssTime::kWeekNotAvailable ||
        frame->signalType != SIGNAL_QZSS_L1CA)
        return false;
    const std::uint32_t t = frame->WNc * GnssTime::kSecondsPerWeek + frame->TOW / 1000;
    const bool healthy = state->lnav[kSvidQzss.indexOf(frame->SVID)].health < kHealthyBelow;
    return SatNav_UpdateParamSource(&state->source, frame->SVID, t, kSourceWindow, healthy);
}

bool SatNav_QZSDecode(QZSDecoderState* state, const SatNavRawFrame* frame, Kel::Nav::Message* message,
                      std::int32_t* length, std::uint32_t* pending) {
    if (message == nullptr || length == nullptr || pending == nullptr) return false;
    message->id = 1;
    message->payload[0] = 0;
    *length = 0;
    if (state == nullptr || frame == nullptr || frame->frameKind != kFrameQZSL1CA) return false;
    if (*pending == 0) LNAV_decodeSubframe(nullptr, state, frame, pending);
    return LNAV_emitMessage(nullptr, state, frame, message, length, pending);
}
