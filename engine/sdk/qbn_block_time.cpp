// Block times, validity intervals and the time order of the stream merge.
#include "engine/sdk/qbn_block_time.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/navdecode/nav_store.h"
#include "engine/qbn/nav_block_layout.h"
#include "engine/qbn/qbn_block.h"
#include "engine/qbn/qbn_block_numbers.h"
#include "engine/qbn/qbn_catalogue.h"
#include "engine/qbn/qbn_svid.h"
#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/gnss_time.h"
#include "engine/runtime/trace.h"
#include "engine/settings/out_mux.h"

static dbg_module_t s_dbgBasic = {"KELQBNStream", "KELQBNStream_Helper_TIME_BASIC", -1};
static dbg_module_t s_dbgAdvanced = {"KELQBNStream", "KELQBNStream_Helper_TIME_ADVANCED", -1};

namespace {

// Raw navigation pages, valid one hour either side of their block time.
namespace N = QbnBlockNumber;
constexpr std::uint16_t kRawNavPages[] = {N::GPSRawCA, N::GPSRawL2C,  N::GPSRawL5,   N::GEORawL1,
                                          N::GEORawL5, N::GALRawFNAV, N::GALRawINAV, N::GALRawCNAV,
                                          N::GLORawCA, N::BDSRaw,     N::QZSRawL1CA, N::QZSRawL2C,
                                          N::QZSRawL5, N::GPSRaw,     N::GEORaw,     N::CNAVRaw};
constexpr double kRawPageValiditySeconds = 3600.0;

constexpr std::int64_t kUnknownTimeMs = static_cast<std::int64_t>(UNKNOWN_VALUE) * 1000;

// Copies the body of a navigation block (from block byte 8) into a zeroed
// record of the constellation, as far as the block holds it, with the
// satellite number (body byte 6) turned into the internal one.
template <class Record>
Record bodyRecord(const std::uint8_t* block) {
    Record record;
    std::memset(&record, 0, sizeof record);
    const std::size_t length = QbnBlock_getLength(block);
    const std::size_t available = length > QBN_HEADER_SIZE ? length - QBN_HEADER_SIZE : 0;
    std::memcpy(&record, block + QBN_HEADER_SIZE, std::min(sizeof record, available));
    auto* bytes = reinterpret_cast<std::uint8_t*>(&record);
    bytes[6] = QbnEncoder_qbnSvidToSvid(bytes[6]);
    return record;
}

void putU16(void* record, std::size_t offset, std::uint16_t value) {
    std::memcpy(static_cast<std::uint8_t*>(record) + offset, &value, sizeof value);
}
std::uint16_t getU16(const void* record, std::size_t offset) {
    std::uint16_t value;
    std::memcpy(&value, static_cast<const std::uint8_t*>(record) + offset, sizeof value);
    return value;
}

// Validity of an ephemeris record as unsigned GPS seconds (4294967295 for
// the -1 of "none").
void recordValidity(const void* record, int constellation, double* start, double* end) {
    std::int32_t from = -1;
    std::int32_t to = -1;
    SatNav_GetEphValidity(record, constellation, &from, &to);
    *start = static_cast<double>(static_cast<std::uint32_t>(from));
    *end = static_cast<double>(static_cast<std::uint32_t>(to));
}

bool isRawNavPage(std::uint16_t number) {
    return std::find(std::begin(kRawNavPages), std::end(kRawNavPages), number) != std::end(kRawNavPages);
}

// Time class of every block number, filled once from the rows of the settings
// table in rising order, so that the last row of a number wins as in
// KELSNMP_getQbnTimeClass (the merge asks for every block).
std::uint8_t timeClassOf(std::uint16_t number) {
    static const auto table = [] {
        std::array<std::uint8_t, QBN_NUMBER_MASK + 1> classes{};
        for (const QbnOutputRow& row : qbnOutputTable) classes[row.qbnId & QBN_NUMBER_MASK] = row.timeClass;
        return classes;
    }();
    return table[number & QBN_NUMBER_MASK];
}

// Time of a block for the merge order.
double orderTime(const std::uint8_t* block, bool useValidity) {
    double t = UNKNOWN_VALUE;
    if (useValidity) {
        double end = UNKNOWN_VALUE;
        QbnBlock_getValidityInterval(block, &t, &end);
        return t;
    }
    const std::uint8_t timeClass = timeClassOf(QbnBlock_getNumber(block));
    if (timeClass == QBN_TIME_SIS || timeClass == QBN_TIME_EXT) return UNKNOWN_VALUE;
    QbnBlock_getTime(block, &t);
    return t;
}

}  // namespace

void QbnBlock_getTime(const std::uint8_t* block, double* time) {
    dbg_ResolveModule(s_dbgBasic);
    const std::uint32_t tow = QbnBlock_getTow(block);
    const std::uint16_t wnc = QbnBlock_getWnc(block);
    if (wnc == QBN_WNC_NOT_AVAILABLE || tow == QBN_TOW_NOT_AVAILABLE) {
        *time = UNKNOWN_VALUE;
        return;
    }
    CT_weekTowToGpsSeconds(wnc, tow / 1000.0, time);
}

std::int64_t QbnBlock_getTimeMs(const std::uint8_t* block) {
    const std::uint32_t tow = QbnBlock_getTow(block);
    const std::uint16_t wnc = QbnBlock_getWnc(block);
    if (wnc == QBN_WNC_NOT_AVAILABLE || tow == QBN_TOW_NOT_AVAILABLE) return kUnknownTimeMs;
    return static_cast<std::int64_t>(wnc) * GnssTime::kMillisecondsPerWeek + tow;
}

int QbnBlock_getOrderClass(const std::uint8_t* block) {
    switch (QbnBlock_getNumber(block)) {
        case N::DiffCorrIn:
            return 3;
        case N::MeasExtra:
        case N::MeasEpoch:
        case N::EndOfMeas:
            return 2;
        case N::ExtSensorMeas:
        case N::ExtSensorStatusV1:
        case N::ExtSensorSetup:
        case N::ExtSensorInfo:
        case N::ExtSensorStatus:
            return 1;
        default:
            return 0;
    }
}

void QbnBlock_getValidityInterval(const std::uint8_t* block, double* start, double* end) {
    dbg_ResolveModule(s_dbgAdvanced);
    using namespace QbnNavLayout;
    const std::uint16_t number = QbnBlock_getNumber(block);
    switch (number) {
        case N::GPSNav: {
            const auto body = bodyRecord<SatNavGPSLnavEph>(block);
            SatNavGPSEph record;
            SatNav_QbnNavToGPSEph(&body, &record);
            recordValidity(&record, kSatNavGPS, start, end);
            return;
        }
        case N::GALNav: {
            const auto record = bodyRecord<SatNavGALEph>(block);
            recordValidity(&record, kSatNavGAL, start, end);
            return;
        }
        case N::GEONav: {
            const auto record = bodyRecord<SatNavGEOEph>(block);
            recordValidity(&record, kSatNavSBAS, start, end);
            return;
        }
        case N::GLONav: {
            auto record = bodyRecord<SatNavGLOEph>(block);
            // Ten-bit week completed against the block's week.
            putU16(&record, GloNav::kWNtoe,
                   CT_nearestFullWeek(getU16(&record, GloNav::kWNtoe), QbnBlock_getWnc(block)));
            recordValidity(&record, kSatNavGLO, start, end);
            return;
        }
        case N::BDSNav: {
            auto record = bodyRecord<SatNavBDSEph>(block);
            putU16(&record, BdsNav::kWNtoc,
                   static_cast<std::uint16_t>(getU16(&record, BdsNav::kWNtoc) + BdsNav::kBdsToGpsWeek));
            putU16(&record, BdsNav::kWNtoe,
                   static_cast<std::uint16_t>(getU16(&record, BdsNav::kWNtoe) + BdsNav::kBdsToGpsWeek));
            recordValidity(&record, kSatNavBDS, start, end);
            return;
        }
        case N::QZSNav: {
            const auto record = bodyRecord<SatNavGPSLnavEph>(block);
            recordValidity(&record, kSatNavQZS, start, end);
            return;
        }
        default:
            break;
    }
    double t = UNKNOWN_VALUE;
    QbnBlock_getTime(block, &t);
    if (isRawNavPage(number)) {
        *start = t - kRawPageValiditySeconds;
        *end = t + kRawPageValiditySeconds;
        return;
    }
    *start = t;
    *end = UNKNOWN_VALUE;
}

int QbnBlock_compareByTime(const std::uint8_t* a, const std::uint8_t* b, bool useValidityA,
                           bool useValidityB) {
    if (a == nullptr || b == nullptr) return -1;
    const double ta = orderTime(a, useValidityA);
    const double tb = orderTime(b, useValidityB);
    if (ta != tb) return ta < tb ? 1 : 2;
    return QbnBlock_getOrderClass(b) < QbnBlock_getOrderClass(a) ? 1 : 2;
}
