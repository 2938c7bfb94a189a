// The local commands every session build shares: uptime, the download
// status, and the maintenance commands (!shell, resetUc, resetEE) that
// only an administrator or the console may run.
#include <cstdio>
#include <cstring>

#include "clnt/clntcore.h"
#include "device/eeprom.h"
#include "device/probes.h"
#include "msg/cmdrun.h"
#include "platform/clock.h"

UserEntry loginRecord;

namespace {

constexpr char kShellCommand[] = "/bin/sh sh";
constexpr const char* kPermissionDenied = "Permission denied";
// The system database from its byte 32 (the boot loader's 32 bytes stay)
// to its end, in record-sized chunks.
constexpr uint32_t kResetFrom = 32;
constexpr uint32_t kResetEnd = 1316;

}  // namespace

bool maySupervise(const UserEntry& login, bool console) {
    return console || (be32(login.permission) & kPermAdmin) != 0;
}

bool maySupervise() {
    return maySupervise(loginRecord, isConsole() != 0);
}

void formatUptime(long seconds, char* out, size_t size) {
    const long days = seconds / 86400;
    const long hours = seconds / 3600 - 24 * days;
    const long minutes = seconds / 60 - 1440 * days - 60 * hours;
    const long rest = seconds - 86400 * days - 3600 * hours - 60 * minutes;
    std::snprintf(out, size, "%ld seconds (%ld days %ld hours %ld min %ld sec)\n", seconds, days,
                  hours, minutes, rest);
}

void doUptime(char*) {
    char text[128];
    formatUptime((long)plat::uptime(), text, sizeof text);
    std::fputs(text, stdout);
    std::fflush(stdout);
}

void doDownloadStatus(char*) {
    char status[100];
    getDownloadStatus(status, sizeof status);
    status[std::strcspn(status, "\n")] = '\0';
    std::puts(status);
}

void doShell(char* line) {
    if (!maySupervise()) {
        std::puts(kPermissionDenied);
        return;
    }
    if (!line || line[0] != '!') return;
    std::fflush(stdout);
    exec_sh_command(kShellCommand, sizeof kShellCommand, 0);
}

void doResetUc(char*) {
    if (!maySupervise()) {
        std::puts(kPermissionDenied);
        return;
    }
    int handle = rtcInit();
    if (handle < 0) return;
    dsDoResetUc(handle);
    rtcClose(handle);
}

void doResetEeprom(char*) {
    if (!maySupervise()) {
        std::puts(kPermissionDenied);
        return;
    }
    int handle = rtcInit();
    if (handle < 0) return;
    // A missing write device would end the process in the middle of the
    // reset; refuse before the first chunk instead.
    if (dsEepromWritable() != 0) {
        std::puts("Reset EEPROM failed");
        rtcClose(handle);
        return;
    }
    for (uint32_t at = kResetFrom; at < kResetEnd; at += kEepromReqMax) {
        EepromReq req{};
        req.offset = at;
        req.length = at + kEepromReqMax <= kResetEnd ? kEepromReqMax : kResetEnd - at;
        std::memset(req.data, 0xFF, req.length);
        if (dsSetEeprom(handle, &req) != 0) {
            std::puts("Reset EEPROM failed");
            break;
        }
        std::printf("Reset EEPROM sucessfully at offset %x\n", at);
    }
    std::fflush(stdout);
    rtcClose(handle);
}
