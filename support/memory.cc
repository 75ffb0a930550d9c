#include "support/memory.h"

#include <cstring>

#include "support/platform.h"

namespace pd {

MemHandle MemNewHandle(int32_t size) {
  if (size < 0) return nullptr;
  void *block = platform::BlockAlloc(static_cast<size_t>(size) + 4);
  if (block == nullptr) return nullptr;
  uint32_t prefix = static_cast<uint32_t>(size);
  std::memcpy(block, &prefix, 4);
  return block;
}

void *MemLockHandle(MemHandle handle) {
  return handle ? static_cast<uint8_t *>(handle) + 4 : nullptr;
}

void MemUnlockHandle(MemHandle) {}

void MemDisposeHandle(MemHandle handle) { platform::BlockFree(handle); }

uint32_t MemGetHandleSize(MemHandle handle) {
  if (handle == nullptr) return 0;
  uint32_t size;
  std::memcpy(&size, handle, 4);
  return size;
}

MemHandle MemAppendToHandle(const void *data, MemHandle handle, int32_t n) {
  uint32_t old = MemGetHandleSize(handle);
  int64_t grown = static_cast<int64_t>(old) + n;
  if (grown < 0 || grown + 4 >= 0x7FFFFFFF) return nullptr;
  void *block = platform::BlockResize(handle, static_cast<size_t>(grown) + 4);
  if (block == nullptr) return nullptr;
  uint32_t prefix = static_cast<uint32_t>(grown);
  std::memcpy(block, &prefix, 4);
  if (n > 0) std::memcpy(static_cast<uint8_t *>(block) + 4 + old, data, static_cast<size_t>(n));
  return block;
}

}  // namespace pd
