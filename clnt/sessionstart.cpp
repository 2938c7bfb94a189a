// Start-up pieces every session build shares: the system type check
// against the program behind /bin/Zelv/clnt, the login record, the
// registration with the server and the banner.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "clnt/session.h"
#include "msg/fixed_accounts.h"
#include "platform/exit.h"
#include "platform/root.h"

namespace {

constexpr const char* kClntLink = "/bin/Zelv/clnt";
constexpr int kLinkTargetMax = 19;
constexpr int kBannerStars = 55;
constexpr size_t kSystemTypeLen = sizeof(SysInfo::systemType);

// The login had a row of the user table at the start of the session.
bool loginHadRow = false;

// A login waits this long for the server's answer (one try: a server that
// answers at all answers within milliseconds), besides a few seconds at
// most for another client's exchange.
constexpr int kLoginAnswerWaitMs = 5000;

// What the terminal is told when the registration fails; none where the
// library printed the server's refusal already.
struct FailureWords {
    RegFailure why;
    const char* text;
};
constexpr FailureWords kFailureWords[] = {
    {RegFailure::NoServer, "the server is not running"},
    {RegFailure::QueueFull, "server queue full"},
    {RegFailure::NotAnswering, "the server is not answering"},
    {RegFailure::Rejected, nullptr},
    {RegFailure::Failed, "registration failed"},
};

const char* failureText(RegFailure why) {
    for (const FailureWords& w : kFailureWords)
        if (w.why == why) return w.text;
    return kFailureWords[std::size(kFailureWords) - 1].text;
}

}  // namespace

int validateSystemType(int handle) {
    char type[kSystemTypeLen + 1] = {};
    if (db_GetSystemType(handle, type, kSystemTypeLen) != 0) return -1;
    char target[kLinkTargetMax + 1] = {};
    std::string link = plat::rootPath(kClntLink);
    char buf[256];
    ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
    if (n > 0) {
        buf[n] = '\0';
        std::snprintf(target, sizeof target, "%s", plat::unrootPath(buf).c_str());
    }
    if (std::strcmp(type, "SOLO") == 0 && !std::strstr(target, "solo")) {
        std::printf("Wrong system type %s vs %s -- abort", type, target);
        std::fflush(stdout);
        return -1;
    }
    if (std::strcmp(type, "Morvessa") == 0 && !std::strstr(target, "morv")) {
        std::printf("Wrong system type %s vs %s -- Abort\n", type, target);
        std::fflush(stdout);
        return -1;
    }
    return 0;
}

int sessionLogin(const SysInfo* users, UserEntry* login) {
    char name[kLoginNameMax + 1] = {};
    if (processLoginName(name, sizeof name) != 0) return -1;
    std::memset(login, 0, sizeof *login);
    std::snprintf(login->name, kLoginNameMax + 1, "%s", name);
    loginHadRow = users && getUserLogin(users, login) >= 0;
    if (!loginHadRow) setBe32(login->permission, kPermRead);
    return 0;
}

bool sessionAccountHolds(UserEntry* login) {
    if (!loginHadRow) return true;  // read-only from the start
    // The fixed accounts are never deleted, and each start writes their
    // rows again (a reset EEPROM leaves them out until then).
    if (fixedAccountName({login->name, strnlen(login->name, sizeof login->name)})) return true;
    char name[kLoginNameMax + 1] = {};
    if (processLoginName(name, sizeof name) != 0 ||
        std::strncmp(name, login->name, sizeof name) != 0)
        return false;
    char message[64];
    if (read_Username_EEPROM(message, sizeof message) != 0) {
        setBe32(login->permission, kPermRead);
        return true;
    }
    return getUserLogin(&clnt_sysinfo, login) >= 0;
}

void printBanner(const char* vendor) {
    const std::string stars(kBannerStars, '*');
    std::printf("\n%s\n     %s Craft Line Interface\n%s\n", stars.c_str(), vendor, stars.c_str());
    std::fflush(stdout);
}

void registerSession() {
    std::snprintf(modName, sizeof modName, "clnt%d", (int)getpid());
    RegFailure why = RegFailure::None;
    if (ZVclientRegister(modName, kLoginAnswerWaitMs, &why) != 0) {
        if (const char* text = failureText(why))
            std::fprintf(stderr, "Cannot register with the server: %s\n", text);
        restoreTerminal();
        plat::endProcess(-1);
    }
    sessionRegistered();
    // Ctrl-C and Ctrl-\ at the terminal end no session.
    if (std::signal(SIGINT, SIG_IGN) == SIG_ERR || std::signal(SIGQUIT, SIG_IGN) == SIG_ERR)
        startupExit(-1);
}
