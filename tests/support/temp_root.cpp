// Temporary chassis roots for the unit tests.
#include "testsupport/temp_root.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/root.h"

namespace testsupport {

namespace fs = std::filesystem;

TempDir::TempDir(const std::string& tag) : owner_(::getpid()) {
    std::string tmpl = "/tmp/" + tag + ".XXXXXX";
    // mkdtemp writes the final name over the X's in place, so it needs a writable, null-terminated
    // copy.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data())) dir_ = buf.data();
}

TempDir::~TempDir() {
    if (dir_.empty() || ::getpid() != owner_) return;
    std::error_code ec;
    // With the error code given, a failed removal is ignored instead of throwing from the
    // destructor.
    fs::remove_all(dir_, ec);
}

bool TempDir::makeDirs(std::initializer_list<const char*> boardPaths) const {
    if (dir_.empty()) return false;
    for (const char* p : boardPaths) {
        std::error_code ec;
        // The board path is appended as text, so it needs its leading slash. A folder that already
        // exists is no error.
        fs::create_directories(dir_ + p, ec);
        if (ec) return false;
    }
    return true;
}

RootEnv::RootEnv(const std::optional<std::string>& dir) {
    // The old value is copied, since setenv may invalidate the pointer from getenv.
    if (const char* old = ::getenv("ZELV_ROOT")) old_ = old;
    if (dir)
        ::setenv("ZELV_ROOT", dir->c_str(), 1);
    else
        ::unsetenv("ZELV_ROOT");
    plat::rootReload();
}

RootEnv::~RootEnv() {
    if (old_)
        ::setenv("ZELV_ROOT", old_->c_str(), 1);
    else
        ::unsetenv("ZELV_ROOT");
    plat::rootReload();
}

// Members are initialised in declaration order, so dir_ must stay declared before env_, which
// takes its path.
TempRoot::TempRoot(const std::string& tag, std::initializer_list<const char*> dirs)
    : dir_(tag), env_(dir_.path()), ok_(dir_.ok() && dir_.makeDirs(dirs)) {}

std::string fileText(const std::string& hostPath) {
    std::ifstream in(hostPath);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace testsupport
