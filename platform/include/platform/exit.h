// The end of a process whose threads may still be running.
#pragma once

namespace plat {

// Flushes every stdio stream, then ends the process with status without
// running the exit handlers or destroying static objects, so that a thread
// still handling a message never meets an object torn down under it.
[[noreturn]] void endProcess(int status);

}  // namespace plat
