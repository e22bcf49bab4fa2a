// Ionospheric delay of one satellite on GPS L1 by the model the position
// filters choose per epoch: the GPS or BeiDou broadcast model, the SBAS grid
// of one provider (falling back to the GPS broadcast model), NeQuick G, or
// none. The models are in engine/models/iono_delay.h and do229_iono.h; this
// dispatcher reads their parameters from the navigation store.
#pragma once

#include <cstdint>

#include "engine/navdecode/nav_store.h"
#include "engine/runtime/geometry.h"

// IonoModelSelection::model and secondary.
enum IonoModel : std::uint8_t {
    kIonoModelKlobucharGPS = 0,
    kIonoModelKlobucharBDS = 1,
    kIonoModelSbasGrid = 2,
    kIonoModelNeQuickG = 3,
    kIonoModelSecondary4 = 4,  // the secondary model
    kIonoModelSecondary5 = 5,  // the secondary model
    kIonoModelNone = 7,
};

// The three bytes at the head of the filters' per-epoch navigation data.
struct IonoModelSelection {
    std::uint8_t model;      // IonoModel
    std::uint8_t secondary;  // used when model is 4 or 5
    std::uint8_t options;    // kIonoOptionNoGridFallback
};

// No fallback from the SBAS grid to the GPS broadcast model.
inline constexpr std::uint8_t kIonoOptionNoGridFallback = 0x01;

// Written by IonoDelay_compute; the caller owns it.
struct IonoDelayResult {
    std::uint8_t valid;      // 1 when delay and variance were computed
    std::uint8_t disturbed;  // NeQuick G only: the receiver's MODIP region is flagged; else left as it was
    float age;               // s, SBAS grid: mean age of the grid points used; 0 otherwise
    std::uint8_t modelUsed;  // 0, 1, 2, 3 or 7
    std::int32_t index1;     // 255
    std::int32_t index2;     // 255
    float delay;             // m, slant delay on L1
    float variance;          // m^2
    float pierceLatitude;    // rad, SBAS grid; UNKNOWN_VALUE otherwise
    float pierceLongitude;   // rad, SBAS grid; UNKNOWN_VALUE otherwise
};

// time: GPS s (week x 604,800 + s of week); receiver latitude and longitude
// in rad, height in m; azimuth and elevation rad; satellite ECEF m. geoPrn:
// the SBAS provider of model 2 (120-158).
void IonoDelay_compute(const IonoModelSelection* selection, const SatNavStore* stores, std::uint8_t geoPrn,
                       double time, const Llh* receiver, float azimuth, float elevation, const Xyz* satellite,
                       IonoDelayResult* result);
