// Seams of the external-sensor store: the sensor payloads are taken by
// nothing until the external-sensor input is built.
#include "engine/models/models_seams.h"

void storeVIREOMeasData(ExtSensorContext*, const std::uint8_t*) {}
void storeVIREOCovariance(ExtSensorContext*, const std::uint8_t*) {}
void storeIMUMeasurements(ExtSensorContext*, const std::uint8_t*) {}
void storeIMUStatus(ExtSensorContext*, const std::uint8_t*) {}
void storeIMUSingleMeasurement(ExtSensorContext*, const std::uint8_t*) {}
