// Test support of the line-card daemon's unit tests: one chassis root for
// the test program, the daemon's link set up in it, and a scripted module
// endpoint bound at /tmp/ZelvSrvr that answers from a test's function.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "lc.h"
#include "testsupport/module_peer.h"

namespace lctest {

// A payload of these bytes followed by a text.
inline std::string bytes(std::initializer_list<int> b, const std::string& tail = "") {
    std::string s;
    for (int c : b) s.push_back(char(c));
    return s + tail;
}

// The scripted module peer of tests/support, bound at the root's
// /tmp/ZelvSrvr.
using testsupport::answerFrame;
using testsupport::Script;
using testsupport::Seen;

inline std::vector<uint8_t> dataReply(const Seen& req, const std::string& payload) {
    return answerFrame(req, kMsgCmdGet, payload);
}
inline std::vector<uint8_t> ack(const Seen& req) {
    return answerFrame(req, kMsgCmdAck, "");
}
inline std::vector<uint8_t> nak(const Seen& req) {
    return answerFrame(req, kMsgCmdNak, "");
}

class ScriptedPeer : public testsupport::ModulePeer {
   public:
    explicit ScriptedPeer(Script script);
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
