// Memory handles: owned blocks that carry the 32-bit native size of their
// data in front of the data. A handle is reached only between MemLockHandle
// and MemUnlockHandle. On POSIX a handle is the address of a malloc'ed block
// and locking is free; on Windows it is a movable global memory block. Hosts
// make and free such handles themselves (see palmdoc/filter.h), so the
// layout is part of the filter's interface.
#ifndef SUPPORT_MEMORY_H_
#define SUPPORT_MEMORY_H_

#include <cstdint>

namespace pd {

using MemHandle = void *;

// A handle of size data bytes (not cleared), or null for a negative size or
// when memory is short.
MemHandle MemNewHandle(int32_t size);
// The address of the data, or null for a null handle.
void *MemLockHandle(MemHandle handle);
void MemUnlockHandle(MemHandle handle);
void MemDisposeHandle(MemHandle handle);
uint32_t MemGetHandleSize(MemHandle handle);
// Appends n bytes to the handle's data. Returns the handle to use from now on
// (the block may move), or null with the old handle still valid.
MemHandle MemAppendToHandle(const void *data, MemHandle handle, int32_t n);

// Locks a handle for the life of the object.
class HandleLock {
 public:
  explicit HandleLock(MemHandle handle) : handle_(handle), data_(MemLockHandle(handle)) {}
  ~HandleLock() {
    if (data_) MemUnlockHandle(handle_);
  }
  HandleLock(const HandleLock &) = delete;
  HandleLock &operator=(const HandleLock &) = delete;
  uint8_t *data() const { return static_cast<uint8_t *>(data_); }

 private:
  MemHandle handle_;
  void *data_;
};

}  // namespace pd

#endif  // SUPPORT_MEMORY_H_
