// Navigation configuration: turns the process-wide setting values into the
// position-filter configuration and the engine's navigation-configuration
// areas (SI units, radians, engine codes and flags).
#pragma once

#include <cstdint>
#include <type_traits>

#include "engine/filters/common/pos_filter_config.h"
#include "engine/models/antenna_db.h"
#include "engine/runtime/geometry.h"
#include "engine/settings/expert_options.h"  // NavCfg_fastReConvergence

// Troposphere record of the engine context: position, its own day-of-year
// input, and the zenith delays computed here.
struct NavCfgTropoRecord {
    double position[3];  // latitude, longitude (rad), height (m)
    float dayOfYear;
    float zenithHydrostatic;  // m
    float zenithHydrostaticVariance;
    float zenithWet;  // m
    float zenithWetVariance;
};

// Navigation-configuration area 1: antennas Main and Aux1, two troposphere records.
struct NavCfgArea1 {
    AntennaRecord antenna[2];
    NavCfgTropoRecord tropo[2];
};

// Navigation-configuration area 2.
struct NavCfgArea2 {
    std::uint16_t refSysDatum;
    std::uint16_t reserved;  // 0
    std::int32_t timeSystem;
};

static_assert(std::is_trivial_v<NavCfgArea1> && std::is_trivial_v<NavCfgArea2>, "cleared with memset");

namespace Kel::App::Mib::NavCfg {

// The whole conversion. The decoding driver calls it with (0, 1, ...).
void storeNetworkRTKConfig(std::uint8_t firstFlag, std::uint8_t secondFlag, NavCfgArea1* area1,
                           NavCfgArea2* area2, PosFilterConfig* config);
// Target datum, user datum, ellipsoid and time system; timeSystemChanged = 1
// when the time-system code differs from the one the record held.
void storeRefSystems(RefSysRecord* record, std::uint8_t* timeSystemChanged);
// Time-system part of the record only (the keep byte cleared first).
void readRefSysTime(RefSysRecord* record);

}  // namespace Kel::App::Mib::NavCfg

// Mode flags and the static reference position.
void NavCfg_storePVTMode(const GT_Ellipsoid* ellipsoid, PosFilterConfig* config, std::uint8_t* refPosChanged);
// PPP seeding sources, seed position and datum offset.
void NavCfg_storePPPSeed(const GT_Ellipsoid* ellipsoid, PppSeedRecord* seed);
// Settings datum value of a static position -> engine datum code.
std::uint16_t NavCfg_mapDatum(std::int32_t settingDatum);
