// What a local process of another account (uid 65534, no group root) can
// reach of a running chassis: none of its queues, key files, shared
// segments or the EEPROM semaphore; and the chassis' own accounts still
// reach them all (a craft login of a real account, a web post).
#include <dirent.h>
#include <fcntl.h>
#include <semaphore.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "chassis.h"
#include "device/eeprom.h"
#include "device/sysdb.h"
#include "helpers/peer_text.h"
#include "msg/commxml.h"
#include "msg/msgq.h"
#include "msg/shmslot.h"
#include "pinctl/segment.h"
#include "platform/eeprom_window.h"
#include "platform/ipc_access.h"
#include "platform/netif.h"
#include "session.h"
#include "standins.h"
#include "webpost.h"

namespace {

using namespace systest;
namespace fs = std::filesystem;

constexpr uid_t kForeignUid = 65534;
// More registrations than the server's registry holds.
constexpr size_t kRegistrations = 12;
// Where the C library keeps the named semaphore "/eepromsem".
const std::string kSemaphoreFile = std::string("/dev/shm/sem.") + (kEepromSemName + 1);

// Runs what in a child process of kForeignUid, in no group but its own;
// the errno it ends with (0: it did what it tried), 255 when the child
// could not take the account.
int asForeign(const std::function<int()>& what) {
    pid_t pid = fork();
    if (pid < 0) return 254;
    if (pid == 0) {
        if (!becomeAccount(kForeignUid, false)) _exit(255);
        _exit(what());
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return 254;
    return WEXITSTATUS(status);
}

// One message of the given type on the queue of key: 0 when it was queued.
int sendTo(key_t key, long type, const std::string& text) {
    int q = msgget(key, 0);
    if (q < 0) return errno;
    CommMsg m{};
    m.type = type;
    std::snprintf(m.text, sizeof m.text, "%s", text.c_str());
    return msgsnd(q, &m, std::strlen(m.text) + 1, IPC_NOWAIT) == 0 ? 0 : errno;
}

// Attaches the segment of key and writes byte at offset: 0 when written.
int writeSegment(key_t key, size_t offset, unsigned char byte) {
    int id = shmget(key, 0, 0);
    if (id < 0) return errno;
    void* at = shmat(id, nullptr, 0);
    if (at == reinterpret_cast<void*>(-1)) return errno;
    static_cast<volatile unsigned char*>(at)[offset] = byte;
    shmdt(at);
    return 0;
}

int openForWriting(const std::string& hostPath) {
    int fd = open(hostPath.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    close(fd);
    return 0;
}

int openSemaphore() {
    sem_t* s = sem_open(kEepromSemName, O_CREAT, 0666, 1);
    if (s == SEM_FAILED) return errno;
    sem_close(s);
    return 0;
}

// The byte at offset of the segment of key as root sees it, -1 when none.
int segmentByte(key_t key, size_t offset) {
    int id = shmget(key, 0, 0);
    if (id < 0) return -1;
    void* at = shmat(id, nullptr, SHM_RDONLY);
    if (at == reinterpret_cast<void*>(-1)) return -1;
    int b = static_cast<volatile unsigned char*>(at)[offset];
    shmdt(at);
    return b;
}

// Pids of live processes, as the names of registrations the server keeps.
std::vector<std::string> livePids(size_t n) {
    std::vector<std::string> pids;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") == std::string::npos) pids.push_back(name);
        if (pids.size() == n) break;
    }
    return pids;
}

class IpcAccessTest : public WebChassisTest {
   protected:
    Proc* client = nullptr;  // a registered client that asks and hears notifications
    int nextId = 800;

    void boot() {
        startChassis(kMorvessa, false);
        ASSERT_FALSE(HasFailure());
        client = &start(program("tests/system/server_peer"), {"clnt", "--pid-name"});
        ASSERT_TRUE(waitForOutput(*client, "registered clnt")) << out(*client);
    }
    void TearDown() override {
        if (client) stop(*client);
        WebChassisTest::TearDown();
    }

    std::string clientName() {
        std::istringstream in(out(*client));
        std::string word, name;
        in >> word >> name;
        return name;
    }
    // A request text as a source of the chassis sends it.
    std::string request(const char* src, const char* label, const char* value) {
        ReqStruct r{};
        r.id = nextId++;
        r.index = r.slot = 1;
        r.system = kMorvessa.bit;
        std::snprintf(r.src, sizeof r.src, "%s", src);
        std::snprintf(r.attrLabel, sizeof r.attrLabel, "%s", label);
        std::snprintf(r.value, sizeof r.value, "%s", value);
        return createRequestStr(&r);
    }
    // One command of the registered client; the reply's value. Its answer
    // also tells that the server has taken every message queued before.
    std::string ask(const char* label, const char* value) {
        const int id = nextId;
        if (!send(*client,
                  "raw " + peertext::escape(request(clientName().c_str(), label, value)) + "\n"))
            return "(no send)";
        std::string found = "(no reply)";
        waitUntil(
            [&] {
                auto reply = peerReply(out(*client), id);
                if (reply) found = *reply;
                return reply.has_value();
            },
            10000ms);
        return found;
    }
    std::string stored(size_t offset, size_t width) {
        std::string all = readFile(path(plat::kEepromWindowPath));
        if (all.size() < kSysDbBase + offset + width) return "";
        // A stored text ends at its terminator, padded with blanks.
        std::string f = all.substr(kSysDbBase + offset, width);
        f = f.substr(0, f.find('\0'));
        return f.substr(0, f.find_last_not_of(' ') + 1);
    }
    Session& login(const std::string& user) {
        Session& s =
            openSession(program("sim/launch/chassis"), {"login", "--root", root(), "--user", user},
                        "Morvessa[slot-1] >", false);
        EXPECT_TRUE(s.waitFor(s.prompt, 0, 20000ms)) << s.output;
        return s;
    }
    // The key files of the clients' own queues (the registered client's
    // and the craft session's).
    std::vector<std::string> clientKeyFiles() {
        std::vector<std::string> files;
        std::error_code ec;
        const std::string prefix = fs::path(kClntKeyFilePrefix).filename();
        for (const auto& e : fs::directory_iterator(path("/tmp"), ec)) {
            const std::string name = e.path().filename();
            if (name.rfind(prefix, 0) == 0) files.push_back(kKeyFileDir + name);
        }
        return files;
    }
};

// Every queue, key file, segment and the semaphore of a running chassis is
// its owner's and the group root's only: a foreign uid can neither open a
// key file for writing, nor send to a queue, nor attach a segment, nor open
// the semaphore.
TEST_F(IpcAccessTest, EveryObjectOfARunningChassisIsForOwnerAndGroupRootOnly) {
    boot();
    ASSERT_FALSE(HasFailure());
    Session& s = login("admin");
    ASSERT_TRUE(waitUntil([&] { return clientKeyFiles().size() == 2; }, 10000ms));

    enum Kind { File, Queue, Segment, Semaphore };
    struct Row {
        std::string what;
        Kind kind;
        std::string keyFile;  // File, and Queue by key file
        key_t key;            // Queue and Segment of a fixed key
    };
    std::vector<Row> rows = {
        {"server key file", File, kServerKeyFile, -1},
        {"registration key file", File, kServerRegKeyFile, -1},
        {"line-card key file", File, kAdcKeyFile, -1},
        {"web key file", File, kHttpKeyFile, -1},
        {"SNMP agent key file", File, kSnmpdKeyFile, -1},
        {"server queue", Queue, kServerKeyFile, -1},
        {"registration queue", Queue, kServerRegKeyFile, -1},
        {"line-card queue", Queue, kAdcKeyFile, -1},
        {"web queue", Queue, kHttpKeyFile, -1},
        {"SNMP agent queue", Queue, kSnmpdKeyFile, -1},
        {"SNMP agent notice queue", Queue, "", kSnmpNoticeQueueKey},
        {"libpinctl segment", Segment, "", pinctlKey()},
        {"slot segment", Segment, "", kSlotShmKey},
        {"EEPROM semaphore", Semaphore, "", -1},
    };
    for (const std::string& f : clientKeyFiles()) {
        rows.push_back({"client key file " + f, File, f, -1});
        rows.push_back({"client queue " + f, Queue, f, -1});
    }
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const key_t key = r.key != -1 ? r.key : keyOf(r.keyFile);
        mode_t mode = 0;
        gid_t gid = 1;
        std::function<int()> attempt;
        bool present = waitUntil([&] {
            struct stat st;
            switch (r.kind) {
                case File:
                    if (stat(path(r.keyFile).c_str(), &st) != 0) return false;
                    mode = st.st_mode & 07777;
                    gid = st.st_gid;
                    return true;
                case Semaphore:
                    if (stat(kSemaphoreFile.c_str(), &st) != 0) return false;
                    mode = st.st_mode & 07777;
                    gid = st.st_gid;
                    return true;
                case Queue: {
                    msqid_ds ds{};
                    int id = msgget(key, 0);
                    if (id < 0 || msgctl(id, IPC_STAT, &ds) != 0) return false;
                    mode = ds.msg_perm.mode & 0777;
                    gid = ds.msg_perm.gid;
                    return true;
                }
                case Segment: {
                    shmid_ds ds{};
                    int id = shmget(key, 0, 0);
                    if (id < 0 || shmctl(id, IPC_STAT, &ds) != 0) return false;
                    mode = ds.shm_perm.mode & 0777;
                    gid = ds.shm_perm.gid;
                    return true;
                }
            }
            return false;
        });
        ASSERT_TRUE(present);
        EXPECT_EQ(mode, plat::kIpcMode);
        EXPECT_EQ(gid, plat::kIpcGroup);
        switch (r.kind) {
            case File:
                attempt = [&] { return openForWriting(path(r.keyFile)); };
                break;
            case Queue:
                attempt = [&] { return sendTo(key, MSG_TYPE_REQUEST, "x"); };
                break;
            case Segment:
                attempt = [&] { return writeSegment(key, 0, 0); };
                break;
            case Semaphore:
                attempt = openSemaphore;
                break;
        }
        EXPECT_EQ(asForeign(attempt), EACCES);
    }
    EXPECT_NE(s.command("whoami").find("admin"), std::string::npos) << s.output;
}

// What a foreign uid tried on the chassis and what it would have changed:
// each attempt is refused, and nothing stored, relayed or power-cycled
// follows; the chassis' own accounts are served as before.
TEST_F(IpcAccessTest, AForeignUidChangesNothingAndTheAccountsStillWork) {
    boot();
    ASSERT_FALSE(HasFailure());
    const key_t server = keyOf(kServerKeyFile);
    const size_t contactByte =
        pinctl::kEepromImageOffset + size_t(kSysDbBase) + offsetof(SysInfo, sysContact);
    const std::string contact = stored(offsetof(SysInfo, sysContact), 30);
    const std::string hostName = readFile(path(plat::kHostnameFile));
    const int segmentContact = segmentByte(pinctlKey(), contactByte);
    ASSERT_NE(segmentContact, -1);

    NotifyStruct alarm;
    initNotifyStruct(&alarm, nullptr);
    std::snprintf(alarm.value, sizeof alarm.value, "%s", "PowerAlarm");
    const std::string alarmText = createResponseStr(&alarm);
    const std::string contactText = request("http", "SysContact", "intruder");
    const std::string hostText = request("snmpd", "hostname", "intruder-host");
    const std::string rebootText = request("http", "reboot", "now");

    struct Row {
        const char* what;
        std::function<int()> attempt;
    };
    std::vector<Row> rows = {
        {"write the libpinctl segment",
         [&] { return writeSegment(pinctlKey(), contactByte, 'X'); }},
        {"a contact from source http",
         [&] { return sendTo(server, MSG_TYPE_REQUEST, contactText); }},
        {"a host name from source snmpd",
         [&] { return sendTo(server, MSG_TYPE_REQUEST, hostText); }},
        {"a reboot", [&] { return sendTo(server, MSG_TYPE_REQUEST, rebootText); }},
        {"a PowerAlarm notification", [&] { return sendTo(server, MSG_TYPE_NOTIFY, alarmText); }},
        {"registrations under live names",
         [&] {
             for (const std::string& pid : livePids(kRegistrations)) {
                 int rc = sendTo(server, MSG_TYPE_REQUEST,
                                 request(kRegisterSrc, kRegisterLabel, ("clnt" + pid).c_str()));
                 if (rc != 0) return rc;
             }
             return 0;
         }},
    };
    for (const Row& r : rows) EXPECT_EQ(asForeign(r.attempt), EACCES) << r.what;

    // The server has taken everything queued before this answer.
    EXPECT_EQ(ask("hostname", ""), hostName.substr(0, hostName.find('\n')));
    EXPECT_EQ(segmentByte(pinctlKey(), contactByte), segmentContact);
    EXPECT_EQ(stored(offsetof(SysInfo, sysContact), 30), contact);
    EXPECT_EQ(readFile(path(plat::kHostnameFile)), hostName);
    EXPECT_EQ(out(*client).find("PowerAlarm"), std::string::npos) << out(*client);
    EXPECT_EQ(out(*launcher).find("power cycle"), std::string::npos) << out(*launcher);
    EXPECT_FALSE(fs::exists(path(kRebootMarker)));

    // A real account logs in at the craft interface and stores a setting
    // from the web.
    Session& s = login("admin");
    EXPECT_EQ(s.output.find("Server rejected connection"), std::string::npos) << s.output;
    EXPECT_NE(s.command("whoami").find("admin"), std::string::npos) << s.output;
    auto r = postForm(
        "source=system-command&slot-id=0&command-name=SysContact&Submit-System=Set"
        "&cvalue=lab-desk&username=admin");
    ASSERT_TRUE(r);
    EXPECT_NE(r->find("Successful"), std::string::npos) << *r;
    EXPECT_TRUE(waitUntil([&] { return stored(offsetof(SysInfo, sysContact), 30) == "lab-desk"; }))
        << stored(offsetof(SysInfo, sysContact), 30);
}

}  // namespace
