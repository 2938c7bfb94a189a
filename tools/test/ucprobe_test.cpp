// ucprobe run as start scripts run it: the answer for each argument, the
// exit status, and the libraries it needs.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

// Starts the program named by UCPROBE as a child process and compares its standard output and exit
// status with a table of arguments. run() does the spawning and gathers the output through a pipe
// until the child closes its end. A second test reads the program's dynamic section with readelf
// and expects the C library alone.
extern char** environ;

namespace {

// Runs the program with args; its standard output and exit status.
std::pair<std::string, int> run(const std::vector<std::string>& args) {
    int pipeFd[2];
    if (::pipe(pipeFd) != 0) return {"", -1};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child writes its standard output into the pipe; it has no use for the read end, which is
    // closed in it.
    posix_spawn_file_actions_adddup2(&fa, pipeFd[1], 1);
    posix_spawn_file_actions_addclose(&fa, pipeFd[0]);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // Returns an error number instead of setting errno. argv[0] is taken as a path, with no search
    // through PATH.
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(pipeFd[1]);
    // The parent's write end is closed by now. Left open, it would keep the read loop from ever
    // seeing the end of the output.
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = ::read(pipeFd[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    ::close(pipeFd[0]);
    // No child was started, so there is none to wait for.
    if (rc != 0) return {out, -1};
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status and gives -1.
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(Ucprobe, Answers) {
    // The first argument alone decides, and must match in case and length; the exit status is 0
    // even for -1 and -2.
    const std::vector<std::pair<std::vector<std::string>, const char*>> cases = {
        {{}, "-1\n"},
        {{"ZELV_UC_PROCESS"}, "1\n"},
        {{"ZELV_UC_PROCESS", "more", "words"}, "1\n"},
        {{"ZELV_UC_PROCESSX"}, "-2\n"},
        {{"ZELV_UC_PROCESS "}, "-2\n"},
        {{"ZELV_UC_PROCES"}, "-2\n"},
        {{"zelv_uc_process"}, "-2\n"},
        {{""}, "-2\n"},
        {{"other", "ZELV_UC_PROCESS"}, "-2\n"},
    };
    for (const auto& [args, want] : cases) {
        std::vector<std::string> argv = {UCPROBE};
        argv.insert(argv.end(), args.begin(), args.end());
        auto [out, status] = run(argv);
        std::string shown = args.empty() ? "(none)" : args[0];
        EXPECT_EQ(out, want) << shown;
        EXPECT_EQ(status, 0) << shown;
    }
}

// A sanitizer build links its run-time library into every program.
#if !defined(ZELV_SANITIZE) && !defined(__SANITIZE_THREAD__)
TEST(Ucprobe, NeedsTheCLibraryAlone) {
    FILE* p = ::popen("readelf -d " UCPROBE, "r");
    ASSERT_NE(p, nullptr);
    std::vector<std::string> needed;
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        std::string s = line;
        auto at = s.find("Shared library: [");
        if (at == std::string::npos) continue;
        // Skips the 17 characters of the searched text, so "Shared library: [libc.so.6]" yields
        // "libc.so.6".
        at += 17;
        needed.push_back(s.substr(at, s.find(']', at) - at));
    }
    // Checked first, so a readelf that failed is not taken for a wrong list of libraries.
    ASSERT_EQ(::pclose(p), 0);
    EXPECT_EQ(needed, std::vector<std::string>{"libc.so.6"});
}
#endif

}  // namespace
