// A command line through the shell: "sh -c LINE", for the few lines that
// need one (the command runner of lib/msg splits at blanks and starts
// programs without a shell). On the board it is /bin/sh; under a root the
// root's /bin/sh stand-in, never the host's shell.
#pragma once

namespace plat {

inline constexpr const char* kShellPath = "/bin/sh";

// Runs the line and waits for it: the wait status; 127 << 8 when the shell
// cannot be started (logged), -1 when no process could be made.
int shellRun(const char* line);

}  // namespace plat
