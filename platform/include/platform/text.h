// The two bounded copies of a text into a character array of size bytes.
// Both copy at most size - 1 characters and always end the copy with a
// zero; a text too long is cut. A null src copies as the empty text.
#pragma once

#include <cstddef>

namespace plat {

// A fixed field of a record: every byte after the text is zero, so the
// record's bytes never carry what the field held before. Nothing is written
// when size is 0.
void copyField(char* dst, size_t size, const char* src);

// A terminated text: only the text and its zero are written; src may lie
// inside dst. Nothing is written when dst is null or size is 0. Returns the
// characters copied.
size_t copyText(char* dst, size_t size, const char* src);

}  // namespace plat
