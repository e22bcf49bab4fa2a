// The rover's dual-frequency ionosphere estimate (a carrier-smoothed code
// difference per satellite) and the extrapolation of a moving base's
// measurements to the rover epoch from their recent history.
#pragma once

#include <cstdint>

#include "engine/filters/common/filter_seams.h"

struct SatNavStore;

// Kinds of extrapolated base values (and the ring of each in BaseHistory).
inline constexpr int kBaseKindCode = 0;
inline constexpr int kBaseKindDoppler = 1;
inline constexpr int kBaseKindCarrier = 2;
inline constexpr int kBaseRingCarrier = 0;
inline constexpr int kBaseRingCode = 1;
inline constexpr int kBaseRingDoppler = 2;

// Slot 2 of the data selection: for every rover satellite the dual-frequency
// estimate into the IonoCorr B record of its MAIN ZD usage.
void estimateRoverIonoDelays(PosFilterConfig* config, PosFilterAuxReceiver* aux,
                             PosFilterMeasEpoch* roverEpoch, SatFilterData* satFilterData,
                             SignalPresence* presence);

// One satellite's smoothing step; true when the state holds an estimate.
bool updateIonoEstimate(const SatFilterData* slot, double time, std::int32_t smoothLen, int svid,
                        std::uint32_t signalMask, IonoEstState* est);

// Slot 3: with a moving base, the base measurements carried to the rover
// epoch (t = rover time + clock bias / c) from the history rings, or made
// unknown when older than maxCorrAge[1]. The rings hold one signal per
// SVID and frequency: the first signal of each frequency in signal-index
// order is extrapolated, a further signal of the same frequency (L2C beside
// L2P) becomes unknown.
void extrapolateBaseMeasurements(PosFilterConfig* config, const SatNavStore* satNavData,
                                 const RoverDopplerTable* roverDoppler, BaseHistory* history,
                                 double roverTime, double roverClockBias, PosFilterMeasEpoch* baseEpoch,
                                 SatFilterData* satFilterData);

// One base signal carried to time t; the span and the sample interval go to
// the base time block.
void extrapolateBaseSignal(double t, EpochTimeBlock* baseTime, int svid, int freqIdx, SignalData* signal,
                           BaseHistory* history);

// value + rate x (t - baseTime), the rate from the ring's latest sample (or
// the ring's last rate when the base time did not move); -2e10 when the
// value is unknown or the ring has held fewer than 5 samples.
double extrapolateValue(int kind, double wavelength, std::int32_t corrKind, double t, double baseTime,
                        double value, BaseSampleRing* ring, float* span, float* interval);

// difference / divisor after folding the difference by the range period of
// the correction kind (code and carrier only).
double foldRangeDifference(int kind, double wavelength, std::int32_t corrKind, double difference,
                           double divisor);
