#ifndef ENTRY_IDENTIFY_H_
#define ENTRY_IDENTIFY_H_

#include <cstdint>

#include "support/memory.h"

namespace pd {

// 2 when the file named by the FileSpec handle is a PalmDOC database, else 0.
// Never fails and keeps nothing open.
int16_t IdentifyFile(MemHandle spec);

}  // namespace pd

#endif  // ENTRY_IDENTIFY_H_
