// Catalogue of the 216 Qbn block kinds the system knows (number, name,
// description, flags, time class, category) and the block-kind predicates
// that sort a block number or ID into one of the categories. The catalogue
// is constant and made when the program is compiled: it holds no address,
// so a program starts without writing it, and it is safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/qbn/qbn_block.h"

enum QbnTimeClass : std::int32_t {
    QBN_TIME_REC = 1,  // receiver time
    QBN_TIME_SIS = 2,  // signal-in-space time
    QBN_TIME_EXT = 3,  // external time
};

enum QbnBlockCategory : std::int32_t {
    QBN_CAT_STATUS = 1,
    QBN_CAT_GIS = 2,
    QBN_CAT_MEASUREMENT = 3,
    QBN_CAT_NAV_PAGE = 4,
    QBN_CAT_GPS_DECODED = 5,
    QBN_CAT_GALILEO_DECODED = 6,
    QBN_CAT_BEIDOU_DECODED = 7,
    QBN_CAT_QZSS_DECODED = 8,
    QBN_CAT_SBAS_DECODED = 9,
    QBN_CAT_PVT = 10,
    QBN_CAT_ATTITUDE = 11,
    QBN_CAT_INS = 12,
    QBN_CAT_MISCELLANEOUS = 13,
    QBN_CAT_DIFF_CORR = 14,
    QBN_CAT_SBAS_L5_DECODED = 15,
    QBN_CAT_GLONASS_DECODED = 16,
    QBN_CAT_RECEIVER_TIME = 17,
    QBN_CAT_LBAND = 18,
    QBN_CAT_SPECIAL_PURPOSE = 19,
    QBN_CAT_EXT_SENSOR = 20,
    QBN_CAT_EXT_EVENT = 21,
    QBN_CAT_TRACKER_DATA = 22,
    QBN_CAT_SYSTEM_INFO = 23,
};

// One catalogue entry; the block number is the key. Its texts are offsets
// into the catalogue's text block, read through name() and description().
struct QbnBlockInfo {
    std::uint16_t nameAt;
    std::uint16_t descriptionAt;
    std::uint8_t nameVersion;  // 2 for the newer of two namesakes, else 1
    std::uint8_t secondFlag;
    std::uint8_t noFlexRate;  // 1 = no flexible output rate
    QbnTimeClass timeClass;
    QbnBlockCategory category;

    const char* name() const;
    const char* description() const;  // empty where no text is known
};

inline constexpr int QBN_CATALOGUE_SIZE = 216;

// The catalogue: its entries in table order, and a map from every block
// number (0..8191) straight to its entry, so a lookup is two loads.
struct QbnBlockCatalogue {
    static constexpr std::uint8_t kAbsent = 0xFF;  // entryOf: no entry
    std::uint16_t numbers[QBN_CATALOGUE_SIZE];     // block number of each entry
    QbnBlockInfo entries[QBN_CATALOGUE_SIZE];
    std::uint8_t entryOf[QBN_NUMBER_MASK + 1];  // index in entries of each number

    // Entry of a block number; null when not catalogued.
    const QbnBlockInfo* find(std::uint16_t number) const {
        if (number > QBN_NUMBER_MASK) return nullptr;
        const std::uint8_t e = entryOf[number];
        return e != kAbsent ? &entries[e] : nullptr;
    }
    static constexpr std::size_t size() { return QBN_CATALOGUE_SIZE; }
};
static_assert(QBN_CATALOGUE_SIZE < QbnBlockCatalogue::kAbsent, "an entry index must not read as absent");

// The catalogue (qbn_catalogue_table.cpp).
extern const QbnBlockCatalogue qbnBlockCatalogue;

// Entry of a block number or ID (ID & 0x1FFF); null when not catalogued.
const QbnBlockInfo* QbnBlock_getInfo(std::int32_t numberOrId);

// Category predicates on a block number or ID (only its low 13 bits count);
// false for a number absent from the catalogue.
bool QbnBlock_isStatus(std::int32_t numberOrId);
bool QbnBlock_isGIS(std::int32_t numberOrId);
bool QbnBlock_isMeasurement(std::int32_t numberOrId);
bool QbnBlock_isNavPage(std::int32_t numberOrId);
bool QbnBlock_isGPSDecoded(std::int32_t numberOrId);
bool QbnBlock_isGalileoDecoded(std::int32_t numberOrId);
bool QbnBlock_isBeiDouDecoded(std::int32_t numberOrId);
bool QbnBlock_isQZSSDecoded(std::int32_t numberOrId);
bool QbnBlock_isSBASDecoded(std::int32_t numberOrId);
bool QbnBlock_isPVT(std::int32_t numberOrId);
bool QbnBlock_isAttitude(std::int32_t numberOrId);
bool QbnBlock_isINS(std::int32_t numberOrId);
bool QbnBlock_isMiscellaneous(std::int32_t numberOrId);
bool QbnBlock_isDiffCorr(std::int32_t numberOrId);
bool QbnBlock_isGLONASSDecoded(std::int32_t numberOrId);
bool QbnBlock_isReceiverTime(std::int32_t numberOrId);
bool QbnBlock_isLBand(std::int32_t numberOrId);
bool QbnBlock_isSpecialPurpose(std::int32_t numberOrId);
bool QbnBlock_isExtSensor(std::int32_t numberOrId);
bool QbnBlock_isExtEvent(std::int32_t numberOrId);
