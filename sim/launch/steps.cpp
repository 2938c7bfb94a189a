// The boot sequence of the chassis: one row per program, in the order the
// programs require of each other: the simulated board first, then the
// EEPROM copy (a failure stops the boot: typelink and the server would
// store defaults over the real settings), typelink, the EEPROM service,
// the process monitor, the server, the SNMP agent, the module gateway,
// the line-card daemon, the web server and the HTTP server in front of it.
// The system's programs start from the root's /bin/Zelv, where the
// launcher installs the builds and typelink links the generic names
// (lc, http, clnt, snmpd) to the builds of the stored type. A program
// joins the chassis with one more row. In the arguments, {type} stands for
// the system type's name.
#include "launch.h"
#include "modmsg/endpoint.h"

namespace launch {

using namespace std::chrono_literals;

namespace {

// How long a program may take to be ready. On a quiet machine each is ready
// well within a second; the deadline holds on a two-core machine that runs
// three tests at a time under a sanitizer, with room to spare.
constexpr Ms kReadyWithin = 30000ms;

const Step kSteps[] = {
    {"boardsim",
     "sim/boardsim/boardsim",
     {"-t", "{type}"},
     kAllTypes,
     {{Ready::LogLine, "chassis ready"}, {Ready::Socket, "/sim/boardsim.ctl"}},
     kReadyWithin,
     true},
    {"eeinit", "/bin/Zelv/eeinit", {}, kAllTypes, {{Ready::Exited0, nullptr}}, kReadyWithin},
    {"typelink", "/bin/Zelv/typelink", {}, kAllTypes, {{Ready::Exited0, nullptr}}, kReadyWithin},
    // The EEPROM service serves its queue once it has printed its loop's
    // name.
    {"eepromd",
     "/bin/Zelv/eepromd",
     {},
     kAllTypes,
     {{Ready::Output, "eeprom_thread:\n"}},
     kReadyWithin},
    // The process monitor has deleted the pid registry before the server
    // writes it anew. It is the first to go at a stop, so that the ending
    // programs are not taken for a failure.
    {"procwatch",
     "/bin/Zelv/procwatch",
     {},
     kAllTypes,
     {{Ready::LogLine, "procwatch started"}},
     kReadyWithin,
     false,
     SIGTERM,
     true},
    {"server",
     "/bin/Zelv/server",
     {"/bin/Zelv/def/ZelVanta.xml"},
     kAllTypes,
     {{Ready::LogLine, "server started"}},
     kReadyWithin},
    // The SNMP agent (its stand-in snmpd-morv or snmpd-solo, through
    // typelink's link), registered as "snmpd".
    {"snmpd",
     "/bin/Zelv/snmpd",
     {},
     kAllTypes,
     {{Ready::LogLine, "{target} registered"}},
     kReadyWithin},
    {"vorn_module",
     "/bin/Zelv/vorn_module",
     {},
     kVorn,
     {{Ready::PidLine, "vorn_module"},
      {Ready::Socket, kEndpointPath},
      {Ready::LogLine, "IPC_AliveThread started"},  // the endpoint is served
      {Ready::CardsPolled, nullptr}},
     // Its specified waits, the LED self-test (3 x 0.5 s) and the two serial
     // buffer clears (2 x 2 s), then the first polling of every boot card (a
     // presence step each 100 ms, an exchange of at most 0.5 s, up to 16
     // slots: 9.6 s), four times over for a loaded machine.
     60000ms},
    // Through typelink's link: lc-morv or lc-solo.
    {"lc",
     "/bin/Zelv/lc",
     {"/bin/Zelv/def/ZelVanta.xml"},
     kAllTypes,
     {{Ready::PidLine, "lc"}, {Ready::LogLine, "{target} started"}},
     kReadyWithin},
    // The web interface's files are in place before the web server writes
    // its first pages; the HTTP server follows it.
    {"web-files",
     "sim/httpd/zelv-httpd",
     {"--install"},
     kAllTypes,
     {{Ready::Exited0, nullptr}},
     kReadyWithin},
    // The web server releases its registration on SIGINT only.
    {"http",
     "/bin/Zelv/http",
     {"/bin/Zelv/def/ZelVanta.xml"},
     kAllTypes,
     {{Ready::PidLine, "http"}, {Ready::LogLine, "{target} serving"}},
     kReadyWithin,
     false,
     SIGINT},
    {"httpd",
     "sim/httpd/zelv-httpd",
     {},
     kAllTypes,
     {{Ready::LogLine, "httpd ready at"}},
     kReadyWithin},
};

}  // namespace

std::vector<Step> bootSteps(const SystemType& type) {
    std::vector<Step> out;
    for (const Step& s : kSteps) {
        if (!(s.types & type.bit)) continue;
        Step copy = s;
        for (auto& a : copy.args)
            if (a == "{type}") a = type.name;
        out.push_back(copy);
    }
    return out;
}

std::string programPath(const std::string& root, const Step& s) {
    return s.program[0] == '/' ? inRoot(root, s.program) : buildPath(s.program);
}

std::string buildPath(const std::string& rel) {
    return std::string(ZELV_BUILD_DIR) + "/" + rel;
}

std::string sourcePath(const std::string& rel) {
    return std::string(ZELV_SOURCE_DIR) + "/" + rel;
}

std::string inRoot(const std::string& root, const std::string& boardPath) {
    return boardPath.empty() || boardPath[0] != '/' ? root + "/" + boardPath : root + boardPath;
}

}  // namespace launch
