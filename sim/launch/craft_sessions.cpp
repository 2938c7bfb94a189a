// The craft sessions that `login` opened end with the chassis, as on the
// board every login ends at a reboot: each session's process and what it
// runs are killed, and its `login` shows the line left for it here.
#include <dirent.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "launch.h"
#include "platform/chassis_members.h"
#include "platform/file.h"

namespace launch {

namespace fs = std::filesystem;

namespace {

// The process table as this process sees it, by pid.
std::map<pid_t, plat::ProcEntry> processTable(const plat::MemberQuery& q) {
    std::map<pid_t, plat::ProcEntry> table;
    DIR* d = ::opendir(q.procDir.c_str());
    if (!d) return table;
    while (dirent* e = ::readdir(d)) {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        plat::ProcEntry entry;
        if (*end == '\0' && pid > 0 && plat::readProcEntry(q, pid_t(pid), entry))
            table[pid_t(pid)] = entry;
    }
    ::closedir(d);
    return table;
}

// The running session an anchor names, then its descendants: all listed
// before any is signalled, so none is missed for having been handed to
// another parent meanwhile.
std::vector<plat::ProcEntry> sessionTree(const std::map<pid_t, plat::ProcEntry>& table,
                                         const std::string& anchor) {
    std::ifstream in(anchor);
    long pid = 0;
    unsigned long long start = 0;
    std::vector<plat::ProcEntry> tree;
    if (!(in >> pid >> start) || pid <= 0) return tree;
    auto it = table.find(pid_t(pid));
    if (it == table.end() || it->second.start != start) return tree;  // over already
    tree.push_back(it->second);
    for (size_t i = 0; i < tree.size(); i++)
        for (const auto& [child, e] : table)
            if (e.ppid == tree[i].pid) tree.push_back(e);
    return tree;
}

}  // namespace

std::string endedSessionFile(const std::string& root, const std::string& anchorName) {
    return inRoot(root, std::string(kEndedSessions) + "/" + anchorName);
}

int endCraftSessions(const std::string& root, const std::string& line) {
    plat::MemberQuery q;
    q.root = root;
    const auto table = processTable(q);
    std::error_code ec;
    fs::create_directories(inRoot(root, kEndedSessions), ec);
    int ended = 0;
    for (const auto& e : fs::directory_iterator(inRoot(root, plat::kSessionAnchors), ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(kLoginAnchorPrefix, 0) != 0) continue;
        const std::vector<plat::ProcEntry> tree = sessionTree(table, e.path().string());
        if (tree.empty()) continue;
        // The line is in place before the session ends: its login shows it.
        if (!plat::writeFileAtomic(endedSessionFile(root, name), line + "\n", 0644))
            std::printf("chassis: cannot write %s: %s\n", endedSessionFile(root, name).c_str(),
                        std::strerror(errno));
        // Each one only while it is still the process listed (same start,
        // under the root); the session's process last.
        for (auto p = tree.rbegin(); p != tree.rend(); ++p) plat::signalMember(q, *p);
        ended++;
    }
    return ended;
}

}  // namespace launch
