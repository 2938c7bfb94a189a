// The hub inventory file: which hubs stand behind the chassis' hub proxy
// cards and which cards sit in their slots. The line-card daemon creates it
// at start and rewrites it field by field; the craft interface and the web
// server read it to build their hub menus and pages. Its absence means no
// hubs.
//
// Text of kHubInventoryLines lines of kHubInventoryLineSize bytes. Line n
// (1 to 8) belongs to line number n of the hub address: the hub name
// right-aligned in 16 characters ("%16s"), then one card type field per hub
// slot right-aligned in 4 characters ("%4s", hub slot k at byte 16 + 4(k-1)
// of the line), then a line feed.
#pragma once

#include <sys/types.h>

#include "hub/shape.h"

inline constexpr const char* kHubInventoryPath = "/tmp/_vorn_inventory";
inline constexpr mode_t kHubInventoryMode = 0664;

inline constexpr int kHubInventoryLines = kHubsPerProxy;  // one line per hub
inline constexpr int kHubNameWidth = 16;
inline constexpr int kHubSlotFieldWidth = 4;
inline constexpr int kHubInventoryLineSize = kHubNameWidth + kHubSlots * kHubSlotFieldWidth + 1;
static_assert(kHubInventoryLineSize == 57);

// Field texts: the name of an absent hub, an empty hub slot, and a hub slot
// covered by a wider card to its left. Otherwise a slot field holds the
// card's CardType in decimal, the name field the hub's model name.
inline constexpr const char* kHubNameEmpty = "Empty";
inline constexpr const char* kHubSlotEmpty = "255";
inline constexpr const char* kHubSlotCovered = "--";

// Byte offset of the name field of line (1 to 8) for hubSlot 0, or of the
// card type field of hubSlot (1 to 10); -1 for an argument out of range.
long hubInventoryOffset(int line, int hubSlot);
// Width of that field: kHubNameWidth for hubSlot 0, else kHubSlotFieldWidth.
int hubInventoryFieldWidth(int hubSlot);
