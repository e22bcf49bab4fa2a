// Entry points of the external-sensor store that the message store
// dispatcher calls (payloads of 0x0B000059, 0x0B00005A, 0x0C000001,
// 0x0C000002 and 0x0C000004). Until that store is built they take nothing.
#pragma once

#include <cstdint>

struct ExtSensorContext;

void storeVIREOMeasData(ExtSensorContext* context, const std::uint8_t* payload);
void storeVIREOCovariance(ExtSensorContext* context, const std::uint8_t* payload);
void storeIMUMeasurements(ExtSensorContext* context, const std::uint8_t* payload);
void storeIMUStatus(ExtSensorContext* context, const std::uint8_t* payload);
void storeIMUSingleMeasurement(ExtSensorContext* context, const std::uint8_t* payload);
