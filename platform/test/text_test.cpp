// The two bounded text copies: what each writes into the whole array, for
// texts that fit, fit exactly, are too long, are empty or are absent.
#include "platform/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

constexpr size_t kSize = 6;
constexpr char kOld = '#';  // what the array held before the copy

struct CopyCase {
    const char* src;
    std::string field;  // all kSize bytes after copyField
    std::string text;   // all kSize bytes after copyText
    size_t copied;
};

std::string bytes(const char* a) {
    return std::string(a, kSize);
}

const CopyCase kCases[] = {
    {"ab", std::string("ab\0\0\0\0", kSize), std::string("ab\0###", kSize), 2},
    {"abcde", std::string("abcde\0", kSize), std::string("abcde\0", kSize), 5},
    {"abcdefgh", std::string("abcde\0", kSize), std::string("abcde\0", kSize), 5},
    {"", std::string(kSize, '\0'), std::string("\0#####", kSize), 0},
    {nullptr, std::string(kSize, '\0'), std::string("\0#####", kSize), 0},
};

TEST(TextCopy, FieldIsPaddedAndTextIsTerminated) {
    for (const CopyCase& c : kCases) {
        SCOPED_TRACE(c.src ? c.src : "(null)");
        char field[kSize];
        std::memset(field, kOld, sizeof field);
        plat::copyField(field, sizeof field, c.src);
        EXPECT_EQ(bytes(field), c.field);

        char text[kSize];
        std::memset(text, kOld, sizeof text);
        EXPECT_EQ(plat::copyText(text, sizeof text, c.src), c.copied);
        EXPECT_EQ(bytes(text), c.text);
    }
}

TEST(TextCopy, NothingIsWrittenWithoutRoom) {
    char a[kSize];
    std::memset(a, kOld, sizeof a);
    plat::copyField(a, 0, "abc");
    EXPECT_EQ(plat::copyText(a, 0, "abc"), 0u);
    EXPECT_EQ(bytes(a), std::string(kSize, kOld));
    EXPECT_EQ(plat::copyText(nullptr, kSize, "abc"), 0u);

    char one[1] = {kOld};
    plat::copyField(one, sizeof one, "abc");
    EXPECT_EQ(one[0], '\0');
}

// A text moved to the start of its own array (appending a cut text to
// itself, shifting a text left).
TEST(TextCopy, TextMayLieInsideTheArray) {
    char a[] = "xyabcd";
    EXPECT_EQ(plat::copyText(a, sizeof a, a + 2), 4u);
    EXPECT_STREQ(a, "abcd");
}

}  // namespace
