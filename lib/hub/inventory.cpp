#include "hub/inventory.h"

long hubInventoryOffset(int line, int hubSlot) {
    if (line < 1 || line > kHubInventoryLines || hubSlot < 0 || hubSlot > kHubSlots) return -1;
    long at = long(line - 1) * kHubInventoryLineSize;
    if (hubSlot == 0) return at;
    return at + kHubNameWidth + long(hubSlot - 1) * kHubSlotFieldWidth;
}

int hubInventoryFieldWidth(int hubSlot) {
    return hubSlot == 0 ? kHubNameWidth : kHubSlotFieldWidth;
}
