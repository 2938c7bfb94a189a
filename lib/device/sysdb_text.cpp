// System database globals, the valid-text rule and the text getters.
#include <cstring>
#include <initializer_list>

#include "device/eeprom.h"
#include "device/sysdb.h"
#include "sysdb_mirror.h"

// Zero until the getters fill it; a field whose EEPROM read fails keeps its former content.
SysInfo _sysinfo;
// Must be set before the first slot getter runs, since readSlot aborts on 0.
int max_num_slots = 0;
char network[4][50] = {"eth0", "192.168.1.200", "255.255.255.0", "192.168.1.1"};

// An empty text, or n of 0, counts as valid, so callers that need a text test the length
// themselves.
int isStringValid(const char* text, int n) {
    if (!text) return 0;
    for (int i = 0; i < n && text[i] != '\0'; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  std::strchr("*-_:.,@ ", c) != nullptr;
        if (!ok) return 0;
    }
    return 1;
}

int db_GetString(int handle, char* destination, int width, EepromReq* request) {
    if (handle == -1 || !request || width <= 0) return -1;
    if (dsGetEeprom(handle, request) != 0) return -1;
    const char* text = reinterpret_cast<const char*>(request->data);
    // The stored text may lack a terminator, so the search stops at the requested length.
    size_t len = strnlen(text, request->length);
    if (len == 0 || len > size_t(width) || !isStringValid(text, int(len))) return -1;
    if (destination) {
        std::memset(destination, 0, size_t(width));
        std::memcpy(destination, text, len < size_t(width) ? len : size_t(width));
        // A text of exactly width characters passes the check above and loses its last one here:
        // 20 characters in a width of 20 become 19.
        destination[width - 1] = '\0';
    }
    return 0;
}

namespace {

struct TextField {
    size_t offset;
    size_t width;
    const char* fallback;  // null: zeros
};

char* mirrorAt(size_t offset) {
    // The EEPROM record and the mirror share one layout, so the same offset serves the read and
    // the publication.
    return reinterpret_cast<char*>(&_sysinfo) + offset;
}

// Reads one field: the valid text or its default goes to the mirror, and at
// most n bytes of the same field to out.
int getText(int handle, const TextField& f, char* out, int n) {
    if (handle == -1 || n < 0 || size_t(n) > f.width) return -1;
    EepromReq r{};
    r.offset = uint32_t(f.offset);
    r.length = uint32_t(f.width);
    // A failed read returns before the mirror or out is touched; the default stands in only for a
    // field that was read and found empty or invalid.
    if (dsGetEeprom(handle, &r) != 0) return -1;
    const char* text = reinterpret_cast<const char*>(r.data);
    size_t len = strnlen(text, f.width);
    // Zeroed and as large as the request's data, so a short text is padded and no remains of the
    // old field reach the mirror.
    char field[sizeof r.data] = {};
    if (len > 0 && isStringValid(text, int(len)))
        std::memcpy(field, text, len);
    else if (f.fallback)
        std::memcpy(field, f.fallback, std::strlen(f.fallback));
    sysdbPublish(mirrorAt(f.offset), field, f.width);
    if (out && n > 0) {
        std::memcpy(out, field, size_t(n));
        // With a 20-byte field, n = 20 copies it whole, perhaps without a terminator, while n = 10
        // gives nine bytes and a zero.
        if (size_t(n) < f.width) out[n - 1] = '\0';
    }
    return 0;
}

// Each width must equal the size of its SysInfo member; a larger one would publish over the next
// field.
constexpr TextField kSystemType{offsetof(SysInfo, systemType), 20, nullptr};
constexpr TextField kChassisType{offsetof(SysInfo, chassisType), 20, nullptr};
constexpr TextField kHostname{offsetof(SysInfo, hostname), 20, kDefaultHostname};
constexpr TextField kOemVendor{offsetof(SysInfo, oemVendor), 36, kDefaultOemVendor};
constexpr TextField kSysContact{offsetof(SysInfo, sysContact), 30, kDefaultSysContact};
constexpr TextField kSysLocation{offsetof(SysInfo, sysLocation), 30, kDefaultSysLocation};

// n bytes of out: the text, zero-padded (no terminator when it fills n).
void putText(char* out, int n, const char* text, size_t len) {
    if (n <= 0) return;
    std::memset(out, 0, size_t(n));
    std::memcpy(out, text, len < size_t(n) ? len : size_t(n));
}
void putText(char* out, int n, const char* text) {
    putText(out, n, text, std::strlen(text));
}

}  // namespace

int db_GetSystemType(int h, char* out, int n) {
    return getText(h, kSystemType, out, n);
}
int db_GetChassisType(int h, char* out, int n) {
    return getText(h, kChassisType, out, n);
}
int db_GetHostname(int h, char* out, int n) {
    return getText(h, kHostname, out, n);
}
int db_GetOemVendor(int h, char* out, int n) {
    return getText(h, kOemVendor, out, n);
}
int db_GetSysContact(int h, char* out, int n) {
    return getText(h, kSysContact, out, n);
}
int db_GetSysLocation(int h, char* out, int n) {
    return getText(h, kSysLocation, out, n);
}

// Shows the part of the vendor field before a colon: "Acme:Rack" gives "Acme", and a field without
// a colon is used whole. A failed read still returns 0 with the default.
int db_GetOemVendorName(int handle, char* out, int n) {
    if (n < 0 || n > 36 || !out) return -1;
    if (handle == -1) {
        putText(out, n, kDefaultOemVendor);
        return 0;
    }
    // One byte more than the field: a 36-byte copy may have no terminator, and the string searches
    // need one.
    char vendor[37] = {};
    if (db_GetOemVendor(handle, vendor, 36) != 0) {
        putText(out, n, kDefaultOemVendor);
        return 0;
    }
    size_t len = std::strcspn(vendor, ":");
    // A name longer than n is replaced by the default, not cut.
    if (len > 0 && len <= size_t(n) && isStringValid(vendor, int(len)))
        putText(out, n, vendor, len);
    else
        putText(out, n, kDefaultOemVendor);
    return 0;
}

// Works in two steps: out first gets the chassis type or the default, then a valid name after the
// colon of the vendor field replaces it.
int db_GetOemVendorChassis(int handle, char* out, int n) {
    if (n < 0 || n > 20 || !out) return -1;
    if (handle == -1) {
        putText(out, n, kDefaultOemVendor);
        return 0;
    }
    char chassis[21] = {};
    bool ok = db_GetChassisType(handle, chassis, 20) == 0;
    size_t clen = strnlen(chassis, 20);
    // A type that fills all 20 bytes is refused as well, so at most 19 characters are used.
    if (!ok || clen == 0 || clen >= 20 || !isStringValid(chassis, int(clen)))
        putText(out, n, kDefaultOemVendor);
    else
        putText(out, n, chassis, clen);

    char vendor[37] = {};
    if (db_GetOemVendor(handle, vendor, 36) != 0) return 0;
    // Any of these spellings, anywhere in the vendor field, keeps the first result. The default
    // vendor, returned for an invalid field, matches too.
    for (const char* own : {"ZelVanta", "zelvanta", "Zelvanta", "zelVanta"})
        if (std::strstr(vendor, own)) return 0;
    const char* colon = std::strchr(vendor, ':');
    if (!colon) return 0;
    const char* name = colon + 1;
    size_t len = std::strlen(name);
    // putText clears out first, so nothing of the chassis type remains; a name longer than n is
    // cut to n bytes.
    if (len > 0 && len <= 20 && isStringValid(name, int(len))) putText(out, n, name, len);
    return 0;
}
