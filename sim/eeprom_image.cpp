#include "eeprom_image.h"

#include <strings.h>

#include <cstring>

#include "device/eeprom.h"
#include "device/sysdb.h"

namespace sim {

namespace {

template <size_t N>
void put(char (&field)[N], const char* text) {
    std::memset(field, 0, N);
    std::memcpy(field, text, strnlen(text, N));
}

void putUser(UserEntry& row, const char* name, uint32_t permission, uint32_t used) {
    put(row.name, name);
    setBe32(row.permission, permission);
    setBe32(row.used, used);
}

}  // namespace

std::string systemTypeName(const std::string& name) {
    for (const char* t : {"SOLO", "Morvessa", "Ondessa", "VORN"})
        if (strcasecmp(t, name.c_str()) == 0) return t;
    return "";
}

void buildEepromImage(const std::string& systemType, uint8_t* image) {
    std::memset(image, 0, kEepromSize);
    SysInfo db{};
    put(db.interface, network[0]);
    put(db.ipAddress, network[1]);
    put(db.netmask, network[2]);
    put(db.gateway, network[3]);
    put(db.chassisType, systemType.c_str());
    put(db.hostname, kDefaultHostname);
    put(db.oemVendor, kDefaultOemVendor);
    put(db.sysContact, kDefaultSysContact);
    put(db.sysLocation, kDefaultSysLocation);
    put(db.systemType, systemType.c_str());
    for (SysSlotEntry& s : db.slot) {
        setBe32(s.cardType, 255);
        put(s.name, kEmptySlotName);
    }
    putUser(db.user[0], "root", 14, 0);
    putUser(db.user[1], "zelv", 6, 0);
    putUser(db.user[2], "admin", 14, 1);
    std::memcpy(image + kSysDbBase, &db, sizeof db);
}

}  // namespace sim
