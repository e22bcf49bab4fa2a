// Settings table: objects, identifiers, descriptors and defaults against the
// settings list, the typed set and get handlers with their result codes, the
// value callbacks and their pending flags, the reset to defaults and the
// small lookups.
#include "engine/settings/mib.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/settings/mib_pack.h"
#include "engine/settings/settings_values.h"
#include "tests/settings/settings_test_util.h"
#include "tests/support/rtcm3_mask_table.h"

namespace {

using kel::test::setBit;

// ---------------------------------------------------------------------------
// The settings list as published: name, group-local identifier
// (section.command.argument), rows ("-" for a scalar, else the number of
// table rows), kind and access, values or range, default.
struct SettingRow {
    // Key of the row: the tests find the object by this name, because the numbers in `id` repeat
    // from group to group.
    const char* name;
    // Split at the dots into three numbers. The group is not part of it, so pmMode and ccfSource
    // both carry 20.10.1 in different groups.
    const char* id;
    // "-" and "1" both mean one row, but they are not the same: "-" expects row marker 0, while a
    // number, even "1", expects the table marker 0xFF.
    const char* rows;
    // Two words with one blank between them. The first gives the value kind, the second the
    // access: rw, ro or rc. With rc the descriptor's type is the plain kind plus 5.
    const char* kind;
    // Parsed text, so its punctuation counts: ", " separates items, ".." separates the bounds of a
    // range, and the unit is cut off at the first blank after the upper bound. The kind decides
    // which parser reads it.
    const char* values;
    // Written unscaled, as a user would enter it: "1013.25" is compared as 101325 when the range
    // has 2 decimals. Bit fields use "none", "every named bit" with an optional exception, or
    // names joined by "+"; strings stand in quotes or as the word empty.
    const char* defaultValue;
};

// clang-format off
const SettingRow kSettings[] = {
    {"dioInput", "1.10.2", "1", "enum rc", "1 CMD, 12 auto", "12"},
    {"dioOutput", "1.10.3", "1", "bits rc", "2 bytes, 1 named bits, empty allowed", "QBN"},
    {"dioShow", "1.10.4", "1", "enum ro", "-1 (off), 1 (on), 2 (waiting)", "-1"},
    {"sgpMessages", "20.10.2", "4", "bits rw", "23 bytes, 89 named bits, empty allowed", "none"},
    {"soCd", "20.20.2", "14", "enum rc", "-1 none, 3 FIL1", "-1"},
    {"soMessages", "20.20.3", "14", "bits rc", "24 bytes, 93 named bits, empty allowed", "none"},
    {"soInterval", "20.20.4", "14", "enum rc", "-1 off, 1 OnChange, 10 msec10, 20 msec20, 40 msec40, 50 msec50, 100 msec100, 200 msec200, 500 msec500, 1000 sec1, 2000 sec2, 5000 sec5, 10000 sec10, 15000 sec15, 30000 sec30, 60000 sec60, 120000 min2, 300000 min5, 600000 min10, 900000 min15, 1800000 min30, 3600000 min60", "-1"},
    {"socCd", "20.29.1", "-", "enum rc", "3 FIL1", "3"},
    {"socMessages", "20.29.2", "-", "bits rc", "24 bytes, 58 named bits", "ReceiverStatus"},
    {"r2uMsgUsage", "30.10.1", "-", "bits rw", "4 bytes, 11 named bits, empty allowed", "every named bit except RTCM15"},
    {"r2cPRCType", "30.14.1", "-", "enum rw", "1 Standard, 2 GroupDelay", "1"},
    {"r2cGLOToD", "30.14.2", "-", "enum rw", "1 Tk, 2 Tb", "1"},
    {"r2cRTKVersion", "30.14.3", "-", "enum rw", "21 v2.1, 22 v2.2orLater", "22"},
    {"r3uMsgUsage", "30.20.1", "-", "bits rw", "15 bytes, 73 named bits, empty allowed", "every named bit"},
    {"r3tMode", "30.21.1", "-", "enum rw", "1 auto, 2 manual", "1"},
    {"r3tTargetName", "30.21.2", "-", "string rw", "max 32 chars", "empty"},
    {"c2uMsgUsage", "30.30.1", "-", "bits rw", "1 bytes, 6 named bits, empty allowed", "every named bit"},
    {"pmMode", "20.10.1", "-", "enum rw", "1 Static, 2 Rover", "2"},
    {"pmRoverMode", "20.10.2", "-", "bits rw", "1 bytes, 6 named bits", "every named bit"},
    {"pmRefPos", "20.10.3", "-", "enum rc", "-2 auto, 1 Geodetic1, 2 Geodetic2, 3 Geodetic3, 4 Geodetic4, 5 Geodetic5, 6 Cartesian1, 7 Cartesian2, 8 Cartesian3, 9 Cartesian4, 10 Cartesian5", "-2"},
    {"pmVIREO", "20.10.4", "-", "enum rw", "-1 off, 2 on", "-1"},
    {"spgLatitude", "20.20.2", "5", "int64 rw", "-90..90 deg, 9 decimals", "0"},
    {"spgLongitude", "20.20.3", "5", "int64 rw", "-180..180 deg, 9 decimals", "0"},
    {"spgAltitude", "20.20.4", "5", "int32 rw", "-1000..30000 m, 4 decimals", "0"},
    {"spgDatum", "20.20.5", "5", "enum rw", "1 WGS84, 30 ETRS89, 31 NAD83, 32 NAD83_PA, 33 NAD83_MA, 34 GDA94, 35 GDA2020, 251 User1, 252 User2, 256 Other", "1"},
    {"spcX", "20.30.2", "5", "int64 rw", "-8000000..8000000 m, 4 decimals", "0"},
    {"spcY", "20.30.3", "5", "int64 rw", "-8000000..8000000 m, 4 decimals", "0"},
    {"spcZ", "20.30.4", "5", "int64 rw", "-8000000..8000000 m, 4 decimals", "0"},
    {"spcDatum", "20.30.5", "5", "enum rw", "1 WGS84, 30 ETRS89, 31 NAD83, 32 NAD83_PA, 33 NAD83_MA, 34 GDA94, 35 GDA2020, 251 User1, 252 User2, 256 Other", "1"},
    {"sbcSatellite", "20.40.1", "-", "enum rw", "-2 auto, 1 EGNOS, 2 WAAS, 3 MSAS, 4 GAGAN, 5 SDCM, 120..158 named S120..S158", "-2"},
    {"sbcSISMode", "20.40.2", "-", "enum rw", "1 Test, 2 Operational", "2"},
    {"sbcNavMode", "20.40.3", "-", "enum rw", "1 EnRoute, 2 PrecApp, 3 MixedSystems", "3"},
    {"sbcDO229Version", "20.40.4", "-", "enum rw", "-2 auto, 3 DO229C", "-2"},
    {"dcuMode", "20.50.1", "-", "enum rw", "1 LatestCorrections", "1"},
    {"dcuMaxAge", "20.50.2", "-", "int32 rw", "0.1..3600 s, 1 decimals", "3600"},
    {"dcuBaseSelection", "20.50.3", "-", "enum rw", "-2 auto, 1 manual", "-2"},
    {"dcuBaseID", "20.50.4", "-", "int32 rw", "0..4095", "0"},
    {"dcuMovingBase", "20.50.5", "-", "enum rw", "-1 off, 1 on", "-1"},
    {"dcuMaxBase", "20.50.6", "-", "int32 rw", "2..10", "5"},
    {"dcuMaxBaseline", "20.50.7", "-", "int32 rw", "0..2500000 m", "2500000"},
    {"dcaDGPSCorr", "20.51.1", "-", "int32 rw", "0..3600 s, 1 decimals", "400"},
    {"dcaRTKCorr", "20.51.2", "-", "int32 rw", "0..3600 s, 1 decimals", "20"},
    {"dcaPPPCorr", "20.51.3", "-", "int32 rw", "0..3600 s, 1 decimals", "360"},
    {"dcaIono", "20.51.4", "-", "int32 rw", "0..3600 s, 1 decimals", "600"},
    {"nrcNetworkType", "20.53.1", "-", "enum rw", "-2 auto, 2 VRS", "-2"},
    {"lpcSource", "20.56.1", "-", "enum rw", "1 ULTRA, 2 APEX", "1"},
    {"pasMode", "20.57.1", "-", "bits rw", "1 bytes, 2 named bits, empty allowed", "none"},
    {"pdoMode", "20.58.1", "-", "enum rw", "-2 auto, 1 manual", "1"},
    {"pdoDX", "20.58.2", "-", "int32 rw", "-1000..1000 m, 3 decimals", "0"},
    {"pdoDY", "20.58.3", "-", "int32 rw", "-1000..1000 m, 3 decimals", "0"},
    {"pdoDZ", "20.58.4", "-", "int32 rw", "-1000..1000 m, 3 decimals", "0"},
    {"gaSource", "20.70.1", "-", "enum rw", "-1 none, 1 MovingBase, 2 MultiAntenna", "2"},
    {"gaMultiAntennaMode", "20.70.2", "-", "bits rw", "1 bytes, 2 named bits", "Fixed"},
    {"alMode", "20.75.2", "2", "enum rw", "-2 auto, 1 manual", "-2"},
    {"alDeltaX", "20.75.3", "2", "int32 rc", "-1000..1000 m, 4 decimals", "0"},
    {"alDeltaY", "20.75.4", "2", "int32 rc", "-1000..1000 m, 4 decimals", "0"},
    {"alDeltaZ", "20.75.5", "2", "int32 rc", "-1000..1000 m, 4 decimals", "0"},
    {"toHeading", "20.81.1", "-", "int32 rw", "-360..360 deg, 3 decimals", "0"},
    {"toPitch", "20.81.2", "-", "int32 rw", "-90..90 deg, 3 decimals", "0"},
    {"emMask", "30.50.2", "1", "int32 rw", "-90..90 deg", "0"},
    {"hmMask", "30.57.2", "1", "enum rw", "-1 off, 1 on", "1"},
    {"imModel", "30.70.1", "-", "enum rw", "-2 auto, -1 off, 1 Klobuchar, 2 NeQuick, 3 SBAS, 4 MultiFreq, 5 KlobucharBeiDou", "-2"},
    {"tmZenithModel", "30.80.1", "-", "enum rw", "-1 off, 1 Saastamoinen, 2 MOPS", "2"},
    {"tmMappingModel", "30.80.2", "-", "enum rw", "1 Niell, 2 MOPS", "2"},
    {"tpTemperature", "30.85.1", "-", "int32 rw", "-100..100 degC, 1 decimals", "15"},
    {"tpPressure", "30.85.2", "-", "int32 rw", "800..1500 hPa, 2 decimals", "1013.25"},
    {"tpHumidity", "30.85.3", "-", "int32 rw", "0..100 %", "50"},
    {"rdLevel", "30.90.1", "-", "enum rw", "-1 Max, 1 High, 2 Moderate, 3 Low", "2"},
    {"rdMotion", "30.90.2", "-", "enum rw", "1 Static, 11 Quasistatic, 21 Pedestrian, 31 Automotive, 33 RaceCar, 35 HeavyMachinery, 45 UAV, 51 Unlimited", "31"},
    {"guMode", "30.100.1", "-", "enum rw", "-2 auto, 1 manual", "-2"},
    {"guUndulation", "30.100.2", "-", "int32 rw", "-250..250 m, 1 decimals", "0"},
    {"rlMode", "30.120.1", "-", "enum rw", "-1 off, 1 on", "1"},
    {"rlPfa", "30.120.2", "-", "int32 rw", "-12..-1", "-4"},
    {"rlPmd", "30.120.3", "-", "int32 rw", "-12..-1", "-4"},
    {"rlReliability", "30.120.4", "-", "int32 rw", "-12..-1", "-3"},
    {"frSearchVolume", "30.130.2", "2", "int32 rw", "0.001..10, 3 decimals", "0.2"},
    {"frRatio", "30.130.3", "2", "int32 rw", "1..20, 2 decimals", "4.4"},
    {"gdTargetDatum", "30.140.1", "-", "enum rw", "1 WGS84, 30 ETRS89, 31 NAD83, 32 NAD83_PA, 33 NAD83_MA, 34 GDA94, 35 GDA2020, 250 Default, 251 User1, 252 User2", "250"},
    {"udTx", "30.145.2", "2", "int32 rw", "-2000000..2000000 mm, 2 decimals", "0"},
    {"udTy", "30.145.3", "2", "int32 rw", "-2000000..2000000 mm, 2 decimals", "0"},
    {"udTz", "30.145.4", "2", "int32 rw", "-2000000..2000000 mm, 2 decimals", "0"},
    {"udRx", "30.145.5", "2", "int32 rw", "-100..100 mas, 4 decimals", "0"},
    {"udRy", "30.145.6", "2", "int32 rw", "-100..100 mas, 4 decimals", "0"},
    {"udRz", "30.145.7", "2", "int32 rw", "-100..100 mas, 4 decimals", "0"},
    {"udD", "30.145.8", "2", "int32 rw", "-100..100 ppb, 5 decimals", "0"},
    {"udvTxVel", "30.146.2", "2", "int32 rw", "-2000..2000 mm/yr, 2 decimals", "0"},
    {"udvTyVel", "30.146.3", "2", "int32 rw", "-2000..20000 mm/yr, 2 decimals", "0"},
    {"udvTzVel", "30.146.4", "2", "int32 rw", "-2000..2000 mm/yr, 2 decimals", "0"},
    {"udvRxVel", "30.146.5", "2", "int32 rw", "-10..10 mas/yr, 4 decimals", "0"},
    {"udvRyVel", "30.146.6", "2", "int32 rw", "-10..10 mas/yr, 4 decimals", "0"},
    {"udvRzVel", "30.146.7", "2", "int32 rw", "-10..10 mas/yr, 4 decimals", "0"},
    {"udvDVel", "30.146.8", "2", "int32 rw", "-1..1 ppb/yr, 5 decimals", "0"},
    {"udvRefYear", "30.146.9", "2", "int32 rw", "1900..2100 yr, 2 decimals", "2000"},
    {"ueA", "30.147.2", "2", "int64 rw", "6300000..6400000 m, 3 decimals", "6378137"},
    {"ueInvf", "30.147.3", "2", "int64 rw", "290..305, 9 decimals", "298.257223563"},
    {"tsSystem", "30.150.1", "-", "enum rw", "1 GST, 2 GPS, 4 BeiDou", "2"},
    {"pssLatitude", "50.25.1", "-", "int64 rc", "-90..90 deg, 9 decimals", "0"},
    {"pssLongitude", "50.25.2", "-", "int64 rc", "-180..180 deg, 9 decimals", "0"},
    {"pssAltitude", "50.25.3", "-", "int32 rc", "-1000..30000 m, 4 decimals", "0"},
    {"pssDatum", "50.25.4", "-", "enum rc", "1 WGS84, 30 ETRS89, 31 NAD83, 32 NAD83_PA, 33 NAD83_MA, 34 GDA94, 35 GDA2020, 251 User1, 252 User2, 256 Other", "1"},
    {"rnfLevel", "50.40.1", "-", "bits rc", "1 bytes, 4 named bits", "PVT+AmbRTK+GNSSAttitude+AmbGNSSAttitude"},
    {"aoDeltaE", "60.10.2", "2", "int32 rc", "-1000..1000 m, 4 decimals", "0"},
    {"aoDeltaN", "60.10.3", "2", "int32 rc", "-1000..1000 m, 4 decimals", "0"},
    {"aoDeltaU", "60.10.4", "2", "int32 rc", "-1000..1000 m, 4 decimals", "0"},
    {"aoType", "60.10.5", "2", "string rc", "max 20 chars", "\"Unknown\""},
    {"aoSerialNr", "60.10.6", "2", "string rc", "max 20 chars", "\"Unknown\""},
    {"aoSetupID", "60.10.7", "2", "int32 rc", "0..255", "0"},
    {"mpMarkerName", "60.20.1", "-", "string rc", "max 60 chars", "\"VNTR\""},
    {"mpMarkerNumber", "60.20.2", "-", "string rc", "max 20 chars", "\"Unknown\""},
    {"mpMarkerType", "60.20.3", "-", "string rc", "max 20 chars", "\"Unknown\""},
    {"mpStationCode", "60.20.4", "-", "string rc", "max 10 chars", "empty"},
    {"mpMonumentIdx", "60.20.5", "-", "int32 rc", "0..9", "0"},
    {"mpReceiverIdx", "60.20.6", "-", "int32 rc", "0..9", "0"},
    {"mpCountryCode", "60.20.7", "-", "string rc", "max 3 chars", "empty"},
    {"opObserver", "60.30.1", "-", "string rc", "max 20 chars", "\"Unknown\""},
    {"opAgency", "60.30.2", "-", "string rc", "max 40 chars", "\"Unknown\""},
    {"ocComment", "60.40.1", "-", "string rc", "max 120 chars", "\"Unknown\""},
    {"suSatellite", "200.45.1", "-", "bits rw", "28 bytes, 174 named bits, empty allowed", "every named bit except R25-R30 and S120-S158"},
    {"nuPVT", "200.50.1", "-", "bits rw", "6 bytes, 19 named bits", "GPSL1CA+GPSL1PY+GPSL2PY+GPSL2C+GLOL1CA+GLOL2P+GLOL2CA+GALL1BC+GALE5a+GALE5b+GALE5+GEOL1+GEOL5+BDSB1I+BDSB2I+BDSB3I"},
    {"nuNavData", "200.50.2", "-", "bits rw", "6 bytes, 22 named bits", "GPSL1CA+GLOL1CA+GLOL2CA+GALL1BC+GALE5a+GALE5b+GALE5+GEOL1+BDSB1I+BDSB2I+BDSB3I+QZSL1CA"},
    {"bcpMode", "200.60.1", "-", "enum rw", "1 auto, 2 manual, 3 Leica, 4 Novatel, 5 Trimble", "1"},
    {"bcpL1CPB", "200.60.2", "-", "int32 rw", "-1000..1000 m, 2 decimals", "0"},
    {"bcpL2CPB", "200.60.3", "-", "int32 rw", "-1000..1000 m, 2 decimals", "0"},
    {"riVersion", "250.249.2", "3", "string ro", "max 20 chars", "\"Unknown\""},
    {"rcAntennas", "250.250.1", "-", "bits ro", "1 bytes, 2 named bits", "Main+Aux1"},
    {"rcSignals", "250.250.2", "-", "bits ro", "8 bytes, 24 named bits", "every named bit"},
    {"rcComPorts", "250.250.3", "-", "bits ro", "6 bytes, 1 named bits", "FIL1"},
    {"rcCapabilities", "250.250.4", "-", "bits ro", "5 bytes, 16 named bits", "every named bit"},
    {"rcMeasInterval", "250.250.5", "-", "int32 ro", "0..1000 ms", "10"},
    {"rcPVTInterval", "250.250.6", "-", "int32 ro", "0..1000 ms", "10"},
    {"ccfSource", "20.10.1", "-", "enum rc", "1 Current, 10 RxDefault", "1"},
    {"ccfTarget", "20.10.2", "-", "enum rc", "1 Current", "1"},
};

// Every object of each group in order: name and section.command.argument.rowMarker.
const char* const kObjectsCommunication[] = {
    "ioSelection 1.0.0.0", "dioDataInOut 1.10.0.0", "dioCd 1.10.1.255", "dioInput 1.10.2.255",
    "dioOutput 1.10.3.255", "dioShow 1.10.4.255", "ioOutput 20.0.0.0", "sgpQBNGroups 20.10.0.0",
    "sgpGroup 20.10.1.255", "sgpMessages 20.10.2.255", "soQBNOutput 20.20.0.0", "soStream 20.20.1.255",
    "soCd 20.20.2.255", "soMessages 20.20.3.255", "soInterval 20.20.4.255", "socQBNOnce 20.29.0.0",
    "socCd 20.29.1.0", "socMessages 20.29.2.0", "subQBNGroups 20.255.1.0", "subQBNOut 20.255.2.0",
    "subQBNOutOnce 20.255.3.0", "tabQBNOut 20.254.1.0", "ioInput 30.0.0.0", "r2uRTCMv2Usage 30.10.0.0",
    "r2uMsgUsage 30.10.1.0", "r2cRTCMv2Compatibility 30.14.0.0", "r2cPRCType 30.14.1.0",
    "r2cGLOToD 30.14.2.0", "r2cRTKVersion 30.14.3.0", "r3uRTCMv3Usage 30.20.0.0", "r3uMsgUsage 30.20.1.0",
    "r3tRTCMv3CRSTransfo 30.21.0.0", "r3tMode 30.21.1.0", "r3tTargetName 30.21.2.0",
    "c2uCMRv2Usage 30.30.0.0", "c2uMsgUsage 30.30.1.0", "subDiffCorrIn 30.255.1.0",
    "tabDiffCorrInRTCM2 30.254.1.0", "tabDiffCorrInRTCM3 30.254.2.0", "tabDiffCorrInCMR2 30.254.3.0",
};
// The lists are compared position by position, so moving an object in the table fails the test
// even when its numbers stay right. Sub-menu entries (command 255) stand before the tab entries
// (command 254) of the same section.
const char* const kObjectsNavigation[] = {
    "navPosMode 20.0.0.0", "pmPVTMode 20.10.0.0", "pmMode 20.10.1.0", "pmRoverMode 20.10.2.0",
    "pmRefPos 20.10.3.0", "pmVIREO 20.10.4.0", "spgStaticPosGeodetic 20.20.0.0", "spgPosition 20.20.1.255",
    "spgLatitude 20.20.2.255", "spgLongitude 20.20.3.255", "spgAltitude 20.20.4.255", "spgDatum 20.20.5.255",
    "spcStaticPosCartesian 20.30.0.0", "spcPosition 20.30.1.255", "spcX 20.30.2.255", "spcY 20.30.3.255",
    "spcZ 20.30.4.255", "spcDatum 20.30.5.255", "sbcSBASCorrections 20.40.0.0", "sbcSatellite 20.40.1.0",
    "sbcSISMode 20.40.2.0", "sbcNavMode 20.40.3.0", "sbcDO229Version 20.40.4.0", "dcuDiffCorrUsage 20.50.0.0",
    "dcuMode 20.50.1.0", "dcuMaxAge 20.50.2.0", "dcuBaseSelection 20.50.3.0", "dcuBaseID 20.50.4.0",
    "dcuMovingBase 20.50.5.0", "dcuMaxBase 20.50.6.0", "dcuMaxBaseline 20.50.7.0",
    "dcaDiffCorrMaxAge 20.51.0.0", "dcaDGPSCorr 20.51.1.0", "dcaRTKCorr 20.51.2.0", "dcaPPPCorr 20.51.3.0",
    "dcaIono 20.51.4.0", "nrcNetworkRTKConfig 20.53.0.0", "nrcNetworkType 20.53.1.0",
    "lpcZEMRAPPPConfig 20.56.0.0", "lpcSource 20.56.1.0", "pasPPPAutoSeed 20.57.0.0", "pasMode 20.57.1.0",
    "pdoPPPDatumOffset 20.58.0.0", "pdoMode 20.58.1.0", "pdoDX 20.58.2.0", "pdoDY 20.58.3.0",
    "pdoDZ 20.58.4.0", "gaGNSSAttitude 20.70.0.0", "gaSource 20.70.1.0", "gaMultiAntennaMode 20.70.2.0",
    "alAntennaLocation 20.75.0.0", "alAntenna 20.75.1.255", "alMode 20.75.2.255", "alDeltaX 20.75.3.255",
    "alDeltaY 20.75.4.255", "alDeltaZ 20.75.5.255", "toAttitudeOffset 20.81.0.0", "toHeading 20.81.1.0",
    "toPitch 20.81.2.0", "tabPVTMode 20.254.1.0", "tabSBAS 20.254.2.0", "tabDiffCorr 20.254.3.0",
    "tabAttitude 20.254.4.0", "navRecOp 30.0.0.0", "emElevationMask 30.50.0.0", "emEngine 30.50.1.255",
    "emMask 30.50.2.255", "hmHealthMask 30.57.0.0", "hmEngine 30.57.1.255", "hmMask 30.57.2.255",
    "imIonosphereModel 30.70.0.0", "imModel 30.70.1.0", "tmTroposphereModel 30.80.0.0",
    "tmZenithModel 30.80.1.0", "tmMappingModel 30.80.2.0", "tpTroposphereParameters 30.85.0.0",
    "tpTemperature 30.85.1.0", "tpPressure 30.85.2.0", "tpHumidity 30.85.3.0", "rdReceiverDynamics 30.90.0.0",
    "rdLevel 30.90.1.0", "rdMotion 30.90.2.0", "guGeoidUndulation 30.100.0.0", "guMode 30.100.1.0",
    "guUndulation 30.100.2.0", "rlRAIMLevels 30.120.0.0", "rlMode 30.120.1.0", "rlPfa 30.120.2.0",
    "rlPmd 30.120.3.0", "rlReliability 30.120.4.0", "frFixReliability 30.130.0.0", "frEngine 30.130.1.255",
    "frSearchVolume 30.130.2.255", "frRatio 30.130.3.255", "gdGeodeticDatum 30.140.0.0",
    "gdTargetDatum 30.140.1.0", "udUserDatum 30.145.0.0", "udDatum 30.145.1.255", "udTx 30.145.2.255",
    "udTy 30.145.3.255", "udTz 30.145.4.255", "udRx 30.145.5.255", "udRy 30.145.6.255", "udRz 30.145.7.255",
    "udD 30.145.8.255", "udvUserDatumVel 30.146.0.0", "udvDatum 30.146.1.255", "udvTxVel 30.146.2.255",
    "udvTyVel 30.146.3.255", "udvTzVel 30.146.4.255", "udvRxVel 30.146.5.255", "udvRyVel 30.146.6.255",
    "udvRzVel 30.146.7.255", "udvDVel 30.146.8.255", "udvRefYear 30.146.9.255", "ueUserEllipsoid 30.147.0.0",
    "ueDatum 30.147.1.255", "ueA 30.147.2.255", "ueInvf 30.147.3.255", "tsTimingSystem 30.150.0.0",
    "tsSystem 30.150.1.0", "subTrackPos-RO 30.255.1.0", "subPosition-RO 30.255.2.0",
    "subTiming-RO 30.255.3.0", "tabAtmosphere-RO-POS 30.254.1.0", "tabMotion-RO-POS 30.254.2.0",
    "tabEarth-Models-RO-POS 30.254.3.0", "tabIntegrity-RO-POS 30.254.4.0", "tabAmbiguities-RO-POS 30.254.5.0",
    "tabDatum-RO-POS 30.254.6.0", "navRecInit 50.0.0.0", "pssPPPSetSeedGeod 50.25.0.0",
    "pssLatitude 50.25.1.0", "pssLongitude 50.25.2.0", "pssAltitude 50.25.3.0", "pssDatum 50.25.4.0",
    "rnfResetNavFilter 50.40.0.0", "rnfLevel 50.40.1.0", "subPPPSetSeed 50.255.1.0",
    "subResetNavFilt 50.255.2.0", "navSetup 60.0.0.0", "aoAntennaOffset 60.10.0.0", "aoAntenna 60.10.1.255",
    "aoDeltaE 60.10.2.255", "aoDeltaN 60.10.3.255", "aoDeltaU 60.10.4.255", "aoType 60.10.5.255",
    "aoSerialNr 60.10.6.255", "aoSetupID 60.10.7.255", "mpMarkerParameters 60.20.0.0",
    "mpMarkerName 60.20.1.0", "mpMarkerNumber 60.20.2.0", "mpMarkerType 60.20.3.0", "mpStationCode 60.20.4.0",
    "mpMonumentIdx 60.20.5.0", "mpReceiverIdx 60.20.6.0", "mpCountryCode 60.20.7.0",
    "opObserverParameters 60.30.0.0", "opObserver 60.30.1.0", "opAgency 60.30.2.0",
    "ocObserverComment 60.40.0.0", "ocComment 60.40.1.0", "tabAntennaInfo 60.254.1.0",
    "tabStationInfo 60.254.2.0", "navAdvanced 200.0.0.0", "suSatelliteUsage 200.45.0.0",
    "suSatellite 200.45.1.0", "nuSignalUsage 200.50.0.0", "nuPVT 200.50.1.0", "nuNavData 200.50.2.0",
    "bcpBaseCPB 200.60.0.0", "bcpMode 200.60.1.0", "bcpL1CPB 200.60.2.0", "bcpL2CPB 200.60.3.0",
    "subPVT 200.255.1.0", "tabSatelliteUsage 200.254.1.0", "tabSignalUsage 200.254.2.0",
    "tabCodePhaseBias 200.254.3.0",
};
// Here the section and two of its command numbers are close together: 250 is the section, 249 and
// 250 are commands under it, and 254 is again the tab command.
const char* const kObjectsHelp[] = {
    "hlpAbout 250.0.0.0", "riReceiverInterface 250.249.0.0", "riItem 250.249.1.255",
    "riVersion 250.249.2.255", "rcReceiverCapabilities 250.250.0.0", "rcAntennas 250.250.1.0",
    "rcSignals 250.250.2.0", "rcComPorts 250.250.3.0", "rcCapabilities 250.250.4.0",
    "rcMeasInterval 250.250.5.0", "rcPVTInterval 250.250.6.0", "tabInterface 250.254.1.0",
    "tabCapabilities 250.254.2.0",
};
// Section 20 is used by this group as well as by the communication and navigation groups, so an
// identifier is unique only together with its group.
const char* const kObjectsFile[] = {
    "fileConfiguration 20.0.0.0", "ccfCopyConfigFile 20.10.0.0", "ccfSource 20.10.1.0", "ccfTarget 20.10.2.0",
};
// clang-format on

struct Found {
    std::uint32_t group = 0;
    // Null when the search found no object of that name; check it before use, as object() does.
    const MibObject* object = nullptr;
};

// All five parts must be empty. A section node also has zero command, argument and row marker, but
// its section number and name keep it from being taken for the end of the list.
bool isTerminator(const MibObject& o) {
    return o.section == 0 && o.command == 0 && o.argument == 0 && o.rowMarker == 0 && o.name.empty();
}

// The object holds a reference into the text store of its table, so this works for objects of
// mibRoot; an object of another table needs the text() of that table.
const char* nameOf(const MibObject& o) { return mibRoot.text(o.name); }

// Walks the groups up to the one with id 0 and, in each, the objects up to the terminator, and
// returns the first match. An unknown name gives a default Found with a null object.
Found findObject(const std::string& name) {
    for (const MibGroup* g = mibRoot.groups; g->id != 0; ++g) {
        for (const MibObject* o = mibRoot.objectsOf(*g); !isTerminator(*o); ++o) {
            if (name == nameOf(*o)) return {g->id, o};
        }
    }
    return {};
}

// Throws for an unknown name, so a misspelt setting in a test stops with that name in the message
// instead of a null dereference.
const MibObject& object(const std::string& name) {
    const Found f = findObject(name);
    if (f.object == nullptr) throw std::runtime_error("no object " + name);
    return *f.object;
}

// Goes through object(), so an unknown name throws here too. Use it for arguments; section,
// command and tab nodes have descriptors of other types with their own accessors.
const MibTypeDescriptor* typed(const std::string& name) { return mibRoot.typeDescriptor(object(name)); }

std::string identifier(const MibObject& o) {
    return std::string(nameOf(o)) + " " + std::to_string(o.section) + "." + std::to_string(o.command) + "." +
           std::to_string(o.argument) + "." + std::to_string(o.rowMarker);
}

// Value record: 8-byte head, then the value bytes.
struct Record {
    // A length is passed to the handlers as one byte, so it is at most 255 and the 256 value bytes
    // always hold it. The whole record starts as zeros, which pads short values and texts.
    std::array<std::uint8_t, 8 + 256> bytes{};
    // The operation lives in the last byte of the head. 0 replaces the value on a set and is what
    // a get expects; the bit field kinds also take add and remove operations.
    explicit Record(std::uint8_t op = 0) { bytes[7] = op; }
    std::uint8_t* data() { return bytes.data(); }
    std::uint8_t* value() { return bytes.data() + 8; }
    // Stores the value with its lowest byte first, whatever the byte order of the host. The shift
    // works on the unsigned form, so -3 becomes FD FF FF FF. Returns the record so that calls can
    // be chained.
    Record& i32(std::int32_t v) {
        for (int i = 0; i < 4; ++i)
            value()[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i));
        return *this;
    }
    // Same byte order as i32 but eight bytes, so the whole value area that an int64 handler reads
    // is written, sign bytes included.
    Record& i64(std::int64_t v) {
        for (int i = 0; i < 8; ++i)
            value()[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i));
        return *this;
    }
    // There is no bound check: the vector must not exceed the 256 value bytes. Bytes past its end
    // keep what the record held before, which is zero in a new record.
    Record& raw(const std::vector<std::uint8_t>& v) {
        std::copy(v.begin(), v.end(), value());
        return *this;
    }
    // Copies by the string's size, not up to a zero, so a text with zeros inside arrives whole. No
    // terminator is added, and reusing a record for a shorter text leaves the tail of the longer
    // one unless the text is padded.
    Record& text(const std::string& t) {
        std::copy(t.begin(), t.end(), value());
        return *this;
    }
    // Rebuilds the value from the highest byte down, the reverse of i32: FD FF FF FF becomes
    // 0xFFFFFFFD and then -3.
    std::int32_t asI32() const {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | bytes[8 + i];
        return static_cast<std::int32_t>(v);
    }
    std::int64_t asI64() const {
        std::uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = (v << 8) | bytes[8 + i];
        return static_cast<std::int64_t>(v);
    }
    // `n` must stay within the 256 value bytes. Callers pass the length of the kind, so the vector
    // compares directly with an expected value of the same length.
    std::vector<std::uint8_t> asBytes(int n) const { return {bytes.begin() + 8, bytes.begin() + 8 + n}; }
};

// Always gives at least one element: a text without the separator comes back whole, and an empty
// text gives one empty string. "20.10.2" split at "." gives "20", "10" and "2".
std::vector<std::string> split(const std::string& text, const std::string& separator) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        // On the last part `at` is npos and the count becomes very large; substr cuts it at the
        // end of the text, so the last part needs no branch of its own.
        out.push_back(text.substr(start, at - start));
        if (at == std::string::npos) return out;
        start = at + separator.size();
    }
}

// "1013.25" with 2 decimals -> 101325.
std::int64_t scaled(const std::string& text, int decimals) {
    // The sign is taken off first and put back at the end. Otherwise a value between -1 and 0
    // would depend on the sign surviving in front of a zero whole part.
    const bool negative = text[0] == '-';
    const std::string digits = negative ? text.substr(1) : text;
    const std::size_t dot = digits.find('.');
    std::string whole = digits.substr(0, dot);
    std::string fraction = dot == std::string::npos ? "" : digits.substr(dot + 1);
    // Pads the fraction with zeros to the wanted number of digits, and would cut a longer one.
    // "0.2" with 3 decimals gives "0" and "200", hence 200; "6378137" with 3 decimals gives
    // 6378137000.
    fraction.resize(decimals, '0');
    // Joining the digit strings keeps the arithmetic in integers. Going through a double could
    // miss the exact value of a number such as 298.257223563 with 9 decimals.
    const std::int64_t v = std::stoll(whole + fraction);
    return negative ? -v : v;
}

// Compares just the first word, so the access does not matter and the result is the plain kind
// without the 5 that rc adds. A word that is none of the four named here counts as a string.
int kindOf(const std::string& kind) {
    const std::string k = kind.substr(0, kind.find(' '));
    if (k == "enum") return MIB_TYPE_ENUM;
    if (k == "int32") return MIB_TYPE_INT;
    if (k == "int64") return MIB_TYPE_INT64;
    if (k == "bits") return MIB_TYPE_BITS;
    return MIB_TYPE_STRING;
}

// Takes what follows the first blank: "enum rc" gives "rc".
std::string accessOf(const std::string& kind) { return kind.substr(kind.find(' ') + 1); }
int rowsOf(const SettingRow& s) { return std::string(s.rows) == "-" ? 1 : std::stoi(s.rows); }

struct Range {
    // Already scaled by `decimals`, so they compare directly with the descriptor's bounds and with
    // the raw integers in a record.
    std::int64_t minimum, maximum;
    int decimals;
};

// Reads texts such as "-90..90 deg, 9 decimals", which gives -90000000000, 90000000000 and 9. Both
// bounds are scaled at the end, because the number of decimals stands last in the text.
Range rangeOf(const std::string& values) {
    const std::size_t dots = values.find("..", 1);
    const std::string lo = values.substr(0, dots);
    std::string rest = values.substr(dots + 2);
    int decimals = 0;
    // Without ", " there is no decimals part and the bounds are whole numbers, as in "800..1500
    // hPa" if nothing followed it. The part must come off before the upper bound is read.
    if (const std::size_t c = rest.find(", "); c != std::string::npos) {
        // stoi stops at the blank after the digits, so "9 decimals" gives 9.
        decimals = std::stoi(rest.substr(c + 2));
        rest = rest.substr(0, c);
    }
    // Cuts the unit at the blank. Without a unit find gives npos and substr keeps the whole text,
    // as in "-12..-1".
    const std::string hi = rest.substr(0, rest.find(' '));
    return {scaled(lo, decimals), scaled(hi, decimals), decimals};
}

// Keeps the order of the text, because the result is compared as a sequence with the value list of
// the descriptor: the right values in another order fail.
std::vector<std::pair<std::int32_t, std::string>> enumValuesOf(const std::string& values) {
    std::vector<std::pair<std::int32_t, std::string>> out;
    for (const std::string& item : split(values, ", ")) {
        // Handles a run of values in one item: "120..158 named S120..S158" becomes 39 pairs from
        // (120, "S120") to (158, "S158").
        if (const std::size_t named = item.find(" named "); named != std::string::npos) {
            // The first stoi stops at the dots and gives 120; the second starts behind the first
            // ".." of the item and stops at the blank, giving 158.
            const int lo = std::stoi(item), hi = std::stoi(item.substr(item.find("..") + 2));
            // " named " is 7 characters long, so this is the one letter in front of the name's
            // number. A run with a longer prefix would need a change here.
            const std::string prefix = item.substr(named + 7, 1);
            for (int v = lo; v <= hi; ++v) out.emplace_back(v, prefix + std::to_string(v));
            continue;
        }
        // Splits at the first blank only, so the minus sign stays with the number: "-2 auto" gives
        // -2 and "auto".
        const std::size_t blank = item.find(' ');
        std::string name = item.substr(blank + 1);
        // Brackets around a name belong to the notation of the list, not to the name: "-1 (off)"
        // is compared as "off".
        if (name.front() == '(') name = name.substr(1, name.size() - 2);
        out.emplace_back(std::stoi(item.substr(0, blank)), name);
    }
    return out;
}

// Keyed by name, so a name that occurs twice in the descriptor leaves one entry. The descriptor
// test uses that: it compares the size of this map and nameCount with the same published number.
std::map<std::string, int> bitNumbers(const MibTypeDescriptor* d) {
    std::map<std::string, int> out;
    const MibBitName* names = mibRoot.namesOf(*d);
    for (int k = 0; k < d->nameCount; ++k) out[mibRoot.text(names[k].name)] = names[k].bit;
    return out;
}

// The value list of an enum descriptor as (value, name).
std::vector<std::pair<std::int32_t, std::string>> enumValues(const MibTypeDescriptor* d) {
    std::vector<std::pair<std::int32_t, std::string>> out;
    const MibEnumEntry* e = mibRoot.valuesOf(*d);
    // The list is bounded by valueCount here, and its order is kept so that a comparison also
    // covers the order of the values.
    for (int k = 0; k < d->valueCount; ++k) out.emplace_back(e[k].value, mibRoot.text(e[k].name));
    return out;
}

// setBit is not told the size of the vector, so the numbers must be below 8 times `n`. An empty
// list of bits gives `n` zero bytes.
std::vector<std::uint8_t> bytesOfBits(const std::vector<int>& bits, int n) {
    std::vector<std::uint8_t> out(n, 0);
    for (int b : bits) setBit(out.data(), b);
    return out;
}

// Default bytes of a bit field from its published default text.
std::vector<std::uint8_t> defaultBits(const SettingRow& s, const MibTypeDescriptor* d) {
    const std::map<std::string, int> names = bitNumbers(d);
    const std::string text = s.defaultValue;
    std::vector<int> bits;
    // "none" must be tested before the split at "+", which would otherwise look for a bit with
    // that name.
    if (text == "none") return bytesOfBits(bits, d->byteLength);
    // Tests for the beginning only, because an exception may follow, as in the default of
    // suSatellite. Without one the excluded set stays empty and each named bit is taken.
    if (text.rfind("every named bit", 0) == 0) {
        std::set<std::string> excluded;
        if (const std::size_t e = text.find("except "); e != std::string::npos) {
            // Skips the 7 characters of "except " and splits the rest, so "R25-R30 and S120-S158"
            // gives the two parts "R25-R30" and "S120-S158".
            for (const std::string& part : split(text.substr(e + 7), " and ")) {
                const std::size_t dash = part.find('-');
                // A part without a dash is a single name and goes in as written.
                if (dash == std::string::npos) {
                    excluded.insert(part);
                    continue;
                }
                const std::string prefix = part.substr(0, 1);
                const std::string first = part.substr(1, dash - 1);
                // `dash + 2` steps over the dash and the letter of the second name. For "R25-R30"
                // this gives 25 and 30, with "R" kept in `prefix`.
                const int lo = std::stoi(first), hi = std::stoi(part.substr(dash + 2));
                for (int v = lo; v <= hi; ++v) {
                    std::string number = std::to_string(v);
                    // Pads to the width of the first number so that the names match those of the
                    // descriptor. The first number must therefore be written at least as wide as
                    // the last; "01-30" works, while "1-30" would ask for a negative amount of
                    // padding.
                    number.insert(0, first.size() - number.size(), '0');
                    excluded.insert(prefix + number);
                }
            }
        }
        // Goes through the descriptor's names and not through the text, so the expected bytes
        // follow the bits that the descriptor gives. The bit numbers themselves are checked by the
        // MibBitNames tests.
        for (const auto& [name, bit] : names)
            if (!excluded.count(name)) bits.push_back(bit);
        return bytesOfBits(bits, d->byteLength);
    }
    for (const std::string& name : split(text, "+")) {
        // An unknown name is reported here. The line below then falls back to bit 0, so that the
        // lookup does not throw and the remaining names are still checked.
        EXPECT_TRUE(names.count(name)) << s.name << " default names " << name;
        bits.push_back(names.count(name) ? names.at(name) : 0);
    }
    return bytesOfBits(bits, d->byteLength);
}

// Value length of an argument's kind.
int kindLength(const MibTypeDescriptor* d) {
    // The rc kinds are the plain kinds plus 5, so the remainder gives one case for both.
    switch (d->type % 5) {
        case MIB_TYPE_INT64:
            return 8;
        case MIB_TYPE_BITS:
            return d->byteLength;
        case MIB_TYPE_STRING:
            // Counts the text without its terminator. In storage a row of a string takes one byte
            // more.
            return d->maxLength;
        default:
            // Enum and int values both take four bytes.
            return 4;
    }
}

// Passes the length that the handler expects for the kind, so a refusal here comes from something
// other than the length. Tests of wrong lengths call Mib_get directly.
std::uint8_t callGet(const std::string& name, int row, Record& r) {
    const MibObject& o = object(name);
    return Mib_get(mibRoot, o, row, static_cast<std::uint8_t>(kindLength(mibRoot.typeDescriptor(o))),
                   r.data());
}

std::uint8_t callSet(const std::string& name, int row, std::uint8_t length, Record& r) {
    const MibObject& o = object(name);
    // A case on a read-only setting is treated as a mistake in the test and throws, so it cannot
    // pass as an expected refusal. The test of that refusal calls Mib_set itself.
    if (!o.hasSet()) throw std::runtime_error("read-only " + name);
    return Mib_set(mibRoot, o, row, length, r.data());
}

// Checks that the argument reads its published default in every row.
void expectDefault(const SettingRow& s) {
    const MibTypeDescriptor* d = typed(s.name);
    // A row that cannot be read ends the check of this setting, since the assertion returns from
    // the function; a wrong value is reported and the next row still runs.
    for (int row = 0; row < rowsOf(s); ++row) {
        Record r;
        ASSERT_EQ(callGet(s.name, row, r), MIB_RESULT_OK) << s.name;
        switch (kindOf(s.kind)) {
            case MIB_TYPE_ENUM:
                EXPECT_EQ(r.asI32(), std::stoi(s.defaultValue)) << s.name << " row " << row;
                break;
            case MIB_TYPE_INT:
                // The default is scaled with the decimals of the setting's own range: "4.4" with 2
                // decimals must read as 440.
                EXPECT_EQ(r.asI32(), scaled(s.defaultValue, rangeOf(s.values).decimals))
                    << s.name << " row " << row;
                break;
            case MIB_TYPE_INT64:
                EXPECT_EQ(r.asI64(), scaled(s.defaultValue, rangeOf(s.values).decimals))
                    << s.name << " row " << row;
                break;
            case MIB_TYPE_BITS:
                // Compares the whole field, so a stray bit without a name fails as well.
                EXPECT_EQ(r.asBytes(d->byteLength), defaultBits(s, d)) << s.name << " row " << row;
                break;
            default: {
                std::string expected = s.defaultValue;
                // Turns the published form into the bare text: the word empty stands for no
                // characters, and otherwise the first and last character are the quotes.
                expected = expected == "empty" ? "" : expected.substr(1, expected.size() - 2);
                // Built with the full length because a text that fills the field has no zero
                // inside the record. The c_str() in the next check then cuts at the first zero.
                const std::string got(reinterpret_cast<const char*>(r.value()), d->maxLength);
                EXPECT_EQ(std::string(got.c_str()), expected) << s.name << " row " << row;
                // The bytes behind the text must be zero up to the full length, so nothing left
                // from a longer value may show after the default.
                EXPECT_EQ(got.find_first_not_of('\0', expected.size()), std::string::npos) << s.name;
            }
        }
    }
}

// Their command nodes have kind 0. Their arguments carry status 0 instead of 1, and the reset to
// defaults leaves them alone.
const std::set<std::string> kExecuteOnly = {"socQBNOnce", "pssPPPSetSeedGeod", "rnfResetNavFilter",
                                            "ccfCopyConfigFile"};
// Their command nodes have kind 2, and their arguments are read-only.
const std::set<std::string> kGetOnly = {"riReceiverInterface", "rcReceiverCapabilities"};

// Name of the command node that owns each argument.
std::map<std::string, std::string> commandOfArguments() {
    std::map<std::string, std::string> out;
    for (const MibGroup* g = mibRoot.groups; g->id != 0; ++g) {
        // Starts empty for each group, so an argument can never be given a command of the group
        // before.
        std::string command;
        for (const MibObject* o = mibRoot.objectsOf(*g); !isTerminator(*o); ++o) {
            // Depends on the table order, in which a command node stands before its arguments. A
            // section node has command 0 and clears the name, so that an argument without a
            // command of its own would show up as "".
            if (o->argument == 0)
                command = o->command == 0 ? "" : nameOf(*o);
            else if (o->command < MIB_COMMAND_TAB)
                out[nameOf(*o)] = command;
        }
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Table layout

TEST(MibTable, ObjectsAppearInOrderWithTheirIdentifiers) {
    struct {
        std::uint32_t id;
        const char* const* names;
        std::size_t count;
    } groups[] = {{1, kObjectsCommunication, std::size(kObjectsCommunication)},
                  {2, kObjectsNavigation, std::size(kObjectsNavigation)},
                  {250, kObjectsHelp, std::size(kObjectsHelp)},
                  {11, kObjectsFile, std::size(kObjectsFile)}};
    // The counts guard the expected lists themselves: an entry lost from a list would otherwise
    // just shorten the comparison loop.
    EXPECT_EQ(groups[0].count, 40u);
    EXPECT_EQ(groups[1].count, 178u);
    EXPECT_EQ(groups[2].count, 13u);
    EXPECT_EQ(groups[3].count, 4u);
    std::size_t total = 0;
    for (std::size_t gi = 0; gi < std::size(groups); ++gi) {
        // Groups are matched by position, so their order is checked too: the group with id 250
        // stands before the one with id 11.
        const MibGroup& g = mibRoot.groups[gi];
        const MibObject* objects = mibRoot.objectsOf(g);
        ASSERT_EQ(g.id, groups[gi].id);
        for (std::size_t i = 0; i < groups[gi].count; ++i, ++total) {
            // Stops here when the table is shorter than the list, so that the loop does not read
            // on behind the terminator.
            ASSERT_FALSE(isTerminator(objects[i])) << "group " << g.id << " ends early at " << i;
            EXPECT_EQ(identifier(objects[i]), groups[gi].names[i]) << "group " << g.id << " object " << i;
        }
        // The terminator must follow the last expected object directly; an extra object in the
        // table fails here.
        EXPECT_TRUE(isTerminator(objects[groups[gi].count])) << "group " << g.id;
    }
    // 40 + 178 + 13 + 4 objects, counted without the terminators.
    EXPECT_EQ(total, 235u);
    // The entry after the four groups has id 0, which is what ends the group walks in these tests.
    EXPECT_EQ(mibRoot.groups[4].id, 0u);
}

TEST(MibTable, SectionIndexListsTheSectionNodesOfEachGroup) {
    const std::map<std::uint32_t, std::vector<std::string>> expected = {
        {1, {"ioSelection", "ioOutput", "ioInput"}},
        {2, {"navPosMode", "navRecOp", "navRecInit", "navSetup", "navAdvanced"}},
        {250, {"hlpAbout"}},
        {11, {"fileConfiguration"}}};
    const std::map<std::uint32_t, std::string> category = {
        {1, "communication"}, {2, "navigation"}, {250, "help"}, {11, "file"}};
    for (const MibGroup* g = mibRoot.groups; g->id != 0; ++g) {
        std::vector<std::string> names;
        // The index of a group ends with a record whose `first` is MIB_NONE. Other values count
        // from the start of mibRoot.objects, not from the first object of the group.
        for (const MibSectionRecord* s = mibRoot.sectionsOf(*g); s->first != MIB_NONE; ++s) {
            const MibObject& first = mibRoot.objects[s->first];
            names.push_back(nameOf(first));
            // A section node is the object whose command number is 0; an index that pointed at a
            // command or an argument would fail here.
            EXPECT_EQ(first.command, 0);
            const MibSectionDescriptor* d = mibRoot.sectionDescriptor(first);
            ASSERT_NE(d, nullptr);
            EXPECT_STREQ(mibRoot.text(d->moduleUpper), "NAVKIT");
            EXPECT_STREQ(mibRoot.text(d->moduleLower), "navkit");
            EXPECT_EQ(mibRoot.text(d->category), category.at(g->id));
            const std::string help = mibRoot.text(d->help);
            // rfind with position 0 tests for a prefix without searching the rest of the text.
            EXPECT_EQ(help.rfind("--    G  <", 0), 0u) << help;
        }
        // Order and number of the sections are compared at once, so a section that is missing from
        // the index fails as well as one too many.
        EXPECT_EQ(names, expected.at(g->id));
    }
}

TEST(MibTable, CommandNodesCarryTheirKindAndHelpMarker) {
    int commands = 0;
    for (const MibGroup* g = mibRoot.groups; g->id != 0; ++g) {
        for (const MibObject* o = mibRoot.objectsOf(*g); !isTerminator(*o); ++o) {
            // Leaves just the command nodes: arguments have a nonzero argument number, section
            // nodes have command 0, and tab and sub-menu entries start at MIB_COMMAND_TAB.
            if (o->argument != 0 || o->command == 0 || o->command >= MIB_COMMAND_TAB) continue;
            ++commands;
            const MibCommandDescriptor* d = mibRoot.commandDescriptor(*o);
            ASSERT_NE(d, nullptr);
            const std::string name = nameOf(*o);
            // 0 is execute only, 2 is get only and 1 is set and get. A command that is in neither
            // set is expected to do both.
            const int kind = kExecuteOnly.count(name) ? 0 : kGetOnly.count(name) ? 2 : 1;
            EXPECT_EQ(d->kind, kind) << name;
            // The help text starts with a marker that has to agree with the kind: ~E, ~G or ~S. A
            // get-only command takes no arguments, which is why its marker goes on with an empty
            // "<>".
            const char* marker = kind == 0 ? "--    ~E <" : kind == 2 ? "--    ~G <> \"" : "--    ~S <";
            const std::string help = mibRoot.text(d->help);
            EXPECT_EQ(help.rfind(marker, 0), 0u) << help;
            // Values are set and read through the arguments; the command node itself has no
            // handler.
            EXPECT_FALSE(o->hasSet());
            EXPECT_FALSE(o->hasGet());
        }
    }
    // Keeps the loop from passing with nodes skipped or missing.
    EXPECT_EQ(commands, 48);
}

TEST(MibTable, TabAndSubMenuEntriesListTheirCommands) {
    const std::map<std::string, std::vector<int>> lists = {
        {"subQBNGroups", {10}},
        {"subQBNOut", {20}},
        {"subQBNOutOnce", {29}},
        {"tabQBNOut", {20}},
        {"subDiffCorrIn", {10, 14, 20, 21, 30}},
        {"tabDiffCorrInRTCM2", {10, 14}},
        {"tabDiffCorrInRTCM3", {20, 21}},
        {"tabDiffCorrInCMR2", {30}},
        {"tabPVTMode", {10, 20, 30}},
        {"tabSBAS", {40}},
        {"tabDiffCorr", {50, 51, 53, 56, 57, 58}},
        {"tabAttitude", {70, 75, 81}},
        {"subTrackPos-RO", {50, 57}},
        {"subPosition-RO", {70, 80, 85, 90, 100, 120, 130, 140, 145, 146, 147}},
        {"subTiming-RO", {150}},
        {"tabAtmosphere-RO-POS", {70, 80, 85}},
        {"tabMotion-RO-POS", {90}},
        {"tabEarth-Models-RO-POS", {100}},
        {"tabIntegrity-RO-POS", {120}},
        {"tabAmbiguities-RO-POS", {130}},
        {"tabDatum-RO-POS", {140, 145, 146, 147}},
        {"subPPPSetSeed", {25}},
        {"subResetNavFilt", {40}},
        {"tabAntennaInfo", {10}},
        {"tabStationInfo", {20, 30, 40}},
        {"subPVT", {45, 50, 60}},
        {"tabSatelliteUsage", {45}},
        {"tabSignalUsage", {50}},
        {"tabCodePhaseBias", {60}},
        {"tabInterface", {249}},
        {"tabCapabilities", {250}}};
    for (const auto& [name, commands] : lists) {
        const MibObject& o = object(name);
        // The first letters of the name tell the two sorts apart: entries that begin with "sub"
        // use the sub-menu command number, the others in this list the tab command number.
        EXPECT_EQ(o.command, name.rfind("sub", 0) == 0 ? MIB_COMMAND_SUBMENU : MIB_COMMAND_TAB) << name;
        EXPECT_FALSE(o.hasSet());
        EXPECT_FALSE(o.hasGet());
        const MibTabDescriptor* d = mibRoot.tabDescriptor(o);
        ASSERT_NE(d, nullptr) << name;
        std::vector<int> got;
        // A command list ends with 0, which no command can have, since 0 marks a section node.
        for (const std::uint8_t* c = mibRoot.commandsOf(*d); *c != 0; ++c) got.push_back(*c);
        EXPECT_EQ(got, commands) << name;
        const std::string title = mibRoot.text(d->title);
        EXPECT_EQ(title.rfind("      \"<", 0), 0u) << title;
        // Both sides are booleans: the title of a sub-menu entry must contain "...>" and that of a
        // tab entry must not.
        EXPECT_EQ(title.find("...>") != std::string::npos, name.rfind("sub", 0) == 0) << title;
        // Every listed command exists in the entry's section.
        for (int c : commands) {
            bool found = false;
            // Collects over the complete walk. A node counts when its section and command match
            // and its argument is 0, so an argument of the command is not enough.
            for (const MibGroup* g = mibRoot.groups; g->id != 0; ++g)
                for (const MibObject* p = mibRoot.objectsOf(*g); !isTerminator(*p); ++p)
                    found |= p->section == o.section && p->command == c && p->argument == 0;
            EXPECT_TRUE(found) << name << " lists " << c;
        }
    }
}

TEST(MibTable, IndexColumnsAreReadOnlyEnumsNamingTheRows) {
    // Row numbers and row values differ: row 0 of spcPosition has the value 6, and row 10 of
    // soStream has 200. A set or get takes the row number, never the value.
    const std::map<std::string, std::vector<std::pair<std::int32_t, std::string>>> index = {
        {"dioCd", {{3, "FIL1"}}},
        {"sgpGroup", {{1, "Group1"}, {2, "Group2"}, {3, "Group3"}, {4, "Group4"}}},
        {"soStream",
         {{1, "Stream1"},
          {2, "Stream2"},
          {3, "Stream3"},
          {4, "Stream4"},
          {5, "Stream5"},
          {6, "Stream6"},
          {7, "Stream7"},
          {8, "Stream8"},
          {9, "Stream9"},
          {10, "Stream10"},
          {200, "Res1"},
          {201, "Res2"},
          {202, "Res3"},
          {203, "Res4"}}},
        {"spgPosition",
         {{1, "Geodetic1"}, {2, "Geodetic2"}, {3, "Geodetic3"}, {4, "Geodetic4"}, {5, "Geodetic5"}}},
        {"spcPosition",
         {{6, "Cartesian1"}, {7, "Cartesian2"}, {8, "Cartesian3"}, {9, "Cartesian4"}, {10, "Cartesian5"}}},
        {"alAntenna", {{2, "Aux1"}, {10, "Base"}}},
        {"emEngine", {{2, "PVT"}}},
        {"hmEngine", {{2, "PVT"}}},
        {"frEngine", {{1, "RTK"}, {2, "GNSSAttitude"}}},
        {"udDatum", {{251, "User1"}, {252, "User2"}}},
        {"udvDatum", {{251, "User1"}, {252, "User2"}}},
        {"ueDatum", {{251, "User1"}, {252, "User2"}}},
        {"aoAntenna", {{1, "Main"}, {2, "Aux1"}}},
        {"riItem", {{1, "RxName"}, {2, "SNMPLanguage"}, {3, "SNMPVersion"}}}};
    for (const auto& [name, rows] : index) {
        const MibObject& o = object(name);
        EXPECT_EQ(o.argument, 1) << name;
        // Index columns belong to tables, so the marker is required here even for a table with one
        // row such as dioCd.
        EXPECT_EQ(o.rowMarker, MIB_ROW_MARKER_TABLE) << name;
        EXPECT_FALSE(o.hasSet()) << name;
        const MibTypeDescriptor* d = mibRoot.typeDescriptor(o);
        ASSERT_NE(d, nullptr) << name;
        EXPECT_EQ(d->type, MIB_TYPE_ENUM) << name;
        EXPECT_EQ(d->access, MIB_ACCESS_READ_ONLY) << name;
        EXPECT_EQ(d->status, MIB_STATUS_CURRENT) << name;
        EXPECT_EQ(enumValues(d), rows) << name;
        // Reads each row through the get handler. The value stored in row n must be entry n of the
        // value list, since this is what links a row number to its name.
        for (std::size_t row = 0; row < rows.size(); ++row) {
            Record r;
            ASSERT_EQ(Mib_get(mibRoot, o, static_cast<int>(row), 4, r.data()), MIB_RESULT_OK);
            EXPECT_EQ(r.asI32(), rows[row].first) << name << " row " << row;
        }
    }
}

TEST(MibTable, ValueDescriptorsFollowTheSettingsList) {
    const std::map<std::string, std::string> commandOf = commandOfArguments();
    // Guards the list as the object counts do: a row dropped from kSettings would otherwise go
    // unnoticed.
    EXPECT_EQ(std::size(kSettings), 132u);
    for (const SettingRow& s : kSettings) {
        // Adds the name of the setting to the failures below, which mostly show bare numbers.
        SCOPED_TRACE(s.name);
        const Found f = findObject(s.name);
        ASSERT_NE(f.object, nullptr);
        const MibObject& o = *f.object;
        const std::vector<std::string> id = split(s.id, ".");
        EXPECT_EQ(o.section, std::stoi(id[0]));
        EXPECT_EQ(o.command, std::stoi(id[1]));
        EXPECT_EQ(o.argument, std::stoi(id[2]));
        // A table argument carries 0xFF even when the table has a single row, so this goes by the
        // "-" and not by the row count.
        EXPECT_EQ(o.rowMarker, std::string(s.rows) == "-" ? 0 : 0xFF);

        const MibTypeDescriptor* d = mibRoot.typeDescriptor(o);
        ASSERT_NE(d, nullptr);
        const std::string access = accessOf(s.kind);
        const int kind = kindOf(s.kind);
        // "enum rc" thus expects the enum type plus 5, while ro and rw keep the plain type.
        EXPECT_EQ(d->type, kind + (access == "rc" ? 5 : 0));
        EXPECT_EQ(d->access, access == "rw" ? 0 : access == "ro" ? 1 : 2);
        EXPECT_EQ(!o.hasSet(), access == "ro");
        EXPECT_TRUE(o.hasGet());
        EXPECT_EQ(d->rows, rowsOf(s));
        // Arguments of execute-only commands have status 0, the remaining ones 1. The name of the
        // owning command comes from the walk over the table, as kSettings does not contain it.
        EXPECT_EQ(d->status, kExecuteOnly.count(commandOf.at(s.name)) ? 0 : 1);
        EXPECT_EQ(std::string(mibRoot.text(d->help)).rfind("      \"", 0), 0u);

        const std::string values = s.values;
        if (kind == MIB_TYPE_ENUM) {
            EXPECT_EQ(enumValues(d), enumValuesOf(values));
        } else if (kind == MIB_TYPE_INT || kind == MIB_TYPE_INT64) {
            const Range r = rangeOf(values);
            // Both sides are scaled integers: "0.001..10, 3 decimals" must be stored as 1 and
            // 10000.
            EXPECT_EQ(d->minimum, r.minimum);
            EXPECT_EQ(d->maximum, r.maximum);
            EXPECT_EQ(d->decimals, r.decimals);
        } else if (kind == MIB_TYPE_BITS) {
            // stoi reads the leading number, so "24 bytes, 93 named bits" gives 24 here and, after
            // the ", ", 93 below.
            EXPECT_EQ(d->byteLength, std::stoi(values));
            const int named = std::stoi(values.substr(values.find(", ") + 2));
            EXPECT_EQ(static_cast<int>(bitNumbers(d).size()), named);
            const MibBitName* names = mibRoot.namesOf(*d);
            std::vector<int> all;
            for (int k = 0; k < d->nameCount; ++k) {
                // A bit at or above 8 times the byte length would lie outside the stored field.
                EXPECT_LT(names[k].bit, 8 * d->byteLength);
                all.push_back(names[k].bit);
            }
            EXPECT_EQ(d->nameCount, named);  // no name twice
            const bool emptyAllowed = values.find("empty allowed") != std::string::npos;
            // The word BF_NONE in the unit text is what marks a field that may be empty. The
            // handlers depend on the same property: nuPVT has no BF_NONE and refuses an operation
            // that removes bits.
            EXPECT_EQ(std::string(mibRoot.text(d->unitParts)).find("BF_NONE") != std::string::npos,
                      emptyAllowed);
            // Fatal, because the next line takes element 0 of the alias list.
            ASSERT_EQ(d->aliasCount, 1);
            const MibBitAlias& all_ = mibRoot.aliasesOf(*d)[0];
            EXPECT_STREQ(mibRoot.text(all_.name), "_");
            const std::uint8_t* mask = mibRoot.maskOf(all_);
            // The alias "_" stands for all named bits together, so its mask has to change whenever
            // a name is added or taken away.
            EXPECT_EQ(std::vector<std::uint8_t>(mask, mask + d->byteLength), bytesOfBits(all, d->byteLength));
        } else {
            // Skips the 4 characters of "max " and reads the number: "max 32 chars" gives 32.
            EXPECT_EQ(d->maxLength, std::stoi(values.substr(4)));
        }
    }
}

TEST(MibTable, InputSelectionHelpIsThePublishedText) {
    EXPECT_STREQ(mibRoot.text(typed("dioInput")->help),
                 "      \"Selection of data type to be accepted on the port(s)\"");
}

TEST(MibTable, EveryArgumentReadsItsDefaultThroughItsGetHandler) {
    // Reads the live values, so it holds as long as no earlier test in the same process has
    // changed a setting.
    for (const SettingRow& s : kSettings) expectDefault(s);
}

// ---------------------------------------------------------------------------
// Named bits

TEST(MibBitNames, SignalFieldsUseTheSignalTypeBits) {
    // Bits of the signal-type to setting-bit table.
    const std::map<std::string, int> signalBits = {
        {"GPSL1CA", 0}, {"GPSL1PY", 1}, {"GPSL2PY", 2}, {"GPSL2C", 3},   {"GPSL5", 4},    {"GPSL1C", 5},
        {"GLOL1CA", 8}, {"GLOL1P", 9},  {"GLOL2P", 10}, {"GLOL2CA", 11}, {"GALL1BC", 17}, {"GALE6BC", 19},
        {"GALE5a", 20}, {"GALE5b", 21}, {"GALE5", 22},  {"GEOL1", 24},   {"GEOL5", 25},   {"BDSB1I", 32},
        {"BDSB2I", 33}, {"BDSB3I", 34}, {"BDSB1C", 35}, {"QZSL1CA", 40}, {"QZSL2C", 41},  {"QZSL5", 42}};
    // Takes the names that a field does not offer and returns the rest with their bits unchanged.
    // A narrower field keeps the common numbering and leaves gaps.
    auto without = [&](std::set<std::string> dropped) {
        std::map<std::string, int> out;
        for (const auto& [n, b] : signalBits)
            if (!dropped.count(n)) out[n] = b;
        return out;
    };
    EXPECT_EQ(bitNumbers((typed("rcSignals"))), signalBits);
    // Five of the 24 signals are missing, which leaves the 19 named bits of the settings list.
    EXPECT_EQ(bitNumbers((typed("nuPVT"))), without({"GPSL1C", "BDSB1C", "QZSL1CA", "QZSL2C", "QZSL5"}));
    // Two of the 24 are missing, which leaves 22.
    EXPECT_EQ(bitNumbers((typed("nuNavData"))), without({"GPSL1PY", "GPSL2PY"}));
}

TEST(MibBitNames, SatelliteBitIsTheSatelliteNumber) {
    std::map<std::string, int> expected;
    char name[16];  // room for any int: gcc's truncation check cannot see the loop bounds
    for (int i = 1; i <= 32; ++i) std::snprintf(name, sizeof name, "G%02d", i), expected[name] = i;
    // R01 is bit 38 and R30 is bit 67, so R25 is 62, the number that the test for adding bits
    // uses. Bits 33 to 37 have no name.
    for (int i = 1; i <= 30; ++i) std::snprintf(name, sizeof name, "R%02d", i), expected[name] = 37 + i;
    // E01 is bit 71 and E36 is bit 106.
    for (int i = 1; i <= 36; ++i) std::snprintf(name, sizeof name, "E%02d", i), expected[name] = 70 + i;
    // These names contain the bit number itself, so they have three digits and no offset.
    for (int i = 120; i <= 158; ++i) std::snprintf(name, sizeof name, "S%d", i), expected[name] = i;
    // C01 is bit 161 and C37 is bit 197. With the loops above this makes 32 + 30 + 36 + 39 + 37 =
    // 174 names, the number in the settings list.
    for (int i = 1; i <= 37; ++i) std::snprintf(name, sizeof name, "C%02d", i), expected[name] = 160 + i;
    EXPECT_EQ(bitNumbers((typed("suSatellite"))), expected);
}

TEST(MibBitNames, QbnOutputFieldsNameTheBlocksOfTheirRows) {
    // Blocks of output-table bits 0..105 (bits 7, 15, 31, 59, 64-72, 81, 87, 98 and 104 hold none).
    // clang-format off
    const char* const blocks[] = {
        "MeasEpoch", "MeasExtra", "EndOfMeas", "OutputLink", "GPSRawCA", "GPSRawL2C", "GPSRawL5", nullptr,
        "GLORawCA", "GALRawFNAV", "GALRawINAV", "GALRawCNAV", "GALRawGNAV", "GEORawL1", "GEORawL5", nullptr,
        "GPSNav", "GPSAlm", "GPSIon", "GPSUtc", "GLONav", "GLOAlm", "GLOTime", "AuxAntPositions",
        "GALNav", "TURPVTSatCorrections", "SysTimeOffset", "GALAlm", "GALIon", "GALUtc", "GALGstGps", nullptr,
        "GALSARRLM", "AttEuler", "PosCart", "GEOMT00", "GEOPRNMask", "GEOFastCorr", "GEOIntegrity", "GEOFastCorrDegr",
        "GEONav", "GEODegrFactors", "GEONetworkTime", "GEOAlm", "GEOIGPMask", "GEOLongTermCorr", "GEOIonoDelay",
        "GEOServiceLevel", "GEOClockEphCovMatrix", "BaseVectorGeod", "PVTCartesian", "PosCovCartesian",
        "VelCovCartesian", "PVTGeodetic", "PosCovGeodetic", "VelCovGeodetic", "DOP", "PVTSatCartesian",
        "PVTResiduals", nullptr, "RAIMStatistics", "GEOCorrections", "BaseLine", "EndOfPVT",
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
        "ExtEventAttEuler", "ReceiverTime", "xPPSOffset", "ExtEvent", "RawDataIn", "DiffCorrIn", "BaseStation",
        "InputLink", nullptr, "SatVisibility", "ChannelStatus", "ReceiverStatus", "ReceiverSetup", "ExtSensorStatus",
        nullptr, "Commands", "Comment", "CorrPeakSample", "ExtEventPVTCartesian", "ExtEventPVTGeodetic",
        "ExtSensorMeas", "BaseVectorCart", "BBSamples", "AttCovEuler", "EndOfAtt", nullptr, "IQCorr", "BDSRaw",
        "LBandTrackerStatus", "ZEMRADecoderStatus", "ZEMRAMessages", nullptr, "ASCIIIn"};
    // clang-format on
    ASSERT_EQ(std::size(blocks), 106u);
    std::map<std::string, int> all, fromBit38;
    for (int bit = 0; bit < 106; ++bit) {
        // A null entry keeps the numbering right for a bit without a name; the field must not
        // offer that bit.
        if (blocks[bit] == nullptr) continue;
        all[blocks[bit]] = bit;
        // The one-time output offers the blocks from bit 38 upwards only. 54 of them have names,
        // which gives 58 with the four groups.
        if (bit >= 38) fromBit38[blocks[bit]] = bit;
    }
    std::map<std::string, int> withGroups = all, onceWithGroups = fromBit38;
    for (int g = 0; g < 4; ++g) {
        // Group1 to Group4 are bits 184 to 187, in the last of the 24 bytes. The 23 bytes of
        // sgpMessages end at bit 183, so a group cannot contain a group.
        withGroups["Group" + std::to_string(g + 1)] = 184 + g;
        onceWithGroups["Group" + std::to_string(g + 1)] = 184 + g;
    }
    EXPECT_EQ(bitNumbers(&MIB_sgpMessages()), all);
    EXPECT_EQ(bitNumbers(&MIB_soMessages()), withGroups);
    EXPECT_EQ(bitNumbers(&MIB_socMessages()), onceWithGroups);
    // The comment callback test sets this bit by its number 89 in the stream masks.
    EXPECT_EQ(all.at("Comment"), 89);
}

TEST(MibBitNames, ModeLevelAndPortFieldsUseTheDocumentedBits) {
    const std::map<std::string, std::map<std::string, int>> expected = {
        {"dioOutput", {{"QBN", 3}}},
        {"rcComPorts", {{"FIL1", 3}}},
        {"pmRoverMode",
         {{"StandAlone", 0}, {"SBAS", 1}, {"DGPS", 2}, {"PPP", 3}, {"RTKFloat", 4}, {"RTKFixed", 5}}},
        {"pasMode", {{"DGPS", 0}, {"RTKFixed", 1}}},
        {"gaMultiAntennaMode", {{"Float", 0}, {"Fixed", 1}}},
        {"rnfLevel", {{"PVT", 0}, {"AmbRTK", 1}, {"GNSSAttitude", 2}, {"AmbGNSSAttitude", 3}}},
        {"rcAntennas", {{"Main", 0}, {"Aux1", 1}}},
        {"c2uMsgUsage", {{"CMR0", 0}, {"CMR1", 1}, {"CMR2", 2}, {"CMR3", 3}, {"CMRPlus", 4}, {"CMRW", 5}}},
        // RTCM 2: bit n is the cell of the store's mask at byte n / 8, bit
        // 7 - n mod 8.
        {"r2uMsgUsage",
         {{"RTCM1", 0},
          {"RTCM3", 2},
          {"RTCM9", 6},
          {"RTCM15", 7},
          {"RTCM18_19", 8},
          {"RTCM20_21", 9},
          {"RTCM22", 10},
          {"RTCM23_24", 11},
          {"RTCM31", 12},
          {"RTCM32", 13},
          {"RTCM59", 25}}}};
    for (const auto& [field, names] : expected) EXPECT_EQ(bitNumbers((typed(field))), names) << field;

    // RTCM 3: bit n is the type of the decoder's mask table at byte n / 8,
    // bit 7 - n mod 8 (0: no type).
    const auto r3 = bitNumbers((typed("r3uMsgUsage")));
    std::size_t named = 0;
    // Walks the mask in storage order, from the highest bit of each byte down, so the positions
    // run 0, 1, 2 and on.
    for (int byte = 0; byte < kel::test::kRtcm3MaskBytes; ++byte)
        for (int bit = 7; bit >= 0; --bit) {
            const unsigned type = kel::test::kRtcm3MaskTypes[byte][7 - bit];
            // Type 0 is a free cell. It is not counted, and the size check below makes sure that
            // the field has no name for it.
            if (type == 0) continue;
            ++named;
            const std::string name = "RTCM" + std::to_string(type);
            ASSERT_TRUE(r3.count(name)) << name;
            // The same position as a running number: byte 2 with bit 7 gives 16, and byte 2 with
            // bit 0 gives 23.
            EXPECT_EQ(r3.at(name), byte * 8 + 7 - bit) << name;
        }
    EXPECT_EQ(named, 73u);
    // The loop proves that each type in the table has a name; equal counts prove that the field
    // has no further names.
    EXPECT_EQ(r3.size(), named);
    // Every named bit is the default.
    const std::uint8_t defaults[15] = {0xFF, 0xF7, 0x8F, 0xE6, 0x8E, 0x00, 0x00, 0x00,
                                       0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xC3, 0x00};
    // Bit n is in byte n / 8, counted from the highest bit: the 0xF7 in byte 1 leaves out bit 12.
    // The bytes hold 73 set bits, as many as there are names.
    EXPECT_EQ(std::memcmp(r3uMsgUsage, defaults, sizeof defaults), 0);
}

// ---------------------------------------------------------------------------
// Set and get handlers

namespace {

// Tells the test which member of a SetCase holds the value and how to read it back; the other
// value members are placeholders.
enum class Value { I32, I64, Bytes, Text };

struct SetCase {
    const char* label;
    const char* setting;
    // Counted from 0, so a table of 14 rows accepts 0 to 13 and the case with 14 must be refused.
    int row;
    // Goes into the head of the record: 0 replaces, 1 adds bits and 2 removes bits. Kinds other
    // than bit fields accept 0 alone.
    std::uint8_t op;
    int length;  // -1: the kind's length
    Value kind;
    // Scaled as in storage: 90 degrees with 9 decimals is 90000000000. Used for I32 and I64.
    std::int64_t number;
    std::vector<std::uint8_t> bytes;
    std::string text;
    std::uint8_t expected;
};

// Current value of a row as bytes (for "unchanged" checks).
std::vector<std::uint8_t> currentBytes(const std::string& name, int row) {
    Record r;
    EXPECT_EQ(callGet(name, row, r), MIB_RESULT_OK);
    return r.asBytes(kindLength(typed(name)));
}

std::vector<std::uint8_t> bits(const std::vector<int>& numbers, int n) { return bytesOfBits(numbers, n); }

// Also cuts a longer text. Set values for strings have to fill the full length, as a short length
// is refused.
std::string padded(std::string text, std::size_t n) {
    text.resize(n, '\0');
    return text;
}

}  // namespace

TEST(MibHandlers, SetCasesOnRealSettings) {
    const std::string aoText = padded("ANT_TYPE 123", 20);
    // The text ends at byte 2, and the bytes 5 and 6 hold values that a string may not contain.
    // The case shows that the check of characters ends at the first zero.
    std::string afterZero = padded("ok", 20);
    afterZero[5] = '\x01';
    afterZero[6] = '\xFF';
    // clang-format off
    const SetCase cases[] = {
        // enum
        {"automotive accepted", "rdMotion", 0, 0, -1, Value::I32, 31, {}, "", MIB_RESULT_OK},
        {"32 is no motion", "rdMotion", 0, 0, -1, Value::I32, 32, {}, "", MIB_RESULT_BAD_VALUE},
        {"zero is never listed", "rdMotion", 0, 0, -1, Value::I32, 0, {}, "", MIB_RESULT_BAD_VALUE},
        {"enum add op", "rdMotion", 0, 1, -1, Value::I32, 31, {}, "", MIB_RESULT_NOT_ALLOWED},
        {"enum short length", "rdMotion", 0, 0, 2, Value::I32, 31, {}, "", MIB_RESULT_BAD_LENGTH},
        {"named range value", "sbcSatellite", 0, 0, -1, Value::I32, 140, {}, "", MIB_RESULT_OK},
        {"beyond named range", "sbcSatellite", 0, 0, -1, Value::I32, 159, {}, "", MIB_RESULT_BAD_VALUE},
        {"table row", "soInterval", 13, 0, -1, Value::I32, 1000, {}, "", MIB_RESULT_OK},
        {"row past the table", "soInterval", 14, 0, -1, Value::I32, 1000, {}, "", MIB_RESULT_BAD_VALUE},
        // int32
        {"pfa lower bound", "rlPfa", 0, 0, -1, Value::I32, -12, {}, "", MIB_RESULT_OK},
        {"pfa upper bound", "rlPfa", 0, 0, -1, Value::I32, -1, {}, "", MIB_RESULT_OK},
        {"pfa zero", "rlPfa", 0, 0, -1, Value::I32, 0, {}, "", MIB_RESULT_BAD_VALUE},
        {"pfa below range", "rlPfa", 0, 0, -1, Value::I32, -13, {}, "", MIB_RESULT_BAD_VALUE},
        {"int length 8", "rlPfa", 0, 0, 8, Value::I32, -4, {}, "", MIB_RESULT_BAD_LENGTH},
        {"int replace only", "rlPfa", 0, 2, -1, Value::I32, -4, {}, "", MIB_RESULT_NOT_ALLOWED},
        {"scaled maximum", "udvTyVel", 1, 0, -1, Value::I32, 2000000, {}, "", MIB_RESULT_OK},
        {"scaled beyond", "udvTxVel", 1, 0, -1, Value::I32, 200001, {}, "", MIB_RESULT_BAD_VALUE},
        // int64
        {"latitude 90 deg", "spgLatitude", 4, 0, -1, Value::I64, 90000000000, {}, "", MIB_RESULT_OK},
        {"latitude past 90", "spgLatitude", 4, 0, -1, Value::I64, 90000000001, {}, "", MIB_RESULT_BAD_VALUE},
        {"latitude -90 deg", "spgLatitude", 0, 0, -1, Value::I64, -90000000000, {}, "", MIB_RESULT_OK},
        {"int64 length 4", "spgLatitude", 0, 0, 4, Value::I64, 0, {}, "", MIB_RESULT_BAD_LENGTH},
        {"int64 replace only", "ueInvf", 0, 1, -1, Value::I64, 298257223563, {}, "", MIB_RESULT_NOT_ALLOWED},
        {"inverse flattening", "ueInvf", 1, 0, -1, Value::I64, 300000000000, {}, "", MIB_RESULT_OK},
        // strings
        {"exact length", "aoType", 1, 0, -1, Value::Text, 0, {}, aoText, MIB_RESULT_OK},
        {"short length", "aoType", 0, 0, 12, Value::Text, 0, {}, aoText, MIB_RESULT_BAD_LENGTH},
        {"string replace only", "aoType", 0, 1, -1, Value::Text, 0, {}, aoText, MIB_RESULT_NOT_ALLOWED},
        {"comma", "opAgency", 0, 0, -1, Value::Text, 0, {}, padded("a,b", 40), MIB_RESULT_BAD_VALUE},
        {"double quote", "opAgency", 0, 0, -1, Value::Text, 0, {}, padded("a\"b", 40), MIB_RESULT_BAD_VALUE},
        {"single quote", "opAgency", 0, 0, -1, Value::Text, 0, {}, padded("a'b", 40), MIB_RESULT_BAD_VALUE},
        {"dollar", "opAgency", 0, 0, -1, Value::Text, 0, {}, padded("a$b", 40), MIB_RESULT_BAD_VALUE},
        {"ampersand", "opAgency", 0, 0, -1, Value::Text, 0, {}, padded("a&b", 40), MIB_RESULT_BAD_VALUE},
        {"tab", "opAgency", 0, 0, -1, Value::Text, 0, {}, padded("a\tb", 40), MIB_RESULT_BAD_VALUE},
        {"byte above 0x7F", "opAgency", 0, 0, -1, Value::Text, 0, {}, padded("a\xE9", 40), MIB_RESULT_BAD_VALUE},
        {"after the zero", "opAgency", 0, 0, -1, Value::Text, 0, {}, padded(afterZero, 40), MIB_RESULT_OK},
        {"marker name hyphen", "mpMarkerName", 0, 0, -1, Value::Text, 0, {}, padded("MY-MARK", 60), MIB_RESULT_CALLBACK},
        {"marker name blank", "mpMarkerName", 0, 0, -1, Value::Text, 0, {}, padded("MY MARK", 60), MIB_RESULT_CALLBACK},
        {"marker name plain", "mpMarkerName", 0, 0, -1, Value::Text, 0, {}, padded("Mark_01_x", 60), MIB_RESULT_OK},
        {"marker name empty", "mpMarkerName", 0, 0, -1, Value::Text, 0, {}, padded("", 60), MIB_RESULT_OK},
        // bit fields
        {"rover mode empty", "pmRoverMode", 0, 0, -1, Value::Bytes, 0, {0x00}, "", MIB_RESULT_BAD_VALUE},
        {"rover mode unnamed bit", "pmRoverMode", 0, 0, -1, Value::Bytes, 0, {0x02}, "", MIB_RESULT_BAD_VALUE},
        {"rover mode one bit", "pmRoverMode", 0, 0, -1, Value::Bytes, 0, {0x80}, "", MIB_RESULT_OK},
        {"stream empty", "soMessages", 3, 0, -1, Value::Bytes, 0, std::vector<std::uint8_t>(24, 0), "", MIB_RESULT_OK},
        {"stream unnamed bit 7", "soMessages", 3, 0, -1, Value::Bytes, 0, bits({0, 7}, 24), "", MIB_RESULT_BAD_VALUE},
        {"stream bit 106", "soMessages", 3, 0, -1, Value::Bytes, 0, bits({106}, 24), "", MIB_RESULT_BAD_VALUE},
        {"stream group bit", "soMessages", 3, 0, -1, Value::Bytes, 0, bits({0, 184}, 24), "", MIB_RESULT_OK},
        {"bits length", "soMessages", 3, 0, 23, Value::Bytes, 0, bits({0}, 24), "", MIB_RESULT_BAD_LENGTH},
        {"bits op 3", "soMessages", 3, 3, -1, Value::Bytes, 0, bits({0}, 24), "", MIB_RESULT_NOT_ALLOWED},
        {"remove without BF_NONE", "nuPVT", 0, 2, -1, Value::Bytes, 0, bits({0}, 6), "", MIB_RESULT_NOT_ALLOWED},
        {"signal without name", "nuPVT", 0, 0, -1, Value::Bytes, 0, bits({0, 5}, 6), "", MIB_RESULT_BAD_VALUE},
    };
    // clang-format on
    for (const SetCase& c : cases) {
        // The label is the only thing that tells apart cases on the same setting when one fails.
        SCOPED_TRACE(c.label);
        const MibTypeDescriptor* d = typed(c.setting);
        const int length = c.length < 0 ? kindLength(d) : c.length;
        // A row past the table cannot be read back, so such a case watches row 0 instead.
        const int rowForRead = c.row < d->rows ? c.row : 0;
        // Read again for each case, because an accepted value stays in place and is the starting
        // point of the cases that follow.
        const std::vector<std::uint8_t> before = currentBytes(c.setting, rowForRead);
        Record r(c.op);
        switch (c.kind) {
            case Value::I32:
                r.i32(static_cast<std::int32_t>(c.number));
                break;
            case Value::I64:
                r.i64(c.number);
                break;
            case Value::Bytes:
                r.raw(c.bytes);
                break;
            case Value::Text:
                r.text(c.text);
                break;
        }
        EXPECT_EQ(callSet(c.setting, c.row, static_cast<std::uint8_t>(length), r), c.expected);
        const std::vector<std::uint8_t> after = currentBytes(c.setting, rowForRead);
        if (c.expected != MIB_RESULT_OK) {
            // A refused set must leave the stored bytes exactly as they were, whichever check
            // refused it.
            EXPECT_EQ(after, before) << "refused value changed the setting";
            continue;
        }
        Record g;
        ASSERT_EQ(callGet(c.setting, c.row, g), MIB_RESULT_OK);
        switch (c.kind) {
            case Value::I32:
                EXPECT_EQ(g.asI32(), c.number);
                break;
            case Value::I64:
                EXPECT_EQ(g.asI64(), c.number);
                break;
            case Value::Bytes:
                EXPECT_EQ(g.asBytes(kindLength(d)), c.bytes);
                break;
            case Value::Text: {
                // Compares the full length, so bytes behind the first zero are included: they are
                // stored and returned although the character check did not look at them.
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.value()), d->maxLength),
                          c.text.substr(0, d->maxLength));
                // Rows of strings are maxLength + 1 bytes apart. Row 1 of aoType, with 20
                // characters, starts at byte 21.
                const char* slot =
                    mibRoot.current<char>(*d) + static_cast<std::size_t>(c.row) * (d->maxLength + 1u);
                // A text that fills all 20 characters leaves no zero in the value, so this extra
                // byte is what lets the row be read as a C string.
                EXPECT_EQ(slot[d->maxLength], '\0');
            }
        }
    }
}

TEST(MibHandlers, AddingBitsReturnsTheWholeNewSet) {
    // Taken before the change, so the expected result is the old set plus two bits and does not
    // repeat the long default.
    const std::vector<std::uint8_t> start = currentBytes("suSatellite", 0);
    // R25 (SVID 62) and S140 are off by default.
    Record r(MIB_OP_ADD_BITS);
    r.raw(bits({62, 140}, 28));
    ASSERT_EQ(callSet("suSatellite", 0, 28, r), MIB_RESULT_OK);
    std::vector<std::uint8_t> expected = start;
    setBit(expected.data(), 62);
    setBit(expected.data(), 140);
    // The record is an output too: after the call it holds the complete new set, not just the two
    // bits that were sent.
    EXPECT_EQ(r.asBytes(28), expected);
    EXPECT_EQ(currentBytes("suSatellite", 0), expected);
}

TEST(MibHandlers, RemovingBitsWhereEmptyIsAllowedReturnsTheRest) {
    Record set;
    // Three blocks of row 10, which is the stream Res1: MeasEpoch, GPSNav and Comment.
    set.raw(bits({0, 16, 89}, 24));
    ASSERT_EQ(callSet("soMessages", 10, 24, set), MIB_RESULT_OK);
    Record remove(MIB_OP_REMOVE_BITS);
    remove.raw(bits({16}, 24));
    ASSERT_EQ(callSet("soMessages", 10, 24, remove), MIB_RESULT_OK);
    // The remaining set comes back in the record that carried the bits to remove.
    EXPECT_EQ(remove.asBytes(24), bits({0, 89}, 24));
    EXPECT_EQ(currentBytes("soMessages", 10), bits({0, 89}, 24));
    // The row before it still has its empty default, so neither call wrote outside row 10.
    EXPECT_EQ(currentBytes("soMessages", 9), bits({}, 24));
}

TEST(MibHandlers, GetHandlersCheckOperationAndLength) {
    // Each refused case has one thing wrong: either the operation is not 0 or the length differs
    // from that of the kind. Even one byte less, 119 for the 120 of ocComment, is refused.
    struct {
        const char* setting;
        std::uint8_t op;
        int length;
        std::uint8_t expected;
    } cases[] = {{"rdMotion", 1, 4, MIB_RESULT_NOT_ALLOWED},   {"rdMotion", 0, 8, MIB_RESULT_BAD_LENGTH},
                 {"tpPressure", 0, 2, MIB_RESULT_BAD_LENGTH},  {"spcX", 0, 4, MIB_RESULT_BAD_LENGTH},
                 {"nuPVT", 0, 5, MIB_RESULT_BAD_LENGTH},       {"nuPVT", 1, 6, MIB_RESULT_NOT_ALLOWED},
                 {"ocComment", 0, 119, MIB_RESULT_BAD_LENGTH}, {"riVersion", 2, 20, MIB_RESULT_NOT_ALLOWED},
                 {"tpPressure", 0, 4, MIB_RESULT_OK},          {"riVersion", 0, 20, MIB_RESULT_OK}};
    for (const auto& c : cases) {
        const MibObject& o = object(c.setting);
        Record r(c.op);
        EXPECT_EQ(Mib_get(mibRoot, o, 0, static_cast<std::uint8_t>(c.length), r.data()), c.expected)
            << c.setting << " op " << int(c.op) << " length " << c.length;
    }
}

TEST(MibHandlers, StringCheckStopsAtTheFirstZero) {
    const MibTypeDescriptor* d = typed("mpStationCode");  // 10 characters
    Record r;
    // The count of 10 is needed because the literal contains a zero, at which the plain
    // constructor would stop. The bytes behind that zero are all ones that would be refused in
    // front of it.
    r.text(std::string("AB\0\x7F\x80\x01,$&'", 10));
    EXPECT_EQ(Mib_checkString(d, 10, r.data()), MIB_RESULT_OK);
    // The same 0x7F as the last of 10 characters, with no zero before it, is reached and refused.
    r.text(std::string("ABCDEFGHI\x7F", 10));
    EXPECT_EQ(Mib_checkString(d, 10, r.data()), MIB_RESULT_BAD_VALUE);
    r.text(std::string("ABCDEFGHIJ", 10));  // no zero within the length
    EXPECT_EQ(Mib_checkString(d, 10, r.data()), MIB_RESULT_OK);
    // The length has to be exactly that of the descriptor; the text itself was accepted in the
    // call before.
    EXPECT_EQ(Mib_checkString(d, 9, r.data()), MIB_RESULT_BAD_LENGTH);
    Record op(1);
    EXPECT_EQ(Mib_checkString(d, 10, op.data()), MIB_RESULT_NOT_ALLOWED);
}

// ---------------------------------------------------------------------------
// Callback refusals through test descriptors

namespace {

// Set by a test before it calls a set handler: 0 accepts, a negative value refuses. It keeps its
// value between tests, so a test that depends on it has to set it.
std::int32_t g_callbackResult = 0;
// Set to 0 before a call to see whether, and how often, the handler asked the callback.
int g_callbackCalls = 0;
int g_callbackRow = -1;

// Records the call and returns the prepared answer. The value pointer is ignored, so the answer
// never depends on what was sent.
std::int32_t testCallback(int row, const void*) {
    ++g_callbackCalls;
    g_callbackRow = row;
    return g_callbackResult;
}

// A table of the test's own, packed as the settings table is: one argument
// of each kind with the test's callback, and an enum without a value array.
struct TestValues {
    // Two rows, so that a set on row 1 shows that the row number reaches both the callback and the
    // storage.
    std::int32_t intValues[2];
    std::int64_t int64Values[1];
    std::int32_t enumValues[1];
    std::uint8_t bitValues[2][2];
    // Eight characters and the terminator, matching the length of 8 in the string descriptor.
    char textValues[1][9];
};
// The same values as the defaults in the descriptors below, since the table takes its current
// values from here.
TestValues g_values = {{5, 5}, {7}, {1}, {{0x80, 0x00}, {0x80, 0x00}}, {"abc"}};

namespace test_table {
using namespace mibpack;
constexpr MibCallback kTestCallback = MibCallback::kStationInfo;  // the test's caller calls its own
// The entry with value 0 and an empty name ends the list, so 0 cannot be a value of an enum.
constexpr EnumEntry kEnumList[] = {{1, "one", 0, 0}, {2, "two", 0, 0}, {0, "", 0, 0}};
// The entry with bit -1 ends the list. Bits 2 to 7 and 9 to 15 have no names, which the tests use
// for a refused value.
constexpr BitName kBitNames[] = {{0, "A"}, {1, "B"}, {8, "C"}, {-1, nullptr}};
// 0x80 in the first byte is bit 0, the name "A", as bits count from the highest one.
constexpr std::uint8_t kBitDefault[2] = {0x80, 0x00};
// clang-format off
constexpr IntDescriptor kInt = {{MIB_TYPE_INT, " , Test", "", "      \"Test\"", MIB_ACCESS_READ_WRITE, kTestCallback,
                                 MIB_STATUS_DEPRECATED, 2},
                                -10, 10, 0, 5, MIB_VALUES_OF(TestValues, intValues)};
// Uses the rc form of the kind, so the handler lookup by object is also tested with a type that
// has the extra 5.
constexpr Int64Descriptor kInt64 = {{MIB_TYPE_RC_INT64, " , Test", "", "      \"Test\"", MIB_ACCESS_READ_CREATE,
                                     kTestCallback, MIB_STATUS_DEPRECATED, 1},
                                    -100, 100, 2, 7, MIB_VALUES_OF(TestValues, int64Values)};
constexpr EnumDescriptor kEnum = {{MIB_TYPE_ENUM, " , Test", "", "      \"Test\"", MIB_ACCESS_READ_WRITE,
                                   kTestCallback, MIB_STATUS_DEPRECATED, 1},
                                  kEnumList, 1, MIB_VALUES_OF(TestValues, enumValues)};
// BF_NONE in the unit text marks the field as one that may be empty.
constexpr BitsDescriptor kBits = {{MIB_TYPE_BITS, " , Test, BF_NONE", "", "      \"Test\"", MIB_ACCESS_READ_WRITE,
                                   kTestCallback, MIB_STATUS_DEPRECATED, 2},
                                  2, kBitNames, kBitDefault, nullptr, MIB_VALUES_OF(TestValues, bitValues)};
constexpr StringDescriptor kText = {{MIB_TYPE_STRING, " , Test", "", "      \"Test\"", MIB_ACCESS_READ_WRITE,
                                     kTestCallback, MIB_STATUS_DEPRECATED, 1},
                                    8, "abc", MIB_VALUES_OF(TestValues, textValues)};
// The empty braces leave the descriptor without storage for its value. Both handlers must answer
// this with a result code and must not reach for the value.
constexpr EnumDescriptor kNoArray = {{MIB_TYPE_ENUM, " , Test", "", "      \"Test\"", MIB_ACCESS_READ_WRITE, MibCallback::kNone,
                                      MIB_STATUS_DEPRECATED, 1},
                                     kEnumList, 1, {}};
constexpr CommandDescriptor kCommand = {MIB_COMMAND_SET_GET, "--    ~S <Test> \"Test\""};
// The order matters to the tests: tsInt64 is used as objects[3], and the arguments in this order
// are the rows 0 to 5 of valueRows.
constexpr Object kObjects[] = {
    {5, 0, 0, 0, "tsSection", kNoHandlers, nullptr},
    {5, 7, 0, 0, "tsTest", kNoHandlers, &kCommand},
    {5, 7, 1, 0, "tsInt", kSetGetHandlers, &kInt},
    {5, 7, 2, 0, "tsInt64", kSetGetHandlers, &kInt64},
    {5, 7, 3, 0, "tsEnum", kSetGetHandlers, &kEnum},
    {5, 7, 4, 0, "tsBits", kSetGetHandlers, &kBits},
    {5, 7, 5, 0, "tsText", kSetGetHandlers, &kText},
    {5, 7, 6, 0, "tsNoArray", kSetGetHandlers, &kNoArray},
    {0, 0, 0, 0, "", kNoHandlers, nullptr},
};
// clang-format on
constexpr Group kGroups[] = {{2, kObjects}, {0, nullptr}};
constexpr Source kSource = source(kGroups);
// Packed while compiling, so a mistake in the descriptors above stops the build instead of failing
// a test.
constexpr auto kPacked = pack<sizes(kSource)>(kSource);
std::int32_t callCallback(MibCallback number, int row, const void* value) {
    // A number other than the test's gets 0, which accepts the value.
    return number == kTestCallback ? testCallback(row, value) : 0;
}
// Ties the packed rows to the storage in g_values and to the callback caller. The descriptors hold
// no addresses of values, only where they are inside TestValues.
const MibTable table = kPacked.table(&g_values, callCallback);
}  // namespace test_table

const MibTable& g_table = test_table::table;
// Only arguments have value rows: tsInt is object 2 but row 0, because the section and command
// nodes before it are not counted. These pointers are set at start-up from the table, so the table
// has to be defined above them.
const MibTypeDescriptor* g_int = &g_table.valueRows[0];
const MibTypeDescriptor* g_int64 = &g_table.valueRows[1];
const MibTypeDescriptor* g_enum = &g_table.valueRows[2];
const MibTypeDescriptor* g_bits = &g_table.valueRows[3];
const MibTypeDescriptor* g_text = &g_table.valueRows[4];
const MibTypeDescriptor* g_noArray = &g_table.valueRows[5];

}  // namespace

TEST(MibHandlers, CallbackRefusalsGiveSevenOrTenAndKeepTheValue) {
    struct Kind {
        const char* label;
        MibValueHandler set;
        MibValueHandler get;
        const MibTypeDescriptor* descriptor;
        int row;
        std::uint8_t length;
        std::vector<std::uint8_t> value;
    } kinds[] = {
        {"int", Mib_setInt, Mib_getInt, g_int, 1, 4, {0xFD, 0xFF, 0xFF, 0xFF}},  // -3
        {"int64", Mib_setInt64, Mib_getInt64, g_int64, 0, 8, {100, 0, 0, 0, 0, 0, 0, 0}},
        {"enum", Mib_setEnum, Mib_getEnum, g_enum, 0, 4, {2, 0, 0, 0}},
        {"bits", Mib_setBits, Mib_getBits, g_bits, 1, 2, {0x40, 0x80}},
        {"string", Mib_setString, Mib_getString, g_text, 0, 8, {'x', 'y', 'z', 0, 0, 0, 0, 0}},
    };
    // -2 is the one refusal with a result code of its own; any other negative answer here, down to
    // the smallest integer, gives the general one. The accepting 0 has to stay last: after it the
    // stored value equals the one being set, and a refusal that wrote it anyway would not be seen.
    struct {
        std::int32_t callbackResult;
        std::uint8_t expected;
    } outcomes[] = {{-1, MIB_RESULT_CALLBACK},
                    {-2, MIB_RESULT_CALLBACK_BUSY},
                    {-3, MIB_RESULT_CALLBACK},
                    {INT32_MIN, MIB_RESULT_CALLBACK},
                    {0, MIB_RESULT_OK}};
    for (const Kind& k : kinds) {
        for (const auto& o : outcomes) {
            SCOPED_TRACE(std::string(k.label) + " callback " + std::to_string(o.callbackResult));
            Record before;
            // Read before the attempt, to compare with after a refusal.
            ASSERT_EQ(k.get(g_table, k.descriptor, k.row, k.length, before.data()), MIB_RESULT_OK);
            g_callbackResult = o.callbackResult;
            g_callbackCalls = 0;
            Record r;
            r.raw(k.value);
            EXPECT_EQ(k.set(g_table, k.descriptor, k.row, k.length, r.data()), o.expected);
            // Asked exactly once per set, and with the row of the call.
            EXPECT_EQ(g_callbackCalls, 1);
            EXPECT_EQ(g_callbackRow, k.row);
            Record after;
            ASSERT_EQ(k.get(g_table, k.descriptor, k.row, k.length, after.data()), MIB_RESULT_OK);
            if (o.expected == MIB_RESULT_OK)
                EXPECT_EQ(after.asBytes(k.length), k.value);
            else
                EXPECT_EQ(after.asBytes(k.length), before.asBytes(k.length));
        }
    }
}

TEST(MibHandlers, ObjectHandlersAreThoseOfTheValueKind) {
    // Needed because the test before may have left a refusing answer.
    g_callbackResult = 0;
    Record set;
    set.i64(-100);
    // Object 3 is tsInt64, and -100 is its lower bound, so this also shows that the bound belongs
    // to the range.
    EXPECT_EQ(Mib_set(g_table, g_table.objects[3], 0, 8, set.data()), MIB_RESULT_OK);
    Record get;
    EXPECT_EQ(Mib_get(g_table, g_table.objects[3], 0, 8, get.data()), MIB_RESULT_OK);
    EXPECT_EQ(get.asI64(), -100);
    // The value is in the test's own storage, which shows that the handler used the table it was
    // given and not mibRoot.
    EXPECT_EQ(g_values.int64Values[0], -100);
    // A node has no handler.
    EXPECT_EQ(Mib_set(mibRoot, object("pmPVTMode"), 0, 4, set.data()), MIB_RESULT_NOT_ALLOWED);
    // The node has no descriptor of a value kind, so the refusal must come before any length or
    // value is looked at.
    EXPECT_EQ(Mib_get(mibRoot, object("pmPVTMode"), 0, 4, get.data()), MIB_RESULT_NOT_ALLOWED);
    // A read-only argument has no set handler.
    Record index;
    index.i32(2);
    // Calls Mib_set directly, since callSet throws for a read-only argument before the handler
    // could answer.
    EXPECT_EQ(Mib_set(mibRoot, object("dioShow"), 0, 4, index.data()), MIB_RESULT_NOT_ALLOWED);
}

TEST(MibHandlers, KindCheckComesBeforeTheCallback) {
    g_callbackCalls = 0;
    // An answer that gives a different code from the checks below: if a callback ran first, the
    // result would be the busy code and not the bad value.
    g_callbackResult = -2;
    Record outOfRange;
    // One above the upper bound of 10.
    outOfRange.i32(11);
    EXPECT_EQ(Mib_setInt(g_table, g_int, 0, 4, outOfRange.data()), MIB_RESULT_BAD_VALUE);
    Record unnamed;
    // 0x20 is bit 2, which has no name in this field.
    unnamed.raw({0x20, 0x00});
    EXPECT_EQ(Mib_setBits(g_table, g_bits, 0, 2, unnamed.data()), MIB_RESULT_BAD_VALUE);
    Record badText;
    badText.text(padded("a,b", 8));
    EXPECT_EQ(Mib_setString(g_table, g_text, 0, 8, badText.data()), MIB_RESULT_BAD_VALUE);
    // None of the three refused values reached the callback, so a callback may rely on a value
    // that passed the check of its kind.
    EXPECT_EQ(g_callbackCalls, 0);
}

// The value 1 is in the list and the length 4 is right, so the refusal comes from the missing
// storage alone. The code is the same one that a wrong length gives.
TEST(MibHandlers, EnumWithoutValueArrayGivesFive) {
    Record r;
    r.i32(1);
    EXPECT_EQ(Mib_setEnum(g_table, g_noArray, 0, 4, r.data()), MIB_RESULT_BAD_LENGTH);
    EXPECT_EQ(Mib_getEnum(g_table, g_noArray, 0, 4, r.data()), MIB_RESULT_BAD_LENGTH);
}

// ---------------------------------------------------------------------------
// Value callbacks and pending flags

TEST(MibCallbacks, PendingFlagsStartLoweredExceptAntennaChanged) {
    // Start-up values, so the test needs a process in which no set and no reset has run before.
    // The antenna flag alone starts raised.
    EXPECT_EQ(mibAntennaChanged, 1);
    EXPECT_EQ(mibStationInfoChanged, 0);
    EXPECT_EQ(mibCommentDue, 0);
    EXPECT_EQ(mibPppSeedPending, 0);
    EXPECT_EQ(mibResetNavFilterPending, 0);
    EXPECT_EQ(mibQbnOutputChanged, 0);
    EXPECT_EQ(mibQbnOutputOncePending, 0);
    EXPECT_EQ(mibCopyConfigPending, 0);
}

TEST(MibCallbacks, AcceptedValuesRaiseTheirFlags) {
    struct {
        const char* setting;
        std::int32_t value;
        // The flags that the callback must raise; null in both stands for a setting that raises
        // none, as dioInput does.
        std::uint8_t* flag;
        std::uint8_t* secondFlag;
    } cases[] = {{"pmRefPos", 3, &mibStationInfoChanged, nullptr},
                 {"aoSetupID", 12, &mibAntennaChanged, &mibStationInfoChanged},
                 {"pssDatum", 30, &mibPppSeedPending, nullptr},
                 {"soCd", 3, &mibQbnOutputChanged, nullptr},
                 {"soInterval", 1000, &mibQbnOutputChanged, nullptr},
                 {"socCd", 3, &mibQbnOutputOncePending, nullptr},
                 {"ccfSource", 10, &mibCopyConfigPending, nullptr},
                 {"ccfTarget", 1, &mibCopyConfigPending, nullptr},
                 {"mpMonumentIdx", 9, &mibStationInfoChanged, nullptr},
                 {"dioInput", 1, nullptr, nullptr}};
    for (const auto& c : cases) {
        // The list holds all eight pending flags, so a callback that raises a flag of another
        // setting is noticed.
        std::uint8_t* flags[] = {
            &mibStationInfoChanged,   &mibAntennaChanged,    &mibPppSeedPending,        &mibQbnOutputChanged,
            &mibQbnOutputOncePending, &mibCopyConfigPending, &mibResetNavFilterPending, &mibCommentDue};
        // Lowered before each case, because a set only raises flags and those of the case before
        // would still be up.
        for (std::uint8_t* f : flags) *f = 0;
        Record r;
        // Enum and int settings both take four bytes, so one form of record serves all the cases
        // here.
        r.i32(c.value);
        ASSERT_EQ(callSet(c.setting, 0, 4, r), MIB_RESULT_OK) << c.setting;
        // Each flag must be 1 if the case names it and 0 if not, which checks the missing ones and
        // the extra ones in one go.
        for (std::uint8_t* f : flags) EXPECT_EQ(*f, (f == c.flag || f == c.secondFlag) ? 1 : 0) << c.setting;
    }
    mibResetNavFilterPending = 0;
    Record level;
    // Bit 0, the level PVT. A bit field must not be empty here, as this setting has no BF_NONE.
    level.raw({0x80});
    ASSERT_EQ(callSet("rnfLevel", 0, 1, level), MIB_RESULT_OK);
    EXPECT_EQ(mibResetNavFilterPending, 1);

    mibAntennaChanged = mibStationInfoChanged = 0;
    Record type;
    // The type of an antenna has the same effect as its setup id: both the antenna and the station
    // information count as changed.
    type.text(padded("TRM57971.00", 20));
    ASSERT_EQ(callSet("aoType", 0, 20, type), MIB_RESULT_OK);
    EXPECT_EQ(mibAntennaChanged, 1);
    EXPECT_EQ(mibStationInfoChanged, 1);
}

TEST(MibCallbacks, RefusedMarkerNameRaisesNothing) {
    mibStationInfoChanged = 0;
    Record r;
    r.text(padded("bad-name", 60));
    // The hyphen passes the general string check and is refused by the callback of this setting,
    // hence the callback code and not the bad value.
    EXPECT_EQ(callSet("mpMarkerName", 0, 60, r), MIB_RESULT_CALLBACK);
    EXPECT_EQ(mibStationInfoChanged, 0);
    // The default is still in place, provided that no earlier test in the process has stored
    // another name.
    EXPECT_STREQ(mpMarkerName, "VNTR");
}

TEST(MibCallbacks, CommentIsDueOnlyWithAnActiveQbnStreamSelectingComments) {
    // The first case meets every condition. Each of the others breaks exactly one, which shows
    // that none of them can be left out.
    struct {
        const char* label;
        std::int32_t connection, interval, show;
        bool commentBit, qbnSelected;
        std::uint8_t due;
    } cases[] = {{"all conditions", 3, 1000, 1, true, true, 1},
                 {"no connection", -1, 1000, 1, true, true, 0},
                 {"interval off", 3, -1, 1, true, true, 0},
                 {"connection not shown", 3, 1000, -1, true, true, 0},
                 {"connection waiting", 3, 1000, 2, true, true, 0},
                 {"no comment bit", 3, 1000, 1, false, true, 0},
                 {"qbn not selected", 3, 1000, 1, true, false, 0}};
    for (const auto& c : cases) {
        const int stream = 11;  // Res2
        // Written straight into the storage, so no callback runs and no flag is raised before the
        // comment is set.
        soCd[stream] = c.connection;
        soInterval[stream] = c.interval;
        // Clears the row first, because the bit set by the case before would still be there.
        std::memset(soMessages[stream], 0, sizeof soMessages[stream]);
        if (c.commentBit) setBit(soMessages[stream], 89);
        dioShow[0] = c.show;  // read-only: set by the port side
        // 0x10 is bit 3, the name QBN of dioOutput.
        dioOutput[0][0] = c.qbnSelected ? 0x10 : 0x00;
        mibCommentDue = 0;
        Record r;
        r.text(padded("survey comment", 120));
        // The comment itself is accepted in each case; the conditions decide just whether it is
        // due for output.
        ASSERT_EQ(callSet("ocComment", 0, 120, r), MIB_RESULT_OK) << c.label;
        EXPECT_EQ(mibCommentDue, c.due) << c.label;
    }
}

// ---------------------------------------------------------------------------
// Reset to defaults

TEST(MibReset, EmptyRootWalksNoGroup) {
    // The first entry already has id 0, so the walk over the groups ends at once.
    const MibGroup noGroup[] = {{0, MIB_NONE, MIB_NONE}};
    MibTable empty{};
    empty.groups = noGroup;
    // The result is the number of groups walked, here none.
    EXPECT_EQ(Conf_resetToDefaults(empty), 0);
    // The version rows are written even without a group, so this step does not depend on the table
    // that is passed in.
    EXPECT_STREQ(riVersion[0], "Navkit");
}

TEST(MibReset, RestoresEveryWritableArgumentOfSetGetCommands) {
    const std::map<std::string, std::string> commandOf = commandOfArguments();
    // Scribble over every argument's storage, read-only ones included.
    std::map<std::string, std::vector<std::uint8_t>> scribbled;
    for (const SettingRow& s : kSettings) {
        const MibTypeDescriptor* d = typed(s.name);
        for (int row = 0; row < d->rows; ++row) {
            const int n = kindLength(d);
            // 0x5A in each byte gives values that differ from the defaults, so a setting that the
            // reset missed cannot look restored.
            std::vector<std::uint8_t> junk(n, 0x5A);
            // The distance between rows: a string row has one byte more for its terminator, which
            // is left as it is.
            const int slot = d->type % 5 == MIB_TYPE_STRING ? n + 1 : n;
            // Writes to memory directly, because the handlers would refuse both the junk and the
            // read-only settings.
            std::memcpy(mibRoot.current<std::uint8_t>(*d) + row * slot, junk.data(), n);
            scribbled[s.name] = junk;
        }
    }
    // Lowered after the junk is in place, so that raised flags can only come from the reset.
    mibAntennaChanged = 0;
    mibStationInfoChanged = 0;

    // One for each of the four groups of mibRoot.
    EXPECT_EQ(Conf_resetToDefaults(mibRoot), 4);

    EXPECT_EQ(mibAntennaChanged, 1);
    EXPECT_EQ(mibStationInfoChanged, 1);  // callbacks ran with the defaults
    int restored = 0, kept = 0;
    for (const SettingRow& s : kSettings) {
        const std::string command = commandOf.at(s.name);
        // The reset restores an argument when it is not read-only and its command allows both set
        // and get.
        const bool writable =
            accessOf(s.kind) != "ro" && !kExecuteOnly.count(command) && !kGetOnly.count(command);
        // Read-only, but neither kept nor set to its default: the reset writes the version texts,
        // which are checked below.
        if (std::string(s.name) == "riVersion") continue;
        if (writable) {
            // Checks each row against the published default, so a reset that stops after row 0
            // fails.
            expectDefault(s);
            ++restored;
        } else {
            for (int row = 0; row < rowsOf(s); ++row)
                EXPECT_EQ(currentBytes(s.name, row), scribbled[s.name]) << s.name;
            ++kept;
        }
    }
    EXPECT_GT(restored, 100);
    // dioShow is 1, socCd and socMessages 2, the pss settings 4, rnfLevel 1, the ccf settings 2
    // and the rc settings 6, together 16.
    EXPECT_EQ(kept, 16);  // rnfLevel, socCd, socMessages, pss*, ccf*, dioShow, rc*
    EXPECT_STREQ(riVersion[0], "Navkit");
    EXPECT_STREQ(riVersion[1], "English");
    EXPECT_STREQ(riVersion[2], "20191018a");
    // The last of the 14 rows, which shows that the reset reaches the end of a table.
    EXPECT_EQ(currentBytes("soMessages", 13), bits({}, 24));  // Res4
    EXPECT_EQ(rnfLevel[0], 0x5A);
    // Index columns keep their row values.
    EXPECT_EQ(soStream[10], 200);
}

TEST(MibReset, InterfaceVersionReadsUnknownBeforeTheFirstReset) {
    // Holds in a process where no reset has run, since a reset replaces these texts for good, even
    // one with an empty table.
    EXPECT_STREQ(riVersion[0], "Unknown");
    EXPECT_STREQ(riVersion[1], "Unknown");
    EXPECT_STREQ(riVersion[2], "Unknown");
}

// ---------------------------------------------------------------------------
// Lookups

TEST(MibLookups, KelCoordinateTransformationNeedsManualModeAndPrefix) {
    // Mode 2 is manual. The name has to begin with "KEL_" in capitals: the bare prefix is enough,
    // a shorter text is not, and the same letters further in do not count.
    struct {
        std::int32_t mode;
        const char* target;
        bool expected;
    } cases[] = {{1, "KEL_ETRS89", false}, {2, "KEL_ETRS89", true}, {2, "KEL_", true}, {2, "KE", false},
                 {2, "XKEL_", false},      {2, "kel_x", false},     {1, "", false}};
    for (const auto& c : cases) {
        // Set in storage directly, as the lookup reads just these two values and no callback is
        // being tested.
        r3tMode = c.mode;
        // The size limits the copy to the field and always leaves a terminator.
        std::snprintf(r3tTargetName, sizeof r3tTargetName, "%s", c.target);
        EXPECT_EQ(MIB_isKelCRSTransfo(), c.expected) << c.mode << " " << c.target;
    }
}

TEST(MibLookups, AntennaRowsGiveIndexEntrySetupIdAndType) {
    // Fatal, because the lines below read through the pointer.
    ASSERT_NE(MIB_antennaRow(0), nullptr);
    EXPECT_EQ(MIB_antennaRow(0)->value, 1);
    EXPECT_STREQ(mibRoot.text(MIB_antennaRow(0)->name), "Main");
    EXPECT_EQ(MIB_antennaRow(1)->value, 2);
    EXPECT_STREQ(mibRoot.text(MIB_antennaRow(1)->name), "Aux1");
    // The table has the rows 0 and 1. A row on either side of them gives null instead of an entry,
    // so callers have to check.
    EXPECT_EQ(MIB_antennaRow(2), nullptr);
    EXPECT_EQ(MIB_antennaRow(-1), nullptr);

    Record id;
    id.i32(42);
    ASSERT_EQ(callSet("aoSetupID", 1, 4, id), MIB_RESULT_OK);
    Record type;
    // Exactly 20 characters, the full length of the setting. The lookup can still return it as a C
    // string because the row has a terminator of its own.
    type.text(padded("LEIAR25.R4      LEIT", 20));
    ASSERT_EQ(callSet("aoType", 1, 20, type), MIB_RESULT_OK);
    EXPECT_EQ(MIB_antennaSetupId(1), 42);
    // Row 0 still has its default, so the set on row 1 changed that row alone.
    EXPECT_EQ(MIB_antennaSetupId(0), 0);
    EXPECT_STREQ(MIB_antennaType(1), "LEIAR25.R4      LEIT");
    EXPECT_STREQ(MIB_antennaType(0), "Unknown");
    // The type lookup answers a row past the table with null too, and not with an empty text.
    EXPECT_EQ(MIB_antennaType(2), nullptr);
}
