// Configuration of the zero-difference position filters: one record per
// engine, zero-filled at start-up and then filled from the receiver settings
// by the navigation configuration (engine/filters/common/nav_config.h). Units are
// SI and radians unless a member says otherwise. The order of the members is
// the filters' own; members that only later filter stages read are added
// with those stages. Plain data: the engine clears it with memset, so
// positions are held as double triples rather than Xyz / Llh.
#pragma once

#include <cstdint>
#include <type_traits>

#include "engine/runtime/datum.h"
#include "engine/runtime/geometry.h"

// Number of solution types and filters the configuration has entries for.
inline constexpr int kPosFilterSolTypeCount = 15;
inline constexpr int kPosFilterFilterCount = 7;
// Filter indices (filterIdx), the only home of them. 0..kPosFilterFilterCount - 1
// have state; 7-10 are names only (branches and display tables name them).
inline constexpr int kGenKfBaseZd = 0;
inline constexpr int kGenKfMainSa = 1;
inline constexpr int kGenKfMainZd = 2;
inline constexpr int kGenKfMainDd = 3;
inline constexpr int kGenKfPpp = 4;
inline constexpr int kGenKfAux1Zd = 5;
inline constexpr int kGenKfAux1Dd = 6;
static_assert(kGenKfAux1Dd + 1 == kPosFilterFilterCount);
inline constexpr int kGenKfNone = 7;     // no filter
inline constexpr int kGenKfLc = 8;       // LC
inline constexpr int kGenKfAux2Zd = 9;   // AUX2 ZD
inline constexpr int kGenKfAux2Dd = 10;  // AUX2 DD: no ambiguity set

inline constexpr int kPosFilterResetRequestCount = 14;
inline constexpr int kPosFilterOmTableSize = 872;
inline constexpr int kPosFilterSatelliteCount = 224;
inline constexpr int kPosFilterSignalMaskBytes = 6;

// Bits of PosFilterConfig::modeFlags.
inline constexpr std::uint8_t kModeRtkFloatOnly = 0x01;
inline constexpr std::uint8_t kModeRtkFixedOnly = 0x02;
inline constexpr std::uint8_t kModeAttitudeFloatOnly = 0x04;
inline constexpr std::uint8_t kModeAttitudeFixedOnly = 0x08;
inline constexpr std::uint8_t kModePpp = 0x10;
inline constexpr std::uint8_t kModeMovingBase = 0x20;

// Bit of PosFilterConfig::selFlags: relaxes the measurement gate of the
// zero-difference selection; the filters then take 2-D solutions and three
// satellites for SOLTYPE 3, and SOLTYPE 4 may move its time reference.
inline constexpr std::uint8_t kSelFlagRelaxGate = 0x02;

// Bits of PosFilterConfig::sbasFlags.
inline constexpr std::uint8_t kSbasPrecisionApproach = 0x01;
inline constexpr std::uint8_t kSbasMixedSystems = 0x02;

// One sector of the satellite sector mask.
struct SectorMaskEntry {
    std::uint8_t enabled;
    std::int32_t antenna;  // 0 main, 1 auxiliary
    float azStart;         // rad, from the antenna heading
    float azEnd;
    float elMin;  // rad
    float elMax;
    std::uint8_t allAzimuths;
};

// Ionosphere model choice of one filter.
struct IonoSelection {
    std::uint8_t modelCode;
    std::uint8_t refSysBeiDou;  // set when the reference-system code is 4
    std::uint8_t flags;         // kIonoFlag*
};

// IonoSelection::flags: the selected model is applied.
inline constexpr std::uint8_t kIonoFlagApplied = 0x01;

// Treatment of one constellation's time offset.
struct ConstOffsetMode {
    std::int32_t mode;
    std::int32_t value;
    std::uint8_t reserved[16];
};

// ---- generic filter helpers ----
// Heading of the antenna baseline as last estimated, with its rate and
// accuracy.
struct HeadingRecord {
    double heading;   // rad, [0, 2 pi)
    double rate;      // rad/s
    double accuracy;  // rad
    double time;      // GPS s of the estimate
};
// ---- end of the generic filter helpers ----

// Reference system: output datum, user datum and ellipsoid, time system.
struct RefSysRecord {
    std::uint16_t targetDatum;  // engine datum code
    UserDatumParams userDatum;  // tx.. m, rx.. arc-seconds (sign inverted), scale ppm, rates /yr, epoch yr
    GT_Ellipsoid ellipsoid;     // user ellipsoid (a, 1/f, b, (1 - f)^2, e^2, e'^2)
    std::int32_t timeSystem;    // 0 GST, 1 GPS, 2 BeiDou, 3 other
    std::uint8_t timeFrame;     // second code of the time system
    std::uint8_t keepTimeSystem;
};

// PPP seeding and datum offset.
struct PppSeedRecord {
    std::uint8_t enabled[2];
    std::uint8_t seedFromDgps;
    std::uint8_t seedFromRtkFixed;
    std::uint8_t valid;  // a seed position is pending
    double latitude;     // rad
    double longitude;    // rad
    double height;       // m
    std::uint16_t datum;
    double position[3];            // ECEF of the seed (m)
    std::uint8_t datumOffsetMode;  // 0 auto, 1 manual
    double offsetX;                // m
    double offsetY;
    double offsetZ;
};

// Attitude of a baseline: pitch, 0, heading (rad) and x below 0.
struct BaselineAttitude {
    double angles[3];
    std::uint8_t xNegative;
};

// Values of settings this system does not offer, held at fixed values.
struct UnofferedSettings {
    std::int32_t one;
    float zeroA[4];
    std::uint8_t zeroBytes[2];
    float zeroB[2];
};

struct PosFilterConfig {
    // Solution types the filters may use, by SOLTYPE 0..14.
    std::uint8_t solTypeEnabled[kPosFilterSolTypeCount];
    std::uint8_t modeFlags;          // kMode* bits
    std::uint8_t staticPosState;     // 0 settings / not static, 1 waiting for first solution, 2 taken from it
    std::uint8_t selFlags;           // bit 1 relaxes the measurement gate of the selection
    float maxCorrAge[4];             // s: DGPS, RTK base, PPP, base ionosphere
    std::int32_t dgpsBaseSelection;  // -2 automatic
    std::int32_t dgpsBaseId;
    std::int32_t dgpsMaxBases;
    float dgpsMaxBaseline;  // m
    SectorMaskEntry sectorMask[8];
    std::uint8_t motionCode;
    IonoSelection ionoSel[kPosFilterFilterCount];
    std::int16_t sbasProviderCfg;  // -2 automatic, 1..5 service, 120..158 GEO PRN
    std::uint8_t sbasFlags;        // kSbas* bits
    RefSysRecord refSys;
    // ---- generic filter helpers ----
    std::uint8_t
        timeRefSwitchAllowed;  // 1 (start value): the time reference may move to another constellation
    // ---- end of the generic filter helpers ----
    ConstOffsetMode constOffsetMode[kPosFilterFilterCount];
    std::uint8_t ignoreHealth;
    std::uint8_t networkTableFirst;
    std::uint8_t constOffsetFlags;
    std::int32_t ionoSmoothLen;
    std::uint8_t ephOption;

    // Mode flags.
    std::uint8_t fixedBaseDifferential;
    std::uint8_t movingBaseDifferential;
    std::uint8_t staticPosition;
    std::uint8_t standAlone;
    std::uint8_t sbas;
    std::uint8_t dgps;
    std::uint8_t ppp;
    std::uint8_t multiAntennaAttitude[2];
    std::uint8_t rtk;
    std::uint8_t pvtOptionFlags;  // options of settings outside this MIB; cleared

    // Static reference position.
    std::int32_t refPosIdx;  // 1..10 as the settings' row, -2 none
    double staticXyz[3];     // ECEF (m)
    double staticLlh[3];     // latitude, longitude (rad), height (m)
    std::uint16_t staticDatum;

    double antennaOffset[2][3];  // main, aux1: east, north, up (m)
    std::uint8_t antennaModelClass;

    // Fault detection (RAIM).
    double probFalseAlarm;                  // alpha = 10^rlPfa
    double probMissedDetection;             // beta = 10^rlPmd
    double omConfidence;                    // 1 - 10^rlReliability
    double omTable[kPosFilterOmTableSize];  // [k - 1]: chi-square quantile(omConfidence, k) / k
    double criticalAlpha;
    double criticalBeta;
    double criticalSum;
    std::int32_t lastRlPfa;
    std::int32_t lastRlPmd;
    std::int32_t lastRlReliability;
    std::uint8_t integrityMonitoring;

    // Fixed test constants: beta 0.5, alpha 1e-4, their critical values,
    // the sum of these and its square.
    double fixedBeta;
    double fixedAlpha;
    double fixedCriticalBeta;
    double fixedCriticalAlpha;
    double fixedCriticalSum;
    double fixedCriticalSumSquared;

    // Dynamics.
    std::uint8_t dynamicsLevel;  // 0 Max (least squares only), 1 High, 2 Moderate, 3 Low
    std::uint8_t unconstrainedMotion;

    std::uint8_t networkRtkType;  // 0 auto, 1 VRS
    std::uint16_t do229Version;

    // Troposphere.
    std::uint8_t zenithModel;   // 0 Saastamoinen, 1 MOPS, 3 off
    std::uint8_t mappingModel;  // 0 Niell, 1 MOPS, 2 none
    float temperatureK;
    float pressureHPa;
    float relativeHumidity;  // 0..1

    float elevationMask;  // rad
    float tropoCutoff;    // rad
    std::uint8_t healthMaskOn;

    std::uint8_t resetRequest[kPosFilterResetRequestCount];
    std::uint8_t timeSystemResetRequest;

    // Ambiguity fixing, rows RTK and GNSS attitude.
    float fixRatio[2];
    float fixSearchVolume[2];

    std::uint8_t signalMask[kPosFilterSignalMaskBytes];  // bit field of the positioning signals
    std::uint8_t singleFrequency;

    std::int32_t sensorMode;  // external-sensor (VIREO) integration: -1 off, 2 on
    std::uint8_t callerFlags[2];

    // Attitude.
    std::uint8_t attitudeMultiAntenna;
    std::uint8_t attitudeMovingBase;
    BaselineAttitude baselineMultiAntenna;
    BaselineAttitude baselineMovingBase;
    double attitudeOffset[3];  // heading [0, 2 pi), pitch, roll (rad)

    // RTCM 2 options.
    std::uint8_t rtcm2StandardPrc;
    std::uint8_t rtcm2GloTodTb;

    PppSeedRecord pppSeed;

    std::uint8_t satEnabled[kPosFilterSatelliteCount];  // by internal satellite number
    std::uint8_t signalMaskFilter[kPosFilterSignalMaskBytes];

    std::uint8_t pppCorrSource;  // 1 ULTRA, 2 APEX, 0 otherwise
    std::uint8_t pppFastReConvergence;
    std::uint8_t pppBaseFix;  // 1, 0 when the PPP correction type is 1
    std::int32_t fixedValue15;
    std::int32_t fixedValue500;
    UnofferedSettings unoffered;

    // Norm test of the two RTK filters (MAIN DD, AUX1 DD).
    float rtkNormLimit[2];
    float rtkAdopScale[2];

    // Read by the per-epoch filters; 0 unless the navigation configuration
    // fills them.
    float activeElevationMask;   // rad; the driver may raise it above elevationMask
    std::uint8_t forceVrs;       // treat every RTK base as a virtual reference station
    std::uint8_t rtkTestEnable;  // residual tests of the RTK solution
    std::uint8_t tideFlag;
    std::uint8_t removalFlag;           // remove unusable measurements for every filter pair
    std::uint8_t refTimeConstellation;  // constellation of the RTK reference time
    std::uint8_t receiverModel;
    std::uint8_t sbasMode;  // bit 0: precision approach
    std::uint8_t groupDelay;
    std::uint8_t fineDoppler;
    std::uint8_t clockModel;     // 8 or 9
    std::uint8_t dynamicsModel;  // 0 off, 1, 3, other
    std::uint8_t broadcastPpp;
    std::uint8_t covarianceReset;
    std::uint8_t clockResetRequest;
    std::uint8_t pppOption;
    std::uint8_t positionOffsetMode;  // 1: add positionOffset to a base fix
    double positionOffset[3];         // ECEF m
    double wTestCritical;
    double nonCentrality;
    // ---- generic filter helpers ----
    HeadingRecord heading;  // antenna heading for the sector mask
    // Correlated process noise of the PPP float ambiguities: 0 none, 1
    // between two GPS or two GLONASS satellites, 2 between all.
    std::uint8_t pppAmbCorrelation;
    // ---- end of the generic filter helpers ----
    // Zero-difference time update: last dynamics level per SOLTYPE group.
    std::uint8_t lastDynamicsLevel[11];
};
static_assert(std::is_trivial_v<PosFilterConfig>, "cleared with memset by the engine");
