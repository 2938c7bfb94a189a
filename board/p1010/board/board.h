// vorn_module: start-up, the 1 ms main loop and the endpoint thread.
#pragma once

// A failed step of boardInit skips the later ones: the loop still runs, on
// what was initialised, and the module bus reads as busy.
void boardInit();
[[noreturn]] void loop();
void* IPC_AliveThread(void*);
