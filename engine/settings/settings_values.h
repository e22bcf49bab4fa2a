// Process-wide setting variables: the current value of every settings
// argument, by the argument's name, one element per table row (scalars are
// plain variables). Numbers are stored as integers scaled by 10^decimals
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
// clang-format off

// Group 1, section 1 ioSelection
extern std::int32_t dioCd[1];  // 1.1.10.1 enum: index column, row values 3 FIL1
extern std::int32_t dioInput[1];  // 1.1.10.2 enum: 1 CMD, 12 auto
extern std::uint8_t dioOutput[1][2];  // 1.1.10.3 bits, 1 named, default QBN
extern std::int32_t dioShow[1];  // 1.1.10.4 enum: -1 off, 1 on, 2 waiting

// Group 1, section 20 ioOutput
extern std::int32_t sgpGroup[4];  // 1.20.10.1 enum: index column, row values 1 Group1, 2 Group2, 3 Group3, 4 Group4
extern std::uint8_t sgpMessages[4][23];  // 1.20.10.2 bits, 89 named, default none
extern std::int32_t soStream[14];  // 1.20.20.1 enum: index column, row values 1 Stream1, 2 Stream2, 3 Stream3, 4 Stream4...
extern std::int32_t soCd[14];  // 1.20.20.2 enum: -1 none, 3 FIL1
extern std::uint8_t soMessages[14][24];  // 1.20.20.3 bits, 93 named, default none
extern std::int32_t soInterval[14];  // 1.20.20.4 enum: -1 off, 1 OnChange, 10 msec10, 20 msec20, 40 msec40, 50 m...
extern std::int32_t socCd;  // 1.20.29.1 enum: 3 FIL1
extern std::uint8_t socMessages[24];  // 1.20.29.2 bits, 58 named, default ReceiverStatus

// Group 1, section 30 ioInput
extern std::uint8_t r2uMsgUsage[4];  // 1.30.10.1 bits, 11 named, default every named bit except RTCM15
extern std::int32_t r2cPRCType;  // 1.30.14.1 enum: 1 Standard, 2 GroupDelay
extern std::int32_t r2cGLOToD;  // 1.30.14.2 enum: 1 Tk, 2 Tb
extern std::int32_t r2cRTKVersion;  // 1.30.14.3 enum: 21 v2.1, 22 v2.2orLater
extern std::uint8_t r3uMsgUsage[15];  // 1.30.20.1 bits, 73 named, default every named bit
extern std::int32_t r3tMode;  // 1.30.21.1 enum: 1 auto, 2 manual
extern char r3tTargetName[33];  // 1.30.21.2 string, default ""
extern std::uint8_t c2uMsgUsage[1];  // 1.30.30.1 bits, 6 named, default every named bit

// Group 2, section 20 navPosMode
extern std::int32_t pmMode;  // 2.20.10.1 enum: 1 Static, 2 Rover
extern std::uint8_t pmRoverMode[1];  // 2.20.10.2 bits, 6 named, default every named bit
extern std::int32_t pmRefPos;  // 2.20.10.3 enum: -2 auto, 1 Geodetic1, 2 Geodetic2, 3 Geodetic3, 4 Geodeti...
extern std::int32_t pmVIREO;  // 2.20.10.4 enum: -1 off, 2 on
extern std::int32_t spgPosition[5];  // 2.20.20.1 enum: index column, row values 1 Geodetic1, 2 Geodetic2, 3 Geodetic3, 4 G...
extern std::int64_t spgLatitude[5];  // 2.20.20.2 int64 -90000000000..90000000000 (deg, 9 decimals)
extern std::int64_t spgLongitude[5];  // 2.20.20.3 int64 -180000000000..180000000000 (deg, 9 decimals)
extern std::int32_t spgAltitude[5];  // 2.20.20.4 int32 -10000000..300000000 (m, 4 decimals)
extern std::int32_t spgDatum[5];  // 2.20.20.5 enum: 1 WGS84, 30 ETRS89, 31 NAD83, 32 NAD83_PA, 33 NAD83_MA, 3...
extern std::int32_t spcPosition[5];  // 2.20.30.1 enum: index column, row values 6 Cartesian1, 7 Cartesian2, 8 Cartesian3, ...
extern std::int64_t spcX[5];  // 2.20.30.2 int64 -80000000000..80000000000 (m, 4 decimals)
extern std::int64_t spcY[5];  // 2.20.30.3 int64 -80000000000..80000000000 (m, 4 decimals)
extern std::int64_t spcZ[5];  // 2.20.30.4 int64 -80000000000..80000000000 (m, 4 decimals)
extern std::int32_t spcDatum[5];  // 2.20.30.5 enum: 1 WGS84, 30 ETRS89, 31 NAD83, 32 NAD83_PA, 33 NAD83_MA, 3...
extern std::int32_t sbcSatellite;  // 2.20.40.1 enum: -2 auto, 1 EGNOS, 2 WAAS, 3 MSAS, 4 GAGAN, 5 SDCM, 120 S1...
extern std::int32_t sbcSISMode;  // 2.20.40.2 enum: 1 Test, 2 Operational
inline constexpr std::int32_t kSbcSisModeOperational = 2;  // sbcSISMode "Operational"
extern std::int32_t sbcNavMode;  // 2.20.40.3 enum: 1 EnRoute, 2 PrecApp, 3 MixedSystems
extern std::int32_t sbcDO229Version;  // 2.20.40.4 enum: -2 auto, 3 DO229C
extern std::int32_t dcuMode;  // 2.20.50.1 enum: 1 LatestCorrections
extern std::int32_t dcuMaxAge;  // 2.20.50.2 int32 1..36000 (s, 1 decimals)
extern std::int32_t dcuBaseSelection;  // 2.20.50.3 enum: -2 auto, 1 manual
extern std::int32_t dcuBaseID;  // 2.20.50.4 int32 0..4095
extern std::int32_t dcuMovingBase;  // 2.20.50.5 enum: -1 off, 1 on
extern std::int32_t dcuMaxBase;  // 2.20.50.6 int32 2..10
extern std::int32_t dcuMaxBaseline;  // 2.20.50.7 int32 0..2500000 (m)
extern std::int32_t dcaDGPSCorr;  // 2.20.51.1 int32 0..36000 (s, 1 decimals)
extern std::int32_t dcaRTKCorr;  // 2.20.51.2 int32 0..36000 (s, 1 decimals)
extern std::int32_t dcaPPPCorr;  // 2.20.51.3 int32 0..36000 (s, 1 decimals)
extern std::int32_t dcaIono;  // 2.20.51.4 int32 0..36000 (s, 1 decimals)
extern std::int32_t nrcNetworkType;  // 2.20.53.1 enum: -2 auto, 2 VRS
extern std::int32_t lpcSource;  // 2.20.56.1 enum: 1 ULTRA, 2 APEX
extern std::uint8_t pasMode[1];  // 2.20.57.1 bits, 2 named, default none
extern std::int32_t pdoMode;  // 2.20.58.1 enum: -2 auto, 1 manual
extern std::int32_t pdoDX;  // 2.20.58.2 int32 -1000000..1000000 (m, 3 decimals)
extern std::int32_t pdoDY;  // 2.20.58.3 int32 -1000000..1000000 (m, 3 decimals)
extern std::int32_t pdoDZ;  // 2.20.58.4 int32 -1000000..1000000 (m, 3 decimals)
extern std::int32_t gaSource;  // 2.20.70.1 enum: -1 none, 1 MovingBase, 2 MultiAntenna
extern std::uint8_t gaMultiAntennaMode[1];  // 2.20.70.2 bits, 2 named, default Fixed
extern std::int32_t alAntenna[2];  // 2.20.75.1 enum: index column, row values 2 Aux1, 10 Base
extern std::int32_t alMode[2];  // 2.20.75.2 enum: -2 auto, 1 manual
extern std::int32_t alDeltaX[2];  // 2.20.75.3 int32 -10000000..10000000 (m, 4 decimals)
extern std::int32_t alDeltaY[2];  // 2.20.75.4 int32 -10000000..10000000 (m, 4 decimals)
extern std::int32_t alDeltaZ[2];  // 2.20.75.5 int32 -10000000..10000000 (m, 4 decimals)
extern std::int32_t toHeading;  // 2.20.81.1 int32 -360000..360000 (deg, 3 decimals)
extern std::int32_t toPitch;  // 2.20.81.2 int32 -90000..90000 (deg, 3 decimals)

// Group 2, section 30 navRecOp
extern std::int32_t emEngine[1];  // 2.30.50.1 enum: index column, row values 2 PVT
extern std::int32_t emMask[1];  // 2.30.50.2 int32 -90..90 (deg)
extern std::int32_t hmEngine[1];  // 2.30.57.1 enum: index column, row values 2 PVT
extern std::int32_t hmMask[1];  // 2.30.57.2 enum: -1 off, 1 on
extern std::int32_t imModel;  // 2.30.70.1 enum: -2 auto, -1 off, 1 Klobuchar, 2 NeQuick, 3 SBAS, 4 MultiF...
extern std::int32_t tmZenithModel;  // 2.30.80.1 enum: -1 off, 1 Saastamoinen, 2 MOPS
extern std::int32_t tmMappingModel;  // 2.30.80.2 enum: 1 Niell, 2 MOPS
extern std::int32_t tpTemperature;  // 2.30.85.1 int32 -1000..1000 (degC, 1 decimals)
extern std::int32_t tpPressure;  // 2.30.85.2 int32 80000..150000 (hPa, 2 decimals)
extern std::int32_t tpHumidity;  // 2.30.85.3 int32 0..100 (%)
extern std::int32_t rdLevel;  // 2.30.90.1 enum: -1 Max, 1 High, 2 Moderate, 3 Low
extern std::int32_t rdMotion;  // 2.30.90.2 enum: 1 Static, 11 Quasistatic, 21 Pedestrian, 31 Automotive, 3...
extern std::int32_t guMode;  // 2.30.100.1 enum: -2 auto, 1 manual
extern std::int32_t guUndulation;  // 2.30.100.2 int32 -2500..2500 (m, 1 decimals)
extern std::int32_t rlMode;  // 2.30.120.1 enum: -1 off, 1 on
extern std::int32_t rlPfa;  // 2.30.120.2 int32 -12..-1
extern std::int32_t rlPmd;  // 2.30.120.3 int32 -12..-1
extern std::int32_t rlReliability;  // 2.30.120.4 int32 -12..-1
extern std::int32_t frEngine[2];  // 2.30.130.1 enum: index column, row values 1 RTK, 2 GNSSAttitude
extern std::int32_t frSearchVolume[2];  // 2.30.130.2 int32 1..10000 (3 decimals)
extern std::int32_t frRatio[2];  // 2.30.130.3 int32 100..2000 (2 decimals)
extern std::int32_t gdTargetDatum;  // 2.30.140.1 enum: 1 WGS84, 30 ETRS89, 31 NAD83, 32 NAD83_PA, 33 NAD83_MA, 3...
extern std::int32_t udDatum[2];  // 2.30.145.1 enum: index column, row values 251 User1, 252 User2
extern std::int32_t udTx[2];  // 2.30.145.2 int32 -200000000..200000000 (mm, 2 decimals)
extern std::int32_t udTy[2];  // 2.30.145.3 int32 -200000000..200000000 (mm, 2 decimals)
extern std::int32_t udTz[2];  // 2.30.145.4 int32 -200000000..200000000 (mm, 2 decimals)
extern std::int32_t udRx[2];  // 2.30.145.5 int32 -1000000..1000000 (mas, 4 decimals)
extern std::int32_t udRy[2];  // 2.30.145.6 int32 -1000000..1000000 (mas, 4 decimals)
extern std::int32_t udRz[2];  // 2.30.145.7 int32 -1000000..1000000 (mas, 4 decimals)
extern std::int32_t udD[2];  // 2.30.145.8 int32 -10000000..10000000 (ppb, 5 decimals)
extern std::int32_t udvDatum[2];  // 2.30.146.1 enum: index column, row values 251 User1, 252 User2
extern std::int32_t udvTxVel[2];  // 2.30.146.2 int32 -200000..200000 (mm/yr, 2 decimals)
extern std::int32_t udvTyVel[2];  // 2.30.146.3 int32 -200000..2000000 (mm/yr, 2 decimals)
extern std::int32_t udvTzVel[2];  // 2.30.146.4 int32 -200000..200000 (mm/yr, 2 decimals)
extern std::int32_t udvRxVel[2];  // 2.30.146.5 int32 -100000..100000 (mas/yr, 4 decimals)
extern std::int32_t udvRyVel[2];  // 2.30.146.6 int32 -100000..100000 (mas/yr, 4 decimals)
extern std::int32_t udvRzVel[2];  // 2.30.146.7 int32 -100000..100000 (mas/yr, 4 decimals)
extern std::int32_t udvDVel[2];  // 2.30.146.8 int32 -100000..100000 (ppb/yr, 5 decimals)
extern std::int32_t udvRefYear[2];  // 2.30.146.9 int32 190000..210000 (yr, 2 decimals)
extern std::int32_t ueDatum[2];  // 2.30.147.1 enum: index column, row values 251 User1, 252 User2
extern std::int64_t ueA[2];  // 2.30.147.2 int64 6300000000..6400000000 (m, 3 decimals)
extern std::int64_t ueInvf[2];  // 2.30.147.3 int64 290000000000..305000000000 (9 decimals)
extern std::int32_t tsSystem;  // 2.30.150.1 enum: 1 GST, 2 GPS, 4 BeiDou

// Group 2, section 50 navRecInit
extern std::int64_t pssLatitude;  // 2.50.25.1 int64 -90000000000..90000000000 (deg, 9 decimals)
extern std::int64_t pssLongitude;  // 2.50.25.2 int64 -180000000000..180000000000 (deg, 9 decimals)
extern std::int32_t pssAltitude;  // 2.50.25.3 int32 -10000000..300000000 (m, 4 decimals)
extern std::int32_t pssDatum;  // 2.50.25.4 enum: 1 WGS84, 30 ETRS89, 31 NAD83, 32 NAD83_PA, 33 NAD83_MA, 3...
extern std::uint8_t rnfLevel[1];  // 2.50.40.1 bits, 4 named, default PVT+AmbRTK+GNSSAttitude+AmbGNSSAttitude

// Group 2, section 60 navSetup
extern std::int32_t aoAntenna[2];  // 2.60.10.1 enum: index column, row values 1 Main, 2 Aux1
extern std::int32_t aoDeltaE[2];  // 2.60.10.2 int32 -10000000..10000000 (m, 4 decimals)
extern std::int32_t aoDeltaN[2];  // 2.60.10.3 int32 -10000000..10000000 (m, 4 decimals)
extern std::int32_t aoDeltaU[2];  // 2.60.10.4 int32 -10000000..10000000 (m, 4 decimals)
extern char aoType[2][21];  // 2.60.10.5 string, default "Unknown"
extern char aoSerialNr[2][21];  // 2.60.10.6 string, default "Unknown"
extern std::int32_t aoSetupID[2];  // 2.60.10.7 int32 0..255
extern char mpMarkerName[61];  // 2.60.20.1 string, default "VNTR"
extern char mpMarkerNumber[21];  // 2.60.20.2 string, default "Unknown"
extern char mpMarkerType[21];  // 2.60.20.3 string, default "Unknown"
extern char mpStationCode[11];  // 2.60.20.4 string, default ""
extern std::int32_t mpMonumentIdx;  // 2.60.20.5 int32 0..9
extern std::int32_t mpReceiverIdx;  // 2.60.20.6 int32 0..9
extern char mpCountryCode[4];  // 2.60.20.7 string, default ""
extern char opObserver[21];  // 2.60.30.1 string, default "Unknown"
extern char opAgency[41];  // 2.60.30.2 string, default "Unknown"
extern char ocComment[121];  // 2.60.40.1 string, default "Unknown"

// Group 2, section 200 navAdvanced
extern std::uint8_t suSatellite[28];  // 2.200.45.1 bits, 174 named, default every named bit except R25-R30 and S120-S158
extern std::uint8_t nuPVT[6];  // 2.200.50.1 bits, 19 named, default GPSL1CA+GPSL1PY+GPSL2PY+GPSL2C+GLOL1CA+GLOL2P+G...
extern std::uint8_t nuNavData[6];  // 2.200.50.2 bits, 22 named, default GPSL1CA+GLOL1CA+GLOL2CA+GALL1BC+GALE5a+GALE5b+G...
extern std::int32_t bcpMode;  // 2.200.60.1 enum: 1 auto, 2 manual, 3 Leica, 4 Novatel, 5 Trimble
extern std::int32_t bcpL1CPB;  // 2.200.60.2 int32 -100000..100000 (m, 2 decimals)
extern std::int32_t bcpL2CPB;  // 2.200.60.3 int32 -100000..100000 (m, 2 decimals)

// Group 250, section 250 hlpAbout
extern std::int32_t riItem[3];  // 250.250.249.1 enum: index column, row values 1 RxName, 2 SNMPLanguage, 3 SNMPVersion
extern char riVersion[3][21];  // 250.250.249.2 string, default "Unknown"
extern std::uint8_t rcAntennas[1];  // 250.250.250.1 bits, 2 named, default Main+Aux1
extern std::uint8_t rcSignals[8];  // 250.250.250.2 bits, 24 named, default every named bit
extern std::uint8_t rcComPorts[6];  // 250.250.250.3 bits, 1 named, default FIL1
extern std::uint8_t rcCapabilities[5];  // 250.250.250.4 bits, 16 named, default every named bit
extern std::int32_t rcMeasInterval;  // 250.250.250.5 int32 0..1000 (ms)
extern std::int32_t rcPVTInterval;  // 250.250.250.6 int32 0..1000 (ms)

// Group 11, section 20 fileConfiguration
extern std::int32_t ccfSource;  // 11.20.10.1 enum: 1 Current, 10 RxDefault
extern std::int32_t ccfTarget;  // 11.20.10.2 enum: 1 Current
// clang-format on
