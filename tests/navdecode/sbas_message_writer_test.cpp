// The test-side SBAS message writer checked apart from the decoder: every
// message type it writes is read back to the written integers by
// tests/navdecode/reference/do229_messages.py, a reader written from the
// DO-229 message tables, and a few words are pinned by hand.
#include "tests/navdecode/sbas_message_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/python_runner.h"
#include "tests/support/test_env.h"

namespace {

using Fields = std::map<std::string, std::int64_t>;

// One written message and the fields to look for once it has been read back. The keys must be
// spelled as the reader prints them, because a name missing from its output fails the test. A
// printed field that is not listed here is not compared.
struct Check {
    const char* what;
    sbastest::Message message;
    Fields expected;  // a subset of what the reader prints
};

// Writes each word as eight zero-padded hex digits and a space. With the terminating NUL that is
// 10 characters, so the 12-byte buffer holds it.
std::string hexWords(const sbastest::Message& m) {
    std::string s;
    char word[12];
    for (std::uint32_t w : m.words) {
        std::snprintf(word, sizeof word, "%08x ", w);
        s += word;
    }
    return s;
}

// Sends the messages to the reader in a single run, one per input line, and parses its output one
// line per message. The caller pairs checks and results by index, so order and count must survive.
// A failed write or run is recorded here without stopping; the size check in the caller then ends
// the test.
std::vector<Fields> readBack(const std::vector<Check>& checks) {
    // Declared first so that the folder and the input file outlive the Python run that reads them.
    const kel::test::TempDir dir;
    const std::string input = dir.file("messages.txt");
    std::string text;
    for (const Check& c : checks) text += hexWords(c.message) + "\n";
    EXPECT_TRUE(kel::test::writeFile(input, text));
    bool ok = false;
    const std::string out =
        kel::test::runPython("tests/navdecode/reference/do229_messages.py", "< " + input, &ok);
    EXPECT_TRUE(ok);
    std::vector<Fields> decoded;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        // A fresh map per output line. Even an empty line adds a result, so surplus output shows
        // up in the count.
        Fields f;
        std::istringstream words(line);
        std::string word;
        while (words >> word) {
            const std::size_t eq = word.find('=');
            // "PRC0=-2048" has its '=' at index 4, giving the name "PRC0" and the value -2048. The
            // reader has to print name=integer pairs, since stoll throws on text that does not
            // start with a number.
            f[word.substr(0, eq)] = std::stoll(word.substr(eq + 1));
        }
        decoded.push_back(f);
    }
    return decoded;
}

// Builds one check per message type. The values are picked to expose packing mistakes: numbers at
// the limits of their field, negative numbers for the sign, the first and last slot of a repeated
// field, and differing neighbours so that two swapped fields are noticed.
std::vector<Check> everyType() {
    using namespace sbastest;
    std::vector<Check> checks;
    // Mask number n sits at bit 13 + n, as the hand-pinned word below shows for number 1 at bit
    // 14. Number 210 therefore lands on bit 223, directly before the IODP at bits 224-225, so an
    // overrun at either end would show.
    checks.push_back({"MT 1",
                      prnMask(2, {1, 32, 120, 210}),
                      {{"MT", 1}, {"IODP", 2}, {"n0", 1}, {"n1", 32}, {"n2", 120}, {"n3", 210}}});
    FastCorrections f;
    f.iodf = 2;
    f.iodp = 1;
    // The two ends of a 12-bit two's complement number, -2^11 and 2^11 - 1, placed in the first
    // and the last of the 13 slots.
    f.prc[0] = -2048;
    f.prc[12] = 2047;
    f.udrei[0] = 15;
    f.udrei[12] = 3;
    checks.push_back({"MT 3",
                      fastCorrections(3, f),
                      {{"MT", 3},
                       {"IODF", 2},
                       {"IODP", 1},
                       {"PRC0", -2048},
                       {"PRC12", 2047},
                       {"UDREI0", 15},
                       {"UDREI12", 3}}});
    // One value for each of the 51 mask positions. Marking the first and the last tells a shifted
    // start from a wrong stride.
    unsigned udrei[51] = {};
    udrei[0] = 7;
    udrei[50] = 13;
    checks.push_back({"MT 6",
                      integrity({1, 2, 3, 0}, udrei),
                      {{"MT", 6}, {"IODF2", 1}, {"IODF3", 2}, {"IODF4", 3}, {"UDREI0", 7}, {"UDREI50", 13}}});
    unsigned ai[51] = {};
    ai[0] = 15;
    ai[50] = 9;
    checks.push_back(
        {"MT 7", degradation(11, 3, ai), {{"MT", 7}, {"tlat", 11}, {"IODP", 3}, {"ai0", 15}, {"ai50", 9}}});
    // The sixteen values are positional and all different, so each expected name also checks the
    // order. 1023, 511, 63 and 127 are the largest values of 10, 9, 6 and 7 bits.
    checks.push_back({"MT 10",
                      degradationFactors({1023, 2, 3, 511, 5, 6, 7, 8, 9, 63, 11, 12, 13, 1, 0, 127}),
                      {{"Brrc", 1023},
                       {"Cltc_lsb", 2},
                       {"Cltc_v1", 3},
                       {"Iltc_v1", 511},
                       {"Cltc_v0", 5},
                       {"Iltc_v0", 6},
                       {"Cgeo_lsb", 7},
                       {"Cgeo_v", 8},
                       {"Igeo", 9},
                       {"Cer", 63},
                       {"Ciono_step", 11},
                       {"Iiono", 12},
                       {"Ciono_ramp", 13},
                       {"RSSUDRE", 1},
                       {"RSSiono", 0},
                       {"Ccovariance", 127}}});
    // A1 and A0 are the most negative 24-bit and 32-bit numbers, -2^23 and -2^31. At the other end
    // 1048575 is 2^20 - 1 and 1023 is 2^10 - 1, so a field one bit too narrow would change the
    // value read back.
    checks.push_back({"MT 12",
                      networkTime({-8388608, -2147483648LL, 255, 7, -18, 9, 6, 18, 2, 1048575, 1023, 1}),
                      {{"A1", -8388608},
                       {"A0", -2147483648LL},
                       {"tot", 255},
                       {"WNt", 7},
                       {"dtLS", -18},
                       {"WNLSF", 9},
                       {"DN", 6},
                       {"dtLSF", 18},
                       {"utcStandard", 2},
                       {"gpsTow", 1048575},
                       {"gpsWeek", 1023},
                       {"glonassIndicator", 1}}});
    // Mask numbers 1 and 201 are the first and last of the 201 positions in an ionospheric grid
    // mask.
    checks.push_back({"MT 18",
                      igpMask(4, 9, 3, {1, 100, 201}),
                      {{"bands", 4}, {"band", 9}, {"IODI", 3}, {"n0", 1}, {"n1", 100}, {"n2", 201}}});
    // Velocity code 0 carries two satellites without rates, so the last four numbers of both are 0
    // and are not compared. -256 and 255 are the limits of 9 signed bits, -512 and 511 those of
    // 10. The trailing 0 and 2 are the time and the IODP.
    LongTermHalf code0{
        0, {{51, 255, -256, 255, -1, -512, 0, 0, 0, 0}, {1, 7, 3, 4, 5, 511, 0, 0, 0, 0}}, 0, 2};
    // Velocity code 1 carries one satellite with rates, so the second entry stays empty. The
    // position fields are wider here, -1024 to 1023 being 11 signed bits, and the time 8191 is
    // 2^13 - 1.
    LongTermHalf code1{1, {{33, 200, -1024, 1023, -3, 1000, -128, 127, -5, -77}, {}}, 8191, 1};
    // The two halves use different codes, so the reader has to take the layout of each from its
    // own code bit. The h0_ names belong to the first argument, the h1_ names to the second.
    checks.push_back({"MT 25",
                      longTerm(code0, code1),
                      {{"h0_code", 0},     {"h0_mask0", 51},     {"h0_IODE0", 255},   {"h0_dx0", -256},
                       {"h0_dy0", 255},    {"h0_dz0", -1},       {"h0_daf00", -512},  {"h0_mask1", 1},
                       {"h0_daf01", 511},  {"h0_IODP", 2},       {"h1_code", 1},      {"h1_mask0", 33},
                       {"h1_IODE0", 200},  {"h1_dx0", -1024},    {"h1_dy0", 1023},    {"h1_dz0", -3},
                       {"h1_daf00", 1000}, {"h1_dxRate0", -128}, {"h1_dyRate0", 127}, {"h1_dzRate0", -5},
                       {"h1_daf10", -77},  {"h1_t0", 8191},      {"h1_IODP", 1}}});
    // Six fast corrections followed by one long-term half, which the reader prints under the h1_
    // names. The fast part has IODP 3 and the half has IODP 1, so taking one for the other is
    // noticed.
    checks.push_back({"MT 24",
                      mixed({-1, 2, -3, 4, -5, 2047}, {1, 2, 3, 4, 5, 15}, 3, 2, 1, code1),
                      {{"PRC0", -1},
                       {"PRC5", 2047},
                       {"UDREI0", 1},
                       {"UDREI5", 15},
                       {"IODP", 3},
                       {"blockId", 2},
                       {"IODF", 1},
                       {"h1_code", 1},
                       {"h1_mask0", 33},
                       {"h1_t0", 8191},
                       {"h1_IODP", 1}}});
    unsigned givd[15] = {};
    unsigned givei[15] = {};
    // 511 and 15 fill 9 and 4 bits. The delay and its indicator alternate for each of the 15 grid
    // points, so the last pair catches a wrong stride.
    givd[0] = 511;
    givei[0] = 15;
    givd[14] = 3;
    givei[14] = 4;
    checks.push_back({"MT 26",
                      ionoDelays(10, 13, givd, givei, 2),
                      {{"band", 10},
                       {"blockId", 13},
                       {"GIVD0", 511},
                       {"GIVEI0", 15},
                       {"GIVD14", 3},
                       {"GIVEI14", 4},
                       {"IODI", 2}}});
    Service s{7, 4, 3, 5, 2, 14, 9, {}};
    // Latitudes run over 8 signed bits (-128 to 127) and longitudes over 9 (-256 to 255). Regions
    // 0 and 4 are the ends of the five; those between stay zero and are not compared.
    s.regions[0] = {-128, -256, 127, 255, 1};
    s.regions[4] = {45, -120, -30, 179, 0};
    checks.push_back({"MT 27",
                      service(s),
                      {{"IODS", 7},
                       {"count", 4},
                       {"number", 3},
                       {"regions", 5},
                       {"priority", 2},
                       {"deltaInside", 14},
                       {"deltaOutside", 9},
                       {"lat1_0", -128},
                       {"lon1_0", -256},
                       {"lat2_0", 127},
                       {"lon2_0", 255},
                       {"shape_0", 1},
                       {"lat1_4", 45},
                       {"lon1_4", -120},
                       {"lat2_4", -30},
                       {"lon2_4", 179},
                       {"shape_4", 0}}});
    // Each satellite has twelve numbers: mask, scale, the four diagonal terms, then the six others
    // from E12 to E34. In the second list 10 and 40 are E11 and E44, while 1 and -6 are E12 and
    // E34. The diagonal is unsigned, the rest signed.
    checks.push_back({"MT 28",
                      covariance(3, {12, 7, 511, 1, 2, 3, -512, 511, -1, 4, 5, 6},
                                 {51, 0, 10, 20, 30, 40, 1, -2, 3, -4, 5, -6}),
                      {{"IODP", 3},
                       {"mask0", 12},
                       {"scale0", 7},
                       {"E11_0", 511},
                       {"E44_0", 3},
                       {"E12_0", -512},
                       {"E13_0", 511},
                       {"E34_0", 6},
                       {"mask1", 51},
                       {"E11_1", 10},
                       {"E44_1", 40},
                       {"E12_1", 1},
                       {"E34_1", -6}}});
    return checks;
}

TEST(SbasMessageWriter, EveryTypeReadsBackToTheWrittenIntegers) {
    const std::vector<Check> checks = everyType();
    const std::vector<Fields> decoded = readBack(checks);
    // Has to stop the test here, because the loop below indexes decoded by the position of the
    // check.
    ASSERT_EQ(decoded.size(), checks.size());
    for (std::size_t i = 0; i < checks.size(); ++i) {
        for (const auto& [name, value] : checks[i].expected) {
            const auto it = decoded[i].find(name);
            // A missing name ends the test before the iterator is dereferenced.
            ASSERT_NE(it, decoded[i].end()) << checks[i].what << " " << name;
            EXPECT_EQ(it->second, value) << checks[i].what << " " << name;
        }
    }
}

// Fixes bit positions without the Python reader, so an error shared by writer and reader would
// still be noticed. Bit 0 is the most significant bit of word 0.
TEST(SbasMessageWriter, WordsPinnedByHand) {
    // MT 1 with mask number 1 and IODP 3: preamble 0x53, type 000001, then
    // bit 14 set: 0101 0011 0000 0110 ... = 0x53060000; IODP in bits 224-225
    // (word 7, bits 0-1): 0xC0000000.
    const sbastest::Message mask = sbastest::prnMask(3, {1});
    EXPECT_EQ(mask.words[0], 0x53060000u);
    EXPECT_EQ(mask.words[7], 0xC0000000u);
    // MT 2 with IODF 1, IODP 2, first PRC -1 (0xFFF from bit 18):
    // 0101 0011 0000 1001 1011 1111 1111 1100 ... = 0x5309BFFC.
    sbastest::FastCorrections f;
    f.iodf = 1;
    f.iodp = 2;
    f.prc[0] = -1;
    // After the preamble and type 000010 come IODF 01 in bits 14-15, IODP 10 in bits 16-17 and
    // twelve ones in bits 18-29. The last two bits are the start of the second PRC, which is 0.
    EXPECT_EQ(sbastest::fastCorrections(2, f).words[0], 0x5309BFFCu);
}

}  // namespace
