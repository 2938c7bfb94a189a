// eepromd, the EEPROM service daemon: reads and writes of the EEPROM window
// for the clients of the service queue, one request at a time.
#pragma once

#include <eeburn/eeburn.h>
#include <eepromd/eeprom_msg.h>
#include <mqueue.h>

#include <cstdint>

// The page-write driver as eepromd calls it (the device and its request);
// tests put a fake in its place.
struct EepromdDriver {
    int fd = -1;
    int (*ioctl)(int fd, unsigned long request, EepromIoReq* req) = nullptr;
};

// Everything the service holds, acquired once at start.
struct EepromdContext {
    int memFd = -1;                      // "/dev/mem" (the window file under a root)
    mqd_t queue = mqd_t(-1);             // the service queue
    volatile uint8_t* window = nullptr;  // the mapped 8192-byte window
    unsigned char* image = nullptr;      // libpinctl's EEPROM image (shm_eepromp)
    EepromdDriver driver;
};

// Copies the request's bytes from the window into its data; 0.
int read_eeprom(EepromdContext* ctx, EepromMsg* msg);
// Writes the request page by page through the driver and checks each
// chunk's last byte in the window; refreshes the image from the window
// whatever the outcome (a failed chunk may follow written ones). 0, or -1
// when a chunk was refused or not seen in the window.
int write_eeprom(EepromdContext* ctx, EepromMsg* msg);
// Runs the message's op and sets its status; 0.
int eeprom_rd_wr(EepromdContext* ctx, EepromMsg* msg);

// Whether the reply-queue field names a queue eepromd may answer: a
// zero-terminated name within its 20 bytes that starts with "/" and holds
// no other "/".
bool replyNameValid(const char (&name)[kEepromdReplyNameSize]);

// Creates or opens the service queue for reading, readable and writable by
// its owner only (also when it already existed); the queue or -1 (errno set).
mqd_t openServiceQueue();

// The receive, execute and answer loop; a failed receive ends the process
// with status 1.
[[noreturn]] void eeprom_thread(EepromdContext* ctx);
