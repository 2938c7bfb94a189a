// zelv-standin: the outside programs of a simulated chassis, chosen by the
// name the program is run as (argument 0). "zelv-standin --install ROOT"
// links it into a root.
#include <crypt.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "msg/suproc.h"
#include "platform/fd.h"
#include "platform/file.h"
#include "platform/root.h"
#include "platform/wallclock.h"
#include "roles.h"
#include "standins.h"
#include "weblogin.h"

namespace {

using Args = std::vector<std::string>;

int fail(const std::string& who, const std::string& why) {
    std::fprintf(stderr, "%s: %s\n", who.c_str(), why.c_str());
    return 1;
}

std::string shown(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else if (static_cast<unsigned char>(c) < ' ')
            out += '?';
        else
            out += c;
    }
    return out;
}

// One line per run, written with one append so that runs never mix.
void journal(const Args& argv, const std::string* input) {
    std::string line;
    for (size_t i = 0; i < argv.size(); i++) line += (i ? " " : "") + shown(argv[i]);
    if (input) line += " <<< " + shown(*input);
    line += "\n";
    plat::Fd fd(::open(plat::rootPath(kStandinJournal).c_str(),
                       O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0664));
    // Operators' shells journal too (group root): the creator opens it to
    // the group whatever its umask.
    struct stat st;
    if (fd && ::fstat(fd.get(), &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 0020) == 0)
        ::fchmod(fd.get(), 0664);
    if (!fd || ::write(fd.get(), line.data(), line.size()) != ssize_t(line.size()))
        std::perror("standin journal");
}

std::string readInput() {
    std::stringstream ss;
    ss << std::cin.rdbuf();
    return ss.str();
}

// A board path inside the root: absolute, without "..".
bool rootedPath(const std::string& boardPath, std::string& host) {
    if (boardPath.empty() || boardPath[0] != '/' || boardPath.find("/..") != std::string::npos)
        return false;
    host = plat::rootPath(boardPath);
    return true;
}

// The root's etc/passwd, one account per row of seven fields.
using Row = std::vector<std::string>;

std::vector<Row> readPasswd() {
    std::vector<Row> rows;
    std::ifstream in(plat::rootPath("/etc/passwd"));
    for (std::string line; std::getline(in, line);) {
        Row r;
        std::istringstream fields(line + ":");
        for (std::string f; std::getline(fields, f, ':');) r.push_back(f);
        while (r.size() < 7) r.push_back("");
        rows.push_back(r);
    }
    return rows;
}

bool writePasswd(const std::vector<Row>& rows) {
    std::string text;
    for (const Row& r : rows) {
        for (size_t i = 0; i < r.size(); i++) text += (i ? ":" : "") + r[i];
        text += "\n";
    }
    return plat::writeFileAtomic(plat::rootPath("/etc/passwd"), text, kPasswdFileMode);
}

Row* findRow(std::vector<Row>& rows, const std::string& name) {
    for (Row& r : rows)
        if (r[0] == name) return &r;
    return nullptr;
}

bool goodName(const std::string& name) {
    if (name.empty() || name[0] == '-') return false;
    for (unsigned char c : name)
        if (c <= ' ' || c == ':' || c >= 0x7f) return false;
    return true;
}

int adduser(const Args& a) {
    std::string home, shell = "/bin/sh", name;
    bool system = false;
    for (size_t i = 1; i < a.size(); i++) {
        const std::string& o = a[i];
        if (o == "-S") {
            system = true;
        } else if (o == "-D" || o == "-H") {
        } else if (o == "-h" || o == "-s" || o == "-G" || o == "-g" || o == "-u") {
            if (++i == a.size()) return fail("adduser", "option " + o + " needs a value");
            if (o == "-h") home = a[i];
            if (o == "-s") shell = a[i];
        } else if (o[0] == '-' || !name.empty()) {
            return fail("adduser", "bad argument " + o);
        } else {
            name = o;
        }
    }
    if (!goodName(name)) return fail("adduser", "bad user name");
    auto rows = readPasswd();
    if (findRow(rows, name)) return fail("adduser", "user '" + name + "' in use");
    long uid = system ? 100 : 1000;
    for (const Row& r : rows) uid = std::max(uid, std::atol(r[2].c_str()) + 1);
    if (home.empty()) home = "/home/" + name;
    std::string id = std::to_string(uid);
    rows.push_back({name, "!", id, id, "Linux User,,,", home, shell});
    return writePasswd(rows) ? 0 : fail("adduser", "cannot write /etc/passwd");
}

// True when the HTTP server's login file holds a line of name.
bool hasWebLogin(const std::string& name) {
    std::ifstream in(plat::rootPath(weblogin::kLoginFile));
    for (std::string line; std::getline(in, line);)
        if (line.rfind(name + ":", 0) == 0) return true;
    return false;
}

// Removes the account and its web login.
int deluser(const Args& a) {
    if (a.size() != 2) return fail("deluser", "usage: deluser USER");
    auto rows = readPasswd();
    Row* r = findRow(rows, a[1]);
    if (!r) return fail("deluser", "unknown user " + a[1]);
    rows.erase(rows.begin() + (r - rows.data()));
    if (!writePasswd(rows)) return fail("deluser", "cannot write /etc/passwd");
    std::string why;
    if (hasWebLogin(a[1]) && !weblogin::removeUser(a[1], why))
        return fail("deluser", "web login: " + why);
    return 0;
}

// The MD5-crypt text ("$1$salt$hash") of the password with a fresh salt
// from the system's random source, as chpasswd -m MD5 stores it; "" when
// it cannot be made.
std::string md5CryptOf(const char* password) {
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    if (!crypt_gensalt_rn("$1$", 0, nullptr, 0, salt, sizeof salt)) return "";
    auto data = std::make_unique<crypt_data>();
    std::memset(data.get(), 0, sizeof *data);
    const char* h = crypt_r(password, salt, data.get());
    std::string out = h && std::strncmp(h, "$1$", 3) == 0 ? h : "";
    explicit_bzero(data.get(), sizeof *data);
    return out;
}

// Sets each "name:password" of the input, in the accounts and as the
// name's web login; the account field is a salted MD5-crypt hash and the
// web login a salted SHA-512 one, never the password.
int chpasswd(const Args& a, std::string& input) {
    (void)a;
    auto rows = readPasswd();
    std::vector<std::pair<std::string, std::string>> changes;
    std::istringstream in(input);
    for (std::string line; std::getline(in, line);) {
        size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0 || colon + 1 == line.size())
            return fail("chpasswd", "bad input line");
        Row* r = findRow(rows, line.substr(0, colon));
        if (!r) return fail("chpasswd", "unknown user " + line.substr(0, colon));
        std::string hash = md5CryptOf(line.c_str() + colon + 1);
        if (hash.empty()) {
            explicit_bzero(line.data(), line.size());
            return fail("chpasswd", "cannot hash the password");
        }
        (*r)[1] = hash;
        changes.emplace_back(line.substr(0, colon), line.substr(colon + 1));
        explicit_bzero(line.data(), line.size());
    }
    int rc = 0;
    if (changes.empty())
        rc = fail("chpasswd", "no input");
    else if (!writePasswd(rows))
        rc = fail("chpasswd", "cannot write /etc/passwd");
    for (auto& [name, password] : changes) {
        std::string why;
        if (rc == 0 && !weblogin::setPassword(name, password, why))
            rc = fail("chpasswd", "web login of " + name + ": " + why);
        explicit_bzero(password.data(), password.size());
    }
    return rc;
}

// The user names of chpasswd's input, for the journal.
std::string namesOnly(const std::string& input) {
    std::string out;
    std::istringstream in(input);
    for (std::string line; std::getline(in, line);) out += line.substr(0, line.find(':')) + ":*\n";
    return out;
}

int echo(const Args& a) {
    std::string line;
    for (size_t i = 1; i < a.size(); i++) line += (i > 1 ? " " : "") + a[i];
    std::cout << line << "\n";
    return std::cout.good() ? 0 : 1;
}

// The date as date prints it without arguments, from the chassis' wall
// clock (simulated under the root). Setting the date is no stand-in's job.
int date(const Args& a) {
    if (a.size() > 1) return fail("date", "only shows the date (no arguments)");
    time_t now = plat::wallTime();
    struct tm tm;
    char text[64];
    if (!localtime_r(&now, &tm) ||
        std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Z %Y", &tm) == 0)
        return fail("date", "cannot format the date");
    std::cout << text << "\n";
    return std::cout.good() ? 0 : 1;
}

int cp(const Args& a) {
    std::vector<std::string> files;
    bool keepMode = false;
    for (size_t i = 1; i < a.size(); i++) {
        if (a[i] == "-f") continue;
        if (a[i] == "-p" || a[i] == "-fp" || a[i] == "-pf") {
            keepMode = true;
            continue;
        }
        if (a[i][0] == '-') return fail("cp", "bad option " + a[i]);
        files.push_back(a[i]);
    }
    std::string from, to;
    if (files.size() != 2 || !rootedPath(files[0], from) || !rootedPath(files[1], to))
        return fail("cp", "usage: cp [-fp] FROM TO, absolute paths inside the root");
    // Into a folder: under the file's own name.
    struct stat dir;
    if (::stat(to.c_str(), &dir) == 0 && S_ISDIR(dir.st_mode))
        to += "/" + files[0].substr(files[0].rfind('/') + 1);
    std::ifstream in(from, std::ios::binary);
    if (!in) return fail("cp", "cannot read " + files[0]);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    if (!out || !(out << in.rdbuf())) return fail("cp", "cannot write " + files[1]);
    out.close();
    struct stat st;
    if (keepMode && (::stat(from.c_str(), &st) != 0 || ::chmod(to.c_str(), st.st_mode & 07777)))
        return fail("cp", "cannot keep the mode of " + files[0]);
    return 0;
}

// The shell, with -c for the process monitor's two lines only: the log
// copy (done as the cp stand-in does it) and the sync (of the root's file
// system alone). Any other line is refused.
int sh(const Args& a) {
    if (a.size() != 3 || a[1] != "-c")
        return fail("sh", "only -c with the log copy or the sync line is played here");
    if (a[2] == "cp -f /var/log/message /mnt/user2/.")
        return cp({"cp", "-f", "/var/log/message", "/mnt/user2/."});
    if (a[2] == "sync;sync") {
        plat::Fd root(::open(plat::rootDir(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!root || ::syncfs(root.get()) != 0 || ::syncfs(root.get()) != 0)
            return fail("sh", std::string("sync: ") + std::strerror(errno));
        return 0;
    }
    std::fprintf(stderr, "sh: -c %s: not played by the stand-in\n", a[2].c_str());
    return 2;
}

// The name of the process's user in the root's password file.
std::string accountName() {
    for (const Row& r : readPasswd())
        if (r[2] == std::to_string(::getuid())) return r[0];
    return "uid " + std::to_string(::getuid());
}

// The shell of an operator (the craft session's !shell): journals its start
// and the account, says at a terminal what it is and how to leave it, then
// reads lines until one of "exit" (with any status) or the end of its
// input, and runs none of them.
int operatorShell(const Args& a) {
    journal({a[0], "account=" + accountName()}, nullptr);
    const bool terminal = ::isatty(STDIN_FILENO);
    if (terminal)
        std::cout << "The stand-in of the board's shell: it runs no command. "
                     "Type exit (or Ctrl-D) to go back.\n";
    bool ended = false;
    for (std::string line; !ended;) {
        if (terminal) std::cout << "$ " << std::flush;
        if (!std::getline(std::cin, line)) break;
        std::istringstream words(line);
        std::string first;
        ended = (words >> first) && first == "exit";
    }
    if (terminal && !ended) std::cout << "\n";
    std::cout << std::flush;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--install") == 0)
        return installStandins(argv[2], "/proc/self/exe") ? 0 : 1;
    Args a(argv, argv + argc);
    std::string name = a.empty() ? "" : a[0].substr(a[0].rfind('/') + 1);
    if (!plat::simulated()) return fail(name, "no ZELV_ROOT: a stand-in never acts on the host");
    if (name == "chpasswd") {
        std::string input = readInput();
        std::string names = namesOnly(input);
        journal(a, &names);
        int rc = chpasswd(a, input);
        explicit_bzero(input.data(), input.size());
        return rc;
    }
    if (name == "sh" && a.size() == 1) return operatorShell(a);
    journal(a, nullptr);
    if (standin::Role role = standin::findRole(name)) return role(a);
    if (name == "adduser") return adduser(a);
    if (name == "deluser") return deluser(a);
    if (name == "echo") return echo(a);
    if (name == "cp") return cp(a);
    if (name == "date") return date(a);
    if (name == "sh") return sh(a);
    return fail(name, "no such stand-in");
}
