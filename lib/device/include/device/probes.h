// Hardware probes of the chassis: module presence, power supplies, the
// chassis alarm line, the gateway's local alarm bits and the reset of the
// module micro-controllers. They read the I/O-expander input shadows of
// libpinctl's segment and never talk to the expanders: a probe sees the
// levels of the last refresh by the module gateway.
//
// Every probe takes the system database handle (rtcInit) first and does
// not use it. Several probes are stubs that return 0 and write nothing.
#pragma once

#include <cstdint>

#include "device/local_alarm_bits.h"

// The argument of the per-channel probes.
struct UserInfo {
    uint32_t SystemCompat;  // chassis bit of the system type
    uint8_t channel;        // slot number - 1 (0..9), or power supply 0 (A) / 1 (B)
    uint8_t unused[3];
    uint32_t slotCount;  // number of chassis slots
    uint32_t spare;
};
static_assert(sizeof(UserInfo) == 16);

// The probes read the expander pins of pinctl/pin_table.h (pinctl::pin).
inline constexpr int kModuleResetPulseUs = 10000;

// The presence level of the channel's slot: 0 present, 1 absent; -1 for a
// channel above 9.
int RdUcPresenceByCh(int handle, const UserInfo& info);
// Power supply of channel 0 (A) or 1 (B): 0 when present and good, else 1;
// 1 for any other channel.
int isNeg48Alm(int handle, const UserInfo& info);
// The chassis alarm line's level, inverted on VORN (SystemCompat 4).
int RdAttnByCh(int handle, const UserInfo& info);
// The local alarm bits of the module gateway (kLocalAlarmBitsPath); 0 when
// the file cannot be opened (one log line) or holds no number.
int RdAttnOnBd(int handle, int unused);
// Resets the module micro-controllers: a 10 ms pulse on the reset line.
// Returns 0.
int dsDoResetUc(int handle);

// Stubs: each returns 0 and writes nothing.
int RdBytes(int handle, int offset, int length);
int RdHwVer(int handle, uint8_t* version);  // leaves *version as it was
int dsDoReboot(int handle);
int isMorvessa(int handle);
int isOndix(int handle);
int RdNeg48Alm(int handle, const UserInfo& info);
int RdFanAlm(int handle, const UserInfo& info);
int isFanAlm(int handle, const UserInfo& info);  // never a fan alarm
int RdAttn(int handle, const UserInfo& info);
int RdUcPresence(int handle, const UserInfo& info);
int SelRs232Ch(int handle);
