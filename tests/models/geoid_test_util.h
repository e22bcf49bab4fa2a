// Helpers of the geoid and troposphere tests: the EGM96 15' grid of
// proj-data read straight from its .gtx file, the grid files written from it
// at build time, synthetic grid files built byte by byte from the published
// header layout, and KEL_GEOID_FILE set for the lifetime of an object.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/test_env.h"

namespace kel::test {

// Source .gtx of proj-data (empty when it was not found at configure time)
// and the folder of the grids written from it.
inline std::string egm96GtxPath() { return KEL_EGM96_GTX; }
inline std::string egm96Grid(const std::string& name) { return std::string(KEL_EGM96_GRID_DIR) + "/" + name; }

// The .gtx grid: a 40-byte big-endian header (south, west, latitude and
// longitude spacing as doubles, rows and columns as int32), then big-endian
// floats, row 0 at the south edge, column 0 at the west edge.
struct GtxGrid {
    double south = 0, west = 0, latSpacing = 0, lonSpacing = 0;
    int rows = 0, cols = 0;
    std::vector<float> values;

    bool ok() const { return rows > 0 && cols > 0 && values.size() == std::size_t(rows) * std::size_t(cols); }
    float node(int row, int col) const {
        return values[std::size_t(row) * std::size_t(cols) + std::size_t(col)];
    }
    // Column of a longitude node (degrees, any turn).
    int column(double lonDeg) const {
        const long k = std::lround((lonDeg - west) / lonSpacing);
        return int(((k % cols) + cols) % cols);
    }
    // Value at a node given in degrees.
    float at(double latDeg, double lonDeg) const {
        return node(int(std::lround((latDeg - south) / latSpacing)), column(lonDeg));
    }
    // Bilinear interpolation between the four surrounding nodes; the
    // columns wrap around the globe, the north row is the last.
    double bilinear(double latDeg, double lonDeg) const {
        const double y = (latDeg - south) / latSpacing;
        const int r0 = std::min(int(std::floor(y)), rows - 1);
        const int r1 = std::min(r0 + 1, rows - 1);
        const double fy = y - r0;
        double x = std::fmod((lonDeg - west) / lonSpacing, double(cols));
        if (x < 0) x += cols;
        const int c0 = int(std::floor(x)) % cols;
        const int c1 = (c0 + 1) % cols;
        const double fx = x - std::floor(x);
        const double southRow = node(r0, c0) * (1 - fx) + node(r0, c1) * fx;
        const double northRow = node(r1, c0) * (1 - fx) + node(r1, c1) * fx;
        return southRow * (1 - fy) + northRow * fy;
    }
};

inline GtxGrid readGtx(const std::string& path) {
    GtxGrid g;
    const std::string bytes = readFile(path);
    if (bytes.size() < 40) return g;
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto be64 = [p](std::size_t at) {
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v = (v << 8) | p[at + i];
        double d;
        std::memcpy(&d, &v, 8);
        return d;
    };
    const auto be32 = [p](std::size_t at) {
        return std::uint32_t(p[at]) << 24 | std::uint32_t(p[at + 1]) << 16 | std::uint32_t(p[at + 2]) << 8 |
               std::uint32_t(p[at + 3]);
    };
    g.south = be64(0);
    g.west = be64(8);
    g.latSpacing = be64(16);
    g.lonSpacing = be64(24);
    g.rows = std::int32_t(be32(32));
    g.cols = std::int32_t(be32(36));
    const std::size_t n = std::size_t(g.rows) * std::size_t(g.cols);
    if (g.rows <= 0 || g.cols <= 0 || bytes.size() < 40 + 4 * n) return GtxGrid{};
    g.values.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t bits = be32(40 + 4 * i);
        std::memcpy(&g.values[i], &bits, 4);
    }
    return g;
}

// The EGM96 .gtx of proj-data, read once per test program.
inline const GtxGrid& egm96Gtx() {
    static const GtxGrid grid = readGtx(egm96GtxPath());
    return grid;
}

// Header of a synthetic grid file; fields as in the published layout.
struct GridHeader {
    std::uint8_t version = 1;
    std::uint8_t layout = 2;
    double west = 0, east = 0, north = 0, south = 0, latSpacing = 1, lonSpacing = 1;
    float scale = 1, offset = 0;
};

// A grid file: the header at offsets 0 (version), 1 (layout), 32..72 (west,
// east, north, south, latitude and longitude spacing as little-endian
// doubles), 80 (scale) and 84 (offset, floats); then the rows of values from
// offset 88, int16 (rounded value x scale) in layouts 0 and 1, float
// otherwise. In layouts 1 and 3 each row gets one padding value (-999
// stored) at each end.
inline std::string gridFile(const GridHeader& h, const std::vector<std::vector<double>>& rows) {
    std::string out(88, '\0');
    const auto put = [&out](std::size_t at, const void* v, std::size_t n) {
        const auto* b = static_cast<const char*>(v);
        for (std::size_t i = 0; i < n; ++i) out[at + i] = b[i];  // little-endian host
    };
    out[0] = char(h.version);
    out[1] = char(h.layout);
    put(32, &h.west, 8);
    put(40, &h.east, 8);
    put(48, &h.north, 8);
    put(56, &h.south, 8);
    put(64, &h.latSpacing, 8);
    put(72, &h.lonSpacing, 8);
    put(80, &h.scale, 4);
    put(84, &h.offset, 4);
    const bool int16 = h.layout == 0 || h.layout == 1;
    const bool padded = h.layout == 1 || h.layout == 3;
    const auto append = [&](double v) {
        if (int16) {
            const auto s = std::int16_t(std::lround(v * h.scale));
            out.append(reinterpret_cast<const char*>(&s), 2);
        } else {
            const auto f = float(v);
            out.append(reinterpret_cast<const char*>(&f), 4);
        }
    };
    for (const auto& row : rows) {
        if (padded) append(-999.0 / (int16 ? h.scale : 1.0f));
        for (double v : row) append(v);
        if (padded) append(-999.0 / (int16 ? h.scale : 1.0f));
    }
    return out;
}

// KEL_GEOID_FILE names the path while the object lives (unset before and
// after: the tests run in processes of their own).
class ScopedGeoidFile {
public:
    explicit ScopedGeoidFile(const std::string& path) { setenv("KEL_GEOID_FILE", path.c_str(), 1); }
    ~ScopedGeoidFile() { unsetenv("KEL_GEOID_FILE"); }
    ScopedGeoidFile(const ScopedGeoidFile&) = delete;
    ScopedGeoidFile& operator=(const ScopedGeoidFile&) = delete;
};

// Header of a whole-globe grid (west 0, east 360, north 90, south -90) at
// the given spacings, float layout.
inline GridHeader globalHeader(double latSpacing, double lonSpacing) {
    GridHeader h;
    h.west = 0;
    h.east = 360;
    h.north = 90;
    h.south = -90;
    h.latSpacing = latSpacing;
    h.lonSpacing = lonSpacing;
    return h;
}

// A global grid whose undulation is the same everywhere (2 rows of 1
// column, float layout), written into dir as "constant.geoid".
inline std::string writeConstantGeoid(const TempDir& dir, double undulation) {
    const GridHeader h = globalHeader(180, 360);
    const std::string path = dir.file("constant.geoid");
    writeFile(path, gridFile(h, {{undulation}, {undulation}}));
    return path;
}

}  // namespace kel::test
