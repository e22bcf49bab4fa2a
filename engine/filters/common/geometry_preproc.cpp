// Geometry preprocessing and DOP of the position filters (see
// geometry_preproc.h).
#include "engine/filters/common/geometry_preproc.h"

#include <cmath>
#include <initializer_list>

#include "engine/filters/common/sol_type.h"
#include "engine/models/orbit_models.h"
#include "engine/models/orbit_module.h"
#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/trace.h"

namespace {

// Turns satellite states into line-of-sight geometry and the sums of that geometry into squared
// DOP values. For a satellite, the light-time step moves the orbit state back to transmission and
// stores the position from which the line-of-sight step builds the geometry row. These rows are
// added into one normal matrix, position and clock in rows 1 to 4, velocity and clock drift in 5
// to 8. The dimension step decides from measurement counts what can be solved, and its dims then
// tell the DOP step which part of the matrix to invert. Matrices and rows are 1-based, and only
// upper triangles are filled.
dbg_module_t s_dbg = {"KalmanFilt", "GeometryPreProc", -1};

constexpr double kInverseSpeedOfLight = 1.0 / kSpeedOfLightMps;  // s/m
// Equals a range of about 45,000 km; a longer first estimate is replaced by the fallback, about
// 22,500 km.
constexpr double kMaxInitialLightTime = 0.15;                    // s
constexpr double kFallbackLightTime = 0.075;                     // s
// In 1 microsecond a satellite at about 4 km/s moves some 4 mm, so further passes would change
// little.
constexpr double kLightTimeTolerance = 1e-6;                     // s
// Compared with squared DOP values, so it stands for a DOP of 15.
constexpr float kDopLimit = 225.0f;

// Marks all four values unknown, so that a failed computation leaves no DOP of an earlier epoch
// behind.
void invalidateDop(DopBlock* dop) {
    dop->pdop2 = UNKNOWN_VALUE_F;
    dop->tdop2 = UNKNOWN_VALUE_F;
    dop->hdop2 = UNKNOWN_VALUE_F;
    dop->vdop2 = UNKNOWN_VALUE_F;
}

// The DOP matrix of a dimension from the normal matrix, rows and columns
// first..first + 3: dimension 2 leaves out the vertical; else the 4 x 4
// block. Returns the size.
int extractDopMatrix(NavMatrix normal, int first, std::int32_t dimension, NavMatrix out) {
    // Leaving out the vertical moves the clock from the fourth to the third place, which is why
    // computeDOP reads the time DOP from q[3][3] in 2D. With first = 5 the rows taken are 5, 6 and
    // 8.
    if (dimension == kDim2D) {
        const int idx[3] = {first, first + 1, first + 3};
        for (int i = 0; i < 3; ++i)
            for (int j = i; j < 3; ++j) out[i + 1][j + 1] = normal[idx[i]][idx[j]];
        return 3;
    }
    // Any dimension other than 2D ends here, kDimNone included; computeDOP then rejects that
    // dimension.
    for (int i = 0; i < 4; ++i)
        for (int j = i; j < 4; ++j) out[i + 1][j + 1] = normal[first + i][first + j];
    return 4;
}

}  // namespace

// Fills range, angles, range rate and geometry row from geometry->satPos, not from state->pos, so
// satPos must be set beforehand. The velocity comes from state. When no line of sight can be
// formed it returns false and has written nothing.
bool PreProc_computeLineOfSight(const GT_LocalFrame* frame, const Xyz* receiverPos,
                                const double receiverVel[3], PreProcGeometry* geometry,
                                PreProcSatState* state, double* rangeCorr) {
    const Xyz sat(geometry->satPos[0], geometry->satPos[1], geometry->satPos[2]);
    double los[3] = {};
    double range = 0.0;
    if (!GT_computeLineOfSight(receiverPos, &sat, los, &range)) return false;
    geometry->range = range;
    // The line of sight is still in metres here, not a unit vector, hence the range passed along
    // with it and the divisions by range below.
    GT_convertOrbCorrsToRangeCorr(range, rangeCorr, geometry->orbitCorr, los);
    double enu[3] = {};
    GT_rotateXyzToEnu(los, frame, enu);
    GT_computeElevationFromUp(enu[2], range, &geometry->sinElevation, &geometry->elevation);
    GT_computeAzimuth(enu[0], enu[1], &geometry->azimuth);
    GT_computeRelativeLosProjection(los, state->vel, receiverVel, range, &state->rangeRate);
    double up = 0.0;
    GT_computeUpComponent(state->vel, frame, &up);
    state->upVelOverRange = up / range;
    // Element 0 is a filler for the 1-based indexing. Elements 1 to 3 are the direction cosines
    // east, north and up, and element 4 is the clock. A satellite at the zenith gives (0, 0, 1,
    // -1).
    geometry->row[0] = 0.0;
    geometry->row[1] = enu[0] / range;
    geometry->row[2] = enu[1] / range;
    geometry->row[3] = enu[2] / range;
    geometry->row[4] = -1.0;
    return true;
}

// Iterates the signal travel time: each pass moves the satellite back by tau, rotates it into the
// Earth-fixed frame of reception and derives a new tau from the resulting distance. On success
// state holds the corrected position, velocity and acceleration. Calling it again on the same
// state would apply the correction twice.
bool PreProc_correctLightTime(double receptionTime, const Xyz* receiverPos, const double receiverVel[3],
                              double* transmissionTime, PreProcGeometry* geometry, PreProcSatState* state,
                              double* rotationAngle) {
    const Xyz sat(state->pos[0], state->pos[1], state->pos[2]);
    double los[3] = {};
    double range = 0.0;
    if (!GT_computeLineOfSight(receiverPos, &sat, los, &range)) return false;

    double tau = range * kInverseSpeedOfLight;
    if (tau > kMaxInitialLightTime) tau = kFallbackLightTime;
    double losRate = 0.0;
    GT_computeLosProjection(los, state->vel, range, &losRate);
    // The travel time changes with the range, so the rotation angle changes too. This is its rate,
    // which adds a position term to the velocity and a velocity term to the acceleration.
    const double g = losRate * kInverseSpeedOfLight * kEarthRotationRateGps;

    // Each pass starts again from these copies; working on the previous pass's result would add up
    // the corrections.
    const double p0[3] = {state->pos[0], state->pos[1], state->pos[2]};
    const double v0[3] = {state->vel[0], state->vel[1], state->vel[2]};
    const double a0[3] = {state->acc[0], state->acc[1], state->acc[2]};
    double p[3] = {};
    double v[3] = {};
    double a[3] = {};
    double m = 0.0;
    double newTau = tau;
    for (int pass = 1; pass <= kLightTimeMaxPasses; ++pass) {
        for (int i = 0; i < 3; ++i) {
            p[i] = p0[i] - (a0[i] * tau / 2.0 + v0[i]) * tau;
            v[i] = v0[i] - a0[i] * tau;
            a[i] = a0[i];
        }
        // Angle by which the Earth turns during the travel time: 0.075 s gives about 5.5
        // microradians, or some 145 m at a GPS orbit radius.
        m = tau * kEarthRotationRateGps;
        // Rotation into the Earth-fixed frame of the reception time, each
        // line on the values as they stand.
        a[1] -= m * a[0] + 2.0 * g * v[0];
        a[0] += m * a[1] + 2.0 * g * v[1];
        v[1] -= m * v[0] + g * p[0];
        v[0] += m * v[1] + g * p[1];
        p[0] += m * p[1];
        p[1] -= m * p[0];
        const Xyz moved(p[0], p[1], p[2]);
        double newRange = 0.0;
        GT_computeDistance(&moved, receiverPos, &newRange);
        newTau = newRange * kInverseSpeedOfLight;
        // On convergence tau keeps the value the position was computed with, while newTau goes
        // into the transmission time; they differ by at most the tolerance. Running out of passes
        // is not reported as a failure, the last pass is used.
        if (std::fabs(tau - newTau) <= kLightTimeTolerance) break;
        tau = newTau;
    }
    *transmissionTime = receptionTime - newTau;
    // The angle is optional; it is the one applied in the last pass.
    if (rotationAngle != nullptr) *rotationAngle = m;
    for (int i = 0; i < 3; ++i) {
        state->pos[i] = p[i];
        state->vel[i] = v[i];
        state->acc[i] = a[i];
        geometry->satPos[i] = p[i];
    }
    const Xyz moved(p[0], p[1], p[2]);
    // Range and direction have changed with the position, so both are formed again for the range
    // rate. A failure here comes after state, satPos and the transmission time have been
    // overwritten.
    if (!GT_computeLineOfSight(receiverPos, &moved, los, &range)) return false;
    GT_computeRelativeLosProjection(los, state->vel, receiverVel, range, &state->rangeRate);
    return true;
}

// Without an ephemeris it returns false and leaves the outputs alone. Otherwise the outputs are
// written even when the orbit model reports failure, so the result must be checked before they are
// used.
bool PreProc_getSatOrbit(SVID svid, const EphSet* ephSet, double time, double position[3], double velocity[3],
                         double acceleration[3], double* clockTerm, double* clockRate) {
    if (ephSet == nullptr || ephSet->eph == nullptr) return false;
    Xyz p;
    Xyz v;
    Xyz a;
    std::uint32_t fitStart = 0;
    const bool ok = OM_computeSatPosVel(ephSet->eph, kOrbitModelSourceEphemeris, svid, time, ephSet->iode, &p,
                                        &v, &a, clockTerm, clockRate, &fitStart);
    position[0] = p.x;
    position[1] = p.y;
    position[2] = p.z;
    velocity[0] = v.x;
    velocity[1] = v.y;
    velocity[2] = v.z;
    acceleration[0] = a.x;
    acceleration[1] = a.y;
    acceleration[2] = a.z;
    return ok;
}

// Adds the products of one row to the position block, the velocity block or both; Doppler shares
// the row because range rate depends on velocity as range does on position. The caller clears the
// matrix before the first satellite. The sign of the whole row does not matter, as it cancels in
// the products.
void PreProc_addGeometryRow(const double row[5], bool code, bool doppler, NavMatrix normal) {
    for (int i = 1; i <= 4; ++i)
        for (int j = i; j <= 4; ++j) {
            const double product = row[i] * row[j];
            if (code) normal[i][j] += product;
            if (doppler) normal[i + 4][j + 4] += product;
        }
}

// Compares measurement counts with the unknowns of the SOLTYPE and returns 0 when a position can
// be solved. The velocity dimension does not affect the result. Entries that a branch does not set
// keep the caller's values: the RTK branch, for example, leaves dims[1] and unknowns[1] alone.
std::int32_t PreProc_determineSolutionDimension(std::int32_t solType, const PreProcMeasCounts* counts,
                                                const PreProcStateCounts* layout, std::int32_t unknowns[3],
                                                std::int32_t redundancies[3], std::int32_t dims[2],
                                                bool allow2D) {
    const std::int32_t c = counts->code;
    const std::int32_t d = counts->doppler;
    redundancies[0] = kRedundancyUnset;
    redundancies[1] = kRedundancyUnset;

    if (isRtkSolType(solType)) {
        // The decision rests on satellites, not on code measurements, since several signals of one
        // satellite add no geometry.
        if (counts->satellites >= 4) {
            dims[0] = kDim3D;
            unknowns[0] = 3;
        } else {
            dims[0] = kDimNone;
            unknowns[0] = 0;
        }
        redundancies[0] = dims[0] == kDimNone ? 0 : c - 3;
        unknowns[2] = 0;
        redundancies[2] = 0;
    } else if (solType == kSolTypePpp) {
        if (c < 5 || counts->phase < 5 || d < 4) {
            dims[0] = dims[1] = kDimNone;
            unknowns[0] = unknowns[1] = unknowns[2] = 0;
            redundancies[0] = redundancies[1] = redundancies[2] = 0;
        } else {
            dims[0] = dims[1] = kDim3D;
            // Each carrier measurement brings an unknown of its own, so carriers cancel out of the
            // redundancy and c - 5 remains. With 8 code, 8 carrier and 7 Doppler measurements
            // there are 13 unknowns and redundancies of 3 and 3.
            unknowns[0] = counts->phase + 5;
            unknowns[1] = 4;
            redundancies[0] = c - 5;
            redundancies[1] = d - 4;
        }
    } else {
        const bool clockOnly = solType == kSolTypeBaseFixed || solType == kSolTypeStaticFixed;
        const bool multiBase = solType == kSolTypeDgps && layout->bases > 1;
        std::int32_t off = layout->offsetStates;
        // Every base after the first costs one more unknown, just like a constellation offset.
        if (solType == kSolTypeDgps && layout->bases > 1) off += layout->bases - 1;
        // Position.
        if (c >= off + 4 && (!multiBase || c / layout->bases >= 4)) {
            dims[0] = kDim3D;
            // With a fixed position only the clock and the offsets are unknown. For off = 1 and 6
            // measurements that leaves a redundancy of 4, against 1 when the position is
            // estimated.
            unknowns[0] = clockOnly ? off + 1 : off + 4;
        } else if (c >= off + 3) {
            if (solType == kSolTypeBaseFixed || solType == kSolTypeBaseStandalone) {
                dims[0] = kDimNone;
                unknowns[0] = 0;
            } else if (solType == kSolTypeStaticFixed) {
                // The position is known, so too few measurements for a 3D fix do not lower the
                // dimension; one beyond the offsets is enough for the clock.
                dims[0] = kDim3D;
                unknowns[0] = off + 1;
            } else {
                dims[0] = kDim2D;
                unknowns[0] = off + 3;
            }
        } else if (c > off && solType == kSolTypeStaticFixed) {
            dims[0] = kDim3D;
            unknowns[0] = off + 1;
        } else {
            dims[0] = kDimNone;
            unknowns[0] = 0;
        }
        redundancies[0] = dims[0] == kDimNone ? 0 : c - unknowns[0];
        // Velocity.
        if (d >= 4) {
            dims[1] = kDim3D;
            unknowns[1] = clockOnly ? 1 : 4;
        } else if (d == 3) {
            if (solType <= kSolTypeStaticFixed) {
                dims[1] = kDimNone;
                unknowns[1] = 0;
            } else {
                dims[1] = kDim2D;
                unknowns[1] = 3;
            }
        } else if (d >= 1 && solType == kSolTypeStaticFixed) {
            dims[1] = kDim3D;
            unknowns[1] = 1;
        } else {
            dims[1] = kDimNone;
            unknowns[1] = 0;
        }
        redundancies[1] = dims[1] == kDimNone ? 0 : d - unknowns[1];
    }
    // A 2D result that is not allowed returns 1, but dims[0] still says 2D.
    if (dims[0] == kDimNone || (dims[0] == kDim2D && !allow2D)) return 1;
    return 0;
}

// Inverts a normal matrix through its LDLt factors and reads the squared DOPs from the diagonal of
// the inverse. m serves as working storage, so callers pass an extracted copy and not the
// accumulated matrix. Whenever it returns false the block is marked unknown.
bool computeDOP(NavMatrix m, int size, int dimension, DopBlock* dop) {
    if (size > 4 || size < 1) {
        KEL_ASSERT(s_dbg, false, "incorrect DOP matrix size");
        invalidateDop(dop);
        return false;
    }
    double d[5] = {};
    // Fails when the satellites do not determine all unknowns, for example with fewer independent
    // rows than the matrix has columns.
    if (!Math_matrixLDLtDecomposition(m, size, d)) {
        invalidateDop(dop);
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "sing AtA, DOP invalid");
        return false;
    }
    if ((dimension == kDim3D && size == 4) || (dimension == kDim2D && size >= 3)) {
        NavMatrixBlock5x5 qBlock;
        NavMatrix q = NavMatrix_init5x5(&qBlock);
        Math_invertLDLtFactors(m, size, d);
        Math_multiLtDL(m, d, size, q);
        if (dimension == kDim3D) {
            dop->pdop2 = static_cast<float>(q[1][1] + q[2][2] + q[3][3]);
            dop->tdop2 = static_cast<float>(q[4][4]);
            dop->hdop2 = static_cast<float>(q[1][1] + q[2][2]);
            dop->vdop2 = static_cast<float>(q[3][3]);
        } else {
            dop->pdop2 = static_cast<float>(q[1][1] + q[2][2]);
            dop->hdop2 = dop->pdop2;
            dop->tdop2 = static_cast<float>(q[3][3]);
            // The vertical is not estimated in 2D, so it contributes nothing and the position DOP
            // equals the horizontal one.
            dop->vdop2 = 0.0f;
        }
        return true;
    }
    invalidateDop(dop);
    KEL_TRACE_ERROR(s_dbg, "invalid SOLTYPE");
    return false;
}

// Computes the position and velocity DOPs and checks them against kDopLimit, returning 0 or
// kDopResultInvalid. During boot the limits are skipped, except for the RTK types. counts is read
// only for kSolTypeStaticFixed.
std::int32_t PreProc_computeAndValidateDOP(bool boot, std::int32_t solType, const std::int32_t dims[2],
                                           NavMatrix normal, bool copyVelocity, DopBlock* posDop,
                                           DopBlock* velDop, const PreProcMeasCounts* counts) {
    // One to three rows cannot give an invertible 4 x 4 matrix, but with a known position only the
    // clock is open. Its squared DOP is that of a mean of n measurements, 1 / n, so two code
    // measurements give 0.5.
    if (solType == kSolTypeStaticFixed && counts->code >= 1 && counts->code <= 3) {
        for (DopBlock* b : {posDop, velDop}) {
            b->pdop2 = UNKNOWN_VALUE_F;
            b->hdop2 = UNKNOWN_VALUE_F;
            b->vdop2 = UNKNOWN_VALUE_F;
        }
        posDop->tdop2 = 1.0f / static_cast<float>(counts->code);
        velDop->tdop2 = counts->doppler > 0 ? 1.0f / static_cast<float>(counts->doppler) : UNKNOWN_VALUE_F;
        return 0;
    }

    NavMatrixBlock5x5 block;
    NavMatrix dopMatrix = NavMatrix_init5x5(&block);
    const bool velocityDimValid = dims[1] == kDim2D || dims[1] == kDim3D;
    if (dims[0] != kDim2D && dims[0] != kDim3D && !velocityDimValid)
        KEL_ASSERT(s_dbg, false, "Solution type velocity shall be 2D or 3D");
    int size = extractDopMatrix(normal, 1, dims[0], dopMatrix);
    const bool posOk = computeDOP(dopMatrix, size, dims[0], posDop);

    // RTK types get no velocity DOP, and horizontal and vertical must each stay within the limit.
    if (isRtkSolType(solType)) {
        invalidateDop(velDop);
        if (!posOk || posDop->vdop2 > kDopLimit || posDop->hdop2 > kDopLimit) return kDopResultInvalid;
        return 0;
    }
    // Without a velocity solution only the horizontal DOP is tested, so a weak vertical alone does
    // not reject the epoch.
    if (dims[1] == kDimNone) {
        invalidateDop(velDop);
        if (!posOk || (!boot && posDop->hdop2 > kDopLimit)) return kDopResultInvalid;
        return 0;
    }
    bool velOk = true;
    // Saves the second inversion by taking over the position values; rows 5 to 8 are then not
    // read.
    if (copyVelocity) {
        *velDop = *posDop;
        velOk = posOk;
    } else if (velocityDimValid) {
        // dopMatrix was used up by the position computation and is filled again from the velocity
        // rows.
        size = extractDopMatrix(normal, 5, dims[1], dopMatrix);
        velOk = computeDOP(dopMatrix, size, dims[1], velDop);
    } else {
        KEL_ASSERT(s_dbg, false, "Solution type velocity shall be 2D or 3D");
        invalidateDop(velDop);
        velOk = false;
    }
    if (!posOk || !velOk) return kDopResultInvalid;
    if (!boot) {
        // A large position DOP alone rejects only PPP; other types must exceed the limit
        // horizontally as well. With pdop2 = 300 and hdop2 = 100, PPP fails and the others pass.
        for (const DopBlock* b : {static_cast<const DopBlock*>(posDop), static_cast<const DopBlock*>(velDop)})
            if (b->pdop2 > kDopLimit && (b->hdop2 > kDopLimit || solType == kSolTypePpp))
                return kDopResultInvalid;
    }
    return 0;
}

bool satInSectorMask(float heading, const SectorMaskEntry* masks, std::int32_t antenna, float azimuth,
                     float elevation, int, int, double, int) {
    if (antenna >= 2) return false;
    bool insideElevation = false;
    bool insideAzimuth = false;
    for (int i = 0; i < 8; ++i) {
        const SectorMaskEntry& m = masks[i];
        // Entries that are disabled or belong to another antenna do not touch either flag.
        if (m.enabled == 0 || m.antenna != antenna) continue;
        insideElevation = m.elMin < elevation && elevation < m.elMax;
        if (m.allAzimuths != 0) {
            insideAzimuth = true;
        } else if (heading >= 0.0f && static_cast<double>(heading) < kTwoPi) {
            // Azimuth bounds are relative to the heading, so they are turned by it and wrapped
            // back into one circle before the comparison.
            float lo = m.azStart + heading;
            if (static_cast<double>(lo) >= kTwoPi) lo = static_cast<float>(lo - kTwoPi);
            float hi = m.azEnd + heading;
            if (static_cast<double>(hi) > kTwoPi) hi = static_cast<float>(hi - kTwoPi);
            // After wrapping, a sector across north has its end below its start. With lo = 6.0 and
            // hi = 0.5 rad, azimuths 6.1 and 0.2 are inside and 3.0 is not.
            insideAzimuth = hi >= lo ? (lo < azimuth && azimuth < hi) : (azimuth > lo || azimuth < hi);
        }
    }
    return insideAzimuth && insideElevation;
}
