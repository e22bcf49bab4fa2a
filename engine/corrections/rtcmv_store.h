// Correction-set store of the RTCM 2 variant: the orbit, clock, clock-partial,
// bias and refinement messages 38-55 (records of rtcmv_messages.h) scaled
// into the correction sets of the correction context (rtcmv_records.h).
//
// Each message goes into one pair of sets: pair 1 type 44, pair 2 types 48
// and 49, pair 3 types 38, 39 and 50-55. Within a pair the set of the
// message's data-set key is written; a new key takes over the partner of the
// set in use. The stores apply no enable test: the settings never enable the
// variant kinds. A message with a non-zero health (all but 44), the wrong
// VERSION or CONSTELLATION is dropped before the pair is touched.
//
// Entries pair with satellites by the message's bitmap: entry i with the
// i-th set bit, only while both exist. Satellites the sets have no entry for
// (GPS PRNs 34 and 35 of the 35-bit bitmaps) consume their entry and are
// skipped. Times are seconds on the rover-time scale (rover ms / 1000).
#pragma once

#include <cstdint>

#include "engine/corrections/corrections_seams.h"
#include "engine/corrections/diffcorr_init.h"
#include "engine/corrections/rtcmv_messages.h"

// The header words RTCMVStart reads.
struct RTCMVMessageHead {
    std::uint32_t messageType;  // 38-55
    std::uint16_t stationId;    // REFERENCE_STATION_ID
    std::uint16_t zCount;       // MODIFIED_Z_COUNT, 0.6 s
};

// The set a message writes and its time.
struct RTCMVStartResult {
    RTCMVCorrectionSet* set;  // null for a type without a pair
    double time;              // s
};

// Common start of every variant store: the message time (rounded to whole
// seconds for 39, 49, 51-54), the set of the key in the message's pair
// (types 44 and 48-51 count the message and stamp the set with the rover
// time), the switch of the set in use to a partner fresher than 90 s when
// the set in use is older, the clock differences to the partner after such
// a switch, and the station id of the message.
RTCMVStartResult RTCMVStart(DiffCorrContext* context, const RTCMVMessageHead& head, std::uint8_t key,
                            std::uint64_t roverTimeMs);

// A new clock value (m) into an entry: the step to the previous value and
// the step less the rate over the age, folded by 262.143 m (GLONASS) or
// 65.535 m (GPS) into half the range, the rate from the step, the value and
// for clockState 2 the value with issue of data. A previous value older
// than 300 s or unknown leaves step, net step and rate unknown.
void updateRTCMVClock(RTCMVEntry* entry, bool glonass, double value);

// Refinement steps of type 55 on an entry's known position (m) and
// velocity (m/s) corrections.
void applyRoundingCorrections(RTCMVEntry* entry, const RTCM2_Ocds55& refinement);
