// The card model table: its shape and every look-up's matching rules.
#include "device/chassis.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>

#include "device/sysdb.h"

namespace {

const CardModelEntry* row(int i) {
    return &chassis_name_file_type_table[i];
}

TEST(CardModels, TableShape) {
    // The 62 rows are 60 card models, the "Unknown" row at index 60 and an end row at index 61
    // without a name.
    ASSERT_EQ(chassis_name_file_type_table_num(), 62);
    // Indexed by the mask value itself, so the counts land in slots 1, 2, 4 and 8.
    int perMask[9] = {};
    int variants = 0;
    for (int i = 0; i < 60; i++) {
        SCOPED_TRACE(i);
        ASSERT_NE(row(i)->name, nullptr);
        ASSERT_NE(row(i)->defFile, nullptr);
        EXPECT_TRUE(std::string(row(i)->defFile).ends_with(".xml"));
        // A model row belongs to exactly one chassis line. A card sold for two lines therefore
        // needs two rows, and the four counts below add up to 60 (11 + 17 + 14 + 18).
        ASSERT_EQ(std::popcount(row(i)->mask), 1);
        perMask[row(i)->mask]++;
        // The variant flag is taken off before the range check, because a flagged code lies above
        // the base codes.
        uint32_t base = row(i)->type & ~kCardVariant;
        EXPECT_LE(base, 45u);
        if (row(i)->type & kCardVariant) {
            variants++;
            EXPECT_TRUE(row(i)->mask == 4 || row(i)->mask == 8);
        }
    }
    EXPECT_EQ(perMask[1], 11);
    EXPECT_EQ(perMask[2], 17);
    EXPECT_EQ(perMask[4], 14);
    EXPECT_EQ(perMask[8], 18);
    EXPECT_EQ(variants, 5);
    EXPECT_STREQ(row(57)->name, "Ondessa");
    EXPECT_STREQ(row(57)->defFile, "Ondix.xml");
    EXPECT_EQ(row(57)->type, 26u);
    EXPECT_STREQ(row(58)->defFile, "Morvessa.xml");
    EXPECT_EQ(row(58)->type, 7u);
    EXPECT_STREQ(row(59)->defFile, "Vorn.xml");
    EXPECT_EQ(row(59)->type, 16u);
    EXPECT_STREQ(row(60)->name, "Unknown");
    EXPECT_EQ(row(60)->defFile, nullptr);
    EXPECT_EQ(row(60)->mask, 7u);
    EXPECT_EQ(row(61)->name, nullptr);
    EXPECT_EQ(row(61)->mask, 0u);
}

TEST(CardModels, CodeLookups) {
    EXPECT_STREQ(chassis_map_type_to_name(254, 2), "Unknown");
    EXPECT_STREQ(chassis_map_type_to_name(254, 8), "Unknown");  // no row fits
    // An empty slot has a name of its own: 255 and the end code give "Empty", while a code that
    // merely has no row gives "Unknown".
    EXPECT_STREQ(chassis_map_type_to_name(255, 15), "Empty");
    EXPECT_STREQ(chassis_map_type_to_name(kCardTypeEnd, 15), "Empty");
    EXPECT_STREQ(chassis_map_type_to_name(26, 8), "Ondessa");
    // One code, a model per chassis line.
    EXPECT_STREQ(chassis_map_type_to_name(3, 1), "SR-PIN");
    EXPECT_STREQ(chassis_map_type_to_name(3, 8), "OR-PIN");
    EXPECT_STREQ(chassis_map_type_to_name(3, 4), "Unknown");
    // The flag is part of the code that is looked up, so 6 with the flag finds a row of its own.
    EXPECT_STREQ(chassis_map_type_to_name(6 | kCardVariant, 8), "OA-EDFA23");
    // Hub proxy cards: 18 serves up to eight hubs, 19 one.
    for (uint32_t line : {2u, 8u}) {
        EXPECT_NE(std::strstr(chassis_map_type_to_name(18, line), "PROXY8"), nullptr) << line;
        EXPECT_NE(std::strstr(chassis_map_type_to_name(19, line), "PROXY"), nullptr) << line;
    }

    // The file look-up has no fallback text. A code without a row and a row without a file both
    // give null, so callers must check for it.
    EXPECT_EQ(chassis_map_type_to_file(255, 15), nullptr);
    EXPECT_EQ(chassis_map_type_to_file(254, 2), nullptr);  // the Unknown row
    EXPECT_STREQ(chassis_map_type_to_file(16, 4), "Vorn.xml");
    EXPECT_EQ(chassis_map_type_to_file(16, 1), nullptr);
}

// The name look-ups differ in how they treat case: chassis_parse_name wants the exact letters,
// while the look-ups for file and type accept "morvessa" and "ONDESSA". In each of them the line
// mask must fit as well.
TEST(CardModels, NameLookups) {
    EXPECT_EQ(chassis_parse_name("Morvessa", 2), 0);
    EXPECT_EQ(chassis_parse_name("morvessa", 2), -1);  // exact
    EXPECT_EQ(chassis_parse_name("Morvessa", 4), -1);
    EXPECT_EQ(chassis_parse_name(nullptr, 15), -1);
    EXPECT_STREQ(chassis_map_name_to_file("morvessa", 2), "Morvessa.xml");
    EXPECT_STREQ(chassis_map_name_to_file("vorn", 4), "Vorn.xml");
    EXPECT_EQ(chassis_map_name_to_file("Unknown", 1), nullptr);  // no file
    EXPECT_EQ(chassis_map_name_to_file(nullptr, 1), nullptr);
    EXPECT_EQ(chassis_map_name_to_type("unknown", 1), 254u);
    EXPECT_EQ(chassis_map_name_to_type("ONDESSA", 8), 26u);
    // A name that is not found gives 255, the code shown as "Empty", and not 254, which belongs to
    // the "Unknown" row.
    EXPECT_EQ(chassis_map_name_to_type("nothing", 15), 255u);
    EXPECT_EQ(chassis_map_name_to_type(nullptr, 15), 255u);
}

// Access by index still applies the line mask. An index outside 0 to 61 or a mask that does not
// fit gives null for the name and 0 for the type, so 0 here means no match.
TEST(CardModels, EntryLookups) {
    EXPECT_STREQ(chassis_get_name_per_entry(0, 1), row(0)->name);
    EXPECT_EQ(chassis_get_name_per_entry(0, 2), nullptr);
    EXPECT_EQ(chassis_get_name_per_entry(62, 15), nullptr);
    // Index 61 is inside the table, but its mask is 0, so even 15 shares no bit with it.
    EXPECT_EQ(chassis_get_name_per_entry(61, 15), nullptr);
    EXPECT_EQ(chassis_get_name_per_entry(-1, 15), nullptr);
    EXPECT_EQ(chassis_get_type_per_entry(59, 4), 16u);
    EXPECT_EQ(chassis_get_type_per_entry(59, 2), 0u);
    EXPECT_EQ(chassis_get_type_per_entry(62, 15), 0u);
}

// There are three outcomes: a variant's name turns the base code into the variant code, a plain
// model's name returns the code unchanged, and a wrong line, wrong letter case, null name or
// empty-slot code gives -1. For example, 24 becomes 280, which is 24 + 256, and 1 becomes 257.
TEST(CardModels, VariantCodes) {
    EXPECT_EQ(is_chassis_type_extension(24, "VA-EDFA17D", 4), 280);
    EXPECT_EQ(is_chassis_type_extension(1, "OT-1310H", 8), 257);
    EXPECT_EQ(is_chassis_type_extension(24, "VA-EDFA17", 4), 24);
    EXPECT_EQ(is_chassis_type_extension(24, "VA-EDFA17D", 8), -1);
    EXPECT_EQ(is_chassis_type_extension(24, "va-edfa17d", 4), -1);
    EXPECT_EQ(is_chassis_type_extension(255, "VA-EDFA17D", 4), -1);
    EXPECT_EQ(is_chassis_type_extension(kCardTypeEnd, "VA-EDFA17D", 4), -1);
    EXPECT_EQ(is_chassis_type_extension(24, nullptr, 4), -1);
}

// The identity codes against the system's own numbers, any letter case.
TEST(CardModels, SystemTypeCodes) {
    const struct {
        const char* type;
        uint32_t code;
    } cases[] = {{"VORN", 16}, {"Morvessa", 7}, {"ondessa", 26}, {"SOLO", 21},
                 {"solo", 21}, {"Vorn2", 0},    {"", 0},         {nullptr, 0}};
    // "Vorn2" shows that a known name followed by more text does not match. Unknown, empty and
    // null names all give 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type ? c.type : "(null)");
        EXPECT_EQ(chassis_system_type_code(c.type), c.code);
    }
}

TEST(CardModels, DisplayNameOfASlot) {
    // The slot limit is a global that the look-up reads. With 4 slots, slot 5 is the first number
    // past the end.
    max_num_slots = 4;
    SysInfo info{};
    std::strcpy(info.oemVendor, "ZelVanta");
    // Twenty characters are copied without a terminator, so a reader that ran on past the field
    // would return more than this text.
    std::memcpy(info.slot[1].name, "StoredNameFills20chr", 20);
    info.slot[1].info = 1;
    // Slot numbers start at 1, so slot 2 is info.slot[1]. Under this vendor name the card's name
    // comes from the model table and the stored slot name is ignored.
    EXPECT_STREQ(chassis_get_card_display_name(2, 3, &info, 8), "OR-PIN");
    EXPECT_STREQ(chassis_get_card_display_name(2, 255, &info, 8), "Empty");
    EXPECT_STREQ(chassis_get_card_display_name(2, 40, &info, 8), "Unknown");
    EXPECT_EQ(chassis_get_card_display_name(0, 3, &info, 8), nullptr);
    EXPECT_EQ(chassis_get_card_display_name(5, 3, &info, 8), nullptr);
    EXPECT_EQ(chassis_get_card_display_name(2, 3, nullptr, 8), nullptr);
    // Sold under another name: the stored slot name, bounded to its field.
    std::strcpy(info.oemVendor, "Acme:Rack7");
    EXPECT_STREQ(chassis_get_card_display_name(2, 3, &info, 8), "StoredNameFills20chr");
}

}  // namespace
