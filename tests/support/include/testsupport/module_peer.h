// A scripted module peer for the tests: a datagram socket bound where the
// module gateway's endpoint would be, that records every frame sent to it
// and answers each from a test's function.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// A request as the peer received it.
struct Seen {
    uint16_t address, opcode, command, sequence, length;
    std::string payload;  // length - 12 bytes
    bool checksumOk;      // a valid frame, exactly its wire size
};

// Bytes to send back, or nothing (silence).
using Script = std::function<std::optional<std::vector<uint8_t>>(const Seen&)>;

// A sealed answer frame to a request: its address, sequence and opcode, the
// given command word and payload.
std::vector<uint8_t> answerFrame(const Seen& req, uint16_t command, const std::string& payload);

class ModulePeer {
   public:
    // Binds at hostPath (a path of this host, under the test's root; a file
    // there is replaced) and serves until the object ends.
    ModulePeer(std::string hostPath, Script script);
    ~ModulePeer();
    ModulePeer(const ModulePeer&) = delete;
    ModulePeer& operator=(const ModulePeer&) = delete;

    bool ok() const { return ok_; }
    std::vector<Seen> seen();
    size_t count();
    size_t countOf(uint16_t opcode);
    // Blocks until n requests have arrived or the time is up.
    bool waitFor(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(3));
    // Blocks until the requests seen so far satisfy done, or the time is up.
    bool waitUntil(const std::function<bool(const std::vector<Seen>&)>& done,
                   std::chrono::milliseconds timeout);

   private:
    void run();

    std::string path_;
    Script script_;
    int fd_ = -1;
    int stop_[2] = {-1, -1};
    bool ok_ = false;
    std::mutex m_;
    std::condition_variable arrived_;
    std::vector<Seen> seen_;
    std::thread thread_;
};

}  // namespace testsupport
