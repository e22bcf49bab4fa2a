// RINEX 2 observation decoder (see rinex2_obs.h). The file layout followed
// here is that of RINEX 2.11 section 5 and tables A2/A3: epoch lines with up
// to 12 satellites (continuation lines after), five 16-character fields
// (F14.3, loss-of-lock and signal-strength digits) per observation line.
#include "engine/rinex/rinex2_obs.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/rinex/rinex_helpers.h"
#include "engine/rinex/rinex_line_reader.h"
#include "engine/rinex/rinex_obs_driver.h"
#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/trace.h"

static dbg_module_t s_dbg = {"RinexDecoder", "RNX210_Obs", -1};

namespace {

constexpr int kSub = Kel::Error::kSubmoduleRinex210;
constexpr int kSatellitesPerLine = 12;
constexpr int kFieldsPerLine = 5;
constexpr int kFieldWidth = 16;
constexpr int kObservationLineWidth = kFieldsPerLine * kFieldWidth;  // 80
constexpr int kMaxObservationLines = (RINEX2_MAX_OBS_TYPES - 1) / kFieldsPerLine + 1;
constexpr int kTypeLineCapacity = 60;  // data columns of a "# / TYPES OF OBSERV" line
constexpr int kTypesPerLine = 9;
constexpr double kSignalStrengthToCn0 = 6.0;  // dB-Hz per step of the 1-9 signal-strength scale
constexpr int kDefaultSignalStrength = 7;

kel_error_t successWord() { return rinexSuccessWord(kSub); }
kel_error_t endOfFileWord() { return rinexEndOfFileWord(kSub); }
kel_error_t errorWord(int code) { return rinexErrorWord(kSub, code); }

// Signal types fed by each kind of observation of a satellite system.
struct SignalRoles {
    SignalType main;  // C1, L1, D1, S1
    SignalType p1;
    SignalType p2;
    SignalType c2;       // C2, L2, D2
    SignalType band[4];  // bands 5, 6, 7, 8
};

constexpr SignalType NONE = SIGNAL_TYPE_NONE;
// clang-format off
// main, P1, P2, C2, bands 5..8 (signal types; 34 none)
constexpr SignalRoles kGpsRoles     = {0,  1,    2,    3,    {4,  NONE, NONE, NONE}};
constexpr SignalRoles kGlonassRoles = {8,  9,    10,   11,   {NONE, NONE, NONE, NONE}};
constexpr SignalRoles kGalileoRoles = {17, NONE, NONE, NONE, {20, 19,   21,   22}};
constexpr SignalRoles kSbasRoles    = {24, NONE, NONE, NONE, {25, NONE, NONE, NONE}};
constexpr SignalRoles kNoRoles      = {NONE, NONE, NONE, NONE, {NONE, NONE, NONE, NONE}};
// clang-format on

const SignalRoles& rolesOf(char system) {
    switch (system) {
        case ' ':
        case 'G':
            return kGpsRoles;
        case 'R':
            return kGlonassRoles;
        case 'E':
            return kGalileoRoles;
        case 'S':
            return kSbasRoles;
        default:
            return kNoRoles;
    }
}

// One observation of a satellite, under its RinexObsCode.
struct Observation {
    double value;  // -2e10 unknown
    bool lossOfLock;
    int signalStrength;  // 1..9, 7 when not given
};

SignalMeasRecord& entryOf(SatMeasRecord* sat, SignalType type) {
    return sat->signals[GetSignalIndexInConstellation(type)];
}

// Codes of the data columns of a type-list line (from column 7) appended to the list.
void appendTypes(RinexObs2State* state, const char* text) {
    const std::size_t length = std::strlen(text);
    for (std::size_t i = 6; i < length;) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        const char type[3] = {text[i], i + 1 < length ? text[i + 1] : ' ', '\0'};
        if (state->typesStored < RINEX2_MAX_OBS_TYPES)
            state->types[state->typesStored++] = RNX210_Obs_codeOf(type);
        i += 2;
    }
}

// Starts a new type list from the first line of a "# / TYPES OF OBSERV" record.
kel_error_t startTypeList(RinexObs2State* state, const char* line) {
    std::int32_t count = 0;
    if (RDHelp_scanInts(line, &count, 1) != 1 || count < 0) return errorWord(Kel::Error::kCodeInvalidRinex);
    if (count > RINEX2_MAX_OBS_TYPES) {
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "%d observation types, at most %d are read", count,
                  RINEX2_MAX_OBS_TYPES);
        return errorWord(Kel::Error::kCodeInvalidRinex);
    }
    state->typeCount = count;
    state->typesStored = 0;
    std::memset(state->types, RINEX_OBS_OTHER, sizeof state->types);
    return successWord();
}

// The first 60 characters of a line, padded with blanks.
void typeLineData(const char* line, char* out) {
    RDHelp_copyField(line, 0, kTypeLineCapacity, out);
    const std::size_t length = std::strlen(out);
    std::memset(out + length, ' ', kTypeLineCapacity - length);
    out[kTypeLineCapacity] = '\0';
}

// A special record of an event: COMMENT (stamped with the last epoch) and
// LEAP SECONDS (stamped leapTime) become a Comment block, a type list replaces
// the current one from the next epoch on; other records are passed over.
kel_error_t readSpecialRecord(RinexObs2State* state, const char* line, RinexCommentTime leapTime) {
    char label[RINEX_LABEL_WIDTH + 1];
    RDHelp_labelOf(line, label);
    const RinexCommentTime lastEpoch{state->output.lastTow, state->output.lastWnc};
    if (RinexObs_commentFromSpecialRecord(&state->output, label, line, lastEpoch, leapTime))
        return successWord();
    if (std::strcmp(label, "# / TYPES OF OBSERV") == 0) {
        // The first line of the record starts a new list; continuation lines
        // (blank count) append to it.
        char count[8];
        RDHelp_copyField(line, 0, 6, count);
        if (!RDHelp_isBlank(count)) {
            const kel_error_t status = startTypeList(state, line);
            if (Kel::Error::isFailureWord(status)) return status;
        }
        char data[kTypeLineCapacity + 1];
        typeLineData(line, data);
        RDHelp_trimRight(data, kTypeLineCapacity);
        appendTypes(state, data);
    }
    return successWord();
}

// Reads and drops n lines; false at the end of the file.
bool skipLines(std::FILE* file, std::int64_t n) {
    char line[RINEX_LINE_CAPACITY];
    for (std::int64_t i = 0; i < n; ++i)
        if (!RinexLine_read(file, line, sizeof line)) return false;
    return true;
}

int observationLinesPerSatellite(const RinexObs2State* state) {
    return (state->typeCount - 1) / kFieldsPerLine + 1;
}

// The observations of one satellite: its observation lines joined, each
// padded to 80 characters, split into 16-character fields.
bool readObservations(std::FILE* file, const RinexObs2State* state, Observation* obs) {
    char joined[kMaxObservationLines * kObservationLineWidth + 1];
    const int lines = observationLinesPerSatellite(state);
    for (int l = 0; l < lines; ++l) {
        char line[RINEX_LINE_CAPACITY];
        if (!RinexLine_read(file, line, sizeof line)) return false;
        RDHelp_trimRight(line, sizeof line);
        const std::size_t length = std::min<std::size_t>(std::strlen(line), kObservationLineWidth);
        char* target = joined + l * kObservationLineWidth;
        std::memcpy(target, line, length);
        std::memset(target + length, ' ', kObservationLineWidth - length);
    }
    joined[lines * kObservationLineWidth] = '\0';

    for (int c = 0; c < RINEX_OBS_CODE_COUNT; ++c)
        obs[c] = Observation{UNKNOWN_VALUE, false, kDefaultSignalStrength};
    for (int j = 0; j < state->typeCount && j < lines * kFieldsPerLine; ++j) {
        const std::uint8_t code = state->types[j];
        if (code >= RINEX_OBS_OTHER) continue;
        const char* field = joined + j * kFieldWidth;
        char value[15];
        std::memcpy(value, field, 14);
        value[14] = '\0';
        double v = UNKNOWN_VALUE;
        if (RDHelp_isBlank(value) || !RDHelp_readDouble(value, &v) || v == 0.0) v = UNKNOWN_VALUE;
        const char lli = field[14];
        const char ssi = field[15];
        obs[code].value = v;
        obs[code].lossOfLock = lli >= '0' && lli <= '9' && ((lli - '0') & 1) != 0;
        obs[code].signalStrength = (ssi >= '0' && ssi <= '9') ? ssi - '0' : kDefaultSignalStrength;
    }
    return true;
}

// Stores the pseudorange of an observation in the signal of the type; the
// signal becomes the satellite's last code signal.
bool storeCode(SatMeasRecord* sat, SignalType type, const Observation& obs, SignalType* lastType,
               double* lastPseudorange) {
    if (!isKnownValue(obs.value) || type == SIGNAL_TYPE_NONE) return false;
    SignalMeasRecord& sig = entryOf(sat, type);
    sig.pseudorange = obs.value;
    sig.flags = MEAS_FLAG_PRESENT;
    sig.signalType = type;
    sig.cn0 = static_cast<float>(obs.signalStrength * kSignalStrengthToCn0);
    *lastType = type;
    *lastPseudorange = obs.value;
    return true;
}

// One satellite of a measurement epoch (the satellite entry already holds its SVID).
void decodeSatellite(RinexObs2State* state, RinexDecodeContext* context, SatMeasRecord* sat, char system,
                     const Observation* obs, const CalendarTime& epoch, std::int32_t* epochJumpMs) {
    const SignalRoles& roles = rolesOf(system);
    const SVID svid = sat->svid;

    // Pseudoranges, and the value each carrier phase is paired with.
    double paired[6] = {UNKNOWN_VALUE, UNKNOWN_VALUE, UNKNOWN_VALUE,
                        UNKNOWN_VALUE, UNKNOWN_VALUE, UNKNOWN_VALUE};
    SignalType lastType = SIGNAL_TYPE_NONE;
    double lastPseudorange = UNKNOWN_VALUE;
    storeCode(sat, roles.p1, obs[RINEX_OBS_P1], &lastType, &lastPseudorange);
    if (storeCode(sat, roles.main, obs[RINEX_OBS_C1], &lastType, &lastPseudorange))
        paired[RINEX_OBS_L1] = obs[RINEX_OBS_C1].value;
    if (storeCode(sat, roles.p2, obs[RINEX_OBS_P2], &lastType, &lastPseudorange))
        paired[RINEX_OBS_L2] = obs[RINEX_OBS_P2].value;
    if (storeCode(sat, roles.c2, obs[RINEX_OBS_C2], &lastType, &lastPseudorange))
        paired[RINEX_OBS_L2] = obs[RINEX_OBS_C2].value;
    for (int b = 0; b < 4; ++b) {
        if (storeCode(sat, roles.band[b], obs[RINEX_OBS_C5 + b], &lastType, &lastPseudorange))
            paired[RINEX_OBS_L5 + b] = obs[RINEX_OBS_C5 + b].value;
    }

    // Clock jump, from the last pseudorange stored.
    if (lastType != SIGNAL_TYPE_NONE)
        RinexAux_detectClockJump(&context->clockJumpHistory,
                                 static_cast<std::int32_t>(state->output.record.tow), svid, lastPseudorange,
                                 lastType, epochJumpMs);

    // Carrier phases.
    const std::int32_t mode = context->dopplerMode;
    auto storePhase = [&](int phaseCode, SignalType type) {
        if (type == SIGNAL_TYPE_NONE || !isKnownValue(obs[phaseCode].value) ||
            !isKnownValue(paired[phaseCode]))
            return false;
        const bool realigned = RNX210_Obs_storePhase(state, obs[phaseCode].value, paired[phaseCode], svid,
                                                     sat, type, mode, &context->dopplerHistory, *epochJumpMs);
        RNX210_Obs_updateLockTime(state, obs[phaseCode].lossOfLock, svid, sat, type, epoch, realigned);
        return true;
    };
    storePhase(RINEX_OBS_L1, roles.main);
    if (storePhase(RINEX_OBS_L2, roles.c2) && roles.p2 != SIGNAL_TYPE_NONE) {
        const SignalMeasRecord& c2 = entryOf(sat, roles.c2);
        SignalMeasRecord& p2 = entryOf(sat, roles.p2);
        p2.carrierPhase = c2.carrierPhase;
        p2.doppler = c2.doppler;
        p2.lockTime = c2.lockTime;
    }
    for (int b = 0; b < 4; ++b) storePhase(RINEX_OBS_L5 + b, roles.band[b]);

    // Dopplers of the file replace the derived ones.
    auto setDoppler = [&](int code, SignalType type) {
        if (type != SIGNAL_TYPE_NONE && isKnownValue(obs[code].value))
            entryOf(sat, type).doppler = static_cast<float>(obs[code].value);
    };
    if (mode != RINEX_DOPPLER_FROM_PHASE) {
        setDoppler(RINEX_OBS_D1, roles.main);
        setDoppler(RINEX_OBS_D1, roles.p1);
        setDoppler(RINEX_OBS_D2, roles.c2);
        setDoppler(RINEX_OBS_D2, roles.p2);
        for (int b = 0; b < 4; ++b) setDoppler(RINEX_OBS_D5 + b, roles.band[b]);
    }

    // Signal strengths in dB-Hz.
    auto setStrength = [&](int code, SignalType type) {
        if (type != SIGNAL_TYPE_NONE && isKnownValue(obs[code].value))
            entryOf(sat, type).cn0 = static_cast<float>(obs[code].value);
    };
    setStrength(RINEX_OBS_S1, roles.main);
    setStrength(RINEX_OBS_S2, roles.p2);
    setStrength(RINEX_OBS_S2, roles.c2);
    for (int b = 0; b < 4; ++b) setStrength(RINEX_OBS_S5 + b, roles.band[b]);
}

// A measurement epoch (flags 0 and 6) of `count` satellites whose epoch line is `line`.
kel_error_t readMeasurementEpoch(std::FILE* file, RinexObs2State* state, RinexDecodeContext* context,
                                 const char* epochLine, int count, const CalendarTime& epoch) {
    char systems[RINEX_MAX_EPOCH_SATELLITES];
    std::int32_t numbers[RINEX_MAX_EPOCH_SATELLITES];
    char line[RINEX_LINE_CAPACITY];
    std::strcpy(line, epochLine);
    int listStart = 33;  // column of the first satellite on the current line
    for (int i = 0; i < count; ++i) {
        if (i > 0 && i % kSatellitesPerLine == 0) {
            if (!RinexLine_read(file, line, sizeof line)) return endOfFileWord();
            char start[3];
            RDHelp_copyField(line, 1, 2, start);
            std::int32_t n = 0;
            if (RDHelp_readInt(start, &n)) listStart = n != 0 ? 1 : 33;
        }
        const int col = listStart + 3 * (i % kSatellitesPerLine);
        char system[2];
        RDHelp_copyField(line, col - 1, 1, system);
        systems[i] = system[0] == '\0' ? ' ' : system[0];
        numbers[i] = RDHelp_intColumns(line, col + 1, col + 2);
    }

    MeasEpochRecord& record = state->output.record;
    std::int32_t epochJump = 0;
    for (int i = 0; i < count; ++i) {
        Observation obs[RINEX_OBS_CODE_COUNT];
        if (!readObservations(file, state, obs)) return endOfFileWord();
        if (i >= MEAS_MAX_SATELLITES) {
            if (!state->satelliteLimitTraced) {
                KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "epoch of %d satellites: only the first %d are kept",
                          count, MEAS_MAX_SATELLITES);
                state->satelliteLimitTraced = true;
            }
            continue;
        }
        SatMeasRecord* sat = &record.sats[i];
        state->output.touchedSatellites = i + 1;
        SVID svid = RDHelp_svidFromRinex(systems[i], numbers[i]);
        std::uint8_t freqCode = 0;
        if (RinexObs_isGlonassSvid(svid)) {
            freqCode = RinexObs_glonassFrequencyCode(context, svid);
            if (freqCode == 0) svid = RINEX_SVID_DROPPED;
        }
        sat->svid = svid;
        if (svid != RINEX_SVID_DROPPED) {
            sat->gloFreqCode = freqCode;
            decodeSatellite(state, context, sat, systems[i], obs, epoch, &epochJump);
        }
        ++record.satCount;
    }
    record.cumClkJumps = RinexObs_accumulateClockJump(&context->clockJumpHistory, epochJump);
    return successWord();
}

}  // namespace

RinexObsCode RNX210_Obs_codeOf(const char* type) {
    const char kind = type[0];
    const char band = type[1];
    int bandIndex;
    switch (band) {
        case '1':
            bandIndex = 0;
            break;
        case '2':
            bandIndex = 1;
            break;
        case '5':
            bandIndex = 2;
            break;
        case '6':
            bandIndex = 3;
            break;
        case '7':
            bandIndex = 4;
            break;
        case '8':
            bandIndex = 5;
            break;
        default:
            return RINEX_OBS_OTHER;
    }
    switch (kind) {
        case 'L':
            return static_cast<RinexObsCode>(RINEX_OBS_L1 + bandIndex);
        case 'C':
            return static_cast<RinexObsCode>(RINEX_OBS_C1 + bandIndex);
        case 'D':
            return static_cast<RinexObsCode>(RINEX_OBS_D1 + bandIndex);
        case 'S':
            return static_cast<RinexObsCode>(RINEX_OBS_S1 + bandIndex);
        case 'P':
            if (bandIndex == 0) return RINEX_OBS_P1;
            if (bandIndex == 1) return RINEX_OBS_P2;
            return RINEX_OBS_OTHER;
        default:
            return RINEX_OBS_OTHER;
    }
}

kel_error_t RNX210_Obs_readHeader(std::FILE* file, RinexObs2State* state) {
    if (fseeko(file, 0, SEEK_SET) != 0) return errorWord(Kel::Error::kCodeSeekFile);
    RinexObs_clearHeaderBlocks(&state->output, 0);
    std::memset(state->types, RINEX_OBS_OTHER, sizeof state->types);

    char line[RINEX_LINE_CAPACITY];
    char label[RINEX_LABEL_WIDTH + 1];
    while (RinexLine_read(file, line, sizeof line)) {
        RDHelp_labelOf(line, label);
        if (std::strcmp(label, "END OF HEADER") == 0) return successWord();
        if (RinexObs_readHeaderRecord(&state->output, label, line, false)) continue;
        if (std::strcmp(label, "# / TYPES OF OBSERV") != 0) continue;

        const kel_error_t status = startTypeList(state, line);
        if (Kel::Error::isFailureWord(status)) return status;
        // Up to three lines of nine types each, joined.
        char joined[3 * kTypeLineCapacity + 1];
        typeLineData(line, joined);
        for (int lines = 1; state->typeCount > lines * kTypesPerLine; ++lines) {
            if (!RinexLine_read(file, line, sizeof line)) return errorWord(Kel::Error::kCodeNoEndOfHeader);
            RDHelp_labelOf(line, label);
            if (std::strcmp(label, "# / TYPES OF OBSERV") != 0)
                return errorWord(Kel::Error::kCodeNoEndOfHeader);
            typeLineData(line, joined + lines * kTypeLineCapacity);
        }
        RDHelp_trimRight(joined, sizeof joined - 1);
        appendTypes(state, joined);
    }
    return errorWord(Kel::Error::kCodeNoEndOfHeader);
}

kel_error_t RNX210_Obs_initEpoch(RinexObs2State* state) {
    RinexObs_resetRecord(&state->output, 0);
    return successWord();
}

kel_error_t RNX210_Obs_readEpoch(std::FILE* file, RinexObs2State* state, RinexDecodeContext* context) {
    RinexObsOutput& out = state->output;
    std::memset(out.comment, 0, sizeof out.comment);
    RNX210_Obs_initEpoch(state);
    out.recordHasDate = false;
    char line[RINEX_LINE_CAPACITY];

    if (state->specialRead < state->specialAnnounced) {
        if (!RinexLine_read(file, line, sizeof line)) return endOfFileWord();
        ++state->specialRead;
        return readSpecialRecord(state, line, RinexCommentTime{out.lastTow, out.lastWnc});
    }

    if (!RinexLine_read(file, line, sizeof line)) return endOfFileWord();
    if (!RDHelp_parseEpochLine210(line))
        return RinexLine_atEnd(file) ? endOfFileWord() : errorWord(Kel::Error::kCodeInvalidEpochFlag);

    MeasEpochRecord& record = out.record;
    CalendarTime epoch{};
    if (RDHelp_epochDate210(line, &epoch)) {
        CT_calendarToWeekTow(epoch, &record.wnc, &record.tow);
        record.weekKnown = 1;
        record.satCount = 0;
        out.recordHasDate = true;
        if (!out.lockTimesSet) RinexObs_initLockTimes(&out, epoch);
    }

    const std::int32_t flag = RDHelp_intColumns(line, 27, 29);
    std::int32_t count = RDHelp_intColumns(line, 30, 32);
    if (count < 0) count = 0;

    switch (flag) {
        case 4:
            state->specialAnnounced = count;
            state->specialRead = 0;
            if (count == 0) return successWord();
            if (!RinexLine_read(file, line, sizeof line)) return endOfFileWord();
            ++state->specialRead;
            // A LEAP SECONDS record takes the time of this event line.
            return readSpecialRecord(state, line, RinexCommentTime{record.tow, record.wnc});
        case 2:
        case 3:
        case 5:
            return skipLines(file, count) ? successWord() : endOfFileWord();
        case 1: {
            // Power failure: the epoch is passed over whole.
            const std::int64_t lines = (count > 0 ? (count - 1) / kSatellitesPerLine : 0) +
                                       static_cast<std::int64_t>(count) * observationLinesPerSatellite(state);
            return skipLines(file, lines) ? successWord() : endOfFileWord();
        }
        default:
            break;
    }

    // Flags 0 and 6.
    if (count > RINEX_MAX_EPOCH_SATELLITES) return errorWord(Kel::Error::kCodeInvalidEpochFlag);
    if (flag == 6) std::memset(out.phaseOffset, 0, sizeof out.phaseOffset);
    return readMeasurementEpoch(file, state, context, line, count, epoch);
}

bool RNX210_Obs_storePhase(RinexObs2State* state, double carrier, double pseudorange, SVID svid,
                           SatMeasRecord* satellite, SignalType type, std::int32_t dopplerMode,
                           RinexDopplerHistory* history, std::int32_t clockJumpMs) {
    if (svid >= RINEX_SVID_COUNT || type >= SIGNAL_TYPE_COUNT) return false;
    const double wavelength = RDHelp_wavelength(type, satellite->gloFreqCode);
    if (!(wavelength > 0.0)) return false;
    bool realigned = false;
    const double phase = RinexObs_alignPhase(&state->output.phaseOffset[svid][type], pseudorange, carrier,
                                             wavelength, &realigned);
    SignalMeasRecord& sig = entryOf(satellite, type);
    sig.carrierPhase = phase;
    sig.doppler = RinexAux_deriveDoppler(dopplerMode, history, svid, type,
                                         static_cast<std::int32_t>(state->output.record.tow), phase,
                                         satellite->gloFreqCode, clockJumpMs);
    return realigned;
}

void RNX210_Obs_updateLockTime(RinexObs2State* state, bool lossOfLock, SVID svid, SatMeasRecord* satellite,
                               SignalType type, const CalendarTime& epoch, bool realigned) {
    if (svid >= RINEX_SVID_COUNT || type >= SIGNAL_TYPE_COUNT) return;
    entryOf(satellite, type).lockTime =
        RinexObs_updateLockTime(&state->output.lockTimes[svid][type], lossOfLock || realigned, epoch);
}

const RinexObsFormat kRinex2ObsFormat = {
    kSub,
    0,     // ReceiverSetup revision
    true,  // progress after records without a date
    [](std::FILE* file, void* state) {
        return RNX210_Obs_readHeader(file, static_cast<RinexObs2State*>(state));
    },
    [](std::FILE* file, void* state, RinexDecodeContext* ctx) {
        return RNX210_Obs_readEpoch(file, static_cast<RinexObs2State*>(state), ctx);
    },
    [](void* state) { return &static_cast<RinexObs2State*>(state)->output; },
};

kel_error_t RNX210_Obs_decode(RinexFileInfo* info, kel_handle_t parentSdk, const RinexProgressInfo* progress,
                              bool* cancel, double start, double end, RinexDecodeContext* context) {
    RinexObs2State* state = new (std::nothrow) RinexObs2State;
    if (state == nullptr) return errorWord(Kel::Error::kCodeAllocation);
    std::memset(state, 0, sizeof *state);
    const kel_error_t status =
        RinexObs_decodeFile(kRinex2ObsFormat, state, info, parentSdk, progress, cancel, start, end, context);
    delete state;
    return status;
}
