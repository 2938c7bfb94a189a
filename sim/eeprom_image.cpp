/*
 * Builds the bytes of a simulated EEPROM in a buffer of the caller, which must hold kEepromSize
 * bytes. A programmed image starts zeroed; putIdentity then writes texts and codes at fixed
 * offsets, and a SysInfo filled on the stack is copied in at kSysDbBase. The type name is used as
 * spelled, for the model text as well as for the lookups, so a caller gets the canonical spelling
 * from systemTypeName first.
 */
#include "eeprom_image.h"

#include <algorithm>
#include <cstring>

#include "device/chassis.h"
#include "device/eeprom.h"
#include "device/sysdb.h"
#include "msg/systype.h"

namespace sim {

namespace {

template <size_t N>
void put(char (&field)[N], const char* text) {
    // A text of N characters or more fills the field and leaves no zero at its end.
    std::memset(field, 0, N);
    std::memcpy(field, text, std::min(std::strlen(text), N));
}

// A text of the identity area: cut to the field, ended by ':' inside it.
void putIdentityText(uint8_t* image, uint32_t offset, uint32_t length, const std::string& text) {
    // One byte is kept for the end mark: a 16-byte field takes at most 15 characters. "ZV-SOLO" at
    // offset 10 puts its ':' at 17. A length of 0 would wrap.
    size_t n = std::min<size_t>(text.size(), length - 1);
    std::memcpy(image + offset, text.data(), n);
    image[offset + n] = identity::kTextEnd;
}

// The factory identity area of a unit of the system type.
void putIdentity(const std::string& systemType, uint8_t* image) {
    using namespace identity;
    putIdentityText(image, kModelName, kModelNameLen, "ZV-" + systemType);
    putIdentityText(image, kSerialNumber, kSerialNumberLen, "SIM0000001");
    putIdentityText(image, kThresholds, kThresholdsLen, "-5 0 70 75 2");
    image[kPsuType] = kPsuDigit;
    image[kSystemType] = systemTypeCode(systemType);
    image[kSystemType + 1] = kTextEnd;
    image[kRemoteComm] = kTwoWay;
}

void putUser(UserEntry& row, const char* name, uint32_t permission, uint32_t used) {
    put(row.name, name);
    setBe32(row.permission, permission);
    setBe32(row.used, used);
}

}  // namespace

void buildBlankImage(uint8_t* image) {
    std::memset(image, 0xFF, kEepromSize);
}

std::string systemTypeName(const std::string& name) {
    // The lookup gives null for an unknown name, and a std::string must not be built from null.
    const char* known = sysTypeName(name.c_str());
    return known ? known : "";
}

uint8_t systemTypeCode(const std::string& systemType) {
    return uint8_t(chassis_system_type_code(systemType.c_str()));
}

void buildEepromImage(const std::string& systemType, uint8_t* image) {
    std::memset(image, 0, kEepromSize);
    putIdentity(systemType, image);
    // Fields not set below, the communities among them, stay zero.
    SysInfo db{};
    put(db.interface, network[0]);
    put(db.ipAddress, network[1]);
    put(db.netmask, network[2]);
    put(db.gateway, network[3]);
    // The single unit's chassis name is its model: the single-unit model
    // of its identity area's system type code.
    SysTypeConf conf{};
    sysTypeShape(systemType.c_str(), &conf);
    const uint32_t bit = uint32_t(conf.systemCompat);
    const char* model = bit == SYSTEM_COMPAT_SOLO ? chassis_map_type_to_name(kSingleUnitCode, bit)
                                                  : systemType.c_str();
    put(db.chassisType, model);
    put(db.hostname, kDefaultHostname);
    put(db.oemVendor, kDefaultOemVendor);
    put(db.sysContact, kDefaultSysContact);
    put(db.sysLocation, kDefaultSysLocation);
    put(db.systemType, systemType.c_str());
    for (SysSlotEntry& s : db.slot) {
        setBe32(s.cardType, kCardTypeEmpty);
        put(s.name, kEmptySlotName);
    }
    for (size_t i = 0; i < std::size(kFixedUserTable); i++)
        putUser(db.user[i], kFixedUserTable[i].name, kFixedUserTable[i].permission,
                kFixedUserTable[i].used);
    // The struct's own layout is the layout in the EEPROM.
    std::memcpy(image + kSysDbBase, &db, sizeof db);
}

}  // namespace sim
