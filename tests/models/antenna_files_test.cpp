// Antenna-file readers on files the tests write at offsets typed from the
// published layouts: the open failures and their texts, the header copies,
// record reads at their offsets, the 12-bit variation groups, read failures,
// the bounded error text and the close of either reader.
#include "engine/models/antenna_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/runtime/trace.h"
#include "tests/models/antenna_test_util.h"
#include "tests/support/test_env.h"

namespace {

using Bytes = kel::test::FileBytes;
using kel::test::antexHeaderBytes;
using kel::test::antinfoHeaderBytes;

int assertions() {
    int asserts = 0;
    SdkHal_getErrorCounts(nullptr, &asserts);
    return asserts;
}

// Every test writes its own bytes. The error hook is installed because some tests compare the
// number of assertions before and after a call, to tell bad file data from a wrong call.
class AntennaFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dbg_Init(nullptr, 1, 0, 256);
        SdkHal_installErrorHook();
    }

    // Writes the bytes and points the antenna-file variable at them.
    void use(const Bytes& bytes) {
        // The name is fixed and each call replaces the contents, so a test can also open the
        // latest bytes by this path.
        const std::string path = env_.dir().file("antennas.bin");
        ASSERT_TRUE(kel::test::writeFile(path, bytes.data));
        kel::test::useAntennaFile(path);
    }

    kel::test::ScopedUserEnv env_;
};

TEST_F(AntennaFileTest, OpenFailuresLeaveNoFileAndSayWhy) {
    const char kAntinfoOpen[] = "Failed to open antinfo antenna file for reading";
    const char kAntexOpen[] = "Failed to open the antex antenna file for reading";
    Bytes antinfoVersion2 = antinfoHeaderBytes(0);
    // The major version stands in byte 6 of an antinfo header and in byte 4 of an antex header;
    // the readers accept 3 and 1.
    antinfoVersion2.u8(6, 2);
    Bytes antexVersion2 = antexHeaderBytes(0, 0);
    antexVersion2.u8(4, 2);
    const Bytes empty;
    Bytes short31 = antinfoHeaderBytes(0);
    // One byte less than the 32-byte antinfo header, yet enough for the 12 bytes of an antex
    // header. The antex reader therefore gets as far as the magic number and complains about that
    // instead.
    short31.size(31);
    Bytes short11 = antexHeaderBytes(0, 0);
    // One byte less than the shorter of the two headers, so both readers fail in fread().
    short11.size(11);
    // Each file is given to both readers, with the text expected from each. A 12-byte antex file
    // is too short for the antinfo header, so that reader reports the read and not the magic
    // number.
    struct Case {
        const char* what;
        const Bytes* file;  // null: the variable names a missing file
        bool unset;
        const char* antinfoText;
        const char* antexText;
    } const cases[] = {
        {"variable unset", nullptr, true, kAntinfoOpen, kAntexOpen},
        {"missing file", nullptr, false, kAntinfoOpen, kAntexOpen},
        {"empty file", &empty, false, "fread() failed", "fread() failed"},
        {"antinfo version 2", &antinfoVersion2, false, "Unexpected format version: Got 2 expected 3",
         "Unexpected magic number: Got 0x155AA551 expected 0x5AA11AA5"},
        {"antex version 2", &antexVersion2, false, "fread() failed",
         "Unexpected format version: Got 2 expected 1"},
        {"31 bytes", &short31, false, "fread() failed",
         "Unexpected magic number: Got 0x155AA551 expected 0x5AA11AA5"},
        {"11 bytes", &short11, false, "fread() failed", "fread() failed"},
    };
    const int before = assertions();
    for (const Case& c : cases) {
        if (c.file != nullptr) {
            use(*c.file);
        } else {
            kel::test::useAntennaFile(c.unset ? "" : env_.dir().file("missing.bin"));
        }
        AntinfoFile antinfo;
        // The 0x5A fill stands for a struct that was never initialised. A failed open must still
        // leave a null file pointer, which close relies on, and a zero count.
        std::memset(&antinfo, 0x5A, sizeof antinfo);
        EXPECT_FALSE(antinfo_open(&antinfo)) << c.what;
        EXPECT_EQ(antinfo.file, nullptr) << c.what;
        EXPECT_STREQ(antinfo.errorText, c.antinfoText) << c.what;
        EXPECT_EQ(antinfo.header.antennaCount, 0) << c.what;
        AntexFile antex;
        std::memset(&antex, 0x5A, sizeof antex);
        EXPECT_FALSE(antex_open(&antex)) << c.what;
        EXPECT_EQ(antex.file, nullptr) << c.what;
        EXPECT_STREQ(antex.errorText, c.antexText) << c.what;
        EXPECT_EQ(antex.header.offsetCount, 0) << c.what;
    }
    // An antinfo file whose magic is the antex one.
    use(antexHeaderBytes(0, 0).size(40));
    AntinfoFile antinfo{};
    // The antex header was lengthened to 40 bytes so that the 32-byte read succeeds and the magic
    // number is compared at all.
    EXPECT_FALSE(antinfo_open(&antinfo));
    EXPECT_STREQ(antinfo.errorText, "Unexpected magic number: Got 0x5AA11AA5 expected 0x155AA551");
    // None of these failures is an assertion: a missing or unsuitable file is an ordinary result
    // of opening.
    EXPECT_EQ(assertions(), before);
}

TEST_F(AntennaFileTest, OpenCopiesTheHeader) {
    Bytes antinfo = antinfoHeaderBytes(0);
    // The identifier takes the 20 bytes from 10 to 29, and the count follows at 30, which ends the
    // header at 32.
    antinfo.u8(7, 9).u8(8, 4).u8(9, 2).text(10, "twenty-characters-id").u16(30, 0);
    use(antinfo);
    AntinfoFile a{};
    ASSERT_TRUE(antinfo_open(&a));
    EXPECT_NE(a.file, nullptr);
    EXPECT_EQ(a.header.magic, 0x155AA551u);
    EXPECT_EQ(a.header.formatMajor, 3);
    EXPECT_EQ(a.header.formatMinor, 9);
    EXPECT_EQ(a.header.ngs2binMajor, 4);
    EXPECT_EQ(a.header.ngs2binMinor, 2);
    // The identifier fills its field without a terminating zero, so the length has to be given.
    EXPECT_EQ(std::string(a.header.ngsId, 20), "twenty-characters-id");
    EXPECT_EQ(a.header.antennaCount, 0);
    antinfo_close(&a);
    EXPECT_EQ(a.file, nullptr);

    // The two bytes of each count differ, so swapped bytes would show: 0x0102 would turn into
    // 0x0201. The file holds no records at all, and the open still succeeds, because it does not
    // compare the counts with the file size.
    Bytes antex = antexHeaderBytes(0x0102, 0x0304);
    antex.u8(5, 7).u8(6, 2).u8(7, 5);
    use(antex);
    AntexFile x{};
    ASSERT_TRUE(antex_open(&x));
    EXPECT_EQ(x.header.formatMajor, 1);
    EXPECT_EQ(x.header.formatMinor, 7);
    EXPECT_EQ(x.header.ngs2binMajor, 2);
    EXPECT_EQ(x.header.ngs2binMinor, 5);
    EXPECT_EQ(x.header.antennaCount, 0x0102);
    EXPECT_EQ(x.header.offsetCount, 0x0304);
    antinfo_close(&x);

    // The same file opened by its path, whatever the variable names.
    kel::test::useAntennaFile("");
    AntexFile byPath{};
    ASSERT_TRUE(antex_openFile(&byPath, env_.dir().file("antennas.bin").c_str()));
    EXPECT_EQ(byPath.header.offsetCount, 0x0304);
    antinfo_close(&byPath);
    // The path names the 12-byte antex file, which is too short for an antinfo header. The same
    // struct is then used again after the failure, and a null path gives the ordinary open error.
    AntinfoFile wrongLayout{};
    EXPECT_FALSE(antinfo_openFile(&wrongLayout, env_.dir().file("antennas.bin").c_str()));
    EXPECT_STREQ(wrongLayout.errorText, "fread() failed");
    EXPECT_FALSE(antinfo_openFile(&wrongLayout, nullptr));
    EXPECT_STREQ(wrongLayout.errorText, "Failed to open antinfo antenna file for reading");
}

TEST_F(AntennaFileTest, AntinfoRecordsAreReadAtTheirOffsets) {
    // Three records of 124 bytes from byte 32: setup id, antenna number, name,
    // then 22 int16 per frequency from bytes 36 and 80.
    Bytes b = antinfoHeaderBytes(3);
    for (unsigned i = 0; i < 3; ++i) {
        const std::size_t r = 32 + 124 * i;
        // Byte 1 belongs to no field; its 0xEE would show up if a neighbouring field were read too
        // wide. The antenna number is signed: for record 2, 0xFFFF - 2 = 0xFFFD reads as -3.
        b.u8(r, 10 + i).u8(r + 1, 0xEE).u16(r + 2, 0xFFFF - i).text(r + 4, "REC" + std::to_string(i));
        for (unsigned v = 0; v < 22; ++v) {
            // Each value tells its record and its place, so a read shifted by one field or one
            // record cannot match.
            b.u16(r + 36 + 2 * v, 100 * i + v);
            // The second frequency starts where the first ends, 36 + 2 x 22 = 80, and ends with
            // the record at 124. For record 2 the first value is 65536 - 201 = 65335, which reads
            // as -201.
            b.u16(r + 80 + 2 * v, 0x10000 - (100 * i + v + 1));  // negative values
        }
    }
    use(b);
    AntinfoFile a{};
    ASSERT_TRUE(antinfo_open(&a));
    AntinfoRecord record;
    // The last record is read first and the middle one after it, so each read must find its own
    // position and not follow on from the one before.
    ASSERT_TRUE(antinfo_get_antenna(&a, 2, &record));
    EXPECT_EQ(record.header.setupId, 12);
    EXPECT_EQ(record.header.antennaNumber, -3);
    EXPECT_STREQ(record.header.name, "REC2");
    for (int v = 0; v < 22; ++v) {
        EXPECT_EQ(record.l1[v], 200 + v) << v;
        EXPECT_EQ(record.l2[v], -(200 + v + 1)) << v;
    }
    AntinfoRecordHeader header;
    ASSERT_TRUE(antinfo_get_antenna_header(&a, 1, &header));
    EXPECT_EQ(header.setupId, 11);
    EXPECT_EQ(header.antennaNumber, -2);
    EXPECT_STREQ(header.name, "REC1");
    antinfo_close(&a);
}

TEST_F(AntennaFileTest, AntexOffsetRecordsFollowTheAntennaRecordsAndUnpackTwelveBitGroups) {
    // 100 antenna records of 24 bytes from byte 12: offset record 0 lies at
    // 12 + 24 x 100 = 2,412, record 1 at 2,444.
    Bytes b = antexHeaderBytes(100, 2);
    // The first offset index, 0x0201 = 513, lies beyond the 2 offset records announced. Reading an
    // antenna record returns it as stored, without checking it.
    for (unsigned i = 0; i < 100; ++i)
        b.text(12 + 24 * i, "ANT" + std::to_string(i)).u8(12 + 24 * i + 21, 2).u16(12 + 24 * i + 22, 0x0201);
    b.u8(2412, 3).u8(2413, 0xFB).u8(2414, 0x07).u16(2415, 0xFED4);  // code 3, north -5, east 7, up -300
    // Three bytes hold two signed 12-bit values. The low half of the middle byte tops the first
    // value, its high half ends the second: 0x34, 0x12, 0x56 give 0x234 = 564 and 0x561 = 1377. In
    // the second group 0x807 = 2055 becomes 2055 - 4096 = -2041.
    const unsigned groups[3][3] = {{0x34, 0x12, 0x56}, {0xFF, 0x7F, 0x80}, {0x00, 0x08, 0x80}};
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j) b.u8(2412 + 5 + 3 * k + j, groups[k][j]);
    // Uses the limits of the signed fields: 0x7F is 127, 0x80 is -128 and 0x7FFF is 32767. The
    // size call completes the 32-byte record.
    b.u8(2444, 0).u8(2445, 0x7F).u8(2446, 0x80).u16(2447, 0x7FFF).size(2444 + 32);
    use(b);

    AntexFile x{};
    ASSERT_TRUE(antex_open(&x));
    AntexAntennaRecord antenna;
    ASSERT_TRUE(antex_get_antenna(&x, 99, &antenna));
    EXPECT_STREQ(antenna.name, "ANT99");
    EXPECT_EQ(antenna.offsetRecords, 2);
    EXPECT_EQ(antenna.firstOffset, 0x0201);

    AntexOffsets offsets;
    ASSERT_TRUE(antex_get_offsets(&x, 0, &offsets));
    EXPECT_EQ(offsets.frequencyCode, 3);
    EXPECT_EQ(offsets.north, -5);
    EXPECT_EQ(offsets.east, 7);
    EXPECT_EQ(offsets.up, -300);
    // The 18 values come from 9 groups, 27 bytes after the first 5. The twelve not listed here are
    // zero.
    const int expected[18] = {564, 1377, -1, -2041, -2048, -2048};  // 56.4 mm, 137.7 mm, ...
    for (int n = 0; n < 18; ++n) EXPECT_EQ(offsets.variations[n], expected[n]) << n;

    ASSERT_TRUE(antex_get_offsets(&x, 1, &offsets));
    EXPECT_EQ(offsets.frequencyCode, 0);
    EXPECT_EQ(offsets.north, 127);
    EXPECT_EQ(offsets.east, -128);
    EXPECT_EQ(offsets.up, 32767);
    antinfo_close(&x);
}

TEST_F(AntennaFileTest, FailedReadsSayWhy) {
    // The header counts three records; the file holds one and a half.
    Bytes b = antinfoHeaderBytes(3);
    // Record 1 starts at 156 and has 60 of its 124 bytes, enough for its 36-byte header but not
    // for the whole. Record 2 would start at 280, behind the end of the file.
    b.text(32 + 4, "ONLY").size(32 + 124 + 60);
    use(b);
    AntinfoFile a{};
    ASSERT_TRUE(antinfo_open(&a));
    const int before = assertions();
    AntinfoRecord record;
    EXPECT_TRUE(antinfo_get_antenna(&a, 0, &record));
    EXPECT_FALSE(antinfo_get_antenna(&a, 1, &record));
    EXPECT_STREQ(a.errorText, "fread() failed: 1");
    AntinfoRecordHeader header;
    EXPECT_TRUE(antinfo_get_antenna_header(&a, 1, &header));  // the first 36 bytes are there
    EXPECT_FALSE(antinfo_get_antenna_header(&a, 2, &header));
    EXPECT_STREQ(a.errorText, "fread() failed: 2");
    EXPECT_NE(a.file, nullptr);  // a failed read leaves the file open
    EXPECT_EQ(assertions(), before);

    // An index beyond the count is a wrong call: assertion, and no read.
    EXPECT_FALSE(antinfo_get_antenna(&a, 3, &record));
    EXPECT_EQ(assertions(), before + 1);
    EXPECT_STREQ(a.errorText, "Buffer overflow: 3 3");
    antinfo_close(&a);

    AntexFile closed{};
    // The counts are set by hand so that index 0 passes the range check and the null file is what
    // stops the call.
    closed.header.antennaCount = 1;
    closed.header.offsetCount = 1;
    AntexAntennaRecord antenna;
    EXPECT_FALSE(antex_get_antenna(&closed, 0, &antenna));
    EXPECT_STREQ(closed.errorText, "unexpected NULL pointer");
    AntexOffsets offsets;
    // The index equals the count and the file is null as well; the text shows that the range check
    // comes first.
    EXPECT_FALSE(antex_get_offsets(&closed, 1, &offsets));
    EXPECT_STREQ(closed.errorText, "Buffer overflow: 1 1");
    // Two assertions in all, one for each index at the count. The call that met the null file adds
    // none.
    EXPECT_EQ(assertions(), before + 2);
}

TEST_F(AntennaFileTest, ErrorTextIsCutAt79Characters) {
    AntinfoFile a{};
    // The full text would be 100 + 2 = 102 characters, so the cut falls inside the first argument
    // and "-7" is lost.
    antinfo_error(&a, "%s-%d", std::string(100, 'x').c_str(), 7);
    EXPECT_EQ(std::string(a.errorText), std::string(79, 'x'));
    AntexFile x{};
    antex_error(&x, "fseek() failed: 0x%X", 0x2412u);
    EXPECT_STREQ(x.errorText, "fseek() failed: 0x2412");
}

TEST_F(AntennaFileTest, CloseClosesTheFileOfEitherReader) {
    AntexFile antex{};
    // The reader is filled by hand with any open stream, as close needs only the file pointer and
    // no valid header.
    antex.file = std::tmpfile();
    ASSERT_NE(antex.file, nullptr);
    antinfo_close(&antex);
    EXPECT_EQ(antex.file, nullptr);
    antinfo_close(&antex);  // nothing open: nothing to do
    AntinfoFile antinfo{};
    antinfo.file = std::tmpfile();
    antinfo_close(&antinfo);
    EXPECT_EQ(antinfo.file, nullptr);
}

}  // namespace
