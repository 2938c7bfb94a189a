// The web server with the server and the line card (a stand-in, or
// lc-morv on the simulated board): form posts on 127.0.0.1 port 4000 from
// known and unknown users, a system readback answered by the server, slot
// settings that reach the line card and the module, and a read-only user's
// setting that does not.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "board.h"
#include "device/eeprom.h"
#include "harness.h"
#include "helpers/peer_text.h"
#include "msg/commxml.h"
#include "platform/fd.h"
#include "webpost.h"

namespace {

using namespace systest;

// The card of slot 1 (card type 1 on Morvessa: MT-1310, mt1310.xml).
constexpr const char* kCardXml = R"(<?xml version="1.0"?>
<Product defVer="1.0">
  <ModAttr baseLabel="Gain" baseCode="210" customLabel="Gain" numIndex="2" set="yes" cliUom="dB"/>
  <ModAttr baseLabel="Power" baseCode="220" customLabel="Power" cliUom="dBm"/>
  <LxAttr baseLabel="CardName" baseCode="30"/>
  <LxAttr baseLabel="CardVer" baseCode="31"/>
</Product>
)";

bool connects() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(4000);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

class HttpSysTest : public SystemTest {
   protected:
    void SetUp() override {
        SystemTest::SetUp();
        addPinctlKeyFile();
        addKeyFile(kHttpKeyFile);
    }
    void TearDown() override {
        SystemTest::TearDown();
        sem_unlink("/eepromsem");
    }

    int run(const std::string& exe, const std::vector<std::string>& args) {
        return waitExit(start(exe, args));
    }
    // Writes bytes at an offset of the system database in the window file.
    void patch(uint32_t offset, const void* bytes, size_t n) {
        std::fstream f(eepromWindow(), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(kSysDbBase + offset);
        f.write(static_cast<const char*>(bytes), std::streamsize(n));
    }
    void putUser(int row, const char* name, uint32_t perm) {
        unsigned char e[32] = {};
        std::memcpy(e, name, std::strlen(name));
        e[27] = uint8_t(perm);
        e[31] = 1;
        patch(724 + 32 * row, e, sizeof e);
    }
    // A Morvessa unit with a read-only user and a card in slot 1, the
    // server, the line-card stand-in and (unless startWeb is false) the
    // web server.
    void startChassis(bool startWeb = true) {
        ASSERT_EQ(run(program("sim/eeimage"), {eepromWindow(), "Morvessa"}), 0);
        putUser(5, "viewer", 4);
        const unsigned char slot1[4] = {0, 0, 0, 1};
        patch(444, slot1, sizeof slot1);
        const unsigned char present = 1;
        patch(444 + 24, &present, 1);
        ASSERT_EQ(run(program("eeprom_service/eeinit"), {}), 0);

        addFile(kCommonDef, kSmallProductXml);
        addFile("/bin/Zelv/def/mt1310.xml", kCardXml);
        installWebFiles();
        server_ = &start(program("server/server"), {kCommonDef});
        ASSERT_TRUE(waitForLog("server started"));
        lc_ = &start(program("tests/system/server_peer"), {"adcMod", "--pid-name", "--answer"});
        ASSERT_TRUE(waitForOutput(*lc_, "registered "));
        if (startWeb) startWebServer();
    }
    void startWebServer() {
        http_ = &start(program("http/quessa/http-morv"), {});
        ASSERT_TRUE(waitUntil(connects, 10000ms)) << err(*http_) << log();
    }

    // Requests the line-card stand-in received.
    std::vector<ReqStruct> lcRequests() {
        std::vector<ReqStruct> v;
        std::istringstream in(out(*lc_));
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("msg 1 ", 0) != 0) continue;
            ReqStruct r{};
            if (parseRequestStr(peertext::unescape(line.substr(6)).c_str(), &r) == 0)
                v.push_back(r);
        }
        return v;
    }
    size_t lcRequestsWith(const std::string& value) {
        size_t n = 0;
        for (const ReqStruct& r : lcRequests()) n += value == r.value ? 1 : 0;
        return n;
    }

    Proc* server_ = nullptr;
    Proc* lc_ = nullptr;
    Proc* http_ = nullptr;
};

TEST_F(HttpSysTest, UnknownUsersGetNoReplyAndTheServerAnswersAReadback) {
    startChassis();
    EXPECT_EQ(postForm("source=gateway&username=admin"), "reply&source=gateway");
    EXPECT_EQ(postForm("source=gateway&username=nobody"), std::nullopt);
    EXPECT_EQ(postForm("source=gateway"), std::nullopt);
    EXPECT_EQ(postForm("source=gateway&username=Admin"), std::nullopt);
    // The one connection at a time is served again after a refused one,
    // and after one that sends nothing.
    EXPECT_EQ(postForm("source=nothing&username=viewer"), "Unknown request");
    int idle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(4000);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(idle, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(postForm("source=gateway&username=viewer"), "reply&source=gateway");
    ::close(idle);

    // Host name is the server's own command: answered there, not forwarded.
    auto r = postForm(
        "source=system-command&slot-id=0&command-name=Hostname&Submit-System=Readback"
        "&username=viewer");
    ASSERT_TRUE(r);
    const std::string head = "Hostname &nbsp;&nbsp;|&nbsp;&nbsp; ";
    ASSERT_EQ(r->rfind(head, 0), 0u) << *r;
    EXPECT_NE(r->substr(head.size()), "NA") << "no answer from the server";
    EXPECT_NE(r->substr(head.size()), "");
    for (const ReqStruct& q : lcRequests()) EXPECT_STRNE(q.attrLabel, "Hostname");

    // SIGINT ends the wait for the next connection and the program.
    ASSERT_EQ(::kill(http_->pid, SIGINT), 0);
    EXPECT_EQ(waitExit(*http_), 0);
    EXPECT_FALSE(connects());
}

// A text setting from the system command page is stored as the operator
// typed it, whichever of the form's two fields holds it: a contact of 29
// characters fits its field from the web as it does over the queue.
TEST_F(HttpSysTest, ATextSettingFromTheWebIsStoredAsTyped) {
    startChassis();
    const std::string longest(29, 'c');
    const struct {
        std::string fields, stored;
    } cases[] = {
        {"cvalue=Lab+7&command-value=", "Lab 7"},
        {"command-value=Lab+8", "Lab 8"},
        {"cvalue=" + longest + "&command-value=", longest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields);
        EXPECT_EQ(postForm("source=system-command&slot-id=0&command-name=SysContact"
                           "&Submit-System=Set&" +
                           c.fields + "&username=admin"),
                  "SysContact &nbsp;&nbsp;|&nbsp;&nbsp; Successful");
        std::ifstream window(eepromWindow(), std::ios::binary);
        window.seekg(kSysDbBase + 364);
        char field[30] = {};
        window.read(field, sizeof field);
        EXPECT_EQ(std::string(field, strnlen(field, sizeof field)), c.stored);
    }
}

TEST_F(HttpSysTest, SlotSettingReachesTheLineCardAndAReadOnlyUsersDoesNot) {
    startChassis();
    // The slot monitor loads the card's table within a scan or two.
    const std::string read =
        "source=slot-command&slot-id=1&command-name=Gain&Submit=Readback&ifIndex=1";
    ASSERT_TRUE(waitUntil(
        [&] { return postForm(read + "&username=admin") == "reply&source=slot&slot-id=1"; },
        20000ms));
    ASSERT_TRUE(waitUntil([&] { return lcRequestsWith("1") > 0; }));

    const std::string set =
        "source=slot-command&slot-id=1&command-name=Gain&Submit=Set&ifIndex=2&cvalue=";
    EXPECT_EQ(postForm(set + "5&username=admin"), "reply&source=slot&slot-id=1");
    ASSERT_TRUE(waitUntil([&] { return lcRequestsWith(" 2 modify 5") > 0; }));
    for (const ReqStruct& q : lcRequests()) {
        if (std::string(q.value) != " 2 modify 5") continue;
        EXPECT_STREQ(q.attrLabel, "Gain");
        EXPECT_EQ(q.slot, 1);
        EXPECT_EQ(q.index, 2);
        EXPECT_STREQ(q.src, "http");
    }

    // A value that decodes to a byte no request text can carry is sent as
    // "?", and every forward of the post is answered. A setting of the
    // controller is one forward: answered by the server well within the 2 s
    // a forward waits for its reply ("NA" when none came). A readback of
    // the same setting, one forward too, tells what a post takes on this
    // build and load.
    auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(
        postForm("source=system-command&slot-id=0&command-name=Hostname"
                 "&Submit-System=Readback&username=admin"));
    const auto alone = std::chrono::steady_clock::now() - sent;
    sent = std::chrono::steady_clock::now();
    auto r = postForm(
        "source=system-command&slot-id=0&command-name=Hostname&Submit-System=Set&cvalue=%FF"
        "&username=admin");
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 2 * alone + 1000ms)
        << std::chrono::duration_cast<Ms>(alone).count() << " ms a readback";
    ASSERT_TRUE(r);
    EXPECT_NE(*r, "Hostname &nbsp;&nbsp;|&nbsp;&nbsp; NA");
    // A slot setting reaches the line card as "?". Its post ends after the
    // web server's confirming reads (20, 200 ms apart: the card shows "?",
    // never the byte posted), not after 21 forwards that each wait out
    // their 2 s (42 s): well within that on a loaded machine too.
    sent = std::chrono::steady_clock::now();
    EXPECT_EQ(postForm(set + "%FF&username=admin"), "reply&source=slot&slot-id=1");
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 25000ms);
    EXPECT_TRUE(waitUntil([&] { return lcRequestsWith(" 2 modify ?") > 0; })) << out(*lc_);

    // A read-only user, also with another user's name escaped in the value.
    EXPECT_EQ(postForm(set + "7&username=viewer"), "reply&source=slot&slot-id=1");
    EXPECT_EQ(postForm("username=viewer&" + set + "8%26username%3Dadmin"),
              "reply&source=slot&slot-id=1");
    EXPECT_EQ(postForm("source=system-command&slot-id=0&command-name=Hostname&Submit-System=Set"
                       "&cvalue=x%26username%3Dadmin&username=viewer"),
              "Hostname &nbsp;&nbsp;|&nbsp;&nbsp; Permission denied");
    for (const ReqStruct& q : lcRequests()) {
        EXPECT_EQ(std::string(q.value).find("modify 7"), std::string::npos);
        EXPECT_EQ(std::string(q.value).find("modify 8"), std::string::npos);
    }
}

// The slot monitor runs beside the start and the request loop: the entries
// it reads are complete before it starts, and what it writes the others
// read under the slot's guard (the sanitizer build sees every access of
// both). Here the start is held in its registration (the test stops the
// server, which then does not answer) while the monitor's first scan finds
// the card of slot 1; once registered the slot is served, and the empty
// slot 2 is not.
TEST_F(HttpSysTest, SlotMonitorScanningWhileTheStartStillRunsFindsTheCard) {
    startChassis(false);
    ASSERT_EQ(::kill(server_->pid, SIGSTOP), 0);
    // The monitor opens the card's definition file when it finds the card.
    plat::Fd watch(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    ASSERT_TRUE(watch.valid());
    ASSERT_GE(::inotify_add_watch(watch.get(), path("/bin/Zelv/def/mt1310.xml").c_str(), IN_OPEN),
              0);
    http_ = &start(program("http/quessa/http-morv"), {});
    EXPECT_TRUE(waitUntil(
        [&] {
            char events[4096];
            return ::read(watch.get(), events, sizeof events) > 0;
        },
        20000ms));
    EXPECT_FALSE(connects()) << "the start is still waiting for its registration";
    ASSERT_EQ(::kill(server_->pid, SIGCONT), 0);
    ASSERT_TRUE(waitUntil(connects, 10000ms)) << err(*http_) << log();

    const std::string read = "&command-name=Gain&Submit=Readback&ifIndex=1&username=admin";
    EXPECT_EQ(postForm("source=slot-command&slot-id=1" + read), "reply&source=slot&slot-id=1");
    ASSERT_TRUE(waitUntil([&] { return lcRequestsWith("1") > 0; }));
    postForm("source=slot-command&slot-id=2" + read);
    for (const ReqStruct& q : lcRequests()) EXPECT_NE(q.slot, 2) << q.attrLabel;
}

TEST_F(HttpSysTest, ACommonFileWithoutAttributesEndsTheStartBeforeRegistering) {
    ASSERT_EQ(run(program("sim/eeimage"), {eepromWindow(), "Morvessa"}), 0);
    ASSERT_EQ(run(program("eeprom_service/eeinit"), {}), 0);
    // No common link yet: it is made to the Morvessa file, which holds nothing.
    addFile("/bin/Zelv/def/Morvessa.xml", "<?xml version=\"1.0\"?>\n<Product defVer=\"1.0\"/>\n");
    Proc& http = start(program("http/quessa/http-morv"), {});
    EXPECT_EQ(waitExit(http), 1) << err(http) << log();
    EXPECT_EQ(std::filesystem::read_symlink(path(kCommonDef)).string(), "Morvessa.xml");
    EXPECT_FALSE(connects());
    EXPECT_EQ(readFile(path("/var/run/zelv.pid")), "");
}

// ---- on the simulated board, with lc-morv ----

class HttpBoardTest : public BoardTest {
   protected:
    void startChassis() {
        startBoard("Morvessa");
        Proc& user = start(program("tests/system/http_eedb"), {"user", "5", "viewer", "4"});
        ASSERT_EQ(waitExit(user), 0) << err(user);
        // The card's entry as the line-card daemon's supervision stores it
        // (MR-PIN is card type 3 on Morvessa).
        Proc& card = start(program("tests/system/http_eedb"), {"slot", "1", "3"});
        ASSERT_EQ(waitExit(card), 0) << err(card);
        namespace fs = std::filesystem;
        const std::string defs = std::string(ZELV_SOURCE_DIR) + "/sim/def/";
        addFile("/bin/Zelv/def/Morvessa.xml", readFile(defs + "Morvessa.xml"));
        addFile("/bin/Zelv/def/mrpin.xml", readFile(defs + "mrpin.xml"));
        fs::create_symlink("Morvessa.xml", path(kCommonDef));
        installWebFiles();
        plug(1, "MR-PIN");

        start(program("server/server"), {kCommonDef});
        ASSERT_TRUE(waitForLog("server started"));
        start(program("linecard/morvessa/lc-morv"), {kCommonDef});
        ASSERT_TRUE(waitForLog("lc-morv started"));
        Proc& http = start(program("http/quessa/http-morv"), {});
        ASSERT_TRUE(waitUntil(connects, 10000ms)) << err(http) << log();
    }
    // Write frames (command 1) of the input power threshold (opcode 49).
    size_t thresholdWrites() {
        size_t n = 0;
        for (const Frame& f : frames(1)) n += f.opcode == 49 && f.command == 1 ? 1 : 0;
        return n;
    }
};

TEST_F(HttpBoardTest, SlotSettingReachesTheModuleAndAReadOnlyUsersDoesNot) {
    startChassis();
    // The slot monitor loads the card's table within a scan or two.
    const std::string read =
        "source=slot-command&slot-id=1&command-name=ThresholddBm&Submit=Readback&ifIndex=1";
    ASSERT_TRUE(waitUntil(
        [&] { return postForm(read + "&username=admin") == "reply&source=slot&slot-id=1"; },
        60000ms))
        << log();

    clearFrames(1);
    const std::string set =
        "source=slot-command&slot-id=1&command-name=ThresholddBm&Submit=Set&ifIndex=1&cvalue=";
    EXPECT_EQ(postForm(set + "-12.5&username=admin"), "reply&source=slot&slot-id=1");
    EXPECT_GE(thresholdWrites(), 1u);
    EXPECT_EQ(value(1, 49), "-12.5");

    clearFrames(1);
    EXPECT_EQ(postForm(set + "-7.5&username=viewer"), "reply&source=slot&slot-id=1");
    EXPECT_EQ(postForm("username=viewer&" + set + "-8.5%26username%3Dadmin"),
              "reply&source=slot&slot-id=1");
    EXPECT_EQ(thresholdWrites(), 0u);
    EXPECT_EQ(value(1, 49), "-12.5");
}

}  // namespace
