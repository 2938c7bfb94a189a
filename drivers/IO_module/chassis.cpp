// Chassis submodule: temperature, SFP and supply values of the unit itself.
// Its measurements and value table come with the submodule; these entry
// points keep the start-up, the main loop and the opcode table whole.
#include "IO_module/chassis.h"

size_t submod_getLaserProc(int, char* text) {
    text[0] = 0;
    return 0;
}

void submod_CalcEquation() {}
