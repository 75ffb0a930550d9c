#include "export/assembly.h"

#include <cstring>

#include "entry/filespec.h"
#include "entry/filter_fail.h"
#include "entry/options.h"
#include "export/scratch.h"
#include "export/state.h"
#include "export/text_builder.h"
#include "palmdoc/format.h"
#include "support/byteorder.h"
#include "support/chars.h"
#include "support/memory.h"
#include "support/platform.h"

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

// Text records read and compressed at a time: 256 KB of text, about 512 KB
// of room for what it compresses to.
constexpr uint32_t kBatchRecords = 64;
// Room for one compressed record.
constexpr size_t kRecordRoom = EncodeBound(doc::kTextRecordSize) + 1;
// The most one read or write of a file carries here (their counts are 16
// bits).
constexpr size_t kFilePiece = 32768;
// Records go to the target gathered into blocks of this size.
constexpr size_t kStageSize = 2 * kFilePiece;

// Keeps the first failure the target file records while the database is
// written, so that a short or failed write is not reported as success.
// Bytes are gathered into one block and written in pieces of kFilePiece.
struct TargetWriter {
  MemHandle target;
  int16_t firstFailure = 0;
  uint8_t *stage = nullptr;
  size_t staged = 0;
  void Note() { Fail(SpecStatus(target)); }
  void Fail(int16_t status) {
    if (status != 0 && firstFailure == 0) firstFailure = status;
  }
  void Write(const uint8_t *p, size_t n) {
    while (n > 0 && firstFailure == 0) {
      size_t k = n < kFilePiece ? n : kFilePiece;
      SpecWrite(target, p, static_cast<uint16_t>(k));
      Note();
      p += k;
      n -= k;
    }
  }
  // Adds n bytes to the block, writing it first when they do not fit.
  void Stage(const uint8_t *p, size_t n) {
    if (staged + n > kStageSize) Flush();
    std::memcpy(stage + staged, p, n);
    staged += n;
  }
  void Flush() {
    Write(stage, staged);
    staged = 0;
  }
  // A seek of the target that fails or lands elsewhere would put the record
  // list where the header does not say.
  void Seek(int32_t offset) {
    if (SpecSeek(target, offset, 0) != 0) Fail(PALMDOC_ERR_IO);
  }
};

// The database name, from the target's path (bounded by its field).
void DatabaseName(MemHandle target, uint8_t name[doc::kNameFieldSize]) {
  HandleLock lock(target);
  char path[spec::kPathSize + 1] = {};
  if (lock.data()) std::memcpy(path, spec::Path(lock.data()), spec::kPathSize);
  doc::MakeDatabaseName(path, name);
}

// Fills front (the header, the record list, the 2-byte gap and record 0;
// kHeaderSize + kEntrySize * r + kGapSize + kRecord0Size bytes). The list
// holds the offsets the records would have if none compressed at all; the
// real ones are entered once the records are written.
void BuildFront(MemHandle target, uint32_t length, uint32_t n, uint32_t b, uint8_t *front) {
  uint32_t r = 1 + n + b;
  uint8_t name[doc::kNameFieldSize];
  DatabaseName(target, name);
  doc::EncodeHeader(doc::MakeExportHeader(name, static_cast<uint16_t>(r)), front);
  uint32_t dataStart =
      static_cast<uint32_t>(doc::kHeaderSize + doc::kGapSize + doc::kEntrySize * r);
  uint8_t *entry = front + doc::kHeaderSize;
  auto put = [&entry](uint32_t offset, uint32_t word) {
    PutBE32(offset, entry);
    PutBE32(word, entry + 4);
    entry += doc::kEntrySize;
  };
  put(dataStart, doc::EntryWord(0));
  for (uint32_t k = 1; k <= n; ++k)
    put(dataStart + doc::kRecord0Size + doc::kTextRecordSize * (k - 1), doc::EntryWord(k));
  for (uint32_t j = 0; j < b; ++j)
    put(dataStart + doc::kRecord0Size + doc::kTextRecordSize * n + doc::kBookmarkSize * j,
        doc::EntryWord(n + 1 + j));
  entry[0] = entry[1] = 0;  // the gap, written by itself
  doc::EncodeRecord0({doc::kCompressionPalmDoc, 0, length, static_cast<uint16_t>(n),
                      static_cast<uint16_t>(doc::kTextRecordSize), 0},
                     entry + doc::kGapSize);
}

// One batch of text records: chunk k of text (kTextRecordSize bytes apart,
// length[k] of them) is normalised in place and compressed into
// out + kRecordRoom * k, its size into length[k]. The filter runs on its
// host's calling thread alone, so the chunks are done one after another.
struct Batch {
  uint8_t *text;
  uint8_t *out;
  uint16_t length[kBatchRecords];
};

void CompressChunk(Batch *batch, size_t k) {
  uint8_t *chunk = batch->text + doc::kTextRecordSize * k;
  size_t normalised = NormalizeLineEndBytes(chunk, batch->length[k], chunk);
  batch->length[k] =
      static_cast<uint16_t>(EncodeChunk(chunk, normalised, batch->out + kRecordRoom * k));
}

// Reads n bytes of the text scratch into p: every chunk must read back
// whole, or the records would be shorter than record 0 says.
bool ReadText(MemHandle text, uint8_t *p, size_t n) {
  while (n > 0) {
    size_t want = n < kFilePiece ? n : kFilePiece;
    if (SpecRead(text, p, static_cast<uint16_t>(want)) != static_cast<int32_t>(want)) return false;
    p += want;
    n -= want;
  }
  return true;
}

// Records 1..n: each 4096-byte chunk of the text scratch, its line ends
// normalised, compressed, its offset entered into entries (the record
// list, kEntrySize bytes each, record 0 first). *position goes from where
// record 1 starts to where the last one ends. The chunks are read and
// compressed kBatchRecords at a time; the output is the same as one chunk
// at a time would give.
void WriteTextRecords(TargetWriter *out, MemHandle text, uint32_t length, uint32_t n,
                      uint8_t *entries, uint32_t *position) {
  OwnedHandle textBlock(MemNewHandle(static_cast<int32_t>(doc::kTextRecordSize * kBatchRecords)));
  OwnedHandle outBlock(MemNewHandle(static_cast<int32_t>(kRecordRoom * kBatchRecords)));
  if (!textBlock || !outBlock) {
    out->Fail(PALMDOC_ERR_MEMORY);
    return;
  }
  Batch batch;
  batch.text = textBlock.Lock();
  batch.out = outBlock.Lock();
  for (uint32_t first = 1; first <= n && out->firstFailure == 0; first += kBatchRecords) {
    uint32_t count = n - first + 1 < kBatchRecords ? n - first + 1 : kBatchRecords;
    uint32_t done = doc::kTextRecordSize * (first - 1);
    uint32_t left = length - done;
    uint32_t bytes = left < doc::kTextRecordSize * count ? left : doc::kTextRecordSize * count;
    if (!ReadText(text, batch.text, bytes)) {
      out->Fail(PALMDOC_ERR_IO);
      return;
    }
    for (uint32_t k = 0; k < count; ++k) {
      uint32_t rest = bytes - doc::kTextRecordSize * k;
      batch.length[k] =
          static_cast<uint16_t>(rest < doc::kTextRecordSize ? rest : doc::kTextRecordSize);
    }
    for (uint32_t k = 0; k < count; ++k) CompressChunk(&batch, k);
    for (uint32_t k = 0; k < count; ++k) {
      PutBE32(*position, entries + doc::kEntrySize * (first + k));
      out->Stage(batch.out + kRecordRoom * k, batch.length[k]);
      *position += batch.length[k];
    }
  }
}

// Records n+1..n+b: the bookmark table as collected.
void WriteBookmarks(TargetWriter *out, MemHandle table, uint32_t n, uint32_t b, uint8_t *entries,
                    uint32_t *position) {
  if (b == 0 || table == nullptr) return;
  HandleLock lock(table);
  for (uint32_t j = 0; j < b; ++j) {
    PutBE32(*position, entries + doc::kEntrySize * (n + 1 + j));
    out->Stage(lock.data() + doc::kBookmarkSize * j, doc::kBookmarkSize);
    *position += doc::kBookmarkSize;
  }
}

int16_t AssemblePalmDoc() {
  ExportState &s = State();
  MemHandle text = s.textScratch;
  // A text scratch that cannot be opened again or measured would give an
  // empty database: fail with its status instead.
  if (int16_t failed = SpecOpen(text, 1)) return failed;
  if (SpecSeek(text, 0, 2) != 0) return PALMDOC_ERR_IO;
  int64_t tell = SpecPosition(text);
  // A position that cannot be had is a failed seek; a text of 2 GiB or
  // more is far too long for one database (and never to be written as an
  // empty one).
  if (tell < 0) return PALMDOC_ERR_IO;
  if (tell > 0x7FFFFFFF) return PALMDOC_ERR_PARAM;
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

  // The database is written front to back in large blocks: the header
  // and the record list at once, the gap, record 0, then the records gathered into
  // kStageSize blocks; then the list again, now with every record's real
  // offset, over the first.
  size_t frontSize =
      doc::kHeaderSize + doc::kEntrySize * (1 + n + b) + doc::kGapSize + doc::kRecord0Size;
  OwnedHandle front(MemNewHandle(static_cast<int32_t>(frontSize)));
  OwnedHandle stage(MemNewHandle(static_cast<int32_t>(kStageSize)));
  if (!front || !stage) return PALMDOC_ERR_MEMORY;
  TargetWriter out{s.targetFile};
  out.stage = stage.Lock();
  uint8_t *entries = front.Lock() + doc::kHeaderSize;
  BuildFront(s.targetFile, length, n, b, front.Lock());
  // The gap between the record list and record 0 goes by itself.
  size_t listEnd = doc::kHeaderSize + doc::kEntrySize * (1 + n + b);
  out.Write(front.Lock(), listEnd);
  if (out.firstFailure == 0) {
    SpecWriteBE16(0, s.targetFile);
    out.Note();
  }
  out.Write(front.Lock() + listEnd + doc::kGapSize, doc::kRecord0Size);
  uint32_t position = static_cast<uint32_t>(frontSize);
  WriteTextRecords(&out, text, length, n, entries, &position);
  if (out.firstFailure == 0) WriteBookmarks(&out, s.bookmarkTable, n, b, entries, &position);
  if (out.firstFailure == 0) out.Flush();
  // The target must end where the records say they end: a write that lost
  // bytes without saying so would leave the list pointing elsewhere.
  if (out.firstFailure == 0 && SpecTell(s.targetFile) != static_cast<int32_t>(position))
    out.Fail(PALMDOC_ERR_IO);
  if (out.firstFailure == 0) {
    out.Seek(static_cast<int32_t>(doc::EntryAt(0)));
    out.Write(entries, doc::kEntrySize * (1 + n + b));
    out.Seek(static_cast<int32_t>(position));
  }
  return out.firstFailure;
}

}  // namespace

size_t NormalizeLineEndBytes(const uint8_t *in, size_t n, uint8_t *out) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  size_t w = 0;
  size_t i = 0;
  while (i < n) {
    if (i + 8 <= n) {
      // Eight bytes none of which is 00..0D (nearly all of a text) are
      // copied at once. The test is nonzero exactly when some byte is below
      // 0x0E. The word is loaded before it is stored and w <= i, so no byte
      // is overwritten before it is read.
      uint64_t v;
      std::memcpy(&v, in + i, 8);
      if (((v - kOnes * (chars::kCarriageReturn + 1)) & ~v & kHigh) == 0) {
        std::memcpy(out + w, &v, 8);
        w += 8;
        i += 8;
        continue;
      }
    }
    uint8_t c = in[i++];
    if (c > chars::kCarriageReturn) {
      out[w++] = c;
      continue;
    }
    if (c <= chars::kLastDropped) continue;
    if (c == chars::kCarriageReturn) {
      // in[i], the next byte, is read before anything is written there.
      if (i < n && in[i] == chars::kLineFeed) continue;
      c = chars::kLineFeed;
    }
    out[w++] = c;
  }
  return w;
}

int16_t FinishExport() {
  ExportState &s = State();
  if (s.outFill != 0) FlushOutput();
  if (s.noteCount != 0) AppendNotes(s.notesFile);
  if (!PalmDocMode()) return 0;
  // The text's last gathered writes: their failure is a write's, as it was
  // when each flush wrote.
  if (s.textScratch) {
    SpecFlush(s.textScratch);
    SpecCheck(s.textScratch);
  }
  // A scratch whose close fails may not hold all that was written to it.
  if (s.textScratch && SpecClose(s.textScratch) != 0) return PALMDOC_ERR_IO;
  return AssemblePalmDoc();
}

}  // namespace pd
