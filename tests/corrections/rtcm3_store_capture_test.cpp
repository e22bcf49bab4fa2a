// The real RTCM 3 captures of ../shared/data/rtcm3 through the feeder and
// the stores: no engine assertion, and the station records hold the
// 1005/1006 position and the 1230 flag, mask and biases that the python3
// reader's integers give (ECEF in 0.0001 m; biases in 0.02 m, a bias whose
// mask bit is clear absent, L1 P and L2 P falling back to L1 C/A).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/corrections/rtcm3_reference.h"
#include "tests/corrections/rtcm3_store_checks.h"

namespace {

using namespace rtcm3test;

struct Expected1230 {
    std::uint8_t flag = 0;
    std::uint8_t mask = 0;
    float biases[4] = {0, 0, 0, 0};
};

Expected1230 expected1230(const Fields& f, const Expected1230& before) {
    Expected1230 e = before;
    const auto mask = static_cast<std::uint8_t>(f.at("GLONASS_FDMA_SIGNALS_MASK"));
    auto bias = [&](const char* name, std::uint8_t bit) -> std::int64_t {
        return (mask & bit) != 0 ? f.at(name) : -32768;
    };
    const std::int64_t l1ca = bias("GLONASS_L1_C_A_CODE_PHASE_BIAS", 8);
    const std::int64_t l1p = bias("GLONASS_L1_P_CODE_PHASE_BIAS", 4);
    const std::int64_t l2ca = bias("GLONASS_L2_C_A_CODE_PHASE_BIAS", 2);
    const std::int64_t l2p = bias("GLONASS_L2_P_CODE_PHASE_BIAS", 1);
    e.flag = 0;
    if (f.at("GLONASS_CODE_PHASE_BIAS_INDICATOR") == 1) {
        e = Expected1230{1, 15, {0, 0, 0, 0}};
    } else if ((mask & 4) != 0 && (mask & 1) != 0 && l1ca != -32768 && l2ca != -32768) {
        e.flag = 1;
        e.mask = mask;
        e.biases[0] = static_cast<float>(l1ca * 0.02);
        e.biases[1] = static_cast<float>((l1p != -32768 ? l1p : l1ca) * 0.02);
        e.biases[2] = static_cast<float>(l2ca * 0.02);
        e.biases[3] = static_cast<float>((l2p != -32768 ? l2p : l1ca) * 0.02);
    }
    return e;
}

class CaptureThroughTheStores : public ::testing::TestWithParam<const char*> {};

TEST_P(CaptureThroughTheStores, StationRecordsFollowTheFrames) {
    const auto frames = captureFrames(GetParam(), [](unsigned) { return true; });
    ASSERT_FALSE(frames.empty());
    const std::vector<Fields> fields = readBack(frames);
    ASSERT_EQ(fields.size(), frames.size()) << "python3 reader did not run";
    Feeder f;
    ASSERT_EQ(f.initStatus(), kPPEComputeSuccess);
    DiffCorrContext* dc = f.engine().diffCorr;
    // The rover near the capture's GPS epoch: time of week of its first 1004.
    RoverTime rover = kKnownTime;
    for (const Fields& x : fields)
        if (x.at("MESSAGE_NUMBER") == 1004) {
            rover.towMs = static_cast<std::uint32_t>(x.at("EPOCH_TIME"));
            break;
        }
    std::map<int, Expected1230> biases;
    std::map<int, Xyz> positions;
    int checked = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Fed fed = f.feed(frames[i], rover);
        const std::int64_t number = fields[i].at("MESSAGE_NUMBER");
        if (!fed.produced) continue;
        if (number == 1005 || number == 1006) {
            const int id = static_cast<int>(fields[i].at("REFERENCE_STATION_ID"));
            positions[id] = Xyz(fields[i].at("ECEF_X") * 0.0001, fields[i].at("ECEF_Y") * 0.0001,
                                fields[i].at("ECEF_Z") * 0.0001);
        }
        if (number == 1230) {
            const int id = static_cast<int>(fields[i].at("REFERENCE_STATION_ID"));
            biases[id] = expected1230(fields[i], biases[id]);
            const BaseStation* b = stationOf(dc, id);
            ASSERT_NE(b, nullptr);
            const Expected1230& e = biases[id];
            EXPECT_EQ(b->biases1230Apply, e.flag) << "frame " << i;
            if (e.flag != 0) {
                EXPECT_EQ(b->biases1230Mask, e.mask) << "frame " << i;
                for (int k = 0; k < 4; ++k)
                    EXPECT_FLOAT_EQ(b->glonassBias1230[k], e.biases[k]) << "frame " << i;
            }
            ++checked;
        }
    }
    for (const auto& [id, p] : positions) {
        const BaseStation* b = stationOf(dc, id);
        ASSERT_NE(b, nullptr);
        EXPECT_NEAR(b->arp.x, p.x, 1e-6);
        EXPECT_NEAR(b->arp.y, p.y, 1e-6);
        EXPECT_NEAR(b->arp.z, p.z, 1e-6);
        EXPECT_EQ(b->positionValid, 1);
        ++checked;
    }
    EXPECT_GT(checked, 0);
    EXPECT_EQ(Feeder::assertions(), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, CaptureThroughTheStores,
                         ::testing::Values("rtcm3/USCL00CHL0.rtcm3", "rtcm3/msg1230.rtcm3"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             return std::to_string(i.index);
                         });

}  // namespace
