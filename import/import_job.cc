#include "import/import_job.h"

#include <cstring>
#include <new>

#include "import/setup.h"
#include "palmdoc/decoder.h"
#include "palmdoc/format.h"
#include "support/byteorder.h"
#include "support/codes.h"
#include "support/exception.h"
#include "support/globals.h"
#include "support/platform.h"

namespace pd {
namespace {

ImportJob *gJob = nullptr;

// A library unloaded with a job still open removes its temporary file.
void ReleaseJobAtUnload() {
  delete gJob;
  gJob = nullptr;
}

// Reads up to want bytes at the current position; the rest of buf is zero
// (a short file reads as zeros). A read the system failed is noted in
// *failure, the first one kept: the load then fails rather than import what
// a failing disk did not give.
void ReadZeroFilled(ZrFile *file, void *buf, uint32_t want, uint32_t *failure) {
  uint32_t got = want;
  uint32_t status = file->Read(buf, &got);
  if (status != 0 && *failure == 0) *failure = status;
  if (got < want) std::memset(static_cast<uint8_t *>(buf) + got, 0, want - got);
}

// A read of bytes that lie inside the size the file had when the load
// measured it: coming up short means the file shrank under the load, and
// what it held is no longer there to import.
void ReadWhole(ZrFile *file, void *buf, uint32_t *count, uint32_t *failure) {
  uint32_t want = *count;
  uint32_t status = file->Read(buf, count);
  if (status == 0 && *count != want) status = SystemCode(platform::ErrorIo());
  if (status != 0 && *failure == 0) *failure = status;
}

}  // namespace

ImportJob *CurrentImportJob() { return gJob; }

uint32_t ImportJob::EntryOffset(uint32_t k) const {
  return LoadNative<uint32_t>(recordList.data() + static_cast<size_t>(k) * doc::kEntrySize);
}

const uint8_t *ImportJob::BookmarkName(uint32_t i) const {
  return bookmarks.data() + static_cast<size_t>(i) * doc::kBookmarkSize;
}

uint32_t ImportJob::BookmarkPosition(uint32_t i) const {
  return LoadNative<uint32_t>(BookmarkName(i) + doc::kBookmarkPositionOffset);
}

uint32_t ImportJob::RecordEnd(uint32_t k, uint32_t fileSize) const {
  uint32_t end = k + 1 < recordCount ? EntryOffset(k + 1) : fileSize;
  return end > fileSize ? fileSize : end;
}

bool ImportJob::ReadRecordList() {
  source->Open(0);
  uint8_t header[doc::kHeaderSize];
  ReadZeroFilled(source.get(), header, sizeof header,
                 &readFailure);  // a short header reads as zeros
  recordCount = doc::DecodeHeader(header).recordCount;
  recordList.Reset(MemNewHandle(static_cast<int32_t>(recordCount * doc::kEntrySize)));
  if (!recordList) return false;
  uint8_t *list = recordList.Lock();
  // The list follows the header: no seek.
  ReadZeroFilled(source.get(), list, recordCount * doc::kEntrySize, &readFailure);
  for (uint32_t k = 0; k < recordCount; ++k) {
    uint8_t *entry = list + static_cast<size_t>(k) * doc::kEntrySize;
    StoreNative<uint32_t>(entry + doc::entry::kOffset, doc::DecodeEntry(entry).offset);
  }
  return true;
}

bool ImportJob::ReadBookmarks(uint32_t fileSize) {
  if (recordCount <= textRecordCount + 1) return true;
  uint32_t candidates = recordCount - textRecordCount - 1;
  bookmarks.Reset(MemNewHandle(static_cast<int32_t>(candidates * doc::kBookmarkSize)));
  if (!bookmarks) return false;
  uint8_t *table = bookmarks.Lock();
  uint32_t taken = 0;
  for (uint32_t r = textRecordCount + 1; r < recordCount; ++r) {
    uint32_t start = EntryOffset(r);
    uint32_t end = RecordEnd(r, fileSize);
    // A record too short to hold a name and a position (or lying beyond the
    // end of the file) is not a bookmark: it is left out rather than read
    // from the bytes of whatever follows it.
    if (start >= end || end - start < doc::kBookmarkSize) continue;
    uint8_t *entry = table + static_cast<size_t>(taken) * doc::kBookmarkSize;
    source->Seek(static_cast<int32_t>(start), 0);
    uint32_t n = doc::kBookmarkSize;
    ReadWhole(source.get(), entry, &n, &readFailure);
    if (n < doc::kBookmarkSize) std::memset(entry + n, 0, doc::kBookmarkSize - n);
    StoreNative<uint32_t>(entry + doc::kBookmarkPositionOffset,
                          doc::DecodeBookmark(entry).position);
    ++taken;
  }
  bookmarkRecordCount = taken;
  nextBookmark = 0;
  return true;
}

bool ImportJob::DecodeText(uint16_t compression, uint32_t fileSize, uint32_t *status) {
  OwnedHandle recordBuffer(MemNewHandle(static_cast<int32_t>(doc::kMaxRecordBytes)));
  if (!recordBuffer) return false;
  uint8_t *buffer = recordBuffer.Lock();
  text.reset(new (std::nothrow) ZrFile());
  if (!text) return false;
  *status = text->MakeTempName();
  if (*status != 0) {
    // No temporary file was made: there is nothing to read back.
    text.reset();
    return true;
  }
  text->Create(kTypeText, kCreatorAnon);
  text->Open(2);
  for (uint32_t k = 1; k <= textRecordCount && *status == 0; ++k) {
    uint32_t start = EntryOffset(k);
    uint32_t end = RecordEnd(k, fileSize);
    // Offsets that go backwards or past the end give an empty record; a
    // record longer than the buffer is read as far as it holds.
    uint32_t length = end > start ? end - start : 0;
    if (length > doc::kMaxRecordBytes) length = doc::kMaxRecordBytes;
    if (length == 0) continue;
    source->Seek(static_cast<int32_t>(start), 0);
    uint32_t n = length;
    ReadWhole(source.get(), buffer, &n, &readFailure);
    if (compression & doc::kCompressionPalmDoc) {
      uint16_t decoded = 0;
      *status = DecodeDocRecord(buffer, n, text.get(), &decoded);
      textWritten += decoded;
    } else {
      text->Write(buffer, n);
      textWritten += n;
    }
  }
  // The text file gathers its writes: a failed one is the load's failure
  // here, as it would have been at its Write.
  text->Flush();
  return true;
}

uint32_t ImportJob::Load(MemHandle spec, uint32_t readSource) {
  PutDocumentSetup();
  uint32_t status = 0;
  try {
    source.reset(new (std::nothrow) ZrFile());
    if (!source) return kOutOfMemory;
    status = source->SetPathFromSpec(spec);
    // Without a record list there is no record 0 to find: the document is
    // empty. This is the case of command 12, which reads nothing, of a path
    // that could not be taken, and of R = 0 (no entry 0 to find record 0 by).
    if (status == 0 && readSource == 1) {
      if (!ReadRecordList()) return kOutOfMemory;
      if (recordCount > 0) {
        uint32_t fileSize = source->GetSize();
        uint8_t record0[doc::kRecord0Size] = {};
        if (EntryOffset(0) < fileSize) {
          source->Seek(static_cast<int32_t>(EntryOffset(0)), 0);
          ReadZeroFilled(source.get(), record0, sizeof record0,
                         &readFailure);  // short: missing bytes zero
        }
        doc::DocHeaderRecord header = doc::DecodeRecord0(record0);
        textRecordCount = header.recordCount;
        // More text records than the list holds: the records that exist are
        // the text, and there are no bookmarks.
        if (textRecordCount > recordCount - 1) textRecordCount = recordCount - 1;
        if (!ReadBookmarks(fileSize)) return kOutOfMemory;
        if (!DecodeText(header.compression, fileSize, &status)) return kOutOfMemory;
      }
    }
  } catch (ZrException *e) {
    status = CodeOf(e);
  }
  if (status == 0) status = readFailure;
  if (text && text->IsOpen()) {
    // The emission reads the text back from its start.
    try {
      textSize = text->GetSize();
      // The temporary text holds what the records decoded to, no more and
      // no less: another size was not written or not measured right.
      if (textSize != textWritten && status == 0) status = SystemCode(platform::ErrorIo());
      text->Seek(0, 0);
    } catch (ZrException *e) {
      if (status == 0) status = CodeOf(e);
    }
  }
  PutDocumentStart();
  position = 0;
  return status;
}

void ImportJob::Release() {
  bookmarks.Reset();
  recordList.Reset();
  if (text) {
    text->Close();
    text->Delete();
    text.reset();
  }
}

uint32_t ImportJob::Unload(uint32_t closeSource) {
  try {
    Release();
    if (closeSource == 1 && source) source->Close();
    source.reset();
    return 0;
  } catch (ZrException *e) {
    // The delete of the temporary file failed. The caller destroys the job,
    // which closes both files and tries the delete once more.
    return CodeOf(e);
  }
}

uint32_t ImportOpen(MemHandle spec, uint32_t readSource) {
  RegisterUnloadHook(ReleaseJobAtUnload);
  // An open over a loaded job releases that job first, so that its files and
  // its temporary text do not outlive it.
  if (gJob) ImportClose(1);
  gJob = new (std::nothrow) ImportJob();
  if (gJob == nullptr) return kOutOfMemory;
  return gJob->Load(spec, readSource);
}

uint32_t ImportClose(uint32_t closeSource) {
  if (gJob == nullptr) return 0;
  uint32_t status = gJob->Unload(closeSource);
  delete gJob;
  gJob = nullptr;
  return status;
}

}  // namespace pd
