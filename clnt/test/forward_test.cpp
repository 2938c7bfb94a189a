// The forwarding of typed commands against an attribute table: what is
// sent to the server (value, index, slot, system word), what is refused
// before anything is sent, and how replies are shown. A fake server reads
// the requests from the server queue of the test's root and stores its
// replies in the response table, as the session's event thread would.
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/msg.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "clnt/clntcore.h"
#include "eeprom_env.h"
#include "fake_server.h"
#include "msg/commxml.h"
#include "msg/msgq.h"
#include "msg/resptable.h"

namespace {

namespace fs = std::filesystem;

using clnttest::FakeServer;
using clnttest::kNoReply;

// Each test types a line into the forwarding code and checks three things together: the result,
// the text shown, and the requests that the fake server recorded. The fixture loads eight
// attribute rows from a definition file, sets a chassis of four slots and starts a new server,
// which answers "12.5" unless a test sets another reply for the label. The user made here carries
// just the permission word under test. Since the server records a request before it answers, a
// test can look at the list as soon as the call has returned with a reply.
UserEntry user(uint32_t perm) {
    UserEntry u = {};
    std::snprintf(u.name, sizeof u.name, "%s", "oper");
    setBe32(u.permission, perm);
    setBe32(u.used, 1);
    return u;
}

// The fixture owns the table, the line buffer and the server, so each test starts with an empty
// request list and the default replies.
class ForwardTest : public ::testing::Test {
   protected:
    void SetUp() override {
        fs::create_directories(devtest::root() + "/tmp");
        fs::create_directories(devtest::root() + "/bin/Zelv/def");
        fs::copy_file(std::string(CLNT_TEST_DATA) + "/forward_attrs.xml",
                      devtest::root() + "/bin/Zelv/def/forward_attrs.xml",
                      fs::copy_options::overwrite_existing);
        rows_ = loadCliDefByParts("/bin/Zelv/def/forward_attrs.xml", table_, 2, nullptr);
        // A wrong row count stops the test here, before a missing row could look like a forwarding
        // failure.
        ASSERT_EQ(rows_, 8);
        // Slots above 4 are refused, which the tests with slots 5 and 9 rely on.
        max_num_slots = 4;
        initMsgQue();
        // A flag file left by an earlier test would change what download and reboot show.
        fs::remove(devtest::root() + kDownloadFlagPath);
        server_ = std::make_unique<FakeServer>();
    }
    // Destroying the server removes its queue, which ends its blocked receive and lets the thread
    // be joined before the next test makes a queue again.
    void TearDown() override { server_.reset(); }

    // Runs one line; the result, and the printed text in *shown.
    int run(const std::string& text, uint32_t perm, std::string* shown, int quiet = 0,
            int slot = 3) {
        // The line is copied into a buffer of full command size because processCmdToServer writes
        // the reply over the typed text.
        std::snprintf(line_, sizeof line_, "%s", text.c_str());
        UserEntry u = user(perm);
        testing::internal::CaptureStdout();
        int rc = processCmdToServer(line_, table_, rows_, slot, &u, quiet);
        std::fflush(stdout);
        *shown = testing::internal::GetCapturedStdout();
        return rc;
    }
    const AttrCli* row(const char* label) {
        // The label must match exactly here, while typed command words match in any case. An
        // unknown label gives null.
        for (int i = 0; i < rows_; i++)
            if (std::string(table_[i].baseLabel) == label) return &table_[i];
        return nullptr;
    }
    void setDownload(const std::string& firstLine) {
        // The second line is there to show that only the first line of the flag file reaches the
        // operator.
        std::ofstream(devtest::root() + kDownloadFlagPath) << firstLine << "\nmore\n";
    }

    AttrCli table_[kMaxAttrs];
    int rows_ = 0;
    char line_[kCmdLineSize];
    // Held by pointer so that SetUp can start the server last and TearDown can stop it at a fixed
    // point.
    std::unique_ptr<FakeServer> server_;
};

constexpr uint32_t kReader = kPermRead;
constexpr uint32_t kWriter = kPermRead | kPermWrite;

TEST_F(ForwardTest, LinesAreCheckedThenSentWithValueAndIndex) {
    struct Case {
        const char* line;
        uint32_t perm;
        const char* shown;  // the printed line
        const char* value;  // sent value, null when nothing may be sent
        int index;
    };
    // The shown text is the default reply 12.5 plus the unit of the row. A bare number after Gain
    // picks an instance, so a reader may send "Gain 3" with index 3, while "GAIN 0" falls back to
    // index 1 and 5 is out of range. After Attenuation the same kind of number is a new value and
    // needs the write right. Values that set something keep their leading blanks, as in " 7" and "
    // 3 modify 10".
    const Case cases[] = {
        {"Attenuation", kReader, "12.5 dB\n", "", 1},
        {"attenuation 7", kReader, "Permission denied\n", nullptr, 0},
        {"Attenuation 7", kWriter, "12.5 dB\n", " 7", 1},
        {"   Attenuation \t 12 x", kWriter, "12.5 dB\n", " \t 12 x", 1},
        {"Gain 3", kReader, "12.5 dBm\n", "3", 3},
        {"GAIN 0", kReader, "12.5 dBm\n", "0", 1},
        {"Gain 5", kWriter, "Out of range\n", nullptr, 0},
        {"Gain 3 modify 10", kWriter, "12.5 dBm\n", " 3 modify 10", 3},
        {"Gain 3 modify 10", kReader, "Permission denied\n", nullptr, 0},
        {"Gain 3 set 10", kReader, "Permission denied\n", nullptr, 0},
        {"Power 3 modify 10", kWriter, "Modification not supported\n", nullptr, 0},
        {"Power 2 MODIFY", kReader, "Modification not supported\n", nullptr, 0},
        {"Gain \x1b[A", kWriter, "Invalid input\n", nullptr, 0},
        {"Gain 2 \x07", kWriter, "Invalid input\n", nullptr, 0},
        // Digits on a row below code 200 are a value, not an instance.
        {"Serial 3", kReader, "Permission denied\n", nullptr, 0},
    };
    for (const Case& c : cases) {
        // The list grows over the whole loop, so each case is judged by the change in its length.
        size_t before = server_->requests().size();
        std::string shown;
        // A refused line also returns 0: it was dealt with, and the reason is in the text. A
        // result of -1 is kept for unknown words and unusable callers.
        EXPECT_EQ(run(c.line, c.perm, &shown), 0) << c.line;
        EXPECT_EQ(shown, c.shown) << c.line;
        std::string copied = c.shown;
        // The buffer holds the same text as the screen, without the final newline.
        EXPECT_EQ(std::string(line_) + "\n", copied) << c.line;
        auto reqs = server_->requests();
        if (!c.value) {
            EXPECT_EQ(reqs.size(), before) << c.line << ": nothing may be sent";
            continue;
        }
        // An ASSERT, because back() on an empty list would be undefined.
        ASSERT_EQ(reqs.size(), before + 1) << c.line;
        const ReqStruct& r = reqs.back();
        EXPECT_EQ(std::string(r.value), c.value) << c.line;
        EXPECT_EQ(r.index, c.index) << c.line;
        EXPECT_EQ(r.slot, 3) << c.line;
        // Forwarded lines carry system word 2 whatever the command.
        EXPECT_EQ(r.system, 2) << c.line;
    }
}

TEST_F(ForwardTest, UnknownWordsEmptyLinesAndBadCallers) {
    std::string shown;
    // An unknown word is not an error to show: the result is -1, nothing is printed and the typed
    // line stays intact for the caller.
    EXPECT_EQ(run("Frobnicate 3", kWriter, &shown), -1);
    EXPECT_EQ(shown, "");
    EXPECT_STREQ(line_, "Frobnicate 3");
    // A line of blanks counts as handled and is left unchanged as well.
    EXPECT_EQ(run(" \t\r\n", kWriter, &shown), 0);
    EXPECT_EQ(shown, "");
    EXPECT_STREQ(line_, " \t\r\n");
    // Slot beyond the chassis, or no user: refused even in quiet mode.
    EXPECT_EQ(run("Gain", kWriter, &shown, 1, 5), -1);
    EXPECT_EQ(shown, "Command failed\n");
    EXPECT_EQ(run("Gain", kWriter, &shown, 1, -1), -1);
    // run() always passes a user, so the call without one is made directly.
    char line[kCmdLineSize] = "Gain";
    testing::internal::CaptureStdout();
    EXPECT_EQ(processCmdToServer(line, table_, rows_, 1, nullptr, 0), -1);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Command failed\n");
    // The server is new for this test, so an empty list covers every call above.
    EXPECT_TRUE(server_->requests().empty());
}

TEST_F(ForwardTest, RepliesAreRewrittenBeforeTheyAreShown) {
    struct Case {
        const char* label;
        std::string reply;
        std::string shown;
    };
    // The row's unit adds a blank and three letters. With 155 characters that makes 159, which
    // still fits the line; with 157 it would make 161, so the reply is shown without its unit
    // rather than cut.
    const std::string longReply(157, 'x');
    const std::string fitting(155, 'y');
    // Status words are shown without the dB of the row, and TimeOut becomes NA. Escape and delete
    // turn into '?', one for one, while tab and newline stay.
    const Case cases[] = {
        {"Attenuation", "TimeOut", "NA"},
        {"Attenuation", "Failed", "Failed"},
        {"Attenuation", "successful", "successful"},
        {"Attenuation", "Request sent", "Request sent"},
        {"Attenuation", "na", "na"},
        {"Serial", longReply, longReply},  // the unit would not fit
        {"Serial", fitting, fitting + " abc"},
        {"Power", "-3.0", "-3.0"},  // no unit on the row
        // A module's control sequences never reach the terminal; the
        // server's lines and tabs do.
        {"Power", "a\x1b[2Jb\x7f", "a?[2Jb?"},
        {"Power", "eth0\tup\nlo", "eth0\tup\nlo"},
    };
    for (const Case& c : cases) {
        // A later reply for the same label replaces the earlier one, so the cases can share rows.
        server_->reply(c.label, c.reply);
        std::string shown;
        ASSERT_EQ(run(c.label, kReader, &shown), 0);
        EXPECT_EQ(shown, c.shown + "\n") << c.label << " " << c.reply;
    }
}

TEST_F(ForwardTest, DownloadAndRebootShowTheDownloadState) {
    std::string shown;
    // The reply "Processing" is the cue to show the local download state in its place; with no
    // flag file that state is "No download".
    server_->reply("download", "Processing");
    ASSERT_EQ(run("download", kReader, &shown), 0);
    EXPECT_EQ(shown, "No download\n");
    setDownload("Download in progress");
    ASSERT_EQ(run("download", kReader, &shown), 0);
    // The first newline belongs to the line taken from the flag file, the second to the printing.
    EXPECT_EQ(shown, "Download in progress\n\n");
    setDownload("Download Successful");
    ASSERT_EQ(run("download", kReader, &shown), 0);
    EXPECT_EQ(shown, "Download Successful\n\n");

    server_->reply("reboot", "Processing");
    // The flag file still says "Download Successful" here, so no download is running and "reboot
    // now" reports the request as sent.
    ASSERT_EQ(run("reboot now", kWriter, &shown), 0);
    EXPECT_EQ(shown, "Request sent\n");
    // The word after reboot matters: "later" is neither now nor soft, so the server's own reply is
    // shown unchanged.
    ASSERT_EQ(run("reboot later", kWriter, &shown), 0);
    EXPECT_EQ(shown, "Processing\n");
    // With a download in progress the reboot shows that state instead, and SOFT shows that the
    // word is taken in any case.
    setDownload("Download in progress 40%");
    ASSERT_EQ(run("reboot SOFT", kWriter, &shown), 0);
    EXPECT_EQ(shown, "Download in progress 40%\n\n");
}

TEST_F(ForwardTest, QuietModeCopiesTheReplyWithoutPrinting) {
    std::string shown;
    ASSERT_EQ(run("Gain 2", kReader, &shown, 1), 0);
    EXPECT_EQ(shown, "");
    // Quiet mode drops only the printing; the reply with its unit still reaches the caller's
    // buffer.
    EXPECT_STREQ(line_, "12.5 dBm");
}

TEST_F(ForwardTest, CoreReturnsOutcomeAndReplyPrintingNothing) {
    const UserEntry u = user(kReader);
    char reply[kCmdLineSize];
    testing::internal::CaptureStdout();
    // The core takes the line as constant text and puts the reply in a separate buffer, while
    // processCmdToServer uses one buffer for both.
    EXPECT_EQ(forwardCommand("Gain 2", table_, rows_, 3, &u, reply), ForwardOutcome::Handled);
    EXPECT_STREQ(reply, "12.5 dBm");
    EXPECT_EQ(forwardCommand("Gain 2 modify 3", table_, rows_, 3, &u, reply),
              ForwardOutcome::Handled);
    // A refusal for lack of rights is also Handled, so a caller has to read the reply to tell it
    // from success.
    EXPECT_STREQ(reply, "Permission denied");
    EXPECT_EQ(forwardCommand("Frobnicate", table_, rows_, 3, &u, reply), ForwardOutcome::NoRow);
    EXPECT_EQ(forwardCommand(" ", table_, rows_, 3, &u, reply), ForwardOutcome::Empty);
    // Slot 9 is beyond the four slots, and a null user is refused in the same way; both differ
    // from NoRow, where the word itself is unknown.
    EXPECT_EQ(forwardCommand("Gain", table_, rows_, 9, &u, reply), ForwardOutcome::Unusable);
    EXPECT_EQ(forwardCommand("Gain", table_, rows_, 3, nullptr, reply), ForwardOutcome::Unusable);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(ForwardTest, CompositListingsOneRequestPerInstance) {
    // The literal is split because a 0 straight after \x1b would be read as another hex digit. The
    // listing shows the escape byte as '?', giving "4?0".
    server_->reply("Laser",
                   "4\x1b"
                   "0");
    testing::internal::CaptureStdout();
    // Laser has three instances, so it sends three requests and numbers each value; Attenuation
    // has one and is listed without a number.
    sendComposit(row("Laser"), 2, kCraftSystemWord);
    sendComposit(row("Attenuation"), 2, kCraftSystemWord);
    sendComposit(row("Secret"), 2, kCraftSystemWord);  // hidden: nothing
    sendComposit(row("Laser"), 9, kCraftSystemWord);   // no such slot: nothing
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " Laser: (mA)\n\t [1] 4?0 [2] 4?0 [3] 4?0\n Attenuation: (dB)\n\t 12.5\n");
    auto reqs = server_->requests();
    // Three requests for Laser and one for Attenuation; the hidden row and the missing slot add
    // none. The ASSERT also guards the indexing below.
    ASSERT_EQ(reqs.size(), 4u);
    for (int i = 0; i < 3; i++) EXPECT_EQ(reqs[i].index, i + 1);
    EXPECT_EQ(std::string(reqs[3].attrLabel), "Attenuation");
}

TEST(ControlChars, AcceptedAndRefusedTexts) {
    EXPECT_EQ(checkForControlChars(nullptr), -1);
    // The limit is 160 characters, with 160 accepted and 161 refused.
    EXPECT_EQ(checkForControlChars(std::string(160, 'a').c_str()), 0);
    EXPECT_EQ(checkForControlChars(std::string(161, 'a').c_str()), -1);
    EXPECT_EQ(checkForControlChars("a\tb\nc\rd"), 0);
    // Bytes from 0x80 up are accepted, both as a UTF-8 pair and as a lone 0xe9, so the check asks
    // for no valid encoding.
    EXPECT_EQ(checkForControlChars("\xc3\xa9t\xe9"), 0);
    EXPECT_EQ(checkForControlChars("esc\x1b"), -1);
    EXPECT_EQ(checkForControlChars("\x01"), -1);
}

}  // namespace
