#include "platform/bounded_log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/log.h"
#include "testsupport/temp_root.h"

namespace {

// The texts of the log's lines, without the process and level in front.
std::vector<std::string> logTexts(const testsupport::TempRoot& root) {
    std::ifstream in(root.path("/var/log/zelv.log"));
    std::vector<std::string> texts;
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find(": ");
        texts.push_back(at == std::string::npos ? line : line.substr(at + 2));
    }
    return texts;
}

// A flood of the same warning: the first line at once, then one a period
// at most, each with the count of those held back since the line before.
TEST(BoundedLog, OneLineAPeriodWithTheCountHeldBack) {
    testsupport::TempRoot root("zelvbound", {"/var/log"});
    ASSERT_TRUE(root.ok());
    plat::FakeClock::install();
    plat::BoundedLog bounded(1000);
    bounded.log(LOG_WARNING, "peer uid %ld refused", 1L);
    for (long uid = 2; uid <= 500; uid++) {
        plat::FakeClock::advanceMs(1);  // 499 more within the first second
        bounded.log(LOG_WARNING, "peer uid %ld refused", uid);
    }
    plat::FakeClock::advanceMs(501);  // a second after the first line
    bounded.log(LOG_WARNING, "peer uid %ld refused", 501L);
    plat::FakeClock::advanceMs(999);
    bounded.log(LOG_WARNING, "peer uid %ld refused", 502L);
    plat::FakeClock::advanceMs(5000);
    bounded.log(LOG_WARNING, "peer uid %ld refused", 503L);
    plat::FakeClock::uninstall();
    const std::vector<std::string> expected = {
        "peer uid 1 refused",
        "peer uid 501 refused (and 499 more since the last such line)",
        "peer uid 503 refused (and 1 more since the last such line)",
    };
    EXPECT_EQ(logTexts(root), expected);
}

// Two keys flooding at once: each has its own line a period, and keys
// beyond the table share one row, so that many keys stay bounded too.
TEST(BoundedLog, OneLineAPeriodForEachKey) {
    testsupport::TempRoot root("zelvboundkey", {"/var/log"});
    ASSERT_TRUE(root.ok());
    plat::FakeClock::install();
    plat::BoundedLogByKey bounded;
    for (int i = 0; i < 100; i++) {
        plat::FakeClock::advanceMs(1);
        bounded.log("viewer", LOG_WARNING, "refused: %s", "viewer");
        bounded.log("oper2", LOG_WARNING, "refused: %s", "oper2");
    }
    // 200 keys of their own within the same period: the table's rows, then
    // their shared last row once.
    for (int k = 0; k < 200; k++) {
        const std::string key = "k" + std::to_string(k);
        bounded.log(key.c_str(), LOG_WARNING, "refused: %s", key.c_str());
    }
    plat::FakeClock::uninstall();
    const std::vector<std::string> texts = logTexts(root);
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[0], "refused: viewer");
    EXPECT_EQ(texts[1], "refused: oper2");
    // 30 rows left for new keys, the last of them shared by the rest.
    EXPECT_EQ(texts.size(), 2u + 30u);
}

}  // namespace
