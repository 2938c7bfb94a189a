// vorn_module: start-up, the 1 ms main loop and the endpoint thread.
#pragma once

#include <atomic>

// Set once every step of boardInit has run; until then (and for good when
// a step failed) the main loop's steps do nothing and the module bus reads
// as busy.
extern std::atomic<bool> boardReady;

void boardInit();
[[noreturn]] void loop();
void* IPC_AliveThread(void*);
