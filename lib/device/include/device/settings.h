// Settings of the device library: one small file per setting under
// /etc/zelv (in the root under ZELV_ROOT), installed with the system, so
// that no shared secret is built into the programs.
#pragma once

#include <string>

// The default trap community name, used where the stored one is invalid.
constexpr const char* kTrapCommunitySetting = "/etc/zelv/trap-community";

// The first line of the setting file; empty when the file is missing.
std::string deviceSetting(const char* path);

// The default trap community name of the setting when it is a valid name
// of at most 11 characters, else "".
std::string defaultTrapCommunity();
