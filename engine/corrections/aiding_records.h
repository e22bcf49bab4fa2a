// Reference-station measurement sets (the aiding records): per satellite and
// per signal slots of one epoch of a station's observations, which the
// correction stores fill, and the lookup of the coordinate-transformation
// record of the correction context.
#pragma once

#include <cstdint>

#include "engine/corrections/diffcorr_init.h"
#include "engine/runtime/signals.h"

inline constexpr int kBaseSignalsPerSat = 7;
inline constexpr int kBaseMaxSats = 50;

// Bits of BaseSignalMeas::flags; 0 = free slot.
inline constexpr std::uint8_t kBaseSignalPseudorange = 0x01;
inline constexpr std::uint8_t kBaseSignalPhase = 0x02;

// One signal of one satellite.
struct BaseSignalMeas {
    BaseSignalMeas* previous;       // signal checked just before this one in the slip check
    std::int32_t rangeKind;         // 0 full, 1/2 modulo 1/2 light-ms, 3 correction values
    double phaseMinusRange;         // m
    std::int32_t lossOfContinuity;  // cumulative loss-of-continuity indicator; -1 none
    std::int32_t lockTime;          // lock-time indicator; -1 none
    std::int32_t slipCount;         // -1 none
    double pseudorange;             // m
    double phase;                   // cycles
    double phaseRange;              // m
    float cn0;                      // dB-Hz
    SignalType signalType;          // SIGNAL_TYPE_NONE in a fresh slot
    std::uint8_t flags;             // kBaseSignal* bits
    float rangeSigma;               // m
    float phaseSigma;               // m
    std::int32_t cycleAdjust;       // whole cycles taken out of the phase
    std::uint16_t iod;              // issue of data; 0xFFFF none
};

// The signals of one satellite.
struct BaseSatMeas {
    SVID svid;
    std::uint8_t freqNr;  // GLONASS channel index (frequency number + 8); 0 otherwise
    BaseSignalMeas signals[kBaseSignalsPerSat];
};

// One epoch of a station's observations.
struct BaseMeasSet {
    std::uint32_t word;  // handed over with the set
    double time;         // s
    double clockRange;   // m, the station clock as a range
    std::int32_t msJumps;
    std::uint8_t valid;
    std::uint8_t complete;
    std::int32_t gloCount;
    std::int32_t gpsCount;
    std::int32_t galCount;
    std::int32_t bdsCount;
    std::int32_t satCount;
    BaseSatMeas sats[kBaseMaxSats];
};

// The context's transformation record when systemId is its system, else
// null; *handled tells whether the system (or, with target CRS selection 2,
// a name other than the target's) was recognised.
RefSysTransformation* getRefSysTransformation(DiffCorrContext* context, std::uint16_t systemId,
                                              const char* name, std::uint8_t* handled);
// The slot of a signal of a satellite, a free slot initialised for it when
// create is set and none holds it, or null.
BaseSignalMeas* getBaseSignalMeas(BaseSatMeas* sat, SignalType signalType, std::uint8_t create);
// The entry of a satellite, a new one (slots free) when create is set and
// fewer than 50 are held, or null.
BaseSatMeas* getBaseSatMeas(BaseMeasSet* set, SVID svid, std::uint8_t freqNr, std::uint8_t create);
// Sets a slot to its initial values (signal type none) and returns it.
BaseSignalMeas* initBaseSignalMeas(BaseSignalMeas* slot);
