// The front-panel display as its lines drive it (the display lines of
// pinctl/pin_table.h, SoC lines 228-235): a serial-in shift register on the
// clock (rising edge) and data lines, latched to the controller's data bus
// on the rising edge of the latch enable, and an HD44780-style controller
// on register select, read/write and enable that takes the bus on the
// falling edge of enable while read/write is low.
// Independent of the gateway's code: tests check one against the other.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace boardsim {

class DisplayModel {
   public:
    static constexpr int kCols = 24;

    DisplayModel();
    // A line changed level (lines other than the display's are ignored).
    void line(int gpio, int level);
    // Plugged in and powered: otherwise every change is ignored.
    void setPowered(bool on) { powered_ = on; }
    bool powered() const { return powered_; }

    // The two rows as shown (24 characters each).
    std::string row(int r) const;
    // Cursor row and column (column within the 40-character line).
    int cursorRow() const { return address_ >= 0x40 ? 1 : 0; }
    int cursorCol() const { return address_ & 0x3F; }
    uint8_t address() const { return address_; }
    bool cursorShown() const { return cursorOn_; }
    int clears() const { return clears_; }
    uint8_t shiftRegister() const { return shift_; }
    uint8_t bus() const { return bus_; }
    // Every byte the controller took, as ('C' command | 'D' data, byte).
    const std::vector<std::pair<char, uint8_t>>& taken() const { return taken_; }
    void clearTaken() { taken_.clear(); }
    uint64_t changes() const { return changes_; }

   private:
    void take(bool data, uint8_t b);
    void move(bool right);

    bool powered_ = false;
    int levels_[8] = {};  // lines 228-235 by distance from the clock line
    uint8_t shift_ = 0, bus_ = 0;
    std::array<char, 128> ddram_{};
    uint8_t address_ = 0;
    bool increment_ = true;
    bool cursorOn_ = false;
    int clears_ = 0;
    uint64_t changes_ = 0;
    std::vector<std::pair<char, uint8_t>> taken_;
};

}  // namespace boardsim
