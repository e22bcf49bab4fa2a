// RTCM 2 variant correction sets: starting a set over for a data-set key.
#include "engine/corrections/rtcmv_records.h"

#include "engine/runtime/gnss_defs.h"

namespace {

void initEntries(RTCMVEntry* entries, int count) {
    for (int i = 0; i < count; ++i) {
        RTCMVEntry& e = entries[i];
        e.orbitState = 0;
        e.clockState = 0;
        e.clockStep = 0.0;
        e.clockSpare = 0.0;
        e.clockWord = 0;
        e.clockCorrection = UNKNOWN_VALUE;
        e.continuousOffset = UNKNOWN_VALUE;
        e.continuousIod = 0xFFFF;
        e.timeOffset = UNKNOWN_VALUE_F;
        e.secondTime = UNKNOWN_VALUE;
    }
}

void initBlockState(RTCMVBlockState* state) {
    state->lastClockEntry = nullptr;
    state->lastOrbitEntry = nullptr;
    state->word = 0;
    state->clockUpdated = 0;
    state->orbitEpoch = UNKNOWN_VALUE;
    state->clockEpoch = UNKNOWN_VALUE;
}

}  // namespace

RTCMVCorrectionSet* RTCMV_initCorrectionSet(RTCMVCorrectionSet* set, std::uint8_t key) {
    if (set == nullptr) return nullptr;
    set->key = key;
    set->messageCount = 0;
    set->epoch = 0;
    set->deltasPending = 0;
    set->justSwitched = 0;
    set->gpsStationId = -1;
    set->glonassStationId = -1;
    initEntries(set->gps, kRtcmvGpsEntries);
    initEntries(set->glonassA, kRtcmvGlonassEntries);
    initEntries(set->glonassB, kRtcmvGlonassEntries);
    initBlockState(&set->gpsState);
    initBlockState(&set->glonassAState);
    initBlockState(&set->glonassBState);
    return set;
}
