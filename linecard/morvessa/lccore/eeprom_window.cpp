// The "EEprom" attribute of both line-card daemons: "get OFFSET LENGTH"
// reads, "set OFFSET LENGTH DATA" writes a window of the module's identity
// EEPROM, through the daemon's own exchange.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lccore.h"

namespace {

constexpr long kEepromLengthMax = 84;
constexpr long kEepromOffsetMax = 0xFFFF;  // four hex digits on the wire
constexpr size_t kEepromDataMax = 247;
constexpr size_t kEepromDumpMax = 168;  // bytes shown, 3 characters each

// Position of the next word of text from at, and its length.
size_t nextWord(const std::string& text, size_t& at) {
    while (at < text.size() && text[at] == ' ') at++;
    size_t start = at;
    while (at < text.size() && text[at] != ' ') at++;
    return start;
}

// A whole decimal number within lo..hi.
bool decimal(const std::string& word, long lo, long hi, long& out) {
    if (word.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(word.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    out = v;
    return true;
}

}  // namespace

void lcEepromWindow(ReqStruct* req, uint32_t opcode, LcQuery query, void* target) {
    if (!req || !query) return;
    std::string value = req->value;
    if (!value.empty() && value.back() == '\n') value.pop_back();

    std::string w[3];
    size_t at = 0;
    for (std::string& word : w) {
        size_t start = nextWord(value, at);
        word = value.substr(start, at - start);
    }
    // The data are the rest of the value behind the third word; none is
    // empty data.
    while (at < value.size() && value[at] == ' ') at++;
    std::string data = at < value.size() ? value.substr(at) : "";

    if (w[0].empty()) {
        lcAnswer(req, kAnsMissingArgument);
        return;
    }
    bool get = w[0] == "get", set = w[0] == "set";
    if (!get && !set) {
        lcAnswer(req, kAnsInvalidInputLower);
        return;
    }
    long offset = 0, length = 0;
    if (!decimal(w[1], 0, kEepromOffsetMax, offset) ||
        !decimal(w[2], 0, kEepromLengthMax, length)) {
        lcAnswer(req, kAnsInvalidInput);
        return;
    }
    uint8_t payload[kMsgPayloadMax] = {};
    std::snprintf(reinterpret_cast<char*>(payload), 9, "%04lx%04lx", offset, length);
    size_t count = size_t(length) + 8;
    ModReply reply;
    if (get) {
        if (!query(opcode, 0, payload, count, target, &reply)) {
            lcAnswer(req, kAnsNA);
            return;
        }
        size_t n = reply.frame.payloadLength();
        if (n < 1 || n > kMsgPayloadMax) {
            lcAnswer(req, kAnsNA);
            return;
        }
        if (n > kEepromDumpMax) n = kEepromDumpMax;
        char* out = req->value;
        for (size_t i = 0; i < n; i++)
            std::snprintf(out + 3 * i, 4, "%02x ", static_cast<unsigned char>(reply.data[i]));
        out[3 * n] = '\0';
        return;
    }
    // The data are cut to length bytes, or padded with zero bytes.
    std::memcpy(payload + 8, data.c_str(), std::min(data.size(), kEepromDataMax));
    lcAnswer(req, query(opcode, 1, payload, count, target, &reply) ? kAnsSuccessful : kAnsNA);
}
