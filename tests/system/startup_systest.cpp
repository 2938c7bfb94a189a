// Start-up of a full VORN chassis, again and again: ten cards on the bus,
// so the gateway's step covers its LED self-test, the serial buffer clears
// and the first polling of every boot card; every one of ten starts in a
// row must come up within the launcher's deadlines and stop cleanly.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "chassis.h"
#include "harness.h"

namespace {

using namespace systest;

// Ten starts take about 90 s in the plain build and four minutes under the
// address sanitizer on a loaded machine: three starts there.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kStarts = 3;
#else
constexpr int kStarts = 10;
#endif
constexpr int kCards = 10;

class StartupTest : public ChassisTest {};

TEST_F(StartupTest, VornWithTenCardsComesUpTenTimesInARow) {
    if (kThreadSanitizer)
        GTEST_SKIP() << "ten starts of about 8 s each in the plain build; the sanitizer's "
                        "slow-down pushes them past the test's limit (LauncherTest starts a "
                        "VORN chassis under it)";
    std::vector<std::string> cards;
    for (int s = 1; s <= kCards; ++s)
        cards.push_back(std::to_string(s) + (s % 2 ? "=VR-PIN" : "=VA-EDFA17"));
    std::vector<double> seconds;
    for (int i = 1; i <= kStarts; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        Proc& l = startChassis(kVorn, true, cards);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - t0;
        ASSERT_FALSE(HasFailure()) << "start " << i << " of " << kStarts << "\n" << out(l);
        seconds.push_back(took.count());
        EXPECT_EQ(board({"ping"}), "OK VORN\n");
        EXPECT_EQ(stopChassis(), 0) << "start " << i << "\n" << out(l);
        ASSERT_FALSE(HasFailure()) << "start " << i;
        expectNothingLeft();
    }
    std::sort(seconds.begin(), seconds.end());
    char line[120];
    std::snprintf(line, sizeof line, "start-up of %d starts: min %.2f s, median %.2f s, max %.2f s",
                  kStarts, seconds.front(), seconds[seconds.size() / 2], seconds.back());
    RecordProperty("startup", line);
    std::printf("%s\n", line);
}

}  // namespace
