// Build identification texts.
#include "engine/settings/build_info.h"

#include <gtest/gtest.h>

#include <string>

// The variant matters only by being empty or null, and both add the suffix nonstandard straight
// after the revision, with no separator. A variant with text, "x" as well as "std", gives the
// plain version.
TEST(BuildInfoTest, VersionWithAndWithoutVariant) {
    EXPECT_STREQ(BuildInfo_getVersion("std"), "4.6.2-r78193");
    EXPECT_STREQ(BuildInfo_getVersion("x"), "4.6.2-r78193");
    EXPECT_STREQ(BuildInfo_getVersion(""), "4.6.2-r78193nonstandard");
    EXPECT_STREQ(BuildInfo_getVersion(nullptr), "4.6.2-r78193nonstandard");
}

TEST(BuildInfoTest, OtherTexts) {
    EXPECT_STREQ(BuildInfo_getVariant(), "std");
    EXPECT_STREQ(BuildInfo_getLibraryVersion(), "6.6.2-r78193");
    EXPECT_STREQ(BuildInfo_getBuildTime(), "2020-03-06T12:12:23+0100");
    EXPECT_FALSE(std::string(BuildInfo_getRepository()).empty());
    EXPECT_FALSE(std::string(BuildInfo_getBuilder()).empty());
}
