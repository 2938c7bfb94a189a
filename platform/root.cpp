#include "platform/root.h"

#include <cstdlib>
#include <cstring>

namespace plat {

const char* rootDir() {
    const char* r = std::getenv("ZELV_ROOT");
    return (r && *r) ? r : nullptr;
}

bool simulated() {
    return rootDir() != nullptr;
}

std::string rootPath(const char* path) {
    const char* r = rootDir();
    if (!r || !path || path[0] != '/') return path ? path : "";
    std::string out(r);
    while (!out.empty() && out.back() == '/') out.pop_back();
    out += path;
    return out;
}

std::string unrootPath(const std::string& path) {
    const char* r = rootDir();
    if (!r) return path;
    std::string root(r);
    while (!root.empty() && root.back() == '/') root.pop_back();
    if (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
        path[root.size()] == '/')
        return path.substr(root.size());
    return path;
}

}  // namespace plat
