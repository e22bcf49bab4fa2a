// GPS measurement simulator: IS-GPS-200 20.3.3.3.3 (clock, group delay),
// Table 20-IV (orbit), 20.3.3.5.2.5 (Klobuchar); RTCA DO-229 A.4.2.4
// (troposphere).
#include "tests/filters/sim/gnss_simulator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

#include "engine/corrections/diffcorr_store.h"
#include "engine/runtime/signals.h"
#include "tests/filters/sim/glonass_sim.h"
#include "tests/filters/sim/sim_geometry.h"
#include "tests/support/test_env.h"

namespace kel::test {
namespace {

// IS-GPS-200 constants.
constexpr double kC = kSimC;
constexpr double kMu = 3.986005e14;
constexpr double kOmegaE = kSimOmegaE;
// Relativistic clock constant -2 sqrt(mu) / c^2, in s/sqrt(m); satelliteClock multiplies it by e,
// sqrt(A) and sin(E).
constexpr double kF = -4.442807633e-10;
constexpr double kPi = kSimPi;
constexpr double kF1 = 1575.42e6;
constexpr double kF2 = 1227.60e6;
constexpr double kWeekSeconds = 604800.0;

// The index into these arrays is also the signal number of SimEvent and of the ambiguity seed, so
// reordering them would change which signal a configured slip hits. Index 0 must stay L1, because
// the group delay is chosen by it.
constexpr int kSignals = 3;
constexpr SignalType kSignalTypes[kSignals] = {SIGNAL_GPS_L1CA, SIGNAL_GPS_L2P, SIGNAL_GPS_L2C};
constexpr double kSignalFreq[kSignals] = {kF1, kF2, kF2};
constexpr float kCn0 = 45.0f;
// Floor of the reported lock time, so a signal just acquired or just slipped shows 10 ms and not
// zero.
constexpr std::int32_t kMinLockMs = 10;
constexpr int kMaxPrn = 32;

// Brings a difference of two seconds-of-week values to within half a week. With t = 100 and toe =
// 597600 the raw -597500 becomes 7300. It corrects by one week at most, so inputs must lie within
// one and a half weeks of each other.
double wrapWeek(double dt) {
    if (dt > kWeekSeconds / 2) return dt - kWeekSeconds;
    if (dt < -kWeekSeconds / 2) return dt + kWeekSeconds;
    return dt;
}

// Solves Kepler's equation by repeated substitution. The error shrinks by about the eccentricity
// on each pass, roughly a hundredfold for e = 0.01, so GPS orbits settle long before the limit of
// 50. The result is not reduced to one turn, which does not matter to callers that use its sine
// and cosine.
double eccentricAnomaly(const SimEphemeris& eph, double tk) {
    const double a = eph.sqrtA * eph.sqrtA;
    const double n = std::sqrt(kMu / (a * a * a)) + eph.deltaN;
    const double m = eph.m0 + n * tk;
    double e = m;
    for (int i = 0; i < 50; ++i) {
        const double next = m + eph.e * std::sin(e);
        if (std::fabs(next - e) < 1e-15) return next;
        e = next;
    }
    return e;
}

// Takes angles in radians and tow in seconds, works in semicircles as the broadcast coefficients
// require, and returns the slant delay on L1 in metres. Callers scale it to other frequencies.
double klobucharL1(const double alpha[4], const double beta[4], double lat, double lon, double az, double el,
                   double tow) {
    const double e = el / kPi;
    const double psi = 0.0137 / (e + 0.11) - 0.022;
    double phiI = lat / kPi + psi * std::cos(az);
    // The limit of 0.416 semicircles, about 75 degrees, also keeps the cosine in the next division
    // away from zero.
    phiI = std::clamp(phiI, -0.416, 0.416);
    const double lamI = lon / kPi + psi * std::sin(az) / std::cos(phiI * kPi);
    const double phiM = phiI + 0.064 * std::cos((lamI - 1.617) * kPi);
    // Local time at the pierce point: 43200 s per semicircle of longitude. fmod keeps the sign of
    // its argument, so a negative result needs a day added: longitude -0.65 at tow 10000 gives
    // -18080, then 68320.
    double t = std::fmod(4.32e4 * lamI + tow, 86400.0);
    if (t < 0) t += 86400.0;
    const double f = 1.0 + 16.0 * std::pow(0.53 - e, 3);
    double amp = 0.0;
    double per = 0.0;
    // Horner evaluation from the cubic term down, for amplitude and period together.
    for (int n = 3; n >= 0; --n) {
        amp = amp * phiM + alpha[n];
        per = per * phiM + beta[n];
    }
    amp = std::max(amp, 0.0);
    per = std::max(per, 72000.0);
    const double x = 2.0 * kPi * (t - 50400.0) / per;
    double delay = 5e-9;
    // The cosine is replaced by its series and applies only within about a quarter period of 14:00
    // local time (50400 s). Outside that the constant 5 ns remains, about 1.5 m before the slant
    // factor.
    if (std::fabs(x) < 1.57) delay += amp * (1.0 - x * x / 2.0 + x * x * x * x / 24.0);
    return f * delay * kC;
}

// DO-229 Table A-2, |latitude| 15 to 75 degrees.
constexpr double kMopsLat[5] = {15.0, 30.0, 45.0, 60.0, 75.0};
// Rows are pressure, temperature, water vapour pressure, temperature lapse rate and vapour lapse
// rate; columns follow kMopsLat. mopsTroposphere unpacks p[0] to p[4] in this row order, and
// kMopsSeason must keep it too.
constexpr double kMopsAvg[5][5] = {{1013.25, 1017.25, 1015.75, 1011.75, 1013.00},
                                   {299.65, 294.15, 283.15, 272.15, 263.65},
                                   {26.31, 21.79, 11.66, 6.78, 4.11},
                                   {6.30e-3, 6.05e-3, 5.58e-3, 5.39e-3, 4.53e-3},
                                   {2.77, 3.15, 2.57, 1.81, 1.55}};
constexpr double kMopsSeason[5][5] = {{0.00, -3.75, -2.25, -1.75, -0.50},
                                      {0.00, 7.00, 11.00, 15.00, 14.50},
                                      {0.00, 8.85, 7.24, 5.36, 3.39},
                                      {0.00, 0.25e-3, 0.32e-3, 0.81e-3, 0.62e-3},
                                      {0.00, 0.33, 0.46, 0.74, 0.30}};

// Uses the absolute latitude and holds the end values outside 15 to 75 degrees. For 37 degrees the
// index is 1, so the result lies 7/15 of the way from the 30 to the 45 degree entry. The two early
// returns keep i + 1 inside the table.
double byLatitude(const double v[5], double latDeg) {
    const double a = std::fabs(latDeg);
    if (a <= kMopsLat[0]) return v[0];
    if (a >= kMopsLat[4]) return v[4];
    const int i = static_cast<int>(a / 15.0) - 1;
    return v[i] + (v[i + 1] - v[i]) * (a - kMopsLat[i]) / 15.0;
}

// Builds the zenith delays at sea level, reduces them to the receiver's height and maps them to
// the elevation. Latitude is in degrees but elevation in radians; the result is in metres.
double mopsTroposphere(double latDeg, double height, double dayOfYear, double el) {
    // Day of the seasonal extreme, 28 in the north and 211 in the south. The cosine is 1 on that
    // day, so the seasonal term is subtracted in full.
    const double dmin = latDeg >= 0 ? 28.0 : 211.0;
    const double c = std::cos(2.0 * kPi * (dayOfYear - dmin) / 365.25);
    double p[5];
    for (int k = 0; k < 5; ++k)
        p[k] = byLatitude(kMopsAvg[k], latDeg) - byLatitude(kMopsSeason[k], latDeg) * c;
    const double P = p[0], T = p[1], e = p[2], beta = p[3], lambda = p[4];
    constexpr double k1 = 77.604, k2 = 382000.0, rd = 287.054, gm = 9.784, g = 9.80665;
    // For the table pressure of 1013.25 this comes to about 2.31 m.
    const double zhyd0 = 1e-6 * k1 * rd * P / gm;
    const double zwet0 = 1e-6 * k2 * rd / (gm * (lambda + 1.0) - beta * rd) * e / T;
    // The base must stay positive for the two powers below, so the height has to be less than T /
    // beta, about 47 km with the low-latitude averages.
    const double base = 1.0 - beta * height / T;
    const double zhyd = zhyd0 * std::pow(base, g / (rd * beta));
    const double zwet = zwet0 * std::pow(base, (lambda + 1.0) * g / (rd * beta) - 1.0);
    const double s = std::sin(el);
    // The mapping is exactly 1 at the zenith, since 1.001 squared is 1.002001, and grows to about
    // 10.2 at 5 degrees.
    return (zhyd + zwet) * 1.001 / std::sqrt(0.002001 + s * s);
}

// A seeded integer in [-2^20, 2^20) for one receiver, antenna, PRN and signal.
std::int64_t ambiguity(std::uint64_t seed, int receiver, int antenna, int prn, int signal) {
    // Receiver, antenna, PRN and signal occupy separate bit ranges, so two signals cannot start
    // from the same value for one seed. The result depends on nothing else, so an ambiguity is the
    // same at every epoch without being stored.
    std::uint64_t z = seed ^ (static_cast<std::uint64_t>(receiver) << 40) ^
                      (static_cast<std::uint64_t>(antenna) << 32) ^ (static_cast<std::uint64_t>(prn) << 8) ^
                      static_cast<std::uint64_t>(signal);
    z += 0x9E3779B97F4A7C15ull;  // splitmix64
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<std::int64_t>(z % (1u << 21)) - (1 << 20);
}

}  // namespace

// Appends to records without clearing it, and leaves alpha and beta untouched when the header has
// no such lines. It returns false only if the file cannot be opened; a record cut off at the end
// is dropped and the call still succeeds.
bool readSimNavigation(const std::string& path, std::vector<SimEphemeris>* records, double alpha[4],
                       double beta[4]) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        // RINEX header labels start at column 60; shorter lines get an empty label and match
        // nothing.
        const std::string label = line.size() > 60 ? line.substr(60) : "";
        if (label.rfind("ION ALPHA", 0) == 0)
            for (int k = 0; k < 4; ++k) alpha[k] = simRinexNumber(line, 2 + 12 * k, 12);
        if (label.rfind("ION BETA", 0) == 0)
            for (int k = 0; k < 4; ++k) beta[k] = simRinexNumber(line, 2 + 12 * k, 12);
        if (label.rfind("END OF HEADER", 0) == 0) break;
    }
    std::string lines[8];
    while (std::getline(in, lines[0])) {
        if (lines[0].find_first_not_of(' ') == std::string::npos) continue;
        for (int k = 1; k < 8; ++k)
            if (!std::getline(in, lines[k])) return true;
        SimEphemeris r;
        r.prn = static_cast<std::uint8_t>(std::atoi(lines[0].substr(0, 2).c_str()));
        const int yy = std::atoi(lines[0].substr(3, 2).c_str());
        // Two-digit years split at 80: 15 becomes 2015 and 93 becomes 1993.
        const int year = yy < 80 ? 2000 + yy : 1900 + yy;
        const int month = std::atoi(lines[0].substr(6, 2).c_str());
        const int day = std::atoi(lines[0].substr(9, 2).c_str());
        const int hour = std::atoi(lines[0].substr(12, 2).c_str());
        const int minute = std::atoi(lines[0].substr(15, 2).c_str());
        const double second = simRinexNumber(lines[0], 17, 5);
        const long days = simDaysFromGpsEpoch(year, month, day);
        // GPS day 0 was a Sunday, so the remainder by 7 is the day of the GPS week. 2015-10-07 is
        // day 13058, remainder 3, which gives 259200 s plus the time of day.
        r.toc = std::fmod(static_cast<double>(days % 7) * 86400.0, kWeekSeconds) + hour * 3600.0 +
                minute * 60.0 + second;
        r.af0 = simRinexNumber(lines[0], 22, 19), r.af1 = simRinexNumber(lines[0], 41, 19),
        r.af2 = simRinexNumber(lines[0], 60, 19);
        double v[28];
        for (int k = 1; k < 8; ++k)
            for (int j = 0; j < 4; ++j) v[(k - 1) * 4 + j] = simRinexNumber(lines[k], 3 + 19 * j, 19);
        r.iode = v[0], r.crs = v[1], r.deltaN = v[2], r.m0 = v[3];
        r.cuc = v[4], r.e = v[5], r.cus = v[6], r.sqrtA = v[7];
        r.toe = v[8], r.cic = v[9], r.omega0 = v[10], r.cis = v[11];
        r.i0 = v[12], r.crc = v[13], r.omega = v[14], r.omegaDot = v[15];
        // Entries 17, 19, 20 and those after 23 are not stored, as the simulator has no use for
        // them.
        r.idot = v[16], r.week = v[18];
        r.health = v[21], r.tgd = v[22], r.iodc = v[23];
        records->push_back(r);
    }
    return true;
}

// Takes t in seconds of the week and returns metres in the Earth-fixed frame of that same instant.
// A caller that needs the frame at reception must rotate the result by the signal travel time.
void GnssSimulator::satellitePosition(const SimEphemeris& eph, double t, double xyz[3]) {
    const double a = eph.sqrtA * eph.sqrtA;
    const double tk = wrapWeek(t - eph.toe);
    const double ek = eccentricAnomaly(eph, tk);
    const double nu = std::atan2(std::sqrt(1.0 - eph.e * eph.e) * std::sin(ek), std::cos(ek) - eph.e);
    const double phi = nu + eph.omega;
    const double s2 = std::sin(2.0 * phi);
    const double c2 = std::cos(2.0 * phi);
    const double u = phi + eph.cus * s2 + eph.cuc * c2;
    const double r = a * (1.0 - eph.e * std::cos(ek)) + eph.crs * s2 + eph.crc * c2;
    const double i = eph.i0 + eph.cis * s2 + eph.cic * c2 + eph.idot * tk;
    const double xp = r * std::cos(u);
    const double yp = r * std::sin(u);
    // Earth rotation since the start of the week is folded into the node, which makes the result
    // Earth-fixed. The toe here is therefore seconds of the week and must not be replaced by an
    // absolute time.
    const double node = eph.omega0 + (eph.omegaDot - kOmegaE) * tk - kOmegaE * eph.toe;
    xyz[0] = xp * std::cos(node) - yp * std::cos(i) * std::sin(node);
    xyz[1] = xp * std::sin(node) + yp * std::cos(i) * std::cos(node);
    xyz[2] = yp * std::sin(i);
}

// Returns seconds, with the relativistic term but without the group delay, which simulateReceiver
// adds per signal. The polynomial runs from toc while the eccentric anomaly runs from toe, hence
// two separate differences.
double GnssSimulator::satelliteClock(const SimEphemeris& eph, double t) {
    const double dt = wrapWeek(t - eph.toc);
    const double ek = eccentricAnomaly(eph, wrapWeek(t - eph.toe));
    return eph.af0 + eph.af1 * dt + eph.af2 * dt * dt + kF * eph.e * eph.sqrtA * std::sin(ek);
}

std::string defaultSimNavigationFile() { return sharedData("rinex/brdc2800.15n"); }

// Picks one healthy record per PRN for the whole run, the one with toe nearest to the first epoch,
// so orbits never jump between records. On an unreadable file it returns before baseScratch_ and
// firstSeen_ are set up.
GnssSimulator::GnssSimulator(const SimConfig& config) : config_(config) {
    const std::string path =
        config.navigationFile.empty() ? defaultSimNavigationFile() : config.navigationFile;
    std::vector<SimEphemeris> all;
    if (!readSimNavigation(path, &all, alpha_, beta_)) return;
    const double t0 = config.week * kWeekSeconds + config.firstTow;
    for (int prn = 1; prn <= kMaxPrn; ++prn) {
        const SimEphemeris* best = nullptr;
        for (const SimEphemeris& r : all) {
            if (r.prn != prn || r.health != 0.0) continue;
            // Full GPS seconds with the week number are compared, so a record from the
            // neighbouring week is judged by its real distance. On a tie the earlier record in the
            // file stays.
            const double dt = std::fabs(r.week * kWeekSeconds + r.toe - t0);
            if (best == nullptr || dt < std::fabs(best->week * kWeekSeconds + best->toe - t0)) best = &r;
        }
        if (best != nullptr) chosen_.push_back(*best);
    }
    // Two receivers by two antennas by 33, with the PRN as a direct index and place 0 unused.
    // Receiver 1, antenna 0, PRN 5 lands at 2 * 33 + 5 = 71.
    firstSeen_.assign(2 * 2 * (kMaxPrn + 1), -1);
    baseScratch_ = std::make_unique<MeasEpochRecord>();
    ok_ = !chosen_.empty();
    // A requested GLONASS file is mandatory: if it fails, ok_ turns false even though the GPS part
    // loaded.
    if (!config.glonassNavigationFile.empty()) {
        glonass_ = std::make_shared<GlonassSimulator>(config);
        ok_ = ok_ && glonass_->ok();
    }
}

// Fills record and truth for the GPS satellites; either may be null. The record is zeroed here, so
// this must run before the GLONASS simulator appends to it. Satellites are appended to truth as
// well, which is not cleared here, so the caller must hand in an empty one.
void GnssSimulator::simulateReceiver(const SimReceiver& rx, int receiverIndex, double tow,
                                     MeasEpochRecord* record, SimReceiverTruth* truth) {
    const SimConfig& c = config_;
    const SimReceiverAtEpoch at = simReceiverAtEpoch(rx, c, tow);
    const double bias = at.bias;
    const double receptionTime = at.receptionTime;
    const double* velocity = at.velocity;
    const double(&antennaXyz)[2][3] = at.antennaXyz;
    SimReceiverTruth localTruth;
    SimReceiverTruth& out = truth != nullptr ? *truth : localTruth;
    out.tag = tow;
    out.receptionTime = receptionTime;
    out.clockBias = bias;
    out.clockDrift = rx.clockDrift;
    for (int k = 0; k < 3; ++k) {
        out.velocity[k] = velocity[k];
        out.position[0][k] = antennaXyz[0][k];
        out.position[1][k] = antennaXyz[1][k];
    }
    // The generator is seeded afresh from seed, receiver and time in milliseconds, so the noise of
    // an epoch does not depend on which epochs were simulated before it.
    std::mt19937_64 rng(c.seed * 1000003u + static_cast<std::uint64_t>(receiverIndex) * 7919u +
                        static_cast<std::uint64_t>(std::llround(tow * 1000.0)));
    std::normal_distribution<double> gauss(0.0, 1.0);

    if (record != nullptr) {
        std::memset(static_cast<void*>(record), 0, sizeof *record);
        const double towMs = std::round(tow * 1000.0);
        record->tow = static_cast<std::uint32_t>(towMs);
        record->wnc = c.week;
        record->timeStatus = 2;
        record->weekKnown = 1;
        // Counts the configured jumps at or before this tag, so the counter rises by one as each
        // jump time is reached.
        record->cumClkJumps =
            static_cast<std::int32_t>(std::count_if(rx.clockJumps.begin(), rx.clockJumps.end(),
                                                    [tow](const SimClockJump& j) { return tow >= j.time; }));
        record->dopplerVarFactor = MEAS_DEFAULT_DOPPLER_VAR_FACTOR;
    }
    // Recovers the epoch number from the tag. Rounding absorbs the small shift of an unsteered
    // tag, as long as it stays below half an interval.
    const int epochIndex = static_cast<int>(std::lround((tow - c.firstTow) / c.interval));
    const double gamma = (kF1 / kF2) * (kF1 / kF2);
    for (const SimEphemeris& eph : chosen_) {
        SatMeasRecord* sat = nullptr;
        for (int ant = 0; ant < at.antennas; ++ant) {
            const double* r = antennaXyz[ant];
            double lat, lon, h;
            simToGeodetic(r, &lat, &lon, &h);
            // For a travel time tau the satellite is placed at transmission and rotated into the
            // Earth-fixed frame of reception, where the receiver coordinates apply. The configured
            // orbit error is added after the rotation, so it is expressed in that frame.
            const SimSignalPath path = simSignalPath(r, [&](double tau, double pos[3], double*) {
                double p[3];
                satellitePosition(eph, receptionTime - tau, p);
                simRotateEarth(p, tau, pos);
                for (int k = 0; k < 3; ++k) pos[k] += c.satOrbitOffset[eph.prn][k];
            });
            const double* pos = path.pos;
            const double range = path.range;
            const double tau = path.tau;
            const double tt = receptionTime - tau;
            const SimLook look = simLookAngles(pos, r, range, lat, lon);
            const double* los = look.los;
            const double el = look.elevation;
            const double az = look.azimuth;
            // Skipped before firstSeen_, the record or the truth is touched, so a satellite below
            // the mask leaves no trace and its lock time starts when it first rises above it.
            if (el < c.elevationMaskDeg * kPi / 180.0) continue;
            // Satellite velocity by central differences, rotated like the position.
            constexpr double hs = 1e-3;
            double pa[3], pb[3], vel[3];
            satellitePosition(eph, tt + hs, pa);
            satellitePosition(eph, tt - hs, pb);
            double diff[3];
            for (int k = 0; k < 3; ++k) diff[k] = (pa[k] - pb[k]) / (2 * hs);
            // The difference was taken in the transmission frame, so it needs the same turn as the
            // position before it is projected on the line of sight.
            simRotateEarth(diff, tau, vel);
            // In metres from here on, including the configured offset. That offset is constant, so
            // the rate below leaves it out.
            const double dts = satelliteClock(eph, tt) * kC + c.satClockOffset[eph.prn];
            const double dtsRate =
                (satelliteClock(eph, tt + hs) - satelliteClock(eph, tt - hs)) / (2 * hs) * kC;
            double rangeRate = 0.0;
            for (int k = 0; k < 3; ++k) rangeRate += los[k] * (vel[k] - velocity[k]);
            const double tgd = c.groupDelays ? eph.tgd * kC : 0.0;
            const double ionoL1 =
                c.ionosphere ? klobucharL1(alpha_, beta_, lat, lon, az, el, receptionTime) : 0.0;
            double tropo = 0.0;
            if (c.troposphere) {
                // Day of year: GPS week 0 began on 1980-01-06, day 5 of 1980.
                const double days = c.week * 7.0 + std::floor(receptionTime / 86400.0);
                int year = 1980;
                double rest = days + 5.0;
                while (true) {
                    const int len = (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) ? 366 : 365;
                    if (rest < len) break;
                    rest -= len;
                    ++year;
                }
                tropo = mopsTroposphere(lat * 180.0 / kPi, h, rest + 1.0, el);
            }
            SimSatTruth st;
            st.svid = eph.prn;
            st.transmitTime = tt;
            for (int k = 0; k < 3; ++k) st.position[k] = pos[k], st.velocity[k] = vel[k];
            st.clock = dts;
            st.clockRate = dtsRate;
            st.tgd = tgd;
            st.range = range;
            st.elevation = el;
            st.azimuth = az;
            st.troposphere = tropo;
            st.ionosphereL1 = ionoL1;
            // Set at the first epoch above the mask and kept afterwards; simFillSignal measures
            // lock time from it.
            int& seen = firstSeen_[(receiverIndex * 2 + ant) * (kMaxPrn + 1) + eph.prn];
            if (seen < 0) seen = epochIndex;
            // The entry is created by the first antenna that sees the satellite and shared by the
            // second. When the record is full the satellite is left out of the truth as well, so
            // the two stay consistent.
            if (record != nullptr && sat == nullptr) {
                if (record->satCount >= MEAS_MAX_SATELLITES) continue;
                sat = &record->sats[record->satCount];
                sat->channel = static_cast<std::uint8_t>(record->satCount);
                sat->svid = eph.prn;
                ++record->satCount;
            }
            for (int s = 0; s < kSignals; ++s) {
                SimSignalInput in;
                in.receiverIndex = receiverIndex;
                in.antenna = ant;
                in.svid = eph.prn;
                in.signal = s;
                in.type = kSignalTypes[s];
                in.epochIndex = epochIndex;
                in.firstSeen = seen;
                // The part in metres that code and carrier share. Ionosphere and group delay are
                // passed separately because they act differently on the two.
                in.geometric = range + bias - dts + tropo;
                // The delay grows with the inverse square of the frequency, so L2 receives about
                // 1.647 times the L1 value.
                in.iono = ionoL1 * (kF1 / kSignalFreq[s]) * (kF1 / kSignalFreq[s]);
                // L2 carries gamma times the L1 delay, so the group delay cancels in the
                // ionosphere-free combination, to which the broadcast clock refers.
                in.groupDelay = s == 0 ? tgd : gamma * tgd;
                in.lambda = kC / kSignalFreq[s];
                in.elevation = el;
                in.rangeRateTerm = rangeRate + rx.clockDrift - dtsRate;
                in.cn0 = kCn0;
                in.ambiguity = c.carrierFromCode ? 0 : ambiguity(c.seed, receiverIndex, ant, eph.prn, s);
                // Called even when sat is null, so the true ambiguities are filled in and the
                // random draws stay in step with a run that writes a record.
                simFillSignal(c, in, rng, gauss, &st.ambiguity[s], sat);
            }
            out.sats[ant].push_back(st);
        }
    }
}

// Gives the time a receiver would write on the epoch. Steered tags are the grid time itself. An
// unsteered clock that is 300 km (about 1 ms) ahead tags grid time 100 as 100.001, while a bias of
// 2500 m rounds away.
double GnssSimulator::epochTag(const SimReceiver& rx, double gridTow) const {
    if (!rx.unsteeredTags) return gridTow;
    // tag = GPS time + bias(tag) / c; the bias changes by drift x offset
    // between the two, so a few substitutions settle it.
    double tag = gridTow;
    // Each pass reduces the remaining error by the factor drift / c, so four are ample.
    for (int i = 0; i < 4; ++i) tag = gridTow + simClockBias(rx, config_, tag) / kC;
    return std::round(tag * 1000.0) / 1000.0;
}

// Simulates rover and base at epoch k; each output pointer may be null. Call it with rising k when
// lock times matter, because firstSeen_ keeps the first epoch simulated for each satellite.
void GnssSimulator::epoch(int k, MeasEpochRecord* rover, MeasEpochRecord* base, SimTruth* truth) {
    const double grid = config_.firstTow + k * config_.interval;
    const double roverTag = epochTag(config_.rover, grid);
    if (truth != nullptr) {
        *truth = SimTruth{};
        truth->time = roverTag;
    }
    simulateReceiver(config_.rover, 0, roverTag, rover, truth != nullptr ? &truth->rover : nullptr);
    if (glonass_)
        glonass_->simulateReceiver(config_.rover, 0, roverTag, rover,
                                   truth != nullptr ? &truth->rover : nullptr);
    if (config_.base.present) {
        const double baseTag = epochTag(config_.base, grid);
        simulateReceiver(config_.base, 1, baseTag, base, truth != nullptr ? &truth->base : nullptr);
        if (glonass_)
            glonass_->simulateReceiver(config_.base, 1, baseTag, base,
                                       truth != nullptr ? &truth->base : nullptr);
    } else if (base != nullptr)
        std::memset(static_cast<void*>(base), 0, sizeof *base);
}

// Simulates the base as it was age seconds before epoch k and stores the result as a correction
// epoch in the context. Returns null when the simulator is not ok, no base is configured, the
// context is null or no station is obtained. The ok_ test comes first because baseScratch_ exists
// only after a successful load.
BaseStation* GnssSimulator::writeBaseStation(int k, DiffCorrContext* context, bool networkTable, double age,
                                             SimReceiverTruth* truth) {
    if (!ok_ || !config_.base.present || context == nullptr) return nullptr;
    const double tow = epochTag(config_.base, config_.firstTow + k * config_.interval - age);
    SimReceiverTruth localTruth;
    SimReceiverTruth& t = truth != nullptr ? *truth : localTruth;
    // The simulators append satellites to the truth, so one reused by the caller has to be emptied
    // first.
    t = SimReceiverTruth{};
    MeasEpochRecord& rec = *baseScratch_;
    simulateReceiver(config_.base, 1, tow, &rec, &t);
    if (glonass_) glonass_->simulateReceiver(config_.base, 1, tow, &rec, &t);
    const double gpsTime = config_.week * kWeekSeconds + tow;
    const std::int32_t corrType = networkTable ? kCorrTypeRtcmv : kCorrTypeRtcm3;
    BaseStation* base = getBaseStation(context, config_.base.stationId,
                                       static_cast<std::uint64_t>(std::llround(gpsTime * 1000.0)), nullptr,
                                       nullptr, corrType);
    if (base == nullptr) return nullptr;
    BaseReferenceBlock block{};
    // Both frequencies get the true position of the first antenna with no offset, so no antenna
    // correction separates L1 from L2.
    block.l1.point = Xyz(t.position[0][0], t.position[0][1], t.position[0][2]);
    block.l1.offset = Xyz(0.0, 0.0, 0.0);
    block.l2 = block.l1;
    setBasePosition(base, &block, kBasePositionRtcm3);

    BaseMeasSet& set = base->epoch;
    std::memset(static_cast<void*>(&set), 0, sizeof set);
    set.time = gpsTime;
    set.word = static_cast<std::uint32_t>(rec.cumClkJumps);
    set.valid = 1;
    set.complete = 1;
    // Stops at whichever limit comes first; satellites beyond kBaseMaxSats are dropped in record
    // order.
    for (int i = 0; i < rec.satCount && set.satCount < kBaseMaxSats; ++i) {
        const SatMeasRecord& s = rec.sats[i];
        BaseSatMeas& b = set.sats[set.satCount++];
        b.svid = s.svid;
        b.freqNr = s.gloFreqCode;
        ++set.gpsCount;
        for (int j = 0; j < kBaseSignalsPerSat; ++j) {
            const SignalMeasRecord& m = s.signals[j];
            BaseSignalMeas& out = b.signals[j];
            // The markers for no data are written before the presence test, so a slot without a
            // measurement keeps them rather than zeros, which could pass for real counters.
            out.signalType = SIGNAL_TYPE_NONE;
            out.iod = 0xFFFF;
            out.lossOfContinuity = -1;
            out.lockTime = -1;
            out.slipCount = -1;
            if ((m.flags & MEAS_FLAG_PRESENT) == 0) continue;
            const double lambda = GetSignalWavelength(m.signalType, s.gloFreqCode);
            out.rangeKind = 0;
            out.pseudorange = m.pseudorange;
            out.phase = m.carrierPhase;
            // The carrier goes from cycles to metres with the wavelength of the satellite's own
            // channel, which for GLONASS depends on gloFreqCode. The difference from the
            // pseudorange below needs both in metres.
            out.phaseRange = m.carrierPhase * lambda;
            out.phaseMinusRange = out.phaseRange - m.pseudorange;
            out.cn0 = m.cn0;
            out.signalType = m.signalType;
            out.flags = kBaseSignalPseudorange | kBaseSignalPhase;
            out.rangeSigma = m.codeVariance;
            // The record holds the carrier variance in cycles squared; the squared wavelength
            // turns it into square metres. A carrier sigma of 0.004 m arrives as 1.6e-5.
            out.phaseSigma = static_cast<float>(m.carrierVariance * lambda * lambda);
            out.lossOfContinuity = m.cumLossCont;
            out.lockTime = m.lockTime;
            out.slipCount = m.cumLossCont;
        }
    }
    return base;
}

// Turns the modelled parts of one signal into code, carrier and Doppler, applying configured
// slips, outliers and noise. The ambiguity output is written even when sat is null.
void simFillSignal(const SimConfig& c, const SimSignalInput& in, std::mt19937_64& rng,
                   std::normal_distribution<double>& gauss, std::int64_t* ambiguity, SatMeasRecord* sat) {
    *ambiguity = in.ambiguity;
    int lastSlip = -1;
    std::uint8_t losses = 0;
    for (const SimEvent& slip : c.slips)
        if (slip.receiver == in.receiverIndex && slip.prn == in.svid && slip.signal == in.signal &&
            slip.epoch <= in.epochIndex) {
            *ambiguity += std::llround(slip.size);
            lastSlip = std::max(lastSlip, slip.epoch);
            ++losses;
        }
    double code = in.geometric + in.iono + in.groupDelay;
    // An outlier touches the code at its own epoch alone and leaves the carrier as it was.
    for (const SimEvent& outlier : c.codeOutliers)
        if (outlier.receiver == in.receiverIndex && outlier.prn == in.svid && outlier.signal == in.signal &&
            outlier.epoch == in.epochIndex)
            code += outlier.size;
    // The ionosphere advances the carrier by as much as it delays the code, hence the minus sign.
    // The group delay is left out of the carrier.
    double carrier = (in.geometric - in.iono) / in.lambda + static_cast<double>(*ambiguity);
    if (c.noise) {
        const double scale = c.noiseElevationScaled ? 1.0 / std::sin(in.elevation) : 1.0;
        // Code is drawn before carrier, and both come from the one generator of the epoch, so
        // changing the order or adding a draw alters the noise of the signals that follow. Both
        // sigmas are in metres; the carrier's is divided by the wavelength to give cycles.
        code += gauss(rng) * c.codeSigma * scale;
        carrier += gauss(rng) * c.carrierSigma * scale / in.lambda;
    }
    if (sat == nullptr) return;
    // The second antenna's slots follow those of the first, so the same signal type lies
    // MEAS_SLOTS_PER_ANTENNA places further on.
    SignalMeasRecord& m =
        sat->signals[in.antenna * MEAS_SLOTS_PER_ANTENNA + QbnRead_measurementSlot(in.type)];
    m.pseudorange = code;
    m.carrierPhase = carrier;
    // An approaching satellite gives a positive Doppler. A range growing by 190.29 m/s on GPS L1
    // gives about -1000 Hz.
    m.doppler = static_cast<float>(-in.rangeRateTerm / in.lambda);
    m.cn0 = in.cn0;
    m.cn0Even = QbnRead_cn0Even(in.cn0);
    // Lock restarts at the latest slip. First seen at epoch 0 with a slip at 5 and a 1 s interval,
    // epoch 8 reports 3000 ms and epoch 5 itself the floor of 10 ms.
    const int since = std::max(in.firstSeen, lastSlip);
    m.lockTime = std::max<std::int32_t>(
        kMinLockMs, static_cast<std::int32_t>(std::lround((in.epochIndex - since) * c.interval * 1000.0)));
    m.cumLossCont = losses;
    m.signalType = in.type;
    m.flags = MEAS_FLAG_PRESENT;
    // The reported variances come from the configured sigmas without the elevation factor, even
    // when the noise is scaled. A code sigma of 0.5 m gives 0.25.
    m.codeVariance = static_cast<float>(c.codeSigma * c.codeSigma);
    m.carrierVariance = static_cast<float>((c.carrierSigma / in.lambda) * (c.carrierSigma / in.lambda));
}

// Makes the file-local model callable from outside with the same units: radians and seconds in,
// metres out.
double simKlobucharL1(const double alpha[4], const double beta[4], double lat, double lon, double az,
                      double el, double tow) {
    return klobucharL1(alpha, beta, lat, lon, az, el, tow);
}

// Same arrangement for the troposphere; latitude is in degrees here and elevation in radians.
double simMopsTroposphere(double latDeg, double height, double dayOfYear, double el) {
    return mopsTroposphere(latDeg, height, dayOfYear, el);
}

}  // namespace kel::test
