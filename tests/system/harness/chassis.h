// Fixture of the tests on a whole virtual chassis: the launcher
// (sim/launch/chassis) brings up every program of a system type under the
// test's root; the board's control client and checks of what a chassis
// leaves behind.
//
//   class AlarmTest : public systest::ChassisTest {};
//   TEST_F(AlarmTest, Raised) {
//       startChassis(systest::kVorn, false, {"3=VR-PIN"});
//       ASSERT_FALSE(HasFailure());
//       EXPECT_EQ(board({"ping"}), "OK VORN\n");
//       ...
//   }
#pragma once

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "board.h"
#include "harness.h"

namespace systest {

// Longest wait for the launcher's "chassis up." line: longer than the
// launcher's deadline of its slowest step, so that a start that fails ends
// with the launcher's own message of the step that failed.
inline constexpr Ms kChassisUp = 150000ms;

// One system type as the tests see it.
struct TypeCase {
    const char* type;  // --type of the launcher
    int bit;           // chassis bit, the system field of the requests
    const char* card;  // a receiver of the chassis line
    bool gateway;      // vorn_module runs
};
inline constexpr TypeCase kVorn{"VORN", 4, "VR-PIN", true};
inline constexpr TypeCase kOndessa{"Ondessa", 8, "OR-PIN", false};
inline constexpr TypeCase kMorvessa{"Morvessa", 2, "MR-PIN", false};
inline constexpr TypeCase kSolo{"SOLO", 1, nullptr, false};

// Test parameters print as their names, so that test names stay readable
// and the same from run to run.
inline void PrintTo(const TypeCase* t, std::ostream* os) {
    *os << t->type;
}

// Processes of this test's namespace that run under the root ("comm[pid]"),
// zombies left out: what a chassis left running.
std::vector<std::string> processesUnder(const std::string& root);

class ChassisTest : public SystemTest {
   protected:
    Proc* launcher = nullptr;
    // Further launcher options of the next startChassis
    // ("--no-watchdog-reset", ...).
    std::vector<std::string> launchOptions;

    // Starts the launcher for the type ("--card slot=MODEL" for each card,
    // "--skip program" for each skipped one) and waits for "chassis up.";
    // the test fails when it does not come up. ownNamespaces false: the
    // chassis shares the test's namespaces, so the test reaches its queues.
    Proc& startChassis(const TypeCase& t, bool ownNamespaces,
                       const std::vector<std::string>& cards = {},
                       const std::vector<std::string>& skip = {}, const Env& env = {});
    // Ctrl-C to the launcher; its exit code (-1 when it did not end).
    int stopChassis(Ms timeout = 30000ms);

    // A command of the board's control client; its answer.
    std::string board(const std::vector<std::string>& args);
    // Runs each line of the board's control client that the launcher's
    // banner printed, with the arguments it printed: each answers "OK",
    // and "panel live" shows the front panel powered at a terminal and
    // ends at "q". The lines run, as printed.
    std::vector<std::string> runBannerBoardLines();
    // The module frames the board recorded for a slot since their last clear.
    std::vector<Frame> moduleFrames(int slot);

    // Names in the root's pid registry.
    std::set<std::string> pidRegistryNames();
    bool runningUnderRoot(const std::string& comm);
    // No process, queue, segment or semaphore of the chassis is left.
    void expectNothingLeft();

    // A test client of the server (tests/system/server_peer) registered as
    // a craft session, under the name "clnt<pid>" that it stores in *name;
    // the test fails when it does not register. Needs the chassis in the
    // test's namespaces.
    Proc& startPeerClient(std::string* name);

    // The pid of a craft session's program under the root (run by its
    // build name or by the link /bin/Zelv/clnt); 0 when none runs.
    int craftPid();
    // True when the server still holds a registration under the session's
    // name "clnt<pid>": a client registering under it then hears of a
    // duplicate. Needs the chassis in the test's namespaces.
    bool stillRegistered(int pid);
};

}  // namespace systest
