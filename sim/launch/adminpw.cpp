// The administrator password of a chassis: the setting the server reads
// when it creates the admin account, and the admin web login, both from
// one value. The value comes from $ZELV_ADMIN_PASSWORD, else it is the
// root's earlier setting (the account was created with it), else a new
// random one. An admin account of the root that holds another password
// keeps it for its web login too: the two never part. The value is never
// put into a log, a journal or an argument.
#include <crypt.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include "device/dbinit.h"
#include "launch.h"
#include "platform/fd.h"
#include "platform/file.h"
#include "weblogin.h"

namespace launch {

namespace {

constexpr const char* kEnvName = "ZELV_ADMIN_PASSWORD";
constexpr size_t kGeneratedLength = 16;
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// A random text of letters and digits, each drawn evenly.
bool generate(std::string& out) {
    constexpr unsigned kLetters = sizeof kAlphabet - 1;
    constexpr unsigned kLimit = 256 - 256 % kLetters;  // drawn bytes above it are skipped
    out.clear();
    while (out.size() < kGeneratedLength) {
        unsigned char b[32];
        ssize_t n = ::getrandom(b, sizeof b, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        for (ssize_t i = 0; i < n && out.size() < kGeneratedLength; i++)
            if (b[i] < kLimit) out += kAlphabet[b[i] % kLetters];
        explicit_bzero(b, sizeof b);
    }
    return true;
}

std::string storedSetting(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// Writes the setting whole through a temporary file, root-only.
bool writeSetting(const std::string& file, const std::string& password, std::string& why) {
    std::string text = password + "\n";
    bool ok = plat::writeFileAtomic(file, text, 0600);
    int e = errno;
    explicit_bzero(text.data(), text.size());
    if (!ok) why = "cannot write " + file + ": " + std::strerror(e);
    return ok;
}

// Admin's account in the root against a password: none yet, holding it,
// or holding another (changed at the craft since).
enum class AdminAccount { Missing, Same, Other };

AdminAccount adminAccount(const std::string& root, const std::string& password) {
    std::ifstream in(inRoot(root, "/etc/passwd"));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("admin:", 0) != 0) continue;
        const size_t from = line.find(':') + 1;
        const std::string hash = line.substr(from, line.find(':', from) - from);
        auto data = std::make_unique<crypt_data>();
        const char* again = crypt_r(password.c_str(), hash.c_str(), data.get());
        const bool same = again && hash.size() > 1 && hash == again;
        explicit_bzero(data.get(), sizeof *data);
        return same ? AdminAccount::Same : AdminAccount::Other;
    }
    return AdminAccount::Missing;
}

}  // namespace

bool takeAdminPasswordFromEnvironment(Options& o, std::string& why) {
    const char* env = std::getenv(kEnvName);
    if (!env) return true;
    o.adminPassword = env;
    o.adminFromEnvironment = true;
    // The programs of the chassis inherit the launcher's environment: the
    // password leaves it here.
    explicit_bzero(const_cast<char*>(env), std::strlen(env));
    if (::unsetenv(kEnvName) != 0) {
        why = std::string("unsetenv ") + kEnvName + ": " + std::strerror(errno);
        return false;
    }
    if (o.cmd == Command::Start && !usableAdminPassword(o.adminPassword)) {
        why = std::string(kEnvName) +
              " must be 2 to 20 printable ASCII characters without blanks or |";
        return false;
    }
    return true;
}

bool installAdminPassword(Options& o, std::string& why) {
    const std::string file = inRoot(o.root, kAdminPasswordSetting);
    std::string earlier = storedSetting(file);
    if (!o.adminFromEnvironment) {
        if (usableAdminPassword(earlier)) {
            o.adminPassword = earlier;
        } else if (!generate(o.adminPassword)) {
            why = std::string("cannot draw a random password: ") + std::strerror(errno);
            return false;
        }
    }
    explicit_bzero(earlier.data(), earlier.size());
    if (!writeSetting(file, o.adminPassword, why)) return false;
    // The server sets the account's password only when it creates the
    // account, at the first start of a root; a password changed since (at
    // the craft, which sets the web login with it) holds for both.
    o.adminPasswordHolds = adminAccount(o.root, o.adminPassword) != AdminAccount::Other;
    if (!o.adminPasswordHolds) {
        std::printf(
            "chassis: admin already has another password in this root (of an earlier start,\n"
            "         or changed at the craft); it keeps that one for its account and web login\n");
        return true;
    }
    // The root's login file takes the same password for admin.
    if (!weblogin::setPassword("admin", o.adminPassword, why)) {
        why = "admin web login: " + why;
        return false;
    }
    return true;
}

}  // namespace launch
