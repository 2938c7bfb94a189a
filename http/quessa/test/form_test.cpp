// Posted texts: split into fields first, then decoded; exact field names.
#include "form.h"

#include <gtest/gtest.h>

#include <string>

#include "httpd.h"

namespace {

// One posted text, the name looked for, and what the lookup must give. When found is false the
// value is empty.
struct FieldCase {
    const char* post;
    const char* name;
    bool found;
    const char* value;
};

// Decoding drops control characters, so "%0aq%1F%1f%00r" gives "qr", but keeps %7F and the bytes
// above it. A broken escape disappears: "%zzb" gives "b". A plus sign stays a plus, and a second
// unescaped '=' ends the value.
TEST(PostFields, SplitThenDecode) {
    const FieldCase cases[] = {
        // An escaped '&' and '=' stay inside their value: no second username.
        {"username=viewer&cvalue=5%26username%3Dadmin", "username", true, "viewer"},
        {"username=viewer&cvalue=5%26username%3Dadmin", "cvalue", true, "5&username=admin"},
        {"cvalue=5%26username%3Dadmin&username=viewer", "username", true, "viewer"},
        // The first field of a name counts.
        {"username=admin&username=viewer", "username", true, "admin"},
        {"a=%41%42c", "a", true, "ABc"},
        {"a=x+y", "a", true, "x+y"},
        {"a=%0aq%1F%1f%00r", "a", true, "qr"},
        {"a=%7F", "a", true, "\x7f"},
        {"a=%e9t%C3", "a", true, "\xe9t\xc3"},
        {"a=%zzb", "a", true, "b"},
        {"a=b%4", "a", true, "b"},
        {"a=b%", "a", true, "b"},
        {"command-value=a=b", "command-value", true, "a"},
        {"a=", "a", true, ""},
        {"a", "a", false, ""},
        {"", "a", false, ""},
        // Names match exactly: a name that is the tail of another is not it.
        {"vorn-slot-id=slot1vorn2slot3&slot-id=4", "slot-id", true, "4"},
        {"vorn-slot-id=slot1vorn2slot3", "slot-id", false, ""},
        {"Submit-System=Set", "Submit", false, ""},
        {"Submit-System=Set&Submit=Readback", "Submit", true, "Readback"},
        // Escaped names decode too.
        {"user%6Eame=x", "username", true, "x"},
        // The one prefix rule: the range fields "cvalue<id>".
        {"cvalue12=7&x=1", "cvalue*", true, "7"},
        {"cvalue12=7&cvalue=8", "cvalue", true, "8"},
        {"cvalue12=7", "cvalue", false, ""},
    };
    for (const FieldCase& c : cases) {
        PostFields post;
        ASSERT_TRUE(parsePost(c.post, &post)) << c.post;
        const PostField* f = post.find(c.name);
        // value() gives "" both for an empty field and for a missing one, so find() is checked as
        // well: "a=" is found with an empty value, "a" without '=' is not found.
        EXPECT_EQ(f != nullptr, c.found) << c.post << " / " << c.name;
        EXPECT_EQ(post.value(c.name), c.value) << c.post << " / " << c.name;
    }
}

TEST(PostFields, OverLongNamesAndValuesRefuseThePost) {
    PostFields post;
    // A value may have 99 characters, which fill a 100-byte buffer with the terminator, and a name
    // 55 for a buffer of 56. One more makes the whole post fail instead of being cut.
    EXPECT_TRUE(parsePost("a=" + std::string(99, 'v'), &post));
    EXPECT_FALSE(parsePost("a=" + std::string(100, 'v'), &post));
    EXPECT_TRUE(parsePost(std::string(55, 'n') + "=1", &post));
    EXPECT_FALSE(parsePost(std::string(56, 'n') + "=1", &post));
    // The limit is on the decoded text.
    std::string escaped;
    // 99 escapes are 297 characters as posted but only 99 once decoded, so this post is accepted.
    for (int i = 0; i < 99; i++) escaped += "%41";
    EXPECT_TRUE(parsePost("a=" + escaped, &post));
    // The same object held an "a" from the first call, and the first field of a name counts, so
    // this also shows that each parse starts from an empty list.
    EXPECT_EQ(post.value("a"), std::string(99, 'A'));
}

TEST(PostFields, NamedInterfaces) {
    // The name and value buffers have the sizes behind the parser's limits of 55 and 99
    // characters.
    char name[56], value[100], out[200];
    EXPECT_EQ(accquire_token_name_value("source=gateway&username=a%42", "username", name, value),
              0);
    EXPECT_STREQ(name, "username");
    EXPECT_STREQ(value, "aB");
    // A name without '=' is no field. Both buffers are cleared on this failure, so the texts of
    // the call before don't remain in them.
    EXPECT_EQ(accquire_token_name_value("source", "source", name, value), -1);
    EXPECT_STREQ(name, "");
    EXPECT_STREQ(value, "");
    EXPECT_EQ(accquire_token_name_value(nullptr, "source", name, value), -1);

    EXPECT_STREQ(str_convert("x%41+%0a", 200, out), "xA+");
    EXPECT_STREQ(str_convert("%0a", 200, out), "%0a");  // nothing decodes: the text as received
    // The size includes the terminator, so 4 leaves room for three characters.
    EXPECT_STREQ(str_convert("abcdef", 4, out), "abc");
    EXPECT_EQ(str_convert(nullptr, 200, out), nullptr);
    EXPECT_EQ(str_convert("a", 0, out), nullptr);
}

TEST(PostFields, Numbers) {
    EXPECT_EQ(http_numberOf("12"), 12);
    EXPECT_EQ(http_numberOf("3x"), 3);
    // Leading digits are taken and the rest is ignored. A text that doesn't start with a number,
    // such as "../5", gives 0.
    EXPECT_EQ(http_numberOf("-1"), -1);
    EXPECT_EQ(http_numberOf(""), 0);
    EXPECT_EQ(http_numberOf("../5"), 0);
    // A number too large for the type must stay large: wrapped round to a small value, it could
    // pass for a valid slot.
    EXPECT_GT(http_numberOf("99999999999999999999"), 10);
}

TEST(HtmlText, EscapeAndCutNeverSplitAnEntity) {
    EXPECT_EQ(htmlEscape("<a href=\"x\">&'"), "&lt;a href=&quot;x&quot;&gt;&amp;&#39;");
    // Four characters would end inside the entity as "ab&a", so the cut moves back to before the
    // '&'. With 7, the full length, the entity stays whole.
    EXPECT_EQ(htmlCut("ab&amp;", 4), "ab");
    EXPECT_EQ(htmlCut("ab&amp;", 7), "ab&amp;");
    EXPECT_EQ(htmlCut("abcdef", 3), "abc");
}

}  // namespace
