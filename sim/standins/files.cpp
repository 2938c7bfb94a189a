// mv: renames a file of the root over another ("mv -f FROM TO").
#include <cstdio>

#include "roles.h"

namespace standin {

int mv(const Args& a) {
    std::vector<std::string> files;
    for (size_t i = 1; i < a.size(); i++) {
        if (a[i] == "-f") continue;
        if (a[i][0] == '-') return fail("mv", "bad option " + a[i]);
        files.push_back(a[i]);
    }
    std::string from, to;
    if (files.size() != 2 || !rootedPath(files[0], from) || !rootedPath(files[1], to))
        return fail("mv", "usage: mv [-f] FROM TO, absolute paths inside the root");
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        std::perror("mv");
        return 1;
    }
    return 0;
}

}  // namespace standin
