// Build identification texts (fixed at release time).
#include "engine/settings/build_info.h"

static const char kVersion[] = "4.6.2-r78193";
static const char kVersionNonStandard[] = "4.6.2-r78193nonstandard";
static const char kVariant[] = "std";
static const char kLibraryVersion[] = "6.6.2-r78193";
static const char kBuildTime[] = "2020-03-06T12:12:23+0100";
static const char kRepository[] = "vantoria/gnss-engine, release branch 4.6";
static const char kBuilder[] = "release@build-host";

const char* BuildInfo_getVersion(const char* variant) {
    return (variant != nullptr && variant[0] != '\0') ? kVersion : kVersionNonStandard;
}

const char* BuildInfo_getVariant() { return kVariant; }
const char* BuildInfo_getLibraryVersion() { return kLibraryVersion; }
const char* BuildInfo_getBuildTime() { return kBuildTime; }
const char* BuildInfo_getRepository() { return kRepository; }
const char* BuildInfo_getBuilder() { return kBuilder; }
