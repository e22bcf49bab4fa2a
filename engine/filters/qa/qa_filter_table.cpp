// Coefficients of the QA filter's elevation models, by group of signal types.
#include "engine/filters/qa/qa_filter_table.h"

#include <limits>

namespace {

constexpr double kNoKnee = std::numeric_limits<double>::infinity();

}  // namespace

double qaEvaluateCurve(const QaElevationCurve& curve, double elevationDeg) {
    const int s = elevationDeg <= curve.knee1 ? 0 : (elevationDeg <= curve.knee2 ? 1 : 2);
    const QaLinearSegment& g = curve.segment[s];
    return g.a - g.b * (elevationDeg - g.origin);
}

// By signal type 0..33.
const std::int8_t kQaBandOfSignal[SIGNAL_TYPE_COUNT] = {
    0,  -1, 1,  2,  -1, -1,      // GPS L1CA, L1P, L2P, L2C, L5, L1C
    -1, -1,                      // QZSS
    0,  -1, 1,  2,  -1,          // GLONASS L1CA, L1P, L2P, L2CA, L3
    -1, -1,                      // BeiDou B1C, B2a
    -1,                          // NavIC
    -1, 0,  -1, -1, 1,  2,  -1,  // Galileo E1A, E1BC, E6A, E6BC, E5a, E5b, AltBOC
    -1,                          // L-band
    -1, -1,                      // SBAS
    -1, -1,                      // QZSS L5, L6
    0,  1,  2,                   // BeiDou B1I, B2I, B3I
    -1, -1, -1,                  // spare, QZSS L1C, L1 1023
};

// Groups: 0 GPS L2P; 1 the modernised second frequencies; 2 GLONASS L2.
const std::int8_t kQaModelAGroup[SIGNAL_TYPE_COUNT] = {
    -1, -1, 0, 1, -1, -1, -1, -1, -1, -1, 2,  2,  -1, -1, -1, -1, -1,
    -1, -1, 1, 1, 1,  1,  -1, -1, -1, -1, -1, -1, 1,  1,  -1, -1, -1,
};
const std::int8_t kQaModelBGroup[SIGNAL_TYPE_COUNT] = {
    -1, -1, 0,  1, -1, -1, -1, -1, -1, -1, 2,  2,  -1, -1, -1, -1, -1,
    -1, -1, -1, 1, 1,  -1, -1, -1, -1, -1, -1, -1, 1,  1,  -1, -1, -1,
};
// Groups: 0 GPS L2P (linear), 1 unit scale.
const std::int8_t kQaScaleGroup[SIGNAL_TYPE_COUNT] = {
    -1, -1, 0,  1, -1, -1, -1, -1, -1, -1, 1,  1,  -1, -1, -1, -1, -1,
    -1, -1, -1, 1, 1,  -1, -1, -1, -1, -1, -1, -1, 1,  1,  -1, -1, -1,
};
const std::int8_t kQaCorrelationGroup[SIGNAL_TYPE_COUNT] = {
    -1, -1, 0, 1, -1, -1, -1, -1, -1, -1, 2,  2,  -1, -1, -1, -1, -1,
    -1, -1, 1, 1, 1,  1,  -1, -1, -1, -1, -1, -1, 1,  1,  -1, -1, -1,
};
// Groups: 0 GPS L1CA, Galileo E1BC, BeiDou B1I; 1 GLONASS L1CA.
const std::int8_t kQaThermalFirstGroup[SIGNAL_TYPE_COUNT] = {
    0, -1, -1, -1, -1, -1, -1, -1, 1,  -1, -1, -1, -1, -1, -1, -1, -1,
    0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0,  -1, -1, -1, -1, -1,
};

// {knee1, knee2, {a, b, origin} per segment}; value a - b (El - origin).
const QaElevationCurve kQaModelA[3] = {
    {20, 40, {{3.48661, 0.13271, 0}, {0.83241, 0.02469, 20}, {0.33867, 0.00251, 40}}},
    {20, 40, {{4.12812, 0.10542, 0}, {2.01979, 0.04106, 20}, {1.19854, 0.01105, 40}}},
    {20, 40, {{3.22138, 0.07613, 0}, {1.69882, 0.0288, 20}, {1.12287, 0.00872, 40}}},
};
const QaElevationCurve kQaModelB[3] = {
    {20, 40, {{5.26049, 0.2485, 0}, {0.29045, 0.00818, 20}, {0.12679, 0.00183, 40}}},
    {20, 40, {{23.55945, 0.91377, 0}, {5.28404, 0.16961, 20}, {1.8918, 0.03058, 40}}},
    {20, 40, {{18.54725, 0.67924, 0}, {4.96244, 0.14832, 20}, {1.99599, 0.02741, 40}}},
};
const QaElevationCurve kQaGrowthRate[3] = {
    {20, 40, {{1.19384, 0.05924, 0}, {0.00908, 0.00009, 20}, {0.00908, 0.00009, 20}}},
    {20, 40, {{1.45047, 0.06566, 0}, {0.13729, 0.00301, 20}, {0.07701, 0.00148, 40}}},
    {20, 40, {{0.98506, 0.03956, 0}, {0.19387, 0.00605, 20}, {0.0728, 0.00114, 40}}},
};
const QaElevationCurve kQaScale[2] = {
    {kNoKnee, kNoKnee, {{0.3506, -0.00477, 0}, {0.3506, -0.00477, 0}, {0.3506, -0.00477, 0}}},
    {kNoKnee, kNoKnee, {{1.0, 0, 0}, {1.0, 0, 0}, {1.0, 0, 0}}},
};
const QaElevationCurve kQaCorrelation[3] = {
    {30, 60, {{0.34217, -0.012, 0}, {0.70221, -0.00478, 30}, {0.8456, 0, 60}}},
    {30, kNoKnee, {{0.08765, 0, 0}, {0.08765, -0.00254, 30}, {0.08765, -0.00254, 30}}},
    {kNoKnee, kNoKnee, {{0.12157, -0.00175, 0}, {0.12157, -0.00175, 0}, {0.12157, -0.00175, 0}}},
};
const QaElevationCurve kQaThermalCode[2] = {
    {20, 40, {{0.3021, 0.00766, 0}, {0.149, 0.00309, 20}, {0.08728, 0, 40}}},
    {20, 40, {{0.3606, 0.00838, 0}, {0.19305, 0.00336, 20}, {0.12582, 0, 40}}},
};
const QaElevationCurve kQaThermalCarrier[2] = {
    {20, 40, {{1.42699, 0.03964, 0}, {0.6342, 0.01206, 20}, {0.39305, 0, 40}}},
    {20, 40, {{0.94222, 0.01813, 0}, {0.57965, 0.00966, 20}, {0.38655, 0, 40}}},
};
