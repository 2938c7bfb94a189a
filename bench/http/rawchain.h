// The raw road of one request, for baselines: client -q1-> relay (server)
// -q2-> relay (line-card daemon) -datagram-> echo (module endpoint)
// -datagram-> relay -q3-> relay -q4-> client, between forked relays, with
// texts and frames of the sizes of a real request.
#pragma once

#include <sys/types.h>
#include <sys/un.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "msg/msgq.h"

namespace bench {

class RawChain {
   public:
    // Forks the relays; text is the request that travels.
    bool up(const std::string& text);
    bool roundTrip();
    ~RawChain();

   private:
    sockaddr_un addr(const char* name) const;
    int boundSocket(const char* name) const;
    bool fork1(const std::function<void()>& body);
    void serverRelay();
    void lineCardRelay();
    void moduleEcho();

    int q_[4] = {-1, -1, -1, -1};
    std::string dir_;
    std::vector<pid_t> pids_;
    CommMsg msg_{};
    size_t len_ = 0;
};

}  // namespace bench
