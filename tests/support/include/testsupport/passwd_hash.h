// The password field of a password database text and its check against a
// password, for the tests of the account programs' stand-ins.
#pragma once

#include <string>

namespace testsupport {

// The second field of name's line in the text of an /etc/passwd, "" when
// no line names it.
std::string passwdField(const std::string& passwdText, const std::string& name);

// True when hash is a salted MD5-crypt text ("$1$salt$...") of password.
bool md5CryptOf(const std::string& password, const std::string& hash);

}  // namespace testsupport
