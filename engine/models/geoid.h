// Geoid undulation N (height of the geoid above the WGS84 ellipsoid, metres):
// a built-in 10 by 10 degree table blended with a bicubic Hermite weight, or
// a grid file named by KEL_GEOID_FILE, interpolated bilinearly or with a 4 by
// 4 Catmull-Rom spline. The grid file is opened, read by seeking and closed on
// every lookup; nothing stays open between calls and the module keeps no
// state, so it may run on any thread.
#pragma once

#include <cstdint>
#include <cstdio>

#include "engine/runtime/geometry.h"

// Header of the grid file, 88 bytes, little-endian on disk.
struct GeoidGridHeader {
    std::uint8_t version;      // must be 1
    std::uint8_t valueLayout;  // GeoidValueLayout; any other value reads every value as 0
    std::uint8_t reserved[30];
    double west;        // degrees east, 0..360
    double east;        // degrees east
    double north;       // degrees, row 0
    double south;       // degrees, last row
    double latSpacing;  // degrees between rows
    double lonSpacing;  // degrees between columns
    float scale;        // undulation = stored value / scale + offset, metres
    float offset;       // metres
};
inline constexpr int kGeoidHeaderBytes = 88;

// Stored value types; the padded layouts hold one extra value at each end of
// a row.
enum GeoidValueLayout : std::uint8_t {
    kGeoidLayoutInt16 = 0,
    kGeoidLayoutInt16Padded = 1,
    kGeoidLayoutFloat = 2,
    kGeoidLayoutFloatPadded = 3,
};

// Interpolation modes of computeGeoidUndulationEGM2008.
enum GeoidInterpolation : std::uint8_t {
    kGeoidBilinear = 0,
    kGeoidCatmullRom = 1,
};

// An open grid, on the caller's stack. rows = round((north - south) /
// latSpacing) + 1 and cols = round((east - west) / lonSpacing); a grid with
// west 0 and east 360 is global and its columns wrap around.
struct GeoidGridFile {
    std::FILE* file;
    GeoidGridHeader header;
    std::int32_t rows;
    std::int32_t cols;
};

// Undulation (m) at the position: the grid file when it opens with a valid
// header (bilinear), otherwise the built-in table. Never fails.
void getGeoidUndulation(const Llh* position, float* undulation);

// Built-in table; the height is not used. Longitudes are folded into
// [0, 360) degrees and latitudes limited to +-90; a non-finite position
// gives 0 with a detail trace.
void computeGeoidUndulationWGS84(const Llh* position, float* undulation);

// Opens the file named by KEL_GEOID_FILE, reads and checks the header and
// derives rows and cols. False (error trace, except for a missing or
// unopenable file) when the version is not 1, the bounds or spacings are not
// finite, a spacing is not positive, north <= south or east <= west, rows or
// cols is below 1 or the values cannot be indexed, scale is zero or not
// finite, offset is not finite, or the file is shorter than the header plus
// its values. The file may stay open after a failure: call closeGeoidFile.
bool openGeoidFile(GeoidGridFile* grid);

// Undulation at the position from an open grid, in a GeoidInterpolation mode;
// 0 outside the grid (detail trace), for a non-finite position and for any
// other mode.
void computeGeoidUndulationEGM2008(GeoidGridFile* grid, const Llh* position, std::uint8_t mode,
                                   float* undulation);

// Closes the file when one is open.
void closeGeoidFile(GeoidGridFile* grid);

// Stored value at a value index (padding included), as value / scale +
// offset. No open file or a failed seek or read is an engine assertion; the
// stored value then counts as 0.
float get_float(GeoidGridFile* grid, std::int32_t index);
float get_short(GeoidGridFile* grid, std::int32_t index);

// Value of a grid node by the header's layout; 0 for an unknown layout.
float readGeoidGridValue(GeoidGridFile* grid, std::int32_t row, std::int32_t col);

// Catmull-Rom spline of a 4 by 4 stencil (row by row), at x between the
// middle columns and y between the middle rows, both 0..1.
float geoidCatmullRom(const float values[16], double x, double y);
