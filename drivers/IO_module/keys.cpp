// Front-panel keys: a single key gives its event when all keys are
// released again; the two chords fire on every pass while held.
#include <atomic>

#include "IO_module/board_signals.h"
#include "IO_module/frontpanel.h"

namespace {

constexpr int kNoKey = 0x1F;
std::atomic<int> last_button_position{kNoKey};
std::atomic<bool> gPanelOn{false};

struct KeyEvent {
    int byte;
    int event;
};
constexpr KeyEvent kSingles[] = {
    {0x1E, kEvScrollBack},    {0x1D, kEvUp},     {0x1B, kEvDown},
    {0x17, kEvScrollForward}, {0x0F, kEvSelect},
};
constexpr KeyEvent kChords[] = {{0x19, kEvShowSlot}, {0x16, kEvRestart}};

}  // namespace

void disp_SetPanelOn(bool on) {
    gPanelOn = on;
}

void bt_reset() {
    last_button_position = kNoKey;
}

int bt_position(int* event) {
    if (!gPanelOn) return 0;
    const int b = BT_INBYTE();
    for (const KeyEvent& k : kChords)
        if (b == k.byte) {
            last_button_position = b;
            *event = k.event;
            return 1;
        }
    const int held = last_button_position.exchange(b);
    if (b != kNoKey) return 0;
    for (const KeyEvent& k : kSingles)
        if (held == k.byte) {
            *event = k.event;
            return 1;
        }
    return 0;
}
