// Model of the two 16-bit I/O expanders on i2c bus 0 (addresses 0x20 and
// 0x21), shared by every process of a root through the file
// <root>/sim/i2c0.map.
//
// Each chip has register pairs (port 0, port 1): input levels at 0, output
// levels at 2, polarity at 4 (kept, not applied) and directions at 6 (a set
// bit makes the pin an input). A write's first byte selects the register;
// further bytes fill it and then its pair partner, and reads move the same
// way. The input register shows the level driven from outside on input pins
// and the output register's level on output pins. Power-on state: outputs
// and directions 0xFF, outside levels 0xFF.
//
// The i2c-dev layer uses open/close/transfer; tests and the simulated board
// use the rest to drive inputs, read outputs and read the exchange log.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace plat::expander_model {

inline constexpr const char* kMapPath = "/sim/i2c0.map";  // inside the root
inline constexpr int kChipAddr[2] = {0x20, 0x21};

// One transfer as the chip saw it.
struct Exchange {
    int addr;
    bool read;
    int result;                  // byte count, or -1
    std::vector<uint8_t> bytes;  // written or returned bytes (first 4 at most)
    bool operator==(const Exchange&) const = default;
};

// Creates the model at power-on state (replacing any earlier one); false
// with errno on failure.
bool create();
// Removes the model: the bus device is then missing.
bool remove();

// Levels driven from outside on the pins of a chip's two ports.
bool setInputs(int addr, uint8_t port0, uint8_t port1);
bool setInputPin(int addr, int port, int bit, bool level);
// A chip's registers as last written (nullopt when the model is missing or
// the address has no chip).
std::optional<std::array<uint8_t, 2>> outputs(int addr);
std::optional<std::array<uint8_t, 2>> directions(int addr);
// Faults on demand: an absent chip fails every transfer (ENXIO); a chip
// with short reads answers a read with one byte only.
bool setPresent(int addr, bool present);
bool setShortReads(int addr, bool on);

// Keys pressed by a script, counted in the chip's input reads (any process's):
// the mask's pins of the port read low for holdReads reads, then
// releaseReads reads pass with the pins as driven. A new script replaces
// the old one. keyReadsLeft is 0 once the script is done.
bool pressKeys(int addr, int port, uint8_t mask, uint32_t holdReads, uint32_t releaseReads);
std::optional<uint32_t> keyReadsLeft(int addr);
// Reads of the chip's input register since creation.
std::optional<uint64_t> inputReads(int addr);

// Changes of the chips' output registers, oldest first, from the cursor
// on (the newest 1024 at most); the cursor moves past them.
struct OutputChange {
    int64_t ms;  // CLOCK_MONOTONIC milliseconds
    int addr;
    uint8_t port0, port1;
};
std::vector<OutputChange> outputChanges(uint64_t& cursor);

// The transfers since creation or the last clearExchanges(), oldest first
// (the newest 4096 when more were made).
std::vector<Exchange> exchanges();
bool clearExchanges();

// Bus back end of the i2c-dev layer.
void* open();
void close(void* state);
ssize_t transfer(void* state, int addr, bool read, uint8_t* buf, size_t len);

}  // namespace plat::expander_model
