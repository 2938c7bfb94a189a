#include "platform/root.h"

#include <gtest/gtest.h>
#include <stdlib.h>

TEST(RootPath, PrefixOnlyUnderARoot) {
    unsetenv("ZELV_ROOT");
    EXPECT_FALSE(plat::simulated());
    EXPECT_EQ(plat::rootPath("/tmp/Server"), "/tmp/Server");

    setenv("ZELV_ROOT", "/var/tmp/chassis/", 1);
    EXPECT_TRUE(plat::simulated());
    EXPECT_EQ(plat::rootPath("/tmp/Server"), "/var/tmp/chassis/tmp/Server");
    // Relative paths are not fixed paths of the system: left alone.
    EXPECT_EQ(plat::rootPath("def.xml"), "def.xml");
    EXPECT_EQ(plat::unrootPath("/var/tmp/chassis/bin/Zelv/lc-morv"), "/bin/Zelv/lc-morv");
    EXPECT_EQ(plat::unrootPath("/var/tmp/chassisX/a"), "/var/tmp/chassisX/a");
    unsetenv("ZELV_ROOT");
}
