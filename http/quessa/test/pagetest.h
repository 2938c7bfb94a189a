// Shared set-up of the page writer tests: the templates installed under
// the test root, a private slot segment, attribute rows, page contents.
#pragma once

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cardcache.h"
#include "device/sysdb.h"
#include "httpd.h"
#include "msg/boardinfo.h"
#include "msg/shmslot.h"
#include "pagegen.h"
#include "platform/clock.h"
#include "platform/root.h"

namespace pagetest {

// A user row with this permission word, as the page writers get it.
inline UserEntry user(uint32_t perm) {
    UserEntry u{};
    std::strcpy(u.name, "someone");
    setBe32(u.permission, perm);
    return u;
}

inline AttrCli row(const char* label, int32_t code, int32_t numIndex = 1, const char* uom = "") {
    AttrCli a{};
    a.baseCode = code;
    std::snprintf(a.baseLabel, sizeof a.baseLabel, "%s", label);
    std::snprintf(a.cliUom, sizeof a.cliUom, "%s", uom);
    a.numIndex = numIndex;
    a.help = "";
    return a;
}

// The contents of a page (a board path), "<none>" when it does not exist.
inline std::string page(const std::string& boardPath) {
    std::ifstream in(plat::rootPath(boardPath), std::ios::binary);
    if (!in) return "<none>";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The templates of the source tree copied into the root's web folder, and
// the page folders made.
inline void installTemplates() {
    namespace fs = std::filesystem;
    const fs::path web = plat::rootPath(kWebRoot);
    fs::create_directories(web / "template");
    fs::create_directories(web / "product/slots/vorn");
    for (const auto& e : fs::directory_iterator(HTTP_TEMPLATE_DIR))
        if (e.path().extension() == ".txt")
            fs::copy_file(e.path(), web / "template" / e.path().filename(),
                          fs::copy_options::overwrite_existing);
}

inline std::string templateText(const char* name) {
    return page(http_templatePath(name));
}

// A private segment of the slot values (its own IPC namespace), attached
// by the reader; nullptr when the namespace cannot be had.
inline BoardInfo* privateSegment(int slots) {
    if (::unshare(CLONE_NEWIPC) != 0) return nullptr;
    http_shmReset();
    int err = 0;
    auto* seg =
        static_cast<BoardInfo*>(shm_server_init(size_t(slots + 1) * sizeof(BoardInfo), &err));
    if (!seg) return nullptr;
    AttrCli model = row("ModelName", 5);
    char buf[8];
    get_shm_value(&model, 1, buf, sizeof buf);  // the first read attaches
    return seg;
}

inline void dropSegment(BoardInfo* seg) {
    http_shmReset();
    if (seg) ::shmdt(seg);
    int id = ::shmget(kSlotShmKey, 0, 0);
    if (id >= 0) ::shmctl(id, IPC_RMID, nullptr);
}

// Puts a fresh value where the reader finds the attribute of the slot.
inline void cacheValue(BoardInfo* seg, const AttrCli& a, int slot, const char* text) {
    ShmField f;
    ASSERT_TRUE(http_shmValueLocate(&a, slot, &f)) << a.baseLabel;
    auto* at = reinterpret_cast<unsigned char*>(seg) + f.offset;
    std::memset(at, 0, f.size);
    std::memcpy(at, text, std::min(std::strlen(text), f.cached ? size_t(39) : f.size - 1));
    if (f.cached) setBe32(reinterpret_cast<AttrCache*>(at)->stamp, plat::uptime());
}

}  // namespace pagetest
