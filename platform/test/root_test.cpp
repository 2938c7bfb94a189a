#include "platform/root.h"

#include <gtest/gtest.h>
#include <stdlib.h>

TEST(RootPath, PrefixOnlyUnderARoot) {
    unsetenv("ZELV_ROOT");
    plat::rootReload();
    EXPECT_FALSE(plat::simulated());
    EXPECT_EQ(plat::rootPath("/tmp/Server"), "/tmp/Server");

    setenv("ZELV_ROOT", "/var/tmp/chassis/", 1);
    plat::rootReload();
    EXPECT_TRUE(plat::simulated());
    EXPECT_EQ(plat::rootPath("/tmp/Server"), "/var/tmp/chassis/tmp/Server");
    // Relative paths are not fixed paths of the system: left alone.
    EXPECT_EQ(plat::rootPath("def.xml"), "def.xml");
    EXPECT_EQ(plat::unrootPath("/var/tmp/chassis/bin/Zelv/lc-morv"), "/bin/Zelv/lc-morv");
    EXPECT_EQ(plat::unrootPath("/var/tmp/chassisX/a"), "/var/tmp/chassisX/a");
    unsetenv("ZELV_ROOT");
    plat::rootReload();
}

// The variable is read once: a change in the process counts from the next
// rootReload on.
TEST(RootPath, ReadOnceUntilReloaded) {
    setenv("ZELV_ROOT", "/var/tmp/a", 1);
    plat::rootReload();
    const unsigned generation = plat::rootGeneration();
    setenv("ZELV_ROOT", "/var/tmp/b", 1);
    EXPECT_EQ(plat::rootPath("/x"), "/var/tmp/a/x");
    EXPECT_STREQ(plat::rootDir(), "/var/tmp/a");
    plat::rootReload();
    EXPECT_NE(plat::rootGeneration(), generation);
    EXPECT_EQ(plat::rootPath("/x"), "/var/tmp/b/x");
    unsetenv("ZELV_ROOT");
    plat::rootReload();
    EXPECT_FALSE(plat::simulated());
    EXPECT_EQ(plat::rootDir(), nullptr);
}
