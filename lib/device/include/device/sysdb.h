// The system database: the 1316-byte record SysInfo stored in the EEPROM at
// 0x600, its process mirror _sysinfo and the getters that read the shared
// image, validate each field and fall back to defaults.
//
// The record keeps the board's byte layout: fixed offsets, character fields
// terminated only when shorter than their width, and every 32-bit word
// stored big-endian (read and written with be32/setBe32).
#pragma once

#include <cstddef>
#include <cstdint>

#include "msg/fixed_accounts.h"
#include "platform/bigendian.h"

struct SysSlotEntry {
    uint8_t cardType[4];  // CardType code, big-endian
    char name[20];        // display name
    uint8_t info;         // bits 0-2: 0 empty, 1 present, 2 or 3 slots wide
    uint8_t unused[3];
};
static_assert(sizeof(SysSlotEntry) == 28);
static_assert(offsetof(SysSlotEntry, name) == 4);
static_assert(offsetof(SysSlotEntry, info) == 24);

struct UserEntry {
    char name[24];          // at most 20 characters
    uint8_t permission[4];  // big-endian: 4 read, 2 write, 8 administration
    uint8_t used[4];        // big-endian: 1 when the row is in use
};
static_assert(sizeof(UserEntry) == 32);
static_assert(offsetof(UserEntry, permission) == 24);
static_assert(offsetof(UserEntry, used) == 28);

// Rights of the permission word.
constexpr uint32_t kPermRead = 4;
constexpr uint32_t kPermWrite = 2;
constexpr uint32_t kPermAdmin = 8;
constexpr uint32_t kPermAll = kPermRead | kPermWrite | kPermAdmin;

// The fixed rows at the head of the user table, written at first start and
// never deleted by the account commands.
struct FixedUserRow {
    const char* name;
    uint32_t permission;
    uint32_t used;
};
inline constexpr FixedUserRow kFixedUserTable[] = {
    {kFixedAccountNames[0], kPermAll, 0},
    {kFixedAccountNames[1], kPermRead | kPermWrite, 0},
    {kFixedAccountNames[2], kPermAll, 1}};
constexpr int kFixedUserRows = 3;
static_assert(sizeof kFixedUserTable / sizeof kFixedUserTable[0] == kFixedUserRows);
static_assert(kFixedUserRows == kFixedAccounts);

struct Community {
    char name[12];
    uint8_t access[4];  // big-endian: 4 read-only, 6 read-write
};
static_assert(sizeof(Community) == 16);

constexpr int kSysSlots = 10;
constexpr int kSysUsers = 18;

struct SysInfo {
    uint8_t bootloader[32];
    char interface[50];
    char ipAddress[50];
    char netmask[50];
    char gateway[50];
    char chassisType[20];
    char hostname[20];
    Community community[3];
    uint8_t trapAddress[2][4];
    char oemVendor[36];
    char sysContact[30];
    char sysLocation[30];
    char systemType[20];
    SysSlotEntry slot[kSysSlots];  // slot n at index n - 1
    UserEntry user[kSysUsers];
    Community trapCommunity;
};
static_assert(sizeof(SysInfo) == 1316);
static_assert(offsetof(SysInfo, interface) == 32);
static_assert(offsetof(SysInfo, ipAddress) == 82);
static_assert(offsetof(SysInfo, netmask) == 132);
static_assert(offsetof(SysInfo, gateway) == 182);
static_assert(offsetof(SysInfo, chassisType) == 232);
static_assert(offsetof(SysInfo, hostname) == 252);
static_assert(offsetof(SysInfo, community) == 272);
static_assert(offsetof(SysInfo, trapAddress) == 320);
static_assert(offsetof(SysInfo, oemVendor) == 328);
static_assert(offsetof(SysInfo, sysContact) == 364);
static_assert(offsetof(SysInfo, sysLocation) == 394);
static_assert(offsetof(SysInfo, systemType) == 424);
static_assert(offsetof(SysInfo, slot) == 444);
static_assert(offsetof(SysInfo, user) == 724);
static_assert(offsetof(SysInfo, trapCommunity) == 1300);

// Defaults of the getters.
constexpr const char* kDefaultHostname = "Zelv";
constexpr const char* kDefaultOemVendor = "ZelVanta";
constexpr const char* kDefaultSysContact = "support@zelvanta.example";
constexpr const char* kDefaultSysLocation = "Equipment room";
constexpr const char* kEmptySlotName = "Empty";

extern SysInfo _sysinfo;     // this process's mirror
extern int max_num_slots;    // chassis slots, set by each program at start
extern char network[4][50];  // default interface, address, netmask, gateway

// 1 when the first min(length, n) characters are letters, digits or one of
// "*-_:.,@" and blank; 0 for a null text.
int isStringValid(const char* text, int n);

// Reads the caller's request (offset and length set); -1 when the text is
// longer than width, empty or not valid; with a destination, copies at most
// width bytes and zeroes destination[width - 1].
int db_GetString(int handle, char* destination, int width, struct EepromReq* request);

// Text getters: -1 for handle -1 or n above the field width; otherwise the
// mirror gets the valid field or the default and, with an out, at most n
// bytes of it reach out (the whole field when n is the width, else n - 1
// bytes and a terminating zero).
int db_GetSystemType(int handle, char* out, int n);
int db_GetChassisType(int handle, char* out, int n);
int db_GetHostname(int handle, char* out, int n);
int db_GetOemVendor(int handle, char* out, int n);
int db_GetSysContact(int handle, char* out, int n);
int db_GetSysLocation(int handle, char* out, int n);

// Vendor name and chassis name shown to users; "ZelVanta" for handle -1.
int db_GetOemVendorName(int handle, char* out, int n);
int db_GetOemVendorChassis(int handle, char* out, int n);

// The communities, the trap community and the trap addresses into out (the
// mirror as well; a null out fills the mirror only).
int db_GetCommunityStrings(int handle, SysInfo* out);
int db_GetTrapAddress(int handle, SysInfo* out);

// Slot getters, slot 1..max_num_slots; abort while max_num_slots is 0.
int db_GetCardTypeBySlot(int handle, uint32_t* out, int slot);
int db_GetCardInfoBySlot(int handle, uint8_t* out, int slot);
int db_GetCardDisplayNameBySlot(int handle, char* out, int slot);

// Writes the mirror's four network fields to the EEPROM (info is not read).
int db_SetNetwork(int handle, SysInfo* info);

// Copies every valid user row into out's rows.
int db_GetUsername(int handle, SysInfo* out);
