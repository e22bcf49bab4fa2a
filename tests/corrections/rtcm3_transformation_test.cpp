// RTCM 3 coordinate-transformation messages 1021-1027: writer frames at
// field extremes decoded and compared with what was written and with the
// python3 reader, the message tables' bit positions and frame sizes, cuts at
// every length, the edge cases of the names, indicator flags and grids, the
// real 1023 capture, and the names of every code of the record catalogue.
#include "engine/corrections/rtcm3_transformation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/corrections/rtcm3_codec.h"
#include "tests/corrections/rtcm3_reference.h"
#include "tests/corrections/rtcm3_sample_check.h"
#include "tests/corrections/rtcm3_transformation_writers.h"
#include "tests/corrections/rtcm3_truncation.h"

namespace {

using namespace rtcm3test;
using Bytes = std::vector<std::uint8_t>;

#define PUT(name) f[prefix + #name] = r.name

template <class R>
void frameOf(const R& r, Fields& f) {
    const std::string prefix;
    PUT(PREAMBLE);
    PUT(RESERVED);
    PUT(MESSAGE_LENGTH);
    PUT(MESSAGE_NUMBER);
    for (int i = 0; i < 3; ++i) f["CRC[" + std::to_string(i) + "]"] = r.CRC[i];
}

template <class R>
void namesOf(const R& r, Fields& f) {
    f["SOURCE_NAME_COUNTER"] = r.SOURCE_NAME_COUNTER;
    f["TARGET_NAME_COUNTER"] = r.TARGET_NAME_COUNTER;
    for (unsigned i = 0; i < r.SOURCE_NAME_COUNTER && i < 31; ++i)
        f["SOURCE_NAME[" + std::to_string(i) + "]"] = static_cast<std::uint8_t>(r.SOURCE_NAME[i]);
    for (unsigned i = 0; i < r.TARGET_NAME_COUNTER && i < 31; ++i)
        f["TARGET_NAME[" + std::to_string(i) + "]"] = static_cast<std::uint8_t>(r.TARGET_NAME[i]);
}

template <class R>
void parametersOf(const R& r, Fields& f) {
    const std::string prefix;
    PUT(SYSTEM_IDENTIFICATION_NUMBER);
    PUT(UTILIZED_TRANSFORMATION_MESSAGE_INDICATOR);
    PUT(PLATE_NUMBER);
    PUT(COMPUTATION_INDICATOR);
    PUT(HEIGHT_INDICATOR);
    PUT(PHIV);
    PUT(LAMBDAV);
    PUT(DPHIV);
    PUT(DLAMBDAV);
    PUT(DX);
    PUT(DY);
    PUT(DZ);
    PUT(R1);
    PUT(R2);
    PUT(R3);
    PUT(DS);
    PUT(ADD_AS);
    PUT(ADD_BS);
    PUT(ADD_AT);
    PUT(ADD_BT);
    PUT(HORIZONTAL_QUALITY_INDICATOR);
    PUT(VERTICAL_QUALITY_INDICATOR);
    PUT(RESERVED1);
}

template <class R>
void gridTailOf(const R& r, Fields& f) {
    const std::string prefix;
    PUT(SYSTEM_IDENTIFICATION_NUMBER);
    PUT(HORIZONTAL_SHIFT_INDICATOR);
    PUT(VERTICAL_SHIFT_INDICATOR);
    PUT(MEAN_DH);
    PUT(HORIZONTAL_INTERPOLATION_METHOD_INDICATOR);
    PUT(VERTICAL_INTERPOLATION_METHOD_INDICATOR);
    PUT(HORIZONTAL_GRID_QUALITY_INDICATOR);
    PUT(VERTICAL_GRID_QUALITY_INDICATOR);
    PUT(MJD_NUMBER);
}

// The fields a decoded transformation record holds, by the writers' and
// the python3 reader's names (names as far as their counters go; the
// indicator flags left out).
Fields transformationFields(const RTCM3_Record& rec) {
    Fields f;
    switch (rec.header.kind) {
        case RTCM3_MESSAGE_TYPE_1021:
            frameOf(rec.mt1021, f);
            namesOf(rec.mt1021, f);
            parametersOf(rec.mt1021, f);
            break;
        case RTCM3_MESSAGE_TYPE_1022: {
            const auto& r = rec.mt1022;
            const std::string prefix;
            frameOf(r, f);
            namesOf(r, f);
            parametersOf(r, f);
            PUT(XP);
            PUT(YP);
            PUT(ZP);
            break;
        }
        case RTCM3_MESSAGE_TYPE_1023: {
            const auto& m = rec.mt1023;
            frameOf(m, f);
            gridTailOf(m, f);
            {
                const auto& r = m;
                const std::string prefix;
                PUT(PHI0);
                PUT(LAMBDA0);
                PUT(DPHI);
                PUT(DLAMBDA);
                PUT(MEAN_DPHI);
                PUT(MEAN_DLAMBDA);
                PUT(RESERVED1);
            }
            for (unsigned i = 0; i < 16; ++i) {
                const auto& r = m.RESIDUALS[i];
                const std::string prefix = entryPrefix("RESIDUALS", i);
                PUT(DPHI);
                PUT(DLAMBDA);
                PUT(DH);
            }
            break;
        }
        case RTCM3_MESSAGE_TYPE_1024: {
            const auto& m = rec.mt1024;
            frameOf(m, f);
            gridTailOf(m, f);
            {
                const auto& r = m;
                const std::string prefix;
                PUT(N0);
                PUT(E0);
                PUT(DN);
                PUT(DE);
                PUT(MEAN_DN);
                PUT(MEAN_DE);
            }
            for (unsigned i = 0; i < 16; ++i) {
                const auto& r = m.RESIDUALS[i];
                const std::string prefix = entryPrefix("RESIDUALS", i);
                PUT(DN);
                PUT(DE);
                PUT(DH);
            }
            break;
        }
        case RTCM3_MESSAGE_TYPE_1025: {
            const auto& r = rec.mt1025;
            const std::string prefix;
            frameOf(r, f);
            PUT(SYSTEM_IDENTIFICATION_NUMBER);
            PUT(PROJECTION_TYPE);
            PUT(LANO);
            PUT(LONO);
            PUT(ADD_SNO);
            PUT(FE);
            PUT(FN);
            break;
        }
        case RTCM3_MESSAGE_TYPE_1026: {
            const auto& r = rec.mt1026;
            const std::string prefix;
            frameOf(r, f);
            PUT(SYSTEM_IDENTIFICATION_NUMBER);
            PUT(PROJECTION_TYPE);
            PUT(LAFO);
            PUT(LOFO);
            PUT(LASP1);
            PUT(LASP2);
            PUT(EFO);
            PUT(NFO);
            break;
        }
        case RTCM3_MESSAGE_TYPE_1027: {
            const auto& r = rec.mt1027;
            const std::string prefix;
            frameOf(r, f);
            PUT(SYSTEM_IDENTIFICATION_NUMBER);
            PUT(PROJECTION_TYPE);
            PUT(RECTIFICATION_FLAG);
            PUT(LAPC);
            PUT(LOPC);
            PUT(AZIL);
            PUT(DIFF_ARSG);
            PUT(ADD_SIL);
            PUT(EPC);
            PUT(NPC);
            break;
        }
        default:
            break;
    }
    return f;
}
#undef PUT

TEST(Rtcm3TransformationDecode, ExtremesDecodeToTheWrittenIntegers) {
    expectWriterFramesDecodeAsRead(transformationSamples(),
                                   [](const RTCM3_Record& r) { return transformationFields(r); });
}

// The 1023 frame of the real captures decodes to its whole length, every
// field as the python3 reader reads it; the other captures hold no frame of
// 1021-1027.
TEST(Rtcm3TransformationDecode, RealCaptureFrames) {
    auto ours = [](unsigned number) { return number >= 1021 && number <= 1027; };
    EXPECT_TRUE(captureFrames("rtcm3/USCL00CHL0.rtcm3", ours).empty());
    EXPECT_TRUE(captureFrames("rtcm3/msg1230.rtcm3", ours).empty());
    const std::vector<Bytes> frames = captureFrames("rtcm3/msg1023.rtcm3", ours);
    ASSERT_EQ(frames.size(), 1u);
    const auto back = readBack(frames);
    ASSERT_EQ(back.size(), 1u) << "python3 reader did not run";
    const Decoded d = decode(frames[0]);
    ASSERT_EQ(d.result, static_cast<std::int32_t>(8 * frames[0].size()));
    EXPECT_EQ(d.result, 632);
    Fields read = back[0];
    EXPECT_EQ(read["BITS"], 632);
    read.erase("BITS");
    read.erase("CRC24Q");
    EXPECT_EQ(transformationFields(d.record), read);
}

// Each field a writer writes starts at the bit the message tables give;
// grid points at 144 (1023) or 156 (1024) + 27 i; and the frames have the
// tables' sizes.
TEST(Rtcm3TransformationDecode, BitPositionsAndFrameSizes) {
    const auto check = expectFieldsAtLayoutBits;
    const Layout names = {{"SOURCE_NAME_COUNTER", 36, 5, false}, {"SOURCE_NAME[0]", 41, 8, false},
                          {"SOURCE_NAME[5]", 81, 8, false},      {"TARGET_NAME_COUNTER", 89, 5, false},
                          {"TARGET_NAME[0]", 94, 8, false},      {"TARGET_NAME[3]", 118, 8, false}};
    for (unsigned number : {1021u, 1022u}) {
        const std::string n = std::to_string(number);
        check(writeTransformation(number, "ETRS89", "DHDN", {}), names, n);
        for (std::size_t source : {0u, 6u, 31u})
            for (std::size_t target : {0u, 4u, 31u})
                check(writeTransformation(number, std::string(source, 'S'), std::string(target, 'T'), {}),
                      transformationLayout(number, source, target), n);
    }
    // 1022 with empty names (s = 46), worked out by hand.
    check(writeTransformation(1022, "", "", {}),
          {{"DS", 307, 25, true},
           {"XP", 332, 35, true},
           {"ZP", 402, 35, true},
           {"ADD_AS", 437, 24, false},
           {"VERTICAL_QUALITY_INDICATOR", 538, 3, false},
           {"RESERVED1", 541, 3, false}},
          "1022 by hand");
    check(writeGrid(1023, {}), k1023Head, "1023");
    check(writeGrid(1023, {}), k1023Tail, "1023");
    check(writeGrid(1024, {}), k1024Head, "1024");
    check(writeGrid(1024, {}), k1024Tail, "1024");
    for (unsigned number : {1023u, 1024u}) {
        const Frame f = writeGrid(number, {});
        const char* first = number == 1023 ? "DPHI" : "DN";
        for (unsigned i = 0; i < 16; ++i) {
            bool found = false;
            for (const WrittenField& w : f.fields)
                if (w.name == entryPrefix("RESIDUALS", i) + first) {
                    EXPECT_EQ(w.first, (number == 1023 ? 144u : 156u) + 27 * i) << number << " point " << i;
                    found = true;
                }
            EXPECT_TRUE(found) << number << " point " << i;
        }
    }
    for (unsigned number : {1025u, 1026u, 1027u})
        check(writeProjection(number, {}), projectionLayout(number), std::to_string(number));

    const std::string full(31, 'x');
    const struct {
        const char* what;
        Frame frame;
        std::size_t bytes;
    } sizes[] = {
        {"1021 empty names", writeTransformation(1021, "", "", {}), 58},
        {"1021 31-character names", writeTransformation(1021, full, full, {}), 120},
        {"1022 empty names", writeTransformation(1022, "", "", {}), 71},
        {"1022 names 6 + 4", writeTransformation(1022, "ETRS89", "DHDN", {}), 81},
        {"1023", writeGrid(1023, {}), 79},
        {"1024", writeGrid(1024, {}), 80},
        {"1025", writeProjection(1025, {}), 31},
        {"1026", writeProjection(1026, {}), 36},
        {"1027", writeProjection(1027, {}), 39},
    };
    for (const auto& s : sizes) {
        EXPECT_EQ(s.frame.bytes.size(), s.bytes) << s.what;
        EXPECT_EQ(decode(s.frame.bytes).result, static_cast<std::int32_t>(8 * s.bytes)) << s.what;
    }
    // The CRC of 1024 follows two padding bits (614-615), of 1025 four, of
    // 1026 and 1027 six; 1021 and 1023 end on a byte boundary.
    const struct {
        Frame frame;
        unsigned padding;
        unsigned crcBit;
    } crcs[] = {{writeGrid(1024, {}), 2, 616},
                {writeProjection(1025, {}), 4, 224},
                {writeProjection(1026, {}), 6, 264},
                {writeProjection(1027, {}), 6, 288},
                {writeTransformation(1021, "", "", {}), 0, 440},
                {writeGrid(1023, {}), 0, 608}};
    for (const auto& c : crcs) {
        const auto& fields = c.frame.fields;
        EXPECT_EQ(fields[fields.size() - 3].first, c.crcBit);
        if (c.padding != 0) {
            EXPECT_EQ(fields[fields.size() - 4].name, "padding");
            EXPECT_EQ(fields[fields.size() - 4].width, c.padding);
        } else {
            EXPECT_NE(fields[fields.size() - 4].name, "padding");
        }
    }
}

// A frame cut at every length gives the code of the first field it cuts.
TEST(Rtcm3TransformationDecode, CutsAtEveryLength) {
    for (const NetworkSample& s : transformationSamples())
        for (const Cut& c : cutEverywhere(s.frame))
            EXPECT_EQ(c.result, c.expected) << s.name << " cut to " << c.length << " bytes";
}

// The edge cases of the names, the indicator flags, the grids and the
// sign-only and widest fields, each with its record checks.
TEST(Rtcm3TransformationDecode, EdgeCases) {
    struct Case {
        const char* what;
        Bytes frame;
        std::int32_t result;
        std::function<void(const RTCM3_Record&)> check;
    };
    // A source counter of 10 with the frame ending after 6 characters: bits
    // 41-88 hold them, so 12 bytes (96 bits) keep exactly six.
    Bytes cutName = writeTransformation(1021, "ETRS89ABCD", "DHDN", {}).bytes;
    cutName.resize(12);
    Bytes cutName1022 = writeTransformation(1022, "ETRS89ABCD", "DHDN", {}).bytes;
    cutName1022.resize(12);
    // Cut in the target name (bits 94 on for a 6-character source).
    Bytes cutTarget = writeTransformation(1021, "ETRS89", "DHDN", {}).bytes;
    cutTarget.resize(13);
    // 1023 point 10 spans bits 414-440: 53 bytes keep 0-423, inside its DLAMBDA (423-431).
    const Frame grid = writeGrid(1023, gridExtremes(1023, true));
    Bytes cutGrid = grid.bytes;
    cutGrid.resize(53);
    Bytes cutGrid1024 = writeGrid(1024, gridExtremes(1024, false)).bytes;
    cutGrid1024.resize(52);  // point 9 spans 399-425: bits 0-415 end inside its DE (408-416)
    const Fields lonoSign = {{"LONO", -(std::int64_t{1} << 34)},
                             {"LANO", -(std::int64_t{1} << 33)},
                             {"FN", -(std::int64_t{1} << 34)},
                             {"FE", (std::int64_t{1} << 36) - 1},
                             {"ADD_SNO", (1 << 30) - 1}};
    const Fields dsSign = {{"DS", -(1 << 24)}, {"R1", INT32_MIN}, {"PHIV", -(1 << 18)}, {"DX", -(1 << 22)}};
    const Fields obliqueSign = {{"DIFF_ARSG", -(1 << 25)},
                                {"LAPC", -(std::int64_t{1} << 33)},
                                {"AZIL", (std::int64_t{1} << 35) - 1},
                                {"RECTIFICATION_FLAG", 1}};
    const Case cases[] = {
        {"1021 source name cut after 6 characters", cutName, -292,
         [](const RTCM3_Record& r) {
             EXPECT_EQ(r.mt1021.SOURCE_NAME_COUNTER, 10);
             EXPECT_EQ(std::string(r.mt1021.SOURCE_NAME, 6), "ETRS89");
             EXPECT_EQ(r.mt1021.TARGET_NAME_COUNTER, 0);
             EXPECT_EQ(r.mt1021.TARGET_NAME[0], 0);
         }},
        {"1022 source name cut after 6 characters", cutName1022, -329,
         [](const RTCM3_Record& r) {
             EXPECT_EQ(std::string(r.mt1022.SOURCE_NAME, 6), "ETRS89");
             EXPECT_EQ(r.mt1022.TARGET_NAME[0], 0);
         }},
        {"1021 target name cut", cutTarget, -295,
         [](const RTCM3_Record& r) { EXPECT_STREQ(r.mt1021.SOURCE_NAME, "ETRS89"); }},
        {"1021 names terminated", writeTransformation(1021, "ETRS89", "DHDN", {}).bytes, 8 * 68,
         [](const RTCM3_Record& r) {
             EXPECT_STREQ(r.mt1021.SOURCE_NAME, "ETRS89");
             EXPECT_STREQ(r.mt1021.TARGET_NAME, "DHDN");
         }},
        {"1021 full names", writeTransformation(1021, std::string(31, 'a'), std::string(31, 'b'), {}).bytes,
         960,
         [](const RTCM3_Record& r) {
             EXPECT_EQ(std::string(r.mt1021.SOURCE_NAME), std::string(31, 'a'));
             EXPECT_EQ(r.mt1021.SOURCE_NAME[31], 0);
             EXPECT_EQ(std::string(r.mt1021.TARGET_NAME), std::string(31, 'b'));
             EXPECT_EQ(r.mt1021.TARGET_NAME[31], 0);
         }},
        {"1021 indicator 0x015",
         writeTransformation(1021, "", "", {{"UTILIZED_TRANSFORMATION_MESSAGE_INDICATOR", 0x015}}).bytes, 464,
         [](const RTCM3_Record& r) {
             const auto& m = r.mt1021;
             EXPECT_EQ(m.UTILIZED_TRANSFORMATION_MESSAGE_INDICATOR, 0x015);
             const int flags[5] = {m.UTILIZED_FLAG_0, m.UTILIZED_FLAG_1, m.UTILIZED_FLAG_2, m.UTILIZED_FLAG_3,
                                   m.UTILIZED_FLAG_4};
             EXPECT_EQ(std::vector<int>(flags, flags + 5), (std::vector<int>{1, 0, 1, 0, 1}));
         }},
        {"1022 indicator 0x3E0",
         writeTransformation(1022, "", "", {{"UTILIZED_TRANSFORMATION_MESSAGE_INDICATOR", 0x3E0}}).bytes, 568,
         [](const RTCM3_Record& r) {
             const auto& m = r.mt1022;
             EXPECT_EQ(m.UTILIZED_TRANSFORMATION_MESSAGE_INDICATOR, 0x3E0);
             const int flags[5] = {m.UTILIZED_FLAG_0, m.UTILIZED_FLAG_1, m.UTILIZED_FLAG_2, m.UTILIZED_FLAG_3,
                                   m.UTILIZED_FLAG_4};
             EXPECT_EQ(std::vector<int>(flags, flags + 5), (std::vector<int>{0, 0, 0, 0, 0}));
         }},
        {"1022 indicator 0x01F",
         writeTransformation(1022, "", "", {{"UTILIZED_TRANSFORMATION_MESSAGE_INDICATOR", 0x01F}}).bytes, 568,
         [](const RTCM3_Record& r) {
             const auto& m = r.mt1022;
             EXPECT_EQ(m.UTILIZED_FLAG_0 + m.UTILIZED_FLAG_1 + m.UTILIZED_FLAG_2 + m.UTILIZED_FLAG_3 +
                           m.UTILIZED_FLAG_4,
                       5);
         }},
        {"1021 sign-only fields", writeTransformation(1021, "", "", dsSign).bytes, 464,
         [](const RTCM3_Record& r) {
             EXPECT_EQ(r.mt1021.DS, -(1 << 24));
             EXPECT_EQ(r.mt1021.R1, INT32_MIN);
             EXPECT_EQ(r.mt1021.PHIV, -(1 << 18));
             EXPECT_EQ(r.mt1021.DX, -(1 << 22));
         }},
        {"1023 cut in point 10", cutGrid, -365,
         [](const RTCM3_Record& r) {
             const auto& m = r.mt1023;
             for (int i = 0; i < 10; ++i) {
                 EXPECT_EQ(m.RESIDUALS[i].DPHI, -256) << i;
                 EXPECT_EQ(m.RESIDUALS[i].DLAMBDA, -256) << i;
                 EXPECT_EQ(m.RESIDUALS[i].DH, -256) << i;
                 EXPECT_EQ(m.RESIDUALS[i].header.consumedBits, 27u) << i;
             }
             EXPECT_EQ(m.RESIDUALS[10].DPHI, -256);
         }},
        {"1024 cut in point 9", cutGrid1024, -370, nullptr},
        {"1023 points are sub-records of the message", grid.bytes, 632,
         [](const RTCM3_Record& r) {
             for (const RTCM3_LlhResidual& p : r.mt1023.RESIDUALS) {
                 EXPECT_EQ(p.header.kind, 24u);
                 EXPECT_EQ(p.header.consumedBits, 27u);
                 EXPECT_NE(p.header.kelcg_father, nullptr);
                 EXPECT_EQ(p.header.kelcg_father, r.mt1023.RESIDUALS[0].header.kelcg_father);
             }
         }},
        {"1024 of 80 bytes", writeGrid(1024, {{"MJD_NUMBER", 0xFFFF}}).bytes, 640,
         [](const RTCM3_Record& r) {
             EXPECT_EQ(r.mt1024.MJD_NUMBER, 0xFFFF);
             EXPECT_EQ(r.mt1024.RESIDUALS[15].header.kind, 25u);
         }},
        {"1025 widest and sign-only fields", writeProjection(1025, lonoSign).bytes, 248,
         [](const RTCM3_Record& r) {
             EXPECT_EQ(r.mt1025.LONO, -(std::int64_t{1} << 34));
             EXPECT_EQ(r.mt1025.LANO, -(std::int64_t{1} << 33));
             EXPECT_EQ(r.mt1025.FN, -(std::int64_t{1} << 34));
             EXPECT_EQ(r.mt1025.FE, (std::uint64_t{1} << 36) - 1);
             EXPECT_EQ(r.mt1025.ADD_SNO, (1u << 30) - 1);
         }},
        {"1027 sign-only fields", writeProjection(1027, obliqueSign).bytes, 312,
         [](const RTCM3_Record& r) {
             EXPECT_EQ(r.mt1027.DIFF_ARSG, -(1 << 25));
             EXPECT_EQ(r.mt1027.LAPC, -(std::int64_t{1} << 33));
             EXPECT_EQ(r.mt1027.AZIL, (std::uint64_t{1} << 35) - 1);
             EXPECT_EQ(r.mt1027.RECTIFICATION_FLAG, 1);
         }},
    };
    for (const Case& c : cases) {
        const Decoded d = decode(c.frame, c.frame.size(), nullptr, 0x5A);
        EXPECT_EQ(d.result, c.result) << c.what;
        if (c.check) c.check(d.record);
    }
}

// Presets of a frame that ends after its message number: counters 0, names
// empty, flags and reserved bits 0, the number the decoder's own.
TEST(Rtcm3TransformationDecode, PresetsOfAShortFrame) {
    Bytes f = writeTransformation(1021, "ETRS89", "DHDN", {}).bytes;
    f.resize(5);
    RTCM3_HelmertTransformationMessage m;
    std::memset(&m, 0x5A, sizeof m);
    std::uint32_t offset = 0;
    EXPECT_EQ(RTCM3_decodeMT1021(nullptr, f.data(), 5, &offset, nullptr, 0, &m), -291);
    EXPECT_EQ(m.header.kind, 22u);
    EXPECT_EQ(m.MESSAGE_NUMBER, 1021);
    EXPECT_EQ(m.SOURCE_NAME_COUNTER, 0);
    EXPECT_EQ(m.SOURCE_NAME[0], 0);
    EXPECT_EQ(m.SOURCE_NAME[31], 0);
    EXPECT_EQ(m.TARGET_NAME[0], 0);
    EXPECT_EQ(m.TARGET_NAME[31], 0);
    EXPECT_EQ(
        m.UTILIZED_FLAG_0 | m.UTILIZED_FLAG_1 | m.UTILIZED_FLAG_2 | m.UTILIZED_FLAG_3 | m.UTILIZED_FLAG_4, 0);
    EXPECT_EQ(m.RESERVED1, 0);
    EXPECT_EQ(m.SYSTEM_IDENTIFICATION_NUMBER, 0x5A);  // not reached: the caller's byte

    Bytes g = writeGrid(1023, {}).bytes;
    RTCM3_EllipsoidalGridResidualMessage e;
    std::memset(&e, 0x5A, sizeof e);
    offset = 0;
    EXPECT_EQ(RTCM3_decodeMT1023(nullptr, g.data(), 5, &offset, nullptr, 0, &e), -783);
    EXPECT_EQ(e.RESERVED1, 0);
    EXPECT_EQ(e.MESSAGE_NUMBER, 1023);
}

// The decoders called directly: the size limit without a father moves the
// cursor to the limit or gives CRC_SIZE_UNDERFLOW; with a father, the grid
// is checked before its first point (RESIDUALS_SIZE_UNDERFLOW).
TEST(Rtcm3TransformationDecode, SizeLimit) {
    const Bytes g = writeGrid(1023, {}).bytes;
    RTCM3_EllipsoidalGridResidualMessage e;
    std::uint32_t offset = 0;
    EXPECT_EQ(RTCM3_decodeMT1023(nullptr, g.data(), 79, &offset, nullptr, 700, &e), 700);
    EXPECT_EQ(offset, 700u);
    offset = 0;
    EXPECT_EQ(RTCM3_decodeMT1023(nullptr, g.data(), 79, &offset, nullptr, 600, &e), -801);
    int father = 0;
    offset = 0;
    EXPECT_EQ(RTCM3_decodeMT1023(nullptr, g.data(), 79, &offset, &father, 100, &e), -793);
    const Bytes p = writeGrid(1024, {}).bytes;
    RTCM3_PlaneGridResidualMessage n;
    offset = 0;
    EXPECT_EQ(RTCM3_decodeMT1024(nullptr, p.data(), 80, &offset, &father, 100, &n), -818);
    const Bytes t = writeProjection(1026, {}).bytes;
    RTCM3_LambertProjectionMessage l;
    offset = 8;
    EXPECT_EQ(RTCM3_decodeMT1026(nullptr, t.data(), 36, &offset, nullptr, 0, &l), -401);
    offset = 0;
    EXPECT_EQ(RTCM3_decodeMT1026(nullptr, t.data(), 36, &offset, nullptr, 200, &l), -402);
}

// Each type decodes with the others disabled, and gives its DISABLED code
// when its own bit is clear.
TEST(Rtcm3TransformationDecode, EnableBits) {
    const struct {
        unsigned number;
        Bytes frame;
        std::uint32_t kind;
        std::int32_t disabled;
    } types[] = {
        {1021, writeTransformation(1021, "A", "B", {}).bytes, 22, -2008},
        {1022, writeTransformation(1022, "A", "B", {}).bytes, 23, -2009},
        {1023, writeGrid(1023, {}).bytes, 48, -2027},
        {1024, writeGrid(1024, {}).bytes, 49, -2028},
        {1025, writeProjection(1025, {}).bytes, 26, -2010},
        {1026, writeProjection(1026, {}).bytes, 27, -2011},
        {1027, writeProjection(1027, {}).bytes, 28, -2012},
    };
    for (const auto& t : types) {
        RTCM3State state;
        RTCM3_initState(&state);
        EXPECT_TRUE(RTCM3_isEnabled(&state, t.kind)) << t.number;
        EXPECT_EQ(decode(t.frame, &state).result, 8 * static_cast<std::int32_t>(t.frame.size())) << t.number;
        state.enable[(t.kind + 1) / 8] &= static_cast<std::uint8_t>(~(0x80u >> (t.kind % 8)));
        EXPECT_EQ(decode(t.frame, &state).result, t.disabled) << t.number;
        EXPECT_EQ(state.lastRejected, 0) << t.number;
        for (const auto& other : types)
            if (&other != &t) {
                EXPECT_GT(decode(other.frame, &state).result, 0) << other.number << " with " << t.number;
            }
    }
}

// The record catalogue as the codec's tables document it: kind, name in
// the error names, first and last code.
struct CatalogueRow {
    std::uint32_t kind;
    std::string word;
    std::int32_t first;
    std::int32_t last;
};
std::vector<CatalogueRow> catalogue() {
    std::vector<CatalogueRow> rows = {
        {1, "REFSIG_BASIC", -2, -9},
        {2, "REFSIG_EXTENDED", -10, -13},
        {3, "DELTASIG_BASIC", -14, -19},
        {4, "DELTASIG_EXTENDED", -20, -22},
        {5, "ANNOUNCEMENT", -23, -27},
        {6, "ORBIT_CORRECTION", -28, -36},
        {7, "CLOCK_CORRECTION", -37, -41},
        {8, "SSR_GLONASS_CODE_SPECIFIC_PART", -42, -45},
        {9, "SSR_GPS_CODE_SPECIFIC_PART", -46, -49},
        {10, "IONOSPHERIC_CORRECTION_DIFFERENCE", -50, -55},
        {11, "GEOMETRIC_CORRECTION_DIFFERENCE", -56, -62},
        {12, "COMBINED_CORRECTION_DIFFERENCE", -63, -70},
        {13, "MSM_SATELLITE_DATA", -71, -82},
        {14, "MSM_SIGNAL_DATA", -83, -104},
        {15, "MESSAGE_TYPE_1005", -105, -124},
        {16, "MESSAGE_TYPE_1006", -125, -145},
        {17, "MESSAGE_TYPE_1007", -146, -158},
        {18, "MESSAGE_TYPE_1008", -159, -174},
        {19, "MESSAGE_TYPE_1014", -175, -190},
        {20, "MESSAGE_TYPE_1019", -191, -228},
        {21, "MESSAGE_TYPE_1020", -229, -286},
        {22, "MESSAGE_TYPE_1021", -287, -323},
        {23, "MESSAGE_TYPE_1022", -324, -363},
        {24, "LLH_RESIDUAL", -364, -368},
        {25, "ENU_RESIDUAL", -369, -373},
        {26, "MESSAGE_TYPE_1025", -374, -388},
        {27, "MESSAGE_TYPE_1026", -389, -404},
        {28, "MESSAGE_TYPE_1027", -405, -422},
        {29, "MESSAGE_TYPE_1029", -423, -437},
        {30, "MESSAGE_TYPE_1032", -438, -451},
        {31, "NETWORK_RTK_RESIDUAL", -452, -459},
        {32, "MESSAGE_TYPE_1033", -460, -484},
        {33, "MESSAGE_TYPE_1042", -485, -520},
        {34, "MESSAGE_TYPE_1044", -521, -557},
        {35, "MESSAGE_TYPE_1045", -558, -593},
        {36, "MESSAGE_TYPE_1046", -594, -632},
        {37, "MESSAGE_TYPE_1230", -633, -648},
        {38, "VIREO_1", -649, -671},
        {39, "VIREO_2", -672, -701},
        {40, "BASIC_1", -702, -703},
        {41, "EXTENDED_1", -704, -706},
        {42, "BASIC_2", -707, -709},
        {43, "EXTENDED_2", -710, -712},
        {44, "MESSAGE_TYPE_1013", -713, -727},
        {45, "MESSAGE_TYPE_1015", -728, -744},
        {46, "MESSAGE_TYPE_1016", -745, -761},
        {47, "MESSAGE_TYPE_1017", -762, -778},
        {48, "MESSAGE_TYPE_1023", -779, -803},
        {49, "MESSAGE_TYPE_1024", -804, -827},
        {50, "MESSAGE_TYPE_1030", -828, -841},
        {51, "MESSAGE_TYPE_1031", -842, -855},
        {52, "MESSAGE_TYPE_1037", -856, -872},
        {53, "MESSAGE_TYPE_1038", -873, -889},
        {54, "MESSAGE_TYPE_1039", -890, -906},
    };
    // 55-96: the MSM, 23 codes each; 97-104: 1001-1004, 1009-1012, 16 each.
    for (std::uint32_t k = 0; k < 42; ++k) {
        const unsigned number = 1071 + 10 * (k / 7) + k % 7;
        const std::int32_t first = -907 - 23 * static_cast<std::int32_t>(k);
        rows.push_back({55 + k, "MESSAGE_TYPE_" + std::to_string(number), first, first - 22});
    }
    const unsigned observations[8] = {1001, 1002, 1003, 1004, 1009, 1010, 1011, 1012};
    for (std::uint32_t j = 0; j < 8; ++j) {
        const std::int32_t first = -1873 - 16 * static_cast<std::int32_t>(j);
        rows.push_back({97 + j, "MESSAGE_TYPE_" + std::to_string(observations[j]), first, first - 15});
    }
    return rows;
}

bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// Every code from -1 to -2085 has a name of its own; each record's codes
// are exactly its catalogue range (the first and last name its record, the
// codes around them the neighbours); the DISABLED codes follow the message
// kinds in kind order.
TEST(Rtcm3TransformationNames, WholeCatalogue) {
    const auto rows = catalogue();
    ASSERT_EQ(rows.size(), 104u);
    std::set<std::string> seen;
    for (std::int32_t code = -1; code >= -2085; --code) {
        const std::string name = RTCM3_errorName(code);
        EXPECT_NE(name, "???") << code;
        EXPECT_TRUE(seen.insert(name).second) << code << " " << name;
    }
    std::int32_t next = -2;
    for (const CatalogueRow& r : rows) {
        EXPECT_EQ(r.first, next) << r.word;
        const std::string prefix = "RTCM3_ERR_" + r.word + "_";
        for (std::int32_t code = r.first; code >= r.last; --code)
            EXPECT_TRUE(startsWith(RTCM3_errorName(code), prefix)) << code << " " << RTCM3_errorName(code);
        EXPECT_FALSE(startsWith(RTCM3_errorName(r.first + 1), prefix)) << r.word;
        EXPECT_FALSE(startsWith(RTCM3_errorName(r.last - 1), prefix)) << r.word;
        EXPECT_TRUE(startsWith(RTCM3_errorName(r.last), prefix + "INTERNAL") ||
                    startsWith(RTCM3_errorName(r.last), prefix + "CRC_CHECKSUM") ||
                    (r.kind >= 6 && r.kind <= 9))
            << RTCM3_errorName(r.last);
        next = r.last - 1;
    }
    EXPECT_EQ(next, -2001);
    // The 83 message kinds: all but 1-14, 24, 25, 31 and 40-43.
    std::int32_t disabled = -2001;
    for (const CatalogueRow& r : rows) {
        const bool sub =
            r.kind <= 14 || r.kind == 24 || r.kind == 25 || r.kind == 31 || (r.kind >= 40 && r.kind <= 43);
        if (sub) continue;
        EXPECT_EQ(RTCM3_errorName(disabled), "RTCM3_ERR_" + r.word + "_DISABLED") << disabled;
        --disabled;
    }
    EXPECT_EQ(disabled, -2084);
    EXPECT_STREQ(RTCM3_errorName(-2084), "RTCM3_ERR_INVALID_MESSAGE");
}

TEST(Rtcm3TransformationNames, Anchors) {
    const struct {
        std::int32_t code;
        const char* name;
    } cases[] = {
        {-287, "RTCM3_ERR_MESSAGE_TYPE_1021_PREAMBLE_EXT_BUFFER_OVERFLOW"},
        {-292, "RTCM3_ERR_MESSAGE_TYPE_1021_SOURCE_NAME_EXT_BUFFER_OVERFLOW"},
        {-293, "RTCM3_ERR_MESSAGE_TYPE_1021_SOURCE_NAME_INT_BUFFER_OVERFLOW"},
        {-296, "RTCM3_ERR_MESSAGE_TYPE_1021_TARGET_NAME_INT_BUFFER_OVERFLOW"},
        {-305, "RTCM3_ERR_MESSAGE_TYPE_1021_DLAMBDAV_EXT_BUFFER_OVERFLOW"},
        {-319, "RTCM3_ERR_MESSAGE_TYPE_1021_RESERVED1_EXT_BUFFER_OVERFLOW"},
        {-321, "RTCM3_ERR_MESSAGE_TYPE_1021_CRC_SIZE_UNDERFLOW"},
        {-323, "RTCM3_ERR_MESSAGE_TYPE_1021_CRC_CHECKSUM"},
        {-350, "RTCM3_ERR_MESSAGE_TYPE_1022_XP_EXT_BUFFER_OVERFLOW"},
        {-359, "RTCM3_ERR_MESSAGE_TYPE_1022_RESERVED1_EXT_BUFFER_OVERFLOW"},
        {-364, "RTCM3_ERR_LLH_RESIDUAL_DPHI_EXT_BUFFER_OVERFLOW"},
        {-367, "RTCM3_ERR_LLH_RESIDUAL_DH_SIZE_UNDERFLOW"},
        {-368, "RTCM3_ERR_LLH_RESIDUAL_INTERNAL"},
        {-371, "RTCM3_ERR_ENU_RESIDUAL_DH_EXT_BUFFER_OVERFLOW"},
        {-372, "RTCM3_ERR_ENU_RESIDUAL_DH_SIZE_UNDERFLOW"},
        {-384, "RTCM3_ERR_MESSAGE_TYPE_1025_FN_EXT_BUFFER_OVERFLOW"},
        {-400, "RTCM3_ERR_MESSAGE_TYPE_1026_NFO_EXT_BUFFER_OVERFLOW"},
        {-418, "RTCM3_ERR_MESSAGE_TYPE_1027_NPC_EXT_BUFFER_OVERFLOW"},
        {-422, "RTCM3_ERR_MESSAGE_TYPE_1027_CRC_CHECKSUM"},
        {-793, "RTCM3_ERR_MESSAGE_TYPE_1023_RESIDUALS_SIZE_UNDERFLOW"},
        {-799, "RTCM3_ERR_MESSAGE_TYPE_1023_RESERVED1_EXT_BUFFER_OVERFLOW"},
        {-818, "RTCM3_ERR_MESSAGE_TYPE_1024_RESIDUALS_SIZE_UNDERFLOW"},
        {-823, "RTCM3_ERR_MESSAGE_TYPE_1024_MJD_NUMBER_EXT_BUFFER_OVERFLOW"},
        {-826, "RTCM3_ERR_MESSAGE_TYPE_1024_INTERNAL"},
        {-2008, "RTCM3_ERR_MESSAGE_TYPE_1021_DISABLED"},
        {-2012, "RTCM3_ERR_MESSAGE_TYPE_1027_DISABLED"},
        {-2027, "RTCM3_ERR_MESSAGE_TYPE_1023_DISABLED"},
        {-2028, "RTCM3_ERR_MESSAGE_TYPE_1024_DISABLED"},
    };
    for (const auto& c : cases) EXPECT_STREQ(RTCM3_errorName(c.code), c.name) << c.code;
}

}  // namespace
