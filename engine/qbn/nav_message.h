// Decoded navigation and correction messages as they travel through the
// engine: one fixed-size record, Kel::Nav::Message {id, payload}, whose top
// byte of id is the message class, and the typed views that check the class
// and hand out the payload as the payload type of that class.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Kel::Nav {

enum MessageClass : std::uint8_t {
    MESSAGE_CLASS_GPS = 1,
    MESSAGE_CLASS_SBAS = 2,
    MESSAGE_CLASS_GALILEO = 4,
    MESSAGE_CLASS_GLONASS = 5,
    MESSAGE_CLASS_BEIDOU = 6,
    MESSAGE_CLASS_QZSS = 7,
    MESSAGE_CLASS_CMR = 8,
    MESSAGE_CLASS_RTCM2 = 9,
    MESSAGE_CLASS_RTCMV = 10,
    MESSAGE_CLASS_RTCM3 = 11,
    MESSAGE_CLASS_IMU = 12,
};

inline constexpr std::uint32_t kMessagePayloadSize = 5188;

// Builds a whole identifier from class and kind (kind counted from 1).
constexpr std::uint32_t Message_makeId(std::uint8_t messageClass, std::uint32_t kind) {
    return (static_cast<std::uint32_t>(messageClass) << 24) | (kind & 0xFFFFFFu);
}

// One decoded message, always handled whole; the payload layout is fixed by id.
struct Message {
    std::uint32_t id;
    std::uint8_t payload[kMessagePayloadSize];
};
static_assert(sizeof(Message) == 5192, "Kel::Nav::Message is 5,192 bytes");
static_assert(offsetof(Message, payload) == 4, "payload follows id");

// Payload type of each class. Every class carries bytes until the decoder
// that owns a class's payload record binds it here.
template <unsigned N>
struct MessagePayload {
    using type = std::uint8_t;
};

// Raises the engine assertion "wrong message type" (module DataInterfaceNav,
// submodule Message, function "Kel::Nav::MessageView<N>::MessageView") when
// the class byte of message is not expectedClass.
void Message_checkClass(const Message& message, unsigned expectedClass);

// View of a message of class N; points into the message and owns nothing.
template <unsigned N>
class MessageView {
public:
    using Payload = typename MessagePayload<N>::type;

    explicit MessageView(const Message& message)
        : id(message.id),
          messageClass(static_cast<std::uint8_t>(message.id >> 24)),
          payload(reinterpret_cast<const Payload*>(message.payload)),
          maxPayloadSize(kMessagePayloadSize) {
        if (messageClass != N) Message_checkClass(message, N);
    }

    std::uint32_t id;
    std::uint8_t messageClass;
    const Payload* payload;
    std::uint32_t maxPayloadSize;
};

using GpsMessageView = MessageView<MESSAGE_CLASS_GPS>;
using SbasMessageView = MessageView<MESSAGE_CLASS_SBAS>;
using GalileoMessageView = MessageView<MESSAGE_CLASS_GALILEO>;
using GlonassMessageView = MessageView<MESSAGE_CLASS_GLONASS>;
using BeiDouMessageView = MessageView<MESSAGE_CLASS_BEIDOU>;
using QzssMessageView = MessageView<MESSAGE_CLASS_QZSS>;
using CmrMessageView = MessageView<MESSAGE_CLASS_CMR>;
using Rtcm2MessageView = MessageView<MESSAGE_CLASS_RTCM2>;
using RtcmvMessageView = MessageView<MESSAGE_CLASS_RTCMV>;
using Rtcm3MessageView = MessageView<MESSAGE_CLASS_RTCM3>;
using ImuMessageView = MessageView<MESSAGE_CLASS_IMU>;

}  // namespace Kel::Nav
