// The account lines of the privileged command service: built by the craft
// line interface, read by the service.
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

#include "msg/suproc.h"

namespace {

// Splits at spaces only and drops empty pieces, so leading, trailing and doubled spaces do not
// change the result; a tab stays inside its word.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string w; std::getline(in, w, ' ');)
        if (!w.empty()) out.push_back(w);
    return out;
}

// The lines of a head and one argument word.
struct WordForm {
    SuprocOp op;
    const char* head;
};

constexpr WordForm kWordForms[] = {
    {SuprocOp::AddUser, kSuprocAddUserHead},
    {SuprocOp::DelUser, kSuprocDelUserHead},
    {SuprocOp::Backup, kSuprocBackupHead},
};

// The head goes through the same split as the line, so a space at its end adds no word. The line
// must have exactly one word more: a missing argument or a second one is no match.
std::optional<std::string> matchWords(const WordForm& f, const std::vector<std::string>& w) {
    const std::vector<std::string> head = words(f.head);
    if (w.size() != head.size() + 1) return std::nullopt;
    for (size_t i = 0; i < head.size(); i++)
        if (w[i] != head[i]) return std::nullopt;
    return w.back();
}

std::optional<SuprocLine> parsePassword(const std::string& line) {
    size_t head = std::strlen(kSuprocPasswordHead), tail = std::strlen(kSuprocPasswordTail);
    // The size test must come first: it keeps the tail's start from wrapping below zero and the
    // two ends from overlapping. Equal size, an empty pair, is refused too.
    if (line.size() <= head + tail || line.compare(0, head, kSuprocPasswordHead) != 0 ||
        line.compare(line.size() - tail, tail, kSuprocPasswordTail) != 0)
        return std::nullopt;
    std::string pair = line.substr(head, line.size() - head - tail);
    // The first colon divides the pair, so "bob:a:b" gives the name "bob" and the password "a:b".
    size_t colon = pair.find(':');
    if (colon == std::string::npos) return std::nullopt;
    return SuprocLine{SuprocOp::SetPassword, pair.substr(0, colon), pair.substr(colon + 1)};
}

}  // namespace

bool suprocPasswordAcceptable(const std::string& password) {
    if (password.size() < kSuprocPasswordMin || password.size() > kSuprocPasswordMax) return false;
    // Read as unsigned, so that bytes from 0x80 up are refused as large values, not as negative
    // ones. A colon may pass, since parsePassword splits at the first.
    for (unsigned char c : password)
        if (c <= ' ' || c >= 0x7f || c == '|') return false;
    return true;
}

// As with the other builders, the result is the length of the whole line without its zero byte: a
// value of size or more means that out holds a cut line.
int suprocAddUserLine(char* out, size_t size, const char* name) {
    return std::snprintf(out, size, "%s%s", kSuprocAddUserHead, name);
}

int suprocDelUserLine(char* out, size_t size, const char* name) {
    return std::snprintf(out, size, "%s%s", kSuprocDelUserHead, name);
}

int suprocPasswordLine(char* out, size_t size, const char* name, const char* password) {
    return std::snprintf(out, size, "%s%s:%s%s", kSuprocPasswordHead, name, password,
                         kSuprocPasswordTail);
}

int suprocBackupLine(char* out, size_t size, const char* path) {
    return std::snprintf(out, size, "%s%s", kSuprocBackupHead, path);
}

std::optional<SuprocLine> suprocParseLine(const char* line) {
    if (!line) return std::nullopt;
    std::string text(line);
    // A bar settles the form: such a line is tried as a password line alone, never against the
    // word forms.
    if (text.find('|') != std::string::npos) return parsePassword(text);
    const std::vector<std::string> w = words(text);
    for (const WordForm& f : kWordForms)
        if (auto arg = matchWords(f, w)) return SuprocLine{f.op, *arg, ""};
    return std::nullopt;
}
