/*
 * Runs the definition file loaders of msg/defload.h on XML files, some from the test data
 * directory and some written on the spot, and checks the table rows and result codes they give. A
 * loader returns the number of rows filled, 0 when the file's structure is refused, or -1 when
 * single attributes are faulty. ModAttr elements come first in a table and LxAttr elements after
 * them, which is why rows are checked by position. Help texts go to a pool shared by the whole
 * process that is never emptied, so the test that fills it runs in a child process.
 */
#include "msg/defload.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/log.h"
#include "platform/root.h"
#include "testsupport/temp_root.h"

namespace {

namespace fs = std::filesystem;

// The directory comes from a macro that must be defined when this file is built.
std::string dataFile(const char* name) {
    return std::string(MSG_TEST_DATA) + "/" + name;
}

// Definition files are opened through the root prefix; these tests use
// host paths only.
class DefLoad : public ::testing::Test {
   protected:
    // Clearing the variable isn't enough: the platform code has to reread it, or a root set
    // earlier would still be put in front of the paths.
    void SetUp() override {
        unsetenv("ZELV_ROOT");
        plat::rootReload();
        ASSERT_TRUE(tmp_.ok());
        // Fills the rows with a pattern that is neither 0 nor an empty string, so a field the
        // loader forgets to write shows up when a test expects 0 or "".
        std::memset(cli_, 0xAB, sizeof cli_);
    }

    // The stream is a temporary and closes at the end of its statement, so the text is on disk
    // before the path is returned. An existing file of the same name is replaced.
    std::string write(const std::string& name, const std::string& text) {
        std::string path = (dir_ / name).string();
        std::ofstream(path) << text;
        return path;
    }

    // Must stay above dir_, which is initialised from it: members are set up in the order they are
    // declared.
    testsupport::TempDir tmp_{"defload_test"};
    const fs::path dir_ = tmp_.path();
    AttrCli cli_[kMaxAttrs];
    AttrSrv srv_[kMaxAttrs];
    AttrSnmp snmp_[kMaxAttrs];
};

// A Product holding mods ModAttr and lxs LxAttr elements, codes from 1.
std::string product(int mods, int lxs, const std::string& productAttrs = "defVer=\"1\"") {
    // The code runs on from the first loop to the second, so product(2, 2) gives m1, m2, x3 and
    // x4, and a label tells its own row.
    std::string t = "<?xmlversion =\"1.0\"?>\n<Product " + productAttrs + ">\n";
    int code = 1;
    for (int i = 0; i < mods; ++i, ++code)
        t += "<ModAttr baseLabel=\"m" + std::to_string(code) + "\" baseCode=\"" +
             std::to_string(code) + "\" customLabel=\"c\"/>\n";
    for (int i = 0; i < lxs; ++i, ++code)
        t += "<LxAttr baseLabel=\"x" + std::to_string(code) + "\" baseCode=\"" +
             std::to_string(code) + "\"/>\n";
    return t + "</Product>\n";
}

TEST_F(DefLoad, CliRowsTakeEveryModAttrThenEveryLxAttrInFileOrder) {
    int n = loadCliDef(dataFile("attrs.xml").c_str(), cli_);
    ASSERT_EQ(n, 5);
    const char* labels[] = {"RxPower", "LaserBias", "ModuleTemp", "FirmwareVer", "Hostname"};
    // The order is that of the element kinds, then of the file: the first three rows come from
    // ModAttr elements and the last two from LxAttr elements.
    for (int i = 0; i < n; ++i) EXPECT_STREQ(cli_[i].baseLabel, labels[i]) << i;

    const AttrCli& rx = cli_[0];
    EXPECT_EQ(rx.baseCode, 210);
    EXPECT_STREQ(rx.customLabel, "Input Power");
    EXPECT_EQ(rx.alarmsFor, 2);  // 258 kept in one byte
    EXPECT_EQ(rx.numIndex, 4);
    EXPECT_EQ(rx.hidden, 0);
    EXPECT_EQ(rx.isStatus, 1);
    EXPECT_EQ(rx.isInfo, 0);
    EXPECT_EQ(rx.isAlarm, 1);
    EXPECT_EQ(rx.set, 1);
    EXPECT_STREQ(rx.cliUom, "dBm");
    EXPECT_STREQ(rx.http, "1 float edit 0 [-40 10]");
    EXPECT_STREQ(rx.help, "Optical input power \"Rx\".");

    // Defaults of a ModAttr that gives only the required attributes.
    const AttrCli& bias = cli_[1];
    EXPECT_EQ(bias.hidden, 1);
    EXPECT_EQ(bias.numIndex, 1);
    EXPECT_EQ(bias.alarmsFor, 0);
    EXPECT_EQ(bias.isAlarm, 0);
    EXPECT_STREQ(bias.cliUom, "");
    EXPECT_STREQ(bias.http, "");
    // Compares pointers: a row without help points at the one shared text and takes no room in the
    // pool.
    EXPECT_EQ(bias.help, undefHelp);
    EXPECT_STREQ(bias.help, "not defined.");

    EXPECT_EQ(cli_[2].baseCode, -7);
    EXPECT_STREQ(cli_[2].help, "");  // present but empty is not "not defined."

    // LxAttr rows carry none of the ModAttr-only fields, whatever the
    // element says and whatever the row held before.
    const AttrCli& fw = cli_[3];
    EXPECT_EQ(fw.baseCode, 20);
    EXPECT_STREQ(fw.customLabel, "");
    EXPECT_STREQ(fw.cliUom, "");
    EXPECT_STREQ(fw.http, "");
    EXPECT_EQ(fw.isAlarm, 0);
    EXPECT_EQ(fw.alarmsFor, 0);
    EXPECT_EQ(fw.numIndex, 0);
    EXPECT_EQ(fw.isInfo, 1);
    EXPECT_EQ(fw.set, 1);
    EXPECT_STREQ(fw.help, "Firmware version of the controller.");
    EXPECT_EQ(cli_[4].hidden, 1);
    EXPECT_EQ(cli_[4].isStatus, 1);
}

TEST_F(DefLoad, ReloadOverAModAttrRowLeavesNoModAttrFields) {
    // First gives row 0 a set alarm flag and a unit, so the second load has something to clear.
    ASSERT_EQ(loadCliDef(dataFile("attrs.xml").c_str(), cli_), 5);
    ASSERT_EQ(cli_[0].isAlarm, 1);
    // Row 0 now comes from an LxAttr: the file has no ModAttr before it
    // once the mode keeps only slot codes.
    std::string path = write("lx_first.xml", product(2, 2));
    // The file holds codes 1 to 4. Slot mode drops the two ModAttr elements with codes 1 and 2 but
    // keeps both LxAttr elements, so two rows result and x3 moves up to row 0.
    ASSERT_EQ(loadCliDefByParts(path.c_str(), cli_, DEF_MODE_SLOT, nullptr), 2);
    EXPECT_STREQ(cli_[0].baseLabel, "x3");
    EXPECT_STREQ(cli_[0].customLabel, "");
    EXPECT_EQ(cli_[0].isAlarm, 0);
    EXPECT_STREQ(cli_[0].cliUom, "");
}

TEST_F(DefLoad, ServerRowsHoldLabelAndCode) {
    // The server loader puts elements in the same order as the CLI loader, so row 4 is Hostname in
    // both tables.
    ASSERT_EQ(loadSrvDef(dataFile("attrs.xml").c_str(), srv_), 5);
    EXPECT_STREQ(srv_[0].baseLabel, "RxPower");
    EXPECT_EQ(srv_[0].baseCode, 210);
    EXPECT_STREQ(srv_[4].baseLabel, "Hostname");
    EXPECT_EQ(srv_[4].baseCode, 5);
}

// Every loader refuses a file that fails the structure checks: nothing
// loads and the result is 0.
TEST_F(DefLoad, StructureFaultsLoadNothing) {
    // The counts sit just outside the limits: one element of a kind where two are needed, and 50 +
    // 31 = 81 where 80 is the most.
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"one ModAttr", product(1, 2)},
        {"one LxAttr", product(2, 1)},
        {"81 elements", product(50, 31)},
        {"no defVer", product(2, 2, "name=\"x\"")},
        {"two Products", product(2, 2) + product(2, 2)},
        {"no Product", "<Other defVer=\"1\"><ModAttr baseLabel=\"a\" baseCode=\"1\"/></Other>"},
        {"not XML", "<Product defVer=\"1\"><ModAttr baseLabel=\"a></Product>"},
        // Closes the loader's top element: nothing may be left outside it
        // (the sanitizer build checks for leaks).
        {"closes the top", product(2, 2) + "</definitionFile> <a><b/></a>"},
    };
    for (const Case& c : cases) {
        std::string path = write("bad.xml", c.text);
        EXPECT_EQ(loadSrvDef(path.c_str(), srv_), 0) << c.what;
        EXPECT_EQ(loadCliDef(path.c_str(), cli_), 0) << c.what;
        EXPECT_EQ(loadCliDefByParts(path.c_str(), cli_, 2, nullptr), 0) << c.what;
        EXPECT_EQ(loadSnmpDef(path.c_str(), snmp_), 0) << c.what;
        // The pointers are left uninitialised on purpose: loadCommon has to set all three even
        // when it fails, or the checks below would read garbage.
        mxml_index_t* mods;
        mxml_index_t* lxs;
        mxml_node_t* tree;
        EXPECT_EQ(loadCommon(path.c_str(), &mods, &lxs, &tree), -1) << c.what;
        // After a failure the caller still owns whatever was built, and each part may be null. The
        // indexes go before the tree whose nodes they refer to.
        if (mods) mxmlIndexDelete(mods);
        if (lxs) mxmlIndexDelete(lxs);
        if (tree) mxmlDelete(tree);
    }
    // A file that can't be opened gives the same 0 as one with a bad structure.
    EXPECT_EQ(loadCliDef((dir_ / "missing.xml").c_str(), cli_), 0);
}

TEST_F(DefLoad, LimitsOfTheElementCounts) {
    // 50 + 30 is exactly the 80 that are allowed, so the last element, x80, lands in row 79.
    std::string full = write("full.xml", product(50, 30));
    EXPECT_EQ(loadCliDef(full.c_str(), cli_), 80);
    EXPECT_STREQ(cli_[79].baseLabel, "x80");
    // No prolog, elements nested below other elements.
    std::string nested = write("nested.xml",
                               "<Product defVer=\"1\"><A><ModAttr baseLabel=\"a\" baseCode=\"1\"/>"
                               "<B><ModAttr baseLabel=\"b\" baseCode=\"2\"/></B></A>"
                               "<LxAttr baseLabel=\"c\" baseCode=\"3\"/>"
                               "<LxAttr baseLabel=\"d\" baseCode=\"4\"/></Product>");
    EXPECT_EQ(loadSrvDef(nested.c_str(), srv_), 4);
    // b sits one level deeper than a, yet takes the next row: elements count at any depth, in the
    // order they appear.
    EXPECT_STREQ(srv_[1].baseLabel, "b");
}

// One faulty attribute in the second ModAttr: -1, the other rows filled.
TEST_F(DefLoad, AttributeFaultsGiveMinusOneWithRowsFilled) {
    // Most rows come in pairs around a limit, for instance eight characters of cliUom pass and
    // nine fail, or 63 of http pass and 64 fail. The two result columns differ where customLabel
    // is at fault, which loadCliDefByParts doesn't count.
    struct Case {
        std::string attrs;
        int cliDef;   // result of loadCliDef
        int byParts;  // result of loadCliDefByParts in mode 2
    } cases[] = {
        {"baseCode=\"123456789\" customLabel=\"c\"", -1, -1},
        {"baseCode=\"12345678\" customLabel=\"c\"", 5, 5},
        {"baseCode=\"2\" customLabel=\"c\" baseLabel=\"" + std::string(32, 'L') + "\"", -1, -1},
        {"baseCode=\"2\"", -1, 5},  // customLabel only required by loadCliDef
        {"baseCode=\"2\" customLabel=\"" + std::string(32, 'C') + "\"", -1, 5},
        {"baseCode=\"2\" customLabel=\"c\" cliUom=\"123456789\"", -1, -1},
        {"baseCode=\"2\" customLabel=\"c\" cliUom=\"12345678\"", 5, 5},
        {"baseCode=\"2\" customLabel=\"c\" http=\"" + std::string(64, 'h') + "\"", -1, -1},
        {"baseCode=\"2\" customLabel=\"c\" http=\"" + std::string(63, 'h') + "\"", 5, 5},
        {"baseCode=\"2\" customLabel=\"c\" hidden=\"yesyes\"", -1, -1},
        {"baseCode=\"2\" customLabel=\"c\" numIndex=\"x\"", -1, -1},
    };
    for (const Case& c : cases) {
        std::string text = c.attrs;
        // Adds the label unless the row brings its own, since the element must not carry the
        // attribute twice.
        if (text.find("baseLabel") == std::string::npos) text += " baseLabel=\"second\"";
        std::string path =
            write("attr.xml",
                  "<Product defVer=\"1\">"
                  "<ModAttr baseLabel=\"first\" baseCode=\"1\" customLabel=\"c\"/>"
                  "<ModAttr " +
                      text +
                      "/>"
                      "<ModAttr baseLabel=\"third\" baseCode=\"3\" customLabel=\"c\"/>"
                      "<LxAttr baseLabel=\"x1\" baseCode=\"4\"/>"
                      "<LxAttr baseLabel=\"x2\" baseCode=\"5\"/></Product>");
        EXPECT_EQ(loadCliDef(path.c_str(), cli_), c.cliDef) << text;
        // Rows 0, 2 and 4 lie around the faulty element. It keeps row 1, so the elements after it
        // don't move up, and a caller that gets -1 still has a table with the usual positions.
        EXPECT_STREQ(cli_[0].baseLabel, "first") << text;
        EXPECT_STREQ(cli_[2].baseLabel, "third") << text;
        EXPECT_STREQ(cli_[4].baseLabel, "x2") << text;
        EXPECT_EQ(loadCliDefByParts(path.c_str(), cli_, 2, nullptr), c.byParts) << text;
    }
}

TEST_F(DefLoad, ServerNeedsLabelAndCode) {
    // One fault in each kind of element: b has no code, and the last LxAttr has no label.
    std::string path = write("srv.xml",
                             "<Product defVer=\"1\">"
                             "<ModAttr baseLabel=\"a\" baseCode=\"1\"/>"
                             "<ModAttr baseLabel=\"b\"/>"
                             "<LxAttr baseLabel=\"c\" baseCode=\"3\"/>"
                             "<LxAttr baseCode=\"4\"/></Product>");
    EXPECT_EQ(loadSrvDef(path.c_str(), srv_), -1);
    EXPECT_STREQ(srv_[2].baseLabel, "c");
    // The faulty row keeps what could be read: the code is there, and the label is empty.
    EXPECT_EQ(srv_[3].baseCode, 4);
    EXPECT_STREQ(srv_[3].baseLabel, "");
}

TEST_F(DefLoad, BooleanTexts) {
    // Only the exact word yes gives 1. Other short words, "true" among them, silently give 0,
    // while the six-character texts count as an error.
    struct Case {
        const char* text;  // nullptr: attribute absent
        const char* defText;
        int value;
        int errors;
    } cases[] = {
        {"yes", "no", 1, 0},   {"Yes", "no", 0, 0},    {"true", "no", 0, 0},
        {"no", "no", 0, 0},    {"", "no", 0, 0},       {"yesyes", "no", 0, 1},
        {nullptr, "no", 0, 0}, {nullptr, "yes", 1, 0}, {nullptr, "sixsix", 0, 1},
    };
    for (const Case& c : cases) {
        mxml_node_t* el = mxmlNewElement(MXML_NO_PARENT, "ModAttr");
        // Leaving the attribute off makes the function judge the default text instead, and by the
        // same rule, as "sixsix" shows.
        if (c.text) mxmlElementSetAttr(el, "hidden", c.text);
        int errors = 0;
        EXPECT_EQ(parseDefBool(el, "hidden", c.defText, &errors), c.value)
            << (c.text ? c.text : "(absent)");
        EXPECT_EQ(errors, c.errors) << (c.text ? c.text : "(absent)");
        mxmlDelete(el);
    }
}

TEST_F(DefLoad, ModesAndInclusionList) {
    // The list ends with a marker, not a length. 705 and 801 match no ModAttr in the file and so
    // have no effect.
    const int32_t list[] = {200, 390, 704, 705, 800, 801, kCodeListEnd};
    struct Case {
        int mode;
        const int32_t* list;
        std::vector<int32_t> codes;  // ModAttr codes kept; both LxAttr follow
    } cases[] = {
        {DEF_MODE_SLOT, nullptr, {200, 390, 391, 704, 799}},
        {DEF_MODE_COMMON, list, {150, 199, 200, 390, 704, 800, 850}},
        {DEF_MODE_COMMON, nullptr, {150, 199, 800, 850}},
        {7, nullptr, {150, 199, 200, 390, 391, 704, 799, 800, 850}},
    };
    for (const Case& c : cases) {
        int n = loadCliDefByParts(dataFile("modes.xml").c_str(), cli_, c.mode, c.list);
        ASSERT_EQ(n, (int)c.codes.size() + 2) << "mode " << c.mode;
        for (size_t i = 0; i < c.codes.size(); ++i)
            EXPECT_EQ(cli_[i].baseCode, c.codes[i]) << "mode " << c.mode << " row " << i;
        // The LxAttr codes 300 and 900 lie on different sides of the slot range, and both are kept
        // in each mode, so the filter doesn't apply to them.
        EXPECT_EQ(cli_[n - 2].baseCode, 300);
        EXPECT_EQ(cli_[n - 1].baseCode, 900);
    }
    // A faulty code counts even when its element is filtered out.
    std::string text = product(2, 2);
    // 12 is the length of baseCode="1". The new text has ten characters, over the limit of eight,
    // so it is an error even though slot mode drops an element with such a low code.
    text.replace(text.find("baseCode=\"1\""), 12, "baseCode=\"1x23456789\"");
    std::string path = write("bad_code.xml", text);
    EXPECT_EQ(loadCliDefByParts(path.c_str(), cli_, DEF_MODE_SLOT, nullptr), -1);
}

TEST_F(DefLoad, SnmpRowsOnlyForElementsWithCodeOrTrap) {
    std::string path =
        write("snmp.xml",
              "<Product defVer=\"1\">"
              "<ModAttr baseLabel=\"a\" baseCode=\"210\" codeGenCode=\"7\" snmpAttrType=\"3\"/>"
              "<ModAttr baseLabel=\"b\" baseCode=\"211\"/>"
              "<ModAttr baseLabel=\"c\" baseCode=\"100\" trapId=\"12\" numIndex=\"4\" set=\"yes\""
              " snmpAttrIndexOffset=\"2\"/>"
              "<ModAttr baseLabel=\"d\" baseCode=\"212\" codeGenCode=\"\" trapId=\"\"/>"
              "<LxAttr baseLabel=\"e\" baseCode=\"300\" trapId=\"5\"/>"
              "<LxAttr baseLabel=\"f\" baseCode=\"6\"/></Product>");
    // Rows come from a, which has a codeGenCode, and from c and e, which have a trapId. b and f
    // have neither, and d has both but empty, which counts as absent.
    ASSERT_EQ(loadSnmpDef(path.c_str(), snmp_), 3);
    EXPECT_STREQ(snmp_[0].baseLabel, "a");
    EXPECT_EQ(snmp_[0].codeGenCode, 7);
    EXPECT_EQ(snmp_[0].snmpAttrType, 3);
    EXPECT_EQ(snmp_[0].snmpAttrIndexOffset, 1);
    EXPECT_EQ(snmp_[0].trapId, 0);
    EXPECT_EQ(snmp_[0].numIndex, 1);
    EXPECT_STREQ(snmp_[1].baseLabel, "c");
    EXPECT_EQ(snmp_[1].trapId, 12);
    EXPECT_EQ(snmp_[1].numIndex, 4);
    EXPECT_EQ(snmp_[1].set, 1);
    EXPECT_EQ(snmp_[1].snmpAttrIndexOffset, 2);
    EXPECT_STREQ(snmp_[2].baseLabel, "e");
    // An LxAttr gets 0 here, where a ModAttr without numIndex gets 1, as in row 0.
    EXPECT_EQ(snmp_[2].numIndex, 0);
    EXPECT_EQ(snmp_[2].snmpAttrType, 1);

    // Slot mode also drops c, whose code is 100, and keeps e because it is an LxAttr.
    ASSERT_EQ(loadSnmpDefByParts(path.c_str(), snmp_, DEF_MODE_SLOT, nullptr), 2);
    EXPECT_STREQ(snmp_[0].baseLabel, "a");
    EXPECT_STREQ(snmp_[1].baseLabel, "e");

    // loadSnmpDef checks the label of a ModAttr before the skip test, the
    // ByParts loader only of the rows it fills.
    std::string unlabelled =
        write("snmp2.xml",
              "<Product defVer=\"1\">"
              "<ModAttr baseLabel=\"a\" baseCode=\"210\" codeGenCode=\"7\"/>"
              "<ModAttr baseCode=\"211\"/>"
              "<LxAttr baseLabel=\"e\" baseCode=\"300\"/><LxAttr baseLabel=\"f\" baseCode=\"6\"/>"
              "</Product>");
    // The element without a label has no codeGenCode or trapId either, so it would never become a
    // row. loadSnmpDef still reports it, while the other loader fills one row and returns 1.
    EXPECT_EQ(loadSnmpDef(unlabelled.c_str(), snmp_), -1);
    EXPECT_EQ(loadSnmpDefByParts(unlabelled.c_str(), snmp_, 2, nullptr), 1);
}

// Tables are loaded from several threads of one process at once; every
// row must point at its own text in the shared pool.
TEST_F(DefLoad, ConcurrentLoadsShareThePool) {
    // Earlier tests in the same run may have used the pool, so growth is measured from here and
    // not from 0.
    int before = helpOffset;
    std::vector<std::thread> threads;
    // Tables and results have their full size before a thread starts, so the addresses the threads
    // write to stay put, and each thread has its own slot in both.
    std::vector<std::vector<AttrCli>> tables(4, std::vector<AttrCli>(kMaxAttrs));
    std::vector<int> results(tables.size());
    for (size_t i = 0; i < tables.size(); ++i)
        threads.emplace_back(
            [&, i] { results[i] = loadCliDef(dataFile("attrs.xml").c_str(), tables[i].data()); });
    for (std::thread& t : threads) t.join();
    // One load stores three texts with their terminators: 26 + 1 + 36 = 63 bytes, or 252 for four
    // loads. The empty help takes one byte, and rows without help take none. A lost update of the
    // offset would make the sum too small.
    const size_t perLoad = sizeof("Optical input power \"Rx\".") + sizeof("") +
                           sizeof("Firmware version of the controller.");
    EXPECT_EQ((size_t)(helpOffset - before), tables.size() * perLoad);
    for (size_t i = 0; i < tables.size(); ++i) {
        ASSERT_EQ(results[i], 5);
        EXPECT_STREQ(tables[i][0].help, "Optical input power \"Rx\".");
        EXPECT_STREQ(tables[i][3].help, "Firmware version of the controller.");
        // Compares addresses: each load stores its own copy, even of a text the pool already
        // holds.
        for (size_t j = 0; j < i; ++j) EXPECT_NE(tables[i][0].help, tables[j][0].help);
    }
}

// The pool belongs to the process and only grows: fill it in a child so
// that the other tests of this program keep their room.
TEST(DefLoadPool, FullPoolGivesTheOverflowText) {
    // In this style the child starts the test program again and runs this test alone, instead of
    // going on from a fork of a process that has had threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto fillPool = [] {
        unsetenv("ZELV_ROOT");
        plat::rootReload();
        mxml_node_t* el = mxmlNewElement(MXML_NO_PARENT, "ModAttr");
        mxmlElementSetAttr(el, "help", std::string(999, 'h').c_str());
        const char* help = nullptr;
        // 999-character texts until less than 1000 bytes are left, then
        // one text that ends exactly at the last byte of the pool.
        while (kHelpPoolSize - helpOffset > 1000) {
            parseAndSaveHelp(&help, el);
            if (help == overflowHelp) std::exit(1);
        }
        // One less than the room left, because the terminator takes the last byte.
        std::string rest(kHelpPoolSize - helpOffset - 1, 'r');
        // One character too many comes first: it must be refused without moving the offset, or the
        // exact fit after it would fail.
        mxmlElementSetAttr(el, "help", (rest + "r").c_str());
        parseAndSaveHelp(&help, el);
        if (help != overflowHelp) std::exit(2);
        mxmlElementSetAttr(el, "help", rest.c_str());
        parseAndSaveHelp(&help, el);
        if (help == overflowHelp || help + rest.size() + 1 != helpArray + kHelpPoolSize)
            std::exit(3);
        if (rest != help || helpOffset != kHelpPoolSize) std::exit(4);
        // Even an empty text needs a byte for its terminator, so a full pool refuses it as well.
        mxmlElementSetAttr(el, "help", "");
        parseAndSaveHelp(&help, el);
        if (help != overflowHelp || std::strcmp(help, "Help buffer overflowed.") != 0) std::exit(5);
        mxmlDelete(el);

        AttrCli rows[kMaxAttrs];
        // A full pool is not a load error: all five rows are filled, and the help pointer goes to
        // the overflow text. Row 1 has no help attribute and still gets undefHelp.
        if (loadCliDef(MSG_TEST_DATA "/attrs.xml", rows) != 5) std::exit(6);
        if (rows[0].help != overflowHelp || rows[1].help != undefHelp) std::exit(7);
        std::exit(0);
    };
    // The exit code names the step that went wrong, since the child's own checks can't report to
    // the parent in any other way. The empty pattern accepts whatever the child prints.
    EXPECT_EXIT(fillPool(), ::testing::ExitedWithCode(0), "");
}

}  // namespace

namespace {

// The parser's complaints about a broken file reach the log, never
// standard error (the operator's terminal in a craft session). In a child
// of its own, so that its log file is the one of its root.
TEST(DefLoadErrors, ParserMessagesAreLoggedNotPrinted) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The root goes with the inner function, before the child exits.
    auto inRoot = []() -> int {
        testsupport::TempDir root("defload_log");
        if (!root.makeDirs({"/var/log"})) return 3;
        setenv("ZELV_ROOT", root.path().c_str(), 1);
        // The file is written under its full host path, but the loaders below are given
        // "/bad.xml", because they put the root in front themselves.
        std::ofstream(root.path("/bad.xml"))
            << "<Product defVer=\"1\"><ModAttr></Product>";  // a close tag that does not match
        AttrCli cli[kMaxAttrs];
        AttrSrv srv[kMaxAttrs];
        AttrSnmp snmp[kMaxAttrs];
        // All four loaders have to run: each must return 0, which also keeps the || from stopping
        // early.
        if (loadCliDef("/bad.xml", cli) != 0 || loadSrvDef("/bad.xml", srv) != 0 ||
            loadSnmpDef("/bad.xml", snmp) != 0 ||
            loadCliDefByParts("/bad.xml", cli, 2, nullptr) != 0)
            return 4;
        std::ifstream log(plat::logFilePath());
        std::string line;
        int logged = 0;
        while (std::getline(log, line))
            if (line.find("err: definition file /bad.xml: ") != std::string::npos) logged++;
        // One line from each of the four loaders. Fewer would mean a lost message, more a repeated
        // one.
        return logged == 4 ? 0 : 2;
    };
    // The pattern matches only empty output, so a single message on standard error fails the test
    // even when the exit code is 0.
    EXPECT_EXIT(std::exit(inRoot()), ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
