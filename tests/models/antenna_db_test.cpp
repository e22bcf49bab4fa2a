// Antenna database: name normalisation by the published rule, the lookups by
// name, index and CMR identifier in both layouts on the invented-antenna
// ANTEX file (expected records from tests/models/antenna_reference.py, files
// written by tools/antex_to_antenna_files.py), the overview of a generated
// 300-type file, damaged files, and the antennas of the decoding driver's
// navigation configuration.
#include "engine/models/antenna_db.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/driver/ppecompute.h"
#include "engine/runtime/sys_env.h"
#include "engine/runtime/trace.h"
#include "engine/settings/settings_values.h"
#include "tests/models/antenna_test_util.h"
#include "tests/support/test_env.h"
#include "tests/support/trace_history.h"

namespace {

using kel::test::ExpectedAntenna;

// ---------------------------------------------------------------------------
// normalizeAntennaName

TEST(NormalizeAntennaName, PublishedCasesComparedAsBytes) {
    // The expected text is a std::string, not a C string, because the last case starts with a zero
    // byte: 1 zero, 15 blanks and NONE make 20 characters. In the other padded cases the radome
    // ends at column 20 whatever its length: "QXA RADOME CAPS" gives 3 characters, 6 blanks and 11
    // characters.
    struct Case {
        const char* source;
        std::string normalized;  // 20 characters and the terminating zero
    } const cases[] = {
        {"ABCDEFGHIJK", "ABCDEFGHIJK     NONE"},           // one word of 11 characters
        {"ABCDEFGHIJ QRDM", "ABCDEFGHIJ      QRDM"},       // type, one space, radome
        {"QXA RADOME CAPS", "QXA      RADOME CAPS"},       // only the first space separates
        {"Unknown", "Unknown         NONE"},               // the setting's default
        {"QXA-1100        QRDM", "QXA-1100        QRDM"},  // 20 characters stay
        {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRST"},
        {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOPNONE"},   // 16 characters: NONE right after
        {"ABCDEFGHIJKLMNOPQ", "ABCDEFGHIJKLMNOPQ   "},  // 17 to 19: no NONE
        {"ABCDEFGHIJKLMNOPQRS", "ABCDEFGHIJKLMNOPQRS "},
        {" LEADING", " LEADING        NONE"},                 // a leading space: no radome
        {"ABCDEFGHIJKLMNOPQRSTUVW", "ABCDEFGHIJKLMNOPQRST"},  // cut to 20
        {"QXA-1100 NONE", "QXA-1100        NONE"},
        {"QXA-1100", "QXA-1100        NONE"},
        {"", std::string(1, '\0') + std::string(15, ' ') + "NONE"},  // sorts before every name
    };
    for (const Case& c : cases) {
        // One byte more than the 20 name characters, for the terminating zero. The fill with 0x5A
        // makes any byte the function leaves unwritten show up in the comparison.
        char out[21];
        std::memset(out, 0x5A, sizeof out);
        normalizeAntennaName(c.source, out, sizeof out);
        std::string expected = c.normalized;
        // A table entry typed too short is filled with question marks and so fails, instead of
        // being compared at a shorter length.
        expected.resize(20, '?');
        expected.push_back('\0');
        // Built with an explicit length, so the comparison covers all 21 bytes and does not end at
        // the zero byte that the empty name puts first.
        EXPECT_EQ(std::string(out, sizeof out), expected) << '"' << c.source << '"';
    }
}

// ---------------------------------------------------------------------------
// Lookups on the invented-antenna file

int assertions() {
    // The count runs on through the process, so callers compare two readings and never rely on an
    // absolute value.
    int asserts = 0;
    SdkHal_getErrorCounts(nullptr, &asserts);
    return asserts;
}

// Compares a looked-up record with the reference's.
void expectRecord(const AntennaRecord& r, const ExpectedAntenna& e, const std::string& context) {
    SCOPED_TRACE(context + ": " + e.layout + " " + e.name + " setup " + std::to_string(e.setupId));
    EXPECT_EQ(r.found, 1);
    EXPECT_EQ(std::string(r.name), e.name);
    EXPECT_EQ(r.setupId, e.setupId);
    EXPECT_EQ(r.antennaNumber, e.antennaNumber);
    // 97 values per frequency are 3 offsets, 3 extras and 91 whole degrees from 0 to 90, so the
    // last index read below is 6 + 90 = 96. The size is checked first, which also ends the
    // comparison for the empty record that find() returns on a miss. An ASSERT leaves only this
    // helper; the calling test goes on.
    ASSERT_EQ(e.l1.size(), 97u);
    ASSERT_EQ(e.l2.size(), 97u);
    for (int f = 0; f < 2; ++f) {
        const AntennaFreqCal& c = f == 0 ? r.l1 : r.l2;
        const std::vector<double>& v = f == 0 ? e.l1 : e.l2;
        // Compared exactly, without a tolerance: the lookup has to arrive at the same double as
        // the reference.
        EXPECT_EQ(c.east, v[0]) << f;
        EXPECT_EQ(c.north, v[1]) << f;
        EXPECT_EQ(c.up, v[2]) << f;
        // The extras are checked against zero, not against v[3] to v[5].
        for (int k = 0; k < 3; ++k) EXPECT_EQ(c.extra[k], 0.0) << f;
        for (int elevation = 0; elevation <= 90; ++elevation)
            EXPECT_EQ(c.pcv[elevation], v[6 + elevation]) << "frequency " << f << " elevation " << elevation;
    }
}

// True when every byte of the record is zero but the name "UNKNOWN".
void expectUnknown(const AntennaRecord& r, const std::string& context) {
    EXPECT_EQ(r.found, 0) << context;
    EXPECT_STREQ(r.name, "UNKNOWN") << context;
    // The comparison is by raw bytes and so includes padding and the rest of the name field. A
    // lookup that fails must therefore clear the whole record before it writes the name; resetting
    // the fields one by one could leave stray padding.
    AntennaRecord zero;
    std::memset(&zero, 0, sizeof zero);
    std::strcpy(zero.name, "UNKNOWN");
    EXPECT_EQ(std::memcmp(&r, &zero, sizeof r), 0) << context;
}

// Each test gets both layouts of the fixture file in its own home directory and chooses one with
// useAntennaFile(). The helpers look a record up and check the return value against the record,
// and TearDown makes sure that no test raised an assertion.
class AntennaDbTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Several tests search the trace history for lines of different levels, so everything is
        // switched on before tracing is initialised.
        setenv("KEL_TRACELEVEL", "all", 1);
        setenv("KEL_TRACEINFO", "all", 1);
        dbg_Init(nullptr, 1, 0, 256);
        SdkHal_installErrorHook();
        files_ = kel::test::writeFixtureAntennaFiles(env_.home());
        ASSERT_TRUE(files_.ok);
        antinfo_ = files_.antinfo;
        antex_ = files_.antex;
        // Taken last in SetUp, so that assertions raised earlier, by the set-up or by other tests
        // in the process, do not count against this test.
        assertionsBefore_ = assertions();
    }
    // Holds for the damaged files too, since that fixture inherits this method: bad file contents
    // may lead to trace lines and unknown records, but not to assertions.
    void TearDown() override { EXPECT_EQ(assertions(), assertionsBefore_) << "file data never asserts"; }

    // Any layout name but "antex" selects the antinfo file.
    std::string file(const std::string& layout) const { return layout == "antex" ? antex_ : antinfo_; }

    // Keeps the order of the reference list. Tests use the size of the result as the number of
    // records in the file.
    std::vector<ExpectedAntenna> of(const std::string& layout) const {
        std::vector<ExpectedAntenna> list;
        for (const ExpectedAntenna& e : files_.expected)
            if (e.layout == layout) list.push_back(e);
        return list;
    }

    // Returns a reference in every case, so that a test can pass the result straight to
    // expectRecord(). On a miss the failure is recorded here and an empty record is returned; it
    // is static because the reference outlives the call.
    const ExpectedAntenna& find(const std::string& layout, const std::string& name, int setupId = 0) const {
        static const ExpectedAntenna kNone;
        const ExpectedAntenna* e = files_.find(layout, name, setupId);
        if (e == nullptr) ADD_FAILURE() << "no reference record " << layout << " " << name;
        return e != nullptr ? *e : kNone;
    }

    // The record is filled with 0x5A first, so a lookup has to write all of it, also when it finds
    // nothing. The return value and the found flag must agree.
    AntennaRecord byName(const char* name, int setupId) {
        AntennaRecord r;
        std::memset(&r, 0x5A, sizeof r);
        const bool found = lookupAntennaByName(name, setupId, &r);
        EXPECT_EQ(found, r.found == 1) << name;
        return r;
    }

    // The index is narrowed to 16 bits for the call, so 65535 is the highest value a test can
    // usefully pass.
    AntennaRecord byIndex(unsigned index) {
        AntennaRecord r;
        std::memset(&r, 0x5A, sizeof r);
        const bool found = lookupAntennaByIndex(static_cast<std::uint16_t>(index), &r);
        EXPECT_EQ(found, r.found == 1) << index;
        return r;
    }

    // Declared first, and therefore built before SetUp asks it for the home directory and
    // destroyed after the other members.
    kel::test::ScopedUserEnv env_;
    kel::test::FixtureAntennaFiles files_;
    std::string antinfo_, antex_;
    int assertionsBefore_ = 0;
};

// Runs through the reference list, so every record is reached by both routes. With both layouts in
// one test, a lookup that held on to the file used before would fail in the second round.
TEST_F(AntennaDbTest, EveryRecordByNameAndByIndexInBothLayouts) {
    // The antex layout leaves out the types whose offsets or variations do
    // not fit it, and the setup ids but the lowest.
    ASSERT_EQ(of("antinfo").size(), 13u);
    // The fixed counts keep the loops from passing on an empty or shortened list. Of the 13 - 8 =
    // 5 records missing here, three are setup ids 1, 2 and 5 of QXA-2200 and one is VRL_WIDEOFF.
    ASSERT_EQ(of("antex").size(), 8u);
    for (const char* layout : {"antinfo", "antex"}) {
        kel::test::useAntennaFile(file(layout));
        for (const ExpectedAntenna& e : of(layout)) {
            expectRecord(byName(e.name.c_str(), e.setupId), e, "by name");
            expectRecord(byIndex(static_cast<unsigned>(e.index)), e, "by index");
        }
    }
}

// Names come as a user would type them and are found under their stored 20-character form:
// "QXA-1100 QRDM" becomes 8 characters, 8 blanks and QRDM, while the 16 characters of
// "WYNTRAX400ABCDEF" leave no room for a blank before NONE.
TEST_F(AntennaDbTest, NamesAreNormalisedBeforeTheSearch) {
    const struct {
        const char* asked;
        const char* stored;
    } spellings[] = {
        {"QXA-1100", "QXA-1100        NONE"},
        {"QXA-1100 QRDM", "QXA-1100        QRDM"},
        {"ODQ-REV VXRD", "ODQ-REV         VXRD"},
        {"WYNTRAX400ABCDEF", "WYNTRAX400ABCDEFNONE"},
    };
    for (const char* layout : {"antinfo", "antex"}) {
        kel::test::useAntennaFile(file(layout));
        for (const auto& s : spellings) expectRecord(byName(s.asked, 0), find(layout, s.stored), s.asked);
    }
}

TEST_F(AntennaDbTest, LowerCaseEmptyAndUnknownNamesAreUnknown) {
    for (const char* layout : {"antinfo", "antex"}) {
        kel::test::useAntennaFile(file(layout));
        // The search does not fold case, so a stored name in lower or mixed case stays unknown.
        // AAA and ZZZ sort below and above the names that these tests look up, which sends a
        // binary search towards either end.
        for (const char* name : {"qxa-1100        none", "Qxa-1100", "", "QXA-3300", "ZZZ", "AAA"})
            expectUnknown(byName(name, 0), std::string(layout) + " \"" + name + "\"");
        // Kept out of the loop because the loop builds its context text from the name, and a null
        // pointer cannot be appended to a std::string.
        expectUnknown(byName(nullptr, 0), layout);
    }
}

TEST_F(AntennaDbTest, AntexFileIgnoresTheSetupIdAndIsSearchedAlone) {
    kel::test::useAntennaFile(antex_);
    // Setup ids 5 and 300 give the one antex entry of the type, with setup id 0.
    for (int setupId : {5, 300, -1})
        expectRecord(byName("QXA-2200", setupId), find("antex", "QXA-2200        NONE"), "setup ignored");
    // A type left out of the antex file is not looked for in the antinfo layout.
    expectUnknown(byName("VRL_WIDEOFF", 0), "left out of antex");
    // Had the lookup gone on to the antinfo reader after the miss, that reader would have refused
    // this file, by its magic number or for another reason. Neither its error text nor the word
    // antinfo may stand in the history.
    EXPECT_FALSE(kel::test::historyContains("Unexpected magic number"));
    EXPECT_FALSE(kel::test::historyContains("antinfo"));
}

TEST_F(AntennaDbTest, AntinfoFileMatchesTheSetupIdAmongRecordsOfOneName) {
    kel::test::useAntennaFile(antinfo_);
    // Shows that the antex reader refuses this file by its magic number, so the records checked
    // below come from the antinfo layout.
    AntexFile antex{};
    EXPECT_FALSE(antex_open(&antex));
    EXPECT_STREQ(antex.errorText, "Unexpected magic number: Got 0x155AA551 expected 0x5AA11AA5");
    // Four records of QXA-2200 (setup ids 0, 1, 2, 5) lie side by side; the
    // binary search lands on one of them, the others are found next to it.
    for (int setupId : {0, 1, 2, 5})
        expectRecord(byName("QXA-2200", setupId), find("antinfo", "QXA-2200        NONE", setupId), "setup");
    // Only the low 8 bits of the setup id count: 261 is 0x105, which leaves 5.
    expectRecord(byName("QXA-2200", 256 + 5), find("antinfo", "QXA-2200        NONE", 5), "8-bit setup id");
    // 3 and 4 lie in the gap between the stored ids 2 and 5, 6 is just above the last one, and 255
    // is the highest 8-bit value. None of them may fall back to a neighbouring record.
    for (int setupId : {3, 4, 6, 255}) expectUnknown(byName("QXA-2200", setupId), std::to_string(setupId));
    // This type exists with setup id 0, yet asking for 1 does not yield it.
    expectUnknown(byName("QXA-1100", 1), "QXA-1100 setup 1");
    expectRecord(byName("VRL_WIDEOFF", 0), find("antinfo", "VRL_WIDEOFF     NONE"), "only in antinfo");
}

TEST_F(AntennaDbTest, MissingL2AndTheZenithOfTheAntexLayout) {
    for (const char* layout : {"antinfo", "antex"}) {
        kel::test::useAntennaFile(file(layout));
        const AntennaRecord r = byName("ODQ_L1ONLY", 0);
        ASSERT_EQ(r.found, 1) << layout;
        // A nonzero L1 offset proves that the record carries data, so the zero L2 block below is
        // not just the mark of an empty record.
        EXPECT_NE(r.l1.up, 0.0);
        AntennaFreqCal zero;
        std::memset(&zero, 0, sizeof zero);
        // The bytes are compared, so every field of the missing frequency has to be plain zero;
        // even a negative zero would fail.
        EXPECT_EQ(std::memcmp(&r.l2, &zero, sizeof zero), 0) << layout;
    }
    // The file's value at the zenith is 1.5 mm; the antex layout has no
    // zenith node: pcv[90] is 0 and pcv[86..89] run linearly to it.
    kel::test::useAntennaFile(antinfo_);
    EXPECT_EQ(byName("ZKB-ZENITH", 0).l1.pcv[90], 1.5);
    kel::test::useAntennaFile(antex_);
    const AntennaRecord r = byName("ZKB-ZENITH", 0);
    ASSERT_EQ(r.found, 1);
    EXPECT_EQ(r.l1.pcv[90], 0.0);
    // With a zero here the loop below would compare zeros with zeros and prove nothing.
    ASSERT_NE(r.l1.pcv[85], 0.0);
    // The last node is at 85 degrees and the value falls to 0 at 90 in five equal steps. From 1.0
    // at 85 the degrees 86 to 89 get 0.8, 0.6, 0.4 and 0.2. The tolerance of EXPECT_DOUBLE_EQ
    // allows for a different order of multiplying and dividing.
    for (int k = 1; k <= 4; ++k) EXPECT_DOUBLE_EQ(r.l1.pcv[85 + k], r.l1.pcv[85] * (5 - k) / 5) << k;
}

TEST_F(AntennaDbTest, IndexAtTheCountOrBeyondIsTooHigh) {
    for (const char* layout : {"antinfo", "antex"}) {
        kel::test::useAntennaFile(file(layout));
        // Indexes count from 0, so the count itself is the first one out of range: 13 for antinfo,
        // 8 for antex. 65535 tests the upper end of the 16-bit argument.
        const unsigned count = static_cast<unsigned>(of(layout).size());
        for (unsigned index : {count, count + 1, 65535u}) {
            expectUnknown(byIndex(index), layout);
            EXPECT_TRUE(kel::test::historyContains("Index " + std::to_string(index) + " too high")) << layout;
        }
    }
}

TEST_F(AntennaDbTest, CmrLookupWithoutCacheIsUnknownWithAnErrorLine) {
    kel::test::useAntennaFile(antex_);
    // The values lie at the low end and on both sides of the 8-bit limit. The record is filled
    // with 0x5A, so it has to be overwritten although the call returns false.
    for (unsigned identifier : {0u, 1u, 255u, 256u}) {
        AntennaRecord r;
        std::memset(&r, 0x5A, sizeof r);
        EXPECT_FALSE(lookupAntennaByCMRId(static_cast<std::uint16_t>(identifier), &r));
        expectUnknown(r, std::to_string(identifier));
    }
    bool errorLine = false;
    // All three pieces must stand in one line. Three separate searches of the history would also
    // pass if they were spread over different lines.
    for (const std::string& line : kel::test::historyLines())
        errorLine |= line.find("Lv: Err") != std::string::npos &&
                     line.find("lookupAntennaByCMRId") != std::string::npos &&
                     line.find("CMR cache not initialized") != std::string::npos;
    EXPECT_TRUE(errorLine);
}

TEST_F(AntennaDbTest, WithoutAFileEveryLookupIsUnknown) {
    kel::test::useAntennaFile("");
    expectUnknown(byName("QXA-1100", 0), "by name");
    expectUnknown(byIndex(0), "by index");
    // Left uninitialised on purpose: a failed init still has to set the open flag to 0, because
    // the calls to next and close below depend on it.
    AntennaOverview overview;
    EXPECT_FALSE(initAntennaOverview(&overview));
    EXPECT_EQ(overview.open, 0);
    EXPECT_FALSE(nextAntennaInOverview(&overview));
    closeAntennaOverview(&overview);
    EXPECT_TRUE(kel::test::historyContains("Failed to open antinfo antenna file for reading"));
}

TEST_F(AntennaDbTest, FileNamedInReceiverConf) {
    kel::test::useAntennaFile("");
    // The settings file is looked for under the home directory, which env_ has redirected for this
    // test.
    const std::string folder = env_.home() + "/.vantoria";
    ASSERT_TRUE(Sys_createDirectoryPath(folder.c_str()));
    ASSERT_TRUE(
        kel::test::writeFile(folder + "/receiver.conf", "KEL_QUILLET_ANTINFO_FILE=" + antinfo_ + "\n"));
    Sys_resetForTests();
    // Setup id 1 exists only in the antinfo layout; the antex file would answer with setup id 0. A
    // match therefore shows that the path came from receiver.conf.
    expectRecord(byName("QXA-2200", 1), find("antinfo", "QXA-2200        NONE", 1), "receiver.conf");
}

// ---------------------------------------------------------------------------
// Overview of a generated file

TEST_F(AntennaDbTest, OverviewOf300TypesListsEveryNameInFileOrder) {
    // 300 names are more than an 8-bit counter can number, so a count or index cut to one byte
    // would show.
    const kel::test::GeneratedAntennaFiles files = kel::test::writeGeneratedAntennaFiles(env_.home(), 300);
    ASSERT_TRUE(files.ok);
    ASSERT_EQ(files.names.size(), 300u);
    for (const std::string& path : {files.antinfo, files.antex}) {
        kel::test::useAntennaFile(path);
        AntennaOverview overview;
        // Init gets no help from memory that happens to be zero; it has to set every field that
        // the later calls read.
        std::memset(&overview, 0x5A, sizeof overview);
        ASSERT_TRUE(initAntennaOverview(&overview)) << path;
        EXPECT_EQ(overview.isAntex, path == files.antex ? 1 : 0);
        std::vector<std::string> listed;
        while (nextAntennaInOverview(&overview)) listed.emplace_back(overview.currentName);
        // Comparing the complete lists catches a missing, repeated, extra or misplaced name in one
        // check.
        EXPECT_EQ(listed, files.names) << path;
        // The end is stable: a further call returns false again, and so does a call after the
        // close.
        EXPECT_FALSE(nextAntennaInOverview(&overview));
        closeAntennaOverview(&overview);
        EXPECT_EQ(overview.open, 0);
        EXPECT_FALSE(nextAntennaInOverview(&overview));
    }
}

// ---------------------------------------------------------------------------
// Damaged files, written at offsets typed from the published layouts

using Bytes = kel::test::FileBytes;
using kel::test::antexHeaderBytes;
using kel::test::antinfoHeaderBytes;

// Adds a way to write hand-made bytes as the antenna file. The lookups, the history checks and the
// rule that file data never asserts come from the base class.
class DamagedAntennaFileTest : public AntennaDbTest {
protected:
    void use(const Bytes& b) {
        // Every call overwrites the same file, so the tests close an open overview before they
        // write the next one.
        const std::string path = env_.dir().file("damaged.bin");
        ASSERT_TRUE(kel::test::writeFile(path, b.data));
        kel::test::useAntennaFile(path);
    }
};

TEST_F(DamagedAntennaFileTest, OffsetRecordsBeyondTheOffsetCountAreNotFound) {
    // Two antennas; the second claims offset records 1 and 2 of a file with 2.
    Bytes b = antexHeaderBytes(2, 2);
    // An antex antenna record has 24 bytes: the name from byte 0, the number of its offset records
    // in byte 21 and the index of the first in bytes 22 and 23. BBB asks for 2 records from index
    // 1, so it needs a count of 3, but the header says 2.
    b.text(12, "AAA             NONE").u8(12 + 21, 1).u16(12 + 22, 0);
    b.text(36, "BBB             NONE").u8(36 + 21, 2).u16(36 + 22, 1);
    const std::size_t offsets = 12 + 24 * 2;
    // Offsets are stored in tenths of a millimetre. The first offset record starts at 12 + 48 =
    // 60.
    b.u8(offsets, 0).u8(offsets + 1, 5).u16(offsets + 3, 700);  // AAA: L1, north 0.5 mm, up 70 mm
    // Record 1 has a nonzero up offset, so the zeros expected for BBB cannot come from the file.
    // The write to byte 63 brings the second 32-byte record to its full length.
    b.u8(offsets + 32, 3).u16(offsets + 32 + 3, 600).u8(offsets + 63, 0);
    use(b);
    AntennaRecord r = byName("AAA", 0);
    EXPECT_EQ(r.found, 1);
    EXPECT_EQ(r.l1.north, 0.5);
    EXPECT_EQ(r.l1.up, 70.0);
    r = byName("BBB", 0);
    // The antenna itself is still reported as found; only its calibration stays zero.
    EXPECT_EQ(r.found, 1);
    EXPECT_STREQ(r.name, "BBB             NONE");
    EXPECT_EQ(r.l1.up, 0.0);
    EXPECT_EQ(r.l2.up, 0.0);  // record 1 is there, but the block runs beyond the count
    EXPECT_TRUE(kel::test::historyContains("Offset records 1..2 beyond the offset count 2"));
}

TEST_F(DamagedAntennaFileTest, CountsBeyondTheFileEndTheSearchWithATrace) {
    Bytes b = antexHeaderBytes(50, 0);
    b.text(12, "AAA             NONE").text(36, "BBB             NONE").u8(59, 0);
    use(b);
    // BBB is in the file but is not found. The search halves the announced range, so its first
    // probe is (0 + 49) / 2 = 24, far behind the two records present, and the failed read ends it.
    expectUnknown(byName("BBB", 0), "antex");
    EXPECT_TRUE(kel::test::historyContains("fread() failed: 24"));
    // The index leads straight to byte 12 + 24 = 36 without a search, so the record is read. It
    // claims no offset records, hence the 97 zeros per frequency.
    expectRecord(byIndex(1),
                 ExpectedAntenna{"antex", 1, "BBB             NONE", 0, 0, std::vector<double>(97),
                                 std::vector<double>(97)},
                 "record within the file");
    AntennaOverview overview;
    // The overview reads from the front, so it lists both names and ends when the third read
    // fails.
    ASSERT_TRUE(initAntennaOverview(&overview));
    int names = 0;
    while (nextAntennaInOverview(&overview)) ++names;
    EXPECT_EQ(names, 2);
    closeAntennaOverview(&overview);

    // antinfo: 40 records announced, one present.
    Bytes a = antinfoHeaderBytes(40);
    a.text(32 + 4, "AAA             NONE");
    // Writing the last byte of the 124-byte record makes it complete, so that only the records
    // behind it are missing.
    a.u8(32 + 123, 0);
    use(a);
    expectUnknown(byName("AAA", 0), "antinfo");
    // The first probe is (0 + 39) / 2 = 19, so AAA at index 0 is not reached by name; by index it
    // is.
    EXPECT_TRUE(kel::test::historyContains("fread() failed: 19"));
    EXPECT_EQ(byIndex(0).found, 1);
}

TEST_F(DamagedAntennaFileTest, UnterminatedNamesStayWithinTheirFields) {
    // antex names hold 21 bytes, antinfo names 32.
    Bytes x = antexHeaderBytes(1, 0);
    // 21 letters fill the name field to its last byte, and the number of offset records follows
    // with no zero between them.
    x.text(12, "ABCDEFGHIJKLMNOPQRSTU").u8(12 + 21, 0).u16(12 + 22, 0);
    use(x);
    AntennaRecord r = byIndex(0);
    EXPECT_EQ(r.found, 1);
    EXPECT_STREQ(r.name, "ABCDEFGHIJKLMNOPQRSTU");
    EXPECT_EQ(r.setupId, 0);
    // The name asked for has 20 characters and the stored one 21. They agree in the first 20,
    // which is not enough for a match.
    expectUnknown(byName("ABCDEFGHIJKLMNOPQRST", 0), "antex");

    Bytes a = antinfoHeaderBytes(1);
    // The north offset, 123, lies directly behind the 32 name bytes, so a name read or terminated
    // beyond its field would disturb it or pick it up.
    a.u8(32, 7).text(32 + 4, std::string(32, 'Q')).u16(32 + 36, 123).u8(32 + 123, 0);
    use(a);
    r = byIndex(0);
    EXPECT_EQ(r.found, 1);
    // The last of the 32 bytes gives way to the terminating zero. The overview below cuts the name
    // in the same way.
    EXPECT_EQ(std::string(r.name), std::string(31, 'Q'));
    EXPECT_EQ(r.setupId, 7);
    EXPECT_EQ(r.l1.north, 12.3);
    AntennaOverview overview;
    ASSERT_TRUE(initAntennaOverview(&overview));
    ASSERT_TRUE(nextAntennaInOverview(&overview));
    EXPECT_EQ(std::string(overview.currentName), std::string(31, 'Q'));
    closeAntennaOverview(&overview);
    expectUnknown(byName(std::string(20, 'Q').c_str(), 7), "antinfo");
}

TEST_F(DamagedAntennaFileTest, EmptyFilesFindNothing) {
    // A file with a header and no records is valid: it opens, and every lookup ends as unknown
    // because index 0 already equals the count.
    use(antexHeaderBytes(0, 0));
    expectUnknown(byName("AAA", 0), "antex");
    expectUnknown(byIndex(0), "antex");
    use(antinfoHeaderBytes(0));
    expectUnknown(byName("AAA", 0), "antinfo");
    AntennaOverview overview;
    ASSERT_TRUE(initAntennaOverview(&overview));
    EXPECT_FALSE(nextAntennaInOverview(&overview));
    closeAntennaOverview(&overview);
}

// ---------------------------------------------------------------------------
// The antennas of the navigation configuration

TEST_F(AntennaDbTest, DecodingDriverKeepsTheConfiguredAntennas) {
    SdkHal_installTraceCallbacks();
    // Overwritten before the init call so that nothing an earlier test stored there takes part.
    std::memset(nuNavData, 0xFF, sizeof nuNavData);
    kel::test::useAntennaFile(antinfo_);
    // The types are configured in their short form, so the full records expected below show that
    // the driver normalises the name and performs the lookup. Setup id 5 exists only in the
    // antinfo layout.
    std::snprintf(aoType[0], sizeof aoType[0], "%s", "QXA-2200");
    aoSetupID[0] = 5;
    std::snprintf(aoType[1], sizeof aoType[1], "%s", "ZKB-EDGE12");
    aoSetupID[1] = 0;
    PPEComputeState* state = nullptr;
    EXPECT_EQ(PPECompute_InitQBNBlockProcessing(1.5, -2e10, 2, &state), 0x000C1080u);
    ASSERT_NE(state, nullptr);
    // The records are compared before the state is freed, since they live inside the engine. A
    // mismatch leaves only expectRecord(), so the free below is still reached.
    expectRecord(PPECompute_getEngine(state)->navCfgArea1.antenna[0],
                 find("antinfo", "QXA-2200        NONE", 5), "Main");
    expectRecord(PPECompute_getEngine(state)->navCfgArea1.antenna[1], find("antinfo", "ZKB-EDGE12      NONE"),
                 "Aux1");
    PPECompute_FreeQBNBlockProcessing(&state);
}

}  // namespace
