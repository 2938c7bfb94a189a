// The gateway's board signals: one function per signal, with the sense of
// each line applied, and the local alarm bits file read by the line-card
// daemon's probes.
#pragma once

#include <atomic>
#include <cstdint>

#include "device/local_alarm_bits.h"

// This unit's hub number.
inline constexpr int kHubId = 1;

// Remote communication mode (1 one-way, 2 two-way), set by the main loop's
// menu and by the endpoint's opcode 50, read by every thread that sends.
extern std::atomic<int> vrn_remote_comm;

// The gateway's own alarm-transit bits (0x20 temperature, 0x200 SFP), set
// by the main loop and cleared by the endpoint's clear-alarm request and its
// read of the unit's alarm-change list.
extern std::atomic<uint16_t> alarm_transit;

// The local alarm bits file (kLocalAlarmBitsPath) holds alarm_transit.

int HWVER_GETVAL();
int readHubId();
int isDisplayPresent();
int isSFPAlarm(int index);
int isSFPPresent(int index);
int isPowerSupplyPresent(int supply);
int isPowerSupplyAlarm(int supply);
int PRESENCE_GETVAL(int slotIndex);
int isAlarmActive(int slot);
int BT_INBYTE();
int DISP_CONTROL_INBYTE();

void setDisplayPower(int on);
void LED_SYS_RED();
void LED_SYS_YELLOW();
void LED_SYS_GREEN();
void LED_SYS_OFF();
void DISP_CLKLOW();
void DISP_CLKHI();
void DISP_ENABLE();
void DISP_DISABLE();
void DISP_DATAOUT(int bit);
void DISP_CONTROL_OUTBIT(int pin, int level);
void DISP_CONTROL_OUTBYTE(int byte);
void DISP_DATA_OUTBYTE(int byte);
void mm74_DataOut(int byte);
void enableSFPTxLocal(int flag);

// Writes alarm_transit to the local alarm bits file when it differs from
// what was last written (always on the first call of the process); the
// argument is not used. The file is replaced whole, never seen half-written.
void set_uP_ALM(int value);
