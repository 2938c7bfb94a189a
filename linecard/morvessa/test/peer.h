// Test support of the line-card daemon's unit tests: one chassis root for
// the test program, the daemon's link set up in it, and a scripted module
// endpoint bound at /tmp/ZelvSrvr that answers from a test's function.
#pragma once

#include <sys/un.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lc.h"

namespace lctest {

// A request as the peer received it.
struct Seen {
    uint16_t address, opcode, command, sequence, length;
    std::string payload;  // length - 12 bytes
    bool checksumOk;
};

// Bytes to send back, or nothing (silence).
using Script = std::function<std::optional<std::vector<uint8_t>>(const Seen&)>;

// A sealed answer frame to a request: its opcode, the given command word and
// payload.
std::vector<uint8_t> answerFrame(const Seen& req, uint16_t command, const std::string& payload);
inline std::vector<uint8_t> dataReply(const Seen& req, const std::string& payload) {
    return answerFrame(req, kMsgCmdGet, payload);
}
inline std::vector<uint8_t> ack(const Seen& req) {
    return answerFrame(req, kMsgCmdAck, "");
}
inline std::vector<uint8_t> nak(const Seen& req) {
    return answerFrame(req, kMsgCmdNak, "");
}

class ScriptedPeer {
   public:
    explicit ScriptedPeer(Script script);
    ~ScriptedPeer();
    std::vector<Seen> seen();
    size_t count();
    // Waits (with a deadline) until n requests have arrived.
    bool waitFor(size_t n, int timeoutMs = 3000);

   private:
    void run();
    Script script_;
    int fd_ = -1;
    int stop_[2] = {-1, -1};
    std::mutex m_;
    std::vector<Seen> seen_;
    std::thread thread_;
};

// The process's root (made once), with ZELV_ROOT set to it.
const std::string& root();
// The root's log text from offset on.
std::string logSince(size_t offset);
size_t logSize();

// Link and records of a chassis: the socket bound, sem_ipc ready, records
// sized and filled as at start.
void setUpChassis(int slots, int powerSupplies, int chassisBit);
// A card of this type in the slot, its unit answered.
void plugCard(int slot, uint32_t type);

}  // namespace lctest
