// The hub address word: the system field of a request or notification
// that names a hub unit behind a proxy card, or one of its hub slots.
// (line AND 15) << 8 | (hub slot AND 15) << 4 | 4; hub slot 0 is the hub
// unit itself, and line the hub's number behind an eight-hub proxy card or
// the proxy card's chassis slot behind a one-hub card.
#pragma once

inline constexpr int kHubAddressMark = 4;  // the low four bits of a hub address

inline constexpr int hubAddressWord(int line, int hubSlot) {
    return (line & 15) << 8 | (hubSlot & 15) << 4 | kHubAddressMark;
}
inline constexpr bool isHubAddressWord(int system) {
    return (system & 15) == kHubAddressMark;
}
inline constexpr int hubAddressLine(int system) {
    return system >> 8 & 15;
}
inline constexpr int hubAddressSlot(int system) {
    return system >> 4 & 15;
}
