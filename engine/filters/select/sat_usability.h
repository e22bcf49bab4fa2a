// Satellite usability and ephemeris choice of the zero-difference data
// selection: the ephemeris slots of a satellite block (fetched from the
// navigation store with the health of each signal), the slot of an issue
// of data, whether a signal may be used, and the satellite checks of
// satUsableTable, one per SOLTYPE family, that fill a satellite's candidate
// with the {ephemeris slot, correction source} pairs it may use.
#pragma once

#include <cstdint>

#include "engine/filters/common/filter_seams.h"

struct SatNavStore;
struct DiffCorrContext;

inline constexpr std::uint16_t kAnyIode = 0xFFFF;
inline constexpr std::uint32_t kDerivePreference = 0xFFFFFFFFu;
inline constexpr std::uint8_t kNoEphSlot = 0xFF;

// Signal type of (constellation code, index within the constellation), the
// inverse of kSigIndexTable over the signal types 0..22 and 24..30; 34 none.
extern const std::uint8_t kSignalTypeByIndex[kFilterConstellations][kPosFilterSignalIndices];

// Fetches an ephemeris (issue of data iode, or the best with 0xFFFF) into
// ephSet[slot] of the block, with the health of each of its signals. A
// preference of all ones is derived from the filter's ionosphere record B.
bool getEph(int filterIdx, PosFilterSatMeasEpoch* satBlock, const SatNavStore* satNavData, double time,
            std::uint8_t slot, std::uint16_t iode, std::uint8_t option, std::uint32_t navPreference);
// True when the ephemeris still has to be fetched (slot: the one to fetch
// into, 0xFF when none is free); false when a slot holds the issue of data.
bool findEphSlotForIode(const PosFilterSatMeasEpoch* satBlock, std::uint16_t iode, std::uint8_t useFirstIode,
                        std::uint8_t* slot);
// The signal type is enabled for positioning and healthy (or health is
// ignored).
bool signalEnabledAndHealthy(std::uint8_t ignoreHealth, std::int32_t signalType, std::int32_t health);

// Satellite checks of satUsableTable; each returns the candidate's usable.
std::uint8_t satUsableRoverStandalone(PosFilterConfig* config, const SatNavStore* satNavData,
                                      PosFilterState* state, DiffCorrContext* diffCorr, double time,
                                      CorrSourceRef* corrSources, SatCandidate* candidate,
                                      SatCandidateSet* set, PosFilterSatMeasEpoch* satBlock);
std::uint8_t satUsableRoverSBAS(PosFilterConfig* config, const SatNavStore* satNavData, PosFilterState* state,
                                DiffCorrContext* diffCorr, double time, CorrSourceRef* corrSources,
                                SatCandidate* candidate, SatCandidateSet* set,
                                PosFilterSatMeasEpoch* satBlock);
std::uint8_t satUsableRoverDGPS(PosFilterConfig* config, const SatNavStore* satNavData, PosFilterState* state,
                                DiffCorrContext* diffCorr, double time, CorrSourceRef* corrSources,
                                SatCandidate* candidate, SatCandidateSet* set,
                                PosFilterSatMeasEpoch* satBlock);
std::uint8_t satUsableRoverPPP(PosFilterConfig* config, const SatNavStore* satNavData, PosFilterState* state,
                               DiffCorrContext* diffCorr, double time, CorrSourceRef* corrSources,
                               SatCandidate* candidate, SatCandidateSet* set,
                               PosFilterSatMeasEpoch* satBlock);

// The satellite check of each SOLTYPE: standalone for 0-3 and 7, SBAS 4,
// DGPS 5, PPP 6.
inline constexpr int kSatUsableEntries = 8;
extern const SatUsableFn satUsableTable[kSatUsableEntries];
