// A temporary ZELV_ROOT for tests that open devices or sockets.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

struct TempRoot {
    std::string dir;
    TempRoot() {
        char tmpl[] = "/tmp/modmsg-test-XXXXXX";
        // mkdtemp fills in the X characters in place, so the template must be a writable array.
        dir = mkdtemp(tmpl);
        std::filesystem::create_directories(dir + "/tmp");
        std::filesystem::create_directories(dir + "/dev");
        setenv("ZELV_ROOT", dir.c_str(), 1);
    }
    ~TempRoot() {
        unsetenv("ZELV_ROOT");
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(dir, ec);
    }
    // Plain concatenation, so p needs its leading slash.
    std::string path(const std::string& p) const { return dir + p; }
};
