// The operator's date and time words: form and ranges.
#include "device/datetime.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* date;
    const char* time;
    bool valid;
};

TEST(DateTime, FormAndRanges) {
    // The years run from 1970 to 2100 with the full leap rule: 2000 has a 29 February and 1900 has
    // none. One-digit parts are accepted, but signs, trailing characters and a five-digit year are
    // not. In the last row 4294967302 is 2^32 + 6, which would pass as month 6 if the number
    // wrapped at 32 bits.
    const Case cases[] = {
        {"02/29/2024", "10:00:00", true},
        {"02/29/2023", "10:00:00", false},
        {"02/29/1900", "10:00:00", false},
        {"04/31/2024", "10:00:00", false},
        {"02/29/2000", "00:00:00", true},
        {"12/31/2100", "23:59:59", true},
        {"01/01/1970", "00:00:00", true},
        {"01/01/1969", "00:00:00", false},
        {"01/01/2101", "00:00:00", false},
        {"13/01/2020", "00:00:00", false},
        {"00/10/2020", "00:00:00", false},
        {"06/00/2020", "00:00:00", false},
        {"6/5/2024", "9:7:2", true},
        {"06/15/2024", "24:00:00", false},
        {"06/15/2024", "23:60:00", false},
        {"06/15/2024", "23:00:60", false},
        {"06/15/2024", nullptr, false},
        {nullptr, "10:00:00", false},
        {"", "10:00:00", false},
        {"-1/15/2024", "10:00:00", false},
        {"06/-15/2024", "10:00:00", false},
        {"+6/15/2024", "10:00:00", false},
        {"06/15/2024x", "10:00:00", false},
        {"06/15/2024", "10:00:00 ", false},
        {"06/15/2024", "10:00:00\n", false},
        {"06/15", "10:00:00", false},
        {"06/15/2024/1", "10:00:00", false},
        {"06.15.2024", "10:00:00", false},
        {"06/15/2024", "10:00", false},
        {"06//2024", "10:00:00", false},
        {"06/15/02024", "10:00:00", false},
        {"4294967302/15/2024", "10:00:00", false},
    };
    for (const Case& c : cases) {
        rtc_time tm{};
        // No weekday is 77, so the value shows whether the parser wrote to the record. It must
        // still be there after a refusal.
        tm.tm_wday = 77;
        EXPECT_EQ(parseDateTime(c.date, c.time, &tm), c.valid)
            << (c.date ? c.date : "(null)") << " " << (c.time ? c.time : "(null)");
        if (!c.valid) {
            EXPECT_EQ(tm.tm_wday, 77) << "a refused word changes nothing";
        }
    }
}

TEST(DateTime, RecordFields) {
    rtc_time tm{};
    // Set beforehand so that the 0 expected below proves the parser clears the field.
    tm.tm_isdst = 1;
    ASSERT_TRUE(parseDateTime("03/05/2024", "09:07:02", &tm));
    // The record counts months from 0 and years from 1900, so March is 2 and 2024 is 124.
    EXPECT_EQ(tm.tm_mon, 2);
    EXPECT_EQ(tm.tm_mday, 5);
    EXPECT_EQ(tm.tm_year, 124);
    EXPECT_EQ(tm.tm_hour, 9);
    EXPECT_EQ(tm.tm_min, 7);
    EXPECT_EQ(tm.tm_sec, 2);
    // The weekday and day of the year are zeroed, not worked out: 5 March 2024 was a Tuesday,
    // which would be 2.
    EXPECT_EQ(tm.tm_wday, 0);
    EXPECT_EQ(tm.tm_yday, 0);
    EXPECT_EQ(tm.tm_isdst, 0);
}

}  // namespace
