/*
 * Checks the XML text layer of msg/commxml.h by building request and notify texts, comparing them
 * byte by byte, and parsing them back into structs. A test normally calls initReqStruct or
 * initNotifyStruct first, which take an id from a process-wide counter, then sets fields, builds
 * the text and hands it to the matching parser. The counters and the source name are shared state,
 * so the fixture resets them around each test. Log output is checked by noting the length of the
 * log file and reading what was added after that point.
 */
#include "msg/commxml.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/log.h"
#include "platform/root.h"
#include "testsupport/temp_root.h"
#include "text_file.h"

namespace {

// A root for the log file, kept until the program ends (the log keeps its
// descriptor open for the life of the process).
const std::string& logRoot() {
    // Function statics are built once, on the first call, in the order written: the directory has
    // to exist before makeDirs can fill it.
    static const testsupport::TempDir root("zelvcommxml");
    static const bool made = root.makeDirs({"/var/log", "/tmp"});
    (void)made;
    return root.path();
}

using msgtest::count;
using msgtest::readFile;

// Collects what the process logs from now on.
class RootLogTail {
   public:
    // The order matters: the variable is set, the platform code rereads it, and after that the log
    // path is asked for. A root that is already set is kept, so a second object in the same
    // process goes on with the same log file. The size noted last is the mark from which text()
    // reads.
    RootLogTail() {
        if (!getenv("ZELV_ROOT")) {
            setenv("ZELV_ROOT", logRoot().c_str(), 1);
            plat::rootReload();
        }
        path_ = plat::logFilePath();
        start_ = readFile(path_).size();
    }
    // Reads the file afresh on each call, so one object can be asked again after more has been
    // logged. The file may only grow in between, because substr throws when start_ lies past the
    // end.
    std::string text() const { return readFile(path_).substr(start_); }

   private:
    std::string path_;
    size_t start_;
};

// Resetting on both sides keeps a source name or an advanced counter from reaching the next test.
// The expected ids, such as 0 for the first request, depend on it.
class CommXml : public ::testing::Test {
   protected:
    void SetUp() override { commXmlReset(); }
    void TearDown() override { commXmlReset(); }
};

}  // namespace

// The expected strings include the odd spacing, such as the two blanks before index, because the
// comparison is of whole texts. A harmless-looking change of layout in the builder fails here.
TEST_F(CommXml, BuiltTextsStandExactly) {
    initCommXml("http");
    ReqStruct req;
    initReqStruct(&req);
    std::snprintf(req.attrLabel, sizeof req.attrLabel, "Hostname");
    req.system = 2;
    // Id 0 is the first one after the reset. Index 1, slot 1 and the empty level were not set by
    // the test, so they show what initReqStruct leaves behind.
    EXPECT_STREQ(createRequestStr(&req),
                 "<?xmlversion =\"1.0\"?>\n<Comm>\n<Req id=\"0\" src=\"http\" value=\"\" "
                 "attrLabel=\"Hostname\"  index=\"1\" level=\"\" slot=\"1\" system=\"2\"/>\n"
                 "</Comm>");

    NotifyStruct trap;
    // Without a request to answer, the notify becomes a trap: target ALL, alarm start, and an id
    // from a counter of its own that begins at 8388608.
    initNotifyStruct(&trap, nullptr);
    EXPECT_STREQ(createResponseStr(&trap),
                 "<?xmlversion =\"1.0\"?>\n<Comm>\n<Notify id=\"8388608\" target=\"ALL\" "
                 "value=\"\" attrLabel=\"\"  index=\"1\" level=\"\" alarm=\"start\" slot=\"1\" "
                 "system=\"1\"/>\n</Comm>");

    // A reply copies the request's id, source, label, index, slot and level,
    // but not its system; its kind word is empty.
    initReqStruct(&req);
    std::snprintf(req.attrLabel, sizeof req.attrLabel, "Gain");
    req.index = 4;
    req.slot = 3;
    // 16 differs from the default of 1, so the system="1" in the expected reply can't have come
    // from the request.
    req.system = 16;
    req.level = ALARM_LEVEL_HIHI;
    NotifyStruct reply;
    initNotifyStruct(&reply, &req);
    std::snprintf(reply.value, sizeof reply.value, "a\"b<c>&d");
    EXPECT_STREQ(createResponseStr(&reply),
                 "<?xmlversion =\"1.0\"?>\n<Comm>\n<Notify id=\"1\" target=\"http\" "
                 "value=\"a&quot;b&lt;c&gt;&amp;d\" attrLabel=\"Gain\"  index=\"4\" "
                 "level=\"hihi\" alarm=\"\" slot=\"3\" system=\"1\"/>\n</Comm>");

    // Words outside the vocabularies.
    req.level = 3;
    // Levels are single bits, so 3 is lolo and lo together and has no word of its own. The builder
    // still produces a text and puts a marker word in the attribute.
    EXPECT_NE(std::string(createRequestStr(&req)).find(" level=\"bad value\" "), std::string::npos);
    reply.alarm = 7;
    EXPECT_NE(std::string(createResponseStr(&reply)).find(" alarm=\"invalid value\" "),
              std::string::npos);
}

TEST_F(CommXml, SourceNameAndCounters) {
    ReqStruct req;
    initReqStruct(&req);
    // Before initCommXml has run, requests carry this placeholder as their source, and ids are
    // handed out all the same.
    EXPECT_STREQ(req.src, "non-Inited");
    EXPECT_EQ(req.id, 0);

    // A source name of 40 characters is kept as its first 30. Setting the name leaves the counter
    // alone, so the next request gets id 1, not 0 again.
    initCommXml(std::string(40, 's').c_str());
    initReqStruct(&req);
    EXPECT_EQ(std::string(req.src), std::string(30, 's'));
    EXPECT_EQ(req.id, 1);

    NotifyStruct n;
    initNotifyStruct(&n, nullptr);
    // Two requests have taken ids by now, yet the first trap still gets kFirstTrapId: the two
    // counters advance separately.
    EXPECT_EQ(n.id, kFirstTrapId);
    initNotifyStruct(&n, nullptr);
    EXPECT_EQ(n.id, kFirstTrapId + 1);
}

// Ids wrap below 100000000 so that every id still parses.
TEST_F(CommXml, RequestIdsWrapBeforeNineDigits) {
    // The argument sets the next request id. Starting two below the limit makes four requests run
    // across the wrap: 99999998, 99999999, 0, 1.
    commXmlReset(kReqIdLimit - 2);
    std::vector<int32_t> ids;
    for (int i = 0; i < 4; ++i) {
        ReqStruct req;
        initReqStruct(&req);
        ids.push_back(req.id);
        ReqStruct back;
        // The parser takes at most eight characters for an integer, so 99999999 is the largest id
        // that survives the trip. An id of 100000000 would be built without complaint and then
        // refused by the receiver.
        ASSERT_EQ(parseRequestStr(createRequestStr(&req), &back), 0) << req.id;
        EXPECT_EQ(back.id, req.id);
    }
    EXPECT_EQ(ids, (std::vector<int32_t>{99999998, 99999999, 0, 1}));
}

TEST_F(CommXml, IdsTakenFromSeveralThreadsStayUnique) {
    // 20000 ids in total stay far below the wrap, so a repeated id can only come from two threads
    // taking the same counter value.
    constexpr int kThreads = 4, kEach = 5000;
    std::vector<std::vector<int32_t>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&got, t] {
            // Each thread appends to its own inner vector, and the outer one is sized before the
            // threads start, so the test needs no lock. The capture of t by value matters, since
            // the loop variable moves on while the thread runs.
            for (int i = 0; i < kEach; ++i) {
                ReqStruct req;
                initReqStruct(&req);
                got[t].push_back(req.id);
            }
        });
    for (auto& th : threads) th.join();
    // A set drops repeats, so its size equals the number of ids taken only if no two were equal.
    std::set<int32_t> all;
    for (auto& v : got) all.insert(v.begin(), v.end());
    EXPECT_EQ(all.size(), size_t(kThreads * kEach));
}

TEST_F(CommXml, ParsingRequestTexts) {
    const std::string head = "<?xmlversion =\"1.0\"?>\n<Comm>\n<Req ";
    const std::string tail = "/>\n</Comm>";
    // Fields are checked for failing texts as well, because the parser goes on after a faulty
    // attribute and fills in what it can.
    struct Case {
        std::string attrs;
        int rc;
        int id, index, slot, system, level;
        std::string value;
    };
    // A present but unreadable number gives 0, not the default: index="x" yields 0 with result -1,
    // while an omitted index yields 1 and no error. An unknown level word is not an error and
    // becomes 0.
    const Case cases[] = {
        {"id=\"5\" src=\"a\" value=\"v\" attrLabel=\"L\"  index=\"2\" level=\"mj\" slot=\"3\" "
         "system=\"4\"",
         0, 5, 2, 3, 4, 16, "v"},
        // Omitted numbers take their defaults; level words are exact.
        {"id=\"7\" src=\"a\" value=\"\" attrLabel=\"L\" level=\"MJ\"", 0, 7, 1, 1, 1, 0, ""},
        {"id=\"7\" src=\"a\" value=\"\" attrLabel=\"L\" level=\"bad value\"", 0, 7, 1, 1, 1, 0, ""},
        // The integer rule: a number at the start, at most 8 characters.
        {"id=\"12ab\" src=\"a\" value=\"\" attrLabel=\"L\" slot=\" 9\" system=\"-3\"", 0, 12, 1, 9,
         -3, 0, ""},
        {"id=\"99999999\" src=\"a\" value=\"\" attrLabel=\"L\"", 0, 99999999, 1, 1, 1, 0, ""},
        {"id=\"123456789\" src=\"a\" value=\"\" attrLabel=\"L\"", -1, 0, 1, 1, 1, 0, ""},
        {"id=\"1\" src=\"a\" value=\"\" attrLabel=\"L\" index=\"x\"", -1, 1, 0, 1, 1, 0, ""},
        // Required texts.
        {"id=\"1\" src=\"a\" attrLabel=\"L\"", -1, 1, 1, 1, 1, 0, "old"},
        {"id=\"1\" value=\"\" attrLabel=\"L\"", -1, 1, 1, 1, 1, 0, ""},
        {"id=\"1\" src=\"a\" value=\"\"", -1, 1, 1, 1, 1, 0, ""},
    };
    for (const Case& c : cases) {
        ReqStruct req{};
        // The marker shows whether the parser wrote the field. The row without a value attribute
        // expects "old" to be still there, whereas an empty value attribute must overwrite it with
        // an empty string.
        std::snprintf(req.value, sizeof req.value, "old");
        std::string text = head + c.attrs + tail;
        EXPECT_EQ(parseRequestStr(text.c_str(), &req), c.rc) << text;
        EXPECT_EQ(req.id, c.id) << text;
        EXPECT_EQ(req.index, c.index) << text;
        EXPECT_EQ(req.slot, c.slot) << text;
        EXPECT_EQ(req.system, c.system) << text;
        EXPECT_EQ(req.level, c.level) << text;
        EXPECT_EQ(std::string(req.value), c.value) << text;
    }
}

TEST_F(CommXml, RefusedTexts) {
    // Each entry must give -1. A missing id fails as a missing text does, unlike index, slot and
    // system, which have defaults.
    const char* texts[] = {
        // No end of the root.
        "<?xmlversion =\"1.0\"?>\n<Comm>\n<Req id=\"1\" src=\"a\" value=\"\" attrLabel=\"L\"/>",
        // Not XML (the partial tree must still be released).
        "<Req id=\"1\" src=\"a </Comm>",
        // No id at all.
        "<?xmlversion =\"1.0\"?>\n<Comm>\n<Req src=\"a\" value=\"\" attrLabel=\"L\"/>\n</Comm>",
        // The other kind of text.
        "<?xmlversion =\"1.0\"?>\n<Comm>\n<Notify id=\"1\" target=\"a\" value=\"\" "
        "attrLabel=\"L\"/>\n</Comm>",
        "",
        nullptr,
    };
    // Streaming a null char pointer is not allowed, hence the substitute text in the failure
    // message.
    for (const char* t : texts) {
        ReqStruct req{};
        EXPECT_EQ(parseRequestStr(t, &req), -1) << (t ? t : "(null)");
    }
    ReqStruct req;
    initReqStruct(&req);
    NotifyStruct n{};
    // The refusal works in both directions: a well-formed request is no notify, just as the Notify
    // text above is no request.
    EXPECT_EQ(parseResponseStr(createRequestStr(&req), &n), -1);
}

TEST_F(CommXml, ParsingNotifyTexts) {
    // The same struct serves both parses below, so the second one starts with the values of the
    // first in place.
    NotifyStruct n{};
    ASSERT_EQ(parseResponseStr("<?xmlversion =\"1.0\"?>\n<Comm>\n<Notify id=\"8388610\" "
                               "target=\"ALL\" value=\"Fan failed\" attrLabel=\"FanAlarm\"  "
                               "index=\"2\" level=\"mn\" alarm=\"clear\" slot=\"5\" "
                               "system=\"2\"/>\n</Comm>",
                               &n),
              0);
    EXPECT_EQ(n.id, 8388610);
    EXPECT_STREQ(n.target, "ALL");
    EXPECT_STREQ(n.value, "Fan failed");
    EXPECT_STREQ(n.attrLabel, "FanAlarm");
    EXPECT_EQ(n.alarm, NOTIFY_CLEAR);
    EXPECT_EQ(n.level, ALARM_LEVEL_MN);
    EXPECT_EQ(n.index, 2);
    EXPECT_EQ(n.slot, 5);
    EXPECT_EQ(n.system, 2);

    // This text has no target and so fails. Its alarm word is capitalised and therefore unknown,
    // and the field goes from NOTIFY_CLEAR to NOTIFY_NONE: old contents don't survive, even in a
    // parse that returns -1.
    EXPECT_EQ(parseResponseStr("<?xmlversion =\"1.0\"?>\n<Comm>\n<Notify id=\"1\" value=\"\" "
                               "attrLabel=\"L\" alarm=\"Start\"/>\n</Comm>",
                               &n),
              -1);
    EXPECT_EQ(n.alarm, NOTIFY_NONE);
}

TEST_F(CommXml, OverlongFieldsAreCut) {
    // Too long a text is shortened, not refused: 40 characters of source become 30, 600 of value
    // become 506, and 35 of label become 30, with result 0.
    std::string text = "<?xmlversion =\"1.0\"?>\n<Comm>\n<Req id=\"1\" src=\"" +
                       std::string(40, 's') + "\" value=\"" + std::string(600, 'v') +
                       "\" attrLabel=\"" + std::string(35, 'l') + "\"/>\n</Comm>";
    ReqStruct req{};
    ASSERT_EQ(parseRequestStr(text.c_str(), &req), 0);
    EXPECT_EQ(std::string(req.src), std::string(30, 's'));
    EXPECT_EQ(std::string(req.value), std::string(506, 'v'));
    EXPECT_EQ(std::string(req.attrLabel), std::string(30, 'l'));
}

// Markup characters in any text field survive build and parse and cannot end
// an attribute early.
TEST_F(CommXml, MarkupInFieldsRoundTrips) {
    initCommXml("clnt&<1>");
    ReqStruct req;
    initReqStruct(&req);
    // The value imitates a closing quote followed by a second slot attribute, so a builder that
    // did not escape it would change the slot the receiver sees. The literal &amp; inside must
    // come back as those five characters, which fails if the ampersand is left alone or unescaped
    // twice.
    std::snprintf(req.value, sizeof req.value, "x\" slot=\"9\" a=\"&amp;<b>'");
    std::snprintf(req.attrLabel, sizeof req.attrLabel, "\"quoted\"");
    req.slot = 4;
    ReqStruct back{};
    ASSERT_EQ(parseRequestStr(createRequestStr(&req), &back), 0);
    EXPECT_STREQ(back.value, req.value);
    EXPECT_STREQ(back.src, "clnt&<1>");
    EXPECT_STREQ(back.attrLabel, "\"quoted\"");
    EXPECT_EQ(back.slot, 4);

    NotifyStruct n;
    // The reply takes its target from the request's source, so the markup in the source name is
    // escaped a second time, now by the notify builder.
    initNotifyStruct(&n, &req);
    std::snprintf(n.value, sizeof n.value, "<\"&\">");
    NotifyStruct nback{};
    ASSERT_EQ(parseResponseStr(createResponseStr(&n), &nback), 0);
    EXPECT_STREQ(nback.value, n.value);
    EXPECT_STREQ(nback.target, "clnt&<1>");
    EXPECT_EQ(nback.slot, 4);
}

// A text that would not fit (the escapes count towards the room) is cut at
// 1013 characters, logged once, still returned, and refused by the receiver.
TEST_F(CommXml, OverlongTextIsCutLoggedAndRefused) {
    ReqStruct req;
    initReqStruct(&req);
    std::snprintf(req.attrLabel, sizeof req.attrLabel, "Hostname");
    // The longest value the field can hold, in characters that need no escape, still fits. This is
    // the counterpart to the overflow below.
    std::memset(req.value, 'v', sizeof req.value - 1);
    req.value[sizeof req.value - 1] = '\0';
    RootLogTail quiet;
    EXPECT_LT(std::strlen(createRequestStr(&req)), size_t(kXmlTextMax));
    EXPECT_EQ(quiet.text().find("truncated"), std::string::npos);

    // A fresh mark in the log, so the counts at the end cover the two overlong texts and nothing
    // earlier.
    RootLogTail log;
    // Each & is written as the five characters &amp;, so 506 of them need 2530 characters, well
    // past the 1013 a text may have.
    std::memset(req.value, '&', sizeof req.value - 1);
    const char* text = createRequestStr(&req);
    EXPECT_EQ(std::strlen(text), size_t(kXmlTextMax));
    ReqStruct back{};
    // The cut takes away the closing </Comm>, and a text without the end of its root is refused.
    EXPECT_EQ(parseRequestStr(text, &back), -1);

    NotifyStruct n;
    initNotifyStruct(&n, &req);
    // Copies raw bytes including the terminator, so n.value must not be larger than req.value.
    std::memcpy(n.value, req.value, sizeof n.value);
    const char* ntext = createResponseStr(&n);
    EXPECT_EQ(std::strlen(ntext), size_t(kXmlTextMax));
    NotifyStruct nback{};
    EXPECT_EQ(parseResponseStr(ntext, &nback), -1);

    // Both builders have run by now. The label in the second line is Hostname too because
    // initNotifyStruct copied it from the request.
    const std::string logged = log.text();
    EXPECT_EQ(count(logged, "err: createRequestStr: XML string truncated for #Hostname#\n"), 1);
    EXPECT_EQ(count(logged, "err: createResp: XML string truncated for #Hostname#\n"), 1);
}

// Every value builds a text that parses: bytes a text cannot carry arrive
// as "?", with one log line per text; everything else arrives unchanged.
TEST_F(CommXml, ValuesArriveAsTextsCanCarryThem) {
    struct Case {
        const char* value;
        const char* arrives;
    };
    // Replacement is byte by byte: a surrogate of three bytes arrives as three question marks, so
    // the length in bytes doesn't change. Some literals are split because a hex escape takes every
    // hex digit that follows: "\x01b" would be one character, not two.
    const Case cases[] = {
        {"plain 12.5", "plain 12.5"},
        {"tab\tlf\ncr\r", "tab\tlf\ncr\r"},
        {"a\x01"
         "b",
         "a?b"},
        {"\x1f\x7f", "?\x7f"},
        {"\xb0"
         "C",
         "?C"},  // lone continuation byte
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"\xc3", "?"},  // cut short
        {"\xe2\x82"
         "A",
         "??A"},                       // cut short before another character
        {"\xc0\x80", "??"},            // overlong
        {"\xed\xa0\x80", "???"},       // surrogate
        {"\xf4\x90\x80\x80", "????"},  // beyond U+10FFFF
        {"\xff\xfe", "??"},
        {"&\x02<", "&?<"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arrives);
        ReqStruct req;
        initReqStruct(&req);
        std::snprintf(req.attrLabel, sizeof req.attrLabel, "Gain");
        std::snprintf(req.value, sizeof req.value, "%s", c.value);
        // The mark is set anew for each case, so the counts below belong to this case alone.
        RootLogTail log;
        ReqStruct back{};
        ASSERT_EQ(parseRequestStr(createRequestStr(&req), &back), 0);
        EXPECT_EQ(std::string(back.value), c.arrives);
        // A case expects a log line exactly when its two columns differ, so a new row needs no
        // separate flag.
        const bool replaced = std::strcmp(c.value, c.arrives) != 0;
        EXPECT_EQ(count(log.text(), "createRequestStr: "), replaced ? 1 : 0) << log.text();

        NotifyStruct n;
        initNotifyStruct(&n, &req);
        std::snprintf(n.value, sizeof n.value, "%s", c.value);
        // Value and target both hold the faulty bytes here, and still one line is expected, since
        // logging is per text and not per field.
        std::snprintf(n.target, sizeof n.target, "%s", c.value);
        NotifyStruct nback{};
        ASSERT_EQ(parseResponseStr(createResponseStr(&n), &nback), 0);
        EXPECT_EQ(std::string(nback.value), c.arrives);
        EXPECT_EQ(std::string(nback.target), c.arrives);
        EXPECT_EQ(count(log.text(), "createResp: "), replaced ? 1 : 0);
    }
}

// A field cut to its width keeps whole characters.
TEST_F(CommXml, CutsKeepWholeCharacters) {
    struct Case {
        std::string text;
        std::string kept;
    };
    // Characters of two, three and four bytes. Fields are measured in bytes: 29 letters plus a
    // two-byte character make 31, one over the 30 that fit, so the character goes as a whole and
    // 29 letters stay. With 28 letters it ends exactly at 30 and is kept.
    const std::string e2 = "\xc3\xa9", e3 = "\xe2\x82\xac", e4 = "\xf0\x9f\x98\x80";
    const Case cases[] = {
        {std::string(29, 'l') + e2, std::string(29, 'l')},
        {std::string(28, 'l') + e2, std::string(28, 'l') + e2},
        {std::string(28, 'l') + e3, std::string(28, 'l')},
        {std::string(27, 'l') + e4 + "x", std::string(27, 'l')},
        {std::string(26, 'l') + e4 + "x", std::string(26, 'l') + e4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text =
            "<?xmlversion =\"1.0\"?>\n<Comm>\n<Req id=\"1\" src=\"s\" value=\"v\" "
            "attrLabel=\"" +
            c.text + "\"/>\n</Comm>";
        ReqStruct req{};
        ASSERT_EQ(parseRequestStr(text.c_str(), &req), 0);
        EXPECT_EQ(std::string(req.attrLabel), c.kept);
        // 30 bytes and the terminator, the same room as the label in the struct, so copyTextField
        // has to agree with the parser on each case.
        char field[31];
        copyTextField(field, sizeof field, c.text.c_str());
        EXPECT_EQ(std::string(field), c.kept);
    }
    // The same rule at the wider value field: 505 + 2 is 507, one over 506, so the last character
    // is dropped.
    std::string value = std::string(505, 'v') + e2;
    std::string text = "<?xmlversion =\"1.0\"?>\n<Comm>\n<Notify id=\"1\" target=\"t\" value=\"" +
                       value + "\" attrLabel=\"L\"/>\n</Comm>";
    NotifyStruct n{};
    ASSERT_EQ(parseResponseStr(text.c_str(), &n), 0);
    EXPECT_EQ(std::string(n.value), std::string(505, 'v'));
}

// Texts that close the element the parser loads them under: everything
// loaded is released (the sanitizer build checks for leaks).
TEST_F(CommXml, TextsClosingTheHolderAreReleased) {
    const char* texts[] = {
        "<?xmlversion =\"1.0\"?>\n<Comm>\n<Req id=\"1\" src=\"a\" value=\"\" attrLabel=\"L\"/>\n"
        "</Comm></text> <a><b/></a>",
        "</text><a><b/></a><Req id</Comm>",
        "<Comm/></&#1;> <Req id/></Comm>",
        "<Comm/></\x01> <Notify id/></Comm>",
    };
    // The results are ignored on purpose, as the test is about memory. Both parsers see each text,
    // whichever kind of element it holds.
    for (const char* t : texts) {
        ReqStruct req{};
        parseRequestStr(t, &req);
        NotifyStruct n{};
        parseResponseStr(t, &n);
    }
}

TEST_F(CommXml, WordTables) {
    struct Level {
        const char* word;
        int value;
    };
    // Checks both directions for each pair, so the two functions can't drift apart. The empty word
    // and 0 belong together and mean that no level is given.
    for (Level l : {Level{"lolo", 1}, Level{"lo", 2}, Level{"hi", 4}, Level{"hihi", 8},
                    Level{"mj", 16}, Level{"mn", 32}, Level{"", 0}}) {
        EXPECT_EQ(parseLevelStr(l.word), l.value) << l.word;
        EXPECT_STREQ(getLevelStr(l.value), l.word);
    }
    EXPECT_EQ(parseLevelStr(nullptr), 0);
    EXPECT_EQ(parseLevelStr("Lo"), 0);
    EXPECT_STREQ(getLevelStr(3), "bad value");
    // The marker that getLevelStr gives for an unknown level is itself no level word, so a bad
    // level that travels in a text arrives as 0.
    EXPECT_EQ(parseLevelStr("bad value"), 0);

    // Level is reused as a plain pair of word and number. The alarm kinds count up from 1, unlike
    // the levels, which are bits.
    for (Level k : {Level{"start", 1}, Level{"change", 2}, Level{"clear", 3}, Level{"", 0}}) {
        EXPECT_EQ(parseNotifyAlarm(k.word), k.value) << k.word;
        EXPECT_STREQ(getNotifyStr(k.value), k.word);
    }
    EXPECT_EQ(parseNotifyAlarm(nullptr), 0);
    EXPECT_EQ(parseNotifyAlarm("other"), 0);
    EXPECT_STREQ(getNotifyStr(7), "invalid value");
}

// Integer texts read as a scan of "%d" reads them: leading space and a
// sign taken, the digits up to the first other character; no digit is an
// error, and so is a text of more than eight characters.
TEST_F(CommXml, IntegerTextsReadAsAScanOfADecimal) {
    struct Case {
        const char* text;
        int32_t value;
        bool ok;
    };
    // "0x10" is read as 0 without error, since the digits end at the x. In "- 3" the blank follows
    // the sign, so there is no digit where one is needed and an error is counted.
    const Case cases[] = {
        {"7", 7, true},          {" 42", 42, true},
        {"\t9", 9, true},        {"+5", 5, true},
        {"-12", -12, true},      {"12ab", 12, true},
        {"0x10", 0, true},       {"99999999", 99999999, true},
        {"123456789", 0, false}, {"", 0, false},
        {" ", 0, false},         {"-", 0, false},
        {"+", 0, false},         {"abc", 0, false},
        {"- 3", 0, false},
    };
    for (const Case& c : cases) {
        int errors = 0;
        // With no element to look in, the default text is what gets parsed, so defaults obey the
        // same rules as attributes.
        EXPECT_EQ(parseDefInt(nullptr, "a", c.text, &errors), c.value) << '"' << c.text << '"';
        EXPECT_EQ(errors, c.ok ? 0 : 1) << '"' << c.text << '"';
    }
}

TEST_F(CommXml, DefaultTextOfAnIntegerAttribute) {
    mxml_node_t* tree = mxmlLoadString(nullptr, "<r><e a=\"3\"/></r>", MXML_OPAQUE_CALLBACK);
    ASSERT_NE(tree, nullptr);
    mxml_node_t* e = mxmlFindElement(tree, tree, "e", nullptr, nullptr, MXML_DESCEND);
    int errors = 0;
    EXPECT_EQ(parseDefInt(e, "a", "No Default Here", &errors), 3);
    EXPECT_EQ(parseDefInt(e, "b", "-12", &errors), -12);
    EXPECT_EQ(errors, 0);
    // A default text that is no number makes an attribute required: if it is absent, the default
    // fails to parse and counts as an error. The counter is added to and not cleared, so it goes
    // from 0 to 1 across these calls.
    EXPECT_EQ(parseDefInt(e, "b", "No Default Here", &errors), 0);
    EXPECT_EQ(errors, 1);
    // Frees the whole tree, including e, which points into it.
    mxmlDelete(tree);
}
