// The session's local commands, help, factory identity, notifications,
// housekeeping and hub menu, driven in one process on an Ondessa-shaped
// chassis (8 slots, SystemCompat 8) under the test root, with the real
// definition files of the card models.
#include "session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "eeprom_env.h"
#include "msg/commxml.h"
#include "msg/resptable.h"
#include "platform/clock.h"

namespace {

namespace fs = std::filesystem;

// Calls the command handlers and the housekeeping directly and compares what they print, or the
// slot state they leave, with fixed texts. A fixture test plugs cards into the scripted database
// db, runs housekeepingPass(kScripted) to commit them, then issues command lines through run. The
// selected slot, sys_compat, the slot tables and the hub menu are process-wide, so SetUp puts them
// in a known state and TearDown checks that the table pool is empty again. The factory identity
// tests need no slots and talk to script instead. One test reads a real database image through the
// housekeeping thread's start, and one runs a writer thread against a reader.
constexpr uint32_t kOrPin = 3, kOaEdfa17 = 5, kVornOnly = 24;
constexpr uint32_t kEmpty = kCardTypeEmpty;

// Four attributes, the number SetUp asserts. Each serves a help case: hostname has escaped
// brackets that must come out as <name>, FwVer has no help text and gives "not defined.", and date
// is hidden, so it is looked for in the output of "hidden".
constexpr const char* kCommonDef = R"(<?xml version="1.0"?>
<Product defVer="1">
  <ModAttr baseLabel="hostname" baseCode="3" help="Syntax: hostname &lt;name&gt;"/>
  <ModAttr baseLabel="SwVer" baseCode="800" isInfo="yes"/>
  <LxAttr baseLabel="FwVer" baseCode="20"/>
  <LxAttr baseLabel="date" baseCode="21" hidden="yes" help="Syntax: date"/>
</Product>
)";

// What a handler printed.
std::string shown(const std::function<void()>& f) {
    // Captures cannot be nested: f must not start one of its own. The flush moves text still held
    // by stdio into the captured stream before it is read back.
    testing::internal::CaptureStdout();
    f();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// Handlers take a writable line, so each call gets a fresh copy in a buffer of the session's line
// size. A longer line would be cut there.
std::string run(void (*handler)(char*), const std::string& line) {
    return shown([&] {
        char buf[kCmdLineSize];
        std::snprintf(buf, sizeof buf, "%s", line.c_str());
        handler(buf);
    });
}

// The scripted system database of the housekeeping.
struct Scripted {
    // Indexed by slot number minus one, so slot 5 is element 4. Only plug and the fails flags
    // change it; the session sees a change at the next housekeepingPass.
    uint32_t type[kSysSlots] = {};
    uint8_t info[kSysSlots] = {};
    bool fails[kSysSlots] = {};
} db;

int dbType(int slot, uint32_t* t) {
    // A failed read leaves *t unwritten, so the caller has only the return value to go by.
    if (db.fails[slot - 1]) return -1;
    *t = db.type[slot - 1];
    return 0;
}
int dbInfo(int slot, uint8_t* i) {
    *i = db.info[slot - 1];
    return 0;
}
// The same name for each slot, on purpose unlike a model name: the tests expect "OR-PIN" and
// "Empty" in the slot views, so this text turning up there would show that the wrong name was
// taken. The 20 is the room assumed behind the pointer, terminator included.
int dbName(int, char* name) {
    std::snprintf(name, 20, "%s", "Vendor card");
    return 0;
}
constexpr SlotSource kScripted = {dbType, dbInfo, dbName};

// Fixture for the tests that need slots, the common table and the scripted database. gtest builds
// a new object per test, but the state under test is global, so the reset is done by SetUp and not
// by construction.
class SessionTest : public ::testing::Test {
   protected:
    // Runs once before the suite's first test. The link makes the /bin/Zelv/def path under the
    // test root lead to the real definition files, and the check lets a root that already has it
    // be used again. common.xml must be written here because each SetUp loads it, by its path
    // relative to that root.
    static void SetUpTestSuite() {
        const std::string defs = devtest::root() + "/bin/Zelv/def";
        fs::create_directories(fs::path(defs).parent_path());
        if (!fs::exists(defs)) fs::create_directory_symlink(CLNT_DEF_DIR, defs);
        std::ofstream(devtest::root() + "/common.xml") << kCommonDef;
    }
    void SetUp() override {
        max_num_slots = 8;
        sys_compat = 8;
        std::memset(&clnt_sysinfo, 0, sizeof clnt_sysinfo);
        std::snprintf(clnt_sysinfo.oemVendor, sizeof clnt_sysinfo.oemVendor, "%s", "ZelVanta");
        // The help pool fills once per process; the previous test's tables
        // are given back, so each test loads into an empty pool.
        helpOffset = 0;
        // The table is cleared before the load so that no row or count of the previous test stays
        // behind the four new ones.
        arrCommonAttrCli = AttrCliTable{};
        arrCommonAttrCli.count =
            loadCliDefByParts("/common.xml", arrCommonAttrCli.attr, 0, nullptr);
        // Hidden attributes count as rows too, so date is the fourth. A failure here skips the
        // test body, which would otherwise report misleading help and lookup errors.
        ASSERT_EQ(arrCommonAttrCli.count, 4);
        slotsReset();
        vorn_init();
        vrn_update_InternalCli(internalList, internalList_addon, -1);
        db = Scripted{};
        // Value initialisation leaves zeros in type, so the empty type is written out for each
        // slot. A test then plugs only the cards it is about.
        for (uint32_t& t : db.type) t = kEmpty;
        tsd_slotId = 1;
    }
    // The slots drop their references first, so anything left in the pool is a reference a test
    // still holds or a hub record it did not clear. A test that loads hub records has to clear
    // them itself before it ends.
    void TearDown() override {
        slotsReset();
        vrn_update_InternalCli(internalList, internalList_addon, -1);
        EXPECT_EQ(hubPoolSize(), 0) << "a table was not given back";
    }
    // Changes the scripted database only; nothing reaches the slots until housekeepingPass runs.
    // Here info stands for the card's width: plugged with 2, slot 5 reports width() 2.
    void plug(int slot, uint32_t type, uint8_t info = 1) {
        db.type[slot - 1] = type;
        db.info[slot - 1] = info;
    }
    // The reference taken here is gone on return, so the pointer is good only until a pass changes
    // the slot. To keep a table beyond that, hold a TableRef, as
    // RunningCommandKeepsTheTableItStartedWith does.
    const AttrCliTable* tableOf(int slot) {
        TableRef t(slotTableAcquire(slot));
        return t.get();  // the slot holds its own reference
    }
};

TEST(Uptime, OneDayOneHourOneMinuteOneSecond) {
    // The fake clock counts milliseconds: 90061000 is 90061 seconds, or 86400 + 3600 + 60 + 1, so
    // each unit shows exactly 1 and a wrong divisor or remainder is seen at once. It must be
    // uninstalled below, or later tests would run on frozen time.
    plat::FakeClock::install(90061000);
    char line[] = "uptime";
    testing::internal::CaptureStdout();
    doUptime(line);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "90061 seconds (1 days 1 hours 1 min 1 sec)\n");
    plat::FakeClock::uninstall();
    char text[100];
    // 59 seconds is the last value before the minutes carry, and shows that units of zero are
    // still printed.
    formatUptime(59, text, sizeof text);
    EXPECT_STREQ(text, "59 seconds (0 days 0 hours 0 min 59 sec)\n");
}

TEST_F(SessionTest, HousekeepingFollowsTheCards) {
    housekeepingPass(kScripted);
    EXPECT_EQ(tableOf(3), nullptr);

    plug(3, kOrPin);
    plug(5, kOaEdfa17, 2);
    housekeepingPass(kScripted);
    EXPECT_EQ(slotView(3).type, kOrPin);
    EXPECT_STREQ(slotView(3).name, "OR-PIN");
    ASSERT_NE(tableOf(3), nullptr);
    EXPECT_EQ(tableOf(3)->count, 19);
    EXPECT_EQ(slotView(5).width(), 2);
    // Kept for its address. Comparing it later shows that the slot still has the very same table,
    // which a check of type or row count could not tell from a reload.
    const AttrCliTable* amp = tableOf(5);
    ASSERT_NE(amp, nullptr);

    // A card of no model of the line, or unrecognised (254), and a failed
    // read: the slot keeps its state and table.
    plug(5, kVornOnly);
    housekeepingPass(kScripted);
    plug(5, kCardTypeUnknown);
    housekeepingPass(kScripted);
    // Element 4 is slot 5. Its type in the database is still the unrecognised one from the step
    // before, but with the read failing the pass does not get to see it.
    db.fails[4] = true;
    housekeepingPass(kScripted);
    EXPECT_EQ(slotView(5).type, kOaEdfa17);
    EXPECT_EQ(tableOf(5), amp);
    db.fails[4] = false;

    // Pulled: no table; another card: the new model's table.
    plug(3, kEmpty);
    // Both changes fall into one pass, and slot 5 goes from one model straight to another without
    // being seen empty. The pass must therefore compare types and not wait for a removal.
    plug(5, kOrPin);
    housekeepingPass(kScripted);
    EXPECT_EQ(tableOf(3), nullptr);
    EXPECT_STREQ(slotView(3).name, "Empty");
    ASSERT_NE(tableOf(5), nullptr);
    EXPECT_EQ(tableOf(5)->count, 19);
}

// The slot entries of the system database as the line-card daemon writes
// them: every slot empty but those given.
void putSlotEntries(const std::vector<std::pair<int, uint32_t>>& cards) {
    // Writes one entry for each slot of the chassis, so max_num_slots must be set first, as SetUp
    // does. Slots not listed are written as empty, so nothing of an earlier image remains.
    for (int slot = 1; slot <= max_num_slots; slot++) {
        SysSlotEntry e{};
        setBe32(e.cardType, kEmpty);
        for (auto [at, type] : cards)
            if (at == slot) {
                // The card type is stored big-endian in the database, whatever the byte order of
                // the machine running the test.
                setBe32(e.cardType, type);
                e.info = 1;
            }
        // Entries lie end to end from the slot member of SysInfo: slot 1 at its start, slot 3 two
        // entry sizes further on.
        devtest::putImage(uint32_t(kSysDbBase + offsetof(SysInfo, slot) + sizeof e * (slot - 1)),
                          &e, sizeof e);
    }
}

// What a session finds once its start-up is done, before the housekeeping
// thread ever ran: the prompt thread holds the pool's lock throughout, so
// the thread cannot commit anything meanwhile. Every card present has its
// type and table with its rows, the hub menu is linked for the proxy card,
// and an empty slot has no table.
TEST_F(SessionTest, CardsPresentAtTheStartAreLoadedBeforeTheFirstPrompt) {
    // This test goes through the real database access and not kScripted, so the image must be in
    // place before rtcInit and the thread's start.
    putSlotEntries({{3, kOrPin}, {5, kOaEdfa17}, {7, kCardTypeHubProxy}});
    dev_fd = rtcInit();
    struct Case {
        int slot;
        uint32_t type;
        const char* row;  // a row of the slot's table; null: no table
    } cases[] = {
        {3, kOrPin, "ThresholddBm"},     {5, kOaEdfa17, "Mode"}, {5, kOaEdfa17, "Gain"},
        {7, kCardTypeHubProxy, nullptr}, {1, kEmpty, nullptr},
    };
    {
        // The mutex is recursive, so this thread can run the first pass inside
        // startHousekeepingThread and take table references while it holds the lock. A first pass
        // left to the new thread would block here, and the slots would still read as empty.
        std::lock_guard<std::recursive_mutex> hold(hubPoolMutex());
        startHousekeepingThread();
        for (const Case& c : cases) {
            SCOPED_TRACE("slot " + std::to_string(c.slot));
            EXPECT_EQ(slotView(c.slot).type, c.type);
            TableRef t(slotTableAcquire(c.slot));
            // The proxy card in slot 7 takes neither branch, having a type but no row to look for:
            // only its type is checked here, and its effect on the menu after the loop.
            if (c.type == kEmpty) {
                EXPECT_EQ(t.get(), nullptr);
            } else if (c.row) {
                // No ASSERT here: the thread must still be stopped below.
                const AttrCliTable* table = t.get();
                bool found = false;
                for (int i = 0; table && i < table->count; i++)
                    found = found || std::strcmp(table->attr[i].baseLabel, c.row) == 0;
                EXPECT_TRUE(found) << c.row;
            }
        }
        EXPECT_EQ(chainedList(), internalList_addon);
    }
    // Called after the lock's scope has closed, because the thread may be waiting for that lock
    // and could not come to its end while it is held.
    stopHousekeepingThread();
    dev_fd = -1;
}

TEST_F(SessionTest, RunningCommandKeepsTheTableItStartedWith) {
    plug(2, kOaEdfa17);
    housekeepingPass(kScripted);
    // Taken before the card is pulled. The pass then drops only the slot's reference, so the table
    // stays alive until held goes out of scope at the end of the test, before TearDown counts the
    // pool.
    TableRef held(slotTableAcquire(2));
    ASSERT_NE(held.get(), nullptr);
    const int rows = held.get()->count;
    plug(2, kEmpty);
    housekeepingPass(kScripted);
    EXPECT_EQ(tableOf(2), nullptr);
    // Still whole for its holder (ASan would see a use after free).
    EXPECT_EQ(held.get()->count, rows);
    EXPECT_STRNE(held.get()->attr[0].baseLabel, "");
}

TEST_F(SessionTest, HubMenuIsLinkedExactlyWhileAProxyCardIsPresent) {
    struct Case {
        std::vector<std::pair<int, uint32_t>> types;
        bool linked;
    };
    // The steps build on each other, since the database is not reset between them. After the
    // second, slots 2 and 6 both hold proxy cards; the third empties 2 and leaves 6, so the menu
    // stays; the fourth replaces 6 and no proxy is left.
    const Case steps[] = {
        {{{2, kCardTypeHubProxy}}, true},
        {{{6, kCardTypeHubProxy8}}, true},
        {{{2, kEmpty}}, true},      // one of two proxy cards pulled
        {{{6, kOaEdfa17}}, false},  // the last one replaced directly
        {{{4, kCardTypeHubProxy}}, true},
        {{{4, kEmpty}}, false},
    };
    for (const Case& c : steps) {
        for (auto [slot, type] : c.types) plug(slot, type);
        housekeepingPass(kScripted);
        EXPECT_EQ(chainedList() == internalList_addon, c.linked);
        // The command sits in the add-on list, so it is found only while that list is chained. The
        // upper-case word also shows that lookup ignores case.
        EXPECT_EQ(findCommand("VORN") != nullptr, c.linked);
    }
}

TEST_F(SessionTest, LastProxyCardGoneLeavesTheHubMenu) {
    plug(2, kCardTypeHubProxy);
    housekeepingPass(kScripted);
    tsd_slotId = 2;
    EXPECT_EQ(run(vrn_doSelectHub, "Vorn 2"), "Vorn 2 () selected\n");
    int hub, hubSlot;
    hubSelection(&hub, &hubSlot);
    EXPECT_EQ(hub, 2);
    EXPECT_EQ(shown(vrn_print_prompt_addon), "[vorn-2 slot-1] >");
    // The slot stays selected but no longer holds a proxy card. The pass must set the hub
    // selection back to 0, or the prompt and the commands would stay in a menu that is no longer
    // linked.
    plug(2, kOrPin);
    housekeepingPass(kScripted);
    hubSelection(&hub, &hubSlot);
    EXPECT_EQ(hub, 0);
    EXPECT_EQ(shown(vrn_print_prompt_addon), "");
}

TEST_F(SessionTest, SlotAndCardTypeArguments) {
    // A card of width 2 covers the next slot as well, so the list shows OR-PIN for 3 and 4. In
    // slot 8 the second half would be slot 9, which does not exist, and the list must stop at 8.
    plug(3, kOrPin, 2);     // a wide card
    plug(8, kOaEdfa17, 2);  // a wide card in the last slot
    housekeepingPass(kScripted);
    const std::string list = run(doSelectSlot, "slot");
    EXPECT_EQ(list,
              "Slot 1 - Empty\nSlot 2 - Empty\nSlot 3 - OR-PIN\nSlot 4 - OR-PIN\n"
              "Slot 5 - Empty\nSlot 6 - Empty\nSlot 7 - Empty\nSlot 8 - OA-EDFA17\n");
    struct Case {
        const char* line;
        const char* shown;
        int selected;
    };
    // Run in order: selected is the slot expected after the line, and a refused line must leave
    // the earlier choice, hence the 8 after each "Out of range". Slot 0 is accepted as the system
    // level and has no card name. A number with trailing letters, such as 2x, is refused as a
    // whole.
    const Case cases[] = {
        {"slot 3", "Slot 3 (OR-PIN) selected\n", 3},
        {"slot 0", "Slot 0 selected\n", 0},
        {"slot 8", "Slot 8 (OA-EDFA17) selected\n", 8},
        {"slot 9", "Out of range\n", 8},
        {"slot -1", "Out of range\n", 8},
        {"slot three", "Out of range\n", 8},
        {"slot 2x", "Out of range\n", 8},
        {"slot 1", "Slot 1 (Empty) selected\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(run(doSelectSlot, c.line), c.shown);
        EXPECT_EQ(tsd_slotId, c.selected);
    }
    EXPECT_EQ(run(doCardType, "CardType 3"), "OR-PIN\n");
    // Unlike the slot list, CardType answers from the slot's own record, so the slot covered by
    // the wide card in 3 reads as Empty. It also refuses 0, which "slot" accepts.
    EXPECT_EQ(run(doCardType, "CardType 4"), "Empty\n");
    for (const char* bad : {"CardType 0", "CardType 9", "CardType -2", "CardType x"})
        EXPECT_EQ(run(doCardType, bad), "Out of range\n") << bad;
    const std::string all = run(doCardType, "CardType");
    EXPECT_NE(all.find("Slot-3: OR-PIN\nSlot-4: Empty\n"), std::string::npos) << all;
    EXPECT_NE(all.find("Slot-8: OA-EDFA17\n"), std::string::npos) << all;
}

TEST_F(SessionTest, HelpLayoutAndLookupOrder) {
    plug(2, kCardTypeHubProxy);
    plug(3, kOrPin);
    housekeepingPass(kScripted);
    tsd_slotId = 0;
    std::string h = run(doHelp, "help");
    // A result of 0 from rfind with position 0 means that the text starts with the given string.
    EXPECT_EQ(h.rfind("Following commands are supported.\nSystem Commands:\n", 0), 0u) << h;
    // Five words to a line; at the system level no module or add-on part.
    EXPECT_NE(h.find("status            \nalarm             "), std::string::npos) << h;
    EXPECT_NE(h.find("hostname          SwVer             FwVer             \n"), std::string::npos)
        << h;
    EXPECT_EQ(h.find("Module Commands"), std::string::npos);
    // With a slot selected the module and add-on parts appear. The line breaks after "exit"
    // because it is word 15 of the running count, 11 system words plus 4.
    tsd_slotId = 3;
    h = run(doHelp, "help");
    EXPECT_NE(h.find("\n\nModule Commands: ModuleTemp"), std::string::npos) << h;
    // Eleven system words before: the add-on count carries on.
    EXPECT_NE(h.find("\n\nAddon Commands: help              slot              Vorn              "
                     "exit              \nModuleSupport     info"),
              std::string::npos)
        << h;
    EXPECT_NE(h.find("use \"help <command>\" for specific command details."), std::string::npos);
    const std::string hidden = run(doHiddenHelp, "hidden");
    EXPECT_NE(hidden.find("resetUc           !shell            hidden            CardType"),
              std::string::npos)
        << hidden;
    EXPECT_NE(hidden.find("date"), std::string::npos) << hidden;

    struct Case {
        int slot;
        const char* line;
        const char* shown;
    };
    // The same word can give different answers by slot: at 0 the slot table is not searched and an
    // unknown word prints nothing, while at 3 it is reported. For Gain the text comes from the
    // real definition file, so null stands for checking the heading only. "help fwver" shows that
    // the name is printed as defined, not as typed.
    const Case cases[] = {
        {3, "help UPTIME", "uptime:\n\tDisplay system uptime\n"},
        {3, "help exit", "exit:\n\tExit Vorn menu\n"},  // the linked hub menu
        {3, "help hostname", "hostname:\nSyntax: hostname <name>\n"},
        {3, "help fwver", "FwVer:\nnot defined.\n"},
        {3, "help Gain", nullptr},  // the slot table's text
        {3, "help nothing", "Help (nothing) not supported\n"},
        {0, "help nothing", ""},
        {0, "help Gain", ""},
        {3, "help a b", "Wrong arguments\n\tusage: \t help [<cmd>]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        tsd_slotId = c.slot;
        const std::string out = run(doHelp, c.line);
        if (c.shown)
            EXPECT_EQ(out, c.shown);
        else
            EXPECT_EQ(out.rfind("Gain:\n", 0), 0u) << out;
    }
    // In the hub menu a word only the chassis knows falls back to the
    // chassis help.
    tsd_slotId = 2;
    run(vrn_doSelectHub, "Vorn 2");
    char line[] = "help hostname";
    testing::internal::CaptureStdout();
    // A result of 0 hands the line back, and the caller then runs the chassis doHelp, as done
    // below; 1 means the hub menu has dealt with it. The capture must be ended even though its
    // text is not used, because run starts another.
    EXPECT_EQ(vrn_isAlternativeMenu(line), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(run(doHelp, "help hostname"), "hostname:\nSyntax: hostname <name>\n");
    char bare[] = "help";
    testing::internal::CaptureStdout();
    EXPECT_EQ(vrn_isAlternativeMenu(bare), 1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("System Commands: help"),
              std::string::npos);
    run(vrn_doExitHub, "exit");
}

TEST_F(SessionTest, VornSelectionOnBothProxyKinds) {
    plug(2, kCardTypeHubProxy);
    plug(6, kCardTypeHubProxy8);
    housekeepingPass(kScripted);
    struct Case {
        int slot;
        const char* line;
        const char* shown;
    };
    // A kCardTypeHubProxy card serves one hub, numbered like its slot: in slot 2 only "Vorn 2" is
    // taken. A kCardTypeHubProxy8 card takes hubs 1 to 8 whatever its slot, so in slot 6 hub 3 is
    // accepted and 9 refused.
    const Case cases[] = {
        {0, "Vorn", "Not proxy capable slot\n"},
        {3, "Vorn 1", "Not proxy capable slot\n"},
        {2, "Vorn", "Vorn 2 - \n"},
        {2, "Vorn 1", "Selection not allow\n"},
        {2, "Vorn 0", "Selection not allow\n"},
        {2, "Vorn two", "Selection not allow\n"},
        {6, "Vorn 9", "Selection not allow\n"},
        {6, "Vorn 3", "Vorn 3 () selected\n"},
        {2, "Vorn 2", "Vorn 2 () selected\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        tsd_slotId = c.slot;
        EXPECT_EQ(run(vrn_doSelectHub, c.line), c.shown);
        // The hub selection is global, so it is left after each case; otherwise the next one would
        // start inside the hub menu.
        run(vrn_doExitHub, "exit");
    }
    tsd_slotId = 6;
    const std::string all = run(vrn_doSelectHub, "Vorn");
    EXPECT_EQ(all.rfind("Vorn 1 - \nVorn 2 - \n", 0), 0u) << all;
    EXPECT_NE(all.find("Vorn 8 - \n"), std::string::npos) << all;
    run(vrn_doSelectHub, "Vorn 3");
    struct HubSlotCase {
        const char* line;
        const char* shown;
    };
    // Inside a hub the slots start at 1: slot 0 is refused here, although the chassis takes it as
    // the system level. The accepted slot 3 comes last so that the prompt check below finds it.
    for (const HubSlotCase& c : std::vector<HubSlotCase>{{"slot 11", "Out of range\n"},
                                                         {"slot 0", "Out of range\n"},
                                                         {"slot x", "Out of range\n"},
                                                         {"slot 3", "Slot 3 (Empty) selected\n"}})
        EXPECT_EQ(run(vrn_doSelectHubSlot, c.line), c.shown) << c.line;
    EXPECT_EQ(shown(vrn_print_prompt_addon), "[vorn-3 slot-3] >");
    // A chassis word in the hub menu is not sent anywhere.
    char word[] = "Gain 2";
    testing::internal::CaptureStdout();
    EXPECT_EQ(vrn_doQueryModule(word), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Command (Gain) not supported\n");
    run(vrn_doExitHub, "exit");
}

// factoryEE against a scripted server: the lines it sends, what it shows,
// and the code write.
struct Script {
    std::vector<std::string> sent;
    std::vector<std::string> replies;  // in order; "-1": not handled
    std::vector<uint8_t> codes;
    bool codeOk = true;
} script;

// Request and reply share one buffer, so the line is recorded before the reply overwrites it, and
// the caller's buffer must hold kCmdLineSize bytes. Running out of replies counts as not handled,
// so an unexpected extra request ends in a failure and still shows in sent.
int scriptedRequest(char* line) {
    script.sent.push_back(line);
    if (script.replies.empty()) return -1;
    std::string r = script.replies.front();
    script.replies.erase(script.replies.begin());
    if (r == "-1") return -1;
    std::snprintf(line, kCmdLineSize, "%s", r.c_str());
    return 0;
}
// The code is recorded even when the write is set to fail, so codes lists attempts, not successes.
bool scriptedCode(uint8_t code) {
    script.codes.push_back(code);
    return script.codeOk;
}

// Starts from a fresh script, so sent and codes afterwards belong to this call alone. That also
// sets codeOk back to true, which is why the failing code write is tested without this helper.
std::string factory(const std::string& line, std::vector<std::string> replies,
                    const char* type = "Ondessa") {
    script = Script{};
    script.replies = std::move(replies);
    return shown([&] {
        char buf[kCmdLineSize];
        std::snprintf(buf, sizeof buf, "%s", line.c_str());
        factoryEeprom(buf, FactoryIo{scriptedRequest, scriptedCode}, type);
    });
}

TEST(ConvertMotToHex, DecodesLowerCasePairsOnly) {
    struct Case {
        const char* text;
        size_t outSize;
        int result;
        const char* out;
    };
    // Blanks between pairs are skipped and a pair of 3a, the colon, ends the text: 5a 56 3a 00
    // gives "ZV" and the 00 is not reached. With room for 3, "ABCD" is cut to "AB" plus the
    // terminator. Replies such as "NA" or "Failed" are refused because they are not lower-case hex
    // pairs.
    const Case cases[] = {
        {"5a 56 3a 00 ", 16, 0, "ZV"},
        {"5a563a", 16, 0, "ZV"},
        {"5a 56 ", 16, 0, "ZV"},         // no ":": up to the end
        {"41 42 43 44 3a", 3, 0, "AB"},  // a short output: cut, terminated
        {"5A 56", 16, -1, ""},           // upper case
        {"NA", 16, -1, ""},
        {"Failed", 16, -1, ""},
        {"Invalid Input", 16, -1, ""},
        {"   ", 16, -1, ""},
        {"", 16, -1, ""},
        {"5a 5", 16, -1, ""},  // half a pair
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char out[32];
        // Filled without a terminator, so the comparison also fails if the function leaves the
        // output untouched. On an error it must still write an empty string.
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(convertMotToHex(c.text, std::strlen(c.text), out, c.outSize), c.result);
        EXPECT_STREQ(out, c.out);
    }
    char out[4];
    EXPECT_EQ(convertMotToHex(nullptr, 2, out, sizeof out), -1);
    EXPECT_EQ(convertMotToHex("41", 2, nullptr, 4), -1);
    EXPECT_EQ(convertMotToHex("41", 0, out, sizeof out), -1);
    // Only the given length is read.
    EXPECT_EQ(convertMotToHex("4142", 2, out, sizeof out), 0);
    EXPECT_STREQ(out, "A");
}

TEST(FactoryEeprom, DisplayGetAndSet) {
    struct Case {
        std::string line;
        std::vector<std::string> replies;
        std::vector<std::string> sent;
        std::string shown;
        std::vector<uint8_t> codes;
    };
    const std::string model = "5a 56 2d 31 30 30 3a 00 ";  // "ZV-100:"
    // The first number is the field's position and the second its length: 10 + 16 = 26 and 26 + 16
    // = 42, so the text fields lie end to end. A stored text ends in a colon that takes one of the
    // 16 places, hence 15 characters pass and 16 are refused before anything is sent. The full
    // display stops at the first failed reply, and the system type is shown as raw hex.
    const Case cases[] = {
        {"factoryEE",
         {model, "53 4e 31 3a ", "33 35 3a ", "1a 3a "},
         {"EEprom get 10 16", "EEprom get 26 16", "EEprom get 42 36", "EEprom get 140 1"},
         "ModelName: ZV-100\nSerialNumber: SN1\nModuleTempThresholds: 35\n"
         "SystemType: 1a (read only)\n",
         {}},
        {"factoryEE",
         {model, "NA"},
         {"EEprom get 10 16", "EEprom get 26 16"},
         "ModelName: ZV-100\nFailed\n",
         {}},
        {"factoryEE get ModelName", {"-1"}, {"EEprom get 10 16"}, "Failed\n", {}},
        {"factoryEE GET serialnumber", {"53 4e 31 3a "}, {"EEprom get 26 16"}, "SN1\n", {}},
        {"factoryEE get", {}, {}, "Invalid Command Syntax\n", {}},
        {"factoryEE get Colour", {}, {}, "Invalid attribute: Colour\n", {}},
        {"factoryEE put ModelName x", {}, {}, "Invalid Command Syntax\n", {}},
        {"factoryEE set ModelName", {}, {}, "Invalid Command Syntax\n", {}},
        {"factoryEE set ModelName \"ZV 100 A\"",
         {"Successful"},
         {"EEprom set 10 16 ZV 100 A:"},
         "Successful\n",
         {26}},
        {"factoryEE set ModelName 123456789012345",
         {"Successful"},
         {"EEprom set 10 16 123456789012345:"},
         "Successful\n",
         {26}},
        {"factoryEE set ModelName 1234567890123456",
         {},
         {},
         "Invalid Command Syntax, exceeds maximum length.\n",
         {}},
        // Only a confirmed text is followed by the code.
        {"factoryEE set SerialNumber X1", {"NA"}, {"EEprom set 26 16 X1:"}, "Failed\n", {}},
        {"factoryEE set SerialNumber X1", {"-1"}, {"EEprom set 26 16 X1:"}, "Failed\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(factory(c.line, c.replies), c.shown);
        EXPECT_EQ(script.sent, c.sent);
        EXPECT_EQ(script.codes, c.codes);
    }
    // The code of each system type; none for another name.
    for (auto [type, code] :
         std::vector<std::pair<const char*, int>>{{"Morvessa", 7}, {"VORN", 16}, {"Ondessa", 26}}) {
        factory("factoryEE set ModelName A", {"Successful"}, type);
        EXPECT_EQ(script.codes, std::vector<uint8_t>{uint8_t(code)}) << type;
    }
    // For a type with no code nothing is printed and no code is written, even with a "Successful"
    // reply waiting.
    EXPECT_EQ(factory("factoryEE set ModelName A", {"Successful"}, "Other"), "");
    EXPECT_TRUE(script.codes.empty());
    // The text is confirmed but the code write fails, and the command as a whole must then report
    // "Failed".
    script = Script{};
    script.codeOk = false;
    script.replies = {"Successful"};
    EXPECT_EQ(shown([] {
                  char buf[] = "factoryEE set ModelName A";
                  factoryEeprom(buf, FactoryIo{scriptedRequest, scriptedCode}, "VORN");
              }),
              "Failed\n");
}

// A notification as the server relays it.
CommMsg notification(const char* label, int index, int slot, int system, int kind, int level,
                     const char* value) {
    // The structure is turned into text by createResponseStr, so checkForNotification has to parse
    // it as it would a received message. Texts longer than a field are cut by snprintf.
    NotifyStruct n{};
    std::snprintf(n.target, sizeof n.target, "%s", "ALL");
    std::snprintf(n.attrLabel, sizeof n.attrLabel, "%s", label);
    std::snprintf(n.value, sizeof n.value, "%s", value);
    n.index = index;
    n.slot = slot;
    n.system = system;
    n.alarm = kind;
    n.level = level;
    CommMsg m{MSG_TYPE_NOTIFY, {}};
    std::snprintf(m.text, sizeof m.text, "%s", createResponseStr(&n));
    return m;
}

TEST_F(SessionTest, NotificationForms) {
    // The system value packs the hub from bit 8 up, the hub slot in bits 4 to 7 and a low part of
    // 4: 512 + 80 + 4 = 596 is hub 2, slot 5. With hub slot 0, as in (2 << 8) + 4, only the hub is
    // printed.
    const int hub2slot5 = (2 << 8) + (5 << 4) + 4;
    struct Case {
        int compat;
        CommMsg msg;
        const char* shown;
    };
    // The same packed value shows its hub part with compat 2 but not with 4. Card presence, in
    // either case of letters, puts the label before the hub and cuts the value at the first blank,
    // so "VR-PIN 22 x" becomes VR-PIN. Hubs 0 and 9 lie outside 1 to 8 and print nothing.
    const Case cases[] = {
        {8, notification("Power", 1, 3, 8, 1, 16, "48.0"),
         "Notification:slot 3 Power[1] type=Start level=Major value=48.0\n"},
        {8, notification("Power", 1, 0, 8, 2, 32, "1"),
         "Notification: Power[1] type=Change level=Minor value=1\n"},
        {8, notification("Power", 2, 1, 8, 0, 8, "x"),
         "Notification:slot 1 Power[2] type= level=HiHi value=x\n"},
        {8, notification("Power", 2, 1, 8, 3, 2, "x"),
         "Notification:slot 1 Power[2] type=Clear level=Low value=x\n"},
        {2, notification("Gain", 1, 4, hub2slot5, 1, 4, "3.5"),
         "Notification: slot 4 [Vorn 2 slot 5] Gain[1] type=Start level=Hi value=3.5\n"},
        {4, notification("Gain", 1, 4, hub2slot5, 1, 4, "3.5"),
         "Notification:slot 4 Gain[1] type=Start level=Hi value=3.5\n"},
        {8, notification("cardpresence", 1, 2, (3 << 8) + (7 << 4) + 4, 1, 0, "VR-PIN 22 x"),
         "Notification: slot 2 cardpresence [Vorn 3 slot 7] type=Start level=Normal "
         "value=VR-PIN\n"},
        {8, notification("CardPresence", 1, 2, (2 << 8) + 4, 1, 0, "VORN 16"),
         "Notification: slot 2 CardPresence [Vorn 2] type=Start level=Normal value=VORN\n"},
        {8, notification("Temp", 1, 2, (2 << 8) + 4, 1, 8, "80"),
         "Notification: slot 2 [Vorn 2] Temp[1] type=Start level=HiHi value=80\n"},
        {8, notification("Temp", 1, 2, (0 << 8) + (1 << 4) + 4, 1, 8, "80"), ""},  // hub 0
        {8, notification("Temp", 1, 2, (9 << 8) + (1 << 4) + 4, 1, 8, "80"), ""},  // hub 9
        // A module's control bytes never reach the terminal.
        {8, notification("Po\033[2Jwer", 1, 3, 8, 1, 16, "4\a8\033]0;x"),
         "Notification:slot 3 Po?[2Jwer[1] type=Start level=Major value=4?8?]0;x\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        sys_compat = c.compat;
        EXPECT_EQ(shown([&] { checkForNotification(&c.msg); }), c.shown);
    }
    // Levels and kinds of no word (the texts carry words, so only the
    // printing sees them).
    for (int level : {3, 64, -1}) EXPECT_STREQ(notifyLevelWord(level), "") << level;
    for (int kind : {0, 4}) EXPECT_STREQ(notifyKindWord(kind), "") << kind;
    EXPECT_STREQ(notifyLevelWord(1), "LowLow");
    CommMsg garbage{MSG_TYPE_NOTIFY, {}};
    std::snprintf(garbage.text, sizeof garbage.text, "%s", "<not xml");
    EXPECT_EQ(shown([&] { checkForNotification(&garbage); }), "");
}

// One thread swaps slot tables and hub records and links the hub menu while
// another lists, looks help up and walks the hub menu (run it under the
// sanitizers: a table freed or half rewritten under a reader shows there).
TEST_F(SessionTest, TablesSwappedWhileCommandsReadThem) {
    int devnull = ::open("/dev/null", O_WRONLY);
    ASSERT_GE(devnull, 0);
    // Flushed before the descriptor is switched, so that text already buffered goes to the real
    // output and not to /dev/null.
    std::fflush(stdout);
    int saved = ::dup(STDOUT_FILENO);
    ::dup2(devnull, STDOUT_FILENO);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        const uint32_t types[] = {kOrPin, kOaEdfa17, kCardTypeHubProxy, kEmpty};
        for (int round = 0; round < 60; round++) {
            // In each round the four slots hold the four types once each, and in the next round
            // every type sits one slot lower. So each pass changes all four slots. Only this
            // thread touches db while the loop runs.
            for (int s = 1; s <= 4; s++) plug(s, types[(round + s) % 4], uint8_t(1 + round % 3));
            housekeepingPass(kScripted);
            for (int h = 1; h <= kHubRecords; h++) {
                vrn_update_VornAttrUI(h, 0, round % 2 ? 255 : kHubTypePresent, vorn_ui,
                                      kHubDefPath);
                vrn_update_VornAttrUI(h, 3, round % 2 ? 255 : 22, vorn_ui, kHubDefPath);
            }
        }
        stop = true;
    });
    // The order matters: "slot 2" and "Vorn 2" try to enter the hub menu, the next lines run
    // inside it and "exit" leaves it. Whether the hub is accepted depends on the card in slot 2 at
    // that moment, so both menus get read.
    const char* lines[] = {"slot",   "help",   "help Gain", "hidden",    "CardType", "slot 2",
                           "Vorn 2", "slot 3", "help",      "help Gain", "exit",     "slot 3"};
    int n = 0;
    while (!stop) {
        const std::string line = lines[n++ % std::size(lines)];
        char buf[kCmdLineSize];
        std::snprintf(buf, sizeof buf, "%s", line.c_str());
        if (vrn_isAlternativeMenu(buf)) continue;
        // The hub menu was given a writable buffer, so the line is written afresh before the
        // chassis commands read it.
        std::snprintf(buf, sizeof buf, "%s", line.c_str());
        char word[32];
        std::sscanf(buf, "%31s", word);
        if (const CliCmdEntry* row = findCommand(word)) row->handler(buf);
    }
    writer.join();
    // Flushed while the descriptor still points to /dev/null; otherwise the buffered output would
    // land in the test report.
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(devnull);
    run(vrn_doExitHub, "exit");
    // 255 clears a hub record. Slot 0 stands for the hub itself, so the inner loop starts there; a
    // record left loaded would fail the pool count in TearDown.
    for (int h = 1; h <= kHubRecords; h++)
        for (int s = 0; s <= kHubSlots; s++) vrn_update_VornAttrUI(h, s, 255, vorn_ui, kHubDefPath);
    EXPECT_GT(n, 0);
}

}  // namespace
