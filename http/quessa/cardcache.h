// The card value cache reader: the line-card daemon's shared segment of
// slot values (msg/shmslot.h, one BoardInfo per slot from 0), read through
// a local copy of the web server.
#pragma once

#include <cstddef>

#include "msg/defload.h"

// Where an attribute's value lies in a slot's area.
struct ShmField {
    size_t offset;  // from the start of the whole cache (slot x 2352 + field)
    size_t size;    // 44 for a cached entry, 20 or 36 for an identity text
    bool cached;    // a cached entry with a stamp, else an identity text
};

// Locates the attribute's field for the slot; false for a missing row,
// slot 0 or above the slot count, no memory for the local copy, or an
// attribute without a field.
bool http_shmValueLocate(const AttrCli* row, int slot, ShmField* field);
// A fresh value of the attribute in buf: 0; -1 when there is none (the
// caller asks the server). A stale entry still leaves its text in buf.
int get_shm_value(const AttrCli* row, int slot, char* buf, size_t size);
// Stores a confirmed set value at channel index (1-based; 0 matches none)
// with a new stamp; 0 or -1 (also when the segment is not attached).
int http_shmStoreValue(const char* label, int slot, int index, const char* value);
// Renews the stamps of the slot's cached entries in the local copy; 0 or -1.
int http_shmTouchSlot(int slot);
// Clears the slot's area of the local copy (the card was pulled).
void http_shmClearSlot(int slot);
// Detaches and forgets the segment and the local copy (tests).
void http_shmReset();
