// Local processes of other accounts at a running chassis' loopback ports:
// the web server's request port 4000 and the privileged command service on
// port 4001, reached from a child process of any uid; and LocalPeerTest, the
// Morvessa chassis with its accounts that they play against.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

#include "harness.h"
#include "platform/fd.h"
#include "session.h"
#include "webpost.h"

namespace systest {

// What exchange gives back when the other end closed without a reply.
inline constexpr const char* kNoReply = "(closed without a reply)";

// A connection to 127.0.0.1:port; an empty descriptor when none was made.
plat::Fd connectLoopback(uint16_t port);

// What comes back on the connection until the other end closes; "" when
// nothing, "(no end of the reply)" when it does not close within the time.
std::string replyUntilClosed(int fd, Ms within);

// One connection to 127.0.0.1:port: the bytes sent, then what comes back
// until the other end closes within 30 s (kNoReply when nothing came).
std::string exchange(uint16_t port, const std::string& bytes);

// A line as the craft interface sends it to port 4001: its whole 500-byte
// buffer.
std::string craftLine(const std::string& line);

// Runs body in a child process of uid, in the group root (as the craft
// accounts are) or outside it, and gives back what it returned.
std::string runAs(uid_t uid, bool groupRoot, const std::function<std::string()>& body);

// The child's side of a Holder: it reports once that it is set up, and
// may wait until the test lets it go.
struct HolderEnd {
    int readyFd;
    int releaseFd;  // reads end of file once the test has let go
    // Tells the test that the child is set up (or not, by the byte).
    bool ready(char byte = 'y') const;
    // Waits until the test lets go, at most timeoutMs (-1: no limit).
    void awaitRelease(int timeoutMs = -1) const;
};

// A child process that holds something for the test (connections, a
// mount namespace) while the test acts. body runs in the child and gives
// its exit status; the test reads its ready byte and lets it go, which the
// destructor does too.
class Holder {
   public:
    explicit Holder(const std::function<int(const HolderEnd&)>& body);
    ~Holder();
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    pid_t pid() const { return pid_; }
    // The byte the child reported, '\0' when it ended without one.
    char ready();
    // Lets the child go and waits for it: its wait status (-1 when none).
    int release();

   private:
    pid_t pid_ = -1;
    plat::Fd ready_, release_;
};

// A Morvessa chassis (needs root: skipped otherwise) whose administrator
// has the password kAdminPassword, with the account lines of port 4001 as
// the craft interface writes them.
class LocalPeerTest : public WebChassisTest {
   protected:
    static constexpr const char* kAdminPassword = "Adm-pw.731";
    static constexpr const char* kPrompt = "Morvessa[slot-1] >";
    static constexpr uid_t kNobody = 65534;  // outside the group root
    static inline const std::string kAdd =
        "/usr/sbin/adduser adduser -G root -s /bin/Zelv/clnt -D -h /home/zelv ";
    static inline const std::string kDel = "/usr/sbin/deluser deluser ";
    static inline const std::string kBackup = "/bin/cp cp -f /etc/passwd /mnt/user1/passwd";
    // The password line of "NAME:PASSWORD".
    static std::string pw(const std::string& pair);

    void SetUp() override;

    std::string adminLogin() const { return std::string("admin:") + kAdminPassword; }
    // A craft session of the chassis as the account, the way an operator
    // logs in.
    Session& craft(const std::string& user = "admin");
    // The read-only account "viewer" and the operator "oper2", added from an
    // administrator's session.
    void addViewerAndOperator();
    // The uid of an account of the chassis' password database (0, and a
    // failure, when it has none).
    uid_t uidOf(const std::string& name);
    // The system contact as the administrator reads it back through the web.
    std::string contact();
    // What no refused request may change: the password files.
    std::string stored();
};

}  // namespace systest
