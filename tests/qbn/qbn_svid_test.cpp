// Conversion between internal satellite numbers and Qbn block satellite
// numbers over the whole byte range, range by range as the block format
// defines them.
#include "engine/qbn/qbn_svid.h"

#include <gtest/gtest.h>

namespace {

struct Shift {
    int first, last, offset;  // values first..last map to value + offset
};

// internal SVID -> Qbn number
const Shift kToQbn[] = {
    {1, 32, 0},       // GPS
    {38, 61, 0},      // GLONASS slots 1-24
    {62, 67, 1},      // GLONASS slots 25-30
    {68, 68, -6},     // GLONASS without slot -> 62
    {71, 119, 0},     // Galileo and L-band
    {120, 140, 0},    // SBAS PRN 120-140
    {141, 158, 57},   // SBAS PRN 141-158 -> 198-215
    {161, 197, -20},  // BeiDou
    {201, 207, -20},  // QZSS
    {211, 217, -20},  // NavIC 1-7
    {218, 224, -2},   // NavIC 8-14 -> 216-222
};

// Qbn number -> internal SVID
const Shift kFromQbn[] = {
    {1, 61, 0},     {62, 62, 6},    {63, 70, -1},    {71, 140, 0},  {141, 177, 20},
    {181, 187, 20}, {191, 197, 20}, {198, 215, -57}, {216, 222, 2},
};

int expected(const Shift* table, std::size_t n, int value, int none) {
    for (std::size_t i = 0; i < n; ++i)
        if (value >= table[i].first && value <= table[i].last) return value + table[i].offset;
    return none;
}

}  // namespace

TEST(QbnSvid, InternalToQbnForEveryValue) {
    for (int svid = 0; svid < 256; ++svid)
        EXPECT_EQ(QbnEncoder_svidToQbnSvid(static_cast<std::uint8_t>(svid)),
                  expected(kToQbn, std::size(kToQbn), svid, 255))
            << svid;
}

TEST(QbnSvid, QbnToInternalForEveryValue) {
    for (int q = 0; q < 256; ++q)
        EXPECT_EQ(QbnEncoder_qbnSvidToSvid(static_cast<std::uint8_t>(q)),
                  expected(kFromQbn, std::size(kFromQbn), q, 0))
            << q;
}

TEST(QbnSvid, ConversionsAreInverseOnEveryNumberedSatellite) {
    for (int svid = 1; svid < 256; ++svid) {
        const std::uint8_t q = QbnEncoder_svidToQbnSvid(static_cast<std::uint8_t>(svid));
        if (q == 255) continue;
        EXPECT_EQ(QbnEncoder_qbnSvidToSvid(q), svid) << svid;
    }
}

TEST(QbnSvid, DocumentedEdgeValues) {
    EXPECT_EQ(QbnEncoder_svidToQbnSvid(68), 62);
    EXPECT_EQ(QbnEncoder_qbnSvidToSvid(62), 68);
    EXPECT_EQ(QbnEncoder_svidToQbnSvid(67), 68);
    EXPECT_EQ(QbnEncoder_qbnSvidToSvid(68), 67);
    EXPECT_EQ(QbnEncoder_svidToQbnSvid(141), 198);
    EXPECT_EQ(QbnEncoder_svidToQbnSvid(161), 141);
    EXPECT_EQ(QbnEncoder_svidToQbnSvid(218), 216);
    EXPECT_EQ(QbnEncoder_qbnSvidToSvid(0), 0);
    EXPECT_EQ(QbnEncoder_svidToQbnSvid(0), 255);
    // Qbn numbers the internal numbering leaves unassigned.
    for (int q : {33, 34, 35, 36, 37}) {
        EXPECT_EQ(QbnEncoder_qbnSvidToSvid(static_cast<std::uint8_t>(q)), q);
        EXPECT_EQ(QbnEncoder_svidToQbnSvid(static_cast<std::uint8_t>(q)), 255);
    }
    EXPECT_EQ(QbnEncoder_qbnSvidToSvid(69), 68);
    EXPECT_EQ(QbnEncoder_qbnSvidToSvid(70), 69);
    EXPECT_EQ(QbnEncoder_svidToQbnSvid(69), 255);
    for (int q : {178, 180, 188, 190, 223, 255})
        EXPECT_EQ(QbnEncoder_qbnSvidToSvid(static_cast<std::uint8_t>(q)), 0);
    for (int s : {159, 160, 198, 200, 208, 210, 225, 255})
        EXPECT_EQ(QbnEncoder_svidToQbnSvid(static_cast<std::uint8_t>(s)), 255);
}
