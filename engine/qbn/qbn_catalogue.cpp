// Qbn block catalogue lookup and the block-kind predicates. Each predicate
// takes a block number or a whole ID (only the low 13 bits count) and is
// true exactly when the catalogued category is its own.
#include "engine/qbn/qbn_catalogue.h"

const QbnBlockInfo* QbnBlock_getInfo(std::int32_t numberOrId) {
    return qbnBlockCatalogue.find(static_cast<std::uint16_t>(numberOrId & QBN_NUMBER_MASK));
}

namespace {

bool isCategory(std::int32_t numberOrId, QbnBlockCategory category) {
    const QbnBlockInfo* info = QbnBlock_getInfo(numberOrId);
    return info != nullptr && info->category == category;
}

}  // namespace

bool QbnBlock_isStatus(std::int32_t n) { return isCategory(n, QBN_CAT_STATUS); }
bool QbnBlock_isGIS(std::int32_t n) { return isCategory(n, QBN_CAT_GIS); }
bool QbnBlock_isMeasurement(std::int32_t n) { return isCategory(n, QBN_CAT_MEASUREMENT); }
bool QbnBlock_isNavPage(std::int32_t n) { return isCategory(n, QBN_CAT_NAV_PAGE); }
bool QbnBlock_isGPSDecoded(std::int32_t n) { return isCategory(n, QBN_CAT_GPS_DECODED); }
bool QbnBlock_isGalileoDecoded(std::int32_t n) { return isCategory(n, QBN_CAT_GALILEO_DECODED); }
bool QbnBlock_isBeiDouDecoded(std::int32_t n) { return isCategory(n, QBN_CAT_BEIDOU_DECODED); }
bool QbnBlock_isQZSSDecoded(std::int32_t n) { return isCategory(n, QBN_CAT_QZSS_DECODED); }
bool QbnBlock_isSBASDecoded(std::int32_t n) { return isCategory(n, QBN_CAT_SBAS_DECODED); }
bool QbnBlock_isPVT(std::int32_t n) { return isCategory(n, QBN_CAT_PVT); }
bool QbnBlock_isAttitude(std::int32_t n) { return isCategory(n, QBN_CAT_ATTITUDE); }
bool QbnBlock_isINS(std::int32_t n) { return isCategory(n, QBN_CAT_INS); }
bool QbnBlock_isMiscellaneous(std::int32_t n) { return isCategory(n, QBN_CAT_MISCELLANEOUS); }
bool QbnBlock_isDiffCorr(std::int32_t n) { return isCategory(n, QBN_CAT_DIFF_CORR); }
bool QbnBlock_isGLONASSDecoded(std::int32_t n) { return isCategory(n, QBN_CAT_GLONASS_DECODED); }
bool QbnBlock_isReceiverTime(std::int32_t n) { return isCategory(n, QBN_CAT_RECEIVER_TIME); }
bool QbnBlock_isLBand(std::int32_t n) { return isCategory(n, QBN_CAT_LBAND); }
bool QbnBlock_isSpecialPurpose(std::int32_t n) { return isCategory(n, QBN_CAT_SPECIAL_PURPOSE); }
bool QbnBlock_isExtSensor(std::int32_t n) { return isCategory(n, QBN_CAT_EXT_SENSOR); }
bool QbnBlock_isExtEvent(std::int32_t n) { return isCategory(n, QBN_CAT_EXT_EVENT); }
