// The stand-ins of the account programs keep the HTTP server's login file
// in step with the accounts: chpasswd sets a name's web login to a salted
// hash of its password, deluser removes it; no password reaches the login
// file, the accounts or the journal.
#include <crypt.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

namespace {

using namespace systest;

constexpr const char* kLoginFile = "/etc/zelv/httpd.passwd";

class StandinSysTest : public SystemTest {
   protected:
    void SetUp() override {
        SystemTest::SetUp();
        Proc& install = start(program("sim/standins/zelv-standin"), {"--install", root()});
        ASSERT_EQ(waitExit(install), 0) << err(install);
        addFile("/etc/passwd", "root:x:0:0:root:/root:/bin/sh\n");
    }

    // Runs a stand-in by its installed path; its exit status.
    int standin(const std::string& boardPath, const std::vector<std::string>& args,
                const std::string& input = "") {
        Proc& p = start(path(boardPath), args);
        send(p, input);
        closeStdin(p);
        return waitExit(p);
    }

    // The hash of name's line in the login file, or "".
    std::string webHash(const std::string& name) {
        std::istringstream in(readFile(path(kLoginFile)));
        std::string hash;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind(name + ":", 0) != 0) continue;
            EXPECT_TRUE(hash.empty()) << "two lines of " << name;
            hash = line.substr(name.size() + 1);
        }
        return hash;
    }

    static bool verifies(const std::string& password, const std::string& hash) {
        auto data = std::make_unique<crypt_data>();
        std::memset(data.get(), 0, sizeof *data);
        const char* h = crypt_r(password.c_str(), hash.c_str(), data.get());
        return h && hash == h;
    }
};

TEST_F(StandinSysTest, ChpasswdSetsTheWebLoginAndDeluserRemovesIt) {
    ASSERT_EQ(standin("/usr/sbin/adduser", {"-D", "oper"}), 0);
    ASSERT_EQ(standin("/usr/sbin/adduser", {"-D", "viewer"}), 0);
    ASSERT_EQ(standin("/usr/sbin/chpasswd", {"-m", "MD5"}, "oper:First-pw1\nviewer:View-pw2\n"), 0);
    EXPECT_EQ(webHash("oper").rfind("$6$", 0), 0u) << webHash("oper");
    EXPECT_TRUE(verifies("First-pw1", webHash("oper")));
    EXPECT_TRUE(verifies("View-pw2", webHash("viewer")));
    // A new password replaces the line; the old one no longer logs in.
    ASSERT_EQ(standin("/usr/sbin/chpasswd", {"-m", "MD5"}, "oper:Second-pw3\n"), 0);
    EXPECT_TRUE(verifies("Second-pw3", webHash("oper")));
    EXPECT_FALSE(verifies("First-pw1", webHash("oper")));
    EXPECT_TRUE(verifies("View-pw2", webHash("viewer")));
    struct stat st {};
    ASSERT_EQ(::stat(path(kLoginFile).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // An unknown name changes nothing, neither account nor web login.
    const std::string before = readFile(path(kLoginFile));
    EXPECT_EQ(standin("/usr/sbin/chpasswd", {"-m", "MD5"}, "oper:Third-pw4\nghost:Ghost-pw5\n"), 1);
    EXPECT_EQ(readFile(path(kLoginFile)), before);

    ASSERT_EQ(standin("/usr/sbin/deluser", {"oper"}), 0);
    EXPECT_EQ(webHash("oper"), "");
    EXPECT_TRUE(verifies("View-pw2", webHash("viewer")));
    EXPECT_EQ(readFile(path("/etc/passwd")).find("oper:"), std::string::npos);
    // An account without a web login goes all the same.
    ASSERT_EQ(standin("/usr/sbin/adduser", {"-D", "local"}), 0);
    EXPECT_EQ(standin("/usr/sbin/deluser", {"local"}), 0);

    for (const char* file : {kLoginFile, "/etc/passwd", "/var/log/standins.journal"}) {
        const std::string text = readFile(path(file));
        for (const char* pw : {"First-pw1", "View-pw2", "Second-pw3", "Third-pw4", "Ghost-pw5"})
            EXPECT_EQ(text.find(pw), std::string::npos) << pw << " in " << file;
    }
}

// The root's shell plays the process monitor's two lines and nothing else:
// the log copy from the link to the run's log into /mnt/user2, and the sync.
TEST_F(StandinSysTest, ShellRunsTheLogCopyAndTheSyncOnly) {
    addFile("/var/log/zelv.log", "first line\nsecond line\n");
    std::filesystem::create_symlink("zelv.log", path("/var/log/message"));
    std::filesystem::create_directories(path("/mnt/user2"));
    EXPECT_EQ(standin("/bin/sh", {"-c", "cp -f /var/log/message /mnt/user2/."}), 0);
    EXPECT_EQ(readFile(path("/mnt/user2/message")), "first line\nsecond line\n");
    EXPECT_EQ(standin("/bin/sh", {"-c", "sync;sync"}), 0);
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"-c", "cp -f /var/log/message /mnt/user2/.;rm -rf /"},
             {"-c", "rm -rf /mnt/user2"},
             {"-c", "sync"},
             {"-c"},
             {"-x", "sync;sync"},
         })
        EXPECT_NE(standin("/bin/sh", args), 0) << ::testing::PrintToString(args);
    EXPECT_TRUE(std::filesystem::exists(path("/mnt/user2/message")));
    const std::string journal = readFile(path("/var/log/standins.journal"));
    EXPECT_NE(journal.find("sh -c cp -f /var/log/message /mnt/user2/.\n"), std::string::npos)
        << journal;
    EXPECT_NE(journal.find("sh -c sync;sync\n"), std::string::npos) << journal;
}

}  // namespace
