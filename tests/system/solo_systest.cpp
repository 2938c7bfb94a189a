// The single-unit chassis: boardsim's single unit with its module behind
// the module serial port, the server, lc-solo and a client registered as
// "http". Reads through the server, the value cache seen in the module's
// frame log, a silenced module's cached answer, and an alarm raised on the
// board reaching the client as a notification. And the launcher's SOLO
// chassis, up and down.
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include "board.h"
#include "chassis.h"
#include "harness.h"
#include "helpers/peer_text.h"
#include "msg/commxml.h"

namespace {

using namespace systest;

constexpr int kUnit = 1;  // the module's slot on the board's control commands

class SoloTest : public BoardTest {
   protected:
    void startDaemons() {
        addFile(kCommonDef, readFile(std::string(ZELV_SOURCE_DIR) + "/sim/def/saedfa20.xml"));
        start(program("server/server"), {kCommonDef});
        ASSERT_TRUE(waitForLog("server started"));
        http_ = &start(program("tests/system/server_peer"), {"http"});
        ASSERT_TRUE(waitForOutput(*http_, "registered http"));
        lc_ = &start(program("linecard/morvessa/solo/lc-solo"), {"-"});
        ASSERT_TRUE(waitForLog("lc-solo started")) << log();
        EXPECT_TRUE(waitForOutput(*lc_, "Setting IPC to 19200"));
    }

    // The messages of one type the client received, parsed.
    std::vector<NotifyStruct> received(int type) {
        std::vector<NotifyStruct> got;
        std::istringstream in(out(*http_));
        std::string line, prefix = "msg " + std::to_string(type) + " ";
        while (std::getline(in, line)) {
            if (line.rfind(prefix, 0) != 0) continue;
            NotifyStruct n{};
            if (parseResponseStr(peertext::unescape(line.substr(prefix.size())).c_str(), &n) == 0)
                got.push_back(n);
        }
        return got;
    }

    // A request as the web server sends it; the reply of its id.
    std::optional<NotifyStruct> ask(const char* label, int index) {
        ReqStruct r{};
        r.id = ++lastId_;
        std::snprintf(r.src, sizeof r.src, "http");
        std::snprintf(r.attrLabel, sizeof r.attrLabel, "%s", label);
        r.index = index;
        r.slot = 1;
        r.system = 1;
        if (!send(*http_, "raw " + peertext::escape(createRequestStr(&r)) + "\n"))
            return std::nullopt;
        std::optional<NotifyStruct> found;
        waitUntil([&] {
            for (const NotifyStruct& n : received(1))
                if (n.id == r.id) found = n;
            return found.has_value();
        });
        return found;
    }
    std::string value(const char* label, int index) {
        auto n = ask(label, index);
        return n ? n->value : "no reply";
    }
    size_t framesOf(uint16_t opcode) {
        size_t n = 0;
        for (const Frame& f : frames(kUnit)) n += f.opcode == opcode;
        return n;
    }

    int lastId_ = 100;
    Proc* lc_ = nullptr;
    Proc* http_ = nullptr;
};

TEST_F(SoloTest, ReadsThroughTheServerAndTheCacheOfTheUnitsModule) {
    startBoard("SOLO");
    setValue(kUnit, 2, "27.5 27.0");
    startDaemons();
    // The model learnt by the supervision's handshake.
    ASSERT_TRUE(waitUntil([&] { return value("ModelName", 1) == "SA-EDFA20"; })) << log();
    EXPECT_GE(framesOf(5), 1u);

    // A read that meets a supervision exchange fails at once ("NA") and
    // sends nothing: asked until one got through.
    clearFrames(kUnit);
    ASSERT_TRUE(waitUntil([&] { return value("LaserTemp", 2) == "27.0"; }));
    EXPECT_EQ(value("LaserTemp", 2), "27.0");
    EXPECT_EQ(framesOf(2), 1u);  // the second from the cache
    for (const Frame& f : frames(kUnit)) EXPECT_EQ(f.address, 1);
    EXPECT_EQ(value("Topology", 1), "Not supported");

    // Silenced, the module gives the cached token once the cache has aged.
    fault(kUnit, "silent");
    clearFrames(kUnit);
    ASSERT_TRUE(waitUntil(
        [&] {
            EXPECT_EQ(value("LaserTemp", 1), "27.5");
            return framesOf(2) >= 1;  // a read was tried and failed
        },
        20000ms));
    EXPECT_EQ(value("LaserTemp", 1), "27.5");
}

TEST_F(SoloTest, AnAlarmOnTheBoardReachesAClientAsANotification) {
    startBoard("SOLO");
    setValue(kUnit, 20, "MinorHi Normal");
    ctlOk("alarm 1 0001");
    startDaemons();  // the first supervision pass runs at once
    std::vector<NotifyStruct> got;
    ASSERT_TRUE(waitUntil([&] {
        got = received(2);
        return !got.empty();
    })) << log();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_STREQ(got[0].attrLabel, "LaserTempAlarm");
    EXPECT_EQ(got[0].index, 1);
    EXPECT_EQ(got[0].alarm, NOTIFY_START);
    EXPECT_EQ(got[0].level, ALARM_LEVEL_HI);
    EXPECT_STREQ(got[0].value, "25.0");
    // The module's mask was read as one word and its group polled.
    EXPECT_GE(framesOf(19), 1u);
    EXPECT_GE(framesOf(20), 1u);
}

class SoloChassisTest : public ChassisTest {};

TEST_F(SoloChassisTest, LauncherBringsTheSingleUnitUpAndDownLeavingNothing) {
    namespace fs = std::filesystem;
    Proc& l = startChassis(kSolo, true);
    ASSERT_FALSE(HasFailure());
    // typelink's links: the single-unit builds, the chassis model's file.
    for (const char* name : {"lc", "http", "clnt", "snmpd"})
        EXPECT_EQ(fs::read_symlink(path("/bin/Zelv/") + name).string(),
                  std::string(name) + "-solo");
    EXPECT_EQ(fs::read_symlink(path("/bin/Zelv/def/ZelVanta.xml")).string(), "saedfa20.xml");
    EXPECT_EQ(board({"ping"}), "OK SOLO\n");
    EXPECT_EQ(board({"list"}), "OK SOLO\n1 SA-EDFA20 type 21 width 1 fault none delay 0\n");
    EXPECT_TRUE(runningUnderRoot("lc")) << out(l);
    EXPECT_TRUE(waitForLog("lc-solo started")) << log();
    // No module bus, report port or gateway on the single unit.
    EXPECT_FALSE(fs::exists(path("/sim/i2c1.sock")));
    EXPECT_FALSE(fs::exists(path("/dev/ttyS1")));
    EXPECT_TRUE(fs::is_symlink(path("/dev/tts/1")));
    EXPECT_TRUE(pidRegistryNames().count("lc")) << readFile(path("/var/run/zelv.pid"));
    // The supervision's first pass reached the module over the serial port.
    EXPECT_TRUE(waitUntil([&] {
        return board({"frames", "1"}).find("000c0001") != std::string::npos;
    }));

    // The banner offers the commands of the unit's one module (slot 1),
    // and neither a slot to plug into nor a front panel.
    const std::vector<std::string> offered = runBannerBoardLines();
    EXPECT_EQ(offered.size(), 4u) << out(l);
    for (const std::string& line : offered) EXPECT_NE(line.find(" 1"), std::string::npos) << line;

    ASSERT_EQ(::kill(l.pid, SIGINT), 0);
    EXPECT_EQ(waitExit(l, 30000ms), 0) << out(l);
    EXPECT_NE(out(l).find("chassis: stopped"), std::string::npos) << out(l);
    expectNothingLeft();
}

}  // namespace
