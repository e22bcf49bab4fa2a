// Coordinate-transformation store: the one transformation of the correction
// context (RefSysTransformation and the parameter block after it in
// DiffCorrContext), filled from RTCM 3 messages 1021-1027 (RTCM 10403
// section 3.5.9), scaled to degrees, arcseconds, metres and ppm. The record
// belongs to one system (SYSTEM_IDENTIFICATION_NUMBER): a 1021 or 1022 of
// another system takes it over, the other messages only add to it. It
// remembers which of the seven messages arrived and whether the set the
// utilized-message indicator names is complete.
#pragma once

#include <cstdint>

struct DiffCorrContext;

inline constexpr int kRefSysGridPoints = 16;
inline constexpr int kRefSysNameLength = 40;
inline constexpr int kRefSysProjectionParameters = 8;

// Indicators of a residual grid (1023 or 1024).
struct RefSysGridIndicators {
    std::uint8_t horizontalShift;
    std::uint8_t verticalShift;
    std::uint8_t horizontalInterpolation;
    std::uint8_t verticalInterpolation;
    std::uint8_t horizontalGridQuality;
    std::uint8_t verticalGridQuality;
    std::uint16_t mjd;  // modified Julian day of the grid
};

struct RefSysLlhResidual {
    float dPhi;     // arcseconds
    float dLambda;  // arcseconds
    float dH;       // m
};

struct RefSysEnuResidual {
    float dN;  // m
    float dE;  // m
    float dH;  // m
};

// 1023: grid origin and extension, mean offsets, the 16 points.
struct RefSysEllipsoidalGrid {
    double phi0;        // degrees
    double lambda0;     // degrees
    float dPhi;         // degrees
    float dLambda;      // degrees
    float meanDPhi;     // arcseconds
    float meanDLambda;  // arcseconds
    float meanDH;       // m
    RefSysLlhResidual residuals[kRefSysGridPoints];
};

// 1024: the same in a plane.
struct RefSysPlaneGrid {
    double n0;  // m
    double e0;  // m
    float dN;   // m
    float dE;   // m
    float meanDN;
    float meanDE;
    float meanDH;
    RefSysEnuResidual residuals[kRefSysGridPoints];
};

struct RefSysTransformation {
    std::uint16_t internalNumber;  // 20-24 by take-over, 25 for a maker-defined target
    std::uint64_t lastUpdate;      // rover time (ms) of the last message stored
    std::uint8_t complete;         // result of the last completeness test
    std::uint16_t received;        // bit n - 1021: message n received for the system
    std::uint16_t spare;
    std::int16_t systemId;   // SYSTEM_IDENTIFICATION_NUMBER, -1 none
    std::uint16_t utilized;  // utilized-message indicator: bit 0 1023, 1 1024, 2 1025, 3 1026, 4 1027
    std::uint8_t plateNumber;
    std::uint8_t horizontalQuality;
    std::uint8_t verticalQuality;
    RefSysGridIndicators ellipsoidalIndicators;  // 1023
    RefSysGridIndicators planeIndicators;        // 1024
    RefSysEllipsoidalGrid ellipsoidalGrid;
    RefSysPlaneGrid planeGrid;
};

// The parameter block after the record: Helmert or Molodenski-Badekas
// parameters and the projection.
struct RefSysTransformationParameters {
    std::uint8_t transformationComplete;
    char sourceName[kRefSysNameLength];  // last character always 0
    char targetName[kRefSysNameLength];
    std::uint8_t computationIndicator;
    std::uint8_t heightIndicator;
    float phiV;      // degrees: validity area
    float lambdaV;   // degrees
    float dPhiV;     // degrees
    float dLambdaV;  // degrees
    float dX;        // m
    float dY;
    float dZ;
    double r1;  // arcseconds
    double r2;
    double r3;
    double dS;  // ppm
    double xP;  // m: rotation point (1022), 0 for 1021
    double yP;
    double zP;
    double aS;  // m: additional ellipsoid parameters
    double bS;
    double aT;
    double bT;
    std::uint8_t projectionComplete;
    std::int32_t projectionType;
    // 1025: latitude and longitude of the natural origin (degrees), scale
    // (ratio), false easting and northing (m); 1026: latitude and longitude
    // of the false origin, latitudes of the two standard parallels
    // (degrees), easting and northing at the false origin (m); 1027:
    // rectification flag, latitude and longitude of the projection centre,
    // azimuth of the initial line, angle from the rectified to the skew grid
    // plus that azimuth (degrees), scale (ratio), easting and northing at the
    // projection centre (m).
    double projection[kRefSysProjectionParameters];
};

// Start values: internalNumber 25 when the settings name a maker-defined
// target, else 21; systemId -1; everything else, both completeness flags
// and the names cleared.
void initRefSysTransformation(RefSysTransformation* record, RefSysTransformationParameters* parameters);

// The record for the message's system (see getRefSysTransformation), or,
// when none is found and a target name is given (1021, 1022), the record
// taken over for the new system. A record returned gets lastUpdate and the
// message's bit in received. Null when the message is not for this record.
RefSysTransformation* getTransformationForMessage(DiffCorrContext* context, std::uint16_t messageNumber,
                                                  std::uint16_t systemId, const char* targetName,
                                                  std::uint64_t roverTime);

// Sets and returns complete: 1021 or 1022 received, and the grid and the
// projection that utilized names (1023 before 1024; the first of 1025-1027).
std::uint8_t isRefSysTransformationComplete(RefSysTransformation* record);

// RTCM3StoreMT1021 ... RTCM3StoreMT1027 are declared in corrections_seams.h:
// each tests its enable bit and returns complete (0 when nothing was stored).
