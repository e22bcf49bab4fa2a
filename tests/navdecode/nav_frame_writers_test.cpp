// The test-side writers of Galileo words and pages and of GLONASS strings,
// checked apart from the decoders: frames worked out by hand from the ICDs'
// tables (GLONASS check bits by the equations of the GLONASS ICD 5.1 section
// 4.7), and the frames of every real record of ../shared/data read back to
// their raw integers by tests/navdecode/reference/nav_frames.py, a decoder
// written from the ICDs' tables.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/navdecode/gal_page_writer.h"
#include "tests/navdecode/glo_string_writer.h"
#include "tests/navdecode/rinex_nav_fixtures.h"
#include "tests/support/python_runner.h"
#include "tests/support/test_env.h"

namespace {

using Fields = std::vector<std::pair<std::string, std::int64_t>>;

// Each word becomes a space and eight hex digits, so a kind and its words join into one input line
// without a further separator, as in "inav 02FFFFFF FFFFC000". With the terminating null a word
// needs 10 characters of the buffer.
template <std::size_t N>
std::string hexWords(const std::array<std::uint32_t, N>& words) {
    std::string out;
    char buffer[12];
    for (std::uint32_t w : words) {
        std::snprintf(buffer, sizeof buffer, " %08X", w);
        out += buffer;
    }
    return out;
}

TEST(NavFrameWriters, FramesWorkedOutByHand) {
    // I/NAV word type 2: IODnav 1023, OMEGA_0 -1, i_0 0, omega 1, IDOT -2.
    // Word bits: 000010 | 10 x 1 | 32 x 1 | 32 x 0 | 31 x 0, 1 | 11111111111110 | 00.
    // Frame: 0 0 | word bits 0-111 | 1 0 | word bits 112-127 | 40 x 0 | SAR 0.
    galtest::EphRaw r;
    // Galileo fields are two's complement, so OMEGA_0 = -1 sets all 32 of its bits. Behind the ten
    // ones of IODnav this gives ones at frame bits 8 to 49, which read as FFFFFF at the end of the
    // first word and FFFFC000 in the second.
    r.iodnav = 1023;
    r.omega0 = -1;
    r.i0 = 0;
    r.omega = 1;
    r.idot = -2;
    // In the fourth word, 6FFF is made of the last bit of omega at frame bit 113, the 1 0 that
    // opens the odd part at bits 114 and 115, and the first 12 ones of IDOT. The 13th one lands on
    // bit 128, the top bit of the fifth word.
    EXPECT_EQ(galtest::inavFrame(galtest::inavWord2(r)),
              (std::array<std::uint32_t, 8>{0x02FFFFFF, 0xFFFFC000, 0, 0x00006FFF, 0x80000000, 0, 0, 0}));

    // F/NAV page type 4: IODnav 1, C_ic -1, DN 5, WN_0G 63, everything else 0.
    galtest::EphRaw p;
    p.iodnav = 1;
    p.cic = -1;
    galtest::UtcRaw u;
    u.dn = 5;
    galtest::GstGpsRaw g;
    g.wn0g = 63;
    // Type 4 in 6 bits and IODnav 1 in 10 bits give 1001, and C_ic fills the other half of the
    // first word. DN 5 (101) stands at frame bits 136 to 138, and WN_0G 63 puts six ones at bits
    // 183 to 188.
    EXPECT_EQ(galtest::fnavFrame(galtest::fnavPage4(p, u, g)),
              (std::array<std::uint32_t, 8>{0x1001FFFF, 0, 0, 0, 0x00A00000, 0x000001F8, 0, 0}));

    // GLONASS string 4: tau_n -1 (sign bit 80 and bit 59), n 5 (bits 13 and 11).
    // Data ones: 83 (m = 4), 80, 59, 13, 11. Check bits: beta_1 = 13 + 59 + 80 = 1,
    // beta_2 = 11 + 80 + 83 = 1, beta_3 = 11 + 80 = 0, beta_4 = 13 + 59 + 80 = 1,
    // beta_5 = 59 + 83 = 0, beta_6 = 59 = 1, beta_7 = 80 + 83 = 0, beta_8 = 0 + 5 ones = 1.
    // Frame bit k = ICD bit 85 - k: 2, 5, 26 | 72, 74, 77, 79, 81, 83, 84.
    glotest::EphRaw s4;
    // GLONASS numbers are sign and magnitude, so -1 sets just the sign bit and the lowest value
    // bit, where a Galileo field of -1 is a run of ones.
    s4.tau = -1;
    s4.n = 5;
    EXPECT_EQ(glotest::string4(s4).frame(), (std::array<std::uint32_t, 3>{0x24000020, 0, 0x00A55800}));

    // GLONASS string 7 (odd almanac string): omega +1 (bit 65), HnA 25 (bits 14, 13, 10).
    // Data ones: 83, 82, 81 (m = 7), 65, 14, 13, 10. Check bits: beta_1 = 82 + 65 + 13 +
    // 10 = 0, beta_2 = 83 + 65 + 14 = 1, beta_3 = 65 + 10 = 0, beta_4 = 65 + 14 + 13 = 1,
    // beta_5 = 83 + 82 + 81 + 65 = 0, beta_6 = 65 = 1, beta_7 = 83 + 82 + 81 = 1, beta_8 =
    // 0 + 7 ones = 1. Frame bits: 2, 3, 4, 20 | 71, 72, 75, 77, 78, 79, 81, 83.
    glotest::AlmRaw a;
    a.omega = 1;
    // 25 is 11001 in the five bits 14 down to 10, hence the ones at bits 14, 13 and 10.
    a.h = 25;
    EXPECT_EQ(glotest::almanacOdd(7, a).frame(), (std::array<std::uint32_t, 3>{0x38000800, 0, 0x01975000}));
}

// One frame for the reference decoder and the integers it must find.
struct Check {
    // First word of the input line, which tells the reference decoder the layout of the frame; the
    // words alone do not tell it.
    std::string kind;
    std::string words;
    // The names must be those the script prints. Their order is free, since the comparison looks
    // each one up by name, and integers the script prints beyond these go unchecked.
    Fields expected;
};

// Puts the integers of the page frame in front of those of the word: the even part has flag 0, the
// odd part flag 1, and both have page type 0. A writer that shifts or drops the odd part's header
// therefore fails even if the word itself is right.
Fields inavExpected(unsigned type, const Fields& word) {
    Fields f{{"evenOdd1", 0}, {"pageType1", 0}, {"evenOdd2", 1}, {"pageType2", 0}, {"type", type}};
    f.insert(f.end(), word.begin(), word.end());
    return f;
}

// Adds 11 frames for one broadcast record: I/NAV words 1 to 6 and 10 and F/NAV pages 1 to 4. The
// same raw ephemeris goes through both message types, whichever of them the record came from, so
// each orbit field is checked at two different positions.
void addGalileoRecord(std::vector<Check>& checks, const galtest::EphRaw& r, const galtest::IonoRaw& i,
                      const galtest::UtcRaw& u, const galtest::GstGpsRaw& g) {
    auto inav = [&](unsigned type, const galtest::Fields& w, const Fields& word) {
        checks.push_back({"inav", hexWords(galtest::inavFrame(w)), inavExpected(type, word)});
    };
    // The page's integers are taken by value because the type is inserted in front of them; an
    // F/NAV frame has no even and odd parts, so the type is all that is added.
    auto fnav = [&](unsigned type, const galtest::Fields& p, Fields page) {
        page.insert(page.begin(), {"type", type});
        checks.push_back({"fnav", hexWords(galtest::fnavFrame(p)), page});
    };
    inav(1, galtest::inavWord1(r),
         {{"IODnav", r.iodnav},
          {"toe", r.toe},
          {"M0", r.m0},
          {"e", r.e},
          {"sqrtA", r.sqrtA},
          {"spare", r.spare}});
    inav(2, galtest::inavWord2(r),
         {{"IODnav", r.iodnav}, {"Omega0", r.omega0}, {"i0", r.i0}, {"omega", r.omega}, {"idot", r.idot}});
    // The I/NAV accuracy index is the one for E5b; F/NAV page 1 below carries the E5a one. Mixing
    // up the two members would show up in records where they differ.
    inav(3, galtest::inavWord3(r),
         {{"IODnav", r.iodnav},
          {"OmegaDot", r.omegaDot},
          {"DeltaN", r.deltaN},
          {"Cuc", r.cuc},
          {"Cus", r.cus},
          {"Crc", r.crc},
          {"Crs", r.crs},
          {"SISA", r.sisaE5b}});
    inav(4, galtest::inavWord4(r),
         {{"IODnav", r.iodnav},
          {"SVID", r.svid},
          {"Cic", r.cic},
          {"Cis", r.cis},
          {"toc", r.toc},
          {"af0", r.af0},
          {"af1", r.af1},
          {"af2", r.af2}});
    // The region flags are packed with region 1 at bit 4 and region 5 at bit 0: regions 16 must
    // read back as region1 1 and region5 0. Regions 2 to 4 are not compared here.
    inav(5, galtest::inavWord5(r, i),
         {{"ai0", i.ai0},
          {"ai1", i.ai1},
          {"ai2", i.ai2},
          {"region1", (i.regions >> 4) & 1},
          {"region5", i.regions & 1},
          {"BGDE1E5a", r.bgdE5a},
          {"BGDE1E5b", r.bgdE5b},
          {"E5bHS", r.e5bHs},
          {"E1BHS", r.e1bHs},
          {"E5bDVS", r.e5bDvs},
          {"E1BDVS", r.e1bDvs}});
    inav(6, galtest::inavWord6(u),
         {{"A0", u.a0},
          {"A1", u.a1},
          {"dtLS", u.dtLs},
          {"t0t", u.tot},
          {"WN0t", u.wnot},
          {"WNLSF", u.wnlsf},
          {"DN", u.dn},
          {"dtLSF", u.dtLsf}});
    // The almanac half of the word is left at its defaults with IODa 0 and is not compared;
    // addGalileoAlmanacs fills and checks it.
    inav(10, galtest::inavWord10(0, galtest::AlmRaw{}, g),
         {{"A0G", g.a0g}, {"A1G", g.a1g}, {"t0G", g.t0g}, {"WN0G", g.wn0g}});
    fnav(1, galtest::fnavPage1(r, i),
         {{"SVID", r.svid},
          {"IODnav", r.iodnav},
          {"toc", r.toc},
          {"af0", r.af0},
          {"af1", r.af1},
          {"af2", r.af2},
          {"SISA", r.sisaE5a},
          {"ai0", i.ai0},
          {"ai1", i.ai1},
          {"ai2", i.ai2},
          {"BGDE1E5a", r.bgdE5a},
          {"E5aHS", r.e5aHs},
          {"E5aDVS", r.e5aDvs}});
    fnav(2, galtest::fnavPage2(r),
         {{"IODnav", r.iodnav},
          {"M0", r.m0},
          {"OmegaDot", r.omegaDot},
          {"e", r.e},
          {"sqrtA", r.sqrtA},
          {"Omega0", r.omega0},
          {"idot", r.idot}});
    fnav(3, galtest::fnavPage3(r),
         {{"IODnav", r.iodnav},
          {"i0", r.i0},
          {"omega", r.omega},
          {"DeltaN", r.deltaN},
          {"Cuc", r.cuc},
          {"Cus", r.cus},
          {"Crc", r.crc},
          {"Crs", r.crs},
          {"toe", r.toe}});
    // Page 4 joins the last two harmonic terms of the ephemeris with the UTC and GST-GPS
    // parameters, so one frame draws on three sources: r from the record, u and g from the caller.
    fnav(4, galtest::fnavPage4(r, u, g),
         {{"IODnav", r.iodnav},
          {"Cic", r.cic},
          {"Cis", r.cis},
          {"A0", u.a0},
          {"A1", u.a1},
          {"dtLS", u.dtLs},
          {"t0t", u.tot},
          {"WN0t", u.wnot},
          {"WNLSF", u.wnlsf},
          {"DN", u.dn},
          {"dtLSF", u.dtLsf},
          {"t0G", g.t0g},
          {"A0G", g.a0g},
          {"A1G", g.a1g},
          {"WN0G", g.wn0g}});
}

// Almanacs are made up here rather than taken from a file. Values 2 to 9 of a and b are opposite
// ends of the same signed range, such as -4096 and 4095 for 13 bits, so a field one bit too short
// or a lost sign changes the integer. c uses 1 and -1, which set the lowest bit alone or the whole
// field.
void addGalileoAlmanacs(std::vector<Check>& checks) {
    galtest::AlmRaw a, b, c;
    a = {7, -4096, -32768, 1023, 32767, -1024, 32767, -32768, 4095, 2047, 1, 2, 3};
    b = {36, 4095, 32767, -1024, -32768, 1023, -32768, 32767, -4096, 0, 3, 0, 1};
    c = {1, 1, -1, 1, -1, 1, -1, 1, -1, 1, 2, 1, 0};
    const galtest::GstGpsRaw g{-32768, 2047, 255, 0};
    // Unlike the records' frames, whose SAR field is 0, these carry 22 ones there. Reading them
    // back as sar shows that the field reaches its place and does not spill into the word.
    auto inav = [&](unsigned type, const galtest::Fields& w, const Fields& word) {
        checks.push_back({"inav", hexWords(galtest::inavFrame(w, {0x3FFFFF})), inavExpected(type, word)});
        checks.back().expected.push_back({"sar", 0x3FFFFF});
    };
    // IODa 15, WNa 3 and t0a 1023 are all ones in 4, 2 and 10 bits. In I/NAV the three almanacs
    // are chained over four words: a spans words 7 and 8, b words 8 and 9, c words 9 and 10.
    inav(7, galtest::inavWord7(15, 3, 1023, a),
         {{"IODa", 15},
          {"WNa", 3},
          {"t0a", 1023},
          {"SVID1", a.svid},
          {"dSqrtA", a.dSqrtA},
          {"e", a.e},
          {"omega", a.omega},
          {"di", a.deltaI},
          {"Omega0", a.omega0},
          {"OmegaDot", a.omegaDot},
          {"M0", a.m0}});
    inav(8, galtest::inavWord8(15, a, b),
         {{"IODa", 15},
          {"af0", a.af0},
          {"af1", a.af1},
          {"E5bHS", a.e5bHs},
          {"E1BHS", a.e1bHs},
          {"SVID2", b.svid},
          {"dSqrtA", b.dSqrtA},
          {"e", b.e},
          {"omega", b.omega},
          {"di", b.deltaI},
          {"Omega0", b.omega0},
          {"OmegaDot", b.omegaDot}});
    inav(9, galtest::inavWord9(15, 3, 1023, b, c),
         {{"IODa", 15},
          {"WNa", 3},
          {"t0a", 1023},
          {"M0", b.m0},
          {"af0", b.af0},
          {"af1", b.af1},
          {"E5bHS", b.e5bHs},
          {"E1BHS", b.e1bHs},
          {"SVID3", c.svid},
          {"dSqrtA", c.dSqrtA},
          {"e", c.e},
          {"omega", c.omega},
          {"di", c.deltaI}});
    inav(10, galtest::inavWord10(15, c, g),
         {{"IODa", 15},
          {"Omega0", c.omega0},
          {"OmegaDot", c.omegaDot},
          {"M0", c.m0},
          {"af0", c.af0},
          {"af1", c.af1},
          {"E5bHS", c.e5bHs},
          {"E1BHS", c.e1bHs},
          {"A0G", g.a0g},
          {"A1G", g.a1g},
          {"t0G", g.t0g},
          {"WN0G", g.wn0g}});
    // F/NAV packs the same three almanacs into two pages. These frames also check the E5a health,
    // which the I/NAV words do not carry. The field names end in the satellite's place, because a
    // page holds two satellites and equal names would collide in the decoded map.
    checks.push_back({"fnav",
                      hexWords(galtest::fnavFrame(galtest::fnavPage5(15, 3, 1023, a, b))),
                      {{"type", 5},
                       {"IODa", 15},
                       {"WNa", 3},
                       {"t0a", 1023},
                       {"SVID1", a.svid},
                       {"dSqrtA1", a.dSqrtA},
                       {"e1", a.e},
                       {"omega1", a.omega},
                       {"di1", a.deltaI},
                       {"Omega01", a.omega0},
                       {"OmegaDot1", a.omegaDot},
                       {"M01", a.m0},
                       {"af01", a.af0},
                       {"af11", a.af1},
                       {"E5aHS1", a.e5aHs},
                       {"SVID2", b.svid},
                       {"dSqrtA2", b.dSqrtA},
                       {"e2", b.e},
                       {"omega2", b.omega},
                       {"di2", b.deltaI},
                       {"Omega02a", (b.omega0 >> 12) & 0xF}}});
    // OMEGA_0 of the second satellite is cut by the page boundary: its upper 4 bits end page 5 and
    // its lower 12 are on page 6. A raw value of -32768 would split into 8 and 0, and 32767 into 7
    // and 4095; the masks turn a negative value into these unsigned pieces.
    checks.push_back({"fnav",
                      hexWords(galtest::fnavFrame(galtest::fnavPage6(15, b, c))),
                      {{"type", 6},
                       {"IODa", 15},
                       {"Omega02b", b.omega0 & 0xFFF},
                       {"OmegaDot2", b.omegaDot},
                       {"M02", b.m0},
                       {"af02", b.af0},
                       {"af12", b.af1},
                       {"E5aHS2", b.e5aHs},
                       {"SVID3", c.svid},
                       {"dSqrtA3", c.dSqrtA},
                       {"e3", c.e},
                       {"omega3", c.omega},
                       {"di3", c.deltaI},
                       {"Omega03", c.omega0},
                       {"OmegaDot3", c.omegaDot},
                       {"M03", c.m0},
                       {"af03", c.af0},
                       {"af13", c.af1},
                       {"E5aHS3", c.e5aHs}}});
}

// Adds strings 1 to 4 of one record. Position, velocity and acceleration are spread by axis, x in
// string 1, y in string 2 and z in string 3, while clock, age and slot number are in string 4.
void addGlonassRecord(std::vector<Check>& checks, const glotest::EphRaw& r) {
    auto glo = [&](unsigned m, const glotest::String& s, Fields f) {
        f.insert(f.begin(), {{"idle", 0}, {"m", m}});
        // Asks the reference decoder to confirm the check bits of the string, so the writer's
        // check code is tested on each real record and not just on the two strings worked out by
        // hand.
        f.push_back({"check", 1});
        checks.push_back({"glo", hexWords(s.frame()), f});
    };
    glo(1, glotest::string1(r),
        {{"P1", r.p1},
         {"tkh", r.tkHours},
         {"tkm", r.tkMinutes},
         {"tk30", r.tkHalf},
         {"dx", r.dx},
         {"ddx", r.ddx},
         {"x", r.x}});
    glo(2, glotest::string2(r),
        {{"Bn", r.bn}, {"P2", r.p2}, {"tb", r.tb}, {"dy", r.dy}, {"ddy", r.ddy}, {"y", r.y}});
    glo(3, glotest::string3(r),
        {{"P3", r.p3},
         {"gamma", r.gamma},
         {"P", r.p},
         {"ln", r.ln},
         {"dz", r.dz},
         {"ddz", r.ddz},
         {"z", r.z}});
    glo(4, glotest::string4(r),
        {{"tau", r.tau},
         {"dtau", r.dtau},
         {"E", r.e},
         {"P4", r.p4},
         {"FT", r.ft},
         {"NT", r.nt},
         {"n", r.n},
         {"M", r.m}});
}

// The almanac's larger values fill their fields. Negative limits are -511 or -131071 rather than
// -512 or -131072, because sign and magnitude has no further negative number. The one almanac is
// split over an even and the following odd string, 14 and 15.
void addGlonassAlmanacAndTime(std::vector<Check>& checks) {
    glotest::AlmRaw a;
    a.c = 1;
    a.m = 2;
    a.nA = 24;
    a.tau = -511;
    a.lambda = 1048575;
    a.deltaI = -131071;
    a.epsilon = 32767;
    a.omega = -32767;
    a.tLambda = 2097151;
    a.deltaT = 2097151;
    a.deltaTDot = -63;
    a.h = 31;
    a.ln = 1;
    checks.push_back({"glo",
                      hexWords(glotest::almanacEven(14, a).frame()),
                      {{"m", 14},
                       {"C", a.c},
                       {"M", a.m},
                       {"nA", a.nA},
                       {"tauA", a.tau},
                       {"lambdaA", a.lambda},
                       {"diA", a.deltaI},
                       {"epsA", a.epsilon},
                       {"check", 1}}});
    checks.push_back({"glo",
                      hexWords(glotest::almanacOdd(15, a).frame()),
                      {{"m", 15},
                       {"omegaA", a.omega},
                       {"tlambdaA", a.tLambda},
                       {"dTA", a.deltaT},
                       {"dTdotA", a.deltaTDot},
                       {"HA", a.h},
                       {"ln", a.ln},
                       {"check", 1}}});
    checks.push_back({"glo",
                      hexWords(glotest::string5(2047, -2147483647, 31, 2097151, 1).frame()),
                      {{"m", 5},
                       {"NA", 2047},
                       {"tauc", -2147483647},
                       {"N4", 31},
                       {"tauGPS", 2097151},
                       {"ln", 1},
                       {"check", 1}}});
    // String 14 of frame 5 has B1, B2 and KP where other frames have an almanac. The string number
    // is 14 in both cases, so the layout has to be chosen by a kind of its own.
    checks.push_back({"glo14f5",
                      hexWords(glotest::string14Frame5(-1023, 511, 3).frame()),
                      {{"m", 14}, {"B1", -1023}, {"B2", 511}, {"KP", 3}, {"check", 1}}});
}

// Runs the script once for the whole list: one input line per check, one output line per frame.
// Result i belongs to check i by position alone, which the caller secures by comparing the sizes
// first.
std::vector<std::map<std::string, std::int64_t>> decode(const std::vector<Check>& checks) {
    const kel::test::TempDir dir;
    const std::string input = dir.file("frames.txt");
    std::string text;
    for (const Check& c : checks) text += c.kind + c.words + "\n";
    EXPECT_TRUE(kel::test::writeFile(input, text));
    bool ok = false;
    const std::string out =
        kel::test::runPython("tests/navdecode/reference/nav_frames.py", "< " + input, &ok);
    EXPECT_TRUE(ok);
    std::vector<std::map<std::string, std::int64_t>> decoded;
    std::istringstream lines(out);
    std::string line;
    // A blank output line still adds an empty map, so the frames after it keep their index and the
    // blank one fails on its first missing field.
    while (std::getline(lines, line)) {
        std::map<std::string, std::int64_t> fields;
        std::istringstream words(line);
        std::string word;
        while (words >> word) {
            // A word has the form name=integer, as in toe=5400. stoll throws if no number follows
            // the sign, and a name that occurs twice in a line keeps its last value.
            const std::size_t eq = word.find('=');
            fields[word.substr(0, eq)] = std::stoll(word.substr(eq + 1));
        }
        decoded.push_back(fields);
    }
    return decoded;
}

TEST(NavFrameWriters, FramesOfTheRealRecordsReadBackToTheirIntegers) {
    std::vector<Check> checks;
    const char* galileo[] = {"ceda2100.18e", "galileo3.15n", "BRDC00IGS_R_20201360000_01D_MN.rnx",
                             "CEDA00USA_R_20182100000_01D_MN.rnx.gz"};
    for (const char* name : galileo) {
        const rnxtest::GalFile f = rnxtest::readGalileo(kel::test::sharedData(std::string("rinex/") + name));
        // Without this an empty file would add no frames and the test would pass without having
        // checked it.
        ASSERT_FALSE(f.records.empty()) << name;
        for (const rnxtest::GalRecord& r : f.records)
            addGalileoRecord(checks, rnxtest::galRaw(r), rnxtest::ionoRaw(f.header),
                             rnxtest::utcRaw(f.header), rnxtest::gstGpsRaw(f.header));
    }
    addGalileoAlmanacs(checks);
    const auto glonass = rnxtest::readGlonass(kel::test::sharedData("rinex/p1462100.18g"));
    ASSERT_EQ(glonass.size(), 154u);
    for (const rnxtest::GloRecord& r : glonass)
        addGlonassRecord(checks, rnxtest::gloRaw(r, r.utc - 300, 942));
    addGlonassAlmanacAndTime(checks);

    const auto decoded = decode(checks);
    // Stops here if the script failed or lost a line, since the loop below indexes both lists with
    // the same i.
    ASSERT_EQ(decoded.size(), checks.size());
    for (std::size_t i = 0; i < checks.size(); ++i) {
        for (const auto& [name, value] : checks[i].expected) {
            const auto it = decoded[i].find(name);
            // A missing name ends the test because the iterator could not be read, whereas a wrong
            // value is reported and the loop goes on to the remaining fields.
            ASSERT_NE(it, decoded[i].end()) << checks[i].kind << checks[i].words << " lacks " << name;
            EXPECT_EQ(it->second, value) << checks[i].kind << checks[i].words << " field " << name;
        }
    }
}

}  // namespace
