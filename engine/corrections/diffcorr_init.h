// Reference-station store: the correction context
// held in the engine context (three general and ten network base-station
// records, the correction settings, the network correction sets, the
// coordinate-transformation record, the leap seconds), its start-up
// initialisation and the copy of the correction settings. The parser objects
// and their table are in corr_parser_table.h and rtcm3_parser.h.
#pragma once

#include <cstdint>

#include "engine/corrections/base_station.h"
#include "engine/corrections/cmr_state.h"
#include "engine/corrections/corr_parser_table.h"
#include "engine/corrections/refsys_transformation_store.h"
#include "engine/corrections/rtcm2_state.h"
#include "engine/corrections/rtcm3_codec.h"
#include "engine/corrections/rtcm3_parser.h"
#include "engine/corrections/rtcmv_records.h"
#include "engine/runtime/signals.h"

struct ExtSensorContext;

inline constexpr int kDiffCorrGeneralBases = 3;
inline constexpr int kDiffCorrNetworkBases = 10;
inline constexpr int kDiffCorrTargetNameLength = 40;
inline constexpr int kRtcmvPairs = 3;

// Correction settings copied from the receiver settings.
struct DiffCorrSettings {
    double maxCorrAge;           // s: age after which a station record may be taken over
    double maxRtkAge;            // s: age limit of RTK data
    std::int32_t baseSelection;  // 1 = one station chosen by its id
    std::int32_t manualReferenceId;
    std::uint8_t movingBase;         // 1 = the reference station moves
    RTCM2State rtcm2State;           // the enable bits the RTCM 2 and variant store functions test
    RTCM3State rtcm3State;           // the enable bits the RTCM 3 store functions test
    CMRState cmrState;               // the enable bits the CMR store functions test
    std::int32_t pppCorrectionType;  // 0x80000000 before the first copy
    std::int32_t targetCrsSelection;
    char targetCrsName[kDiffCorrTargetNameLength];  // last character always 0
    std::uint8_t targetCrsLocked;                   // non-zero: the target is kept
    std::int32_t rtkMessageVersion;                 // 21 = RTCM 2.1
    std::int32_t
        codePhaseBiasMode;  // GLONASS code-phase biases: 0 by receiver class, 1 user, 2-4 fixed models
    float l1CodePhaseBias;  // m per frequency number, -2e10 unless mode 1
    float l2CodePhaseBias;
    std::int32_t networkRtkMode;  // setting value: -2 auto, 2 VRS
};

struct DiffCorrContext {
    BaseStation* lastBase;  // returned by the last station lookup
    BaseStation* rtkBase;   // station whose epochs serve RTK, or null
    BaseStation bases[kDiffCorrGeneralBases];
    DiffCorrSettings settings;
    RTCMVCorrectionSet** gloPair;  // set-in-use pointer of the pair serving GLONASS
    RTCMVCorrectionSet** gpsPair;  // set-in-use pointer of the pair serving GPS
    RTCMVCorrectionSet* pairInUse[kRtcmvPairs];
    RTCMVCorrectionSet pairs[kRtcmvPairs][2];
    BaseStation rtcmvBases[kDiffCorrNetworkBases];
    std::uint64_t lastType44Time;  // rover time (ms) of the last native type 44
    std::uint64_t lastType54Time;  // rover time (ms) of the last type 54
    std::uint8_t lastKey;          // key of the last variant message that carried one
    std::uint32_t spareWord;
    RefSysTransformation transformation;  // coordinate-transformation record
    RefSysTransformationParameters transformationParameters;
    std::int8_t leapSeconds;    // GPS-UTC, -128 not known
    float meanGpsPreciseClock;  // m, mean GPS precise clock correction of the PPP filter's last epoch
};

// Writes the two addresses where the engine keeps them (contextLink,
// extSensorLink), sets the correction context up (free station records,
// correction sets with key 0, transformation record, leap seconds unknown),
// restores stations from non-volatile data (none on this platform) and
// initialises the external-sensor store. Any pointer may be null.
void initDiffCorrProcess(DiffCorrContext* context, ExtSensorContext* extSensor, DiffCorrContext** contextLink,
                         ExtSensorContext** extSensorLink);
// The same for a context and store whose memory is all zero: only their start
// values are written.
void initClearedDiffCorrProcess(DiffCorrContext* context, ExtSensorContext* extSensor,
                                DiffCorrContext** contextLink, ExtSensorContext** extSensorLink);
// initClearedDiffCorrProcess in two parts, which together write what it
// writes. The first leaves the correction sets, the external-sensor store
// and, unless stations are restored from non-volatile data, the station
// records in their zero memory, and returns true when it left the station
// records. The second writes what was left (stations: the station records
// too) and puts in use the sets of the pairs that initDiffCorrConfig chose
// in between. Nothing may read what was left before the second part.
bool initClearedDiffCorrProcessLeavingRecords(DiffCorrContext* context, ExtSensorContext* extSensor,
                                              DiffCorrContext** contextLink,
                                              ExtSensorContext** extSensorLink);
void initClearedDiffCorrRecords(DiffCorrContext* context, ExtSensorContext* extSensor, bool stations);
// Copies the correction settings into the context: ages, base selection,
// the enable bits of the RTCM 2, RTCM 3 and CMR store copies, the RTK
// message version, the PPP correction pairs, the target system (unless
// locked) and the GLONASS code-phase bias mode.
void initDiffCorrConfig(DiffCorrContext* context);

// The RTCM 3 decoder state of the settings: the defaults, then every
// message kind cleared and the kinds of the RTCM 3 "Enabled Input Messages"
// mask (14 bytes, first type in bit 7 of byte 0) set again where their bit
// is set; the kinds without a mask bit stay cleared.
void setRTCM3EnableBits(DiffCorrSettings* settings);
