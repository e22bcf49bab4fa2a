// Reference-station store: start-up of the correction context (with the
// restore of network stations from non-volatile data) and the copy of the
// correction settings, with the RTCM 2, RTCM 3 and CMR enable bits.
#include "engine/corrections/diffcorr_init.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "engine/corrections/diffcorr_store.h"
#include "engine/models/ext_sensor.h"
#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/trace.h"
#include "engine/settings/mib.h"
#include "engine/settings/settings_values.h"

static dbg_module_t s_dbg = {"navdatadecoder", "diffcorrprocess", -1};

namespace {

constexpr std::int32_t kPppCorrectionTypeUnset = static_cast<std::int32_t>(0x80000000u);
constexpr std::int32_t kTargetCrsSelectionStart = 2;
// "PPP correction type" value served by pair 3 alone.
constexpr std::int32_t kPppCorrectionPair3 = 2;
// "Base Station Code Phase Bias": 2 user values, 3-5 the fixed models.
constexpr std::int32_t kCodePhaseBiasSettingUser = 2;
constexpr std::int32_t kCodePhaseBiasSettingFirstModel = 3;
constexpr std::int32_t kCodePhaseBiasSettingLastModel = 5;
// The user's code-phase bias setting to metres per frequency number.
constexpr double kCodePhaseBiasUserScale = 3.511236e-6;

// RTCM 2 "Enabled Input Messages" mask: {byte, bit mask, message kinds}
// (RTCM 2 decoder kinds: type 3 22, 22 24, 23 25, 24 26, 32 27, 59 28,
// 1 29, 9 30, 15 31, 18-21 33-36, 31 37).
struct Rtcm2MaskCell {
    std::uint8_t byte;
    std::uint8_t mask;
    std::uint8_t kinds[2];  // 0 = none
};
constexpr Rtcm2MaskCell kRtcm2MaskCells[] = {
    {0, 0x80, {29, 0}},  {0, 0x20, {22, 0}},  {0, 0x02, {30, 0}}, {0, 0x01, {31, 0}},
    {1, 0x80, {33, 34}}, {1, 0x40, {35, 36}}, {1, 0x20, {24, 0}}, {1, 0x10, {25, 26}},
    {1, 0x08, {37, 0}},  {1, 0x04, {27, 0}},  {3, 0x40, {28, 0}},
};
constexpr std::uint8_t kRtcm2Type3Kind = 22;

// CMR "Enabled Input Messages" mask (first byte): {bit mask, CMR kind}.
struct CmrMaskCell {
    std::uint8_t mask;
    std::uint8_t kind;
};
constexpr CmrMaskCell kCmrMaskCells[] = {{0x80, 7}, {0x40, 3}, {0x20, 4}, {0x08, 1}, {0x04, 5}};

// Enable bit of kind k: byte (k + 1) / 8, mask 0x80 >> (k mod 8).
void setEnableBit(std::uint8_t* bitmap, std::uint32_t kind, bool on) {
    const std::uint8_t mask = static_cast<std::uint8_t>(0x80u >> (kind % 8));
    std::uint8_t& byte = bitmap[(kind + 1) / 8];
    byte = static_cast<std::uint8_t>(on ? byte | mask : byte & ~mask);
}

// Non-volatile station records: the platform read returns their number.
struct StoredBases {
    BaseNVRecord records[kDiffCorrNetworkBases] = {};
    int count = 0;
};

StoredBases readStoredBases() {
    StoredBases stored;
    stored.count =
        std::clamp(readBaseNVRecords(stored.records, kDiffCorrNetworkBases), 0, kDiffCorrNetworkBases);
    return stored;
}

// Every station record free: no station, no data.
void resetStations(DiffCorrContext* context, void (*reset)(BaseStation*)) {
    for (BaseStation& b : context->bases) {
        b.stationId = -1;
        reset(&b);
    }
    for (BaseStation& b : context->rtcmvBases) {
        b.stationId = -1;
        reset(&b);
        b.corrType = kCorrTypeRtcmv;
    }
}

// The stored stations into the first network records.
void restoreStoredBases(DiffCorrContext* context, const StoredBases& stored) {
    for (int i = 0; i < stored.count; ++i) {
        const BaseNVRecord& r = stored.records[i];
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "NVDATA IN: base=%3d %10.4f %10.4f %10.4f", r.stationId, r.x, r.y,
                  r.z);
        BaseStation& base = context->rtcmvBases[i];
        base.stationId = r.stationId;
        const Xyz position(r.x, r.y, r.z);
        BaseReferenceBlock block = base.reference;
        block.l1.point = position;
        block.l2.point = position;
        setBasePosition(&base, &block, kBasePositionNVData);
        base.messagePosition = position;
        base.arp = position;
    }
}

// Initialises every set of the pairs with key 0, links the partners and
// puts the first set of each pair in use.
void initRtcmvSets(DiffCorrContext* context, bool cleared) {
    for (int pair = 0; pair < kRtcmvPairs; ++pair) {
        RTCMVCorrectionSet* sets = context->pairs[pair];
        for (int i = 0; i < 2; ++i) {
            if (!cleared) std::memset(static_cast<void*>(&sets[i]), 0, sizeof sets[i]);
            sets[i].partner = &sets[1 - i];
            RTCMV_initCorrectionSet(&sets[i], 0);
        }
        context->pairInUse[pair] = &sets[0];
    }
}

// The sets above, with no pair chosen for GLONASS and GPS yet.
void initRtcmvPairs(DiffCorrContext* context, bool cleared) {
    initRtcmvSets(context, cleared);
    context->gloPair = nullptr;
    context->gpsPair = nullptr;
}

// The sets of the pairs chosen for GLONASS and GPS are in use.
void markChosenPairsInUse(DiffCorrContext* context) {
    for (RTCMVCorrectionSet** pair : {context->gloPair, context->gpsPair})
        if (pair != nullptr && *pair != nullptr) (*pair)->inUse = 1;
}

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

// How the start-up treats the station records, the correction sets and the
// external-sensor store: cleared first, written over zero memory, or left
// for initClearedDiffCorrRecords (the records only when no station is
// restored from non-volatile data).
enum class Records { Clear, Cleared, Deferred };

// The start-up; true when it left the station records.
bool initProcess(DiffCorrContext* context, ExtSensorContext* extSensor, DiffCorrContext** contextLink,
                 ExtSensorContext** extSensorLink, Records records) {
    bool stationsLeft = false;
    if (contextLink != nullptr) *contextLink = context;
    if (context != nullptr) {
        context->lastBase = nullptr;
        context->rtkBase = nullptr;
        context->leapSeconds = -128;
        context->meanGpsPreciseClock = 0.0f;
        const StoredBases stored = records == Records::Deferred ? readStoredBases() : StoredBases{};
        if (records == Records::Clear)
            resetStations(context, resetBaseStation);
        else if (records == Records::Cleared || stored.count > 0)
            resetStations(context, resetClearedBaseStation);
        else
            stationsLeft = true;
        restoreStoredBases(context, records == Records::Deferred ? stored : readStoredBases());
        context->lastType44Time = 0;
        context->lastType54Time = 0;
        context->lastKey = 0;
        context->spareWord = 0;
        if (records != Records::Deferred) initRtcmvPairs(context, records == Records::Cleared);
        context->settings.pppCorrectionType = kPppCorrectionTypeUnset;
        context->settings.targetCrsSelection = kTargetCrsSelectionStart;
        context->settings.targetCrsLocked = 0;
        initRefSysTransformation(&context->transformation, &context->transformationParameters);
    }
    if (extSensorLink != nullptr) *extSensorLink = extSensor;
    if (records != Records::Deferred) initExtSensorStore(extSensor);
    return stationsLeft;
}

}  // namespace

void initDiffCorrProcess(DiffCorrContext* context, ExtSensorContext* extSensor, DiffCorrContext** contextLink,
                         ExtSensorContext** extSensorLink) {
    initProcess(context, extSensor, contextLink, extSensorLink, Records::Clear);
}

void initClearedDiffCorrProcess(DiffCorrContext* context, ExtSensorContext* extSensor,
                                DiffCorrContext** contextLink, ExtSensorContext** extSensorLink) {
    initProcess(context, extSensor, contextLink, extSensorLink, Records::Cleared);
}

bool initClearedDiffCorrProcessLeavingRecords(DiffCorrContext* context, ExtSensorContext* extSensor,
                                              DiffCorrContext** contextLink,
                                              ExtSensorContext** extSensorLink) {
    return initProcess(context, extSensor, contextLink, extSensorLink, Records::Deferred);
}

void initClearedDiffCorrRecords(DiffCorrContext* context, ExtSensorContext* extSensor, bool stations) {
    if (context != nullptr) {
        if (stations) resetStations(context, resetClearedBaseStation);
        initRtcmvSets(context, true);
        markChosenPairsInUse(context);
    }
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

    RTCM2_initState(&s.rtcm2State);
    setEnableBit(s.rtcm2State.enable, kRtcm2Type3Kind, false);
    std::fill(s.rtcm2State.enable + 3, s.rtcm2State.enable + 7, std::uint8_t{0});
    for (const Rtcm2MaskCell& cell : kRtcm2MaskCells)
        if ((r2uMsgUsage[cell.byte] & cell.mask) != 0)
            for (std::uint8_t kind : cell.kinds)
                if (kind != 0) setEnableBit(s.rtcm2State.enable, kind, true);

    setRTCM3EnableBits(&s);

    CMR_initState(&s.cmrState);
    for (const CmrMaskCell& cell : kCmrMaskCells) setEnableBit(s.cmrState.enable, cell.kind, false);
    for (const CmrMaskCell& cell : kCmrMaskCells)
        if ((c2uMsgUsage[0] & cell.mask) != 0) setEnableBit(s.cmrState.enable, cell.kind, true);

    s.networkRtkMode = nrcNetworkType;
    s.rtkMessageVersion = r2cRTKVersion;

    if (lpcSource != s.pppCorrectionType) {
        if (lpcSource == kPppCorrectionPair3) {
            context->gloPair = &context->pairInUse[2];
            context->gpsPair = &context->pairInUse[2];
        } else {
            context->gloPair = &context->pairInUse[1];
            context->gpsPair = &context->pairInUse[0];
        }
        markChosenPairsInUse(context);
        s.pppCorrectionType = lpcSource;
    }

    if (s.targetCrsLocked == 0) {
        s.targetCrsSelection = r3tMode;
        std::memset(s.targetCrsName, 0, sizeof s.targetCrsName);
        std::strncpy(s.targetCrsName, r3tTargetName, sizeof s.targetCrsName - 1);
    }

    if (bcpMode == kCodePhaseBiasSettingUser) {
        s.codePhaseBiasMode = 1;
        s.l1CodePhaseBias = static_cast<float>(bcpL1CPB * kCodePhaseBiasUserScale);
        s.l2CodePhaseBias = static_cast<float>(bcpL2CPB * kCodePhaseBiasUserScale);
    } else {
        s.codePhaseBiasMode =
            bcpMode >= kCodePhaseBiasSettingFirstModel && bcpMode <= kCodePhaseBiasSettingLastModel
                ? bcpMode - 1
                : 0;
        s.l1CodePhaseBias = UNKNOWN_VALUE_F;
        s.l2CodePhaseBias = UNKNOWN_VALUE_F;
    }
}

void setRTCM3EnableBits(DiffCorrSettings* settings) {
    if (settings == nullptr) return;
    RTCM3State* state = RTCM3_initState(&settings->rtcm3State);
    for (std::uint32_t kind : kRtcm3UnmaskedKinds) setEnableBit(state->enable, kind, false);
    for (const auto& row : kRtcm3MaskKinds)
        for (std::uint32_t kind : row)
            if (kind != 0) setEnableBit(state->enable, kind, false);
    for (std::size_t byte = 0; byte < std::size(kRtcm3MaskKinds); ++byte)
        for (unsigned bit = 0; bit < 8; ++bit)
            if (kRtcm3MaskKinds[byte][bit] != 0 && (r3uMsgUsage[byte] & (0x80u >> bit)) != 0)
                setEnableBit(state->enable, kRtcm3MaskKinds[byte][bit], true);
}
