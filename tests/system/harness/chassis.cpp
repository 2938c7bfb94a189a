// The virtual-chassis fixture.
#include "chassis.h"

#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>

#include <filesystem>
#include <sstream>

#include "msg/shmslot.h"
#include "session.h"

namespace systest {

namespace fs = std::filesystem;

std::vector<std::string> processesUnder(const std::string& root) {
    std::vector<std::string> found;
    std::error_code ec;
    const std::string mark = "ZELV_ROOT=" + root;
    // With the error code form an unreadable /proc gives an empty list instead of an exception.
    // Entries whose name is not a number are no processes.
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        std::string pid = e.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        // readFile gives an empty string for a process that has just ended or whose environment
        // may not be read, so such a process is not counted.
        std::string env = readFile("/proc/" + pid + "/environ");
        bool under = false;
        // The environment is a row of zero-terminated strings, and at stands at the start of each.
        // The zero is part of the comparison, so that root /tmp/a does not match /tmp/ab. The
        // break is needed for a last string without a zero: npos + 1 is 0 and would start the walk
        // again.
        for (size_t at = 0; at < env.size(); at = env.find('\0', at) + 1) {
            if (env.compare(at, mark.size() + 1, mark + '\0') == 0) under = true;
            if (env.find('\0', at) == std::string::npos) break;
        }
        if (!under) continue;
        std::string comm = readFile("/proc/" + pid + "/comm");
        while (!comm.empty() && comm.back() == '\n') comm.pop_back();
        std::string stat = readFile("/proc/" + pid + "/stat");
        // The program name stands in parentheses and may itself hold spaces or ')', so the last
        // ')' is the one that counts. The state letter follows two places on: in "42 (sh) Z 1"
        // close is 6 and stat[8] is 'Z'.
        size_t close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z')
            continue;  // ended, waiting for its parent
        found.push_back(comm + "[" + pid + "]");
    }
    return found;
}

Proc& ChassisTest::startChassis(const TypeCase& t, bool ownNamespaces,
                                const std::vector<std::string>& cards,
                                const std::vector<std::string>& skip, const Env& env) {
    std::vector<std::string> args{"start", "--type", t.type, "--root", root()};
    if (!ownNamespaces) args.push_back("--no-namespace");
    // launchOptions is not cleared here, so a second start in the same test passes the same
    // options again.
    args.insert(args.end(), launchOptions.begin(), launchOptions.end());
    for (const auto& c : cards) args.insert(args.end(), {"--card", c});
    for (const auto& p : skip) args.insert(args.end(), {"--skip", p});
    launcher = &start(program("sim/launch/chassis"), args, env);
    Proc& l = *launcher;
    // The wait also ends when the launcher does, so a failed start need not use up kChassisUp. Its
    // result does not tell the two cases apart, which is why the output is searched again below.
    waitUntil([&] { return out(l).find("chassis up.") != std::string::npos || !running(l); },
              kChassisUp);
    if (out(l).find("chassis up.") == std::string::npos)
        failStart(std::string("the ") + t.type + " chassis does not come up:\n" + out(l) + err(l));
    return *launcher;
}

int ChassisTest::stopChassis(Ms timeout) {
    if (!launcher) return -1;
    // A launcher that has already ended gets no signal; its exit code is still returned. The
    // signal goes to the launcher alone, which has to bring down the rest.
    if (running(*launcher)) {
        EXPECT_EQ(::kill(launcher->pid, SIGINT), 0);
    }
    return waitExit(*launcher, timeout);
}

std::string ChassisTest::board(const std::vector<std::string>& args) {
    Proc& p = start(program("sim/boardsim/boardctl"), args);
    EXPECT_EQ(waitExit(p), 0) << err(p);
    return out(p);
}

std::vector<std::string> ChassisTest::runBannerBoardLines() {
    std::vector<std::string> lines;
    if (!launcher) return lines;
    const std::string text = out(*launcher);
    // The trailing space makes sure that only calls of the client with arguments match. The banner
    // must be there already, as after a successful startChassis: without "chassis up." the substr
    // below throws.
    const std::string client = program("sim/boardsim/boardctl") + " ";
    // The indented lines after "chassis up.".
    std::istringstream in(text.substr(text.find("chassis up.")));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line) && !line.empty() && line[0] == ' ') {
        const size_t at = line.find(client);
        if (at == std::string::npos) continue;
        // The printed line must name this test's root, or an operator copying it would reach
        // another board. The check is needed because only the arguments are taken from the line,
        // not its environment.
        EXPECT_NE(line.find("ZELV_ROOT=" + root() + " "), std::string::npos) << line;
        lines.push_back(line);
        // Arguments are split at white space, without shell quoting: a line ending in "boardctl
        // frames 3" gives {"frames", "3"}.
        std::istringstream words(line.substr(at + client.size()));
        std::vector<std::string> args;
        for (std::string w; words >> w;) args.push_back(w);
        SCOPED_TRACE(line);
        // The live panel runs until a key ends it, so it needs a terminal session; board() would
        // wait for an exit that does not come.
        if (args == std::vector<std::string>{"panel", "live"}) {
            Session& view = openSession(program("sim/boardsim/boardctl"), args, "", false);
            EXPECT_TRUE(view.waitFor("front panel (plugged on)")) << view.output;
            view.type("q");
            EXPECT_EQ(view.waitExit(), 0) << view.output;
        } else {
            EXPECT_EQ(board(args).rfind("OK", 0), 0u);
        }
    }
    return lines;
}

std::vector<Frame> ChassisTest::moduleFrames(int slot) {
    // "OK", then one frame a line in hex.
    std::vector<Frame> frames;
    std::istringstream in(board({"frames", std::to_string(slot)}));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i + 1 < line.size(); i += 2)
            bytes.push_back(uint8_t(std::stoi(line.substr(i, 2), nullptr, 16)));
        // Lines without a valid frame are skipped, as in BoardTest::frames; here the answer comes
        // through the boardctl program.
        if (auto f = parseFrame(bytes)) frames.push_back(*f);
    }
    return frames;
}

std::set<std::string> ChassisTest::pidRegistryNames() {
    std::set<std::string> names;
    // A missing registry reads as empty and gives an empty set. Reading stops at the first entry
    // that does not start with a number.
    std::istringstream in(readFile(path("/var/run/zelv.pid")));
    long pid;
    std::string name;
    while (in >> pid >> name) names.insert(name);
    return names;
}

bool ChassisTest::runningUnderRoot(const std::string& comm) {
    // The bracket closes the name, so "clnt" does not match "clnt-solo[12]". The kernel cuts the
    // name to 15 characters, and comm must be given in that form.
    for (const auto& p : processesUnder(root()))
        if (p.rfind(comm + "[", 0) == 0) return true;
    return false;
}

// Processes are waited for first, since a program still shutting down may hold its queues. Then
// each regular file in /tmp is tried as a key file. The get calls have no IPC_CREAT, so they only
// look up and a negative result means that nothing is there.
void ChassisTest::expectNothingLeft() {
    EXPECT_TRUE(waitUntil([&] { return processesUnder(root()).empty(); }))
        << ::testing::PrintToString(processesUnder(root()));
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(path("/tmp"), ec)) {
        key_t k = keyOf("/tmp/" + e.path().filename().string());
        if (k != -1) {
            EXPECT_LT(msgget(k, 0), 0) << "queue of " << e.path();
        }
    }
    key_t pinctl = pinctlKey();
    // Without the key file there is no key to look up, and the segment check below would prove
    // nothing.
    ASSERT_NE(pinctl, -1);
    EXPECT_LT(shmget(pinctl, 0, 0), 0) << "libpinctl's segment";
    EXPECT_LT(shmget(kSlotShmKey, 0, 0), 0) << "the slot segment";
    EXPECT_FALSE(fs::exists("/dev/shm/sem.eepromsem")) << "the EEPROM semaphore";
}

int ChassisTest::craftPid() {
    for (const std::string& p : processesUnder(root()))
        for (const std::string comm : {"clnt-morv[", "clnt-solo[", "clnt["})
            if (p.rfind(comm, 0) == 0) return std::stoi(p.substr(comm.size()));
    return 0;
}

bool ChassisTest::stillRegistered(int pid) {
    const std::string name = "clnt" + std::to_string(pid);
    const std::string serverOut = path("/out/server.out");
    // The size is taken before the probe starts, and the search begins there, so a duplicate
    // reported earlier in the test does not count.
    const size_t before = readFile(serverOut).size();
    Proc& probe = start(program("tests/system/server_peer"), {name, "--quiet"});
    EXPECT_TRUE(waitForOutput(probe, "registered " + name));
    stop(probe);
    return readFile(serverOut).find("Duplicate - using old value", before) != std::string::npos;
}

Proc& ChassisTest::startPeerClient(std::string* name) {
    Proc& p = start(program("tests/system/server_peer"), {"clnt", "--pid-name"});
    if (!waitForOutput(p, "registered clnt")) ADD_FAILURE() << out(p);
    // The output begins "registered clnt<pid>"; the first word is skipped and the second is the
    // name.
    std::istringstream in(out(p));
    std::string word;
    in >> word >> *name;
    return p;
}

}  // namespace systest
