// Geoid models (see geoid.h): the built-in 10-degree table and the grid file
// named by KEL_GEOID_FILE. The grid file's header is checked before any value
// is read, so that the value readers' seek and read cannot fail on file data.
#include "engine/models/geoid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "engine/runtime/byte_order.h"
#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/gnss_time.h"
#include "engine/runtime/sys_env.h"
#include "engine/runtime/trace.h"

namespace {

dbg_module_t s_dbgTable = {"Models", "GeoidWGS84", -1};
dbg_module_t s_dbgGrid = {"Models", "GeoidEGM2008", -1};

// Source name and function names of the grid-file traces.
constexpr const char* kGridSource = "geoidegm08";
#define GRID_FUNCTION(name) "Kel::Nav::" name

#define GRID_TRACE_DETAIL(function, ...)                                                                 \
    do {                                                                                                 \
        if ((g_dbgLevelMask & KEL_LEVEL_DETAIL0) != 0 && dbg_ResolveModule(s_dbgGrid) == 1 &&            \
            inTimeWindow())                                                                              \
            dbg_Trace(KEL_LEVEL_DETAIL0, s_dbgGrid.module, s_dbgGrid.submodule, GRID_FUNCTION(function), \
                      kGridSource, __LINE__, __VA_ARGS__);                                               \
    } while (0)

#define GRID_TRACE_ERROR(function, ...)                                                            \
    do {                                                                                           \
        dbg_ResolveModule(s_dbgGrid);                                                              \
        dbg_Trace(KEL_LEVEL_ERROR, s_dbgGrid.module, s_dbgGrid.submodule, GRID_FUNCTION(function), \
                  kGridSource, __LINE__, __VA_ARGS__);                                             \
    } while (0)

// Assertion under a full function name (GRID_FUNCTION).
#define GRID_ASSERT_FAILED(fullName, ...)                                                                  \
    do {                                                                                                   \
        dbg_ResolveModule(s_dbgGrid);                                                                      \
        dbg_Assert(s_dbgGrid.module, s_dbgGrid.submodule, (fullName), kGridSource, __LINE__, __VA_ARGS__); \
    } while (0)

// Built-in undulations (m): 17 rows from 80 N to 80 S, 36 columns from 0 to
// 350 E, 10 degrees apart; the poles hold one value each.
constexpr int kTableRows = 17;
constexpr int kTableCols = 36;
constexpr float kWgs84Table[kTableRows][kTableCols] = {
#include "engine/models/geoid_wgs84_table.inc"
};
constexpr float kNorthPoleUndulation = 13.0f;
constexpr float kSouthPoleUndulation = -30.0f;

// S(x) S(y) of the Hermite blend S(x) = 3 x^2 - 2 x^3.
double hermiteWeight(double x, double y) { return x * x * y * y * (9.0 - 6.0 * x - 6.0 * y + 4.0 * x * y); }

// Grid file: the only version, and the supported value layouts.
constexpr std::uint8_t kGeoidGridVersion = 1;

bool isPaddedLayout(std::uint8_t layout) {
    return layout == kGeoidLayoutInt16Padded || layout == kGeoidLayoutFloatPadded;
}

// Bytes of one stored value; 0 for a layout that stores none.
int valueBytes(std::uint8_t layout) {
    switch (layout) {
        case kGeoidLayoutInt16:
        case kGeoidLayoutInt16Padded:
            return 2;
        case kGeoidLayoutFloat:
        case kGeoidLayoutFloatPadded:
            return 4;
        default:
            return 0;
    }
}

void decodeHeader(const std::uint8_t* p, GeoidGridHeader* h) {
    h->version = Le_getU8(p + 0);
    h->valueLayout = Le_getU8(p + 1);
    std::memcpy(h->reserved, p + 2, sizeof h->reserved);
    h->west = Le_getF64(p + 32);
    h->east = Le_getF64(p + 40);
    h->north = Le_getF64(p + 48);
    h->south = Le_getF64(p + 56);
    h->latSpacing = Le_getF64(p + 64);
    h->lonSpacing = Le_getF64(p + 72);
    h->scale = Le_getF32(p + 80);
    h->offset = Le_getF32(p + 84);
}

// Reads the stored value at a byte offset into out; false when the seek or
// the read fails.
static_assert(sizeof(long) == 8, "file offsets of the grid file are taken as long");

// Reads the size bytes of the stored value at a value index into out. No
// open file, or a seek or read that fails, is an engine assertion under the
// reader's name and leaves out unchanged.
void readStoredValue(GeoidGridFile* grid, std::int32_t index, int size, std::uint8_t* out,
                     const char* reader) {
    if (grid->file == nullptr) {
        GRID_ASSERT_FAILED(reader, "file pointer is NULL");
        return;
    }
    const std::int64_t byteOffset = kGeoidHeaderBytes + std::int64_t{size} * index;
    if (index < 0 || std::fseek(grid->file, static_cast<long>(byteOffset), SEEK_SET) != 0 ||
        std::fread(out, static_cast<std::size_t>(size), 1, grid->file) != 1)
        GRID_ASSERT_FAILED(reader, "index out of range: %ld", static_cast<long>(index));
}

}  // namespace

void computeGeoidUndulationWGS84(const Llh* position, float* undulation) {
    double lat = position->x * kRadiansToDegrees;
    double lon = position->y * kRadiansToDegrees;
    if (!std::isfinite(lat) || !std::isfinite(lon)) {
        KEL_TRACE(s_dbgTable, KEL_LEVEL_DETAIL0, "position not finite: lat=%f, lon=%f", lat, lon);
        *undulation = 0.0f;
        return;
    }
    lat = std::clamp(lat, -90.0, 90.0);
    lon = std::fmod(lon, 360.0);
    if (lon < 0.0) lon += 360.0;

    const double e = 10.0 * std::floor(lon / 10.0);
    const double f = (lon - e) / 10.0;
    const double o = 10.0 * std::floor(lat / 10.0);
    const double r = (lat - o) / 10.0;
    const double g = 1.0 - f;
    // Longitude 360 (a tiny negative longitude folded up) is column 0.
    const int west = static_cast<int>(e / 10.0) % kTableCols;
    const int east = (west + 1) % kTableCols;
    const int lower = static_cast<int>(o) / 10;  // latitude index of the cell's lower edge

    float upperWest = kNorthPoleUndulation;
    float upperEast = kNorthPoleUndulation;
    if (lat < 80.0) {
        const int row = 7 - lower;  // latitude o + 10
        upperWest = kWgs84Table[row][west];
        upperEast = kWgs84Table[row][east];
    }
    float lowerWest = kNorthPoleUndulation;
    float lowerEast = kNorthPoleUndulation;
    if (lat < -80.0) {
        lowerWest = kSouthPoleUndulation;
        lowerEast = kSouthPoleUndulation;
    } else if (lat < 90.0) {
        const int row = 8 - lower;  // latitude o
        lowerWest = kWgs84Table[row][west];
        lowerEast = kWgs84Table[row][east];
    }

    float sum = 0.0f;
    sum = static_cast<float>(sum + hermiteWeight(g, r) * upperWest);
    sum = static_cast<float>(sum + hermiteWeight(f, r) * upperEast);
    sum = static_cast<float>(sum + hermiteWeight(g, 1.0 - r) * lowerWest);
    sum = static_cast<float>(sum + hermiteWeight(f, 1.0 - r) * lowerEast);
    *undulation = sum;
}

bool openGeoidFile(GeoidGridFile* grid) {
    grid->file = nullptr;
    std::memset(&grid->header, 0, sizeof grid->header);
    grid->rows = 0;
    grid->cols = 0;
    const char* path = Sys_getenv("KEL_GEOID_FILE");
    if (path == nullptr) return false;
    grid->file = std::fopen(path, "rb");
    if (grid->file == nullptr) {
        GRID_TRACE_DETAIL("openGeoidFile", "Failed to open \"%s\" for reading", path);
        return false;
    }
    std::uint8_t bytes[kGeoidHeaderBytes];
    if (std::fread(bytes, sizeof bytes, 1, grid->file) != 1) {
        GRID_TRACE_ERROR("openGeoidFile", "Failed to read geoid header");
        return false;
    }
    GeoidGridHeader& h = grid->header;
    decodeHeader(bytes, &h);
    if (h.version != kGeoidGridVersion) {
        GRID_TRACE_ERROR("openGeoidFile", "Unexpected version in header: got %u, expected %u",
                         static_cast<unsigned>(h.version), static_cast<unsigned>(kGeoidGridVersion));
        return false;
    }

    const bool finite = std::isfinite(h.west) && std::isfinite(h.east) && std::isfinite(h.north) &&
                        std::isfinite(h.south) && std::isfinite(h.latSpacing) && std::isfinite(h.lonSpacing);
    if (!finite || !(h.latSpacing > 0.0) || !(h.lonSpacing > 0.0) || !(h.north > h.south) ||
        !(h.east > h.west)) {
        GRID_TRACE_ERROR("openGeoidFile",
                         "Invalid grid in header: W=%f, E=%f, N=%f, S=%f, lat spacing=%f, lon spacing=%f",
                         h.west, h.east, h.north, h.south, h.latSpacing, h.lonSpacing);
        return false;
    }
    if (!std::isfinite(h.scale) || h.scale == 0.0f || !std::isfinite(h.offset)) {
        GRID_TRACE_ERROR("openGeoidFile", "Invalid scale or offset in header: scale=%f, offset=%f",
                         static_cast<double>(h.scale), static_cast<double>(h.offset));
        return false;
    }

    // Every value index must fit the readers' 32-bit index.
    constexpr double kMaxIndex = std::numeric_limits<std::int32_t>::max();
    const double rows = roundHalfAwayFromZero((h.north - h.south) / h.latSpacing) + 1.0;
    const double cols = roundHalfAwayFromZero((h.east - h.west) / h.lonSpacing);
    const double stride = isPaddedLayout(h.valueLayout) ? cols + 2.0 : cols;
    if (!(rows >= 1.0) || !(cols >= 1.0) || !(rows * stride - 1.0 <= kMaxIndex)) {
        GRID_TRACE_ERROR("openGeoidFile", "Invalid grid size in header: rows=%.0f, cols=%.0f", rows, cols);
        return false;
    }
    const int size = valueBytes(h.valueLayout);
    if (size != 0) {
        const std::int64_t needed =
            kGeoidHeaderBytes + static_cast<std::int64_t>(rows) * static_cast<std::int64_t>(stride) * size;
        std::int64_t length = -1;
        if (std::fseek(grid->file, 0, SEEK_END) == 0) length = std::ftell(grid->file);
        if (length < needed) {
            GRID_TRACE_ERROR("openGeoidFile", "Geoid file too short: %lld bytes, expected %lld",
                             static_cast<long long>(length), static_cast<long long>(needed));
            return false;
        }
    }
    grid->rows = static_cast<std::int32_t>(rows);
    grid->cols = static_cast<std::int32_t>(cols);
    return true;
}

void closeGeoidFile(GeoidGridFile* grid) {
    if (grid->file == nullptr) return;
    std::fclose(grid->file);
    grid->file = nullptr;
}

float get_float(GeoidGridFile* grid, std::int32_t index) {
    std::uint8_t bytes[4] = {};  // a failed read counts as 0
    readStoredValue(grid, index, 4, bytes, GRID_FUNCTION("get_float"));
    return Le_getF32(bytes) / grid->header.scale + grid->header.offset;
}

float get_short(GeoidGridFile* grid, std::int32_t index) {
    std::uint8_t bytes[2] = {};
    readStoredValue(grid, index, 2, bytes, GRID_FUNCTION("get_short"));
    return static_cast<float>(Le_getI16(bytes)) / grid->header.scale + grid->header.offset;
}

float readGeoidGridValue(GeoidGridFile* grid, std::int32_t row, std::int32_t col) {
    const std::int64_t cols = grid->cols;
    switch (grid->header.valueLayout) {
        case kGeoidLayoutInt16:
            return get_short(grid, static_cast<std::int32_t>(row * cols + col));
        case kGeoidLayoutInt16Padded:
            return get_short(grid, static_cast<std::int32_t>(row * (cols + 2) + col + 1));
        case kGeoidLayoutFloat:
            return get_float(grid, static_cast<std::int32_t>(row * cols + col));
        case kGeoidLayoutFloatPadded:
            return get_float(grid, static_cast<std::int32_t>(row * (cols + 2) + col + 1));
        default:
            return 0.0f;
    }
}

float geoidCatmullRom(const float values[16], double x, double y) {
    const auto spline = [](double p0, double p1, double p2, double p3, double s) {
        return p1 +
               0.5 * s *
                   (p2 - p0 + s * (2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3 + s * (3.0 * (p1 - p2) + p3 - p0)));
    };
    double rows[4];
    for (int r = 0; r < 4; ++r) {
        const float* v = values + 4 * r;
        rows[r] = spline(v[0], v[1], v[2], v[3], x);
    }
    return static_cast<float>(spline(rows[0], rows[1], rows[2], rows[3], y));
}

void computeGeoidUndulationEGM2008(GeoidGridFile* grid, const Llh* position, std::uint8_t mode,
                                   float* undulation) {
    *undulation = 0.0f;
    const GeoidGridHeader& h = grid->header;
    const double lat = position->x * kRadiansToDegrees;
    double lon = position->y * kRadiansToDegrees;
    if (lon < 0.0) lon += 360.0;
    // A non-finite position fails every comparison: it counts as outside.
    if (!(lat <= h.north && lat >= h.south && lon >= h.west && lon < h.east)) {
        GRID_TRACE_DETAIL("computeGeoidUndulationEGM2008",
                          "position outside grid: lat=%f, lon=%f, N=%f, S=%f, W=%f, E=%f", lat, lon, h.north,
                          h.south, h.west, h.east);
        return;
    }
    const std::int32_t rows = grid->rows;
    const std::int32_t cols = grid->cols;
    if (rows < 1 || cols < 1) return;  // not opened

    // Beyond the last row or column (bounds not a whole number of spacings
    // apart), the last one is held.
    const double y = (h.north - lat) / h.latSpacing;
    const std::int32_t t = static_cast<std::int32_t>(std::min(std::floor(y), static_cast<double>(rows - 1)));
    const double fy = y - t >= 1.0 ? 0.0 : y - t;
    const double x = (lon - h.west) / h.lonSpacing;
    const std::int32_t c = static_cast<std::int32_t>(std::min(std::floor(x), static_cast<double>(cols - 1)));
    const double fx = x - c >= 1.0 ? 0.0 : x - c;
    const bool global = h.west == 0.0 && h.east == 360.0;

    const auto rowAt = [rows](std::int32_t r) { return std::clamp(r, 0, rows - 1); };
    const auto colAt = [cols, global](std::int32_t k) {
        if (global) return ((k % cols) + cols) % cols;
        return std::clamp(k, 0, cols - 1);
    };

    if (mode == kGeoidBilinear) {
        const std::int32_t t1 = rowAt(t + 1);
        const std::int32_t c1 = colAt(c + 1);
        const double nw = readGeoidGridValue(grid, t, c);
        const double ne = readGeoidGridValue(grid, t, c1);
        const double sw = readGeoidGridValue(grid, t1, c);
        const double se = readGeoidGridValue(grid, t1, c1);
        *undulation =
            static_cast<float>((se * fx + (1.0 - fx) * sw) * fy + ((1.0 - fx) * nw + ne * fx) * (1.0 - fy));
    } else if (mode == kGeoidCatmullRom) {
        float stencil[16];
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                stencil[4 * i + j] = readGeoidGridValue(grid, rowAt(t - 1 + i), colAt(c - 1 + j));
        *undulation = geoidCatmullRom(stencil, fx, fy);
    }
}

void getGeoidUndulation(const Llh* position, float* undulation) {
    GeoidGridFile grid;
    if (openGeoidFile(&grid))
        computeGeoidUndulationEGM2008(&grid, position, kGeoidBilinear, undulation);
    else
        computeGeoidUndulationWGS84(position, undulation);
    closeGeoidFile(&grid);
}
