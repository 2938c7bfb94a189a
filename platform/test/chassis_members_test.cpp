// The members of a chassis on a fake process table (files shaped as /proc's
// stat and environ), the kill with a recording sender, and the real sender
// on children of the test.
#include "platform/chassis_members.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/temp_root.h"

namespace {

namespace fs = std::filesystem;

class MembersTest : public ::testing::Test {
   public:
    testsupport::TempDir tmp{"members"};
    std::string base = tmp.path(), procDir, root, otherRoot;
    plat::MemberQuery q;

    void SetUp() override {
        ASSERT_TRUE(tmp.ok());
        procDir = base + "/proc";
        root = base + "/root";
        otherRoot = base + "/other";
        fs::create_directories(procDir);
        fs::create_directories(root + "/sim/sessions");
        q.procDir = procDir;
        q.root = root;
        q.self = 20;
    }

    // A process of the fake table: parent, start time, its ZELV_ROOT.
    void proc(pid_t pid, pid_t ppid, const std::string& zelvRoot, uint64_t start = 1000,
              const char* comm = "prog") {
        std::string d = procDir + "/" + std::to_string(pid);
        fs::create_directories(d);
        // The fields after the command: state, ppid, then up to the start
        // time (field 22).
        std::string stat = std::to_string(pid) + " (" + comm + ") S " + std::to_string(ppid);
        for (int f = 5; f <= 21; f++) stat += " 0";
        stat += " " + std::to_string(start) + " 0 0\n";
        std::ofstream(d + "/stat") << stat;
        std::string env = "HOME=/root";
        env += '\0';
        if (!zelvRoot.empty()) env += "ZELV_ROOT=" + zelvRoot + '\0';
        env += "TERM=xterm";
        env += '\0';
        std::ofstream(d + "/environ", std::ios::binary) << env;
    }
    void anchor(const std::string& boardPath, pid_t pid, uint64_t start = 1000) {
        std::ofstream(root + boardPath) << pid << " " << start << "\n";
    }

    std::vector<pid_t> members() {
        std::string why;
        auto m = plat::chassisMembers(q, why);
        EXPECT_TRUE(m) << why;
        std::vector<pid_t> pids;
        if (m)
            for (const auto& e : *m) pids.push_back(e.pid);
        std::sort(pids.begin(), pids.end());
        return pids;
    }

    // A chassis: the launcher 10 (a child of the test's shell 5), its
    // programs and what they forked, a login session, and processes that
    // are not the chassis'.
    void chassis() {
        proc(1, 0, root);         // the namespace's first process
        proc(5, 1, "");           // the user's shell
        proc(10, 5, root);        // the launcher
        proc(11, 10, root);       // boardsim
        proc(12, 10, root);       // server
        proc(13, 12, root);       // a stand-in the server runs
        proc(14, 10, root);       // an orphan the launcher took over
        proc(20, 10, root);       // the caller (procwatch)
        proc(30, 0, root);        // a login session, joined from outside
        proc(31, 30, root);       // a shell of that session
        proc(40, 41, otherRoot);  // another root's program ...
        proc(41, 5, otherRoot);   // ... and its launcher
        proc(42, 10, "");         // started by the launcher without the root
        proc(60, 5, root);        // a sentinel with the same root, not started by the chassis
        proc(70, 5, root);        // named by a stale session file
        anchor(plat::kLauncherAnchor, 10);
        anchor(plat::kBoardsimAnchor, 11);
        anchor(std::string(plat::kSessionAnchors) + "/login-77", 30);
        anchor(std::string(plat::kSessionAnchors) + "/login-78", 70, 999);  // pid reused
    }
};

TEST_F(MembersTest, TheLaunchersDescendantsAndSessionsOnly) {
    chassis();
    EXPECT_EQ(members(), (std::vector<pid_t>{12, 13, 14, 30, 31}));
}

TEST_F(MembersTest, NoLauncherNoMembers) {
    chassis();
    for (uint64_t start : {999u, 1000u}) {
        if (start == 1000u)
            fs::remove(root + plat::kLauncherAnchor);
        else
            anchor(plat::kLauncherAnchor, 10, start);  // its pid now another process's
        std::string why;
        EXPECT_FALSE(plat::chassisMembers(q, why));
        EXPECT_NE(why.find("no launcher"), std::string::npos) << why;
    }
}

std::vector<pid_t> gSent;
bool recordSend(const plat::MemberQuery&, const plat::ProcEntry& e) {
    gSent.push_back(e.pid);
    return true;
}

TEST_F(MembersTest, AnUnreadableTableSignalsNothingAndFails) {
    chassis();
    gSent.clear();
    q.procDir = base + "/no-proc";
    EXPECT_EQ(plat::killChassisMembers(q, recordSend), -1);
    EXPECT_TRUE(gSent.empty());
    std::string why;
    EXPECT_FALSE(plat::chassisMembers(q, why));
    EXPECT_NE(why.find("cannot list"), std::string::npos) << why;
}

// A sender that sees a member fork while it is signalled.
MembersTest* gTest = nullptr;
bool forkingSend(const plat::MemberQuery& q, const plat::ProcEntry& e) {
    if (e.pid == 12) gTest->proc(15, 12, q.root);
    return recordSend(q, e);
}

TEST_F(MembersTest, TheKillListsAgainUntilNoNewMemberIsLeft) {
    chassis();
    gSent.clear();
    gTest = this;
    EXPECT_EQ(plat::killChassisMembers(q, forkingSend), 6);
    std::sort(gSent.begin(), gSent.end());
    EXPECT_EQ(gSent, (std::vector<pid_t>{12, 13, 14, 15, 30, 31}));  // each once
}

// The real sender on the host's table: the test process stands for the
// launcher; only its child under the root ends.
TEST_F(MembersTest, TheRealKillEndsChildrenUnderTheRootOnly) {
    auto child = [&](bool underRoot) {
        pid_t pid = ::fork();
        if (pid == 0) {
            std::string env = "ZELV_ROOT=" + root;
            char* envp[] = {underRoot ? env.data() : nullptr, nullptr};
            char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("30"), nullptr};
            ::execve("/bin/sleep", argv, envp);
            ::_exit(127);
        }
        return pid;
    };
    pid_t member = child(true), outsider = child(false);
    ASSERT_GT(member, 0);
    ASSERT_GT(outsider, 0);
    ASSERT_TRUE(plat::writeAnchor(root + plat::kLauncherAnchor));
    plat::MemberQuery host;
    host.root = root;
    host.self = -1;
    // Until the child has run execve its environment is the test's.
    std::string why;
    for (int i = 0; i < 2000; i++) {
        auto m = plat::chassisMembers(host, why);
        if (m && !m->empty()) break;
        ::usleep(1000);
    }
    EXPECT_EQ(plat::killChassisMembers(host, plat::signalMember), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(member, &status, 0), member);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(::waitpid(outsider, &status, WNOHANG), 0);  // still running
    ::kill(outsider, SIGKILL);
    ::waitpid(outsider, &status, 0);
}

}  // namespace
