// External-sensor store: start-up initialisation and the store operations of
// the message dispatcher (IMU measurements and status of class 12, the VIREO
// records of RTCM 3 message 4089).
#include "engine/models/ext_sensor.h"

#include <cstring>

#include "engine/models/ext_sensor_vireo_records.h"
#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/trace.h"

namespace {

dbg_module_t s_dbg = {"navdatadecoder", "extsensorprocess", -1};

// Scale of positions, velocities, deltas and standard deviations (0.1 mm or
// 0.1 mm/s to m or m/s), and of correlations and times.
constexpr double kTenthMillimetre = 0.1;
constexpr double kMillimetresPerMetre = 1000.0;
constexpr double kCorrelationUnit = 1e-6;
constexpr double kMillisecondsPerSecond = 1000.0;

// Data bytes a status record of a sensor model carries (-1 = unknown model).
int statusDataBytes(std::uint8_t model) {
    switch (model) {
        case 0:
        case 2:
        case 3:
        case 4:
            return 56;
        case 5:
            return 40;
        case 8:
            return 36;
        case 7:
            return 0;
        default:
            return -1;
    }
}

template <class T>
T readRecord(const std::uint8_t* payload, std::size_t index = 0) {
    T r;
    std::memcpy(&r, payload + index * sizeof(T), sizeof r);
    return r;
}

// Slot of a ring index, whatever the stored value.
int ringSlot(std::int32_t index, int size) { return ((index % size) + size) % size; }

double metres(std::int64_t tenthsOfMillimetre) {
    return static_cast<double>(tenthsOfMillimetre) * kTenthMillimetre / kMillimetresPerMetre;
}

// xx, xy, xz, yy, yz, zz from three standard deviations (0.1 mm) and three
// correlations (1e-6).
void covariance(std::uint32_t sigmaX, std::uint32_t sigmaY, std::uint32_t sigmaZ, std::int32_t rhoXY,
                std::int32_t rhoXZ, std::int32_t rhoYZ, double out[6]) {
    const double sx = metres(sigmaX);
    const double sy = metres(sigmaY);
    const double sz = metres(sigmaZ);
    out[0] = sx * sx;
    out[1] = rhoXY * kCorrelationUnit * sx * sy;
    out[2] = rhoXZ * kCorrelationUnit * sx * sz;
    out[3] = sy * sy;
    out[4] = rhoYZ * kCorrelationUnit * sy * sz;
    out[5] = sz * sz;
}

}  // namespace

void initExtSensorStore(ExtSensorContext* context) {
    if (context == nullptr) return;
    std::memset(context, 0, sizeof *context);
    for (int sensor = 0; sensor < kExtSensorCount; ++sensor) {
        context->status[sensor].model = kExtSensorModelEmpty;
        for (int kind = 0; kind < kExtSensorMeasKinds; ++kind)
            context->imu[sensor][kind].model = kExtSensorModelEmpty;
    }
}

void storeIMUMeasurements(ExtSensorContext* context, const std::uint8_t* payload) {
    if (context == nullptr || payload == nullptr) return;
    const IMUMeasRecord r0 = readRecord<IMUMeasRecord>(payload, 0);
    const std::uint8_t s = r0.sensorId;
    if (s >= kExtSensorCount) {
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "sensor id %d out of range; measurements dropped", s);
        return;
    }
    if (r0.retainedValue != UNKNOWN_VALUE_F) context->retained[s] = r0.retainedValue;

    IMUMeasRecord* slots = context->imu[s];
    slots[0] = r0;
    slots[1] = readRecord<IMUMeasRecord>(payload, 1);
    context->measKinds[0] = slots[0].kind;
    context->measKinds[1] = slots[1].kind;
    int firstEmpty = 2;
    const IMUMeasRecord r2 = readRecord<IMUMeasRecord>(payload, 2);
    if (r2.kind <= 2) {
        slots[2] = r2;
        context->measKinds[2] = r2.kind;
        firstEmpty = 3;
    }
    for (int j = firstEmpty; j < kExtSensorMeasKinds; ++j) {
        slots[j].model = kExtSensorModelEmpty;
        context->measKinds[j] = kExtSensorMeasKindsEnd;
    }
    context->lastMeasSensor = s;
    for (int j = 0; j < kExtSensorMeasKinds; ++j) slots[j].retainedValue = context->retained[s];
}

void storeIMUSingleMeasurement(ExtSensorContext* context, const std::uint8_t* payload) {
    if (context == nullptr || payload == nullptr) return;
    const IMUMeasRecord r = readRecord<IMUMeasRecord>(payload);
    const std::uint8_t s = r.sensorId;
    const std::uint8_t k = r.kind;
    if (s >= kExtSensorCount || k >= kExtSensorMeasKinds) {
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "sensor id %d or kind %d out of range; measurement dropped", s,
                  k);
        return;
    }
    context->imu[s][k] = r;
    context->measKinds[0] = k;
    context->measKinds[1] = kExtSensorMeasKindsEnd;
    context->lastMeasSensor = s;
    for (int j = 1; j < kExtSensorMeasKinds; ++j)
        if (j != k) context->imu[s][j].model = kExtSensorModelEmpty;
}

void storeIMUStatus(ExtSensorContext* context, const std::uint8_t* payload) {
    if (context == nullptr || payload == nullptr) return;
    const IMUStatusRecord r = readRecord<IMUStatusRecord>(payload);
    const std::uint8_t s = r.sensorId;
    if (s >= kExtSensorCount) {
        KEL_ASSERT(s_dbg, false, "SensorID too large: %d", s);
        return;
    }
    IMUStatusRecord& status = context->status[s];
    status.sensorId = r.sensorId;
    status.model = r.model;
    status.value1 = r.value1;
    status.value2 = r.value2;
    status.value3 = r.value3;
    status.value4 = r.value4;
    const int dataBytes = statusDataBytes(r.model);
    if (dataBytes < 0) {
        KEL_TRACE_ERROR(s_dbg, "Unknown sensor model: %d", r.model);
    } else if (dataBytes == 0) {
        status.data[0] = 0;
    } else {
        std::memcpy(status.data, r.data, static_cast<std::size_t>(dataBytes));
    }
    context->lastStatusSensor = s;
}

void storeVIREOMeasData(ExtSensorContext* context, const std::uint8_t* payload) {
    if (context == nullptr || payload == nullptr) return;
    const VIREO_1 r = readRecord<VIREO_1>(payload);
    const int slot = ringSlot(context->measWriteIndex, kExtSensorMeasRing);
    VIREOSample& m = context->meas[slot];
    m.tow = r.TOW / kMillisecondsPerSecond;
    m.wnc = r.WNC;
    if (r.DATUM == 0 || r.DATUM == 1) {
        m.datum = r.DATUM;
    } else {
        KEL_TRACE_ERROR(s_dbg, "Unknown datum: %d", r.DATUM);
        m.datum = kVIREODatumUnknown;
    }
    m.x = metres(r.X);
    m.y = metres(r.Y);
    m.z = metres(r.Z);
    m.posValid = r.statusBit0 != 0;
    m.vx = metres(r.VX);
    m.vy = metres(r.VY);
    m.vz = metres(r.VZ);
    m.velValid = r.statusBit1 != 0;
    m.dx = metres(r.DELTAX);
    m.dy = metres(r.DELTAY);
    m.dz = metres(r.DELTAZ);
    m.deltaValid = r.statusBit2 != 0;
    m.dtow = r.DTOW / kMillisecondsPerSecond;
    m.flag14 = r.statusBit14 != 0;
    m.flag15 = r.statusBit15 != 0;
    context->measWriteIndex = (slot + 1) % kExtSensorMeasRing;
}

void storeVIREOCovariance(ExtSensorContext* context, const std::uint8_t* payload) {
    if (context == nullptr || payload == nullptr) return;
    const VIREO_2 r = readRecord<VIREO_2>(payload);
    const int slot = ringSlot(context->covWriteIndex, kExtSensorCovRing);
    VIREOCovSample& c = context->cov[slot];
    c.tow = r.TOW / kMillisecondsPerSecond;
    c.wnc = r.WNC;
    covariance(r.SIGMA_XX, r.SIGMA_YY, r.SIGMA_ZZ, r.RHO_XY, r.RHO_XZ, r.RHO_YZ, c.posCov);
    c.posCovValid = r.statusBit0 != 0;
    covariance(r.SIGMA_VXVX, r.SIGMA_VYVY, r.SIGMA_VZVZ, r.RHO_VXVY, r.RHO_VXVZ, r.RHO_VYVZ, c.velCov);
    c.velCovValid = r.statusBit1 != 0;
    if (r.statusBit2 != 0) {
        covariance(r.SIGMA_DELTAXDELTAX, r.SIGMA_DELTAYDELTAY, r.SIGMA_DELTAZDELTAZ, r.RHO_DELTAXDELTAY,
                   r.RHO_DELTAXDELTAZ, r.RHO_DELTAYDELTAZ, c.deltaCov);
        c.deltaCovValid = 1;
    } else {
        // Without a delta covariance the velocity one stands in, unscaled.
        std::memcpy(c.deltaCov, c.velCov, sizeof c.deltaCov);
        c.deltaCovValid = r.statusBit1 != 0;
    }
    context->covWriteIndex = (slot + 1) % kExtSensorCovRing;
}
