// Position-filter start-up: the records the per-epoch filter functions fill
// besides the filter state (one solution record per filter in the output
// area, the zero-difference work matrices, the auxiliary per-receiver
// records, the two RTK filter states with their arena storage), the defaults
// of the filter configuration and the initialisation of all of them.
//
// Only the members the start-up writes or the Parts so far read are laid out;
// the per-epoch filters extend these records.
#pragma once

#include <cstdint>

#include "engine/filters/common/geometry_preproc.h"
#include "engine/filters/common/pos_filter_config.h"
#include "engine/filters/common/pos_filter_state.h"
#include "engine/filters/common/rtk_state.h"
#include "engine/filters/common/sol_type.h"
#include "engine/runtime/kel_matrix.h"
#include "engine/runtime/nav_matrix.h"

struct DiffCorrContext;
struct ExtSensorContext;

inline constexpr std::uint32_t kPosFilterArenaBytes = 1904640;

// The engine's a-priori position record (latitude -2e10 = no position).
struct PosFilterAprioriPos {
    double latitude;   // rad
    double longitude;  // rad
    double height;     // m
    std::uint64_t extra;
};

// State indices of one constellation offset and of one DGPS base clock.
struct PosFilterOffsetIndex {
    std::uint8_t used;    // 0xFF none
    std::uint16_t state;  // 0xFFFF none
};
struct PosFilterBaseClockIndex {
    std::uint8_t used;   // 0xFF none
    std::int32_t state;  // -1 none
};
inline constexpr int kPosFilterOffsetIndices = 7;  // by constellation code
inline constexpr int kPosFilterDgpsBases = 10;

struct PosFilterStateIndexTable {
    PosFilterOffsetIndex offsets[kPosFilterOffsetIndices];
    PosFilterBaseClockIndex baseClocks[kPosFilterDgpsBases];
};

// Clock of one DGPS base in the state vector.
struct PosFilterBaseClock {
    double clock;  // m
    std::int32_t stationId;
};

// Reference block of a solution (copied whole from MAIN ZD when a PPP
// filter starts).
struct PosFilterReference {
    std::int32_t previousSolType;
    std::uint8_t datumApplied;
    double refXyz[3];  // ECEF m
    double refLlh[3];  // rad, rad, m
    std::uint64_t refExtra;
    double clockBias;   // m
    double clockDrift;  // m/s
    double systemTimeOffset[kPosFilterOffsetIndices];
    double positionCov[6];  // from an RTK solution
    double convergenceCode;
    double convergenceDoppler;
    double constClock[kPosFilterOffsetIndices];  // m, for the clock-jump test
    // Last solution that the time update propagates.
    double velocityEnu[3];                         // m/s
    double velocityXyz[3];                         // m/s
    double systemOffset[kPosFilterOffsetIndices];  // m
    PosFilterBaseClock baseClock[kPosFilterDgpsBases];
    double troposphere;         // m
    std::int32_t epochCounter;  // epochs of the last solution's kind
};

// ---- Zero-difference measurement and time update --------------------------
// Covariance output of a zero-difference solution. The unscaled blocks are
// also the stored covariance of the last update that the next time update
// loads. Packed 4 x 4 upper triangles hold 00 01 02 03 11 12 13 22 23 33.
inline constexpr int kZdCovOffsetTerms = 16;  // states 1-8, troposphere, offsets by constellation code
inline constexpr int kZdCovOffsetTropo = 8;
inline constexpr int kZdCovOffsetFirst = 9;
inline constexpr int kZdCovAmbiguities = 26;  // 35 work states less 9
struct ZdCovarianceOutput {
    double posClock[10];   // east, north, up, clock (m^2)
    double velDrift[10];   // east, north, up velocity, drift ((m/s)^2)
    double cross[4][4];    // (east, north, up, clock) x (velocity, drift)
    double posClock2[10];  // second position-clock block, scaled
    double scale;          // product of the scale factors of posClock2
    // Per constellation offset: covariances with states 1-8, the troposphere
    // and the offsets (its own variance at kZdCovOffsetFirst + code).
    double offset[kPosFilterOffsetIndices][kZdCovOffsetTerms];
    std::uint8_t offsetStored[kPosFilterOffsetIndices];  // the offset had a state at the last update
    double tropo[9];  // with east, north, up, clock, itself, velocity east, north, up, drift
    // PPP float ambiguities (state 10 + k for the k-th): covariances with
    // states 1-8, the troposphere, the offsets and the earlier ambiguities.
    std::int32_t nrAmbiguities;
    double ambBasic[kZdCovAmbiguities][8];
    double ambTropo[kZdCovAmbiguities];
    double ambOffset[kZdCovAmbiguities][kPosFilterOffsetIndices];
    double ambAmb[kZdCovAmbiguities][kZdCovAmbiguities];  // [k][l] for l <= k
    float meanAge;  // s, mean age of corrections of the DGPS bases; -2e10 none
    std::int32_t ageCount;
    std::int32_t nrStates;  // state count of the last update
    std::int32_t solType;   // SOLTYPE of the last update
};
// Process-noise terms of the last computation.
struct ZdProcessNoise {
    double posVar[3];  // m^2
    double posVel[3];  // position/velocity cross terms
    double velVar[3];
    double clockVar;
    double clockDrift;
    double driftVar;
    float dt;  // s
};
// ---- end of the zero-difference update records --------------------------------

// Solution and bookkeeping of one filter.
struct PosFilterSolution {
    // Header.
    std::int32_t statusFirst;
    std::int32_t lastStatus;
    std::int32_t status;
    std::int16_t epochCount;
    std::uint8_t boot;
    std::uint8_t kfInit;
    std::uint8_t resetPending;
    std::uint8_t speedLimited;
    std::uint8_t fallbackToSA;
    PosFilterReference reference;
    // Position block.
    double time;          // GPS s
    double receiverTime;  // time - clock bias / c
    float interval;       // s
    std::uint8_t moving;
    std::uint8_t movingCopy;
    std::uint32_t staticEpochs;
    std::int32_t codeRedundancy;
    std::int32_t dopplerRedundancy;
    std::uint8_t lsqRestarts;
    std::int32_t nrStates;
    std::int32_t tropoIndex;
    PosFilterStateIndexTable stateIndex[2];
    double llh[3];
    double xyz[3];
    double velocityEnu[3];
    double velocityXyz[3];
    double clockBias;                              // m
    double clockDrift;                             // m/s
    double systemOffset[kPosFilterOffsetIndices];  // m, by constellation code
    PosFilterBaseClock baseClock[kPosFilterDgpsBases];
    std::int32_t solType;
    std::int16_t baseId;
    std::uint8_t baseChanged;
    std::uint8_t dgpsBaseMode;
    double tidalXyz[3];
    double tidalLlh[3];
    double positionCov[3];  // m^2
    // Integrity block.
    float overallModel;
    float overallThreshold;
    std::uint8_t overallPassed;
    float hpl;  // -2e10 not computed
    float vpl;
    // Update bookkeeping.
    float vertCorrAbs;  // m
    float horCorrSq;    // m^2
    // Base-fix record.
    std::uint8_t baseFixActive;
    std::int32_t baseFixType;  // 16 none, 17 user position, else a SOLTYPE
    double baseFixTime;
    double baseFixXyz[3];
    double baseFixVariance;
    float failValues[2];  // -2e10 after a failed epoch
    std::uint8_t carrierUsable;
    SolutionRtkBlock rtk;  // RTK solution output
    // ---- generic filter helpers ----
    std::int32_t clockIndex;         // receiver clock state: 4; SOLTYPE 5 the first base clock (255 none)
    std::int32_t minSatellites;      // satellites the epoch's state layout needs
    std::uint8_t layoutValid;        // the layout of this epoch is set up
    std::uint8_t layoutShrank;       // it has fewer states than the previous epoch's
    std::int32_t prevNrStates;       // states of the previous epoch's layout
    double layoutTime;               // solution time the layout was last set up for
    std::uint8_t timeRefSwitched;    // a switch of the time reference was made
    std::int32_t timeRefPrevious;    // time reference before it
    double timeRefSwitchTime;        // solution time it was made at
    std::uint8_t timeOffsetFlag[3];  // GPS, Galileo, GLONASS: a broadcast offset is to be used
    DopBlock posDop;                 // squared DOP values; -2e10 not available
    DopBlock velDop;
    std::int32_t dimensionWords[3];                 // position, velocity and a third word (1 no solution)
    std::uint8_t baseChangedCopy;                   // second byte of the base-change flag
    double prevBaseXyz[3];                          // ECEF m of the base at the previous check
    std::int32_t ambCount;                          // PPP: float ambiguities in the state
    std::uint8_t ambSlot[kPosFilterPppSatellites];  // PPP: ambiguity slot by satellite, 255 none
    // ---- end of the generic filter helpers ----
    // Zero-difference measurement and time update.
    double troposphere;                                     // m, zenith troposphere state
    std::uint8_t offsetCorrected[kPosFilterOffsetIndices];  // offset corrected this epoch
    float baseAge[kPosFilterDgpsBases];                     // s, age of corrections of each DGPS base
    std::uint8_t movingCopy2;
    ZdCovarianceOutput cov;
    ZdProcessNoise noise;
    // The filter's 80 x 80 matrix, referred to by both members.
    NavMatrixBlock80x80 matrixBlock;
    NavMatrix matrix;
    NavMatrix matrixCopy;
};

// Record of a flag byte and seven words at the tail of the output area.
struct PosFilterOutputFlagRecord {
    std::uint8_t flag;
    std::int32_t words[7];
};

// The filters' output area.
struct PosFilterOutput {
    std::uint32_t header[2];
    PosFilterSolution solution[kPosFilterFilterCount];
    std::int16_t datumCode;        // 256 none
    std::int16_t mappedDatumCode;  // 256 is mapped to 19
    std::uint32_t errorWord;       // handed to the rover error functions
    std::int32_t statusBySolType[kPosFilterSolTypeCount];
    PosFilterOutputFlagRecord flagRecords[3];
    DiffCorrContext* diffCorr;
    PosFilterState* state;
    ExtSensorContext* corrState;
};

// ---- generic filter helpers ----
// Float ambiguity of one PPP satellite slot (SVID 1 to 68 at SVID - 1).
struct PppAmbiguityRecord {
    std::uint8_t hasValue;
    std::uint8_t restart;  // the ambiguity starts again this epoch
    std::uint8_t isNew;    // the satellite got its slot this epoch
    double value;          // m, float ambiguity
    double startTime;      // GPS s the ambiguity started
    float elevationDeg;
    // 1 + the index of its ambiguity among those of the solution's stored
    // covariance (the slot of the last state update); 0 none.
    std::uint8_t storedSlot;
};
// Carrier tracking of one PPP satellite as the ambiguity restart check saw
// it: lock time and cycle-slip mark of the first and the second tracking
// record (signal of the first and of the second frequency).
struct PppTrackRecord {
    std::int32_t lockMs;    // phase lock time, ms; -1 none
    std::uint8_t slipMark;  // cumulative loss-of-continuity count; 0 none
};
struct PppTrackHistory {
    std::uint8_t valid;  // track holds an epoch
    double time;         // GPS s of track
    PppTrackRecord track[2];
    std::uint8_t prevValid;  // prevTrack holds the epoch before
    double prevTime;
    PppTrackRecord prevTrack[2];
};
struct PppAmbiguitySet {
    std::uint8_t resetFlag;
    double resetTime;  // GPS s of the last reset of all records
    PppAmbiguityRecord rec[kPosFilterPppSatellites];
    std::uint8_t restartInhibit;                       // no ambiguity restarts while set
    PppTrackHistory history[kPosFilterPppSatellites];  // the filters' own tracking history
};
// ---- end of the generic filter helpers ----

// Per-receiver auxiliary records.
struct PosFilterAuxReceiver {
    IonoEstState ionoEst[kPosFilterIonoEstSvids];
    TropoZenithCache tropoZenith;
    PppAmbiguitySet pppAmb;  // generic filter helpers: PPP float ambiguities
};

// ---- DGPS rover ----
// A DGPS station slot, kept between epochs: the station, its zenith
// troposphere and, by satellite block of the rover's epoch, the
// troposphere and ionosphere seen from the station.
struct DgpsStationSlot {
    std::int32_t stationId;
    std::uint8_t inUse;
    TropoZenithCache tropoZenith;
    TropoCorr tropo[kPosFilterEpochSatellites];
    IonoCorr iono[kPosFilterEpochSatellites];
};
// ---- end of the DGPS rover ----

struct PosFilterAux {
    PosFilterAuxReceiver receiver[kPosFilterReceivers];
    AmbiguitySetRecord ambiguitySet[kAmbSetAntennas][kAmbSetSvids];  // RTK ambiguity status
    // ---- PPP rover ----
    // Per PPP satellite number: the ambiguity offset (m) the carrier wraps of
    // the precise clock moved out of the phase residual, and L2C (not L2
    // P(Y)) as the GPS second signal when both enable bytes are set.
    double pppAmbOffset[kPosFilterPppSatellites];
    std::uint8_t pppL2c[kPosFilterPppSatellites];
    std::uint8_t pppL2cEnable[2];
    // ---- end of the PPP rover ----
    DgpsStationSlot dgpsStations[kFilterDgpsSources];  // DGPS rover
};

// Three 3 x 3 matrices kept beside the auxiliary records.
struct PosFilterMatrixTriple {
    NavMatrixBlock3x3 block[3];
    NavMatrix m[3];
};

inline constexpr int kPosFilterWorkStates = 35;
inline constexpr int kPosFilterWorkSmall = 7;

// The work area of the filters: the zero-difference work matrices, the two
// RTK filter states with their covariance descriptors (storage from the
// arena), the auxiliary records, the three-matrix block and the arena buffer.
struct PosFilterWorkArea {
    // Zero-difference work matrices, each reached through its row pointers.
    NavMatrixBlock35x35 normalBlock;
    NavMatrix normal;  // N
    NavMatrixBlock35x35 covarianceBlock;
    NavMatrix covariance;  // P
    NavMatrixBlock35x35 predictedBlock;
    NavMatrix predicted;  // P-
    NavMatrixBlock35x35 transitionBlock;
    NavMatrix transition;  // Phi
    NavMatrixBlock35x35 scratchBlock;
    NavMatrix scratch;
    NavMatrixBlock800x35 designBlock;
    NavMatrix design;  // H
    NavMatrixBlock160x160 largeBlock;
    NavMatrix large;  // set up, never cleared
    NavMatrixBlock3x3 smallBlock[kPosFilterWorkSmall];
    NavMatrix small[kPosFilterWorkSmall];
    NavMatrixBlock35x35 savedBlock;
    NavMatrix saved;
    double rhs[kPosFilterWorkStates + 1];         // b, 1-based
    double correction[kPosFilterWorkStates + 1];  // dx, 1-based
    // RTK filters.
    RtkState rtkMain;  // MAIN DD
    Kel::Nav::KelMatrix covarianceMain;
    Kel::Nav::KelMatrix lightMatrixMain;  // LIGHT mode: nrAmb1SatStates square
    RtkState rtkAux1;                     // AUX1 DD
    Kel::Nav::KelMatrix covarianceAux1;
    PosFilterAux aux;
    PosFilterMatrixTriple matrices;
    PosFilterOutput* output;  // the output area set up with this work area (PPP rover)
    alignas(8) std::uint8_t arenaBuffer[kPosFilterArenaBytes];
};

// A further area the engine context keeps for the filters (not read).
struct PosFilterSpareArea {
    std::uint8_t reserved[64];
};

// Fills the configuration with its start values: zeros, refPosIdx -2, the
// time system from the settings, constellation-offset modes 1.
void PosFilter_initConfig(PosFilterConfig* config);

// Builds the filter state, the outputs and the work area. unusedRecord is
// not read. Null pointers are skipped; the function never asserts.
void PosFilter_init(DiffCorrContext* diffCorr, ExtSensorContext* corrState, PosFilterState* state,
                    PosFilterSpareArea* unusedRecord, PosFilterAprioriPos* aprioriPos,
                    PosFilterWorkArea* work, PosFilterOutput* output);
// The same for records whose memory is all zero (fresh zero pages): they are
// not cleared again, only their start values are written.
void PosFilter_initCleared(DiffCorrContext* diffCorr, ExtSensorContext* corrState, PosFilterState* state,
                           PosFilterSpareArea* unusedRecord, PosFilterAprioriPos* aprioriPos,
                           PosFilterWorkArea* work, PosFilterOutput* output);

// PosFilter_initCleared in two parts, which together write what it writes,
// in either order. The first sets up the work-space arena over the work area
// and takes both RTK filters from it: the process-wide arena 0, RAIM buffer
// and front-end-bias storage then work in this work area. The second writes
// the start values of the filter state, the outputs and the rest of the work
// area, reading nothing but the records' addresses and *aprioriPos.
void PosFilter_initClearedArena(PosFilterWorkArea* work);
void PosFilter_initClearedRecords(DiffCorrContext* diffCorr, ExtSensorContext* corrState,
                                  PosFilterState* state, const PosFilterAprioriPos* aprioriPos,
                                  PosFilterWorkArea* work, PosFilterOutput* output);

// Sets up the zero-difference work matrices over their storage and clears
// them (the 160 x 160 matrix is not cleared), with the two vectors.
void PosFilter_initWorkMatrices(PosFilterWorkArea* work);

// One RTK filter from the arena: its state and block shape, the RAIM
// buffer, the front-end bias storage (filterIdx 3), the covariance (n x n,
// upper triangular, transposed, with the state's skipAll) and in LIGHT mode
// lightMatrix (general, nrAmb1SatStates square; null leaves it out).
void PosFilter_initRTK2Filter(std::int32_t mode, RtkState* rtkState, int filterIdx,
                              Kel::Nav::KelMatrix* covariance, Kel::Nav::KelMatrix* lightMatrix);

// Clears the started flag of every PPP satellite entry and sets the
// trailer's reset-done byte.
void PosFilter_clearPPPSatFlags(PosFilterPppSat* pppSat, PosFilterPppTrailer* trailer);
