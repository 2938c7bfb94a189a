// Token and version text rules.
#include <gtest/gtest.h>

#include "lc.h"

namespace {

// Tokens count from 1 and a run of blanks separates only once, so the fourth of "  a   b c d" is
// d. A fifth token is refused even when the text has one.
TEST(ParsePerIndex, TokenKOfUpToFour) {
    char out[64];
    EXPECT_STREQ(parsePerIndex("12.5 13.0", 2, out), "13.0");
    EXPECT_STREQ(parsePerIndex("  a   b c d", 4, out), "d");
    EXPECT_EQ(parsePerIndex("12.5 13.0", 3, out), nullptr);
    EXPECT_EQ(parsePerIndex("a b c d e", 5, out), nullptr);
    EXPECT_EQ(parsePerIndex("a", 0, out), nullptr);
    EXPECT_EQ(parsePerIndex(nullptr, 1, out), nullptr);
    EXPECT_EQ(parsePerIndex("a", 1, nullptr), nullptr);
    // out may be the text itself.
    char same[] = "x yz";
    EXPECT_STREQ(parsePerIndex(same, 2, same), "yz");
}

TEST(IsValidVersion, DotAndDashRule) {
    struct Case {
        const char* text;
        int want;
    } cases[] = {{"1.2", 1}, {"V2.1-B3", 1}, {"1.-x", 1},  {"NA", 0}, {"na", 0},  {"0", 0},
                 {"0.5", 0}, {"1.*", 0},     {"1.2-0", 0}, {"", 0},   {"...", 0}, {"-", 0}};
    for (const Case& c : cases) {
        // Starts at 1, so a 0 afterwards proves that the call wrote it. The flag must agree with
        // the return value in each case.
        uint32_t flag = 1;
        EXPECT_EQ(isValidVersion(c.text, &flag), c.want) << c.text;
        EXPECT_EQ(flag, uint32_t(c.want)) << c.text;
    }
}

}  // namespace
