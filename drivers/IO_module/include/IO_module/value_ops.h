// Value operations: the functions that write a value of the unit into a
// text, bound to menu items and called by the value reads. Each is given a
// text of kValueTextRoom bytes (two display rows of the plug-in display
// with their zero bytes) that first holds its argument.
#pragma once

#include <cstddef>

#include "IO_module/moddb.h"

using DispValueOp = void (*)(char*);
inline constexpr size_t kValueTextRoom = 2 * kDisplayRowSize;
