// zelv-httpd: the outside HTTP server of a virtual chassis. Under
// $ZELV_ROOT it installs the web interface's files (page templates, the
// folders of the pages, the CGI program, the login file), writes lighttpd's
// configuration from its template, starts lighttpd in the foreground on
// 127.0.0.1 (a free port, or --port N), logs the address once lighttpd
// answers and stops it again on SIGTERM, SIGINT or SIGHUP.
//
//   zelv-httpd [--port N]
//   zelv-httpd --install     (the files only, then exit: before the web
//                             server writes its first pages)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "httpd_paths.h"
#include "platform/fd.h"
#include "platform/log.h"
#include "platform/root.h"
#include "weblogin.h"

namespace fs = std::filesystem;

namespace {

// Run from the host as it is; the paths below are taken under the root with rootPath.
constexpr const char* kLighttpd = "/usr/sbin/lighttpd";
constexpr const char* kConf = "/etc/lighttpd/lighttpd.conf";
constexpr const char* kTemplates = "/var/www/html/template";
constexpr const char* kCgi = "/var/www/cgi-bin/http-server";
constexpr const char* kUrlFile = kHttpdUrlFile;
constexpr const char* kFolders[] = {"/etc/lighttpd",
                                    "/etc/zelv",
                                    "/var/www/html/template",
                                    "/var/www/html/product/slots/vorn",
                                    "/var/www/cgi-bin",
                                    "/var/log",
                                    "/var/run",
                                    "/tmp"};
constexpr auto kReadyWait = std::chrono::seconds(10);

int fail(const std::string& why) {
    std::fprintf(stderr, "zelv-httpd: %s\n", why.c_str());
    plat::logMsg(LOG_ERR, "zelv-httpd: %s", why.c_str());
    return 1;
}

// Each search starts again at the front, so value must not contain key or the loop would not end.
std::string replaced(std::string text, const std::string& key, const std::string& value) {
    for (size_t at; (at = text.find(key)) != std::string::npos;)
        text.replace(at, key.size(), value);
    return text;
}

bool install(std::string& why) {
    std::error_code ec;
    for (const char* d : kFolders) {
        fs::create_directories(plat::rootPath(d), ec);
        if (ec) return why = std::string("mkdir ") + d + ": " + ec.message(), false;
    }
    // A directory that cannot be opened gives an empty loop with ec set, which the test after the
    // loop reports.
    for (const auto& e : fs::directory_iterator(HTTPD_TEMPLATE_DIR, ec)) {
        if (e.path().extension() != ".txt") continue;
        fs::copy_file(e.path(),
                      plat::rootPath(std::string(kTemplates) + "/" + e.path().filename().string()),
                      fs::copy_options::overwrite_existing, ec);
        if (ec) return why = "copy " + e.path().string() + ": " + ec.message(), false;
    }
    if (ec) return why = std::string("read ") + HTTPD_TEMPLATE_DIR + ": " + ec.message(), false;
    // Copied beside its final name and renamed over it, so a request finds the old program or the
    // new one, not a partly written file. The .new name stays in the same folder because rename
    // cannot cross file systems.
    const std::string cgi = plat::rootPath(kCgi), cgiNew = cgi + ".new";
    fs::copy_file(HTTPD_CGI_PROGRAM, cgiNew, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::permissions(cgiNew, fs::perms(0755), ec);
    if (!ec) fs::rename(cgiNew, cgi, ec);
    if (ec) return why = std::string("install the CGI program: ") + ec.message(), false;
    // An account removed from the root's password database (between two
    // starts too) keeps no web login.
    std::vector<std::string> removed;
    if (!weblogin::ensureFile(why) || !weblogin::keepToAccounts(removed, why)) return false;
    for (const std::string& name : removed)
        plat::logMsg(LOG_INFO, "zelv-httpd: web login %s removed: no such account", name.c_str());
    return true;
}

bool writeConf(const std::string& root, int port, std::string& why) {
    std::ifstream in(HTTPD_CONF_TEMPLATE);
    std::stringstream conf;
    // Streaming a buffer that yields no characters sets the fail bit, so an empty template fails
    // here like a missing one.
    if (!(conf << in.rdbuf())) return why = std::string("read ") + HTTPD_CONF_TEMPLATE, false;
    const std::string sock = root + kHttpdSocket;
    // sun_path must also hold the closing zero, hence the strict comparison: with its 108 bytes on
    // Linux, 107 characters fit. A longer path leaves a comment line in the configuration, and
    // lighttpd starts without that socket.
    const std::string socketLine = sock.size() < sizeof(sockaddr_un{}.sun_path)
                                       ? "$SERVER[\"socket\"] == \"" + sock + "\" { }"
                                       : "# (no Unix socket: " + sock + " is too long)";
    std::string text =
        replaced(replaced(replaced(conf.str(), "@SOCKET@", socketLine), "@ROOT@", root), "@PORT@",
                 std::to_string(port));
    std::ofstream out(plat::rootPath(kConf), std::ios::trunc);
    if (!(out << text) || !(out.flush())) return why = std::string("write ") + kConf, false;
    return true;
}

// A port of 127.0.0.1 that nothing uses now.
int freePort() {
    plat::Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // Port 0 makes the kernel choose one, which getsockname reads back. The socket closes on
    // return, leaving the port to lighttpd.
    if (!fd || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return -1;
    return ntohs(a.sin_port);
}

bool answers(int port) {
    plat::Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return fd && ::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

int exitCode(int status) {
    // The shell's convention for a signal: SIGTERM, 15, gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Waits for lighttpd to answer on the port; false when it ended first or
// the deadline passed.
bool waitReady(pid_t child, int port, int& status) {
    const auto deadline = std::chrono::steady_clock::now() + kReadyWait;
    while (std::chrono::steady_clock::now() < deadline) {
        // Looked at before the port, because another program on it could answer for a lighttpd
        // that has ended. This also reaps the child and leaves its wait status for main.
        if (::waitpid(child, &status, WNOHANG) == child) return false;
        if (answers(port)) return true;
        timespec pause{0, 20 * 1000 * 1000};  // between looks only
        ::nanosleep(&pause, nullptr);
    }
    // Tells main that the child is still running and not yet reaped.
    status = -1;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    plat::logOpen("zelv-httpd");
    if (!plat::simulated()) return fail("no ZELV_ROOT: the host's web server is never touched");
    std::string why;
    if (argc == 2 && std::strcmp(argv[1], "--install") == 0) return install(why) ? 0 : fail(why);
    int port = 0;
    if (argc == 3 && std::strcmp(argv[1], "--port") == 0) {
        char* end = nullptr;
        long p = std::strtol(argv[2], &end, 10);
        // An empty text parses as 0 and an overflowing one as the largest or smallest long, so the
        // range test refuses both.
        if (*end != '\0' || p < 1024 || p > 65535) return fail("--port takes 1024 to 65535");
        port = int(p);
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: zelv-httpd [--port N] | --install\n");
        return 2;
    } else if ((port = freePort()) < 0) {
        return fail("no free loopback port");
    }
    const std::string root = plat::rootDir();
    // writeConf pastes the root into quoted strings of the configuration, where these characters
    // would end or change the string.
    if (root.find_first_of("\"\\\n") != std::string::npos || root.empty() || root[0] != '/')
        return fail("the root must be an absolute path without quotes or backslashes");
    // install comes first: it creates the folder writeConf writes to.
    if (!install(why) || !writeConf(root, port, why)) return fail(why);

    sigset_t stops;
    sigemptyset(&stops);
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&stops, s);
    // Blocked before the fork, so that a stop signal or the child's end during startup stays
    // pending for sigwait instead of being lost or ending this process.
    if (::sigprocmask(SIG_BLOCK, &stops, nullptr) != 0) return fail("sigprocmask failed");
    pid_t child = ::fork();
    if (child < 0) return fail("fork failed");
    // The blocked mask survives exec, so the child must unblock the signals or lighttpd would not
    // receive the SIGTERM sent to stop it. -D keeps it in the foreground, so child stays its
    // process id.
    if (child == 0) {
        ::sigprocmask(SIG_UNBLOCK, &stops, nullptr);
        const std::string conf = plat::rootPath(kConf);
        ::execl(kLighttpd, "lighttpd", "-D", "-f", conf.c_str(), static_cast<char*>(nullptr));
        // Reached only when exec fails. _exit leaves out the exit handlers and buffers copied from
        // the parent; 127 reaches the parent as the status.
        std::perror("zelv-httpd: exec lighttpd");
        ::_exit(127);
    }
    int status = 0;
    if (!waitReady(child, port, status)) {
        if (status == -1) {
            ::kill(child, SIGTERM);
            ::waitpid(child, &status, 0);
            return fail("lighttpd did not answer in time");
        }
        return fail("lighttpd ended with status " + std::to_string(exitCode(status)));
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    std::ofstream(plat::rootPath(kUrlFile), std::ios::trunc) << url << "\n";
    std::printf("zelv-httpd: pages at %s\n", url.c_str());
    std::fflush(stdout);
    plat::logMsg(LOG_INFO, "httpd ready at %s", url.c_str());

    for (;;) {
        int sig = 0;
        if (::sigwait(&stops, &sig) != 0) continue;
        // Every stop signal is passed on as SIGTERM, and the loop goes on: the exit comes through
        // the SIGCHLD that follows, with lighttpd's own status.
        if (sig != SIGCHLD) {
            ::kill(child, SIGTERM);
            continue;
        }
        // SIGCHLD also comes when the child is stopped or continued; waitpid then returns 0 and
        // the wait goes on.
        if (::waitpid(child, &status, WNOHANG) == child) return exitCode(status);
    }
}
