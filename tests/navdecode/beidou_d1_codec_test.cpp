// BeiDou D1 codec: subframes written from the test's own field tables (the
// D1 subframe layouts of the BDS SIS ICD B1I 5.2 with parity removed) and
// read back field by field; every subframe and page type cut at every length
// from 3 bytes; the error and message names; dispatch, page choice and the
// enable bits.
#include "engine/navdecode/beidou_d1_codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tests/navdecode/beidou_field_tables.h"

namespace {

using namespace beidoutest;

// These are references, not copies, so the pointers taken from them in the parts lists below point
// at the shared tables themselves.
const std::vector<Spec>& kSubframe1 = kD1Subframe1;
const std::vector<Spec>& kSubframe2 = kD1Subframe2;
const std::vector<Spec>& kSubframe3 = kD1Subframe3;
const std::vector<Spec>& kPage7 = kD1Page7;
const std::vector<Spec>& kPage8 = kD1Page8;
const std::vector<Spec>& kPage10 = kD1Page10;
const std::vector<Spec>& kPage24 = kD1Page24;

// Each entry gives a name, a width in bits, a signed flag and a repeat count. The widths add up to
// 30 + 3 * (14 + 16) + 7 * 8 + 2 = 178 bits, which together with the 46-bit page header fills the
// 224-bit subframe.
const std::vector<Spec> kPage9 = {{"REV1", 30},        {"A0GPS", 14, true},   {"A1GPS", 16, true},
                                  {"A0GAL", 14, true}, {"A1GAL", 16, true},   {"A0GLO", 14, true},
                                  {"A1GLO", 16, true}, {"REV2", 8, false, 7}, {"REV3", 2}};

// One subframe or page layout with the FraID and Pnum that make the decoder choose it. The string
// in a part is the prefix its fields carry in error names, so a page subframe has two: SUBFRAME5
// for its header fields and PAGE7 for its page fields.
struct TypeCase {
    const char* what;
    unsigned fraId, pnum;
    std::vector<Part> parts;
};

// Fixes only the fields that steer dispatch and leaves the other values to write(), which records
// them in Frame::values for comparison. Subframes 1-3 have no Pnum field, so their callers pass 0.
Frame writeD1(const std::vector<Part>& parts, unsigned fraId, unsigned pnum) {
    return write(parts, {{"PRE", 0x712}, {"FRAID", fraId}, {"PNUM", pnum}});
}

std::vector<TypeCase> typeCases() {
    // Static because the returned parts keep the addresses of these two tables, which must
    // therefore outlive the call.
    static const std::vector<Spec> almanacPage = almanac("AMEPID");
    static const std::vector<Spec> expandedPage = almanac("AMID");
    return {
        {"subframe 1", 1, 0, {{&kHeader, "SUBFRAME1"}, {&kSubframe1, "SUBFRAME1"}}},
        {"subframe 2", 2, 0, {{&kHeader, "SUBFRAME2"}, {&kSubframe2, "SUBFRAME2"}}},
        {"subframe 3", 3, 0, {{&kHeader, "SUBFRAME3"}, {&kSubframe3, "SUBFRAME3"}}},
        {"subframe 4 page 5", 4, 5, {{&kPageHeader, "SUBFRAME4"}, {&almanacPage, "ALMANAC"}}},
        {"subframe 5 page 1", 5, 1, {{&kPageHeader, "SUBFRAME5"}, {&almanacPage, "ALMANAC"}}},
        {"subframe 5 page 7", 5, 7, {{&kPageHeader, "SUBFRAME5"}, {&kPage7, "PAGE7"}}},
        {"subframe 5 page 8", 5, 8, {{&kPageHeader, "SUBFRAME5"}, {&kPage8, "PAGE8"}}},
        {"subframe 5 page 9", 5, 9, {{&kPageHeader, "SUBFRAME5"}, {&kPage9, "PAGE9"}}},
        {"subframe 5 page 10", 5, 10, {{&kPageHeader, "SUBFRAME5"}, {&kPage10, "PAGE10"}}},
        {"subframe 5 page 23", 5, 23, {{&kPageHeader, "SUBFRAME5"}, {&expandedPage, "EXPANDEDALMANAC"}}},
        {"subframe 5 page 24", 5, 24, {{&kPageHeader, "SUBFRAME5"}, {&kPage24, "PAGE24"}}},
    };
}

TEST(BeiDouD1Codec, EveryTypeCutAtEveryLengthStopsAtTheFirstFieldThatNoLongerFits) {
    for (const TypeCase& c : typeCases()) {
        const Frame f = writeD1(c.parts, c.fraId, c.pnum);
        // Checks the test's own table first: a wrong width there would shift every later field and
        // look like a codec error.
        ASSERT_EQ(totalBits(c.parts), 224u) << c.what;
        BeiDouD1Message out;
        // The decode runs with a null state, under which all eleven types are enabled.
        EXPECT_EQ(BeiDouD1_decode(nullptr, f.bytes, 28, &out), 224) << c.what;
        // Three bytes is the shortest length that reaches the FraID: PRE (11 bits) and REVH (4)
        // put it in bits 15-17. Below that the decoder cannot tell the types apart, and no field
        // error can be expected.
        for (std::uint16_t length = 3; length < 28; ++length) {
            const std::int32_t code = BeiDouD1_decode(nullptr, f.bytes, length, &out);
            EXPECT_LT(code, 0) << c.what << " " << length;
            // The expected name comes from the table, not from a list of codes. At length 4, for
            // example, 32 bits are available; SOW occupies bits 18-37, so the error must name SOW
            // in all the types.
            EXPECT_EQ(BeiDouD1_getErrorName(code), firstFieldBeyond(c.parts, length, "BEIDOUD1"))
                << c.what << " " << length;
        }
    }
}

TEST(BeiDouD1Codec, FullSubframesReadBackTheirFields) {
    Frame f = writeD1({{&kHeader, "SUBFRAME1"}, {&kSubframe1, "SUBFRAME1"}}, 1, 0);
    BeiDouD1Message out;
    ASSERT_EQ(BeiDouD1_decode(nullptr, f.bytes, 28, &out), 224);
    const BeiDouD1Subframe1& s1 = out.subframe1;
    EXPECT_EQ(s1.header.kind, BEIDOUD1_SUBFRAME1);
    EXPECT_EQ(s1.header.consumedBits, 224u);
    EXPECT_EQ(s1.header.kelcg_father, nullptr);
    // Listed in transmission order, because entry i is compared with the i-th value written. The
    // 64-bit type holds signed and unsigned fields alike without changing their value.
    const std::int64_t read1[] = {s1.PRE,    s1.REVH,   s1.FRAID,  s1.SOW,   s1.SATH1, s1.AODC,
                                  s1.URAI,   s1.WN,     s1.TOC,    s1.TGD1,  s1.TGD2,  s1.ALPHA0,
                                  s1.ALPHA1, s1.ALPHA2, s1.ALPHA3, s1.BETA0, s1.BETA1, s1.BETA2,
                                  s1.BETA3,  s1.A2,     s1.A0,     s1.A1,    s1.AODE};
    // Must be an ASSERT: the loop is bounded by f.values and would run past read1 if the table had
    // more fields than the list.
    ASSERT_EQ(f.values.size(), std::size(read1));
    for (std::size_t i = 0; i < f.values.size(); ++i)
        EXPECT_EQ(read1[i], f.values[i]) << "subframe 1 field " << i;

    // Cut to 27 bytes: A1 does not fit; every field up to A0 is filled.
    std::memset(&out, 0, sizeof out);
    // 27 bytes give 216 bits, while A1 ends at bit 219 because only the 5 bits of AODE follow it.
    // Subframe 1 codes start at -2 for PRE and go down by one per field; A1 is at index 21, hence
    // -2 - 21 = -23.
    EXPECT_EQ(BeiDouD1_decode(nullptr, f.bytes, 27, &out), -23);
    EXPECT_EQ(std::string(BeiDouD1_getErrorName(-23)), "BEIDOUD1_ERR_SUBFRAME1_A1_EXT_BUFFER_OVERFLOW");
    EXPECT_EQ(out.subframe1.A0, f.values[20]);
    // Meaningful only because of the zero fill above: the earlier full decode had left a value in
    // A1.
    EXPECT_EQ(out.subframe1.A1, 0);

    f = writeD1({{&kHeader, "SUBFRAME2"}, {&kSubframe2, "SUBFRAME2"}}, 2, 0);
    ASSERT_EQ(BeiDouD1_decode(nullptr, f.bytes, 28, &out), 224);
    const BeiDouD1Subframe2& s2 = out.subframe2;
    // One entry per field in transmission order; the loop takes its bound from f.values, so a
    // field added to the table needs an entry here too.
    const std::int64_t read2[] = {s2.PRE, s2.REVH, s2.FRAID, s2.SOW, s2.DN,    s2.CUC,    s2.M0,
                                  s2.E,   s2.CUS,  s2.CRC,   s2.CRS, s2.SQRTA, s2.TOE_MSB};
    for (std::size_t i = 0; i < f.values.size(); ++i)
        EXPECT_EQ(read2[i], f.values[i]) << "subframe 2 field " << i;

    f = writeD1({{&kHeader, "SUBFRAME3"}, {&kSubframe3, "SUBFRAME3"}}, 3, 0);
    ASSERT_EQ(BeiDouD1_decode(nullptr, f.bytes, 28, &out), 224);
    const BeiDouD1Subframe3& s3 = out.subframe3;
    const std::int64_t read3[] = {s3.PRE,      s3.REVH, s3.FRAID, s3.SOW,    s3.TOE_LSB, s3.I0, s3.CIC,
                                  s3.OMEGADOT, s3.CIS,  s3.IDOT,  s3.OMEGA0, s3.OMEGA,   s3.REV};
    for (std::size_t i = 0; i < f.values.size(); ++i)
        EXPECT_EQ(read3[i], f.values[i]) << "subframe 3 field " << i;

    // Subframe 4 page 5: the almanac slot.
    static const std::vector<Spec> almanacPage = almanac("AMEPID");
    f = writeD1({{&kPageHeader, "SUBFRAME4"}, {&almanacPage, "ALMANAC"}}, 4, 5);
    ASSERT_EQ(BeiDouD1_decode(nullptr, f.bytes, 28, &out), 224);
    const BeiDouD1Almanac& a = out.subframe4.ALMANAC;
    EXPECT_EQ(a.header.kind, BEIDOUD1_ALMANAC);
    // The slot counts only its own bits, 224 - 46 for the page header, whereas a subframe without
    // pages reports all 224.
    EXPECT_EQ(a.header.consumedBits, 178u);
    // A nested slot points back to the subframe that holds it; a top-level subframe has a null
    // father.
    EXPECT_EQ(a.header.kelcg_father, &out.subframe4);
    const std::int64_t readA[] = {a.SQRTA, a.A1,       a.A0,    a.OMEGA0, a.E,     a.DELTAI,
                                  a.TOA,   a.OMEGADOT, a.OMEGA, a.M0,     a.AMEPID};
    // The first six values belong to the page header (PRE, REVH, FRAID, SOW, one reserved bit,
    // PNUM), so almanac field i is value 6 + i.
    for (std::size_t i = 0; i < std::size(readA); ++i)
        EXPECT_EQ(readA[i], f.values[6 + i]) << "almanac field " << i;

    // Subframe 5 page 10: UTC.
    f = writeD1({{&kPageHeader, "SUBFRAME5"}, {&kPage10, "PAGE10"}}, 5, 10);
    ASSERT_EQ(BeiDouD1_decode(nullptr, f.bytes, 28, &out), 224);
    const BeiDouD1Page10& u = out.subframe5.PAGE10;
    EXPECT_EQ(u.header.kind, BEIDOUD1_PAGE10);
    EXPECT_EQ(u.DTLS, f.values[6]);
    EXPECT_EQ(u.DTLSF, f.values[7]);
    EXPECT_EQ(u.WNLSF, f.values[8]);
    EXPECT_EQ(u.A0UTC, f.values[9]);
    EXPECT_EQ(u.A1UTC, f.values[10]);
    EXPECT_EQ(u.DN, f.values[11]);
    // A repeated field has one value per element: REV1[0] to REV1[10] are values 12 to 22, which
    // puts REV2 at 23.
    EXPECT_EQ(u.REV1[10], f.values[22]);
    EXPECT_EQ(u.REV2, f.values[23]);
}

TEST(BeiDouD1Codec, PageChoiceBySubframeAndPnum) {
    struct Case {
        unsigned fraId, pnum;
        std::int32_t bits;
        std::uint32_t filledKind;  // 0: no slot filled
    };
    // The cases sit on the edges of the page ranges. A Pnum without a slot is no error: decoding
    // ends after the 46 header bits. The same Pnum can mean different pages, as 24 is an almanac
    // in subframe 4 but PAGE24 in subframe 5.
    const Case cases[] = {
        {5, 7, 224, BEIDOUD1_PAGE7},
        {5, 30, 46, 0},
        {5, 0, 46, 0},
        {4, 25, 46, 0},
        {4, 24, 224, BEIDOUD1_ALMANAC},
        {5, 6, 224, BEIDOUD1_ALMANAC},
        {5, 11, 224, BEIDOUD1_EXPANDEDALMANAC},
        {5, 9, 224, BEIDOUD1_PAGE9},
    };
    for (const Case& c : cases) {
        Frame f;
        // The header is put by hand, 11 + 4 + 3 + 20 + 1 + 7 = 46 bits, so that one body can be
        // tried with any FraID and Pnum.
        f.put(11, 0x712);
        f.put(4, 0);
        f.put(3, c.fraId);
        f.put(20, 12345);
        f.put(1, 0);
        f.put(7, c.pnum);
        for (unsigned i = 0; i < 19; ++i) f.put(9, 300 + i);  // page 7 health values
        BeiDouD1Message out;
        // The non-zero fill proves that the decoder itself clears the slots it does not use; on
        // zeroed memory the kind and consumedBits checks below would pass even if it left them
        // alone.
        std::memset(&out, 0xA5, sizeof out);
        // The length of 72 bytes exceeds the 28 of a subframe; the result must still be the bits
        // consumed, not the bits offered.
        EXPECT_EQ(BeiDouD1_decode(nullptr, f.bytes, 72, &out), c.bits) << c.fraId << " " << c.pnum;
        std::vector<const kelcg_header*> slots;
        if (c.fraId == 4) {
            slots = {&out.subframe4.ALMANAC.header};
        } else {
            const BeiDouD1Subframe5& s = out.subframe5;
            slots = {&s.ALMANAC.header, &s.PAGE7.header,           &s.PAGE8.header, &s.PAGE9.header,
                     &s.PAGE10.header,  &s.EXPANDEDALMANAC.header, &s.PAGE24.header};
        }
        int filled = 0;
        for (const kelcg_header* h : slots) {
            if (h->kind != 0) {
                ++filled;
                EXPECT_EQ(h->kind, c.filledKind) << c.fraId << " " << c.pnum;
            } else {
                EXPECT_EQ(h->consumedBits, 0u);
            }
        }
        // Exactly one slot may be filled, since readers find the page by its non-zero kind.
        EXPECT_EQ(filled, c.filledKind != 0 ? 1 : 0) << c.fraId << " " << c.pnum;
        if (c.filledKind == BEIDOUD1_PAGE7) {
            for (unsigned i = 0; i < 19; ++i) EXPECT_EQ(out.subframe5.PAGE7.HEAX[i], 300 + i);
        }
    }
}

TEST(BeiDouD1Codec, DispatchAndEnableBits) {
    const Frame s1 = writeD1({{&kHeader, "SUBFRAME1"}, {&kSubframe1, "SUBFRAME1"}}, 1, 0);
    static const std::vector<Spec> almanacPage = almanac("AMEPID");
    const Frame s4 = writeD1({{&kPageHeader, "SUBFRAME4"}, {&almanacPage, "ALMANAC"}}, 4, 1);
    BeiDouD1Message out;
    // Two bytes: nothing read.
    EXPECT_EQ(BeiDouD1_decode(nullptr, s1.bytes, 2, &out), -143);
    // FraID 6: recorded in state byte 2.
    Frame six = s1;
    setFraId(six, 6);
    // Byte 2 starts at 0, so the 6 found afterwards can only come from the decoder, which records
    // the FraID even of a message it rejects.
    BeiDouD1State state{{0xFF, 0xFF, 0}};
    EXPECT_EQ(BeiDouD1_decode(&state, six.bytes, 28, &out), -143);
    EXPECT_EQ(state.bytes[2], 6);
    // Byte 1 clear disables subframe 4 (and 5); byte 0 mask 0x40 enables subframe 1.
    BeiDouD1State only1{{0x40, 0x00, 0}};
    EXPECT_EQ(BeiDouD1_decode(&only1, s4.bytes, 28, &out), -141);
    EXPECT_EQ(BeiDouD1_decode(&only1, s1.bytes, 28, &out), 224);
    struct Disabled {
        std::uint8_t byte0, byte1;
        unsigned fraId;
        std::int32_t code;
    };
    // Each row clears a single bit and leaves the others set, which ties that bit to one subframe:
    // 0x40, 0x20 and 0x10 of byte 0 for subframes 1-3, 0x10 and 0x08 of byte 1 for 4 and 5. The
    // codes follow as -137 - FraID.
    for (const Disabled d :
         {Disabled{0xBF, 0xFF, 1, -138}, Disabled{0xDF, 0xFF, 2, -139}, Disabled{0xEF, 0xFF, 3, -140},
          Disabled{0xFF, 0xEF, 4, -141}, Disabled{0xFF, 0xF7, 5, -142}}) {
        // The body stays that of subframe 1 whatever the FraID, as a disabled subframe is refused
        // before its own layout matters.
        Frame f = s1;
        setFraId(f, d.fraId);
        BeiDouD1State s{{d.byte0, d.byte1, 0}};
        EXPECT_EQ(BeiDouD1_decode(&s, f.bytes, 28, &out), d.code) << d.fraId;
        // The FraID is readable through subframe1 for all five types, even when the subframe is
        // disabled.
        EXPECT_EQ(out.subframe1.FRAID, d.fraId);
    }
}

TEST(BeiDouD1Codec, ErrorAndMessageNames) {
    struct Anchor {
        std::int32_t code;
        const char* name;
    };
    // The anchors pin where each type's block of codes begins. Subframe 1 has 23 fields at -2 to
    // -24, then size underflow at -25 and internal at -26, so subframe 2 starts at -27. A field
    // added or removed would shift all later codes.
    const Anchor anchors[] = {
        {1, "BEIDOUD1_ERR_NONE"},
        {0, "BEIDOUD1_ERR_NONE"},
        {5, "BEIDOUD1_ERR_NONE"},
        {-1, "BEIDOUD1_ERR_INVALID_CRC"},
        {-2, "BEIDOUD1_ERR_SUBFRAME1_PRE_EXT_BUFFER_OVERFLOW"},
        {-27, "BEIDOUD1_ERR_SUBFRAME2_PRE_EXT_BUFFER_OVERFLOW"},
        {-42, "BEIDOUD1_ERR_SUBFRAME3_PRE_EXT_BUFFER_OVERFLOW"},
        {-57, "BEIDOUD1_ERR_ALMANAC_SQRTA_EXT_BUFFER_OVERFLOW"},
        {-70, "BEIDOUD1_ERR_EXPANDEDALMANAC_SQRTA_EXT_BUFFER_OVERFLOW"},
        {-83, "BEIDOUD1_ERR_PAGE7_HEAX_EXT_BUFFER_OVERFLOW"},
        {-84, "BEIDOUD1_ERR_PAGE7_REV_EXT_BUFFER_OVERFLOW"},
        {-86, "BEIDOUD1_ERR_PAGE7_INTERNAL"},
        {-87, "BEIDOUD1_ERR_PAGE8_HEAX_EXT_BUFFER_OVERFLOW"},
        {-94, "BEIDOUD1_ERR_PAGE9_REV1_EXT_BUFFER_OVERFLOW"},
        {-105, "BEIDOUD1_ERR_PAGE10_DTLS_EXT_BUFFER_OVERFLOW"},
        {-115, "BEIDOUD1_ERR_PAGE24_HEAX_EXT_BUFFER_OVERFLOW"},
        {-121, "BEIDOUD1_ERR_SUBFRAME4_PRE_EXT_BUFFER_OVERFLOW"},
        {-127, "BEIDOUD1_ERR_SUBFRAME4_ALMANAC_SIZE_UNDERFLOW"},
        {-128, "BEIDOUD1_ERR_SUBFRAME4_INTERNAL"},
        {-129, "BEIDOUD1_ERR_SUBFRAME5_PRE_EXT_BUFFER_OVERFLOW"},
        {-135, "BEIDOUD1_ERR_SUBFRAME5_ALMANAC_SIZE_UNDERFLOW"},
        {-136, "BEIDOUD1_ERR_SUBFRAME5_PAGE24_SIZE_UNDERFLOW"},
        {-137, "BEIDOUD1_ERR_SUBFRAME5_INTERNAL"},
        {-25, "BEIDOUD1_ERR_SUBFRAME1_AODE_SIZE_UNDERFLOW"},
        {-26, "BEIDOUD1_ERR_SUBFRAME1_INTERNAL"},
        {-46, "BEIDOUD1_ERR_SUBFRAME3_TOE_LSB_EXT_BUFFER_OVERFLOW"},
        {-138, "BEIDOUD1_ERR_SUBFRAME1_DISABLED"},
        {-142, "BEIDOUD1_ERR_SUBFRAME5_DISABLED"},
        {-143, "BEIDOUD1_ERR_INVALID_MESSAGE"},
        {-144, "BEIDOUD1_ERR_EOF"},
        {-145, "???"},
        {-1000, "???"},
    };
    for (const Anchor& a : anchors) EXPECT_EQ(std::string(BeiDouD1_getErrorName(a.code)), a.name) << a.code;
    // -1 to -144: every code named, each name once.
    std::set<std::string> names;
    // The anchors leave gaps; this pass covers them. Two codes sharing a name would leave the set
    // smaller than 144.
    for (std::int32_t code = -1; code >= -144; --code) {
        const std::string name = BeiDouD1_getErrorName(code);
        EXPECT_NE(name, "???") << code;
        EXPECT_EQ(name.rfind("BEIDOUD1_ERR_", 0), 0u) << code;
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 144u);
    // The position in this list is the numeric kind, so the order matters; 13 is the first value
    // past the end.
    const char* kinds[] = {"BEIDOUD1_MESSAGE_NULL", "BEIDOUD1_SUBFRAME1", "BEIDOUD1_SUBFRAME2",
                           "BEIDOUD1_SUBFRAME3",    "BEIDOUD1_ALMANAC",   "BEIDOUD1_EXPANDEDALMANAC",
                           "BEIDOUD1_PAGE7",        "BEIDOUD1_PAGE8",     "BEIDOUD1_PAGE9",
                           "BEIDOUD1_PAGE10",       "BEIDOUD1_PAGE24",    "BEIDOUD1_SUBFRAME4",
                           "BEIDOUD1_SUBFRAME5"};
    for (std::uint32_t k = 0; k < std::size(kinds); ++k)
        EXPECT_EQ(std::string(BeiDouD1_getMessageName(k)), kinds[k]);
    EXPECT_EQ(std::string(BeiDouD1_getMessageName(13)), "???");
}

}  // namespace
