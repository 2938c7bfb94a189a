// Client registry: slots, kinds, release, reply routing and the reclaiming
// of slots of processes that are gone. Key files go under a private root.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/clock.h"
#include "platform/ipc_access.h"
#include "platform/root.h"
#include "server.h"
#include "testsupport/ipc_cleanup.h"
#include "testsupport/temp_root.h"

namespace {

class RegistryTest : public ::testing::Test {
   protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.ok());
        plat::FakeClock::install();
        clearRegistry();
        clearPending();
    }
    void TearDown() override { plat::FakeClock::uninstall(); }
    static int reg(const char* name) { return updateRegistry(name, kRegisterSrc); }
    // Registration makes the clients' queues: they end with this namespace.
    testsupport::PrivateIpc ipc_;
    testsupport::TempRoot tmp_{"h5reg", {"/tmp", "/etc/zelv"}};
    const std::string root_ = tmp_.dir();
};

// A pid that surely belongs to no process: a child that has been reaped.
long deadPid() {
    pid_t p = fork();
    if (p == 0) _exit(0);
    int st;
    waitpid(p, &st, 0);
    return p;
}

// A child that has ended but is not reaped yet (reaped by the caller).
pid_t zombiePid() {
    pid_t p = fork();
    if (p == 0) _exit(0);
    siginfo_t info{};
    // Wait for its end without reaping it.
    waitid(P_PID, p, &info, WEXITED | WNOWAIT);
    return p;
}

TEST_F(RegistryTest, SlotsKindsDuplicatesAndFullTable) {
    // Names with a pid name this process, so none of them is reclaimable.
    std::string adc = "adcMod" + std::to_string(getpid());
    std::string clnt = "clnt" + std::to_string(getpid());
    EXPECT_EQ(reg(adc.c_str()), 0);
    EXPECT_EQ(reg("http"), 1);
    EXPECT_EQ(reg(clnt.c_str()), 2);
    EXPECT_EQ(reg(""), -1);
    EXPECT_EQ(reg("telnetd"), -1);
    EXPECT_EQ(reg("snmpd"), 3);

    // The craft session's key file carries its slot number, at the shared mode.
    struct stat st;
    ASSERT_EQ(stat((root_ + "/tmp/clnt2").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, plat::kIpcMode);
    EXPECT_NE(clientKeyArray[2], -1);
    EXPECT_EQ(clientKeyArray[2], ZVkeyOf("/tmp/clnt2"));
    EXPECT_EQ(clientKeyArray[0], ZVkeyOf("/tmp/adc"));
    EXPECT_EQ(clientKeyArray[3], ZVkeyOf("/tmp/snmpd"));

    // A duplicate keeps its old slot, also with a lower slot free.
    clientSrc[0][0] = '\0';
    EXPECT_EQ(reg("http"), 1);
    EXPECT_EQ(reg("adcModX"), 0);

    EXPECT_EQ(reg("http2"), 4);
    EXPECT_EQ(reg("http3"), 5);
    EXPECT_EQ(reg("snmpd2"), -1);  // full, and every named process alive
    EXPECT_STREQ(clientSrc[2], clnt.c_str());
}

TEST_F(RegistryTest, ReleaseFreesTheSlotWhenItsReplyIsRouted) {
    reg("http");
    reg("clnt977");
    EXPECT_EQ(updateRegistry("clnt977", kUnregisterSrc), 1);
    EXPECT_STREQ(clientSrc[1], kUnregisterSrc);
    EXPECT_EQ(getKeyVal(kUnregisterSrc), ZVkeyOf("/tmp/clnt1"));
    EXPECT_STREQ(clientSrc[1], "");
    EXPECT_EQ(updateRegistry("clnt977", kUnregisterSrc), -1);

    // One late reply to the departed name still finds its queue.
    EXPECT_EQ(getKeyVal("clnt977"), ZVkeyOf("/tmp/clnt1"));
    EXPECT_EQ(getKeyVal("clnt977"), -1);
}

TEST_F(RegistryTest, ReusedSlotForgetsTheDepartedName) {
    reg("clnt977");
    updateRegistry("clnt977", kUnregisterSrc);
    getKeyVal(kUnregisterSrc);
    EXPECT_EQ(reg("clnt978"), 0);
    EXPECT_EQ(getKeyVal("clnt977"), -1);  // not the newcomer's queue
    EXPECT_EQ(getKeyVal("clnt978"), ZVkeyOf("/tmp/clnt0"));
}

TEST_F(RegistryTest, OwnSourceReleaseAndForeignRegister) {
    reg("http");
    EXPECT_EQ(updateRegistry("clnt5", "http"), -1);  // a value: refused
    EXPECT_STREQ(clientSrc[0], "http");
    EXPECT_EQ(updateRegistry("", "snmpd"), -1);  // not registered
    EXPECT_EQ(updateRegistry("", "http"), 0);
    EXPECT_STREQ(clientSrc[0], "");
    EXPECT_EQ(getKeyVal("http"), ZVkeyOf("/tmp/http"));  // its answer still goes out
}

TEST_F(RegistryTest, FullTableReclaimsSlotOfGoneProcess) {
    std::string gone = "clnt" + std::to_string(deadPid());
    pid_t zombie = zombiePid();
    std::string goneLc = "adcMod" + std::to_string(zombie);
    reg("http");
    reg(gone.c_str());
    reg("snmpd");
    reg(goneLc.c_str());
    reg("http1");
    reg("http2");
    // Its release was under way: the newcomer must not inherit the name.
    std::snprintf(clientUnregSrc[1], kClientNameLen, "%s", "clnt1");
    std::string self = "clnt" + std::to_string(getpid());
    std::string selfLc = "adcMod" + std::to_string(getpid());
    EXPECT_EQ(reg(self.c_str()), 1);
    EXPECT_EQ(getKeyVal("clnt1"), -1);
    EXPECT_EQ(reg(selfLc.c_str()), 3);
    EXPECT_EQ(reg("http9"), -1);
    int st;
    waitpid(zombie, &st, 0);
}

TEST_F(RegistryTest, KeyFileIsNeverFollowedNorTruncated) {
    std::string victim = root_ + "/victim";
    {
        std::FILE* f = std::fopen(victim.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("keep", f);
        std::fclose(f);
    }
    ASSERT_EQ(symlink(victim.c_str(), (root_ + "/tmp/clnt0").c_str()), 0);
    ASSERT_EQ(mkfifo((root_ + "/tmp/http").c_str(), 0666), 0);
    std::string self = "clnt" + std::to_string(getpid());
    EXPECT_EQ(reg(self.c_str()), -1);
    EXPECT_EQ(reg("http"), -1);  // a pipe, not a key file: refused, not waited on
    EXPECT_STREQ(clientSrc[0], "");

    // An existing key file keeps its content: only its inode matters.
    ASSERT_EQ(rename(victim.c_str(), (root_ + "/tmp/snmpd").c_str()), 0);
    EXPECT_EQ(reg("snmpd"), 0);
    std::FILE* f = std::fopen((root_ + "/tmp/snmpd").c_str(), "r");
    ASSERT_NE(f, nullptr);
    char text[8] = {};
    EXPECT_NE(std::fgets(text, sizeof text, f), nullptr);
    std::fclose(f);
    EXPECT_STREQ(text, "keep");
}

// The agent's group comes from its setting; the agent's queue is made in
// it at registration, and one that the agent's account made is kept as it
// made it.
TEST_F(RegistryTest, TheAgentsQueueIsItsOwn) {
    auto put = [&](const char* path, const char* text) { std::ofstream(root_ + path) << text; };
    EXPECT_EQ(snmpAgentGroup(), plat::kIpcGroup);  // no setting
    put("/etc/group", "root:x:0:\nsnmp:x:4720:\n");
    put(kSnmpAgentGroupSetting, "nosuch\n");
    EXPECT_EQ(snmpAgentGroup(), plat::kIpcGroup);
    put(kSnmpAgentGroupSetting, "snmp\n");
    EXPECT_EQ(snmpAgentGroup(), 4720u);

    if (geteuid() != 0) GTEST_SKIP() << "plays the agent's account: needs root";
    ASSERT_EQ(reg("snmpd"), 0);
    const key_t key = clientKeyArray[0];
    msqid_ds ds{};
    int made = msgget(key, 0);
    ASSERT_GE(made, 0);
    ASSERT_EQ(msgctl(made, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.msg_perm.gid, 4720u);
    EXPECT_EQ(ds.msg_perm.mode & 0777, plat::kIpcMode);

    // The agent, restarted under its account, made its queue anew; the
    // server registers it again after a restart of its own.
    ASSERT_EQ(msgctl(made, IPC_RMID, nullptr), 0);
    pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(4720) != 0 || setuid(4720) != 0) _exit(255);
        _exit(msgget(key, IPC_CREAT | IPC_EXCL | 0600) >= 0 ? 0 : errno);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    const int agents = msgget(key, 0);
    clearRegistry();
    ASSERT_EQ(reg("snmpd"), 0);
    EXPECT_EQ(msgget(key, 0), agents);
    ASSERT_EQ(msgctl(agents, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.msg_perm.cuid, 4720u);
    EXPECT_EQ(ds.msg_perm.mode & 0777, 0600u);
}

TEST(RegistryNames, PidOfReclaimableNames) {
    struct Case {
        const char* name;
        long pid;
    } cases[] = {{"clnt977", 977}, {"adcMod412", 412}, {"clnt", -1},   {"clnt97x", -1},
                 {"http", -1},     {"adc412", -1},     {"xclnt5", -1}, {"clnt0", -1},
                 {"clnt-5", -1},   {"snmpd", -1},      {"adcMod", -1}, {"clnt12345678901", -1}};
    for (const auto& c : cases) EXPECT_EQ(registeredPid(c.name), c.pid) << c.name;
}

}  // namespace
