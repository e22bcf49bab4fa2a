// CMR codec: the frame-type tests of CMR_decode, the names of the codes and
// one decoder per record, on the codec engine and the tables of
// cmr_codec_table.cpp.
#include "engine/corrections/cmr_codec.h"

#include <cstddef>

namespace {

// Frames shorter than this are no frame; the message-type tests need the longer one.
constexpr std::int32_t kMinFrameBytes = 4;
constexpr std::int32_t kMinTypedFrameBytes = 6;
// Bit positions count from the start of the frame: 16 is byte 2, 32 is byte 4 and 40 is byte 5.
// Reading byte 5 is what makes the typed tests need 6 bytes.
constexpr std::uint32_t kTypeBit = 16;
constexpr std::uint32_t kStandardMessageTypeBit = 40;
constexpr std::uint32_t kWrappedMessageTypeBit = 32;

std::uint8_t* stateBytes(CMRState* state) { return state != nullptr ? state->enable : nullptr; }

// The table is built on the first call and shared by later ones.
const kelcg::NameTable& names() {
    static const kelcg::NameTable table(kCmrCodec);
    return table;
}

std::uint8_t readByteField(const std::uint8_t* data, std::uint16_t size, std::uint32_t bit,
                           std::uint8_t width) {
    // v starts at 0, so a read that stores nothing yields 0.
    std::uint8_t v = 0;
    kelcg_getUInt8(data, size, bit, width, &v);
    return v;
}

std::int32_t decodeKind(CMRState* state, std::uint32_t kind, const std::uint8_t* data, std::uint16_t size,
                        void* out) {
    // A disabled kind returns its own code before the record is decoded.
    if (!kelcg::isEnabled(stateBytes(state), kind)) return kCmrCodec.disabledCodes[kind];
    std::uint32_t offset = 0;
    return kelcg::decodeRecord(kCmrCodec, kind, stateBytes(state), data, size, &offset, nullptr, 0, out);
}

}  // namespace

// Picks the record kind from the frame itself, so the caller does not know it beforehand and out
// must have room for whichever record may result.
std::int32_t CMR_decode(CMRState* state, const std::uint8_t* data, std::int32_t size, void* out) {
    const auto length = static_cast<std::uint16_t>(size);
    // The type byte is stored at the TYPE offset of the scrolling record whatever the kind turns
    // out to be. Any frame of at least 4 bytes therefore changes out, even when no kind matches.
    auto* typeMember = static_cast<std::uint8_t*>(out) + offsetof(CMR_ScrollingStationInformation, TYPE);
    if (length < kMinFrameBytes) {
        // The TYPE byte was not read: the state receives 0.
        if (state != nullptr) state->lastUnmatchedType = 0;
        return CMR_ERR_INVALID_MESSAGE;
    }
    const std::uint8_t type = readByteField(data, length, kTypeBit, 8);
    *typeMember = type;
    // Tested before the 6-byte check because a page is recognised by its type byte alone. Other
    // types with 4 or 5 bytes end as unmatched.
    if (type == kCmrTypePage) return decodeKind(state, CMR_SCROLLING_STATION_INFORMATION, data, length, out);
    if (length >= kMinTypedFrameBytes) {
        // Both fields are read at once, but each is compared only under its own frame type.
        const std::uint8_t standard = readByteField(data, length, kStandardMessageTypeBit, 3);
        const std::uint8_t wrapped = readByteField(data, length, kWrappedMessageTypeBit, 8);
        if (type == kCmrTypeStandard && standard == kCmrMessageLocation)
            return decodeKind(state, CMR_LOCATION, data, length, out);
        if (type == kCmrTypeStandard && standard == kCmrMessageDescription)
            return decodeKind(state, CMR_DESCRIPTION, data, length, out);
        if (type == kCmrTypeWrapped && wrapped == 0) return decodeKind(state, CMR_CMRW0, data, length, out);
        if (type == kCmrTypeStandard &&
            (standard == kCmrMessageGpsObservables || standard == kCmrMessageGlonassObservables))
            return decodeKind(state, CMR_OBSERVABLES, data, length, out);
    }
    // Reached only when no kind matched. A recognised frame, even one of a disabled kind, leaves
    // lastUnmatchedType as it was.
    if (state != nullptr) state->lastUnmatchedType = type;
    return CMR_ERR_INVALID_MESSAGE;
}

const char* CMR_errorName(std::int32_t code) { return names().errorName(code); }

// Unlike decodeKind, these decoders take offset, father and size limit from the caller, so a
// record can be decoded from within a larger one. They make no enable test of their own but hand
// the state's bytes on.
#define CMR_DEFINE_DECODER(name, Record, kind)                                                              \
    std::int32_t name(CMRState* state, const std::uint8_t* data, std::uint16_t size, std::uint32_t* offset, \
                      void* father, std::uint32_t sizeLimit, Record* record) {                              \
        return kelcg::decodeRecord(kCmrCodec, (kind), stateBytes(state), data, size, offset, father,        \
                                   sizeLimit, record);                                                      \
    }
// CMR_decode has no branch for the L2 data and observables block kinds, so their decoders here are
// the direct way to them.
CMR_DEFINE_DECODER(CMR_decodeScrollingStationInformation, CMR_ScrollingStationInformation,
                   CMR_SCROLLING_STATION_INFORMATION)
CMR_DEFINE_DECODER(CMR_decodeL2Data, CMR_L2Data, CMR_L2_DATA)
CMR_DEFINE_DECODER(CMR_decodeLocation, CMR_Location, CMR_LOCATION)
CMR_DEFINE_DECODER(CMR_decodeDescription, CMR_Description, CMR_DESCRIPTION)
CMR_DEFINE_DECODER(CMR_decodeCmrw0, CMR_Cmrw0, CMR_CMRW0)
CMR_DEFINE_DECODER(CMR_decodeObservablesBlock, CMR_ObservablesBlock, CMR_OBSERVABLES_BLOCK)
CMR_DEFINE_DECODER(CMR_decodeObservables, CMR_Observables, CMR_OBSERVABLES)
#undef CMR_DEFINE_DECODER
