// The virtual chassis: the launcher brings every program of a system type
// up and down again without leaving anything behind, and one request
// travels the whole road: a client registered as a craft session, the
// server, the line-card daemon, the module endpoint (the gateway and the
// simulated bus on VORN, the board's datagram peer on Ondessa) and back.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "chassis.h"
#include "harness.h"
#include "helpers/peer_text.h"
#include "modmsg/endpoint.h"
#include "msg/commxml.h"
#include "msg/shmslot.h"
#include "platform/fd.h"
#include "session.h"
#include "testsupport/passwd_hash.h"

namespace {

using namespace systest;
namespace fs = std::filesystem;

constexpr Ms kFirstValue = 10000ms;  // the gateway polls the module after the start

// ---- the launcher ----

struct LaunchCase {
    const TypeCase* type;
    bool ownNamespaces;
    bool byCommand;  // the stop command, else Ctrl-C (SIGINT) to the launcher
};

void PrintTo(const LaunchCase& c, std::ostream* os) {
    *os << c.type->type << (c.ownNamespaces ? " in own namespaces" : " in shared namespaces")
        << (c.byCommand ? ", stopped by command" : ", stopped by Ctrl-C");
}

class LauncherTest : public ChassisTest, public ::testing::WithParamInterface<LaunchCase> {};

TEST_P(LauncherTest, BringsEveryProgramUpAndLeavesNothingBehind) {
    const LaunchCase& c = GetParam();
    Proc& l = startChassis(*c.type, c.ownNamespaces);
    ASSERT_FALSE(HasFailure());

    // The programs start in boot order, the system's own from the root's
    // /bin/Zelv, the line-card daemon and the web server through typelink's
    // links (so they run, and register, by the links' names).
    std::vector<std::string> order{"boardsim", "eeinit",      "typelink", "eepromd", "procwatch",
                                   "server",   "vorn_module", "lc",       "http",    "httpd"};
    if (!c.type->gateway) order.erase(order.begin() + 6);
    size_t at = 0;
    for (const auto& d : order) {
        size_t found = out(l).find("\n  " + d + " ", at);
        EXPECT_NE(found, std::string::npos) << d << " in order\n" << out(l);
        if (found != std::string::npos) at = found;
        if (d != "eeinit" && d != "typelink" && d != "httpd") {
            EXPECT_TRUE(runningUnderRoot(d)) << d;
        }
    }
    EXPECT_EQ(out(l).find("skipped"), std::string::npos) << out(l);
    EXPECT_EQ(out(l).find("eeinit       done"), out(l).find("eeinit")) << out(l);
    EXPECT_NE(out(l).find("typelink     done"), std::string::npos) << out(l);
    for (const char* name : {"lc", "http", "clnt", "snmpd"})
        EXPECT_EQ(fs::read_symlink(path("/bin/Zelv/") + name).string(),
                  std::string(name) + "-morv");
    const std::set<std::string> registered =
        c.type->gateway ? std::set<std::string>{"server", "vorn_module", "lc", "http"}
                        : std::set<std::string>{"server", "lc", "http"};
    EXPECT_EQ(pidRegistryNames(), registered);
    EXPECT_EQ(board({"ping"}), std::string("OK ") + c.type->type + "\n");
    EXPECT_EQ(fs::read_symlink(path("/bin/Zelv/def/ZelVanta.xml")).string(),
              std::string(c.type->bit == 4   ? "Vorn.xml"
                          : c.type->bit == 8 ? "Ondix.xml"
                                             : "Morvessa.xml"));
    // The module endpoint and the line-card daemon's socket are root's
    // alone, whichever program binds them.
    for (const char* sock : {kEndpointPath, kEndpointClientPath}) {
        struct stat st {};
        ASSERT_EQ(::stat(path(sock).c_str(), &st), 0) << sock;
        EXPECT_TRUE(S_ISSOCK(st.st_mode)) << sock;
        EXPECT_EQ(st.st_mode & 07777, 0600u) << sock;
    }
    // A craft session opens on every type, as the operator account admin.
    EXPECT_EQ(fs::read_symlink(path("/bin/Zelv/clnt")).string(), "clnt-morv");
    {
        Session& s = openSession(program("sim/launch/chassis"), {"login", "--root", root()},
                                 std::string(c.type->type) + "[slot-1] >", false);
        EXPECT_TRUE(s.waitFor(s.prompt, 0, 20000ms)) << s.output;
        EXPECT_NE(s.command("whoami").find("admin\r\n"), std::string::npos) << s.output;
        s.type("logout\n");
        EXPECT_TRUE(s.waitFor("Logging off")) << s.output;
        EXPECT_EQ(s.waitExit(), 0) << s.output;
    }
    // The banner offers only what works on the type: a card for a free
    // slot, and the front panel on the hub chassis alone.
    const std::vector<std::string> offered = runBannerBoardLines();
    EXPECT_EQ(offered.size(), c.type->gateway ? 2u : 1u) << out(l);
    EXPECT_NE(offered.empty() ? std::string::npos : offered[0].find(c.type->card),
              std::string::npos)
        << out(l);
    // A second launcher on the same root is refused.
    Proc& again = start(program("sim/launch/chassis"), {"start", "--root", root()});
    EXPECT_EQ(waitExit(again), 1);
    EXPECT_NE(err(again).find("runs in"), std::string::npos) << err(again);

    if (c.byCommand) {
        Proc& stopper = start(program("sim/launch/chassis"), {"stop", "--root", root()});
        EXPECT_EQ(waitExit(stopper, 30000ms), 0) << err(stopper);
    } else {
        ASSERT_EQ(::kill(l.pid, SIGINT), 0);
    }
    EXPECT_EQ(waitExit(l, 30000ms), 0) << out(l);
    EXPECT_NE(out(l).find("chassis: stopped"), std::string::npos) << out(l);
    // The web server was stopped with SIGINT, which makes it release its
    // registration and end by itself.
    EXPECT_NE(out(l).find("  http         stopped (exit status 0)"), std::string::npos) << out(l);
    // The process monitor went first, so no ending program was taken for a
    // failure.
    EXPECT_LT(out(l).find("  procwatch    stopped"), out(l).find("  httpd        stopped"))
        << out(l);
    expectNothingLeft();
    EXPECT_FALSE(fs::exists(root() + "/launch.pid"));
}

INSTANTIATE_TEST_SUITE_P(Chassis, LauncherTest,
                         ::testing::Values(LaunchCase{&kVorn, true, true},
                                           LaunchCase{&kMorvessa, false, false},
                                           LaunchCase{&kOndessa, true, false}),
                         [](const auto& info) {
                             return std::string(info.param.type->type) +
                                    (info.param.ownNamespaces ? "OwnNamespaces" : "Shared") +
                                    (info.param.byCommand ? "StopCommand" : "CtrlC");
                         });

TEST_F(ChassisTest, RefusesTheHostRootAndUnknownTypes) {
    fs::create_directory_symlink("/", path("/to-host"));
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"start", "--root", "/"},
                                               {"start", "--root", "//./"},
                                               {"start", "--root", "rel"},
                                               {"start", "--root", path("/to-host")},
                                               {"start", "--root", path("/to-host/.")},
                                               {"start", "--type", "Rack", "--root", root()},
                                               {"bogus"}}) {
        Proc& p = start(program("sim/launch/chassis"), args);
        EXPECT_EQ(waitExit(p), 2) << ::testing::PrintToString(args);
    }
    Proc& p = start(program("sim/launch/chassis"), {"stop", "--root", root()});
    EXPECT_EQ(waitExit(p), 1);
    EXPECT_NE(err(p).find("no chassis runs"), std::string::npos) << err(p);
}

// ---- the administrator password ----

// The status line's code of a GET on 127.0.0.1 with a basic login, or -1.
int httpStatus(int port, const std::string& target, const std::string& login) {
    static const char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string b64;
    for (size_t i = 0; i < login.size(); i += 3) {
        uint32_t v = uint32_t(uint8_t(login[i])) << 16;
        if (i + 1 < login.size()) v |= uint32_t(uint8_t(login[i + 1])) << 8;
        if (i + 2 < login.size()) v |= uint8_t(login[i + 2]);
        for (size_t k = 0; k < 4; k++)
            b64 += i + k <= login.size() ? kDigits[(v >> (18 - 6 * k)) & 63] : '=';
    }
    plat::Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!fd || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return -1;
    std::string req = "GET " + target + " HTTP/1.0\r\nAuthorization: Basic " + b64 + "\r\n\r\n";
    if (::write(fd.get(), req.data(), req.size()) != ssize_t(req.size())) return -1;
    char head[16] = {};
    size_t got = 0;
    while (got < 12) {
        ssize_t n = ::read(fd.get(), head + got, 12 - got);
        if (n <= 0) return -1;
        got += size_t(n);
    }
    return std::atoi(head + 9);  // "HTTP/1.x NNN"
}

// The password the launcher printed, or "".
std::string printedPassword(const std::string& output) {
    const std::string mark = "  admin password: ";
    size_t at = output.find(mark);
    if (at == std::string::npos) return "";
    at += mark.size();
    return output.substr(at, output.find_first_of(" \n", at) - at);
}

struct AdminCase {
    const char* name;
    const char* environment;  // $ZELV_ADMIN_PASSWORD, or nullptr: the launcher draws one
};

void PrintTo(const AdminCase& c, std::ostream* os) {
    *os << c.name;
}

class AdminPasswordTest : public ChassisTest, public ::testing::WithParamInterface<AdminCase> {
   protected:
    // The password is in none of the chassis' logs, journal, program
    // outputs, command lines or environments.
    void expectNowhereBut(const std::string& password) {
        std::vector<std::string> files{path("/var/log/zelv.log"),
                                       path("/var/log/standins.journal")};
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(path("/out"), ec))
            if (e.path().filename() != fs::path(launcher->outPath).filename())
                files.push_back(e.path());
        for (const auto& proc : processesUnder(root())) {
            std::string pid = proc.substr(proc.find('[') + 1);
            pid.pop_back();
            files.push_back("/proc/" + pid + "/cmdline");
            files.push_back("/proc/" + pid + "/environ");
        }
        for (const auto& f : files) {
            std::string text = readFile(f);
            EXPECT_EQ(text.find(password), std::string::npos) << f;
        }
    }
};

TEST_P(AdminPasswordTest, SeedsTheCraftAccountAndTheWebLoginAndIsShownOnlyOnTheTerminal) {
    const AdminCase& c = GetParam();
    Env env;
    if (c.environment) env.emplace_back("ZELV_ADMIN_PASSWORD", c.environment);
    Proc& l = startChassis(kMorvessa, false, {}, {}, env);
    ASSERT_FALSE(HasFailure());
    std::string password = c.environment ? c.environment : printedPassword(out(l));
    if (c.environment)
        EXPECT_EQ(out(l).find(password), std::string::npos) << out(l);
    else
        EXPECT_GE(password.size(), 12u) << out(l);

    struct stat st {};
    ASSERT_EQ(::stat(path("/etc/zelv/admin-password").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(readFile(path("/etc/zelv/admin-password")), password + "\n");
    // The server created the craft account with it (the stand-in chpasswd
    // keeps a salted MD5-crypt hash of the password).
    EXPECT_TRUE(waitUntil([&] {
        return testsupport::md5CryptOf(
            password, testsupport::passwdField(readFile(path("/etc/passwd")), "admin"));
    })) << readFile(path("/etc/passwd"));
    // A person logs in to the printed address as admin with it.
    std::string url = readFile(path("/var/run/httpd.url"));
    ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
    EXPECT_NE(out(l).find(url.substr(0, url.find_first_of("\n"))), std::string::npos);
    int port = std::atoi(url.c_str() + 17);
    EXPECT_EQ(httpStatus(port, "/template/status-banner.txt", "admin:" + password), 200);
    EXPECT_EQ(httpStatus(port, "/template/status-banner.txt", "admin:" + password + "x"), 401);
    expectNowhereBut(password);

    ASSERT_EQ(::kill(l.pid, SIGINT), 0);
    EXPECT_EQ(waitExit(l, 30000ms), 0) << out(l);
    if (c.environment) {
        // Another password at the next start: the account exists and keeps
        // its own for the web login too, the launcher says so.
        Proc& again =
            startChassis(kMorvessa, false, {}, {}, {{"ZELV_ADMIN_PASSWORD", "Other-pw.7"}});
        EXPECT_NE(out(again).find("it keeps that one for its account and web login"),
                  std::string::npos)
            << out(again);
        EXPECT_TRUE(testsupport::md5CryptOf(
            password, testsupport::passwdField(readFile(path("/etc/passwd")), "admin")));
        std::string url2 = readFile(path("/var/run/httpd.url"));
        const int port2 = std::atoi(url2.c_str() + 17);
        EXPECT_EQ(httpStatus(port2, "/template/status-banner.txt", "admin:Other-pw.7"), 401);
        EXPECT_EQ(httpStatus(port2, "/template/status-banner.txt", "admin:" + password), 200);
        ASSERT_EQ(::kill(again.pid, SIGINT), 0);
        EXPECT_EQ(waitExit(again, 30000ms), 0) << out(again);
        return;
    }
    // The next start of the root keeps the password the account was made with.
    Proc& again = startChassis(kMorvessa, false);
    EXPECT_EQ(printedPassword(out(again)), password) << out(again);
    EXPECT_EQ(out(again).find("keeps that one"), std::string::npos) << out(again);
    ASSERT_EQ(::kill(again.pid, SIGINT), 0);
    EXPECT_EQ(waitExit(again, 30000ms), 0) << out(again);
}

INSTANTIATE_TEST_SUITE_P(Chassis, AdminPasswordTest,
                         ::testing::Values(AdminCase{"Drawn", nullptr},
                                           AdminCase{"FromEnvironment", "Env-pw.42x"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChassisTest, RefusesAnUnusableAdminPassword) {
    for (const char* bad :
         {"", "x", "with blank", "twenty-one-characters", "pipe|pw", "caf\xc3\xa9-pw"}) {
        Proc& p =
            start(program("sim/launch/chassis"), {"start", "--no-namespace", "--root", root()},
                  {{"ZELV_ADMIN_PASSWORD", bad}});
        EXPECT_EQ(waitExit(p), 2) << bad;
        EXPECT_NE(err(p).find("ZELV_ADMIN_PASSWORD must be"), std::string::npos) << err(p);
    }
    EXPECT_FALSE(fs::exists(path("/etc/zelv/admin-password")));
}

// ---- the road of one request ----

class RoadTest : public ChassisTest, public ::testing::WithParamInterface<const TypeCase*> {
   protected:
    Proc* client = nullptr;
    std::string clientName;  // "clnt" and the client's pid
    int nextId = 500;

    void SetUp() override {
        ChassisTest::SetUp();
        const TypeCase& t = *GetParam();
        // The chassis boots with the card in slot 3; the test client shares
        // the chassis' queues as a craft session, beside the web server.
        startChassis(t, false, {std::string("3=") + t.card});
        ASSERT_FALSE(HasFailure());
        client = &startPeerClient(&clientName);
        ASSERT_FALSE(HasFailure());
        ASSERT_EQ(clientName, "clnt" + std::to_string(client->pid));
    }

    void TearDown() override {
        // The client goes before the chassis removes the queues it reads.
        if (client) stop(*client);
        ChassisTest::TearDown();
    }

    // Sends one request for slot 3 and waits for the reply with its id.
    std::optional<NotifyStruct> ask(const char* label, int index, const std::string& value,
                                    Ms wait = 5000ms) {
        ReqStruct r{};
        r.id = nextId++;
        r.index = index;
        r.slot = 3;
        r.system = GetParam()->bit;
        std::snprintf(r.src, sizeof r.src, "%s", clientName.c_str());
        std::snprintf(r.attrLabel, sizeof r.attrLabel, "%s", label);
        std::snprintf(r.value, sizeof r.value, "%s", value.c_str());
        if (!send(*client, "raw " + peertext::escape(createRequestStr(&r)) + "\n"))
            return std::nullopt;
        std::optional<NotifyStruct> found;
        waitUntil(
            [&] {
                std::istringstream in(out(*client));
                std::string line;
                while (std::getline(in, line)) {
                    if (line.rfind("msg 1 ", 0) != 0) continue;
                    NotifyStruct n{};
                    if (parseResponseStr(peertext::unescape(line.substr(6)).c_str(), &n) == 0 &&
                        n.id == r.id) {
                        found = n;
                        return true;
                    }
                }
                return false;
            },
            wait);
        return found;
    }

    // Asks until the answer is the expected one; the last answer.
    std::string askUntil(const char* label, int index, const std::string& want, Ms deadline) {
        std::string last = "(no reply)";
        waitUntil(
            [&] {
                auto n = ask(label, index, "");
                if (n) last = n->value;
                return n && last == want;
            },
            deadline);
        return last;
    }

    // The cached text of slot 3 in the line-card daemon's segment.
    std::string slotCache(size_t offset) {
        int id = shmget(kSlotShmKey, 0, 0);
        if (id < 0) return "(no segment)";
        void* at = shmat(id, nullptr, SHM_RDONLY);
        if (at == reinterpret_cast<void*>(-1)) return "(cannot attach)";
        const char* text = static_cast<const char*>(at) + 3 * 2352 + offset;
        std::string s(text, strnlen(text, 40));
        shmdt(at);
        return s;
    }
};

TEST_P(RoadTest, ReadOfAModuleInSlot3) {
    // The receiver's optical input power (opcode 11): "-3.2 -3.4" on the
    // module; channel 2 is the second token.
    EXPECT_EQ(askUntil("OpticalPowerDbm", 2, "-3.4", kFirstValue), "-3.4");
    auto n = ask("OpticalPowerDbm", 1, "");
    ASSERT_TRUE(n);
    EXPECT_STREQ(n->value, "-3.2");
    EXPECT_STREQ(n->attrLabel, "OpticalPowerDbm");
    EXPECT_EQ(n->slot, 3);
    // Value entry of pair 2 in slot 3's area.
    EXPECT_EQ(slotCache(52 + 88 * 2), "-3.2 -3.4");
    // With slot 3 taken at the boot, the banner's card goes to a free slot.
    const std::vector<std::string> offered = runBannerBoardLines();
    ASSERT_FALSE(offered.empty()) << out(*launcher);
    EXPECT_NE(offered[0].find(" plug 4 "), std::string::npos) << offered[0];
}

TEST_P(RoadTest, SettingChangesTheModuleAndAReadShowsIt) {
    ASSERT_EQ(askUntil("ThresholddBm", 1, "-10.0", kFirstValue), "-10.0");
    // A setting of the input power threshold (opcode 49) in the "Modify"
    // form reaches the module as a write and changes its value.
    ASSERT_EQ(board({"clear", "3"}), "OK\n");
    // A setting that meets the gateway's bus busy is answered "Request
    // sent", and the operator asks again.
    std::string answer = "(no reply)";
    EXPECT_TRUE(waitUntil(
        [&] {
            auto n = ask("ThresholddBm", 1, " 1 Modify -12.5");
            if (n) answer = n->value;
            return answer == "Successful";
        },
        5000ms))
        << answer;
    // The gateway passes a write on after its next bus exchange: it may
    // reach the module a little later.
    std::string frames;
    EXPECT_TRUE(waitUntil([&] {
        frames = board({"frames", "3"});
        std::istringstream in(frames);
        for (std::string f; std::getline(in, f);)  // opcode 0x0031, command 1 (write)
            if (f.size() >= 28 && f.compare(20, 8, "00310001") == 0) return true;
        return false;
    })) << frames;
    EXPECT_EQ(board({"get", "3", "49"}), "OK -12.5\n");
    // A read shows the new value, and so does the segment (pair 19).
    EXPECT_EQ(askUntil("ThresholddBm", 1, "-12.5", 20000ms), "-12.5");
    EXPECT_EQ(slotCache(52 + 88 * 19), "-12.5");
}

INSTANTIATE_TEST_SUITE_P(Chassis, RoadTest, ::testing::Values(&kVorn, &kOndessa),
                         [](const auto& info) { return std::string(info.param->type); });

}  // namespace
