// The flat interface of the station finder: handles, setters, the report
// text, flat station records and the CSV station list.
#include "tavrix/keltavrix.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "tests/tavrix/finder_fixture.h"

namespace {

using kel::test::readFile;
using kel::test::TempDir;
using kel::test::writeFile;

constexpr kel_error_t kSuccess = 0x000D1180u;
constexpr kel_error_t kNullPointer = 0x800D118Eu;
constexpr kel_error_t kInvalidArgument = 0x800D118Du;
constexpr kel_error_t kNotWritable = 0x800D11A0u;
constexpr kel_error_t kInvalidHandle = 0x800B0F9Au;

std::vector<std::string> listDir(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
    }
    return names;
}

class FlatInterface : public kel::test::FinderTest {
protected:
    void SetUp() override {
        FinderTest::SetUp();
        ASSERT_EQ(KELTavrix_create(sdk_, &handle_), kSuccess);
    }
    void TearDown() override {
        KELTavrix_destroy(handle_);
        FinderTest::TearDown();
    }
    Kel::Tavrix& object() {
        return *static_cast<Kel::Tavrix*>(static_cast<Kel::StreamHandleBase*>(handle_.object));
    }

    kel_handle_t handle_{};
};

TEST_F(FlatInterface, CreateAndDestroy) {
    EXPECT_EQ(object().getType(), KEL_HANDLE_TAVRIX);
    kel_handle_t second{};
    EXPECT_EQ(KELTavrix_create(sdk_, nullptr), kNullPointer);
    EXPECT_EQ(KELTavrix_create(kel_handle_t{nullptr, 123456}, &second), kInvalidHandle);
    EXPECT_EQ(KELTavrix_create(handle_, &second), kInvalidHandle);  // not an SDK handle
    ASSERT_EQ(KELTavrix_create(sdk_, &second), kSuccess);
    EXPECT_NE(second.id, handle_.id);
    EXPECT_EQ(KELTavrix_destroy(second), kSuccess);
    EXPECT_EQ(KELTavrix_destroy(second), kInvalidHandle);
    EXPECT_EQ(KELTavrix_setRadius(second, 5), kInvalidHandle);
    EXPECT_EQ(KELTavrix_setRadius(sdk_, 5), kInvalidHandle);  // an SDK is no finder
}

// The SDK's state check fails when its temporary folder is unusable.
TEST(FlatInterfaceCreate, UnderAnSdkWithoutUsableTemporaryFolder) {
    kel::test::ScopedUserEnv env;
    setenv("TMP", ("/" + std::string(255, 'q')).c_str(), 1);  // 256 characters
    kel_handle_t sdk{};
    kel_handle_t finder{};
    KELSDK_init(&sdk);
    EXPECT_EQ(KELTavrix_create(sdk, &finder), 0x800B0F9Bu);
    KELSDK_deinit(sdk);
}

TEST_F(FlatInterface, SettersReachTheFinder) {
    EXPECT_EQ(KELTavrix_setStartTime(handle_, 100.5), kSuccess);
    EXPECT_EQ(KELTavrix_setEndTime(handle_, 200.5), kSuccess);
    EXPECT_EQ(KELTavrix_setRadius(handle_, 42), kSuccess);
    EXPECT_EQ(KELTavrix_setConstellations(handle_, 5), kSuccess);
    EXPECT_EQ(KELTavrix_setAutoSignals(handle_, 0), kSuccess);
    EXPECT_EQ(KELTavrix_setComputeDoppler(handle_, 1), kSuccess);
    EXPECT_EQ(KELTavrix_setPositionXyz(handle_, 1, 2, 3), kSuccess);
    EXPECT_EQ(object().startTime, 100.5);
    EXPECT_EQ(object().endTime, 200.5);
    EXPECT_EQ(object().radius, 42);
    EXPECT_EQ(object().constellations, 5);
    EXPECT_TRUE(object().useAllSignals);
    EXPECT_TRUE(object().computeDoppler);
    EXPECT_EQ(object().position.z, 3.0);

    const tavrix_station_id_t pairs[] = {{"IGS", "WTZR"}, {"", "ONSA"}};
    EXPECT_EQ(KELTavrix_setBlacklist(handle_, pairs, 2), kSuccess);
    ASSERT_EQ(object().blacklist.size(), 2u);
    EXPECT_EQ(object().blacklist[0].serverName, "IGS");
    EXPECT_EQ(object().blacklist[1].name, "ONSA");

    const char* hosts[] = {"localhost", "example.org"};
    EXPECT_EQ(KELTavrix_setNoProxy(handle_, hosts, 2), kSuccess);
    EXPECT_EQ(KELTavrix_setProxy(handle_, "proxy.example:3128"), kSuccess);
    EXPECT_EQ(KELTavrix_setKeepDirectory(handle_, env_.home().c_str()), kSuccess);
    EXPECT_EQ(object().keepDirectory, env_.home());
    EXPECT_EQ(KELTavrix_setInputFile(handle_, env_.dir().file("none.qbn").c_str()), 0x800D119Fu);

    static std::vector<float> plain;
    static std::vector<std::intptr_t> users;
    plain.clear();
    users.clear();
    EXPECT_EQ(KELTavrix_setProgressCallback(handle_, [](std::int32_t, float p) { plain.push_back(p); }),
              kSuccess);
    EXPECT_EQ(KELTavrix_setProgressCallback(
                  handle_, [](std::int32_t, float, std::intptr_t user) { users.push_back(user); }, 77),
              kSuccess);
    EXPECT_EQ(KELTavrix_setProgressMask(handle_, 1), kSuccess);
    object().progressMode = KEL_PROGRESS_TAVRIX_PROCESS;
    object().setProgress(100.0f, 9);
    EXPECT_EQ(plain, std::vector<float>{100.0f});
    EXPECT_EQ(users, std::vector<std::intptr_t>{77});
    EXPECT_EQ(KELTavrix_setProgressMask(handle_, 0), kSuccess);
    EXPECT_EQ(object().getProgressMask(), 0);

    bool cancel = true;
    KELTavrix_setCancelFlag(handle_, &cancel);
    EXPECT_TRUE(object().isCancelled());
    KELTavrix_setCancelFlag(kel_handle_t{nullptr, 99999}, &cancel);  // ignored
}

TEST_F(FlatInterface, NullTextsAreRefused) {
    EXPECT_EQ(KELTavrix_setInputFile(handle_, nullptr), kNullPointer);
    EXPECT_EQ(KELTavrix_setKeepDirectory(handle_, nullptr), kNullPointer);
    EXPECT_EQ(KELTavrix_setProxy(handle_, nullptr), kNullPointer);
    EXPECT_EQ(KELTavrix_setNoProxy(handle_, nullptr, 2), kNullPointer);
    EXPECT_EQ(KELTavrix_setNoProxy(handle_, nullptr, 0), kSuccess);
    EXPECT_EQ(KELTavrix_setBlacklist(handle_, nullptr, 1), kNullPointer);
    EXPECT_EQ(KELTavrix_getReport(handle_, nullptr), kNullPointer);
}

TEST_F(FlatInterface, GeodeticPositionInDegrees) {
    // python3, WGS84 forward formula: (3963193.82767383, 906236.6916446391, 4898815.536728251)
    EXPECT_EQ(KELTavrix_setPositionLlh(handle_, 50.5, 12.88, 600), kSuccess);
    EXPECT_NEAR(object().position.x, 3963193.82767383, 1e-6);
    EXPECT_NEAR(object().position.y, 906236.6916446391, 1e-6);
    EXPECT_NEAR(object().position.z, 4898815.536728251, 1e-6);
    // An unknown latitude stays unknown (no conversion) and marks the position unknown.
    EXPECT_EQ(KELTavrix_setPositionLlh(handle_, -2e10, 12.88, 600), kInvalidArgument);
    EXPECT_FALSE(object().position.isValid());
    EXPECT_EQ(KELTavrix_setPositionXyz(handle_, 1, -2e10, 3), kInvalidArgument);
    EXPECT_EQ(object().position.x, -2e10);
}

TEST_F(FlatInterface, ManualStation) {
    installDatabase(
        "INSERT INTO Servers VALUES (1, 'IGS', -1, 0);\nINSERT INTO ReceiverTypes VALUES (1, 'RX1');\n"
        "INSERT INTO Versions VALUES (1);\n"
        "INSERT INTO Stations VALUES ('WTZR', 1.0, 2.0, 3.0, 1, 1, 15, 30, 'DEU', NULL, 15, 0, -1);\n");
    tavrix_station_t station{};
    station.name = const_cast<char*>("WTZR");
    station.provider = const_cast<char*>("IGS");
    EXPECT_EQ(KELTavrix_setManualStation(handle_, &station), kSuccess);
    EXPECT_TRUE(object().manualStationSet);
    station.name = const_cast<char*>("NONE");
    EXPECT_EQ(KELTavrix_setManualStation(handle_, &station), kInvalidArgument);
    EXPECT_FALSE(object().manualStationSet);
    station.name = const_cast<char*>("WTZR");
    EXPECT_EQ(KELTavrix_setManualStation(handle_, &station), kSuccess);
    EXPECT_EQ(KELTavrix_setManualStation(handle_, nullptr), kSuccess);
    EXPECT_FALSE(object().manualStationSet);
}

TEST_F(FlatInterface, ReportIsACopyForTheCaller) {
    object().report << "line one\nline two\n";
    char* text = nullptr;
    ASSERT_EQ(KELTavrix_getReport(handle_, &text), kSuccess);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "line one\nline two\n");
    std::free(text);
    EXPECT_EQ(KELTavrix_getReport(kel_handle_t{nullptr, 99999}, &text), kInvalidHandle);
}

// Geodetic values of an ECEF position made by the WGS84 forward formula
// from latitude 50.5, longitude 12.88 and height 600 (python3).
TEST(StationInfo, FlatRecordOfAStation) {
    Kel::TavrixStation s;
    s.serverName = "IGS";
    s.name = "WTZR";
    s.receiverType = "RX1";
    s.x = 3963193.82767383;
    s.y = 906236.6916446391;
    s.z = 4898815.536728251;
    s.distance = 12.5;
    s.constellation = 7;
    tavrix_station_t info = toStationInfo(s);
    EXPECT_STREQ(info.name, "WTZR");
    EXPECT_STREQ(info.provider, "IGS");
    EXPECT_STREQ(info.receiverType, "RX1");
    EXPECT_NEAR(info.latitude, 50.5, 1e-9);
    EXPECT_NEAR(info.longitude, 12.88, 1e-9);
    EXPECT_NEAR(info.height, 600.0, 1e-6);
    EXPECT_EQ(info.distance, 12.5);
    EXPECT_EQ(info.constellations, 7);

    tavrix_station_list_t list{new tavrix_station_t[2]{info, toStationInfo(s)}, 2};
    EXPECT_EQ(KELTavrix_freeStationList(kel_handle_t{}, &list), kSuccess);
    EXPECT_EQ(list.stations, nullptr);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(KELTavrix_freeStationList(kel_handle_t{}, &list), kSuccess);  // {null, 0} again
}

TEST(StationInfo, PackedResultRecord) {
    EXPECT_EQ(offsetof(tavrix_result_t, navigationConstellations), sizeof(tavrix_station_t));
    EXPECT_EQ(offsetof(tavrix_result_t, resultInterval), sizeof(tavrix_station_t) + 4);
    EXPECT_EQ(sizeof(tavrix_result_t), sizeof(tavrix_station_t) + 12);
}

const char* const kCsvHeader =
    "Provider,Station Name,Latitude,Longitude,Altitude,Distance (km),Constellations,Receiver Type\n";

TEST(StationListCsv, RecordsAndHeader) {
    TempDir dir;
    tavrix_station_t records[3] = {
        {const_cast<char*>("WTZR"), const_cast<char*>("IGS"), 50.5, 12.875, 100.0, 3.25, 7,
         const_cast<char*>("RX A")},
        {const_cast<char*>("ONSA"), const_cast<char*>("EUREF"), -33.123456789, -0.000000001, -5.5, 0.0, 0,
         const_cast<char*>("")},
        {const_cast<char*>("ALL"), const_cast<char*>("P"), 0.0, 180.0, 1234.5678, 99.9996, 127,
         const_cast<char*>("R")},
    };
    const tavrix_station_list_t list{records, 3};
    ASSERT_EQ(KELTavrix_writeStationListCsv(kel_handle_t{}, &list, dir.file("list.csv").c_str()), kSuccess);
    EXPECT_EQ(readFile(dir.file("list.csv")),
              std::string(kCsvHeader) +
                  "IGS,WTZR,50.500000000,12.875000000,100.000,3.250,GPS+GLO+GAL,RX A\n"
                  "EUREF,ONSA,-33.123456789,-0.000000001,-5.500,0.000,,\n"
                  "P,ALL,0.000000000,180.000000000,1234.568,100.000,GPS+GLO+GAL+BDS+SBAS+QZSS+IRNSS,R\n");

    const tavrix_station_list_t none{nullptr, 0};
    ASSERT_EQ(KELTavrix_writeStationListCsv(kel_handle_t{}, &none, dir.file("empty.csv").c_str()), kSuccess);
    EXPECT_EQ(readFile(dir.file("empty.csv")), kCsvHeader);
    EXPECT_EQ(listDir(dir.path()).size(), 2u);  // no temporary file left
    EXPECT_EQ(KELTavrix_writeStationListCsv(kel_handle_t{}, nullptr, dir.file("x.csv").c_str()),
              kNullPointer);
    EXPECT_EQ(KELTavrix_writeStationListCsv(kel_handle_t{}, &none, nullptr), kNullPointer);
}

// A list that cannot be written leaves an older file as it was: a folder
// that does not exist, a target that is a folder, a write that fails (the
// file-size limit stands in for a full disk).
TEST(StationListCsv, FailuresLeaveTheOlderFile) {
    TempDir dir;
    tavrix_station_t record = {const_cast<char*>("WTZR"), const_cast<char*>("IGS"), 1, 2, 3, 4, 1,
                               const_cast<char*>("RX")};
    std::vector<tavrix_station_t> many(200, record);
    const tavrix_station_list_t list{many.data(), std::int32_t(many.size())};

    EXPECT_EQ(KELTavrix_writeStationListCsv(kel_handle_t{}, &list, dir.file("missing/list.csv").c_str()),
              kNotWritable);
    ASSERT_TRUE(Platform_makeDirectory(dir.file("folder")));
    EXPECT_EQ(KELTavrix_writeStationListCsv(kel_handle_t{}, &list, dir.file("folder").c_str()), kNotWritable);

    ASSERT_TRUE(writeFile(dir.file("old.csv"), "older list\n"));
    signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const kel_error_t status =
        KELTavrix_writeStationListCsv(kel_handle_t{}, &list, dir.file("old.csv").c_str());
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(status, kNotWritable);
    EXPECT_EQ(readFile(dir.file("old.csv")), "older list\n");
    std::vector<std::string> names = listDir(dir.path());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"folder", "old.csv"}));
}

}  // namespace
