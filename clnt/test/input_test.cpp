// Terminal input: every wait for operator input (the prompt's line, a
// password and its confirmation) runs the session's wait hooks, which give
// each wait the idle limit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "clnt/clntcore.h"

namespace {

int gFeed = -1;  // the write end of standard input
int gStarts = 0;
int gEnds = 0;
const char* const kTyped[] = {"logout\n", "Pw-1234\n", "Pw-1234\n"};

// The operator types the next line only once the wait has begun.
void waitStarts() {
    const char* line = kTyped[gStarts++];
    ASSERT_EQ(write(gFeed, line, std::strlen(line)), (ssize_t)std::strlen(line));
}
void waitEnds() {
    ++gEnds;
}

TEST(InputWaits, EveryWaitForOperatorInputRunsTheWaitHooks) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const int savedStdin = dup(STDIN_FILENO);
    ASSERT_GE(dup2(fds[0], STDIN_FILENO), 0);
    gFeed = fds[1];
    gStarts = gEnds = 0;
    setInputWaitHooks(waitStarts, waitEnds);

    char line[100];
    EXPECT_EQ(readInputLine(line, sizeof line), 6);
    EXPECT_STREQ(line, "logout");
    EXPECT_EQ(gStarts, 1);
    EXPECT_EQ(gEnds, 1);

    char password[21] = {};
    char message[100] = {};
    EXPECT_EQ(promptForPassword(password, message, sizeof message), 0) << message;
    EXPECT_STREQ(password, "Pw-1234");
    EXPECT_EQ(gStarts, 3);  // the password and its confirmation
    EXPECT_EQ(gEnds, 3);

    setInputWaitHooks(nullptr, nullptr);
    dup2(savedStdin, STDIN_FILENO);
    close(savedStdin);
    close(fds[0]);
    close(fds[1]);
}

// A line longer than the prompt's 99 characters is cut; the rest of it is
// dropped, never handed out as the next line.
TEST(InputLines, TheRestOfAnOverlongLineIsDropped) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const int savedStdin = dup(STDIN_FILENO);
    ASSERT_GE(dup2(fds[0], STDIN_FILENO), 0);
    const std::string typed =
        std::string(99, 'a') + "logout\r\nwhoami\n" + std::string(5000, 'b') + "logout\nstatus";
    ASSERT_EQ(write(fds[1], typed.data(), typed.size()), (ssize_t)typed.size());
    close(fds[1]);

    char line[100];
    EXPECT_EQ(readInputLine(line, sizeof line), 99);
    EXPECT_EQ(std::string(line), std::string(99, 'a'));
    EXPECT_EQ(readInputLine(line, sizeof line), 6);
    EXPECT_STREQ(line, "whoami");
    EXPECT_EQ(readInputLine(line, sizeof line), 99);
    EXPECT_EQ(std::string(line), std::string(99, 'b'));
    EXPECT_EQ(readInputLine(line, sizeof line), 6);  // a last line without its end
    EXPECT_STREQ(line, "status");
    EXPECT_EQ(readInputLine(line, sizeof line), -1);

    dup2(savedStdin, STDIN_FILENO);
    close(savedStdin);
    close(fds[0]);
}

}  // namespace
