// Retries of a job in process and the conversion step: a station whose
// download fails gives way to the next one within the call and may be chosen
// again by the next call; a chain of failing stations ends with one error
// section; the measurement interval of a one-second station.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/rinex/kelrnxdec.h"
#include "engine/sdk/kelqbnstream.h"
#include "tests/tavrix/finder_fixture.h"
#include "tests/tavrix/program_run.h"
#include "tests/tavrix/server_process.h"

namespace {

using kel::test::readFile;
using kel::test::TempDir;
using kel::test::writeFile;

constexpr double kBegin = 1216893600.0;  // 2018-07-29 10:00:00 GPS time
constexpr double kEnd = 1216897200.0;
const char* const kGlo = "p1462100.18g";

std::string moName(const std::string& station) { return station + "00USA_R_20182100000_23H_15S_MO.rnx.gz"; }
std::string mnName(const std::string& station) { return station + "00USA_R_20182100000_01D_MN.rnx.gz"; }

// Stations of provider NET along X from CEDA's position, 1 km apart, with the
// demo templates (observations, GLONASS file, mixed navigation file).
std::string stationsSql(const std::string& base, const std::vector<std::string>& names) {
    std::string sql =
        "PRAGMA user_version = 3;\n"
        "INSERT INTO Versions VALUES (1);\n"
        "INSERT INTO Servers (id, name) VALUES (1, 'NET');\n"
        "INSERT INTO ReceiverTypes VALUES (1, 'RX');\n";
    for (std::size_t k = 0; k < names.size(); ++k) {
        sql +=
            "INSERT INTO Stations (name, x, y, z, server, receiverType, interval, country, r3DataSource, "
            "constellation) VALUES ('" +
            names[k] + "', " + std::to_string(-1882182.8402 + 1000.0 * double(k)) +
            ", -4464343.6597, 4136557.1040, 1, 1, 15, 'USA', 'R', 6);\n";
    }
    sql +=
        "INSERT INTO Urls (server, baseURL, format, compression, dataType, priority) VALUES "
        "(1, '" +
        base + "', '<SSSS>00<CCC>_<S>_<yyyy><ddd>0000_23H_<FFF>_MO.rnx.gz', 5, 0, 1), (1, '" + base +
        "', 'p146<ddd>0.<yy><t>', 0, 1, 2), (1, '" + base +
        "', '<SSSS>00<CCC>_<S>_<yyyy><ddd>0000_01D_MN.rnx.gz', 5, 1, 3);\n";
    return sql;
}

class Retry : public kel::test::FinderTest {
protected:
    void prepareJob() {
        finder_->setPositionXyz(Xyz(-1882182.8402, -4464343.6597, 4136557.1040));
        finder_->setStartTime(kBegin);
        finder_->setEndTime(kEnd);
        finder_->setConstellations(6);
    }
    bool copyDemoFile(const std::string& name, const std::string& to) {
        return writeFile(to, readFile(kel::test::demoDataFolder() + "/" + name));
    }
};

TEST_F(Retry, FailedDownloadGivesWayWithinTheCallOnly) {
    TempDir root;
    for (const std::string station : {"CEDA", "CEDB"}) {
        ASSERT_TRUE(copyDemoFile(moName("CEDA"), root.file(moName(station))));
        ASSERT_TRUE(copyDemoFile(mnName("CEDA"), root.file(mnName(station))));
    }
    ASSERT_TRUE(copyDemoFile(kGlo, root.file(kGlo)));
    kel::test::ServerProcess server("tests/tavrix/servers/http_server.py", {root.path()}, true);
    ASSERT_TRUE(server.running());
    installDatabase(
        stationsSql("http://127.0.0.1:" + std::to_string(server.port()) + "/files/", {"CEDA", "CEDB"}));
    prepareJob();

    server.cutOff(moName("CEDA"));
    kel_handle_t stream{};
    Kel::TavrixProcessResult result;
    ASSERT_NO_THROW(finder_->process(&stream, &result, true));
    EXPECT_EQ(result.station.name, "CEDB");
    EXPECT_NE(finder_->getReport().find("- Using station: NET:CEDB (1.000km)\n"), std::string::npos);
    EXPECT_EQ(KELQBNStream_close(stream), 0x00030280u);
    // CEDA's file was asked for once: the retry ranked it no more.
    const std::vector<std::string> first = server.requests();
    EXPECT_EQ(std::count(first.begin(), first.end(), "GET /files/" + moName("CEDA")), 1);

    // The next call starts with an empty failed list.
    server.cutOff("");
    ASSERT_NO_THROW(finder_->process(&stream, &result, true));
    EXPECT_EQ(result.station.name, "CEDA");
    EXPECT_EQ(KELQBNStream_close(stream), 0x00030280u);
}

TEST_F(Retry, ChainOfFailuresEndsWithOneErrorSection) {
    TempDir root;
    // Observations of 2010 under this day's names: every station's data miss the interval.
    for (const std::string station : {"XONE", "XTWO", "XTRE"})
        ASSERT_EQ(std::system(("gzip -c " + kel::test::sharedData("rinex/demo3.10o") + " > " +
                               root.file(moName(station)))
                                  .c_str()),
                  0);
    ASSERT_TRUE(copyDemoFile(kGlo, root.file(kGlo)));
    installDatabase(stationsSql(kel::test::fileUrl(root.path()), {"XONE", "XTWO", "XTRE"}));
    prepareJob();
    kel_handle_t stream{};
    try {
        finder_->process(&stream, nullptr, true);
        ADD_FAILURE() << "no error";
    } catch (const Kel::Error::ErrorCode& e) {
        EXPECT_EQ(e.getCode(), Kel::tavrixErrorWord(Kel::Error::kCodeTavrixNoRinexFiles));
    }
    const std::string report = finder_->getReport();
    const std::string section = "\n- An error occurred:\n";
    EXPECT_EQ(report.find(section), report.rfind(section));
    const std::string tail =
        "\nResult\n======\n"
        "\n- An error occurred:\n"
        "  * Error: Tavrix found no RINEX files for the given settings\n"
        "  * Module: Tavrix\n"
        "  * Submodule: Tavrix\n"
        "\n\nRemarks\n=======\n"
        "- The following stations were higher in the ranking,\n"
        "  but the download failed or the downloaded data was corrupt:\n"
        "  * NET:XONE\n"
        "  * NET:XTWO\n"
        "  * NET:XTRE\n";
    ASSERT_GE(report.size(), tail.size());
    EXPECT_EQ(report.substr(report.size() - tail.size()), tail);
    EXPECT_TRUE(finder_->failedStations.empty());
    EXPECT_EQ(finder_->progressMode, 0);
}

TEST_F(Retry, UserNamedStationWithAnUnreadableCompressFile) {
    TempDir root;
    ASSERT_TRUE(writeFile(root.file("zsta2100.18o.Z"), "not a compressed file"));
    const std::string base = kel::test::fileUrl(root.path());
    installDatabase(
        "INSERT INTO Versions VALUES (1);\n"
        "INSERT INTO Servers (id, name) VALUES (1, 'NET');\n"
        "INSERT INTO ReceiverTypes VALUES (1, 'RX');\n"
        "INSERT INTO Stations (name, x, y, z, server, receiverType, interval, constellation) VALUES "
        "('ZSTA', -1882182.8402, -4464343.6597, 4136557.1040, 1, 1, 30, 1);\n"
        "INSERT INTO Urls (server, baseURL, format, compression, dataType, priority) VALUES (1, '" +
        base + "', '<ssss><ddd>0.<yy>o.Z', 4, 0, 1);\n");
    finder_->setStartTime(kBegin);
    finder_->setEndTime(kEnd);
    ASSERT_NO_THROW(finder_->setManualStation(Kel::TavrixStationId{"NET", "ZSTA"}));
    kel_handle_t stream{nullptr, 0};
    try {
        finder_->process(&stream, nullptr, true);
        ADD_FAILURE() << "no error";
    } catch (const Kel::Error::ErrorCode& e) {
        EXPECT_EQ(e.getCode(), Kel::tavrixErrorWord(Kel::Error::kCodeTavrixNoRinexFiles));
    }
    EXPECT_EQ(stream.id, 0);
    const std::string tail =
        "- RINEX Files:\n"
        "  * " +
        base +
        "zsta2100.18o.Z\n"
        "\n- An error occurred:\n"
        "  * Error: Tavrix found no RINEX files for the given settings\n"
        "  * Module: Tavrix\n"
        "  * Submodule: Tavrix\n"
        "\n\nRemarks\n=======\n"
        "- The download for NET:ZSTA failed\n"
        "  or the data was corrupt.\n";
    const std::string report = finder_->getReport();
    ASSERT_GE(report.size(), tail.size());
    EXPECT_EQ(report.substr(report.size() - tail.size()), tail);
}

// A RINEX 3 observation file of one GPS satellite at 1-second epochs from
// 2010-03-05 00:00:00 GPS time (951782400 GPS seconds); with a Doppler
// observable of 998.25 Hz, which differs from the -525 Hz of the phase rate.
std::string oneSecondFile(bool withDoppler = false) {
    std::string text = "     3.03           OBSERVATION DATA    G                   RINEX VERSION / TYPE\n";
    text += withDoppler ? "G    3 C1C L1C D1C                                          SYS / # / OBS TYPES\n"
                        : "G    2 C1C L1C                                              SYS / # / OBS TYPES\n";
    text +=
        "  2010     3     5     0     0    0.0000000     GPS         TIME OF FIRST OBS\n"
        "                                                            END OF HEADER\n";
    for (int s = 0; s < 6; ++s) {
        char line[128];
        std::snprintf(line, sizeof line, "> 2010 03 05 00 00 %2d.0000000  0  1\n", s);
        text += line;
        std::snprintf(line, sizeof line, "G13%14.3f  %14.3f  ", 24799319.672 + 100.0 * s,
                      130321269.801 + 525.0 * s);
        text += line;
        text += withDoppler ? "       998.250  \n" : "\n";
    }
    return text;
}

TEST_F(Retry, OneSecondStation) {
    const std::string path = env_.dir().file("one.10o");
    ASSERT_TRUE(writeFile(path, oneSecondFile()));
    Kel::TavrixDownloadItem item;
    item.localPath = path;
    item.station.serverName = "NET";
    item.station.name = "ONES";
    finder_->startTime = 951782400.0;
    finder_->endTime = 951782405.0;
    kel_handle_t stream{};
    double interval = 0.0;
    bool failed = false;
    ASSERT_NO_THROW(finder_->convertRinexToQbn(&stream, {item}, interval, failed));
    EXPECT_FALSE(failed);
    EXPECT_EQ(interval, 1.0);
    EXPECT_EQ(finder_->getReport(), "- Resulting QBN interval: 1.0 seconds\n");
    EXPECT_EQ(KELQBNStream_close(stream), 0x00030280u);

    // Outside the interval: the station fails, the caller variable stays as it was.
    finder_->report.str(std::string());
    finder_->startTime = 951782400.0 + 3600.0;
    finder_->endTime = 951782405.0 + 3600.0;
    kel_handle_t untouched{nullptr, 0};
    ASSERT_NO_THROW(finder_->convertRinexToQbn(&untouched, {item}, interval, failed));
    EXPECT_TRUE(failed);
    EXPECT_EQ(interval, 0.0);
    EXPECT_EQ(untouched.id, 0);
    ASSERT_EQ(finder_->failedStations.size(), 1u);
    EXPECT_EQ(finder_->getReport(), "");
}

// The Doppler mode handed to the decoder: with computeDoppler the result is
// that of a decoder told to derive every Doppler from the carrier phase
// (option 4 = 1), else that of one told to do so only where the file has
// none (option 4 = 2); the two differ for a file with a Doppler observable.
TEST_F(Retry, DopplerModeOfTheConversion) {
    const std::string rinex = env_.dir().file("doppler.10o");
    ASSERT_TRUE(writeFile(rinex, oneSecondFile(true)));
    finder_->startTime = 951782400.0;
    finder_->endTime = 951782405.0;
    Kel::TavrixDownloadItem item;
    item.localPath = rinex;
    item.station.serverName = "NET";
    item.station.name = "ONES";

    // The Qbn file of a direct conversion with the given Doppler mode.
    auto decoded = [&](std::int32_t mode) {
        kel_handle_t decoder{};
        kel_handle_t stream{};
        EXPECT_EQ(KELRNXDec_create(sdk_, &decoder), 0x00040380u);
        EXPECT_EQ(KELRNXDec_setOption(decoder, 4, &mode), 0x00040380u);
        EXPECT_EQ(KELRNXDec_addFile(decoder, rinex.c_str()), 0x00040380u);
        EXPECT_EQ(KELRNXDec_convert(decoder, 951782400.0 - 300.0, 951782405.0 + 300.0, &stream), 0x00040380u);
        EXPECT_EQ(KELRNXDec_close(decoder), 0x00040380u);
        const std::string path = env_.dir().file("mode" + std::to_string(mode) + ".qbn");
        EXPECT_EQ(KELQBNStream_writeToFile(stream, path.c_str()), 0x00030280u);
        EXPECT_EQ(KELQBNStream_close(stream), 0x00030280u);
        return readFile(path);
    };
    const std::string fromPhase = decoded(1);
    const std::string whereMissing = decoded(2);
    ASSERT_FALSE(fromPhase.empty());
    ASSERT_NE(fromPhase, whereMissing);

    for (const bool always : {true, false}) {
        SCOPED_TRACE(always);
        finder_->setComputeDoppler(always);
        kel_handle_t stream{};
        double interval = 0.0;
        bool failed = false;
        ASSERT_NO_THROW(finder_->convertRinexToQbn(&stream, {item}, interval, failed));
        ASSERT_FALSE(failed);
        const std::string path = env_.dir().file(always ? "always.qbn" : "default.qbn");
        EXPECT_EQ(KELQBNStream_writeToFile(stream, path.c_str()), 0x00030280u);
        EXPECT_EQ(KELQBNStream_close(stream), 0x00030280u);
        EXPECT_TRUE(readFile(path) == (always ? fromPhase : whereMissing));
    }
}

}  // namespace
