// Registration and the exchange of request and notification texts between
// real processes over the message queues: a stand-in server (testsrv) and
// clients (testclnt), both built on the messaging library.
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "msg/commxml.h"
#include "msg/msgq.h"

namespace systest {
namespace {

constexpr char kRefusal[] = "Server rejected connection. Possible maximum clients reached.\n";

class MsgQueueTest : public SystemTest {
   protected:
    Proc& startServer() {
        Proc& p = start(program("tests/system/testsrv"));
        EXPECT_TRUE(waitForLog("testsrv: ready"));
        return p;
    }
    Proc& client(const std::string& name) {
        return start(program("tests/system/testclnt"), {name});
    }
    // The id of the queue of a key file under the root, or -1.
    int queueOf(const std::string& keyFile) {
        key_t k = keyOf(keyFile);
        return k == -1 ? -1 : msgget(k, 0);
    }
    // The first whole line of the client's output that starts with prefix
    // ("" when none comes before the deadline).
    std::string lineOf(const Proc& p, const std::string& prefix) {
        std::string found;
        waitUntil([&] {
            std::string o = out(p);
            for (size_t at = 0, end; (end = o.find('\n', at)) != std::string::npos; at = end + 1) {
                if (o.compare(at, prefix.size(), prefix) == 0) {
                    found = o.substr(at, end - at);
                    return true;
                }
            }
            return false;
        });
        return found;
    }
};

TEST_F(MsgQueueTest, RegistrationOpensTheQueueOfTheNameOrOfTheSlot) {
    startServer();
    struct Case {
        const char* name;
        const char* keyFile;
    };
    // Slots are given in order; a repeated name keeps its old slot.
    const Case cases[] = {{"adcMod412", "/tmp/adc"}, {"http", "/tmp/http"},
                          {"snmpd", "/tmp/snmpd"},   {"clnt977", "/tmp/clnt3"},
                          {"http", "/tmp/http"},     {"clnt978", "/tmp/clnt4"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Proc& p = client(c.name);
        closeStdin(p);
        ASSERT_EQ(waitExit(p), 0) << err(p);
        int q = queueOf(c.keyFile);
        ASSERT_GE(q, 0);
        EXPECT_NE(q, queueOf(kServerRegKeyFile));
        EXPECT_EQ(out(p), "register 0 queue " + std::to_string(q) + "\n");
        struct msqid_ds ds;
        ASSERT_EQ(msgctl(q, IPC_STAT, &ds), 0);
        EXPECT_EQ(ds.msg_qbytes, kMsgQueueBytes);
    }
}

TEST_F(MsgQueueTest, RefusedRegistrationPrintsTheRefusalAndOpensNoQueue) {
    startServer();
    for (const char* name : {"bogus42", ""}) {
        SCOPED_TRACE(name);
        Proc& p = client(name);
        closeStdin(p);
        EXPECT_EQ(waitExit(p), 1);
        EXPECT_EQ(out(p), "register -1 queue -1\n");
        EXPECT_EQ(err(p), kRefusal);
    }
}

TEST_F(MsgQueueTest, RegistrationWithoutAServerFailsAtOnce) {
    Proc& p = client("http");
    closeStdin(p);
    // Less than one wait for a registration answer (5 s).
    EXPECT_EQ(waitExit(p, 4000ms), 1);
    EXPECT_EQ(out(p), "register -1 queue -1\n");
    EXPECT_EQ(queueOf("/tmp/http"), -1);
}

TEST_F(MsgQueueTest, RequestsComeBackAsRepliesAndNotificationsAreRelayed) {
    startServer();
    Proc& http = client("http");
    Proc& adc = client("adcMod77");
    std::string httpReg = lineOf(http, "register ");
    std::string adcReg = lineOf(adc, "register ");
    ASSERT_EQ(httpReg, "register 0 queue " + std::to_string(queueOf("/tmp/http")));
    ASSERT_EQ(adcReg, "register 0 queue " + std::to_string(queueOf("/tmp/adc")));

    // A value with the characters that need escapes survives both texts.
    const std::string value = "say \"hi\" & <bye>";
    ASSERT_TRUE(send(http, "req Hostname " + value + "\nrecv\n"));
    std::string sent = lineOf(http, "sent ");
    ASSERT_NE(sent, "");
    ASSERT_NE(sent, "sent -1");
    EXPECT_EQ(lineOf(http, "got "), "got type=1 id=" + sent.substr(5) +
                                        " target=http attrLabel=Hostname alarm= value=" + value);

    ASSERT_TRUE(send(adc, "notify Temperature high\n"));
    EXPECT_EQ(lineOf(adc, "sent "), "sent 8388608");
    ASSERT_TRUE(send(http, "recv\n"));
    EXPECT_TRUE(waitForOutput(
        http, "got type=2 id=8388608 target=ALL attrLabel=Temperature alarm=start value=high\n"));
}

TEST_F(MsgQueueTest, AnOverLongMessageDoesNotBlockTheServerQueue) {
    startServer();
    Proc& http = client("http");
    ASSERT_NE(lineOf(http, "register 0"), "");

    // Any local user can put such messages into the server's queue.
    struct {
        long type;
        char text[2000];
    } big;
    big.type = MSG_TYPE_REQUEST;
    std::memset(big.text, 'x', sizeof big.text);
    int q = queueOf(kServerKeyFile);
    ASSERT_GE(q, 0);
    ASSERT_EQ(msgsnd(q, &big, sizeof big.text, IPC_NOWAIT), 0);
    big.text[kMsgTextMax + 1] = '\0';  // 1023 characters and the terminator
    ASSERT_EQ(msgsnd(q, &big, kMsgTextMax + 2, IPC_NOWAIT), 0);

    ASSERT_TRUE(send(http, "req Ping 1\nrecv\n"));
    EXPECT_NE(lineOf(http, "got type=1").find("attrLabel=Ping"), std::string::npos);
    // Each was dropped with one warning by the library; none reached the
    // server cut short.
    int warnings = 0;
    std::istringstream lines(log());
    for (std::string l; std::getline(lines, l);)
        warnings += l.rfind("testsrv[", 0) == 0 && l.find(" warning: ") != std::string::npos;
    EXPECT_EQ(warnings, 2) << log();
}

TEST_F(MsgQueueTest, ClientsRegisteringTogetherEachReadTheirOwnSlot) {
    startServer();
    const std::vector<std::string> names{"clnt101", "clnt102", "clnt103", "clnt104"};
    std::vector<Proc*> clients;
    for (const std::string& name : names) {
        Proc& p = client(name);
        ASSERT_TRUE(send(p, "req Who " + name + "\nrecv\n"));
        closeStdin(p);
        clients.push_back(&p);
    }
    std::vector<std::string> slotQueues;
    for (size_t i = 0; i < clients.size(); ++i) {
        Proc& p = *clients[i];
        SCOPED_TRACE(names[i]);
        ASSERT_EQ(waitExit(p), 0) << out(p);
        // The reply the server sent to this client's slot reached this client.
        std::string sent = lineOf(p, "sent ");
        ASSERT_NE(sent, "");
        EXPECT_NE(out(p).find("got type=1 id=" + sent.substr(5) + " target=" + names[i] +
                              " attrLabel=Who alarm= value=" + names[i] + "\n"),
                  std::string::npos)
            << out(p);
        slotQueues.push_back("register 0 queue " +
                             std::to_string(queueOf("/tmp/clnt" + std::to_string(i))));
    }
    // Every client reads one of the four slot queues, none the same.
    for (Proc* p : clients) {
        std::string reg = lineOf(*p, "register ");
        auto it = std::find(slotQueues.begin(), slotQueues.end(), reg);
        ASSERT_NE(it, slotQueues.end()) << reg;
        slotQueues.erase(it);
    }
}

// A server that lives but does not read (stopped, as a download holds
// it): a waiting client gives the registration exchange up after its first
// try, so a second client begins; both register once the server reads
// again. With the server's queue full, a registration fails at once.
TEST_F(MsgQueueTest, AServerThatDoesNotReadHoldsNoRegistration) {
    Proc& srv = startServer();
    const int serverQ = queueOf(kServerKeyFile);
    ASSERT_GE(serverQ, 0);
    ASSERT_EQ(kill(srv.pid, SIGSTOP), 0);
    Proc& first = client("http");
    ASSERT_TRUE(waitUntil([&] {
        struct msqid_ds ds;
        return msgctl(serverQ, IPC_STAT, &ds) == 0 && ds.msg_qnum > 0;
    })) << "the first client's request";
    Proc& second = client("clnt201");
    // The second client's request reaches the server queue; what the test
    // takes off the queue to see it goes back in the same order.
    bool begun = waitUntil(
        [&] {
            struct {
                long type;
                char text[1024];
            } m;
            std::vector<std::pair<long, std::string>> taken;
            while (msgrcv(serverQ, &m, sizeof m.text, 0, IPC_NOWAIT) > 0)
                taken.emplace_back(m.type, m.text);
            bool found = false;
            for (const auto& [type, text] : taken) {
                ReqStruct r{};
                found |=
                    parseRequestStr(text.c_str(), &r) == 0 && std::string(r.value) == "clnt201";
                m.type = type;
                std::memcpy(m.text, text.c_str(), text.size() + 1);
                msgsnd(serverQ, &m, text.size() + 1, IPC_NOWAIT);
            }
            return found;
        },
        12000ms);
    ASSERT_EQ(kill(srv.pid, SIGCONT), 0);
    EXPECT_TRUE(begun) << "the second client could not begin";
    for (Proc* p : {&first, &second}) {
        closeStdin(*p);
        EXPECT_EQ(waitExit(*p, 10000ms), 0) << p->name << ": " << out(*p);
    }
    EXPECT_EQ(out(first), "register 0 queue " + std::to_string(queueOf("/tmp/http")) + "\n");
    EXPECT_EQ(lineOf(second, "register ").substr(0, 11), "register 0 ");

    ASSERT_EQ(kill(srv.pid, SIGSTOP), 0);
    const std::string junk(kMsgTextMax, 'j');
    struct {
        long type;
        char text[1024];
    } m{1, {}};
    std::memcpy(m.text, junk.c_str(), junk.size() + 1);
    // Whole texts while they fit, then single bytes: no room is left.
    for (size_t size : {junk.size() + 1, size_t(1)})
        while (msgsnd(serverQ, &m, size, IPC_NOWAIT) == 0) {
        }
    Proc& late = client("clnt202");
    closeStdin(late);
    // Well within one wait for a registration answer (5 s).
    EXPECT_EQ(waitExit(late, 3000ms), 1);
    EXPECT_EQ(out(late), "register -1 queue -1\n");
    ASSERT_EQ(kill(srv.pid, SIGCONT), 0);
}

}  // namespace
}  // namespace systest
