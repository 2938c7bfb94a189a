// A chassis tried at a terminal as a new user would: the launcher that
// scripts/run starts, a craft login beside it that prints the
// notifications of a card plugged and a supply failed with the board's
// control client, and the live view of the front panel (boardctl panel
// live) walked by keys to the Chassis menu while a supply is pulled.
#include <string>

#include "chassis.h"
#include "session.h"

namespace {

using namespace systest;

class TerminalTest : public ChassisTest {};

TEST_F(TerminalTest, CraftLoginShowsNotificationsAndThePanelViewFollowsTheKeysAndTheLed) {
    startChassis(kVorn, true);
    ASSERT_FALSE(HasFailure());

    Session& craft = openSession(program("sim/launch/chassis"), {"login", "--root", root()},
                                 "VORN[slot-1] >", false);
    ASSERT_TRUE(craft.waitFor(craft.prompt, 0, 20000ms)) << craft.output;
    size_t from = craft.output.size();
    board({"plug", "3", "VA-EDFA17"});
    EXPECT_TRUE(craft.waitFor("Notification:slot 3 CardPresence[1]", from, 30000ms))
        << craft.output;
    EXPECT_TRUE(craft.waitFor("value=VA-EDFA17", from)) << craft.output;
    from = craft.output.size();
    board({"psu", "2", "alarm"});
    EXPECT_TRUE(craft.waitFor("Notification: PowerAlarm[2] type=", from, 30000ms)) << craft.output;

    // The panel view, as the user who started the chassis: red while the
    // supply fails, green once it is back.
    Session& view = openSession(program("sim/boardsim/boardctl"), {"panel", "live"}, "", false);
    EXPECT_TRUE(view.waitFor("|ZelVanta Communications |", 0, 10000ms)) << view.output;
    EXPECT_TRUE(view.waitFor("LED: red")) << view.output;
    from = view.output.size();
    board({"psu", "2", "ok"});
    EXPECT_TRUE(view.waitFor("LED: green", from)) << view.output;
    from = view.output.size();
    view.type("4");
    EXPECT_TRUE(view.waitFor("|#1 Slot: Empty", from)) << view.output;
    // Down to Chassis (arrow keys) and select.
    from = view.output.size();
    view.type("\x1b[B\x1b[B\x1b[B\x1b[B");
    EXPECT_TRUE(view.waitFor("|Chassis", from)) << view.output;
    from = view.output.size();
    view.type("\r");
    EXPECT_TRUE(view.waitFor("|Tmp(C): ", from)) << view.output;
    from = view.output.size();
    board({"psu", "1", "absent"});
    EXPECT_TRUE(view.waitFor("LED: red", from)) << view.output;
    view.type("q");
    EXPECT_EQ(view.waitExit(), 0) << view.output;

    craft.type("logout\n");
    EXPECT_TRUE(craft.waitFor("Logging off")) << craft.output;
    EXPECT_EQ(craft.waitExit(), 0);
}

}  // namespace
