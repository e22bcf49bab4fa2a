// Datum transformations from WGS84 (as ITRF2014) to the built-in regional
// datums and the user datums. The built-in sets are process-wide values that
// receive one fixed start-up shift referred to epoch 2010.0 (the published
// ITRF2014 -> ITRF2008 parameters) the first time Datum_initTransforms runs,
// and are constant afterwards.
#include "engine/runtime/datum.h"

#include <cmath>
#include <cstring>

#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/gnss_time.h"
#include "engine/runtime/trace.h"

// Moves an Earth-fixed position between WGS84 and a regional or user datum at a given GPS time.
// Datum_applyTransformWGS84Cart picks a parameter set by code, carries its values along their
// yearly rates to the requested date, and hands a seven-parameter transform to Datum_applyHelmert.
// The built-in sets live in one mutable table that Datum_initTransforms must adjust before codes
// 30..35 are used. User sets arrive with each call and are used as given.
static dbg_module_t s_dbgGeometry = {"NavModule", "PosFiltToolsGeometry", -1};

// One arc-second is about 4.848e-6 rad, or roughly 31 m at the Earth's surface, so the
// milliarc-second rotations in the table matter at centimetre level.
static constexpr double kArcSecondsToRadians = kPi / 180.0 / 3600.0;
// e^2 of the WGS84 datum record: one unit in the last place below kWgs84E2.
static constexpr double kWgs84E2DatumRecord = 0.006694379990141316;
static constexpr double kSameAxisTolerance = 1e-4;  // m
// The fraction of a year is the day of year over 365 in leap years too; the rates are so small
// that the difference has no visible effect on the result.
static constexpr double kDaysPerYear = 365.0;

// Built-in sets, codes 30..35, before the start-up shift.
// columns: epoch (yr); tx, ty, tz (m); rx, ry, rz (arc-seconds); scale (ppm);
// rates of tx, ty, tz (m/yr); of rx, ry, rz (arc-seconds/yr); of scale (ppm/yr)
static const DatumTransformSet kRecordedSets[6] = {
    {2000.0f, 0.0521f, 0.0493f, -0.0585f, -0.000891f, -0.00539f, 0.008712f, 0.00134f,      //
     0.0001f, 0.0001f, -0.0018f, -0.000081f, -0.00049f, 0.000792f, 0.00008f},              // 30 ETRS89
    {1997.0f, 0.99343f, -1.90331f, -0.52655f, 0.025915f, 0.009426f, 0.011599f, 0.001715f,  //
     0.00079f, -0.0006f, -0.00134f, 0.000067f, -0.000757f, -0.000051f, -0.000102f},        // 31 NAD83
    {1997.0f, 0.908f, -2.0161f, -0.5653f, 0.027741f, 0.013469f, 0.002712f, 0.0011f,        //
     0.0001f, 0.0001f, -0.0018f, -0.000384f, 0.001007f, -0.002186f, 0.00008f},             // 32 NAD83_PA
    {1997.0f, 0.908f, -2.0161f, -0.5653f, 0.028971f, 0.01042f, 0.008928f, 0.0011f,         //
     0.0001f, -0.0001f, -0.0018f, -0.00002f, 0.000105f, -0.000347f, 0.00008f},             // 33 NAD83_MA
    {1994.0f, -0.08468f, -0.01942f, 0.03201f, -0.000425f, 0.002258f, 0.002402f, 0.00971f,  //
     0.00142f, 0.00134f, 0.0009f, 0.001546f, 0.001182f, 0.001155f, 0.000109f},             // 34 GDA94
    {2020.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,                                    //
     0.0f, 0.0f, 0.0f, 0.00150379f, 0.00118346f, 0.00120716f, 0.0f},                       // 35 GDA2020
};
// Working copy that Datum_initTransforms changes in place. kRecordedSets stays untouched so that
// Datum_resetForTests can restore it.
static DatumTransformSet s_sets[6] = {kRecordedSets[0], kRecordedSets[1], kRecordedSets[2],
                                      kRecordedSets[3], kRecordedSets[4], kRecordedSets[5]};
static bool s_transformsInitialised = false;

static constexpr float kShiftEpoch = 2010.0f;

// Clearing the whole record first and copying at most size - 1 characters keeps the name
// terminated.
void Datum_initWGS84(DatumDef* out) {
    std::memset(out, 0, sizeof(*out));
    std::strncpy(out->name, "WGS84", sizeof(out->name) - 1);
    out->a = kWgs84A;
    out->b = kWgs84B;
    out->flattening = kWgs84F;
    // Derived from the same e2 that is stored below, so the two fields agree with each other.
    out->eccentricity = std::sqrt(kWgs84E2DatumRecord);
    out->e2 = kWgs84E2DatumRecord;
    out->rotationRate = kEarthRotationRateGps;
    out->speedOfLight = kSpeedOfLightMps;
    out->gm = kGmGps;
}

bool Datum_isSameDatum(const DatumDef* a, const DatumDef* b) {
    return std::strncmp(a->name, b->name, sizeof(a->name)) == 0 &&
           std::fabs(a->a - b->a) < kSameAxisTolerance && std::fabs(a->b - b->b) < kSameAxisTolerance;
}

// Uses sin(a) = a and cos(a) = 1, which holds for rotations far below an arc-second. NavMatrix is
// indexed from 1, so row and column 0 are not written. Swapping the signs of the off-diagonal
// terms would turn the coordinate-frame convention into the position-vector one and reverse each
// rotation.
void Datum_helmertRotationMatrix(const HelmertParams* p, NavMatrix r) {
    const double rx = p->rx * kArcSecondsToRadians;
    const double ry = p->ry * kArcSecondsToRadians;
    const double rz = p->rz * kArcSecondsToRadians;
    r[1][1] = 1.0;
    r[1][2] = rz;
    r[1][3] = -ry;
    r[2][1] = -rz;
    r[2][2] = 1.0;
    r[2][3] = rx;
    r[3][1] = ry;
    r[3][2] = -rx;
    r[3][3] = 1.0;
}

bool Datum_applyHelmert(const DatumPosition* in, const HelmertTransform* t, DatumPosition* out) {
    // On a mismatch the position keeps its own datum label, so the caller can tell from the result
    // as well as from the return value that nothing was transformed.
    if (!Datum_isSameDatum(&in->datum, &t->source)) {
        *out = *in;
        return false;
    }
    NavMatrixBlock3x3 block;
    NavMatrix r = NavMatrix_init3x3(&block);
    Datum_helmertRotationMatrix(&t->params, r);
    // Scale is in parts per million: 0.00134 gives a factor of 1.00000000134, about 8.5 mm at the
    // Earth's radius.
    const double k = 1.0 + t->params.scale * 1e-6;
    // The coordinates are copied before out is written, so in and out may be the same object.
    const double v[3] = {in->x, in->y, in->z};
    double rv[3];
    for (int i = 0; i < 3; ++i) rv[i] = r[i + 1][1] * v[0] + r[i + 1][2] * v[1] + r[i + 1][3] * v[2];
    out->x = k * rv[0] + t->params.tx;
    out->y = k * rv[1] + t->params.ty;
    out->z = k * rv[2] + t->params.tz;
    out->datum = t->target;
    return true;
}

void Datum_initTransforms() {
    // A second shift would move every datum by millimetres at each engine
    // start; the sets are shifted once per process.
    if (s_transformsInitialised) return;
    // Stops before index 5: the last set, GDA2020, takes no shift.
    for (int i = 0; i < 5; ++i) {
        DatumTransformSet& s = s_sets[i];
        // NAD83_PA and NAD83_MA carry the NAD83 epoch.
        const float d = s.epoch - kShiftEpoch;
        // The shift is evaluated at the set's own epoch, because later propagation starts there.
        // For ETRS89, d = 2000 - 2010 = -10, so tz gains 0.0024 + 0.001 = 0.0034 m and scale gains
        // -0.00002 - 0.0003 = -0.00032 ppm. The two rates change as well, so the shift stays
        // correct at other dates.
        s.tx += 0.0016f;
        s.ty += 0.0019f;
        s.tz += 0.0024f - 0.0001f * d;
        s.scale += -0.00002f + 0.00003f * d;
        s.tzRate -= 0.0001f;
        s.scaleRate += 0.00003f;
    }
    s_transformsInitialised = true;
}

// The index is the distance from code 30, so the table order must follow the codes without gaps.
// The pointer refers to the live table: before Datum_initTransforms it shows the recorded values,
// afterwards the shifted ones.
const DatumTransformSet* Datum_builtInSet(std::uint16_t code) {
    if (code < kDatumEtrs89 || code > kDatumGda2020) return nullptr;
    return &s_sets[code - kDatumEtrs89];
}

// Copied field by field because the layouts differ: the epoch comes last in UserDatumParams and
// first in DatumTransformSet, so a block copy would put values in the wrong fields.
static DatumTransformSet userSet(const UserDatumParams* u) {
    DatumTransformSet s;
    s.epoch = u->epoch;
    s.tx = u->tx;
    s.ty = u->ty;
    s.tz = u->tz;
    s.rx = u->rx;
    s.ry = u->ry;
    s.rz = u->rz;
    s.scale = u->scale;
    s.txRate = u->txRate;
    s.tyRate = u->tyRate;
    s.tzRate = u->tzRate;
    s.rxRate = u->rxRate;
    s.ryRate = u->ryRate;
    s.rzRate = u->rzRate;
    s.scaleRate = u->scaleRate;
    return s;
}

void Datum_applyTransformWGS84Cart(std::uint16_t code, const UserDatumParams* user, double gpsSeconds,
                                   bool reverse, const Xyz* in, Xyz* out) {
    // These codes are handled before the initialisation check, so they work even if
    // Datum_initTransforms has not run.
    if (code == 0 || code == 1 || code == 3 || code == 19 || code == kDatumNoTransformation) {
        *out = *in;
        return;
    }
    // Applies to user datums too, although their parameters do not come from the shifted table.
    KEL_ASSERT(s_dbgGeometry, s_transformsInitialised, "datum transforms not initialized");

    DatumTransformSet set;
    if (const DatumTransformSet* builtIn = Datum_builtInSet(code)) {
        set = *builtIn;
    } else if ((code == kDatumCodeUser1 || code == kDatumCodeUser2) && user != nullptr) {
        set = userSet(user);
    } else {
        // Also reached by a user code with a null parameter pointer. out is not written on this
        // path.
        KEL_ASSERT(s_dbgGeometry, false, "Unsupported datum %d", code);
        return;
    }

    int year = 0;
    float dayOfYear = 0.0f;
    CT_gpsSecondsToYearFracDoy(gpsSeconds, &year, &dayOfYear);
    // Whole years are subtracted before the day fraction is added in double. A float near 2000
    // resolves only about 0.0001 year, so adding the fraction to the year first would lose part of
    // it. Year 2024 with day 182.5 and epoch 2000 gives 24 + 0.5 = 24.5 years.
    const float yearsSinceEpoch = static_cast<float>(year) - set.epoch;
    const double dt = static_cast<double>(yearsSinceEpoch) + static_cast<double>(dayOfYear) / kDaysPerYear;

    HelmertTransform t;
    // Both ends carry the WGS84 label whatever the target is. That lets the datum check in
    // Datum_applyHelmert pass in both directions; the label is dropped with the local result.
    Datum_initWGS84(&t.source);
    Datum_initWGS84(&t.target);
    t.params.tx = static_cast<float>(set.tx + static_cast<double>(set.txRate) * dt);
    t.params.ty = static_cast<float>(set.ty + static_cast<double>(set.tyRate) * dt);
    t.params.tz = static_cast<float>(set.tz + static_cast<double>(set.tzRate) * dt);
    t.params.rx = set.rx + static_cast<double>(set.rxRate) * dt;
    t.params.ry = set.ry + static_cast<double>(set.ryRate) * dt;
    t.params.rz = set.rz + static_cast<double>(set.rzRate) * dt;
    t.params.scale = set.scale + static_cast<double>(set.scaleRate) * dt;
    // Negating the parameters inverts the transform to first order, so a round trip leaves a tiny
    // remainder. For a rotation of 0.03 arc-seconds, 1.45e-7 rad, the squared term is about 1.4e-7
    // m at the Earth's radius.
    if (reverse) {
        t.params.tx = -t.params.tx;
        t.params.ty = -t.params.ty;
        t.params.tz = -t.params.tz;
        t.params.rx = -t.params.rx;
        t.params.ry = -t.params.ry;
        t.params.rz = -t.params.rz;
        t.params.scale = -t.params.scale;
    }

    DatumPosition from;
    Datum_initWGS84(&from.datum);
    from.x = in->x;
    from.y = in->y;
    from.z = in->z;
    DatumPosition to;
    // The return value can be ignored: from.datum and t.source were both filled by Datum_initWGS84
    // and therefore match.
    Datum_applyHelmert(&from, &t, &to);
    out->x = to.x;
    out->y = to.y;
    out->z = to.z;
}

// Table and flag have to be reset together. Clearing only the flag would let the next
// Datum_initTransforms shift the sets twice; restoring only the table would leave them unshifted.
void Datum_resetForTests() {
    std::memcpy(s_sets, kRecordedSets, sizeof s_sets);
    s_transformsInitialised = false;
}
