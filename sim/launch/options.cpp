// Command line of the launcher and the system types it can start.
#include <strings.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "device/chassis.h"
#include "launch.h"

namespace launch {

namespace fs = std::filesystem;

namespace {

// The types the launcher starts: every name of conf_SysType's table and
// its chassis bit; the common definition file of a multi-slot type from the
// controller's row of the card model table, of the single unit from the
// row of the model its EEPROM image names.
std::vector<SystemType> makeTypes() {
    std::vector<SystemType> out;
    for (size_t i = 0; const char* name = sysTypeNameAt(i); i++) {
        SysTypeConf conf{};
        if (sysTypeShape(name, &conf) != 0) continue;
        unsigned bit = unsigned(conf.systemCompat);
        const bool single = bit == kSolo;
        const char* unit = single ? chassis_map_type_to_name(kSingleUnitCode, bit) : name;
        const char* file = chassis_map_name_to_file(unit, bit);
        // A type whose unit has no definition file is left out, so findType later reports its name
        // as unknown.
        if (file) out.push_back({name, bit, file});
    }
    return out;
}

// The root folder as an absolute, normalised path; "" when unusable. The
// host's own root can never be a chassis root: every fixed path of the
// programs would then be the host's.
std::string rootFolder(const std::string& given, std::string& why) {
    if (given.empty() || given[0] != '/') {
        why = "the root must be an absolute path: " + given;
        return "";
    }
    std::string out;
    // At the top of the loop i stands on a '/', and part is the text up to the next one. Empty
    // parts and "." are dropped, so "/srv//a/./b/" becomes "/srv/a/b".
    size_t i = 0;
    while (i < given.size()) {
        size_t j = given.find('/', i + 1);
        std::string part = given.substr(i + 1, (j == std::string::npos ? given.size() : j) - i - 1);
        // Refused instead of resolved: cutting the part before it as text could name another
        // folder than the kernel reaches when that part is a link.
        if (part == "..") {
            why = "the root must not contain '..': " + given;
            return "";
        }
        if (!part.empty() && part != ".") out += "/" + part;
        i = j == std::string::npos ? given.size() : j;
    }
    // Nor a path that leads there through a link.
    std::error_code ec;
    // out is empty for "/" or "/.". For the rest, equivalent compares the files themselves after
    // following links; with ec it returns false for a path that does not exist yet, so a root
    // still to be created passes.
    if (out.empty() || fs::equivalent(out, "/", ec)) {
        why = "the host's / cannot be a chassis root: " + given;
        return "";
    }
    return out;
}

}  // namespace

const SystemType* findType(const std::string& name) {
    // Built at the first call and kept until the process ends, so the pointer handed out stays
    // valid in Options::type.
    static const std::vector<SystemType> kTypes = makeTypes();
    for (const auto& t : kTypes)
        if (strcasecmp(t.name, name.c_str()) == 0) return &t;
    return nullptr;
}

const char* usage() {
    return "usage: chassis [start] [--type VORN|Morvessa|Ondessa|SOLO] [--root DIR]\n"
           "                      [--card SLOT=MODEL]... [--hub "
           "SLOT/HUB[=HUBSLOT:MODEL[:WIDTH],...]]...\n"
           "                      [--skip PROGRAM]... [--no-namespace] [--no-power-cycle]\n"
           "       chassis stop  [--root DIR]\n"
           "       chassis login [--root DIR] [--user NAME] [--console]\n"
           "       chassis status [--root DIR]\n"
           "       chassis run [--root DIR] TOOL [ARGUMENT]...\n"
           "       chassis backup-passwd [--root DIR]\n"
           "The root is DIR, else $ZELV_ROOT, else the folder chassis of the build.\n"
           "--card plugs a card of that model into the slot before the line-card daemon starts.\n"
           "--hub puts a hub unit behind the hub proxy card of a --card, with cards in its slots.\n"
           "--skip leaves a program of the boot sequence out (to run it by hand, say).\n"
           "--no-power-cycle: a reboot of the chassis leaves it running (it power-cycles\n"
           "  by default, and stops after more than 3 power cycles within a minute).\n"
           "login --console opens the session on the simulated board's console.\n"
           "status lists the programs, their pids and the pid registry's lines.\n"
           "run runs a tool inside the chassis: a program of its /bin/Zelv (rtcctl,\n"
           "typelink, ...) by name, else a program of this host's PATH (kill, ...).\n"
           "backup-passwd copies the root's etc/passwd, changed by hand, to the backup\n"
           "  that each start puts back, with its checksum, as an account change does.\n";
}

namespace {

// Tests the characters without converting: "" and "-1" fail, while "007" passes and is handed on
// as written.
bool digits(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// SLOT/HUB[=HUBSLOT:MODEL[:WIDTH],...] as board control lines.
bool parseHub(const std::string& text, std::vector<std::string>& lines, std::string& why) {
    // Set up front so that the early false returns below carry it.
    why = "a hub is SLOT/HUB[=HUBSLOT:MODEL[:WIDTH],...]: " + text;
    size_t eq = text.find('='), slash = text.find('/');
    std::string unit = text.substr(0, eq);
    // A slash beyond unit lies after the '=', as in "2=1/1", where the hub number is missing.
    if (slash == std::string::npos || slash > unit.size() || !digits(unit.substr(0, slash)) ||
        !digits(unit.substr(slash + 1)))
        return false;
    const std::string slot = unit.substr(0, slash), hub = unit.substr(slash + 1);
    // The plug line goes ahead of the hub's cards. For "2/1=3:A:2,4:B" the result is "hub plug 2
    // 1", "hub card 2 1 3 A 2" and "hub card 2 1 4 B 1".
    lines.push_back("hub plug " + slot + " " + hub);
    if (eq == std::string::npos) return true;
    std::string rest = text.substr(eq + 1);
    // The bound is <=, so that a bare "=" or a trailing comma gives one more, empty card, which is
    // refused below. After the last card at is size + 1 and the loop ends.
    for (size_t at = 0; at <= rest.size();) {
        size_t end = rest.find(',', at);
        if (end == std::string::npos) end = rest.size();
        std::string card = rest.substr(at, end - at);
        // When there is no first colon, npos is passed on as the start of the search; npos + 1
        // would wrap to 0.
        size_t c1 = card.find(':'), c2 = card.find(':', c1 == std::string::npos ? c1 : c1 + 1);
        if (c1 == std::string::npos || !digits(card.substr(0, c1)) || c1 + 1 >= card.size())
            return false;
        // Without a second colon npos takes the rest as the model, and the width becomes 1. "3::2"
        // gives an empty model and is refused.
        std::string model = card.substr(c1 + 1, c2 == std::string::npos ? c2 : c2 - c1 - 1);
        std::string width = c2 == std::string::npos ? "1" : card.substr(c2 + 1);
        if (model.empty() || !digits(width)) return false;
        lines.push_back("hub card " + slot + " " + hub + " " + card.substr(0, c1) + " " + model +
                        " " + width);
        at = end + 1;
    }
    why.clear();
    return true;
}

}  // namespace

// Works in three passes: an optional leading command word, the options in any order, then the
// checks that need the final values. Without a command word the default of Options, Start, stands.
bool parseOptions(int argc, char** argv, Options& o, std::string& why) {
    int i = 1;
    if (i < argc && argv[i][0] != '-') {
        std::string c = argv[i++];
        if (c == "start")
            o.cmd = Command::Start;
        else if (c == "stop")
            o.cmd = Command::Stop;
        else if (c == "login")
            o.cmd = Command::Login;
        else if (c == "status")
            o.cmd = Command::Status;
        else if (c == "run")
            o.cmd = Command::Run;
        else if (c == "backup-passwd")
            o.cmd = Command::BackupPasswd;
        else {
            why = "unknown command " + c;
            return false;
        }
    }
    std::string type = "VORN", root;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        // An option that lacks its value or belongs to another command matches no branch and ends
        // as an unexpected argument, as in "chassis stop --skip X".
        bool hasValue = i + 1 < argc;
        if (a == "--type" && hasValue && o.cmd == Command::Start)
            type = argv[++i];
        else if (a == "--root" && hasValue)
            root = argv[++i];
        else if (a == "--user" && hasValue && o.cmd == Command::Login)
            o.user = argv[++i];
        else if (a == "--console" && o.cmd == Command::Login)
            o.console = true;
        else if (a == "--card" && hasValue && o.cmd == Command::Start) {
            std::string card = argv[++i];
            size_t eq = card.find('=');
            // The first character that is no digit must be the '=' itself: in "12=X" both are at
            // 2, in "1a=X" they are at 1 and 2. The other tests refuse an empty slot or model.
            if (eq == 0 || eq == std::string::npos || eq + 1 == card.size() ||
                card.find_first_not_of("0123456789") != eq) {
                why = "a card is SLOT=MODEL: " + card;
                return false;
            }
            o.cards.emplace_back(card.substr(0, eq), card.substr(eq + 1));
        } else if (a == "--hub" && hasValue && o.cmd == Command::Start) {
            if (!parseHub(argv[++i], o.hubs, why)) return false;
        } else if (a == "--skip" && hasValue && o.cmd == Command::Start)
            o.skip.emplace_back(argv[++i]);
        else if (a == "--no-namespace" && o.cmd == Command::Start)
            o.isolate = false;
        else if (a == "--no-power-cycle" && o.cmd == Command::Start)
            o.powerCycle = false;
        else if (o.cmd == Command::Run && a[0] != '-') {
            // Options of the launcher must therefore precede the tool: "run --root /r kill -9 5"
            // leaves "kill", "-9" and "5" here, with -9 not taken for an option of chassis.
            o.run.assign(argv + i, argv + argc);  // the tool's own arguments follow
            break;
        } else {
            why = "unexpected argument " + a;
            return false;
        }
    }
    if (o.cmd == Command::Run && o.run.empty()) {
        why = "run needs a tool";
        return false;
    }
    // Commands other than start do not accept --type, so they get the default type here.
    o.type = findType(type);
    if (!o.type) {
        why = "unknown system type " + type;
        return false;
    }
    // Waits until the options are read, so the order of --type and --card does not matter.
    if (o.type->bit == kSolo && (!o.cards.empty() || !o.hubs.empty())) {
        why = "the single unit has no slots for --card or --hub";
        return false;
    }
    if (root.empty()) {
        const char* env = std::getenv("ZELV_ROOT");
        // An empty variable counts as unset. Its value goes through rootFolder like that of
        // --root, so a relative path is refused here too.
        root = env && *env ? env : buildPath("chassis");
    }
    o.root = rootFolder(root, why);
    return !o.root.empty();
}

}  // namespace launch
