// The "Modify" form: a value of an index, the word "Modify" and a new
// value writes that value to a settable attribute of the module.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lc.h"
#include "platform/text.h"

namespace {

struct WriteOpcode {
    const char* name;
    uint32_t opcode;
    uint32_t unused;
};

// The attributes that accept the form; only the opcode is compared.
constexpr WriteOpcode write_opcode_list[] = {
    {"GainOffset", 15, 0},  {"Gain", 15, 0},        {"GainSet", 56, 0},     {"GainControl", 16, 0},
    {"Attenuation", 44, 0}, {"Mode", 50, 0},        {"FiberLength", 53, 0}, {"ThresholddBm", 49, 0},
    {"OPoutPower", 18, 0},  {"ChannelMode", 54, 0}, {"TestPoint", 57, 0},
};

bool writable(uint32_t opcode) {
    for (const WriteOpcode& w : write_opcode_list)
        if (w.opcode == opcode) return true;
    return false;
}

std::vector<std::string> words(const char* text) {
    std::vector<std::string> out;
    std::string cur;
    for (const char* p = text;; p++) {
        if (*p == ' ' || *p == '\0') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
            if (!*p) break;
        } else {
            cur += *p;
        }
    }
    return out;
}

}  // namespace

int checkForModify(ReqStruct* req, uint32_t opcode, BoardInfo* rec) {
    if (!req || !rec) return -1;
    if (!std::strstr(req->value, "modify") && !std::strstr(req->value, "Modify")) return -1;
    std::vector<std::string> w = words(req->value);
    if (w.size() < 3 || strcasecmp(w[1].c_str(), "Modify") != 0 || !writable(opcode)) return -1;

    std::string newValue = w[2];
    if (!newValue.empty() && newValue.back() == '\n') newValue.pop_back();
    char payload[kMsgPayloadMax] = {};
    int n = std::snprintf(payload, sizeof payload, "%d %s", req->index, newValue.c_str());
    if (n < 0 || size_t(n) + 1 > sizeof payload) {
        // The value and its terminator must fit the frame's payload.
        lcAnswer(req, kAnsInvalidInput);
        return 0;
    }
    ModReply reply{};
    bool ok = QueryIntf(opcode, 1, payload, size_t(n) + 1, rec, &reply) != nullptr;
    // A module that refuses the value says so, and the operator reads that
    // the value was not taken; one that did not answer may still take it.
    lcAnswer(req, ok ? kAnsSuccessful : reply.refused ? kAnsInvalidInput : kAnsRequestSent);
    // The next read of the attribute goes to the module.
    int size = 0;
    if (char* cached = getLaserInfoValueAlarm(opcode, &size, rec))
        plat::copyText(cached, size_t(size), kAnsNA);
    return 0;
}
