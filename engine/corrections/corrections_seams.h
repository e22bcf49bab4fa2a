// Entry points of the reference-station store that the message store
// dispatcher calls.
#pragma once

#include <cstdint>

struct DiffCorrContext;
struct ExtSensorContext;
struct NavEngineContext;
struct SatNavStore;

// Arguments every correction store function may use besides the context and
// the payload: the correction time in ms as two 32-bit halves, the position
// record, the leap seconds (-128 not available), the navigation stores, the
// engine context, the RTCM 2 variant flag and the observation source.
struct DiffCorrStoreArgs {
    std::uint32_t timeLow;
    std::uint32_t timeHigh;
    void* position;
    std::int8_t leapSeconds;
    SatNavStore* stores;
    NavEngineContext* engine;
    std::uint8_t variant;
    std::uint8_t source;
};

#define KEL_DECLARE_DIFFCORR_STORE(name) \
    std::int32_t name(DiffCorrContext* context, const std::uint8_t* payload, const DiffCorrStoreArgs& args);

// Variant correction sets (rtcmv_store.cpp): the number of entries stored;
// type 44 takes args.variant 1 for a type 44 sent as type 1.
// clang-format off
#define KEL_RTCMV_STORE_FUNCTIONS(X) \
    X(RTCMVStoreMT38) X(RTCMVStoreMT39) \
    X(RTCMVStoreMT44) X(RTCMVStoreMT48) X(RTCMVStoreMT49) X(RTCMVStoreMT50) X(RTCMVStoreMT51) \
    X(RTCMVStoreMT52) X(RTCMVStoreMT53) X(RTCMVStoreMT54) X(RTCMVStoreMT55)
// clang-format on
KEL_RTCMV_STORE_FUNCTIONS(KEL_DECLARE_DIFFCORR_STORE)
// RTCM 2 and FKP (rtcm2_store.cpp); args.variant 1: the variant's forms.
// clang-format off
#define KEL_RTCM2_STORE_FUNCTIONS(X) \
    X(RTCM2StoreMT1) X(RTCM2StoreMT3) X(RTCM2StoreMT9) X(RTCM2StoreMT15) X(RTCM2StoreMT18) \
    X(RTCM2StoreMT19) X(RTCM2StoreMT20) X(RTCM2StoreMT21) X(RTCM2StoreMT22) X(RTCM2StoreMT23) \
    X(RTCM2StoreMT24) X(RTCM2StoreMT31) X(storeFKP)
// clang-format on
KEL_RTCM2_STORE_FUNCTIONS(KEL_DECLARE_DIFFCORR_STORE)
// 1021-1027: the coordinate-transformation store (refsys_transformation_store.cpp).
KEL_DECLARE_DIFFCORR_STORE(RTCM3StoreMT1021)
KEL_DECLARE_DIFFCORR_STORE(RTCM3StoreMT1022)
KEL_DECLARE_DIFFCORR_STORE(RTCM3StoreMT1023)
KEL_DECLARE_DIFFCORR_STORE(RTCM3StoreMT1024)
KEL_DECLARE_DIFFCORR_STORE(RTCM3StoreMT1025)
KEL_DECLARE_DIFFCORR_STORE(RTCM3StoreMT1026)
KEL_DECLARE_DIFFCORR_STORE(RTCM3StoreMT1027)
// RTCM 3 observations (rtcm3_observation_store.cpp: the number of satellites
// stored), station, receiver and network messages (rtcm3_station_store.cpp:
// 0). RTCM3StoreMT1012 also takes the GLONASS observations of CMR.
// clang-format off
#define KEL_RTCM3_STORE_FUNCTIONS(X) \
    X(RTCM3StoreMT1001) X(RTCM3StoreMT1002) X(RTCM3StoreMT1003) X(RTCM3StoreMT1004) \
    X(RTCM3StoreMT1009) X(RTCM3StoreMT1010) X(RTCM3StoreMT1011) X(RTCM3StoreMT1012) \
    X(RTCM3StoreMSM) X(RTCM3StoreMSMGLO) X(RTCM3StoreMT1005) X(RTCM3StoreMT1006) \
    X(RTCM3StoreMT1007) X(RTCM3StoreMT1008) X(RTCM3StoreMT1033) X(RTCM3StoreMT1230) \
    X(RTCM3StoreMT1014) X(RTCM3StoreNetworkCorr) X(RTCM3StoreNetworkCorrGLO) \
    X(RTCM3StoreNetworkResiduals) X(RTCM3StoreMT1029)
// clang-format on
KEL_RTCM3_STORE_FUNCTIONS(KEL_DECLARE_DIFFCORR_STORE)
#undef KEL_DECLARE_DIFFCORR_STORE
// CMR observables, CMR location and CMR+ location (cmr_store.cpp): the
// observables give NUMBER_OF_SVS when stored, else 0; the locations 0.
std::int32_t CMRStoreObservations(DiffCorrContext* context, const std::uint8_t* payload,
                                  const DiffCorrStoreArgs& args);
std::int32_t CMRStoreLocation(DiffCorrContext* context, const std::uint8_t* payload,
                              const DiffCorrStoreArgs& args);
std::int32_t CMRPlusStoreLocation(DiffCorrContext* context, const std::uint8_t* payload,
                                  const DiffCorrStoreArgs& args);
// 1013: keeps the leap seconds (diffcorr_store.cpp).
std::int32_t RTCM3StoreMT1013(DiffCorrContext* context, const std::uint8_t* payload,
                              const DiffCorrStoreArgs& args);
