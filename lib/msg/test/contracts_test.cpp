// The texts that cross a process, each checked against the bytes the peers
// expect: a change here changes what another program reads.
#include <gtest/gtest.h>

#include <string>

#include "msg/fixed_accounts.h"
#include "msg/msgq.h"
#include "msg/replies.h"
#include "msg/resptable.h"
#include "msg/shmslot.h"

namespace {

TEST(ContractsTest, ReplyWordsAreTheSystemsOwn) {
    // Several words differ by case alone, such as "Invalid Input" and "Invalid input", or by a
    // repeated letter, as "Succcessful" does. They are separate constants and must not be merged
    // or corrected. The slot answer is compared as a format, with its %d unfilled.
    const struct {
        const char* word;
        const char* expected;
    } words[] = {
        {kAnsNA, "NA"},
        {kAnsNotSupported, "Not supported"},
        {kAnsSlotOutOfRange, "Request slot %d out of range"},
        {kAnsSuccessful, "Successful"},
        {kAnsSucccessful, "Succcessful"},
        {kAnsRequestSent, "Request sent"},
        {kAnsInvalidInput, "Invalid Input"},
        {kAnsInvalidInputLower, "Invalid input"},
        {kAnsCommandFailed, "Failed"},
        {kAnsProcessingFailed, "Processing failed"},
        {kAnsMissingArgument, "Missing argument"},
        {kAnsTimeout, "timeout"},
        {kAnsFailed, "FAILED"},
    };
    // Wrapping one side in std::string compares the characters. Two plain char pointers would be
    // compared as addresses.
    for (const auto& w : words) EXPECT_EQ(std::string(w.word), w.expected);
}

TEST(ContractsTest, KeyFilesAndPaths) {
    const struct {
        const char* path;
        const char* expected;
    } paths[] = {
        {kServerKeyFile, "/tmp/Server"},
        {kServerRegKeyFile, "/tmp/ServerReg"},
        {kAdcKeyFile, "/tmp/adc"},
        {kHttpKeyFile, "/tmp/http"},
        {kSnmpdKeyFile, "/tmp/snmpd"},
        {kClntKeyFilePrefix, "/tmp/clnt"},
        {kKeyFileDir, "/tmp/"},
        {kPidRegistryPath, "/var/run/zelv.pid"},
        {kDownloadFlagPath, "/tmp/download"},
    };
    for (const auto& p : paths) EXPECT_EQ(std::string(p.path), p.expected);
    // These are numbers, not paths, so they stand outside the table.
    EXPECT_EQ(kQueueProjId, 'S');
    EXPECT_EQ(kSnmpNoticeQueueKey, 5000);
    EXPECT_EQ(kSlotShmKey, 567801);
}

// The accounts the system keeps, in the order of the user table's rows.
TEST(ContractsTest, FixedAccounts) {
    // Stops the test if the count differs, before the three names are read by index.
    ASSERT_EQ(kFixedAccounts, 3u);
    EXPECT_EQ(std::string(kFixedAccountNames[0]), "root");
    EXPECT_EQ(std::string(kFixedAccountNames[1]), "zelv");
    EXPECT_EQ(std::string(kFixedAccountNames[2]), "admin");
    // The superuser is also the first of the fixed accounts.
    EXPECT_EQ(std::string(kSuperuserName), "root");
}

}  // namespace
