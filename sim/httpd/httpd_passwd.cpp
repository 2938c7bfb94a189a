// httpd-passwd: sets or removes an account's password in the HTTP server's
// login file under $ZELV_ROOT.
//
//   httpd-passwd set NAME     (the password is the first line of the input)
//   httpd-passwd del NAME
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/root.h"
#include "weblogin.h"

int main(int argc, char** argv) {
    if (!plat::simulated()) {
        std::fprintf(stderr, "httpd-passwd: no ZELV_ROOT: the host's accounts are never touched\n");
        return 1;
    }
    if (argc != 3 || (std::strcmp(argv[1], "set") != 0 && std::strcmp(argv[1], "del") != 0)) {
        std::fprintf(stderr, "usage: httpd-passwd set NAME (password on input) | del NAME\n");
        return 2;
    }
    std::string why;
    bool ok;
    if (std::strcmp(argv[1], "set") == 0) {
        std::string password;
        std::getline(std::cin, password);
        ok = weblogin::setPassword(argv[2], password, why);
        explicit_bzero(password.data(), password.size());
    } else {
        ok = weblogin::removeUser(argv[2], why);
    }
    if (!ok) std::fprintf(stderr, "httpd-passwd: %s\n", why.c_str());
    return ok ? 0 : 1;
}
