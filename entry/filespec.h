// The host's FileSpec record (292 bytes in a memory handle, native byte
// order): open file, status, 12 reserved bytes, type, creator, path.
#ifndef ENTRY_FILESPEC_H_
#define ENTRY_FILESPEC_H_

#include <cstdint>
#include <cstring>

#include "palmdoc/filter.h"
#include "support/byteorder.h"
#include "support/memory.h"

namespace pd::spec {

constexpr size_t kFileOffset = PALMDOC_SPEC_FILE;
constexpr size_t kStatusOffset = PALMDOC_SPEC_STATUS;
constexpr size_t kTypeOffset = PALMDOC_SPEC_TYPE;
constexpr size_t kCreatorOffset = PALMDOC_SPEC_CREATOR;
constexpr size_t kPathOffset = PALMDOC_SPEC_PATH;
constexpr size_t kPathSize = PALMDOC_SPEC_PATH_SIZE;
constexpr int32_t kFileSpecSize = PALMDOC_SPEC_SIZE;

inline int32_t File(const uint8_t *rec) { return LoadNative<int32_t>(rec + kFileOffset); }
inline void SetFile(uint8_t *rec, int32_t file) { StoreNative(rec + kFileOffset, file); }
inline int16_t Status(const uint8_t *rec) { return LoadNative<int16_t>(rec + kStatusOffset); }
inline void SetStatus(uint8_t *rec, int16_t status) { StoreNative(rec + kStatusOffset, status); }
inline char *Path(uint8_t *rec) { return reinterpret_cast<char *>(rec + kPathOffset); }
// The path when it is terminated inside its field, else null.
inline const char *TerminatedPath(uint8_t *rec) {
  return std::memchr(rec + kPathOffset, '\0', kPathSize) ? Path(rec) : nullptr;
}

// The handle stored at the address a command passes in arg1 (null for a
// null address).
inline MemHandle HandleAt(intptr_t address) {
  if (address == 0) return nullptr;
  MemHandle handle;
  std::memcpy(&handle, reinterpret_cast<const void *>(address), sizeof handle);
  return handle;
}

}  // namespace pd::spec

#endif  // ENTRY_FILESPEC_H_
