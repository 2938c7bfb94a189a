// A craft session on a pseudo-terminal: the test holds the master side,
// types lines and reads what the session shows.
//
//   class CraftTest : public systest::SystemTest {};
//   TEST_F(CraftTest, Answers) {
//       loginAs("admin");
//       systest::Session& s = openSession(systest::program("clnt/clnt-morv"), {},
//                                         "Morvessa[slot-1] >");
//       ASSERT_TRUE(s.waitFor(s.prompt));
//       EXPECT_NE(s.command("whoami").find("admin"), std::string::npos);
//   }
//
// The fixture kills a session that is still running at the end of the test.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "harness.h"

namespace systest {

struct Session {
    pid_t pid = -1;
    int master = -1;     // master side of the pseudo-terminal (-1 once hung up)
    std::string output;  // everything the session showed so far
    std::string prompt;  // what command() waits for after each line
    bool reaped = false;
    int status = 0;

    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session();

    // Reads what the session wrote, waiting up to waitMs for the first bytes.
    void pump(int waitMs);
    // Waits until text shows at or after offset from of the output.
    bool waitFor(const std::string& text, size_t from = 0, Ms timeout = kWait);
    // Writes text to the terminal as typed; the test fails when it cannot.
    void type(const std::string& text);
    // Types a line and waits for the next prompt; the text shown between.
    std::string command(const std::string& line, Ms timeout = kWait);
    // Types a line of a command that asks for a password twice, answers
    // both, and waits for the next prompt; the text shown from the line on.
    std::string commandWithPassword(const std::string& line, const std::string& password,
                                    Ms timeout = kWait);
    // Closes the master side: the session sees a hang-up.
    void hangUp();
    // Exit code, 128 + signal, or -1 while still running at the deadline.
    int waitExit(Ms timeout = kWait);
};

// Starts exe with args on a new pseudo-terminal, the environment of the
// test with ZELV_ROOT set to root. The test fails when it cannot start.
// As root the session runs as the operator account (sessionUid(), group
// root) unless asOperator is false.
std::unique_ptr<Session> openSession(const std::string& exe, const std::vector<std::string>& args,
                                     const std::string& root, const std::string& prompt,
                                     bool asOperator = true);

}  // namespace systest
