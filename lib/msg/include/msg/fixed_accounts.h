// The accounts the system itself keeps: the superuser, the craft account
// and the administrator. They head the user table of the system database
// (device/sysdb.h gives them their rights) and the privileged command
// service never deletes them.
#pragma once

#include <cstddef>
#include <string_view>

inline constexpr const char* kSuperuserName = "root";
inline constexpr const char* kFixedAccountNames[] = {kSuperuserName, "zelv", "admin"};
inline constexpr size_t kFixedAccounts = sizeof kFixedAccountNames / sizeof kFixedAccountNames[0];

// Whether name is one of those accounts.
inline bool fixedAccountName(std::string_view name) {
    for (const char* f : kFixedAccountNames)
        if (name == f) return true;
    return false;
}
