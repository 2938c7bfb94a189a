// factoryEE: the texts of the controller's own identity EEPROM read and
// written through the line-card daemon's "EEprom" attribute, and the
// system type code stored beside them.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "device/chassis.h"
#include "device/eeprom.h"
#include "device/sysdb.h"
#include "msg/fixed_accounts.h"
#include "msg/replies.h"
#include "session.h"

namespace {

struct Window {
    const char* word;
    int offset;
    int length;
};

constexpr Window kWindows[] = {
    {"ModelName", 10, 16},
    {"SerialNumber", 26, 16},
    {"ModuleTempThresholds", 42, 36},
};
constexpr Window kSystemTypeCode = {"SystemType", 140, 1};
constexpr char kTextEnd = ':';  // texts of the identity area end with it

// The code of the system type name; 0 for a name that has none.
uint8_t systemTypeCode(const char* type) {
    struct Code {
        const char* name;
        uint8_t code;
    };
    static constexpr Code kCodes[] = {{"Morvessa", 7}, {"Ondessa", 26}, {"VORN", 16}};
    for (const Code& c : kCodes)
        if (std::strcmp(type, c.name) == 0) return c.code;
    // The single-unit model whose code is 21.
    const char* solo = chassis_map_type_to_name(21, 1);
    if (solo && std::strcmp(type, solo) == 0) return 21;
    return 0;
}

const Window* windowNamed(const char* word) {
    for (const Window& w : kWindows)
        if (strcasecmp(w.word, word) == 0) return &w;
    return nullptr;
}

// Reads a window; false when the request or the decoding failed.
bool readWindow(const FactoryIo& io, const Window& w, char* out, size_t size) {
    char line[kCmdLineSize];
    std::snprintf(line, sizeof line, "EEprom get %d %d", w.offset, w.length);
    if (io.request(line) == -1) return false;
    return convertMotToHex(line, std::strlen(line), out, size) == 0;
}

void display(const FactoryIo& io) {
    char text[64];
    for (const Window& w : kWindows) {
        if (!readWindow(io, w, text, sizeof text)) {
            std::puts("Failed");
            return;
        }
        std::printf("%s: %s\n", w.word, text);
    }
    if (!readWindow(io, kSystemTypeCode, text, sizeof text)) {
        std::puts("Failed");
        return;
    }
    std::printf("SystemType: %02x (read only)\n", (unsigned char)text[0]);
}

// The value of a set: the rest of the line after the attribute word, or
// the text between double quotes when it starts with one.
void setValue(const char* rest, char* out, size_t size) {
    rest += std::strspn(rest, kWordSeparators);
    if (*rest == '"') rest++;
    size_t n = std::strcspn(rest, "\"");
    while (n > 0 && (rest[n - 1] == '\n' || rest[n - 1] == '\r')) n--;
    if (n >= size) n = size - 1;
    std::memcpy(out, rest, n);
    out[n] = '\0';
}

void set(const FactoryIo& io, const Window& w, const char* value, const char* systemType) {
    if (std::strlen(value) >= size_t(w.length)) {
        std::puts("Invalid Command Syntax, exceeds maximum length.");
        return;
    }
    char line[kCmdLineSize];
    std::snprintf(line, sizeof line, "EEprom set %d %d %.*s%c", w.offset, w.length, w.length, value,
                  kTextEnd);
    // Only a confirmed write of the text is followed by the code.
    if (io.request(line) == -1 || std::strcmp(line, kAnsSuccessful) != 0) {
        std::puts("Failed");
        return;
    }
    const uint8_t code = systemTypeCode(systemType);
    if (code == 0) return;
    std::puts(io.writeCode(code) ? "Successful" : "Failed");
}

// The built-in request of the command: the controller's "EEprom" attribute
// for slot 0, as a user with every right, without showing the reply. The
// row is the command's own, since not every chassis line's common table
// lists the attribute.
int requestThroughServer(char* line) {
    static AttrCli row = [] {
        AttrCli r{};
        r.baseCode = 244;
        std::snprintf(r.baseLabel, sizeof r.baseLabel, "%s", "EEprom");
        r.set = 1;
        r.hidden = 1;
        r.numIndex = 1;
        r.help = undefHelp;
        return r;
    }();
    UserEntry root{};
    std::snprintf(root.name, sizeof root.name, "%s", kSuperuserName);
    setBe32(root.permission, kPermAll);
    return processCmdToServer(line, &row, 1, 0, &root, 1);
}

bool writeCodeToEeprom(uint8_t code) {
    if (dsEepromWritable() != 0) return false;
    EepromReq req{};
    req.offset = uint32_t(kSystemTypeCode.offset);
    req.length = 2;
    req.data[0] = code;
    req.data[1] = uint8_t(kTextEnd);
    return dsSetEeprom(kIdentityBase, &req) == 0;
}

}  // namespace

int convertMotToHex(const char* text, size_t length, char* out, size_t outSize) {
    if (!out || outSize == 0) return -1;
    out[0] = '\0';
    if (!text || length == 0) return -1;
    auto nibble = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    length = strnlen(text, length);
    if (length == 0) return -1;
    size_t k = 0;
    for (size_t p = 0; p < length;) {
        const int hi = nibble(text[p]);
        const int lo = p + 1 < length ? nibble(text[p + 1]) : -1;
        if (hi < 0 || lo < 0) {
            out[0] = '\0';
            return -1;
        }
        const char byte = char(hi << 4 | lo);
        if (byte == kTextEnd) break;
        if (k + 1 < outSize) out[k++] = byte;
        p += 2;
        if (p < length && text[p] == ' ') p++;
    }
    out[k] = '\0';
    return 0;
}

void factoryEeprom(char* line, const FactoryIo& io, const char* systemType) {
    char* save = nullptr;
    strtok_r(line, kWordSeparators, &save);
    const char* op = strtok_r(nullptr, kWordSeparators, &save);
    if (!op) {
        display(io);
        return;
    }
    const char* attr = strtok_r(nullptr, kWordSeparators, &save);
    if (!attr) {
        std::puts("Invalid Command Syntax");
        return;
    }
    const Window* w = windowNamed(attr);
    if (!w) {
        std::printf("Invalid attribute: %s\n", attr);
        return;
    }
    if (strcasecmp(op, "get") == 0) {
        char text[64];
        if (readWindow(io, *w, text, sizeof text))
            std::printf("%s\n", text);
        else
            std::puts("Failed");
        return;
    }
    const char* rest = save ? save : "";
    if (strcasecmp(op, "set") == 0 && rest[std::strspn(rest, kWordSeparators)]) {
        char value[kCmdLineSize];
        setValue(rest, value, sizeof value);
        set(io, *w, value, systemType);
        return;
    }
    std::puts("Invalid Command Syntax");
}

void doFactoryEeprom(char* line) {
    if (!maySupervise()) {
        std::puts("Permission denied");
        return;
    }
    char type[sizeof clnt_sysinfo.systemType + 1] = {};
    std::memcpy(type, clnt_sysinfo.systemType, sizeof clnt_sysinfo.systemType);
    factoryEeprom(line, FactoryIo{requestThroughServer, writeCodeToEeprom}, type);
}
