// The user table routines (fixed rows, permission words, the listing),
// user rows stored in the EEPROM and read back, and the password prompt's
// criteria.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "clnt/clntcore.h"
#include "eeprom_env.h"

namespace {

// Each table test builds a local array of rows and calls the table routines on it directly, so
// only the returned index, the message and the row bytes decide the result. The storage test uses
// the global system record and the EEPROM image instead: it writes one row, wipes the record and
// reads it back. The prompt tests swap standard input for a pipe, capture what is printed and
// compare result, message and password. The helper here zeroes a row before filling it, so
// whole-row comparisons meet no stray bytes.
void put(UserEntry& row, const char* name, uint32_t perm, uint32_t used) {
    std::memset(&row, 0, sizeof row);
    std::snprintf(row.name, sizeof row.name, "%s", name);
    setBe32(row.permission, perm);
    setBe32(row.used, used);
}

// The table routines take the row size from the caller and refuse a table whose size differs from
// UserEntry.
constexpr int kRow = sizeof(UserEntry);

TEST(UserTable, AddTakesAFreeRowAfterTheFixedRows) {
    UserEntry rows[kSysUsers] = {};  // the fixed rows empty, as before a first start
    char msg[100] = "";
    struct Case {
        const char* perm;
        uint32_t word;
    };
    // Only a 'w' decides the word: with it the row gets 6 (read 4 plus write 2), without it 4. So
    // "w" alone still includes read, and the 'a' in "rwa" or "xa" adds nothing.
    const Case cases[] = {{"rwa", 6}, {"rw", 6}, {"w", 6}, {"r", 4}, {nullptr, 4}, {"xa", 4}};
    // Rows 0 to 2 are the fixed ones, so the first add must land in row 3 although row 0 is just
    // as empty; the six cases then fill rows 3 to 8.
    int expect = 3;
    for (const Case& c : cases) {
        std::string name = "user" + std::to_string(expect);
        EXPECT_EQ(add_an_entry(rows, kRow, kSysUsers, name.c_str(), c.perm, msg, sizeof msg),
                  expect);
        EXPECT_STREQ(rows[expect].name, name.c_str());
        EXPECT_EQ(be32(rows[expect].permission), c.word) << (c.perm ? c.perm : "(none)");
        EXPECT_EQ(be32(rows[expect].used), 1u);
        expect++;
    }
    for (int i = 0; i < 3; i++) EXPECT_EQ(rows[i].name[0], '\0') << "fixed row " << i;
    // Filling the rows left over makes the table full except for the fixed rows, which are still
    // empty and must not be handed out to "late".
    for (int i = expect; i < kSysUsers; i++) put(rows[i], "filler", 4, 1);
    EXPECT_EQ(add_an_entry(rows, kRow, kSysUsers, "late", "r", msg, sizeof msg), -1);
    EXPECT_STREQ(msg, "No space for late");
    EXPECT_EQ(rows[0].name[0], '\0');
}

TEST(UserTable, DeleteKeepsTheFixedRows) {
    UserEntry rows[kSysUsers] = {};
    put(rows[0], "root", 14, 0);
    put(rows[1], "zelv", 6, 0);
    put(rows[2], "admin", 14, 1);
    put(rows[5], "oper", 6, 1);
    char msg[100] = "";
    // All three are refused by their position in the table, so the text names admin whichever
    // fixed row was asked for.
    for (const char* fixed : {"root", "zelv", "admin"}) {
        EXPECT_EQ(del_an_entry(rows, kRow, kSysUsers, fixed, msg, sizeof msg), -1);
        EXPECT_STREQ(msg, "Can't remove admin");
    }
    EXPECT_EQ(del_an_entry(rows, kRow, kSysUsers, "nobody", msg, sizeof msg), -1);
    EXPECT_STREQ(msg, "nobody not found");
    EXPECT_EQ(del_an_entry(rows, kRow, kSysUsers, "oper", msg, sizeof msg), 5);
    const UserEntry zero = {};
    // The whole row must be zero, not just the name, because permission and used words left behind
    // would be stored with the row.
    EXPECT_EQ(std::memcmp(&rows[5], &zero, sizeof zero), 0);
    EXPECT_EQ(locate_an_entry(rows, kRow, kSysUsers, "admin"), 2);
    // Names are compared with case, unlike the command words.
    EXPECT_EQ(locate_an_entry(rows, kRow, kSysUsers, "Admin"), -1);
    // Rows 3, 4 and 5 are blank by now; the search gives the lowest, not the one just cleared.
    EXPECT_EQ(locate_a_blank_entry(rows, kRow, kSysUsers), 3);
}

TEST(UserTable, ListingCountsUsedRowsAndShowsValidNames) {
    UserEntry rows[kSysUsers] = {};
    // A used word of 0 keeps root and zelv out of both the count and the listing, though they have
    // names. That leaves rows 2, 3, 4 and 6, hence the count of 4.
    put(rows[0], "root", 14, 0);
    put(rows[1], "zelv", 6, 0);
    put(rows[2], "admin", 14, 1);
    put(rows[3], "oper", 6, 1);
    put(rows[4], "viewer", 4, 1);
    put(rows[6], "a/b", 4, 1);  // counted, not listed
    char msg[200];
    EXPECT_EQ(get_number_used_entries(rows, kRow, kSysUsers, msg, sizeof msg), 4);
    EXPECT_STREQ(msg, "admin\trwa\noper\trw\nviewer\tr-\n");
    // A listing that does not fit stops at the last whole line.
    EXPECT_EQ(get_number_used_entries(rows, kRow, kSysUsers, msg, 20), 4);
    // The first two lines take 10 and 8 bytes, 18 in all, which fits in 20 with the terminator.
    // The viewer line would bring it to 28 and is left out, while the count still covers every
    // used row.
    EXPECT_STREQ(msg, "admin\trwa\noper\trw\n");
}

TEST(UserTable, RowsStoredInTheEepromAreReadBack) {
    devtest::clearImage();
    std::memset(&clnt_sysinfo, 0, sizeof clnt_sysinfo);
    put(clnt_sysinfo.user[4], "oper", 6, 1);
    EepromReq req = userRowRequest(4);
    char msg[100] = "";
    ASSERT_EQ(write_UserPassword_EEPROM(&clnt_sysinfo.user[4], &req, msg, sizeof msg), 0) << msg;
    // The user rows begin 724 bytes into the stored database and take 32 bytes each, so row 4
    // starts at 724 + 128 = 852 from the base.
    const unsigned char* cell = devtest::image() + kSysDbBase + 724 + 4 * 32;
    EXPECT_EQ(std::memcmp(cell, "oper\0", 5), 0);
    // The permission word fills bytes 24 to 27 and the used word 28 to 31, high byte first, so the
    // small values 6 and 1 show up in the last byte of each.
    EXPECT_EQ(cell[27], 6);
    EXPECT_EQ(cell[31], 1);
    // Wiping the record makes sure that the name found below came from the EEPROM and not from the
    // earlier put.
    std::memset(&clnt_sysinfo, 0, sizeof clnt_sysinfo);
    ASSERT_EQ(read_Username_EEPROM(msg, sizeof msg), 0) << msg;
    EXPECT_STREQ(clnt_sysinfo.user[4].name, "oper");
    EXPECT_EQ(be32(clnt_sysinfo.user[4].permission), 6u);
    EXPECT_EQ(write_UserPassword_EEPROM(nullptr, &req, msg, sizeof msg), -1);
}

// Standard input replaced by a pipe holding the given text.
class PasswordPrompt : public ::testing::Test {
   protected:
    // The real standard input is kept as a duplicate, since prompt() replaces descriptor 0 each
    // time it runs and TearDown has to put it back for the tests that follow.
    void SetUp() override { saved_ = dup(STDIN_FILENO); }
    void TearDown() override {
        dup2(saved_, STDIN_FILENO);
        close(saved_);
    }
    int prompt(const std::string& typed, char* password, std::string* msg) {
        int p[2];
        // EXPECT is used because the ASSERT macros return without a value and so can't stand in a
        // function that returns int.
        EXPECT_EQ(pipe(p), 0);
        EXPECT_EQ(write(p[1], typed.data(), typed.size()), (ssize_t)typed.size());
        // With the write end closed, a read past the typed text meets end of input instead of
        // waiting; the single-line case below depends on it.
        close(p[1]);
        dup2(p[0], STDIN_FILENO);
        close(p[0]);
        char m[100] = "";
        testing::internal::CaptureStdout();
        int rc = promptForPassword(password, m, sizeof m);
        std::fflush(stdout);
        shown_ = testing::internal::GetCapturedStdout();
        *msg = m;
        return rc;
    }
    int saved_ = -1;
    std::string shown_;
};

TEST_F(PasswordPrompt, EntriesOutsideTheCriteriaAreRefused) {
    const std::string criteria = "Password doesn't meet criteria\n";
    const std::string bad[] = {
        "a\na\n",                                                   // too short
        std::string(21, 'p') + "\n" + std::string(21, 'p') + "\n",  // too long
        "secret1\nsecret2\n",                                       // differ
        "pass|x\npass|x\n",                                         // the service's separator
        "pass word\npass word\n",                                   // a blank would split the line
        "pass\tword\npass\tword\n",                                 // control characters
        "pass\x1bword\npass\x1bword\n",
    };
    for (const std::string& typed : bad) {
        // The filler text shows that a refused entry leaves the caller's buffer as it was.
        char password[kPasswordMax + 1] = "untouched";
        std::string msg;
        EXPECT_EQ(prompt(typed, password, &msg), -1) << typed;
        EXPECT_EQ(msg, criteria) << typed;
        EXPECT_STREQ(password, "untouched");
    }
    char password[kPasswordMax + 1] = {};
    std::string msg;
    // One line followed by end of input is a failed read, not a bad password, and has a message of
    // its own.
    EXPECT_EQ(prompt("only-one\n", password, &msg), -1);
    EXPECT_EQ(msg, "Failed to set password\n");
}

TEST_F(PasswordPrompt, AcceptedPasswordIsReturnedAndNotShown) {
    char password[kPasswordMax + 1] = {};
    std::string msg;
    // Twenty characters is the longest password accepted, against the 21 refused above; "ab" below
    // is the shortest, since one character is refused.
    const std::string twenty(20, 'z');
    ASSERT_EQ(prompt(twenty + "\n" + twenty + "\n", password, &msg), 0) << msg;
    EXPECT_EQ(std::string(password), twenty);
    // The comparison is exact, so the captured output holds the two prompts and no part of the
    // password.
    EXPECT_EQ(shown_, "Enter password:\nRe-enter password:\n");
    ASSERT_EQ(prompt("ab\nab\n", password, &msg), 0) << msg;
    EXPECT_STREQ(password, "ab");
}

}  // namespace
