// The RTCM 3 "Enabled Input Messages" mask of the correction settings, typed
// for the tests: 14 bytes, bit 7 of byte 0 first; each cell the message type
// its bit enables, 0 where it enables nothing (bytes 5-7 and the blank cells).
#pragma once

namespace kel::test {

inline constexpr int kRtcm3MaskBytes = 14;
inline constexpr unsigned kRtcm3MaskTypes[kRtcm3MaskBytes][8] = {
    {1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008},
    {1009, 1010, 1011, 1012, 0, 1014, 1015, 1016},
    {1017, 0, 0, 0, 1021, 1022, 1023, 1024},
    {1025, 1026, 1027, 0, 0, 1030, 1031, 0},
    {1033, 0, 0, 0, 1037, 1038, 1039, 0},
    {},
    {},
    {},
    {1071, 1072, 1073, 1074, 1075, 1076, 1077, 1081},
    {1082, 1083, 1084, 1085, 1086, 1087, 1091, 1092},
    {1093, 1094, 1095, 1096, 1097, 1101, 1102, 1103},
    {1104, 1105, 1106, 1107, 1111, 1112, 1113, 1114},
    {1115, 1116, 1117, 1121, 1122, 1123, 1124, 1125},
    {1126, 1127, 0, 0, 0, 0, 1029, 1230},
};

}  // namespace kel::test
