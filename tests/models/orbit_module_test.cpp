// Orbit-fit store: its start-up (the normal matrix of the degree-5 fit over
// seven samples at t = i/6, the lock callback, empty slots); the fits against
// the broadcast models and the central differences of
// tests/models/orbit_reference.py; the relativistic term against IS-GPS-200's
// eccentric-anomaly form; the store's rules for reusing and refitting slots,
// the issue of data per constellation, its trace line, the lock, exhaustion
// and refusals.
#include "engine/models/orbit_module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "engine/models/orbit_models.h"
#include "engine/navdecode/nav_store.h"
#include "engine/qbn/bds_nav_payloads.h"
#include "engine/qbn/gal_nav_payloads.h"
#include "engine/qbn/glo_nav_payloads.h"
#include "engine/qbn/gps_nav_payloads.h"
#include "engine/qbn/nav_store_records.h"
#include "engine/qbn/sbas_nav_payloads.h"
#include "engine/runtime/trace.h"
#include "tests/models/orbit_fit_reference.h"
#include "tests/models/orbit_reference_table.h"
#include "tests/support/trace_history.h"

namespace {

using kel::test::orbitModelOf;
using kel::test::orbitReference;
using kel::test::ReferenceRecord;
using kel::test::svidOfRecord;

constexpr double kC = 299792458.0;  // m/s, IS-GPS-200 20.3.4.3

std::vector<int> g_lockCalls;
void recordLock(int take) { g_lockCalls.push_back(take); }

TEST(OrbitModuleInit, EmptiesTheStoreUnderTheLock) {
    g_lockCalls.clear();
    OM_init(recordLock);
    EXPECT_EQ(g_lockCalls, (std::vector<int>{1, 0}));
    const OrbitFitStore* s = OM_getFitStore();
    EXPECT_EQ(s->lock, recordLock);
    EXPECT_EQ(s->slotCount, 0);
    for (const OrbitFit& f : s->slots) {
        EXPECT_EQ(f.state, 2);
        EXPECT_EQ(f.iode, 0xFFFF);
    }
    for (int svid = 0; svid < kOrbitFitSvids; ++svid) {
        EXPECT_EQ(s->currentSlot[svid], 0);
        EXPECT_EQ(s->alternateSlot[svid], 0);
    }
    g_lockCalls.clear();
    OM_init(nullptr);
    EXPECT_TRUE(g_lockCalls.empty());
    EXPECT_EQ(OM_getFitStore()->lock, nullptr);
}

// L D L^T gives back N[r][c] = sum over i = 0..6 of (i/6)^(r + c).
TEST(OrbitModuleInit, FactorsReproduceTheNormalMatrix) {
    OM_init(nullptr);
    const OrbitFitStore* s = OM_getFitStore();
    ASSERT_EQ(s->normalFactorised, 1);
    for (int r = 1; r <= 6; ++r) {
        for (int c = 1; c <= 6; ++c) {
            double n = 0.0;
            for (int i = 0; i <= 6; ++i) n += std::pow(i / 6.0, r - 1 + c - 1);
            double ldl = 0.0;
            for (int k = 1; k <= std::min(r, c); ++k) {
                const double lr = k == r ? 1.0 : s->normalL[r][k];
                const double lc = k == c ? 1.0 : s->normalL[c][k];
                ldl += lr * s->normalD[k] * lc;
            }
            EXPECT_NEAR(ldl, n, 1e-9 * std::max(1.0, n)) << r << "," << c;
        }
    }
    EXPECT_DOUBLE_EQ(s->normalD[1], 7.0);  // N[0][0]: seven samples
}

// --- helpers ---------------------------------------------------------------------

struct Fit {
    bool ok = false;
    Xyz p, v, a;
    double rel = 0.0;
    double rate = 0.0;
    std::uint32_t start = 12345;
};

Fit fitAt(const void* record, int source, SVID svid, double t, std::uint16_t iode = kOrbitFitIodeAny) {
    Fit f;
    f.ok = OM_computeSatPosVel(record, source, svid, t, iode, &f.p, &f.v, &f.a, &f.rel, &f.rate, &f.start);
    return f;
}

double distance(const Xyz& a, const Xyz& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

Xyz toXyz(const double v[3]) { return Xyz(v[0], v[1], v[2]); }

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Every output UNKNOWN_VALUE and the fit start 0.
void expectRefused(const Fit& f, const std::string& what) {
    EXPECT_FALSE(f.ok) << what;
    for (const Xyz* x : {&f.p, &f.v, &f.a}) {
        EXPECT_EQ(x->x, UNKNOWN_VALUE) << what;
        EXPECT_EQ(x->y, UNKNOWN_VALUE) << what;
        EXPECT_EQ(x->z, UNKNOWN_VALUE) << what;
    }
    EXPECT_EQ(f.rel, UNKNOWN_VALUE) << what;
    EXPECT_EQ(f.rate, UNKNOWN_VALUE) << what;
    EXPECT_EQ(f.start, 0u) << what;
}

// Satellites whose fits carry the relativistic term.
bool hasRelativisticTerm(SVID svid) {
    const Constellation c = Svid_getConstellation(svid);
    return c == CONSTELLATION_GPS || c == CONSTELLATION_GALILEO || c == CONSTELLATION_BEIDOU;
}

const char* constellationName(SVID svid) {
    static const char* const kNames[] = {"GPS", "Galileo", "SBAS", "GLONASS", "BeiDou", "QZSS", "NavIC"};
    const Constellation c = Svid_getConstellation(svid);
    return c <= CONSTELLATION_NAVIC ? kNames[c] : "none";
}

// Start of the fit interval at a time (s): trunc(time - 1 - k / 2.4), k the
// satellite's index in its constellation.
double intervalStart(SVID svid, double t) {
    const int k = svid - Svid_getFirstOfConstellation(Svid_getConstellation(svid));
    return std::trunc(t - 1.0 - k / 2.4);
}

class OrbitFitAgainstReference : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(orbitReference().error, ""); }
};

// --- fits against the models and the reference ----------------------------------------

// The SBAS almanac model jumps back to its reference position 1,800 s after
// t0 (X0 + Xdot dt up to 1,800 s, X0 after): no polynomial follows a fit
// interval that holds the jump.
bool holdsSbasAlmanacJump(const ReferenceRecord& rec, double fitStart) {
    if (rec.type != "GEOAlm") return false;
    const double jump = rec.values.at("t_oa") + 1800.0;
    return fitStart <= jump && jump < fitStart + 300.0;
}

// Every record of the reference table, every 10 s over the span of its
// reference positions (ephemerides toe/tb/t0 +- 2 h, 3 h, 1,900 s or 1 h,
// almanacs toa +- 3 days): the fit is within 1 mm of the model. A fit
// starts at trunc(t - 1 - k / 2.4) and serves until its end. A GLONASS fit
// fails exactly where its samples would reach 1,920 s from tb.
TEST_F(OrbitFitAgainstReference, PositionIsWithinOneMillimetreOfTheModelEvery10Seconds) {
    const auto& table = orbitReference();
    std::map<std::string, std::pair<double, double>> spans;
    for (const auto& p : table.positions) {
        if (!p.available) continue;
        auto it = spans.find(p.id);
        if (it == spans.end())
            spans[p.id] = {p.time, p.time};
        else
            it->second = {std::min(it->second.first, p.time), std::max(it->second.second, p.time)};
    }
    std::map<std::string, double> worst;
    std::map<std::string, int> fits;
    int gloRefused = 0;
    int jumps = 0;
    for (const ReferenceRecord& rec : table.records) {
        OM_init(nullptr);
        const SVID svid = svidOfRecord(rec);
        const OrbitModelFunction model = orbitModelOf(rec);
        const auto [first, last] = spans.at(rec.id);
        bool haveFit = false;
        double fitStart = 0.0;
        for (double t = first; t <= last; t += 10.0) {
            const Fit f = fitAt(rec.data(), rec.source, svid, t);
            bool samples = true;
            if (!haveFit || !(fitStart < t && t < fitStart + 300.0)) {
                fitStart = intervalStart(svid, t);
                for (int j = 0; j <= 6; ++j) {
                    Xyz q;
                    samples = samples && model(rec.data(), fitStart + 50.0 * j, &q);
                }
            }
            ASSERT_EQ(f.ok, samples) << rec.id << " at " << t;
            haveFit = f.ok;
            if (!f.ok) {
                expectRefused(f, rec.id);
                ++gloRefused;
                continue;
            }
            ASSERT_EQ(f.start, fitStart) << rec.id << " at " << t;
            if (holdsSbasAlmanacJump(rec, fitStart)) {
                ++jumps;
                continue;
            }
            Xyz m;
            ASSERT_TRUE(model(rec.data(), t, &m));
            const double d = distance(f.p, m);
            ASSERT_LE(d, 1e-3) << rec.id << " at " << t;
            const std::string key =
                std::string(constellationName(svid)) + (rec.source == 0 ? " almanac" : "");
            worst[key] = std::max(worst[key], d);
            ++fits[key];
        }
    }
    for (const auto& [key, d] : worst)
        std::printf("%-16s %8d fits, worst %.3g m\n", key.c_str(), fits[key], d);
    EXPECT_GT(gloRefused, 0);
    EXPECT_GT(jumps, 0);
    EXPECT_EQ(fits.size(), 12u);  // six constellations by ephemeris and by almanac
}

// The derivative table: velocity within 1 mm/s and acceleration within
// 1e-5 m/s^2 of the reference's central differences over +-0.5 s (GLONASS
// by 1-s steps); the relativistic term within 1e-4 m of -2 r.v / c of the
// reference and its rate within 1e-6 m/s of -2 (v.v + r.a) / c; 0 for
// GLONASS, SBAS and QZSS.
TEST_F(OrbitFitAgainstReference, DerivativesAndRelativisticTermMatchTheReference) {
    const auto& reference = kel::test::orbitFitReference();
    ASSERT_EQ(reference.error, "");
    const auto& table = orbitReference();
    struct Worst {
        double v = 0, a = 0, rel = 0, rate = 0;
        int count = 0;
    };
    std::map<std::string, Worst> worst;
    std::string currentId;
    const ReferenceRecord* rec = nullptr;
    for (const kel::test::FitReference& r : reference.rows) {
        if (r.id != currentId) {
            OM_init(nullptr);
            rec = table.find(r.id);
            ASSERT_NE(rec, nullptr) << r.id;
            currentId = r.id;
        }
        const SVID svid = svidOfRecord(*rec);
        const Fit f = fitAt(rec->data(), rec->source, svid, r.time);
        if (!f.ok) {
            ASSERT_EQ(rec->type, "GLOEph") << r.id << " at " << r.time;  // the span test pins where
            continue;
        }
        if (holdsSbasAlmanacJump(*rec, f.start)) continue;
        Worst& w = worst[std::string(constellationName(svid)) + (rec->source == 0 ? " almanac" : "")];
        const double dv = distance(f.v, toXyz(r.v));
        const double da = distance(f.a, toXyz(r.a));
        EXPECT_LE(dv, 1e-3) << r.id << " at " << r.time;
        EXPECT_LE(da, 1e-5) << r.id << " at " << r.time;
        w.v = std::max(w.v, dv);
        w.a = std::max(w.a, da);
        ++w.count;
        if (hasRelativisticTerm(svid)) {
            const double rel = -2.0 * dot(r.xyz, r.v) / kC;
            const double rate = -2.0 * (dot(r.v, r.v) + dot(r.xyz, r.a)) / kC;
            EXPECT_NEAR(f.rel, rel, 1e-4) << r.id << " at " << r.time;
            EXPECT_NEAR(f.rate, rate, 1e-6) << r.id << " at " << r.time;
            w.rel = std::max(w.rel, std::fabs(f.rel - rel));
            w.rate = std::max(w.rate, std::fabs(f.rate - rate));
        } else {
            EXPECT_EQ(f.rel, 0.0) << r.id;
            EXPECT_EQ(f.rate, 0.0) << r.id;
        }
        if (HasFailure()) return;
    }
    for (const auto& [key, w] : worst)
        std::printf(
            "%-16s %6d fits: velocity %.2g m/s, acceleration %.2g m/s^2, term %.2g m, rate %.2g m/s\n",
            key.c_str(), w.count, w.v, w.a, w.rel, w.rate);
    EXPECT_EQ(worst.size(), 12u);
}

// IS-GPS-200 20.3.3.3.3.1: dt_r = F e sqrt(A) sin E, F = -4.442807633e-10
// s/m^1/2; Galileo OS SIS ICD 5.1.4 and BDS-SIS-ICD 5.2.4.10 with their GM
// (F = -4.442807309e-10). Every LNAV, Galileo and BeiDou ephemeris of the
// reference table, every 60 s over its span:
// - GPS: the fit's term is within 2 cm of dt_r c (the harmonic terms make the
//   difference);
// - all three: within 1e-5 m of -2 r r' / c with r = A (1 - e cos E) + dr of
//   the ICD's orbit equations, dr = Crs sin 2 phi + Crc cos 2 phi, phi = nu +
//   omega (r.v = r r', and the rotations to Earth-fixed axes leave it).
TEST_F(OrbitFitAgainstReference, RelativisticTermFollowsTheEccentricAnomalyForm) {
    struct Model {
        const char* type;
        double gm;         // m^3/s^2
        double f;          // s/m^1/2
        double timeShift;  // s added to toe (BeiDou time)
        double halfSpan;   // s
    };
    const Model models[] = {
        {"GPSEph", 3.986005e14, -4.442807633e-10, 0.0, 7200.0},
        {"GALEph", 3.986004418e14, -4.442807309e-10, 0.0, 10800.0},
        {"BDSEph", 3.986004418e14, -4.442807309e-10, 14.0, 7200.0},
    };
    const double pi = 3.1415926535898;                       // IS-GPS-200 20.3.3.4.3
    std::map<std::string, std::pair<double, double>> worst;  // eccentric-anomaly form, with dr
    for (const ReferenceRecord& rec : orbitReference().records) {
        const auto m = std::find_if(std::begin(models), std::end(models),
                                    [&](const Model& x) { return rec.type == x.type; });
        if (m == std::end(models) || (rec.type == "GPSEph" && rec.values.at("kind") != 5)) continue;
        OM_init(nullptr);
        const auto& v = rec.values;
        const double toe = v.at("WNt_oe") * 604800.0 + v.at("t_oe") + m->timeShift;
        const double sqrtA = v.at("SQRT_A");
        const double a = sqrtA * sqrtA;
        const double e = v.at("e");
        const double n0 = std::sqrt(m->gm / (a * a * a));
        const double n = n0 + v.at("DEL_N") * pi;
        for (double t = toe - m->halfSpan; t <= toe + m->halfSpan; t += 60.0) {
            const double meanAnomaly = v.at("M_0") * pi + n * (t - toe);
            double ek = meanAnomaly;
            for (int i = 0; i < 30; ++i) ek = meanAnomaly + e * std::sin(ek);
            const double eccentric = m->f * e * sqrtA * std::sin(ek) * kC;
            // r r' = A^2 n e sin E + dr A e sin E E' + r dr', E' = n / (1 - e cos E).
            const double denominator = 1.0 - e * std::cos(ek);
            const double phi =
                std::atan2(std::sqrt(1.0 - e * e) * std::sin(ek), std::cos(ek) - e) + v.at("omega") * pi;
            const double phiRate = n * std::sqrt(1.0 - e * e) / (denominator * denominator);
            const double dr = v.at("C_rs") * std::sin(2.0 * phi) + v.at("C_rc") * std::cos(2.0 * phi);
            const double drRate =
                2.0 * phiRate * (v.at("C_rs") * std::cos(2.0 * phi) - v.at("C_rc") * std::sin(2.0 * phi));
            const double r = a * denominator + dr;
            const double rRate = a * e * std::sin(ek) * n / denominator + drRate;
            const double withHarmonics = -2.0 * r * rRate / kC;

            const Fit f = fitAt(rec.data(), 1, svidOfRecord(rec), t);
            ASSERT_TRUE(f.ok) << rec.id << " at " << t;
            if (rec.type == "GPSEph") {
                EXPECT_NEAR(f.rel, eccentric, 0.02) << rec.id << " at " << t;
            }
            EXPECT_NEAR(f.rel, withHarmonics, 1e-5) << rec.id << " at " << t;
            auto& w = worst[rec.type];
            w.first = std::max(w.first, std::fabs(f.rel - eccentric));
            w.second = std::max(w.second, std::fabs(f.rel - withHarmonics));
        }
    }
    for (const auto& [type, d] : worst)
        std::printf("%s: worst %.2f cm from F e sqrt(A) sin E c, %.3g m from -2 r r' / c\n", type.c_str(),
                    d.first * 100.0, d.second);
    EXPECT_EQ(worst.size(), 3u);
}

// --- store rules -------------------------------------------------------------------

int assertionCount() {
    int asserts = 0;
    SdkHal_getErrorCounts(nullptr, &asserts);
    return asserts;
}

int refitLines() {
    int n = 0;
    for (const std::string& line : kel::test::historyLines())
        if (line.find("Upd.orbit") != std::string::npos) ++n;
    return n;
}

// The store with the trace on at every level (history ring) and assertions
// counted, not fatal.
class OrbitFitStoreRules : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(orbitReference().error, "");
        setenv("KEL_TRACELEVEL", "all", 1);
        setenv("KEL_TRACEINFO", "all", 1);
        dbg_Init(nullptr, 1, 0, 256);
        SdkHal_installErrorHook();
        OM_init(nullptr);
    }
    void TearDown() override {
        OM_init(nullptr);
        dbg_ResetForTests();
    }
};

// GPS SVID 10 with a broadcast set whose toe is t0 = 1,000,000 s (week 1,
// 395,200 s), issue of data 20, a second set (issue 21) 8 m away along the
// orbit, and an almanac of SVID 10 far from both.
constexpr double kT0 = 1000000.0;
constexpr SVID kSvid = 10;

SatNavGPSEph ephemeris(std::uint8_t iode, double meanAnomalyShift) {
    auto e = orbitReference().find("brdc2800.15n#1")->as<SatNavGPSEph>();
    e.SVID = kSvid;
    e.kind = kListGPSLnav;
    e.IODE = iode;
    e.WNt_oe = 1;
    e.t_oe = 395200;
    e.M_0 += meanAnomalyShift;
    return e;
}

enum class Rec { eph20, eph21, alm };

struct Step {
    bool initFirst;  // OM_init before the request
    Rec rec;         // its source: ephemeris (1) or almanac (0)
    std::uint16_t iode;
    double dt;  // s from t0
    bool refit;
    Rec servedBy;
    double fitStart;
};

TEST_F(OrbitFitStoreRules, ReuseAndRefitAsTheIssueOfDataAndTheTimeAsk) {
    const SatNavGPSEph eph20 = ephemeris(20, 0.0);
    const SatNavGPSEph eph21 = ephemeris(21, 1e-7);
    auto alm = orbitReference().find("typed:gps-alm")->as<SatNavGPSAlm>();
    alm.PRN = kSvid;
    const auto record = [&](Rec r) -> const void* {
        return r == Rec::eph20   ? static_cast<const void*>(&eph20)
               : r == Rec::eph21 ? static_cast<const void*>(&eph21)
                                 : &alm;
    };
    const auto modelAt = [&](Rec r, double t) {
        Xyz p;
        if (r == Rec::alm)
            GPSOrbit_almanacPosition(&alm, t, &p);
        else
            GPSOrbit_ephemerisPosition(record(r), t, &p);
        return p;
    };
    ASSERT_GT(distance(modelAt(Rec::eph20, kT0), modelAt(Rec::eph21, kT0)), 5.0);

    const std::uint16_t any = kOrbitFitIodeAny;
    const struct {
        const char* what;
        std::vector<Step> steps;
    } scenarios[] = {
        {"two requests 10 s apart with the same issue of data make one fit; SVID 10 at 1,000,000.0 starts at "
         "999,995",
         {{false, Rec::eph20, 20, 0, true, Rec::eph20, 999995},
          {false, Rec::eph20, 20, 10, false, Rec::eph20, 999995},
          {false, Rec::eph20, any, 20, false, Rec::eph20, 999995}}},
        {"a request at the fit's end makes a new fit",
         {{false, Rec::eph20, 20, 0, true, Rec::eph20, 999995},
          {false, Rec::eph20, 20, 294.5, false, Rec::eph20, 999995},
          {false, Rec::eph20, 20, 295, true, Rec::eph20, 1000290}}},
        {"a new issue of data inside the interval keeps the old fit as the alternate",
         {{false, Rec::eph20, 20, 0, true, Rec::eph20, 999995},
          {false, Rec::eph21, 21, 10, true, Rec::eph21, 1000005},
          {false, Rec::eph20, 20, 20, false, Rec::eph20, 999995},
          {false, Rec::eph21, 21, 30, false, Rec::eph21, 1000005},
          {false, Rec::eph21, any, 40, false, Rec::eph21, 1000005}}},
        {"before the current fit's start the alternate serves when it covers the time with the issue asked, "
         "else it is fitted",
         {{false, Rec::eph20, 20, 0, true, Rec::eph20, 999995},
          {false, Rec::eph20, 20, 400, true, Rec::eph20, 1000395},
          {false, Rec::eph20, 20, 10, true, Rec::eph20, 1000005},
          {false, Rec::eph20, 20, 20, false, Rec::eph20, 1000005},
          {false, Rec::eph21, 21, 30, true, Rec::eph21, 1000025},
          {false, Rec::eph21, any, 40, false, Rec::eph21, 1000025},
          {false, Rec::eph20, 20, 50, true, Rec::eph20, 1000045}}},
        {"an almanac request is served by an ephemeris fit covering the time",
         {{false, Rec::eph20, 20, 0, true, Rec::eph20, 999995},
          {false, Rec::alm, any, 10, false, Rec::eph20, 999995}}},
        {"an ephemeris request is not served by an almanac fit",
         {{false, Rec::alm, any, 0, true, Rec::alm, 999995},
          {false, Rec::eph20, 20, 10, true, Rec::eph20, 1000005},
          {false, Rec::alm, any, 20, false, Rec::eph20, 1000005}}},
        {"an almanac request at the fit's start refits",
         {{false, Rec::eph20, 20, 0, true, Rec::eph20, 999995},
          {false, Rec::alm, any, -5, true, Rec::alm, 999990}}},
        {"after OM_init again a request inside an old fit's interval makes a new fit",
         {{false, Rec::eph20, 20, 0, true, Rec::eph20, 999995},
          {true, Rec::eph20, 20, 10, true, Rec::eph20, 1000005}}},
    };
    for (const auto& scenario : scenarios) {
        SCOPED_TRACE(scenario.what);
        OM_init(nullptr);
        int step = 0;
        for (const Step& s : scenario.steps) {
            SCOPED_TRACE("step " + std::to_string(step++));
            if (s.initFirst) OM_init(nullptr);
            const int before = refitLines();
            const double t = kT0 + s.dt;
            const Fit f = fitAt(record(s.rec), s.rec == Rec::alm ? 0 : 1, kSvid, t, s.iode);
            ASSERT_TRUE(f.ok);
            EXPECT_EQ(refitLines() - before, s.refit ? 1 : 0);
            EXPECT_LE(distance(f.p, modelAt(s.servedBy, t)), 1e-3);
            EXPECT_EQ(f.start, s.fitStart);
        }
    }
    // The interval of the first scenario's fit: start + 300.
    OM_init(nullptr);
    ASSERT_TRUE(fitAt(&eph20, 1, kSvid, kT0, 20).ok);
    const OrbitFitStore* store = OM_getFitStore();
    const OrbitFit& fit = store->slots[store->currentSlot[kSvid]];
    EXPECT_EQ(fit.start, 999995u);
    EXPECT_EQ(fit.end, 999995u + 300u);
    EXPECT_EQ(fit.state, 1);
    EXPECT_EQ(fit.iode, 20);
}

// The issue of data a fit keeps, by constellation: GPS LNAV its IODE, CNAV
// toe / 300, GLONASS tb, Galileo IODnav, SBAS IODN, BeiDou (toc / 720) mod
// 240, QZSS the IODE of subframe 3; none (0xFFFF) from an almanac. Each is
// the issue of data the navigation store reports for the record.
TEST_F(OrbitFitStoreRules, IssueOfDataPerConstellation) {
    const auto& table = orbitReference();
    auto gps = table.find("brdc2800.15n#1")->as<SatNavGPSEph>();
    gps.kind = kListGPSLnav;
    gps.IODE = 77;
    auto cnav = table.find("typed:gps-cnav")->as<SatNavGPSEph>();
    cnav.t_oe = 396000;
    auto glo = table.find("p1462100.18g#1")->as<SatNavGLOEph>();
    glo.tb = 735;
    auto gal = table.find("ceda2100.18e#1")->as<SatNavGALEph>();
    gal.IODnav = 97;
    auto geo = table.find("minimal3.10n#1")->as<SatNavGEOEph>();
    geo.IODN = 150;
    auto bds = table.find("typed:bds-meo")->as<SatNavBDSEph>();
    bds.t_oc = 345600 + 7 * 720;
    auto qzs = table.find("qzss_nav3.14n#1")->as<SatNavGPSLnavEph>();
    qzs.IODE2 = 43;
    qzs.IODE3 = 44;
    const auto alm = table.find("typed:gps-alm")->as<SatNavGPSAlm>();
    const struct {
        const char* what;
        const void* record;
        const char* id;  // reference record: SVID and a time inside its span
        int source;
        std::uint16_t iode;
    } rows[] = {
        {"GPS LNAV", &gps, "brdc2800.15n#1", 1, 77}, {"GPS CNAV", &cnav, "typed:gps-cnav", 1, 1320},
        {"GLONASS", &glo, "p1462100.18g#1", 1, 735}, {"Galileo", &gal, "ceda2100.18e#1", 1, 97},
        {"SBAS", &geo, "minimal3.10n#1", 1, 150},    {"BeiDou", &bds, "typed:bds-meo", 1, 7},
        {"QZSS", &qzs, "qzss_nav3.14n#1", 1, 44},    {"almanac", &alm, "typed:gps-alm", 0, 0xFFFF},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const ReferenceRecord* rec = table.find(r.id);
        ASSERT_NE(rec, nullptr);
        const SVID svid = svidOfRecord(*rec);
        const auto t = std::find_if(table.positions.begin(), table.positions.end(),
                                    [&](const auto& p) { return p.id == r.id && p.available; });
        ASSERT_NE(t, table.positions.end());
        OM_init(nullptr);
        ASSERT_TRUE(fitAt(r.record, r.source, svid, t->time + 1000.0).ok);
        const OrbitFitStore* store = OM_getFitStore();
        EXPECT_EQ(store->slots[store->currentSlot[svid]].iode, r.iode);
        if (r.source == 1) {
            EXPECT_EQ(SatNav_RecordIOD(r.record, Svid_getConstellation(svid)), r.iode) << "navigation store";
        }
        // Asked with that issue of data, the fit serves without a refit.
        const int before = refitLines();
        EXPECT_TRUE(fitAt(r.record, r.source, svid, t->time + 1010.0, r.iode).ok);
        EXPECT_EQ(refitLines(), before);
    }
}

TEST_F(OrbitFitStoreRules, RefitTraceLine) {
    const SatNavGPSEph eph = ephemeris(20, 0.0);
    ASSERT_TRUE(fitAt(&eph, 1, kSvid, kT0, 20).ok);
    EXPECT_TRUE(kel::test::historyContains("Upd.orbit prn10 src1 iode20 now (1000000.000s)"));
    ASSERT_TRUE(fitAt(&eph, 1, kSvid, kT0 + 300.25).ok);
    EXPECT_TRUE(kel::test::historyContains("Upd.orbit prn10 src1 iode65535 now (1000300.250s)"));
}

// The lock is taken before the slots are selected (no slot handed out yet)
// and released before the evaluation writes the outputs.
struct LockCall {
    int take;
    int slotCount;
    bool outputWritten;
};
std::vector<LockCall> g_watchCalls;
const Xyz* g_watched = nullptr;
void watchLock(int take) {
    g_watchCalls.push_back({take, OM_getFitStore()->slotCount, g_watched->x != -1.0});
}

TEST_F(OrbitFitStoreRules, LockIsHeldAroundTheSelectionAndReleasedBeforeTheEvaluation) {
    const SatNavGPSEph eph = ephemeris(20, 0.0);
    Xyz p(-1.0, -1.0, -1.0);
    g_watched = &p;
    OM_init(watchLock);
    const struct {
        double dt;
        int countBefore;
        int countAfter;
    } requests[] = {{0, 0, 2}, {10, 2, 2}, {400, 2, 2}};
    for (const auto& r : requests) {
        g_watchCalls.clear();
        p = Xyz(-1.0, -1.0, -1.0);
        Xyz v, a;
        double rel = 0, rate = 0;
        std::uint32_t start = 0;
        ASSERT_TRUE(OM_computeSatPosVel(&eph, 1, kSvid, kT0 + r.dt, 20, &p, &v, &a, &rel, &rate, &start));
        ASSERT_EQ(g_watchCalls.size(), 2u) << r.dt;
        EXPECT_EQ(g_watchCalls[0].take, 1);
        EXPECT_EQ(g_watchCalls[0].slotCount, r.countBefore);
        EXPECT_EQ(g_watchCalls[1].take, 0);
        EXPECT_EQ(g_watchCalls[1].slotCount, r.countAfter);
        EXPECT_FALSE(g_watchCalls[0].outputWritten);
        EXPECT_FALSE(g_watchCalls[1].outputWritten);
        EXPECT_NE(p.x, -1.0);
    }
    // A refusal before any slot is touched takes no lock.
    g_watchCalls.clear();
    Fit f = fitAt(&eph, 1, 211, kT0);
    EXPECT_FALSE(f.ok);
    EXPECT_TRUE(g_watchCalls.empty());
}

// 151 satellites of five constellations (almanacs): each takes a current and
// an alternate slot, so the 150th gets slot 299 as its current one and
// fails on its alternate, the 151st fails on its current one. The slots
// handed out keep serving.
TEST_F(OrbitFitStoreRules, ExhaustedStoreRefusesWithAnAssertion) {
    const auto& table = orbitReference();
    const struct {
        SvidRange svids;
        const char* almanac;
    } groups[] = {
        {kSvidGps, "typed:gps-alm"},  {kSvidGlonass, "typed:glo-alm"},    {kSvidGalileo, "typed:gal-alm"},
        {kSvidSbas, "typed:geo-alm"}, {kSvidBeiDou, "typed:bds-alm-meo"},
    };
    std::vector<std::pair<SVID, const void*>> requests;
    for (const auto& g : groups)
        for (int s = g.svids.first; s <= g.svids.last && requests.size() < 151; ++s)
            requests.push_back({static_cast<SVID>(s), table.find(g.almanac)->data()});
    ASSERT_EQ(requests.size(), 151u);

    OM_init(recordLock);
    const OrbitFitStore* store = OM_getFitStore();
    const double t = 2056 * 604800.0 + 345600.0;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const auto [svid, record] = requests[i];
        const int n = static_cast<int>(i) + 1;
        SCOPED_TRACE("request " + std::to_string(n) + ", SVID " + std::to_string(svid));
        const int asserts = assertionCount();
        g_lockCalls.clear();
        const Fit f = fitAt(record, 0, svid, t);
        EXPECT_EQ(g_lockCalls, (std::vector<int>{1, 0}));
        if (n < 150) {
            EXPECT_TRUE(f.ok);
            EXPECT_EQ(store->currentSlot[svid], 2 * n - 1);
            EXPECT_EQ(store->alternateSlot[svid], 2 * n);
            EXPECT_EQ(assertionCount(), asserts);
            continue;
        }
        expectRefused(f, "exhausted");
        EXPECT_EQ(assertionCount(), asserts + 1);
        EXPECT_TRUE(kel::test::historyContains("fitIndex 300 exceeds MAX_ACTIVE_FITS for prn " +
                                               std::to_string(svid)));
        EXPECT_EQ(store->currentSlot[svid], n == 150 ? 299 : 0);
        EXPECT_EQ(store->alternateSlot[svid], 0);
        EXPECT_EQ(store->slotCount, 299);
    }
    // The first satellite still has its fit; a later time refits its slot.
    EXPECT_TRUE(fitAt(requests[0].second, 0, requests[0].first, t + 10.0).ok);
    EXPECT_TRUE(fitAt(requests[0].second, 0, requests[0].first, t + 1000.0).ok);
    EXPECT_EQ(store->slotCount, 299);
}

// No model for the satellite, an unknown source, no record or no usable
// time: false, every output UNKNOWN_VALUE, fit start 0, no slot handed out.
TEST_F(OrbitFitStoreRules, RefusalsHandOutNoSlot) {
    const SatNavGPSEph eph = ephemeris(20, 0.0);
    const struct {
        const char* what;
        SVID svid;
        int source;
        const void* record;
        double time;
    } cases[] = {
        {"NavIC I01", 211, 1, &eph, kT0},
        {"NavIC I14", 224, 1, &eph, kT0},
        {"SVID 0", 0, 1, &eph, kT0},
        {"between GPS and GLONASS", 33, 1, &eph, kT0},
        {"L-band", 110, 1, &eph, kT0},
        {"between BeiDou and QZSS", 200, 1, &eph, kT0},
        {"above 224", 225, 1, &eph, kT0},
        {"255", 255, 1, &eph, kT0},
        {"source 2", kSvid, 2, &eph, kT0},
        {"source -1", kSvid, -1, &eph, kT0},
        {"no record", kSvid, 1, nullptr, kT0},
        {"time not a number", kSvid, 1, &eph, std::nan("")},
        {"interval before GPS time zero", kSvid, 1, &eph, 3.5},
        {"interval beyond the GPS seconds of 32 bits", kSvid, 1, &eph, 4294967001.0},
    };
    for (const auto& c : cases) {
        OM_init(nullptr);
        const Fit f = fitAt(c.record, c.source, c.svid, c.time);
        expectRefused(f, c.what);
        EXPECT_EQ(OM_getFitStore()->slotCount, 0) << c.what;
        EXPECT_EQ(refitLines(), 0) << c.what;
    }
}

// A GLONASS fit whose samples would reach 1,920 s from tb fails and leaves
// the slot it was made in empty: the current slot, or the alternate one for
// a time before the current fit; an earlier fit of the slot is not used.
TEST_F(OrbitFitStoreRules, GlonassFitBeyondTheStateVectorLeavesTheSlotEmpty) {
    const ReferenceRecord* rec = orbitReference().find("p1462100.18g#1");
    ASSERT_NE(rec, nullptr);
    const SVID svid = svidOfRecord(*rec);
    const double tb = kel::test::referenceTimeOf(*rec);
    const OrbitFitStore* store = OM_getFitStore();
    const struct {
        double dt;  // s from tb
        bool ok;
        std::int32_t current, alternate;  // slot states after the request
    } requests[] = {
        {1700.0, false, 2, 2}, {100.0, true, 1, 2},    {1650.0, false, 2, 2},
        {200.0, true, 1, 2},   {-1919.5, false, 1, 2}, {-1500.0, true, 1, 1},
    };
    for (const auto& r : requests) {
        SCOPED_TRACE(r.dt);
        const Fit f = fitAt(rec->data(), 1, svid, tb + r.dt);
        EXPECT_EQ(f.ok, r.ok);
        if (!r.ok) expectRefused(f, "beyond tb +- 1,920 s");
        EXPECT_EQ(store->slots[store->currentSlot[svid]].state, r.current);
        EXPECT_EQ(store->slots[store->alternateSlot[svid]].state, r.alternate);
    }
}

}  // namespace
