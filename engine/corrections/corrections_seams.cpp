// Seams of the reference-station store: every correction store function
// takes nothing and returns 0 until the correction stores are built.
#include "engine/corrections/corrections_seams.h"

#define KEL_DEFINE_DIFFCORR_STORE(name) \
    std::int32_t name(DiffCorrContext*, const std::uint8_t*, const DiffCorrStoreArgs&) { return 0; }
// The RTCM 3 observation, station and network stores are built
// (rtcm3_observation_store.cpp, rtcm3_station_store.cpp).
// clang-format off
#define KEL_DIFFCORR_SEAM_FUNCTIONS(X) \
    X(CMRStoreObservations) X(CMRStoreLocation) X(CMRPlusStoreLocation) \
    X(RTCM2StoreMT1) X(RTCM2StoreMT3) X(RTCM2StoreMT9) X(RTCM2StoreMT15) X(RTCM2StoreMT18) \
    X(RTCM2StoreMT19) X(RTCM2StoreMT20) X(RTCM2StoreMT21) X(RTCM2StoreMT22) X(RTCM2StoreMT23) \
    X(RTCM2StoreMT24) X(RTCM2StoreMT31) X(storeFKP) X(RTCMVStoreMT38) X(RTCMVStoreMT39) \
    X(RTCMVStoreMT44) X(RTCMVStoreMT48) X(RTCMVStoreMT49) X(RTCMVStoreMT50) X(RTCMVStoreMT51) \
    X(RTCMVStoreMT52) X(RTCMVStoreMT53) X(RTCMVStoreMT54) X(RTCMVStoreMT55) \
    X(RTCM3StoreMT1021) X(RTCM3StoreMT1022) X(RTCM3StoreMT1023) \
    X(RTCM3StoreMT1024) X(RTCM3StoreMT1025) X(RTCM3StoreMT1026) X(RTCM3StoreMT1027)
// clang-format on
KEL_DIFFCORR_SEAM_FUNCTIONS(KEL_DEFINE_DIFFCORR_STORE)
#undef KEL_DEFINE_DIFFCORR_STORE
