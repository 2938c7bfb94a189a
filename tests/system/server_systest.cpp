// The server with its clients: registration, forwarding to the line-card
// daemon, routing of answers, relay of notifications, start-up faults.
// The clients are server_peer processes; registration answers and queues of
// clients that do not run are read by the test itself.
#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "helpers/peer_text.h"
#include "msg/commxml.h"
#include "msg/msgq.h"
#include "platform/ipc_access.h"

namespace {

using systest::kCommonDef;
using systest::Proc;
using namespace std::chrono_literals;

std::string fixture(const char* name) {
    return systest::readFile(std::string(ZELV_SOURCE_DIR) + "/tests/system/data/" + name);
}

struct Msg {
    long type;
    std::string text;
};

ReqStruct request(int id, const char* src, const char* label, const char* value) {
    ReqStruct r{};
    r.id = id;
    r.index = r.slot = r.system = 1;
    std::snprintf(r.src, sizeof r.src, "%s", src);
    std::snprintf(r.attrLabel, sizeof r.attrLabel, "%s", label);
    std::snprintf(r.value, sizeof r.value, "%s", value);
    return r;
}

class ServerTest : public systest::SystemTest {
   protected:
    Proc& startServer() {
        addFile(kCommonDef, fixture("server_def.xml"));
        Proc& s = start(systest::program("server/server"), {kCommonDef});
        EXPECT_TRUE(waitForLog("server started")) << "server did not start";
        return s;
    }

    // A registered client; name gets the peer's pid with pidName.
    Proc& peer(const std::string& name, bool pidName = false, bool answering = false) {
        std::vector<std::string> args{name};
        if (pidName) args.push_back("--pid-name");
        if (answering) args.push_back("--answer");
        Proc& p = start(systest::program("tests/system/server_peer"), args);
        EXPECT_TRUE(waitUntil([&] {
            std::string o = out(p);
            return o.find("registered ") != std::string::npos ||
                   o.find("register failed") != std::string::npos;
        })) << name;
        return p;
    }
    bool waitUntil(const std::function<bool()>& pred, systest::Ms t = systest::kWait) {
        return systest::waitUntil(pred, t);
    }

    std::string nameOf(const Proc& p) {
        std::string o = out(p);
        size_t at = o.find("registered ");
        if (at == std::string::npos) return "";
        return o.substr(at + 11, o.find('\n', at) - at - 11);
    }

    static size_t count(const std::string& text, const std::string& word) {
        size_t n = 0;
        for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
            n++;
        return n;
    }

    // Sends a command to a peer and waits until the peer has sent it.
    void cmd(Proc& p, const std::string& line) {
        size_t before = count(out(p), "\nsent ");
        ASSERT_TRUE(send(p, line + "\n"));
        ASSERT_TRUE(waitUntil([&] { return count(out(p), "\nsent ") > before; })) << line;
    }

    std::vector<Msg> msgs(const Proc& p) {
        std::vector<Msg> v;
        std::istringstream in(out(p));
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("msg ", 0) != 0) continue;
            size_t sp = line.find(' ', 4);
            v.push_back(
                {std::stol(line.substr(4, sp - 4)), peertext::unescape(line.substr(sp + 1))});
        }
        return v;
    }

    // The first reply (type 1) the peer received with this id.
    std::optional<NotifyStruct> reply(const Proc& p, int id, systest::Ms t = systest::kWait) {
        std::optional<NotifyStruct> found;
        waitUntil(
            [&] {
                for (const auto& m : msgs(p)) {
                    NotifyStruct n{};
                    if (m.type == 1 && parseResponseStr(m.text.c_str(), &n) == 0 && n.id == id) {
                        found = n;
                        return true;
                    }
                }
                return false;
            },
            t);
        return found;
    }

    // Requests (type 1) the peer received, parsed.
    std::vector<ReqStruct> requests(const Proc& p) {
        std::vector<ReqStruct> v;
        for (const auto& m : msgs(p)) {
            ReqStruct r{};
            if (m.type == 1 && parseRequestStr(m.text.c_str(), &r) == 0) v.push_back(r);
        }
        return v;
    }
    std::optional<ReqStruct> waitRequest(const Proc& p, const std::string& value) {
        std::optional<ReqStruct> found;
        waitUntil([&] {
            for (const auto& r : requests(p))
                if (value == r.value) {
                    found = r;
                    return true;
                }
            return false;
        });
        return found;
    }

    // A queue of the root, made here when its reader is not running.
    int queueOf(const std::string& keyFile) {
        if (keyOf(keyFile) == -1) addFile(keyFile, "");
        addKeyFile(keyFile);
        return msgget(keyOf(keyFile), IPC_CREAT | 0666);
    }
    std::optional<NotifyStruct> receive(int queue, systest::Ms t = systest::kWait) {
        CommMsg m{};
        bool got =
            waitUntil([&] { return msgrcv(queue, &m, sizeof m.text, 0, IPC_NOWAIT) >= 0; }, t);
        NotifyStruct n{};
        if (!got || parseResponseStr(m.text, &n) != 0) return std::nullopt;
        return n;
    }
    void sendToServer(const ReqStruct& r) {
        ASSERT_EQ(ZVsend(keyOf(kServerKeyFile), createRequestStr(&r), 0), 0);
    }
    // One registration as a client makes it, answer read from /tmp/ServerReg.
    std::string registerRaw(const char* name) {
        int q = queueOf(kServerRegKeyFile);
        sendToServer(request(0, kRegisterSrc, kRegisterLabel, name));
        auto n = receive(q);
        return n ? n->value : "no answer";
    }
};

TEST_F(ServerTest, RegistrationSlotsDuplicatesKindsAndRelease) {
    Proc& srv = startServer();
    EXPECT_EQ(registerRaw("http"), "0");
    EXPECT_EQ(registerRaw("http"), "0");
    EXPECT_NE(err(srv).find("Duplicate - using old value\n"), std::string::npos);
    EXPECT_EQ(registerRaw("telnetd"), "FAILED");
    EXPECT_EQ(registerRaw(""), "FAILED");

    EXPECT_EQ(registerRaw("clntA"), "1");
    struct stat st;
    ASSERT_EQ(stat(path("/tmp/clnt1").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, plat::kIpcMode);

    // Names without a pid: none of them can be taken back.
    for (const char* n : {"snmpd", "adcModX", "clntB", "http2"})
        EXPECT_NE(registerRaw(n), "FAILED");
    EXPECT_EQ(registerRaw("clntC"), "FAILED");
    EXPECT_NE(err(srv).find("Exceeded registration\n"), std::string::npos);

    // Release: answered on the client's own queue, and the slot is free.
    int own = queueOf("/tmp/clnt1");
    sendToServer(request(4, kUnregisterSrc, kRegisterLabel, "clntA"));
    auto n = receive(own);
    ASSERT_TRUE(n);
    EXPECT_STREQ(n->target, kUnregisterSrc);
    EXPECT_STREQ(n->value, "1");
    EXPECT_EQ(registerRaw("clntC"), "1");
}

TEST_F(ServerTest, ForwardsWrittenAnewAndRoutesAnswersBySource) {
    startServer();
    Proc& lc = peer("adcMod", true);
    Proc& http = peer("http");
    Proc& clnt = peer("clnt", true);
    std::string clntName = nameOf(clnt);

    // A text with its attributes in another order and a value that holds
    // the characters that could end it early.
    const char* value = "say \"hi\" <b> & more";
    std::string text =
        "<?xml version=\"1.0\"?>\n<Comm>\n<Req id=\"7\" slot=\"3\" system=\"4\" level=\"mn\" "
        "index=\"2\" attrLabel=\"Gain\" src=\"http\" "
        "value=\"say &quot;hi&quot; &lt;b&gt; &amp; more\"/>\n</Comm>";
    cmd(http, "raw " + peertext::escape(text));
    cmd(clnt, "req 7 Gain 4 from-clnt");

    auto fromHttp = waitRequest(lc, value);
    ASSERT_TRUE(fromHttp);
    ReqStruct expected = request(7, "http", "Gain", value);
    expected.index = 2;
    expected.slot = 3;
    expected.system = 4;
    expected.level = ALARM_LEVEL_MN;
    std::string canonical = createRequestStr(&expected);
    bool exact = false;
    for (const auto& m : msgs(lc)) exact = exact || m.text == canonical;
    EXPECT_TRUE(exact) << "forwarded text is not the one built from the fields";
    ASSERT_TRUE(waitRequest(lc, "from-clnt"));

    cmd(lc, "answer 7 " + clntName + " Gain for-clnt");
    cmd(lc, "answer 7 http Gain for-http");
    auto toHttp = reply(http, 7);
    auto toClnt = reply(clnt, 7);
    ASSERT_TRUE(toHttp);
    ASSERT_TRUE(toClnt);
    EXPECT_STREQ(toHttp->value, "for-http");
    EXPECT_STREQ(toHttp->target, "http");
    EXPECT_EQ(toHttp->system, 1);
    EXPECT_EQ(toHttp->alarm, 0);
    EXPECT_STREQ(toClnt->value, "for-clnt");
    EXPECT_STREQ(toClnt->target, clntName.c_str());
    EXPECT_EQ(msgs(http).size(), 1u);
    EXPECT_EQ(msgs(clnt).size(), 1u);
}

TEST_F(ServerTest, OwnCommandsIgnoreCaseAndRegisterMatchesExactly) {
    startServer();
    Proc& lc = peer("adcMod", true);
    Proc& http = peer("http");
    cmd(http, "req 1 DATE 1");
    cmd(http, "req 2 fWvEr 1 x");
    cmd(http, "req 3 Register 1 snmpd");
    const char* want[] = {"Failed", "rescue"};  // no RTC, no /etc/image in this root
    for (int id : {1, 2}) {
        auto r = reply(http, id);
        ASSERT_TRUE(r) << id;
        EXPECT_STREQ(r->value, want[id - 1]);
    }
    auto fwd = waitRequest(lc, "snmpd");
    ASSERT_TRUE(fwd);
    EXPECT_STREQ(fwd->attrLabel, "Register");
    EXPECT_EQ(requests(lc).size(), 1u);
}

TEST_F(ServerTest, NotificationReachesEveryClientButTheLineCard) {
    startServer();
    Proc& lc = peer("adcMod", true);
    std::vector<Proc*> clients{&peer("http"), &peer("snmpd"), &peer("clnt", true)};
    cmd(lc, "notify Slot 3 removed");
    for (Proc* c : clients) {
        ASSERT_TRUE(waitUntil([&] {
            for (const auto& m : msgs(*c)) {
                NotifyStruct n{};
                if (m.type == 2 && parseResponseStr(m.text.c_str(), &n) == 0 &&
                    std::string(n.value) == "Slot 3 removed" && std::string(n.target) == "ALL")
                    return true;
            }
            return false;
        })) << nameOf(*c);
    }
    // A later forward reaches the line-card daemon; the relay went nowhere
    // before it.
    cmd(*clients[0], "req 50 Gain 1 marker");
    ASSERT_TRUE(waitRequest(lc, "marker"));
    for (const auto& m : msgs(lc)) EXPECT_EQ(m.type, 1) << m.text;
}

TEST_F(ServerTest, ElevenPendingForwardsGiveProcessingFailed) {
    startServer();
    Proc& lc = peer("adcMod", true);
    Proc& http = peer("http");
    for (int id = 100; id <= 110; id++)
        cmd(http, "req " + std::to_string(id) + " Gain 1 v" + std::to_string(id));
    auto refused = reply(http, 110);
    ASSERT_TRUE(refused);
    EXPECT_STREQ(refused->value, "Processing failed");
    ASSERT_TRUE(waitUntil([&] { return requests(lc).size() == 10; }));

    // An answer frees its entry: the next request is forwarded again.
    cmd(lc, "answer 100 http Gain done");
    auto done = reply(http, 100);
    ASSERT_TRUE(done);
    EXPECT_STREQ(done->value, "done");
    cmd(http, "req 111 Gain 1 v111");
    ASSERT_TRUE(waitRequest(lc, "v111"));
    for (const auto& r : requests(lc)) EXPECT_NE(r.id, 110);
    EXPECT_NE(log().find("No space left in reqIdBuf"), std::string::npos);
}

TEST_F(ServerTest, RestartedWebServerRequestIsForwardedNotBounced) {
    startServer();
    Proc& lc = peer("adcMod", true);
    Proc& first = peer("http");
    cmd(first, "req - Gain 1 before-restart");  // never answered
    auto before = waitRequest(lc, "before-restart");
    ASSERT_TRUE(before);
    closeStdin(first);
    ASSERT_EQ(waitExit(first), 0);

    Proc& again = peer("http");  // its ids start again where the first's did
    cmd(again, "req - Gain 1 after-restart");
    auto fwd = waitRequest(lc, "after-restart");
    ASSERT_TRUE(fwd);
    ASSERT_EQ(fwd->id, before->id);
    cmd(lc, "answer " + std::to_string(fwd->id) + " http Gain done");
    auto r = reply(again, fwd->id);
    ASSERT_TRUE(r);
    EXPECT_STREQ(r->value, "done");
    EXPECT_EQ(msgs(again).size(), 1u);
}

TEST_F(ServerTest, SlotOfEndedSessionIsTakenBackWhenFull) {
    Proc& srv = startServer();
    Proc& lc = peer("adcMod", true);
    peer("http");
    peer("snmpd");
    Proc& a = peer("clnt", true);
    Proc& b = peer("clnt", true);
    peer("clnt", true);
    Proc& refused = peer("clnt", true);
    EXPECT_EQ(waitExit(refused), 1);
    EXPECT_NE(err(srv).find("Exceeded registration\n"), std::string::npos);
    (void)a;

    // A session that ends without its release (lost terminal).
    closeStdin(b);
    ASSERT_EQ(waitExit(b), 0);
    Proc& late = peer("clnt", true);
    ASSERT_NE(nameOf(late), "") << out(late);
    cmd(lc, "notify hello");
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& m : msgs(late))
            if (m.type == 2) return true;
        return false;
    }));
}

TEST_F(ServerTest, ReplyForDepartedSessionDoesNotReachItsSuccessor) {
    startServer();
    Proc& lc = peer("adcMod", true);
    Proc& gone = peer("clnt", true);
    std::string goneName = nameOf(gone);
    cmd(gone, "req 5 Gain 1 slow");
    ASSERT_TRUE(waitRequest(lc, "slow"));
    cmd(gone, "unregister");
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& m : msgs(gone)) {
            NotifyStruct n{};
            if (parseResponseStr(m.text.c_str(), &n) == 0 &&
                std::string(n.target) == kUnregisterSrc)
                return std::string(n.value) == "1";
        }
        return false;
    }));
    closeStdin(gone);
    ASSERT_EQ(waitExit(gone), 0);

    Proc& next = peer("clnt", true);  // takes slot 1 and its queue
    cmd(lc, "answer 5 " + goneName + " Gain late");
    cmd(lc, "notify marker");
    ASSERT_TRUE(waitUntil([&] { return !msgs(next).empty(); }));
    auto m = msgs(next);
    EXPECT_EQ(m[0].type, 2) << m[0].text;
    EXPECT_EQ(m.size(), 1u);
}

TEST_F(ServerTest, RegistrationDuringStartUpIsKeptEarlierRequestsAreDropped) {
    // A request queued while the server was down.
    int serverQ = queueOf(kServerKeyFile);
    ASSERT_GE(serverQ, 0);
    int regQ = queueOf(kServerRegKeyFile);
    sendToServer(request(0, kRegisterSrc, kRegisterLabel, "http"));

    // The definition file is a pipe: the server waits on it in mid start-up.
    addDir("/bin/Zelv/def");
    ASSERT_EQ(mkfifo(path(kCommonDef).c_str(), 0644), 0);
    Proc& srv = start(systest::program("server/server"), {kCommonDef});
    int fifo = -1;
    ASSERT_TRUE(waitUntil([&] {
        fifo = ::open(path(kCommonDef).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return fifo >= 0;
    }));
    sendToServer(request(0, kRegisterSrc, kRegisterLabel, "snmpd"));
    std::string def = fixture("server_def.xml");
    ASSERT_EQ(::write(fifo, def.data(), def.size()), (ssize_t)def.size());
    ::close(fifo);

    auto n = receive(regQ);
    ASSERT_TRUE(n) << "registration made during start-up was lost";
    EXPECT_STREQ(n->value, "0");
    EXPECT_EQ(registerRaw("http"), "1");
    EXPECT_EQ(err(srv).find("Duplicate"), std::string::npos);
}

// A server held up (a download blocks it for as long) keeps its
// registering clients waiting; each then reads the queue of its own slot
// and gets its own replies, although the other's answers reached the
// shared registration queue first.
TEST_F(ServerTest, ClientsRegisteringWhileTheServerIsHeldEachGetTheirOwnSlot) {
    Proc& srv = startServer();
    peer("adcMod", true, true);  // slot 0, answers every forward
    const int serverQ = msgget(keyOf(kServerKeyFile), 0);
    ASSERT_GE(serverQ, 0);
    auto queued = [&] {
        struct msqid_ds ds;
        return msgctl(serverQ, IPC_STAT, &ds) == 0 ? ds.msg_qnum : 0;
    };
    ASSERT_EQ(kill(srv.pid, SIGSTOP), 0);
    const std::string peerExe = systest::program("tests/system/server_peer");
    Proc& a = start(peerExe, {"clnt", "--pid-name"});
    ASSERT_TRUE(waitUntil([&] { return queued() >= 1; }));
    Proc& b = start(peerExe, {"clnt", "--pid-name"});
    // Held until both have waited out a try: the first client's requests go
    // at 0, 5, 10 s and on; after its first try it gives the exchange up,
    // and the second begins.
    const bool held =
        waitUntil([&] { return queued() >= 5 && count(log(), "still waiting") >= 2; }, 30s);
    kill(srv.pid, SIGCONT);
    ASSERT_TRUE(held);

    Proc* clients[] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
        Proc& p = *clients[i];
        SCOPED_TRACE(i);
        ASSERT_TRUE(waitForOutput(p, "\nqueue ")) << out(p);
        const std::string name = nameOf(p);
        std::string o = out(p);
        size_t at = o.find("\nqueue ") + 7;
        const int slotQ = msgget(keyOf("/tmp/clnt" + std::to_string(i + 1)), 0);
        EXPECT_EQ(o.substr(at, o.find('\n', at) - at), std::to_string(slotQ)) << o;
        cmd(p, "req 77 Who 1 " + name);
        auto r = reply(p, 77);
        ASSERT_TRUE(r) << out(p);
        EXPECT_EQ(std::string(r->value), "ok:" + name);
    }
    EXPECT_EQ(count(log(), "still waiting"), 2u) << log();  // once per client
}

// A receive that keeps failing (the server's queue removed) is retried
// after a pause and logged once, not spun on.
TEST_F(ServerTest, FailingReceiveIsLoggedOnceAndNotSpunOn) {
    Proc& srv = startServer();
    auto cpuTicks = [&] {
        std::ifstream in("/proc/" + std::to_string(srv.pid) + "/stat");
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::istringstream fields(all.substr(all.rfind(')') + 2));
        std::string f;
        long ticks = 0;
        for (int i = 3; i <= 15 && fields >> f; ++i)
            if (i >= 14) ticks += std::stol(f);
        return ticks;
    };
    ASSERT_EQ(msgctl(msgget(keyOf(kServerKeyFile), 0), IPC_RMID, nullptr), 0);
    ASSERT_TRUE(waitForLog("ZVrecv:"));
    const long before = cpuTicks();
    // Watch it fail for one second.
    const auto until = std::chrono::steady_clock::now() + 1s;
    waitUntil([&] { return std::chrono::steady_clock::now() >= until; }, 2s);
    EXPECT_EQ(count(log(), "ZVrecv:"), 1u);
    EXPECT_LT(cpuTicks() - before, 10) << "CPU ticks in one second of failing receives";
    EXPECT_TRUE(running(srv));
}

// An empty message is no failing receive: the broker takes the next
// message at once instead of pausing after it.
TEST_F(ServerTest, EmptyMessagesDoNotHoldUpTheNextRequest) {
    startServer();
    Proc& http = peer("http");
    const int serverQ = queueOf(kServerKeyFile);
    ASSERT_GE(serverQ, 0);
    struct {
        long type;
        char text[1];
    } empty{1, {0}};
    // The same request with no empty message before it: what its round
    // trip takes on this build and load.
    auto sent = std::chrono::steady_clock::now();
    cmd(http, "req 1 FwVer 1 x");
    ASSERT_TRUE(reply(http, 1));
    const auto alone = std::chrono::steady_clock::now() - sent;
    for (int i = 0; i < 20; ++i) ASSERT_EQ(msgsnd(serverQ, &empty, 1, 0), 0);
    sent = std::chrono::steady_clock::now();
    cmd(http, "req 2 FwVer 1 x");
    ASSERT_TRUE(reply(http, 2));
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 2 * alone + 2s)
        << "a pause after each of 20 empty messages takes 4 s; "
        << std::chrono::duration_cast<std::chrono::milliseconds>(alone).count() << " ms alone";
}

TEST_F(ServerTest, BadStartExitsWithStatusOne) {
    addFile("/bin/Zelv/def/one.xml", fixture("server_one_modattr.xml"));
    struct Case {
        std::vector<std::string> args;
        std::string stderrText;
        bool pidRewritten;
    } cases[] = {
        {{}, "", false},
        {{kCommonDef, kCommonDef}, "", false},
        {{"/bin/Zelv/def/one.xml"},
         "Unable to parse attributes from file /bin/Zelv/def/one.xml\n",
         true},
        {{"/bin/Zelv/def/none.xml"},
         "Unable to parse attributes from file /bin/Zelv/def/none.xml\n",
         true},
    };
    for (const auto& c : cases) {
        addFile("/var/run/zelv.pid", "1 procwatch\n");
        Proc& p = start(systest::program("server/server"), c.args);
        EXPECT_EQ(waitExit(p), 1) << c.args.size();
        EXPECT_EQ(err(p), c.stderrText);
        std::string pid = systest::readFile(path("/var/run/zelv.pid"));
        if (c.pidRewritten)
            EXPECT_EQ(pid.rfind(std::to_string(p.pid) + " ", 0), 0u) << pid;
        else
            EXPECT_EQ(pid, "1 procwatch\n");
    }
}

}  // namespace
