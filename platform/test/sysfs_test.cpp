#include "platform/sysfs.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "platform/file.h"
#include "platform/root.h"
#include "platform/sysfs_changes.h"
#include "testsupport/temp_root.h"

namespace {

class SysfsGpio : public ::testing::Test {
   protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.ok());
        ASSERT_TRUE(plat::gpioSimTreeCreate());
    }
    std::string file(const std::string& path) {
        std::ifstream f(root_ + path);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    testsupport::TempRoot tmp_{"sysfs"};
    const std::string root_ = tmp_.dir();
};

}  // namespace

TEST_F(SysfsGpio, ExportCreatesTheLineFiles) {
    ASSERT_TRUE(plat::sysfsWrite(plat::kGpioExportPath, "17"));
    EXPECT_EQ(file("/sys/class/gpio/gpio17/direction"), "in\n");
    EXPECT_EQ(file("/sys/class/gpio/gpio17/value"), "0\n");

    // Writes replace the whole text; a second export keeps the line's state.
    ASSERT_TRUE(plat::sysfsWrite("/sys/class/gpio/gpio17/direction", "out"));
    ASSERT_TRUE(plat::sysfsWrite("/sys/class/gpio/gpio17/value", "1"));
    ASSERT_TRUE(plat::sysfsWrite(plat::kGpioExportPath, "17"));
    EXPECT_EQ(file("/sys/class/gpio/gpio17/direction"), "out");
    char c = 0;
    EXPECT_EQ(plat::sysfsRead("/sys/class/gpio/gpio17/value", &c, 1), 1);
    EXPECT_EQ(c, '1');

    ASSERT_TRUE(plat::sysfsWrite(plat::kGpioExportPath, "x"));
    EXPECT_FALSE(std::filesystem::exists(root_ + "/sys/class/gpio/gpio0"));
}

TEST_F(SysfsGpio, MissingFiles) {
    EXPECT_FALSE(plat::sysfsWrite("/sys/class/gpio/gpio3/value", "1"));
    char c;
    EXPECT_EQ(plat::sysfsRead("/sys/class/gpio/gpio3/value", &c, 1), -1);
    unsetenv("ZELV_ROOT");
    plat::rootReload();
    EXPECT_FALSE(plat::gpioSimTreeCreate());  // never the host's sysfs
}

// A kept reader reads the file as it is now, however it was changed, and
// the file of the root it was opened in only while that root holds.
TEST_F(SysfsGpio, KeptReaderFollowsEveryChangeOfItsFile) {
    const std::string path = "/sys/class/gpio/gpio40/value";
    ASSERT_TRUE(plat::sysfsWrite(plat::kGpioExportPath, "40"));
    plat::SysfsReader reader(path);
    auto text = [&] {
        char buf[16];
        const ssize_t n = reader.read(buf, sizeof buf);
        return n < 0 ? std::string("(failed)") : std::string(buf, size_t(n));
    };
    EXPECT_EQ(text(), "0\n");
    struct Change {
        const char* what;
        std::function<void()> make;
        std::string seen;
    };
    const std::string os = root_ + path;
    const Change changes[] = {
        {"written in place", [&] { ASSERT_TRUE(plat::sysfsWrite(path.c_str(), "1\n")); }, "1\n"},
        {"replaced by a rename", [&] { ASSERT_TRUE(plat::replaceFile(os, "0\n", 0644)); }, "0\n"},
        {"removed", [&] { ASSERT_EQ(::unlink(os.c_str()), 0); }, "(failed)"},
        {"made again", [&] { std::ofstream(os) << "1\n"; }, "1\n"},
        {"emptied", [&] { std::ofstream(os, std::ios::trunc).flush(); }, ""},
        {"filled", [&] { std::ofstream(os, std::ios::trunc) << "0\n"; }, "0\n"},
    };
    for (const Change& c : changes) {
        c.make();
        EXPECT_EQ(text(), c.seen) << c.what;
    }

    testsupport::TempRoot other{"sysfs-other"};
    ASSERT_TRUE(other.ok());
    EXPECT_EQ(text(), "(failed)") << "a file of the former root";
    ASSERT_TRUE(plat::gpioSimTreeCreate());
    ASSERT_TRUE(plat::sysfsWrite(plat::kGpioExportPath, "40"));
    EXPECT_EQ(text(), "0\n");
}

namespace {

// The board's side of a polled file: each change a whole new file renamed
// over the old one, told through the change word (replaceFile).
class SysfsBoardFiles : public SysfsGpio {
   protected:
    void SetUp() override {
        SysfsGpio::SetUp();
        ASSERT_TRUE(plat::sysfs_changes::create());
        ASSERT_TRUE(plat::sysfsWrite(plat::kGpioExportPath, "41"));
    }
    static std::string readText(plat::SysfsReader& r) {
        char buf[32];
        const ssize_t n = r.read(buf, sizeof buf);
        return n < 0 ? std::string("(failed)") : std::string(buf, size_t(n));
    }
    // Texts of changing length, so that a mix of two would show.
    static std::string textOf(int i) { return std::to_string(i % 3 ? i : 100000 + i) + "\n"; }
    const std::string path_ = "/sys/class/gpio/gpio41/value";
    const std::string os_ = root_ + path_;
};

}  // namespace

// A reader holding its descriptor sees each replacement, removal and new
// board at its very next read, over many changes.
TEST_F(SysfsBoardFiles, KeptReaderSeesEachChangeAtItsNextRead) {
    plat::SysfsReader reader(path_);
    EXPECT_EQ(readText(reader), "0\n");
    struct Step {
        const char* what;
        std::function<bool(int)> make;
        std::function<std::string(int)> seen;
    };
    const Step steps[] = {
        {"replaced", [&](int i) { return plat::replaceFile(os_, textOf(i), 0644); }, textOf},
        {"replaced again", [&](int i) { return plat::replaceFile(os_, textOf(i + 1), 0644); },
         [](int i) { return textOf(i + 1); }},
        {"removed", [&](int) { return plat::removeReplacedFile(os_); },
         [](int) { return std::string("(failed)"); }},
        {"made again", [&](int i) { return plat::replaceFile(os_, textOf(i + 2), 0644); },
         [](int i) { return textOf(i + 2); }},
        {"a new board", [&](int) { return plat::sysfs_changes::create(); },
         [](int i) { return textOf(i + 2); }},
        {"replaced after the new board",
         [&](int i) { return plat::replaceFile(os_, textOf(i + 3), 0644); },
         [](int i) { return textOf(i + 3); }},
    };
    for (int i = 0; i < 500; ++i) {
        for (const Step& s : steps) {
            ASSERT_TRUE(s.make(i)) << s.what;
            ASSERT_EQ(readText(reader), s.seen(i)) << s.what << ", round " << i;
            ASSERT_EQ(readText(reader), s.seen(i)) << s.what << " (read again), round " << i;
        }
    }
}

// Read while the board replaces the file: every text read is one the board
// wrote, whole, never older than one read before, and once the changes
// stop the reader's next read has the last one.
TEST_F(SysfsBoardFiles, ReaderPollingDuringChangesSeesWholeTextsInOrder) {
    constexpr int kChanges = 5000;
    std::atomic<bool> done{false};
    std::string fault, last;
    std::thread poller([&] {
        plat::SysfsReader r(path_);
        long newest = -1;
        while (fault.empty()) {
            const bool finished = done.load();
            const std::string t = readText(r);
            char* end = nullptr;
            const long v = std::strtol(t.c_str(), &end, 10);
            if (t.empty() || t.back() != '\n' || *end != '\n')
                fault = "not a whole text: \"" + t + "\"";
            const long index = v >= 100000 ? v - 100000 : v;
            if (fault.empty() && index < newest)
                fault = "\"" + t + "\" after change " + std::to_string(newest);
            newest = std::max(newest, index);
            last = t;
            if (finished) break;
        }
    });
    for (int i = 1; i <= kChanges; ++i) ASSERT_TRUE(plat::replaceFile(os_, textOf(i), 0644));
    done.store(true);
    poller.join();
    EXPECT_EQ(fault, "");
    EXPECT_EQ(last, textOf(kChanges));
}
