// Conversion between the engine's internal satellite numbers and the
// satellite numbers of Qbn blocks (GLONASS slot-less satellite, SBAS PRNs
// above 140, BeiDou, QZSS and NavIC are shifted).
#include "engine/qbn/qbn_svid.h"

std::uint8_t QbnEncoder_svidToQbnSvid(std::uint8_t svid) {
    const int s = svid;
    if (s >= 1 && s <= 32) return svid;
    if (s >= 38 && s <= 61) return svid;
    if (s >= 62 && s <= 67) return static_cast<std::uint8_t>(s + 1);
    if (s == 68) return 62;
    if (s >= 71 && s <= 140) return svid;
    if (s >= 141 && s <= 158) return static_cast<std::uint8_t>(s + 57);
    if (s >= 161 && s <= 197) return static_cast<std::uint8_t>(s - 20);
    if (s >= 201 && s <= 207) return static_cast<std::uint8_t>(s - 20);
    if (s >= 211 && s <= 217) return static_cast<std::uint8_t>(s - 20);
    if (s >= 218 && s <= 224) return static_cast<std::uint8_t>(s - 2);
    return QBN_SVID_NONE;
}

std::uint8_t QbnEncoder_qbnSvidToSvid(std::uint8_t qbnSvid) {
    const int q = qbnSvid;
    if (q >= 1 && q <= 61) return qbnSvid;
    if (q == 62) return 68;
    if (q >= 63 && q <= 70) return static_cast<std::uint8_t>(q - 1);
    if (q >= 71 && q <= 140) return qbnSvid;
    if (q >= 141 && q <= 177) return static_cast<std::uint8_t>(q + 20);
    if (q >= 181 && q <= 187) return static_cast<std::uint8_t>(q + 20);
    if (q >= 191 && q <= 197) return static_cast<std::uint8_t>(q + 20);
    if (q >= 198 && q <= 215) return static_cast<std::uint8_t>(q - 57);
    if (q >= 216 && q <= 222) return static_cast<std::uint8_t>(q + 2);
    return SVID_NONE;
}
