// RTCM 2 variant correction sets: per-satellite orbit, clock and bias
// corrections of one data-set key, kept in pairs in the correction context.
// RTCM 10402.3 gives the carrier; the variant messages fill the sets.
#pragma once

#include <cstdint>

inline constexpr int kRtcmvGpsEntries = 33;      // PRN n at entry n - 1; PRN 0 uses entry 31
inline constexpr int kRtcmvGlonassEntries = 31;  // slot n at entry n - 1

// Corrections of one satellite.
struct RTCMVEntry {
    std::int32_t orbitState;  // 2 once an orbit correction is stored
    double orbitTime;         // s
    std::uint16_t orbitIod;
    std::uint8_t orbitScaleFlag;  // 1 = coarse scale
    double dX;                    // m
    double dY;
    double dZ;
    double dVx;  // m/s
    double dVy;
    double dVz;
    std::int32_t clockState;        // 2 with issue of data, 3 GPS clock, 4 GLONASS clock
    double clockTime;               // s
    double clockAge;                // s since the previous clock value, -2e10 unknown
    std::uint16_t clockIod;         // 0xFFFF none
    double clockCorrection;         // m, -2e10 none
    double clockRate;               // m/s, -2e10 unknown
    double clockStep;               // m
    double clockStepNet;            // m, step less rate x age
    double clockSpare;              // 0 at initialisation
    double clockCorrectionWithIod;  // m, -2e10 unless clockState 2
    double rawClock;                // m, the last clock-only value
    float partialBaseTime;          // s
    std::uint32_t clockWord;        // 0 at initialisation
    double codeBiasTime[2];         // s
    double phaseBiasTime[2];        // s
    float phaseBias[2];             // m
    float spareBias[2];
    float codeBias[2];  // m
    std::uint8_t phaseBiasJumps[2];
    // PPP use of the clock: the correction made continuous with the
    // broadcast clock of issue continuousIod, the time offset of the
    // reference time and the time of the last orbit-clock pair. Unknown
    // (-2e10, 0xFFFF) until known.
    double continuousOffset;  // m
    std::uint16_t continuousIod;
    float timeOffset;   // s
    double secondTime;  // s
};

// State of one block of entries.
struct RTCMVBlockState {
    std::uint32_t orbitBitmap;  // PRN or slot bitmap of the last orbit message
    std::uint32_t orbitWord;
    std::uint32_t clockBitmap;  // PRN or slot bitmap of the last clock message
    std::uint32_t clockWord;
    RTCMVEntry* lastClockEntry;
    RTCMVEntry* lastOrbitEntry;
    std::uint32_t word;
    double orbitEpoch;  // s, -2e10 none
    double clockEpoch;  // s, -2e10 none
    std::uint8_t clockUpdated;
};

// The corrections of one data-set key.
struct RTCMVCorrectionSet {
    std::int32_t messageCount;
    std::uint64_t epoch;  // rover time (ms) of the last counted message
    std::uint8_t key;
    std::uint8_t deltasPending;
    std::uint8_t justSwitched;
    std::uint8_t inUse;
    std::int32_t gpsStationId;  // -1 none
    std::int32_t glonassStationId;
    RTCMVEntry gps[kRtcmvGpsEntries];
    RTCMVBlockState gpsState;
    RTCMVEntry glonassA[kRtcmvGlonassEntries];  // written by the store
    RTCMVBlockState glonassAState;
    RTCMVEntry glonassB[kRtcmvGlonassEntries];  // written by the correction query
    RTCMVBlockState glonassBState;
    RTCMVCorrectionSet* partner;  // the other set of the pair
};

// Starts a set over for a key: counters, flags and the station ids cleared,
// in every entry the orbit and clock states, step and spare words cleared and
// the clock correction unknown, in every block state the last-entry pointers
// and epochs cleared. inUse, the bitmaps, the other entry fields and the
// partner are kept.
RTCMVCorrectionSet* RTCMV_initCorrectionSet(RTCMVCorrectionSet* set, std::uint8_t key);
