#include "support/memory.h"

#include <cstring>

#include "support/platform.h"

namespace pd {

// A block holds the 32-bit data size, then the data.
MemHandle MemNewHandle(int32_t size) {
  if (size < 0) return nullptr;
  void *handle = platform::HandleAlloc(static_cast<size_t>(size) + 4);
  if (handle == nullptr) return nullptr;
  uint32_t prefix = static_cast<uint32_t>(size);
  std::memcpy(platform::HandleLock(handle), &prefix, 4);
  platform::HandleUnlock(handle);
  return handle;
}

void *MemLockHandle(MemHandle handle) {
  if (handle == nullptr) return nullptr;
  void *block = platform::HandleLock(handle);
  return block ? static_cast<uint8_t *>(block) + 4 : nullptr;
}

void MemUnlockHandle(MemHandle handle) {
  if (handle) platform::HandleUnlock(handle);
}

void MemDisposeHandle(MemHandle handle) {
  if (handle) platform::HandleFree(handle);
}

uint32_t MemGetHandleSize(MemHandle handle) {
  if (handle == nullptr) return 0;
  uint32_t size;
  std::memcpy(&size, platform::HandleLock(handle), 4);
  platform::HandleUnlock(handle);
  return size;
}

MemHandle MemAppendToHandle(const void *data, MemHandle handle, int32_t n) {
  uint32_t old = MemGetHandleSize(handle);
  int64_t grown = static_cast<int64_t>(old) + n;
  if (grown < 0 || grown + 4 >= 0x7FFFFFFF) return nullptr;
  void *resized = platform::HandleResize(handle, static_cast<size_t>(grown) + 4);
  if (resized == nullptr) return nullptr;
  uint8_t *block = static_cast<uint8_t *>(platform::HandleLock(resized));
  uint32_t prefix = static_cast<uint32_t>(grown);
  std::memcpy(block, &prefix, 4);
  if (n > 0) std::memcpy(block + 4 + old, data, static_cast<size_t>(n));
  platform::HandleUnlock(resized);
  return resized;
}

}  // namespace pd
