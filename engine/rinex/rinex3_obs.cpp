// RINEX 3 observation decoder (see rinex3_obs.h). Observation codes follow
// RINEX 3.04 section 5.1 and tables A2 (GPS), A4 (GLONASS), A5 (Galileo),
// A6 (SBAS), A7 (QZSS), A8 (BeiDou) and A9 (NavIC); a satellite line holds the
// system letter, the two-digit number and one 16-character field (F14.3,
// loss-of-lock digit, signal-strength digit) per type of its system.
#include "engine/rinex/rinex3_obs.h"

#include <cstring>
#include <new>

#include "engine/rinex/rinex_helpers.h"
#include "engine/rinex/rinex_line_reader.h"
#include "engine/rinex/rinex_obs_driver.h"
#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/trace.h"

static dbg_module_t s_dbg = {"RinexDecoder", "RNX300_Obs", -1};

namespace {

constexpr int kSub = Kel::Error::kSubmoduleRinex300;
constexpr int kCodesPerLine = 13;
constexpr int kCodeLineWidth = 52;  // 13 x "C1C "
constexpr int kFieldWidth = 16;
constexpr float kDefaultCn0 = 45.0f;          // dB-Hz when the file gives no signal strength
constexpr float kDefaultCn0GpsPCode = 20.0f;  // GPS L1 P and L2 P

kel_error_t successWord() { return rinexSuccessWord(kSub); }
kel_error_t endOfFileWord() { return rinexEndOfFileWord(kSub); }
kel_error_t errorWord(int code) { return rinexErrorWord(kSub, code); }

bool present(double v) { return v != UNKNOWN_VALUE; }

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The 52 code characters of a "SYS / # / OBS TYPES" line (column 8 on), padded.
void appendCodeLine(char* text, const char* line) {
    char part[kCodeLineWidth + 1];
    RDHelp_copyField(line, 7, kCodeLineWidth, part);
    const std::size_t length = std::strlen(part);
    std::memset(part + length, ' ', kCodeLineWidth - length);
    part[kCodeLineWidth] = '\0';
    std::strcat(text, part);
}

// Signal type and kind of every type of a constellation, from its code text.
void mapTypes(RinexObs3State* state, int constellation) {
    const char* text = state->codeText[constellation];
    const std::size_t length = std::strlen(text);
    for (int i = 0; i < state->typeCount[constellation]; ++i) {
        const std::size_t at = 4 * static_cast<std::size_t>(i);
        char code[4] = {' ', ' ', ' ', '\0'};
        for (std::size_t k = 0; k < 3 && at + k < length; ++k) code[k] = text[at + k];
        const char kind = upper(code[0]);
        const bool known = kind == 'C' || kind == 'L' || kind == 'D' || kind == 'S';
        state->typeKind[constellation][i] = known ? kind : ' ';
        state->typeSignal[constellation][i] =
            known ? RNX300_Obs_signalType(constellation, code + 1, state->beidouBand1IsB1C)
                  : SIGNAL_TYPE_NONE;
    }
}

// A "SYS / # / OBS TYPES" record (first line in `line`).
kel_error_t readTypeRecord(std::FILE* file, RinexObs3State* state, char* line, std::size_t capacity) {
    const int constellation = RNX300_Obs_constellationOf(line[0]);
    if (constellation < 0) return successWord();  // an unknown header line
    char countField[8];
    RDHelp_copyField(line, 2, 4, countField);
    std::int32_t count = 0;
    if (RDHelp_isBlank(countField) || !RDHelp_readInt(countField, &count) || count < 0)
        return errorWord(Kel::Error::kCodeInvalidRinex);
    if (count > RINEX3_MAX_OBS_TYPES) {
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "system %c: %d observation types, at most %d are read", line[0],
                  count, RINEX3_MAX_OBS_TYPES);
        return errorWord(Kel::Error::kCodeInvalidRinex);
    }
    char* text = state->codeText[constellation];
    text[0] = '\0';
    appendCodeLine(text, line);
    for (int continuations = 0; (count - 1) / kCodesPerLine >= continuations + 1; ++continuations) {
        if (!RinexLine_read(file, line, capacity)) return endOfFileWord();
        char label[RINEX_LABEL_WIDTH + 1];
        RDHelp_labelOf(line, label);
        if (std::strcmp(label, "SYS / # / OBS TYPES") != 0) return errorWord(Kel::Error::kCodeInvalidRinex);
        appendCodeLine(text, line);
    }
    RDHelp_trimRight(text, RINEX3_CODE_TEXT_CAPACITY);
    state->typeCount[constellation] = count;
    mapTypes(state, constellation);
    return successWord();
}

// A special record of an event: COMMENT (stamped with the last epoch) and
// LEAP SECONDS (stamped leapTime) become a Comment block; false for any
// other label.
bool readCommentRecord(RinexObs3State* state, const char* line, RinexCommentTime leapTime) {
    char label[RINEX_LABEL_WIDTH + 1];
    RDHelp_labelOf(line, label);
    const RinexCommentTime lastEpoch{state->output.lastTow, state->output.lastWnc};
    return RinexObs_commentFromSpecialRecord(&state->output, label, line, lastEpoch, leapTime);
}

bool skipLines(std::FILE* file, std::int64_t n) {
    char line[RINEX3_SATELLITE_LINE_CAPACITY];
    for (std::int64_t i = 0; i < n; ++i)
        if (!RinexLine_read(file, line, sizeof line)) return false;
    return true;
}

// The satellites of a flag-0 epoch.
kel_error_t readSatellites(std::FILE* file, RinexObs3State* state, RinexDecodeContext* context, int count,
                           const CalendarTime& epoch) {
    RinexObsOutput& out = state->output;
    MeasEpochRecord& record = out.record;
    std::int32_t epochJump = 0;
    for (int i = 0; i < count; ++i) {
        char* line = state->line;
        if (!RinexLine_read(file, line, RINEX3_SATELLITE_LINE_CAPACITY)) return endOfFileWord();
        RDHelp_trimRight(line, RINEX3_SATELLITE_LINE_CAPACITY);
        const int constellation = RNX300_Obs_constellationOf(line[0]);
        if (constellation < 0) return errorWord(Kel::Error::kCodeInvalidRinex);
        if (i >= MEAS_MAX_SATELLITES) {
            if (!state->satelliteLimitTraced) {
                KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "epoch of %d satellites: only the first %d are kept",
                          count, MEAS_MAX_SATELLITES);
                state->satelliteLimitTraced = true;
            }
            continue;
        }
        out.touchedSatellites = i + 1;
        if (!RNX300_Obs_readSatellite(line, state, constellation, i))
            return RinexLine_atEnd(file) ? endOfFileWord() : errorWord(Kel::Error::kCodeInvalidEpochFlag);
        SatMeasRecord* sat = &record.sats[i];
        ++record.satCount;
        if (RinexObs_isGlonassSvid(sat->svid)) {
            sat->gloFreqCode = RinexObs_glonassFrequencyCode(context, sat->svid);
            if (sat->gloFreqCode == 0) {
                sat->svid = RINEX_SVID_DROPPED;
                sat->gloFreqCode = 255;
            }
        }
        const SVID svid = sat->svid;
        if (svid >= RINEX_SVID_COUNT) continue;
        for (int w = 0; w < SIGNAL_TYPE_COUNT; ++w) {
            if (GetSignalConstellation(static_cast<SignalType>(w)) != constellation) continue;
            RNX300_Obs_storeSignal(static_cast<SignalType>(w), context->dopplerMode,
                                   &out.phaseOffset[svid][w], sat, state->scratch[w], epoch, record.tow,
                                   &out.lockTimes[svid][w], &context->dopplerHistory,
                                   &context->clockJumpHistory, &epochJump);
        }
    }
    record.cumClkJumps = RinexObs_accumulateClockJump(&context->clockJumpHistory, epochJump);
    return successWord();
}

}  // namespace

int RNX300_Obs_constellationOf(char system) {
    switch (system) {
        case 'G':
            return CONSTELLATION_GPS;
        case 'E':
            return CONSTELLATION_GALILEO;
        case 'S':
            return CONSTELLATION_SBAS;
        case 'R':
            return CONSTELLATION_GLONASS;
        case 'C':
            return CONSTELLATION_BEIDOU;
        case 'J':
            return CONSTELLATION_QZSS;
        case 'I':
            return CONSTELLATION_NAVIC;
        default:
            return -1;
    }
}

SignalType RNX300_Obs_signalType(int constellation, const char* bandAttribute, bool beidouBand1IsB1C) {
    const char band = bandAttribute[0];
    const char attribute = upper(bandAttribute[1]);
    switch (constellation) {
        case CONSTELLATION_GPS:
            if (band == '1') {
                if (attribute == 'C') return 0;                                          // L1 C/A
                if (attribute == 'S' || attribute == 'L' || attribute == 'X') return 5;  // L1C
                return 1;                                                                // L1 P(Y)
            }
            if (band == '2') return (attribute == 'S' || attribute == 'L' || attribute == 'X') ? 3 : 2;
            if (band == '5') return 4;
            break;
        case CONSTELLATION_GALILEO:
            if (band == '1') return attribute == 'A' ? 16 : 17;
            if (band == '5') return 20;
            if (band == '6') return attribute == 'A' ? 18 : 19;
            if (band == '7') return 21;
            if (band == '8') return 22;
            break;
        case CONSTELLATION_SBAS:
            if (band == '1') return 24;
            if (band == '5') return 25;
            break;
        case CONSTELLATION_GLONASS:
            if (band == '1') return attribute == 'C' ? 8 : 9;
            if (band == '2') return attribute == 'C' ? 11 : 10;
            if (band == '3') return 12;
            break;
        case CONSTELLATION_BEIDOU:
            // Band 1 is B1I up to 3.02; from 3.03 on B1I moved to band 2 and
            // band 1 carries B1C (D, P and X).
            if (band == '1') {
                if (attribute == 'D' || attribute == 'P' || (attribute == 'X' && beidouBand1IsB1C)) return 13;
                return 28;
            }
            if (band == '2') return 28;
            if (band == '7') return 29;
            if (band == '6') return 30;
            break;
        case CONSTELLATION_QZSS:
            if (band == '1') return attribute == 'C' ? 6 : SIGNAL_TYPE_NONE;
            if (band == '2') return 7;
            if (band == '5') return 26;
            break;
        case CONSTELLATION_NAVIC:
            if (band == '5') return 15;
            break;
        default:
            break;
    }
    return SIGNAL_TYPE_NONE;
}

kel_error_t RNX300_Obs_readHeader(std::FILE* file, RinexObs3State* state) {
    if (fseeko(file, 0, SEEK_SET) != 0) return errorWord(Kel::Error::kCodeSeekFile);
    RinexObs_clearHeaderBlocks(&state->output, 1);
    for (int c = 0; c < RINEX3_CONSTELLATIONS; ++c) {
        state->codeText[c][0] = '\0';
        state->typeCount[c] = 0;
    }

    char line[RINEX_LINE_CAPACITY];
    char label[RINEX_LABEL_WIDTH + 1];
    while (RinexLine_read(file, line, sizeof line)) {
        RDHelp_labelOf(line, label);
        if (std::strcmp(label, "END OF HEADER") == 0) return successWord();
        if (std::strcmp(label, "RINEX VERSION / TYPE") == 0) {
            double version = 0.0;
            state->beidouBand1IsB1C = RDHelp_scanDoubles(line, &version, 1) == 1 && version >= 3.025;
            continue;
        }
        if (RinexObs_readHeaderRecord(&state->output, label, line, true)) continue;
        if (std::strcmp(label, "SYS / # / OBS TYPES") == 0) {
            const kel_error_t status = readTypeRecord(file, state, line, sizeof line);
            if (status != successWord()) return status;
        }
    }
    return errorWord(Kel::Error::kCodeNoEndOfHeader);
}

kel_error_t RNX300_Obs_initEpoch(RinexObs3State* state) {
    RinexObs_resetRecord(&state->output, -1);
    return successWord();
}

bool RNX300_Obs_readSatellite(const char* line, RinexObs3State* state, int constellation,
                              int satelliteIndex) {
    for (SignalScratch& s : state->scratch)
        s = SignalScratch{UNKNOWN_VALUE, -1, UNKNOWN_VALUE, UNKNOWN_VALUE, UNKNOWN_VALUE};

    const std::size_t length = std::strlen(line);
    const int types = state->typeCount[constellation];
    for (int i = 0; i < types; ++i) {
        const SignalType type = state->typeSignal[constellation][i];
        if (type == SIGNAL_TYPE_NONE) continue;
        const std::size_t at = 3 + static_cast<std::size_t>(kFieldWidth) * i;
        if (at >= length) break;
        char field[kFieldWidth + 1];
        RDHelp_copyField(line, static_cast<int>(at), kFieldWidth, field);
        RDHelp_trimRight(field, kFieldWidth);
        char value[15];
        RDHelp_copyField(field, 0, 14, value);
        double v = UNKNOWN_VALUE;
        if (RDHelp_isBlank(value) || !RDHelp_readDouble(value, &v) || v == 0.0) continue;
        SignalScratch& s = state->scratch[type];
        switch (state->typeKind[constellation][i]) {
            case 'C':
                s.pseudorange = v;
                break;
            case 'L': {
                s.carrierPhase = v;
                char lli[2];
                RDHelp_copyField(field, 14, 1, lli);
                std::int32_t indicator = 0;
                if (!RDHelp_readInt(lli, &indicator) || indicator == 0) indicator = -1;
                s.lossOfLock = indicator;
                break;
            }
            case 'D':
                s.doppler = v;
                break;
            case 'S':
                s.signalStrength = v;
                break;
            default:
                break;
        }
    }

    char numberField[3];
    RDHelp_copyField(line, 1, 2, numberField);
    std::int32_t number = 0;
    if (RDHelp_isBlank(numberField) || !RDHelp_readInt(numberField, &number)) return false;
    SatMeasRecord& sat = state->output.record.sats[satelliteIndex];
    sat.svid = RDHelp_svidFromRinex(line[0], number);
    sat.gloFreqCode = 0;
    return true;
}

bool RNX300_Obs_storeSignal(SignalType type, std::int32_t dopplerMode, double* phaseOffset,
                            SatMeasRecord* satellite, const SignalScratch& s, const CalendarTime& epoch,
                            std::uint32_t towMs, LockTimeEntry* lockTime, RinexDopplerHistory* dopplerHistory,
                            RinexClockJumpHistory* clockJumpHistory, std::int32_t* clockJumpMs) {
    if (type >= SIGNAL_TYPE_COUNT) return false;
    if (!present(s.pseudorange) && !present(s.carrierPhase) && !present(s.doppler) &&
        !present(s.signalStrength))
        return true;
    const SVID svid = satellite->svid;
    SignalMeasRecord& sig = satellite->signals[GetSignalIndexInConstellation(type)];
    sig.flags = MEAS_FLAG_PRESENT;
    sig.signalType = type;
    sig.pseudorange = s.pseudorange;

    RinexAux_detectClockJump(clockJumpHistory, static_cast<std::int32_t>(towMs), svid, s.pseudorange, type,
                             clockJumpMs);

    if (present(s.signalStrength))
        sig.cn0 = static_cast<float>(s.signalStrength);
    else
        sig.cn0 = (type == 1 || type == 2) ? kDefaultCn0GpsPCode : kDefaultCn0;

    // A phase is only stored with its pseudorange, the reference of its alignment.
    bool realigned = false;
    const double wavelength = RDHelp_wavelength(type, satellite->gloFreqCode);
    if (present(s.carrierPhase) && present(s.pseudorange) && wavelength > 0.0) {
        const double phase =
            RinexObs_alignPhase(phaseOffset, s.pseudorange, s.carrierPhase, wavelength, &realigned);
        sig.carrierPhase = phase;
        sig.doppler =
            RinexAux_deriveDoppler(dopplerMode, dopplerHistory, svid, type, static_cast<std::int32_t>(towMs),
                                   phase, satellite->gloFreqCode, *clockJumpMs);
    } else {
        sig.carrierPhase = UNKNOWN_VALUE;
    }
    if (present(s.doppler) && dopplerMode != RINEX_DOPPLER_FROM_PHASE)
        sig.doppler = static_cast<float>(s.doppler);

    sig.lockTime = RinexObs_updateLockTime(lockTime, s.lossOfLock != -1 || realigned, epoch);
    return true;
}

kel_error_t RNX300_Obs_readEpoch(std::FILE* file, RinexObs3State* state, RinexDecodeContext* context) {
    RinexObsOutput& out = state->output;
    state->noDate = false;
    out.recordHasDate = false;
    std::memset(out.comment, 0, sizeof out.comment);
    char special[RINEX_LINE_CAPACITY];

    if (state->specialRead < state->specialAnnounced) {
        if (!RinexLine_read(file, special, sizeof special)) return endOfFileWord();
        ++state->specialRead;
        return readCommentRecord(state, special, RinexCommentTime{out.lastTow, out.lastWnc})
                   ? successWord()
                   : errorWord(Kel::Error::kCodeInvalidRinex);
    }

    char* line = state->line;
    if (!RinexLine_read(file, line, RINEX3_SATELLITE_LINE_CAPACITY)) return endOfFileWord();
    if (!RDHelp_parseEpochLine300(line))
        return RinexLine_atEnd(file) ? endOfFileWord() : errorWord(Kel::Error::kCodeInvalidEpochFlag);
    RNX300_Obs_initEpoch(state);

    MeasEpochRecord& record = out.record;
    CalendarTime epoch{};
    state->noDate = !RDHelp_epochDate300(line, &epoch);
    if (!state->noDate) {
        CT_calendarToWeekTow(epoch, &record.wnc, &record.tow);
        record.weekKnown = 1;
        record.satCount = 0;
        out.recordHasDate = true;
        if (!out.lockTimesSet) RinexObs_initLockTimes(&out, epoch);
    }

    const std::int32_t flag = RDHelp_intColumns(line, 32, 32);
    std::int32_t count = RDHelp_intColumns(line, 33, 35);
    if (count < 0) count = 0;

    if (state->noDate) return skipLines(file, count) ? successWord() : endOfFileWord();
    switch (flag) {
        case 0:
            if (count > RINEX_MAX_EPOCH_SATELLITES) return errorWord(Kel::Error::kCodeInvalidRinex);
            return readSatellites(file, state, context, count, epoch);
        case 4:
            state->specialAnnounced = count;
            state->specialRead = 0;
            if (count == 0) return successWord();
            if (!RinexLine_read(file, special, sizeof special)) return endOfFileWord();
            ++state->specialRead;
            // A LEAP SECONDS record takes the time of this event line.
            if (readCommentRecord(state, special, RinexCommentTime{record.tow, record.wnc}))
                return successWord();
            return RinexLine_atEnd(file) ? endOfFileWord() : errorWord(Kel::Error::kCodeInvalidEpochFlag);
        default:
            // Flags 1, 2, 3 and 5: the lines that follow are passed over.
            return skipLines(file, count) ? successWord() : endOfFileWord();
    }
}

const RinexObsFormat kRinex3ObsFormat = {
    kSub,
    1,      // ReceiverSetup revision
    false,  // no progress after epoch lines without a date
    [](std::FILE* file, void* state) {
        return RNX300_Obs_readHeader(file, static_cast<RinexObs3State*>(state));
    },
    [](std::FILE* file, void* state, RinexDecodeContext* ctx) {
        return RNX300_Obs_readEpoch(file, static_cast<RinexObs3State*>(state), ctx);
    },
    [](void* state) { return &static_cast<RinexObs3State*>(state)->output; },
};

kel_error_t RNX300_Obs_decode(RinexFileInfo* info, kel_handle_t parentSdk, const RinexProgressInfo* progress,
                              bool* cancel, double start, double end, RinexDecodeContext* context) {
    RinexObs3State* state = new (std::nothrow) RinexObs3State;
    if (state == nullptr) return errorWord(Kel::Error::kCodeAllocation);
    std::memset(state, 0, sizeof *state);
    const kel_error_t status =
        RinexObs_decodeFile(kRinex3ObsFormat, state, info, parentSdk, progress, cancel, start, end, context);
    delete state;
    return status;
}
