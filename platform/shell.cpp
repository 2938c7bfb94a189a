/*
 * Runs a command line through the shell found at the root's or board's path, in a child process,
 * and returns the child's wait status, or -1 if it could not be started or awaited.
 */
#include "platform/shell.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/log.h"
#include "platform/root.h"

namespace plat {

int shellRun(const char* line) {
    if (!line) return -1;
    const std::string path = rootPath(kShellPath);
    if (::access(path.c_str(), X_OK) != 0) {
        logMsg(LOG_ERR, "no shell %s%s%s, \"%s\" not run", kShellPath, simulated() ? " under " : "",
               simulated() ? rootDir() : "", line);
        // Shaped like a wait status: WEXITSTATUS yields 127, as when the exec fails in the child.
        return 127 << 8;
    }
    pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        ::close_range(3, ~0U, 0);
        const char* argv[] = {"sh", "-c", line, nullptr};
        ::execv(path.c_str(), const_cast<char* const*>(argv));
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return status;
}

}  // namespace plat
