// The stored text settings: host name, chassis name, system type, OEM
// vendor, SNMP contact and location. A change is validated, written to the
// EEPROM, read back into the mirror and compared with what was asked; the
// settings the SNMP agent publishes are then announced.
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "cmdargs.h"
#include "device/chassis.h"
#include "device/eeprom.h"
#include "device/sysdb.h"
#include "platform/netif.h"
#include "server.h"

namespace {

constexpr int kNameWidth = 20;
constexpr int kVendorWidth = 36;
constexpr int kSnmpTextWidth = 30;
constexpr uint32_t kChassisBitSolo = 1;

using Getter = int (*)(int, char*, int);

// One stored text field: its place, its width and its getter.
struct TextField {
    size_t offset;
    int width;
    Getter get;
    char* mirror;
    bool notice;  // published by the SNMP agent
};

std::string text(const char* field, int width) {
    return std::string(field, strnlen(field, size_t(width)));
}

// The common change: store, read back through the getter, compare.
void change(const TextField& f, const char* value, char* reply) {
    if (!ensureDev()) return setReply(reply, kAnsCommandFailed);
    EepromReq req{};
    req.offset = uint32_t(f.offset);
    req.length = uint32_t(f.width);
    if (SetStringEeprom(dev, &req, value, f.width) != 0) return setReply(reply, kAnsCommandFailed);
    if (f.get(dev, nullptr, f.width) == -1) return setReply(reply, kAnsCommandFailed);
    if (strcasecmp(text(f.mirror, f.width).c_str(), value) != 0)
        return setReply(reply, kAnsCommandFailed);
    setReply(reply, kAnsSuccessful);
    if (f.notice) announceChange(reply);
}

bool leadsWithAlnum(const char* field) {
    return std::isalnum(static_cast<unsigned char>(field[0])) != 0;
}

// The chassis bit of the stored system type: 1 for "SOLO", else the first
// of 2, 8 and 4 whose card model names hold it; 0 for none.
uint32_t storedChassisBit() {
    std::string type = text(_sysinfo.systemType, kNameWidth);
    if (type == "SOLO") return kChassisBitSolo;
    for (uint32_t bit : {2u, 8u, 4u})
        if (chassis_parse_name(type.c_str(), bit) == 0) return bit;
    return 0;
}

// The whole argument of a contact or location: one leading blank dropped,
// cut at the first line feed.
std::string wholeArgument(const char* arg) {
    std::string s = arg ? arg : "";
    if (!s.empty() && s[0] == ' ') s.erase(0, 1);
    return s.substr(0, s.find('\n'));
}

int snmpText(const char* arg, char* reply, const TextField& f) {
    if (!ensureDev()) {
        setReply(reply, kAnsCommandFailed);
        return 0;
    }
    CmdArgs a;
    splitCmdArg(arg, a);
    if (a.count == 0) {
        char out[kVendorWidth + 1] = {};
        if (f.get(dev, out, f.width) != 0) {
            setReply(reply, kAnsCommandFailed);
            return 0;
        }
        setReply(reply, text(out, f.width).c_str());
        return 0;
    }
    // A value that begins with a line feed leaves nothing: refused, so that
    // the stored text is never erased by it.
    std::string value = wholeArgument(arg);
    if (value.empty() || !isStringValid(value.c_str(), kSnmpTextWidth)) {
        setReply(reply, kAnsInvalidInputLower);
        return 0;
    }
    change(f, value.c_str(), reply);
    return 0;
}

}  // namespace

int SetStringEeprom(int handle, EepromReq* request, const char* value, int width) {
    if (handle == -1 || !request || !value || width <= 0 || width > int(kEepromReqMax)) return -1;
    size_t len = std::strlen(value);
    if (len >= size_t(width) || !isStringValid(value, int(len))) return -1;
    std::memset(request->data, 0, size_t(width));
    std::memcpy(request->data, value, len);
    return dsSetEeprom(handle, request) == 0 ? 0 : -1;
}

int isNameValid(const char* name) {
    if (!name || std::strlen(name) > 19) return -1;
    if (std::strcmp(name, "SOLO") == 0) return 0;
    for (uint32_t bit : {2u, 4u, 8u})
        if (chassis_parse_name(name, bit) == 0) return 0;
    return -1;
}

int doHostname(const char* arg, char* reply) {
    CmdArgs a;
    splitCmdArg(arg, a, true);
    if (a.count == 0) {
        std::string name = text(_sysinfo.hostname, kNameWidth);
        setReply(reply, name.empty() ? "No hostname" : name.c_str());
        return 0;
    }
    const char* word = a.word[0];
    if (!ensureDev()) {
        setReply(reply, kAnsCommandFailed);
        return 0;
    }
    EepromReq req{};
    req.offset = offsetof(SysInfo, hostname);
    req.length = kNameWidth;
    if (SetStringEeprom(dev, &req, word, kNameWidth) != 0) {
        setReply(reply, kAnsCommandFailed);
        return 0;
    }
    EepromReq back{};
    back.offset = offsetof(SysInfo, hostname);
    back.length = kNameWidth;
    if (dsGetEeprom(dev, &back) != 0) {
        setReply(reply, kAnsCommandFailed);
        return 0;
    }
    std::memcpy(_sysinfo.hostname, back.data, kNameWidth);
    if (strcasecmp(text(_sysinfo.hostname, kNameWidth).c_str(), word) != 0) {
        setReply(reply, kAnsCommandFailed);
        return 0;
    }
    setReply(reply, kAnsSuccessful);
    plat::setHostName(word, std::strlen(word));
    announceChange(reply);
    return 0;
}

int doChassisType(const char* arg, char* reply) {
    CmdArgs a;
    splitCmdArg(arg, a);
    if (a.count == 0) {
        setReply(reply, leadsWithAlnum(_sysinfo.chassisType)
                            ? text(_sysinfo.chassisType, kNameWidth).c_str()
                            : kAnsNotSupported);
        return 0;
    }
    uint32_t bit = storedChassisBit();
    char* word = a.word[0];
    dropLineFeed(word);
    if (bit == 0 || chassis_parse_name(word, bit) != 0) {
        setReply(reply, kAnsInvalidInputLower);
        return 0;
    }
    change({offsetof(SysInfo, chassisType), kNameWidth, db_GetChassisType, _sysinfo.chassisType,
            false},
           word, reply);
    return 0;
}

int doSystemType(const char* arg, char* reply) {
    CmdArgs a;
    splitCmdArg(arg, a, true);
    if (a.count == 0) {
        setReply(reply, leadsWithAlnum(_sysinfo.systemType)
                            ? text(_sysinfo.systemType, kNameWidth).c_str()
                            : kAnsNotSupported);
        return 0;
    }
    if (isNameValid(a.word[0]) != 0) {
        setReply(reply, kAnsInvalidInputLower);
        return 0;
    }
    change(
        {offsetof(SysInfo, systemType), kNameWidth, db_GetSystemType, _sysinfo.systemType, false},
        a.word[0], reply);
    return 0;
}

int doOemVendor(const char* arg, char* reply) {
    CmdArgs a;
    splitCmdArg(arg, a, true);
    if (a.count == 0) {
        std::string vendor = text(_sysinfo.oemVendor, kVendorWidth);
        setReply(reply,
                 isStringValid(vendor.c_str(), kVendorWidth) ? vendor.c_str() : kAnsNotSupported);
        return 0;
    }
    if (!isStringValid(a.word[0], kVendorWidth)) {
        setReply(reply, kAnsInvalidInputLower);
        return 0;
    }
    change({offsetof(SysInfo, oemVendor), kVendorWidth, db_GetOemVendor, _sysinfo.oemVendor, true},
           a.word[0], reply);
    return 0;
}

int doSnmpSysContact(const char* arg, char* reply) {
    return snmpText(arg, reply,
                    {offsetof(SysInfo, sysContact), kSnmpTextWidth, db_GetSysContact,
                     _sysinfo.sysContact, true});
}

int doSnmpSysLocation(const char* arg, char* reply) {
    return snmpText(arg, reply,
                    {offsetof(SysInfo, sysLocation), kSnmpTextWidth, db_GetSysLocation,
                     _sysinfo.sysLocation, true});
}
