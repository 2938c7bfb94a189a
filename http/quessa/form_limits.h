// Lengths of the fields of a form post that the request server accepts.
// The web server refuses a longer one; the CGI program in front of it
// checks the same limits so that it can say which field was too long.
#pragma once

#include <cstddef>

constexpr size_t kFieldNameMax = 55;   // characters of a field name
constexpr size_t kFieldValueMax = 99;  // characters of a field value
constexpr size_t kCvalueMax = 51;      // characters of a cvalue value
