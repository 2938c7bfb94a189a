// Small shared helpers: tokens of a text, fault names, time, hexadecimal text.
#include <time.h>

#include "boardsim.h"

namespace boardsim {

namespace {

struct FaultName {
    Fault fault;
    const char* name;
};
// Both lookups read this table; a fault without a row here cannot be found by name and shows as
// "?".
const FaultName kFaults[] = {{Fault::None, "none"}, {Fault::Silent, "silent"},
                             {Fault::Late, "late"}, {Fault::BadChecksum, "badsum"},
                             {Fault::Nak, "nak"},   {Fault::Ack, "ack"}};

}  // namespace

// Only blanks separate, and a run of them yields no empty token: "  a  b " gives a and b.
std::vector<std::string> tokensOf(const std::string& text) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        size_t j = i;
        while (j < text.size() && text[j] != ' ') ++j;
        if (j > i) out.push_back(text.substr(i, j - i));
        i = j;
    }
    return out;
}

std::optional<Fault> faultByName(const std::string& name) {
    for (const FaultName& f : kFaults)
        if (name == f.name) return f.fault;
    return std::nullopt;
}

const char* faultName(Fault fault) {
    for (const FaultName& f : kFaults)
        if (f.fault == fault) return f.name;
    return "?";
}

// Monotonic time has no relation to the calendar but does not jump when the host clock is set, so
// differences and due times hold.
int64_t nowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Two digits a byte, high half first: the bytes 10 and 255 give 0aff.
std::string toHex(const Bytes& b) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(b.size() * 2);
    for (uint8_t c : b) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

}  // namespace boardsim
