// Test support of lc-solo's unit tests: one root for the test program, the
// fake clock, the link lock, and a scripted module port: the frames the
// daemon writes are read back, and the receive records a test's function
// gives for each are delivered one per receive call. A receive with
// nothing to deliver waits out its time on the fake clock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "lcsolo.h"

namespace solotest {

// A request as the module received it.
struct Seen {
    uint16_t opcode, command;
    std::string payload;
    uint16_t sequence = 0;  // the request's number, which its answer carries
};

using Bytes = std::vector<uint8_t>;
// The receive records that answer one request (none: silence).
using Script = std::function<std::vector<Bytes>(const Seen&)>;

// A sealed answer frame to a request: its sequence and opcode, the command
// word and the payload bytes.
Bytes answer(const Seen& rq, uint16_t command, const std::string& payload);
// One record holding the text with its zero byte as a read's answer.
std::vector<Bytes> text(const Seen& rq, const std::string& payload);
inline std::vector<Bytes> ack(const Seen& rq) {
    return {answer(rq, kMsgCmdAck, "")};
}

class ScriptedPort {
   public:
    explicit ScriptedPort(Script script);
    ~ScriptedPort();
    ScriptedPort(const ScriptedPort&) = delete;
    ScriptedPort& operator=(const ScriptedPort&) = delete;

    // Every request so far, and their opcodes.
    const std::vector<Seen>& seen();
    std::vector<uint16_t> opcodes();
    void clear() { seen_.clear(); }
    // A record that arrives now, before any further request.
    void inject(Bytes record) { pending_.push_back(std::move(record)); }
    void setScript(Script s) { script_ = std::move(s); }

    static int receive(int fd, int64_t waitMs, plat::UartRecord* rec);

   private:
    void collect();
    Script script_;
    int far_ = -1;  // the module's end of the port
    std::vector<Seen> seen_;
    std::vector<Bytes> pending_;
};

// A module answering reads from a table of texts (opcode -> text), ACKing
// writes, NAKing what it does not carry.
Script module(std::function<std::string*(uint16_t)> value);

// The process's root, fake clock installed, state as at start; the unit
// named name (its chassis name), alive or not.
void setUp(const char* unitName = "SA-EDFA20", bool alive = true);
// Notifications sent to the server's queue since the last call.
std::vector<NotifyStruct> notifications();
// A firmware download in progress, or not.
void setDownload(bool inProgress);
// A request record for a label (index, value).
ReqStruct request(const char* label, int index = 1, const char* value = "");

}  // namespace solotest
