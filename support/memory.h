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

// Owns a handle: disposes of it when the owner goes (unlocking it first when
// the owner locked it), unless Release hands it on. Move-only.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(MemHandle handle) : handle_(handle) {}
  ~OwnedHandle() { Reset(); }
  OwnedHandle(OwnedHandle &&other) noexcept : handle_(other.handle_), data_(other.data_) {
    other.handle_ = nullptr;
    other.data_ = nullptr;
  }
  OwnedHandle &operator=(OwnedHandle &&other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = other.handle_;
      data_ = other.data_;
      other.handle_ = nullptr;
      other.data_ = nullptr;
    }
    return *this;
  }
  OwnedHandle(const OwnedHandle &) = delete;
  OwnedHandle &operator=(const OwnedHandle &) = delete;

  MemHandle get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  // Locks the handle until the owner lets it go (once; later calls give the
  // same address). Null for no handle.
  uint8_t *Lock() {
    if (data_ == nullptr && handle_ != nullptr)
      data_ = static_cast<uint8_t *>(MemLockHandle(handle_));
    return data_;
  }
  uint8_t *data() const { return data_; }
  // Gives the handle up unlocked; the caller disposes of it.
  MemHandle Release() {
    if (data_) MemUnlockHandle(handle_);
    data_ = nullptr;
    MemHandle handle = handle_;
    handle_ = nullptr;
    return handle;
  }
  // Disposes of the handle held, if any, and takes handle.
  void Reset(MemHandle handle = nullptr) {
    MemDisposeHandle(Release());
    handle_ = handle;
  }

 private:
  MemHandle handle_ = nullptr;
  uint8_t *data_ = nullptr;
};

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
