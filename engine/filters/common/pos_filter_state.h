// Working state of the position filters: the measurement epochs of the rover
// and the base, the per-satellite-antenna filter data, one record per filter
// with its measurement set (a doubly linked list over a pool of 800 nodes),
// the correction sources of the epoch, the PPP ambiguity supervision and the
// QA filter; and the per-epoch records a host hands to the data selection.
//
// Measurement counts and indices are 16-bit: a network DGPS set can hold
// more than 255 of the 800 nodes.
#pragma once

#include <cstdint>
#include <limits>
#include <type_traits>

#include "engine/filters/common/pos_filter_tables.h"
#include "engine/filters/common/qa_filter_state.h"
#include "engine/navdecode/do229_query.h"
#include "engine/runtime/geometry.h"
#include "engine/runtime/signals.h"

struct BaseStation;
struct FkpCorrection;
struct RTCMVEntry;
struct Rtcm2CodeCorrection;
struct Rtcm2IonoCorrection;

inline constexpr int kPosFilterReceivers = 2;  // 0 rover, 1 base
inline constexpr int kPosFilterEpochSatellites = 80;
inline constexpr int kPosFilterSatFilterSlots = 240;  // 0-159 rover, 160-239 base
inline constexpr int kPosFilterCorrSources = 14;
inline constexpr int kPosFilterEphSlots = 3;
inline constexpr int kPosFilterChannels = 80;
inline constexpr int kPosFilterSvids = kSvidNavic.last + 1;
inline constexpr int kPosFilterUsageMeasIdx = 12;
inline constexpr int kPosFilterPppSatellites = kSvidGlonass.last;
inline constexpr int kPosFilterIonoEstSvids = kSvidBeiDou.last + 1;
static_assert(kPosFilterSvids == 225 && kPosFilterPppSatellites == 68 && kPosFilterIonoEstSvids == 198);
inline constexpr int kFilterMeasNodes = 800;
inline constexpr int kFilterConstellations = 7;
inline constexpr int kFilterDgpsSources = 10;
inline constexpr std::uint8_t kFilterMeasNone = 0xFF;
inline constexpr std::int32_t kIonoCorrNoSignal = 0xFF;

// ---- RTK solution output and residual tests -------------------------------
// Records the RTK2 solution output writes: the residual-test outcome of a
// measurement node, the per-satellite ambiguity status of an antenna and the
// RTK members of a filter solution.

// Outcome of the RTK residual test of one measurement (code or carrier).
struct FilterMeasRtkTest {
    float wValue;           // |v| / sigma
    float wLimit;           // limit applied
    std::uint8_t usable;    // 0: rejected
    std::uint8_t excluded;  // the satellite is the one excluded for this kind
};
inline constexpr int kFilterMeasRtkTestKinds = 2;  // 0 code, 1 carrier

// Ambiguity status of one satellite at one antenna, per signal slot.
inline constexpr std::int32_t kAmbStatusFloat = 1;
inline constexpr std::int32_t kAmbStatusFixed = 4;
struct AmbiguityStatusEntry {
    std::int32_t status;  // 0 none, 1 float, 4 fixed
};
inline constexpr int kAmbSetSignalSlots = 2;
struct AmbiguitySetRecord {
    AmbiguityStatusEntry entry[kAmbSetSignalSlots];
};
// Antennas of the ambiguity sets; ANT_AUX2 has none.
inline constexpr int kAmbSetAntMain = 0;
inline constexpr int kAmbSetAntAux1 = 1;
inline constexpr int kAmbSetAntAux2 = 2;
inline constexpr int kAmbSetAntennas = 2;
inline constexpr int kAmbSetSvids = kSvidBeiDou.last + 1;  // record SVID - 1
static_assert(kAmbSetSvids == 198);

// A per-constellation reference entry of a solution: 0xFF 0xFF when unset.
struct SolutionRefEntry {
    std::uint8_t flag;    // 0 set
    std::uint8_t satIdx;  // block of the reference satellite in the rover's measurement epoch
};

// Position covariance output (east/north/up, m^2; -2e10 not available) and
// the velocity block that follows it ((m/s)^2).
struct SolutionPosCovBlock {
    float enu[6];  // EE, EN, EU, NN, NU, UU
    float clock;
    float enuClock[3];
};
struct SolutionVelCovBlock {
    float enu[6];
    float drift;
    float enuDrift[3];
};

// RTK members of a filter solution.
struct SolutionRtkBlock {
    std::uint8_t testEnable;      // residual tests on for the epoch
    std::uint16_t integrityWord;  // 0xFFFF at the start of an epoch
    std::uint8_t integrityByte;   // 0xFF at the start of an epoch
    std::uint8_t solutionMode;    // 1 fixed, 2 float, 3 float with enough fixed satellites
    std::uint8_t solutionModeSpare;
    std::uint8_t movingBase;
    SolutionRefEntry refEntry[7];  // by constellation code
    std::uint8_t baselineValid;
    double baselineXyz[3];  // rover - base, ECEF m
    double baselineEnu[3];  // at the rover
    double baselineLength;  // m
    double relVelXyz[3];    // rover - base, m/s; -2e10 unknown
    double relVelEnu[3];
    SolutionPosCovBlock posCov;
    SolutionVelCovBlock velCov;
    SolutionPosCovBlock posCov2;
    SolutionVelCovBlock velCov2;
    float scaleFactor;  // covariance scale applied
    std::int32_t velDimension;
};
// ---- end of the RTK solution output records --------------------------------

// Correction sources of a satellite (the FilterMeas source index).
inline constexpr int kCorrSourceOwn = 0;
inline constexpr int kCorrSourceBase = 1;
inline constexpr int kCorrSourceSbas = 2;
inline constexpr int kCorrSourceFirstDgps = 3;  // 3..12: dgpsBases 0..9
inline constexpr int kCorrSourcePpp = 13;

// One measurement value; -2e10 = not available.
struct MeasValue {
    double value;           // code m, carrier cycles, Doppler Hz
    std::int32_t lockTime;  // ms; -1 none
    std::uint8_t aux;       // from the measurement record; 0xFF for Doppler
    float var;              // m^2 (Doppler (m/s)^2)
};

struct SignalData {
    std::uint8_t present;
    std::uint8_t phaseUnknown;  // the carrier phase was -2e10
    std::uint8_t usable;        // 0: flag 0x20 with lock time <= 10 s
    std::int32_t corrKind;      // 0 rover data; base: correction kind 0-3
    std::int32_t sigType;
    double wavelength;   // m
    double wavelength2;  // m^2
    MeasValue code;
    MeasValue phase;
    MeasValue doppler;
    float cn0;  // dB-Hz
    double phaseCopy;
    std::uint16_t measWord;  // copied from the measurement record
    double ambiguityTerm;    // m, subtracted from the ionosphere-free carrier residual; 0 from start-up
};

// Geometry of a satellite seen from the receiver.
struct PreProcGeometry {
    double sinElevation;
    double elevation;     // rad
    double azimuth;       // rad, 0..2 pi
    double satPos[3];     // m, ECEF
    double row[5];        // [0] = 0; east/range, north/range, up/range, -1.0 (1-based)
    double range;         // m
    double orbitCorr[3];  // m, orbit-correction vector (ECEF)
};

// Satellite state: position, velocity and acceleration (ECEF), the up
// component of the velocity over the range (1/s) and the range rate (m/s).
struct PreProcSatState {
    double pos[3];
    double vel[3];
    double acc[3];
    double upVelOverRange;
    double rangeRate;
};

// Geometry of a satellite for one ephemeris slot.
struct SatGeometry {
    double elevation;  // rad
    double azimuth;    // rad
    // Per filterIdx: the geometry was computed this epoch (cleared when
    // storage fills the slot).
    std::uint8_t computed[kPosFilterFilterCount];
    // ---- per-filter geometry of the RTK filters -----------------------------
    // Per filterIdx the issue of data of the ephemeris the orbit came from
    // and the geometry record; the satellite's motion at transmission.
    std::uint16_t ephIssue[kPosFilterFilterCount];
    PreProcGeometry record[kPosFilterFilterCount];
    PreProcSatState motion;
    // ---- end of the per-filter geometry -------------------------------------
};

// ---- generic filter helpers ----
// Geometry of a satellite antenna for one filter in the epoch.
struct SatFilterGeometry {
    std::uint8_t orbitValid;  // position and clock at transmission computed for this filter
    std::uint8_t losValid;    // line of sight computed
    std::uint8_t done;        // geometry row added to the filter's geometry matrix
    double epochTime;         // GPS s of the epoch the position and line of sight are for
    double txTime;            // s, transmission time
    double satPos[3];         // m, ECEF at transmission
    double satVel[3];         // m/s
    double satAcc[3];         // m/s^2
    double clockTerm;         // m, relativistic clock term of the orbit
    double clockRate;         // m/s
    double sinElevation;
    double elevation;     // rad
    double azimuth;       // rad
    double row[5];        // [0] = 0; east/range, north/range, up/range, -1 (1-based)
    double range;         // m
    double rangeRate;     // m/s
    double rangeCorr;     // m, of the orbit correction
    double orbitCorr[3];  // m, ECEF orbit correction applied
    double tropoMapping;  // PPP: mapping of the zenith troposphere state at this elevation
};

// One signal of a base's network pair interpolated linearly in time to the
// base epoch between the pair's two stations; -2e10 not available.
struct NetworkSignalCorr {
    double code;   // m
    double phase;  // cycles
};
// ---- end of the generic filter helpers ----

// One satellite antenna of a receiver.
struct SatFilterData {
    std::int32_t antIdx;  // 0 main, 1 auxiliary
    std::int32_t svid;
    std::uint8_t nrSignals;
    SignalData sig[kPosFilterSignalIndices];
    SatGeometry geometry[kPosFilterEphSlots];
    SignalData networkSig[2][kPosFilterSignalIndices];  // base slots: the two network stations
    // ---- generic filter helpers ----
    SatFilterGeometry filterGeometry[kPosFilterFilterCount];  // by filterIdx
    SatFilterGeometry networkGeometry[2];                     // base slots: the two network stations
    NetworkSignalCorr networkCorr[kPosFilterSignalIndices];   // base slots: the pair at the base epoch
    // ---- end of the generic filter helpers ----
};

// One ephemeris slot of a satellite.
struct EphSet {
    std::uint16_t iode;
    std::uint16_t iode2;
    std::int32_t health[kPosFilterSignalIndices];  // 0 unhealthy, 1 healthy, 3 unknown
    const void* eph;                               // record in the navigation store; null none
};

// Ionospheric delay of a satellite for one filter: A from the models, B the
// dual-frequency estimate.
struct IonoCorr {
    std::uint8_t valid;
    std::uint8_t selected;
    float aux;              // the SBAS model's value
    std::uint8_t model;     // 0 Klobuchar GPS, 1 BeiDou, 2 SBAS grid, 3 NeQuick-G, 5/6 measured, 7 none
    std::int32_t sigType1;  // 0xFF none
    std::int32_t sigType2;
    float delay;     // m on GPS L1
    float variance;  // m^2
    double time;
    float pierce[2];  // SBAS grid pierce point; -2e10 otherwise
    // ---- DGPS rover ----
    std::uint8_t varianceScaled;  // the model variance was scaled for the DGPS differences
    // ---- end of the DGPS rover ----
};

// Range correction of one correction source.
struct RangeCorr {
    std::uint8_t valid;
    std::uint8_t applied;
    float correction;  // m
    float variance;    // m^2
    float age;         // s; -2e10 none
    // DGPS sources: the station's code correction entry and its ionospheric
    // correction entry with its age (null none).
    const Rtcm2CodeCorrection* dgpsEntry;
    const Rtcm2IonoCorrection* ionoEntry;
    float ionoAge;  // s
};

struct SatFilterUsageSignal {
    std::int32_t state;  // 0 not used, 1 no ephemeris, 2 used
    std::int32_t count;
    std::uint16_t measIdx[kPosFilterUsageMeasIdx];
};

// Use of one satellite by one filter.
struct SatFilterUsage {
    std::int32_t state;  // 0 not used, 1 no usable ephemeris, 2 used
    SatFilterUsageSignal sig[kPosFilterSignalIndices];
    IonoCorr ionoA;
    IonoCorr ionoB;
};

// Satellite clock of one ephemeris slot, computed by the first filter that
// needs it in an epoch.
struct SatClockCorr {
    std::uint8_t valid;
    std::int32_t sigType;  // signal type it was computed for
    double txTime;         // s, transmission time
    double bias;           // m
    double drift;          // m/s
    double groupDelay;     // m
    double orbitClock;     // m, clock term of the orbit evaluation
    double orbitClockRate;
    // SBAS long-term clock correction.
    std::uint8_t longTermValid;
    float longTermClock;      // m
    float longTermClockRate;  // m/s
    float longTermThird;
    // PPP precise clock.
    std::uint8_t preciseValid;
    float preciseClock;  // m
};

// Slant troposphere of a satellite.
struct TropoCorr {
    std::uint8_t valid;
    float delay;     // m
    float variance;  // m^2
    double time;     // s
    float rate;      // m/s
    float rateVariance;
    double rateTime;  // s
};

// SBAS long-term orbit correction of one ephemeris slot.
struct SbasLongTermCorr {
    std::uint8_t evaluated;
    double position[3];  // m, ECEF
    double velocity[3];  // m/s
    float age;           // s of the long-term correction; -2e10 none
};

// SBAS entries of one correction source: references into the SBAS store
// (null none) and the state of the fast correction.
struct SbasSourceCorr {
    DO229FastCorrSlot* fastEntry;
    DO229SatRecord* longTermEntry;
    std::uint8_t fastEvaluated;
    float rangeRateCorr;  // m/s
};

// SBAS evaluation record of a satellite: the DO-229 queries' record and the
// error budget the filters add.
struct SbasEvalRecord {
    DO229SatCorrection corr;
    float multipathVar;  // m^2
    double sigma2Flt;    // m^2
    std::uint8_t dUdreRequested;
};

// Network ionosphere correction of a satellite at the rover (RTK filters).
struct SatNetworkCorr {
    std::uint8_t valid;
    std::uint8_t applied;
    float value;  // m
};

// One satellite of a measurement epoch.
struct PosFilterSatMeasEpoch {
    std::uint8_t nrAnt;
    std::uint8_t satFilterSlot[2];  // 0xFF none
    SatFilterUsage usage[kPosFilterFilterCount];
    std::uint8_t svid;
    std::uint8_t gloFreqCode;  // GLONASS frequency number + 8
    std::uint8_t constellation;
    std::uint8_t hasRangeDelta;
    std::int32_t nrEph;
    EphSet ephSet[kPosFilterEphSlots];
    // Model records, valid until storage fills the block again.
    SatClockCorr clockCorr[kPosFilterEphSlots];
    TropoCorr tropoCorr;
    SbasEvalRecord sbasEval;
    SbasLongTermCorr sbasLongTerm[kPosFilterEphSlots];
    SbasSourceCorr sbasSource[kPosFilterCorrSources];
    double sbasRangeTerm;               // m, SBAS-corrected range term for the ionosphere use
    double sbasRangeTime;               // s
    const FkpCorrection* baseEphCheck;  // base per-satellite record; null none
    RangeCorr rangeCorr[kPosFilterCorrSources];
    // PPP correction of the satellite: the correction entry (null none) and
    // its age (s).
    const RTCMVEntry* pppCorr;
    float pppCorrAge;
    // ---- network correction of the RTK filters ------------------------------
    SatNetworkCorr networkCorr;
    // ---- end of the network correction --------------------------------------
};

// Time block of a measurement epoch.
struct EpochTimeBlock {
    double time;  // GPS s
    std::uint32_t clockJumps;
    std::uint8_t hdrByte;
    std::uint32_t timeStatus;  // 1 TOW known, 2 TOW and week known
    float extrapSpan;          // s
    float sampleInterval;      // s
};

// One measurement epoch of one receiver.
struct PosFilterMeasEpoch {
    std::uint8_t nrSats;
    std::int32_t stationId;
    std::uint8_t valid;
    std::uint8_t satIdxByChannel[kPosFilterChannels];  // 0xFF none
    std::uint8_t satIdxBySvid[kPosFilterSvids];        // 0xFF none
    PosFilterSatMeasEpoch sat[kPosFilterEpochSatellites];
    EpochTimeBlock timing;
    std::uint8_t commonFlag;
    std::uint8_t baseExtraFlag;
    EpochTimeBlock netTiming[2];
    std::uint8_t netValid;
    // ---- clock-jump mark ----------------------------------------------------
    std::uint8_t clockJumpFlag;  // the receiver clock jumped this epoch
    // ---- end of the clock-jump mark -----------------------------------------
};

// A-priori residual of one measurement kind; valid is the node's used flag.
struct MeasResidual {
    std::uint8_t valid;
    double residual;
};

// ---- generic filter helpers ----
// Marks a filter leaves on one of its measurements; a filter that takes its
// measurements over from this one drops those marked weak.
struct FilterMeasScreen {
    std::uint8_t flagged;     // rejected by this filter
    std::uint8_t secondKind;  // marked with a small value of the second kind
    float value;
    float checks[2];  // the two values the PPP filter bounds at 100
};
// ---- end of the generic filter helpers ----

// ---- A-posteriori statistics of the zero-difference measurement update ----
// One measurement kind of a node (code, carrier, Doppler).
struct MeasPostStats {
    float var;        // a-priori variance sigma^2 (m^2, Doppler (m/s)^2)
    double residual;  // a-posteriori residual (m, m/s)
    float postVar;    // a-posteriori variance; -2e10 not computed
    float w;          // w statistic
    std::uint8_t rejected;
    float mdb;  // minimal detectable bias (m, m/s)
};
// ---- end of the a-posteriori statistics ---------------------------------------

// One measurement: its first end (the receiver whose measurement it is) and,
// for the DD filters, its second end.
struct FilterMeas {
    std::uint8_t rxIdx;
    std::uint8_t satFilterSlot;
    std::uint8_t satBlock;  // block in the receiver's measurement epoch
    std::uint8_t sigIdx;    // signal index within the constellation
    std::uint8_t srcIdx;    // correction record used
    std::uint8_t ephSlot;
    std::uint8_t codeUsed;
    std::uint8_t phaseUsed;
    std::uint8_t dopplerUsed;
    std::uint8_t rxIdx2;  // second end; 0xFF when none
    std::uint8_t satBlock2;
    std::uint8_t sigIdx2;
    std::uint8_t satFilterSlot2;
    std::uint8_t ephSlot2;
    std::uint8_t srcIdx2;
    std::uint8_t sbasCorrected;
    std::uint8_t svid;
    std::uint8_t gloFreqCode;  // GLONASS frequency number + 8
    std::uint8_t constellation;
    std::int32_t sigType;
    std::uint16_t measIdx;    // the filter's nrMeas when the node was filled
    MeasResidual codeRes;     // m
    MeasResidual phaseRes;    // m
    MeasResidual dopplerRes;  // m/s
    FilterMeas* next;
    FilterMeas* prev;
    FilterMeasRtkTest rtkTest[kFilterMeasRtkTestKinds];  // RTK residual tests: code, carrier
    // ---- generic filter helpers ----
    FilterMeasScreen screen;  // read when another filter's set is pruned by this one
    // ---- end of the generic filter helpers ----
    // Zero-difference measurement update.
    MeasPostStats codePost;
    MeasPostStats phasePost;
    MeasPostStats dopplerPost;
    // ---- zero-difference driver ----
    std::uint8_t processed;     // the rover computed its residuals this epoch
    std::int32_t row;           // row in the normal equations (from 1); 0 none
    std::uint8_t clockColumn;   // state of its constellation offset; 255 none
    std::uint8_t secondColumn;  // a second state; 255 none
    std::uint8_t removed[3];    // code, carrier, Doppler taken out as an outlier
    // ---- end of the zero-difference driver ----
};

struct FilterUsageCounters {
    std::uint16_t satLimit;  // 0 and 80 keep every satellite
    std::uint16_t nrSats;
    std::uint16_t satsPerConst[kFilterConstellations];
    std::uint16_t codeSatsPerConst[kFilterConstellations];
    std::uint16_t perSource[kFilterDgpsSources];  // source index s = 3..12 at s - 3
    std::uint16_t nrBases;
    std::uint16_t nrCode;
    std::uint16_t nrPhase;
    std::uint16_t nrDoppler;
    std::uint16_t spare;
    std::uint16_t codePerSlot[kPosFilterSignalSlots];
    std::uint16_t phasePerSlot[kPosFilterSignalSlots];
    std::uint16_t dopplerPerSlot[kPosFilterSignalSlots];
    std::uint16_t measPerSlot[kPosFilterSignalSlots];
};

struct FilterData {
    std::int32_t solType;     // 16 when the filter does not run
    std::int32_t altSolType;  // lowest enabled SOLTYPE of the range, 16 none
    std::int32_t rxIdx;
    std::int32_t rxIdx2;  // 3 none
    // ---- SBAS rover ----
    std::uint8_t sbasIonoUsed[2];  // measurements of the SBAS rover with a valid ionosphere record
    // ---- end of the SBAS rover ----
    std::uint8_t basePosFromStation;
    FilterMeas* measHead;  // null when empty
    std::uint16_t nrMeas;
    std::uint16_t nrMeasSaved;
    FilterMeas meas[kFilterMeasNodes];
    FilterUsageCounters usage;
    // ---- zero-difference driver ----
    std::uint8_t sbasIonoCount;  // SBAS grid ionosphere results of the epoch
    double residualSums[4];      // code, carrier, Doppler sums of squares; total over the variances
    // ---- end of the zero-difference driver ----
};

static_assert(std::numeric_limits<decltype(FilterData::nrMeas)>::max() >= kFilterMeasNodes);
static_assert(std::numeric_limits<decltype(FilterMeas::measIdx)>::max() >= kFilterMeasNodes);
static_assert(
    std::numeric_limits<std::remove_all_extents_t<decltype(SatFilterUsageSignal::measIdx)>>::max() >=
    kFilterMeasNodes);
static_assert(std::numeric_limits<decltype(FilterUsageCounters::nrCode)>::max() >= kFilterMeasNodes);

// A correction source of the epoch: its station record and id.
struct CorrSourceRef {
    BaseStation* station;
    std::int32_t id;  // -1 none
};

// Ambiguity supervision of one PPP satellite.
struct PosFilterPppSat {
    double firstTime;
    double lastTime;
    float value;  // -2e10 unset
    std::int32_t sampleCount;
    float startValue;
    float startVariance;
    double holdTime;
    std::int16_t started;
    std::uint8_t revise;
    std::int32_t supervision;  // 1 free, 3 held, 4 held and to be checked
    std::int32_t counters[2];
    float heldInteger;  // -2e10 none
    std::uint8_t mode;
};

struct PosFilterPppTrailer {
    double eventTime;
    double previousEventTime;
    double holdTime;
    float savedTropoVariance;
    float savedTropoDiagonal;
    std::uint8_t tropoSaved;
    std::uint8_t restorePending;
    std::int32_t nrHeld;
    std::int32_t supervisionMode;
    std::uint8_t hold;
    std::uint8_t event;
    std::uint8_t baseFixMode;
    std::uint8_t resetDone;
};

// ---- PPP code-bias statistics (zero-difference measurement update) ----------
// Running sum and count of the a-posteriori code residuals of one PPP
// satellite, and the mean stored once enough samples are in: the code-bias
// table of the PPP rover (bias, sample count, time).
struct PosFilterCodeBias {
    float sum;  // m
    std::int32_t count;
    float bias;                // m, stored mean
    std::int32_t sampleCount;  // count of the stored mean (best count)
    double time;               // s of the stored mean
    std::uint8_t enable;
};
// ---- end of the PPP code-bias statistics --------------------------------------

// ---- PPP rover ---------------------------------------------------------------
// Broadcast-IODE continuity of one PPP satellite in broadcast-PPP mode: the
// clock and orbit jumps of the IODE changes seen so far.
struct PppIodeContinuity {
    double lastTime;  // s; 0 never
    std::uint16_t lastIode;
    double clockBias;  // m, broadcast clock at lastTime
    float clockJump;   // m, accumulated
    double orbitJump;  // m, accumulated, on the line of sight
};
// ---- end of the PPP rover ----------------------------------------------------

struct PosFilterState {
    PosFilterMeasEpoch measEpoch[kPosFilterReceivers];
    SatFilterData satFilterData[kPosFilterSatFilterSlots];
    FilterData filterData[kPosFilterFilterCount];
    // The correction sources of the epoch by source index: 1 the active
    // base, 2 the SBAS provider (id: GEO PRN), 3-12 the DGPS bases nearest
    // first; 0 unused.
    CorrSourceRef corrSource[kCorrSourceFirstDgps + kFilterDgpsSources];
    BaseStation* baseTable;  // the ten network records of the correction context
    PosFilterPppSat pppSat[kPosFilterPppSatellites];
    PosFilterPppTrailer pppTrailer;
    // ---- generic filter helpers ----
    std::int32_t pppFloatAmbiguities;  // measurements whose float ambiguity has a stored covariance
    // ---- end of the generic filter helpers ----
    QAFilterState qaFilter;
    PosFilterCodeBias codeBias[kPosFilterPppSatellites];  // by PPP satellite number; zero-difference update
    PppIodeContinuity pppIode[kPosFilterPppSatellites];   // PPP rover, by PPP satellite number

    BaseStation*& activeBase() { return corrSource[kCorrSourceBase].station; }
    std::int32_t& activeBaseId() { return corrSource[kCorrSourceBase].id; }
    std::int32_t& sbasProvider() { return corrSource[kCorrSourceSbas].id; }
    CorrSourceRef* dgpsBases() { return &corrSource[kCorrSourceFirstDgps]; }
};

// Zenith troposphere of one receiver, remade when it moves or the day changes.
struct TropoZenithCache {
    std::uint8_t valid;
    double latitude;   // rad
    double longitude;  // rad
    double height;     // m
    float dayOfYear;
    float hydrostatic;          // m
    float hydrostaticVariance;  // m^2
    float wet;                  // m
    float wetVariance;          // m^2
    float hydrostaticFactor;    // m/hPa
};

// Ionosphere estimate of one SVID at one receiver (carrier-smoothed code
// difference).
struct IonoEstState {
    std::int32_t count;
    std::int32_t sigType1;  // 34 at start, 0xFF none
    std::int32_t sigType2;
    std::int32_t prevType1;
    std::int32_t prevType2;
    double lambda1Sq;
    double prevGf;    // m
    double lastTime;  // s; 0 never
    double k1;
    double k1Sq;
    double smoothed;  // m, P1 - P2
    double var;       // m^2
};

// What the host hands to the data selection each epoch.
struct DataSelectContext {
    double time;  // GPS s
    Xyz aprioriPos;
    std::uint8_t avail[kPosFilterReceivers][2];  // by receiver and antenna
    std::int32_t status[kPosFilterSolTypeCount];
};

// Signals seen this epoch.
struct SignalPresence {
    std::uint8_t l2cSeen[33];
    std::uint8_t l2pSeen[33];
    std::uint8_t l2cAnt[2];
    std::uint8_t prn25Disabled;
    std::uint8_t mixedL2;
    std::uint8_t mixedL2New;
    std::uint32_t galMask[2];
    std::uint32_t galMaskBase;
    std::uint8_t e5Flags[3];
    std::uint32_t bdsMask[2];
    std::uint32_t bdsMaskBase;
};
