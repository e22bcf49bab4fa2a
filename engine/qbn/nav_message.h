// Decoded navigation and correction messages as they travel through the
// engine: one fixed-size record, Kel::Nav::Message {id, payload}, whose top
// byte of id is the message class, and the typed views that check the class
// and hand out the payload as the payload type of that class.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/qbn/glo_nav_payloads.h"
#include "engine/qbn/sbas_nav_payloads.h"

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
// Class and kind of an identifier.
constexpr std::uint8_t Message_getClass(std::uint32_t id) { return static_cast<std::uint8_t>(id >> 24); }
constexpr std::uint32_t Message_getKind(std::uint32_t id) { return id & 0xFFFFFFu; }

// Identifiers of the messages the engine produces and files, by class; the
// payload of each is described where its record is defined.
namespace MessageId {
inline constexpr std::uint32_t kGpsLnavEphemeris = Message_makeId(MESSAGE_CLASS_GPS, 1);
inline constexpr std::uint32_t kGpsCnavEphemeris = Message_makeId(MESSAGE_CLASS_GPS, 2);
inline constexpr std::uint32_t kGpsAlmanac = Message_makeId(MESSAGE_CLASS_GPS, 3);
inline constexpr std::uint32_t kGpsIonosphere = Message_makeId(MESSAGE_CLASS_GPS, 4);
inline constexpr std::uint32_t kGpsUtc = Message_makeId(MESSAGE_CLASS_GPS, 5);
// SBAS kinds with the RTCA DO-229 message types they carry.
inline constexpr std::uint32_t kSbasMt0 = Message_makeId(MESSAGE_CLASS_SBAS, 1);                   // MT 0
inline constexpr std::uint32_t kSbasPrnMask = Message_makeId(MESSAGE_CLASS_SBAS, 2);               // MT 1
inline constexpr std::uint32_t kSbasFastCorrections = Message_makeId(MESSAGE_CLASS_SBAS, 3);       // MT 2-5
inline constexpr std::uint32_t kSbasIntegrity = Message_makeId(MESSAGE_CLASS_SBAS, 4);             // MT 6
inline constexpr std::uint32_t kSbasFastCorrDegradation = Message_makeId(MESSAGE_CLASS_SBAS, 5);   // MT 7
inline constexpr std::uint32_t kSbasGeoNavigation = Message_makeId(MESSAGE_CLASS_SBAS, 6);         // MT 9
inline constexpr std::uint32_t kSbasDegradationFactors = Message_makeId(MESSAGE_CLASS_SBAS, 7);    // MT 10
inline constexpr std::uint32_t kSbasNetworkTime = Message_makeId(MESSAGE_CLASS_SBAS, 8);           // MT 12
inline constexpr std::uint32_t kSbasGeoAlmanac = Message_makeId(MESSAGE_CLASS_SBAS, 9);            // MT 17
inline constexpr std::uint32_t kSbasIgpMask = Message_makeId(MESSAGE_CLASS_SBAS, 10);              // MT 18
inline constexpr std::uint32_t kSbasMixedCorrections = Message_makeId(MESSAGE_CLASS_SBAS, 11);     // MT 24
inline constexpr std::uint32_t kSbasLongTermCorrections = Message_makeId(MESSAGE_CLASS_SBAS, 12);  // MT 25
inline constexpr std::uint32_t kSbasIonoDelays = Message_makeId(MESSAGE_CLASS_SBAS, 13);           // MT 26
inline constexpr std::uint32_t kSbasServiceMessage = Message_makeId(MESSAGE_CLASS_SBAS, 14);       // MT 27
inline constexpr std::uint32_t kSbasClockEphCovariance = Message_makeId(MESSAGE_CLASS_SBAS, 15);   // MT 28
inline constexpr std::uint32_t kGalDummyFlag = Message_makeId(MESSAGE_CLASS_GALILEO, 1);
inline constexpr std::uint32_t kGalEphemeris = Message_makeId(MESSAGE_CLASS_GALILEO, 2);
inline constexpr std::uint32_t kGalAlmanac = Message_makeId(MESSAGE_CLASS_GALILEO, 3);
inline constexpr std::uint32_t kGalIonosphere = Message_makeId(MESSAGE_CLASS_GALILEO, 4);
inline constexpr std::uint32_t kGalUtc = Message_makeId(MESSAGE_CLASS_GALILEO, 5);
inline constexpr std::uint32_t kGalGstGps = Message_makeId(MESSAGE_CLASS_GALILEO, 6);
inline constexpr std::uint32_t kGalSarReturnLink = Message_makeId(MESSAGE_CLASS_GALILEO, 7);
inline constexpr std::uint32_t kGloIntegerSecondOffset = Message_makeId(MESSAGE_CLASS_GLONASS, 1);
inline constexpr std::uint32_t kGloEphemeris = Message_makeId(MESSAGE_CLASS_GLONASS, 2);
inline constexpr std::uint32_t kGloAlmanac = Message_makeId(MESSAGE_CLASS_GLONASS, 3);
inline constexpr std::uint32_t kGloTime = Message_makeId(MESSAGE_CLASS_GLONASS, 4);
inline constexpr std::uint32_t kGloTkReport = Message_makeId(MESSAGE_CLASS_GLONASS, 5);
inline constexpr std::uint32_t kBdsEphemeris = Message_makeId(MESSAGE_CLASS_BEIDOU, 1);
inline constexpr std::uint32_t kBdsAlmanac = Message_makeId(MESSAGE_CLASS_BEIDOU, 2);
inline constexpr std::uint32_t kBdsIonosphere = Message_makeId(MESSAGE_CLASS_BEIDOU, 3);
inline constexpr std::uint32_t kBdsUtc = Message_makeId(MESSAGE_CLASS_BEIDOU, 4);
inline constexpr std::uint32_t kQzsEphemeris = Message_makeId(MESSAGE_CLASS_QZSS, 1);
inline constexpr std::uint32_t kQzsAlmanac = Message_makeId(MESSAGE_CLASS_QZSS, 2);
// RTCM 3 kinds count the types in the order of the RTCM 3 parser's list.
inline constexpr std::uint32_t kRtcm3Mt1013 = Message_makeId(MESSAGE_CLASS_RTCM3, 13);
inline constexpr std::uint32_t kRtcm3VireoMeasurements =
    Message_makeId(MESSAGE_CLASS_RTCM3, 89);  // 4089 sub-type 1
inline constexpr std::uint32_t kRtcm3VireoCovariance =
    Message_makeId(MESSAGE_CLASS_RTCM3, 90);  // 4089 sub-type 2
inline constexpr std::uint32_t kImuMeasurements = Message_makeId(MESSAGE_CLASS_IMU, 1);
inline constexpr std::uint32_t kImuStatus = Message_makeId(MESSAGE_CLASS_IMU, 2);
inline constexpr std::uint32_t kImuSingleMeasurement = Message_makeId(MESSAGE_CLASS_IMU, 4);
}  // namespace MessageId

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
template <>
struct MessagePayload<MESSAGE_CLASS_SBAS> {
    using type = SatNavSBASPayload;
};
template <>
struct MessagePayload<MESSAGE_CLASS_GLONASS> {
    using type = SatNavGLOPayload;
};

}  // namespace Kel::Nav

// Record of the RTCM 3 codec (engine/corrections/rtcm3_codec.h).
union RTCM3_Record;
// Records of the CMR parser's messages (engine/corrections/cmr_parser.h).
union CMR_MessagePayload;
// Records of the RTCM 2 parser's messages (engine/corrections/rtcm2_parser.h).
union RTCM2_MessagePayload;

namespace Kel::Nav {

// RTCM 3: the decoded record. The payload lies 4 bytes into the message,
// below the record's 8-byte alignment: copy the record out before reading
// its members.
template <>
struct MessagePayload<MESSAGE_CLASS_RTCM3> {
    using type = ::RTCM3_Record;
};

// CMR: the CMR record or, for a CMR+ set, its location record; copied out
// before reading, as for RTCM 3.
template <>
struct MessagePayload<MESSAGE_CLASS_CMR> {
    using type = ::CMR_MessagePayload;
};

// RTCM 2 and its variant: the RTCM 2 or FKP record; copied out before
// reading, as for RTCM 3.
template <>
struct MessagePayload<MESSAGE_CLASS_RTCM2> {
    using type = ::RTCM2_MessagePayload;
};
template <>
struct MessagePayload<MESSAGE_CLASS_RTCMV> {
    using type = ::RTCM2_MessagePayload;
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
          messageClass(Message_getClass(message.id)),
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
