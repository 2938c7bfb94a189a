// Module frames as the gateway receives them on its datagram endpoint: the
// bytes arrive in pieces of any size, are assembled into frames, checked,
// and every checked frame goes to the real opcode table and its handlers
// (module database, EEPROM records, binary requests), in a stand-in root
// made once for the run.
#include <semaphore.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "IO_module/board_signals.h"
#include "IO_module/msg_proc.h"
#include "device/eeprom.h"
#include "modmsg/frame_io.h"
#include "modmsg/routes.h"
#include "pinctl/pinctl.h"
#include "pinctl/segment.h"
#include "platform/eeprom_window.h"
#include "platform/i2c_expander_model.h"
#include "platform/root.h"
#include "platform/sysfs.h"

namespace {

std::string gRoot;
std::string gSem;
const uint8_t* gData = nullptr;
size_t gLeft = 0;
size_t gPiece = 1;

int feed(int channel, uint8_t* dst, uint16_t limit, int* count) {
    *count = 0;
    if (channel != kMsgChanEndpoint || gLeft == 0) return kMsgNoData;
    size_t n = std::min({gLeft, gPiece, size_t(limit)});
    std::memcpy(dst, gData, n);
    gData += n;
    gLeft -= n;
    *count = int(n);
    return kMsgOk;
}

// Replies and NAKs are dropped.
int sink(_MsgBuf*, uint16_t count, int* sent) {
    *sent = count;
    return kMsgOk;
}

void removeRoot() {
    key_t key = ftok((gRoot + pinctl::kShmKeyPath).c_str(), pinctl::kShmProjectId);
    int id = key == -1 ? -1 : shmget(key, 0, 0);
    if (id >= 0) shmctl(id, IPC_RMID, nullptr);
    sem_unlink(gSem.c_str());
    std::error_code ec;
    std::filesystem::remove_all(gRoot, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char dir[] = "/tmp/zelv-fuzz-modframe.XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    gRoot = dir;
    setenv("ZELV_ROOT", dir, 1);
    plat::rootReload();
    for (const char* d : {"/usr/lib", "/dev", "/etc/zelv", "/var/log", "/tmp", "/var/run"})
        std::filesystem::create_directories(gRoot + d);
    std::ofstream(gRoot + pinctl::kShmKeyPath).put('\0');
    std::ofstream(plat::eepromWindowFile(), std::ios::binary) << std::string(kEepromSize, '\0');
    gSem = "/zelv-fuzz-" + std::to_string(getpid());
    eepromSemNameForTest(gSem.c_str());
    std::atexit(removeRoot);
    if (!plat::gpioSimTreeCreate() || !plat::expander_model::create() || gpioInit() != 0)
        std::abort();
    MsgRoutes r;
    r.recvBlock = feed;
    r.sendBlock = sink;
    r.checkAndParse = msg_checkAndParse;
    r.hubId = readHubId;
    msg_setRoutes(r);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte chooses the size of the pieces the bytes arrive in.
    gPiece = size_t(data[0] % 32) + 1;
    gData = data + 1;
    gLeft = size - 1;
    while (gLeft > 0) msg_RxProc(kMsgChanEndpoint);
    msg_RewindRxMsg(kMsgChanEndpoint);
    return 0;
}
