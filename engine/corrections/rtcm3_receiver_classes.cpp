// Receiver classes of RTCM 3 message 1033: the start of the receiver
// descriptor (DF228) or of the antenna descriptor (DF030) names the
// receiver family, which decides the GLONASS code-phase biases of the
// station and, unless known already, its quarter-cycle alignment.
#include <iterator>

#include "engine/corrections/rtcm3_station_store.h"

// text, compared length, antenna descriptor, class (0: by firmware),
// quarterCycle (0 unchanged, 1 offsets present, 2 phases aligned).
const Rtcm3ReceiverClassRule kRtcm3ReceiverClassRules[] = {
    {"VNTR ", 5, false, 0, 0},
    {"MAGELLAN ", 9, false, 8, 2},
    {"ASHTECH ", 8, false, 7, 2},
    {"TRIMBLE ", 8, false, 3, 2},
    {"SPP EPOCH 50", 12, true, 3, 2},
    {"Geo++ GNSMART (GLO=TRM)", 23, false, 3, 2},
    {"NOV", 3, false, 4, 1},
    {"TOPCON ", 7, false, 5, 1},
    {"TPS ", 4, false, 5, 1},
    {"Geo++ GNSMART (GLO=TPS)", 23, false, 5, 1},
    {"JAVAD ", 6, false, 6, 1},
    {"LEICA ", 6, false, 9, 1},
    {"Geo++ GNSMART (GLO=LEI)", 23, false, 9, 1},
};
const int kRtcm3ReceiverClassRuleCount = static_cast<int>(std::size(kRtcm3ReceiverClassRules));
