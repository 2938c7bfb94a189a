// Response table of a client, synchronous requests, the pid registry line
// and the download flag.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "msg/defload.h"
#include "msg/msgq.h"

constexpr int kRespSlots = 5;
constexpr uint32_t kRespMaxAgeSec = 30;

struct RecvMsgSlot {
    CommMsg message;
    uint32_t stamp;  // uptime in whole seconds when stored
};

inline constexpr const char* kPidRegistryPath = "/var/run/zelv.pid";
inline constexpr const char* kDownloadFlagPath = "/tmp/download";

void initMsgQue();
int isQueFull();
int isQueEmpty();
int cleanMsgFromQue();
// Stores a received message; 0, or -1 when it could not be stored. A
// reply that no request waits for (its sender gave up) is dropped at once
// and takes no room (0). An awaited reply that finds the table full takes
// the place of the oldest entry no request waits for.
int insertMsgToQue(const CommMsg* msg);
// Copies the first stored reply with this id into *out (the slot stays
// used); 0 when found, -1 when none.
int extractMsgFromQue(int id, CommMsg* out);
int resetMsgFromQue(int id);

// A request waiting for its reply: while one lives for an id, a reply with
// that id is kept in the table. sendRecvMsg holds one for each request; a
// caller that waits through extractMsgFromQue itself must hold one from
// before its send until it has taken the reply.
struct ReplyWait {
    explicit ReplyWait(int id);
    ~ReplyWait();
    ReplyWait(const ReplyWait&) = delete;
    ReplyWait& operator=(const ReplyWait&) = delete;

    const int id;
    ReplyWait* next = nullptr;  // the table's list of waiting requests
};

char* sendRecvMsg(const AttrCli* row, int slot, int index, const char* value, char* out,
                  size_t outSize, int system);

int procStorePid(const char* mode);
// The process id on the registry's first line, the server's; -1 when there
// is none.
pid_t procServerPid();
int isDownloadInProgress();
