// Ionospheric range delay on GPS L1 from the broadcast models: the GPS
// single-frequency model (IS-GPS-200 20.3.3.5.2.5) and the BeiDou open-service
// model (BDS-SIS-ICD B1I 5.2.4.7), with the error variance of the filters, and
// the NeQuick G slant TEC with the Galileo effective ionisation level.
#pragma once

#include "engine/qbn/bds_nav_payloads.h"
#include "engine/qbn/gal_nav_payloads.h"
#include "engine/qbn/gps_nav_payloads.h"
#include "engine/runtime/geometry.h"

// Night-time vertical delay of both broadcast models, s (single precision).
inline constexpr double kIonoNightDelayS = static_cast<double>(5e-9F);

// GPS broadcast model. params may be null; a record with PRN 0 was never
// received. Angles in radians, time in GPS s; delay in m, variance in m^2.
void IonoDelay_klobucharGPS(const SatNavGPSIono* params, double latitude, double longitude, double azimuth,
                            double elevation, double time, double* delay, double* variance);

// BeiDou broadcast model; the same arguments as the GPS model.
void IonoDelay_klobucharBDS(const SatNavBDSIono* params, double latitude, double longitude, double azimuth,
                            double elevation, double time, double* delay, double* variance);

// Variance (m^2) of a broadcast-model delay (m); latitude in semicircles,
// obliquity the model's slant factor. Inflated 36 times without parameters.
float IonoDelay_klobucharVariance(double delay, double latitudeSemicircles, double obliquity,
                                  bool parametersValid);

// Slant TEC (electrons/m^2) of the ray from the receiver to the satellite (ECEF,
// m) by NeQuick G, with the process-wide context and cache; GPS time taken as
// universal time. disturbed: the flag of the receiver's MODIP region. False
// (STEC 0) when the model fails on the ray.
bool IonoDelay_neQuickG(const SatNavGALIono* params, const Llh* receiver, const Xyz* satellite, double time,
                        float* stec, std::uint8_t* disturbed);
