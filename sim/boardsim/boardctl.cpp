// boardctl COMMAND [ARGS...]: sends one command to the boardsim of the root
// $ZELV_ROOT and prints its answer; exit 0 for "OK", 1 for "ERR", 2 when
// the board cannot be reached. "boardctl panel live" is the live view of
// the front panel (panel_view.h).
#include <cstdio>
#include <cstring>
#include <string>

#include "control.h"
#include "panel_view.h"
#include "platform/root.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: boardctl COMMAND [ARGS...]\n"
                     "  ping | list | plug SLOT MODEL [WIDTH] | pull SLOT\n"
                     "  set SLOT OPCODE TEXT... | get SLOT OPCODE | alarm SLOT MASK [EXTMASK]\n"
                     "  display SLOT TEXT... | fault SLOT none|silent|late|badsum|nak [OPCODE]\n"
                     "  delay SLOT MS | frames SLOT | clear SLOT\n"
                     "  psu 1|2 present|absent|ok|alarm | temp MILLIDEGREES\n"
                     "  rtc [set YYYY-MM-DD HH:MM:SS | fault none|open|io]\n"
                     "  watchdog [clear | timeout SECONDS | fault none|open|io]\n"
                     "  panel live   (the front panel at this terminal: keys 0-4, r, s, q)\n");
        return 2;
    }
    const char* root = plat::rootDir();
    if (!root) {
        std::fprintf(stderr, "boardctl: ZELV_ROOT is not set\n");
        return 2;
    }
    if (argc == 3 && std::strcmp(argv[1], "panel") == 0 && std::strcmp(argv[2], "live") == 0)
        return boardsim::panelView(root);
    std::string cmd;
    for (int i = 1; i < argc; ++i) cmd += (i > 1 ? " " : "") + std::string(argv[i]);
    std::string answer;
    if (!boardsim::controlRequest(root, cmd, answer)) {
        std::fprintf(stderr, "boardctl: %s\n", answer.c_str());
        return 2;
    }
    bool ok = answer.compare(0, 2, "OK") == 0;
    std::fprintf(ok ? stdout : stderr, "%s\n", answer.c_str());
    return ok ? 0 : 1;
}
