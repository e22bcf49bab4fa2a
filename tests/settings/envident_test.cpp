// Receiver identity and product description: the identity table and its
// lookups, the firmware-component names, the product-description document
// (byte for byte, well-formed for xmllint, cut at section boundaries), the
// antenna-file line through fake antenna services and from files written
// from the invented-antenna ANTEX file, and the XML escaper.
#include "engine/settings/envident.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/settings/antenna_services.h"
#include "tests/models/antenna_test_util.h"
#include "tests/settings/settings_test_util.h"
#include "tests/settings/text_capture.h"
#include "tests/support/test_env.h"
#include "tests/support/trace_history.h"

namespace {

// The document with the default identity table and no antenna file, section by section.
const std::vector<std::string> kDefaultSections = {
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n",
    "<rxproduct xmlns=\"http://navkit.example/ns/ProductDescription/2.9\">\r\n\r\n",
    "    <hwplatform product=\"PP-Quillet\"\r\n                name=\"PC\" serialnr=\"\"\r\n"
    "                rxfullid=\"No Rx Full ID\">\r\n",
    "        <mainboard type=\"No mainboard\"/>\r\n",
    "    </hwplatform>\r\n\r\n",
    "    <firmware version=\"4.6.2\" date=\"200306\" rev=\"r78193\">\r\n",
    "        <gnssfw version=\"6.6.2-r78193\" date=\"200306\" type=\"std\">\r\n",
    "        </gnssfw>\r\n",
    "    </firmware>\r\n",
    "    <files>\r\n",
    "    </files>\r\n",
    "</rxproduct>\r\n",
};

// Builds the expected document from its sections, so a test can leave out or insert one without
// repeating the rest.
std::string joined(const std::vector<std::string>& parts) {
    std::string all;
    for (const std::string& p : parts) all += p;
    return all;
}

// The returned count leaves out the terminator, which strlen confirms. With size 0 nothing is
// written, so the buffer holds only '#' without a terminator and strlen must not run on it.
std::string document(std::size_t size, int* error) {
    std::vector<char> text(size + 1, '#');
    const int n = envident_getRxXml(text.data(), size, error);
    if (size > 0) {
        EXPECT_EQ(std::strlen(text.data()), static_cast<std::size_t>(n));
    }
    return std::string(text.data(), static_cast<std::size_t>(n));
}

// True when xmllint finds the text well-formed.
bool wellFormed(const std::string& xml) {
    kel::test::TempDir dir;
    const std::string path = dir.file("doc.xml");
    EXPECT_TRUE(kel::test::writeFile(path, xml));
    const std::string command = "xmllint --noout " + path + " 2>&1";
    // The result is also false when the command cannot be run, so a missing xmllint makes the
    // tests fail instead of pass.
    return std::system(command.c_str()) == 0;
}

TEST(Envident, TableRowsInOrderWithTheirDefaults) {
    struct Row {
        const char* name;
        const char* value;
    };
    const Row rows[] = {
        {"BOOTLOADER", ""},
        {"BOOTLOADER_DATE", ""},
        {"KERNEL", ""},
        {"KERNEL_DATE", ""},
        {"ROOTFS", ""},
        {"ROOTFS_DATE", ""},
        {"DEVICETREE", ""},
        {"FAILSAFE", ""},
        {"FAILSAFE_DATE", ""},
        {"SERIALNR", ""},
        {"HWPLATFORM_NAME", "PC"},
        {"HWPLATFORM_RXFULLID", "No Rx Full ID"},
        {"HWPLATFORM_ID", ""},
        {"MAINBOARD_TYPE", "No mainboard"},
        {"MAINBOARD_PCB", ""},
        {"PRODUCT", "PP-Quillet"},
        {"BIO_FULLID", ""},
        {"BIO_SERIALNR", ""},
        {"BIO_TYPE", ""},
        {"BIO_PCB", ""},
        {"BIO_BOM", ""},
        {"HOUSING", "No housing"},
        {"WADIFF", "NA"},
        {"DEVICE_NAME", ""},
    };
    // Must stop the test on a mismatch, because the loop below indexes both tables up to
    // ENVIDENT_ROWS.
    ASSERT_EQ(sizeof rows / sizeof rows[0], static_cast<std::size_t>(ENVIDENT_ROWS));
    for (int i = 0; i < ENVIDENT_ROWS; ++i) {
        EXPECT_STREQ(envidentTable[i].name, rows[i].name);
        EXPECT_EQ(envident_find(rows[i].name), &envidentTable[i]);
        EXPECT_STREQ(envident_get(rows[i].name), rows[i].value);
        // No row has a current value here, so the texts read above are the defaults.
        EXPECT_EQ(envidentTable[i].currentValue, nullptr);
    }
    // Names are compared with their case. For an unknown name envident_find gives null, while
    // envident_get gives an empty text that callers can print directly.
    EXPECT_EQ(envident_find("serialnr"), nullptr);
    EXPECT_STREQ(envident_get("serialnr"), "");
    EXPECT_STREQ(envident_get("product"), "");
    EXPECT_STREQ(envident_get("NOT_A_ROW"), "");
}

TEST(Envident, FirmwareComponentNames) {
    // The position in this list is the kind number. Kind 8 and the negative kind below both give
    // "unknown".
    const char* const names[] = {"firmware", "date",     "bootloader",    "os",     "mainboardfw",
                                 "gnssfw",   "failsafe", "Gnss_receiver", "unknown"};
    for (int kind = 0; kind <= 8; ++kind) EXPECT_STREQ(fwComponentName(kind), names[kind]) << kind;
    EXPECT_STREQ(fwComponentName(-1), "unknown");
}

TEST(Envident, DefaultDocumentIsByteExactAndWellFormed) {
    kel::test::initEngineTrace();
    // Starts at a value other than 0, so the 0 checked below must have been written by the call.
    int error = 5;
    const std::string text = document(2048, &error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(text, joined(kDefaultSections));
    EXPECT_TRUE(wellFormed(text));
    EXPECT_FALSE(wellFormed("<rxproduct>"));  // the checker does refuse a broken document
    // A missing antenna file is no error for the document: the error stays 0, the files section
    // stays empty and only this warning is traced.
    EXPECT_TRUE(
        kel::test::historyContains("Warning: no antinfo, Failed to open antinfo antenna file for reading"));
}

// The document is built from whole sections, and a section goes in only if it and the terminating
// zero fit. What was written before stays a terminated text, and error becomes -1. The loop tries
// both sides of the limit for each section.
TEST(Envident, DocumentIsCutBeforeTheSectionThatDoesNotFit) {
    int error = 0;
    // With size 0 the buffer is not touched, so even a null pointer is accepted.
    EXPECT_EQ(envident_getRxXml(nullptr, 0, &error), 0);
    EXPECT_EQ(error, -1);
    char unused[1] = {'#'};
    EXPECT_EQ(envident_getRxXml(unused, 0, &error), 0);
    EXPECT_EQ(unused[0], '#');
    EXPECT_EQ(error, -1);

    // The first section has 46 characters and the second would bring the text to 117, so 100 bytes
    // hold only the first.
    EXPECT_EQ(document(100, &error), kDefaultSections[0]);
    EXPECT_EQ(error, -1);

    std::size_t before = 0;  // length of the sections before section k
    for (std::size_t k = 0; k < kDefaultSections.size(); ++k) {
        const std::size_t after = before + kDefaultSections[k].size();
        const std::string holding = joined({kDefaultSections.begin(), kDefaultSections.begin() + k + 1});
        const std::string cut = joined({kDefaultSections.begin(), kDefaultSections.begin() + k});
        // Room for section k and the terminating zero: section k is in.
        EXPECT_EQ(document(after + 1, &error), holding) << k;
        // Only with the last section in place is the document whole and the error 0.
        EXPECT_EQ(error, k + 1 == kDefaultSections.size() ? 0 : -1) << k;
        // One byte less: section k reaches the remaining size and is left out.
        EXPECT_EQ(document(after, &error), cut) << k;
        EXPECT_EQ(error, -1) << k;
        before = after;
    }
}

// ---------------------------------------------------------------------------
// Antenna-file line through fakes

struct FakeFiles {
    // What the fake open functions report and how often close was called. A fresh object has both
    // files failing to open and headers of zeros.
    bool antexOpens = false;
    AntexHeader antex{};
    bool antinfoOpens = false;
    AntinfoHeader antinfo{};
    int closes = 0;
};
// Global because the service functions receive only the reader and have no other way to reach the
// test's settings.
FakeFiles g_fake;

bool fakeAntexOpen(AntexFile* r) {
    r->file = nullptr;
    // The header is handed over even when the open is reported as failed, so the caller has to go
    // by the returned value.
    r->header = g_fake.antex;
    std::snprintf(r->errorText, sizeof r->errorText, "antex fake");
    return g_fake.antexOpens;
}
bool fakeAntinfoOpen(AntinfoFile* r) {
    r->file = nullptr;
    r->header = g_fake.antinfo;
    // This text has to turn up in the trace warning when the open fails.
    std::snprintf(r->errorText, sizeof r->errorText, "antinfo fake error");
    return g_fake.antinfoOpens;
}
// Both kinds of reader are closed through this one function, so one document counts two closes.
void fakeClose(AntennaFileReader*) { ++g_fake.closes; }

class EnvidentAntennaTest : public ::testing::Test {
protected:
    void SetUp() override {
        kel::test::initEngineTrace();
        g_fake = FakeFiles{};
        antennaServices.antex_open = fakeAntexOpen;
        antennaServices.antinfo_open = fakeAntinfoOpen;
        antennaServices.antinfo_close = fakeClose;
    }
    // The service table is shared by the whole program, so fakes left in place would reach later
    // tests.
    void TearDown() override { AntennaServices_restoreDefaults(); }

    // The document with line in place of the (empty) antenna-file line.
    static std::string expectedWith(const std::string& line) {
        std::vector<std::string> sections = kDefaultSections;
        // Position 10 is the closing tag of the files section, so the line lands between the
        // opening and the closing tag.
        sections.insert(sections.begin() + 10, line);
        return joined(sections);
    }
};

TEST_F(EnvidentAntennaTest, AntexHeaderGivesTheAntexLine) {
    g_fake.antexOpens = true;
    // The numbers differ so that each place in the line can be told apart: 1 and 2 form the
    // format, 3 and 4 the converter version, 250 the count. The last one, 500, does not appear.
    g_fake.antex = AntexHeader{0x5AA11AA5, 1, 2, 3, 4, 250, 500};
    int error = 1;
    const std::string text = document(2048, &error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(text,
              expectedWith("        <antinfo format=\"antex 1.2\" ngs2bin=\"3.4\" antcount=\"250\"/>\r\n"));
    EXPECT_TRUE(wellFormed(text));
    EXPECT_EQ(g_fake.closes, 2);  // both readers are closed
}

TEST_F(EnvidentAntennaTest, AntinfoHeaderGivesTheAntinfoLineWhenAntexTellsNothing) {
    g_fake.antexOpens = true;  // an antex header of zeros tells nothing
    g_fake.antinfoOpens = true;
    g_fake.antinfo.formatMajor = 3;
    g_fake.antinfo.formatMinor = 1;
    g_fake.antinfo.ngs2binMajor = 2;
    g_fake.antinfo.ngs2binMinor = 5;
    // Copies 20 characters without a terminator. The line shows the first 17, so XYZ is gone, and
    // the antenna count set below is not part of an antinfo line.
    std::memcpy(g_fake.antinfo.ngsId, "igs20_2290.atx___XYZ", 20);
    g_fake.antinfo.antennaCount = 7;
    int error = 1;
    const std::string text = document(2048, &error);
    EXPECT_EQ(
        text,
        expectedWith(
            "        <antinfo format=\"antinfo 3.1\" ngs2bin=\"2.5\" ngsid=\"igs20_2290.atx___\"/>\r\n"));
    EXPECT_TRUE(wellFormed(text));
    EXPECT_EQ(g_fake.closes, 2);
}

TEST_F(EnvidentAntennaTest, NoLineWithoutAFileThatTellsSomething) {
    g_fake.antinfoOpens = true;  // opens, but converter version and count are 0
    g_fake.antinfo.formatMajor = 3;
    int error = 1;
    EXPECT_EQ(document(2048, &error), joined(kDefaultSections));
    // The file did open, so there is no line but also no warning. This check has to come before
    // the failing open below, whose warning would otherwise already be in the history.
    EXPECT_FALSE(kel::test::historyContains("Warning: no antinfo"));
    g_fake.antinfoOpens = false;
    EXPECT_EQ(document(2048, &error), joined(kDefaultSections));
    EXPECT_TRUE(kel::test::historyContains("Warning: no antinfo, antinfo fake error"));
}

// ---------------------------------------------------------------------------
// Antenna-file line from files written from the invented-antenna ANTEX file

class EnvidentAntennaFileTest : public EnvidentAntennaTest {
protected:
    void SetUp() override {
        EnvidentAntennaTest::SetUp();
        // The base class sets up the trace and installs the fakes; taking them out again lets
        // these tests read real files, while its TearDown still applies.
        AntennaServices_restoreDefaults();
    }
    kel::test::ScopedUserEnv env_;
};

TEST_F(EnvidentAntennaFileTest, AntexCountOrAntinfoIdentificationOfTheFile) {
    // The converter writes version 1.0 and the ANTEX file's name as identification.
    const std::string atx = env_.dir().file("invented_antennas_2024.atx");
    // The copy gets a name of its own because the converter stores that name as identification. It
    // is longer than 17 characters, so the document shows only invented_antennas.
    ASSERT_TRUE(kel::test::writeFile(atx, kel::test::readFile(kel::test::antennaFixture())));
    const std::string antinfo = env_.dir().file("antennas.antinfo");
    const std::string antex = env_.dir().file("antennas.antex");
    ASSERT_TRUE(kel::test::convertAntex(atx, antinfo, antex));
    bool ok = false;
    // Counts just the antennas with the antex layout, taken from the source file independently of
    // the converter, to back the antcount of 8 expected below.
    int antexCount = 0;
    for (const kel::test::ExpectedAntenna& e : kel::test::referenceAntennas(atx, &ok))
        antexCount += e.layout == "antex";
    ASSERT_TRUE(ok);
    ASSERT_EQ(antexCount, 8);

    int error = 1;
    kel::test::useAntennaFile(antex);
    std::string text = document(2048, &error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(text,
              expectedWith("        <antinfo format=\"antex 1.0\" ngs2bin=\"1.0\" antcount=\"8\"/>\r\n"));
    EXPECT_TRUE(wellFormed(text));

    // Switches to the other file within the same test; the next document must follow the change
    // and not keep the earlier antex line.
    kel::test::useAntennaFile(antinfo);
    text = document(2048, &error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(text, expectedWith("        <antinfo format=\"antinfo 3.0\" ngs2bin=\"1.0\" "
                                 "ngsid=\"invented_antennas\"/>\r\n"));
    EXPECT_TRUE(wellFormed(text));
    EXPECT_FALSE(kel::test::historyContains("Warning: no antinfo"));
}

// ---------------------------------------------------------------------------
// XML escaping

TEST(Fxmlprintf, EscapesByCharacterAndFlags) {
    // The flags replace a quote by the other kind instead of escaping it: doubleQuoteFlag turns "
    // into ' and singleQuoteFlag turns ' into ". The characters &, < and > are escaped whatever
    // the flags say.
    struct Case {
        int doubleQuoteFlag;
        int singleQuoteFlag;
        const char* text;
    };
    const char* input = "a\"b'c&d<e>f g";
    const Case cases[] = {
        {0, 0, "a&quot;b&apos;c&amp;d&lt;e&gt;f g"},
        {1, 0, "a'b&apos;c&amp;d&lt;e&gt;f g"},
        {0, 1, "a&quot;b\"c&amp;d&lt;e&gt;f g"},
        {1, 1, "a'b\"c&amp;d&lt;e&gt;f g"},
    };
    for (const Case& c : cases) {
        kel::test::MemStream out;
        // The result counts the characters written, not those read: the 13 of the input become 33
        // when both flags are 0.
        EXPECT_EQ(fxmlprintf(out.get(), input, c.doubleQuoteFlag, c.singleQuoteFlag),
                  static_cast<int>(std::strlen(c.text)));
        EXPECT_EQ(out.text(), c.text);
    }
    kel::test::MemStream empty;
    EXPECT_EQ(fxmlprintf(empty.get(), "", 0, 0), 0);
    EXPECT_EQ(empty.text(), "");
}

TEST(Fxmlprintf, NullStreamOrTextAssertsAndWritesNothing) {
    kel::test::initEngineTrace();
    // Each of the two null calls below must add exactly one assertion to this running total and
    // return 0.
    const int asserts = kel::test::assertionCount();
    EXPECT_EQ(fxmlprintf(nullptr, "abc", 0, 0), 0);
    kel::test::MemStream out;
    EXPECT_EQ(fxmlprintf(out.get(), nullptr, 0, 0), 0);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(kel::test::assertionCount(), asserts + 2);
    EXPECT_TRUE(kel::test::historyContains("Stream is NULL!"));
    EXPECT_TRUE(kel::test::historyContains("input string is NULL!"));
}

}  // namespace
