// Measurement storage of the position filters: the first two data-selection
// steps of an epoch copy the rover's measurement record and the base
// station's published epoch into the filters' measurement epochs and their
// satellite-antenna slots, and keep the signal presence of the epoch.
//
// Invariants after a store step: blocks 0 .. nrSats - 1 of the epoch and the
// slots they name hold this epoch's data; every block and slot it filled has
// its per-epoch model caches (clock, troposphere, ionosphere, range
// corrections, SBAS records, geometry computed bytes) cleared, so no later
// step reads what another satellite left there. Rover slots are 0 .. 159,
// base slots 160 .. 239.
#pragma once

#include <cstdint>

#include "engine/filters/common/pos_filter_init.h"
#include "engine/qbn/meas_epoch.h"

struct BaseStation;
struct BaseSatMeas;
struct BaseSignalMeas;
struct BaseMeasSet;

inline constexpr std::int32_t kStoreRoverNone = 1;  // storeRoverMeasurements: no satellite stored
inline constexpr std::int32_t kStoreBaseNone = 8;   // storeBaseMeasurements: no satellite stored
inline constexpr int kRoverSlotLimit = 160;         // rover slots 0..159
inline constexpr int kBaseFirstSlot = 160;          // base slots 160..239
inline constexpr std::int32_t kLockTimeUsableMs = 10000;
// Carrier roll-over of a base signal (cycles per roll-over count).
inline constexpr double kRolloverCyclesRtcm3 = 1500.0;
inline constexpr double kRolloverCyclesOther = 8388608.0;

// Rover step: the record into the rover epoch and slots from slotCounter
// (0 at the call). 0 when at least one satellite was stored, else 1.
std::int32_t storeRoverMeasurements(PosFilterConfig* config, const MeasEpochRecord* measRecord,
                                    PosFilterMeasEpoch* roverEpoch, SatFilterData* satFilterData,
                                    std::int32_t* slotCounter, SignalPresence* presence);
// Base step: the station's published epoch into the base epoch and slots
// 160 on (slotCounter is set to 160). 0 when at least one satellite was
// stored, else 8 (also for a null or invalid base).
std::int32_t storeBaseMeasurements(PosFilterConfig* config, BaseStation* base, PosFilterMeasEpoch* baseEpoch,
                                   SatFilterData* satFilterData, std::int32_t* slotCounter,
                                   SignalPresence* presence);
// One base signal into a SignalData (streamCode: the station's corrType).
void copySignalRTK(const BaseSignalMeas* baseSignal, double wavelength, double wavelength2, SignalData* out,
                   std::int32_t streamCode);
// galMaskBase, bdsMaskBase and e5Flags of the presence from a base set.
void collectBaseSignalMasks(const BaseMeasSet* baseMeasSet, SignalPresence* presence);
// The Galileo signal types (bit per type) that rover and base use together.
std::uint32_t selectGalileoSignalMask(const SignalPresence* presence);
// A complete base signal of the type: the one at position index when it
// qualifies, else the first that does. False and null when none.
bool findBaseSignalMeas(const BaseSatMeas* baseSatMeas, int index, std::int32_t signalType,
                        const BaseSignalMeas** out);
// The satellite is enabled for positioning (satellite-usage setting).
bool satEnabled(int svid);
// Bit of the signal settings of a signal type, -1 when it has none.
int signalSettingBit(int signalType);
// The signal type is enabled for positioning (positioning signal setting).
bool signalEnabledForPositioning(int signalType);
// The signal's usable byte.
bool isSignalUsable(const SignalData* signal);
// Constellation code of an SVID by the filters' ranges (7 for none).
std::uint8_t filterConstellationOfSvid(int svid);

// Clears the per-epoch caches of a satellite block (clock per ephemeris
// slot, troposphere, ionosphere A and B of every filter, range-correction
// valid and applied flags, SBAS records) and of a slot (the computed bytes
// of its geometry blocks).
void clearSatBlockCaches(PosFilterSatMeasEpoch* block);
void clearSlotCaches(SatFilterData* slot);
