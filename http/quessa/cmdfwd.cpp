// Command forwarding of the web build: one command line is checked against
// an attribute table and the user's write right, sent to the server with
// sendRecvMsg, and the reply text is left in the line buffer.
#include <strings.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "httpd.h"
#include "msg/resptable.h"
#include "platform/root.h"

namespace {

constexpr size_t kReplySize = 160;
constexpr const char* kSeparators = "\t \n\r";
constexpr uint32_t kPermWrite = 2;
constexpr int32_t kIndexedCodeFirst = 200;
constexpr int kSystemWord = 2;  // a chassis bit other than the hub bit

struct Word {
    size_t begin, end;
};

std::vector<Word> splitWords(const std::string& s) {
    std::vector<Word> words;
    size_t at = 0;
    while ((at = s.find_first_not_of(kSeparators, at)) != std::string::npos) {
        size_t end = s.find_first_of(kSeparators, at);
        if (end == std::string::npos) end = s.size();
        words.push_back({at, end});
        at = end;
    }
    return words;
}

bool allDigits(const std::string& w) {
    return !w.empty() && w.find_first_not_of("0123456789") == std::string::npos;
}

int parseIndex(const std::string& digits) {
    long long v = 0;
    for (char c : digits) {
        v = v * 10 + (c - '0');
        if (v > INT_MAX) return INT_MAX;
    }
    return int(v);
}

bool sameWord(const char* a, const std::string& b) { return strcasecmp(a, b.c_str()) == 0; }

std::string downloadStatus() {
    FILE* f = std::fopen(plat::rootPath(kDownloadFlagPath).c_str(), "r");
    if (!f) return "No download";
    char buf[kReplySize] = {};
    std::string text = std::fgets(buf, sizeof buf, f) ? buf : "Reading status failed";
    std::fclose(f);
    return text;
}

// The reply as the user sees it.
std::string rewriteReply(const AttrCli& row, const std::string& reply, const std::string& value) {
    std::string out = reply;
    if (strcasecmp(out.c_str(), "timeout") == 0) {
        out = "NA";
    } else if (strcasecmp(out.c_str(), "NA") != 0 && strcasecmp(out.c_str(), "Failed") != 0 &&
               strcasecmp(out.c_str(), "Successful") != 0 &&
               strcasecmp(out.c_str(), "Request sent") != 0) {
        size_t uom = strnlen(row.cliUom, sizeof row.cliUom);
        if (uom > 0 && uom <= 8 && out.size() + 1 + uom <= kReplySize - 1)
            out += " " + std::string(row.cliUom, uom);
    }
    if (strcasecmp(row.baseLabel, "download") == 0) out = downloadStatus();
    if (strcasecmp(row.baseLabel, "reboot") == 0) {
        std::vector<Word> w = splitWords(value);
        std::string first = w.empty() ? "" : value.substr(w[0].begin, w[0].end - w[0].begin);
        if (sameWord("now", first) || sameWord("soft", first))
            out = isDownloadInProgress() ? downloadStatus() : "Request sent";
    }
    return out;
}

void copyBack(char* line, const std::string& text) {
    size_t n = text.size() < kReplySize - 1 ? text.size() : kReplySize - 1;
    std::memcpy(line, text.data(), n);
    line[n] = '\0';
}

}  // namespace

int checkForControlChars(const char* text) {
    if (!text || std::strlen(text) > kReplySize) return -1;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++) {
        if (*p < 32 && *p != 9 && *p != 10 && *p != 13) return -1;
    }
    return 0;
}

int processCmdToServer(char* line, const AttrCli* rows, int count, int slot, UserEntry* user) {
    if (slot < 0 || slot > max_num_slots || !user || !line) {
        std::puts("Command failed");
        return -1;
    }
    const uint32_t perm = be32(user->permission);
    const std::string copy(line, strnlen(line, kReplySize - 1));
    const std::vector<Word> words = splitWords(copy);
    if (words.empty()) return 0;
    auto word = [&](size_t i) { return copy.substr(words[i].begin, words[i].end - words[i].begin); };

    const AttrCli* row = nullptr;
    for (int i = 0; rows && i < count && !row; i++)
        if (sameWord(rows[i].baseLabel, word(0))) row = &rows[i];
    if (!row) return -1;

    std::string value, reply;
    int index = 1;
    const std::string rest = copy.substr(words[0].end);
    bool send = true;
    if (words.size() >= 2) {
        const std::string second = word(1);
        if (checkForControlChars(second.c_str()) != 0) {
            reply = "Invalid input";
            send = false;
        } else if (allDigits(second) && row->baseCode >= kIndexedCodeFirst) {
            index = parseIndex(second);
            if (words.size() == 2) {
                value = second;
            } else if (checkForControlChars(word(2).c_str()) != 0) {
                reply = "Invalid input";
                send = false;
            } else if (sameWord("modify", word(2)) && row->set == 0) {
                reply = "Modification not supported";
                send = false;
            } else if ((perm & kPermWrite) == 0) {
                reply = "Permission denied";
                send = false;
            } else {
                value = rest;
            }
        } else if ((perm & kPermWrite) == 0) {
            reply = "Permission denied";
            send = false;
        } else {
            value = rest;
        }
    }
    if (send) {
        if (index == 0) index = 1;
        if (row->numIndex != 0 && row->numIndex < index) {
            reply = "Out of range";
        } else {
            char out[kReplySize] = {};
            sendRecvMsg(row, slot, index, value.c_str(), out, sizeof out, kSystemWord);
            reply = rewriteReply(*row, out, value);
        }
    }
    copyBack(line, reply);
    return 0;
}

int http_processSlotCmd(char* line, SysInfo* info, int slot, UserEntry* user) {
    if (!info || slot < 1 || slot > max_num_slots || !arrAttrCli) return -1;
    std::shared_lock<std::shared_mutex> reading(slotTableGuard(slot));
    const AttrCliTable& t = arrAttrCli[slot - 1];
    return processCmdToServer(line, t.attr, t.count, slot, user);
}
