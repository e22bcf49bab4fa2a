// Fixed texts of status-word codes, modules and submodules.
#include "engine/runtime/kel_error_table.h"

namespace Kel::Error {

// code, text (error flag clear)
const NumberedText kInformationCodeTexts[] = {
    {0, "Everything OK!"},
    {1, "False success."},
    {2, "Object already present."},
    {3, "End Of Stream reached."},
    {4, "End Of File reached."},
    {5, "Invalid QBN block."},
    {6, "No DGPS data could be created."},
    {7, "The given time stamp was out of QBN range."},
    {8, "Reached the end of a list."},
    {9, "The given QBN stream is empty."},
    {10, "One or more warnings were seen during calculation."},
};
const std::size_t kInformationCodeTextCount = sizeof(kInformationCodeTexts) / sizeof(kInformationCodeTexts[0]);

// code, text (error flag set)
const NumberedText kErrorCodeTexts[] = {
    {11, "Unexpected event inside algorithm."},
    {12, "Functionality not yet implemented."},
    {13, "Invalid argument passed to the function."},
    {14, "An unexpected nullpointer has been passed to the function."},
    {15, "At least one parameter is out of range."},
    {16, "The buffer presented to this function is too small."},
    {17, "Passed string argument is empty."},
    {18, "Allocation problem (out of memory?)"},
    {19, "Object busy."},
    {20, "Object is not present."},
    {26, "An invalid handle has been passed to the function."},
    {27, "The specified file or directory name is not valid."},
    {28, "Object is read-only -> probably in use."},
    {29, "Error opening file."},
    {30, "Error closing file."},
    {31, "Error reading file."},
    {32, "Error writing file."},
    {33, "Error seeking file."},
    {34, "Error while removing file."},
    {35, "File was opened read only."},
    {36, "Object is in the wrong state."},
    {37, "Invalid RINEX file."},
    {38, "No END OF HEADER line found."},
    {39, "Invalid epoch flag."},
    {40, "Invalid QBN file."},
    {41, "Invalid ASCII command."},
    {42, "Invalid SNMP command."},
    {43, "Invalid timestamp."},
    {44, "Invalid rate specified."},
    {45, "Invalid QBN block."},
    {46, "QBN ID specified not found."},
    {48, "Not enough GLONASS frequency numbers provided."},
    {49, "Not enough valid data to compute a PVT solution."},
    {50, "Not enough data to compute RTCM3 GPS corrections (possible lack of Doppler Measurements)."},
    {51, "No info files path found."},
    {52, "File path of info files exceeds 256 chars."},
    {53, "The specified QBN id has no flex rate."},
    {54, "ASN.1 parse error."},
    {55, "General SNMP error."},
    {56, "No position data found for the reference file."},
    {60, "The specified stream is not empty."},
    {61, "A directory issue (does not exist or invalid permissions)."},
    {63, "The requested QBN block could not be found."},
    {64, "PPECompute module failed to initialize."},
    {65, "PPECompute module PVT computation failed."},
    {66, "PPECompute module NavMsg decoding failed."},
    {67, "PPECompute module Meas decoding failed."},
    {68, "PPECompute module failed to update."},
    {69, "PVT computation failed."},
    {70, "RTCM encoding failed."},
    {71, "Failed to append an QBN block."},
    {72, "PPECompute module PVA INS computation failed."},
    {73, "PPECompute module External Meas for INS decoding failed."},
    {77, "RINEX file contains data from constellations that are not supported."},
    {78, "The Tavrix database is missing."},
    {79, "The Tavrix database format is incompatible with this application"},
    {80, "Tavrix found no RINEX files for the given settings"},
    {81, "The position for Tavrix is not set"},
    {82, "The begin or/and end time for Tavrix are not set"},
    {83, "The radius for Tavrix is not set"},
    {84, "Failed to uncompress a .gz file"},
    {85, "Failed to uncompress a .Z file"},
};
const std::size_t kErrorCodeTextCount = sizeof(kErrorCodeTexts) / sizeof(kErrorCodeTexts[0]);

// module number (bits 30-16), name
const NumberedText kModuleNames[] = {
    {0, "Unknown"},
    {1, "General"},
    {2, "Post processing engine"},
    {3, "QBN stream"},
    {4, "RINEX decoder"},
    {8, "KEL error"},
    {6, "KEL safe handle"},
    {9, "KEL SNMP"},
    {10, "QBN Analyze"},
    {11, "KEL SDK"},
    {12, "PPECompute"},
    {13, "Tavrix"},
};
const std::size_t kModuleNameCount = sizeof(kModuleNames) / sizeof(kModuleNames[0]);

// submodule number (bits 15-8), name
const NumberedText kSubmoduleNames[] = {
    {0, "Unknown"},
    {1, "General"},
    {2, "QBN stream"},
    {3, "RINEX decoder"},
    {4, "Post processing engine"},
    {5, "RINEX 2.10 decoder"},
    {6, "RINEX 3.00 decoder"},
    {11, "KEL error"},
    {8, "KEL safe handle"},
    {12, "KEL SNMP"},
    {13, "QBN Analyze"},
    {14, "KEL SDK"},
    {15, "KEL SDK NAVKIT"},
    {16, "PPECompute"},
    {17, "Tavrix"},
};
const std::size_t kSubmoduleNameCount = sizeof(kSubmoduleNames) / sizeof(kSubmoduleNames[0]);

}  // namespace Kel::Error
