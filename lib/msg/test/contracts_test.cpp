// The texts that cross a process, each checked against the bytes the peers
// expect: a change here changes what another program reads.
#include <gtest/gtest.h>

#include <string>

#include "msg/replies.h"

namespace {

TEST(ContractsTest, ReplyWordsAreTheSystemsOwn) {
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
        {kAnsMissingArgument, "Missing argument"},
        {kAnsTimeout, "timeout"},
        {kAnsFailed, "FAILED"},
    };
    for (const auto& w : words) EXPECT_EQ(std::string(w.word), w.expected);
}

}  // namespace
