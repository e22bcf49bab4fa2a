// State of the QA filter: per QA satellite index the elevation upkeep of
// three receiver slots with their band entries, the satellite filter's
// noise-level and rate estimators, the pem, ionosphere single-difference and
// sdi statistics, and the per-satellite table of the zero-difference driver's
// PPP ambiguity supervision.
//
// Times are GPS times of week in ms (0xFFFFFFFF none); -2e10 is "not
// available".
#pragma once

#include <cstdint>

#include "engine/filters/common/pos_filter_tables.h"
#include "engine/runtime/signals.h"

inline constexpr int kQaReceiverSlots = 3;
inline constexpr int kQaBands = 3;
inline constexpr int kQaPppSatellites = kSvidGlonass.last;
static_assert(kQaPppSatellites == 68);

inline constexpr std::uint32_t kQaNoTime = 0xFFFFFFFFu;

// One signal of one satellite at one receiver slot.
struct QABandEntry {
    std::uint32_t time;
    std::int32_t signalType;  // 255 none
    std::uint8_t spare;       // 255 after initialisation
    std::int32_t lockStatus;  // 0 tracked without interruption; 3 after initialisation
    double wavelength;        // m
    double spare1;
    double codeVar;  // m^2, thermal noise
    double spare2;
    double phaseVar;  // m^2, thermal noise
    double phaseCov;  // m^2, shared with the first-frequency signal
    double noiseVar;  // 1e-6 after initialisation
};

// Two-state Kalman filter of the vertical ionospheric delay and its rate.
struct QARateFilter {
    std::uint8_t valid;
    double x0;
    double x1;
    float lastObs;
    double predObs;
    double P00;
    double P01;
    double P11;
};

struct QAReceiverBlock {
    std::uint32_t elevTime;
    double elevation;  // deg
    double elevRate;   // deg/s
    QABandEntry band[kQaBands];
    QABandEntry* linkL1;
    QABandEntry* linkL2;
    QABandEntry* linkL3;
    double unused[10];
    double carrierDiff;  // m, change of the dual-frequency carrier difference
    std::uint32_t obsTime;
    std::uint32_t marker;  // 0x80000000 after initialisation
    std::uint8_t markerByte;
    std::uint8_t varInit;
    double noiseVar;
    double noiseVarP;
    std::uint32_t varTime;
    float modelVar;
    float normSq;
    float noiseRatio;
    QARateFilter rate;
    std::uint32_t rateTime;
};

struct QASatEntry {
    std::uint8_t svid;  // 255 none
    QAReceiverBlock slot[kQaReceiverSlots];
};

struct QAPemEntry {
    std::uint8_t svid;
    std::uint32_t time[kQaReceiverSlots];
    double group1[2][kQaReceiverSlots];
    std::uint32_t time2[kQaReceiverSlots];
    double group2[3][kQaReceiverSlots];
    double value[kQaReceiverSlots];
    double group3[2][kQaReceiverSlots];
    std::uint32_t time3[kQaReceiverSlots];
    struct {
        std::uint16_t value;
        std::uint8_t flag;
    } counters[kQaReceiverSlots];
};

struct QAIonoEntry {
    std::uint8_t svid;
    double first[2];
    double second[2];
    std::int32_t words[2];
    double ionoValue;
    double singleDiff;
    double ionoRef;
    double firstDiff;
    std::int32_t spare;
    std::int32_t count;  // -1 none
    std::int32_t spare2[2];
    std::uint8_t continuous[2];
};

struct QASdiEntry {
    std::uint8_t svid;
    double mean;       // mm
    double meanSq;     // mm^2
    double varMean;    // uncertainty of mean
    double varMeanSq;  // uncertainty of meanSq
    double offset;     // mm
    std::uint8_t restart;
    std::int32_t epochCount;
    std::int32_t growthCount;
    std::int32_t updateCount;
    double variance;
    double tau;
    double coefficient;
    std::uint8_t active;
};

// Ionosphere-free ambiguity statistics of one PPP satellite, laid out as the
// start-up resets them.
struct QAPppSatExt {
    std::uint64_t words[2];
    double time;
    std::uint32_t count;
    float ratio;
    std::uint16_t flags;
    std::uint32_t counters[2];
    std::uint8_t state;
    float value;
    float floats[5];
    double doubles[5];
    float tail[2];
};

struct QAFilterState {
    std::uint32_t epochTime[kQaReceiverSlots];
    QASatEntry sat[kQaSatellites];
    QAPemEntry pem[kQaSatellites];
    QAIonoEntry iono[kQaSatellites];
    std::uint8_t ionoRefGps;  // 255 none
    std::uint8_t ionoRefGlo;
    QASdiEntry sdi[kQaSatellites];
    double sdiMedian;
    QAPppSatExt pppSatExt[kQaPppSatellites];
};

// Start values of the whole state: empty entries, band entries unset, no
// links, statistics reset, all epoch times none.
void QAFilter_init(QAFilterState* qa);
void QAPem_init(QAPemEntry* pem);
void QAIono_init(QAIonoEntry* iono, std::uint8_t* refGps, std::uint8_t* refGlo);
void QASdi_init(QASdiEntry* sdi);
