#include "panel_view.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "control.h"

namespace boardsim {

namespace {

constexpr int kRefreshMs = 200;  // the board has no change feed: ask again at this period

// Keyboard key -> control command. Arrows come as ESC [ A..D.
struct KeyBinding {
    char key;
    const char* command;
};
constexpr KeyBinding kKeys[] = {
    {'0', "key 0"},     {'1', "key 1"},  {'2', "key 2"},
    {'3', "key 3"},     {'4', "key 4"},  {'D', "key 0"},  // left: scroll back
    {'A', "key 1"},                                       // up
    {'B', "key 2"},                                       // down
    {'C', "key 3"},                                       // right: scroll forward
    {'\r', "key 4"},    {'\n', "key 4"},                  // select
    {'r', "chord 0+3"},                                   // restart
    {'s', "chord 1+2"},                                   // show the mirrored slot
};

// The terminal in raw mode for the life of the guard (nothing when it is none).
class RawTerminal {
   public:
    RawTerminal() {
        if (::tcgetattr(STDIN_FILENO, &old_) != 0) return;
        termios raw = old_;
        raw.c_lflag &= tcflag_t(~(ICANON | ECHO));
        raw.c_iflag &= tcflag_t(~ICRNL);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        active_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }
    ~RawTerminal() {
        if (active_) ::tcsetattr(STDIN_FILENO, TCSANOW, &old_);
    }
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;

   private:
    termios old_{};
    bool active_ = false;
};

struct View {
    std::string state, row0, row1, led;
    int cursorRow = 0, cursorCol = 0;
    bool operator==(const View&) const = default;
};

// The answers of "panel" and "led" as one view; false when the board is gone.
bool fetch(const std::string& root, View& v, std::string& error) {
    std::string panel, led;
    if (!controlRequest(root, "panel", panel) || !controlRequest(root, "led", led)) {
        error = panel.rfind("OK", 0) == 0 ? led : panel;
        return false;
    }
    // "OK plugged on", "|row 0|", "|row 1|", "cursor R C clears N changes M"
    std::istringstream in(panel);
    std::string line, word;
    std::getline(in, line);
    v.state = line.size() > 3 ? line.substr(3) : line;
    std::getline(in, v.row0);
    std::getline(in, v.row1);
    std::getline(in, line);
    std::istringstream c(line);
    c >> word >> v.cursorRow >> v.cursorCol;
    v.led = led.substr(0, led.find('\n'));
    if (v.led.rfind("OK ", 0) == 0) v.led = v.led.substr(3);
    return true;
}

void draw(const View& v) {
    std::string out = "\x1b[H\x1b[2J";
    out += "front panel (" + v.state + ")   LED: " + v.led + "\r\n";
    out += "+------------------------+\r\n";
    out += v.row0 + "\r\n";
    out += v.row1 + "\r\n";
    out += "+------------------------+\r\n";
    out += "cursor: row " + std::to_string(v.cursorRow) + " column " + std::to_string(v.cursorCol) +
           "\r\n\r\n";
    out += "keys: 0/left scroll back, 1/up, 2/down, 3/right scroll forward,\r\n";
    out += "      4/enter select, r restart (0+3), s show slot (1+2), q quit\r\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

const char* commandOf(char c) {
    for (const KeyBinding& k : kKeys)
        if (k.key == c) return k.command;
    return nullptr;
}

}  // namespace

int panelView(const std::string& root) {
    RawTerminal raw;
    View shown;
    bool first = true;
    std::string error;
    char pending = 0;  // bytes of an arrow key seen so far (ESC, '[')
    for (;;) {
        View v;
        if (!fetch(root, v, error)) {
            std::fprintf(stderr, "\r\nboardctl: %s\r\n", error.c_str());
            return 2;
        }
        if (first || !(v == shown)) draw(v);
        shown = v;
        first = false;

        pollfd p{STDIN_FILENO, POLLIN, 0};
        const int n = ::poll(&p, 1, kRefreshMs);
        if (n < 0) return 2;
        if (n == 0) continue;
        char c;
        if (::read(STDIN_FILENO, &c, 1) != 1) return 0;  // end of input
        if (pending == 0 && c == '\x1b') {
            pending = 1;
            continue;
        }
        if (pending == 1) {
            pending = c == '[' ? 2 : 0;
            continue;
        }
        const bool arrow = pending == 2;
        pending = 0;
        if (!arrow && (c == 'q' || c == 'Q')) return 0;
        if (!arrow && c >= 'A' && c <= 'D') continue;  // letters only as arrows
        const char* command = commandOf(c);
        if (!command) continue;
        std::string answer;
        if (!controlRequest(root, command, answer)) {
            std::fprintf(stderr, "\r\nboardctl: %s\r\n", answer.c_str());
            return 2;
        }
    }
}

}  // namespace boardsim
