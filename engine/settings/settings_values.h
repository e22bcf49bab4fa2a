// Process-wide setting values: the current value of every settings
// argument, by the argument's name, one element per table row (scalars are
// plain values). Numbers are stored as integers scaled by 10^decimals
// (given with each variable); bit fields number bit n as bit 7 - (n mod 8)
// of byte n / 8; texts are zero-terminated slots of the maximum length + 1.
// Written only through the set handlers and Conf_resetToDefaults of mib.h;
// the engine reads them directly. Also the pending flags that the value
// callbacks raise for their consumers.
#pragma once

#include <cstdint>

// Pending flags (0 or 1), raised by the value callbacks, cleared by their consumers.
extern std::uint8_t mibStationInfoChanged;
extern std::uint8_t mibAntennaChanged;  // starts raised
extern std::uint8_t mibCommentDue;
extern std::uint8_t mibPppSeedPending;
extern std::uint8_t mibResetNavFilterPending;
extern std::uint8_t mibQbnOutputChanged;
extern std::uint8_t mibQbnOutputOncePending;
extern std::uint8_t mibCopyConfigPending;

// Settings by group and section; the comment gives group.section.command.argument.
// They live in one object, so the settings table names each one's place by
// its offset there (no address to relocate at start); each is read and
// written by its own name, a reference into that object.
struct MibSettings {
    // clang-format off
    // Group 1, section 1 ioSelection
    std::int32_t dioCd[1];  // 1.1.10.1 enum: index column, row values 3 FIL1
    std::int32_t dioInput[1];  // 1.1.10.2 enum: 1 CMD, 12 auto
    std::uint8_t dioOutput[1][2];  // 1.1.10.3 bits, 1 named, default QBN
    std::int32_t dioShow[1];  // 1.1.10.4 enum: -1 off, 1 on, 2 waiting

    // Group 1, section 20 ioOutput
    std::int32_t sgpGroup[4];  // 1.20.10.1 enum: index column, row values 1 Group1, 2 Group2, 3 Group3, 4 Group4
    std::uint8_t sgpMessages[4][23];  // 1.20.10.2 bits, 89 named, default none
    std::int32_t soStream[14];  // 1.20.20.1 enum: index column, row values 1 Stream1, 2 Stream2, 3 Stream3, 4 Stream4...
    std::int32_t soCd[14];  // 1.20.20.2 enum: -1 none, 3 FIL1
    std::uint8_t soMessages[14][24];  // 1.20.20.3 bits, 93 named, default none
    std::int32_t soInterval[14];  // 1.20.20.4 enum: -1 off, 1 OnChange, 10 msec10, 20 msec20, 40 msec40, 50 m...
    std::int32_t socCd;  // 1.20.29.1 enum: 3 FIL1
    std::uint8_t socMessages[24];  // 1.20.29.2 bits, 58 named, default ReceiverStatus

    // Group 1, section 30 ioInput
    std::uint8_t r2uMsgUsage[4];  // 1.30.10.1 bits, 11 named, default every named bit except RTCM15
    std::int32_t r2cPRCType;  // 1.30.14.1 enum: 1 Standard, 2 GroupDelay
    std::int32_t r2cGLOToD;  // 1.30.14.2 enum: 1 Tk, 2 Tb
    std::int32_t r2cRTKVersion;  // 1.30.14.3 enum: 21 v2.1, 22 v2.2orLater
    std::uint8_t r3uMsgUsage[15];  // 1.30.20.1 bits, 73 named, default every named bit
    std::int32_t r3tMode;  // 1.30.21.1 enum: 1 auto, 2 manual
    char r3tTargetName[33];  // 1.30.21.2 string, default ""
    std::uint8_t c2uMsgUsage[1];  // 1.30.30.1 bits, 6 named, default every named bit

    // Group 2, section 20 navPosMode
    std::int32_t pmMode;  // 2.20.10.1 enum: 1 Static, 2 Rover
    std::uint8_t pmRoverMode[1];  // 2.20.10.2 bits, 6 named, default every named bit
    std::int32_t pmRefPos;  // 2.20.10.3 enum: -2 auto, 1 Geodetic1, 2 Geodetic2, 3 Geodetic3, 4 Geodeti...
    std::int32_t pmVIREO;  // 2.20.10.4 enum: -1 off, 2 on
    std::int32_t spgPosition[5];  // 2.20.20.1 enum: index column, row values 1 Geodetic1, 2 Geodetic2, 3 Geodetic3, 4 G...
    std::int64_t spgLatitude[5];  // 2.20.20.2 int64 -90000000000..90000000000 (deg, 9 decimals)
    std::int64_t spgLongitude[5];  // 2.20.20.3 int64 -180000000000..180000000000 (deg, 9 decimals)
    std::int32_t spgAltitude[5];  // 2.20.20.4 int32 -10000000..300000000 (m, 4 decimals)
    std::int32_t spgDatum[5];  // 2.20.20.5 enum: 1 WGS84, 30 ETRS89, 31 NAD83, 32 NAD83_PA, 33 NAD83_MA, 3...
    std::int32_t spcPosition[5];  // 2.20.30.1 enum: index column, row values 6 Cartesian1, 7 Cartesian2, 8 Cartesian3, ...
    std::int64_t spcX[5];  // 2.20.30.2 int64 -80000000000..80000000000 (m, 4 decimals)
    std::int64_t spcY[5];  // 2.20.30.3 int64 -80000000000..80000000000 (m, 4 decimals)
    std::int64_t spcZ[5];  // 2.20.30.4 int64 -80000000000..80000000000 (m, 4 decimals)
    std::int32_t spcDatum[5];  // 2.20.30.5 enum: 1 WGS84, 30 ETRS89, 31 NAD83, 32 NAD83_PA, 33 NAD83_MA, 3...
    std::int32_t sbcSatellite;  // 2.20.40.1 enum: -2 auto, 1 EGNOS, 2 WAAS, 3 MSAS, 4 GAGAN, 5 SDCM, 120 S1...
    std::int32_t sbcSISMode;  // 2.20.40.2 enum: 1 Test, 2 Operational
    std::int32_t sbcNavMode;  // 2.20.40.3 enum: 1 EnRoute, 2 PrecApp, 3 MixedSystems
    std::int32_t sbcDO229Version;  // 2.20.40.4 enum: -2 auto, 3 DO229C
    std::int32_t dcuMode;  // 2.20.50.1 enum: 1 LatestCorrections
    std::int32_t dcuMaxAge;  // 2.20.50.2 int32 1..36000 (s, 1 decimals)
    std::int32_t dcuBaseSelection;  // 2.20.50.3 enum: -2 auto, 1 manual
    std::int32_t dcuBaseID;  // 2.20.50.4 int32 0..4095
    std::int32_t dcuMovingBase;  // 2.20.50.5 enum: -1 off, 1 on
    std::int32_t dcuMaxBase;  // 2.20.50.6 int32 2..10
    std::int32_t dcuMaxBaseline;  // 2.20.50.7 int32 0..2500000 (m)
    std::int32_t dcaDGPSCorr;  // 2.20.51.1 int32 0..36000 (s, 1 decimals)
    std::int32_t dcaRTKCorr;  // 2.20.51.2 int32 0..36000 (s, 1 decimals)
    std::int32_t dcaPPPCorr;  // 2.20.51.3 int32 0..36000 (s, 1 decimals)
    std::int32_t dcaIono;  // 2.20.51.4 int32 0..36000 (s, 1 decimals)
    std::int32_t nrcNetworkType;  // 2.20.53.1 enum: -2 auto, 2 VRS
    std::int32_t lpcSource;  // 2.20.56.1 enum: 1 ULTRA, 2 APEX
    std::uint8_t pasMode[1];  // 2.20.57.1 bits, 2 named, default none
    std::int32_t pdoMode;  // 2.20.58.1 enum: -2 auto, 1 manual
    std::int32_t pdoDX;  // 2.20.58.2 int32 -1000000..1000000 (m, 3 decimals)
    std::int32_t pdoDY;  // 2.20.58.3 int32 -1000000..1000000 (m, 3 decimals)
    std::int32_t pdoDZ;  // 2.20.58.4 int32 -1000000..1000000 (m, 3 decimals)
    std::int32_t gaSource;  // 2.20.70.1 enum: -1 none, 1 MovingBase, 2 MultiAntenna
    std::uint8_t gaMultiAntennaMode[1];  // 2.20.70.2 bits, 2 named, default Fixed
    std::int32_t alAntenna[2];  // 2.20.75.1 enum: index column, row values 2 Aux1, 10 Base
    std::int32_t alMode[2];  // 2.20.75.2 enum: -2 auto, 1 manual
    std::int32_t alDeltaX[2];  // 2.20.75.3 int32 -10000000..10000000 (m, 4 decimals)
    std::int32_t alDeltaY[2];  // 2.20.75.4 int32 -10000000..10000000 (m, 4 decimals)
    std::int32_t alDeltaZ[2];  // 2.20.75.5 int32 -10000000..10000000 (m, 4 decimals)
    std::int32_t toHeading;  // 2.20.81.1 int32 -360000..360000 (deg, 3 decimals)
    std::int32_t toPitch;  // 2.20.81.2 int32 -90000..90000 (deg, 3 decimals)

    // Group 2, section 30 navRecOp
    std::int32_t emEngine[1];  // 2.30.50.1 enum: index column, row values 2 PVT
    std::int32_t emMask[1];  // 2.30.50.2 int32 -90..90 (deg)
    std::int32_t hmEngine[1];  // 2.30.57.1 enum: index column, row values 2 PVT
    std::int32_t hmMask[1];  // 2.30.57.2 enum: -1 off, 1 on
    std::int32_t imModel;  // 2.30.70.1 enum: -2 auto, -1 off, 1 Klobuchar, 2 NeQuick, 3 SBAS, 4 MultiF...
    std::int32_t tmZenithModel;  // 2.30.80.1 enum: -1 off, 1 Saastamoinen, 2 MOPS
    std::int32_t tmMappingModel;  // 2.30.80.2 enum: 1 Niell, 2 MOPS
    std::int32_t tpTemperature;  // 2.30.85.1 int32 -1000..1000 (degC, 1 decimals)
    std::int32_t tpPressure;  // 2.30.85.2 int32 80000..150000 (hPa, 2 decimals)
    std::int32_t tpHumidity;  // 2.30.85.3 int32 0..100 (%)
    std::int32_t rdLevel;  // 2.30.90.1 enum: -1 Max, 1 High, 2 Moderate, 3 Low
    std::int32_t rdMotion;  // 2.30.90.2 enum: 1 Static, 11 Quasistatic, 21 Pedestrian, 31 Automotive, 3...
    std::int32_t guMode;  // 2.30.100.1 enum: -2 auto, 1 manual
    std::int32_t guUndulation;  // 2.30.100.2 int32 -2500..2500 (m, 1 decimals)
    std::int32_t rlMode;  // 2.30.120.1 enum: -1 off, 1 on
    std::int32_t rlPfa;  // 2.30.120.2 int32 -12..-1
    std::int32_t rlPmd;  // 2.30.120.3 int32 -12..-1
    std::int32_t rlReliability;  // 2.30.120.4 int32 -12..-1
    std::int32_t frEngine[2];  // 2.30.130.1 enum: index column, row values 1 RTK, 2 GNSSAttitude
    std::int32_t frSearchVolume[2];  // 2.30.130.2 int32 1..10000 (3 decimals)
    std::int32_t frRatio[2];  // 2.30.130.3 int32 100..2000 (2 decimals)
    std::int32_t gdTargetDatum;  // 2.30.140.1 enum: 1 WGS84, 30 ETRS89, 31 NAD83, 32 NAD83_PA, 33 NAD83_MA, 3...
    std::int32_t udDatum[2];  // 2.30.145.1 enum: index column, row values 251 User1, 252 User2
    std::int32_t udTx[2];  // 2.30.145.2 int32 -200000000..200000000 (mm, 2 decimals)
    std::int32_t udTy[2];  // 2.30.145.3 int32 -200000000..200000000 (mm, 2 decimals)
    std::int32_t udTz[2];  // 2.30.145.4 int32 -200000000..200000000 (mm, 2 decimals)
    std::int32_t udRx[2];  // 2.30.145.5 int32 -1000000..1000000 (mas, 4 decimals)
    std::int32_t udRy[2];  // 2.30.145.6 int32 -1000000..1000000 (mas, 4 decimals)
    std::int32_t udRz[2];  // 2.30.145.7 int32 -1000000..1000000 (mas, 4 decimals)
    std::int32_t udD[2];  // 2.30.145.8 int32 -10000000..10000000 (ppb, 5 decimals)
    std::int32_t udvDatum[2];  // 2.30.146.1 enum: index column, row values 251 User1, 252 User2
    std::int32_t udvTxVel[2];  // 2.30.146.2 int32 -200000..200000 (mm/yr, 2 decimals)
    std::int32_t udvTyVel[2];  // 2.30.146.3 int32 -200000..2000000 (mm/yr, 2 decimals)
    std::int32_t udvTzVel[2];  // 2.30.146.4 int32 -200000..200000 (mm/yr, 2 decimals)
    std::int32_t udvRxVel[2];  // 2.30.146.5 int32 -100000..100000 (mas/yr, 4 decimals)
    std::int32_t udvRyVel[2];  // 2.30.146.6 int32 -100000..100000 (mas/yr, 4 decimals)
    std::int32_t udvRzVel[2];  // 2.30.146.7 int32 -100000..100000 (mas/yr, 4 decimals)
    std::int32_t udvDVel[2];  // 2.30.146.8 int32 -100000..100000 (ppb/yr, 5 decimals)
    std::int32_t udvRefYear[2];  // 2.30.146.9 int32 190000..210000 (yr, 2 decimals)
    std::int32_t ueDatum[2];  // 2.30.147.1 enum: index column, row values 251 User1, 252 User2
    std::int64_t ueA[2];  // 2.30.147.2 int64 6300000000..6400000000 (m, 3 decimals)
    std::int64_t ueInvf[2];  // 2.30.147.3 int64 290000000000..305000000000 (9 decimals)
    std::int32_t tsSystem;  // 2.30.150.1 enum: 1 GST, 2 GPS, 4 BeiDou

    // Group 2, section 50 navRecInit
    std::int64_t pssLatitude;  // 2.50.25.1 int64 -90000000000..90000000000 (deg, 9 decimals)
    std::int64_t pssLongitude;  // 2.50.25.2 int64 -180000000000..180000000000 (deg, 9 decimals)
    std::int32_t pssAltitude;  // 2.50.25.3 int32 -10000000..300000000 (m, 4 decimals)
    std::int32_t pssDatum;  // 2.50.25.4 enum: 1 WGS84, 30 ETRS89, 31 NAD83, 32 NAD83_PA, 33 NAD83_MA, 3...
    std::uint8_t rnfLevel[1];  // 2.50.40.1 bits, 4 named, default PVT+AmbRTK+GNSSAttitude+AmbGNSSAttitude

    // Group 2, section 60 navSetup
    std::int32_t aoAntenna[2];  // 2.60.10.1 enum: index column, row values 1 Main, 2 Aux1
    std::int32_t aoDeltaE[2];  // 2.60.10.2 int32 -10000000..10000000 (m, 4 decimals)
    std::int32_t aoDeltaN[2];  // 2.60.10.3 int32 -10000000..10000000 (m, 4 decimals)
    std::int32_t aoDeltaU[2];  // 2.60.10.4 int32 -10000000..10000000 (m, 4 decimals)
    char aoType[2][21];  // 2.60.10.5 string, default "Unknown"
    char aoSerialNr[2][21];  // 2.60.10.6 string, default "Unknown"
    std::int32_t aoSetupID[2];  // 2.60.10.7 int32 0..255
    char mpMarkerName[61];  // 2.60.20.1 string, default "VNTR"
    char mpMarkerNumber[21];  // 2.60.20.2 string, default "Unknown"
    char mpMarkerType[21];  // 2.60.20.3 string, default "Unknown"
    char mpStationCode[11];  // 2.60.20.4 string, default ""
    std::int32_t mpMonumentIdx;  // 2.60.20.5 int32 0..9
    std::int32_t mpReceiverIdx;  // 2.60.20.6 int32 0..9
    char mpCountryCode[4];  // 2.60.20.7 string, default ""
    char opObserver[21];  // 2.60.30.1 string, default "Unknown"
    char opAgency[41];  // 2.60.30.2 string, default "Unknown"
    char ocComment[121];  // 2.60.40.1 string, default "Unknown"

    // Group 2, section 200 navAdvanced
    std::uint8_t suSatellite[28];  // 2.200.45.1 bits, 174 named, default every named bit except R25-R30 and S120-S158
    std::uint8_t nuPVT[6];  // 2.200.50.1 bits, 19 named, default GPSL1CA+GPSL1PY+GPSL2PY+GPSL2C+GLOL1CA+GLOL2P+G...
    std::uint8_t nuNavData[6];  // 2.200.50.2 bits, 22 named, default GPSL1CA+GLOL1CA+GLOL2CA+GALL1BC+GALE5a+GALE5b+G...
    std::int32_t bcpMode;  // 2.200.60.1 enum: 1 auto, 2 manual, 3 Leica, 4 Novatel, 5 Trimble
    std::int32_t bcpL1CPB;  // 2.200.60.2 int32 -100000..100000 (m, 2 decimals)
    std::int32_t bcpL2CPB;  // 2.200.60.3 int32 -100000..100000 (m, 2 decimals)

    // Group 250, section 250 hlpAbout
    std::int32_t riItem[3];  // 250.250.249.1 enum: index column, row values 1 RxName, 2 SNMPLanguage, 3 SNMPVersion
    char riVersion[3][21];  // 250.250.249.2 string, default "Unknown"
    std::uint8_t rcAntennas[1];  // 250.250.250.1 bits, 2 named, default Main+Aux1
    std::uint8_t rcSignals[8];  // 250.250.250.2 bits, 24 named, default every named bit
    std::uint8_t rcComPorts[6];  // 250.250.250.3 bits, 1 named, default FIL1
    std::uint8_t rcCapabilities[5];  // 250.250.250.4 bits, 16 named, default every named bit
    std::int32_t rcMeasInterval;  // 250.250.250.5 int32 0..1000 (ms)
    std::int32_t rcPVTInterval;  // 250.250.250.6 int32 0..1000 (ms)

    // Group 11, section 20 fileConfiguration
    std::int32_t ccfSource;  // 11.20.10.1 enum: 1 Current, 10 RxDefault
    std::int32_t ccfTarget;  // 11.20.10.2 enum: 1 Current
    // clang-format on
};

extern MibSettings mibSettings;

inline constexpr std::int32_t kSbcSisModeOperational = 2;  // sbcSISMode "Operational"

// clang-format off
// Group 1, section 1 ioSelection
inline constexpr auto& dioCd = mibSettings.dioCd;
inline constexpr auto& dioInput = mibSettings.dioInput;
inline constexpr auto& dioOutput = mibSettings.dioOutput;
inline constexpr auto& dioShow = mibSettings.dioShow;

// Group 1, section 20 ioOutput
inline constexpr auto& sgpGroup = mibSettings.sgpGroup;
inline constexpr auto& sgpMessages = mibSettings.sgpMessages;
inline constexpr auto& soStream = mibSettings.soStream;
inline constexpr auto& soCd = mibSettings.soCd;
inline constexpr auto& soMessages = mibSettings.soMessages;
inline constexpr auto& soInterval = mibSettings.soInterval;
inline constexpr auto& socCd = mibSettings.socCd;
inline constexpr auto& socMessages = mibSettings.socMessages;

// Group 1, section 30 ioInput
inline constexpr auto& r2uMsgUsage = mibSettings.r2uMsgUsage;
inline constexpr auto& r2cPRCType = mibSettings.r2cPRCType;
inline constexpr auto& r2cGLOToD = mibSettings.r2cGLOToD;
inline constexpr auto& r2cRTKVersion = mibSettings.r2cRTKVersion;
inline constexpr auto& r3uMsgUsage = mibSettings.r3uMsgUsage;
inline constexpr auto& r3tMode = mibSettings.r3tMode;
inline constexpr auto& r3tTargetName = mibSettings.r3tTargetName;
inline constexpr auto& c2uMsgUsage = mibSettings.c2uMsgUsage;

// Group 2, section 20 navPosMode
inline constexpr auto& pmMode = mibSettings.pmMode;
inline constexpr auto& pmRoverMode = mibSettings.pmRoverMode;
inline constexpr auto& pmRefPos = mibSettings.pmRefPos;
inline constexpr auto& pmVIREO = mibSettings.pmVIREO;
inline constexpr auto& spgPosition = mibSettings.spgPosition;
inline constexpr auto& spgLatitude = mibSettings.spgLatitude;
inline constexpr auto& spgLongitude = mibSettings.spgLongitude;
inline constexpr auto& spgAltitude = mibSettings.spgAltitude;
inline constexpr auto& spgDatum = mibSettings.spgDatum;
inline constexpr auto& spcPosition = mibSettings.spcPosition;
inline constexpr auto& spcX = mibSettings.spcX;
inline constexpr auto& spcY = mibSettings.spcY;
inline constexpr auto& spcZ = mibSettings.spcZ;
inline constexpr auto& spcDatum = mibSettings.spcDatum;
inline constexpr auto& sbcSatellite = mibSettings.sbcSatellite;
inline constexpr auto& sbcSISMode = mibSettings.sbcSISMode;
inline constexpr auto& sbcNavMode = mibSettings.sbcNavMode;
inline constexpr auto& sbcDO229Version = mibSettings.sbcDO229Version;
inline constexpr auto& dcuMode = mibSettings.dcuMode;
inline constexpr auto& dcuMaxAge = mibSettings.dcuMaxAge;
inline constexpr auto& dcuBaseSelection = mibSettings.dcuBaseSelection;
inline constexpr auto& dcuBaseID = mibSettings.dcuBaseID;
inline constexpr auto& dcuMovingBase = mibSettings.dcuMovingBase;
inline constexpr auto& dcuMaxBase = mibSettings.dcuMaxBase;
inline constexpr auto& dcuMaxBaseline = mibSettings.dcuMaxBaseline;
inline constexpr auto& dcaDGPSCorr = mibSettings.dcaDGPSCorr;
inline constexpr auto& dcaRTKCorr = mibSettings.dcaRTKCorr;
inline constexpr auto& dcaPPPCorr = mibSettings.dcaPPPCorr;
inline constexpr auto& dcaIono = mibSettings.dcaIono;
inline constexpr auto& nrcNetworkType = mibSettings.nrcNetworkType;
inline constexpr auto& lpcSource = mibSettings.lpcSource;
inline constexpr auto& pasMode = mibSettings.pasMode;
inline constexpr auto& pdoMode = mibSettings.pdoMode;
inline constexpr auto& pdoDX = mibSettings.pdoDX;
inline constexpr auto& pdoDY = mibSettings.pdoDY;
inline constexpr auto& pdoDZ = mibSettings.pdoDZ;
inline constexpr auto& gaSource = mibSettings.gaSource;
inline constexpr auto& gaMultiAntennaMode = mibSettings.gaMultiAntennaMode;
inline constexpr auto& alAntenna = mibSettings.alAntenna;
inline constexpr auto& alMode = mibSettings.alMode;
inline constexpr auto& alDeltaX = mibSettings.alDeltaX;
inline constexpr auto& alDeltaY = mibSettings.alDeltaY;
inline constexpr auto& alDeltaZ = mibSettings.alDeltaZ;
inline constexpr auto& toHeading = mibSettings.toHeading;
inline constexpr auto& toPitch = mibSettings.toPitch;

// Group 2, section 30 navRecOp
inline constexpr auto& emEngine = mibSettings.emEngine;
inline constexpr auto& emMask = mibSettings.emMask;
inline constexpr auto& hmEngine = mibSettings.hmEngine;
inline constexpr auto& hmMask = mibSettings.hmMask;
inline constexpr auto& imModel = mibSettings.imModel;
inline constexpr auto& tmZenithModel = mibSettings.tmZenithModel;
inline constexpr auto& tmMappingModel = mibSettings.tmMappingModel;
inline constexpr auto& tpTemperature = mibSettings.tpTemperature;
inline constexpr auto& tpPressure = mibSettings.tpPressure;
inline constexpr auto& tpHumidity = mibSettings.tpHumidity;
inline constexpr auto& rdLevel = mibSettings.rdLevel;
inline constexpr auto& rdMotion = mibSettings.rdMotion;
inline constexpr auto& guMode = mibSettings.guMode;
inline constexpr auto& guUndulation = mibSettings.guUndulation;
inline constexpr auto& rlMode = mibSettings.rlMode;
inline constexpr auto& rlPfa = mibSettings.rlPfa;
inline constexpr auto& rlPmd = mibSettings.rlPmd;
inline constexpr auto& rlReliability = mibSettings.rlReliability;
inline constexpr auto& frEngine = mibSettings.frEngine;
inline constexpr auto& frSearchVolume = mibSettings.frSearchVolume;
inline constexpr auto& frRatio = mibSettings.frRatio;
inline constexpr auto& gdTargetDatum = mibSettings.gdTargetDatum;
inline constexpr auto& udDatum = mibSettings.udDatum;
inline constexpr auto& udTx = mibSettings.udTx;
inline constexpr auto& udTy = mibSettings.udTy;
inline constexpr auto& udTz = mibSettings.udTz;
inline constexpr auto& udRx = mibSettings.udRx;
inline constexpr auto& udRy = mibSettings.udRy;
inline constexpr auto& udRz = mibSettings.udRz;
inline constexpr auto& udD = mibSettings.udD;
inline constexpr auto& udvDatum = mibSettings.udvDatum;
inline constexpr auto& udvTxVel = mibSettings.udvTxVel;
inline constexpr auto& udvTyVel = mibSettings.udvTyVel;
inline constexpr auto& udvTzVel = mibSettings.udvTzVel;
inline constexpr auto& udvRxVel = mibSettings.udvRxVel;
inline constexpr auto& udvRyVel = mibSettings.udvRyVel;
inline constexpr auto& udvRzVel = mibSettings.udvRzVel;
inline constexpr auto& udvDVel = mibSettings.udvDVel;
inline constexpr auto& udvRefYear = mibSettings.udvRefYear;
inline constexpr auto& ueDatum = mibSettings.ueDatum;
inline constexpr auto& ueA = mibSettings.ueA;
inline constexpr auto& ueInvf = mibSettings.ueInvf;
inline constexpr auto& tsSystem = mibSettings.tsSystem;

// Group 2, section 50 navRecInit
inline constexpr auto& pssLatitude = mibSettings.pssLatitude;
inline constexpr auto& pssLongitude = mibSettings.pssLongitude;
inline constexpr auto& pssAltitude = mibSettings.pssAltitude;
inline constexpr auto& pssDatum = mibSettings.pssDatum;
inline constexpr auto& rnfLevel = mibSettings.rnfLevel;

// Group 2, section 60 navSetup
inline constexpr auto& aoAntenna = mibSettings.aoAntenna;
inline constexpr auto& aoDeltaE = mibSettings.aoDeltaE;
inline constexpr auto& aoDeltaN = mibSettings.aoDeltaN;
inline constexpr auto& aoDeltaU = mibSettings.aoDeltaU;
inline constexpr auto& aoType = mibSettings.aoType;
inline constexpr auto& aoSerialNr = mibSettings.aoSerialNr;
inline constexpr auto& aoSetupID = mibSettings.aoSetupID;
inline constexpr auto& mpMarkerName = mibSettings.mpMarkerName;
inline constexpr auto& mpMarkerNumber = mibSettings.mpMarkerNumber;
inline constexpr auto& mpMarkerType = mibSettings.mpMarkerType;
inline constexpr auto& mpStationCode = mibSettings.mpStationCode;
inline constexpr auto& mpMonumentIdx = mibSettings.mpMonumentIdx;
inline constexpr auto& mpReceiverIdx = mibSettings.mpReceiverIdx;
inline constexpr auto& mpCountryCode = mibSettings.mpCountryCode;
inline constexpr auto& opObserver = mibSettings.opObserver;
inline constexpr auto& opAgency = mibSettings.opAgency;
inline constexpr auto& ocComment = mibSettings.ocComment;

// Group 2, section 200 navAdvanced
inline constexpr auto& suSatellite = mibSettings.suSatellite;
inline constexpr auto& nuPVT = mibSettings.nuPVT;
inline constexpr auto& nuNavData = mibSettings.nuNavData;
inline constexpr auto& bcpMode = mibSettings.bcpMode;
inline constexpr auto& bcpL1CPB = mibSettings.bcpL1CPB;
inline constexpr auto& bcpL2CPB = mibSettings.bcpL2CPB;

// Group 250, section 250 hlpAbout
inline constexpr auto& riItem = mibSettings.riItem;
inline constexpr auto& riVersion = mibSettings.riVersion;
inline constexpr auto& rcAntennas = mibSettings.rcAntennas;
inline constexpr auto& rcSignals = mibSettings.rcSignals;
inline constexpr auto& rcComPorts = mibSettings.rcComPorts;
inline constexpr auto& rcCapabilities = mibSettings.rcCapabilities;
inline constexpr auto& rcMeasInterval = mibSettings.rcMeasInterval;
inline constexpr auto& rcPVTInterval = mibSettings.rcPVTInterval;

// Group 11, section 20 fileConfiguration
inline constexpr auto& ccfSource = mibSettings.ccfSource;
inline constexpr auto& ccfTarget = mibSettings.ccfTarget;
// clang-format on
