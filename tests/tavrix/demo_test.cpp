// The offline demo end to end: scripts/demo.sh on this build, and tavrix runs
// on the demo station database (station CEDA, files of demo/data by file://
// URLs). The reference file is checked against the RINEX files it was made
// from by tests/tavrix/reference/demo_check.py, written from the published
// formats; the report texts are those of the finder's report lines.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/runtime/platform.h"
#include "tests/tavrix/tavrix_test_util.h"

namespace {

using kel::test::ConsoleEnv;
using kel::test::ProgramResult;
using kel::test::readFile;

const std::string kMo = "CEDA00USA_R_20182100000_23H_15S_MO.rnx.gz";
const std::string kMn = "CEDA00USA_R_20182100000_01D_MN.rnx.gz";
const std::string kGlo = "p1462100.18g";

// The demo job: CEDA, 2018-07-29 10:00:00 to 11:00:00 GPS time.
const std::vector<std::string> kJob = {
    "-c", "-1882182.8402,-4464343.6597,4136557.1040", "-S", "1216893600", "-E", "1216897200"};

const char* const kSettings =
    "Settings\n"
    "========\n"
    "- Position\n"
    "  * X =  -1882182.840m\n"
    "  * Y =  -4464343.660m\n"
    "  * Z =   4136557.104m\n"
    "- Search radius: 100km\n"
    "- Interval\n"
    "  * begin =  1216893600.000 (2018-07-29 10:00:00 GNSS)\n"
    "  * end   =  1216897200.000 (2018-07-29 11:00:00 GNSS)\n"
    "- Requested constellations:\n";

std::string dataUrl(const std::string& name) {
    return kel::test::fileUrl(kel::test::demoDataFolder()) + name;
}

// The report of the demo job with GLONASS and Galileo.
std::string demoReport(const std::string& settings = kSettings) {
    return settings +
           "  * GLONASS\n"
           "  * Galileo\n"
           "\n"
           "Result\n"
           "======\n"
           "- Using station: DEMO:CEDA (0.000km)\n"
           "- Found Navigation data for the following constellations:\n"
           "  * GLONASS\n"
           "  * Galileo\n"
           "- RINEX Files:\n"
           "  * " +
           dataUrl(kMo) + "\n  * " + dataUrl(kGlo) + "\n  * " + dataUrl(kMn) +
           "\n"
           "- Resulting QBN interval: 15.0 seconds\n";
}

// demo_check.py on a reference file of the demo window (09:55:00 to 11:05:00).
std::string checkReferenceFile(const std::string& qbn) {
    const std::string data = kel::test::demoDataFolder() + "/";
    return kel::test::commandOutput(kel::test::python() + " " + kel::test::sourceDir() +
                                    "/tests/tavrix/reference/demo_check.py " + qbn + " " + data + kMo + " " +
                                    data + kGlo + " " + data + kMn + " 1216893300 1216897500");
}

// The lines of the check that do not depend on regenerated copies.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

bool hasBlock(const std::string& blocksLine, int number) {
    std::string key = " ";
    key += std::to_string(number);
    key += ':';
    return blocksLine.find(key) != std::string::npos;
}

TEST(TavrixDemo, ScriptBuildsTheDatabaseAndRunsBothJobs) {
    kel::test::TempDir out;
    const ProgramResult r = kel::test::runDemoScript(out.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");

    EXPECT_EQ(readFile(out.file("ceda.qbn.log")), demoReport());
    EXPECT_EQ(readFile(out.file("stations.csv")),
              "Provider,Station Name,Latitude,Longitude,Altitude,Distance (km),Constellations,Receiver Type\n"
              "DEMO,CEDA,40.680721533,-112.860457615,1469.159,0.000,GLO+GAL,GNSS RECEIVER\n");
    EXPECT_EQ(readFile(out.file("stations.csv.log")), std::string(kSettings) +
                                                          "  * GLONASS\n  * Galileo\n\nResult\n======\n" +
                                                          "- Found 1 station:\n  * DEMO:CEDA (0.000km)\n");

    // One MeasEpoch per RINEX epoch of 09:55:00 to 11:04:45 with the
    // satellites of its epoch; a GLONav block for every record of the
    // GLONASS file and a GALNav block for every record of the mixed file.
    const std::vector<std::string> check = linesOf(checkReferenceFile(out.file("ceda.qbn")));
    ASSERT_EQ(check.size(), 6u);
    EXPECT_EQ(check[0], "epochs 243 243 0");
    EXPECT_EQ(check[1], "satellites E02 E07 E08 E30 R14 R19");
    EXPECT_EQ(check[2], "glonass 154 0");
    EXPECT_EQ(check[3], "galileo 35 0");
    EXPECT_FALSE(hasBlock(check[4], 5891)) << check[4];
    EXPECT_EQ(check[5], "crc 0");
}

// Serves the demo database and runs the demo job with more options.
class DemoRun : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(env.serveDemoDatabase()); }

    ProgramResult job(const std::string& output, const std::vector<std::string>& more,
                      const std::string& cwd = std::string()) {
        std::vector<std::string> args = {"-o", output};
        args.insert(args.end(), kJob.begin(), kJob.end());
        args.insert(args.end(), more.begin(), more.end());
        return env.run(args, cwd);
    }

    ConsoleEnv env;
};

TEST_F(DemoRun, ReferenceFileAsInputFile) {
    const std::string first = env.out("ceda.qbn");
    ProgramResult r = job(first, {"-s", "GLONASS,Galileo"});
    ASSERT_EQ(r.exitCode, 0) << r.err;

    // Position, interval and signals come from the file.
    const std::string second = env.out("again.qbn");
    r = env.run({"-o", second, "-f", first, "-s", "GLONASS,Galileo"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string fromFile =
        "Settings\n"
        "========\n"
        "- Position read from " +
        first +
        "\n"
        "  * X =  -1882182.840m\n"
        "  * Y =  -4464343.660m\n"
        "  * Z =   4136557.104m\n"
        "- Search radius: 100km\n"
        "- Interval read from " +
        first +
        "\n"
        "  * begin =  1216893300.000 (2018-07-29 09:55:00 GNSS)\n"
        "  * end   =  1216897485.000 (2018-07-29 11:04:45 GNSS)\n"
        "- Requested constellations:\n"
        "  * GLONASS\n"
        "  * Galileo\n"
        "\nResult\n======\n- Using station: DEMO:CEDA (0.000km)\n";
    const std::string report = readFile(second + ".log");
    EXPECT_EQ(report.substr(0, fromFile.size()), fromFile);
    EXPECT_NE(report.find("- Resulting QBN interval: 15.0 seconds\n"), std::string::npos);

    // Position and times given before the input file are kept.
    const std::string list = env.out("list.csv");
    r = env.run(
        {"-o", list, "-c", "1,2,3", "-S", "1216893600", "-E", "1216897200", "-f", first, "-m", "list"});
    EXPECT_EQ(r.exitCode, 1);
    const std::string kept =
        "Settings\n"
        "========\n"
        "- Position\n"
        "  * X =         1.000m\n"
        "  * Y =         2.000m\n"
        "  * Z =         3.000m\n"
        "- Search radius: 100km\n"
        "- Interval\n"
        "  * begin =  1216893600.000 (2018-07-29 10:00:00 GNSS)\n"
        "  * end   =  1216897200.000 (2018-07-29 11:00:00 GNSS)\n";
    EXPECT_EQ(readFile(list + ".log").substr(0, kept.size()), kept);
}

TEST_F(DemoRun, AllConstellationsTakeTheCombinedFile) {
    const std::string output = env.out("ceda.qbn");
    const ProgramResult r = job(output, {});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(output + ".log"), std::string(kSettings) +
                                             "  * GPS\n  * GLONASS\n  * Galileo\n  * BeiDou\n"
                                             "\nResult\n======\n"
                                             "- Using station: DEMO:CEDA (0.000km)\n"
                                             "- Since not for all constellations navigation data was found,\n"
                                             "  a combined worldwide navigation file was downloaded\n"
                                             "- RINEX Files:\n"
                                             "  * " +
                                             dataUrl(kMo) + "\n  * " + dataUrl(kMn) +
                                             "\n- Resulting QBN interval: 15.0 seconds\n");
    const std::vector<std::string> check = linesOf(checkReferenceFile(output));
    ASSERT_EQ(check.size(), 6u);
    EXPECT_EQ(check[0], "epochs 243 243 0");
    EXPECT_EQ(check[3], "galileo 35 0");
    EXPECT_FALSE(hasBlock(check[4], 4004)) << check[4];
}

TEST_F(DemoRun, KeepsTheUnpackedFilesBesideTheOutput) {
    // Grouped: verbose (the report on standard output) and keep.
    const ProgramResult r = job("ceda.qbn", {"-s", "GLONASS,Galileo", "-vk"}, env.work().path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string report = demoReport();
    ASSERT_GE(r.out.size(), report.size());
    EXPECT_EQ(r.out.substr(r.out.size() - report.size()), report);
    const std::string dir = env.work().path() + "/";
    const std::string data = kel::test::demoDataFolder() + "/";
    const std::string mo = "CEDA00USA_R_20182100000_23H_15S_MO.rnx";
    const std::string mn = "CEDA00USA_R_20182100000_01D_MN.rnx";
    EXPECT_EQ(kel::test::commandOutput("gzip -dc " + data + mo + ".gz | cmp - " + dir + mo + " && echo same"),
              "same\n");
    EXPECT_EQ(kel::test::commandOutput("gzip -dc " + data + mn + ".gz | cmp - " + dir + mn + " && echo same"),
              "same\n");
    EXPECT_EQ(readFile(dir + kGlo), readFile(data + kGlo));
    EXPECT_FALSE(Platform_exists(dir + mo + ".gz"));
    EXPECT_FALSE(Platform_exists(dir + mn + ".gz"));
    EXPECT_TRUE(Platform_exists(dir + "ceda.qbn"));
    EXPECT_TRUE(Platform_exists(dir + "ceda.qbn.log"));
}

// The percentages of the progress bar as printed ("| NN%").
std::vector<int> percentages(const std::string& out) {
    std::vector<int> values;
    for (std::size_t at = 0; (at = out.find("| ", at)) != std::string::npos; at += 2) {
        const std::size_t sign = out.find('%', at);
        if (sign == std::string::npos || sign > at + 5) continue;
        values.push_back(std::stoi(out.substr(at + 2, sign - at - 2)));
    }
    return values;
}

TEST_F(DemoRun, VerboseProgressBarThenReport) {
    const std::string output = env.out("ceda.qbn");
    const ProgramResult r = job(output, {"-s", "GLONASS,Galileo", "-v"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string blank = "\r" + std::string(80, ' ') + "\r";
    const std::size_t end = r.out.rfind(blank);
    ASSERT_NE(end, std::string::npos);
    // After the blanked line comes the report, as in the report file.
    EXPECT_EQ(r.out.substr(end + blank.size()), readFile(output + ".log"));
    EXPECT_EQ(r.out.substr(end + blank.size()), demoReport());
    const std::vector<int> values = percentages(r.out.substr(0, end));
    ASSERT_FALSE(values.empty());
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_EQ(values.front(), 0);
    // The finder ends at 95; the writing of the file fills the rest.
    const auto at95 = std::find(values.begin(), values.end(), 95);
    ASSERT_NE(at95, values.end());
    EXPECT_GT(values.back(), 95);
    // Each update redraws the whole line: a bar of 74 places.
    EXPECT_EQ(r.out.substr(0, 81), "\r|" + std::string(74, ' ') + "|  0%");
}

TEST_F(DemoRun, TemporaryFolderIsLeftEmpty) {
    kel::test::TempDir tmpdir;
    env.env().unset("TMP").set("TMPDIR", tmpdir.path());
    const ProgramResult r = job(env.out("ceda.qbn"), {"-s", "GLONASS,Galileo"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Platform_countDirectoryEntries(tmpdir.path(), 100), 2);  // "." and ".."
}

// A job on file URLs alone never loads the network library, whatever the
// program's link: the loader's log of the run names the C library, shared in
// every link, as needed by the program itself (the log was kept for it), the
// job wrote its file, and the log names no libcurl.
TEST_F(DemoRun, LocalJobLoadsNoNetworkLibrary) {
    kel::test::TempDir loader;
    env.env().set("LD_DEBUG", "files").set("LD_DEBUG_OUTPUT", loader.file("ld"));
    const std::string output = env.out("ceda.qbn");
    const ProgramResult r = job(output, {"-s", "GLONASS,Galileo"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_GT(readFile(output).size(), 0u);
    std::string log;  // one file per process: ld.PID
    if (DIR* d = opendir(loader.path().c_str())) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.') log += readFile(loader.file(e->d_name));
        closedir(d);
    }
    bool cLibraryOfTheProgram = false;
    std::size_t at = 0;
    for (std::size_t end; (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = log.substr(at, end - at);
        if (line.find("file=libc.so.6") != std::string::npos &&
            line.find("needed by " + kel::test::tavrixProgram()) != std::string::npos)
            cLibraryOfTheProgram = true;
    }
    EXPECT_TRUE(cLibraryOfTheProgram) << log;
    EXPECT_EQ(log.find("libcurl"), std::string::npos) << log;
}

}  // namespace
