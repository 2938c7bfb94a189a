// The one writer of the process mirror _sysinfo inside the getters.
#pragma once

#include <cstddef>

// Copies n bytes into a field of _sysinfo under the mirror's lock. Getters
// build the field in a local buffer first and hand their caller that
// buffer, so a getter on another thread never sees a field half-written.
void sysdbPublish(void* field, const void* from, size_t n);
