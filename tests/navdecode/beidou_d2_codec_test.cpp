// BeiDou D2 codec: subframes written from the test's own field tables (the
// D2 subframe layouts of the BDS SIS ICD B1I 5.3 with parity removed) and
// read back; every subframe and page type cut at every length from 3 bytes;
// the pages beyond the subframe; the error and message names; dispatch
// order and enable bits.
#include "engine/navdecode/beidou_d2_codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tests/navdecode/beidou_field_tables.h"

namespace {

using namespace beidoutest;

// Checks the BeiDou D2 decoder by building frames from field tables and comparing what it reads
// back. The tables are joined into parts, header first, and writeD2 packs them into a frame whose
// values list holds the expected field values in write order. The same parts give the expected bit
// count and, for a frame cut short, the field that must be named in the error. Later tests cover
// pages that run past 224 bits, the enable bits in the state, and the numbering of errors and
// message kinds.
const std::vector<Spec>& kSf1Header = kD2Sf1Header;
const auto& kSf1Pages = kD2Sf1Pages;

// These fields add up to 186 bits, which with the 38 bits of kHeader makes 224 bits or 28 bytes. A
// changed width or count here must be balanced elsewhere in the table, or the expected length no
// longer matches.
const std::vector<Spec> kSubframe2 = {
    {"REV1", 1},    {"PNUM2", 4}, {"SATH2", 2}, {"BDID", 1, false, 30}, {"REV2", 60}, {"UDREI", 4, false, 18},
    {"RURAII1", 4}, {"DTI1", 13}};
const std::vector<Spec> kSubframe3 = {{"REV1", 1},  {"RURAII2", 4}, {"DTI2", 13},          {"RURAII3", 4},
                                      {"DTI3", 13}, {"REV2", 19},   {"REV3", 22, false, 6}};
// 110 bits that close subframe 1: 42 header bits + 72 page bits + 110 = 224. When no page is
// selected they follow the header directly, giving 152.
const std::vector<Spec> kReserved = {{"RESERVED", 11, false, 10}};
// Used after two different headers. Its 186 bits fill subframe 4 exactly (38 + 186 = 224), but
// after the 46-bit header of subframe 5 they reach 232, one byte past a 28-byte subframe.
const std::vector<Spec> kPageRev = {{"REV", 1}, {"PNUM", 7}, {"REV1", 8, false, 22}, {"REV2", 2}};
// The page header of subframe 5 takes 46 bits, so a page that fills 224 bits has 178: here 19 x 9
// + 7.
const std::vector<Spec> kPage35 = {{"HEAX", 9, false, 19}, {"REV", 7}};
const std::vector<Spec> kPage36 = {
    {"HEAX", 9, false, 11}, {"WNA", 8}, {"TOA", 8}, {"REV1", 8, false, 7}, {"REV2", 7}};
// 180 bits rather than 178 (117 + 2 + 56 + 5), so the whole message is 226 bits and needs a 29th
// byte.
const std::vector<Spec> kPage116 = {{"HEAX", 9, false, 13}, {"AMID", 2}, {"REV1", 8, false, 7}, {"REV2", 5}};
const std::vector<Spec> kPage101 = {{"REV1", 30},        {"A0GPS", 14, true},   {"A1GPS", 16, true},
                                    {"A0GAL", 14, true}, {"A1GAL", 16, true},   {"A0GLO", 14, true},
                                    {"A1GLO", 16, true}, {"REV2", 8, false, 7}, {"REV3", 2}};
const std::vector<Spec> kPage102 = {{"DTLS", 8, true},      {"DTLSF", 8, true},  {"WNLSF", 8},
                                    {"A0UTC", 32, true},    {"A1UTC", 24, true}, {"DN", 8},
                                    {"REV1", 8, false, 11}, {"REV2", 2}};
// One 13-bit grid point. Thirteen of them and the 9 bits of kGridRev give 169 + 9 = 178 bits.
const std::vector<Spec> kGridPoint = {{"DTAU", 9}, {"GIVEI", 4}};
const std::vector<Spec> kGridRev = {{"REV", 9}};
// Type words for the error names, indexed by page number minus one in step with kSf1Pages.
const char* const kSf1PageWords[10] = {"SF1_PAGE_1", "SF1_PAGE_2", "SF1_PAGE_3", "SF1_PAGE_4", "SF1_PAGE_5",
                                       "SF1_PAGE_6", "SF1_PAGE_7", "SF1_PAGE_8", "SF1_PAGE_9", "SF1_PAGE_10"};

// One message layout with the FraID and page number that select it. The parts must be in
// transmission order, because both the bit count and the expected overflow field are summed from
// them.
struct TypeCase {
    std::string what;
    unsigned fraId, page;
    // Part stores only a pointer to its table, so each table must outlive the case.
    std::vector<Part> parts;
};

// Fixes the sync and selector fields and leaves the rest to the test pattern. A fixed value is
// used up by the first field of its name: on a reserved page of subframe 5 the header's PNUM takes
// the page, while the PNUM inside kPageRev gets a pattern value. Names absent from the parts are
// ignored.
Frame writeD2(const std::vector<Part>& parts, unsigned fraId, unsigned page) {
    return write(parts, {{"PRE", 0x712}, {"FRAID", fraId}, {"PNUM1", page}, {"PNUM", page}});
}

std::vector<TypeCase> typeCases() {
    // Static because the returned cases keep pointers to these tables; ordinary locals would leave
    // them dangling after the return.
    static const std::vector<Spec> almanacPage = almanac("AMEPID");
    static const std::vector<Spec> expandedPage = almanac("AMID");
    std::vector<TypeCase> cases = {
        {"subframe 2", 2, 0, {{&kHeader, "SUBFRAME2"}, {&kSubframe2, "SUBFRAME2"}}},
        {"subframe 3", 3, 0, {{&kHeader, "SUBFRAME3"}, {&kSubframe3, "SUBFRAME3"}}},
        {"subframe 1 page 12 (none)", 1, 12, {{&kSf1Header, "SUBFRAME1"}, {&kReserved, "SUBFRAME1"}}},
        {"subframe 4", 4, 0, {{&kHeader, "SUBFRAME4"}, {&kPageRev, "PAGEREV"}}},
        {"subframe 5 page 35", 5, 35, {{&kPageHeader, "SUBFRAME5"}, {&kPage35, "SF5_PAGE_35"}}},
        {"subframe 5 page 36", 5, 36, {{&kPageHeader, "SUBFRAME5"}, {&kPage36, "SF5_PAGE_36"}}},
        {"subframe 5 page 60", 5, 60, {{&kPageHeader, "SUBFRAME5"}, {&almanacPage, "ALMANAC"}}},
        {"subframe 5 page 95", 5, 95, {{&kPageHeader, "SUBFRAME5"}, {&almanacPage, "ALMANAC"}}},
        {"subframe 5 page 101", 5, 101, {{&kPageHeader, "SUBFRAME5"}, {&kPage101, "SF5_PAGE_101"}}},
        {"subframe 5 page 102", 5, 102, {{&kPageHeader, "SUBFRAME5"}, {&kPage102, "SF5_PAGE_102"}}},
        {"subframe 5 page 103", 5, 103, {{&kPageHeader, "SUBFRAME5"}, {&expandedPage, "EXPANDEDALMANAC"}}},
        {"subframe 5 page 116", 5, 116, {{&kPageHeader, "SUBFRAME5"}, {&kPage116, "SF5_PAGE_116"}}},
        {"subframe 5 page 20 (reserved)", 5, 20, {{&kPageHeader, "SUBFRAME5"}, {&kPageRev, "PAGEREV"}}},
        {"subframe 5 page 0 (none)", 5, 0, {{&kPageHeader, "SUBFRAME5"}}},
    };
    // Each page sits between the header and RESERVED, both of which carry the word SUBFRAME1, so a
    // cut before or after the page must name the subframe and a cut inside it must name the page.
    for (unsigned n = 1; n <= 10; ++n)
        cases.push_back({"subframe 1 page " + std::to_string(n),
                         1,
                         n,
                         {{&kSf1Header, "SUBFRAME1"},
                          {&kSf1Pages[n - 1], kSf1PageWords[n - 1]},
                          {&kReserved, "SUBFRAME1"}}});
    // Page 61 comes right after almanac page 60, so the pair checks the switch from one layout to
    // the other.
    for (unsigned page : {1u, 13u, 61u, 73u}) {
        TypeCase grid{"subframe 5 grid page " + std::to_string(page), 5, page, {{&kPageHeader, "SUBFRAME5"}}};
        // Each point is a separate part, so the expected bit positions follow the interleaved
        // order DTAU, GIVEI, DTAU, GIVEI, not two arrays one after the other.
        for (int i = 0; i < 13; ++i) grid.parts.push_back({&kGridPoint, "IONO_GRID_POINT"});
        grid.parts.push_back({&kGridRev, "IONO_GRID"});
        cases.push_back(grid);
    }
    return cases;
}

// Decodes each layout whole, then at each shorter byte length, and requires the error for the
// first field whose end lies past the cut.
TEST(BeiDouD2Codec, EveryTypeCutAtEveryLengthStopsAtTheFirstFieldThatNoLongerFits) {
    for (const TypeCase& c : typeCases()) {
        const Frame f = writeD2(c.parts, c.fraId, c.page);
        const unsigned bits = totalBits(c.parts);
        BeiDouD2Message out;
        // With a null state nothing is disabled here, and the result on success is the number of
        // bits read, not bytes. The 72-byte length leaves room for the layouts that exceed 28
        // bytes.
        EXPECT_EQ(BeiDouD2_decode(nullptr, f.bytes, 72, &out), static_cast<std::int32_t>(bits)) << c.what;
        // FraID ends at bit 17, so 3 bytes are the least that can select a subframe; 2 bytes give
        // -210 instead of a field error. The strict bound stops before the message fits: 224 bits
        // are cut at 3 to 27 bytes, 226 bits at 3 to 28.
        for (std::uint16_t length = 3; 8u * length < bits; ++length) {
            const std::int32_t code = BeiDouD2_decode(nullptr, f.bytes, length, &out);
            EXPECT_LT(code, 0) << c.what << " " << length;
            EXPECT_EQ(BeiDouD2_getErrorName(code), firstFieldBeyond(c.parts, length, "BEIDOUD2"))
                << c.what << " " << length;
        }
    }
}

// Compares decoded members with the written values by position. The index offsets below count the
// fields before a member, with array elements counted singly, so inserting a field in a table
// shifts them.
TEST(BeiDouD2Codec, SubframesReadBackTheirFields) {
    // Subframe 2: 30 BDID flags and 18 UDREI values in order.
    Frame f = writeD2({{&kHeader, ""}, {&kSubframe2, ""}}, 2, 0);
    BeiDouD2Message out;
    ASSERT_EQ(BeiDouD2_decode(nullptr, f.bytes, 28, &out), 224);
    const BeiDouD2Subframe2& s2 = out.subframe2;
    EXPECT_EQ(s2.header.kind, BEIDOUD2_SUBFRAME2);
    // kHeader gives values 0 to 3, then REV1, PNUM2 and SATH2 are 4 to 6, so the flags start at 7
    // and REV2 follows at 7 + 30 = 37.
    for (int i = 0; i < 30; ++i) EXPECT_EQ(s2.BDID[i], f.values[7 + i]) << i;
    EXPECT_EQ(s2.REV2, static_cast<std::uint64_t>(f.values[37]));
    for (int i = 0; i < 18; ++i) EXPECT_EQ(s2.UDREI[i], f.values[38 + i]) << i;
    EXPECT_EQ(s2.DTI1, f.values[57]);

    // Subframe 1 page 3: REV1 of 38 bits, A0, A1_MSB, REV2; RESERVED the last 110 bits.
    f = write({{&kSf1Header, ""}, {&kSf1Pages[2], ""}, {&kReserved, ""}},
              {{"PRE", 0x712}, {"FRAID", 1}, {"PNUM1", 3}, {"REV1", 0x3FFFFFFFFE}});
    ASSERT_EQ(BeiDouD2_decode(nullptr, f.bytes, 28, &out), 224);
    const BeiDouD2Subframe1& s1 = out.subframe1;
    EXPECT_EQ(s1.PAGE3.header.kind, BEIDOUD2_SF1_PAGE_3);
    // The page counts only its own bits, 38 + 24 + 4 + 6 = 72, without the 42 header bits before
    // it.
    EXPECT_EQ(s1.PAGE3.header.consumedBits, 72u);
    EXPECT_EQ(s1.PAGE3.REV1, static_cast<std::uint64_t>(f.values[5]));
    // The value needs all 38 bits and has only its lowest bit clear, so a read cut to 32 bits or
    // shifted by one would show.
    EXPECT_EQ(s1.PAGE3.REV1, 0x3FFFFFFFFEu);
    EXPECT_EQ(s1.PAGE3.A0, f.values[6]);
    EXPECT_EQ(s1.PAGE3.A1_MSB, f.values[7]);
    EXPECT_EQ(s1.PAGE3.REV2, f.values[8]);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(s1.RESERVED[i], f.values[9 + i]) << i;
    // Kind 0 marks a page that was not decoded, even though the same output object has just held
    // subframe 2.
    for (const kelcg_header* h : {&s1.PAGE1.header, &s1.PAGE2.header, &s1.PAGE4.header, &s1.PAGE10.header})
        EXPECT_EQ(h->kind, 0u);

    // PNUM1 12: no page; RESERVED holds bits 42 to 151.
    f = writeD2({{&kSf1Header, ""}, {&kReserved, ""}}, 1, 12);
    ASSERT_EQ(BeiDouD2_decode(nullptr, f.bytes, 28, &out), 152);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(out.subframe1.RESERVED[i], f.values[5 + i]) << i;
    EXPECT_EQ(out.subframe1.PAGE1.header.kind, 0u);

    // Subframe 5 page 61: the grid with 13 points, each with its own header.
    std::vector<Part> grid = {{&kPageHeader, ""}};
    for (int i = 0; i < 13; ++i) grid.push_back({&kGridPoint, ""});
    grid.push_back({&kGridRev, ""});
    f = writeD2(grid, 5, 61);
    ASSERT_EQ(BeiDouD2_decode(nullptr, f.bytes, 28, &out), 224);
    const BeiDouD2IonoGrid& g = out.subframe5.IONO_GRID;
    EXPECT_EQ(g.header.kind, BEIDOUD2_IONO_GRID);
    EXPECT_EQ(g.header.consumedBits, 178u);
    for (int i = 0; i < 13; ++i) {
        EXPECT_EQ(g.POINTS[i].header.kind, BEIDOUD2_IONO_GRID_POINT) << i;
        EXPECT_EQ(g.POINTS[i].header.consumedBits, 13u) << i;
        // The father pointer of a point must lead to the grid inside this very output object.
        EXPECT_EQ(g.POINTS[i].header.kelcg_father, &g) << i;
        // Six page header values come first, then two per point: point 12 is at 30 and 31, which
        // puts the grid's REV at 32.
        EXPECT_EQ(g.POINTS[i].DTAU, f.values[6 + 2 * i]) << i;
        EXPECT_EQ(g.POINTS[i].GIVEI, f.values[7 + 2 * i]) << i;
    }
    EXPECT_EQ(g.REV, f.values[32]);
}

// Only the header is written in these frames, so the page bits are the zeros of the 72-byte buffer
// unless a test adds more.
TEST(BeiDouD2Codec, PagesBeyondTheSubframe) {
    // A reserved page of subframe 5 reads its own REV and PNUM after the
    // header: 232 bits, the 8 bits after the header (zero padding here).
    Frame f = writeD2({{&kPageHeader, ""}}, 5, 20);
    BeiDouD2Message out;
    EXPECT_EQ(BeiDouD2_decode(nullptr, f.bytes, 72, &out), 232);
    EXPECT_EQ(out.subframe5.PAGEREV.header.kind, BEIDOUD2_PAGEREV);
    EXPECT_EQ(out.subframe5.PAGEREV.REV, 0);
    EXPECT_EQ(out.subframe5.PAGEREV.PNUM, 0);
    // Writing continues at bit 46, where the header ended. 0xB5 is 1 0110101 in binary: REV takes
    // the leading 1 and PNUM the other seven bits, 0x35.
    f.put(8, 0xB5);  // bits 46-53
    EXPECT_EQ(BeiDouD2_decode(nullptr, f.bytes, 29, &out), 232);
    EXPECT_EQ(out.subframe5.PAGEREV.REV, 1);
    EXPECT_EQ(out.subframe5.PAGEREV.PNUM, 0x35);
    // REV1 covers bits 54 to 229 and 28 bytes end at bit 223, so REV1 fails before REV2 is
    // reached.
    EXPECT_EQ(BeiDouD2_decode(nullptr, f.bytes, 28, &out), -73);
    EXPECT_STREQ(BeiDouD2_getErrorName(-73), "BEIDOUD2_ERR_PAGEREV_REV1_EXT_BUFFER_OVERFLOW");
    // Page 116: 226 bits; in exactly 28 bytes REV2 does not fit.
    f = writeD2({{&kPageHeader, ""}}, 5, 116);
    EXPECT_EQ(BeiDouD2_decode(nullptr, f.bytes, 29, &out), 226);
    // REV1 of this page ends at bit 221, which still fits in 224; the 5 bits of REV2 end at 226
    // and do not.
    EXPECT_EQ(BeiDouD2_decode(nullptr, f.bytes, 28, &out), -43);
    EXPECT_STREQ(BeiDouD2_getErrorName(-43), "BEIDOUD2_ERR_SF5_PAGE_116_REV2_EXT_BUFFER_OVERFLOW");
    // PNUM 0 and 121-127: header only.
    for (unsigned page : {0u, 121u, 127u}) {
        f = writeD2({{&kPageHeader, ""}}, 5, page);
        EXPECT_EQ(BeiDouD2_decode(nullptr, f.bytes, 72, &out), 46) << page;
    }
}

// Runs one frame under different FraIDs and enable bits, checking both the result and the byte the
// decoder leaves in the state.
TEST(BeiDouD2Codec, DispatchAndEnableBits) {
    BeiDouD2Message out;
    Frame f = writeD2({{&kHeader, ""}, {&kSubframe2, ""}}, 2, 0);
    EXPECT_EQ(BeiDouD2_decode(nullptr, f.bytes, 2, &out), -210);
    struct Case {
        // The four enable bytes; a set bit allows a message kind. The fifth byte of the state is
        // added as 0 when the case runs.
        std::uint8_t state[4];
        unsigned fraId;
        std::int32_t result;
    };
    // The first two rows set only the bit of kind 22: 22 / 8 gives byte 2 and 0x80 >> 6 gives
    // 0x02. Subframe 1 then decodes while subframe 2 is refused. FraIDs 0 and 7 match no subframe
    // and give -210 even with all bits set.
    const Case cases[] = {
        {{0x00, 0x00, 0x02, 0x00}, 2, -205},  // subframe 2 (kind 1): byte 0 mask 0x40
        {{0x00, 0x00, 0x02, 0x00}, 1, 152},   // subframe 1 (kind 22): byte 2 mask 0x02
        {{0xFF, 0xFF, 0xFF, 0xFE}, 4, -208},  // subframe 4 (kind 23): byte 3 mask 0x01
        {{0xDF, 0xFF, 0xFF, 0xFF}, 3, -206},  // subframe 3 (kind 2): byte 0 mask 0x20
        {{0xFF, 0xFF, 0xFD, 0xFF}, 1, -207},
        {{0xFF, 0xFF, 0xFF, 0xBF}, 5, -209},  // subframe 5 (kind 25): byte 3 mask 0x40
        {{0xFF, 0xFF, 0xFF, 0xFF}, 4, 224},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 0, -210},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 7, -210},
    };
    for (const Case& c : cases) {
        Frame g = f;
        setFraId(g, c.fraId);
        // The subframe 2 fields written here would read as PNUM1 = 1010 binary, page 10, and
        // subframe 1 would then take 224 bits instead of the expected 152.
        g.bytes[4] &= 0xFC;  // PNUM1 of a subframe 1 (bits 38-41): 0, no page
        g.bytes[5] &= 0x3F;
        BeiDouD2State state{{c.state[0], c.state[1], c.state[2], c.state[3], 0}};
        EXPECT_EQ(BeiDouD2_decode(&state, g.bytes, 28, &out), c.result) << c.fraId;
        // The last state byte receives the FraID only when no subframe matches; a disabled
        // subframe and a good decode both leave it at 0.
        EXPECT_EQ(state.bytes[4], c.result == -210 ? c.fraId : 0u) << c.fraId;
    }
}

// Pins the numeric codes and kinds to their names, since callers see only the numbers.
TEST(BeiDouD2Codec, ErrorAndMessageNames) {
    struct Anchor {
        std::int32_t code;
        const char* name;
    };
    // Codes run in field order within a type: subframe 2 has 4 header fields and 8 of its own, so
    // its overflow codes are -2 to -13 and its size underflow is -14. Adding a field moves all
    // later codes.
    const Anchor anchors[] = {
        {0, "BEIDOUD2_ERR_NONE"},
        {-1, "BEIDOUD2_ERR_INVALID_CRC"},
        {-2, "BEIDOUD2_ERR_SUBFRAME2_PRE_EXT_BUFFER_OVERFLOW"},
        {-13, "BEIDOUD2_ERR_SUBFRAME2_DTI1_EXT_BUFFER_OVERFLOW"},
        {-14, "BEIDOUD2_ERR_SUBFRAME2_DTI1_SIZE_UNDERFLOW"},
        {-16, "BEIDOUD2_ERR_SUBFRAME3_PRE_EXT_BUFFER_OVERFLOW"},
        {-29, "BEIDOUD2_ERR_SF5_PAGE_35_HEAX_EXT_BUFFER_OVERFLOW"},
        {-30, "BEIDOUD2_ERR_SF5_PAGE_35_REV_EXT_BUFFER_OVERFLOW"},
        {-32, "BEIDOUD2_ERR_SF5_PAGE_35_INTERNAL"},
        {-33, "BEIDOUD2_ERR_SF5_PAGE_36_HEAX_EXT_BUFFER_OVERFLOW"},
        {-40, "BEIDOUD2_ERR_SF5_PAGE_116_HEAX_EXT_BUFFER_OVERFLOW"},
        {-46, "BEIDOUD2_ERR_SF5_PAGE_101_REV1_EXT_BUFFER_OVERFLOW"},
        {-57, "BEIDOUD2_ERR_SF5_PAGE_102_DTLS_EXT_BUFFER_OVERFLOW"},
        {-67, "BEIDOUD2_ERR_IONO_GRID_POINT_DTAU_EXT_BUFFER_OVERFLOW"},
        {-71, "BEIDOUD2_ERR_PAGEREV_REV_EXT_BUFFER_OVERFLOW"},
        {-77, "BEIDOUD2_ERR_ALMANAC_SQRTA_EXT_BUFFER_OVERFLOW"},
        {-90, "BEIDOUD2_ERR_EXPANDEDALMANAC_SQRTA_EXT_BUFFER_OVERFLOW"},
        {-103, "BEIDOUD2_ERR_SF1_PAGE_1_SATH1_EXT_BUFFER_OVERFLOW"},
        {-113, "BEIDOUD2_ERR_SF1_PAGE_2_ALPHA0_EXT_BUFFER_OVERFLOW"},
        {-124, "BEIDOUD2_ERR_SF1_PAGE_3_REV1_EXT_BUFFER_OVERFLOW"},
        {-126, "BEIDOUD2_ERR_SF1_PAGE_3_A1_MSB_EXT_BUFFER_OVERFLOW"},
        {-130, "BEIDOUD2_ERR_SF1_PAGE_4_A1_LSB_EXT_BUFFER_OVERFLOW"},
        {-138, "BEIDOUD2_ERR_SF1_PAGE_5_CUC_LSB_EXT_BUFFER_OVERFLOW"},
        {-145, "BEIDOUD2_ERR_SF1_PAGE_6_E_LSB_EXT_BUFFER_OVERFLOW"},
        {-151, "BEIDOUD2_ERR_SF1_PAGE_7_CIC_LSB_EXT_BUFFER_OVERFLOW"},
        {-158, "BEIDOUD2_ERR_SF1_PAGE_8_I0_LSB_EXT_BUFFER_OVERFLOW"},
        {-165, "BEIDOUD2_ERR_SF1_PAGE_9_OMEGADOT_LSB_EXT_BUFFER_OVERFLOW"},
        {-171, "BEIDOUD2_ERR_SF1_PAGE_10_OMEGA_LSB_EXT_BUFFER_OVERFLOW"},
        {-177, "BEIDOUD2_ERR_SUBFRAME1_PRE_EXT_BUFFER_OVERFLOW"},
        {-181, "BEIDOUD2_ERR_SUBFRAME1_PNUM1_EXT_BUFFER_OVERFLOW"},
        {-182, "BEIDOUD2_ERR_SUBFRAME1_PAGE1_SIZE_UNDERFLOW"},
        {-183, "BEIDOUD2_ERR_SUBFRAME1_RESERVED_EXT_BUFFER_OVERFLOW"},
        {-184, "BEIDOUD2_ERR_SUBFRAME1_RESERVED_SIZE_UNDERFLOW"},
        {-185, "BEIDOUD2_ERR_SUBFRAME1_INTERNAL"},
        {-186, "BEIDOUD2_ERR_SUBFRAME4_PRE_EXT_BUFFER_OVERFLOW"},
        {-189, "BEIDOUD2_ERR_SUBFRAME4_SOW_EXT_BUFFER_OVERFLOW"},
        {-190, "BEIDOUD2_ERR_SUBFRAME4_PAGEREV_SIZE_UNDERFLOW"},
        {-191, "BEIDOUD2_ERR_SUBFRAME4_INTERNAL"},
        {-192, "BEIDOUD2_ERR_IONO_GRID_POINTS_SIZE_UNDERFLOW"},
        {-193, "BEIDOUD2_ERR_IONO_GRID_REV_EXT_BUFFER_OVERFLOW"},
        {-194, "BEIDOUD2_ERR_IONO_GRID_REV_SIZE_UNDERFLOW"},
        {-195, "BEIDOUD2_ERR_IONO_GRID_INTERNAL"},
        {-196, "BEIDOUD2_ERR_SUBFRAME5_PRE_EXT_BUFFER_OVERFLOW"},
        {-201, "BEIDOUD2_ERR_SUBFRAME5_PNUM_EXT_BUFFER_OVERFLOW"},
        {-202, "BEIDOUD2_ERR_SUBFRAME5_IONO_GRID_SIZE_UNDERFLOW"},
        {-203, "BEIDOUD2_ERR_SUBFRAME5_PAGEREV_SIZE_UNDERFLOW"},
        {-204, "BEIDOUD2_ERR_SUBFRAME5_INTERNAL"},
        {-205, "BEIDOUD2_ERR_SUBFRAME2_DISABLED"},
        {-206, "BEIDOUD2_ERR_SUBFRAME3_DISABLED"},
        {-207, "BEIDOUD2_ERR_SUBFRAME1_DISABLED"},
        {-208, "BEIDOUD2_ERR_SUBFRAME4_DISABLED"},
        {-209, "BEIDOUD2_ERR_SUBFRAME5_DISABLED"},
        {-210, "BEIDOUD2_ERR_INVALID_MESSAGE"},
        {-211, "BEIDOUD2_ERR_EOF"},
        {-212, "???"},
    };
    for (const Anchor& a : anchors) EXPECT_STREQ(BeiDouD2_getErrorName(a.code), a.name) << a.code;
    std::set<std::string> names;
    for (std::int32_t code = -1; code >= -211; --code) {
        const std::string name = BeiDouD2_getErrorName(code);
        EXPECT_EQ(name.rfind("BEIDOUD2_ERR_", 0), 0u) << code;
        names.insert(name);
    }
    // The set drops duplicates, so 211 entries for 211 codes prove that no two codes share a name.
    EXPECT_EQ(names.size(), 211u);
    const char* kinds[] = {
        "MESSAGE_NULL", "SUBFRAME2",    "SUBFRAME3",       "SF5_PAGE_35", "SF5_PAGE_36", "SF5_PAGE_116",
        "SF5_PAGE_101", "SF5_PAGE_102", "IONO_GRID_POINT", "PAGEREV",     "ALMANAC",     "EXPANDEDALMANAC",
        "SF1_PAGE_1",   "SF1_PAGE_2",   "SF1_PAGE_3",      "SF1_PAGE_4",  "SF1_PAGE_5",  "SF1_PAGE_6",
        "SF1_PAGE_7",   "SF1_PAGE_8",   "SF1_PAGE_9",      "SF1_PAGE_10", "SUBFRAME1",   "SUBFRAME4",
        "IONO_GRID",    "SUBFRAME5"};
    // The position in the array is the kind number, so the order matters. The 26 entries are kinds
    // 0 to 25, and 26 is the first value without a name.
    for (std::uint32_t k = 0; k < std::size(kinds); ++k)
        EXPECT_EQ(std::string(BeiDouD2_getMessageName(k)), std::string("BEIDOUD2_") + kinds[k]) << k;
    EXPECT_STREQ(BeiDouD2_getMessageName(26), "???");
}

}  // namespace
