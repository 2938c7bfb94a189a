#include "platform/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/root.h"

namespace plat {

namespace {

std::mutex gLogMutex;
char gIdent[32] = "zelv";
bool gOpened = false;
int gFileFd = -1;
// A plain array: threads may log while the exit handlers run, so nothing
// here has a destructor.
char gFilePath[4096];
unsigned gFileRoot = 0;  // the root generation the file was opened under

const char* levelName(int priority) {
    switch (priority & LOG_PRIMASK) {
        case LOG_EMERG:
            return "emerg";
        case LOG_ALERT:
            return "alert";
        case LOG_CRIT:
            return "crit";
        case LOG_ERR:
            return "err";
        case LOG_WARNING:
            return "warning";
        case LOG_NOTICE:
            return "notice";
        case LOG_INFO:
            return "info";
        default:
            return "debug";
    }
}

// Opens the root's log file once; later calls reuse the descriptor until
// the process reads another root (a test of its own root), whose log file
// is then opened instead.
int fileFd() {
    if (gFileRoot != rootGeneration()) {
        if (gFileFd >= 0) ::close(gFileFd);
        gFileFd = -1;
        gFilePath[0] = '\0';
        gFileRoot = rootGeneration();
    }
    if (gFileFd >= 0 || !simulated()) return gFileFd;
    if (gFilePath[0] == '\0') {
        const std::string path = rootPath(kLogFile);
        if (path.size() >= sizeof gFilePath) return -1;
        std::memcpy(gFilePath, path.c_str(), path.size() + 1);
    }
    gFileFd = ::open(gFilePath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    return gFileFd;
}

}  // namespace

void logOpen(const char* ident) {
    std::lock_guard<std::mutex> lock(gLogMutex);
    std::snprintf(gIdent, sizeof gIdent, "%s", ident ? ident : "zelv");
    openlog(gIdent, LOG_PID, LOG_DAEMON);
    gOpened = true;
}

void logMsg(int priority, const char* fmt, ...) {
    char text[1600];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);

    std::lock_guard<std::mutex> lock(gLogMutex);
    if (!gOpened) {
        openlog(gIdent, LOG_PID, LOG_DAEMON);
        gOpened = true;
    }
    syslog(priority, "%s", text);

    int fd = fileFd();
    if (fd < 0) return;
    // One write per line: O_APPEND keeps lines of several processes whole.
    size_t len = std::strlen(text);
    while (len > 0 && text[len - 1] == '\n') text[--len] = '\0';
    char line[1800];
    int n = std::snprintf(line, sizeof line, "%s[%ld] %s: %s\n", gIdent, (long)getpid(),
                          levelName(priority), text);
    if (n > 0) {
        size_t want = (size_t)n < sizeof line ? (size_t)n : sizeof line - 1;
        ssize_t w = ::write(fd, line, want);
        (void)w;
    }
}

void logFault(int priority, const char* func, int line, int err) {
    logMsg(priority, "%s:%d failed, errno %d\n", func, line, err);
}

void fatal(const char* func, int line, int err) {
    logFault(LOG_ERR, func, line, err);
    std::abort();
}

void fatalx(const char* fmt, ...) {
    char text[1600];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    logMsg(LOG_ERR, "%s", text);
    std::abort();
}

const char* logFilePath() {
    std::lock_guard<std::mutex> lock(gLogMutex);
    fileFd();
    return gFilePath;
}

}  // namespace plat
