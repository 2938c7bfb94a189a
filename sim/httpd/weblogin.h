// The login file of the HTTP server under a chassis root: one line
// "name:hash" per account, the hash a salted SHA-512 crypt() text, the
// form lighttpd's htpasswd back end checks. Written whole to a temporary
// file and renamed, mode 0600; a password is never stored or shown.
#pragma once

#include <string>
#include <vector>

namespace weblogin {

// Board path of the file (taken inside $ZELV_ROOT).
constexpr const char* kLoginFile = "/etc/zelv/httpd.passwd";

// Account names as the craft interface keeps them: 1 to 20 characters,
// printable, no blank and no ':'.
bool goodName(const std::string& name);

// Sets (adds or replaces) the password of name. False with why set for a
// bad name, an empty password or one with a line end, or a write failure.
bool setPassword(const std::string& name, const std::string& password, std::string& why);

// Removes name; false with why set when it has no line or on a write
// failure.
bool removeUser(const std::string& name, std::string& why);

// Keeps the file to the accounts of the root's password database
// (/etc/passwd): every login whose name has no account there is removed,
// its name added to removed. A root without a password database is left
// as it is. False with why set on a write failure.
bool keepToAccounts(std::vector<std::string>& removed, std::string& why);

// Creates an empty file when there is none; false when it cannot.
bool ensureFile(std::string& why);

}  // namespace weblogin
