// The argument conventions of the server's commands.
#include "cmdargs.h"

#include <cstdio>
#include <cstring>

#include "device/eeprom.h"
#include "server.h"

// Splits a command's argument in place: blanks become terminators and the word pointers lead into
// the copy, so they hold only while that CmdArgs stays put.
void splitCmdArg(const char* arg, CmdArgs& out, bool dropLf) {
    std::snprintf(out.copy, sizeof out.copy, "%s", arg ? arg : "");
    if (dropLf) dropLineFeed(out.copy);
    out.count = 0;
    char* s = out.copy;
    while (*s) {
        while (*s == ' ') *s++ = '\0';
        if (!*s) break;
        // 99 characters hold at most 50 words (50 letters, 49 blanks), the exact size of word.
        out.word[out.count++] = s;
        while (*s && *s != ' ') s++;
    }
}

void dropLineFeed(char* text) {
    size_t n = std::strlen(text);
    if (n > 0 && text[n - 1] == '\n') text[n - 1] = '\0';
}

bool ensureDev() {
    if (dev == -1) dev = rtcInit();
    return dev >= 0;
}

void setReply(char* reply, const char* text) {
    std::snprintf(reply, kCmdReplySize, "%s", text);
}
