// The change word of a root's simulated sysfs files, shared by every process
// of the root through the file <root>/sim/sysfs.changes.
//
// The simulated board replaces a value or sensor file by a rename (or
// removes it), then bumps the word. A reader that keeps the file open takes
// a stamp before each open and compares it at each read, without a system
// call: only a moved word (or a word file made anew by a new board, or a
// changed root) sends it to open the file again. Loaded before the read, the
// word shows at worst the old value once, and the new one at the next read.
#pragma once

#include <cstdint>

namespace plat::sysfs_changes {

inline constexpr const char* kMapPath = "/sim/sysfs.changes";  // inside the root

// The word as a reader saw it; its map is null when the root has no word
// file, and the reader then looks at its file itself.
struct Stamp {
    const void* map = nullptr;
    uint32_t count = 0;
};

// Makes the word file anew (the board's start); the one it replaces is
// marked, so its readers move to the new one. False with errno on failure.
bool create();

// Tells the readers that a file was replaced or removed: a no-op when the
// root has no word file.
void bump();

// The word now (maps the file the first time, or again after a change of
// root or a new word file): taken before a file is opened.
Stamp stamp();

// Whether a file opened after taking s may have been replaced since: the
// word moved, or its file was made anew. False for a stamp without a map.
bool movedSince(const Stamp& s);

}  // namespace plat::sysfs_changes
