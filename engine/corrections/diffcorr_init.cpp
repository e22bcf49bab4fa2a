// Reference-station store: start-up of the correction context and the copy
// of the correction settings, with the RTCM 3 enable bits.
#include "engine/corrections/diffcorr_init.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "engine/models/ext_sensor.h"
#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/trace.h"
#include "engine/settings/settings_values.h"

static dbg_module_t s_dbg = {"navdatadecoder", "diffcorrprocess", -1};

namespace {

constexpr std::int32_t kPppCorrectionTypeUnset = static_cast<std::int32_t>(0x80000000u);
constexpr std::int32_t kTargetCrsSelectionStart = 2;
constexpr std::int32_t kCorrTypeRtcmv = 1;
constexpr std::int32_t kCorrTypeNone = 4;

void DiffCorr_resetBase(BaseStation* base) {
    std::memset(base, 0, sizeof *base);
    base->stationId = -1;
    base->corrType = kCorrTypeNone;
    for (double& c : base->position) c = UNKNOWN_VALUE;
}

// Non-volatile station records: the platform keeps none.
int DiffCorr_readBasesFromNVData(DiffCorrContext*) { return returnZeroStub(); }

// RTCM 3 "Enabled Input Messages" mask: the kind of each bit (byte, bit 7
// first); 0 enables nothing.
constexpr std::uint32_t kRtcm3MaskKinds[14][8] = {
    {RTCM3_MESSAGE_TYPE_1001, RTCM3_MESSAGE_TYPE_1002, RTCM3_MESSAGE_TYPE_1003, RTCM3_MESSAGE_TYPE_1004,
     RTCM3_MESSAGE_TYPE_1005, RTCM3_MESSAGE_TYPE_1006, RTCM3_MESSAGE_TYPE_1007, RTCM3_MESSAGE_TYPE_1008},
    {RTCM3_MESSAGE_TYPE_1009, RTCM3_MESSAGE_TYPE_1010, RTCM3_MESSAGE_TYPE_1011, RTCM3_MESSAGE_TYPE_1012, 0,
     RTCM3_MESSAGE_TYPE_1014, RTCM3_MESSAGE_TYPE_1015, RTCM3_MESSAGE_TYPE_1016},
    {RTCM3_MESSAGE_TYPE_1017, 0, 0, 0, RTCM3_MESSAGE_TYPE_1021, RTCM3_MESSAGE_TYPE_1022,
     RTCM3_MESSAGE_TYPE_1023, RTCM3_MESSAGE_TYPE_1024},
    {RTCM3_MESSAGE_TYPE_1025, RTCM3_MESSAGE_TYPE_1026, RTCM3_MESSAGE_TYPE_1027, 0, 0, RTCM3_MESSAGE_TYPE_1030,
     RTCM3_MESSAGE_TYPE_1031, 0},
    {RTCM3_MESSAGE_TYPE_1033, 0, 0, 0, RTCM3_MESSAGE_TYPE_1037, RTCM3_MESSAGE_TYPE_1038,
     RTCM3_MESSAGE_TYPE_1039, 0},
    {},
    {},
    {},
    {RTCM3_MESSAGE_TYPE_1071, RTCM3_MESSAGE_TYPE_1072, RTCM3_MESSAGE_TYPE_1073, RTCM3_MESSAGE_TYPE_1074,
     RTCM3_MESSAGE_TYPE_1075, RTCM3_MESSAGE_TYPE_1076, RTCM3_MESSAGE_TYPE_1077, RTCM3_MESSAGE_TYPE_1081},
    {RTCM3_MESSAGE_TYPE_1082, RTCM3_MESSAGE_TYPE_1083, RTCM3_MESSAGE_TYPE_1084, RTCM3_MESSAGE_TYPE_1085,
     RTCM3_MESSAGE_TYPE_1086, RTCM3_MESSAGE_TYPE_1087, RTCM3_MESSAGE_TYPE_1091, RTCM3_MESSAGE_TYPE_1092},
    {RTCM3_MESSAGE_TYPE_1093, RTCM3_MESSAGE_TYPE_1094, RTCM3_MESSAGE_TYPE_1095, RTCM3_MESSAGE_TYPE_1096,
     RTCM3_MESSAGE_TYPE_1097, RTCM3_MESSAGE_TYPE_1101, RTCM3_MESSAGE_TYPE_1102, RTCM3_MESSAGE_TYPE_1103},
    {RTCM3_MESSAGE_TYPE_1104, RTCM3_MESSAGE_TYPE_1105, RTCM3_MESSAGE_TYPE_1106, RTCM3_MESSAGE_TYPE_1107,
     RTCM3_MESSAGE_TYPE_1111, RTCM3_MESSAGE_TYPE_1112, RTCM3_MESSAGE_TYPE_1113, RTCM3_MESSAGE_TYPE_1114},
    {RTCM3_MESSAGE_TYPE_1115, RTCM3_MESSAGE_TYPE_1116, RTCM3_MESSAGE_TYPE_1117, RTCM3_MESSAGE_TYPE_1121,
     RTCM3_MESSAGE_TYPE_1122, RTCM3_MESSAGE_TYPE_1123, RTCM3_MESSAGE_TYPE_1124, RTCM3_MESSAGE_TYPE_1125},
    {RTCM3_MESSAGE_TYPE_1126, RTCM3_MESSAGE_TYPE_1127, 0, 0, 0, 0, RTCM3_MESSAGE_TYPE_1029,
     RTCM3_MESSAGE_TYPE_1230},
};

// Message kinds without a mask bit, which stay disabled.
constexpr std::uint32_t kRtcm3UnmaskedKinds[] = {
    RTCM3_MESSAGE_TYPE_1013, RTCM3_MESSAGE_TYPE_1019, RTCM3_MESSAGE_TYPE_1020, RTCM3_MESSAGE_TYPE_1032,
    RTCM3_MESSAGE_TYPE_1042, RTCM3_MESSAGE_TYPE_1044, RTCM3_MESSAGE_TYPE_1045, RTCM3_MESSAGE_TYPE_1046,
    RTCM3_VIREO_1,           RTCM3_VIREO_2,
};

void setKindBit(RTCM3State* state, std::uint32_t kind, bool on) {
    const std::uint8_t mask = static_cast<std::uint8_t>(0x80u >> (kind % 8));
    std::uint8_t& byte = state->enable[(kind + 1) / 8];
    byte = static_cast<std::uint8_t>(on ? byte | mask : byte & ~mask);
}

}  // namespace

void initDiffCorrProcess(DiffCorrContext* context, ExtSensorContext* extSensor, DiffCorrContext** contextLink,
                         ExtSensorContext** extSensorLink) {
    if (contextLink != nullptr) *contextLink = context;
    if (context != nullptr) {
        context->lastBase = nullptr;
        context->rtkBase = nullptr;
        context->leapSeconds = -128;
        for (BaseStation& b : context->bases) DiffCorr_resetBase(&b);
        for (BaseStation& b : context->rtcmvBases) {
            DiffCorr_resetBase(&b);
            b.corrType = kCorrTypeRtcmv;
        }
        const int restored = std::min(DiffCorr_readBasesFromNVData(context), kDiffCorrNetworkBases);
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "%d reference stations restored", restored);
        context->lastType44Time = 0;
        context->lastType54Time = 0;
        for (int pair = 0; pair < 3; ++pair) {
            for (RTCMVCorrectionSet& set : context->pairs[pair]) set = RTCMVCorrectionSet{0, 0};
            context->pairInUse[pair] = &context->pairs[pair][0];
        }
        context->gloPair = nullptr;
        context->gpsPair = nullptr;
        context->settings.pppCorrectionType = kPppCorrectionTypeUnset;
        context->settings.targetCrsSelection = kTargetCrsSelectionStart;
        context->settings.targetCrsLocked = 0;
        std::memset(&context->transformation, 0, sizeof context->transformation);
        context->transformation.systemId = -1;
        context->transformationComplete[0] = 0;
        context->transformationComplete[1] = 0;
    }
    if (extSensorLink != nullptr) *extSensorLink = extSensor;
    initExtSensorStore(extSensor);
}

void initDiffCorrConfig(DiffCorrContext* context) {
    if (context == nullptr) return;
    DiffCorrSettings& s = context->settings;
    // Ages in the settings are tenths of a second.
    s.maxCorrAge = std::min(std::max(dcaDGPSCorr, dcaRTKCorr), dcuMaxAge) / 10.0;
    s.maxRtkAge = std::min(dcaRTKCorr, dcuMaxAge) / 10.0;
    s.baseSelection = dcuBaseSelection;
    s.manualReferenceId = dcuBaseID;
    s.movingBase = dcuMovingBase == 1 ? 1 : 0;
    std::memcpy(s.rtcm2Enable, r2uMsgUsage, sizeof s.rtcm2Enable);
    std::memcpy(s.rtcmvEnable, r2uMsgUsage, sizeof s.rtcmvEnable);
    setRTCM3EnableBits(&s);
    std::memcpy(s.cmrEnable, c2uMsgUsage, sizeof s.cmrEnable);
    s.networkRtkMode = nrcNetworkType;
    s.rtkMessageVersion = r2cRTKVersion;
    if (s.targetCrsLocked == 0) {
        std::memset(s.targetCrsName, 0, sizeof s.targetCrsName);
        std::strncpy(s.targetCrsName, r3tTargetName, sizeof s.targetCrsName - 1);
    }
}

void setRTCM3EnableBits(DiffCorrSettings* settings) {
    if (settings == nullptr) return;
    RTCM3State* state = RTCM3_initState(&settings->rtcm3State);
    for (std::uint32_t kind : kRtcm3UnmaskedKinds) setKindBit(state, kind, false);
    for (const auto& row : kRtcm3MaskKinds)
        for (std::uint32_t kind : row)
            if (kind != 0) setKindBit(state, kind, false);
    for (std::size_t byte = 0; byte < std::size(kRtcm3MaskKinds); ++byte)
        for (unsigned bit = 0; bit < 8; ++bit)
            if (kRtcm3MaskKinds[byte][bit] != 0 && (r3uMsgUsage[byte] & (0x80u >> bit)) != 0)
                setKindBit(state, kRtcm3MaskKinds[byte][bit], true);
}
