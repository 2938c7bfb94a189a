// The console under a root: the device its /dev/console leads to, told by
// the device number, and only while that link names a character device.
#include "platform/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/fd.h"
#include "testsupport/temp_root.h"

namespace {

namespace fs = std::filesystem;

dev_t deviceOf(const char* path) {
    struct stat st {};
    EXPECT_EQ(::stat(path, &st), 0) << path;
    return st.st_rdev;
}

TEST(Console, UnderARootItIsTheDeviceItsConsoleNameLeadsTo) {
    testsupport::TempRoot root("zelvconsole", {"/dev", "/tmp"});
    ASSERT_TRUE(root.ok());
    const std::string name = root.path(plat::kConsolePath);
    plat::Fd null(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    plat::Fd zero(::open("/dev/zero", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(null && zero);

    // Not named: no console.
    EXPECT_FALSE(plat::consoleDevice());
    EXPECT_FALSE(plat::onConsole(null.get()));

    // Named: that device, whatever descriptor is open on it.
    fs::create_symlink("/dev/null", name);
    ASSERT_TRUE(plat::consoleDevice());
    EXPECT_EQ(*plat::consoleDevice(), deviceOf("/dev/null"));
    EXPECT_TRUE(plat::onConsole(null.get()));
    EXPECT_FALSE(plat::onConsole(zero.get()));

    // A name that leads to no character device names no console.
    const std::string plain = root.path("/tmp/console");
    std::ofstream(plain) << "not a device\n";
    const struct {
        const char* what;
        std::string target;
    } none[] = {{"a plain file", plain},
                {"a folder", root.path("/tmp")},
                {"nothing", root.path("/tmp/gone")}};
    for (const auto& c : none) {
        SCOPED_TRACE(c.what);
        fs::remove(name);
        fs::create_symlink(c.target, name);
        EXPECT_FALSE(plat::consoleDevice());
        EXPECT_FALSE(plat::onConsole(null.get()));
    }
    // A plain file descriptor is never on the console.
    fs::remove(name);
    fs::create_symlink("/dev/null", name);
    plat::Fd file(::open(plain.c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_FALSE(plat::onConsole(file.get()));
}

}  // namespace
