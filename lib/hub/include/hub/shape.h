// The shape of the hubs behind a hub proxy card: hubs 1 to kHubsPerProxy
// (line n of the hub address and of the hub inventory file), each with hub
// slots 1 to kHubSlots (hub slot 0 is the hub itself).
#pragma once

inline constexpr int kHubsPerProxy = 8;
inline constexpr int kHubSlots = 10;
