// Fixture of the system tests: a fresh chassis root in a temporary folder,
// programs started under it, waits with deadlines, and a clean-up that
// stops every program it started and removes the System V queues, segments
// and semaphores made under the root's keys.
//
//   class ServerTest : public systest::SystemTest {};
//   TEST_F(ServerTest, Answers) {
//       auto& srv = start(systest::program("server/server"), {"/bin/Zelv/def/ZelVanta.xml"});
//       ASSERT_TRUE(waitForLog("ready"));
//       ...
//   }
//
// Paths given as "board paths" ("/tmp/Server") are taken inside the root.
// Nothing here sleeps for a fixed time: every wait polls until a deadline.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "msg/msgq.h"
#include "msg/systype.h"
#include "sanitizer.h"

namespace systest {

using Ms = std::chrono::milliseconds;
using namespace std::chrono_literals;

// The ThreadSanitizer build, whose programs run several times slower: a
// test whose checks count timed steps of the gateway skips there.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif
// A sanitizer build of either kind, whose programs' timing is not the
// board's.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitizer = true;
#else
inline constexpr bool kSanitizer = false;
#endif

// The common definition file, as the programs are started with it.
inline constexpr const char* kCommonDef = kCommonDefLink;

// Longest wait of the helpers unless a test gives its own: long enough for
// a program of a sanitizer build to be ready on cores that other work
// shares. A wait ends as soon as what it waits for holds, so this costs
// nothing when the program is quick.
inline constexpr Ms kWait = 20000ms;

// A start that failed ends the test where it failed: the helpers that start
// a chassis or a program record the failure with what the program printed,
// then throw this, so that a test body (or a helper of its own) does not go
// on with what did not start. GoogleTest ends the test body on it and runs
// the tear-down.
struct StartFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};
[[noreturn]] void failStart(const std::string& why);

// Path of a program of the build: program("server/server").
std::string program(const std::string& buildRelPath);

// Polls pred until it holds or timeout passes; true when it held.
bool waitUntil(const std::function<bool()>& pred, Ms timeout = kWait);

// Whole content of a host file, "" when it cannot be read.
std::string readFile(const std::string& hostPath);

// The value of the reply with this request id among the "msg 1 <text>"
// lines a test peer (helpers/server_peer) printed; nullopt until it came.
std::optional<std::string> peerReply(const std::string& peerOutput, int id);

// The bytes as lower-case hex pairs, for comparing binary contents.
std::string hex(const std::string& bytes);

// One program started by the fixture.
struct Proc {
    pid_t pid = -1;
    std::string name;     // base name of the program
    std::string outPath;  // host path of its captured standard output
    std::string errPath;  // host path of its captured standard error
    int stdinFd = -1;     // write end of its standard input (-1 once closed)
    bool reaped = false;
    int exitCode = -1;  // once reaped: the exit code, or 128 + signal
};

// The uid of the operator account that craft sessions run as when the
// test runs as root (uid not 0, group root, as the launcher's accounts).
inline constexpr uid_t kOperatorUid = 4711;
// The uid sessions run as: kOperatorUid as root, else the test's own.
uid_t sessionUid();
// In a child of a test run as root: becomes uid, in the group root only (as
// the craft accounts are) or in no group but its own (gid = uid); false
// when it cannot.
bool becomeAccount(uid_t uid, bool groupRoot);

using Env = std::vector<std::pair<std::string, std::string>>;

struct Session;  // session.h: a craft session on a pseudo-terminal

class SystemTest : public ::testing::Test {
   protected:
    SystemTest();
    ~SystemTest() override;
    void SetUp() override;     // makes the root
    void TearDown() override;  // ends sessions, stops programs, removes IPC objects and the root

    // Host path of the root folder, and of a board path inside it.
    const std::string& root() const { return root_; }
    std::string path(const std::string& boardPath) const;

    // Writes a file (parents created) under the root.
    void addFile(const std::string& boardPath, const std::string& content, mode_t mode = 0644);
    // Makes a folder (and its parents) under the root.
    void addDir(const std::string& boardPath);
    // Puts the web pages' templates and folders in place (zelv-httpd
    // --install), as the launcher does before the web server starts.
    void installWebFiles();

    // More IPC objects to remove at the end: those of a key file under the
    // root (ftok with projId), and those of a fixed key.
    void addKeyFile(const std::string& boardPath, int projId = kQueueProjId);
    void addIpcKey(key_t key);
    // ftok of a key file under the root, or -1 when it is not a regular file.
    key_t keyOf(const std::string& boardPath, int projId = kQueueProjId) const;
    // libpinctl's key file (empty, where the board has the library) with
    // its segment removed at the end, and the key of that segment.
    void addPinctlKeyFile();
    key_t pinctlKey() const;
    // Host path of the root's EEPROM window file.
    std::string eepromWindow() const;

    // Starts exe with args, ZELV_ROOT set to the root and the extra
    // variables; standard input is a pipe, output and error go to files in
    // the root's out/ folder. The reference stays valid for the test.
    Proc& start(const std::string& exe, const std::vector<std::string>& args = {},
                const Env& env = {});
    // Writes text to the program's standard input; false when it cannot.
    bool send(Proc& p, const std::string& text);
    void closeStdin(Proc& p);

    // Exit code (128 + signal when killed), or -1 when still running at
    // the deadline.
    int waitExit(Proc& p, Ms timeout = kWait);
    bool running(Proc& p);
    // SIGTERM to the program's process group, SIGKILL after grace; returns
    // the exit code as waitExit does.
    int stop(Proc& p, Ms grace = 2000ms);

    // Captured output and the root's log (var/log/zelv.log).
    std::string out(const Proc& p) const { return readFile(p.outPath); }
    std::string err(const Proc& p) const { return readFile(p.errPath); }
    std::string log() const;

    bool waitForFile(const std::string& boardPath, Ms timeout = kWait);
    bool waitForLog(const std::string& text, Ms timeout = kWait);
    bool waitForOutput(const Proc& p, const std::string& text, Ms timeout = kWait);

    // The root's password database (/etc/passwd) names the operator
    // account that sessions run as (sessionUid(), in the group root) as the
    // craft login name, with the craft interface as its shell.
    void loginAs(const std::string& name);
    // Starts exe on a new pseudo-terminal under the root (see session.h);
    // prompt is what Session::command waits for. Killed at the end of the
    // test if still running.
    // The program runs as the operator account (sessionUid(), group root)
    // unless asOperator is false (a program that takes the account itself).
    Session& openSession(const std::string& exe, const std::vector<std::string>& args,
                         const std::string& prompt, bool asOperator = true);

    // The sanitizer reports the programs of this test wrote so far ("" for
    // none); TearDown fails the test on any.
    std::string sanitizerReports() const { return sanitizer_.reports(); }

   private:
    void removeIpc();
    SanitizerLogs sanitizer_;
    std::string root_;
    std::deque<Proc> procs_;
    std::vector<std::pair<std::string, int>> keyFiles_;
    std::vector<key_t> keys_;
    std::vector<std::unique_ptr<Session>> sessions_;
};

}  // namespace systest
