// RTCM 3 network RTK messages (1014-1017, 1030-1032, 1037-1039), ephemeris
// messages (1019, 1020, 1042, 1044-1046) and the proprietary 4089 sub-types:
// writer frames at field extremes decoded and compared with what was written
// and with the python3 reader, the message tables' bit positions and frame
// sizes, cuts at every length, the edge cases of the record layouts, the
// 1020 values, the names of the codes, and the frames through the parser
// and the message store.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/corrections/rtcm3_codec.h"
#include "tests/corrections/rtcm3_feeder.h"
#include "tests/corrections/rtcm3_network_fields.h"
#include "tests/corrections/rtcm3_network_writers.h"
#include "tests/corrections/rtcm3_reference.h"
#include "tests/corrections/rtcm3_sample_check.h"
#include "tests/corrections/rtcm3_truncation.h"
#include "tests/support/trace_history.h"

namespace {

using namespace rtcm3test;
using Bytes = std::vector<std::uint8_t>;

TEST(Rtcm3NetworkDecode, ExtremesDecodeToTheWrittenIntegers) {
    expectWriterFramesDecodeAsRead(
        networkSamples(), [](const RTCM3_Record& r) { return networkRecordFields(r); },
        [](const Fields& decoded) { return detail::wireFields(decoded); });
}

// The frames of the real capture of the types here (1019, 1020, 1042,
// 1045, 1046): each decodes to its whole length, every field and the 1020
// values as the python3 reader reads them.
TEST(Rtcm3NetworkDecode, RealCaptureFrames) {
    const std::vector<Bytes> frames = captureFrames("rtcm3/USCL00CHL0.rtcm3", [](unsigned number) {
        return number == 1019 || number == 1020 || number == 1042 || number == 1044 || number == 1045 ||
               number == 1046 || (number >= 1014 && number <= 1017) || (number >= 1030 && number <= 1032) ||
               (number >= 1037 && number <= 1039) || number == 4089;
    });
    ASSERT_EQ(frames.size(), 5u);  // one each of 1019, 1020, 1042, 1045 and 1046
    expectCaptureFramesReadAsPython(frames, networkRecordFields, [](std::int64_t number, const Fields& read) {
        if (number == 1020) {
            EXPECT_EQ(read.count("TAU_C_VALUE"), 1u);
        }
    });
}

// Entries carry their kind, their bits and the message as father.
TEST(Rtcm3NetworkDecode, EntryHeaders) {
    const struct {
        unsigned number;
        std::uint32_t kind;
        std::uint32_t bits;
    } cases[] = {{1015, 10, 28}, {1038, 11, 36}, {1017, 12, 53}};
    for (const auto& c : cases) {
        const Frame f = correctionsAt(c.number, 4, true);
        const Decoded d = decode(f.bytes);
        ASSERT_GT(d.result, 0) << c.number;
        const void* father = nullptr;
        for (int i = 0; i < 4; ++i) {
            kelcg_header h;
            const auto* base = reinterpret_cast<const std::uint8_t*>(&d.record);
            const std::size_t at =
                c.number == 1015 ? offsetof(RTCM3_IonosphericCorrectionMessage, CORRECTIONS) +
                                       i * sizeof(RTCM3_IonosphericCorrectionDifference)
                : c.number == 1038 ? offsetof(RTCM3_GeometricCorrectionMessage, CORRECTIONS) +
                                         i * sizeof(RTCM3_GeometricCorrectionDifference)
                                   : offsetof(RTCM3_CombinedCorrectionMessage, CORRECTIONS) +
                                         i * sizeof(RTCM3_CombinedCorrectionDifference);
            std::memcpy(&h, base + at, sizeof h);
            EXPECT_EQ(h.kind, c.kind) << c.number;
            EXPECT_EQ(h.consumedBits, c.bits) << c.number;
            if (i == 0) father = h.kelcg_father;
            EXPECT_EQ(h.kelcg_father, father);
            EXPECT_NE(h.kelcg_father, nullptr);
        }
    }
    const Decoded r = decode(residualsAt(1031, 2, true).bytes);
    EXPECT_EQ(r.record.residuals.RESIDUALS[1].header.kind, 31u);
    EXPECT_EQ(r.record.residuals.RESIDUALS[1].header.consumedBits, 49u);
}

// Each field a writer writes starts at the bit the message tables give;
// entries at 100 (GPS) or 97 (GLONASS) + i x entry bits, residuals at 80 or
// 77 + 49 i; and the frames have the tables' sizes.
TEST(Rtcm3NetworkDecode, BitPositionsAndFrameSizes) {
    const auto check = expectFieldsAtLayoutBits;
    for (unsigned sub : {1u, 2u})
        check(writeVireo(sub, {}), sub == 1 ? kVireo1Layout : kVireo2Layout, "4089");
    check(write1014({}), k1014Layout, "1014");
    check(write1032({}), k1032Layout, "1032");
    for (const EphemerisMessage& m : ephemerisMessages())
        check(writeEphemeris(m, {}), m.layout, std::to_string(m.number));
    const struct {
        unsigned number;
        unsigned entryBits;
    } corrections[] = {{1015, 28}, {1016, 36}, {1017, 53}, {1037, 28}, {1038, 36}, {1039, 53}};
    for (const auto& c : corrections) {
        const Frame f = correctionsAt(c.number, 15, true);
        const bool glonass = c.number > 1030;
        check(f, correctionHeader(glonass), std::to_string(c.number));
        for (const WrittenField& w : f.fields)
            for (unsigned i = 0; i < 15; ++i)
                if (w.name == entryPrefix("CORRECTIONS", i) + "SATELLITE_ID") {
                    EXPECT_EQ(w.first, (glonass ? 97u : 100u) + i * c.entryBits)
                        << c.number << " entry " << i;
                }
        const unsigned body = (glonass ? 97u : 100u) + 15 * c.entryBits;
        EXPECT_EQ(f.bytes.size(), (body + 7) / 8 + 3) << c.number;
    }
    for (unsigned number : {1030u, 1031u}) {
        const Frame f = residualsAt(number, 31, false);
        check(f, residualHeader(number == 1031), std::to_string(number));
        for (const WrittenField& w : f.fields)
            for (unsigned i = 0; i < 31; ++i)
                if (w.name == entryPrefix("RESIDUALS", i) + "SATELLITE_ID") {
                    EXPECT_EQ(w.first, (number == 1030 ? 80u : 77u) + 49 * i) << number << " entry " << i;
                }
    }
    const struct {
        const char* what;
        Frame frame;
        std::int32_t bits;
    } sizes[] = {
        {"4089/1", writeVireo(1, {}), 472},
        {"4089/2", writeVireo(2, {}), 568},
        {"1014", write1014({}), 168},
        {"1015 without satellites", writeCorrections(1015, {}, 0), 128},
        {"1032", write1032({}), 208},
        {"1019", writeEphemeris(ephemerisMessages()[0], {}), 67 * 8},
        {"1020", writeEphemeris(ephemerisMessages()[1], {}), 51 * 8},
        {"1042", writeEphemeris(ephemerisMessages()[2], {}), 70 * 8},
        {"1044", writeEphemeris(ephemerisMessages()[3], {}), 67 * 8},
        {"1045", writeEphemeris(ephemerisMessages()[4], {}), 68 * 8},
        {"1046", writeEphemeris(ephemerisMessages()[5], {}), 69 * 8},
    };
    for (const auto& s : sizes) {
        EXPECT_EQ(8 * s.frame.length(), s.bits) << s.what;
        EXPECT_EQ(decode(s.frame.bytes).result, s.bits) << s.what;
    }
    // 1044 CRC after three padding bits, 1042 after one.
    const Frame f1044 = writeEphemeris(ephemerisMessages()[3], {});
    const Frame f1042 = writeEphemeris(ephemerisMessages()[2], {});
    EXPECT_EQ(f1044.fields[f1044.fields.size() - 4].width, 3u);
    EXPECT_EQ(f1044.fields[f1044.fields.size() - 3].first, 512u);
    EXPECT_EQ(f1042.fields[f1042.fields.size() - 4].width, 1u);
    EXPECT_EQ(f1042.fields[f1042.fields.size() - 3].first, 536u);
}

// A frame cut at every length gives the code of the first field it cuts; a
// 4089 frame of 6 bytes or less is not recognised (-2084).
TEST(Rtcm3NetworkDecode, CutsAtEveryLength) {
    for (const NetworkSample& s : networkSamples()) {
        const bool proprietary = s.name.rfind("4089", 0) == 0;
        for (const Cut& c : cutEverywhere(s.frame))
            EXPECT_EQ(c.result, proprietary && c.length <= 6 ? -2084 : c.expected)
                << s.name << " cut to " << c.length << " bytes";
    }
}

// The edge cases of the three record families, each with the record checks.
TEST(Rtcm3NetworkDecode, EdgeCases) {
    struct Case {
        const char* what;
        Bytes frame;
        std::int32_t result;
        std::function<void(const RTCM3_Record&)> check;
    };
    const Fields status = {{"STATUS", 0xC005}, {"X", -1}};
    const Frame vireo1 = writeVireo(1, status);
    const Frame vireo2 = writeVireo(2, {{"STATUS", 0xC005}});
    // The fourth entry of 1016 spans bits 208-243: 28 bytes keep 0-223,
    // inside its geometric difference (bits 219-235).
    const Frame f1016 = correctionsAt(1016, 5, true);
    Bytes sixBytes = writeVireo(1, {}).bytes;
    sixBytes.resize(6);
    Fields iono = {{"CORRECTIONS[0].IONOSPHERIC_CORRECTION_DIFFERENCE", -65536},
                   {"CORRECTIONS[1].GEOMETRIC_CORRECTION_DIFFERENCE", -65536},
                   {"CORRECTIONS[1].IONOSPHERIC_CORRECTION_DIFFERENCE", -65536},
                   {"CORRECTIONS[1].IODE", 77}};
    const Frame f1015 = writeCorrections(1015, iono, 2);
    const Frame f1037 = writeCorrections(1037, iono, 2);
    // Cut inside the second entry's ionospheric difference (bits 139-155 of
    // 1015, 136-152 of 1037): 18 bytes keep bits 0-143, 17 bytes 0-135.
    Bytes cut1015 = f1015.bytes;
    cut1015.resize(18);
    Bytes cut1037 = f1037.bytes;
    cut1037.resize(17);
    Bytes crcCut = f1015.bytes;
    crcCut.pop_back();
    const EphemerisMessage m1019 = ephemerisMessages()[0];
    const Fields e1019 = extremes(m1019.layout, true);
    Bytes cut1019 = writeEphemeris(m1019, e1019).bytes;
    cut1019.resize(66);
    // A 1037 frame handed to the GPS decoder reads 20 bits of epoch time.
    const Frame f1037Epoch = writeCorrections(
        1037, {{"EPOCH_TIME", 0xFFFFF}, {"MULTIPLE_MESSAGE_INDICATOR", 1}, {"NR_OF_SATS", 0}}, 0);
    const Case cases[] = {
        {"4089/1 status copies, X -1", writeVireo(1, status).bytes, 472,
         [](const RTCM3_Record& r) {
             const VIREO_1& v = r.vireo1;
             EXPECT_EQ(v.statusBit0, 1);
             EXPECT_EQ(v.statusBit1, 0);
             EXPECT_EQ(v.statusBit2, 1);
             EXPECT_EQ(v.statusBit14, 1);
             EXPECT_EQ(v.statusBit15, 1);
             EXPECT_EQ(v.X, -1);
         }},
        {"4089/1 status 0x4002", writeVireo(1, {{"STATUS", 0x4002}}).bytes, 472,
         [](const RTCM3_Record& r) {
             const VIREO_1& v = r.vireo1;
             EXPECT_EQ(v.statusBit0 * 10000 + v.statusBit1 * 1000 + v.statusBit2 * 100 + v.statusBit14 * 10 +
                           v.statusBit15,
                       1010);
         }},
        {"4089/2 status copies", vireo2.bytes, 568,
         [](const RTCM3_Record& r) {
             EXPECT_EQ(r.vireo2.statusBit0, 1);
             EXPECT_EQ(r.vireo2.statusBit1, 0);
             EXPECT_EQ(r.vireo2.statusBit2, 1);
         }},
        {"4089/1 cut inside STATUS: copies stay 0", Bytes(vireo1.bytes.begin(), vireo1.bytes.begin() + 13),
         -656,
         [](const RTCM3_Record& r) {
             EXPECT_EQ(
                 r.vireo1.statusBit0 + r.vireo1.statusBit2 + r.vireo1.statusBit14 + r.vireo1.statusBit15, 0);
         }},
        {"4089 sub-type 3", writeVireo(1, {{"KEL_ID", 3}}).bytes, -2084,
         [](const RTCM3_Record& r) { EXPECT_EQ(r.vireo1.KEL_ID, 3); }},
        {"4089 of 6 bytes: sub-type not read", sixBytes, -2084,
         [](const RTCM3_Record& r) { EXPECT_EQ(r.vireo1.KEL_ID, 0xA5A5); }},
        {"4089/2 cut after RHO_YZ", Bytes(vireo2.bytes.begin(), vireo2.bytes.begin() + 32), -686, nullptr},
        {"1015 sign-only differences", f1015.bytes, static_cast<std::int32_t>(8 * f1015.bytes.size()),
         [](const RTCM3_Record& r) {
             EXPECT_EQ(r.ionosphericCorrections.CORRECTIONS[0].IONOSPHERIC_CORRECTION_DIFFERENCE, -65536);
             EXPECT_EQ(r.ionosphericCorrections.CORRECTIONS[1].IONOSPHERIC_CORRECTION_DIFFERENCE, -65536);
         }},
        {"1015 cut inside an entry", cut1015, -53,
         [](const RTCM3_Record& r) {
             EXPECT_EQ(r.ionosphericCorrections.CORRECTIONS[0].IONOSPHERIC_CORRECTION_DIFFERENCE, -65536);
         }},
        {"1037 cut inside an entry", cut1037, -53, nullptr},
        {"1015 cut inside the CRC", crcCut, -741, nullptr},
        {"1016 cut inside the fourth entry", Bytes(f1016.bytes.begin(), f1016.bytes.begin() + 28), -59,
         nullptr},
        {"1019 cut to 66 bytes", cut1019, -225,
         [e1019](const RTCM3_Record& r) {
             EXPECT_EQ(r.mt1019.FIT_INTERVAL, 1);
             EXPECT_EQ(r.mt1019.OMEGADOT, e1019.at("OMEGADOT"));
             EXPECT_EQ(r.mt1019.SQRT_A, e1019.at("SQRT_A"));
         }},
        {"1037 through the GPS decoder", f1037Epoch.bytes, 128, nullptr},
    };
    for (const Case& c : cases) {
        const Decoded d = decode(c.frame, c.frame.size(), nullptr, 0xA5);
        EXPECT_EQ(d.result, c.result) << c.what;
        if (c.check) c.check(d.record);
    }
    // The GPS decoder called on the 1037 frame.
    alignas(8) RTCM3_IonosphericCorrectionMessage m;
    std::uint32_t offset = 0;
    EXPECT_EQ(RTCM3_decodeMT1015(nullptr, f1037Epoch.bytes.data(),
                                 static_cast<std::uint16_t>(f1037Epoch.length()), &offset, nullptr, 0, &m),
              128);
    EXPECT_EQ(m.MESSAGE_NUMBER, 1037);
    EXPECT_EQ(m.EPOCH_TIME, 0xFFFFFu);
    EXPECT_EQ(m.MULTIPLE_MESSAGE_INDICATOR, 1);
    EXPECT_EQ(m.header.kind, 45u);
    EXPECT_EQ(offset, 128u);
}

// Presets written before anything is read: frame fields, the counts, the
// 4089 sub-type and status copies, the 1020 values and reserved bits.
TEST(Rtcm3NetworkDecode, PresetsOfAnEmptyFrame) {
    alignas(8) RTCM3_Record r;
    std::memset(&r, 0x5A, sizeof r);
    std::uint32_t offset = 0;
    EXPECT_EQ(RTCM3_decodeMT1039(nullptr, nullptr, 0, &offset, nullptr, 0, &r.combinedCorrections), -890);
    EXPECT_EQ(r.header.kind, 54u);
    EXPECT_EQ(r.combinedCorrections.PREAMBLE, 0xD3);
    EXPECT_EQ(r.combinedCorrections.MESSAGE_NUMBER, 1039);
    EXPECT_EQ(r.combinedCorrections.NR_OF_SATS, 0);
    EXPECT_EQ(r.combinedCorrections.CORRECTIONS[0].SATELLITE_ID, 0x5A);  // entries keep the buffer
    EXPECT_EQ(RTCM3_decodeMT1031(nullptr, nullptr, 0, &offset, nullptr, 0, &r.residuals), -842);
    EXPECT_EQ(r.residuals.NR_OF_SATELLITES, 0);
    EXPECT_EQ(r.residuals.MESSAGE_NUMBER, 1031);
    EXPECT_EQ(RTCM3_decodeVIREO2(nullptr, nullptr, 0, &offset, nullptr, 0, &r.vireo2), -672);
    EXPECT_EQ(r.vireo2.KEL_ID, 2);
    EXPECT_EQ(r.vireo2.MESSAGE_NUMBER, 4089);
    EXPECT_EQ(r.vireo2.statusBit0 + r.vireo2.statusBit1 + r.vireo2.statusBit2, 0);
    std::memset(&r, 0x5A, sizeof r);
    EXPECT_EQ(RTCM3_decodeMT1020(nullptr, nullptr, 0, &offset, nullptr, 0, &r.mt1020), -229);
    EXPECT_EQ(r.mt1020.X_VALUE, 0.0);
    EXPECT_EQ(r.mt1020.TAU_C_VALUE, 0.0f);
    EXPECT_EQ(r.mt1020.RESERVED1, 0);
    EXPECT_EQ(r.mt1020.X_MAG, 0x5A5A5A5Au);
    EXPECT_EQ(RTCM3_decodeMT1045(nullptr, nullptr, 0, &offset, nullptr, 0, &r.mt1045), -558);
    EXPECT_EQ(r.mt1045.RESERVED1, 0);
}

// A size limit (no caller passes one): without a father a message checks it
// after its CRC; with a father a message with entries checks it before its
// first entry and reads the entries from start + limit; an entry checks it
// after its last field.
TEST(Rtcm3NetworkDecode, SizeLimit) {
    const Frame f = correctionsAt(1015, 2, true);  // 100 + 56 bits, 4 padding, CRC: 184
    const auto n = static_cast<std::uint16_t>(f.length());
    alignas(8) RTCM3_IonosphericCorrectionMessage m;
    std::uint32_t offset = 0;
    EXPECT_EQ(RTCM3_decodeMT1015(nullptr, f.bytes.data(), n, &offset, nullptr, 183, &m), -742);
    offset = 0;
    EXPECT_EQ(RTCM3_decodeMT1015(nullptr, f.bytes.data(), n, &offset, nullptr, 200, &m), 200);
    EXPECT_EQ(offset, 200u);
    int father = 0;
    offset = 0;
    EXPECT_EQ(RTCM3_decodeMT1015(nullptr, f.bytes.data(), n, &offset, &father, 99, &m), -739);
    offset = 0;
    // The entries read from bit 100 again: the frame is whole.
    EXPECT_EQ(RTCM3_decodeMT1015(nullptr, f.bytes.data(), n, &offset, &father, 100, &m), 184);
    EXPECT_EQ(m.CORRECTIONS[1].IONOSPHERIC_CORRECTION_DIFFERENCE, -65536);
    alignas(8) RTCM3_GeometricCorrectionDifference e;
    const Frame g = correctionsAt(1016, 1, false);
    offset = 100;
    EXPECT_EQ(RTCM3_decodeGeometricCorrectionDifference(
                  nullptr, g.bytes.data(), static_cast<std::uint16_t>(g.length()), &offset, &father, 35, &e),
              -61);
    offset = 100;
    EXPECT_EQ(RTCM3_decodeGeometricCorrectionDifference(
                  nullptr, g.bytes.data(), static_cast<std::uint16_t>(g.length()), &offset, &father, 0, &e),
              36);
    EXPECT_EQ(e.GEOMETRIC_CORRECTION_DIFFERENCE, 65535);
    EXPECT_EQ(e.header.kelcg_father, &father);
}

// The 1020 values: sign and magnitude scaled in single precision for the
// float values (so a 31-bit TAU_C_MAG keeps 24 significant bits), double for
// the positions; a cut leaves 0 in every value it did not reach.
TEST(Rtcm3EphemerisDecode, GlonassValues) {
    const EphemerisMessage m = ephemerisMessages()[1];
    const Fields v = {{"X_SB", 1},       {"X_MAG", 2048},     {"DX_MAG", 1048576},
                      {"DDX_SB", 1},     {"DDX_MAG", 8},      {"Y_MAG", (1 << 26) - 1},
                      {"GAMMA_SB", 1},   {"GAMMA_MAG", 1023}, {"TAU_MAG", 1 << 20},
                      {"DTAU_SB", 1},    {"DTAU_MAG", 15},    {"TAU_C_MAG", 0x7FFFFFFF},
                      {"TAU_GPS_SB", 1}, {"TAU_GPS_MAG", 3}};
    const Frame f = writeEphemeris(m, v);
    const Decoded d = decode(f.bytes, f.bytes.size(), nullptr, 0xA5);
    ASSERT_EQ(d.result, 408);
    const RTCM3_GlonassEphemerisMessage& g = d.record.mt1020;
    EXPECT_EQ(g.X_VALUE, -1.0);
    EXPECT_EQ(g.DX_VALUE, 1.0f);
    EXPECT_EQ(g.DDX_VALUE, -8.0f / 1073741824.0f);
    EXPECT_EQ(g.Y_VALUE, 67108863.0 / 2048.0);  // exact in double
    EXPECT_EQ(g.Z_VALUE, 0.0);
    EXPECT_EQ(g.GAMMA_VALUE, static_cast<float>(-1023.0 / 1099511627776.0));
    EXPECT_EQ(g.TAU_VALUE, 1.0f / 1024.0f);
    EXPECT_EQ(g.DTAU_VALUE, static_cast<float>(-15.0 / 1073741824.0));
    // 2^31 - 1 rounds to 2^31 in a float: the value is exactly 1.
    EXPECT_EQ(g.TAU_C_VALUE, 1.0f);
    EXPECT_NE(static_cast<double>(g.TAU_C_VALUE), 2147483647.0 / 2147483648.0);
    EXPECT_EQ(g.TAU_GPS_VALUE, static_cast<float>(-3.0 / 1073741824.0));
    EXPECT_EQ(g.RESERVED1, 0);

    // Cut inside TAU_MAG (bits 256-276): 34 bytes keep bits 0-271.
    Bytes cut = f.bytes;
    cut.resize(34);
    const Decoded c = decode(cut, cut.size(), nullptr, 0xA5);
    EXPECT_EQ(c.result, -266);
    const RTCM3_GlonassEphemerisMessage& h = c.record.mt1020;
    EXPECT_EQ(h.TAU_VALUE, 0.0f);
    EXPECT_EQ(h.DTAU_VALUE, 0.0f);
    EXPECT_EQ(h.TAU_C_VALUE, 0.0f);
    EXPECT_EQ(h.TAU_GPS_VALUE, 0.0f);
    EXPECT_EQ(h.RESERVED1, 0);
    EXPECT_EQ(h.GAMMA_VALUE, g.GAMMA_VALUE);
    EXPECT_EQ(h.X_VALUE, -1.0);
    EXPECT_EQ(h.DX_VALUE, 1.0f);
    EXPECT_EQ(h.DDX_VALUE, g.DDX_VALUE);
}

// A 1045 and a 1046 of one satellite agree field for field up to OMEGADOT.
TEST(Rtcm3EphemerisDecode, GalileoFnavAndInavAgree) {
    const auto all = ephemerisMessages();
    const Fields orbit = extremes(galileoLayout(), true);
    const Decoded f = decode(writeEphemeris(all[4], orbit).bytes);
    const Decoded i = decode(writeEphemeris(all[5], orbit).bytes);
    ASSERT_EQ(f.result, 544);
    ASSERT_EQ(i.result, 552);
    const Fields ff = networkRecordFields(f.record);
    const Fields fi = networkRecordFields(i.record);
    for (const Slot& s : galileoLayout()) EXPECT_EQ(ff.at(s.name), fi.at(s.name)) << s.name;
    EXPECT_EQ(ff.at("OMEGADOT"), -(1 << 23));
}

// The codes of the records built here, from the writers' layouts and the
// code tables; and the anchors.
TEST(Rtcm3NetworkNames, RecordRanges) {
    const std::vector<std::string> frame = {"PREAMBLE", "RESERVED", "MESSAGE_LENGTH", "MESSAGE_NUMBER"};
    const std::vector<std::string> crc = {"CRC_EXT_BUFFER_OVERFLOW", "CRC_SIZE_UNDERFLOW", "INTERNAL",
                                          "CRC_CHECKSUM"};
    auto names = [&](const std::string& prefix, const Layout& layout, std::vector<std::string> tail,
                     bool withFrame = true) {
        std::vector<std::string> out;
        if (withFrame)
            for (const auto& s : frame) out.push_back(prefix + s + "_EXT_BUFFER_OVERFLOW");
        for (const Slot& s : layout) out.push_back(prefix + s.name + "_EXT_BUFFER_OVERFLOW");
        for (const auto& s : tail) out.push_back(prefix + s);
        return out;
    };
    auto check = [](std::int32_t first, const std::vector<std::string>& expected) {
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_STREQ(RTCM3_errorName(first - static_cast<std::int32_t>(i)), expected[i].c_str());
    };
    const std::string mt = "RTCM3_ERR_MESSAGE_TYPE_";
    check(-649, names("RTCM3_ERR_VIREO_1_", kVireo1Layout, crc));
    check(-672, names("RTCM3_ERR_VIREO_2_", kVireo2Layout, crc));
    check(-175, names(mt + "1014_", k1014Layout, crc));
    check(-438, names(mt + "1032_", k1032Layout, crc));
    for (const EphemerisMessage& m : ephemerisMessages())
        check(m.firstCode, names(mt + std::to_string(m.number) + "_", m.layout, crc));
    const struct {
        const char* word;
        Entry e;
        std::int32_t first;
        const char* last;
    } entries[] = {
        {"IONOSPHERIC_CORRECTION_DIFFERENCE_", Entry::kIonospheric, -50, "IONOSPHERIC_CORRECTION_DIFFERENCE"},
        {"GEOMETRIC_CORRECTION_DIFFERENCE_", Entry::kGeometric, -56, "IODE"},
        {"COMBINED_CORRECTION_DIFFERENCE_", Entry::kCombined, -63, "IONOSPHERIC_CORRECTION_DIFFERENCE"}};
    for (const auto& e : entries)
        check(e.first, names(std::string("RTCM3_ERR_") + e.word, entryLayout(e.e),
                             {std::string(e.last) + "_SIZE_UNDERFLOW", "INTERNAL"}, false));
    check(-452, names("RTCM3_ERR_NETWORK_RTK_RESIDUAL_", kResidualEntry, {"S_ID_SIZE_UNDERFLOW", "INTERNAL"},
                      false));
    for (unsigned number : {1015u, 1016u, 1017u, 1037u, 1038u, 1039u}) {
        const CorrectionMessage m = correctionMessage(number);
        std::vector<std::string> tail = {"CORRECTIONS_SIZE_UNDERFLOW", "CORRECTIONS_INT_BUFFER_OVERFLOW"};
        tail.insert(tail.end(), crc.begin(), crc.end());
        check(m.firstCode, names(mt + std::to_string(number) + "_", correctionHeader(m.glonass), tail));
    }
    for (unsigned number : {1030u, 1031u}) {
        std::vector<std::string> tail = {"RESIDUALS_SIZE_UNDERFLOW", "RESIDUALS_INT_BUFFER_OVERFLOW"};
        tail.insert(tail.end(), crc.begin(), crc.end());
        check(number == 1030 ? -828 : -842,
              names(mt + std::to_string(number) + "_", residualHeader(false), tail));
    }
    const struct {
        std::int32_t code;
        const char* name;
    } anchors[] = {
        {-653, "RTCM3_ERR_VIREO_1_KEL_ID_EXT_BUFFER_OVERFLOW"},
        {-738, "RTCM3_ERR_MESSAGE_TYPE_1015_NR_OF_SATS_EXT_BUFFER_OVERFLOW"},
        {-61, "RTCM3_ERR_GEOMETRIC_CORRECTION_DIFFERENCE_IODE_SIZE_UNDERFLOW"},
        {-212, "RTCM3_ERR_MESSAGE_TYPE_1019_SQRT_A_EXT_BUFFER_OVERFLOW"},
        {-277, "RTCM3_ERR_MESSAGE_TYPE_1020_TAU_C_MAG_EXT_BUFFER_OVERFLOW"},
        {-2021, "RTCM3_ERR_VIREO_1_DISABLED"},
        {-2022, "RTCM3_ERR_VIREO_2_DISABLED"},
    };
    for (const auto& a : anchors) EXPECT_STREQ(RTCM3_errorName(a.code), a.name) << a.code;
}

// The enable bits of the new kinds, the DISABLED codes and the dispatch of
// the two 4089 sub-types.
TEST(Rtcm3NetworkDecode, EnableBits) {
    const struct {
        const char* what;
        Bytes frame;
        std::uint32_t kind;
        std::int32_t disabled;
    } types[] = {
        {"1014", write1014({}).bytes, 19, -2005},
        {"1019", writeEphemeris(ephemerisMessages()[0], {}).bytes, 20, -2006},
        {"1032", write1032({}).bytes, 30, -2014},
        {"1046", writeEphemeris(ephemerisMessages()[5], {}).bytes, 36, -2019},
        {"4089/1", writeVireo(1, {}).bytes, 38, -2021},
        {"4089/2", writeVireo(2, {}).bytes, 39, -2022},
        {"1015", writeCorrections(1015, {}, 1).bytes, 45, -2024},
        {"1031", writeResiduals(1031, {}, 1).bytes, 51, -2030},
        {"1039", writeCorrections(1039, {}, 1).bytes, 54, -2033},
    };
    for (const auto& cleared : types) {
        RTCM3State state;
        RTCM3_initState(&state);
        state.enable[(cleared.kind + 1) / 8] &= static_cast<std::uint8_t>(~(0x80u >> (cleared.kind % 8)));
        for (const auto& t : types) {
            const Decoded d = decode(t.frame, &state);
            EXPECT_EQ(d.result, &t == &cleared ? t.disabled : 8 * static_cast<std::int32_t>(t.frame.size()))
                << t.what << " with " << cleared.what << " disabled";
            if (&t != &cleared) {
                EXPECT_EQ(d.record.header.kind, t.kind) << t.what;
            }
        }
    }
}

// --- through the parser and the message store ----------------------------------

struct RouteCase {
    const char* what;
    Bytes frame;
    bool produced;
    std::uint32_t id;
    std::int32_t size;
};

std::vector<RouteCase> routeCases() {
    const auto e = ephemerisMessages();
    return {
        {"1014", write1014({}).bytes, true, 0x0B00000E, 48},
        {"1015", writeCorrections(1015, {}, 2).bytes, true, 0x0B00000F, 340},
        {"1016", writeCorrections(1016, {}, 2).bytes, true, 0x0B000010, 400},
        {"1017", writeCorrections(1017, {}, 2).bytes, true, 0x0B000011, 460},
        {"1030", writeResiduals(1030, {}, 2).bytes, true, 0x0B00001C, 780},
        {"1031", writeResiduals(1031, {}, 2).bytes, true, 0x0B00001D, 780},
        {"1037", writeCorrections(1037, {}, 2).bytes, true, 0x0B00001F, 340},
        {"1038", writeCorrections(1038, {}, 2).bytes, true, 0x0B000020, 400},
        {"1039", writeCorrections(1039, {}, 2).bytes, true, 0x0B000021, 460},
        {"1019", writeEphemeris(e[0], {}).bytes, true, 0x0B000012, 108},
        {"1020", writeEphemeris(e[1], {}).bytes, true, 0x0B000013, 220},
        {"1045", writeEphemeris(e[4], {}).bytes, true, 0x0B000023, 104},
        {"1032", write1032({}).bytes, false, 0, -1},
        {"1042", writeEphemeris(e[2], {}).bytes, false, 0, -1},
        {"1044", writeEphemeris(e[3], {}).bytes, false, 0, -1},
        {"1046", writeEphemeris(e[5], {}).bytes, false, 0, -1},
    };
}

// Network types reach their seams (result 0); 1019, 1020 and 1045 are taken
// and dropped with the navigation store unchanged; 1032, 1042, 1044 and 1046
// produce nothing.
TEST(Rtcm3NetworkFeed, EachTypeTakesItsRoute) {
    Feeder feeder;
    ASSERT_EQ(feeder.initStatus(), kPPEComputeSuccess);
    for (const RouteCase& c : routeCases()) {
        const Bytes before(
            reinterpret_cast<const std::uint8_t*>(&feeder.engine().stores),
            reinterpret_cast<const std::uint8_t*>(&feeder.engine().stores) + sizeof feeder.engine().stores);
        const Fed fed = feeder.feed(c.frame, kKnownTime, 18);
        EXPECT_EQ(fed.produced, c.produced) << c.what;
        EXPECT_EQ(fed.id, c.id) << c.what;
        EXPECT_EQ(fed.size, c.size) << c.what;
        const bool ephemeris = c.id == 0x0B000012 || c.id == 0x0B000013 || c.id == 0x0B000023;
        EXPECT_EQ(fed.result, c.produced && !ephemeris ? 0u : 0xFFFFFFFFu) << c.what;
        EXPECT_EQ(std::memcmp(before.data(), &feeder.engine().stores, before.size()), 0) << c.what;
    }
    EXPECT_FALSE(kel::test::historyContains("not implemented"));
    EXPECT_EQ(Feeder::assertions(), 0);
}

// 4089 reaches the external-sensor rings with a known rover time, not
// without one, and nothing happens without an external-sensor store.
TEST(Rtcm3NetworkFeed, ProprietaryReachesTheSensorRings) {
    Feeder feeder;
    ASSERT_EQ(feeder.initStatus(), kPPEComputeSuccess);
    ExtSensorContext* ext = feeder.engine().extSensor;
    ASSERT_NE(ext, nullptr);
    const Frame meas =
        writeVireo(1, {{"TOW", 345600100}, {"WNC", 2000}, {"STATUS", 0x7}, {"X", 40000000000}, {"DATUM", 0}});
    const Frame cov = writeVireo(2, {{"TOW", 345600000}, {"WNC", 2000}, {"STATUS", 0x1}, {"SIGMA_XX", 100}});

    const int measAt = ext->measWriteIndex;
    const int covAt = ext->covWriteIndex;
    Fed fed = feeder.feed(meas.bytes, kUnknownTime);
    EXPECT_TRUE(fed.produced);
    EXPECT_EQ(fed.id, 0x0B000059u);
    EXPECT_EQ(fed.size, 108);
    EXPECT_EQ(ext->measWriteIndex, measAt);

    fed = feeder.feed(meas.bytes);
    EXPECT_EQ(fed.id, 0x0B000059u);
    EXPECT_NE(ext->measWriteIndex, measAt);
    const VIREOSample& s = ext->meas[measAt];
    EXPECT_EQ(s.wnc, 2000);
    EXPECT_DOUBLE_EQ(s.tow, 345600.1);
    EXPECT_DOUBLE_EQ(s.x, 4000000.0);  // 0.1 mm
    EXPECT_EQ(s.posValid, 1);

    fed = feeder.feed(cov.bytes);
    EXPECT_EQ(fed.id, 0x0B00005Au);
    EXPECT_EQ(fed.size, 112);
    EXPECT_NE(ext->covWriteIndex, covAt);
    EXPECT_EQ(ext->cov[covAt].wnc, 2000);

    // Without an external-sensor store the frames are taken and dropped.
    feeder.engine().extSensor = nullptr;
    const Bytes ring(reinterpret_cast<const std::uint8_t*>(ext),
                     reinterpret_cast<const std::uint8_t*>(ext) + sizeof *ext);
    EXPECT_TRUE(feeder.feed(meas.bytes).produced);
    EXPECT_TRUE(feeder.feed(cov.bytes).produced);
    EXPECT_EQ(std::memcmp(ring.data(), ext, ring.size()), 0);
    feeder.engine().extSensor = ext;
    EXPECT_EQ(Feeder::assertions(), 0);
}

}  // namespace
