// What the benchmarks that run real programs under a private root share:
// reading a file, waiting with a deadline, and a client on raw queues of
// that root (the benchmark process holds no receive queue of the messaging
// library, so several roots can be used in one run).
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace bench {

std::string slurp(const std::string& path);

// Polls pred every 2 ms until it holds or ms milliseconds have passed.
bool pollUntil(const std::function<bool()>& pred, int ms = 5000);

// The queue of a key file under root, the file and queue made when missing;
// -1 on failure.
int queueUnder(const std::string& root, const char* keyFile);

// The key of the server queue of root, or -1.
key_t serverKeyUnder(const std::string& root);

// Registers name with the server of root; the answer's value (the registry
// slot), or "" when the server refused or did not answer in time.
std::string registerUnder(const std::string& root, const std::string& name);

// Starts argv (argv[0] the program's path) with ZELV_ROOT set to root, or
// taken out of the environment when root is empty; standard input from inFd
// (/dev/null when -1), output and errors to outPath (/dev/null when empty).
// The child's pid, or -1.
pid_t spawnUnder(const std::vector<std::string>& argv, const std::string& root,
                 const std::string& outPath = "", int inFd = -1);

// Runs argv under root to its end: its exit status, or -1.
int runUnder(const std::vector<std::string>& argv, const std::string& root);

// Ends a child started here (SIGTERM, then waits for it); pid becomes -1.
void stopChild(pid_t& pid);

}  // namespace bench
