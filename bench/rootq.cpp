/*
 * Reaches the message queues of a system that lives under a given root folder, and runs child
 * processes against such a root. Queue keys are derived with ftok from key files below the root,
 * so the same file name under another root leads to another queue. Registration sends its request
 * to the server's queue and polls a separate one for the answer. A started child belongs to the
 * caller until it is waited for, which runUnder and stopChild do.
 */
#include "rootq.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "msg/commxml.h"
#include "msg/msgq.h"

extern char** environ;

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
    // The condition is tested before the clock, so it gets at least one try even with a limit of
    // 0.
    while (!pred()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // poll interval
    }
    return true;
}

int queueUnder(const std::string& root, const char* keyFile) {
    std::string p = root + keyFile;
    // ftok needs an existing file, so it is created here if absent; its content plays no part.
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
    // IPC_NOWAIT keeps the time limit in force; a blocking receive would wait forever for a silent
    // server.
    bool got = pollUntil([&] { return msgrcv(regQ, &m, sizeof m.text, 0, IPC_NOWAIT) >= 0; });
    NotifyStruct n;
    if (!got || parseResponseStr(m.text, &n) != 0 || std::strcmp(n.value, kRegisterFailed) == 0)
        return "";
    return n.value;
}

pid_t spawnUnder(const std::vector<std::string>& argv, const std::string& root,
                 const std::string& outPath, int inFd) {
    if (argv.empty()) return -1;
    // Everything the child needs is made before the fork: it only redirects
    // and executes.
    std::vector<std::string> argText(argv), envText;
    // The caller's own ZELV_ROOT is dropped, so an empty root starts the child without one.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "ZELV_ROOT=", 10) != 0) envText.push_back(*e);
    if (!root.empty()) envText.push_back("ZELV_ROOT=" + root);
    std::vector<char*> args, envp;
    for (auto& a : argText) args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& v : envText) envp.push_back(v.data());
    envp.push_back(nullptr);
    const char* out = outPath.empty() ? "/dev/null" : outPath.c_str();

    pid_t pid = fork();
    if (pid != 0) return pid;
    int in = inFd >= 0 ? inFd : open("/dev/null", O_RDONLY);
    int o = open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || o < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(o, 2) < 0) _exit(127);
    // No PATH search takes place: argv[0] must be a path. If this fails the caller still has a
    // valid pid, and the child exits with 127.
    execve(args[0], args.data(), envp.data());
    _exit(127);
}

int runUnder(const std::vector<std::string>& argv, const std::string& root) {
    pid_t p = spawnUnder(argv, root);
    int st = 0;
    if (p < 0 || waitpid(p, &st, 0) != p) return -1;
    // A child ended by a signal gives -1, just like one that could not be forked.
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

void stopChild(pid_t& pid) {
    // Zero or a negative pid would make kill signal a whole group of processes. The reset to -1
    // below makes a second call harmless.
    if (pid <= 0) return;
    kill(pid, SIGTERM);  // only the processes started here
    int st;
    waitpid(pid, &st, 0);
    pid = -1;
}

}  // namespace bench
