// Chassis submodule of the unit itself: its measured values, thresholds and
// remote communication mode. Its value operations are filled in with the
// submodule; until then they report empty values.
#pragma once

#include <cstddef>
#include <cstdint>

// The value text of opcode for the index written as decimal text in text;
// returns the text's length (0 and an empty text when there is none).
size_t submod_getLaserProc(int opcode, char* text);

// One measurement step of the main loop.
void submod_CalcEquation();
