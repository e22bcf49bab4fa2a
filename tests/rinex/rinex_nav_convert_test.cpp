// Navigation and Compact RINEX files through KELRNXDec_convert: the blocks
// read back from the output stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/driver/ppecompute.h"
#include "engine/navdecode/iono_delay_compute.h"
#include "engine/navdecode/nav_store.h"
#include "engine/qbn/qbn_svid.h"
#include "engine/sdk/qbn_block_time.h"
#include "tests/rinex/rinex_nav_test_util.h"
#include "tests/rinex/rinex_test_util.h"
#include "tests/support/python_runner.h"

namespace {

using kel::test::convertAndRead;
using kel::test::convertFiles;
using kel::test::hexOf;
using kel::test::SdkSession;
using kel::test::StreamContent;
using kel::test::u16At;
using kel::test::u32At;

constexpr kel_error_t kOk = 0x00040380;

std::string shared(const std::string& name) { return kel::test::sharedData("rinex/" + name); }

std::vector<const std::vector<std::uint8_t>*> blocksNumbered(const StreamContent& c, std::uint16_t number) {
    std::vector<const std::vector<std::uint8_t>*> out;
    for (const auto& b : c.blocks)
        if (QbnBlock_getNumber(b.data()) == number) out.push_back(&b);
    return out;
}

// Index of the first block of a number; -1 when none.
int firstIndex(const StreamContent& c, std::uint16_t number) {
    for (std::size_t i = 0; i < c.blocks.size(); ++i)
        if (QbnBlock_getNumber(c.blocks[i].data()) == number) return static_cast<int>(i);
    return -1;
}

TEST(RinexNavConvert, Rinex2GpsFilesGiveTheReferenceBlocks) {
    SdkSession session;
    const std::string home = session.env.home();
    struct Case {
        const char* file;
        std::size_t blocks;
        std::int8_t leap;  // GPSUtc delta t LS; 0 when there is no GPSUtc
    };
    const Case cases[] = {
        {"brdc2800.15n", 422, 17},
        {"demo.10n", 4, 15},
        {"minimal2.10n", 1, 0},
        {"blank.10n", 0, 0},
    };
    for (const Case& c : cases) {
        const StreamContent content = convertAndRead(session.sdk, {shared(c.file)}, home);
        ASSERT_EQ(content.blocks.size(), c.blocks) << c.file;
        // The reference in the decoder's order; the stream is ordered by block time.
        kel::test::TempDir dir;
        std::vector<std::string> expected = kel::test::referenceGpsNavBlocks(dir, shared(c.file));
        std::vector<std::string> actual;
        for (const auto& b : content.blocks) actual.push_back(hexOf(b.data(), b.size()));
        std::sort(expected.begin(), expected.end());
        std::sort(actual.begin(), actual.end());
        EXPECT_EQ(actual, expected) << c.file;
        if (c.leap != 0) {
            const int utc = firstIndex(content, 5894);
            ASSERT_GE(utc, 0) << c.file;
            EXPECT_EQ(static_cast<std::int8_t>(content.blocks[utc][33]), c.leap) << c.file;
            EXPECT_LT(firstIndex(content, 5893), firstIndex(content, 5891)) << c.file;
        } else {
            EXPECT_EQ(firstIndex(content, 5893), -1) << c.file;
        }
    }
}

TEST(RinexNavConvert, Rinex2GlonassTimesOfTheSharedFile) {
    SdkSession session;
    const StreamContent content = convertAndRead(session.sdk, {shared("p1462100.18g")}, session.env.home());
    const auto glo = blocksNumbered(content, 4004);
    ASSERT_GT(glo.size(), 50u);
    int saturday = 0;
    int sunday = 0;
    for (const auto* b : glo) {
        if (u32At(b->data(), 8) == 603918000u && u16At(b->data(), 12) == 2011) ++saturday;
        if (u32At(b->data(), 8) == 85518000u && u16At(b->data(), 12) == 2012) ++sunday;
        EXPECT_EQ(u32At(b->data(), 8) % 60000u, 18000u);  // whole UTC minutes + 18 s
    }
    EXPECT_GT(saturday, 0);
    EXPECT_GT(sunday, 0);
}

TEST(RinexNavConvert, Rinex3Files) {
    SdkSession session;
    const std::string home = session.env.home();
    {
        // GPSIon, GPSUtc (delta t LS 18) and the first GPSNav share its time and satellite.
        const StreamContent c = convertAndRead(session.sdk, {shared("demo_nav3.17n")}, home);
        ASSERT_GE(c.blocks.size(), 3u);
        EXPECT_EQ(blocksNumbered(c, 5893).size(), 1u);
        EXPECT_EQ(blocksNumbered(c, 5894).size(), 1u);
        const int ion = firstIndex(c, 5893);
        const int utc = firstIndex(c, 5894);
        const int nav = firstIndex(c, 5891);
        ASSERT_GE(ion, 0);
        EXPECT_LT(ion, nav);
        EXPECT_LT(utc, nav);
        EXPECT_EQ(static_cast<std::int8_t>(c.blocks[utc][33]), 18);
        for (int i : {ion, utc})
            EXPECT_TRUE(
                std::equal(c.blocks[i].begin() + 8, c.blocks[i].begin() + 15, c.blocks[nav].begin() + 8));
    }
    {
        // Galileo header blocks before the first GALNav, with its time,
        // satellite and source; the GPS corrections have no GPS record.
        const StreamContent c =
            convertAndRead(session.sdk, {shared("BRDC00IGS_R_20201360000_01D_MN.rnx")}, home);
        const int nav = firstIndex(c, 4002);
        ASSERT_GE(nav, 0);
        for (std::uint16_t number : {4030, 4031, 4032}) {
            const int i = firstIndex(c, number);
            ASSERT_GE(i, 0) << number;
            EXPECT_LT(i, nav) << number;
            EXPECT_TRUE(
                std::equal(c.blocks[i].begin() + 8, c.blocks[i].begin() + 16, c.blocks[nav].begin() + 8))
                << number;
        }
        const auto& utc = c.blocks[firstIndex(c, 4031)];
        EXPECT_EQ(static_cast<std::int8_t>(utc[36]), 18);
        EXPECT_EQ(utc[34], 1929 % 256);
        EXPECT_EQ(utc[35], 7);
        EXPECT_EQ(firstIndex(c, 5893), -1);
        EXPECT_EQ(firstIndex(c, 5894), -1);
        EXPECT_EQ(blocksNumbered(c, 4002).size(), 4u);
    }
    {
        const StreamContent c = convertAndRead(session.sdk, {shared("qzss_nav3.14n")}, home);
        ASSERT_EQ(blocksNumbered(c, 4095).size(), 1u);
        EXPECT_EQ(blocksNumbered(c, 4095)[0]->at(14), QbnEncoder_svidToQbnSvid(201));
    }
    {
        const StreamContent c = convertAndRead(session.sdk, {shared("minimal3.10n")}, home);
        ASSERT_EQ(blocksNumbered(c, 5896).size(), 1u);
        double x;
        std::memcpy(&x, blocksNumbered(c, 5896)[0]->data() + 24, 8);
        EXPECT_DOUBLE_EQ(x, 24828323.92);
    }
    {
        const StreamContent c = convertAndRead(session.sdk, {shared("spare_filled_nav3.rnx")}, home);
        EXPECT_FALSE(blocksNumbered(c, 4004).empty());  // R21
        EXPECT_FALSE(blocksNumbered(c, 5891).empty());
    }
    kel_handle_t out{};
    EXPECT_EQ(convertFiles(session.sdk, {shared("galileo3.15n")}, &out), 0x800406A5u);
}

// Two files joined one after another: each header's corrections come before
// the first record that follows it.
TEST(RinexNavConvert, JoinedFilesRepeatTheirHeaderBlocks) {
    SdkSession session;
    const std::string home = session.env.home();
    const std::string demo = kel::test::readFile(shared("demo.10n"));
    const std::string nav3 = kel::test::readFile(shared("demo_nav3.17n"));
    struct Case {
        const char* name;
        std::string content;
        std::uint16_t ion;
        std::size_t navBlocks;
    };
    const Case cases[] = {
        {"RINEX 2 GPS", demo + demo, 5893, 4},
        {"RINEX 3 GPS", nav3 + nav3, 5893, 0},
    };
    for (const Case& c : cases) {
        const std::string path = home + "/joined.nav";
        ASSERT_TRUE(kel::test::writeFile(path, c.content));
        const StreamContent content = convertAndRead(session.sdk, {path}, home);
        EXPECT_EQ(blocksNumbered(content, c.ion).size(), 2u) << c.name;
        EXPECT_EQ(blocksNumbered(content, 5894).size(), 2u) << c.name;
        if (c.navBlocks != 0) {
            EXPECT_EQ(blocksNumbered(content, 5891).size(), c.navBlocks) << c.name;
        }
    }
}

TEST(RinexNavConvert, Rinex212NavigationIsSkipped) {
    SdkSession session;
    const StreamContent c =
        convertAndRead(session.sdk, {shared("ceda2100.18e"), shared("demo.10o")}, session.env.home());
    EXPECT_FALSE(c.epochs.empty());
    EXPECT_EQ(firstIndex(c, 4002), -1);
}

// Channels learnt from the GLONASS navigation file reach the observations;
// without built-in channels the slots the file does not name are dropped.
TEST(RinexNavConvert, GlonassChannelsReachTheObservations) {
    SdkSession session;
    const std::string home = session.env.home();
    const std::string ceda = home + "/ceda.rnx";
    kel::test::writeFile(
        ceda, kel::test::runCommand("gzip -dc " + shared("CEDA00USA_R_20182100000_23H_15S_MO.rnx.gz")));
    kel::test::ConvertOptions options;
    options.builtInGlonassChannels = 0;
    const StreamContent c = convertAndRead(session.sdk, {ceda, shared("p1462100.18g")}, home, options);
    ASSERT_FALSE(c.epochs.empty());
    bool r14 = false;
    for (const auto& e : c.epochs) {
        for (int i = 0; i < e->satCount; ++i) {
            const SatMeasRecord& s = e->sats[i];
            EXPECT_NE(s.svid, 16 + 37);
            EXPECT_NE(s.svid, 19 + 37);
            EXPECT_NE(s.svid, 25 + 37);
            if (s.svid == 14 + 37) {
                r14 = true;
                EXPECT_EQ(s.gloFreqCode, 1);
            }
        }
    }
    EXPECT_TRUE(r14);

    // A channel from a RINEX 3 navigation file: R16 on channel -1 is kept.
    const std::string nav3 = home + "/r16.rnx";
    ASSERT_TRUE(kel::test::writeFile(
        nav3,
        "     3.03           N: GNSS NAV DATA    R: GLONASS          RINEX VERSION / TYPE\n"
        "                                                            END OF HEADER\n"
        "R16 2018 07 29 15 15 00-9.544007480145E-05-1.818989403546E-12 3.132000000000E+05\n"
        "    -4.230205566406E+03-1.215862274170E+00-9.313225746155E-10 0.000000000000E+00\n"
        "     1.328518505859E+04-2.664722442627E+00 0.000000000000E+00-1.000000000000E+00\n"
        "     2.137510400391E+04 1.413403511047E+00-9.313225746155E-10 0.000000000000E+00\n"));
    const StreamContent withR16 = convertAndRead(session.sdk, {ceda, nav3}, home, options);
    bool r16 = false;
    for (const auto& e : withR16.epochs) {
        for (int i = 0; i < e->satCount; ++i) {
            if (e->sats[i].svid != 16 + 37) continue;
            r16 = true;
            EXPECT_EQ(e->sats[i].gloFreqCode, 7);
        }
    }
    EXPECT_TRUE(r16);
}

// The merge of convert puts the ephemeris in force in front of the
// measurement epochs: before the first epoch at which a Galileo ephemeris of
// the navigation file is the best one (asked of a decoding driver fed the
// file's GALNav blocks), a GALNav block of that satellite and IODnav with a
// known time.
TEST(RinexNavConvert, GalileoEphemerisInForceBeforeTheEpochs) {
    SdkSession session;
    const std::string home = session.env.home();
    const std::string nav = home + "/CEDA00USA_R_20182100000_01D_MN.rnx";
    const std::string obs = home + "/CEDA00USA_R_20182100000_23H_15S_MO.rnx";
    kel::test::writeFile(
        nav, kel::test::runCommand("gzip -dc " + shared("CEDA00USA_R_20182100000_01D_MN.rnx.gz")));
    kel::test::writeFile(
        obs, kel::test::runCommand("gzip -dc " + shared("CEDA00USA_R_20182100000_23H_15S_MO.rnx.gz")));

    const StreamContent navOnly = convertAndRead(session.sdk, {nav}, home);
    const auto galNav = blocksNumbered(navOnly, 4002);
    ASSERT_FALSE(galNav.empty());
    PPEComputeState* state = nullptr;
    ASSERT_EQ(PPECompute_InitQBNBlockProcessing(-2e10, -2e10, 3, &state) & 0x7F, 0u);
    for (const auto* b : galNav) PPECompute_handleNavBlock(b->data(), state);
    const SatNavStore* stores = PPECompute_getNavStores(state);

    const StreamContent merged = convertAndRead(session.sdk, {obs, nav}, home);
    int found = -1;
    int svid = 0;
    std::uint16_t iod = 0;
    for (std::size_t i = 0; i < merged.blocks.size() && found < 0; ++i) {
        if (QbnBlock_getNumber(merged.blocks[i].data()) != 4027) continue;
        double t = 0;
        QbnBlock_getTime(merged.blocks[i].data(), &t);
        for (int s = 71; s <= 106 && found < 0; ++s) {
            std::uint16_t best = 0xFFFF;
            const void* record = nullptr;
            if (SatNav_GetBestEphemeris(stores, static_cast<std::uint8_t>(s), t, 0xFFFFFFFFu, &best, 1,
                                        nullptr, &record) &&
                record != nullptr) {
                found = static_cast<int>(i);
                svid = s;
                iod = best;
            }
        }
    }
    PPECompute_FreeQBNBlockProcessing(&state);
    ASSERT_GE(found, 0);
    bool before = false;
    for (int i = found - 1; i >= 0 && QbnBlock_getNumber(merged.blocks[i].data()) != 4027; --i) {
        const auto& b = merged.blocks[i];
        if (QbnBlock_getNumber(b.data()) == 4002 &&
            b[14] == QbnEncoder_svidToQbnSvid(static_cast<std::uint8_t>(svid)) &&
            u16At(b.data(), 128) == iod) {
            before = true;
            EXPECT_NE(u32At(b.data(), 8), 0xFFFFFFFFu);
        }
    }
    EXPECT_TRUE(before) << "SVID " << svid << " IODnav " << iod;
}

// The ION ALPHA / ION BETA of brdc2800.15n, converted and fed to a decoding
// driver, give the GPS broadcast-model delays of tests/models/
// iono_reference.py (python3 written from IS-GPS-200 20.3.3.5.2.5) for that
// parameter set, through the ionospheric delay dispatcher.
TEST(RinexNavConvert, GpsIonosphereOfTheHeaderGivesTheBroadcastModelDelays) {
    SdkSession session;
    const std::string home = session.env.home();
    const StreamContent content = convertAndRead(session.sdk, {shared("brdc2800.15n")}, home);
    ASSERT_EQ(blocksNumbered(content, 5893).size(), 1u);  // GPSIon
    PPEComputeState* state = nullptr;
    ASSERT_EQ(PPECompute_InitQBNBlockProcessing(-2e10, -2e10, 3, &state) & 0x7F, 0u);
    // The block feed leaves the header records to the driver's decoder.
    auto message = std::make_unique<Kel::Nav::Message>();
    for (const auto& b : content.blocks) {
        std::int32_t produced = 0;
        ASSERT_EQ(PPECompute_decodeNavMessage(PPECompute_getEngine(state), b.data(), 0, 0, -128, &produced,
                                              nullptr, message.get()) &
                      0x7F,
                  0u);
    }
    const SatNavStore* stores = PPECompute_getNavStores(state);
    const SatNavGPSIono& iono = stores->gps->iono;
    EXPECT_NE(iono.PRN, 0);
    const float header[8] = {0.1490e-07F, 0.7451e-08F, -0.1192e-06F, -0.5960e-07F,
                             0.1065e+06F, 0.3277e+05F, -0.2621e+06F, -0.6554e+05F};
    const float stored[8] = {iono.alpha_0, iono.alpha_1, iono.alpha_2, iono.alpha_3,
                             iono.beta_0,  iono.beta_1,  iono.beta_2,  iono.beta_3};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(stored[i], header[i]) << i;

    const auto rows = kel::test::runPythonRows("tests/models/iono_reference.py", "klobuchar");
    ASSERT_FALSE(rows.empty()) << "python3 reference did not run";
    const IonoModelSelection gpsModel{0, 0, 0};
    int checked = 0;
    for (const auto& r : rows) {
        // GPS rows of the header's set.
        bool headerSet = r[0] == 0.0 && r[1] != 0.0;
        for (int i = 0; i < 8 && headerSet; ++i) headerSet = static_cast<float>(r[2 + i]) == header[i];
        if (!headerSet) continue;
        const Llh receiver(r[10], r[11], 0.0);
        const Xyz satellite;
        IonoDelayResult result{};
        IonoDelay_compute(&gpsModel, stores, 120, r[14], &receiver, static_cast<float>(r[12]),
                          static_cast<float>(r[13]), &satellite, &result);
        ASSERT_EQ(result.valid, 1);
        ASSERT_NEAR(result.delay, r[15], 1e-3) << r[10] << " " << r[11] << " " << r[12] << " " << r[13];
        ASSERT_NEAR(result.variance, r[16], 1e-6 * r[16]);
        ++checked;
    }
    PPECompute_FreeQBNBlockProcessing(&state);
    EXPECT_GT(checked, 1000);
}

TEST(RinexCompactConvert, CompactGivesTheStreamOfItsPlainTwin) {
    SdkSession session;
    const std::string home = session.env.home();
    kel_handle_t compact{};
    ASSERT_EQ(convertFiles(session.sdk, {shared("sample.crx")}, &compact), kOk);
    const std::string compactBytes = kel::test::streamBytes(compact, home);
    KELQBNStream_close(compact);
    kel_handle_t plain{};
    ASSERT_EQ(convertFiles(session.sdk, {shared("sample.rnx")}, &plain), kOk);
    const std::string plainBytes = kel::test::streamBytes(plain, home);
    KELQBNStream_close(plain);
    EXPECT_GT(plainBytes.size(), 100u);
    EXPECT_EQ(compactBytes, plainBytes);
    // Neither the copy nor the expanded file outlives the convert.
    for (const auto& entry : std::filesystem::directory_iterator(home))
        EXPECT_NE(entry.path().filename().string().rfind("rnx", 0), 0u) << entry.path();
}

// A convert that stops after an expansion (a later file is missing) still
// deletes the expanded file.
TEST(RinexCompactConvert, ExpandedFileGoesWhenConvertStopsEarly) {
    SdkSession session;
    const std::string home = session.env.home();
    kel_handle_t out{};
    EXPECT_EQ(convertFiles(session.sdk, {shared("sample.crx"), home + "/missing.10o"}, &out), 0x8004039Du);
    for (const auto& entry : std::filesystem::directory_iterator(home))
        EXPECT_NE(entry.path().filename().string().rfind("rnx", 0), 0u) << entry.path();
}

// A temporary folder whose path leaves no room for the copy's name.
TEST(RinexCompactConvert, TemporaryNameTooLongForTheCopy) {
    kel::test::ScopedUserEnv env;
    std::string deep = env.home() + "/";
    deep += std::string(240 - deep.size(), 'd');
    ASSERT_TRUE(std::filesystem::create_directory(deep));
    setenv("TMP", deep.c_str(), 1);
    kel_handle_t sdk{};
    ASSERT_EQ(KELSDK_init(&sdk), 0x000B0F80u);
    kel_handle_t out{};
    EXPECT_EQ(convertFiles(sdk, {shared("sample.crx")}, &out), 0x8004038Fu);
    for (const auto& entry : std::filesystem::directory_iterator(deep))
        ADD_FAILURE() << "left behind: " << entry.path();
    KELSDK_deinit(sdk);
}

TEST(RinexCompactConvert, DamagedCompactFilesFailAsInvalidRinex) {
    SdkSession session;
    const std::string home = session.env.home();
    std::vector<std::string> lines;
    {
        const std::string text = kel::test::readFile(shared("sample.crx"));
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find('\n', start);
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
    }
    auto join = [](const std::vector<std::string>& l) {
        std::string t;
        for (const auto& s : l) t += s + "\n";
        return t;
    };
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        const char* message;
    };
    std::vector<Case> cases;
    auto version = lines;
    version[0].replace(0, 3, "2.0");
    cases.push_back({"version 2.0", version, "ERROR : The file format is not Compact RINEX"});
    auto cut = lines;
    cut.resize(14);
    cases.push_back({"cut mid-record", cut, "ERROR : The file seems to be truncated in the middle."});
    auto damaged = lines;
    damaged.push_back("> 2010 03 05 00 01 00.0000000  0 1       G01");
    damaged.push_back("");
    damaged.push_back("12 13 14 15 16 17 18");
    for (std::size_t k = 8; k < lines.size(); ++k) damaged.push_back(lines[k]);
    cases.push_back({"damaged epoch with skip record", damaged, "  .....next epoch found at line 22."});
    auto sats = lines;
    sats[8].replace(32, 3, "101");
    cases.push_back({"101 satellites", sats, "exceed maximum number of satellites(100)"});
    auto types = lines;
    types[3].replace(3, 3, "101");
    cases.push_back({"101 types", types, "Number of data types exceed MAXTYPE(100)."});

    for (const Case& c : cases) {
        const std::string path = home + "/case.crx";
        ASSERT_TRUE(kel::test::writeFile(path, join(c.lines)));
        testing::internal::CaptureStderr();
        kel_handle_t out{};
        EXPECT_EQ(convertFiles(session.sdk, {path}, &out), 0x800403A5u) << c.name;
        const std::string messages = testing::internal::GetCapturedStderr();
        EXPECT_NE(messages.find(c.message), std::string::npos) << c.name << "\n" << messages;
        for (const auto& entry : std::filesystem::directory_iterator(home))
            EXPECT_NE(entry.path().filename().string().rfind("rnx", 0), 0u) << c.name << ": " << entry.path();
    }
}

}  // namespace
