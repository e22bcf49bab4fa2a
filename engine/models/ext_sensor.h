// External-sensor store: the inertial-sensor (IMU) measurement and status
// records of up to five sensors, and the two rings of moving-base position
// samples (10 Hz) and their covariances (1 Hz) converted from the RTCM 3
// message 4089 records, held inside the engine context. The message
// dispatcher calls the store operations; the VIREO integration walks the
// rings backwards from the newest sample.
//
// Invariants: measWriteIndex and covWriteIndex are the slots the next
// sample goes to; a ring slot whose time (wnc x 604,800 + tow) is 0 or less
// was never written; an IMU slot or status record with model 11 is empty.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/runtime/gnss_time.h"

inline constexpr int kExtSensorCount = 5;
inline constexpr int kExtSensorMeasKinds = 4;
inline constexpr int kExtSensorMeasRing = 110;  // 11 s at 10 Hz
inline constexpr int kExtSensorCovRing = 11;    // 11 s at 1 Hz
// Sensor model value that marks an empty record.
inline constexpr std::uint8_t kExtSensorModelEmpty = 11;
// Value of `measKinds` after the last kind of a measurement message.
inline constexpr std::uint8_t kExtSensorMeasKindsEnd = 4;
// `datum` of a sample whose datum code is neither 0 nor 1.
inline constexpr std::int16_t kVIREODatumUnknown = -1;

// One IMU measurement record as it arrives in the message payload.
struct IMUMeasRecord {
    std::uint8_t kind;      // 0..3, the slot it belongs to
    std::uint8_t sensorId;  // 0..4
    std::uint8_t model;     // 11 = empty slot
    std::uint8_t opaque[101];
    float retainedValue;  // -2e10 not available
    std::uint8_t tail[4];
};
static_assert(sizeof(IMUMeasRecord) == 112, "IMU measurement record is 112 bytes");
static_assert(offsetof(IMUMeasRecord, retainedValue) == 104, "retained value at byte 104");

// Status of one IMU sensor (the payload of class-12 kind 2). The four values
// after `model` and the data are kept uninterpreted; how many data bytes
// count depends on the model.
struct IMUStatusRecord {
    std::uint8_t reserved0;
    std::uint8_t sensorId;  // 0..4
    std::uint8_t model;     // 11 = empty record
    std::uint8_t reserved3;
    std::uint32_t value1;  // byte 4
    std::uint16_t value2;  // byte 8
    std::uint8_t reserved10[2];
    std::uint32_t value3;  // byte 12
    double value4;         // byte 16
    std::uint8_t data[56];
};
static_assert(sizeof(IMUStatusRecord) == 80, "IMU status record is 80 bytes");
static_assert(offsetof(IMUStatusRecord, data) == 24, "IMU status data at byte 24");

// One 10 Hz position sample of a moving base.
struct VIREOSample {
    double tow;  // s
    std::uint16_t wnc;
    std::int16_t datum;
    double x, y, z;  // m
    std::uint8_t posValid;
    double vx, vy, vz;  // m/s
    std::uint8_t velValid;
    double dx, dy, dz;  // m
    std::uint8_t deltaValid;
    double dtow;  // s
    std::uint8_t flag14;
    std::uint8_t flag15;
};

// Time of a ring sample in GPS seconds; 0 or less for a slot never written.
inline double VIREO_sampleTime(std::uint16_t wnc, double tow) {
    return static_cast<double>(wnc) * GnssTime::kSecondsPerWeek + tow;
}

// One 1 Hz covariance sample (xx, xy, xz, yy, yz, zz).
struct VIREOCovSample {
    double tow;  // s
    std::uint16_t wnc;
    double posCov[6];  // m^2
    std::uint8_t posCovValid;
    double velCov[6];  // (m/s)^2
    std::uint8_t velCovValid;
    double deltaCov[6];  // m^2
    std::uint8_t deltaCovValid;
};

struct ExtSensorContext {
    std::uint8_t lastMeasSensor;
    std::uint8_t measKinds[kExtSensorMeasKinds];
    IMUMeasRecord imu[kExtSensorCount][kExtSensorMeasKinds];
    std::int32_t lastStatusSensor;
    IMUStatusRecord status[kExtSensorCount];
    std::int32_t measWriteIndex;
    VIREOSample meas[kExtSensorMeasRing];
    std::int32_t covWriteIndex;
    VIREOCovSample cov[kExtSensorCovRing];
    float retained[kExtSensorCount];
};

// Clears the store and marks every IMU slot and status record empty. A null
// context is ignored.
void initExtSensorStore(ExtSensorContext* context);

// Store operations of the message dispatcher. Each takes the message payload
// (any alignment) and copies its record out before use; a null context or
// payload is ignored.
//
// Three IMUMeasRecord (class 12 kind 1) into the slots of the first record's
// sensor; the third only when its kind is 0..2. A sensor above 4 drops the
// message (detail-0 trace).
void storeIMUMeasurements(ExtSensorContext* context, const std::uint8_t* payload);
// One IMUStatusRecord (class 12 kind 2). A sensor above 4 is an assertion
// and stores nothing; an unknown model is an error line and stores the
// common values only.
void storeIMUStatus(ExtSensorContext* context, const std::uint8_t* payload);
// One IMUMeasRecord (class 12 kind 4) into the slot of its kind; the other
// slots of the sensor above 0 are marked empty. A sensor above 4 or a kind
// above 3 drops the message (detail-0 trace).
void storeIMUSingleMeasurement(ExtSensorContext* context, const std::uint8_t* payload);
// A VIREO_1 record, converted into the next slot of the sample ring.
void storeVIREOMeasData(ExtSensorContext* context, const std::uint8_t* payload);
// A VIREO_2 record, converted into the next slot of the covariance ring.
void storeVIREOCovariance(ExtSensorContext* context, const std::uint8_t* payload);
