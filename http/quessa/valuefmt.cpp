// The value text of an attribute and the class of an alarm value. The
// output is the plain text, compared by callers (checked options, alarm
// words, confirmations): it is escaped where it enters a page, not here.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "chassis.h"
#include "httpd.h"
#include "msg/replies.h"
#include "msg/resptable.h"
#include "pagegen.h"
#include "platform/text.h"

namespace {

// Turns an attribute's value into display text and classifies such text. The value comes from the
// chassis cache when that has one, otherwise from one message exchange per channel; the channel
// values are then joined and followed by the unit. http_valueText wraps this for callers that want
// a string, and the last two functions look for missing values and alarm words in finished text.
constexpr size_t kValueMax = 160;
constexpr size_t kUnitMax = 8;

// A run of blanks counts as one separator, so "  3.1   4" gives "3.1" and "4" and no empty token.
std::vector<std::string> splitBlanks(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while ((at = text.find_first_not_of(' ', at)) != std::string::npos) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

// Appends piece when the output keeps room for all of it.
void appendPiece(std::string& out, size_t outSize, const std::string& piece) {
    // The strict comparison keeps a byte for the terminator: with outSize 10 and 6 characters
    // held, a piece of 3 fits and one of 4 is left out whole.
    if (out.size() + piece.size() < outSize) out += piece;
}

}  // namespace

int http_format_outputInterface(const AttrCli* row, char* out, size_t outSize, int slot, int system,
                                char* values, size_t entrySize) {
    // Slot 0 is accepted, as is max_num_slots itself. On refusal the text reads "failed", while
    // the values array stays untouched.
    if (!row || !out || outSize < 1 || system == 0 || slot < 0 || slot > max_num_slots) {
        if (out && outSize > 0) plat::copyText(out, outSize, "failed\n");
        return -1;
    }
    bool haveCache = false;
    char cached[kValueMax] = {};
    const HttpChassis& ch = http_chassis();
    haveCache = ch.cachedValue && ch.cachedValue(row, slot, system, cached, sizeof cached) == 0;
    const std::vector<std::string> tokens =
        haveCache ? splitBlanks(cached) : std::vector<std::string>{};

    std::string text;
    std::string value;
    const int channels = row->numIndex < 1 ? 1 : row->numIndex;
    for (int ch = 1; ch <= channels; ch++) {
        if (haveCache) {
            if (size_t(ch) <= tokens.size()) value = tokens[size_t(ch) - 1];
        } else {
            char reply[kValueMax] = {};
            sendRecvMsg(row, slot, ch, "", reply, sizeof reply, system);
            // A timeout is shown as the not-available word, so callers need not know both.
            value = strcasecmp(reply, kAnsTimeout) == 0 ? kAnsNA : reply;
        }
        const bool single = row->numIndex < 2;
        // One channel gives "5  ", two give "[1] 5  [2] 6  ".
        appendPiece(text, outSize,
                    single ? value + "  " : "[" + std::to_string(ch) + "] " + value + "  ");
        // The caller's array must hold one entry per channel; with entries of 32 bytes, channel 2
        // starts at byte 32. An entry is filled even when the joined text had no room for its
        // piece.
        if (values && entrySize > 0)
            plat::copyText(values + size_t(ch - 1) * entrySize, entrySize, value.c_str());
        if (single) break;
    }
    // The unit may fill its field without a terminator, hence the bounded length. A unit of more
    // than 8 characters is left out.
    const size_t unit = strnlen(row->cliUom, sizeof row->cliUom);
    if (unit >= 1 && unit <= kUnitMax)
        appendPiece(text, outSize, " (" + std::string(row->cliUom, unit) + ")");
    plat::copyText(out, outSize, text.c_str());
    return 0;
}

std::string http_valueText(const AttrCli* row, int slot, int system, size_t outSize) {
    // The extra byte keeps the buffer terminated even for an outSize of 0, where the formatter
    // writes nothing.
    std::vector<char> buf(outSize + 1, '\0');
    http_format_outputInterface(row, buf.data(), outSize, slot, system);
    return buf.data();
}

// One such token is enough: a single channel without a value marks the whole text.
bool http_valueNotGiven(const std::string& text) {
    for (const std::string& token : splitBlanks(text))
        if (ansNotGiven(token)) return true;
    return false;
}

// Major is tested first and wins when both words occur. A null value returns before cls is
// written; a null return after that means no alarm word was found.
const char* http_format_alarmOutput(const char* value, char* cls, size_t size) {
    if (!value) return nullptr;
    const char* name = "rTableSubject";
    const char* icon = nullptr;
    if (std::strstr(value, "Major") || std::strstr(value, "MAJOR")) {
        name = "rTableSubject_major_alarm";
        icon = "emblem-important.png";
    } else if (std::strstr(value, "Minor") || std::strstr(value, "MINOR")) {
        name = "rTableSubject_minor_alarm";
        icon = "emblem-important-yellow.png";
    }
    plat::copyText(cls, size, name);
    return icon;
}
