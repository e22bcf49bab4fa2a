// A-priori residuals and the SBAS orbit correction on crafted records. The
// ionosphere-free combinations are the textbook ones in frequencies,
// (f1^2 x1 - f2^2 x2) / (f1^2 - f2^2), with the ICD carrier frequencies.
#include "engine/filters/zd/apriori_residuals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "engine/filters/zd/sbas_rover.h"

namespace {

constexpr double kC = 299792458.0;
constexpr double kF1 = 1575.42e6;                   // GPS L1, Galileo E1
constexpr double kF2 = 1227.60e6;                   // GPS L2
constexpr double kF5 = 1176.45e6;                   // Galileo E5a
// With k = 3 the L1 carrier is 1602 + 1.6875 = 1603.6875 MHz, and L2 below is 1246 + 1.3125 =
// 1247.3125 MHz.
constexpr double kGloF1 = 1602.0e6 + 3 * 0.5625e6;  // GLONASS L1, k = 3
constexpr double kGloF2 = 1246.0e6 + 3 * 0.4375e6;  // GLONASS L2, k = 3

// The first-order ionospheric delay goes with 1/f^2, so it cancels here, while the weights sum to
// one and keep the range. For GPS L1/L2 they are about 2.546 and -1.546. The two frequencies must
// differ, or the divisor is zero.
double ionoFree(double f1, double x1, double f2, double x2) {
    return (f1 * f1 * x1 - f2 * f2 * x2) / (f1 * f1 - f2 * f2);
}

TEST(AprioriResiduals, SingleSignal) {
    FilterMeas node{};
    // The odd starting values show that the call overwrites both the valid flag and the residual.
    MeasResidual code{7, 123.0}, dop{7, 456.0};
    const double lambda = kC / kF1;
    node.codeUsed = 1;
    node.dopplerUsed = 1;
    computeAprioriResiduals(lambda, 2.1e7, -350.0, 2.1e7 + 12.5, 0.0, &node, &code, &dop);
    EXPECT_EQ(code.valid, 1);
    EXPECT_DOUBLE_EQ(code.residual, 12.5);
    EXPECT_EQ(dop.valid, 1);
    EXPECT_EQ(dop.residual, 350.0);  // Doppler 0 Hz: -R-dot
    // The second Doppler term: 1000 Hz times about 0.1903 m is 190.3 m/s, so the residual is about
    // -190.3 + 350 = 159.7 m/s.
    computeAprioriResiduals(lambda, 2.1e7, -350.0, 2.1e7, 1000.0, &node, &code, &dop);
    EXPECT_DOUBLE_EQ(dop.residual, -lambda * 1000.0 + 350.0);
    // A Doppler-only node leaves the code residual alone.
    node.codeUsed = 0;
    // A marker value: the next call has to clear the valid flag yet leave this number as it is.
    code.residual = 99.0;
    computeAprioriResiduals(lambda, 2.1e7, 10.0, 2.1e7 + 1.0, 0.0, &node, &code, &dop);
    EXPECT_EQ(code.valid, 0);
    EXPECT_EQ(code.residual, 99.0);
    EXPECT_EQ(dop.residual, -10.0);
    node.codeUsed = 1;
    node.dopplerUsed = 0;
    computeAprioriResiduals(lambda, 2.1e7, 10.0, 2.1e7 + 1.0, 500.0, &node, &code, &dop);
    EXPECT_EQ(dop.valid, 0);
    // Still the value of the call before, since the same dop object is passed again; the 500 Hz
    // must not enter it.
    EXPECT_EQ(dop.residual, -10.0);
    EXPECT_DOUBLE_EQ(code.residual, 1.0);
}

struct IonoFreeFixture {
    // make_unique value-initializes the data, so an entry that no setSignal call fills has no
    // carrier; the empty-entry case below relies on this.
    std::unique_ptr<SatFilterData> sat = std::make_unique<SatFilterData>();
    FilterMeas node{};
    double range = 2.3e7, rate = -420.0;

    // Code is in metres, phase in cycles and Doppler in Hz. The two wavelength fields are set
    // together so that they stay consistent.
    void setSignal(int entry, double f, double code, double phase, double doppler) {
        SignalData& s = sat->sig[entry];
        s.wavelength = kC / f;
        s.wavelength2 = s.wavelength * s.wavelength;
        s.code.value = code;
        s.phase.value = phase;
        s.doppler.value = doppler;
    }
};

// The first frequency sits in entry 0 in each row, even where sigIdx is 1; entry2 is where the
// second one is expected for that constellation and signal.
TEST(AprioriResiduals, IonosphereFreeCodeAndCarrier) {
    const struct {
        const char* name;
        std::uint8_t constellation;
        int sigIdx;
        int entry2;
        double f1, f2;
    } rows[] = {
        {"GPS L1 C/A with L2P", CONSTELLATION_GPS, 0, 2, kF1, kF2},
        {"GPS L1P with L2C", CONSTELLATION_GPS, 1, 3, kF1, kF2},
        {"GLONASS", CONSTELLATION_GLONASS, 0, 3, kGloF1, kGloF2},
        {"Galileo", CONSTELLATION_GALILEO, 1, 2, kF1, kF5},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        IonoFreeFixture f;
        const double p1 = 2.3e7 + 5.0, p2 = 2.3e7 + 8.2;
        const double phi1 = 1.2e8 + 0.25, phi2 = 9.4e7 - 0.75;  // cycles
        f.setSignal(0, r.f1, p1, phi1, -2200.0);
        f.setSignal(r.entry2, r.f2, p2, phi2, -1700.0);
        f.node.constellation = r.constellation;
        f.node.sigIdx = static_cast<std::uint8_t>(r.sigIdx);
        f.node.codeUsed = f.node.phaseUsed = f.node.dopplerUsed = 1;
        // The ambiguity term is read from the entry of the signal index, not from entry 0 with the
        // measurements; the rows with sigIdx 1 tell the two apart.
        f.sat->sig[r.sigIdx].ambiguityTerm = 3.25;
        const double c = 1.5, d1 = 0.02, d2 = -0.03;
        // c is a code correction in metres, subtracted after the combination; d1 and d2 are metres
        // added to the carrier of each frequency before it.
        computeAprioriResidualsIonoFree(f.range, f.rate, f.sat.get(), &f.node, c, d1, d2, false, r.sigIdx);
        const double l1 = kC / r.f1, l2 = kC / r.f2;
        EXPECT_EQ(f.node.codeRes.valid, 1);
        // For the GPS rows the offsets 5.0 and 8.2 m combine to 2.5457 * 5.0 - 1.5457 * 8.2 =
        // 0.054 m, and taking off c = 1.5 leaves about -1.446 m.
        EXPECT_NEAR(f.node.codeRes.residual, ionoFree(r.f1, p1, r.f2, p2) - f.range - c, 1e-6);
        EXPECT_EQ(f.node.phaseRes.valid, 1);
        EXPECT_NEAR(f.node.phaseRes.residual,
                    ionoFree(r.f1, l1 * phi1 + d1, r.f2, l2 * phi2 + d2) - f.range - 3.25, 1e-6);
        EXPECT_EQ(f.node.dopplerRes.valid, 1);
        // The Doppler residual uses the first frequency alone; the -1700 Hz of the second entry
        // plays no part.
        EXPECT_NEAR(f.node.dopplerRes.residual, l1 * 2200.0 + 420.0, 1e-9);
        // Single frequency: the code alone, the carrier combination still formed.
        computeAprioriResidualsIonoFree(f.range, f.rate, f.sat.get(), &f.node, c, d1, d2, true, r.sigIdx);
        EXPECT_NEAR(f.node.codeRes.residual, p1 - f.range - c, 1e-9);
        EXPECT_NEAR(f.node.phaseRes.residual,
                    ionoFree(r.f1, l1 * phi1 + d1, r.f2, l2 * phi2 + d2) - f.range - 3.25, 1e-6);
    }
}

// Both entries hold usable data, so the code and carrier residuals can stay untouched only because
// their used flags are zero.
TEST(AprioriResiduals, IonosphereFreeKeepsWhatIsNotUsed) {
    IonoFreeFixture f;
    f.setSignal(0, kF1, 2.3e7, 1.2e8, 100.0);
    f.setSignal(2, kF2, 2.3e7, 9.4e7, 80.0);
    f.node.constellation = CONSTELLATION_GPS;
    f.node.dopplerUsed = 1;
    f.node.codeRes = {0, 11.0};
    f.node.phaseRes = {0, 22.0};
    computeAprioriResidualsIonoFree(f.range, f.rate, f.sat.get(), &f.node, 0, 0, 0, false, 0);
    EXPECT_EQ(f.node.codeRes.residual, 11.0);
    EXPECT_EQ(f.node.phaseRes.residual, 22.0);
    EXPECT_EQ(f.node.codeRes.valid, 0);
    EXPECT_NEAR(f.node.dopplerRes.residual, -(kC / kF1) * 100.0 + 420.0, 1e-9);
}

TEST(AprioriResiduals, IonosphereFreeWithoutASecondFrequencyEntry) {
    // GPS signal index 5 (L1C): two types above is 7, slot 7, past the seven entries.
    IonoFreeFixture f;
    f.setSignal(0, kF1, 2.3e7, 1.2e8, 100.0);
    f.node.constellation = CONSTELLATION_GPS;
    f.node.sigIdx = 5;
    f.node.codeUsed = f.node.phaseUsed = f.node.dopplerUsed = 1;
    // Valid starts at 1 here so that the clearing shows; the residual numbers must survive it.
    f.node.codeRes = {1, 11.0};
    f.node.phaseRes = {1, 22.0};
    // Even the single-frequency mode gives no code residual when the second entry is out of range,
    // while the Doppler needs only entry 0.
    for (bool single : {false, true}) {
        computeAprioriResidualsIonoFree(f.range, f.rate, f.sat.get(), &f.node, 0, 0, 0, single, 5);
        EXPECT_EQ(f.node.codeRes.valid, 0);
        EXPECT_EQ(f.node.phaseRes.valid, 0);
        EXPECT_EQ(f.node.codeRes.residual, 11.0);
        EXPECT_EQ(f.node.phaseRes.residual, 22.0);
        EXPECT_EQ(f.node.dopplerRes.valid, 1);
        EXPECT_NEAR(f.node.dopplerRes.residual, -(kC / kF1) * 100.0 + 420.0, 1e-9);
    }
    // Signal index 0 with an empty entry 2 (no carrier): no combination.
    f.node.codeRes = {1, 11.0};
    computeAprioriResidualsIonoFree(f.range, f.rate, f.sat.get(), &f.node, 0, 0, 0, false, 0);
    EXPECT_EQ(f.node.codeRes.valid, 0);
    EXPECT_EQ(f.node.codeRes.residual, 11.0);
    // Signal index 4 (L5): type 6, slot 6, the last entry.
    f.setSignal(6, kF2, 2.3e7 + 1.0, 9.4e7, 0.0);
    // node.sigIdx is still 5 from above, so a valid result shows that the index argument selects
    // the entry. Entry 6 carries the L2 wavelength, and the expected value follows that stored
    // wavelength, not the signal's name.
    computeAprioriResidualsIonoFree(f.range, f.rate, f.sat.get(), &f.node, 0, 0, 0, false, 4);
    EXPECT_EQ(f.node.codeRes.valid, 1);
    EXPECT_NEAR(f.node.codeRes.residual, ionoFree(kF1, 2.3e7, kF2, 2.3e7 + 1.0) - f.range, 1e-6);
}

TEST(SbasRover, OrbitCorrectionMovesOnlyTheSatellite) {
    PreProcGeometry geo{};
    // The fields besides satPos get nonzero values so that an unwanted change to them would show
    // in the comparison at the end.
    geo.sinElevation = 0.5;
    geo.elevation = 0.52;
    geo.azimuth = 1.1;
    geo.satPos[0] = 1.5e7;
    geo.satPos[1] = -2.0e7;
    geo.satPos[2] = 0.8e7;
    geo.row[1] = 0.1;
    geo.row[2] = 0.2;
    geo.row[3] = 0.3;
    geo.row[4] = -1.0;
    geo.range = 2.2e7;
    geo.orbitCorr[0] = 0.4;
    SbasLongTermCorr lt{};
    lt.evaluated = 1;
    lt.position[0] = 1.25;
    lt.position[1] = -0.5;
    lt.position[2] = 2.0;
    // A nonzero velocity that must not reach the position: the expected sums below hold only the
    // position part.
    lt.velocity[0] = 0.01;
    const PreProcGeometry before = geo;
    SBASRover_applyOrbitCorrection(&geo, &lt);
    // Exact comparison works because these sums are exactly representable in a double.
    EXPECT_EQ(geo.satPos[0], 1.5e7 + 1.25);
    EXPECT_EQ(geo.satPos[1], -2.0e7 - 0.5);
    EXPECT_EQ(geo.satPos[2], 0.8e7 + 2.0);
    // With the old satellite position put back into a copy, the whole structure must match the one
    // before, so range, row, angles and orbitCorr are shown to be unchanged.
    PreProcGeometry rest = geo;
    for (int i = 0; i < 3; ++i) rest.satPos[i] = before.satPos[i];
    EXPECT_EQ(std::memcmp(&rest, &before, sizeof before), 0);
}

}  // namespace
