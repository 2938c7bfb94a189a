// Slot value shared memory: the one System V segment of fixed key 567801
// in which the line-card daemon publishes its per-slot value cache and the
// web server reads it: one BoardInfo (msg/boardinfo.h) per slot.
#pragma once

#include <sys/types.h>

#include <cstddef>

constexpr key_t kSlotShmKey = 567801;

// Gets the segment (created when missing, at the mode and group of
// platform/ipc_access.h; an existing one brought to them when the caller
// may, one made by another uid replaced) and attaches it read-write;
// nullptr for a size of 0 (err untouched) or with errno in *err.
void* shm_server_init(size_t size, int* err);
// The same without creating: a missing segment, or one of another uid
// (removed), gives nullptr and ENOENT.
void* shm_client_init(size_t size, int* err);
// Copies n bytes from source to destination; -1 (nothing copied) for a
// null pointer or n = 0.
int shm_write(const void* source, void* destination, size_t n);
int shm_read(const void* source, void* destination, size_t n);

// The id of the segment as last created or attached (-1 before).
int shmSlotId();
