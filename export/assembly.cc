#include "export/assembly.h"

#include <cstring>

#include "entry/filespec.h"
#include "entry/filter_fail.h"
#include "entry/options.h"
#include "export/scratch.h"
#include "export/state.h"
#include "export/text_builder.h"
#include "palmdoc/format.h"
#include "support/chars.h"
#include "support/memory.h"

namespace pd {
namespace {

constexpr uint16_t kCopyPiece = 2048;

void AppendNotes(MemHandle notes) {
  ExportState &s = State();
  int32_t here = SpecTell(notes);
  int32_t length = SpecGetEOF(notes);
  // Notes of 2 GiB or more cannot be counted, let alone placed, and a
  // notes file whose length is not what the text builder flushed into it
  // was not written or measured right: fail rather than drop notes.
  if (length < 0 && s.noteBytesFlushed > 0x7FFFFFFF) FilterFail(PALMDOC_ERR_PARAM);
  if (here < 0 || static_cast<uint32_t>(length) != s.noteBytesFlushed) FilterFail(PALMDOC_ERR_IO);
  if (SpecSeek(notes, 0, 0) != 0) FilterFail(PALMDOC_ERR_IO);
  uint8_t piece[kCopyPiece];
  for (int32_t copied = 0; copied < length;) {
    int32_t want = length - copied < kCopyPiece ? length - copied : kCopyPiece;
    int32_t got = SpecRead(notes, piece, static_cast<uint16_t>(want));
    if (got <= 0) FilterFail(PALMDOC_ERR_IO);
    SpecWrite(s.currentOutput, piece, static_cast<uint16_t>(got));
    SpecCheck(s.currentOutput);
    copied += got;
  }
  if (SpecSeek(notes, here, 0) != 0) FilterFail(PALMDOC_ERR_IO);
}

// Keeps the first failure the target file records while the database is
// written, so that a short or failed write is not reported as success.
struct TargetWriter {
  MemHandle target;
  int16_t firstFailure = 0;
  void Note() { Fail(SpecStatus(target)); }
  void Fail(int16_t status) {
    if (status != 0 && firstFailure == 0) firstFailure = status;
  }
  void Write(const void *p, uint16_t n) {
    if (n == 0) return;
    SpecWrite(target, p, n);
    Note();
  }
  void BE32(uint32_t v) {
    SpecWriteBE32(v, target);
    Note();
  }
  void BE16(uint16_t v) {
    SpecWriteBE16(v, target);
    Note();
  }
  // A seek of the target that fails or lands elsewhere would put a record
  // where the list does not say.
  void Seek(int32_t offset) {
    if (SpecSeek(target, offset, 0) != 0) Fail(PALMDOC_ERR_IO);
  }
  // Enters the record's real offset into its list entry.
  void FixUp(uint32_t record) {
    int32_t pos = SpecTell(target);
    if (pos < 0) {
      Fail(PALMDOC_ERR_IO);
      return;
    }
    Seek(static_cast<int32_t>(doc::EntryAt(record)));
    BE32(static_cast<uint32_t>(pos));
    Seek(pos);
  }
};

// The database name, from the target's path (bounded by its field).
void DatabaseName(MemHandle target, uint8_t name[doc::kNameFieldSize]) {
  HandleLock lock(target);
  char path[spec::kPathSize + 1] = {};
  if (lock.data()) std::memcpy(path, spec::Path(lock.data()), spec::kPathSize);
  doc::MakeDatabaseName(path, name);
}

// The header, the record list with the offsets the records will have when
// nothing fails (FixUp enters the real ones), the 2-byte gap and record 0.
void WriteHeaderAndList(TargetWriter *out, uint32_t length, uint32_t n, uint32_t b) {
  uint32_t r = 1 + n + b;
  uint8_t name[doc::kNameFieldSize];
  DatabaseName(out->target, name);
  uint8_t header[doc::kHeaderSize];
  doc::EncodeHeader(doc::MakeExportHeader(name, static_cast<uint16_t>(r)), header);
  out->Write(header, sizeof header);
  uint32_t dataStart =
      static_cast<uint32_t>(doc::kHeaderSize + doc::kGapSize + doc::kEntrySize * r);
  out->BE32(dataStart);
  out->BE32(doc::EntryWord(0));
  for (uint32_t k = 1; k <= n; ++k) {
    out->BE32(dataStart + doc::kRecord0Size + doc::kTextRecordSize * (k - 1));
    out->BE32(doc::EntryWord(k));
  }
  for (uint32_t j = 0; j < b; ++j) {
    out->BE32(dataStart + doc::kRecord0Size + doc::kTextRecordSize * n + doc::kBookmarkSize * j);
    out->BE32(doc::EntryWord(n + 1 + j));
  }
  out->BE16(0);
  uint8_t record0[doc::kRecord0Size];
  doc::EncodeRecord0({doc::kCompressionPalmDoc, 0, length, static_cast<uint16_t>(n),
                      static_cast<uint16_t>(doc::kTextRecordSize), 0},
                     record0);
  out->Write(record0, sizeof record0);
}

// Records 1..n: each 4096-byte chunk of the text scratch, its line ends
// normalised, compressed. Every chunk but the last is read whole and the
// last holds what is left of the length record 0 gives: a read that fails
// or comes up short would leave records shorter than the text length says,
// so it fails the database instead. So does a chunk that cannot be
// normalised or compressed for want of memory.
void WriteTextRecords(TargetWriter *out, MemHandle text, uint32_t length, uint32_t n) {
  for (uint32_t k = 1; k <= n && out->firstFailure == 0; ++k) {
    out->FixUp(k);
    if (out->firstFailure != 0) return;
    uint32_t done = doc::kTextRecordSize * (k - 1);
    uint32_t want = length - done < doc::kTextRecordSize ? length - done : doc::kTextRecordSize;
    ChunkContext chunk{MemNewHandle(static_cast<int32_t>(doc::kTextRecordSize)), 0};
    if (chunk.handle == nullptr) {
      out->Fail(PALMDOC_ERR_MEMORY);
      return;
    }
    int32_t got = SpecRead(text, MemLockHandle(chunk.handle), static_cast<uint16_t>(want));
    MemUnlockHandle(chunk.handle);
    if (got != static_cast<int32_t>(want)) {
      MemDisposeHandle(chunk.handle);
      out->Fail(PALMDOC_ERR_IO);
      return;
    }
    chunk.length = static_cast<uint16_t>(got);
    NormalizeLineEnds(&chunk);
    if (chunk.handle != nullptr) EncodeDocRecord(&chunk);
    OwnedHandle record(chunk.handle);
    if (!record) {
      out->Fail(PALMDOC_ERR_MEMORY);
      return;
    }
    out->Write(record.Lock(), chunk.length);
  }
}

// Records n+1..n+b: the bookmark table as collected.
void WriteBookmarks(TargetWriter *out, MemHandle table, uint32_t n, uint32_t b) {
  if (b == 0 || table == nullptr) return;
  HandleLock lock(table);
  for (uint32_t j = 0; j < b && out->firstFailure == 0; ++j) {
    out->FixUp(n + 1 + j);
    out->Write(lock.data() + doc::kBookmarkSize * j, doc::kBookmarkSize);
  }
}

int16_t AssemblePalmDoc() {
  ExportState &s = State();
  MemHandle text = s.textScratch;
  // A text scratch that cannot be opened again or measured would give an
  // empty database: fail with its status instead.
  if (int16_t failed = SpecOpen(text, 1)) return failed;
  if (SpecSeek(text, 0, 2) != 0) return PALMDOC_ERR_IO;
  int32_t tell = SpecTell(text);
  // A text of 2 GiB or more has no position to tell: far too long for one
  // database (and never to be written as an empty one).
  if (tell < 0) return PALMDOC_ERR_PARAM;
  uint32_t length = static_cast<uint32_t>(tell);
  // The scratch holds exactly what the text builder flushed into it (the
  // notes included, appended above): a file whose end is told elsewhere
  // would give a record 0 that disagrees with the records.
  if (length != s.bytesFlushed) return PALMDOC_ERR_IO;
  if (SpecSeek(text, 0, 0) != 0) return PALMDOC_ERR_IO;

  uint32_t n = doc::TextRecordCount(length);
  uint32_t b = static_cast<uint32_t>(s.bookmarkCount);
  // The record count is 16 bits: a text needing more records cannot be
  // written as one database. Nothing is written then.
  if (1 + n + b > doc::kMaxRecords) return PALMDOC_ERR_PARAM;

  TargetWriter out{s.targetFile};
  WriteHeaderAndList(&out, length, n, b);
  WriteTextRecords(&out, text, length, n);
  WriteBookmarks(&out, s.bookmarkTable, n, b);
  return out.firstFailure;
}

}  // namespace

void NormalizeLineEnds(ChunkContext *context) {
  size_t n = context->length;
  MemHandle result = MemNewHandle(static_cast<int32_t>(n));
  const uint8_t *in = static_cast<const uint8_t *>(MemLockHandle(context->handle));
  size_t w = 0;
  if (result && in) {
    uint8_t *out = static_cast<uint8_t *>(MemLockHandle(result));
    for (size_t i = 0; i < n; ++i) {
      uint8_t c = in[i];
      if (c > chars::kCarriageReturn) {  // nearly every byte: copied as it is
        out[w++] = c;
        continue;
      }
      if (c <= chars::kLastDropped) continue;
      if (c == chars::kCarriageReturn) {
        if (i + 1 < n && in[i + 1] == chars::kLineFeed) continue;
        c = chars::kLineFeed;
      }
      out[w++] = c;
    }
    MemUnlockHandle(result);
  }
  if (in) MemUnlockHandle(context->handle);
  MemDisposeHandle(context->handle);
  context->handle = result;
  context->length = result ? static_cast<uint16_t>(w) : 0;
}

int16_t FinishExport() {
  ExportState &s = State();
  if (s.outFill != 0) FlushOutput();
  if (s.noteCount != 0) AppendNotes(s.notesFile);
  if (!PalmDocMode()) return 0;
  if (s.textScratch) SpecClose(s.textScratch);
  return AssemblePalmDoc();
}

}  // namespace pd
