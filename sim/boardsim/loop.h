// The board's endpoints and the one thread that serves them.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <string>
#include <vector>

#include "boardsim.h"
#include "platform/fd.h"
#include "serial_module.h"

namespace boardsim {

class Loop {
   public:
    explicit Loop(Board& b);
    ~Loop();  // removes the sockets and links it made
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    // Binds every endpoint (the control socket last); false with a log line.
    bool setUp();
    // Serves until SIGTERM, SIGINT or SIGHUP: 0, or 1 on a failure.
    int run();

   private:
    struct Client {
        plat::Fd fd;
        Bytes part;  // a line client's record cut by the stream
    };
    struct Terminal {
        plat::Fd master, slave;
        bool modulePort = false;  // the single unit's module answers here
    };
    // A peer answer waiting for its module's delay.
    struct Pending {
        int64_t dueMs = 0;
        sockaddr_un to{};
        socklen_t toLen = 0;
        Bytes bytes;
    };

    bool fail(const char* what, const std::string& path);
    bool openTerminal(const char* boardPath);
    void accept(const plat::Fd& listener, std::vector<Client>& into);
    void serveBus(Client& c);
    void serveControl(Client& c);
    void servePeer();
    void sendDue();
    // The front panel's endpoints (panel.cpp has the models).
    bool setUpPanel();
    void serveLines(Client& c);
    void answerWaiting();

    Board& b_;
    plat::Fd signals_, bus_, control_, peer_;
    std::vector<Terminal> terminals_;
    std::vector<Client> busClients_, ctlClients_;
    plat::Fd lines_;  // forwarded GPIO line changes (stream)
    std::vector<Client> lineClients_;
    std::vector<Client> waiting_;  // control clients waiting for a key script
    uint64_t keyReads_ = 0;        // reads of the key inputs last seen
    int64_t keyReadMs_ = 0;        // when they last moved
    std::vector<Pending> pending_;
    std::vector<std::string> paths_;
    DeviceServer devices_;
    SerialModule serial_;
    bool pinsChanged_ = false;
};

}  // namespace boardsim
