// Zero-difference data selection: each epoch every zero-difference filter
// (BASE ZD, MAIN SA, MAIN ZD, MAIN PPP, AUX1 ZD) rebuilds its measurement
// set (one measurement per satellite: the first usable signal), asks the
// satellite checks of its SOLTYPE range which satellites each SOLTYPE could
// use, and picks its SOLTYPE with fixed preferences and thresholds. MAIN ZD
// also chooses the SBAS provider and the DGPS bases of the epoch.
#pragma once

#include <cstdint>

#include "engine/filters/common/filter_seams.h"

struct SatNavStore;
struct DiffCorrContext;

inline constexpr int kCandidateSets = kPosFilterSolTypeCount;  // one per SOLTYPE 0..14

// Slots 4, 5, 6, 8 and 9 of the data selection.
bool selectFilterDataBaseZD(PosFilterConfig* config, DataSelectContext* context,
                            const SatNavStore* satNavData, DiffCorrContext* diffCorr, PosFilterState* state,
                            void* spare, SignalPresence* presence, FilterData* filterData);
bool selectFilterDataMainSA(PosFilterConfig* config, DataSelectContext* context,
                            const SatNavStore* satNavData, DiffCorrContext* diffCorr, PosFilterState* state,
                            void* spare, SignalPresence* presence, FilterData* filterData);
bool selectFilterDataMainZD(PosFilterConfig* config, DataSelectContext* context,
                            const SatNavStore* satNavData, DiffCorrContext* diffCorr, PosFilterState* state,
                            void* spare, SignalPresence* presence, FilterData* filterData);
bool selectFilterDataMainPPP(PosFilterConfig* config, DataSelectContext* context,
                             const SatNavStore* satNavData, DiffCorrContext* diffCorr, PosFilterState* state,
                             void* spare, SignalPresence* presence, FilterData* filterData);
bool selectFilterDataAux1ZD(PosFilterConfig* config, DataSelectContext* context,
                            const SatNavStore* satNavData, DiffCorrContext* diffCorr, PosFilterState* state,
                            void* spare, SignalPresence* presence, FilterData* filterData);

// The selection of one zero-difference filter; true when its code
// measurements pass the gate.
bool checkZDFilterUsage(PosFilterConfig* config, DataSelectContext* context, const SatNavStore* satNavData,
                        DiffCorrContext* diffCorr, PosFilterState* state, SignalPresence* presence, int rxIdx,
                        int antenna, int filterIdx, FilterData* filterData);

// MAIN ZD's SBAS provider of the epoch into state->sbasProvider().
void determineProviderSBASCorr(PosFilterConfig* config, DataSelectContext* context,
                               const SatNavStore* satNavData, PosFilterState* state);

// Empty set and cleared code, carrier and Doppler counters; *current the
// first pool node.
void startMeasurementSet(FilterData* filterData, int rxIdx, int rxIdx2, FilterMeas** current);

// The code gate: the code count of GPS, Galileo, GLONASS and BeiDou above
// mode + (constellations - 1).
bool hasEnoughCodeMeasurements(const std::uint16_t* codePerSlot, int mode);

// Keeps at most maxBases DGPS sources with enough satellites (at least the
// one with most), removing the others' pairs from the candidates.
void pruneDgpsBases(SatCandidateSet* set, CorrSourceRef* corrSources, std::int32_t maxBases);

// The DGPS set: unusable satellites removed, one node per further base of a
// satellite added.
void prepareMeasurementsForDGPS(int filterIdx, SatCandidateSet* set, FilterData* filterData,
                                PosFilterMeasEpoch* measEpoch);

// Satellites not usable for the chosen SOLTYPE removed; sources of SBAS and
// PPP set.
void removeUnusableSatellites(int filterIdx, SatCandidateSet* set, FilterData* filterData,
                              PosFilterMeasEpoch* measEpoch);

// SBAS with sbasFlags bit 1: uncorrected satellites join the SBAS set.
void addUnCorrectedSatellites(SatCandidateSet* set, FilterData* filterData, PosFilterMeasEpoch* measEpoch);

// The ionosphere model of a filter for its SOLTYPE and the setting (-2 auto,
// -1 off, 1 Klobuchar, 2 NeQuick, 3 SBAS, 4 MultiFreq, 5 KlobucharBeiDou).
void selectIonosphereModel(int filterIdx, std::int32_t solType, std::int32_t ionoSetting,
                           std::uint8_t sbasFlags, std::uint8_t refSysSecondCode, IonoSelection* out);

// phaseUsed = 0 in every node of the set.
void clearPhaseUsage(FilterData* filterData);
