// The engine context: one record that holds every engine module's state
// (correction parsers and context, external-sensor store, position-filter
// areas and configuration, navigation-configuration areas, frame-decoder
// states and navigation stores). It lives inside the decoding driver's state,
// is zeroed and initialised by the driver and freed with it. The first two
// members point at the correction context and the external-sensor store
// below; the correction start-up sets them.
#pragma once

#include <cstdint>

#include "engine/corrections/cmr_parser.h"
#include "engine/corrections/diffcorr_init.h"
#include "engine/filters/common/nav_config.h"
#include "engine/filters/common/pos_filter_config.h"
#include "engine/filters/common/pos_filter_init.h"
#include "engine/models/ext_sensor.h"
#include "engine/navdecode/nav_store.h"

// Pointers the driver hands to the filters: the output record area, the
// filter state, the filters' auxiliary area and navigation-configuration
// area 1. Word 0 is not written.
struct PosFilterLinkRecord {
    std::intptr_t reserved;
    PosFilterOutput* output;
    PosFilterState* state;
    PosFilterAux* aux;
    NavCfgArea1* navCfgArea1;
};

// The object that holds the link record after two 32-bit words.
struct PosFilterLinkHolder {
    std::uint32_t header[2];
    PosFilterLinkRecord link;
};

// What the decoding driver keeps for one engine: the engine's assertion count
// when the driver state was created (only assertions counted after it fail
// the state's operations), and the position record and result word of the
// driver state that the message store writes.
struct NavEngineDriverLink {
    std::int32_t assertionBaseline;
    void* storePosition;
    std::uint32_t* storeResult;
    // Bit c set once a message of constellation c reached the message store:
    // the navigation lists of the others are still empty.
    std::uint32_t storedConstellations;
    // The parts whose start values a deferred creation left in their zero
    // memory for their first use (ppecompute.h); 0 once written.
    std::uint32_t deferredParts;
};

struct NavEngineContext {
    DiffCorrContext* diffCorr;
    ExtSensorContext* extSensor;
    CMRParser cmrParser;
    DiffCorrDecoder parserTable;
    DiffCorrEphDecoderState corrEphDecoder;
    DiffCorrContext diffCorrContext;
    ExtSensorContext extSensorContext;
    PosFilterAprioriPos posFilterApriori;  // first position-filter work area
    PosFilterLinkHolder posFilterLinkHolder;
    PosFilterOutput posFilterOutput;  // position-filter record area
    NavCfgArea2 navCfgArea2;
    PosFilterWorkArea posFilterWork;  // work matrices, RTK filters, auxiliary records, arena
    NavCfgArea1 navCfgArea1;
    PosFilterConfig posFilterConfig;
    RTCM2Parser rtcm2Parser;
    RTCM2Parser rtcmvParser;
    RTCM3Parser rtcm3Parser;
    PosFilterState posFilterState;
    SatNavDecoderStates decoderStates;
    SatNavGALDecoderState galDecoder;
    SatNavGLODecoderState gloDecoder;
    GPSDecoderState gpsDecoder;
    SatNavBDSDecoderState bdsDecoder;
    QZSDecoderState qzsDecoder;
    SatNavStore stores;
    DO229Store sbasStore;
    SatNavGALStore galStore;
    SatNavGLOStore gloStore;
    SatNavGPSStore gpsStore;
    SatNavBDSStore bdsStore;
    SatNavQZSStore qzsStore;
    PosFilterSpareArea posFilterSpare;  // last position-filter work area
    NavEngineDriverLink driver;
};
