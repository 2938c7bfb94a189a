// wget: fetches ftp://HOST/PATH from the root's FTP tree, as the real
// program does with --user and --ask-password (the password read from its
// standard input, having no terminal), -O, --timeout and --tries. Exit
// statuses as wget's: 2 usage, 3 file error, 4 network failure (a stalled
// or cut transfer), 6 refused login, 8 server error (no such file).
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "device/md5.h"
#include "platform/fd.h"
#include "platform/file.h"
#include "platform/root.h"
#include "roles.h"
#include "standins.h"

namespace standin {

namespace {

constexpr int kUsage = 2, kFileError = 3, kNetwork = 4, kAuth = 6, kServer = 8;

// What parse() takes from the command line; host and path are the two halves of the URL, split at
// its first slash.
struct Fetch {
    std::string user, target, host, path;
    bool askPassword = false;
    int timeout = 900;  // wget's own read time-out
};

// Hands the code back, so a caller can report and end in one return statement.
int status(int code, const std::string& why) {
    std::fprintf(stderr, "wget: %s\n", why.c_str());
    return code;
}

// Options may come in any order. --tries is accepted without effect, and a second URL ends in the
// error branch, as does a -O with no value after it.
bool parse(const Args& a, Fetch& f, std::string& why) {
    std::string url;
    for (size_t i = 1; i < a.size(); i++) {
        const std::string& o = a[i];
        if (o.rfind("--timeout=", 0) == 0) {
            // atoi gives 0 for text that is no number, and a stalled fetch then ends at once.
            f.timeout = std::atoi(o.c_str() + 10);
        } else if (o.rfind("--tries=", 0) == 0) {
        } else if (o.rfind("--user=", 0) == 0) {
            f.user = o.substr(7);
        } else if (o == "--ask-password") {
            f.askPassword = true;
        } else if (o == "-O" && i + 1 < a.size()) {
            f.target = a[++i];
        } else if (o.rfind("ftp://", 0) == 0 && url.empty()) {
            url = o.substr(6);
        } else {
            why = "unexpected argument " + o;
            return false;
        }
    }
    // For "h/images/a.img" the host is "h" and the path "images/a.img". "h/" passes with an empty
    // path, which safeRelative() refuses later.
    size_t slash = url.find('/');
    if (slash == 0 || slash == std::string::npos || f.target.empty()) {
        why =
            "usage: wget [--timeout=S] [--tries=N] --user=U --ask-password -O FILE ftp://HOST/PATH";
        return false;
    }
    f.host = url.substr(0, slash);
    f.path = url.substr(slash + 1);
    return true;
}

// "user:md5" lines of the host's accounts.
bool loginAccepted(const Fetch& f, const std::string& password) {
    // A host without an accounts file yields no lines, so its login is refused.
    std::ifstream in(plat::rootPath(std::string(kFtpAccounts) + "/" + f.host));
    Md5 md5;
    std::string both = f.user + ":" + password;
    md5.update(both.data(), both.size());
    // The digest covers "user:password", not the password alone, the same form installFtpFixture()
    // writes.
    std::string want = f.user + ":" + md5.hex();
    for (std::string line; std::getline(in, line);)
        if (line == want) return true;
    return false;
}

// The added slashes let one search find ".." at the start, middle or end, while a name such as
// "a..b" passes. A NUL would cut the path short once it is used as a C string.
bool safeRelative(const std::string& p) {
    return !p.empty() && p[0] != '/' && ("/" + p + "/").find("/../") == std::string::npos &&
           p.find('\0') == std::string::npos;
}

}  // namespace

int wget(const Args& a) {
    Fetch f;
    std::string why;
    if (!parse(a, f, why)) return status(kUsage, why);
    std::string password;
    if (f.askPassword) {
        std::fprintf(stderr, "Password for user '%s': ", f.user.c_str());
        std::getline(std::cin, password);
    }
    std::fprintf(stderr, "Connecting to %s ... connected.\nLogging in as %s ... ", f.host.c_str(),
                 f.user.c_str());
    // Comes before the login check, so a stall gives status 4 even with a wrong password.
    if (faultOn("wget", "stall")) {
        // A server that goes silent: the read time-out ends the fetch.
        std::this_thread::sleep_for(std::chrono::seconds(std::min(f.timeout, kFtpStallMaxSec)));
        return status(kNetwork, "read error: Connection timed out");
    }
    bool accepted = loginAccepted(f, password);
    // Done before the result is looked at, so a refused login passes here too.
    explicit_bzero(password.data(), password.size());
    if (!accepted) return status(kAuth, "Login incorrect.");
    std::fprintf(stderr, "Logged in!\n");
    std::string from;
    if (!safeRelative(f.path) ||
        !rootedPath(std::string(kFtpTree) + "/" + f.host + "/" + f.path, from))
        return status(kServer, "No such file '" + f.path + "'.");
    std::ifstream in(from, std::ios::binary);
    if (!in) return status(kServer, "No such file '" + f.path + "'.");
    std::stringstream body;
    body << in.rdbuf();
    std::string data = body.str();
    bool cut = faultOn("wget", "truncate");
    // The half is still written below, so the caller finds a short file along with status 4: 34
    // bytes become 17.
    if (cut) data.resize(data.size() / 2);
    std::string to;
    if (!rootedPath(f.target, to)) return status(kFileError, "cannot write " + f.target);
    // The source has been read in full by now, so a missing one leaves an existing target
    // untouched. O_NOFOLLOW makes the open fail if the target is a symbolic link; 0600 applies
    // only to a newly created file.
    plat::Fd fd(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd || !plat::writeAll(fd.get(), data.data(), data.size()))
        return status(kFileError, "cannot write " + f.target);
    if (cut) return status(kNetwork, "connection closed at byte " + std::to_string(data.size()));
    std::fprintf(stderr, "'%s' saved [%zu]\n", f.target.c_str(), data.size());
    return 0;
}

}  // namespace standin
