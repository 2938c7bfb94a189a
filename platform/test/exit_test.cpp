// The end of a process while its threads still run: nothing they use is
// destroyed under them, whichever way the process ends.
#include "platform/exit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/log.h"
#include "testsupport/temp_root.h"

namespace {

using testsupport::fileText;

// A thread that logs and reads the log's path for ever; returns once its
// first line is in the root's log file. The caller never logs itself, so
// nothing orders the thread's first use of the log before the exit.
void startLogger(const std::string& logFile) {
    std::thread([] {
        for (;;) {
            plat::logMsg(LOG_INFO, "still logging to %s", plat::logFilePath());
        }
    }).detach();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (fileText(logFile).find("still logging") == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) std::_Exit(4);
        std::this_thread::yield();
    }
}

}  // namespace

// A program that returns from main (or calls exit) while a receive thread
// logs: the exit handlers run, and the log's state must outlive them. A
// sanitizer build reports the log's path destroyed under the thread.
TEST(ProcessEnd, ExitWhileAThreadLogsLeavesTheLogWhole) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testsupport::TempRoot root("zelvexit", {"/var/log"});
    ASSERT_TRUE(root.ok());
    const std::string logFile = root.path(plat::kLogFile);
    EXPECT_EXIT(
        {
            startLogger(logFile);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// endProcess: every stdio buffer is written out (standard error, made
// fully buffered, is what the parent sees), and no exit handler runs, so
// static objects stay whole for the threads still running.
TEST(ProcessEnd, EndProcessFlushesStdioAndRunsNoExitHandler) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testsupport::TempRoot root("zelvexit", {"/var/log"});
    ASSERT_TRUE(root.ok());
    const std::string logFile = root.path(plat::kLogFile);
    EXPECT_EXIT(
        {
            startLogger(logFile);
            std::atexit([] { std::fputs("exit handler ran\n", stderr); });
            if (std::setvbuf(stderr, nullptr, _IOFBF, 1 << 16) != 0) std::_Exit(5);
            std::fputs("last words\n", stderr);
            plat::endProcess(3);
        },
        ::testing::ExitedWithCode(3),
        ::testing::AllOf(::testing::HasSubstr("last words"),
                         ::testing::Not(::testing::HasSubstr("exit handler ran"))));
}
