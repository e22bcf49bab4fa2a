// RINEX 3 navigation decoder (see rinex3_nav.h).
#include "engine/rinex/rinex3_nav.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>

#include "engine/qbn/qbn_block_numbers.h"
#include "engine/qbn/qbn_finalize.h"
#include "engine/qbn/qbn_svid.h"
#include "engine/rinex/rinex_helpers.h"
#include "engine/rinex/rinex_kepler_record.h"
#include "engine/rinex/rinex_line_reader.h"
#include "engine/rinex/rinex_nav_common.h"
#include "engine/rinex/rinex_stream_output.h"
#include "engine/runtime/byte_order.h"
#include "engine/runtime/gnss_time.h"
#include "engine/sdk/kelqbnstream.h"

namespace L = QbnNavLayout;

namespace {

constexpr kel_error_t kSuccess = rinexSuccessWord(Kel::Error::kSubmoduleRinex300);
constexpr kel_error_t kEndOfFile = rinexEndOfFileWord(Kel::Error::kSubmoduleRinex300);
const kel_error_t kInvalidRinex =
    rinexErrorWord(Kel::Error::kSubmoduleRinex300, Kel::Error::kCodeInvalidRinex);
const kel_error_t kNoEndOfHeader =
    rinexErrorWord(Kel::Error::kSubmoduleRinex300, Kel::Error::kCodeNoEndOfHeader);
const kel_error_t kSeekFailed = rinexErrorWord(Kel::Error::kSubmoduleRinex300, Kel::Error::kCodeSeekFile);

constexpr std::size_t kLineCapacity = RINEX_LINE_CAPACITY;
constexpr std::int32_t kMinHeaderLeapSeconds = RINEX_NAV_MIN_HEADER_LEAP_SECONDS;
constexpr std::int32_t kBdsLeapOffset = GnssTime::kBeiDouTimeOffsetSeconds;  // GPS - BDT, s
constexpr std::int32_t kBdsLeapWeekOffset = 76;
constexpr std::uint8_t kGloP1Minutes = RINEX_NAV_GLO_P1_MINUTES;
constexpr std::uint8_t kGloUnhealthy = RINEX_NAV_GLO_UNHEALTHY;
constexpr std::int64_t kMoscowOffsetSeconds = GnssTime::kGlonassMoscowOffsetSeconds;
constexpr double kWholeMinuteTolerance = 1e-6;
constexpr float kGlonassFifthLineVersion = 3.05f;

// Block lengths.
using QbnNavLayout::blockLength;
constexpr std::uint32_t kGalIonLength = blockLength(QbnNavLayout::GalIon::kBodySize);
constexpr std::uint32_t kGalUtcLength = blockLength(QbnNavLayout::GalUtc::kBodySize);
constexpr std::uint32_t kGalGstGpsLength = blockLength(QbnNavLayout::GalGstGps::kBodySize);
constexpr std::uint32_t kGpsIonLength = blockLength(QbnNavLayout::GpsIon::kBodySize);
constexpr std::uint32_t kGpsUtcLength = blockLength(QbnNavLayout::GpsUtc::kBodySize);
constexpr std::uint32_t kBdsIonLength = blockLength(QbnNavLayout::BdsIon::kBodySize);
constexpr std::uint32_t kBdsUtcLength = blockLength(QbnNavLayout::BdsUtc::kBodySize);
constexpr std::uint32_t kGalNavLength = blockLength(QbnNavLayout::GalNav::kBodySize);
constexpr std::uint32_t kGeoNavLength = blockLength(QbnNavLayout::GeoNav::kBodySize);
constexpr std::uint32_t kGloNavLength = blockLength(QbnNavLayout::GloNav::kBodySize);
constexpr std::uint32_t kGpsNavLength = blockLength(QbnNavLayout::GpsNav::kBodySize);  // also BDSNav, QZSNav

// ---- header ----

// Four numbers of columns 6-60 ("%lg" each; missing ones stay 0).
void correctionValues(const char* line, double* v) {
    char field[56] = {};
    RDHelp_copyField(line, 5, 55, field);
    v[0] = v[1] = v[2] = v[3] = 0.0;
    RDHelp_scanDoublesWithNonFinite(field, v, 4);
}

// Leap-second values are read as 32-bit integers; the BeiDou offsets are
// taken in 64 bits and the results kept to 8 bits.
void putUtcLeap(std::uint8_t* utc, std::int64_t deltaTlsf, std::int64_t wnLsf, std::int64_t dn) {
    Le_putI8(RinexNav_field(utc, L::GpsUtc::kDeltaTlsf), static_cast<std::int8_t>(deltaTlsf));
    RinexNav_putU8(utc, L::GpsUtc::kWNlsf, static_cast<std::uint8_t>(wnLsf & 0xFF));
    RinexNav_putU8(utc, L::GpsUtc::kDN, static_cast<std::uint8_t>(dn & 0xFF));
}

void putBdsLeap(std::uint8_t* utc, std::int64_t deltaTlsf, std::int64_t wnLsf, std::int64_t dn) {
    Le_putI8(RinexNav_field(utc, L::BdsUtc::kDeltaTlsf), static_cast<std::int8_t>(deltaTlsf));
    RinexNav_putU8(utc, L::BdsUtc::kWNlsf, static_cast<std::uint8_t>(wnLsf & 0xFF));
    RinexNav_putU8(utc, L::BdsUtc::kDN, static_cast<std::uint8_t>(dn & 0xFF));
}

void putIon(std::uint8_t* ion, std::size_t first, const double* v) {
    for (int i = 0; i < 4; ++i) RinexNav_putF32(ion, first + 4 * static_cast<std::size_t>(i), v[i]);
}

// One "IONOSPHERIC CORR" or "TIME SYSTEM CORR" line; false for a type the
// system does not allow.
bool readCorrection(RinexNav3State* s, std::int32_t system, bool ionosphere, const char* raw,
                    const char* line) {
    char typeText[5] = {};
    RDHelp_copyField(raw, 0, 4, typeText);
    std::string_view type = RDHelp_trimRight(typeText, 4);
    if (type.substr(0, 3) == "GAL") type = "GAL";
    const bool mixed = system == RINEX_NAVSYS_MIXED;
    const bool gps = mixed || system == RINEX_NAVSYS_GPS;
    const bool gal = mixed || system == RINEX_NAVSYS_GALILEO;
    const bool bds = mixed || system == RINEX_NAVSYS_BEIDOU;
    if (!gps && !gal && !bds) return true;  // GLONASS, SBAS, QZSS: not looked at
    double v[4];
    correctionValues(line, v);
    if (ionosphere) {
        if (gps && (type == "GPSA" || type == "GPSB")) {
            putIon(s->gpsIon, type == "GPSA" ? L::GpsIon::kAlpha0 : L::GpsIon::kBeta0, v);
            s->flags |= RNX3NAV_GPS_ION_PENDING;
        } else if (gal && type == "GAL") {
            for (int i = 0; i < 3; ++i)
                RinexNav_putF32(s->galIon, L::GalIon::kAi0 + 4 * static_cast<std::size_t>(i), v[i]);
            s->flags |= RNX3NAV_GAL_ION_PENDING;
        } else if (bds && (type == "BDSA" || type == "BDSB")) {
            putIon(s->bdsIon, type == "BDSA" ? L::GpsIon::kAlpha0 : L::GpsIon::kBeta0, v);
            s->flags |= RNX3NAV_BDS_ION_PENDING;
        } else if (mixed && (type == "QZSA" || type == "QZSB" || type == "IRNA" || type == "IRNB")) {
            // not used
        } else {
            return false;
        }
        return true;
    }
    std::uint8_t* utc = nullptr;
    if (gps && type == "GPUT") {
        utc = s->gpsUtc;
        s->flags |= RNX3NAV_GPS_UTC_PENDING;
    } else if (gal && type == "GAUT") {
        utc = s->galUtc;
        s->flags |= RNX3NAV_GAL_UTC_PENDING;
    } else if (gal && (type == "GPGA" || type == "GAGP")) {
        RinexNav_putF32(s->galGstGps, L::GalGstGps::kA0G, v[0]);
        RinexNav_putF32(s->galGstGps, L::GalGstGps::kA1G, v[1]);
        RinexNav_putU32(s->galGstGps, L::GalGstGps::kToG, RinexNav_truncate<std::uint32_t>(v[2]));
        RinexNav_putU8(s->galGstGps, L::GalGstGps::kWNoG,
                       static_cast<std::uint8_t>(RinexNav_truncate<std::int64_t>(v[3]) & 0x3F));
        s->flags |= RNX3NAV_GAL_GST_GPS_PENDING;
        return true;
    } else if (bds && type == "BDUT") {
        RinexNav_putF64(s->bdsUtc, L::BdsUtc::kA0, v[0]);
        RinexNav_putF32(s->bdsUtc, L::BdsUtc::kA1, v[1]);
        s->flags |= RNX3NAV_BDS_UTC_PENDING;
        return true;
    } else if (mixed && (type == "SBUT" || type == "GLUT" || type == "GLGP" || type == "QZUT" ||
                         type == "QZGP" || type == "IRUT" || type == "IRGP")) {
        return true;
    } else {
        return false;
    }
    RinexNav_putF64(utc, L::GpsUtc::kA0, v[0]);
    RinexNav_putF32(utc, L::GpsUtc::kA1, v[1]);
    RinexNav_putU32(utc, L::GpsUtc::kTot, RinexNav_truncate<std::uint32_t>(v[2]));
    RinexNav_putU8(utc, L::GpsUtc::kWNt,
                   static_cast<std::uint8_t>(RinexNav_truncate<std::int64_t>(v[3]) & 0xFF));
    return true;
}

void readLeapSeconds(RinexNav3State* s, std::int32_t system, std::int8_t* leapSeconds, const char* line) {
    char field[61] = {};
    RDHelp_copyField(line, 0, 60, field);
    std::int32_t v[4] = {};
    int n = 0;
    const char* p = field;
    const int wanted =
        (system == RINEX_NAVSYS_GLONASS || system == RINEX_NAVSYS_SBAS || system == RINEX_NAVSYS_QZSS) ? 1
                                                                                                       : 4;
    while (n < wanted && (p = RDHelp_scanInt(p, &v[n])) != nullptr) ++n;
    if (n == 0) return;
    const bool unknown = *leapSeconds == RINEX_LEAP_SECONDS_UNKNOWN;
    if (system == RINEX_NAVSYS_BEIDOU) {
        if (unknown) {
            const std::int32_t leap = v[0] < kMinHeaderLeapSeconds ? v[0] + kBdsLeapOffset : v[0];
            if (leap >= -127 && leap <= 127) *leapSeconds = static_cast<std::int8_t>(leap);
        }
        if (n == 4) {
            if (v[1] < kMinHeaderLeapSeconds)
                putBdsLeap(s->bdsUtc, v[1], v[2], v[3]);
            else
                putBdsLeap(s->bdsUtc, std::int64_t{v[1]} - kBdsLeapOffset,
                           std::int64_t{v[2]} - kBdsLeapWeekOffset, std::int64_t{v[3]} - 1);
        }
        return;
    }
    if (unknown && v[0] >= kMinHeaderLeapSeconds && v[0] <= 127)
        *leapSeconds = static_cast<std::int8_t>(v[0]);
    if (n < 4 || v[1] < kMinHeaderLeapSeconds) return;
    if (system == RINEX_NAVSYS_GPS || system == RINEX_NAVSYS_MIXED) putUtcLeap(s->gpsUtc, v[1], v[2], v[3]);
    if (system == RINEX_NAVSYS_GALILEO || system == RINEX_NAVSYS_MIXED)
        putUtcLeap(s->galUtc, v[1], v[2], v[3]);
    if (system == RINEX_NAVSYS_MIXED)
        putBdsLeap(s->bdsUtc, std::int64_t{v[1]} - kBdsLeapOffset, std::int64_t{v[2]} - kBdsLeapWeekOffset,
                   std::int64_t{v[3]} - 1);
}

// ---- records ----

struct Epoch {
    char system;
    std::int32_t number;
    CalendarTime calendar;
    double clock[3];  // the three numbers after the epoch
};

// First line of a record: "%c%d%d%d%d%d%d%lg%lg%lg%lg".
bool readFirstLine(const char* line, Epoch* e) {
    e->system = line[0];
    if (e->system == '\0') return false;
    std::int32_t ints[6];
    const char* p = line + 1;
    for (std::int32_t& v : ints)
        if ((p = RDHelp_scanInt(p, &v)) == nullptr) return false;
    double seconds = 0.0;
    if ((p = RDHelp_scanDouble(p, &seconds)) == nullptr) return false;
    if (RDHelp_scanDoublesWithNonFinite(p, e->clock, 3) != 3) return false;
    e->number = ints[0];
    e->calendar = CalendarTime{static_cast<std::uint32_t>(ints[1]),
                               static_cast<std::uint32_t>(ints[3]),
                               static_cast<std::uint32_t>(ints[2]),
                               ints[4],
                               ints[5],
                               seconds};
    return true;
}

// Reads `lines` orbit lines into v (4 values each, cleared first); need[i]
// is the least number of values line i must hold. read[i] gets the count.
bool readOrbitLines(RinexFileInfo* info, double (*v)[4], int lines, const int* need, int* read) {
    for (int i = 0; i < lines; ++i) {
        char line[kLineCapacity];
        v[i][0] = v[i][1] = v[i][2] = v[i][3] = 0.0;
        if (!RDHelp_readFortranLine(info->file, line)) return false;
        read[i] = RDHelp_scanDoublesWithNonFinite(line, v[i], 4);
        if (read[i] < need[i]) return false;
    }
    return true;
}

std::uint8_t qbnSvid(const Epoch& e) {
    return QbnEncoder_svidToQbnSvid(RDHelp_svidFromRinex(e.system, e.number));
}

struct ClockEpoch {
    std::uint16_t week;
    std::uint32_t towMs;
};

ClockEpoch clockEpochOf(const CalendarTime& calendar) {
    ClockEpoch c{};
    CT_calendarToWeekTow(calendar, &c.week, &c.towMs);
    return c;
}

void fillGloNav(std::uint8_t* b, const Epoch& e, double (*o)[4], RinexDecodeContext* context,
                std::uint32_t* tow, std::uint16_t* week) {
    namespace N = L::GloNav;
    const std::int8_t leap = context->leapSeconds != RINEX_LEAP_SECONDS_UNKNOWN
                                 ? context->leapSeconds
                                 : RDHelp_leapSecondsAt(e.calendar, true);
    double utcSeconds = 0.0;
    CT_calendarToGpsSeconds(e.calendar, &utcSeconds);
    CalendarTime gps{};
    CT_gpsSecondsToCalendar(utcSeconds + leap, &gps);
    CT_calendarToWeekTow(gps, week, tow);
    const std::uint32_t towSeconds = *tow / 1000;
    const std::int32_t channel = RinexNav_truncate<std::int32_t>(o[1][3]);
    RinexNav_putU8(b, N::kFreqNr, RinexNav_glonassFrequencyByte(channel));
    RinexNav_putF64(b, N::kX, o[0][0]);
    RinexNav_putF64(b, N::kY, o[1][0]);
    RinexNav_putF64(b, N::kZ, o[2][0]);
    RinexNav_putF32(b, N::kDx, o[0][1]);
    RinexNav_putF32(b, N::kDy, o[1][1]);
    RinexNav_putF32(b, N::kDz, o[2][1]);
    RinexNav_putF32(b, N::kDdx, o[0][2]);
    RinexNav_putF32(b, N::kDdy, o[1][2]);
    RinexNav_putF32(b, N::kDdz, o[2][2]);
    RinexNav_putF32(b, N::kGamma, e.clock[1]);
    RinexNav_putF32(b, N::kTau, -e.clock[0]);
    RinexNav_putU32(b, N::kToe, towSeconds);
    RinexNav_putU16(b, N::kWNtoe, static_cast<std::uint16_t>(*week % 1024));
    RinexNav_putU8(b, N::kP1, kGloP1Minutes);
    RinexNav_putU8(b, N::kE, RinexNav_truncate<std::uint8_t>(o[2][3]));
    RinexNav_putU8(b, N::kB, o[0][3] == 0.0 ? 0 : kGloUnhealthy);
    const std::int64_t leapWhole = static_cast<std::int64_t>(leap + 0.5);
    const std::int64_t moscow =
        (static_cast<std::int64_t>(towSeconds) - leapWhole + kMoscowOffsetSeconds) % 86400;
    RinexNav_putU16(b, N::kTb, static_cast<std::uint16_t>((moscow < 0 ? moscow + 86400 : moscow) / 60));
    RinexNav_noteGlonassChannel(context, e.number, channel);
}

void fillGeoNav(std::uint8_t* b, const Epoch& e, double (*o)[4]) {
    namespace S = L::GeoNav;
    RinexNav_putU8(b, L::GpsNav::kReserved1, 0);
    RinexNav_putU16(b, S::kIODN, static_cast<std::uint16_t>(RinexNav_truncate<std::int16_t>(o[2][3])));
    RinexNav_putU16(b, S::kURA, static_cast<std::uint16_t>(RinexNav_truncate<std::int16_t>(o[1][3])));
    const double secondsOfDay = e.calendar.hour * 3600.0 + e.calendar.minute * 60.0 + e.calendar.seconds;
    RinexNav_putU32(b, S::kT0, RinexNav_truncate<std::uint32_t>(secondsOfDay));
    for (int axis = 0; axis < 3; ++axis) {
        const std::size_t step = 8 * static_cast<std::size_t>(axis);
        RinexNav_putF64(b, S::kXG + step, o[axis][0] * 1000.0);
        RinexNav_putF64(b, S::kXGdot + step, o[axis][1] * 1000.0);
        RinexNav_putF64(b, S::kXGdotdot + step, o[axis][2] * 1000.0);
    }
    RinexNav_putF32(b, S::kAGf0, e.clock[0]);
    RinexNav_putF32(b, S::kAGf1, e.clock[1]);
}

}  // namespace

kel_error_t RNX300_Nav_readHeader(RinexFileInfo* info, std::int8_t* leapSeconds, RinexNav3State* state) {
    std::memset(state->galIon, 0, sizeof state->galIon);
    std::memset(state->galUtc, 0, sizeof state->galUtc);
    std::memset(state->galGstGps, 0, sizeof state->galGstGps);
    std::memset(state->gpsIon, 0, sizeof state->gpsIon);
    std::memset(state->gpsUtc, 0, sizeof state->gpsUtc);
    std::memset(state->bdsIon, 0, sizeof state->bdsIon);
    std::memset(state->bdsUtc, 0, sizeof state->bdsUtc);
    char raw[kLineCapacity];
    while (RinexLine_read(info->file, raw, sizeof raw)) {
        // Labels on the line as read, numbers after the Fortran exponents.
        char line[kLineCapacity];
        RDHelp_replaceFortranExponents(raw, line, sizeof line);
        char labelText[RINEX_LABEL_WIDTH + 1];
        RDHelp_labelOf(raw, labelText);
        const std::string_view label = labelText;
        if (label == "END OF HEADER") return kSuccess;
        if (label == "RINEX VERSION / TYPE") {
            double version = 0.0;
            if (RDHelp_scanDouble(line, &version) != nullptr) state->version = static_cast<float>(version);
        } else if (label == "IONOSPHERIC CORR" || label == "TIME SYSTEM CORR") {
            if (!readCorrection(state, info->navSystem, label == "IONOSPHERIC CORR", raw, line))
                return kInvalidRinex;
        } else if (label == "LEAP SECONDS") {
            readLeapSeconds(state, info->navSystem, leapSeconds, line);
        }
    }
    return kNoEndOfHeader;
}

kel_error_t RNX300_Nav_readRecord(RinexFileInfo* info, RinexDecodeContext* context, RinexNav3State* state) {
    char line[kLineCapacity];
    if (!RDHelp_readFortranLine(info->file, line)) return kEndOfFile;
    const char system = line[0];
    if (std::strchr("CEGIJRS", system) == nullptr || system == '\0') return kEndOfFile;
    auto bad = [&]() { return RinexLine_atEnd(info->file) ? kEndOfFile : kInvalidRinex; };
    Epoch e{};
    if (!readFirstLine(line, &e)) return bad();

    RinexKeplerRecord k{};
    double(*o)[4] = k.orbit;
    int* read = k.read;
    const bool gpsLike = system == 'G' || system == 'J' || system == 'I';
    if (gpsLike || system == 'E' || system == 'C') {
        int need[7] = {4, 4, 4, 4, 4, 4, 1};
        if (system == 'J') need[5] = 3;
        if (system == 'I') need[4] = 2, need[5] = 3;
        if (system == 'E') need[4] = 3;
        if (system == 'C') need[4] = 2, need[6] = 2;
        if (!readOrbitLines(info, o, 7, need, read)) return bad();
    } else {
        const int need[4] = {4, 4, 4, 4};
        const bool fifthLine = system == 'R' && state->version >= kGlonassFifthLineVersion;
        if (!readOrbitLines(info, o, fifthLine ? 4 : 3, need, read)) return bad();
    }

    const ClockEpoch c = clockEpochOf(e.calendar);
    k.clockWeek = c.week;
    k.clockTowMs = c.towMs;
    for (int i = 0; i < 3; ++i) k.clock[i] = e.clock[i];
    const std::uint8_t svid = qbnSvid(e);
    std::uint8_t* block = nullptr;
    std::uint32_t ready = 0;
    RinexNavBlockTime time{c.towMs, c.week};
    switch (system) {
        case 'G':
            block = state->gpsNav;
            time = RinexNav_writeKeplerRecord(block, k, RINEX3_KEPLER_GPS);
            ready = RNX3NAV_GPS_NAV_READY;
            break;
        case 'J':
            block = state->qzsNav;
            time = RinexNav_writeKeplerRecord(block, k, RINEX3_KEPLER_QZSS);
            ready = RNX3NAV_QZS_NAV_READY;
            break;
        case 'I':
            RinexNav_writeKeplerRecord(state->navicNav, k, RINEX3_KEPLER_GPS);
            state->flags |= RNX3NAV_NAVIC_FILLED;
            return kSuccess;
        case 'E':
            block = state->galNav;
            time = RinexNav_writeKeplerRecord(block, k, RINEX3_KEPLER_GALILEO);
            if (RinexNav_galileoSourceKnown(k)) ready = RNX3NAV_GAL_NAV_READY;
            break;
        case 'C':
            block = state->bdsNav;
            time = RinexNav_writeKeplerRecord(block, k, RINEX3_KEPLER_BEIDOU);
            ready = RNX3NAV_BDS_NAV_READY;
            break;
        case 'R': {
            block = state->gloNav;
            fillGloNav(block, e, o, context, &time.tow, &time.wnc);
            if (std::fabs(e.calendar.seconds) <= kWholeMinuteTolerance) ready = RNX3NAV_GLO_NAV_READY;
            break;
        }
        case 'S':
            block = state->geoNav;
            fillGeoNav(block, e, o);
            ready = RNX3NAV_GEO_NAV_READY;
            break;
    }
    RinexNav_stampBlock(block, time.tow, time.wnc, svid);
    if (svid != QBN_SVID_NONE) state->flags |= ready;  // records without a Qbn number are read, not written
    return kSuccess;
}

// ---- decoder ----

namespace {

struct ReadyBlock {
    std::uint32_t bit;
    std::uint16_t number;
    std::uint32_t length;
};

kel_error_t append(kel_handle_t stream, std::uint8_t* block, std::uint16_t number, std::uint32_t length) {
    QbnEncoder_finalizeBlock(number, length, block);
    const kel_error_t status = KELQBNStream_appendBlock(stream, block);
    return RinexOutput_isAppendSuccess(status) ? kSuccess : status;
}

// Leap seconds for a UTC block: the context's, else those at the block time.
std::int8_t leapSecondsFor(const RinexDecodeContext* context, const std::uint8_t* block) {
    if (context->leapSeconds != RINEX_LEAP_SECONDS_UNKNOWN) return context->leapSeconds;
    double gpsSeconds = 0.0;
    CT_weekTowToGpsSeconds(Le_getU16(block + L::kHeaderSize + L::kWnc),
                           Le_getU32(block + L::kHeaderSize + L::kTow) / 1000.0, &gpsSeconds);
    CalendarTime calendar{};
    CT_gpsSecondsToCalendar(gpsSeconds, &calendar);
    return RDHelp_leapSecondsAt(calendar, false);
}

// Writes a pending header block with the time and satellite of the
// ephemeris block that releases it (and its source byte for Galileo).
kel_error_t appendPending(kel_handle_t stream, RinexNav3State* s, std::uint32_t bit, std::uint8_t* image,
                          std::uint16_t number, std::uint32_t length, const std::uint8_t* nav,
                          bool withSource) {
    if ((s->flags & bit) == 0) return kSuccess;
    s->flags &= ~bit;
    std::memcpy(image + L::kHeaderSize, nav + L::kHeaderSize, L::kSvid + (withSource ? 2 : 1));
    return append(stream, image, number, length);
}

kel_error_t writeReadyBlocks(kel_handle_t stream, RinexNav3State* s, const RinexDecodeContext* context) {
    kel_error_t status = kSuccess;
    if (s->flags & RNX3NAV_GAL_NAV_READY) {
        Le_putI8(RinexNav_field(s->galUtc, L::GpsUtc::kDeltaTls), leapSecondsFor(context, s->galNav));
        if ((status = appendPending(stream, s, RNX3NAV_GAL_ION_PENDING, s->galIon, QbnBlockNumber::GALIon,
                                    kGalIonLength, s->galNav, true)) != kSuccess ||
            (status = appendPending(stream, s, RNX3NAV_GAL_UTC_PENDING, s->galUtc, QbnBlockNumber::GALUtc,
                                    kGalUtcLength, s->galNav, true)) != kSuccess ||
            (status = appendPending(stream, s, RNX3NAV_GAL_GST_GPS_PENDING, s->galGstGps,
                                    QbnBlockNumber::GALGstGps, kGalGstGpsLength, s->galNav, true)) !=
                kSuccess)
            return status;
    }
    if (s->flags & RNX3NAV_GPS_NAV_READY) {
        Le_putI8(RinexNav_field(s->gpsUtc, L::GpsUtc::kDeltaTls), leapSecondsFor(context, s->gpsNav));
        if ((status = appendPending(stream, s, RNX3NAV_GPS_ION_PENDING, s->gpsIon, QbnBlockNumber::GPSIon,
                                    kGpsIonLength, s->gpsNav, false)) != kSuccess ||
            (status = appendPending(stream, s, RNX3NAV_GPS_UTC_PENDING, s->gpsUtc, QbnBlockNumber::GPSUtc,
                                    kGpsUtcLength, s->gpsNav, false)) != kSuccess)
            return status;
    }
    if (s->flags & RNX3NAV_BDS_NAV_READY) {
        Le_putI8(RinexNav_field(s->bdsUtc, L::BdsUtc::kDeltaTls),
                 static_cast<std::int8_t>(leapSecondsFor(context, s->bdsNav) - kBdsLeapOffset));
        if ((status = appendPending(stream, s, RNX3NAV_BDS_ION_PENDING, s->bdsIon, QbnBlockNumber::BDSIon,
                                    kBdsIonLength, s->bdsNav, false)) != kSuccess ||
            (status = appendPending(stream, s, RNX3NAV_BDS_UTC_PENDING, s->bdsUtc, QbnBlockNumber::BDSUtc,
                                    kBdsUtcLength, s->bdsNav, false)) != kSuccess)
            return status;
    }
    // clang-format off
    static const ReadyBlock kOrder[] = {
        {RNX3NAV_GPS_NAV_READY, QbnBlockNumber::GPSNav, kGpsNavLength},
        {RNX3NAV_GEO_NAV_READY, QbnBlockNumber::GEONav, kGeoNavLength},
        {RNX3NAV_GLO_NAV_READY, QbnBlockNumber::GLONav, kGloNavLength},
        {RNX3NAV_GAL_NAV_READY, QbnBlockNumber::GALNav, kGalNavLength},
        {RNX3NAV_BDS_NAV_READY, QbnBlockNumber::BDSNav, kGpsNavLength},
        {RNX3NAV_QZS_NAV_READY, QbnBlockNumber::QZSNav, kGpsNavLength},
    };
    // clang-format on
    std::uint8_t* images[] = {s->gpsNav, s->geoNav, s->gloNav, s->galNav, s->bdsNav, s->qzsNav};
    for (std::size_t i = 0; i < std::size(kOrder); ++i) {
        if ((s->flags & kOrder[i].bit) == 0) continue;
        s->flags &= ~kOrder[i].bit;
        return append(stream, images[i], kOrder[i].number, kOrder[i].length);
    }
    return kSuccess;
}

}  // namespace

kel_error_t RNX300_Nav_decode(RinexFileInfo* info, kel_handle_t parentSdk, const RinexProgressInfo* progress,
                              bool* cancel, RinexDecodeContext* context) {
    auto state = std::make_unique<RinexNav3State>();
    std::memset(state.get(), 0, sizeof *state);
    kel_handle_t stream{};
    kel_error_t status = RinexOutput_createStream(parentSdk, cancel, &stream);
    if (rinexWordCode(status) != 0) return status;
    auto fail = [&](kel_error_t word) {
        KELQBNStream_close(stream);
        return word;
    };
    if (info->file == nullptr || std::fseek(info->file, 0, SEEK_SET) != 0) return fail(kSeekFailed);

    status = RNX300_Nav_readHeader(info, &context->leapSeconds, state.get());
    RinexOutput_reportProgress(progress, info->file, context);
    while (status == kSuccess && !Kel::readCancelFlag(cancel)) {
        if (RDHelp_isRinexHeaderNext(info))
            status = RNX300_Nav_readHeader(info, &context->leapSeconds, state.get());
        else
            status = RNX300_Nav_readRecord(info, context, state.get());
        const kel_error_t written = writeReadyBlocks(stream, state.get(), context);
        if (written != kSuccess) return fail(written);
        RinexOutput_reportProgress(progress, info->file, context);
    }
    if (status != kSuccess && status != kEndOfFile) return fail(status);
    return RinexOutput_mergeIntoShared(parentSdk, cancel, stream, context, kSuccess);
}
