// Coefficients of the QA filter's elevation models (qa_filter_table.cpp):
// piecewise-linear functions of the elevation, one set per group of signal
// types, and the group of each signal type.
#pragma once

#include <cstdint>

#include "engine/runtime/signals.h"

// a - b * (El - origin) on one segment; El in degrees.
struct QaLinearSegment {
    double a;
    double b;
    double origin;
};

// Three segments: El <= knee1, knee1 < El <= knee2, El > knee2.
struct QaElevationCurve {
    double knee1;
    double knee2;
    QaLinearSegment segment[3];
};

// The value of the curve at El (degrees).
double qaEvaluateCurve(const QaElevationCurve& curve, double elevationDeg);

// Band of a signal type: 0 first frequency, 1 and 2 second-frequency
// signals; -1 none.
extern const std::int8_t kQaBandOfSignal[SIGNAL_TYPE_COUNT];

// Group of each signal type for each model (-1: the type has no model).
extern const std::int8_t kQaModelAGroup[SIGNAL_TYPE_COUNT];
extern const std::int8_t kQaModelBGroup[SIGNAL_TYPE_COUNT];  // also of the growth rate
extern const std::int8_t kQaScaleGroup[SIGNAL_TYPE_COUNT];
extern const std::int8_t kQaCorrelationGroup[SIGNAL_TYPE_COUNT];
extern const std::int8_t kQaThermalFirstGroup[SIGNAL_TYPE_COUNT];  // first-frequency code and carrier

extern const QaElevationCurve kQaModelA[3];          // sqrt of mm^2
extern const QaElevationCurve kQaModelB[3];          // sqrt of mm^2
extern const QaElevationCurve kQaGrowthRate[3];      // r
extern const QaElevationCurve kQaScale[2];           // dimensionless
extern const QaElevationCurve kQaCorrelation[3];     // dimensionless
extern const QaElevationCurve kQaThermalCode[2];     // m
extern const QaElevationCurve kQaThermalCarrier[2];  // mm
