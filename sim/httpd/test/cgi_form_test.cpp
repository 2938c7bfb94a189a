// The text the CGI program forwards, and the pages replies name.
#include <gtest/gtest.h>

#include "cgi.h"

namespace {

// Checks the text side of the CGI program with tables of input and exact expected output. For a
// post, buildForward must put the logged-in name first, drop what the browser sent under a name
// that decodes to "username", and pass the other fields on undecoded. For a reply, replyPage must
// give a page path for the accepted forms and an empty text for the rest. The functions are called
// directly, so no server or file is needed.
struct ForwardCase {
    const char* body;
    const char* user;
    const char* forwarded;
};

TEST(CgiForward, LoggedInNameFirstBrowserNamesDroppedRestUnchanged) {
    // Dropping works on the decoded name: in "user%6Eame" the %6E is 'n', so the field counts as
    // "username", and "user%01name" does too because the control byte vanishes. Empty pieces go as
    // well: "a=1&&b=2&" is forwarded as "a=1&b=2".
    const ForwardCase cases[] = {
        {"source=gateway", "admin", "username=admin&source=gateway"},
        {"", "admin", "username=admin"},
        // A name sent by the browser, plainly or escaped, never reaches the server.
        {"username=admin&source=gateway", "viewer", "username=viewer&source=gateway"},
        {"source=gateway&user%6Eame=admin", "viewer", "username=viewer&source=gateway"},
        {"source=gateway&user%01name=admin", "viewer", "username=viewer&source=gateway"},
        {"username=&username&source=gateway", "viewer", "username=viewer&source=gateway"},
        // Only that exact name: look-alike names and values stay.
        {"usernames=a&my-username=b", "viewer", "username=viewer&usernames=a&my-username=b"},
        {"cvalue=5%26username%3Dadmin", "viewer", "username=viewer&cvalue=5%26username%3Dadmin"},
        // '+' and escapes are left for the request server to decode.
        {"command-value=x+y%2Bz%41&Submit-System=Set", "admin",
         "username=admin&command-value=x+y%2Bz%41&Submit-System=Set"},
        {"a=1&&b=2&", "admin", "username=admin&a=1&b=2"},
        // The logged-in name stays one value whatever it holds.
        {"source=gateway", "a&b=c d", "username=a%26b%3Dc%20d&source=gateway"},
    };
    for (const ForwardCase& c : cases) {
        std::string out;
        EXPECT_EQ(cgi::buildForward(c.body, c.user, out), cgi::Build::Ok) << c.body;
        EXPECT_EQ(out, c.forwarded) << c.body;
    }
}

TEST(CgiForward, RefusesAPostTheServerWouldCutAndAMissingUser) {
    std::string out;
    const std::string head = "username=admin&v=";
    // The head is 17 characters, so kForwardMax - 17 filler characters bring the forwarded text to
    // the limit exactly; one more 'x' must be refused.
    std::string fits(cgi::kForwardMax - head.size(), 'x');
    EXPECT_EQ(cgi::buildForward("v=" + fits, "admin", out), cgi::Build::Ok);
    EXPECT_EQ(out.size(), cgi::kForwardMax);
    EXPECT_EQ(cgi::buildForward("v=" + fits + "x", "admin", out), cgi::Build::TooLong);
    // A dropped name does not count against the length.
    EXPECT_EQ(cgi::buildForward("username=someone&v=" + fits, "admin", out), cgi::Build::Ok);
    // Without a logged-in name nothing may be forwarded, even if the body itself is fine.
    EXPECT_EQ(cgi::buildForward("source=gateway", "", out), cgi::Build::NoUser);
}

TEST(CgiForward, NamesDecodeAsTheRequestServerDecodesThem) {
    EXPECT_EQ(cgi::decodedName("user%6eame"), "username");
    EXPECT_EQ(cgi::decodedName("user%1Fname%00"), "username");
    // '+' stays a plus sign, and an escape cut off at the end of the name is dropped.
    EXPECT_EQ(cgi::decodedName("a+b%2"), "a+b");
    // 0x7f is kept, unlike the control bytes 0x1F and 0x00 above.
    EXPECT_EQ(cgi::decodedName("%7f"), "\x7f");
}

TEST(CgiReply, PageRepliesNameTheirPageOtherRepliesNone) {
    // The ids become part of a path, so only short plain numbers pass: 10 is accepted, while 1234,
    // an empty id and "1/../../x" give no page. A vorn-slot id must have all three parts, and its
    // leading slot is left out of the path: slot8vorn8slot10 gives vorn8slot10.
    const std::pair<const char*, const char*> cases[] = {
        {"reply&source=gateway", "/gateway-contents.html"},
        {"reply&source=system-status", "/product/system-status-contents.html"},
        {"reply&source=system-alarm", "/product/system-alarm-contents.html"},
        {"reply&source=slot&slot-id=3", "/product/slots/slot3-contents.html"},
        {"reply&source=get-slot-page&slot-id=10", "/product/slots/slot10.html"},
        {"reply&source=vorn&vorn-id=2", "/product/slots/vorn/vorn2-contents.html"},
        {"reply&source=get-vorn-page&vorn-id=8", "/product/slots/vorn/vorn8.html"},
        {"reply&source=vorn-slot&vorn-slot-id=slot8vorn8slot10",
         "/product/slots/vorn/vorn8slot10-contents.html"},
        {"Hostname &nbsp;&nbsp;|&nbsp;&nbsp; zelv", ""},
        {"Unknown request", ""},
        {"reply&source=nothing", ""},
        {"reply&source=gateway&x=1", ""},
        {"reply&source=slot&slot-id=", ""},
        {"reply&source=slot&slot-id=1/../../x", ""},
        {"reply&source=slot&slot-id=1234", ""},
        {"reply&source=vorn-slot&vorn-slot-id=slot1vorn2", ""},
    };
    for (const auto& [reply, page] : cases) EXPECT_EQ(cgi::replyPage(reply), page) << reply;
}

}  // namespace
