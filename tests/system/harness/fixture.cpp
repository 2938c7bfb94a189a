// The root of one test: its folders, files, log and IPC clean-up.
#include <fcntl.h>
#include <grp.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "harness.h"
#include "helpers/peer_text.h"
#include "msg/commxml.h"
#include "msg/msgq.h"
#include "pinctl/segment.h"
#include "platform/eeprom_window.h"
#include "platform/fd.h"
#include "session.h"

namespace systest {

// Returns the value of the first message that parses and carries the id; messages with other ids
// or that do not parse are passed over. The six characters cut off are the "msg 1 " prefix, and
// the rest is unescaped before parsing.
std::optional<std::string> peerReply(const std::string& peerOutput, int id) {
    std::istringstream in(peerOutput);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("msg 1 ", 0) != 0) continue;
        NotifyStruct n{};
        if (parseResponseStr(peertext::unescape(line.substr(6)).c_str(), &n) == 0 && n.id == id)
            return std::string(n.value);
    }
    return std::nullopt;
}

// The exception ends the test from any depth. An ASSERT would only leave the function it stands
// in, and it cannot be used in one that returns a value.
void failStart(const std::string& why) {
    ADD_FAILURE() << why;
    throw StartFailed("the start failed; the test ends here");
}

namespace fs = std::filesystem;

namespace {

// Folders the programs expect to find in a root.
constexpr const char* kRootDirs[] = {"/tmp", "/var/run", "/var/log", "/dev",
                                     "/etc", "/bin",     "/mnt",     "/out"};

// Key files of the system's queues, removed after every test: the fixed
// ones and those of the first craft sessions.
constexpr const char* kKeyFiles[] = {kServerKeyFile, kServerRegKeyFile, kAdcKeyFile, kHttpKeyFile,
                                     kSnmpdKeyFile};
// Covers the suffixes 0 to 5; a test that uses further craft key files has to add them with
// addKeyFile.
constexpr int kCraftKeyFiles = 6;

// One key can name a queue, a segment and a semaphore set at once, so each kind is looked up. The
// flags of 0 create nothing, and a kind that does not exist is passed over. A key of -1 means that
// there was no key file.
void removeIpcOfKey(key_t key) {
    if (key == -1) return;
    int id = msgget(key, 0);
    if (id >= 0 && msgctl(id, IPC_RMID, nullptr) != 0)
        ADD_FAILURE() << "msgctl IPC_RMID " << key << ": " << std::strerror(errno);
    id = shmget(key, 0, 0);
    if (id >= 0 && shmctl(id, IPC_RMID, nullptr) != 0)
        ADD_FAILURE() << "shmctl IPC_RMID " << key << ": " << std::strerror(errno);
    id = semget(key, 0, 0);
    if (id >= 0 && semctl(id, 0, IPC_RMID) != 0)
        ADD_FAILURE() << "semctl IPC_RMID " << key << ": " << std::strerror(errno);
}

// Keeps the end, where the cause of a failure usually stands: 5000 characters become "..." and the
// last 4000.
std::string tail(const std::string& text, size_t max = 4000) {
    return text.size() <= max ? text : "..." + text.substr(text.size() - max);
}

}  // namespace

std::string program(const std::string& buildRelPath) {
    return std::string(ZELV_BUILD_DIR) + "/" + buildRelPath;
}

// The condition is tested at least once, even with a zero timeout, and once more after the
// deadline, so a test held up by a loaded machine still sees a condition that came true meanwhile.
// The pause doubles from 1 ms through 16 to 32 ms and stays there. The predicate runs many times
// and must bear that.
bool waitUntil(const std::function<bool()>& pred, Ms timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    auto pause = 1ms;
    for (;;) {
        if (pred()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return pred();
        std::this_thread::sleep_for(pause);  // poll interval, not a wait for an event
        if (pause < 20ms) pause *= 2;
    }
}

// A file that cannot be opened reads as empty, which lets callers poll for content before the file
// exists. Reading to the end of the stream, not by file size, also works for /proc files, which
// report size 0.
std::string readFile(const std::string& hostPath) {
    std::ifstream in(hostPath, std::ios::binary);
    if (!in) return "";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string hex(const std::string& bytes) {
    std::string out;
    char b[3];
    // unsigned char matters: a signed 0xff would be widened to ffffffff and cut by the buffer,
    // which holds two digits and the zero.
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02x", c);
        out += b;
    }
    return out;
}

SystemTest::SystemTest() = default;
SystemTest::~SystemTest() = default;

void SystemTest::SetUp() {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/zelv-systest-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable, zero-terminated copy.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    ASSERT_NE(mkdtemp(buf.data()), nullptr) << "mkdtemp: " << std::strerror(errno);
    root_ = buf.data();
    // Sessions run as an operator account: the root is open to it.
    ASSERT_EQ(::chmod(root_.c_str(), 0755), 0) << "chmod " << root_ << ": " << std::strerror(errno);
    keyFiles_.clear();
    keys_.clear();
    for (const char* d : kRootDirs) addDir(d);
    // Only names are registered here. The programs make the files, and the keys are worked out at
    // clean-up, when missing files are skipped.
    for (const char* k : kKeyFiles) keyFiles_.emplace_back(k, kQueueProjId);
    for (int i = 0; i < kCraftKeyFiles; i++)
        keyFiles_.emplace_back(kClntKeyFilePrefix + std::to_string(i), kQueueProjId);
    sanitizer_.begin(root_ + "/sanitizer");
}

// The order matters. Sessions and programs end first, so that the sanitizer reports are complete;
// a report then counts as a failure and brings the output dump. The log is read and the IPC
// objects are removed while the root still exists, because the keys are derived from files in it.
// The root goes last.
void SystemTest::TearDown() {
    sessions_.clear();
    for (auto& p : procs_) stop(p);
    sanitizer_.end();
    if (std::string reports = sanitizer_.reports(); !reports.empty())
        ADD_FAILURE() << "sanitizer reports of the programs:\n" << tail(reports, 30000);
    if (HasFailure()) {
        std::fprintf(stderr, "--- root %s, log:\n%s\n", root_.c_str(), tail(log()).c_str());
        for (auto& p : procs_)
            std::fprintf(stderr, "--- %s[%d] exit %d, stdout:\n%s\n--- stderr:\n%s\n",
                         p.name.c_str(), (int)p.pid, p.exitCode, tail(out(p)).c_str(),
                         tail(err(p)).c_str());
    }
    removeIpc();
    // root_ is empty when SetUp could not create the folder.
    if (!root_.empty()) {
        std::error_code ec;
        fs::remove_all(root_, ec);
        if (ec) ADD_FAILURE() << "cannot remove " << root_ << ": " << ec.message();
    }
}

std::string SystemTest::path(const std::string& boardPath) const {
    // A relative path counts from the root as well: "out/x" and "/out/x" name the same file.
    if (boardPath.empty() || boardPath[0] != '/') return root_ + "/" + boardPath;
    return root_ + boardPath;
}

void SystemTest::addDir(const std::string& boardPath) {
    std::error_code ec;
    fs::create_directories(path(boardPath), ec);
    ASSERT_FALSE(ec) << "mkdir " << path(boardPath) << ": " << ec.message();
}

void SystemTest::installWebFiles() {
    Proc& p = start(program("sim/httpd/zelv-httpd"), {"--install"});
    ASSERT_EQ(waitExit(p), 0) << err(p);
}

void SystemTest::addFile(const std::string& boardPath, const std::string& content, mode_t mode) {
    std::string host = path(boardPath);
    std::error_code ec;
    fs::create_directories(fs::path(host).parent_path(), ec);
    ASSERT_FALSE(ec) << "mkdir for " << host << ": " << ec.message();
    // O_NOFOLLOW refuses a symbolic link as the last part of the path, so the write cannot land in
    // a file the link points to.
    plat::Fd fd(::open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode));
    ASSERT_TRUE(fd.valid()) << "open " << host << ": " << std::strerror(errno);
    // The mode given to open is narrowed by the umask and ignored for a file that exists, so it is
    // set again here.
    ASSERT_EQ(::fchmod(fd.get(), mode), 0) << "fchmod " << host << ": " << std::strerror(errno);
    size_t done = 0;
    // write may take only part of the content, so the loop goes on from done; an interrupted call
    // is repeated.
    while (done < content.size()) {
        ssize_t n = ::write(fd.get(), content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ASSERT_GT(n, 0) << "write " << host << ": " << std::strerror(errno);
        done += (size_t)n;
    }
}

// This creates no file; it only marks the path for the removal of its IPC objects in TearDown.
void SystemTest::addKeyFile(const std::string& boardPath, int projId) {
    keyFiles_.emplace_back(boardPath, projId);
}

void SystemTest::addIpcKey(key_t key) {
    keys_.push_back(key);
}

key_t SystemTest::keyOf(const std::string& boardPath, int projId) const {
    // Only a regular file is a key file: a symbolic link a program left
    // there must not lead the clean-up to the queues of another file.
    struct stat st;
    std::string host = path(boardPath);
    if (::lstat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    // ftok builds the key from the file's inode and device and the project id, not from its name.
    // A file that is deleted and made again can therefore give another key, and objects under the
    // old one are no longer found.
    return ftok(host.c_str(), projId);
}

void SystemTest::addPinctlKeyFile() {
    addFile(pinctl::kShmKeyPath, "");
    addKeyFile(pinctl::kShmKeyPath, pinctl::kShmProjectId);
}

key_t SystemTest::pinctlKey() const {
    return keyOf(pinctl::kShmKeyPath, pinctl::kShmProjectId);
}

std::string SystemTest::eepromWindow() const {
    return path(plat::kEepromWindowPath);
}

void SystemTest::removeIpc() {
    for (auto& [file, proj] : keyFiles_) removeIpcOfKey(keyOf(file, proj));
    for (key_t k : keys_) removeIpcOfKey(k);
}

std::string SystemTest::log() const {
    return readFile(path("/var/log/zelv.log"));
}

bool SystemTest::waitForFile(const std::string& boardPath, Ms timeout) {
    std::string host = path(boardPath);
    return waitUntil([&] { return ::access(host.c_str(), F_OK) == 0; }, timeout);
}

bool SystemTest::waitForLog(const std::string& text, Ms timeout) {
    // The whole log is searched each time, so text written before the call also satisfies the
    // wait. waitForOutput does the same with a program's output.
    return waitUntil([&] { return log().find(text) != std::string::npos; }, timeout);
}

bool SystemTest::waitForOutput(const Proc& p, const std::string& text, Ms timeout) {
    return waitUntil([&] { return out(p).find(text) != std::string::npos; }, timeout);
}

uid_t sessionUid() {
    // Only root can switch to the operator account; otherwise sessions stay with the user who runs
    // the tests.
    return ::geteuid() == 0 ? kOperatorUid : ::getuid();
}

bool becomeAccount(uid_t uid, bool groupRoot) {
    const gid_t root = 0;
    // Groups and group id must be set before setuid, which gives up the right to change them. The
    // chain stops at the first failure and leaves earlier steps in force, so a caller must not go
    // on after false.
    return ::setgroups(groupRoot ? 1 : 0, &root) == 0 && ::setgid(groupRoot ? 0 : uid) == 0 &&
           ::setuid(uid) == 0;
}

void SystemTest::loginAs(const std::string& name) {
    // Replaces the whole account file. The named account gets the uid that sessions run under, so
    // a lookup by uid finds this name: for "op" and uid 1000 the line starts "op:x:1000:0:".
    addFile("/etc/passwd", "root:x:65534:65534::/root:/bin/false\n" + name + ":x:" +
                               std::to_string(sessionUid()) + ":0::/home/zelv:/bin/Zelv/clnt\n");
}

Session& SystemTest::openSession(const std::string& exe, const std::vector<std::string>& args,
                                 const std::string& prompt, bool asOperator) {
    // The qualified name calls the free function, which this method would otherwise hide.
    // sessions_ keeps the session, so the returned reference holds until TearDown clears the list.
    sessions_.push_back(systest::openSession(exe, args, root_, prompt, asOperator));
    return *sessions_.back();
}

}  // namespace systest
