// Satellite geometry and double differences of the RTK filters (MAIN DD,
// filterIdx 3, and AUX1 DD, filterIdx 6): the geometry of every measurement
// at the rover (first end) and the base (second end), the double-difference
// observations (observed minus computed, m) in the ambiguity-vector layout
// of the RTK state, and their design matrix.
//
// A row of the ambiguity vector is the code row (rtkStateGetAmbVecIndex1) or
// the phase row (rtkStateGetAmbVecIndex2) of a state key {constellation,
// SVID, signal type}; index -1 skips the access. The band of a measurement is
// kSigToBandTable of its signal type; its reference is refSat of the band.
// Computations run in double; y and H are stored in float.
#pragma once

#include <cstdint>

#include "engine/filters/common/pos_filter_config.h"
#include "engine/filters/common/pos_filter_init.h"
#include "engine/filters/common/pos_filter_state.h"
#include "engine/filters/common/rtk_state.h"
#include "engine/runtime/geometry.h"
#include "engine/runtime/kel_matrix.h"

// The double-difference observations of an epoch: y (m) and mark (1 for a
// row that holds a double difference, +infinity for every other row), both
// of nrAmbStates entries.
struct Rtk2MeasRecord {
    Kel::Nav::KelVector y;
    Kel::Nav::KelVector mark;
};

// Receive time, clock bias (m) and inter-system offsets (m; -2e10 unknown)
// of one end, as computeMeasurementVector takes them.
struct Rtk2EndClock {
    double receiveTime;  // s
    double clockBias;    // m
    double offsetGlo;
    double offsetBds;
    double offsetGal;
};

// Geometry of both ends of every measurement of the filter; a measurement
// whose geometry fails at either end leaves the set with its usage counters
// (the set is recounted). Receive times are the solutions' times less their
// clock biases over c.
void computeFilterGeometry(PosFilterState& pfs, const PosFilterOutput& output, int filterIdx,
                           std::uint8_t refTimeConstellation, RtkState& state);

// Geometry of one end of one measurement for filterIdx: reused when already
// computed this epoch, copied from srcFilterIdx when mayCopy allows it (the
// range and range rate then recomputed for this receiver), else computed
// from the orbit with the light-time correction. offsets (m, by
// constellation code) shift the transmit reference time of the other
// constellations than refTimeConstellation. False when the end has no
// geometry.
bool computeSatelliteReceiverGeometry(PosFilterState& pfs, int filterIdx, int srcFilterIdx,
                                      std::uint8_t rxIdx, std::uint8_t satFilterSlot, std::uint8_t satBlock,
                                      std::uint8_t ephSlot, bool mayCopy, const Xyz& position,
                                      const double velocity[3], std::uint8_t refTimeConstellation,
                                      double receiveTime, const GT_LocalFrame& frame,
                                      const double offsets[kFilterConstellations]);

// Computed range (m) of one end of a measurement: troposphere (filterIdx 3
// only) plus range less satellite clock and orbit clock term; folded to the
// end's code for correction kinds 1 and 2, the troposphere alone for kind 3.
double computeModelRange(PosFilterState& pfs, int filterIdx, std::uint8_t rxIdx, std::uint8_t satBlock,
                         std::uint8_t sigIdx, std::uint8_t ephSlot, std::uint8_t satFilterSlot, bool reuse,
                         const PosFilterConfig& tropoConfig, const TropoZenithCache& zenith, const Llh& llh,
                         double receiveTime, double foldOffset);

// Single differences (base minus rover, observed minus computed, m) of every
// code and phase row of the filter's measurements into values (nrAmbStates).
// baseFlag: the base's zenith cache may be remade when clear; roverReuse: the
// rover's cached troposphere may be reused.
void getMeasuredRange(PosFilterState& pfs, PosFilterAux& aux, const PosFilterConfig& tropoConfig,
                      int filterIdx, bool baseFlag, bool roverReuse, const Llh& roverLlh, double roverTime,
                      double baseTime, RtkState& state, double* values);

// The filter's measurement of a signal at a receiver: null (with an
// assertion) for a signal type without an index or a signal the filter does
// not use.
FilterMeas* getSatelliteMeas(PosFilterState& pfs, int filterIdx, std::uint8_t rxIdx, std::uint8_t svid,
                             std::int32_t sigType);

// ceil((target + extra - value) / wavelength) * wavelength.
double sdOffsetWholeCycles(double value, double wavelength, double target, double extra);

// Whole-wavelength offsets of the phase single differences of a
// constellation, chosen once per state: the band reference's phase into
// [k, k + lambda), the others within one wavelength above the reference's
// residual.
void applySdOffsets(PosFilterState& pfs, int filterIdx, std::uint8_t constellation, double clockDifference,
                    RtkState& state, double* values);
// Without a clock difference: each phase within one wavelength above its
// satellite's code.
void applySdOffsetsNoClock(PosFilterState& pfs, int filterIdx, std::uint8_t constellation, RtkState& state,
                           double* values);

// y = reference single difference - single difference for every used row
// that is not its band's reference (mark 1); reference rows y 0.
void formDoubleDifferences(PosFilterState& pfs, int filterIdx, const RtkState& state, const double* values,
                           Rtk2MeasRecord& meas);

// y and mark of the epoch. The scratch array comes from arena 0 and is
// released before return.
void computeMeasurementVector(PosFilterState& pfs, PosFilterAux& aux, const PosFilterConfig& tropoConfig,
                              int filterIdx, bool baseFlag, bool roverReuse, const Llh& roverLlh,
                              const Rtk2EndClock& rover, const Rtk2EndClock& base, RtkState& state,
                              Rtk2MeasRecord& meas);

// H (rows: ambiguity-vector indices, columns: state indices; its transpose
// with transposed) at the receiver position.
void computeDesignMatrix(PosFilterState& pfs, int filterIdx, const double receiverXyz[3],
                         const RtkState& state, bool transposed, Kel::Nav::KelMatrix* H);

// Element (row, col) of m's array, or (col, row) when transposed; nothing for
// a negative index or one outside the array.
void setMatrixElement(Kel::Nav::KelMatrix* m, int row, int col, float value, bool transposed);
