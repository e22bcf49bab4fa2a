// Shared steps of the RINEX observation decoders (see rinex_obs_common.h).
#include "engine/rinex/rinex_obs_common.h"

#include <cstddef>
#include <cstring>

#include "engine/qbn/qbn_block.h"
#include "engine/rinex/rinex_helpers.h"
#include "engine/runtime/gnss_defs.h"

namespace {

// One text field of the ReceiverSetup block.
struct SetupText {
    char label[20];  // held in the row: no address to relocate at start
    int firstColumn;
    int width;
    std::uint32_t offset;
};

// clang-format off
// header label, first column, characters, block offset
const SetupText kSetupTexts[] = {
    {"MARKER NAME",          1, 60,  16},
    {"MARKER NUMBER",        1, 20,  76},
    {"OBSERVER / AGENCY",    1, 20,  96},
    {"OBSERVER / AGENCY",   21, 40, 116},
    {"REC # / TYPE / VERS",  1, 20, 156},
    {"REC # / TYPE / VERS", 21, 20, 176},
    {"REC # / TYPE / VERS", 41, 20, 196},
    {"ANT # / TYPE",         1, 20, 216},
    {"ANT # / TYPE",        21, 20, 236},
};
// clang-format on
const SetupText kMarkerType = {"MARKER TYPE", 1, 20, 268};  // revision 1 only

constexpr std::uint32_t kAntennaOffset = 256;  // height, east, north: floats (m)
constexpr std::uint32_t kPositionOffset = 16;  // PVTCartesian X, Y, Z: doubles (m)

void copySetupText(std::uint8_t* block, const SetupText& field, const char* line) {
    char text[64];
    RDHelp_copyField(line, field.firstColumn - 1, field.width, text);
    RDHelp_trimRight(text, static_cast<std::size_t>(field.width));
    std::memset(block + field.offset, 0, static_cast<std::size_t>(field.width));
    std::memcpy(block + field.offset, text, std::strlen(text));
}

// Numbers of columns 1-60 ("%lg%lg%lg" on the data part of the line).
int scanHeaderNumbers(const char* line, bool replaceFortranExponent, double* values, int count) {
    char data[64];
    RDHelp_copyField(line, 0, 60, data);
    if (replaceFortranExponent) {
        char replaced[64];
        RDHelp_replaceFortranExponents(data, replaced, sizeof replaced);
        return RDHelp_scanDoubles(replaced, values, count);
    }
    return RDHelp_scanDoubles(data, values, count);
}

MeasEpochRecord makeTemplate(std::int32_t lockTimeMs) {
    MeasEpochRecord record{};
    for (SatMeasRecord& sat : record.sats) {
        sat.channel = 255;
        sat.svid = 255;
        sat.gloFreqCode = 255;
        for (SignalMeasRecord& sig : sat.signals) {
            sig.pseudorange = UNKNOWN_VALUE;
            sig.carrierPhase = UNKNOWN_VALUE;
            sig.doppler = UNKNOWN_VALUE_F;
            sig.cn0 = UNKNOWN_VALUE_F;
            sig.lockTime = lockTimeMs;
            sig.signalType = 255;
            sig.flags = 0;
            sig.mpCorrection = static_cast<std::int16_t>(0x8000);
            sig.cumLossCont = 255;
            sig.codeVariance = UNKNOWN_VALUE_F;
            sig.carrierVariance = UNKNOWN_VALUE_F;
        }
    }
    return record;
}

}  // namespace

void RinexObs_clearHeaderBlocks(RinexObsOutput* out, std::uint8_t receiverSetupRevision) {
    std::memset(out->receiverSetup, 0, sizeof out->receiverSetup);
    std::memset(out->pvtCartesian, 0, sizeof out->pvtCartesian);
    RDHelp_initPvtCartesian(QbnBlockNumber::PVTCartesian, out->pvtCartesian);
    out->receiverSetupRevision = receiverSetupRevision;
}

bool RinexObs_readHeaderRecord(RinexObsOutput* out, const char* label, const char* line,
                               bool replaceFortranExponent) {
    bool handled = false;
    for (const SetupText& field : kSetupTexts) {
        if (std::strcmp(label, field.label) == 0) {
            copySetupText(out->receiverSetup, field, line);
            handled = true;
        }
    }
    if (handled) return true;
    if (out->receiverSetupRevision >= 1 && std::strcmp(label, kMarkerType.label) == 0) {
        copySetupText(out->receiverSetup, kMarkerType, line);
        return true;
    }
    if (std::strcmp(label, "ANTENNA: DELTA H/E/N") == 0) {
        double values[3];
        const int n = scanHeaderNumbers(line, replaceFortranExponent, values, 3);
        for (int i = 0; i < n; ++i)
            Le_putF32(out->receiverSetup + kAntennaOffset + 4 * i, static_cast<float>(values[i]));
        return true;
    }
    if (std::strcmp(label, "APPROX POSITION XYZ") == 0) {
        double values[3];
        const int n = scanHeaderNumbers(line, replaceFortranExponent, values, 3);
        for (int i = 0; i < n; ++i) Le_putF64(out->pvtCartesian + kPositionOffset + 8 * i, values[i]);
        return true;
    }
    return false;
}

void RinexObs_resetRecord(RinexObsOutput* out, std::int32_t lockTimeMs) {
    // Two templates built once: lock time 0 (RINEX 2) and -1 (RINEX 3).
    static const MeasEpochRecord kLockZero = makeTemplate(0);
    static const MeasEpochRecord kLockUnknown = makeTemplate(-1);
    const MeasEpochRecord& source = lockTimeMs == 0 ? kLockZero : kLockUnknown;
    MeasEpochRecord* record = &out->record;
    if (!out->recordPrepared) {
        std::memcpy(record, &source, sizeof *record);
        out->recordPrepared = true;
    } else {
        std::memcpy(record, &source, offsetof(MeasEpochRecord, sats));
        std::memcpy(record->sats, source.sats,
                    sizeof(SatMeasRecord) * static_cast<std::size_t>(out->touchedSatellites));
    }
    out->touchedSatellites = 0;
}

bool RinexObs_commentFromSpecialRecord(RinexObsOutput* out, const char* label, const char* line,
                                       RinexCommentTime commentTime, RinexCommentTime leapTime) {
    char text[QBN_COMMENT_TEXT_CAPACITY];
    char data[64];
    RDHelp_copyField(line, 0, 60, data);
    RDHelp_trimRight(data, 60);
    RinexCommentTime time;
    if (std::strcmp(label, "COMMENT") == 0) {
        std::strcpy(text, data);
        time = commentTime;
    } else if (std::strcmp(label, "LEAP SECONDS") == 0) {
        std::strcpy(text, "LEAP SECONDS EVENT (discarded):");
        std::strcat(text, data);
        time = leapTime;
    } else {
        return false;
    }
    std::memset(out->comment, 0, sizeof out->comment);
    Le_putU32(out->comment + QBN_OFFSET_TOW, time.tow);
    Le_putU16(out->comment + QBN_OFFSET_WNC, time.wnc);
    const std::size_t length = std::strlen(text);
    Le_putU16(out->comment + 14, static_cast<std::uint16_t>(length));
    std::memcpy(out->comment + QBN_COMMENT_TEXT_OFFSET, text, length);
    out->commentPending = true;
    return true;
}

void RinexObs_initLockTimes(RinexObsOutput* out, const CalendarTime& epoch) {
    for (auto& row : out->lockTimes) {
        for (LockTimeEntry& entry : row) entry = LockTimeEntry{0, epoch};
    }
    out->lockTimesSet = true;
}

std::int32_t RinexObs_updateLockTime(LockTimeEntry* entry, bool restart, const CalendarTime& epoch) {
    if (restart) {
        entry->seconds = 0;
    } else {
        const double elapsed = RDHelp_timeOfDayDifference(epoch, entry->lastUpdate);
        const std::uint32_t seconds = entry->seconds + static_cast<std::uint32_t>(elapsed);
        entry->seconds =
            static_cast<std::uint16_t>(seconds > RINEX_MAX_LOCK_SECONDS ? RINEX_MAX_LOCK_SECONDS : seconds);
    }
    entry->lastUpdate = epoch;
    return static_cast<std::int32_t>(entry->seconds) * 1000;
}

bool RinexObs_isGlonassSvid(SVID svid) { return kSvidGlonassSlots.contains(svid); }

std::uint8_t RinexObs_glonassFrequencyCode(const RinexDecodeContext* context, SVID svid) {
    if (!RinexObs_isGlonassSvid(svid)) return 0;
    const int slot = kSvidGlonassSlots.indexOf(svid) + 1;
    std::int32_t channel = context->glonassChannel[slot - 1];
    if (channel < -7 || channel > 6) channel = RINEX_GLONASS_CHANNEL_UNKNOWN;
    if (channel == RINEX_GLONASS_CHANNEL_UNKNOWN && context->useBuiltInGlonassChannels != 0)
        channel = builtInGlonassChannels[slot - 1];
    return channel == RINEX_GLONASS_CHANNEL_UNKNOWN ? 0 : static_cast<std::uint8_t>(channel + 8);
}

double RinexObs_alignPhase(double* offset, double pseudorange, double carrier, double wavelength,
                           bool* realigned) {
    double candidate = carrier + *offset;
    *realigned = false;
    if (!RDHelp_isPhaseNearCode(pseudorange, candidate, wavelength)) {
        *offset = RDHelp_phaseOffset(pseudorange, carrier, wavelength);
        candidate = carrier + *offset;
        *realigned = true;
    }
    return candidate;
}

std::int32_t RinexObs_accumulateClockJump(RinexClockJumpHistory* history, std::int32_t epochJumpMs) {
    const std::int64_t sum = static_cast<std::int64_t>(history->cumulativeJumpMs) + epochJumpMs;
    history->cumulativeJumpMs =
        sum > INT32_MAX ? INT32_MAX : (sum < INT32_MIN ? INT32_MIN : static_cast<std::int32_t>(sum));
    return history->cumulativeJumpMs;
}
