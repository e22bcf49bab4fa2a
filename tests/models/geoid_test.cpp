// Geoid models: the built-in table (edge cases of its blend, its domain and
// its agreement with EGM96 at the 612 nodes), the EGM96 grid files written
// from proj-data's egm96_15.gtx (against the .gtx values read here), and
// synthetic grid files for the interpolation, the edges, the header checks,
// the value readers and the traces.
#include "engine/models/geoid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/trace.h"
#include "tests/models/geoid_test_util.h"
#include "tests/support/test_env.h"
#include "tests/support/trace_history.h"

namespace {

using kel::test::egm96Grid;
using kel::test::egm96Gtx;
using kel::test::gridFile;
using kel::test::GridHeader;
using kel::test::historyContains;
using kel::test::ScopedGeoidFile;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

int g_errors = 0;
int g_assertions = 0;
void countingHook(int level) {
    if (level == KEL_LEVEL_ERROR) ++g_errors;
    if (level == KEL_LEVEL_ASSERT) ++g_assertions;
}

Llh degrees(double latDeg, double lonDeg, double h = 0.0) {
    return Llh(latDeg * kDegreesToRadians, lonDeg * kDegreesToRadians, h);
}

float builtIn(double latDeg, double lonDeg) {
    const Llh p = degrees(latDeg, lonDeg);
    float n = -1e9f;
    computeGeoidUndulationWGS84(&p, &n);
    return n;
}

float undulation(double latDeg, double lonDeg) {
    const Llh p = degrees(latDeg, lonDeg);
    float n = -1e9f;
    getGeoidUndulation(&p, &n);
    return n;
}

// Every test: fresh HOME, every trace level and prefix field, counted
// non-fatal assertions.
class GeoidTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("KEL_TRACELEVEL", "all", 1);
        setenv("KEL_TRACEINFO", "all", 1);
        unsetenv("KEL_GEOID_FILE");
        dbg_Init(nullptr, 1, 0, 256);
        dbg_SetErrorHook(countingHook);
        g_errors = 0;
        g_assertions = 0;
    }

    // Writes a synthetic grid into the test folder and returns its path.
    std::string writeGrid(const GridHeader& h, const std::vector<std::vector<double>>& rows,
                          const std::string& name = "grid.geoid") {
        const std::string path = env_.dir().file(name);
        EXPECT_TRUE(kel::test::writeFile(path, gridFile(h, rows)));
        return path;
    }

    kel::test::ScopedUserEnv env_;
};

// ---------------------------------------------------------------------------
// Built-in table

TEST_F(GeoidTest, BuiltInBlendAtCellsPolesAndSeam) {
    const struct {
        double lat, lon;
        float expected;
    } cases[] = {
        {85, 0, 23.0f},      // 0.5 pole 13 + 0.5 (80 N, 0 E) 33
        {90, 0, 13.0f},      // north pole
        {90, 123.4, 13.0f},  // ... for every longitude
        {-90, 0, -30.0f},    // south pole
        {-90, 277.7, -30.0f},
        {0, 355, 19.0f},                 // cell 350..360: columns 35 (20) and 0 (18)
        {0, -5, 19.0f},                  // -5 is 355
        {5, 355, 23.25f},                // (20 + 18 + 33 + 22) / 4
        {0, 0, 18.0f},                   // nodes: the table values
        {-80, 350, -8.0f},               // last row, last column
        {80, 10, 34.0f},                 // first row
        {-10, 80, -75.0f},               // 10 S 80 E
        {45, 0, 0.5f * 52 + 0.5f * 47},  // halfway between 40 N and 50 N
    };
    for (const auto& c : cases) EXPECT_NEAR(builtIn(c.lat, c.lon), c.expected, 1e-5) << c.lat << " " << c.lon;
    for (double lat = -85; lat <= 85; lat += 7.5)
        EXPECT_EQ(builtIn(lat, -10), builtIn(lat, 350)) << "-10 degrees is 350 at latitude " << lat;
}

// Outside the table's domain: longitudes fold into [0, 360), latitudes stop
// at the poles, a non-finite position gives 0 with a detail trace.
TEST_F(GeoidTest, BuiltInDomain) {
    EXPECT_EQ(builtIn(12.5, 725), builtIn(12.5, 5));
    EXPECT_EQ(builtIn(12.5, -715), builtIn(12.5, 5));
    EXPECT_EQ(builtIn(-33, -360), builtIn(-33, 0));
    EXPECT_EQ(builtIn(-33, -1e-15), builtIn(-33, 0)) << "a tiny negative longitude folds to 360, column 0";
    EXPECT_EQ(builtIn(95, 40), 13.0f);
    EXPECT_EQ(builtIn(-1000, 40), -30.0f);

    const double bad[][2] = {{kNaN, 10}, {10, kNaN}, {kInf, 0}, {0, -kInf}};
    for (const auto& b : bad) {
        const Llh p = degrees(b[0], b[1]);
        float n = -1;
        computeGeoidUndulationWGS84(&p, &n);
        EXPECT_EQ(n, 0.0f) << b[0] << " " << b[1];
    }
    EXPECT_TRUE(historyContains("position not finite: lat=nan, lon=10.000000"));
    EXPECT_TRUE(historyContains("GeoidWGS84"));
    EXPECT_EQ(g_errors, 0);
}

// The table's nodes against EGM96 (whole metres, rounded): RMS at most 2 m,
// every node within 9 m.
TEST_F(GeoidTest, BuiltInNodesAgainstEgm96) {
    const auto& gtx = egm96Gtx();
    ASSERT_TRUE(gtx.ok()) << "egm96_15.gtx of proj-data not found: run scripts/install-deps.sh";
    double sumSquares = 0;
    double worst = 0;
    double worstLat = 0, worstLon = 0;
    int nodes = 0;
    for (int r = 0; r < 17; ++r) {
        for (int c = 0; c < 36; ++c) {
            const double lat = 80 - 10 * r;
            const double lon = 10 * c;
            const double d = builtIn(lat, lon) - gtx.at(lat, lon);
            sumSquares += d * d;
            if (std::fabs(d) > worst) {
                worst = std::fabs(d);
                worstLat = lat;
                worstLon = lon;
            }
            ++nodes;
        }
    }
    const double rms = std::sqrt(sumSquares / nodes);
    EXPECT_EQ(nodes, 612);
    EXPECT_LE(rms, 2.0);
    EXPECT_LE(worst, 9.0) << "at " << worstLat << " " << worstLon;
    char figures[128];
    std::snprintf(figures, sizeof figures, "RMS %.3f m, worst %.3f m at %g %g", rms, worst, worstLat,
                  worstLon);
    RecordProperty("egm96", figures);
    std::printf("built-in table against EGM96: %s\n", figures);
}

// ---------------------------------------------------------------------------
// EGM96 grid files

struct LayoutCase {
    const char* file;
    double tolerance;  // metres, at nodes and between them
};
const LayoutCase kLayouts[] = {
    {"egm96_15_float.bin", 1e-6},
    {"egm96_15_float_padded.bin", 1e-6},
    {"egm96_15_int16.bin", 0.006},
    {"egm96_15_int16_padded.bin", 0.006},
};

// 1,000 random positions, longitudes on both sides of 0.
std::vector<std::pair<double, double>> randomPositions() {
    std::mt19937 gen(20240611);
    std::uniform_real_distribution<double> lat(-90.0, 90.0);
    std::uniform_real_distribution<double> lon(-180.0, 359.5);
    std::vector<std::pair<double, double>> out;
    for (int i = 0; i < 1000; ++i) out.emplace_back(lat(gen), lon(gen));
    return out;
}

// Every whole-degree node of each layout, read through the grid file opened
// once with the bilinear interpolation that the lookup applies (the lookup
// opens and closes the file named by KEL_GEOID_FILE for every position, which
// the positions between nodes take).
TEST_F(GeoidTest, Egm96FilesAtNodesAndBetween) {
    const auto& gtx = egm96Gtx();
    ASSERT_TRUE(gtx.ok()) << "egm96_15.gtx of proj-data not found: run scripts/install-deps.sh";
    const auto points = randomPositions();
    std::vector<std::vector<float>> results;
    for (const LayoutCase& layout : kLayouts) {
        SCOPED_TRACE(layout.file);
        ScopedGeoidFile geoid(egm96Grid(layout.file));
        std::vector<float> values;
        double worstNode = 0, worstBetween = 0;
        GeoidGridFile grid;
        ASSERT_TRUE(openGeoidFile(&grid));
        for (int lat = -90; lat <= 90; ++lat) {
            for (int lon = -180; lon < 180; ++lon) {
                const Llh p = degrees(lat, lon);
                float n = -1e9f;
                computeGeoidUndulationEGM2008(&grid, &p, kGeoidBilinear, &n);
                worstNode = std::max(worstNode, std::fabs(n - double(gtx.at(lat, lon))));
                values.push_back(n);
            }
        }
        closeGeoidFile(&grid);
        // Between nodes the file answers with bilinear interpolation; in the
        // float layouts within 1e-4 m of the .gtx's (single-precision sums).
        const double between = layout.tolerance < 1e-3 ? 1e-4 : layout.tolerance;
        for (const auto& [lat, lon] : points) {
            const float n = undulation(lat, lon);
            worstBetween = std::max(worstBetween, std::fabs(n - gtx.bilinear(lat, lon)));
            values.push_back(n);
        }
        EXPECT_LE(worstNode, layout.tolerance);
        EXPECT_LE(worstBetween, between);
        char figures[96];
        std::snprintf(figures, sizeof figures, "%.2e m at nodes, %.2e m between", worstNode, worstBetween);
        RecordProperty(layout.file, figures);
        results.push_back(values);
    }
    EXPECT_EQ(results[0], results[1]) << "padded float layout";
    EXPECT_EQ(results[2], results[3]) << "padded int16 layout";
    EXPECT_EQ(g_errors + g_assertions, 0);
}

// Catmull-Rom at a node is the node's value.
TEST_F(GeoidTest, Egm96CatmullRomAtNodes) {
    const auto& gtx = egm96Gtx();
    ASSERT_TRUE(gtx.ok()) << "egm96_15.gtx of proj-data not found: run scripts/install-deps.sh";
    ScopedGeoidFile geoid(egm96Grid("egm96_15_float.bin"));
    GeoidGridFile grid;
    ASSERT_TRUE(openGeoidFile(&grid));
    EXPECT_EQ(grid.rows, 721);
    EXPECT_EQ(grid.cols, 1440);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(grid.header.reserved), 5), "EGM96");
    double worst = 0;
    for (int lat = -90; lat <= 90; lat += 3) {
        for (double lon = 0; lon < 360; lon += 2.75) {
            const Llh p = degrees(lat, lon);
            float n = 0;
            computeGeoidUndulationEGM2008(&grid, &p, kGeoidCatmullRom, &n);
            worst = std::max(worst, std::fabs(n - double(gtx.at(lat, lon))));
        }
    }
    closeGeoidFile(&grid);
    EXPECT_LE(worst, 1e-6);
}

// ---------------------------------------------------------------------------
// Synthetic grids

// A regional grid 40..50 N, 10..20 E at 0.5 degrees (21 rows, 20 columns)
// holding a field quadratic in row and column.
double quadratic(double row, double col) {
    return 3.5 - 0.75 * row + 1.25 * col + 0.0625 * row * row - 0.03125 * col * col + 0.015625 * row * col;
}

GridHeader regionalHeader() {
    GridHeader h;
    h.west = 10;
    h.east = 20;
    h.north = 50;
    h.south = 40;
    h.latSpacing = 0.5;
    h.lonSpacing = 0.5;
    return h;
}

std::vector<std::vector<double>> field(int rows, int cols, double (*f)(double, double)) {
    std::vector<std::vector<double>> v(static_cast<std::size_t>(rows),
                                       std::vector<double>(static_cast<std::size_t>(cols)));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) v[std::size_t(r)][std::size_t(c)] = f(r, c);
    return v;
}

float fromGrid(GeoidGridFile* grid, double latDeg, double lonDeg, std::uint8_t mode) {
    const Llh p = degrees(latDeg, lonDeg);
    float n = -1e9f;
    computeGeoidUndulationEGM2008(grid, &p, mode, &n);
    return n;
}

// Catmull-Rom reproduces a quadratic between nodes whose 4 x 4 stencil lies
// inside the grid; bilinear interpolation gives the nodes.
TEST_F(GeoidTest, CatmullRomReproducesQuadraticField) {
    ScopedGeoidFile geoid(writeGrid(regionalHeader(), field(21, 20, quadratic)));
    GeoidGridFile grid;
    ASSERT_TRUE(openGeoidFile(&grid));
    EXPECT_EQ(grid.rows, 21);
    EXPECT_EQ(grid.cols, 20);
    double worst = 0;
    for (double row = 1.0; row < 19.0; row += 0.37) {
        for (double col = 1.0; col < 18.0; col += 0.41) {
            const double n = fromGrid(&grid, 50 - 0.5 * row, 10 + 0.5 * col, kGeoidCatmullRom);
            worst = std::max(worst, std::fabs(n - quadratic(row, col)));
        }
    }
    EXPECT_LE(worst, 1e-4);
    for (int row = 0; row < 21; row += 4)
        for (int col = 0; col < 20; col += 3)
            EXPECT_NEAR(fromGrid(&grid, 50 - 0.5 * row, 10 + 0.5 * col, kGeoidBilinear), quadratic(row, col),
                        1e-5);
    EXPECT_EQ(fromGrid(&grid, 45, 15, 2), 0.0f) << "unknown interpolation mode";
    closeGeoidFile(&grid);
    EXPECT_EQ(grid.file, nullptr);
}

// At the regional edges the last row and column are held; at or beyond the
// bounds the result is 0 with the detail trace.
TEST_F(GeoidTest, RegionalEdgesAndOutside) {
    ScopedGeoidFile geoid(writeGrid(regionalHeader(), field(21, 20, quadratic)));
    // Last column (19.5 E) held towards east = 20.
    EXPECT_NEAR(undulation(47, 19.75), quadratic(6, 19), 1e-5);
    EXPECT_NEAR(undulation(46.75, 19.9), 0.5 * (quadratic(6, 19) + quadratic(7, 19)), 1e-5);
    // South row held.
    EXPECT_NEAR(undulation(40, 12.25), 0.5 * (quadratic(20, 4) + quadratic(20, 5)), 1e-5);
    EXPECT_NEAR(undulation(40, 19.99), quadratic(20, 19), 1e-5);
    // Catmull-Rom with the stencil stopping at the edges: the corner nodes.
    GeoidGridFile grid;
    ASSERT_TRUE(openGeoidFile(&grid));
    EXPECT_NEAR(fromGrid(&grid, 50, 10, kGeoidCatmullRom), quadratic(0, 0), 1e-5);
    EXPECT_NEAR(fromGrid(&grid, 40, 19.5, kGeoidCatmullRom), quadratic(20, 19), 1e-5);
    closeGeoidFile(&grid);

    const struct {
        double lat, lon;
        const char* trace;
    } outside[] = {
        {45, 20,
         "position outside grid: lat=45.000000, lon=20.000000, N=50.000000, S=40.000000, W=10.000000, "
         "E=20.000000"},
        {45, 21.5, "lon=21.500000"},
        {50.25, 15, "lat=50.250000"},
        {39.75, 15, "lat=39.750000"},
        {45, 9.5, "lon=9.500000"},
    };
    for (const auto& o : outside) {
        EXPECT_EQ(undulation(o.lat, o.lon), 0.0f) << o.lat << " " << o.lon;
        EXPECT_TRUE(historyContains(o.trace)) << o.trace;
    }
    EXPECT_NEAR(undulation(45, -345), quadratic(10, 10), 1e-5) << "-345 is 15, inside";
    EXPECT_EQ(undulation(45, -15), 0.0f) << "-15 is 345, outside";
    const Llh nan(kNaN, 0.2, 0.0);
    float n = -1;
    getGeoidUndulation(&nan, &n);
    EXPECT_EQ(n, 0.0f) << "a non-finite position is outside";
    EXPECT_TRUE(historyContains("position outside grid: lat=nan"));
    EXPECT_EQ(g_errors + g_assertions, 0);
}

// Bounds that are not a whole number of spacings apart: the column beyond
// the last one (and past the file's end in the last row) is never read.
TEST_F(GeoidTest, ColumnIndexStopsAtLastColumn) {
    GridHeader h;
    h.west = 10;
    h.east = 13.4;  // 3.4 spacings: 3 columns (10, 11, 12 E)
    h.north = 2;
    h.south = 0;
    const auto path = writeGrid(h, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    ScopedGeoidFile geoid(path);
    EXPECT_NEAR(undulation(2, 13.2), 3.0, 1e-6);
    EXPECT_NEAR(undulation(1, 13.3), 6.0, 1e-6);
    EXPECT_NEAR(undulation(0, 13.3), 9.0, 1e-6);
    GeoidGridFile grid;
    ASSERT_TRUE(openGeoidFile(&grid));
    EXPECT_NEAR(fromGrid(&grid, 0, 13.3, kGeoidCatmullRom), 9.0, 1e-6);
    closeGeoidFile(&grid);
    EXPECT_EQ(g_assertions, 0);
}

// A global grid's columns wrap: 359.99 E interpolates towards column 0, the
// Catmull-Rom stencil takes the columns across the seam, 360 is outside.
double seamDistance(double, double col) {
    const double d = std::fmod(col - 359.5 + 540.0, 360.0) - 180.0;  // signed distance to 359.5 across 0
    return d * d;
}

TEST_F(GeoidTest, GlobalGridWrapsAroundTheSeam) {
    GridHeader h;
    h.west = 0;
    h.east = 360;
    h.north = 2;
    h.south = -2;
    const auto values = field(5, 360, seamDistance);
    ScopedGeoidFile geoid(writeGrid(h, values));
    // 0.01 of column 359 (0.25) and 0.99 of column 0 (0.25): the same value.
    EXPECT_NEAR(undulation(1, 359.99), 0.25, 1e-5);
    EXPECT_NEAR(undulation(1, 359.5), 0.25, 1e-5);
    EXPECT_NEAR(undulation(1, 1.5), 0.5 * (2.25 + 6.25), 1e-5);
    EXPECT_EQ(undulation(1, 360), 0.0f);
    GeoidGridFile grid;
    ASSERT_TRUE(openGeoidFile(&grid));
    EXPECT_EQ(grid.cols, 360);
    // d^2 across the seam is quadratic in the unwrapped column.
    for (double lon : {359.25, 359.5, 359.75, 0.25, 0.5})
        EXPECT_NEAR(fromGrid(&grid, 1, lon, kGeoidCatmullRom), seamDistance(0, lon), 1e-4) << lon;
    closeGeoidFile(&grid);
}

// The built-in table answers for a version other than 1 and for every
// header that cannot describe the file's values, with an error line.
TEST_F(GeoidTest, RejectedHeadersLeaveTheBuiltInTable) {
    const float table = builtIn(1, 2);
    struct Case {
        const char* what;
        void (*change)(GridHeader&);
        std::size_t dropBytes;
        const char* trace;
    };
    const Case cases[] = {
        {"version 2", [](GridHeader& h) { h.version = 2; }, 0,
         "Unexpected version in header: got 2, expected 1"},
        {"version 0", [](GridHeader& h) { h.version = 0; }, 0,
         "Unexpected version in header: got 0, expected 1"},
        {"west NaN", [](GridHeader& h) { h.west = kNaN; }, 0, "Invalid grid in header"},
        {"east infinite", [](GridHeader& h) { h.east = kInf; }, 0, "Invalid grid in header"},
        {"north NaN", [](GridHeader& h) { h.north = kNaN; }, 0, "Invalid grid in header"},
        {"lat spacing infinite", [](GridHeader& h) { h.latSpacing = kInf; }, 0, "Invalid grid in header"},
        {"lat spacing 0", [](GridHeader& h) { h.latSpacing = 0; }, 0, "Invalid grid in header"},
        {"lon spacing negative", [](GridHeader& h) { h.lonSpacing = -1; }, 0, "Invalid grid in header"},
        {"north = south", [](GridHeader& h) { h.north = h.south; }, 0, "Invalid grid in header"},
        {"east < west", [](GridHeader& h) { h.east = h.west - 1; }, 0, "Invalid grid in header"},
        {"no column", [](GridHeader& h) { h.east = h.west + 0.4; }, 0,
         "Invalid grid size in header: rows=4, cols=0"},
        {"index beyond 32 bits", [](GridHeader& h) { h.latSpacing = 1e-9; }, 0,
         "Invalid grid size in header"},
        {"scale 0", [](GridHeader& h) { h.scale = 0; }, 0, "Invalid scale or offset in header"},
        {"offset NaN", [](GridHeader& h) { h.offset = float(kNaN); }, 0, "Invalid scale or offset in header"},
        {"short by one value", [](GridHeader&) {}, 4, "Geoid file too short: 132 bytes, expected 136"},
        {"short padded", [](GridHeader& h) { h.layout = 3; }, 4,
         "Geoid file too short: 164 bytes, expected 168"},
        {"short int16", [](GridHeader& h) { h.layout = 0; }, 1,
         "Geoid file too short: 111 bytes, expected 112"},
        {"header cut", [](GridHeader&) {}, 60, "Failed to read geoid header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GridHeader h;  // 4 rows of 3 columns around the position
        h.west = 0;
        h.east = 3;
        h.north = 3;
        h.south = 0;
        c.change(h);
        std::string bytes = gridFile(h, field(4, 3, quadratic));
        bytes.resize(bytes.size() - c.dropBytes);
        const std::string path = env_.dir().file("bad.geoid");
        ASSERT_TRUE(kel::test::writeFile(path, bytes));
        ScopedGeoidFile geoid(path);
        g_errors = 0;
        EXPECT_EQ(undulation(1, 2), table);
        EXPECT_EQ(g_errors, 1);
        EXPECT_TRUE(historyContains(c.trace)) << c.trace;
    }
    EXPECT_EQ(g_assertions, 0);

    // The same grid, whole and valid, answers from the file.
    GridHeader h;
    h.east = 3;
    h.north = 3;
    ScopedGeoidFile geoid(writeGrid(h, field(4, 3, quadratic)));
    EXPECT_NEAR(undulation(1, 2), quadratic(2, 2), 1e-5);
}

TEST_F(GeoidTest, MissingFileAndUnknownLayout) {
    const float table = builtIn(-12, 34);
    EXPECT_EQ(undulation(-12, 34), table) << "KEL_GEOID_FILE unset";
    {
        ScopedGeoidFile geoid(env_.dir().file("absent.geoid"));
        EXPECT_EQ(undulation(-12, 34), table);
        EXPECT_TRUE(
            historyContains("Failed to open \"" + env_.dir().file("absent.geoid") + "\" for reading"));
    }
    EXPECT_EQ(g_errors, 0) << "a file that does not open is a detail, not an error";

    GridHeader h = kel::test::globalHeader(90, 90);
    h.layout = 5;
    h.offset = 7;
    ScopedGeoidFile geoid(writeGrid(h, {}));  // no values are read
    EXPECT_EQ(undulation(-12, 34), 0.0f);
    EXPECT_EQ(undulation(45, 300), 0.0f);
    EXPECT_EQ(g_errors + g_assertions, 0);
}

// Layouts, scale and offset: value / scale + offset at the published value
// positions (the padded layouts skip one value at each end of a row).
TEST_F(GeoidTest, ValueLayoutsScaleAndOffset) {
    for (std::uint8_t layout : {0, 1, 2, 3}) {
        SCOPED_TRACE(int(layout));
        GridHeader h;
        h.layout = layout;
        h.east = 3;
        h.north = 1;
        h.scale = layout < 2 ? 100.0f : 4.0f;
        h.offset = -2.5f;
        // Stored values: int16 in centimetres; float divided by the scale.
        const std::vector<std::vector<double>> rows = {{1.25, -3.5, 7.75}, {10.0, -20.25, 0.5}};
        std::vector<std::vector<double>> stored = rows;
        if (layout >= 2)
            for (auto& r : stored)
                for (double& v : r) v *= 4.0;
        ScopedGeoidFile geoid(writeGrid(h, stored));
        GeoidGridFile grid;
        ASSERT_TRUE(openGeoidFile(&grid));
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(readGeoidGridValue(&grid, r, c), rows[std::size_t(r)][std::size_t(c)] - 2.5,
                            1e-6);
        closeGeoidFile(&grid);
    }
}

// The value readers: no open file, or an index whose seek or read fails,
// is an engine assertion and counts the stored value as 0.
TEST_F(GeoidTest, ValueReadFailuresAssertAndGiveTheOffset) {
    GridHeader h;
    h.east = 3;
    h.north = 1;
    h.offset = 1.5f;
    ScopedGeoidFile geoid(writeGrid(h, {{1, 2, 3}, {4, 5, 6}}));
    GeoidGridFile grid;
    ASSERT_TRUE(openGeoidFile(&grid));
    EXPECT_EQ(get_float(&grid, 5), 7.5f);
    EXPECT_EQ(get_float(&grid, 6), 1.5f);
    EXPECT_EQ(g_assertions, 1);
    EXPECT_TRUE(historyContains("index out of range: 6"));
    EXPECT_EQ(get_short(&grid, 100000), 1.5f);
    EXPECT_TRUE(historyContains("index out of range: 100000"));
    EXPECT_EQ(get_float(&grid, -1), 1.5f);
    EXPECT_TRUE(historyContains("index out of range: -1"));
    EXPECT_EQ(g_assertions, 3);
    closeGeoidFile(&grid);
    EXPECT_EQ(get_float(&grid, 0), 1.5f);
    EXPECT_EQ(get_short(&grid, 0), 1.5f);
    EXPECT_EQ(g_assertions, 5);
    EXPECT_TRUE(historyContains("file pointer is NULL"));
    closeGeoidFile(&grid);  // closing twice is harmless
}

// Trace lines carry the grid model's module, submodule, namespaced function
// name and source name.
TEST_F(GeoidTest, TracesOfTheGridModel) {
    GridHeader h;
    h.version = 3;
    ScopedGeoidFile geoid(writeGrid(h, {}));
    float n = 0;
    const Llh p = degrees(1, 1);
    getGeoidUndulation(&p, &n);
    bool found = false;
    for (const std::string& line : kel::test::historyLines()) {
        if (line.find("Unexpected version in header: got 3, expected 1") == std::string::npos) continue;
        found = true;
        EXPECT_NE(line.find("Models"), std::string::npos) << line;
        EXPECT_NE(line.find("GeoidEGM2008"), std::string::npos) << line;
        EXPECT_NE(line.find("Kel::Nav::openGeoidFile"), std::string::npos) << line;
        EXPECT_NE(line.find("geoidegm08"), std::string::npos) << line;
    }
    EXPECT_TRUE(found);
}

TEST_F(GeoidTest, CatmullRomSpline) {
    // Rows of p(s) = s^2 at s = -1, 0, 1, 2; columns scaled by 1, 2, 3, 4.
    float v[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) v[4 * r + c] = float((c - 1) * (c - 1) * (r + 1));
    EXPECT_NEAR(geoidCatmullRom(v, 0.5, 0.0), 0.25 * 2, 1e-6);
    EXPECT_NEAR(geoidCatmullRom(v, 0.5, 0.5), 0.25 * 2.5, 1e-6);
    EXPECT_NEAR(geoidCatmullRom(v, 0.0, 1.0), 0.0, 1e-6);
    EXPECT_NEAR(geoidCatmullRom(v, 1.0, 1.0), 1.0 * 3, 1e-6);
}

}  // namespace
