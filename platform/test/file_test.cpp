#include "platform/file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "testsupport/temp_root.h"

namespace {

using testsupport::fileText;

TEST(WriteFileAtomic, ReplacesTheFileWithModeAndNeverWritesThroughALink) {
    testsupport::TempDir tmp("zelvfile");
    ASSERT_TRUE(tmp.ok());
    const std::string dir = tmp.path(), target = dir + "/target", file = dir + "/file";
    std::ofstream(target) << "keep";
    ASSERT_EQ(symlink(target.c_str(), file.c_str()), 0);

    ASSERT_TRUE(plat::writeFileAtomic(file, std::string("3f\n"), 0640));
    struct stat st;
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));  // the link itself was replaced
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(fileText(file), "3f\n");
    EXPECT_EQ(fileText(target), "keep");

    // A folder that does not exist: nothing is made, the error is kept.
    EXPECT_FALSE(plat::writeFileAtomic(dir + "/none/file", std::string("x"), 0644));
    EXPECT_EQ(errno, ENOENT);
    // No temporary file is left behind.
    size_t entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir)) (void)e, ++entries;
    EXPECT_EQ(entries, 2u);
}

}  // namespace
