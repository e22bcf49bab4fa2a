// Records of RTCM 3 message 4089, sub-types 1 (VIREO_1) and 2 (VIREO_2), as
// the RTCM 3 codec decodes them. They are defined once, beside the
// external-sensor store that reads them (a layer below the codecs); the codec
// tables are built on these structs.
#pragma once

#include "engine/models/ext_sensor_vireo_records.h"
