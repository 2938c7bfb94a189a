// The password field of a password database and its MD5-crypt check.
#include "testsupport/passwd_hash.h"

#include <crypt.h>

#include <cstring>
#include <memory>
#include <sstream>

namespace testsupport {

std::string passwdField(const std::string& passwdText, const std::string& name) {
    std::istringstream in(passwdText);
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, name.size() + 1, name + ":") != 0) continue;
        size_t from = name.size() + 1;
        return line.substr(from, line.find(':', from) - from);
    }
    return "";
}

bool md5CryptOf(const std::string& password, const std::string& hash) {
    // "$1$", a salt of 1 to 8 characters, "$", the 22 characters of the sum.
    size_t salt = hash.find('$', 3);
    if (hash.compare(0, 3, "$1$") != 0 || salt == std::string::npos || salt < 4 || salt > 11 ||
        hash.size() != salt + 23)
        return false;
    auto data = std::make_unique<crypt_data>();
    std::memset(data.get(), 0, sizeof *data);
    const char* h = crypt_r(password.c_str(), hash.c_str(), data.get());
    return h && hash == h;
}

}  // namespace testsupport
