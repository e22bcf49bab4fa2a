// Raw-frame router: hands each raw navigation frame that passed its parity
// or CRC check, and whose signal is enabled in the `nuNavData` setting, to
// the frame decoder of its constellation. Frame decoders that are not built
// yet take the frame and produce nothing.
#include <cstring>

#include "engine/navdecode/bds_decoder.h"
#include "engine/navdecode/gal_decoder.h"
#include "engine/navdecode/glo_decoder.h"
#include "engine/navdecode/gps_nav_decoder.h"
#include "engine/navdecode/nav_store.h"
#include "engine/navdecode/qzs_decoder.h"
#include "engine/navdecode/sbas_decoder.h"
#include "engine/qbn/nav_message.h"
#include "engine/runtime/signals.h"
#include "engine/settings/settings_values.h"

namespace {

// Bit of the 48-bit `nuNavData` mask for SignalType 0-33 (-1 = none).
constexpr std::int8_t kNavDataBitOfSignal[34] = {
    0,  1,  2,  3,  4,  5,  40, 41, 8,  9,  10, 11, 12, 35, 36, 56, 16,
    17, 18, 19, 20, 21, 22, -1, 24, 25, 42, 43, 32, 33, 34, -1, 44, 45,
};
constexpr int kNavDataMaskBits = 48;

// Galileo E31 and E32 carried test signals before week 1703.
constexpr SvidRange kGalileoTestSatellites{kSvidGalileo.first + 30, kSvidGalileo.first + 31};
constexpr std::uint16_t kGalileoTestSatelliteLastWeek = 1702;

bool navDataEnabled(unsigned signalType) {
    const int bit = SatNav_SignalTypeToNavDataBit(signalType);
    if (bit < 0) return false;
    return (nuNavData[bit / 8] & (0x80u >> (bit % 8))) != 0;
}

}  // namespace

int SatNav_SignalTypeToNavDataBit(unsigned signalType) {
    if (signalType >= sizeof kNavDataBitOfSignal) return -1;
    const int bit = kNavDataBitOfSignal[signalType];
    return bit < kNavDataMaskBits ? bit : -1;
}

bool SatNav_RouteRawFrame(SatNavDecoderStates* states, SatNavRawFrame* frame, Kel::Nav::Message* message,
                          std::int32_t* count, std::uint32_t* pending) {
    (void)states;
    (void)pending;
    std::int32_t produced = 0;
    if (count == nullptr) count = &produced;
    *count = 0;
    if (frame == nullptr || message == nullptr) return false;
    if (frame->crcPassed != 1) return false;
    if (!navDataEnabled(frame->signalType)) return false;
    switch (frame->frameKind) {
        case 9:
            return SatNav_SBASDecode(frame, message, count);
        case 0:
        case 1:
        case 3:
        case 4:
            if (kGalileoTestSatellites.contains(frame->SVID) && frame->WNc <= kGalileoTestSatelliteLastWeek) {
                *count = 0;
                return false;
            }
            if (states == nullptr || states->gal == nullptr || pending == nullptr) return false;
            return SatNav_GALDecode(states->gal, frame, message, count, pending);
        case 11:
            if (states == nullptr || states->glo == nullptr || pending == nullptr) return false;
            return SatNav_GLODecode(states->glo, frame, message, count, pending);
        case 5:
        case 6:
        case 7:
            return SatNav_GPSDecode(states != nullptr ? states->gps : nullptr, frame, message, count,
                                    pending);
        case 14:
            if (states == nullptr || states->bds == nullptr) return false;
            return SatNav_BDSDecode(states->bds, frame, message, count);
        case 17:
        case 18:
        case 19:
            return SatNav_QZSDecode(states != nullptr ? states->qzs : nullptr, frame, message, count,
                                    pending);
        default:
            *count = 0;
            return false;
    }
}
