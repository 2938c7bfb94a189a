// The raw road of one request, for baselines: client -q1-> relay (server)
// -q2-> relay (line-card daemon) -datagram-> echo (module endpoint)
// -datagram-> relay -q3-> relay -q4-> client, between forked relays, with
// texts and frames of the sizes of a real request. On the single unit the
// echo is the far end of a pseudo-terminal that the relay writes to and
// reads from.
#pragma once

#include <sys/types.h>
#include <sys/un.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "msg/msgq.h"

namespace bench {

// Sizes of the module frames that travel, and the module link's kind.
struct RawChainShape {
    size_t frameRequest = 14;     // a read frame: header only
    size_t frameAnswer = 14 + 2;  // header and the text "0"
    bool serial = false;
};

class RawChain {
   public:
    // Forks the relays; text is the request that travels.
    bool up(const std::string& text, const RawChainShape& shape = {});
    bool roundTrip();
    ~RawChain();

   private:
    sockaddr_un addr(const char* name) const;
    int boundSocket(const char* name) const;
    bool fork1(const std::function<void()>& body);
    void serverRelay();
    void lineCardRelay();
    void moduleEcho();
    bool openPty();
    // Reads exactly n bytes (a terminal gives them as they come).
    static bool readAll(int fd, uint8_t* p, size_t n);
    void serialRelay();
    void serialEcho();

    RawChainShape c_;
    int q_[4] = {-1, -1, -1, -1};
    int master_ = -1, slave_ = -1;
    std::string dir_;
    std::vector<pid_t> pids_;
    CommMsg msg_{};
    size_t len_ = 0;
};

}  // namespace bench
