// The craft sessions that `login` opened end with the chassis, as on the
// board every login ends at a reboot: each session's process and what it
// runs are killed, and its `login` shows the line left for it here.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "launch.h"
#include "platform/chassis_members.h"
#include "platform/file.h"

namespace launch {

namespace fs = std::filesystem;

namespace {

// The running session an anchor names, then its descendants: all listed
// before any is signalled, so none is missed for having been handed to
// another parent meanwhile.
std::vector<plat::ProcEntry> sessionTree(const plat::ProcTable& table, const std::string& anchor) {
    std::vector<plat::ProcEntry> tree;
    const std::optional<plat::ProcEntry> session = plat::anchoredProcess(table, anchor);
    if (!session) return tree;  // over already
    tree.push_back(*session);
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
    const std::optional<plat::ProcTable> table = plat::readProcTable(q);
    if (!table) return 0;
    std::error_code ec;
    fs::create_directories(inRoot(root, kEndedSessions), ec);
    int ended = 0;
    for (const auto& e : fs::directory_iterator(inRoot(root, plat::kSessionAnchors), ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(kLoginAnchorPrefix, 0) != 0) continue;
        const std::vector<plat::ProcEntry> tree = sessionTree(*table, e.path().string());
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
