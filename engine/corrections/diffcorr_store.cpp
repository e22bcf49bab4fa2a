// Reference-station store: station lookup and take-over, record reset,
// station position and antenna, stations of interest, the non-volatile save
// of the network stations and the leap seconds of RTCM 3 message 1013
// (RTCM 10403.3 DF054).
#include "engine/corrections/diffcorr_store.h"

#include <cstring>

#include "engine/corrections/corrections_seams.h"
#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/trace.h"

static dbg_module_t s_dbg = {"navdatadecoder", "diffcorrprocess", -1};

namespace {

// Distance given to a take-over candidate without a valid position (m).
constexpr double kUnknownPositionDistance = 10000000001.0;
// Base selection value that selects one station by its id.
constexpr std::int32_t kBaseSelectionManual = 1;
// DF054 value of an unknown leap-second count.
constexpr std::uint8_t kRtcm3LeapSecondsUnknown = 255;
constexpr std::int8_t kLeapSecondsUnknown = -128;
constexpr int kLeapSecondsMax = 127;

int writeNothing(const BaseNVRecord*, int count) { return count; }
int readNothing(BaseNVRecord*, int) { return returnZeroStub(); }

BaseNVWriter g_nvWriter = writeNothing;
BaseNVReader g_nvReader = readNothing;

double distanceBetween(const Xyz& a, const Xyz& b) {
    double d = 0.0;
    GT_computeDistance(&a, &b, &d);
    return d;
}

Xyz sumOf(const Xyz& a, const Xyz& b) {
    if (!a.isValid() || !b.isValid()) return Xyz();
    return Xyz(a.x + b.x, a.y + b.y, a.z + b.z);
}

void copyText(char* to, const char* from) {
    std::memset(to, 0, kBaseTextSize);
    if (from != nullptr) std::strncpy(to, from, kBaseTextSize - 1);
}

}  // namespace

void setBaseNVWriter(BaseNVWriter writer) { g_nvWriter = writer != nullptr ? writer : writeNothing; }
void setBaseNVReader(BaseNVReader reader) { g_nvReader = reader != nullptr ? reader : readNothing; }
int readBaseNVRecords(BaseNVRecord* records, int capacity) { return g_nvReader(records, capacity); }

bool isBaseOfInterest(const DiffCorrContext* context, std::int32_t stationId) {
    if (context == nullptr) return false;
    const DiffCorrSettings& s = context->settings;
    if (s.baseSelection == kBaseSelectionManual && stationId == s.manualReferenceId) return true;
    return context->rtkBase != nullptr && context->rtkBase->stationId == stationId;
}

namespace {

// Empties a record. When the record's memory is known to be zero only the
// non-zero start values are written: the zero fields lie on pages of their
// own, which stay untouched.
void resetBase(BaseStation* base, bool cleared) {
    if (base == nullptr) return;
    if (!cleared) base->lastUpdate = 0;
    base->corrType = kCorrTypeNone;
    if (!cleared) {
        base->corrSourceType = 0;
        base->networkDecision = 0;
        base->networkDecisionTime = 0.0;
        std::memset(base->fkp, 0, sizeof base->fkp);
        base->codeCorrectionTime = 0.0;
        std::memset(base->codeCorrections, 0, sizeof base->codeCorrections);
        base->derivedCorrections = 0;
        std::memset(&base->epoch, 0, sizeof base->epoch);
        std::memset(base->furtherSets, 0, sizeof base->furtherSets);
        // Positions, antenna and receiver data: positionValid up to the 1230 biases.
        char* from = reinterpret_cast<char*>(&base->positionValid);
        char* to = reinterpret_cast<char*>(base->glonassBias1230 + 4);
        std::memset(from, 0, static_cast<std::size_t>(to - from));
    }
    base->currentPosition = Xyz();  // unknown until the filters store one, not the Earth's centre
    RtkAssembly& a = base->assembly;
    if (!cleared) std::memset(&a, 0, sizeof a);
    a.closed = 1;
    a.time = UNKNOWN_VALUE;
    for (NetworkAuxStation& aux : base->networkAux) {
        aux.auxStationId = -1;
        if (!cleared) aux.count = 0;
    }
    for (Rtcm2IonoCorrection& c : base->ionoGps) c.delay = UNKNOWN_VALUE;
    for (Rtcm2IonoCorrection& c : base->ionoGlonass) c.delay = UNKNOWN_VALUE;
    base->roverDistance = UNKNOWN_VALUE;
}

}  // namespace

void resetBaseStation(BaseStation* base) { resetBase(base, false); }

void resetClearedBaseStation(BaseStation* base) { resetBase(base, true); }

BaseStation* getBaseStation(DiffCorrContext* context, std::int32_t stationId, std::uint64_t roverTime,
                            const Xyz* roverPosition, const Xyz* stationPosition, std::int32_t corrType) {
    if (context == nullptr) return nullptr;
    BaseStation* table = corrType == kCorrTypeRtcmv ? context->rtcmvBases : context->bases;
    const int count = corrType == kCorrTypeRtcmv ? kDiffCorrNetworkBases : kDiffCorrGeneralBases;
    const DiffCorrSettings& s = context->settings;
    const bool roverKnown = roverPosition != nullptr && roverPosition->isValid();

    BaseStation* found = nullptr;
    BaseStation* firstFree = nullptr;
    BaseStation* farthest = nullptr;
    double farthestDistance = 0.0;
    BaseStation* oldest = nullptr;
    for (int i = 0; i < count; ++i) {
        BaseStation* b = &table[i];
        if (firstFree == nullptr) {
            if (b->stationId == -1) {
                firstFree = b;
                continue;
            }
            // Restored stations start aging with the first message seen.
            if (b->positionValid != 0 && b->positionSource == kBasePositionNVData && b->lastUpdate == 0)
                b->lastUpdate = roverTime;
            if (b->stationId == stationId) {
                found = b;
                break;
            }
            const bool manual =
                s.baseSelection == kBaseSelectionManual && b->stationId == s.manualReferenceId;
            if (roverKnown && !manual && b != context->rtkBase) {
                if (b->positionValid == 0) {
                    farthest = b;
                    farthestDistance = kUnknownPositionDistance;
                } else {
                    const double d = distanceBetween(*roverPosition, b->reference.l1.phaseCentre);
                    if (d > farthestDistance) {
                        farthest = b;
                        farthestDistance = d;
                    }
                }
            }
            if (b->lastUpdate <= roverTime && (oldest == nullptr || b->lastUpdate <= oldest->lastUpdate))
                oldest = b;
        } else if (b->stationId == stationId) {
            found = b;
            break;
        }
    }

    BaseStation* chosen = found;
    if (found != nullptr) {
        if (found->corrType != corrType) resetBaseStation(found);
    } else if (firstFree != nullptr) {
        chosen = firstFree;
    } else if (oldest != nullptr &&
               static_cast<double>(roverTime - oldest->lastUpdate) / 1000.0 >= s.maxCorrAge) {
        chosen = oldest;
        resetBaseStation(chosen);
    } else if (stationPosition != nullptr && stationPosition->isValid()) {
        if (farthest != nullptr && roverKnown &&
            farthestDistance > distanceBetween(*roverPosition, *stationPosition)) {
            chosen = farthest;
            resetBaseStation(chosen);
        }
    } else if (farthest != nullptr && isBaseOfInterest(context, stationId)) {
        chosen = farthest;
        resetBaseStation(chosen);
    }
    if (chosen == nullptr) return nullptr;
    chosen->stationId = stationId;
    chosen->lastUpdate = roverTime;
    chosen->corrType = corrType;
    context->lastBase = chosen;
    return chosen;
}

void setBasePosition(BaseStation* base, const BaseReferenceBlock* block, std::int32_t source) {
    if (base == nullptr || block == nullptr) return;
    if (base->positionSource == kBasePositionRtcm2Type24 && source != kBasePositionRtcm2Type24) return;
    base->reference = *block;
    base->reference.l1.phaseCentre = sumOf(block->l1.point, block->l1.offset);
    base->reference.l2.phaseCentre = sumOf(block->l2.point, block->l2.offset);
    base->l1CacheValid = 0;
    base->secondFlag = 0;
    base->positionSource = source;
    base->positionValid = 1;
}

void setBaseAntenna(BaseStation* base, const char* descriptor, std::uint8_t setupId, const char* serial) {
    if (base == nullptr) return;
    const char* name = descriptor != nullptr ? descriptor : "";
    const char* number = serial != nullptr ? serial : "";
    const bool changed =
        std::strncmp(name, base->antennaDescriptor, kBaseTextSize - 1) != 0 || setupId != base->setupId ||
        (number[0] != '\0' && std::strncmp(number, base->antennaSerial, kBaseTextSize - 1) != 0);
    if (changed) lookupAntennaByName(name, setupId, &base->antennaRecord);
    copyText(base->antennaDescriptor, name);
    base->setupId = setupId;
    copyText(base->antennaSerial, number);
}

int writeBasesToNVData(DiffCorrContext* context) {
    if (context == nullptr) return 0;
    BaseNVRecord records[kDiffCorrNetworkBases] = {};
    int count = 0;
    for (const BaseStation& b : context->rtcmvBases) {
        if (b.stationId == -1 || b.positionValid == 0) continue;
        records[count++] = {static_cast<std::uint16_t>(b.stationId), b.arp.x, b.arp.y, b.arp.z};
    }
    if (count == 0) return 0;
    const int written = g_nvWriter(records, count);
    if (written < count)
        KEL_TRACE_ERROR(s_dbg, "Failed to write %d basestations (success=%d).", count, written);
    return written;
}

std::int32_t RTCM3StoreMT1013(DiffCorrContext* context, const std::uint8_t* payload,
                              const DiffCorrStoreArgs& args) {
    if (context == nullptr || payload == nullptr) return 0;
    RTCM3_MT1013 record;
    std::memcpy(&record, payload, sizeof record);
    if ((args.leapSeconds != 0 && args.leapSeconds != kLeapSecondsUnknown) ||
        record.LEAP_SECONDS == kRtcm3LeapSecondsUnknown)
        return 0;
    if (record.LEAP_SECONDS > kLeapSecondsMax) {
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "1013 leap seconds %u out of range", record.LEAP_SECONDS);
        return 0;
    }
    context->leapSeconds = static_cast<std::int8_t>(record.LEAP_SECONDS);
    return 0;
}
