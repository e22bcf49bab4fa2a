// RTCM 3 station, receiver and network store (RTCM 10403.3 sections 3.5.3,
// 3.5.6-3.5.8 and 3.5.11): the antenna reference point (1005, 1006), the
// antenna and receiver descriptors (1007, 1008, 1033) with the receiver
// class that decides the GLONASS code-phase biases, the GLONASS code-phase
// biases of 1230, and the network RTK messages (1014 auxiliary station,
// 1015-1017 and 1037-1039 correction differences, 1030/1031 residuals).
// The store entry points are declared in corrections_seams.h; they return 0.
#pragma once

#include <cstdint>

#include "engine/corrections/base_station.h"

// One rule of the receiver-class table: the start of the receiver (or,
// with antenna set, the antenna) descriptor compared with text over length
// characters. receiverClass 0 means: by the firmware version. quarterCycle
// is set while the station's is 0; 0 leaves it.
struct Rtcm3ReceiverClassRule {
    char text[24];  // held in the row: no address to relocate at start
    std::uint8_t length;
    bool antenna;
    std::int32_t receiverClass;
    std::int32_t quarterCycle;
};
// The rules in the order they are tried (rtcm3_receiver_classes.cpp);
// a descriptor no rule matches is of kRtcm3DefaultReceiverClass.
extern const Rtcm3ReceiverClassRule kRtcm3ReceiverClassRules[];
extern const int kRtcm3ReceiverClassRuleCount;
inline constexpr std::int32_t kRtcm3DefaultReceiverClass = 1;
// Class of the firmware-version rule when the firmware is recent enough.
inline constexpr std::int32_t kRtcm3RecentFirmwareClass = 2;
// receiverTypeCode once the station's 1230 biases were applied: kept.
inline constexpr std::int32_t kRtcm3ReceiverClassBiasesApplied = 11;

// Class by firmware text (32 characters at most, read up to the terminator):
// "a.b.c" of version 2.3.3 or later gives 2; a development build 0.0 with a
// revision "r" + 5 or 6 digits at its end gives 2 from revision 32943 on;
// anything else 1.
std::int32_t RTCM3_firmwareClass(const char* firmware);
// Receiver class and quarter-cycle value of a receiver and antenna
// descriptor (firmware for the first rule).
void RTCM3_receiverClass(const char* receiver, const char* antenna, const char* firmware,
                         std::int32_t* receiverClass, std::int32_t* quarterCycle);

// The quarter-cycle indicator of 1005/1006, or the receiver texts and class
// of 1033, into the station; payload is the decoded record.
void RTCM3StoreQuarterCycleIndicator(BaseStation* base, const std::uint8_t* payload);
