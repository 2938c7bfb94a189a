/*
 * Bounded string copies that cut src to size - 1 bytes, leaving room for the terminator; a null
 * src counts as empty.
 */
#include "platform/text.h"

#include <cstring>

namespace plat {

void copyField(char* dst, size_t size, const char* src) {
    if (size == 0) return;
    const size_t n = src ? strnlen(src, size - 1) : 0;
    if (n) std::memcpy(dst, src, n);
    std::memset(dst + n, 0, size - n);
}

size_t copyText(char* dst, size_t size, const char* src) {
    if (!dst || size == 0) return 0;
    const size_t n = src ? strnlen(src, size - 1) : 0;
    // memmove, because src may overlap dst.
    if (n) std::memmove(dst, src, n);
    dst[n] = '\0';
    return n;
}

}  // namespace plat
