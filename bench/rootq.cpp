#include "rootq.h"

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "msg/commxml.h"
#include "msg/msgq.h"

namespace bench {

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool pollUntil(const std::function<bool()>& pred, int ms) {
    using Clock = std::chrono::steady_clock;
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // poll interval
    }
    return true;
}

int queueUnder(const std::string& root, const char* keyFile) {
    std::string p = root + keyFile;
    int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    close(fd);
    key_t key = ftok(p.c_str(), kQueueProjId);
    return key == -1 ? -1 : msgget(key, IPC_CREAT | 0666);
}

key_t serverKeyUnder(const std::string& root) {
    return ftok((root + kServerKeyFile).c_str(), kQueueProjId);
}

std::string registerUnder(const std::string& root, const std::string& name) {
    key_t serverKey = serverKeyUnder(root);
    int regQ = queueUnder(root, kServerRegKeyFile);
    if (serverKey == -1 || regQ < 0) return "";
    ReqStruct r{};
    r.index = r.slot = r.system = 1;
    std::strcpy(r.src, kRegisterSrc);
    std::strcpy(r.attrLabel, kRegisterLabel);
    std::snprintf(r.value, sizeof r.value, "%s", name.c_str());
    if (ZVsend(serverKey, createRequestStr(&r), 0) != 0) return "";
    CommMsg m;
    bool got = pollUntil([&] { return msgrcv(regQ, &m, sizeof m.text, 0, IPC_NOWAIT) >= 0; });
    NotifyStruct n;
    if (!got || parseResponseStr(m.text, &n) != 0 || std::strcmp(n.value, kRegisterFailed) == 0)
        return "";
    return n.value;
}

}  // namespace bench
