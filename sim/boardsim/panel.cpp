/*
 * Keeps the panel's one shared state and moves data through it in three ways. Expander output
 * changes and forwarded line changes flow in and end up as LED history and display contents;
 * report bytes are gathered until they form whole frames. Control commands read that state or
 * alter it, setting *changed when an input such as a plug, cage or strap has moved, and
 * panelDriveInputs turns it into expander levels when called. Output changes are taken before line
 * changes or a command are handled, so both see the current power and LED state.
 */
#include "panel.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "boardsim.h"
#include "modmsg/frame.h"
#include "pinctl/pin_table.h"
#include "platform/file.h"
#include "platform/gpio_forward.h"
#include "platform/i2c_expander_model.h"
#include "platform/root.h"
#include "platform/sysfs.h"

namespace boardsim {

namespace {

namespace em = plat::expander_model;

namespace pin = pinctl::pin;

// The chip address of an expander pin code.
constexpr int chipOf(int code) {
    return em::kChipAddr[pinctl::expanderLine(code).chip];
}
// The level of an expander output pin in a change of its chip's outputs.
bool outputLevel(const em::OutputChange& c, int code) {
    const uint8_t port = pinctl::expanderLine(code).port ? c.port1 : c.port0;
    return (port & pinctl::expanderMask(code)) != 0;
}
constexpr size_t kReportsKept = 512;

const char* ledColour(const em::OutputChange& c) {
    const bool a = outputLevel(c, pin::kLedA), b = outputLevel(c, pin::kLedB);
    return a ? (b ? "yellow" : "green") : (b ? "red" : "off");
}

// Adds a colour to the history unless it repeats the newest one, which happens when another output
// of the same chip changes.
void recordLed(int64_t ms, const std::string& colour) {
    auto& h = panel().led;
    if (!h.empty() && h.back().second == colour) return;
    // The in-between state of a two-write change is merged away.
    if (!h.empty() && ms - h.back().first < kLedSettleMs) {
        // The entry keeps its first time, so the settle window runs from there: off at 1000 and
        // red at 1005 become red at 1000.
        h.back().second = colour;
        // If the merge brings back the colour before it, the short blink leaves no entry: red,
        // off, red within 20 ms stays one red.
        if (h.size() >= 2 && h[h.size() - 2].second == colour) h.pop_back();
        return;
    }
    h.push_back({ms, colour});
    if (h.size() > kLedKept) h.erase(h.begin());
}

// Accepts a whole decimal string only, so "12x" and "" fail. An overflowing number comes back
// clamped by strtol, and the callers' range checks then reject it.
bool number(const std::string& s, long& v) {
    if (s.empty()) return false;
    char* end = nullptr;
    v = std::strtol(s.c_str(), &end, 10);
    return *end == '\0';
}

std::string hexOf(const Bytes& b) {
    return toHex(b);
}

// A report frame shown decoded: time, opcode, kind, command, payload.
std::string decodeReport(const ReportFrame& r) {
    std::ostringstream out;
    out << (r.ms - panel().startMs);
    // The words are big-endian and the last one read, w(12), reaches byte 13, so the header must
    // be complete.
    if (r.bytes.size() >= kMsgHeaderSize) {
        auto w = [&](size_t i) { return unsigned(r.bytes[i] << 8 | r.bytes[i + 1]); };
        out << " len " << w(0) << " addr " << std::hex << w(2) << std::dec << " type " << w(8)
            << " op " << w(10) << " cmd " << w(12);
    }
    out << " " << hexOf(r.bytes);
    return out.str();
}

std::string cmdDisplayPanel(const std::vector<std::string>& a, bool* changed) {
    PanelState& p = panel();
    if (a.size() == 1) {
        std::ostringstream out;
        out << "OK " << (p.displayPlugged ? "plugged" : "pulled") << " "
            << (p.display.powered() ? "on" : "off") << "\n"
            << "|" << p.display.row(0) << "|\n|" << p.display.row(1) << "|\n"
            << "cursor " << p.display.cursorRow() << " " << p.display.cursorCol() << " clears "
            << p.display.clears() << " changes " << p.display.changes();
        return out.str();
    }
    if (a[1] == "plug" || a[1] == "pull") {
        p.displayPlugged = a[1] == "plug";
        // Pulling turns the display off at once; plugging leaves power to the next
        // panelTakeOutputs, which still knows the last level of the power line.
        if (!p.displayPlugged) p.display.setPowered(false);
        *changed = true;
        return "OK";
    }
    return "ERR usage: panel [plug|pull]";
}

}  // namespace

// Created on first use and shared by every function here without a lock.
PanelState& panel() {
    static PanelState p;
    return p;
}

void panelDriveInputs(uint8_t (&ports)[2][2]) {
    const PanelState& p = panel();
    // Presence lines are active low: a plugged part is driven as false, an absent one as true.
    driveLine(ports, pin::kDisplayPresent, !p.displayPlugged);
    for (int i = 0; i < 2; ++i) driveLine(ports, pin::kSfpPresent[i], !p.sfpPresent[i]);
    // One strap per bit, lowest first: version 5 drives true, false, true.
    for (int i = 0; i < 3; ++i) driveLine(ports, pin::kHwVersion[i], (p.hwVersion >> i) & 1);
}

bool panelWriteSfpLines() {
    // The first call fixes the zero point for the times shown by "led" and "reports"; 0 means not
    // yet set.
    if (panel().startMs == 0) panel().startMs = nowMs();
    for (int i = 0; i < 2; ++i) {
        const std::string dir =
            plat::rootPath("/sys/class/gpio/gpio" + std::to_string(pin::kSfpAlarm[i]));
        ::mkdir(dir.c_str(), 0755);
        // The mkdir result is not checked because the directory may already exist; a real failure
        // shows up here instead.
        if (!plat::replaceFile(dir + "/value", panel().sfpAlarm[i] ? "1\n" : "0\n", 0644))
            return false;
    }
    return true;
}

void panelTakeOutputs() {
    PanelState& p = panel();
    for (const em::OutputChange& c : em::outputChanges(p.outCursor)) {
        if (c.addr == chipOf(pin::kLedA)) recordLed(c.ms, ledColour(c));
        if (c.addr == chipOf(pin::kDisplayPower))
            p.displayPowered = outputLevel(c, pin::kDisplayPower);
    }
    // Needs both conditions, and runs even without new changes so that a replugged display regains
    // its power.
    p.display.setPowered(p.displayPlugged && p.displayPowered);
}

void panelLineChanges(const uint8_t* bytes, size_t n) {
    panelTakeOutputs();
    // Copies each record out, as the byte buffer need not be aligned for it; an incomplete record
    // at the end is ignored.
    for (size_t i = 0; i + sizeof(plat::gpio_forward::Change) <= n;
         i += sizeof(plat::gpio_forward::Change)) {
        plat::gpio_forward::Change c;
        std::memcpy(&c, bytes + i, sizeof c);
        panel().display.line(c.gpio, c.level);
    }
}

// Input may be split anywhere: an incomplete frame waits in reportPart for the next call. Frames
// completed by one call share one arrival time.
void panelReportBytes(const uint8_t* bytes, size_t n) {
    PanelState& p = panel();
    p.reportPart.insert(p.reportPart.end(), bytes, bytes + n);
    const int64_t now = nowMs();
    for (;;) {
        if (p.reportPart.size() < 2) return;
        // The length word does not count itself, so a value of 12 means a 14-byte frame.
        size_t len = size_t(p.reportPart[0] << 8 | p.reportPart[1]) + 2;
        // Dropping one byte at a time lets the stream find the next plausible length word after
        // garbage, and each pass still shortens the buffer, so the loop ends.
        if (len < kMsgHeaderSize || len > kMsgFrameMax) len = 1;  // not a frame: drop a byte
        if (p.reportPart.size() < len) return;
        if (len > 1) {
            p.reports.push_back(
                {now, Bytes(p.reportPart.begin(), p.reportPart.begin() + long(len))});
            if (p.reports.size() > kReportsKept) p.reports.erase(p.reports.begin());
        }
        p.reportPart.erase(p.reportPart.begin(), p.reportPart.begin() + long(len));
    }
}

// No value from the expander model counts as not busy.
bool panelKeysBusy() {
    auto left = em::keyReadsLeft(chipOf(pin::kButtons[0]));
    return left && *left > 0;
}

uint64_t panelKeyReads() {
    return em::inputReads(chipOf(pin::kButtons[0])).value_or(0);
}

void panelKeysCancel() {
    const int keys0 = pin::kButtons[0];
    em::pressKeys(chipOf(keys0), pinctl::expanderLine(keys0).port, 0, 0, 0);
}

// Arguments are indexed without a count check, so the caller must pass at least a[1] for key,
// chord, hwver and hwmon, and a[2] for sfp.
std::string panelCommand(Board&, const std::vector<std::string>& a, bool* changed) {
    PanelState& p = panel();
    panelTakeOutputs();
    const std::string& w = a[0];
    if (w == "panel") return cmdDisplayPanel(a, changed);
    if (w == "key" || w == "chord") {
        // key K [N]: key K held for N reads and released for N; chord K+K
        // [COUNT]: both held for COUNT reads, then released for N.
        uint8_t mask = 0;
        std::istringstream keys(a[1]);
        for (std::string k; std::getline(keys, k, '+');) {
            long v;
            if (!number(k, v) || v < 0 || v >= long(std::size(pin::kButtons)))
                return "ERR bad key " + k + " (0-4)";
            // Keys are combined into one mask, so "0+3" presses both in the same script and a
            // repeated key changes nothing.
            mask |= pinctl::expanderMask(pin::kButtons[v]);
        }
        long n = kKeyReads;
        if (a.size() > 2 && (!number(a[2], n) || n < 1 || n > 100000))
            return "ERR bad count " + a[2];
        const int keys0 = pin::kButtons[0];
        // One chip and port, those of button 0, serve the whole mask, so all buttons must sit on
        // that port. The count sets only the first phase: "key 2 20" passes 20 and then kKeyReads,
        // 8.
        if (!em::pressKeys(chipOf(keys0), pinctl::expanderLine(keys0).port, mask, uint32_t(n),
                           kKeyReads))
            return "ERR cannot press keys";
        return "WAIT";
    }
    if (w == "led") {
        std::ostringstream out;
        out << "OK " << (p.led.empty() ? "unlit" : p.led.back().second);
        for (const auto& [ms, c] : p.led) out << "\n" << (ms - p.startMs) << " " << c;
        return out.str();
    }
    if (w == "sfp") {
        long i;
        if (!number(a[1], i) || i < 1 || i > 2) return "ERR bad cage " + a[1];
        const std::string& s = a[2];
        if (s == "present" || s == "absent")
            p.sfpPresent[i - 1] = s == "present";
        else if (s == "ok" || s == "alarm")
            p.sfpAlarm[i - 1] = s == "alarm";
        else
            return "ERR bad cage state " + s + " (present, absent, ok, alarm)";
        *changed = true;
        // Both alarm files are rewritten even for a presence change, and the new state stays if
        // writing fails.
        return panelWriteSfpLines() ? "OK" : "ERR cannot write the SFP alarm lines";
    }
    if (w == "hwver") {
        long v;
        if (!number(a[1], v) || v < 0 || v > 7) return "ERR bad version " + a[1] + " (0-7)";
        p.hwVersion = int(v);
        *changed = true;
        return "OK";
    }
    if (w == "hwmon") {
        if (a[1] != "absent") return "ERR usage: hwmon absent (temp writes it again)";
        const std::string path = plat::rootPath(plat::kHwmonTempPath);
        // A file that is already gone counts as success, so the command can be repeated.
        return plat::removeReplacedFile(path) || errno == ENOENT
                   ? "OK"
                   : "ERR cannot remove the hwmon file";
    }
    if (w == "reports") {
        std::string out = "OK " + std::to_string(p.reports.size());
        for (const ReportFrame& r : p.reports) out += "\n" + decodeReport(r);
        // Clears after the text is built, so the answer still lists the frames being dropped.
        if (a.size() > 1 && a[1] == "clear") p.reports.clear();
        return out;
    }
    return "ERR unknown panel command " + w;
}

}  // namespace boardsim
