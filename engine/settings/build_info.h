// Build identification texts of the engine: version, variant, library
// version, build time, source location and builder.
#pragma once

// "4.6.2-r78193" for a given, non-empty variant; with the suffix
// "nonstandard" when the variant is null or empty.
const char* BuildInfo_getVersion(const char* variant);
const char* BuildInfo_getVariant();
const char* BuildInfo_getLibraryVersion();
// ISO 8601 with the UTC offset, e.g. "2020-03-06T12:12:23+0100".
const char* BuildInfo_getBuildTime();
const char* BuildInfo_getRepository();
const char* BuildInfo_getBuilder();
