// The virtual chassis launcher: its records and functions.
//
//   chassis [start] [--type VORN|Morvessa|Ondessa|SOLO] [--root DIR] [--card SLOT=MODEL]...
//           [--skip PROGRAM]... [--no-namespace]
//   chassis stop  [--root DIR]
//   chassis login [--root DIR] [--user NAME] [--console]
//   chassis status [--root DIR]
//   chassis run [--root DIR] TOOL [ARGUMENT]...
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "httpd_paths.h"
#include "msg/systype.h"
#include "platform/fd.h"

namespace launch {

using Ms = std::chrono::milliseconds;

// Chassis bits of the system types (conf_SysType's).
inline constexpr unsigned kVorn = SYSTEM_COMPAT_VORN, kMorvessa = SYSTEM_COMPAT_MORVESSA,
                          kOndessa = SYSTEM_COMPAT_ONDESSA, kSolo = SYSTEM_COMPAT_SOLO;
inline constexpr unsigned kMultiSlot = kVorn | kMorvessa | kOndessa;
inline constexpr unsigned kAllTypes = kMultiSlot | kSolo;

struct SystemType {
    const char* name;        // stored system type name
    unsigned bit;            // chassis bit
    const char* commonFile;  // what /bin/Zelv/def/ZelVanta.xml links to
};
// The type of a name given on the command line (case ignored), or nullptr.
const SystemType* findType(const std::string& name);

enum class Command { Start, Stop, Login, Status, Run, BackupPasswd };

struct Options {
    Command cmd = Command::Start;
    const SystemType* type = nullptr;
    std::string root;     // absolute host path of the root folder
    bool isolate = true;  // own PID, mount, IPC and network namespaces
    // Cards in the slots when the chassis boots: slot number and model.
    std::vector<std::pair<std::string, std::string>> cards;
    // Hub units behind the boot's proxy cards: board control lines
    // ("hub plug SLOT HUB", "hub card SLOT HUB HUBSLOT MODEL WIDTH").
    std::vector<std::string> hubs;
    std::vector<std::string> skip;  // programs of the boot sequence left out
    std::string user = "admin";     // account of a craft session
    bool console = false;           // the session on the board's console
    std::vector<std::string> run;   // the tool and its arguments of a run
    // The administrator password of the chassis (not a command line
    // option: it comes from the environment or the launcher draws it).
    std::string adminPassword;
    bool adminFromEnvironment = false;
    // False when admin's account in the root has another password (set at
    // the craft): that one holds for the account and the web login.
    bool adminPasswordHolds = true;
    // In own namespaces: the host's loopback port relayed to the HTTP
    // server (0: none, its own address is printed).
    int webRelayPort = 0;
    // A reboot (the marker of the reboot stand-in) power-cycles the chassis;
    // --no-power-cycle leaves it running instead.
    bool powerCycle = true;
};
// A listening socket on 127.0.0.1 of the caller's network, its port in
// port; invalid on failure.
plat::Fd webRelayListen(int& port);
// Carries every connection of the listener to the Unix socket at unixPath
// (a host path), in threads of their own, for the life of the process.
void webRelayStart(plat::Fd listener, const std::string& unixPath);

// Parses the command line; false (with why set) for a usage error.
bool parseOptions(int argc, char** argv, Options& o, std::string& why);
const char* usage();

// What tells that a started program is ready.
enum class Ready {
    Exited0,  // a one-shot step: it ended with status 0
    LogLine,  // the root's log gained the text after the start
    PidLine,  // the pid registry holds "<pid> <name>" of the started process
    Socket,   // a socket file exists at the board path
    // Every card of the boot has answered the module gateway's polling:
    // its module received a second frame, so the first one's answer (its
    // inventory entry) has been taken.
    CardsPolled,
    Output,  // the program's captured output (out/<step>.out) holds the text
};
struct ReadyCheck {
    Ready kind;
    // Log or output text, pid registry name or board path; "{target}"
    // stands for the build a program link leads to ("lc-morv" for
    // /bin/Zelv/lc), as it is when the program starts.
    const char* text;
};

// One row of the boot sequence.
struct Step {
    const char* name;  // shown to the user
    // A board path in the root ("/bin/Zelv/server": a build the launcher
    // installed, or a link typelink made), else a path below the build
    // folder (the simulated board and the HTTP server).
    const char* program;
    std::vector<std::string> args;
    unsigned types;  // chassis bits of the system types that run it
    std::vector<ReadyCheck> ready;
    Ms timeout;                // longest wait for it to be ready
    bool cardsAfter = false;   // the boot's cards are plugged once it is ready
    int stopSignal = SIGTERM;  // what makes it end cleanly
    bool stopFirst = false;    // stopped before the others (the process monitor)
};
// The boot sequence for a system type, in start order.
std::vector<Step> bootSteps(const SystemType& type);

// The host path a step's program starts from.
std::string programPath(const std::string& root, const Step& s);

// Host paths of the build and of the source tree.
std::string buildPath(const std::string& rel);
std::string sourcePath(const std::string& rel);

// Runs a tool to its end; its exit status, or -1.
int runTool(const std::vector<std::string>& args);

// Host path of a board path inside the root.
std::string inRoot(const std::string& root, const std::string& boardPath);

// Builds (or refreshes) the root for the system type: folders, EEPROM
// image, definition files and their common link, key files, settings,
// stand-ins. False with why set when something cannot be made.
bool buildRoot(const Options& o, std::string& why);

// The administrator password must meet usableAdminPassword (device/dbinit.h).
// Takes $ZELV_ADMIN_PASSWORD into the options and out of the environment
// the chassis' programs inherit; false with why set when it is unusable.
bool takeAdminPasswordFromEnvironment(Options& o, std::string& why);
// Writes the root's administrator password setting (root-only, whole or
// not at all) and the admin web login from it: the value taken from the
// environment, else the root's earlier setting, else a new random one.
// When admin's account exists with another password, the web login is
// left to follow the account (adminPasswordHolds false).
bool installAdminPassword(Options& o, std::string& why);

// The programs of the running chassis, one line each: "<name> <pid>
// running" or how it ended (pids as the chassis sees them).
inline constexpr const char* kProgramsFile = "/sim/programs";

// File of the running launcher in the root: "<launcher pid> <chassis pid>",
// both as the caller's namespace sees them.
std::string stateFile(const std::string& root);
struct LaunchState {
    pid_t launcher = -1;
    pid_t chassis = -1;  // first process of the chassis' namespaces
};
bool readState(const std::string& root, LaunchState& s);
// True when the state file names a launcher that still runs.
bool launcherRunning(const std::string& root, LaunchState* s = nullptr);

// Runs the boot sequence in the current process (the chassis' first
// process), waits for Ctrl-C or a stop request, then stops everything and
// removes the chassis' IPC objects. Returns the exit status.
int runChassis(const Options& o);

// Removes the message queues, segments and semaphores of the root's key
// files, of the system's fixed keys and its POSIX names.
void removeChassisIpc(const std::string& root);

// The kernel's state of a unit that has just booted: the simulated eth0
// unconfigured and down, an empty route table, no host name set, the boot
// command line. Made by buildRoot and at every power cycle.
bool writeKernelState(const std::string& root, std::string& why);
// What a power cycle loses: everything in /tmp and /var/run but what the
// board itself keeps there (the module endpoint of boardsim on the chassis
// where it answers the line-card daemon), and the reboot marker.
void clearVolatileState(const Options& o);

// The FTP server the download command reaches (wget's stand-in): a boot
// and a rescue image with their ".sum" files on the host kFtpHost, the
// account kFtpUser with the administrator password; and /etc/image, the
// mark of the boot image running.
inline constexpr const char* kFtpHost = "images.example";
inline constexpr const char* kFtpUser = "zelv";
bool installFtpFixture(const Options& o, std::string& why);

// A command of the board's control client that the start's banner offers.
struct BoardExample {
    std::string label;  // what it does
    std::string args;   // its arguments, blank-separated
};
// The ones that work on the type with the cards of the board's "list"
// answer in its slots.
std::vector<BoardExample> boardExamples(const SystemType& t, const std::string& boardList);

// The running chassis of runChassis.
struct Chassis;
// A power cycle, as a reboot or an expired watchdog makes one: every
// program but boardsim stopped (the cards, the RTC and the watchdog stay),
// the IPC objects removed as at a stop, /tmp and /var/run emptied but for
// the board's own files, the EEPROM image and /mnt kept; then the boot
// again from eeinit, boardsim attaching the new pin segment and applying
// the pin table again. why is printed. More than 3 power cycles within a
// minute are a boot loop: the chassis is stopped instead. False when the
// chassis is to stop (boot loop, stop requested, a program not coming up).
bool powerCycle(Chassis& c, const std::string& why);
// The longest run of power cycles the guard lets through within a minute.
inline constexpr int kMaxPowerCyclesPerMinute = 3;

// The craft sessions of `login`: each one's anchor under
// plat::kSessionAnchors is named kLoginAnchorPrefix and the pid of its
// `login`. When the launcher ends a session (a power cycle, a stop) it
// leaves the line that says so in kEndedSessions under the anchor's name,
// and the session's `login` shows it.
inline constexpr const char* kLoginAnchorPrefix = "login-";
inline constexpr const char* kEndedSessions = "/sim/ended";
std::string endedSessionFile(const std::string& root, const std::string& anchorName);
// Kills every running craft session with what it runs (SIGKILL, as a
// power cut ends it), leaving the line for each; the count ended.
int endCraftSessions(const std::string& root, const std::string& line);

// The simulated board's console for one `login --console` session: a
// pseudo-terminal whose slave the root names as the console
// (plat::kConsolePath) while the session runs.
struct ConsoleTerminal {
    plat::Fd master, slave;
    std::string slavePath;  // "/dev/pts/N"
};
// Opens the terminal and names it the console; false with why set (among
// others while another console session runs). A name whose session has
// ended is replaced.
bool openConsole(const std::string& root, ConsoleTerminal& c, std::string& why);
// In the session's process: a session of its own with the console as its
// controlling terminal, standard input, output and error, owned by owner,
// and the anchor of the root's console session naming this process.
bool takeConsole(const std::string& root, const ConsoleTerminal& c, uid_t owner);
// Carries the caller's terminal (raw, so every key reaches the console's
// line discipline) to the console and back until the session ends.
void relayConsole(ConsoleTerminal& c, pid_t session);
// Takes the console's name away (if it is still this terminal's), closes it.
void releaseConsole(const std::string& root, ConsoleTerminal& c);

// Starts the chassis in new PID, mount, IPC and network namespaces (root
// only) and waits for it; the launcher forwards a stop to it.
int runIsolated(const Options& o);

// The stop, login, status and run commands against a running chassis.
int stopChassis(const Options& o);
int loginChassis(const Options& o);
int statusChassis(const Options& o);
int runInChassis(const Options& o);
// backup-passwd: the root's password file copied to the backup that the
// server puts back at each start, with its checksum (passwd.cpp).
int backupPasswd(const Options& o);

}  // namespace launch
