// GLONASS almanac in GPS form: the satellite position computed from the
// converted record by the GPS almanac algorithm (IS-GPS-200 Table 20-IV) must
// agree with the one computed from the original record by the GLONASS almanac
// algorithm (ICD GLONASS 5.1, A.3.1.3), at the node time of the almanac and
// hours around it. Both algorithms are the python3 program
// tests/navdecode/reference/almanac_positions.py, written from the two
// documents; this test only converts and compares.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/navdecode/glo_nav_records.h"
#include "engine/navdecode/gps_nav_records.h"
#include "tests/support/test_env.h"

namespace {

constexpr std::int64_t kSecondsPerWeek = 604800;

std::string python() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

std::string num(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

struct Position {
    double tow;
    double glo[3];
    double gps[3];
};

// Runs the reference program; one position pair per seconds-of-week value.
std::vector<Position> referencePositions(const SatNavGLOAlm& g, const SatNavGPSAlm& p, std::int64_t week,
                                         const std::vector<double>& tows) {
    std::string cmd =
        python() + " " + kel::test::sourceDir() + "/tests/navdecode/reference/almanac_positions.py --glo";
    const auto arg = [&cmd](const std::string& text) {
        cmd += ' ';
        cmd += text;
    };
    for (double v : {double(g.N), double(g.lambda), double(g.t_ln), double(g.Delta_i), double(g.Delta_T),
                     double(g.dDelta_T), double(g.epsilon), double(g.omega)})
        arg(num(v));
    arg("--gps");
    for (double v : {double(p.WN_a), double(p.t_oa), double(p.SQRT_A), double(p.e), double(p.delta_i),
                     double(p.OMEGA_0), double(p.OMEGADOT), double(p.omega), double(p.M_0)})
        arg(num(v));
    arg("--at");
    arg(std::to_string(week));
    for (double t : tows) arg(num(t));

    std::vector<Position> out;
    FILE* pipe = popen(cmd.c_str(), "r");
    if (pipe == nullptr) return out;
    Position q{};
    while (std::fscanf(pipe, "%lf %lf %lf %lf %lf %lf %lf", &q.tow, &q.glo[0], &q.glo[1], &q.glo[2],
                       &q.gps[0], &q.gps[1], &q.gps[2]) == 7)
        out.push_back(q);
    if (pclose(pipe) != 0) out.clear();
    return out;
}

// One almanac as the GLONASS decoder stores it after the second almanac
// string of its slot. The strings of slot n are strings 6 + 2j and 7 + 2j of
// frame F, n = 5F + j + 1; frames of 30 s, superframes of 150 s counted from
// Moscow midnight; a string's time of week is the end of the string, so the
// second string of the slot ends 30F + 2 (7 + 2j) s into the superframe.
struct AlmanacCase {
    const char* what;
    int slot;
    // Broadcast: GPS week, and GPS second of that week of the Moscow midnight
    // that starts the broadcast day (UTC 21:00 of the day before plus the
    // 18 s GPS - UTC), its day number in the four-year interval, and the
    // superframe of that day.
    std::int64_t week, moscowMidnight;
    int broadcastDay, superframe;
    // Almanac of day N: t_ln in seconds of the Moscow day N.
    int N;
    float lambda, t_ln, Delta_i, Delta_T, dDelta_T, epsilon, omega;
};

// The Moscow midnights and day numbers were computed with python3:
//   import datetime as d
//   m = d.datetime(Y, M, D) - d.timedelta(hours=3, seconds=-18) - d.datetime(1980, 1, 6)
//   (m.days // 7, m.days % 7 * 86400 + m.seconds), (d.date(Y, M, D) - d.date(Y - Y % 4, 1, 1)).days + 1
// Slot 1 carries the elements of slot 1 of a broadcast almanac of 13 January
// 1994 (N 744) from a public almanac archive; the others are typical elements
// of their orbit planes.
// clang-format off
const AlmanacCase kCases[] = {
    {"slot 1, day N 10 March 2021, received at 00:50 Moscow time, the day before in UTC",
     1, 2148, 248418, 435, 20, 435,
     -0.298002243f, 24137.96875f, 0.0105438232f, -2655.84179688f, -6.10351562e-05f, 6.56127930e-04f, -0.980529785f},
    {"slot 10, day N 16 June 2022, received the day before",
     10, 2214, 248418, 897, 400, 898,
     0.476013184f, 27122.09375f, 0.0119295120f, -2655.76171875f, 5.49316406e-04f, 1.48200989e-03f, 0.440277100f},
    {"slot 23, day N Saturday 30 December 2023, received on Sunday in the next GPS week",
     23, 2294, 594018, 1461, 240, 1460,
     -0.812345505f, 8123.5f, -0.0102024078f, -2655.41992188f, -3.05175781e-04f, 8.50677490e-04f, -0.350006104f},
    {"slot 5, day N 29 February 2020, received that day",
     5, 2094, 507618, 60, 300, 60,
     0.123456955f, 41000.0f, 0.00430011749f, -2656.09960938f, 1.22070312e-04f, 1.90067291e-03f, 0.930000305f},
    {"slot 3, day N Sunday 14 March 2021, node just after the GPS week starts",
     3, 2148, 594018, 439, 120, 439,
     0.2f, 14000.0f, 0.0098f, -2655.62012f, 3.05175781e-05f, 4.2e-4f, 0.985f},
};
// clang-format on

TEST(GloAlmanacToGps, PositionsAgreeWithTheGlonassAlmanacAlgorithm) {
    for (const AlmanacCase& c : kCases) {
        const int j = (c.slot - 1) % 5;
        const int frame = (c.slot - 1) / 5;
        const std::int64_t received =
            c.week * kSecondsPerWeek + c.moscowMidnight + 150 * c.superframe + 30 * frame + 2 * (7 + 2 * j);

        SatNavGLOAlm g{};
        g.TOW = static_cast<std::uint32_t>(received % kSecondsPerWeek * 1000);
        g.WNc = static_cast<std::uint16_t>(received / kSecondsPerWeek);
        g.SVID = static_cast<std::uint8_t>(37 + c.slot);
        g.freqNr = 8;
        g.epsilon = c.epsilon;
        g.t_oa = static_cast<std::uint32_t>(c.N * 86400 % kSecondsPerWeek);
        g.Delta_i = c.Delta_i;
        g.lambda = c.lambda;
        g.t_ln = c.t_ln;
        g.omega = c.omega;
        g.Delta_T = c.Delta_T;
        g.dDelta_T = c.dDelta_T;
        g.WN_a = static_cast<std::uint8_t>(g.WNc % 256);
        g.C = 1;
        g.N = static_cast<std::int16_t>(c.N);
        g.M = 1;

        SatNavGPSAlm p{};
        SatNav_GLOAlmToGPSAlm(&g, &p);

        // The node of day N in seconds of the week of the converted record,
        // then three-hour steps to six hours either side.
        const double node =
            static_cast<double>(c.week * kSecondsPerWeek + c.moscowMidnight + 86400 * (c.N - c.broadcastDay) -
                                std::int64_t{g.WNc} * kSecondsPerWeek) +
            c.t_ln;
        std::vector<double> tows;
        for (int h = -6; h <= 6; h += 3) tows.push_back(node + 3600.0 * h);

        // What the conversion leaves out bounds the distance:
        // - the mean anomaly at the node is taken as -omega, as on a circular
        //   orbit; the satellite then runs ahead or behind by up to
        //   2 e |sin omega| rad of its orbit (first term of the equation of the
        //   centre);
        // - the node longitude at the start of the GPS week is lambda plus the
        //   Earth's rotation since then, without taking back the node
        //   regression over the same time: the orbit plane is turned by
        //   |dOmega/dt| |t_node|, t_node the node time from the start of the
        //   week of the converted record;
        // - a follows from the draconic period by Kepler's law, where the
        //   GLONASS algorithm applies a J2 factor: 1.7 km; 2 km allowed;
        // - away from the node the GLONASS algorithm adds first-order J2
        //   periodic terms counted from the node, about 3/2 J2 (a_e/a)^2 a =
        //   2.6 km: 3 km more allowed there.
        // Regression rate 3/2 J2 n (a_e/a)^2 cos i (ICD GLONASS 5.1, A.3.1.3).
        constexpr double kA = 25.51e6;     // m, GLONASS semi-major axis
        constexpr double kAe = 6378136.0;  // m
        constexpr double kJ2 = 1082.62575e-6;
        const double pi = std::acos(-1.0);
        const double n = 2.0 * pi / (43200.0 + c.Delta_T);
        const double inclination = (63.0 / 180.0 + c.Delta_i) * pi;
        const double regression = 1.5 * kJ2 * n * (kAe / kA) * (kAe / kA) * std::cos(inclination);
        const double atNode =
            kA * (2.0 * c.epsilon * std::fabs(std::sin(c.omega * pi)) + regression * std::fabs(node)) +
            2000.0;

        const std::vector<Position> positions = referencePositions(g, p, g.WNc, tows);
        ASSERT_EQ(positions.size(), tows.size()) << c.what << ": the reference program failed";
        for (std::size_t k = 0; k < positions.size(); ++k) {
            const Position& q = positions[k];
            const double d = std::hypot(q.glo[0] - q.gps[0], q.glo[1] - q.gps[1], q.glo[2] - q.gps[2]);
            const double bound = tows[k] == node ? atNode : atNode + 3000.0;
            EXPECT_LE(d, bound) << c.what << ", " << (tows[k] - node) / 3600.0 << " h from the node";
        }
    }
}

}  // namespace
