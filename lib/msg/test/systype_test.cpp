// System type configuration: every type, letter case, slot arrays and the
// common definition link made only when absent.
#include "msg/systype.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/temp_root.h"

namespace {

namespace fs = std::filesystem;

// Runs conf_SysType inside a temporary root and checks both the fields it fills and the link it
// leaves at kCommonDefLink. GoogleTest builds a new fixture for each test, so links and files are
// not shared between tests, only between the rows of one test. The test of the name lookup needs
// no root and stands outside the fixture.
class SysTypeTest : public ::testing::Test {
   protected:
    void SetUp() override { ASSERT_TRUE(root_.ok()); }
    std::string link() const { return root_.path(kCommonDefLink); }

    testsupport::TempRoot root_{"systype", {"/bin/Zelv/def"}};
};

// Copies up to the -1 that ends a table, so 200, 390, -1 gives {200, 390}. Null also gives an
// empty vector, so callers must check the pointer itself to tell the two apart.
std::vector<int32_t> list(const int32_t* l) {
    std::vector<int32_t> v;
    while (l && *l != -1) v.push_back(*l++);
    return v;
}

TEST_F(SysTypeTest, EveryTypeAndItsLink) {
    // Names match in any letter case but only whole: "Morvessa2" and "" are expected to succeed
    // with the VORN values.
    const struct {
        const char* name;
        int32_t slots, supplies, compat;
        std::vector<int32_t> inclusion;
        const char* target;  // null: no link
    } cases[] = {
        {"Morvessa", 4, 1, 2, {}, "Morvessa.xml"},
        {"mORVESSA", 4, 1, 2, {}, "Morvessa.xml"},
        {"ondessa", 8, 1, 8, {200, 390, 704, 705, 800, 801}, "Ondix.xml"},
        {"SOLO", 0, 1, 1, {}, nullptr},
        {"solo", 0, 1, 1, {}, nullptr},
        {"VORN", 10, 2, 4, {200, 390, 704, 705, 800, 244}, "Vorn.xml"},
        {"", 10, 2, 4, {200, 390, 704, 705, 800, 244}, "Vorn.xml"},
        {"Morvessa2", 10, 2, 4, {200, 390, 704, 705, 800, 244}, "Vorn.xml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An existing link is kept, so without this the "ondessa" row would still read
        // Morvessa.xml.
        fs::remove(link());
        SysTypeConf conf;
        // Set beforehand to show that owner survives the call and that a type without a list
        // resets the pointer to null.
        conf.owner = 0x1234;
        conf.basecodeInclusion = vorn_basecode_inclusion;
        ASSERT_EQ(conf_SysType(c.name, 0, &conf), 0);
        EXPECT_EQ(conf.owner, 0x1234);
        EXPECT_EQ(conf.numSlots, c.slots);
        EXPECT_EQ(conf.numPowerSupplies, c.supplies);
        EXPECT_EQ(conf.systemCompat, c.compat);
        EXPECT_EQ(list(conf.basecodeInclusion), c.inclusion);
        if (c.inclusion.empty()) {
            EXPECT_EQ(conf.basecodeInclusion, nullptr);
        }
        EXPECT_EQ(conf.slotArray, nullptr);
        if (c.target) {
            ASSERT_TRUE(fs::is_symlink(link()));
            EXPECT_EQ(fs::read_symlink(link()), c.target);
        } else {
            // symlink_status does not follow the link, so even a dangling one would be noticed.
            EXPECT_FALSE(fs::exists(fs::symlink_status(link())));
        }
    }
}

TEST_F(SysTypeTest, ExistingLinkOrFileIsLeftAlone) {
    // Other.xml is never created: a dangling link must count as present too.
    fs::create_symlink("Other.xml", link());
    SysTypeConf conf;
    EXPECT_EQ(conf_SysType("Ondessa", 0, &conf), 0);
    EXPECT_EQ(fs::read_symlink(link()), "Other.xml");

    // Removed first, since writing through the link would create Other.xml instead of a plain
    // file.
    fs::remove(link());
    std::ofstream(link()) << "<x/>";
    EXPECT_EQ(conf_SysType("Morvessa", 0, &conf), 0);
    EXPECT_FALSE(fs::is_symlink(link()));
    std::ifstream in(link());
    std::string text;
    in >> text;
    EXPECT_EQ(text, "<x/>");
}

TEST_F(SysTypeTest, SlotArrays) {
    const struct {
        const char* name;
        int size;
        size_t slots;
    } cases[] = {{"Ondessa", 12484, 8}, {"VORN", 16, 10}, {"Morvessa", 1, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SysTypeConf conf;
        ASSERT_EQ(conf_SysType(c.name, c.size, &conf), 0);
        ASSERT_NE(conf.slotArray, nullptr);
        const unsigned char* p = static_cast<const unsigned char*>(conf.slotArray);
        // For Ondessa 8 * 12484 = 99872 bytes, all expected to be zero; the caller frees the
        // array.
        size_t bytes = c.slots * size_t(c.size);
        size_t nonzero = 0;
        for (size_t i = 0; i < bytes; i++) nonzero += p[i] != 0;
        EXPECT_EQ(nonzero, 0u);
        std::free(conf.slotArray);
    }
    // No slots, or no element size: success with nothing to use.
    SysTypeConf conf;
    EXPECT_EQ(conf_SysType("SOLO", 12484, &conf), 0);
    EXPECT_EQ(conf.numSlots, 0);
    std::free(conf.slotArray);
    // conf still holds the pointer just freed, so the call must overwrite it with null.
    EXPECT_EQ(conf_SysType("Ondessa", 0, &conf), 0);
    EXPECT_EQ(conf.slotArray, nullptr);
}

TEST(SysTypeNames, KnownNamesInTheTablesSpelling) {
    std::vector<std::string> names;
    for (size_t i = 0; sysTypeNameAt(i); i++) names.push_back(sysTypeNameAt(i));
    EXPECT_EQ(names, (std::vector<std::string>{"Morvessa", "Ondessa", "SOLO", "VORN"}));
    // Unlike conf_SysType, the lookup has no fallback: unknown, empty and null names give nullptr.
    const struct {
        const char* given;
        const char* name;  // null: not a system type
    } cases[] = {{"vorn", "VORN"},         {"Solo", "SOLO"},       {"ONDESSA", "Ondessa"},
                 {"Morvessa", "Morvessa"}, {"Morvessa2", nullptr}, {"", nullptr},
                 {nullptr, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given ? c.given : "(null)");
        const char* got = sysTypeName(c.given);
        if (c.name)
            EXPECT_STREQ(got, c.name);
        else
            EXPECT_EQ(got, nullptr);
    }
}

TEST_F(SysTypeTest, NullArguments) {
    SysTypeConf conf;
    EXPECT_EQ(conf_SysType(nullptr, 0, &conf), -1);
    EXPECT_EQ(conf_SysType("VORN", 0, nullptr), -1);
}

}  // namespace
