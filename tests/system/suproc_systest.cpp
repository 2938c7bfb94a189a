// The server's privileged command service on 127.0.0.1 port 4001 and its
// start-up of the password files: a real server on a chassis root with its
// EEPROM image and the stand-ins of the account programs.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <semaphore.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "device/md5.h"
#include "harness.h"
#include "platform/fd.h"
#include "testsupport/passwd_hash.h"

namespace {

using namespace systest;

constexpr const char* kAdminSecret = "Vx3kQ9mz";
constexpr const char* kOperatorSecret = "Op7rT2wq";
const std::string kAdd = "/usr/sbin/adduser adduser -G root -s /bin/Zelv/clnt -D -h /home/zelv ";
const std::string kDel = "/usr/sbin/deluser deluser ";
const std::string kBackup = "/bin/cp cp -f /etc/passwd /mnt/user1/passwd";

std::string pw(const std::string& pair) {
    return "/bin/echo echo " + pair + " |/usr/sbin/chpasswd chpasswd -m MD5";
}

std::string md5(const std::string& text) {
    Md5 m;
    m.update(text.data(), text.size());
    return m.hex();
}

// One exchange as the craft line interface makes it: the whole 500-byte
// buffer, then one reply until the service closes. "" when no connection.
std::string exchange(const std::string& line) {
    plat::Fd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(4001);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!fd || connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return "";
    std::string buf = line;
    buf.resize(500, '\0');
    if (send(fd.get(), buf.data(), buf.size(), MSG_NOSIGNAL) != ssize_t(buf.size())) return "";
    std::string reply;
    char part[256];
    for (ssize_t n; (n = recv(fd.get(), part, sizeof part, 0)) > 0;) reply.append(part, size_t(n));
    return reply;
}

class SuprocSysTest : public SystemTest {
   protected:
    void SetUp() override {
        SystemTest::SetUp();
        addPinctlKeyFile();
        ASSERT_EQ(waitExit(start(program("sim/eeimage"), {eepromWindow(), "Morvessa"})), 0);
        ASSERT_EQ(waitExit(start(program("eeprom_service/eeinit"))), 0);
        ASSERT_EQ(waitExit(start(program("sim/standins/zelv-standin"), {"--install", root()})), 0);
        addFile(kCommonDef,
                readFile(std::string(ZELV_SOURCE_DIR) + "/tests/system/data/server_def.xml"));
        addFile("/etc/passwd", "root:x:0:0:root:/root:/bin/sh\n");
        addFile("/etc/zelv/admin-password", std::string(kAdminSecret) + "\n", 0600);
        addDir("/mnt/user1");
    }
    void TearDown() override {
        SystemTest::TearDown();
        sem_unlink("/eepromsem");
    }

    Proc& startServer() {
        Proc& s = start(program("server/server"), {kCommonDef});
        EXPECT_TRUE(waitForLog("server started")) << "server did not start";
        // The service thread listens shortly after.
        EXPECT_TRUE(waitUntil([] { return exchange("") == "Empty command"; }));
        return s;
    }

    std::string journal() { return readFile(path("/var/log/standins.journal")); }
    std::string file(const std::string& boardPath) { return readFile(path(boardPath)); }
    mode_t modeOf(const std::string& boardPath) {
        struct stat st {};
        stat(path(boardPath).c_str(), &st);
        return st.st_mode & 07777;
    }
    // The backup equals the password file, its checksum matches, and only
    // root may write either; the hashes are read by root and the group
    // root only.
    void expectCheckedBackup() {
        std::string passwd = file("/etc/passwd");
        EXPECT_EQ(file("/mnt/user1/passwd"), passwd);
        EXPECT_EQ(file("/mnt/user1/passwd.sum"), md5(passwd));
        EXPECT_EQ(modeOf("/etc/passwd"), 0640u);
        EXPECT_EQ(modeOf("/mnt/user1/passwd"), 0640u);
        EXPECT_EQ(modeOf("/mnt/user1/passwd.sum"), 0644u);
    }
};

TEST_F(SuprocSysTest, StartUpMakesTheAdministratorAndTheCheckedBackup) {
    startServer();
    EXPECT_EQ(journal(),
              "cp -fp /etc/passwd /mnt/user1/passwd.new\n"
              "adduser -S -G root -s /bin/Zelv/clnt -h /home/zelv -D admin\n"
              "chpasswd -m MD5 <<< admin:*\\n\n"
              "cp -fp /etc/passwd /mnt/user1/passwd.new\n");
    EXPECT_TRUE(testsupport::md5CryptOf(kAdminSecret,
                                        testsupport::passwdField(file("/etc/passwd"), "admin")));
    expectCheckedBackup();
    EXPECT_EQ(log().find(kAdminSecret), std::string::npos);
}

TEST_F(SuprocSysTest, AccountLinesRunAndEverythingElseIsRefused) {
    startServer();
    addFile("/var/log/standins.journal", "");
    const struct {
        std::string line, reply;
    } steps[] = {
        {kAdd + "op1", "/usr/sbin/adduser succeeded"},
        {kAdd + "op1", "/usr/sbin/adduser failed"},  // exists now
        {pw(std::string("op1:") + kOperatorSecret), "/bin/echo succeeded"},
        {kBackup, "/bin/cp succeeded"},
        {"/bin/sh sh", "/bin/sh failed"},
        {kAdd + "-u0", "/usr/sbin/adduser failed"},
        {kAdd + "root", "/usr/sbin/adduser failed"},
        {kDel + "admin", "/usr/sbin/deluser failed"},
        {pw("root:Rt5xx9zz"), "/bin/echo failed"},
        {pw("op1:Ab3cd9ef\nroot:Rt5xx9zz"), "/bin/echo failed"},
        {"/bin/cp cp -f /etc/passwd /tmp/passwd", "/bin/cp failed"},
    };
    for (const auto& s : steps) EXPECT_EQ(exchange(s.line), s.reply) << s.line;
    EXPECT_TRUE(testsupport::md5CryptOf(kOperatorSecret,
                                        testsupport::passwdField(file("/etc/passwd"), "op1")));
    expectCheckedBackup();
    EXPECT_EQ(exchange(kDel + "op1"), "/usr/sbin/deluser succeeded");
    EXPECT_EQ(file("/etc/passwd").find("op1"), std::string::npos);

    // Only the accepted lines ran; the password reached chpasswd on its
    // standard input, and no journal line or log line holds it.
    EXPECT_EQ(journal(),
              "adduser -G root -s /bin/Zelv/clnt -D -h /home/zelv op1\n"
              "chpasswd -m MD5 <<< op1:*\\n\n"
              "cp -fp /etc/passwd /mnt/user1/passwd.new\n"
              "deluser op1\n");
    for (const char* secret : {kOperatorSecret, "Rt5xx9zz", "Ab3cd9ef"})
        EXPECT_EQ(log().find(secret), std::string::npos) << secret;
}

// One exchange made by a process of another account: uid, with the group
// root as its only group when inRoot, else no group at all.
std::string exchangeAs(uid_t uid, bool inRoot, const std::string& line) {
    int out[2];
    if (pipe(out) != 0) return "no pipe";
    pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        if (!becomeAccount(uid, inRoot)) _exit(127);
        std::string reply = exchange(line);
        _exit(write(out[1], reply.data(), reply.size()) == ssize_t(reply.size()) ? 0 : 1);
    }
    close(out[1]);
    std::string reply;
    char part[256];
    for (ssize_t n; (n = read(out[0], part, sizeof part)) > 0;) reply.append(part, size_t(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? reply : "child failed";
}

// Only the superuser and the accounts of the craft line interface are
// served, each craft account with the lines of its rights; any other
// local process is closed on without a reply, and nothing of its line
// runs.
TEST_F(SuprocSysTest, OnlyTheSuperuserAndCraftAccountsAreServed) {
    startServer();
    addFile("/etc/passwd", file("/etc/passwd") +
                               "op9:x:4242:0::/home/zelv:/bin/Zelv/clnt\n"
                               "web:x:4343:0::/var/www:/bin/false\n");
    addFile("/var/log/standins.journal", "");
    EXPECT_EQ(exchangeAs(1000, false, kAdd + "intruder"), "");
    EXPECT_EQ(exchangeAs(4343, true, kAdd + "intruder2"), "");
    // A craft account is served the lines of its row in the user table:
    // op9 has none, the administrator every line.
    EXPECT_EQ(exchangeAs(4242, true, kAdd + "op10"), "/usr/sbin/adduser failed");
    std::istringstream adminRow(
        file("/etc/passwd").substr(file("/etc/passwd").find("\nadmin:") + 1));
    std::string field;
    for (int i = 0; i < 3; i++) std::getline(adminRow, field, ':');  // its uid, the third
    const uid_t adminUid = uid_t(std::stoul(field));
    EXPECT_EQ(exchangeAs(adminUid, true, kAdd + "op10"), "/usr/sbin/adduser succeeded");
    EXPECT_EQ(exchange(kDel + "op10"), "/usr/sbin/deluser succeeded");
    EXPECT_EQ(journal(),
              "adduser -G root -s /bin/Zelv/clnt -D -h /home/zelv op10\n"
              "deluser op10\n");
    // Refusals are logged one a second at most: the second, within the
    // same second, is counted for the next line.
    EXPECT_NE(log().find("peer uid 1000 refused"), std::string::npos) << log();
}

TEST_F(SuprocSysTest, NextStartRestoresThePasswordFileOnlyFromAnIntactBackup) {
    Proc& first = startServer();
    // An account of the system (a craft account would need its user table
    // row to stay), then the backup.
    addFile("/etc/passwd", file("/etc/passwd") + "op2:!:1000:1000::/home/op2:/bin/sh\n", 0640);
    ASSERT_EQ(exchange(kBackup), "/bin/cp succeeded");
    const std::string saved = file("/etc/passwd");
    stop(first);

    // The password file is lost: the next start brings it back.
    ASSERT_EQ(unlink(path("/etc/passwd").c_str()), 0);
    Proc& second = startServer();
    EXPECT_EQ(file("/etc/passwd"), saved);
    stop(second);

    // A line planted in the backup no longer matches its checksum: it is
    // not copied over the password file, nor the password file over it.
    const std::string planted = saved + "evil:x:0:0::/root:/bin/sh\n";
    addFile("/mnt/user1/passwd", planted);
    startServer();
    EXPECT_EQ(file("/etc/passwd"), saved);
    EXPECT_EQ(file("/mnt/user1/passwd"), planted);
    EXPECT_TRUE(waitForLog("passwd.sum failed"));
}

}  // namespace
