// The control commands: one text line in, one answer out. A table of
// commands, each with its word, its argument count and its handler.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "boardsim.h"
#include "hubs.h"
#include "panel.h"
#include "platform/i2c_expander_model.h"
#include "serial_module.h"

namespace boardsim {

namespace {

using Args = std::vector<std::string>;

// What one command works on, living only for that run: the board, the split words with the
// command's own word at index 0, and a flag for handlers that change board state. Handlers index
// the words without a size check because runCommand has already held the count against the table.
struct Ctx {
    Board& b;
    const Args& a;
    bool changed = false;
};

// Accepts a word only if all of it is a number: "12x" stops the parse at x and fails, and so does
// an empty word.
bool number(const std::string& s, long& v, int base = 10) {
    if (s.empty()) return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so a stale error would
    // otherwise reject a good number.
    errno = 0;
    v = std::strtol(s.c_str(), &end, base);
    return errno == 0 && *end == '\0';
}

// Slot argument: 1..slots, or 0 too where the controller unit answers.
std::string slotArg(Ctx& c, size_t i, bool controllerToo, int& slot) {
    // Both low and high limits come from the chassis, so slot 0 passes only when the caller allows
    // it and the chassis has a peer. With 16 slots, 17 would be refused. The slot is written only
    // on success, which is signalled by an empty string; a failure is already a full ERR answer.
    long v;
    int low = controllerToo && c.b.chassis->peer ? 0 : 1;
    if (!number(c.a[i], v) || v < low || v > c.b.chassis->slots) return "ERR bad slot " + c.a[i];
    slot = int(v);
    return "";
}

// A module that is plugged in, by its slot argument.
std::string moduleArg(Ctx& c, Module*& m) {
    // The slot is taken from word 1, so a command that uses this must have SLOT as its first
    // argument. The pointer is set only when the returned string is empty; callers must check that
    // before they touch the module.
    int slot;
    std::string e = slotArg(c, 1, true, slot);
    if (!e.empty()) return e;
    if (!c.b.slots[slot].plugged) return "ERR slot " + c.a[1] + " is empty";
    m = &c.b.slots[slot];
    return "";
}

// Joins the words from one index on with single spaces. The line was split at white space, so runs
// of blanks in the text sent come back as one; an index past the end gives an empty string.
std::string rest(const Args& a, size_t from) {
    std::string out;
    for (size_t i = from; i < a.size(); ++i) out += (i > from ? " " : "") + a[i];
    return out;
}

std::string cmdPing(Ctx& c) {
    return std::string("OK ") + c.b.chassis->name;
}

std::string cmdPlug(Ctx& c) {
    int slot;
    std::string e = slotArg(c, 1, false, slot);
    if (!e.empty()) return e;
    // The width stays 1 when the optional fourth word is left out.
    long width = 1;
    if (c.a.size() > 3 && !number(c.a[3], width)) return "ERR bad width " + c.a[3];
    e = plugCard(c.b, slot, c.a[2], int(width));
    // The reasons of plugCard lack the ERR prefix that those of slotArg carry, so it is added
    // here.
    if (!e.empty()) return "ERR " + e;
    c.changed = true;
    return "OK";
}

std::string cmdPull(Ctx& c) {
    int slot;
    std::string e = slotArg(c, 1, false, slot);
    if (!e.empty()) return e;
    // Pulling an empty slot is an error, so that a test script notices a wrong slot, and the
    // changed flag stays false.
    if (!c.b.slots[slot].plugged) return "ERR slot " + c.a[1] + " is empty";
    pullCard(c.b, slot);
    c.changed = true;
    return "OK";
}

std::string cmdSet(Ctx& c) {
    Module* m;
    std::string e = moduleArg(c, m);
    long op;
    if (!e.empty()) return e;
    // Opcodes 1 to 76 can hold a value. The text may be empty, since the table asks for only two
    // arguments, and setting an opcode again replaces its earlier value.
    if (!number(c.a[2], op) || op < 1 || op > 76) return "ERR bad opcode " + c.a[2];
    std::string text = rest(c.a, 3);
    if (text.size() > 39) return "ERR value too long";
    m->values[int(op)] = text;
    return "OK";
}

std::string cmdGet(Ctx& c) {
    Module* m;
    std::string e = moduleArg(c, m);
    long op;
    if (!e.empty()) return e;
    if (!number(c.a[2], op)) return "ERR bad opcode " + c.a[2];
    // A lookup with find, because indexing the map would create an empty value for an opcode that
    // was merely asked about.
    auto v = m->values.find(int(op));
    if (v == m->values.end()) return "ERR no value of opcode " + c.a[2];
    return "OK " + v->second;
}

std::string cmdAlarm(Ctx& c) {
    Module* m;
    std::string e = moduleArg(c, m);
    // The extension mask is optional and defaults to 0, which leaves the last two alarm bytes as
    // they were. Both masks are read as hexadecimal, with or without 0x.
    long mask, ext = 0;
    if (!e.empty()) return e;
    if (!number(c.a[2], mask, 16) || mask < 0 || mask > 0xFFFF) return "ERR bad mask " + c.a[2];
    if (c.a.size() > 3 && (!number(c.a[3], ext, 16) || ext < 0 || ext > 0xFFFF))
        return "ERR bad mask " + c.a[3];
    // Raised bits add to those still pending; the line-card daemon's alarm
    // reset (opcode 41) clears them.
    m->alarm[0] |= uint8_t(mask >> 8);
    // Each 16-bit mask is split high byte first: mask 8001 sets bit 0x80 in byte 0 and bit 0x01 in
    // byte 1.
    m->alarm[1] |= uint8_t(mask);
    m->alarm[2] |= uint8_t(ext >> 8);
    m->alarm[3] |= uint8_t(ext);
    c.changed = true;
    return "OK";
}

std::string cmdDisplay(Ctx& c) {
    Module* m;
    std::string e = moduleArg(c, m);
    if (!e.empty()) return e;
    // "display SLOT end": the module's display answers say it has ended.
    if (c.a.size() == 3 && c.a[2] == "end") {
        // Only the single word "end" counts, so "display 3 the end" is shown as text. The display
        // text itself is kept.
        m->displayEnded = true;
        return "OK";
    }
    // New text brings an ended display back.
    m->displayEnded = false;
    // The text is cut or padded with blanks to exactly 48 characters, so 5 characters gain 43
    // blanks and no text at all gives a blank display.
    m->display = rest(c.a, 2).substr(0, 48);
    m->display.resize(48, ' ');
    return "OK";
}

std::string cmdFault(Ctx& c) {
    Module* m;
    std::string e = moduleArg(c, m);
    if (!e.empty()) return e;
    std::optional<Fault> f = faultByName(c.a[2]);
    if (!f) return "ERR no fault " + c.a[2] + " (none, silent, late, badsum, nak, ack)";
    // Without an opcode word this stays -1, which lies outside the 0 to 76 that can be typed, so
    // it cannot be mistaken for a chosen opcode.
    long op = -1;
    if (c.a.size() > 3 && (!number(c.a[3], op) || op < 0 || op > 76))
        return "ERR bad opcode " + c.a[3];
    // Both fields are set together after all checks, so a bad opcode leaves the earlier fault in
    // force, and a new fault drops the opcode of the one before.
    m->fault = *f;
    m->faultOpcode = int(op);
    return "OK";
}

std::string cmdDelay(Ctx& c) {
    Module* m;
    std::string e = moduleArg(c, m);
    long ms;
    if (!e.empty()) return e;
    if (!number(c.a[2], ms) || ms < 0 || ms > 10000) return "ERR bad delay " + c.a[2];
    m->delayMs = int(ms);
    return "OK";
}

std::string cmdFrames(Ctx& c) {
    Module* m;
    std::string e = moduleArg(c, m);
    if (!e.empty()) return e;
    // One line of hex per logged frame after the OK line; reading does not empty the log, which is
    // left to cmdClear.
    std::string out = "OK";
    for (const Bytes& f : m->frames) out += "\n" + toHex(f);
    return out;
}

std::string cmdClear(Ctx& c) {
    Module* m;
    std::string e = moduleArg(c, m);
    if (!e.empty()) return e;
    m->frames.clear();
    return "OK";
}

std::string cmdPsu(Ctx& c) {
    long n;
    // Supplies are numbered from 1 in the command and from 0 in the arrays. Presence and health
    // are separate flags: "absent" leaves the health flag alone, and "ok" does not make a supply
    // present.
    if (!number(c.a[1], n) || n < 1 || n > 2) return "ERR bad supply " + c.a[1];
    const std::string& s = c.a[2];
    if (s == "present")
        c.b.psuPresent[n - 1] = true;
    else if (s == "absent")
        c.b.psuPresent[n - 1] = false;
    else if (s == "ok")
        c.b.psuGood[n - 1] = true;
    else if (s == "alarm")
        c.b.psuGood[n - 1] = false;
    else
        return "ERR bad supply state " + s + " (present, absent, ok, alarm)";
    c.changed = true;
    return "OK";
}

std::string cmdTemp(Ctx& c) {
    long v;
    // The unit is a thousandth of a degree, so the range is -100 to 200 degrees and 45500 means
    // 45.5.
    if (!number(c.a[1], v) || v < -100000 || v > 200000) return "ERR bad temperature " + c.a[1];
    c.b.tempMilli = int(v);
    return hwmonWrite(c.b) ? "OK" : "ERR cannot write the hwmon file";
}

std::string cmdList(Ctx& c) {
    std::ostringstream out;
    out << "OK " << c.b.chassis->name;
    // Runs from 0 up to and including the slot count, so that a plugged unit in slot 0 is listed
    // too. Empty slots are left out, and an empty chassis gives the OK line alone.
    for (int s = 0; s <= c.b.chassis->slots; ++s) {
        const Module& m = c.b.slots[s];
        if (!m.plugged) continue;
        out << "\n"
            << s << " " << m.model << " type " << m.type << " width " << m.width << " fault "
            << faultName(m.fault) << " delay " << m.delayMs;
    }
    return out.str();
}

std::string cmdRtc(Ctx& c) {
    return rtcCommand(c.b.devices.rtc, c.a);
}

std::string cmdWatchdog(Ctx& c) {
    return watchdogCommand(c.b.devices.watchdog, c.a, nowMs());
}

std::string cmdHub(Ctx& c) {
    // The changed flag is passed by address, so the hub code decides which of its subcommands
    // count as a change.
    return hubCommand(c.b, c.a, &c.changed);
}

std::string cmdSerial(Ctx& c) {
    return serialCommand(c.b, c.a);
}
std::string cmdPanel(Ctx& c) {
    // Several words of the table lead here, so the word at index 0 goes along with the arguments
    // to tell them apart.
    return panelCommand(c.b, c.a, &c.changed);
}

// The programs of the chassis were stopped and their IPC objects removed;
// the board stays powered for them to boot again.
std::string cmdPowerCycle(Ctx& c) {
    return shadowsPowerCycle(c.b) ? "OK" : "ERR cannot set the pins up again";
}

// The I/O expanders' transfers, oldest first, one line each: the chip's
// address, R or W, the result (byte count or -1) and the bytes in hex;
// "expander writes" the writes alone (the gateway reads the inputs every
// millisecond), "expander clear" forgets them.
std::string cmdExpander(Ctx& c) {
    namespace em = plat::expander_model;
    // The table allows at most one argument, so the cases are none, "writes" and "clear"; anything
    // else gets the usage line.
    const bool writesOnly = c.a.size() == 2 && c.a[1] == "writes";
    if (c.a.size() == 2 && !writesOnly) {
        if (c.a[1] != "clear") return "ERR usage: expander [clear|writes]";
        return em::clearExchanges() ? "OK" : "ERR no expander model";
    }
    std::ostringstream out;
    out << "OK";
    // Room for a line break, the address, the direction letter and a full negative int; the bytes
    // have no fixed length and are appended outside it.
    char head[32];
    for (const em::Exchange& x : em::exchanges()) {
        if (writesOnly && x.read) continue;
        std::snprintf(head, sizeof head, "\n0x%02x %c %d", x.addr, x.read ? 'R' : 'W', x.result);
        out << head;
        if (!x.bytes.empty()) out << " " << toHex(x.bytes);
    }
    return out.str();
}

struct Command {
    const char* word;
    size_t minArgs;  // words after the command's own
    size_t maxArgs;
    // Returns the whole answer, OK or ERR included.
    std::string (*run)(Ctx&);
    const char* usage;
};

// Words are compared exactly, and each entry's limits must cover what its handler indexes
// unchecked: one that reads word 2 needs a minimum of 2, or a size check of its own. A maximum of
// 99 leaves room for free text.
const Command kCommands[] = {
    {"ping", 0, 0, cmdPing, "ping"},
    {"plug", 2, 3, cmdPlug, "plug SLOT MODEL [WIDTH]"},
    {"pull", 1, 1, cmdPull, "pull SLOT"},
    {"set", 2, 99, cmdSet, "set SLOT OPCODE TEXT..."},
    {"get", 2, 2, cmdGet, "get SLOT OPCODE"},
    {"alarm", 2, 3, cmdAlarm, "alarm SLOT MASK [EXTMASK]"},
    {"display", 1, 99, cmdDisplay, "display SLOT TEXT...|end"},
    {"fault", 2, 3, cmdFault, "fault SLOT none|silent|late|badsum|nak|ack [OPCODE]"},
    {"delay", 2, 2, cmdDelay, "delay SLOT MS"},
    {"frames", 1, 1, cmdFrames, "frames SLOT"},
    {"clear", 1, 1, cmdClear, "clear SLOT"},
    {"psu", 2, 2, cmdPsu, "psu 1|2 present|absent|ok|alarm"},
    {"temp", 1, 1, cmdTemp, "temp MILLIDEGREES"},
    {"list", 0, 0, cmdList, "list"},
    {"rtc", 0, 3, cmdRtc, "rtc [set YYYY-MM-DD HH:MM:SS | fault none|open|io]"},
    {"hub", 1, 99, cmdHub, "hub plug|pull|card|uncard|set|alarm|fault|list ..."},
    {"watchdog", 0, 2, cmdWatchdog, "watchdog [clear | timeout SECONDS | fault none|open|io]"},
    // The single unit's module serial port (serial_module.cpp).
    {"serial", 1, 2, cmdSerial,
     "serial show|split BYTES|off|overlong on|off|versions accept|refuse"},
    // The front panel and its neighbours (panel.cpp).
    {"panel", 0, 1, cmdPanel, "panel [plug|pull]"},
    {"key", 1, 2, cmdPanel, "key 0-4 [READS]"},
    {"chord", 1, 2, cmdPanel, "chord K+K [READS]"},
    {"led", 0, 0, cmdPanel, "led"},
    {"sfp", 2, 2, cmdPanel, "sfp 1|2 present|absent|ok|alarm"},
    {"hwver", 1, 1, cmdPanel, "hwver 0-7"},
    {"hwmon", 1, 1, cmdPanel, "hwmon absent"},
    {"reports", 0, 1, cmdPanel, "reports [clear]"},
    {"power-cycle", 0, 0, cmdPowerCycle, "power-cycle"},
    {"expander", 0, 1, cmdExpander, "expander [clear|writes]"},
};

}  // namespace

// Splits the line, finds the word and runs its handler. The caller's changed flag is written only
// when a handler ran, so it must be initialised beforehand: an empty line, unknown word or wrong
// argument count leaves it untouched.
std::string runCommand(Board& b, const std::string& line, bool* changed) {
    Args a;
    std::istringstream in(line);
    for (std::string w; in >> w;) a.push_back(w);
    if (a.empty()) return "ERR empty command";
    for (const Command& cmd : kCommands) {
        if (a[0] != cmd.word) continue;
        // The command's own word is not counted: "plug 3 X" has two arguments. The subtraction
        // cannot wrap, as an empty list was answered above.
        if (a.size() - 1 < cmd.minArgs || a.size() - 1 > cmd.maxArgs)
            return std::string("ERR usage: ") + cmd.usage;
        Ctx c{b, a};
        std::string out = cmd.run(c);
        if (changed) *changed = c.changed;
        return out;
    }
    // The list of words is built from the table, so a new entry shows up here by itself.
    std::string words;
    for (const Command& cmd : kCommands) words += std::string(" ") + cmd.word;
    return "ERR unknown command " + a[0] + "; commands:" + words;
}

}  // namespace boardsim
