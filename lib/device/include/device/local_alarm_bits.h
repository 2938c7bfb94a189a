// The local alarm bits file: the module gateway writes its alarm-transit
// bits there as one lower-case hexadecimal number ("%x", no prefix, no line
// end), replacing the file whole on every change; the line-card daemon's
// probe RdAttnOnBd reads it back.
#pragma once

inline constexpr const char* kLocalAlarmBitsPath = "/tmp/_local_alm_bits";
