// Antenna database. Until the antenna files are read, no antenna is found:
// every lookup answers with the "UNKNOWN" record.
#include "engine/models/antenna_db.h"

#include <cstring>

bool lookupAntennaByName(const char* name, int setupId, AntennaRecord* out) {
    (void)name;
    (void)setupId;
    std::memset(out, 0, sizeof(*out));
    std::strncpy(out->name, "UNKNOWN", sizeof(out->name) - 1);
    return false;
}
