// The receiver.conf reader and its path, as other readers than Sys_getenv
// use them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "engine/runtime/sys_env.h"
#include "tests/support/test_env.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(ReceiverConfPath, PerUserFolderOrNothing) {
    kel::test::ScopedUserEnv env;
    EXPECT_EQ(Sys_receiverConfPath(), env.home() + "/.vantoria/receiver.conf");
    setenv("USERPROFILE", "/profiles/user", 1);
    EXPECT_EQ(Sys_receiverConfPath(), "/profiles/user/.vantoria/receiver.conf");
    setenv("USERPROFILE", "", 1);
    EXPECT_EQ(Sys_receiverConfPath(), env.home() + "/.vantoria/receiver.conf");
    setenv("HOME", "", 1);
    EXPECT_EQ(Sys_receiverConfPath(), "");
}

TEST(ReceiverConfReader, PairsInFileOrder) {
    kel::test::TempDir dir;
    const std::string path = dir.file("receiver.conf");
    ASSERT_TRUE(kel::test::writeFile(path, "[General]\r\nB=2\nA=1\n\nB=\n=orphan\nC=x=y\rno equals\nD=last"));
    EXPECT_EQ(Sys_readReceiverConf(path),
              (Pairs{{"B", "2"}, {"A", "1"}, {"B", ""}, {"C", "x=y"}, {"D", "last"}}));
    EXPECT_TRUE(Sys_readReceiverConf(dir.file("missing")).empty());
    EXPECT_TRUE(Sys_readReceiverConf("").empty());
    EXPECT_TRUE(Sys_readReceiverConf(dir.path()).empty());  // a folder gives no pairs
}

}  // namespace
