// Coordinate-transformation store: RTCM 3 messages 1021-1027 (RTCM 10403
// section 3.5.9) into the context's RefSysTransformation record and
// parameter block, with the scales of the message tables.
#include "engine/corrections/refsys_transformation_store.h"

#include <algorithm>
#include <cstring>

#include "engine/corrections/aiding_records.h"
#include "engine/corrections/corrections_seams.h"
#include "engine/corrections/diffcorr_init.h"
#include "engine/corrections/rtcm3_codec.h"
#include "engine/settings/mib.h"

namespace {

constexpr std::uint16_t kInternalNumberKel = 25;
constexpr std::uint16_t kInternalNumberStart = 21;
constexpr std::uint16_t kInternalNumberFirst = 20;
constexpr std::uint16_t kInternalNumberCount = 5;
constexpr std::uint16_t kFirstMessage = 1021;

// Bits of the utilized-message indicator and of received (message - 1021).
constexpr std::uint16_t kBit1021 = 1u << 0;
constexpr std::uint16_t kBit1022 = 1u << 1;
constexpr std::uint16_t kUtilized1023 = 1u << 0;
constexpr std::uint16_t kUtilized1024 = 1u << 1;
constexpr std::uint16_t kUtilized1025 = 1u << 2;
constexpr std::uint16_t kUtilized1026 = 1u << 3;
constexpr std::uint16_t kUtilized1027 = 1u << 4;

// Scales of the message tables.
constexpr double kValidityAreaDegrees = 2.0 / 3600.0;   // 2 arcseconds
constexpr double kMillimetre = 0.001;                   // m
constexpr double kRotationArcseconds = 0.00002;         // arcseconds
constexpr double kScalePpm = 0.00001;                   // ppm
constexpr double kGridDegrees = 1.0 / 7200.0;           // 0.5 arcseconds
constexpr double kMeanOffsetArcseconds = 0.001;         // arcseconds
constexpr double kCentimetre = 0.01;                    // m
constexpr double kResidualArcseconds = 0.00003;         // arcseconds
constexpr double kPlaneGridMetres = 10.0;               // m
constexpr double kProjectionDegrees = 0.000000011;      // degrees
constexpr double kProjectionScaleOffsetPpm = 993000.0;  // ppm
constexpr double kPpm = 0.000001;                       // ppm to ratio
constexpr double kMaxLatitude = 90.0;                   // degrees

std::uint64_t roverTimeOf(const DiffCorrStoreArgs& args) {
    return static_cast<std::uint64_t>(args.timeHigh) << 32 | args.timeLow;
}

bool enabled(const DiffCorrContext* context, std::uint32_t kind) {
    return RTCM3_isEnabled(&context->settings.rtcm3State, kind);
}

template <class M>
M recordOf(const std::uint8_t* payload) {
    M m;
    std::memcpy(&m, payload, sizeof m);
    return m;
}

void copyName(char* to, const char* from) {
    std::memset(to, 0, kRefSysNameLength);
    std::strncpy(to, from, kRefSysNameLength - 1);
}

double projectionScale(std::uint32_t raw) { return (raw * kScalePpm + kProjectionScaleOffsetPpm) * kPpm; }

// 1021 and 1022: record found or taken, then the parameters they share.
template <class M>
RefSysTransformation* storeCommon(DiffCorrContext* context, const M& m, std::uint16_t number,
                                  std::uint64_t roverTime) {
    // A 1021 changes nothing once the system's 1022 arrived.
    if (number == 1021) {
        std::uint8_t found = 0;
        const RefSysTransformation* held =
            getRefSysTransformation(context, m.SYSTEM_IDENTIFICATION_NUMBER, m.TARGET_NAME, &found);
        if (held != nullptr && (held->received & kBit1022) != 0) return nullptr;
    }
    RefSysTransformation* r = getTransformationForMessage(context, number, m.SYSTEM_IDENTIFICATION_NUMBER,
                                                          m.TARGET_NAME, roverTime);
    if (r == nullptr) return nullptr;
    RefSysTransformationParameters& p = context->transformationParameters;
    copyName(p.sourceName, m.SOURCE_NAME);
    copyName(p.targetName, m.TARGET_NAME);
    p.computationIndicator = m.COMPUTATION_INDICATOR;
    p.heightIndicator = m.HEIGHT_INDICATOR;
    p.phiV = static_cast<float>(m.PHIV * kValidityAreaDegrees);
    p.lambdaV = static_cast<float>(m.LAMBDAV * kValidityAreaDegrees);
    p.dPhiV = static_cast<float>(m.DPHIV * kValidityAreaDegrees);
    p.dLambdaV = static_cast<float>(m.DLAMBDAV * kValidityAreaDegrees);
    p.dX = static_cast<float>(m.DX * kMillimetre);
    p.dY = static_cast<float>(m.DY * kMillimetre);
    p.dZ = static_cast<float>(m.DZ * kMillimetre);
    p.r1 = m.R1 * kRotationArcseconds;
    p.r2 = m.R2 * kRotationArcseconds;
    p.r3 = m.R3 * kRotationArcseconds;
    p.dS = m.DS * kScalePpm;
    p.aS = m.ADD_AS * kMillimetre;
    p.bS = m.ADD_BS * kMillimetre;
    p.aT = m.ADD_AT * kMillimetre;
    p.bT = m.ADD_BT * kMillimetre;
    r->utilized = m.UTILIZED_TRANSFORMATION_MESSAGE_INDICATOR;
    r->plateNumber = m.PLATE_NUMBER;
    r->horizontalQuality = m.HORIZONTAL_QUALITY_INDICATOR;
    r->verticalQuality = m.VERTICAL_QUALITY_INDICATOR;
    return r;
}

std::int32_t finish(DiffCorrContext* context, RefSysTransformation* r) {
    context->transformationParameters.transformationComplete = isRefSysTransformationComplete(r);
    return r->complete;
}

template <class M>
void storeGridIndicators(RefSysGridIndicators& g, const M& m) {
    g.horizontalShift = m.HORIZONTAL_SHIFT_INDICATOR;
    g.verticalShift = m.VERTICAL_SHIFT_INDICATOR;
    g.horizontalInterpolation = m.HORIZONTAL_INTERPOLATION_METHOD_INDICATOR;
    g.verticalInterpolation = m.VERTICAL_INTERPOLATION_METHOD_INDICATOR;
    g.horizontalGridQuality = m.HORIZONTAL_GRID_QUALITY_INDICATOR;
    g.verticalGridQuality = m.VERTICAL_GRID_QUALITY_INDICATOR;
    g.mjd = m.MJD_NUMBER;
}

// 1025-1027: the record must exist; projection type and parameters.
template <class M, class Fill>
std::int32_t storeProjection(DiffCorrContext* context, const std::uint8_t* payload,
                             const DiffCorrStoreArgs& args, std::uint32_t kind, std::uint16_t number,
                             Fill&& fill) {
    if (context == nullptr || payload == nullptr || !enabled(context, kind)) return 0;
    const M m = recordOf<M>(payload);
    RefSysTransformation* r = getTransformationForMessage(context, number, m.SYSTEM_IDENTIFICATION_NUMBER,
                                                          nullptr, roverTimeOf(args));
    if (r == nullptr) return 0;
    RefSysTransformationParameters& p = context->transformationParameters;
    p.projectionType = m.PROJECTION_TYPE;
    fill(m, p.projection);
    p.projectionComplete = isRefSysTransformationComplete(r);
    return finish(context, r);
}

}  // namespace

void initRefSysTransformation(RefSysTransformation* record, RefSysTransformationParameters* parameters) {
    if (record != nullptr) {
        std::memset(record, 0, sizeof *record);
        record->systemId = -1;
        record->internalNumber = MIB_isKelCRSTransfo() ? kInternalNumberKel : kInternalNumberStart;
    }
    if (parameters != nullptr) std::memset(parameters, 0, sizeof *parameters);
}

RefSysTransformation* getTransformationForMessage(DiffCorrContext* context, std::uint16_t messageNumber,
                                                  std::uint16_t systemId, const char* targetName,
                                                  std::uint64_t roverTime) {
    if (context == nullptr || messageNumber < kFirstMessage || messageNumber > kFirstMessage + 6)
        return nullptr;
    std::uint8_t found = 0;
    RefSysTransformation* r = getRefSysTransformation(context, systemId, targetName, &found);
    if (found == 0 && targetName != nullptr) {
        r = &context->transformation;
        r->internalNumber =
            static_cast<std::uint16_t>((r->internalNumber + 1) % kInternalNumberCount + kInternalNumberFirst);
        r->complete = 0;
        r->received = 0;
        r->lastUpdate = 0;
        r->spare = 0;
        r->systemId = static_cast<std::int16_t>(systemId);
    }
    if (r == nullptr) return nullptr;
    r->lastUpdate = roverTime;
    r->received = static_cast<std::uint16_t>(r->received | 1u << (messageNumber - kFirstMessage));
    return r;
}

std::uint8_t isRefSysTransformationComplete(RefSysTransformation* record) {
    if (record == nullptr) return 0;
    const std::uint16_t u = record->utilized;
    auto has = [record](unsigned number) { return (record->received & 1u << (number - kFirstMessage)) != 0; };
    bool complete = (record->received & (kBit1021 | kBit1022)) != 0;
    if (complete && (u & (kUtilized1023 | kUtilized1024)) != 0) {
        if ((u & kUtilized1023) != 0)
            complete = has(1023);
        else
            complete = has(1024);
        if (complete) {
            if ((u & kUtilized1025) != 0)
                complete = has(1025);
            else if ((u & kUtilized1026) != 0)
                complete = has(1026);
            else if ((u & kUtilized1027) != 0)
                complete = has(1027);
            else
                complete = (u & kUtilized1024) == 0;
        }
    }
    record->complete = complete ? 1 : 0;
    return record->complete;
}

std::int32_t RTCM3StoreMT1021(DiffCorrContext* context, const std::uint8_t* payload,
                              const DiffCorrStoreArgs& args) {
    if (context == nullptr || payload == nullptr || !enabled(context, RTCM3_MESSAGE_TYPE_1021)) return 0;
    const auto m = recordOf<RTCM3_HelmertTransformationMessage>(payload);
    RefSysTransformation* r = storeCommon(context, m, 1021, roverTimeOf(args));
    if (r == nullptr) return 0;
    RefSysTransformationParameters& p = context->transformationParameters;
    p.xP = 0.0;
    p.yP = 0.0;
    p.zP = 0.0;
    return finish(context, r);
}

std::int32_t RTCM3StoreMT1022(DiffCorrContext* context, const std::uint8_t* payload,
                              const DiffCorrStoreArgs& args) {
    if (context == nullptr || payload == nullptr || !enabled(context, RTCM3_MESSAGE_TYPE_1022)) return 0;
    const auto m = recordOf<RTCM3_MolodenskiBadekasTransformationMessage>(payload);
    RefSysTransformation* r = storeCommon(context, m, 1022, roverTimeOf(args));
    if (r == nullptr) return 0;
    RefSysTransformationParameters& p = context->transformationParameters;
    p.xP = m.XP * kMillimetre;
    p.yP = m.YP * kMillimetre;
    p.zP = m.ZP * kMillimetre;
    return finish(context, r);
}

std::int32_t RTCM3StoreMT1023(DiffCorrContext* context, const std::uint8_t* payload,
                              const DiffCorrStoreArgs& args) {
    if (context == nullptr || payload == nullptr || !enabled(context, RTCM3_MESSAGE_TYPE_1023)) return 0;
    const auto m = recordOf<RTCM3_EllipsoidalGridResidualMessage>(payload);
    RefSysTransformation* r = getTransformationForMessage(context, 1023, m.SYSTEM_IDENTIFICATION_NUMBER,
                                                          nullptr, roverTimeOf(args));
    if (r == nullptr) return 0;
    storeGridIndicators(r->ellipsoidalIndicators, m);
    RefSysEllipsoidalGrid& g = r->ellipsoidalGrid;
    g.phi0 = m.PHI0 * kGridDegrees;
    g.lambda0 = m.LAMBDA0 * kGridDegrees;
    g.dPhi = static_cast<float>(m.DPHI * kGridDegrees);
    g.dLambda = static_cast<float>(m.DLAMBDA * kGridDegrees);
    g.meanDPhi = static_cast<float>(m.MEAN_DPHI * kMeanOffsetArcseconds);
    g.meanDLambda = static_cast<float>(m.MEAN_DLAMBDA * kMeanOffsetArcseconds);
    g.meanDH = static_cast<float>(m.MEAN_DH * kCentimetre);
    for (int i = 0; i < kRefSysGridPoints; ++i) {
        g.residuals[i].dPhi = static_cast<float>(m.RESIDUALS[i].DPHI * kResidualArcseconds);
        g.residuals[i].dLambda = static_cast<float>(m.RESIDUALS[i].DLAMBDA * kResidualArcseconds);
        g.residuals[i].dH = static_cast<float>(m.RESIDUALS[i].DH * kMillimetre);
    }
    return finish(context, r);
}

std::int32_t RTCM3StoreMT1024(DiffCorrContext* context, const std::uint8_t* payload,
                              const DiffCorrStoreArgs& args) {
    if (context == nullptr || payload == nullptr || !enabled(context, RTCM3_MESSAGE_TYPE_1024)) return 0;
    const auto m = recordOf<RTCM3_PlaneGridResidualMessage>(payload);
    RefSysTransformation* r = getTransformationForMessage(context, 1024, m.SYSTEM_IDENTIFICATION_NUMBER,
                                                          nullptr, roverTimeOf(args));
    if (r == nullptr) return 0;
    storeGridIndicators(r->planeIndicators, m);
    RefSysPlaneGrid& g = r->planeGrid;
    g.n0 = m.N0 * kPlaneGridMetres;
    g.e0 = m.E0 * kPlaneGridMetres;
    g.dN = static_cast<float>(m.DN * kPlaneGridMetres);
    g.dE = static_cast<float>(m.DE * kPlaneGridMetres);
    g.meanDN = static_cast<float>(m.MEAN_DN * kCentimetre);
    g.meanDE = static_cast<float>(m.MEAN_DE * kCentimetre);
    g.meanDH = static_cast<float>(m.MEAN_DH * kCentimetre);
    for (int i = 0; i < kRefSysGridPoints; ++i) {
        g.residuals[i].dN = static_cast<float>(m.RESIDUALS[i].DN * kMillimetre);
        g.residuals[i].dE = static_cast<float>(m.RESIDUALS[i].DE * kMillimetre);
        g.residuals[i].dH = static_cast<float>(m.RESIDUALS[i].DH * kMillimetre);
    }
    return finish(context, r);
}

std::int32_t RTCM3StoreMT1025(DiffCorrContext* context, const std::uint8_t* payload,
                              const DiffCorrStoreArgs& args) {
    return storeProjection<RTCM3_ProjectionMessage>(context, payload, args, RTCM3_MESSAGE_TYPE_1025, 1025,
                                                    [](const RTCM3_ProjectionMessage& m, double* q) {
                                                        q[0] = m.LANO * kProjectionDegrees;
                                                        q[1] = m.LONO * kProjectionDegrees;
                                                        q[2] = projectionScale(m.ADD_SNO);
                                                        q[3] = m.FE * kMillimetre;
                                                        q[4] = m.FN * kMillimetre;
                                                    });
}

std::int32_t RTCM3StoreMT1026(DiffCorrContext* context, const std::uint8_t* payload,
                              const DiffCorrStoreArgs& args) {
    return storeProjection<RTCM3_LambertProjectionMessage>(
        context, payload, args, RTCM3_MESSAGE_TYPE_1026, 1026,
        [](const RTCM3_LambertProjectionMessage& m, double* q) {
            q[0] = std::clamp(m.LAFO * kProjectionDegrees, -kMaxLatitude, kMaxLatitude);
            q[1] = m.LOFO * kProjectionDegrees;
            q[2] = m.LASP1 * kProjectionDegrees;
            q[3] = m.LASP2 * kProjectionDegrees;
            q[4] = m.EFO * kMillimetre;
            q[5] = m.NFO * kMillimetre;
        });
}

std::int32_t RTCM3StoreMT1027(DiffCorrContext* context, const std::uint8_t* payload,
                              const DiffCorrStoreArgs& args) {
    return storeProjection<RTCM3_ObliqueMercatorProjectionMessage>(
        context, payload, args, RTCM3_MESSAGE_TYPE_1027, 1027,
        [](const RTCM3_ObliqueMercatorProjectionMessage& m, double* q) {
            q[0] = m.RECTIFICATION_FLAG != 0 ? 1.0 : 0.0;
            q[1] = m.LAPC * kProjectionDegrees;
            q[2] = m.LOPC * kProjectionDegrees;
            q[3] = static_cast<double>(m.AZIL) * kProjectionDegrees;
            q[4] = static_cast<double>(static_cast<std::int64_t>(m.AZIL) + m.DIFF_ARSG) * kProjectionDegrees;
            q[5] = projectionScale(m.ADD_SIL);
            q[6] = m.EPC * kMillimetre;
            q[7] = m.NPC * kMillimetre;
        });
}
