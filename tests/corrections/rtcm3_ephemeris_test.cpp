// RTCM 3 ephemeris frames packed by the python3 encoder
// (reference/rtcm3_ephemeris_encoder.py) from the records of the real
// navigation files: GPS (brdc2800.15n) as 1019, GLONASS (p1462100.18g) as
// 1020, QZSS (qzss_nav3.14n) as 1044, Galileo F/NAV and I/NAV records of
// CEDA00USA_R_20182100000_01D_MN.rnx.gz as 1045 and 1046, and hand-chosen
// BeiDou integers as 1042. The decoded fields equal the packed integers; the
// 1020 values equal the file's position, velocity, acceleration and clock
// terms within half the field's resolution; a 1045 and a 1046 of one record
// agree up to OMEGADOT.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/corrections/rtcm3_codec.h"
#include "tests/corrections/rtcm3_network_fields.h"
#include "tests/support/python_runner.h"
#include "tests/support/test_env.h"

namespace {

using namespace rtcm3test;

struct Packed {
    std::vector<std::uint8_t> frame;
    Fields fields;                       // the packed integers
    std::map<std::string, double> file;  // FILE_<name>: the file's values
    std::string source;
};

std::vector<Packed> packed() {
    bool ok = false;
    const std::string text = kel::test::runPython("tests/corrections/reference/rtcm3_ephemeris_encoder.py",
                                                  kel::test::sharedData("rinex"), &ok);
    if (!ok) return {};
    std::vector<Packed> out(1);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line == "--") {
            out.emplace_back();
            continue;
        }
        const auto eq = line.find('=');
        const std::string name = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        Packed& p = out.back();
        if (name == "FRAME") {
            for (std::size_t i = 0; i + 1 < value.size(); i += 2)
                p.frame.push_back(static_cast<std::uint8_t>(std::stoul(value.substr(i, 2), nullptr, 16)));
        } else if (name == "SOURCE") {
            p.source = value;
        } else if (name.rfind("FILE_", 0) == 0) {
            p.file[name.substr(5)] = std::stod(value);
        } else {
            p.fields[name] = std::stoll(value);
        }
    }
    out.pop_back();
    return out;
}

TEST(Rtcm3EphemerisFiles, DecodedFieldsEqualThePackedIntegers) {
    const auto all = packed();
    ASSERT_FALSE(all.empty()) << "python3 encoder did not run";
    std::map<std::int64_t, int> perType;
    for (const Packed& p : all) {
        const Decoded d = decode(p.frame);
        ASSERT_EQ(d.result, static_cast<std::int32_t>(8 * p.frame.size())) << p.source;
        const Fields decoded = networkRecordFields(d.record);
        for (const auto& [name, value] : p.fields)
            EXPECT_EQ(decoded.at(name), value) << p.source << " " << name;
        ++perType[p.fields.at("MESSAGE_NUMBER")];
    }
    EXPECT_EQ(perType[1019], 4);
    EXPECT_EQ(perType[1020], 4);
    EXPECT_GE(perType[1044], 1);
    EXPECT_EQ(perType[1045], 4);
    EXPECT_EQ(perType[1046], 4);
    EXPECT_EQ(perType[1042], 1);
}

// The 1020 values against the file: 2^-11 km, 2^-20 km/s, 2^-30 km/s^2,
// gamma 2^-40, tau 2^-30: half a step (the magnitudes fit a float exactly).
TEST(Rtcm3EphemerisFiles, GlonassValuesMatchTheFile) {
    int checked = 0;
    for (const Packed& p : packed()) {
        if (p.fields.at("MESSAGE_NUMBER") != 1020) continue;
        const RTCM3_GlonassEphemerisMessage g = decode(p.frame).record.mt1020;
        const struct {
            const char* name;
            double value;
            double resolution;
        } values[] = {
            {"X", g.X_VALUE, std::ldexp(1.0, -11)},     {"Y", g.Y_VALUE, std::ldexp(1.0, -11)},
            {"Z", g.Z_VALUE, std::ldexp(1.0, -11)},     {"DX", g.DX_VALUE, std::ldexp(1.0, -20)},
            {"DY", g.DY_VALUE, std::ldexp(1.0, -20)},   {"DZ", g.DZ_VALUE, std::ldexp(1.0, -20)},
            {"DDX", g.DDX_VALUE, std::ldexp(1.0, -30)}, {"DDY", g.DDY_VALUE, std::ldexp(1.0, -30)},
            {"DDZ", g.DDZ_VALUE, std::ldexp(1.0, -30)}, {"GAMMA", g.GAMMA_VALUE, std::ldexp(1.0, -40)},
            {"TAU", g.TAU_VALUE, std::ldexp(1.0, -30)},
        };
        for (const auto& v : values) {
            const double file = p.file.at(v.name);
            EXPECT_LE(std::fabs(v.value - file), 0.5 * v.resolution)
                << p.source << " " << v.name << " " << v.value << " vs " << file;
        }
        ++checked;
    }
    EXPECT_EQ(checked, 4);
}

TEST(Rtcm3EphemerisFiles, FnavAndInavOfOneRecordAgree) {
    std::vector<Fields> pair;
    for (const Packed& p : packed())
        if (p.source == "PAIR") pair.push_back(networkRecordFields(decode(p.frame).record));
    ASSERT_EQ(pair.size(), 2u);
    EXPECT_EQ(pair[0].at("MESSAGE_NUMBER"), 1045);
    EXPECT_EQ(pair[1].at("MESSAGE_NUMBER"), 1046);
    for (const Slot& s : galileoLayout()) EXPECT_EQ(pair[0].at(s.name), pair[1].at(s.name)) << s.name;
    EXPECT_EQ(pair[0].at("BGD_E1_E5A"), pair[1].at("BGD_E1_E5A"));
}

}  // namespace
