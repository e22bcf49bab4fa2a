// GLONASS satellites of the filter-test simulator: GLONASS ICD (edition 5.1,
// 2008) A.3.1.2, the integration of the equations of motion in PZ-90 from
// the broadcast state vector, and 3.3.2.2 / 4.4 for the clock; frequencies
// of 3.3.1.4 (L1 1602 MHz + k 562.5 kHz, L2 1246 MHz + k 437.5 kHz).
#include "tests/filters/sim/glonass_sim.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

#include "engine/runtime/signals.h"
#include "tests/filters/sim/sim_geometry.h"

namespace kel::test {
namespace {

// GLONASS ICD constants.
constexpr double kGm = 398600.4418e9;
// Equatorial radius in m. It differs from the WGS 84 value by 1 m and belongs with the other
// constants of this model, so do not swap one alone.
constexpr double kAe = 6378136.0;
constexpr double kJ2 = 1082625.75e-9;
constexpr double kOmegaPz = 7.292115e-5;
constexpr double kStep = 10.0;          // s, integration step
constexpr double kRecordReach = 900.0;  // s: a record serves 15 min either side of tb
constexpr double kC = kSimC;
constexpr double kPi = kSimPi;
// Reference frequency of the ionosphere delay, which is computed for GPS L1 and scaled to each
// GLONASS carrier.
constexpr double kGpsL1 = 1575.42e6;
constexpr double kDay = 86400.0;
constexpr double kWeekSeconds = 604800.0;

constexpr int kSignals = 3;
// The order is tied to frequency(): index 0 is L1 and the other two share the L2 carrier.
constexpr SignalType kSignalTypes[kSignals] = {SIGNAL_GLONASS_L1CA, SIGNAL_GLONASS_L2P, SIGNAL_GLONASS_L2CA};
constexpr float kCn0 = 44.0f;
constexpr int kSlots = 24;
// Slot 1 becomes SVID 38 and slot 24 becomes 61, clear of the GPS numbers up to 32.
constexpr int kSvidOffset = 37;
// Shifts the signed frequency number into an unsigned field: -7 is stored as 1 and 6 as 14.
constexpr int kFreqCodeOffset = 8;

// Each satellite has its own carrier, so wavelengths must be worked out per satellite. For k = -7,
// L1 is 1598.0625 MHz and L2 is 1242.9375 MHz.
double frequency(int signal, int k) { return signal == 0 ? 1602.0e6 + k * 562.5e3 : 1246.0e6 + k * 437.5e3; }

// Right-hand side of the equations of motion: state {x, y, z, vx, vy, vz}.
void derivative(const double s[6], const double acc[3], double out[6]) {
    // The terms below divide by powers of r, so the position must not be the origin.
    const double r2 = s[0] * s[0] + s[1] * s[1] + s[2] * s[2];
    const double r = std::sqrt(r2);
    const double mu = kGm / (r * r2);
    // The oblateness factor. z2 already holds the 5 of 5z²/r², which is why the acceleration lines
    // subtract it directly from 1 or 3.
    const double j = 1.5 * kJ2 * kGm * kAe * kAe / (r2 * r2 * r);
    const double z2 = 5.0 * s[2] * s[2] / r2;
    const double w2 = kOmegaPz * kOmegaPz;
    out[0] = s[3];
    out[1] = s[4];
    out[2] = s[5];
    // The frame turns with the Earth, so x and y carry a centrifugal (w2) and a Coriolis (2ω)
    // term. The rotation is about z, so out[5] has neither. acc is the broadcast acceleration,
    // held constant over the integration.
    out[3] = -mu * s[0] - j * s[0] * (1.0 - z2) + w2 * s[0] + 2.0 * kOmegaPz * s[4] + acc[0];
    out[4] = -mu * s[1] - j * s[1] * (1.0 - z2) + w2 * s[1] - 2.0 * kOmegaPz * s[3] + acc[1];
    out[5] = -mu * s[2] - j * s[2] * (3.0 - z2) + acc[2];
}

// One classical fourth-order step. All four slopes are taken from the old state before s is
// overwritten, and h may be negative to step back in time.
void rungeKuttaStep(double s[6], const double acc[3], double h) {
    double k1[6], k2[6], k3[6], k4[6], t[6];
    derivative(s, acc, k1);
    for (int i = 0; i < 6; ++i) t[i] = s[i] + 0.5 * h * k1[i];
    derivative(t, acc, k2);
    for (int i = 0; i < 6; ++i) t[i] = s[i] + 0.5 * h * k2[i];
    derivative(t, acc, k3);
    for (int i = 0; i < 6; ++i) t[i] = s[i] + h * k3[i];
    derivative(t, acc, k4);
    for (int i = 0; i < 6; ++i) s[i] += h / 6.0 * (k1[i] + 2.0 * k2[i] + 2.0 * k3[i] + k4[i]);
}

// Day of year (1 = 1 January) of a GPS time in s since the GPS epoch.
double dayOfYear(double gpsSeconds) {
    const long days = static_cast<long>(std::floor(gpsSeconds / kDay));
    int y, m, d;
    simCivilFromGpsDays(days, &y, &m, &d);
    // Both day counts run from the GPS epoch; the + 1 makes 1 January day 1 and not 0.
    return static_cast<double>(days - simDaysFromGpsEpoch(y, 1, 1) + 1);
}

// Hashes the seed and the identifiers, each shifted to its own bits, so a signal gets the same
// ambiguity at every epoch without any stored state.
std::int64_t ambiguity(std::uint64_t seed, int receiver, int antenna, int svid, int signal) {
    std::uint64_t z = seed ^ 0x474C4F0000000000ull ^ (static_cast<std::uint64_t>(receiver) << 40) ^
                      (static_cast<std::uint64_t>(antenna) << 32) ^ (static_cast<std::uint64_t>(svid) << 8) ^
                      static_cast<std::uint64_t>(signal);
    z += 0x9E3779B97F4A7C15ull;  // splitmix64
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // Maps the remainder 0 to 2097151 onto -1048576 to 1048575. The cast comes before the
    // subtraction because an unsigned result would wrap instead of going negative.
    return static_cast<std::int64_t>(z % (1u << 21)) - (1 << 20);
}

}  // namespace

// Appends to records and returns false only if the file cannot be opened or its header has no end.
// True can therefore come with no records at all. tb is converted from the file's UTC to GPS
// seconds by adding gpsUtcSeconds.
bool readSimGlonassNavigation(const std::string& path, double gpsUtcSeconds,
                              std::vector<SimGlonassEphemeris>* records) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    bool header = false;
    while (std::getline(in, line))
        if (line.size() > 60 && line.compare(60, 13, "END OF HEADER") == 0) {
            header = true;
            break;
        }
    if (!header) return false;
    std::string l[4];
    while (std::getline(in, l[0])) {
        if (l[0].find_first_not_of(' ') == std::string::npos) continue;
        // A record takes four lines. If the file ends inside one, that record is dropped and the
        // earlier ones are kept.
        for (int k = 1; k < 4; ++k)
            if (!std::getline(in, l[k])) return true;
        SimGlonassEphemeris r;
        r.slot = static_cast<std::uint8_t>(std::atoi(l[0].substr(0, 2).c_str()));
        const int yy = std::atoi(l[0].substr(3, 2).c_str());
        // Two-digit years 80 to 99 mean 1980 to 1999; lower ones mean 2000 onwards.
        const int year = yy < 80 ? 2000 + yy : 1900 + yy;
        const long days = simDaysFromGpsEpoch(year, std::atoi(l[0].substr(6, 2).c_str()),
                                              std::atoi(l[0].substr(9, 2).c_str()));
        r.tb = static_cast<double>(days) * kDay + std::atoi(l[0].substr(12, 2).c_str()) * 3600.0 +
               std::atoi(l[0].substr(15, 2).c_str()) * 60.0 + simRinexNumber(l[0], 17, 5) + gpsUtcSeconds;
        r.clockBias = simRinexNumber(l[0], 22, 19);
        r.gammaN = simRinexNumber(l[0], 41, 19);
        for (int k = 0; k < 3; ++k) {
            // The file gives km, km/s and km/s²; the integration works in metres. The three lines
            // after the epoch line hold x, y and z in turn.
            r.position[k] = simRinexNumber(l[k + 1], 3, 19) * 1e3;
            r.velocity[k] = simRinexNumber(l[k + 1], 22, 19) * 1e3;
            r.acceleration[k] = simRinexNumber(l[k + 1], 41, 19) * 1e3;
        }
        r.health = static_cast<int>(simRinexNumber(l[1], 60, 19));
        r.frequencyNumber = static_cast<int>(std::lround(simRinexNumber(l[2], 60, 19)));
        // Slots outside 1 to 24 are skipped, matching the loop and the table size in the
        // simulator.
        if (r.slot >= 1 && r.slot <= kSlots) records->push_back(r);
    }
    return true;
}

// Copies the file with every date moved by one common number of days, so that the last record
// falls on the requested date. Time of day, orbits and the spacing between records are unchanged.
bool writeDatedGlonassNavigation(const std::string& source, const std::string& destination, int year,
                                 int month, int day) {
    std::ifstream in(source);
    if (!in) return false;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::size_t first = 0;
    // The length test must come first, since compare throws when its start lies beyond the end of
    // the line.
    while (first < lines.size() &&
           !(lines[first].size() > 60 && lines[first].compare(60, 13, "END OF HEADER") == 0))
        ++first;
    if (first == lines.size()) return false;
    ++first;
    // Epoch lines (every fourth after the header): I2,1X,I2.2,2(1X,I2).
    auto dateOf = [](const std::string& l) {
        const int yy = std::atoi(l.substr(3, 2).c_str());
        return simDaysFromGpsEpoch(yy < 80 ? 2000 + yy : 1900 + yy, std::atoi(l.substr(6, 2).c_str()),
                                   std::atoi(l.substr(9, 2).c_str()));
    };
    long last = -1;
    // The final complete record sets the shift, so the records should be in time order. If none
    // exists, last stays -1 and the function returns before the destination is opened.
    for (std::size_t i = first; i + 3 < lines.size(); i += 4) last = dateOf(lines[i]);
    if (last < 0) return false;
    const long shift = simDaysFromGpsEpoch(year, month, day) - last;
    for (std::size_t i = first; i + 3 < lines.size(); i += 4) {
        int y, m, d;
        simCivilFromGpsDays(dateOf(lines[i]) + shift, &y, &m, &d);
        char text[16];
        // Nine characters replace nine, so the time columns behind them do not move. 7 October
        // 2015 becomes " 15 10  7".
        std::snprintf(text, sizeof text, "%3d%3d%3d", y % 100, m, d);
        lines[i].replace(2, 9, text);
    }
    // The header's system time correction carries a date of its own, which has to move by the same
    // shift to stay consistent with the records.
    for (std::size_t i = 0; i < first; ++i)
        if (lines[i].size() > 60 && lines[i].compare(60, 19, "CORR TO SYSTEM TIME") == 0) {
            int y, m, d;
            // 3I6: year, month, day.
            const long days = simDaysFromGpsEpoch(std::atoi(lines[i].substr(0, 6).c_str()),
                                                  std::atoi(lines[i].substr(6, 6).c_str()),
                                                  std::atoi(lines[i].substr(12, 6).c_str()));
            simCivilFromGpsDays(days + shift, &y, &m, &d);
            char text[24];
            std::snprintf(text, sizeof text, "%6d%6d%6d", y, m, d);
            lines[i].replace(0, 18, text);
        }
    std::ofstream out(destination);
    for (const std::string& l : lines) out << l << '\n';
    return static_cast<bool>(out);
}

// Integrates from tb to t, forwards or backwards. The step is span / steps, at most 10 s long, so
// the last one ends on t: a span of -25 s takes 3 steps of -8.33 s. At t = tb there are no steps,
// the division is never reached and the broadcast state is returned.
void simGlonassState(const SimGlonassEphemeris& eph, double t, double position[3], double velocity[3]) {
    double s[6];
    for (int k = 0; k < 3; ++k) s[k] = eph.position[k], s[k + 3] = eph.velocity[k];
    const double span = t - eph.tb;
    const int steps = static_cast<int>(std::ceil(std::fabs(span) / kStep));
    for (int i = 0; i < steps; ++i) rungeKuttaStep(s, eph.acceleration, span / steps);
    for (int k = 0; k < 3; ++k) position[k] = s[k], velocity[k] = s[k + 3];
}

// Satellite clock offset in seconds. The bias is added with the sign it has in the file, and t
// must be on the same GPS time scale as tb.
double simGlonassClock(const SimGlonassEphemeris& eph, double t) {
    return eph.clockBias + eph.gammaN * (t - eph.tb);
}

GlonassSimulator::GlonassSimulator(const SimConfig& config) : config_(config) {
    std::vector<SimEphemeris> gps;
    if (!readSimGlonassNavigation(config.glonassNavigationFile, kSimGpsUtcSeconds, &records_)) return;
    const std::string gpsPath =
        config.navigationFile.empty() ? defaultSimNavigationFile() : config.navigationFile;
    // The GPS ephemerides read here are discarded; the file is needed for the Klobuchar
    // coefficients alpha_ and beta_.
    if (!readSimNavigation(gpsPath, &gps, alpha_, beta_)) return;
    // Room for two receivers with two antennas each and slots 0 to 24, where slot 0 stays unused.
    // -1 marks a satellite not yet seen.
    firstSeen_.assign(2 * 2 * (kSlots + 1), -1);
    ok_ = !records_.empty();
}

// Picks the healthy record nearest to t, or null if none lies within 900 s. With records at 10:15
// and 10:45, both reach 10:30 exactly and the one read first wins. The pointer refers into
// records_ and lasts only while that vector is unchanged.
const SimGlonassEphemeris* GlonassSimulator::recordFor(int slot, double t) const {
    const SimGlonassEphemeris* best = nullptr;
    for (const SimGlonassEphemeris& r : records_) {
        if (r.slot != slot || r.health != 0 || std::fabs(r.tb - t) > kRecordReach) continue;
        if (best == nullptr || std::fabs(r.tb - t) < std::fabs(best->tb - t)) best = &r;
    }
    return best;
}

// Adds the visible GLONASS satellites of one epoch to the record, after whatever it already holds,
// and to the truth. Either pointer may be null. receiverIndex must be 0 or 1, since it indexes
// firstSeen_.
void GlonassSimulator::simulateReceiver(const SimReceiver& rx, int receiverIndex, double tow,
                                        MeasEpochRecord* record, SimReceiverTruth* truth) {
    const SimConfig& c = config_;
    const SimReceiverAtEpoch at = simReceiverAtEpoch(rx, c, tow);
    const double bias = at.bias;
    const double receptionTime = at.receptionTime;
    const double* velocity = at.velocity;
    const double weekStart = c.week * kWeekSeconds;
    // Seeded from the configuration, the receiver and the time in ms, so an epoch's noise does not
    // depend on which epochs were simulated before it.
    std::mt19937_64 rng(c.seed * 2000029u + static_cast<std::uint64_t>(receiverIndex) * 104729u +
                        static_cast<std::uint64_t>(std::llround(tow * 1000.0)));
    std::normal_distribution<double> gauss(0.0, 1.0);
    // Rounded because the quotient can fall just below a whole number, which truncation would turn
    // into the previous epoch.
    const int epochIndex = static_cast<int>(std::lround((tow - c.firstTow) / c.interval));

    for (int slot = 1; slot <= kSlots; ++slot) {
        const SimGlonassEphemeris* eph = recordFor(slot, weekStart + tow);
        if (eph == nullptr) continue;
        const int svid = slot + kSvidOffset;
        // Shared by the antennas of a satellite: the first one that sees it creates the entry and
        // the second adds to the same one.
        SatMeasRecord* sat = nullptr;
        for (int ant = 0; ant < at.antennas; ++ant) {
            const double* r = at.antennaXyz[ant];
            double lat, lon, h;
            simToGeodetic(r, &lat, &lon, &h);
            // The path solver calls back with a trial travel time. The state is computed at
            // transmission and then rotated by the Earth's turn during tau, so satellite and
            // antenna are in the frame of reception.
            const SimSignalPath path = simSignalPath(r, [&](double tau, double pos[3], double vel[3]) {
                double p[3], v[3];
                simGlonassState(*eph, weekStart + receptionTime - tau, p, v);
                simRotateEarth(p, tau, pos);
                simRotateEarth(v, tau, vel);
            });
            const double* pos = path.pos;
            const double* vel = path.vel;
            const double range = path.range;
            const double tt = receptionTime - path.tau;
            const SimLook look = simLookAngles(pos, r, range, lat, lon);
            const double* los = look.los;
            const double el = look.elevation;
            const double az = look.azimuth;
            if (el < c.elevationMaskDeg * kPi / 180.0) continue;
            // In metres, like the configured per-slot offset added to it. That offset is constant,
            // so the rate below does not contain it.
            const double dts = simGlonassClock(*eph, weekStart + tt) * kC + c.glonassClockOffset[slot];
            const double dtsRate = eph->gammaN * kC;
            double rangeRate = 0.0;
            for (int k = 0; k < 3; ++k) rangeRate += los[k] * (vel[k] - velocity[k]);
            const double ionoL1 =
                c.ionosphere ? simKlobucharL1(alpha_, beta_, lat, lon, az, el, receptionTime) : 0.0;
            const double tropo = c.troposphere ? simMopsTroposphere(lat * 180.0 / kPi, h,
                                                                    dayOfYear(weekStart + receptionTime), el)
                                               : 0.0;
            SimSatTruth st;
            st.svid = static_cast<std::uint8_t>(svid);
            st.transmitTime = tt;
            for (int k = 0; k < 3; ++k) st.position[k] = pos[k], st.velocity[k] = vel[k];
            st.clock = dts;
            st.clockRate = dtsRate;
            st.range = range;
            st.elevation = el;
            st.azimuth = az;
            st.troposphere = tropo;
            st.ionosphereL1 = ionoL1;
            // Receiver 1, antenna 0, slot 5 gives (2 + 0) * 25 + 5 = 55. The entry is set once, at
            // the first epoch above the mask, and stays even if the satellite sets and rises
            // again.
            int& seen = firstSeen_[(receiverIndex * 2 + ant) * (kSlots + 1) + slot];
            if (seen < 0) seen = epochIndex;
            if (record != nullptr && sat == nullptr) {
                // A full record also skips the truth entry, which is pushed at the end of the loop
                // body, so the truth holds no satellite that found no room.
                if (record->satCount >= MEAS_MAX_SATELLITES) continue;
                sat = &record->sats[record->satCount];
                sat->channel = static_cast<std::uint8_t>(record->satCount);
                sat->svid = static_cast<std::uint8_t>(svid);
                sat->gloFreqCode = static_cast<std::uint8_t>(eph->frequencyNumber + kFreqCodeOffset);
                ++record->satCount;
            }
            for (int s = 0; s < kSignals; ++s) {
                const double f = frequency(s, eph->frequencyNumber);
                SimSignalInput in;
                in.receiverIndex = receiverIndex;
                in.antenna = ant;
                in.svid = svid;
                in.signal = s;
                in.type = kSignalTypes[s];
                in.epochIndex = epochIndex;
                in.firstSeen = seen;
                // The ionosphere is passed separately because it delays the code but advances the
                // carrier.
                in.geometric = range + bias - dts + tropo;
                // The delay scales with 1/f²: for k = 0 the factor is about 0.967 on L1 and 1.599
                // on L2.
                in.iono = ionoL1 * (kGpsL1 / f) * (kGpsL1 / f);
                in.lambda = kC / f;
                in.elevation = el;
                in.rangeRateTerm = rangeRate + rx.clockDrift - dtsRate;
                in.cn0 = kCn0;
                // Zero when the carrier is to be derived from the code, so no integer offset
                // separates the two.
                in.ambiguity = c.carrierFromCode ? 0 : ambiguity(c.seed, receiverIndex, ant, svid, s);
                simFillSignal(c, in, rng, gauss, &st.ambiguity[s], sat);
            }
            // Stored by copy, so this must follow the signal loop that passes st.ambiguity to
            // simFillSignal.
            if (truth != nullptr) truth->sats[ant].push_back(st);
        }
    }
}

}  // namespace kel::test
