// The export's file layer: every file the export touches is named by a
// FileSpec record in a memory handle (entry/filespec.h). Each operation
// records its outcome in the record's status word and returns it; callers
// that must not go on after a failure call SpecCheck.
//
// Status codes: 0; -34 short write; -39 read at end of file; -43 cannot
// open, create, or find to delete; -50 close, seek or read failed, or no
// record; -54 delete refused or write failed.
#ifndef EXPORT_SCRATCH_H_
#define EXPORT_SCRATCH_H_

#include <cstdint>

#include "support/memory.h"

namespace pd {

// A record naming a new, empty file in the temporary folder ("$QM" prefix),
// created exclusively and readable only by this user; file -1, type "TEXT",
// creator "MDOS". Null when memory is short.
MemHandle SpecNewTemp();
// SpecNewTemp, opened for reading and writing.
MemHandle SpecNewScratch();
// permission 1: read, 2: write, other: read and write; always exclusive.
int16_t SpecOpen(MemHandle file, int16_t permission);
int16_t SpecCreate(MemHandle file);
int16_t SpecDelete(MemHandle file);
int16_t SpecClose(MemHandle file);
void SpecSetTypeCreator(MemHandle file, uint32_t type, uint32_t creator);
// The status when it is not 0, else the bytes written or read.
int32_t SpecWrite(MemHandle file, const void *buffer, uint16_t count);
// From now until it is closed, the open file's writes are gathered and
// written out in blocks of 64 KB (one file at a time; for another, or when
// memory is short, nothing changes). The file's bytes are the same: what was
// gathered is written out before the file is read, sought, told or closed,
// and a write that fails then is the failure of the operation that wrote it
// out (SpecWrite, SpecRead, SpecSeek, SpecClose: their status; SpecTell,
// SpecPosition, SpecGetEOF: -1, the status recorded).
void SpecGatherWrites(MemHandle file);
// Writes out what was gathered: 0, or the status of the write that failed.
int16_t SpecFlush(MemHandle file);
int32_t SpecRead(MemHandle file, void *buffer, uint16_t count);
// origin 0: from the start, 1: from the position, 2: from the end.
int16_t SpecSeek(MemHandle file, int32_t offset, int16_t origin);
int32_t SpecTell(MemHandle file);
// The current position in full: -1 only when it cannot be had (SpecTell
// answers -1 for a position past 2 GiB too).
int64_t SpecPosition(MemHandle file);
int32_t SpecGetEOF(MemHandle file);
// Ends the export command with the record's status when it is not 0.
void SpecCheck(MemHandle file);
int16_t SpecStatus(MemHandle file);
void SpecWriteBE16(uint16_t value, MemHandle file);
void SpecWriteBE32(uint32_t value, MemHandle file);

// Writes into dest (a FileSpec path field of 266 bytes) the folder of source
// followed by a short name: at most 8 characters from the first 8 of the base
// name (high bit cleared; letters, digits and '_' kept; a leading dot
// skipped, a later dot ends the name), a dot and extension. False, with dest
// unchanged, when the result would not fit.
bool MakeShortName(char *dest, const char *source, const char *extension);

}  // namespace pd

#endif  // EXPORT_SCRATCH_H_
