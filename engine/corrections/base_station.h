// Reference-station records: one station's published and assembling epochs
// of observations (per satellite, per signal slot), its code, FKP,
// ionospheric and network corrections, its position, antenna and receiver
// data. The correction context (diffcorr_init.h) holds 3 + 10 of them.
//
// Invariants: a record is free while stationId is -1; satCount of a set
// never exceeds kBaseMaxSats; a slot is in use while its flags are non-zero.
#pragma once

#include <cstdint>

#include "engine/models/antenna_db.h"
#include "engine/runtime/geometry.h"
#include "engine/runtime/signals.h"

inline constexpr int kBaseSignalsPerSat = 7;
inline constexpr int kBaseMaxSats = 50;

// Bits of BaseSignalMeas::flags; 0 = free slot.
inline constexpr std::uint8_t kBaseSignalPseudorange = 0x01;
inline constexpr std::uint8_t kBaseSignalPhase = 0x02;
inline constexpr std::uint8_t kBaseSignalHalfCycle = 0x04;    // half-cycle ambiguity
inline constexpr std::uint8_t kBaseSignalFromMsm = 0x08;      // phase from an MSM message
inline constexpr std::uint8_t kBaseSignalSynthesised = 0x10;  // made by the Galileo fill-up

// One signal of one satellite.
struct BaseSignalMeas {
    BaseSignalMeas* previous;       // signal checked just before this one in the slip check
    std::int32_t rangeKind;         // 0 full, 1/2 modulo 1/2 light-ms, 3 correction values
    double phaseMinusRange;         // m
    std::int32_t lossOfContinuity;  // cumulative loss-of-continuity indicator; -1 none
    std::int32_t lockTime;          // lock-time indicator; -1 none
    std::int32_t slipCount;         // -1 none
    double pseudorange;             // m
    double phase;                   // cycles
    double phaseRange;              // m
    float cn0;                      // dB-Hz
    SignalType signalType;          // SIGNAL_TYPE_NONE in a fresh slot
    std::uint8_t flags;             // kBaseSignal* bits
    float rangeSigma;               // m
    float phaseSigma;               // m
    std::int32_t cycleAdjust;       // whole cycles taken out of the phase
    std::uint16_t iod;              // issue of data; 0xFFFF none
};

// The signals of one satellite.
struct BaseSatMeas {
    SVID svid;
    std::uint8_t freqNr;  // GLONASS channel index (frequency number + 8); 0 otherwise
    BaseSignalMeas signals[kBaseSignalsPerSat];
};

// One epoch of a station's observations.
struct BaseMeasSet {
    std::uint32_t word;  // handed over with the set
    double time;         // s
    double clockRange;   // m, the station clock as a range
    std::int32_t msJumps;
    std::uint8_t valid;
    std::uint8_t complete;
    std::int32_t gloCount;
    std::int32_t gpsCount;
    std::int32_t galCount;
    std::int32_t bdsCount;
    std::int32_t satCount;
    BaseSatMeas sats[kBaseMaxSats];
};

// Correction types of a station record.
inline constexpr std::int32_t kCorrTypeRtcm2 = 0;
inline constexpr std::int32_t kCorrTypeRtcmv = 1;
inline constexpr std::int32_t kCorrTypeRtcm3 = 2;
inline constexpr std::int32_t kCorrTypeCmr = 3;
inline constexpr std::int32_t kCorrTypeNone = 4;

// Sources of a station position (positionSource).
inline constexpr std::int32_t kBasePositionRtcm2Type3 = 1;
inline constexpr std::int32_t kBasePositionRtcm2Type24 = 3;  // antenna reference point, never overwritten
inline constexpr std::int32_t kBasePositionRtcm3 = 4;
inline constexpr std::int32_t kBasePositionCmr = 5;
inline constexpr std::int32_t kBasePositionCmrPlus = 6;
inline constexpr std::int32_t kBasePositionNVData = 7;

inline constexpr int kBaseFkpEntries = 33;         // GPS PRN n at entry n
inline constexpr int kBaseRtcm2CodeEntries = 140;  // entries 1..139 in use
inline constexpr int kBaseNetworkAuxStations = 31;
inline constexpr int kBaseNetworkAuxSats = 56;
inline constexpr int kBaseIonoGpsEntries = 33;      // PRN 1..32, PRN 0 counts as 32
inline constexpr int kBaseIonoGlonassEntries = 31;  // slot 1..31
inline constexpr int kBaseTextSize = 32;

// The epoch being assembled.
struct RtkAssembly {
    std::uint8_t lastMultipleMessage;  // multiple-message flag of the last message stored
    std::uint8_t multipleMessage;      // flag of the message being stored
    std::int32_t mbitAnomaly;          // 0..8
    std::uint8_t closed;               // 1 while no epoch is open
    std::int32_t messageCount;         // messages of the open epoch
    double time;                       // s, -2e10 none
    BaseMeasSet set;
};

// FKP network corrections of one GPS satellite.
struct FkpCorrection {
    double time;  // s
    std::uint16_t iod;
    float n0;  // ppm
    float ni;
    float e0;
    float ei;
};

// RTCM 2 code correction of one satellite.
struct Rtcm2CodeCorrection {
    double time;                  // s
    float pseudorangeCorrection;  // m
    float rangeRateCorrection;    // m/s
    std::uint8_t udre;
    std::uint16_t iod;
    std::uint8_t svid;
    std::int32_t signalType;  // 0 GPS, 8 GLONASS
    double factor;            // m^2, the GPS L1 wavelength squared; 0 for GLONASS
};

// Network correction differences of one satellite of an auxiliary station.
struct NetworkAuxSat {
    double geometricDiff;    // m
    double ionosphericDiff;  // m
    std::uint8_t svid;
    std::uint8_t ambiguityStatus;
    std::uint8_t nonSyncCount;
    std::uint8_t iod;  // 255 none
};

// Network RTK data of one auxiliary station.
struct NetworkAuxStation {
    std::int16_t auxStationId;  // -1 free
    double latitudeDiff;        // degrees
    double longitudeDiff;       // degrees
    double heightDiff;          // m
    double time;                // s
    std::uint8_t count;
    NetworkAuxSat sats[kBaseNetworkAuxSats];
};

// RTCM 2 type 15 ionospheric correction of one satellite.
struct Rtcm2IonoCorrection {
    double time;   // s
    double delay;  // m, -2e10 none
    double rate;   // m/s
};

// One frequency's reference point and phase centre.
struct BaseReferencePoint {
    Xyz point;
    Xyz offset;       // phase-centre offset
    Xyz phaseCentre;  // point + offset
    Llh cache;        // geodetic phase centre
};

// The reference points of L1 and L2.
struct BaseReferenceBlock {
    BaseReferencePoint l1;
    BaseReferencePoint l2;
};

// One reference station.
// ---- pseudorange corrections of the base filter ----
// One pseudorange correction the base filter derived for a satellite.
struct BasePrcEntry {
    float prc;  // m
    std::int16_t issueOfData;
    std::uint8_t svid;  // 0 empty
    std::int32_t sigType;
    double value;  // from the signal record
};
inline constexpr int kBasePrcGps = 37;      // SVID 1..37
inline constexpr int kBasePrcGlonass = 33;  // SVID 38..70
inline constexpr int kBasePrcGalileo = 36;  // SVID 71..106
inline constexpr int kBasePrcBeiDou = 63;   // SVID 161..223
struct BasePrcSet {
    std::uint8_t outputEnabled;
    std::uint8_t valid;
    double time;  // GPS s of the base epoch
    BasePrcEntry gps[kBasePrcGps];
    BasePrcEntry galileo[kBasePrcGalileo];
    BasePrcEntry glonass[kBasePrcGlonass];
    BasePrcEntry beidou[kBasePrcBeiDou];
};
// ---- end of the pseudorange corrections ----

struct BaseStation {
    std::int32_t stationId;    // -1 free, else a 16-bit station id
    std::uint64_t lastUpdate;  // rover time (ms) of the last stored message
    std::int32_t corrType;     // kCorrType*
    BaseMeasSet epoch;         // the published epoch
    BaseMeasSet furtherSets[2];
    RtkAssembly assembly;
    FkpCorrection fkp[kBaseFkpEntries];
    double codeCorrectionTime;  // s, the latest RTCM 2 code correction
    Rtcm2CodeCorrection codeCorrections[kBaseRtcm2CodeEntries];
    std::uint8_t derivedCorrections;  // the filters wrote codeCorrections from the epoch
    NetworkAuxStation networkAux[kBaseNetworkAuxStations];
    Rtcm2IonoCorrection ionoGps[kBaseIonoGpsEntries];
    Rtcm2IonoCorrection ionoGlonass[kBaseIonoGlonassEntries];
    std::uint8_t positionValid;
    std::uint8_t l1CacheValid;
    std::uint8_t secondFlag;
    std::uint8_t currentCacheValid;
    std::int32_t positionSource;  // kBasePosition*
    BaseReferenceBlock reference;
    Xyz currentPosition;  // station position at the current epoch
    Llh currentCache;
    double roverDistance;  // m, -2e10 after a reset
    double antennaHeight;  // m
    double positionTime;   // s, epoch time when the position was stored
    char antennaDescriptor[kBaseTextSize];
    std::uint8_t setupId;
    char antennaSerial[kBaseTextSize];
    std::uint8_t cmrAntennaId;
    Xyz messagePosition;
    Xyz messageOffset;
    Xyz arp;  // messagePosition + messageOffset
    AntennaRecord antennaRecord;
    double locationEastOffset;      // m
    double locationNorthOffset;     // m
    double locationAntennaHeight;   // m
    std::int32_t quarterCycle;      // 0 unknown, 1 offsets present, 2 phases aligned
    std::int32_t receiverTypeCode;  // receiver class; 11 once the 1230 biases were applied
    std::uint8_t nonPhysicalStation;
    char receiverType[kBaseTextSize];
    char receiverFirmware[kBaseTextSize];
    std::uint8_t biases1230Apply;
    std::uint8_t biases1230Mask;
    float glonassBias1230[4];  // m: L1 C/A, L1 P, L2 C/A, L2 P
    std::uint8_t networkDecision;
    double networkDecisionTime;   // s, 0 after a reset
    std::uint8_t networkFlag;     // the position filters' network flag byte; 0 unless set
    BasePrcSet prcSet;            // written by the base filter when its output is enabled
    std::int32_t corrSourceType;  // correction-source type the RTK filters compare (11, 9, 4, 3); 0 unset
};
