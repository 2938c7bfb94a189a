// The system database: layout and byte order of an image as the board
// holds it, and each getter's validity rule and default.
#include "device/sysdb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "device/eeprom.h"
#include "device/settings.h"
#include "eeprom_env.h"

namespace {

using devtest::putImage;

// The offsets in these tests count from the start of the database, so H is added to each of them
// to reach its place in the image.
constexpr int H = kSysDbBase;

// Fills the whole field: a shorter text is padded with zeros, so nothing of an earlier, longer
// text stays behind it, and a longer one is cut. A text of exactly width characters is stored
// without a terminator.
void putText(size_t field, const std::string& text, size_t width) {
    std::string padded = text;
    padded.resize(width, '\0');
    putImage(H + field, padded.data(), width);
}

// The image, the mirror _sysinfo and max_num_slots are shared by the whole process, so each test
// starts by setting them anew; otherwise a result could come from what the test before it stored.
class SysDb : public ::testing::Test {
   protected:
    void SetUp() override {
        devtest::clearImage();
        std::memset(&_sysinfo, 0, sizeof _sysinfo);
        max_num_slots = 10;
    }
};

// Bytes placed where the board keeps them read back field by field.
TEST_F(SysDb, BoardImageReadsBackFieldByField) {
    // Numbers are placed highest byte first, and rows count from 0: slot 3 starts at 444 + 28 * 2
    // = 500, with its type at byte 0, its name at byte 4 and its info at byte 24. User row 3
    // starts at 724 + 32 * 3 = 820.
    const struct {
        uint32_t at;
        std::vector<uint8_t> bytes;
    } raw[] = {
        {272, {'p', 'u', 'b', 'l', 'i', 'c'}},
        {272 + 12, {0, 0, 0, 4}},  // community 1 access
        {288, {'p', 'r', 'i', 'v'}},
        {288 + 12, {0, 0, 0, 6}},              // community 2 access
        {320, {10, 0, 0, 5, 192, 168, 1, 9}},  // trap destinations
        {444 + 28 * 2, {0, 0, 1, 5}},          // slot 3 card type 0x105
        {444 + 28 * 2 + 4, {'M', 'R', '-', 'P', 'I', 'N'}},
        {444 + 28 * 2 + 24, {2}},  // slot 3 card info
        {724 + 32 * 3, {'o', 'p', 'e', 'r'}},
        {724 + 32 * 3 + 24, {0, 0, 0, 6, 0, 0, 0, 1}},  // permission, used
        {1300, {'t', 'r', 'a', 'p', 's'}},
        {1300 + 12, {0, 0, 0, 4}},
    };
    for (const auto& r : raw) putImage(H + r.at, r.bytes.data(), r.bytes.size());

    // The image is first copied straight over the struct, with no getter between, so a moved or
    // padded member of SysInfo shows up here by itself. The numbers stay in the board's byte order
    // and need be32.
    SysInfo view;
    std::memcpy(&view, devtest::image() + H, sizeof view);
    EXPECT_STREQ(view.community[0].name, "public");
    EXPECT_EQ(be32(view.community[0].access), 4u);
    EXPECT_EQ(be32(view.community[1].access), 6u);
    EXPECT_EQ(be32(view.trapAddress[0]), 0x0A000005u);
    EXPECT_EQ(be32(view.slot[2].cardType), 0x105u);
    EXPECT_EQ(view.slot[2].info, 2);
    EXPECT_EQ(be32(view.user[3].permission), 6u);
    EXPECT_EQ(be32(view.user[3].used), 1u);
    EXPECT_EQ(be32(view.trapCommunity.access), 4u);

    // The same bytes now go through the getters. Their slot numbers start at 1, so slot 3 is
    // view.slot[2] above.
    uint32_t type = 0;
    EXPECT_EQ(db_GetCardTypeBySlot(H, &type, 3), 0);
    EXPECT_EQ(type, 0x105u);
    uint8_t info = 0;
    EXPECT_EQ(db_GetCardInfoBySlot(H, &info, 3), 0);
    EXPECT_EQ(info, 2);
    SysInfo out{};
    EXPECT_EQ(db_GetUsername(H, &out), 0);
    EXPECT_STREQ(out.user[3].name, "oper");
    EXPECT_EQ(be32(out.user[3].permission), 6u);
    EXPECT_EQ(db_GetCommunityStrings(H, &out), 0);
    EXPECT_EQ(be32(out.community[1].access), 6u);
    EXPECT_EQ(db_GetTrapAddress(H, &out), 0);
    EXPECT_EQ(out.trapAddress[1][3], 9);

    uint8_t word[4];
    setBe32(word, 0x01020304);
    EXPECT_EQ(word[0], 1);
    EXPECT_EQ(word[3], 4);
}

// The second argument limits how many characters are judged: "a/b" fails within 20, but passes
// with 1, where only the "a" is looked at. An empty text is valid, a null one is not, and bytes
// above 0x7F are refused.
TEST(IsStringValid, Characters) {
    const struct {
        const char* text;
        int n;
        int valid;
    } cases[] = {
        {"web_01", 20, 1},
        {"a b,c.d:e@f*g-h", 20, 1},
        {"", 20, 1},
        {"a/b", 20, 0},
        {"a/b", 1, 1},
        {"tab\there", 20, 0},
        {"\xc3\xa9t\xc3\xa9", 20, 0},
        {nullptr, 5, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "null");
        EXPECT_EQ(isStringValid(c.text, c.n), c.valid);
    }
}

// Every row runs through the same checks, but the rule for an empty text differs by field: the
// host name and the contact fall back to a default, while the chassis type stays empty. A text
// with a refused character, such as "a/b", is replaced as a whole.
TEST_F(SysDb, TextGettersKeepValidTextOrTakeTheDefault) {
    using Getter = int (*)(int, char*, int);
    const struct {
        Getter get;
        size_t field, width;
        std::string stored, expected;
    } cases[] = {
        {db_GetHostname, 252, 20, "web_01", "web_01"},
        {db_GetHostname, 252, 20, "a/b", "Zelv"},
        {db_GetHostname, 252, 20, "", "Zelv"},
        {db_GetHostname, 252, 20, "h2345678901234567890", "h2345678901234567890"},
        {db_GetSystemType, 424, 20, "Ondessa", "Ondessa"},
        {db_GetSystemType, 424, 20, "bad!", ""},
        {db_GetChassisType, 232, 20, "", ""},
        {db_GetOemVendor, 328, 36, "Acme:Rack7", "Acme:Rack7"},
        {db_GetOemVendor, 328, 36, "Acme#", kDefaultOemVendor},
        {db_GetSysContact, 364, 30, "", kDefaultSysContact},
        {db_GetSysLocation, 394, 30, "Rack 4, row 2", "Rack 4, row 2"},
        {db_GetSysLocation, 394, 30, "x\x01", kDefaultSysLocation},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        putText(c.field, c.stored, c.width);
        char out[40];
        // The buffer is wider than the widest field (36), and the fill shows whether a getter
        // writes behind the width it was given.
        std::memset(out, 'X', sizeof out);
        ASSERT_EQ(c.get(H, out, int(c.width)), 0);
        // The 20-character host name fills its field and leaves no room for a terminator, so the
        // length has to be bounded by the width.
        EXPECT_EQ(std::string(out, strnlen(out, c.width)), c.expected);
        EXPECT_EQ(out[c.width], 'X');  // nothing past the width
        // The mirror has the layout of the image, so the same field offset finds the text there;
        // it must hold the default too when the stored text was refused.
        const char* mirror = reinterpret_cast<const char*>(&_sysinfo) + c.field;
        EXPECT_EQ(std::string(mirror, strnlen(mirror, c.width)), c.expected);
        // A null output is accepted, while a size one above the field's width or a negative first
        // argument is refused.
        EXPECT_EQ(c.get(H, nullptr, int(c.width)), 0);
        EXPECT_EQ(c.get(H, out, int(c.width) + 1), -1);
        EXPECT_EQ(c.get(-1, out, int(c.width)), -1);
    }
}

// With a size of 6 the caller gets five characters and the terminator, so "longhostname" becomes
// "longh". The cut touches the caller's copy alone.
TEST_F(SysDb, TextGettersWriteNoMoreThanTheCallersSize) {
    putText(252, "longhostname", 20);
    char out[12];
    std::memset(out, 'X', sizeof out);
    ASSERT_EQ(db_GetHostname(H, out, 6), 0);
    EXPECT_STREQ(out, "longh");
    EXPECT_EQ(out[6], 'X');
    EXPECT_STREQ(_sysinfo.hostname, "longhostname");  // the mirror is whole
}

// Unlike db_GetHostname, which shortens a text to the caller's size, db_GetString refuses: "abc"
// fits in 8, but with a size of 2 the result is -1.
TEST_F(SysDb, GetStringChecksTheCallersRequest) {
    putText(252, "abc", 20);
    EepromReq r{};
    r.offset = 252;
    r.length = 20;
    char dest[8];
    EXPECT_EQ(db_GetString(H, dest, 8, &r), 0);
    EXPECT_STREQ(dest, "abc");
    EXPECT_EQ(db_GetString(H, dest, 2, &r), -1);  // longer than width
    putText(252, "a/b", 20);
    EXPECT_EQ(db_GetString(H, nullptr, 8, &r), -1);
    EXPECT_EQ(db_GetString(-1, dest, 8, &r), -1);
}

// The vendor field holds "name:chassis". The name is the part before the colon, or "ZelVanta" when
// that is empty. For the chassis the field of its own comes first, then the part after the colon,
// then "ZelVanta". A chassis of 20 characters fills its field and is passed over for "Rack7"; one
// of 19 is taken.
TEST_F(SysDb, VendorNameAndChassisName) {
    const struct {
        std::string vendor, chassis, name, chassisName;
    } cases[] = {
        {"Acme:Rack7", "", "Acme", "Rack7"},
        {"ZelVanta:Big", "Ondessa", "ZelVanta", "Ondessa"},
        {"ZelVanta", "", "ZelVanta", "ZelVanta"},
        {"Acme", "Rack", "Acme", "Rack"},
        {":Rack7", "", "ZelVanta", "Rack7"},
        {"", "", "ZelVanta", "ZelVanta"},
        {"Acme:Rack7", "c2345678901234567890", "Acme", "Rack7"},
        {"Acme:", "c234567890123456789", "Acme", "c234567890123456789"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vendor + "|" + c.chassis);
        putText(328, c.vendor, 36);
        putText(232, c.chassis, 20);
        // One zeroed byte more than the size passed on, so the result can be compared as a string
        // even if it fills the field.
        char name[37] = {}, chassis[21] = {};
        EXPECT_EQ(db_GetOemVendorName(H, name, 36), 0);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(db_GetOemVendorChassis(H, chassis, 20), 0);
        EXPECT_EQ(chassis, c.chassisName);
    }
    char out[40];
    EXPECT_EQ(db_GetOemVendorName(H, out, 37), -1);
    EXPECT_EQ(db_GetOemVendorChassis(H, out, 21), -1);
    // These two answer a negative first argument with 0 and the default name, where the other text
    // getters give -1; a size above the field is still refused.
    EXPECT_EQ(db_GetOemVendorName(-1, out, 36), 0);
    EXPECT_STREQ(out, "ZelVanta");
    EXPECT_EQ(db_GetOemVendorChassis(-1, out, 20), 0);
    EXPECT_STREQ(out, "ZelVanta");
}

TEST_F(SysDb, CommunitiesAndTrapCommunity) {
    const std::string setting = devtest::root() + kTrapCommunitySetting;
    std::remove(setting.c_str());      // a setting an earlier run left
    putText(272, "abcdefghijkl", 12);  // 12 characters fill the name
    uint8_t rw[4] = {0, 0, 0, 6};
    putImage(H + 284, rw, 4);
    // The refused name takes its access right with it: 6 is stored beside "bad/name", yet the
    // caller gets an empty name and access 0.
    putText(288, "bad/name", 12);
    putImage(H + 300, rw, 4);
    putText(1300, "", 12);
    uint8_t ro[4] = {0, 0, 0, 4};
    putImage(H + 1312, ro, 4);

    // The fill marks what the getter leaves alone: a member still 0x55555555 afterwards was not
    // written, which the check of the trap community's access relies on.
    SysInfo out;
    std::memset(&out, 0x55, sizeof out);
    EXPECT_EQ(db_GetCommunityStrings(H, &out), 0);
    EXPECT_EQ(std::string(out.community[0].name, 12), "abcdefghijkl");
    EXPECT_EQ(be32(out.community[0].access), 6u);
    EXPECT_EQ(be32(out.community[1].access), 0u);
    EXPECT_EQ(out.community[1].name[0], 0);
    EXPECT_EQ(out.community[2].name[0], 0);
    // No setting installed: the default trap community stays empty.
    EXPECT_EQ(out.trapCommunity.name[0], 0);

    // With the stored trap community empty, its name comes from the setting file, without the line
    // feed, and goes to both the caller and the mirror.
    std::ofstream(setting) << "trapname\n";
    EXPECT_EQ(db_GetCommunityStrings(H, &out), 0);
    EXPECT_STREQ(out.trapCommunity.name, "trapname");
    EXPECT_STREQ(_sysinfo.trapCommunity.name, "trapname");
    EXPECT_EQ(be32(out.trapCommunity.access), 0x55555555u);  // left as it was
    EXPECT_EQ(db_GetCommunityStrings(-1, &out), -1);
    std::remove(setting.c_str());
}

TEST_F(SysDb, EachTrapAddressIsJudgedOnItsOwn) {
    const struct {
        uint8_t stored[8];
        uint8_t expected[8];
    } cases[] = {
        {{10, 0, 0, 1, 10, 0, 0, 5}, {10, 0, 0, 1, 10, 0, 0, 5}},
        {{0, 0, 0, 0, 10, 0, 0, 5}, {0, 0, 0, 0, 10, 0, 0, 5}},
        {{255, 255, 255, 255, 10, 0, 0, 5}, {0, 0, 0, 0, 10, 0, 0, 5}},
        {{10, 0, 0, 1, 255, 255, 255, 255}, {10, 0, 0, 1, 0, 0, 0, 0}},
        {{255, 255, 255, 255, 255, 255, 255, 255}, {0}},
    };
    for (const auto& c : cases) {
        putImage(H + 320, c.stored, 8);
        SysInfo out{};
        EXPECT_EQ(db_GetTrapAddress(H, &out), 0);
        EXPECT_EQ(0, std::memcmp(out.trapAddress, c.expected, 8));
        EXPECT_EQ(0, std::memcmp(_sysinfo.trapAddress, c.expected, 8));
    }
}

TEST_F(SysDb, SlotGetters) {
    // Lowered from the fixture's 10 so that slot 5 is the first number out of range below.
    max_num_slots = 4;
    // A refused type is still answered: the caller gets 255 along with -1. 46 passes and 47 does
    // not, and likewise 0x105 passes but 0x12F, which is 0x100 + 47, does not. A stored 255 gives
    // the same output with result 0, so only the result tells the two apart.
    const struct {
        uint32_t stored, out;
        int result;
    } cases[] = {
        {0x105, 0x105, 0}, {46, 46, 0},      {47, 255, -1},         {254, 254, 0},
        {255, 255, 0},     {0x12F, 255, -1}, {0xFFFFFFFF, 255, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        uint8_t word[4];
        setBe32(word, c.stored);
        putImage(H + 444 + 28, word, 4);
        uint32_t out = 0;
        EXPECT_EQ(db_GetCardTypeBySlot(H, &out, 2), c.result);
        EXPECT_EQ(out, c.out);
    }
    uint32_t out;
    EXPECT_EQ(db_GetCardTypeBySlot(H, &out, 0), -1);
    EXPECT_EQ(db_GetCardTypeBySlot(H, &out, 5), -1);
    // The last case left 0xFFFFFFFF in slot 2, which gives -1 with an output; without one the call
    // is expected to give 0.
    EXPECT_EQ(db_GetCardTypeBySlot(H, nullptr, 2), 0);
    EXPECT_EQ(db_GetCardTypeBySlot(-1, &out, 2), -1);

    putText(444 + 4, "OR-PIN", 20);
    // A refused display name does not fail the call: the result is 0 and the text "Empty", in the
    // mirror as well.
    putText(444 + 28 + 4, "bad/name", 20);
    char name[21] = {};
    EXPECT_EQ(db_GetCardDisplayNameBySlot(H, name, 1), 0);
    EXPECT_STREQ(name, "OR-PIN");
    EXPECT_EQ(db_GetCardDisplayNameBySlot(H, name, 2), 0);
    EXPECT_STREQ(name, "Empty");
    EXPECT_STREQ(_sysinfo.slot[1].name, "Empty");
}

// A slot count of 0 ends the process instead of giving -1. EXPECT_DEATH runs the call in a child
// process, so the test program itself goes on.
TEST_F(SysDb, SlotGetterWithoutSlotCountAborts) {
    max_num_slots = 0;
    uint32_t out;
    EXPECT_DEATH(db_GetCardTypeBySlot(H, &out, 1), "");
}

TEST_F(SysDb, UserRowsNeedANameAndARight) {
    auto row = [](int i, const std::string& name, uint32_t perm) {
        UserEntry e{};
        // Copies at most the 24 bytes of the name member, so a long test name cannot run into the
        // permission behind it.
        std::memcpy(e.name, name.data(), name.size() < 24 ? name.size() : 24);
        setBe32(e.permission, perm);
        setBe32(e.used, 1);
        putImage(H + 724 + 32 * i, &e, sizeof e);
    };
    // Rows 0 and 4 are taken, with rights 4 and 14. Row 1 fails by its right of 1, row 2 by its
    // empty name, row 3 by the "!", and row 5 by its length, as 20 characters are the longest name
    // accepted.
    row(0, "operator", 4);
    row(1, "viewer", 1);
    row(2, "", 6);
    row(3, "bad name!", 6);
    row(4, "u2345678901234567890", 14);
    row(5, "u23456789012345678901", 14);  // 21 characters
    SysInfo out;
    std::memset(&out, 0, sizeof out);
    // Set beforehand to show that a refused row is skipped, not cleared: the caller's old content
    // stays in it.
    std::strcpy(out.user[1].name, "keep");
    EXPECT_EQ(db_GetUsername(H, &out), 0);
    EXPECT_STREQ(out.user[0].name, "operator");
    EXPECT_EQ(be32(out.user[0].permission), 4u);
    EXPECT_EQ(be32(out.user[0].used), 1u);
    EXPECT_STREQ(out.user[1].name, "keep");
    EXPECT_EQ(out.user[2].name[0], 0);
    EXPECT_EQ(out.user[3].name[0], 0);
    EXPECT_STREQ(out.user[4].name, "u2345678901234567890");
    EXPECT_EQ(out.user[5].name[0], 0);
    EXPECT_EQ(db_GetUsername(H, nullptr), -1);
    EXPECT_EQ(db_GetUsername(-1, &out), -1);
}

TEST_F(SysDb, SetNetworkWritesTheMirrorsFields) {
    for (int i = 0; i < 4; i++)
        std::memcpy(reinterpret_cast<char*>(&_sysinfo) + 32 + 50 * i, network[i], 50);
    // Passed in zeroed, while the texts lie in the mirror at 32, 82, 132 and 182; finding them in
    // the image proves that the mirror is the source.
    SysInfo ignored{};
    ASSERT_EQ(db_SetNetwork(H, &ignored), 0);
    auto cells = devtest::windowBytes();
    EXPECT_STREQ(reinterpret_cast<const char*>(cells.data()) + H + 82, "192.168.1.200");
    EXPECT_STREQ(reinterpret_cast<const char*>(devtest::image()) + H + 182, "192.168.1.1");
    EXPECT_EQ(db_SetNetwork(-1, &ignored), -1);
}

}  // namespace

// Getters run on several threads of one process (the server's, the web
// server's): each call gives the stored text whole, whatever the other
// thread's getter does to the mirror meanwhile.
TEST_F(SysDb, GettersOnTwoThreadsGiveTheStoredTextWhole) {
    putText(252, "web01", 20);
    putText(394, "Rack 4, row 2", 30);
    putText(444 + 4, "OR-PIN", 20);
    putText(272, "public", 12);
    // The lambdas capture nothing, so they convert to plain function pointers; H can be used
    // inside them because it is a constant.
    const struct {
        const char* name;
        std::string (*get)();
        std::string expected;
    } cases[] = {
        {"host name",
         [] {
             char out[20];
             db_GetHostname(H, out, 20);
             return std::string(out, strnlen(out, 20));
         },
         "web01"},
        {"location",
         [] {
             char out[30];
             db_GetSysLocation(H, out, 30);
             return std::string(out, strnlen(out, 30));
         },
         "Rack 4, row 2"},
        {"display name",
         [] {
             char out[20];
             db_GetCardDisplayNameBySlot(H, out, 1);
             return std::string(out, strnlen(out, 20));
         },
         "OR-PIN"},
        {"community",
         [] {
             SysInfo out{};
             db_GetCommunityStrings(H, &out);
             return std::string(out.community[0].name, strnlen(out.community[0].name, 12));
         },
         "public"},
    };
    // Whether two calls overlap is a matter of chance, so each thread repeats its getter often
    // enough to make a clash likely.
    constexpr int kCalls = 100000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> wrong{0};
        auto run = [&] {
            for (int i = 0; i < kCalls; i++)
                if (c.get() != c.expected) wrong++;
        };
        // The same getter runs on the new thread and on this one at once. The join must come
        // before wrong is read and before it goes out of scope, since the other thread holds a
        // reference to it.
        std::thread other(run);
        run();
        other.join();
        EXPECT_EQ(wrong.load(), 0);
    }
}
