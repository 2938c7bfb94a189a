// Text routines shared by the handlers of both line-card daemons: token k
// of a channel list and the version text rule.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "lccore.h"

namespace {

// Parts of text split at sep; runs of sep count as one, empty parts drop.
std::vector<std::string> split(const char* text, char sep) {
    std::vector<std::string> parts;
    std::string cur;
    for (const char* p = text; *p; p++) {
        if (*p == sep) {
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
        } else {
            cur += *p;
        }
    }
    if (!cur.empty()) parts.push_back(cur);
    return parts;
}

bool alnum(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

char* parsePerIndex(const char* text, int k, char* out) {
    if (!text || !out || k < 1 || k > 4) return nullptr;
    std::vector<std::string> tokens = split(text, ' ');
    if (int(tokens.size()) < k) return nullptr;
    // out holds at least the whole text, and a token is never longer.
    const std::string& t = tokens[size_t(k - 1)];
    std::memcpy(out, t.c_str(), t.size() + 1);
    return out;
}

int validateDotFormat(const char* text) {
    if (!text || strcasecmp(text, kAnsNA) == 0) return 0;
    std::vector<std::string> parts = split(text, '.');
    if (parts.empty()) return 0;
    if (parts[0] == "0" || !alnum(parts[0][0])) return 0;
    if (parts.size() >= 2 && !alnum(parts[1][0])) return 0;
    return 1;
}

int isValidVersion(const char* text, uint32_t* flag) {
    int ok = 0;
    if (text && *text) {
        std::vector<std::string> parts = split(text, '-');
        ok = !parts.empty() && validateDotFormat(parts[0].c_str());
        if (ok && parts.size() >= 2) ok = validateDotFormat(parts[1].c_str());
    }
    if (!ok && flag) *flag = 0;
    return ok;
}
