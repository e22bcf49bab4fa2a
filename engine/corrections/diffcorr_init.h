// Reference-station store: the correction context
// held in the engine context (three general and ten network base-station
// records, the correction settings, the network correction sets, the
// coordinate-transformation record, the leap seconds), its start-up
// initialisation and the copy of the correction settings. The parser objects
// and their table are in corr_parser_table.h and rtcm3_parser.h.
#pragma once

#include <cstdint>

#include "engine/corrections/corr_parser_table.h"
#include "engine/corrections/rtcm3_codec.h"
#include "engine/corrections/rtcm3_parser.h"
#include "engine/runtime/signals.h"

struct ExtSensorContext;

inline constexpr int kDiffCorrGeneralBases = 3;
inline constexpr int kDiffCorrNetworkBases = 10;
inline constexpr int kDiffCorrTargetNameLength = 40;

// One reference station; stationId -1 = free record.
struct BaseStation {
    std::int32_t stationId;
    std::uint64_t lastUpdate;  // rover time (ms) of the last stored message
    std::int32_t corrType;     // 0 RTCM 2, 1 RTCM 2 variant, 2 RTCM 3, 3 CMR, 4 none
    std::uint8_t positionValid;
    std::int32_t positionSource;
    double position[3];  // ECEF m, -2e10 not known
};

// Correction settings copied from the receiver settings.
struct DiffCorrSettings {
    double maxCorrAge;           // s
    double maxRtkAge;            // s
    std::int32_t baseSelection;  // 1 = one station chosen by its id
    std::int32_t manualReferenceId;
    std::uint8_t movingBase;      // 1 = the reference station moves
    std::uint8_t rtcm2Enable[4];  // message-type enable bits, first type in bit 7 of byte 0
    std::uint8_t rtcmvEnable[4];
    RTCM3State rtcm3State;  // the enable bits the RTCM 3 store functions test
    std::uint8_t cmrEnable[1];
    std::int32_t networkRtkMode;     // setting value: -2 auto, 2 VRS
    std::int32_t pppCorrectionType;  // 0x80000000 before the first copy
    std::int32_t targetCrsSelection;
    char targetCrsName[kDiffCorrTargetNameLength];  // last character always 0
    std::uint8_t targetCrsLocked;
    std::int32_t rtkMessageVersion;
};

// One RTCM 2 variant correction set.
struct RTCMVCorrectionSet {
    std::uint8_t key;
    std::uint8_t inUse;
};

// Coordinate-transformation record of the transformation messages.
struct RefSysTransformation {
    std::int32_t systemId;  // -1 none
    std::int32_t internalNumber;
    char name[32];
};

struct DiffCorrContext {
    BaseStation* lastBase;
    BaseStation* rtkBase;
    BaseStation bases[kDiffCorrGeneralBases];
    DiffCorrSettings settings;
    RTCMVCorrectionSet** gloPair;
    RTCMVCorrectionSet** gpsPair;
    RTCMVCorrectionSet* pairInUse[3];
    RTCMVCorrectionSet pairs[3][2];
    BaseStation rtcmvBases[kDiffCorrNetworkBases];
    std::uint64_t lastType44Time;
    std::uint64_t lastType54Time;
    std::uint8_t lastKey;
    std::uint32_t spareWord;
    RefSysTransformation transformation;
    std::uint8_t transformationComplete[2];
    std::int8_t leapSeconds;  // GPS-UTC, -128 not known
};

// Writes the two addresses where the engine keeps them (contextLink,
// extSensorLink), sets the correction context up (free station records,
// correction sets, transformation record, leap seconds unknown), restores
// stations from non-volatile data (none on this platform) and initialises
// the external-sensor store. Any pointer may be null.
void initDiffCorrProcess(DiffCorrContext* context, ExtSensorContext* extSensor, DiffCorrContext** contextLink,
                         ExtSensorContext** extSensorLink);
// Copies the correction settings into the context.
void initDiffCorrConfig(DiffCorrContext* context);

// The RTCM 3 decoder state of the settings: the defaults, then every
// message kind cleared and the kinds of the RTCM 3 "Enabled Input Messages"
// mask (14 bytes, first type in bit 7 of byte 0) set again where their bit
// is set; the kinds without a mask bit stay cleared.
void setRTCM3EnableBits(DiffCorrSettings* settings);
