// The user table of the system database: look-ups, adding and clearing
// rows in the interface's copy, the listing, and the EEPROM reads and
// writes of rows.
#include <cstdio>
#include <cstring>

#include "clnt/clntcore.h"

namespace {

// Looks after user rows in two places: an array in memory that the caller passes in, and the same
// rows stored in the EEPROM. Adding and clearing touch only the array and return the index of the
// row; storing it is a second step, in which userRowRequest turns that index into a request for
// write_UserPassword_EEPROM. Reading goes the other way and refills the shared clnt_sysinfo.
// Functions report failure as -1, in several cases with a text in the caller's message buffer.
constexpr uint32_t kUserTableOffset = offsetof(SysInfo, user);
// A listing line needs at most 25 characters: 20 of name, a tab, three rights and a newline.
constexpr int kListLineMax = 30;

// The rows are indexed as UserEntry, so any other row size would make every index after 0 point to
// the wrong place.
bool validTable(const UserEntry* first, int rowSize, int rows) {
    return first && rowSize == (int)sizeof(UserEntry) && rows > 0;
}

// The compare is bounded by the field because a row read from storage may fill it without a
// terminator.
bool named(const UserEntry& row, const char* name) {
    return strncmp(row.name, name, sizeof row.name) == 0;
}

}  // namespace

int locate_an_entry(UserEntry* first, int rowSize, int rows, const char* name) {
    if (!validTable(first, rowSize, rows) || !name) return -1;
    for (int i = 0; i < rows; i++)
        if (named(first[i], name)) return i;
    return -1;
}

int locate_a_blank_entry(UserEntry* first, int rowSize, int rows) {
    if (!validTable(first, rowSize, rows)) return -1;
    // A row is free when its name is empty; the used word plays no part.
    for (int i = 0; i < rows; i++)
        if (!first[i].name[0]) return i;
    return -1;
}

int add_an_entry(UserEntry* first, int rowSize, int rows, const char* name, const char* perm,
                 char* message, size_t size) {
    // A table with no rows beyond the fixed ones has no place for a new user; this return leaves
    // the message untouched.
    if (!validTable(first, rowSize, rows) || !name || rows <= kFixedUserRows) return -1;
    // The fixed rows belong to the server's start-up, even when empty.
    int i = locate_a_blank_entry(first + kFixedUserRows, rowSize, rows - kFixedUserRows);
    if (i < 0) {
        if (message) std::snprintf(message, size, "No space for %s", name);
        return -1;
    }
    // The search began after the fixed rows, so its result is relative: 0 means row 3 of the
    // table.
    i += kFixedUserRows;
    UserEntry& row = first[i];
    std::memset(&row, 0, sizeof row);
    // A longer name is cut to kLoginNameMax characters. Names are not checked for duplicates here:
    // adding one twice takes two rows, and look-ups find the lower.
    std::snprintf(row.name, kLoginNameMax + 1, "%s", name);
    setBe32(row.permission, perm && std::strchr(perm, 'w') ? kPermRead | kPermWrite : kPermRead);
    setBe32(row.used, 1);
    return i;
}

int del_an_entry(UserEntry* first, int rowSize, int rows, const char* name, char* message,
                 size_t size) {
    if (!name) return -1;
    int i = locate_an_entry(first, rowSize, rows, name);
    if (i < 0) {
        if (message) std::snprintf(message, size, "%s not found", name);
        return -1;
    }
    // The rule goes by index, so it holds whatever names the fixed rows carry.
    if (i < kFixedUserRows) {
        if (message) std::snprintf(message, size, "%s", "Can't remove admin");
        return -1;
    }
    // Clearing the name frees the row for the next add. The stored copy stays until the caller
    // writes this index to the EEPROM.
    std::memset(&first[i], 0, sizeof first[i]);
    return i;
}

int get_number_used_entries(UserEntry* first, int rowSize, int rows, char* message, size_t size) {
    if (!validTable(first, rowSize, rows) || !message || size == 0) return -1;
    // With no row to list, the caller gets an empty string rather than old text.
    message[0] = '\0';
    size_t len = 0;
    int used = 0;
    for (int i = 0; i < rows; i++) {
        const UserEntry& row = first[i];
        if (!row.name[0] || be32(row.used) == 0) continue;
        // Counted before the name check and the size check, so the result can exceed the number of
        // lines listed.
        used++;
        if (!isStringValid(row.name, kLoginNameMax + 1)) continue;
        uint32_t p = be32(row.permission);
        char line[kListLineMax + 1];
        std::snprintf(line, sizeof line, "%.20s\t%s%s%s\n", row.name, p & kPermRead ? "r" : "-",
                      p & kPermWrite ? "w" : "-", p & kPermAdmin ? "a" : "");
        size_t n = std::strlen(line);
        // One byte is kept for the terminator. With a size of 20, lines of 10 and 8 bytes fit and
        // a further 10 would make 28, so that row is skipped whole.
        if (len + n >= size) continue;
        std::memcpy(message + len, line, n + 1);
        len += n;
    }
    return used;
}

int write_UserPassword_EEPROM(const UserEntry* row, EepromReq* request, char* message,
                              size_t size) {
    // The length also bounds the copies into and out of a UserEntry below, so it must lie between
    // 1 and the row size.
    if (!row || !request || !message || size == 0 || request->length == 0 ||
        request->length > sizeof(UserEntry)) {
        if (message && size) std::snprintf(message, size, "%s:%d Failed", __func__, __LINE__);
        return -1;
    }
    int handle = rtcInit();
    // A device this account may not open ends the command, not the session.
    if (handle < 0 || dsEepromWritable() != 0) {
        std::snprintf(message, size, "%s", "Failed to open eeprom\n");
        return -1;
    }
    const UserEntry& entry = *row;
    std::memcpy(request->data, &entry, request->length);
    // Stays -1 unless the row read back matches the one written.
    int rc = -1;
    if (dsSetEeprom(handle, request) != 0) {
        std::snprintf(message, size, "%s", "Failed to set eeprom\n");
    } else if (dsGetEeprom(handle, request) != 0) {
        std::snprintf(message, size, "%s", "Failed to get eeprom");
    } else {
        // Zeroed first, so that a request shorter than a row leaves no random bytes for the
        // comparison.
        UserEntry back;
        std::memset(&back, 0, sizeof back);
        std::memcpy(&back, request->data, request->length);
        // The request's data now holds what the device returned. Name and permission must match
        // over their full width; the used word is not compared.
        if (std::memcmp(back.name, entry.name, sizeof back.name) != 0 ||
            std::memcmp(back.permission, entry.permission, sizeof back.permission) != 0)
            std::snprintf(message, size, "EEPROM storage failed, %.20s vs %.20s", entry.name,
                          back.name);
        else
            rc = 0;
    }
    rtcClose(handle);
    return rc;
}

int read_Username_EEPROM(char* message, size_t size) {
    int handle = rtcInit();
    if (handle < 0) {
        std::snprintf(message, size, "%s", "Failed to open eeprom\n");
        return -1;
    }
    // Old rows are dropped before the read, so they are gone even if it fails; a failed open above
    // leaves them in place.
    std::memset(clnt_sysinfo.user, 0, sizeof clnt_sysinfo.user);
    int rc = db_GetUsername(handle, &clnt_sysinfo);
    if (rc != 0) std::snprintf(message, size, "%s", "Failed to get eeprom");
    rtcClose(handle);
    return rc == 0 ? 0 : -1;
}

// The EEPROM request of one user row.
EepromReq userRowRequest(int row) {
    EepromReq r;
    std::memset(&r, 0, sizeof r);
    // Row 4 gives 724 + 32 * 4 = 852. The index is not checked here, so the caller must pass one
    // inside the table.
    r.offset = kUserTableOffset + sizeof(UserEntry) * (uint32_t)row;
    r.length = sizeof(UserEntry);
    return r;
}
