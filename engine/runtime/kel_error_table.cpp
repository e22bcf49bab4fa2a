// Fixed texts of status-word codes, modules and submodules.
#include "engine/runtime/kel_error_table.h"

#include "engine/runtime/kel_error.h"
#include "engine/runtime/packed_texts.h"

namespace Kel::Error {

namespace {

using kel::NumberedText;

// code, text (error flag clear); numbers in the Code list of kel_error.h
constexpr NumberedText kInformationCodeRows[] = {
    {kCodeOk, "Everything OK!"},
    {kCodeFalseSuccess, "False success."},
    {kCodeAlreadyPresent, "Object already present."},
    {kCodeEndOfStream, "End Of Stream reached."},
    {kCodeEndOfFile, "End Of File reached."},
    {kCodeQbnBlockSkipped, "Invalid QBN block."},
    {kCodeNoDgpsData, "No DGPS data could be created."},
    {kCodeTimeOutOfQbnRange, "The given time stamp was out of QBN range."},
    {kCodeEndOfList, "Reached the end of a list."},
    {kCodeEmptyQbnStream, "The given QBN stream is empty."},
    {kCodeWarningsSeen, "One or more warnings were seen during calculation."},
};

// code, text (error flag set)
constexpr NumberedText kErrorCodeRows[] = {
    {kCodeUnexpected, "Unexpected event inside algorithm."},
    {kCodeNotImplemented, "Functionality not yet implemented."},
    {kCodeInvalidArgument, "Invalid argument passed to the function."},
    {kCodeNullPointer, "An unexpected nullpointer has been passed to the function."},
    {kCodeOutOfRange, "At least one parameter is out of range."},
    {kCodeBufferTooSmall, "The buffer presented to this function is too small."},
    {kCodeEmptyString, "Passed string argument is empty."},
    {kCodeAllocation, "Allocation problem (out of memory?)"},
    {kCodeBusy, "Object busy."},
    {kCodeNotPresent, "Object is not present."},
    {kCodeInvalidHandle, "An invalid handle has been passed to the function."},
    {kCodeInvalidName, "The specified file or directory name is not valid."},
    {kCodeReadOnlyObject, "Object is read-only -> probably in use."},
    {kCodeOpenFile, "Error opening file."},
    {kCodeCloseFile, "Error closing file."},
    {kCodeReadFile, "Error reading file."},
    {kCodeWriteFile, "Error writing file."},
    {kCodeSeekFile, "Error seeking file."},
    {kCodeRemoveFile, "Error while removing file."},
    {kCodeFileReadOnly, "File was opened read only."},
    {kCodeWrongState, "Object is in the wrong state."},
    {kCodeInvalidRinex, "Invalid RINEX file."},
    {kCodeNoEndOfHeader, "No END OF HEADER line found."},
    {kCodeInvalidEpochFlag, "Invalid epoch flag."},
    {kCodeInvalidQbnFile, "Invalid QBN file."},
    {kCodeInvalidAsciiCommand, "Invalid ASCII command."},
    {kCodeInvalidSnmpCommand, "Invalid SNMP command."},
    {kCodeInvalidTimestamp, "Invalid timestamp."},
    {kCodeInvalidRate, "Invalid rate specified."},
    {kCodeInvalidQbnBlock, "Invalid QBN block."},
    {kCodeQbnIdNotFound, "QBN ID specified not found."},
    {kCodeTooFewGlonassFrequencies, "Not enough GLONASS frequency numbers provided."},
    {kCodeTooFewDataForPvt, "Not enough valid data to compute a PVT solution."},
    {kCodeTooFewDataForRtcm3,
     "Not enough data to compute RTCM3 GPS corrections (possible lack of Doppler Measurements)."},
    {kCodeNoInfoFilesPath, "No info files path found."},
    {kCodeInfoFilesPathTooLong, "File path of info files exceeds 256 chars."},
    {kCodeNoFlexRate, "The specified QBN id has no flex rate."},
    {kCodeAsn1Parse, "ASN.1 parse error."},
    {kCodeSnmpGeneral, "General SNMP error."},
    {kCodeNoReferencePosition, "No position data found for the reference file."},
    {kCodeStreamNotEmpty, "The specified stream is not empty."},
    {kCodeDirectory, "A directory issue (does not exist or invalid permissions)."},
    {kCodeQbnBlockNotFound, "The requested QBN block could not be found."},
    {kCodePPEComputeInit, "PPECompute module failed to initialize."},
    {kCodePPEComputePvt, "PPECompute module PVT computation failed."},
    {kCodePPEComputeNavDecode, "PPECompute module NavMsg decoding failed."},
    {kCodePPEComputeMeasDecode, "PPECompute module Meas decoding failed."},
    {kCodePPEComputeUpdate, "PPECompute module failed to update."},
    {kCodePvtFailed, "PVT computation failed."},
    {kCodeRtcmEncoding, "RTCM encoding failed."},
    {kCodeAppendQbnBlock, "Failed to append an QBN block."},
    {kCodePPEComputeInsPva, "PPECompute module PVA INS computation failed."},
    {kCodePPEComputeInsMeas, "PPECompute module External Meas for INS decoding failed."},
    {kCodeUnsupportedConstellations, "RINEX file contains data from constellations that are not supported."},
    {kCodeTavrixDatabaseMissing, "The Tavrix database is missing."},
    {kCodeTavrixDatabaseIncompatible, "The Tavrix database format is incompatible with this application"},
    {kCodeTavrixNoRinexFiles, "Tavrix found no RINEX files for the given settings"},
    {kCodeTavrixPositionNotSet, "The position for Tavrix is not set"},
    {kCodeTavrixTimesNotSet, "The begin or/and end time for Tavrix are not set"},
    {kCodeTavrixRadiusNotSet, "The radius for Tavrix is not set"},
    {kCodeGzipFailed, "Failed to uncompress a .gz file"},
    {kCodeCompressFailed, "Failed to uncompress a .Z file"},
};

// module (bits 30-16), name
constexpr NumberedText kModuleRows[] = {
    {kModuleUnknown, "Unknown"},
    {kModuleGeneral, "General"},
    {kModulePostProcessing, "Post processing engine"},
    {kModuleQbnStream, "QBN stream"},
    {kModuleRinexDecoder, "RINEX decoder"},
    {kModuleKelError, "KEL error"},
    {kModuleSafeHandle, "KEL safe handle"},
    {kModuleSnmp, "KEL SNMP"},
    {kModuleQbnAnalyze, "QBN Analyze"},
    {kModuleSdk, "KEL SDK"},
    {kModulePPECompute, "PPECompute"},
    {kModuleTavrix, "Tavrix"},
};

// submodule (bits 15-8), name
constexpr NumberedText kSubmoduleRows[] = {
    {kSubmoduleUnknown, "Unknown"},
    {kSubmoduleGeneral, "General"},
    {kSubmoduleQbnStream, "QBN stream"},
    {kSubmoduleRinexDecoder, "RINEX decoder"},
    {kSubmodulePostProcessing, "Post processing engine"},
    {kSubmoduleRinex210, "RINEX 2.10 decoder"},
    {kSubmoduleRinex300, "RINEX 3.00 decoder"},
    {kSubmoduleKelError, "KEL error"},
    {kSubmoduleSafeHandle, "KEL safe handle"},
    {kSubmoduleSnmp, "KEL SNMP"},
    {kSubmoduleQbnAnalyze, "QBN Analyze"},
    {kSubmoduleSdk, "KEL SDK"},
    {kSubmoduleSdkNavkit, "KEL SDK NAVKIT"},
    {kSubmodulePPECompute, "PPECompute"},
    {kSubmoduleTavrix, "Tavrix"},
};

constexpr auto kInformationCodeTexts =
    kel::packTexts<kel::textBytes(kInformationCodeRows)>(kInformationCodeRows);
constexpr auto kErrorCodeTexts = kel::packTexts<kel::textBytes(kErrorCodeRows)>(kErrorCodeRows);
constexpr auto kModuleNames = kel::packTexts<kel::textBytes(kModuleRows)>(kModuleRows);
constexpr auto kSubmoduleNames = kel::packTexts<kel::textBytes(kSubmoduleRows)>(kSubmoduleRows);

}  // namespace

const char* informationCodeText(int code) { return kInformationCodeTexts.find(code); }
const char* errorCodeText(int code) { return kErrorCodeTexts.find(code); }
const char* moduleName(int module) { return kModuleNames.find(module); }
const char* submoduleName(int submodule) { return kSubmoduleNames.find(submodule); }

}  // namespace Kel::Error
