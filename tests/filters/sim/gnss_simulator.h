// A GPS measurement simulator for the position-filter tests: the broadcast
// orbits and clocks of one RINEX 2 navigation file, evaluated by its own
// code from IS-GPS-200, give code, carrier and Doppler of L1 C/A, L2P and
// L2C for a rover (static or moving, optionally with a second antenna) and
// an optional base, with receiver clocks, group delays, an optional
// atmosphere (Klobuchar ionosphere, DO-229 troposphere) and seeded noise.
// Everything derives from the configuration and its seed: the same
// configuration gives the same records.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/qbn/meas_epoch.h"
#include "engine/runtime/signals.h"

struct BaseStation;
struct DiffCorrContext;

namespace kel::test {

class GlonassSimulator;

// One broadcast GPS ephemeris (IS-GPS-200 subframes 1-3), as read from the
// navigation file.
struct SimEphemeris {
    std::uint8_t prn = 0;
    double toc = 0.0;  // s of week
    double af0 = 0.0, af1 = 0.0, af2 = 0.0;
    double iode = 0.0, crs = 0.0, deltaN = 0.0, m0 = 0.0;
    double cuc = 0.0, e = 0.0, cus = 0.0, sqrtA = 0.0;
    double toe = 0.0, cic = 0.0, omega0 = 0.0, cis = 0.0;
    double i0 = 0.0, crc = 0.0, omega = 0.0, omegaDot = 0.0;
    double idot = 0.0, week = 0.0, health = 0.0, tgd = 0.0, iodc = 0.0;
};

// Reads the GPS records of a RINEX 2 navigation file and its ION ALPHA /
// ION BETA lines; false when the file cannot be read.
bool readSimNavigation(const std::string& path, std::vector<SimEphemeris>* records, double alpha[4],
                       double beta[4]);

struct SimClockJump {
    double time;  // GPS s (receiver time) from which it applies
    double size;  // m
};

// The receiver clock reads GPS time + clockBias / c (IS-GPS-200 20.3.3.3.3:
// the code measures c * (receiver clock reading at reception - satellite
// clock reading at transmission)). An epoch's tag is that reading at the
// sampling instant (RINEX: epochs in receiver time):
// - steered (default): the receiver samples when its clock reads the grid
//   time firstTow + k * interval, so the tag sits on the grid and the GPS
//   reception time is tag - clockBias / c (a clock held near GPS time, or
//   one that keeps the tags on the second with its 1-ms jumps);
// - unsteeredTags: the receiver samples at the grid's GPS time and tags the
//   epoch with its clock's reading, tag = GPS time + clockBias / c in whole
//   ms, so the tags drift off the second with the clock's offset and step
//   with its jumps.
struct SimReceiver {
    bool present = false;
    double xyz[3] = {0.0, 0.0, 0.0};          // ECEF m at the first epoch
    double velocityEnu[3] = {0.0, 0.0, 0.0};  // m/s
    double clockBias = 0.0;                   // m at the first epoch
    double clockDrift = 0.0;                  // m/s
    std::vector<SimClockJump> clockJumps;
    bool unsteeredTags = false;
    bool secondAntenna = false;  // rover only: antenna 1 at antennaOffsetEnu
    double antennaOffsetEnu[3] = {0.0, 0.0, 0.0};
    std::uint16_t stationId = 0;
};

// A code outlier or a carrier slip of one receiver's signal at one epoch.
struct SimEvent {
    int epoch;
    int receiver;  // 0 rover, 1 base
    std::uint8_t prn;
    int signal;   // 0 L1 C/A, 1 L2P, 2 L2C
    double size;  // outlier: m added to the code at that epoch; slip: cycles added from that epoch on
};

// The GPS broadcast file the simulated sky is taken from when SimConfig names
// none: brdc2800.15n of the shared real data.
std::string defaultSimNavigationFile();

struct SimConfig {
    std::uint64_t seed = 1;
    std::uint16_t week = 1865;
    double firstTow = 302400.0;  // s, receiver time of the first epoch
    double interval = 1.0;       // s
    int count = 1;
    double elevationMaskDeg = 5.0;
    bool groupDelays = true;
    // Carrier phases start at the code's range (no seeded integer), as a
    // receiver that initialises its carrier from the pseudorange delivers.
    bool carrierFromCode = false;
    bool ionosphere = false;
    bool troposphere = false;
    bool noise = false;
    double codeSigma = 0.3;       // m
    double carrierSigma = 0.003;  // m
    // The noise sigmas scaled by 1 / sin(El); off: white noise of the same
    // sigma at every elevation.
    bool noiseElevationScaled = true;
    std::vector<SimEvent> codeOutliers;
    std::vector<SimEvent> slips;  // also restart the lock time and count a loss of continuity
    // Per PRN, on top of the broadcast: satellite clock (m) and orbit (ECEF m).
    double satClockOffset[33] = {};
    double satOrbitOffset[33][3] = {};
    // Per GLONASS slot (1-24), on top of the broadcast: satellite clock (m).
    double glonassClockOffset[25] = {};
    SimReceiver rover;
    SimReceiver base;
    std::string navigationFile;  // default: defaultSimNavigationFile()
    // A RINEX 2 GLONASS navigation file dated onto the simulated day (see
    // glonass_sim.h); empty: GPS only.
    std::string glonassNavigationFile;
};

// What the simulator used for one satellite seen by one receiver antenna.
struct SimSatTruth {
    std::uint8_t svid = 0;
    double transmitTime = 0.0;       // GPS s of week
    double position[3] = {};         // ECEF of the reception time, m
    double velocity[3] = {};         // m/s, same frame
    double clock = 0.0;              // satellite clock incl. relativistic term, m
    double clockRate = 0.0;          // m/s
    double tgd = 0.0;                // m
    double range = 0.0;              // m
    double elevation = 0.0;          // rad
    double azimuth = 0.0;            // rad
    double troposphere = 0.0;        // m
    double ionosphereL1 = 0.0;       // m
    std::int64_t ambiguity[3] = {};  // cycles: L1 C/A, L2P, L2C
};

struct SimReceiverTruth {
    double position[2][3] = {};  // per antenna, ECEF m at the reception time
    double velocity[3] = {};
    double tag = 0.0;                  // the epoch's tag, receiver time, s of week
    double receptionTime = 0.0;        // GPS s of week: tag - clockBias / c
    double clockBias = 0.0;            // m
    double clockDrift = 0.0;           // m/s
    std::vector<SimSatTruth> sats[2];  // per antenna
};

struct SimTruth {
    double time = 0.0;  // the rover's tag of the epoch (receiver time), s of week
    SimReceiverTruth rover;
    SimReceiverTruth base;
};

// One signal of one satellite seen by one receiver antenna, as the
// GPS and GLONASS simulators model it.
struct SimSignalInput {
    int receiverIndex = 0;  // 0 rover, 1 base
    int antenna = 0;
    int svid = 0;
    int signal = 0;  // index into the simulator's three signals
    SignalType type = SIGNAL_TYPE_NONE;
    int epochIndex = 0;
    int firstSeen = 0;           // epoch the antenna first saw the satellite
    double geometric = 0.0;      // range + receiver clock - satellite clock + troposphere, m
    double iono = 0.0;           // ionospheric delay on this signal, m
    double groupDelay = 0.0;     // m
    double lambda = 0.0;         // m
    double elevation = 0.0;      // rad
    double rangeRateTerm = 0.0;  // range rate + receiver drift - satellite clock rate, m/s
    float cn0 = 0.0f;
    std::int64_t ambiguity = 0;  // cycles before slips
};

// Applies the configuration's slips (into *ambiguity, cycles), code
// outliers and noise (elevation-scaled as configured) to one signal and,
// when sat is not null, writes its slot of the record. rng and gauss are the
// receiver epoch's generator, drawn code first, then carrier.
void simFillSignal(const SimConfig& config, const SimSignalInput& in, std::mt19937_64& rng,
                   std::normal_distribution<double>& gauss, std::int64_t* ambiguity, SatMeasRecord* sat);

class GnssSimulator {
public:
    explicit GnssSimulator(const SimConfig& config);

    bool ok() const { return ok_; }
    const SimConfig& config() const { return config_; }
    // The record chosen per satellite: healthy, toe nearest the first epoch.
    const std::vector<SimEphemeris>& ephemerides() const { return chosen_; }
    const double* ionoAlpha() const { return alpha_; }
    const double* ionoBeta() const { return beta_; }

    // Epoch k (0-based): the rover's and, when configured, the base's record
    // (base may be null) and the truth (may be null).
    void epoch(int k, MeasEpochRecord* rover, MeasEpochRecord* base, SimTruth* truth);

    // The base's epoch k, measured age seconds before it, as the published
    // epoch of a station record of the correction context: taken with
    // getBaseStation for the base's station id from the table of three
    // (RTCM 3 record) or, with networkTable, of ten, positioned with
    // setBasePosition at the base antenna. Each signal: range kind 0, code,
    // carrier (cycles), their variances (m^2), code and carrier in-use bits,
    // the loss-of-continuity count as lock indicator. Null without a base or
    // a free record. truth (may be null) receives the base's truth.
    BaseStation* writeBaseStation(int k, DiffCorrContext* context, bool networkTable = false,
                                  double age = 0.0, SimReceiverTruth* truth = nullptr);

    // The tag (s of week, whole ms) a receiver gives the epoch sampled at
    // grid time gridTow (see SimReceiver).
    double epochTag(const SimReceiver& rx, double gridTow) const;

    // Satellite position (ECEF at t, m) and clock (s, with the relativistic
    // term) of a record at GPS time of week t.
    static void satellitePosition(const SimEphemeris& eph, double t, double xyz[3]);
    static double satelliteClock(const SimEphemeris& eph, double t);

private:
    void simulateReceiver(const SimReceiver& rx, int receiverIndex, double tow, MeasEpochRecord* record,
                          SimReceiverTruth* truth);

    SimConfig config_;
    bool ok_ = false;
    std::vector<SimEphemeris> chosen_;
    double alpha_[4] = {};
    double beta_[4] = {};
    // Epoch of first sight per receiver, antenna and PRN (-1 not yet seen).
    std::vector<int> firstSeen_;
    std::shared_ptr<GlonassSimulator> glonass_;  // null: GPS only
    std::unique_ptr<MeasEpochRecord> baseScratch_;
};

// The simulator's single-frequency ionosphere on GPS L1 (m) and DO-229
// troposphere (m), for the other constellations of the simulation.
double simKlobucharL1(const double alpha[4], const double beta[4], double lat, double lon, double az,
                      double el, double tow);
double simMopsTroposphere(double latDeg, double height, double dayOfYear, double el);

}  // namespace kel::test
