/*
 * Rebuilds what the display shows from single level changes of its lines. Edges move bits into a
 * shift register, from there to the bus, and from the bus into the controller, which takes each
 * byte as a character or a command. Characters and commands share one address counter, so the
 * order of bytes decides where text lands. The rows are read back from the display memory at any
 * time.
 */
#include "display_model.h"

#include "pinctl/pin_table.h"

namespace boardsim {

namespace {

namespace pin = pinctl::pin;
constexpr int kClock = pin::kDisplayClock, kData = pin::kDisplayData, kSelect = pin::kDisplaySelect,
              kReadWrite = pin::kDisplayReadWrite, kLatch = pin::kDisplayLatch,
              kEnable = pin::kDisplayEnable;
// The lines are kept by their distance from the clock line.
static_assert(kClock < kData && kData < kSelect && kSelect < kReadWrite && kReadWrite < kLatch &&
              kLatch < kEnable && kEnable - kClock < 8);
constexpr size_t kTakenMax = 100000;  // bytes kept for inspection

}  // namespace

DisplayModel::DisplayModel() {
    ddram_.fill(' ');
}

void DisplayModel::line(int gpio, int level) {
    if (gpio < kClock || gpio > kEnable) return;
    // Levels are recorded and counted even without power, so the first change after power-up is
    // compared with the true level and gives no false edge.
    const int i = gpio - kClock;
    const int was = levels_[i];
    levels_[i] = level ? 1 : 0;
    ++changes_;
    if (!powered_ || was == levels_[i]) return;
    const bool rising = levels_[i] == 1;
    switch (gpio) {
        case kClock:
            // The highest bit arrives first: 0x25 followed by a 1 becomes 0x4B. After eight clocks
            // the old contents are gone.
            if (rising) shift_ = uint8_t(shift_ << 1 | levels_[kData - kClock]);
            break;
        case kLatch:
            if (rising) bus_ = shift_;
            break;
        case kEnable:
            // Read cycles give nothing to the controller.
            if (!rising && levels_[kReadWrite - kClock] == 0) take(levels_[kSelect - kClock], bus_);
            break;
        default:
            break;
    }
}

// Two lines of 40 columns at 0x00-0x27 and 0x40-0x67, joined into a ring: right of 0x27 comes
// 0x40, and right of 0x67 comes 0x00.
void DisplayModel::move(bool right) {
    if (right)
        address_ = address_ == 0x27 ? 0x40 : address_ == 0x67 ? 0x00 : uint8_t(address_ + 1);
    else
        address_ = address_ == 0x00 ? 0x67 : address_ == 0x40 ? 0x27 : uint8_t(address_ - 1);
}

void DisplayModel::take(bool data, uint8_t b) {
    if (taken_.size() < kTakenMax) taken_.push_back({data ? 'D' : 'C', b});
    if (data) {
        ddram_[address_ & 0x7F] = char(b);
        move(increment_);
        return;
    }
    // The highest set bit names the command and the bits below it are its parameters, so the tests
    // must run from the top down.
    if (b & 0x80) {
        const uint8_t a = b & 0x7F;
        // A column past 39 falls back to the start of its line: 0xE8 asks for 0x68 and gives 0x40.
        address_ = (a & 0x3F) > 0x27 ? uint8_t(a & 0x40) : a;
    } else if (b & 0x40) {
        // character generator address: nothing shown
    } else if (b & 0x20) {
        // function set
    } else if (b & 0x10) {
        // 0x14 moves the cursor right, 0x10 left.
        if (!(b & 0x08)) move(b & 0x04);  // cursor shift (display shift not modelled)
    } else if (b & 0x08) {
        cursorOn_ = (b & 0x02) != 0;
    } else if (b & 0x04) {
        increment_ = (b & 0x02) != 0;
    } else if (b & 0x02) {
        // Home moves the cursor only; the text stays.
        address_ = 0;
    } else if (b & 0x01) {
        ddram_.fill(' ');
        address_ = 0;
        // Clearing also restores left-to-right writing.
        increment_ = true;
        ++clears_;
    }
}

std::string DisplayModel::row(int r) const {
    // Any row but 0 means the second; only the first 24 of its 40 columns are visible.
    const size_t base = r ? 0x40 : 0;
    std::string s(ddram_.begin() + long(base), ddram_.begin() + long(base) + kCols);
    for (char& c : s)
        if (c == 0) c = ' ';
    return s;
}

}  // namespace boardsim
