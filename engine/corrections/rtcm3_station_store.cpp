// RTCM 3 station, receiver and network store (RTCM 10403.3: 1005/1006
// DF021-DF028, DF364; 1007/1008/1033 DF029-DF033, DF227-DF232; 1230
// DF421-DF426; 1014 DF059-DF064; 1015-1017 and 1037-1039 DF065-DF071,
// DF233; 1030/1031 DF218-DF223).
#include "engine/corrections/rtcm3_station_store.h"

#include <cstddef>
#include <cstring>

#include "engine/corrections/corrections_seams.h"
#include "engine/corrections/diffcorr_store.h"
#include "engine/corrections/rtcm3_observation_store.h"
#include "engine/corrections/rtcm3_store_common.h"
#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/trace.h"

static dbg_module_t s_dbg = {"navdatadecoder", "rtcm3store", -1};

namespace {

constexpr double kArpUnitM = 0.0001;                   // DF025-DF027
constexpr double kAntennaHeightUnitM = 0.0001;         // DF028
constexpr double kAuxPositionUnitDeg = 0.000025;       // DF062, DF063
constexpr double kAuxHeightUnitM = 0.001;              // DF064
constexpr double kCorrectionDifferenceUnitM = 0.0005;  // DF069, DF070
constexpr double kNetworkEpochUnitMs = 100.0;          // DF065, DF233
constexpr double kBias1230UnitM = 0.02;                // DF423-DF426
constexpr std::int16_t kBias1230Invalid = -32768;
// Bits of GLONASS_FDMA_SIGNALS_MASK (DF422).
constexpr std::uint8_t kMaskL1CA = 0x8;
constexpr std::uint8_t kMaskL1P = 0x4;
constexpr std::uint8_t kMaskL2CA = 0x2;
constexpr std::uint8_t kMaskL2P = 0x1;
constexpr std::uint8_t kMaskAll = 0xF;
constexpr int kNetworkSatelliteIdMax = 32;
constexpr std::uint8_t kAuxIodNone = 255;
// Firmware revision from which a development build counts as recent.
constexpr long kRecentFirmwareRevision = 32943;

bool enabled(const DiffCorrContext* context, std::uint32_t kind) {
    return RTCM3_isEnabled(&context->settings.rtcm3State, kind);
}

// A character array of the decoded record as a terminated text.
struct Text {
    char c[kBaseTextSize + 1];
};
Text textOf(const char* field) {
    Text t{};
    std::memcpy(t.c, field, kBaseTextSize);
    t.c[kBaseTextSize] = '\0';
    return t;
}

void copyText(char* to, const char* from) {
    std::memset(to, 0, kBaseTextSize);
    std::strncpy(to, from, kBaseTextSize - 1);
}

// The leading decimal digits of text from pos (0 when none); pos beyond
// length reads nothing.
long numberAt(const char* text, std::size_t length, std::size_t pos, std::size_t end) {
    long n = 0;
    for (std::size_t i = pos; i < end && i < length && text[i] >= '0' && text[i] <= '9'; ++i)
        n = n * 10 + (text[i] - '0');
    return n;
}

void storeArp(DiffCorrContext* context, const std::uint8_t* payload, const DiffCorrStoreArgs& args,
              bool withHeight) {
    RTCM3_MT1006 m{};
    std::memcpy(&m, payload, withHeight ? sizeof(RTCM3_MT1006) : sizeof(RTCM3_MT1005));
    const Xyz position(m.ECEF_X * kArpUnitM, m.ECEF_Y * kArpUnitM, m.ECEF_Z * kArpUnitM);
    BaseStation* base = rtcm3Station(context, m.REFERENCE_STATION_ID, args, &position);
    if (base == nullptr) return;
    BaseReferenceBlock block = base->reference;
    block.l1.point = position;
    block.l2.point = position;
    setBasePosition(base, &block, kBasePositionRtcm3);
    RTCM3StoreQuarterCycleIndicator(base, payload);
    base->arp = position;
    base->positionTime = base->assembly.time;
    base->positionSource = kBasePositionRtcm3;
    base->positionValid = 1;
    base->nonPhysicalStation = m.REFERENCE_STATION_INDICATOR & 1u;
    if (withHeight) {
        base->antennaHeight = m.HEIGHT * kAntennaHeightUnitM;
        base->locationAntennaHeight = base->antennaHeight;
    }
}

// 1007, 1008 and 1033 share the station and antenna fields up to the serial.
BaseStation* storeAntenna(DiffCorrContext* context, const std::uint8_t* payload,
                          const DiffCorrStoreArgs& args, bool withSerial) {
    RTCM3_MT1033 m{};
    std::memcpy(&m, payload, withSerial ? sizeof(RTCM3_MT1008) : sizeof(RTCM3_MT1007));
    BaseStation* base = rtcm3Station(context, m.REFERENCE_STATION_ID, args, nullptr);
    if (base == nullptr) return nullptr;
    const Text descriptor = textOf(m.ANTENNA_DESCRIPTOR);
    const Text serial = withSerial ? textOf(m.ANTENNA_SERIAL_NUMBER) : Text{};
    setBaseAntenna(base, descriptor.c, m.ANTENNA_SETUP_ID, serial.c);
    return base;
}

// The networkAux record of an auxiliary station, taken when new; null when
// all are in use.
NetworkAuxStation* networkAux(BaseStation* base, std::uint16_t auxId) {
    for (NetworkAuxStation& aux : base->networkAux)
        if (aux.auxStationId == static_cast<std::int16_t>(auxId)) return &aux;
    for (NetworkAuxStation& aux : base->networkAux) {
        if (aux.auxStationId != -1) continue;
        aux.auxStationId = static_cast<std::int16_t>(auxId);
        aux.count = 0;
        for (NetworkAuxSat& s : aux.sats) {
            s.geometricDiff = UNKNOWN_VALUE;
            s.ionosphericDiff = UNKNOWN_VALUE;
            s.iod = kAuxIodNone;
        }
        return &aux;
    }
    KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "no free auxiliary station record for %u", auxId);
    return nullptr;
}

// The entry of a satellite in an auxiliary record (the last one when
// several match), a new one while fewer than 56 are held, else null.
NetworkAuxSat* networkAuxSat(NetworkAuxStation* aux, std::uint8_t svid) {
    const int count = aux->count > kBaseNetworkAuxSats ? kBaseNetworkAuxSats : aux->count;
    NetworkAuxSat* found = nullptr;
    for (int i = 0; i < count; ++i)
        if (aux->sats[i].svid == svid) found = &aux->sats[i];
    if (found != nullptr) return found;
    if (count >= kBaseNetworkAuxSats) {
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "auxiliary station %d full, satellite %u skipped",
                  aux->auxStationId, svid);
        return nullptr;
    }
    aux->count = static_cast<std::uint8_t>(count + 1);
    aux->sats[count].svid = svid;
    return &aux->sats[count];
}

enum class CorrectionKind { Ionospheric, Geometric, Combined };

// 1015-1017 (glonass false) and 1037-1039.
void storeNetworkCorrections(DiffCorrContext* context, const std::uint8_t* payload,
                             const DiffCorrStoreArgs& args, bool glonass) {
    RTCM3_CombinedCorrectionMessage header{};
    std::memcpy(&header, payload, offsetof(RTCM3_CombinedCorrectionMessage, CORRECTIONS));
    const std::uint16_t number = header.MESSAGE_NUMBER;
    const std::uint16_t first = glonass ? 1037 : 1015;
    if (number < first || number > first + 2) {
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "message %u is no network correction of this store", number);
        return;
    }
    const unsigned offset = number - first;
    const std::uint32_t kind = (glonass ? RTCM3_MESSAGE_TYPE_1037 : RTCM3_MESSAGE_TYPE_1015) + offset;
    if (!enabled(context, kind)) return;
    const auto what = static_cast<CorrectionKind>(offset);
    BaseStation* base = rtcm3Station(context, header.MASTER_ID, args, nullptr);
    if (base == nullptr) return;
    NetworkAuxStation* aux = networkAux(base, header.AUXILIARY_ID);
    if (aux == nullptr) return;
    const std::uint64_t roverTime = rtcm3RoverTime(args);
    const double fieldMs = header.EPOCH_TIME * kNetworkEpochUnitMs;
    double t = 0.0;
    if (glonass) {
        if (!RTCM3_glonassEpochTime(roverTime, fieldMs, args.leapSeconds, &t)) return;
    } else {
        t = RTCM3_weekEpochTime(roverTime, fieldMs, 0.0);
    }
    aux->time = t;
    const unsigned n = header.NR_OF_SATS < kRtcm3NetworkCorrectionCapacity ? header.NR_OF_SATS
                                                                           : kRtcm3NetworkCorrectionCapacity;
    for (unsigned i = 0; i < n; ++i) {
        std::uint8_t id = 0;
        std::uint8_t ambiguity = 0;
        std::uint8_t nonSync = 0;
        std::int32_t geometric = 0;
        std::int32_t ionospheric = 0;
        std::uint8_t iode = 0;
        if (what == CorrectionKind::Ionospheric) {
            RTCM3_IonosphericCorrectionDifference e;
            std::memcpy(&e,
                        payload + offsetof(RTCM3_IonosphericCorrectionMessage, CORRECTIONS) +
                            i * sizeof(RTCM3_IonosphericCorrectionDifference),
                        sizeof e);
            id = e.SATELLITE_ID, ambiguity = e.AMBIGUITY_STATUS_FLAG, nonSync = e.NON_SYNC_COUNT;
            ionospheric = e.IONOSPHERIC_CORRECTION_DIFFERENCE;
        } else if (what == CorrectionKind::Geometric) {
            RTCM3_GeometricCorrectionDifference e;
            std::memcpy(&e,
                        payload + offsetof(RTCM3_GeometricCorrectionMessage, CORRECTIONS) +
                            i * sizeof(RTCM3_GeometricCorrectionDifference),
                        sizeof e);
            id = e.SATELLITE_ID, ambiguity = e.AMBIGUITY_STATUS_FLAG, nonSync = e.NON_SYNC_COUNT;
            geometric = e.GEOMETRIC_CORRECTION_DIFFERENCE, iode = e.IODE;
        } else {
            RTCM3_CombinedCorrectionDifference e;
            std::memcpy(&e,
                        payload + offsetof(RTCM3_CombinedCorrectionMessage, CORRECTIONS) +
                            i * sizeof(RTCM3_CombinedCorrectionDifference),
                        sizeof e);
            id = e.SATELLITE_ID, ambiguity = e.AMBIGUITY_STATUS_FLAG, nonSync = e.NON_SYNC_COUNT;
            geometric = e.GEOMETRIC_CORRECTION_DIFFERENCE, iode = e.IODE;
            ionospheric = e.IONOSPHERIC_CORRECTION_DIFFERENCE;
        }
        if (id < 1 || id > kNetworkSatelliteIdMax) continue;
        const auto svid = static_cast<std::uint8_t>(glonass ? id + kRtcm3GlonassSvidOffset : id);
        NetworkAuxSat* sat = networkAuxSat(aux, svid);
        if (sat == nullptr) continue;
        sat->ambiguityStatus = ambiguity;
        sat->nonSyncCount = nonSync;
        if (what != CorrectionKind::Geometric)
            sat->ionosphericDiff = ionospheric * kCorrectionDifferenceUnitM;
        if (what != CorrectionKind::Ionospheric) {
            sat->geometricDiff = geometric * kCorrectionDifferenceUnitM;
            sat->iod = iode;
        }
    }
}

}  // namespace

std::int32_t RTCM3_firmwareClass(const char* firmware) {
    const std::size_t n = firmware != nullptr ? strnlen(firmware, kBaseTextSize) : 0;
    const char* s = firmware;
    long a = -1;
    long b = -1;
    long c = -1;
    if (n >= 2 && s[1] == '.') {
        a = numberAt(s, n, 0, n);
        b = numberAt(s, n, 2, n);
    }
    if (n >= 4 && s[3] == '.') c = numberAt(s, n, 4, n);
    if (a > 2 || (a == 2 && b > 3) || (a == 2 && b == 3 && c >= 3)) return kRtcm3RecentFirmwareClass;
    if (a != 0 || b != 0) return kRtcm3DefaultReceiverClass;
    long revision = -1;
    if (n >= 6 && s[n - 6] == 'r')
        revision = numberAt(s, n, n - 5, n);
    else if (n >= 7 && s[n - 7] == 'r')
        revision = numberAt(s, n, n - 6, n);
    return revision >= kRecentFirmwareRevision ? kRtcm3RecentFirmwareClass : kRtcm3DefaultReceiverClass;
}

void RTCM3_receiverClass(const char* receiver, const char* antenna, const char* firmware,
                         std::int32_t* receiverClass, std::int32_t* quarterCycle) {
    *receiverClass = kRtcm3DefaultReceiverClass;
    *quarterCycle = 0;
    for (int i = 0; i < kRtcm3ReceiverClassRuleCount; ++i) {
        const Rtcm3ReceiverClassRule& r = kRtcm3ReceiverClassRules[i];
        const char* text = r.antenna ? antenna : receiver;
        if (text == nullptr || std::strncmp(text, r.text, r.length) != 0) continue;
        *receiverClass = r.receiverClass != 0 ? r.receiverClass : RTCM3_firmwareClass(firmware);
        *quarterCycle = r.quarterCycle;
        return;
    }
}

void RTCM3StoreQuarterCycleIndicator(BaseStation* base, const std::uint8_t* payload) {
    if (base == nullptr || payload == nullptr) return;
    kelcg_header header;
    std::memcpy(&header, payload, sizeof header);
    if (header.kind == RTCM3_MESSAGE_TYPE_1005 || header.kind == RTCM3_MESSAGE_TYPE_1006) {
        RTCM3_MT1005 m;
        std::memcpy(&m, payload, sizeof m);
        switch (m.QUARTER_CYCLE_INDICATOR) {
            case 0:
                break;
            case 1:
                base->quarterCycle = 2;
                break;
            case 2:
                base->quarterCycle = 1;
                break;
            case 3:
                KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "Quarter Cycle Indicator: Reserved value used");
                break;
            default:
                KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "Invalid 2-bit value: %d", m.QUARTER_CYCLE_INDICATOR);
                break;
        }
        return;
    }
    if (header.kind != RTCM3_MESSAGE_TYPE_1033) return;
    RTCM3_MT1033 m;
    std::memcpy(&m, payload, sizeof m);
    const Text receiver = textOf(m.RECEIVER_DESCRIPTOR);
    const Text firmware = textOf(m.RECEIVER_FIRMWARE_VERSION);
    const Text antenna = textOf(m.ANTENNA_DESCRIPTOR);
    copyText(base->receiverType, receiver.c);
    copyText(base->receiverFirmware, firmware.c);
    std::int32_t receiverClass = kRtcm3DefaultReceiverClass;
    std::int32_t quarterCycle = 0;
    RTCM3_receiverClass(receiver.c, antenna.c, firmware.c, &receiverClass, &quarterCycle);
    if (quarterCycle != 0 && base->quarterCycle == 0) base->quarterCycle = quarterCycle;
    if (base->receiverTypeCode != kRtcm3ReceiverClassBiasesApplied) base->receiverTypeCode = receiverClass;
}

std::int32_t RTCM3StoreMT1005(DiffCorrContext* context, const std::uint8_t* payload,
                              const DiffCorrStoreArgs& args) {
    if (context == nullptr || payload == nullptr || !enabled(context, RTCM3_MESSAGE_TYPE_1005)) return 0;
    storeArp(context, payload, args, false);
    return 0;
}

std::int32_t RTCM3StoreMT1006(DiffCorrContext* context, const std::uint8_t* payload,
                              const DiffCorrStoreArgs& args) {
    if (context == nullptr || payload == nullptr || !enabled(context, RTCM3_MESSAGE_TYPE_1006)) return 0;
    storeArp(context, payload, args, true);
    return 0;
}

std::int32_t RTCM3StoreMT1007(DiffCorrContext* context, const std::uint8_t* payload,
                              const DiffCorrStoreArgs& args) {
    if (context == nullptr || payload == nullptr || !enabled(context, RTCM3_MESSAGE_TYPE_1007)) return 0;
    storeAntenna(context, payload, args, false);
    return 0;
}

std::int32_t RTCM3StoreMT1008(DiffCorrContext* context, const std::uint8_t* payload,
                              const DiffCorrStoreArgs& args) {
    if (context == nullptr || payload == nullptr || !enabled(context, RTCM3_MESSAGE_TYPE_1008)) return 0;
    storeAntenna(context, payload, args, true);
    return 0;
}

std::int32_t RTCM3StoreMT1033(DiffCorrContext* context, const std::uint8_t* payload,
                              const DiffCorrStoreArgs& args) {
    if (context == nullptr || payload == nullptr || !enabled(context, RTCM3_MESSAGE_TYPE_1033)) return 0;
    RTCM3StoreQuarterCycleIndicator(storeAntenna(context, payload, args, true), payload);
    return 0;
}

std::int32_t RTCM3StoreMT1230(DiffCorrContext* context, const std::uint8_t* payload,
                              const DiffCorrStoreArgs& args) {
    if (context == nullptr || payload == nullptr) return 0;
    RTCM3_MT1230 m;
    std::memcpy(&m, payload, sizeof m);
    BaseStation* base = rtcm3Station(context, m.REFERENCE_STATION_ID, args, nullptr);
    if (base == nullptr) return 0;
    const std::uint8_t mask = m.GLONASS_FDMA_SIGNALS_MASK;
    // A bias whose mask bit is clear is not on the wire.
    const std::int16_t l1ca = (mask & kMaskL1CA) != 0 ? m.GLONASS_L1_C_A_CODE_PHASE_BIAS : kBias1230Invalid;
    const std::int16_t l1p = (mask & kMaskL1P) != 0 ? m.GLONASS_L1_P_CODE_PHASE_BIAS : kBias1230Invalid;
    const std::int16_t l2ca = (mask & kMaskL2CA) != 0 ? m.GLONASS_L2_C_A_CODE_PHASE_BIAS : kBias1230Invalid;
    const std::int16_t l2p = (mask & kMaskL2P) != 0 ? m.GLONASS_L2_P_CODE_PHASE_BIAS : kBias1230Invalid;
    base->biases1230Apply = 0;
    if (!enabled(context, RTCM3_MESSAGE_TYPE_1230)) return 0;
    if (m.GLONASS_CODE_PHASE_BIAS_INDICATOR == 1) {
        base->biases1230Apply = 1;
        base->biases1230Mask = kMaskAll;
        for (float& b : base->glonassBias1230) b = 0.0f;
    } else if ((mask & kMaskL1P) != 0 && (mask & kMaskL2P) != 0 && l1ca != kBias1230Invalid &&
               l2ca != kBias1230Invalid) {
        auto metres = [](std::int16_t v) { return static_cast<float>(v * kBias1230UnitM); };
        base->biases1230Apply = 1;
        base->biases1230Mask = mask;
        base->glonassBias1230[0] = metres(l1ca);
        base->glonassBias1230[1] = metres(l1p != kBias1230Invalid ? l1p : l1ca);
        base->glonassBias1230[2] = metres(l2ca);
        base->glonassBias1230[3] = metres(l2p != kBias1230Invalid ? l2p : l1ca);
    }
    return 0;
}

std::int32_t RTCM3StoreMT1014(DiffCorrContext* context, const std::uint8_t* payload,
                              const DiffCorrStoreArgs& args) {
    if (context == nullptr || payload == nullptr || !enabled(context, RTCM3_MESSAGE_TYPE_1014)) return 0;
    RTCM3_NetworkAuxStationMessage m;
    std::memcpy(&m, payload, sizeof m);
    BaseStation* base = rtcm3Station(context, m.MASTER_ID, args, nullptr);
    if (base == nullptr) return 0;
    NetworkAuxStation* aux = networkAux(base, m.AUXILIARY_ID);
    if (aux == nullptr) return 0;
    aux->latitudeDiff = m.DELTA_LATITUDE * kAuxPositionUnitDeg;
    aux->longitudeDiff = m.DELTA_LONGITUDE * kAuxPositionUnitDeg;
    aux->heightDiff = m.DELTA_HEIGHT * kAuxHeightUnitM;
    return 0;
}

std::int32_t RTCM3StoreNetworkCorr(DiffCorrContext* context, const std::uint8_t* payload,
                                   const DiffCorrStoreArgs& args) {
    if (context != nullptr && payload != nullptr) storeNetworkCorrections(context, payload, args, false);
    return 0;
}

std::int32_t RTCM3StoreNetworkCorrGLO(DiffCorrContext* context, const std::uint8_t* payload,
                                      const DiffCorrStoreArgs& args) {
    if (context != nullptr && payload != nullptr) storeNetworkCorrections(context, payload, args, true);
    return 0;
}

std::int32_t RTCM3StoreNetworkResiduals(DiffCorrContext* context, const std::uint8_t* payload,
                                        const DiffCorrStoreArgs& args) {
    if (context == nullptr || payload == nullptr) return 0;
    RTCM3_NetworkResidualMessage m;
    std::memcpy(&m, payload, offsetof(RTCM3_NetworkResidualMessage, RESIDUALS));
    const std::uint32_t kind = m.MESSAGE_NUMBER == 1031 ? RTCM3_MESSAGE_TYPE_1031 : RTCM3_MESSAGE_TYPE_1030;
    if (!enabled(context, kind)) return 0;
    rtcm3Station(context, m.REFERENCE_STATION_ID, args, nullptr);
    return 0;
}

std::int32_t RTCM3StoreMT1029(DiffCorrContext*, const std::uint8_t*, const DiffCorrStoreArgs&) { return 0; }
