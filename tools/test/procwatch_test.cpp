// procwatch on a fake clock, process table, shell and killer: what one
// check does for each registry, and when the checks come.
#include "procwatch.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "eeprom_env.h"
#include "platform/clock.h"

namespace {

// The fakes record into one trace, in order.
std::vector<std::string> gTrace;
std::map<std::string, int> gStat;  // path -> errno (0: exists); others ENOENT

// The fake clock's time goes into each entry, which is how the loop test sees when a check came. A
// pid counts as gone unless the test has put its path into gStat.
int fakeStat(const char* path) {
    gTrace.push_back(std::string("stat ") + path + " at " + std::to_string(plat::monotonicMs()));
    auto it = gStat.find(path);
    return it == gStat.end() ? ENOENT : it->second;
}
int fakeShell(const char* line) {
    gTrace.push_back(std::string("sh ") + line);
    return 0;
}
int fakeKill() {
    gTrace.push_back("kill");
    return 0;
}
const ProcwatchOps kFakes = {fakeStat, fakeShell, fakeKill};

// What one gone process must cause, in this order: the log is copied before the sync, and both
// come before the kill. The lines are spelled out, so a change to kLogCopyLine or kSyncLine shows
// up here.
const std::vector<std::string> kOneKill = {"sh cp -f /var/log/message /mnt/user2/.", "sh sync;sync",
                                           "kill"};

std::string registryPath() {
    return devtest::root() + "/var/run/zelv.pid";
}

// The stream is a temporary, closed at the end of the statement, so the text is in the file before
// the next check reads it.
void writeRegistry(const std::string& text, bool append = false) {
    std::ofstream(registryPath(), append ? std::ios::app : std::ios::trunc) << text;
}

// The trace without the stat lines.
std::vector<std::string> actions() {
    std::vector<std::string> out;
    for (const auto& t : gTrace)
        if (t.rfind("stat ", 0) != 0) out.push_back(t);
    return out;
}

// Each test starts with no registry file, an empty trace, pids 100, 200 and 300 running and the
// fake clock at 0.
class ProcwatchTest : public ::testing::Test {
   protected:
    std::string errText;
    FILE* err = nullptr;
    char* errBuf = nullptr;
    size_t errSize = 0;

    void SetUp() override {
        std::filesystem::create_directories(devtest::root() + "/var/run");
        std::remove(registryPath().c_str());
        gTrace.clear();
        gStat.clear();
        for (const char* pid : {"100", "200", "300"})
            gStat[std::string("/proc/") + pid + "/stat"] = 0;
        // The stream allocates errBuf itself and may move it as it grows; errBuf and errSize are
        // valid only after a flush or a close.
        err = open_memstream(&errBuf, &errSize);
        plat::FakeClock::install(0);
    }
    void TearDown() override {
        plat::FakeClock::uninstall();
        // Closed before the free, because closing still updates the buffer.
        std::fclose(err);
        std::free(errBuf);
    }
    std::string errors() {
        // Without the flush errBuf and errSize could lag behind what was printed.
        std::fflush(err);
        return std::string(errBuf, errSize);
    }
};

TEST_F(ProcwatchTest, RunningProcessesAndAnEmptyRegistryChangeNothing) {
    for (const char* text : {"100 server\n200 lc\n300 http\n", ""}) {
        gTrace.clear();
        writeRegistry(text);
        // A new Procwatch for each text, so each check opens the registry afresh.
        Procwatch w;
        EXPECT_EQ(procwatch_check(w, kFakes, err), 0);
        EXPECT_TRUE(actions().empty()) << text;
    }
    EXPECT_EQ(errors(), "");
}

TEST_F(ProcwatchTest, AGoneProcessSavesTheLogSyncsAndKillsOncePerLine) {
    // 150 ended (a normal exit looks the same), "x" never was a pid; the
    // check goes on after each.
    writeRegistry("100 server\n150 lc\n200 http\nx junk\n300 vorn_module\n");
    Procwatch w;
    EXPECT_EQ(procwatch_check(w, kFakes, err), 2);
    // Two gone lines give the three actions twice over, not one kill at the end of the check.
    std::vector<std::string> want = kOneKill;
    want.insert(want.end(), kOneKill.begin(), kOneKill.end());
    EXPECT_EQ(actions(), want);
    EXPECT_EQ(errors(),
              "ERROR:Missing 150 lc, restarting process\n"
              "ERROR:Missing x junk, restarting process\n");
    EXPECT_TRUE(devtest::logHas("ERROR:Missing 150 lc, restarting process"));
    // Every line was looked at, the last one too.
    EXPECT_NE(gTrace.back().find("/proc/300/stat"), std::string::npos);

    // Nothing is restarted: the next check repeats it all.
    gTrace.clear();
    // The same w still holds the file open at its end; the check rewinds it and reads all five
    // lines again.
    EXPECT_EQ(procwatch_check(w, kFakes, err), 2);
    EXPECT_EQ(actions(), want);
}

TEST_F(ProcwatchTest, OnlyANonexistentPathCounts) {
    // Any errno but ENOENT leaves the process counted as present. The blank lines must be skipped
    // before the stat: a path made from them would be ENOENT here and raise the count.
    gStat["/proc/150/stat"] = EACCES;
    writeRegistry("150 lc\n\n   \n");
    Procwatch w;
    EXPECT_EQ(procwatch_check(w, kFakes, err), 0);
    EXPECT_TRUE(actions().empty());
}

TEST_F(ProcwatchTest, APidWordIsCutToSevenCharacters) {
    // Only the cut pid is listed as running. Had the check used all eight digits, the path would
    // be ENOENT and the result 1.
    gStat["/proc/1234567/stat"] = 0;
    writeRegistry("12345678 long\n");
    Procwatch w;
    EXPECT_EQ(procwatch_check(w, kFakes, err), 0);
    ASSERT_EQ(gTrace.size(), 1u);
    // The first 24 characters are the word, the path and the space after it; the time behind them
    // is not compared.
    EXPECT_EQ(gTrace[0].substr(0, 24), "stat /proc/1234567/stat ");
}

TEST_F(ProcwatchTest, ALineAppendedLaterIsCheckedAtTheNextRound) {
    writeRegistry("100 server\n");
    Procwatch w;
    EXPECT_EQ(procwatch_check(w, kFakes, err), 0);
    // Appended through a second stream while w keeps its own open. The next check finds the line
    // because it rewinds and clears the end-of-file state.
    writeRegistry("150 lc\n", true);
    EXPECT_EQ(procwatch_check(w, kFakes, err), 1);
    EXPECT_EQ(actions(), kOneKill);
}

TEST_F(ProcwatchTest, AMissingRegistryIsReportedAndTriedAgain) {
    Procwatch w;
    // 0 here means that no line was found gone, not that the registry was read. w.registry stays
    // null, so the later check opens the file again.
    EXPECT_EQ(procwatch_check(w, kFakes, err), 0);
    EXPECT_EQ(errors(), "ERROR:Failed to open /var/run/zelv.pid\n");
    EXPECT_TRUE(actions().empty());
    writeRegistry("100 server\n150 lc\n");
    EXPECT_EQ(procwatch_check(w, kFakes, err), 1);
    EXPECT_EQ(actions(), kOneKill);
}

TEST_F(ProcwatchTest, TheRegistryGoesAtTheStartAndTheChecksComeEveryMinute) {
    writeRegistry("999 stale\n");
    // Must come before the new registry is written, since it deletes whatever is there. A
    // surviving 999 would be reported as missing.
    procwatch_begin();
    EXPECT_FALSE(std::filesystem::exists(registryPath()));
    writeRegistry("100 server\n");
    Procwatch w;
    // The loop waits before it checks, so three rounds come at 60000, 120000 and 180000 and none
    // at 0.
    procwatch_loop(w, kFakes, err, 3);
    EXPECT_EQ(gTrace, (std::vector<std::string>{"stat /proc/100/stat at 60000",
                                                "stat /proc/100/stat at 120000",
                                                "stat /proc/100/stat at 180000"}));
}

}  // namespace
