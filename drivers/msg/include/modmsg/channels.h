// Channel drivers of the module gateway: the serial report link (channel 1,
// send only), the datagram endpoint /tmp/ZelvSrvr (channel 7) and the module
// bus, I2C bus 1 (channel 0). Each block call takes a buffer, a length and a
// place for the count of bytes moved, and returns a MsgResult.
//
// Device and socket paths are the board's; the platform layer applies the
// root prefix where they meet the system.
#pragma once

#include <atomic>
#include <cstdint>

#include "modmsg/endpoint.h"
#include "modmsg/frame.h"

// Datagrams are taken at most this long; the rest of a longer one is dropped.
inline constexpr uint16_t kAs99MaxDatagram = 200;

inline constexpr const char* kSerialPath = "/dev/ttyS1";
inline constexpr int kModuleBus = 1;

// Sleeps the given microseconds, going on after a signal; the sleep's result.
int zelv_uc_usleep(unsigned long microseconds);

// Serial report link.
int AS1_Init();
int serial_init(const char* path);
int set_interface_attribs(int fd, int speed, int parity);
int AS1_SendBlock(const uint8_t* buffer, uint16_t length, int* sent);
int AS1_ClearRxBuf();
int AS1_ClearTxBuf();

// Datagram endpoint. Replies go to the sender of the last datagram received.
int open_socket(const char* path);
void AS99_Init();
// At most min(length, 200) bytes of one datagram; waits at most 200 us.
int AS99_RecvBlock(uint8_t* buffer, uint16_t length, int* received);
// Blocks until a datagram waits at the endpoint, without a time-out and
// outside every lock: kMsgOk, or kMsgFault when there is no socket.
int AS99_WaitForDatagram();
// One turn of the endpoint's thread: the wait for a datagram, then channel
// 7's receive step unchanged. kMsgFault when the endpoint is gone.
int AS99_ServeStep();
// The endpoint's thread: serves the endpoint for the life of the process.
// Once the endpoint is gone the process ends through plat::fatalx (logged
// "IPC_AliveThread: the endpoint is gone"), so that the process monitor
// notices it instead of a living process that answers nobody.
[[noreturn]] void AS99_Serve();
int AS99_SendBlock(const uint8_t* buffer, uint16_t length, int* sent);
int AS99_ClearRxBuf();
int AS99_ClearTxBuf();

// Module bus.
int i2cInit();
int i2c_SelectSlave(int address);
int I2C1_SelectSlave(int address);
int I2C1_SendBlock(const uint8_t* buffer, uint16_t length, int* sent);
// One whole frame of the selected module; refused (10) when it would not fit
// in size bytes.
int I2C1_RecvBlock(uint8_t* buffer, uint16_t size, int* received);
int I2C1_GetCharsInRxBuf();
int I2C1_Init();
void I2C1_ReadyForRx(int flag);

// Slot index (0-9) selected on the module bus, -1 none.
extern std::atomic<int> I2C1_current_module_id;
// 0 ready (after a slot selection), 2 after a successful bus write.
extern std::atomic<uint8_t> I2C1_CommState;
