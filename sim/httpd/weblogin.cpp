// The HTTP server's login file: read, change one line, write it back whole.
#include "weblogin.h"

#include <crypt.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "msg/suproc.h"
#include "platform/fd.h"
#include "platform/file.h"
#include "platform/root.h"

namespace weblogin {

namespace {

// Keeps the logins as plain "name:hash" lines and changes them by reading all lines, building a
// new list and writing that back whole. Setting, removing and pruning share the same reader,
// writer and, for the first two, the same name match. Input is checked and the password hashed
// before the file is read, so a refusal leaves the file as it was.
constexpr const char* kPasswdFile = "/etc/passwd";

// A missing file gives no lines, the same as an empty one. Blank lines are skipped and so
// disappear at the next write.
std::vector<std::string> readLines() {
    std::vector<std::string> lines;
    std::ifstream in(plat::rootPath(kLoginFile));
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

bool writeLines(const std::vector<std::string>& lines, std::string& why) {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    const std::string host = plat::rootPath(kLoginFile);
    std::error_code ec;
    // The error is not looked at here: if the directory is missing, the write below fails and
    // reports it.
    std::filesystem::create_directories(std::filesystem::path(host).parent_path(), ec);
    if (!plat::writeFileAtomic(host, text, 0600)) {
        why = "cannot write " + host + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// The length test makes sure there is a character after the name, and the ':' test makes the match
// exact: "admin" matches "admin:$6$..." but not "admin2:$6$...".
bool isUser(const std::string& line, const std::string& name) {
    return line.size() > name.size() && line.compare(0, name.size(), name) == 0 &&
           line[name.size()] == ':';
}

// crypt() text of the password with a fresh random SHA-512 salt, or "".
std::string hashOf(const std::string& password) {
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    // With no random bytes passed in, the library draws the salt itself; the count 0 selects its
    // default cost.
    if (!crypt_gensalt_rn("$6$", 0, nullptr, 0, salt, sizeof salt)) return "";
    auto data = std::make_unique<crypt_data>();
    std::memset(data.get(), 0, sizeof *data);
    const char* h = crypt_r(password.c_str(), salt, data.get());
    // crypt_r can report failure by a text starting with '*' instead of null. The result may point
    // into data, so it is copied before the wipe.
    std::string out = h && h[0] != '*' ? h : "";
    explicit_bzero(data.get(), sizeof *data);
    return out;
}

}  // namespace

bool goodName(const std::string& name) {
    if (name.empty() || name.size() > 20) return false;
    for (unsigned char c : name)
        if (c <= ' ' || c >= 0x7f || c == ':') return false;
    return true;
}

bool setPassword(const std::string& name, const std::string& password, std::string& why) {
    if (!goodName(name)) {
        why = "bad user name";
        return false;
    }
    if (password.empty() || password.find_first_of("\r\n") != std::string::npos) {
        why = "empty password or one with a line end";
        return false;
    }
    std::string hash = hashOf(password);
    if (hash.empty()) {
        why = "cannot hash the password";
        return false;
    }
    std::vector<std::string> lines;
    // Every line of the name is dropped and the new one goes to the end, so a replaced login
    // changes its place and duplicates shrink to one.
    for (const std::string& l : readLines())
        if (!isUser(l, name)) lines.push_back(l);
    lines.push_back(name + ":" + hash);
    return writeLines(lines, why);
}

bool removeUser(const std::string& name, std::string& why) {
    std::vector<std::string> lines, all = readLines();
    for (const std::string& l : all)
        if (!isUser(l, name)) lines.push_back(l);
    // Equal sizes mean no line matched; the file is then not rewritten.
    if (lines.size() == all.size()) {
        why = "no login of " + name;
        return false;
    }
    return writeLines(lines, why);
}

bool keepToAccounts(std::vector<std::string>& removed, std::string& why) {
    struct stat st;
    // Without this check a root lacking the database would have no account to match, and all
    // logins would be removed.
    if (::stat(plat::rootPath(kPasswdFile).c_str(), &st) != 0) return true;
    std::vector<std::string> lines, all = readLines();
    for (const std::string& l : all) {
        // A line without ':' counts as a name in full.
        const std::string name = l.substr(0, l.find(':'));
        if (pwdbFind(name.c_str()))
            lines.push_back(l);
        else
            removed.push_back(name);
    }
    // With nothing removed the file is left untouched. The caller's list is not cleared here, so
    // it should come in empty; after a failed write it still names the logins that were to go.
    return removed.empty() || writeLines(lines, why);
}

bool ensureFile(std::string& why) {
    struct stat st;
    if (::stat(plat::rootPath(kLoginFile).c_str(), &st) == 0) return true;
    // Going through writeLines also creates the directory and gives the empty file mode 0600.
    return writeLines({}, why);
}

}  // namespace weblogin
