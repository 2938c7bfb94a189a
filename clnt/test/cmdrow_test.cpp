// The command-row lookup of the session machinery: words in any case, a
// list bounded by its row count, a null handler ending a list or leading on
// to the list it names.
#include <gtest/gtest.h>

#include "clnt/session.h"

namespace {

void noop(char*) {}

CliCmdEntry addon[] = {
    {noop, "Vorn", "", "no", nullptr},
    {noop, "exit", "", "no", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    {noop, "beyond", "", "no", nullptr},  // past the end row: never found
};

CliCmdEntry chained[] = {
    {noop, "help", "", "no", nullptr},
    {noop, "slot", "", "no", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},  // chain row
};

const CliCmdEntry bounded[] = {
    {noop, "help", "", "no", nullptr},
    {noop, "status", "", "no", nullptr},
    {noop, "resetEE", "", "yes", nullptr},
};

TEST(CommandRow, WordsListsAndChains) {
    EXPECT_EQ(findCommandRow(bounded, 3, "STATUS"), &bounded[1]);
    EXPECT_EQ(findCommandRow(bounded, 3, "resetee"), &bounded[2]);
    EXPECT_EQ(findCommandRow(bounded, 2, "resetEE"), nullptr);  // beyond the row count
    EXPECT_EQ(findCommandRow(bounded, 3, "stat"), nullptr);
    EXPECT_EQ(findCommandRow(bounded, 3, nullptr), nullptr);

    EXPECT_EQ(findCommandRow(chained, 3, "vorn"), nullptr);  // chain row not linked
    chained[2].next = addon;
    EXPECT_EQ(findCommandRow(chained, 3, "vorn"), &addon[0]);
    EXPECT_EQ(findCommandRow(chained, 3, "EXIT"), &addon[1]);
    EXPECT_EQ(findCommandRow(chained, 3, "slot"), &chained[1]);  // the first list first
    EXPECT_EQ(findCommandRow(chained, 3, "beyond"), nullptr);
    chained[2].next = nullptr;
}

}  // namespace
