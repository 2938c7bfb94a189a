/*
 * Takes an optional path prefix from the ZELV_ROOT environment variable and adds it to absolute
 * paths or strips it again. The prefix sits in a record behind an atomic pointer, built on first
 * use and read without a lock. A reload publishes a new record, keeps the old one linked behind
 * it, and then raises the generation, so that code holding descriptors can notice the change.
 */
#include "platform/root.h"

#include <atomic>
#include <cstdlib>

namespace plat {

namespace {

// The environment does not change under a running program, so the prefix
// is read once; rootPath is then one join.
struct Root {
    bool set = false;
    std::string dir;                // as given
    std::string trimmed;            // without trailing slashes, for joins
    const Root* earlier = nullptr;  // kept: a caller may still hold its rootDir()
};

Root* resolve() {
    Root* r = new Root;
    const char* env = std::getenv("ZELV_ROOT");
    if (env && *env) {
        r->set = true;
        r->dir = env;
        r->trimmed = r->dir;
        while (!r->trimmed.empty() && r->trimmed.back() == '/') r->trimmed.pop_back();
    }
    return r;
}

std::atomic<const Root*> current{nullptr};
std::atomic<unsigned> generation{0};

const Root& root() {
    const Root* r = current.load(std::memory_order_acquire);
    if (r) return *r;
    Root* fresh = resolve();
    // Threads may race on first use: the loser deletes its copy and uses the winner's record,
    // which the failed exchange has stored in r.
    if (current.compare_exchange_strong(r, fresh, std::memory_order_acq_rel)) return *fresh;
    delete fresh;
    return *r;
}

}  // namespace

void rootReload() {
    Root* fresh = resolve();
    fresh->earlier = current.exchange(fresh, std::memory_order_acq_rel);
    generation.fetch_add(1, std::memory_order_acq_rel);
}

unsigned rootGeneration() {
    return generation.load(std::memory_order_acquire);
}

const char* rootDir() {
    const Root& r = root();
    return r.set ? r.dir.c_str() : nullptr;
}

bool simulated() {
    return root().set;
}

std::string rootPath(const char* path) {
    const Root& r = root();
    if (!r.set || !path || path[0] != '/') return path ? path : "";
    std::string out;
    out.reserve(r.trimmed.size() + std::char_traits<char>::length(path));
    out += r.trimmed;
    out += path;
    return out;
}

std::string unrootPath(const std::string& path) {
    const Root& r = root();
    if (!r.set) return path;
    const std::string& prefix = r.trimmed;
    // The slash check keeps whole components: with prefix "/tmp/r", "/tmp/r/dev" becomes "/dev"
    // while "/tmp/r2/dev" stays as it is.
    if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
        path[prefix.size()] == '/')
        return path.substr(prefix.size());
    return path;
}

}  // namespace plat
