// Forwarding of a typed attribute command to the server: syntax, write
// right and index checks, one synchronous request, and the rewriting of a
// few replies before they are shown.
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "clnt/clntcore.h"
#include "clnt/session.h"
#include "msg/replies.h"
#include "msg/resptable.h"
#include "platform/text.h"

namespace {

constexpr const char* kSeparators = "\t \n\r";
// Rows with a baseCode of 200 or more take a leading all-digit word as an instance number; below
// that the digits are the value itself, so "label 5" is then a write to instance 1.
constexpr int32_t kIndexedCodeFirst = 200;
constexpr size_t kUnitMax = 8;
constexpr size_t kReplyMax = kCmdLineSize - 1;
// Largest instance number taken from a line (more digits do not overflow).
constexpr long kIndexMax = 100000000;

constexpr const char* kPermissionDenied = "Permission denied";
constexpr const char* kModNotSupported = "Modification not supported";
constexpr const char* kOutOfRange = "Out of range";

// A word of the line: where it starts in the line and how long it is.
struct Word {
    // Stays null when the text has no further word; callers test this instead of len.
    const char* at = nullptr;
    size_t len = 0;
};

// The word is not terminated, so it must be used with its length, and the next search starts at at
// + len. In "  ab 3" the first call gives offset 2 and length 2, and the next starts at the blank
// before the 3.
Word nextWord(const char* from) {
    Word w;
    from += std::strspn(from, kSeparators);
    if (!*from) return w;
    w.at = from;
    w.len = std::strcspn(from, kSeparators);
    return w;
}

// The lengths are compared first, so a prefix never matches: "down" does not select "download". A
// missing word matches nothing.
bool equalsWord(const Word& w, const char* text) {
    return w.at && std::strlen(text) == w.len && strncasecmp(w.at, text, w.len) == 0;
}

bool allDigits(const Word& w) {
    for (size_t i = 0; i < w.len; i++)
        if (!std::isdigit((unsigned char)w.at[i])) return false;
    // An empty word is not a number. A sign is no digit either, so "-1" is handled as a value and
    // not as an index.
    return w.len > 0;
}

// The word as a text of its own (cut to the line's length).
void wordText(const Word& w, char* out, size_t size) {
    size_t n = w.len < size - 1 ? w.len : size - 1;
    std::memcpy(out, w.at, n);
    out[n] = '\0';
}

const AttrCli* findRow(const AttrCli* table, int rows, const Word& word) {
    for (int i = 0; i < rows; i++)
        if (equalsWord(word, table[i].baseLabel)) return &table[i];
    return nullptr;
}

bool unitShown(const AttrCli* row) {
    // The length is bounded by the field, so a unit that fills it without a terminator is not read
    // past its end. A unit longer than 8 bytes is not shown at all.
    size_t n = strnlen(row->cliUom, sizeof row->cliUom);
    return n > 0 && n <= kUnitMax;
}

bool sameText(const char* a, const char* b) {
    return strcasecmp(a, b) == 0;
}

// The reply as it is shown.
void rewriteReply(const AttrCli* row, const char* value, char* reply) {
    // The timeout test comes first, so the "NA" that replaces it gets no unit. The fixed answer
    // words get none either.
    if (sameText(reply, kAnsTimeout)) {
        plat::copyText(reply, kCmdLineSize, kAnsNA);
    } else if (!sameText(reply, kAnsNA) && !sameText(reply, kAnsFailed) &&
               !sameText(reply, kAnsSuccessful) && !sameText(reply, kAnsRequestSent) &&
               unitShown(row)) {
        size_t len = std::strlen(reply);
        size_t unit = strnlen(row->cliUom, sizeof row->cliUom);
        // Counts the blank and the unit against the 159 usable characters: "42" with a one-byte
        // unit needs 2 + 1 + 1 = 4. A reply without room keeps its text and goes without the unit.
        if (len + 1 + unit <= kReplyMax) {
            reply[len] = ' ';
            std::memcpy(reply + len + 1, row->cliUom, unit);
            reply[len + 1 + unit] = '\0';
        }
    }
    // Applied after the rewriting above and whatever the reply was, so even an "NA" gives way to
    // the status text for this row.
    if (sameText(row->baseLabel, "download")) {
        getDownloadStatus(reply, kCmdLineSize);
    } else if (sameText(row->baseLabel, "reboot")) {
        // The value still starts with its separator, which nextWord skips. A plain read has an
        // empty value, matches neither word and keeps the reply.
        Word first = nextWord(value);
        if (equalsWord(first, "now") || equalsWord(first, "soft")) {
            if (isDownloadInProgress())
                getDownloadStatus(reply, kCmdLineSize);
            else
                plat::copyText(reply, kCmdLineSize, kAnsRequestSent);
        }
    }
}

// The checks of a line before anything is sent: the error text, or null
// with the index and the value to send (value holds kCmdLineSize bytes).
const char* checkLine(const AttrCli* row, uint32_t perm, const Word& cmd, int* index, char* value) {
    const bool mayWrite = (perm & kPermWrite) != 0;
    Word second = nextWord(cmd.at + cmd.len);
    *index = 1;
    value[0] = '\0';
    if (!second.at) return nullptr;  // a plain read needs no right

    char word[kCmdLineSize];
    wordText(second, word, sizeof word);
    if (checkForControlChars(word) != 0) return kAnsInvalidInputLower;

    // A value is the rest of the line from the separator after the word.
    const char* rest = cmd.at + cmd.len;
    if (allDigits(second) && row->baseCode >= kIndexedCodeFirst) {
        long n = 0;
        // Stops as soon as n passes kIndexMax. The largest n reached is 100000000 * 10 + 9 =
        // 1000000009, which still fits 32 bits, and it is then cut to kIndexMax.
        for (size_t i = 0; i < second.len && n <= kIndexMax; i++) n = n * 10 + (second.at[i] - '0');
        *index = n > kIndexMax ? kIndexMax : (int)n;
        Word third = nextWord(second.at + second.len);
        if (!third.at) {
            wordText(second, value, kCmdLineSize);  // the digits alone: a read
            return nullptr;
        }
        wordText(third, word, sizeof word);
        if (checkForControlChars(word) != 0) return kAnsInvalidInputLower;
        // Tested before the write right, so a row that cannot be set gives this answer to a login
        // without that right too.
        if (equalsWord(third, "modify") && row->set == 0) return kModNotSupported;
        if (!mayWrite) return kPermissionDenied;
        // The index word stays in the value: "label 3 7" gives index 3 and value " 3 7", leading
        // blank included.
        plat::copyText(value, kCmdLineSize, rest);
        return nullptr;
    }
    if (!mayWrite) return kPermissionDenied;
    plat::copyText(value, kCmdLineSize, rest);
    return nullptr;
}

}  // namespace

int checkForControlChars(const char* text) {
    if (!text || strnlen(text, kCmdLineSize + 1) > kCmdLineSize) return -1;
    // Read as unsigned, since with a signed char the bytes from 128 up would be negative and
    // refused as control characters.
    for (const unsigned char* p = (const unsigned char*)text; *p; p++)
        if (*p < 32 && *p != '\t' && *p != '\n' && *p != '\r') return -1;
    return 0;
}

ForwardOutcome forwardCommand(const char* line, const AttrCli* table, int rows, int slot,
                              const UserEntry* user, char* reply) {
    // These returns leave reply untouched, as do those for an empty line and an unknown word; a
    // caller may read it only after Handled.
    if (slot < 0 || slot > max_num_slots || !user || !line || !reply)
        return ForwardOutcome::Unusable;
    const uint32_t perm = be32(user->permission);
    char copy[kCmdLineSize];
    // The words found below point into this copy, so it must outlive them; the caller's line is
    // not changed here.
    plat::copyText(copy, sizeof copy, line);
    Word cmd = nextWord(copy);
    if (!cmd.at) return ForwardOutcome::Empty;
    const AttrCli* row = table ? findRow(table, rows, cmd) : nullptr;
    if (!row) return ForwardOutcome::NoRow;

    std::memset(reply, 0, kCmdLineSize);
    char value[kCmdLineSize];
    int index = 1;
    const char* error = checkLine(row, perm, cmd, &index, value);
    if (!error) {
        // A typed 0 means the first instance. A numIndex of 0 switches the range check off, while
        // with 4 instances an index of 5 is refused before anything is sent.
        if (index == 0) index = 1;
        if (row->numIndex != 0 && row->numIndex < index) {
            error = kOutOfRange;
        } else {
            sendRecvMsg(row, slot, index, value, reply, kCmdLineSize, kCraftSystemWord);
            rewriteReply(row, value, reply);
        }
    }
    if (error) plat::copyText(reply, kCmdLineSize, error);
    return ForwardOutcome::Handled;
}

int forwardNotHandled(ForwardOutcome outcome) {
    switch (outcome) {
        case ForwardOutcome::Unusable:
            std::puts(kCommandFailed);
            return -1;
        case ForwardOutcome::NoRow:
            return -1;
        case ForwardOutcome::Empty:
        case ForwardOutcome::Handled:
            break;
    }
    return 0;
}

int processCmdToServer(char* line, const AttrCli* table, int rows, int slot, const UserEntry* user,
                       int quiet) {
    char reply[kCmdLineSize];
    const ForwardOutcome outcome = forwardCommand(line, table, rows, slot, user, reply);
    // Must come before reply is used, because the buffer is not initialised and only Handled fills
    // it.
    if (outcome != ForwardOutcome::Handled) return forwardNotHandled(outcome);
    plat::copyText(line, kCmdLineSize, reply);
    if (!quiet) putsSafe(reply);
    return 0;
}

void sendComposit(const AttrCli* row, int slot, int system) {
    if (!row || slot < 0 || slot > max_num_slots || row->hidden) return;
    char unit[16] = "";
    if (unitShown(row)) std::snprintf(unit, sizeof unit, " (%.8s)", row->cliUom);
    std::printf(" %s:%s\n\t", row->baseLabel, unit);
    // The i == 1 test makes a row with numIndex 0 be asked once. The "[n]" prefix appears from two
    // instances on.
    for (int i = 1; i == 1 || i <= row->numIndex; i++) {
        char reply[kCmdLineSize] = {};
        sendRecvMsg(row, slot, i, "", reply, sizeof reply, system);
        if (sameText(reply, kAnsTimeout)) plat::copyText(reply, sizeof reply, kAnsNA);
        replySafe(reply);
        if (row->numIndex >= 2)
            std::printf(" [%d] %s", i, reply);
        else
            std::printf(" %s", reply);
        // Each request is synchronous, so flushing shows every value as it arrives instead of
        // after the last one.
        std::fflush(stdout);
    }
    std::putchar('\n');
}
