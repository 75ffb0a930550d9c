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

namespace pd {
namespace {

constexpr uint32_t kTypeText = 0x54455854;     // "TEXT"
constexpr uint32_t kCreatorAnon = 0x416E6F6E;  // "Anon"

ImportJob *gJob = nullptr;

// A library unloaded with a job still open removes its temporary file.
void ReleaseJobAtUnload() {
  delete gJob;
  gJob = nullptr;
}

// Reads up to want bytes at the current position; the rest of buf is zero.
void ReadZeroFilled(ZrFile *file, void *buf, uint32_t want) {
  uint32_t got = want;
  file->Read(buf, &got);
  if (got < want) std::memset(static_cast<uint8_t *>(buf) + got, 0, want - got);
}

}  // namespace

ImportJob *CurrentImportJob() { return gJob; }

uint32_t ImportJob::EntryOffset(uint32_t k) const {
  return LoadNative<uint32_t>(recordList + static_cast<size_t>(k) * doc::kEntrySize);
}

ImportJob::~ImportJob() {
  if (bookmarkHandle) {
    MemUnlockHandle(bookmarkHandle);
    MemDisposeHandle(bookmarkHandle);
  }
  if (recordListHandle) {
    MemUnlockHandle(recordListHandle);
    MemDisposeHandle(recordListHandle);
  }
  // The file objects close their files; the temporary one removes its file.
}

uint32_t ImportJob::Load(MemHandle spec, uint32_t readSource) {
  PutDocumentSetup();
  uint32_t status = 0;
  MemHandle recordBuffer = nullptr;
  try {
    source.reset(new (std::nothrow) ZrFile());
    if (!source) return kOutOfMemory;
    status = source->SetPathFromSpec(spec);
    // Without a record list there is no record 0 to find: the document is
    // empty. This is the case of command 12, which reads nothing, and of a
    // path that could not be taken.
    bool listRead = false;
    if (status == 0 && readSource == 1) {
      source->Open(0);
      uint8_t header[doc::kHeaderSize];
      ReadZeroFilled(source.get(), header, sizeof header);  // a short header reads as zeros
      recordCount = GetBE16(header + doc::kHeaderRecordCountOffset);
      recordListHandle = MemNewHandle(static_cast<int32_t>(recordCount * doc::kEntrySize));
      if (!recordListHandle) return kOutOfMemory;
      recordList = static_cast<uint8_t *>(MemLockHandle(recordListHandle));
      ReadZeroFilled(source.get(), recordList, recordCount * doc::kEntrySize);
      for (uint32_t k = 0; k < recordCount; ++k) {
        uint8_t *entry = recordList + static_cast<size_t>(k) * doc::kEntrySize;
        StoreNative<uint32_t>(entry, GetBE32(entry));
      }
      listRead = true;
    }
    // R = 0 gives no entry 0 by which to find record 0: an empty document.
    if (listRead && recordCount > 0) {
      uint32_t fileSize = source->GetSize();
      // Where record k ends: at the next entry's offset, or at the end of
      // the file; never beyond the file.
      auto recordEnd = [&](uint32_t k) {
        uint32_t end = k + 1 < recordCount ? EntryOffset(k + 1) : fileSize;
        return end > fileSize ? fileSize : end;
      };

      uint8_t record0[doc::kRecord0Size] = {};
      if (EntryOffset(0) < fileSize) {
        source->Seek(static_cast<int32_t>(EntryOffset(0)), 0);
        ReadZeroFilled(source.get(), record0, sizeof record0);  // short: missing bytes zero
      }
      uint16_t compression = GetBE16(record0);
      textRecordCount = GetBE16(record0 + 8);
      // More text records than the list holds: the records that exist are
      // the text, and there are no bookmarks.
      if (textRecordCount > recordCount - 1) textRecordCount = recordCount - 1;

      if (recordCount > textRecordCount + 1) {
        uint32_t candidates = recordCount - textRecordCount - 1;
        bookmarkHandle = MemNewHandle(static_cast<int32_t>(candidates * doc::kBookmarkSize));
        if (!bookmarkHandle) return kOutOfMemory;
        bookmarks = static_cast<uint8_t *>(MemLockHandle(bookmarkHandle));
        uint32_t taken = 0;
        for (uint32_t r = textRecordCount + 1; r < recordCount; ++r) {
          uint32_t start = EntryOffset(r);
          uint32_t end = recordEnd(r);
          // A record too short to hold a name and a position (or lying beyond
          // the end of the file) is not a bookmark: it is left out rather
          // than read from the bytes of whatever follows it.
          if (start >= end || end - start < doc::kBookmarkSize) continue;
          uint8_t *entry = bookmarks + static_cast<size_t>(taken) * doc::kBookmarkSize;
          source->Seek(static_cast<int32_t>(start), 0);
          ReadZeroFilled(source.get(), entry, doc::kBookmarkSize);
          StoreNative<uint32_t>(entry + 16, GetBE32(entry + 16));
          ++taken;
        }
        bookmarkRecordCount = taken;
        nextBookmark = 0;
      }

      recordBuffer = MemNewHandle(static_cast<int32_t>(doc::kMaxRecordBytes));
      if (!recordBuffer) return kOutOfMemory;
      uint8_t *buffer = static_cast<uint8_t *>(MemLockHandle(recordBuffer));
      text.reset(new (std::nothrow) ZrFile());
      if (!text) {
        MemUnlockHandle(recordBuffer);
        MemDisposeHandle(recordBuffer);
        return kOutOfMemory;
      }
      status = text->MakeTempName();
      if (status == 0) {
        text->Create(kTypeText, kCreatorAnon);
        text->Open(2);
        for (uint32_t k = 1; k <= textRecordCount && status == 0; ++k) {
          uint32_t start = EntryOffset(k);
          uint32_t end = recordEnd(k);
          // Offsets that go backwards or past the end give an empty record;
          // a record longer than the buffer is read as far as it holds.
          uint32_t length = end > start ? end - start : 0;
          if (length > doc::kMaxRecordBytes) length = doc::kMaxRecordBytes;
          if (length == 0) continue;
          source->Seek(static_cast<int32_t>(start), 0);
          uint32_t n = length;
          source->Read(buffer, &n);
          if (compression & doc::kCompressionPalmDoc) {
            uint16_t decoded = 0;
            status = DecodeDocRecord(buffer, n, text.get(), &decoded);
          } else {
            text->Write(buffer, n);
          }
        }
      } else {
        // No temporary file was made: there is nothing to read back.
        text.reset();
      }
      MemUnlockHandle(recordBuffer);
      MemDisposeHandle(recordBuffer);
      recordBuffer = nullptr;
    }
  } catch (ZrException *e) {
    status = CodeOf(e);
    if (recordBuffer) {
      MemUnlockHandle(recordBuffer);
      MemDisposeHandle(recordBuffer);
    }
  }
  if (text && text->IsOpen()) {
    // The emission reads the text back from its start.
    try {
      textSize = text->GetSize();
      text->Seek(0, 0);
    } catch (ZrException *e) {
      if (status == 0) status = CodeOf(e);
    }
  }
  PutDocumentStart();
  position = 0;
  return status;
}

uint32_t ImportJob::Unload(uint32_t closeSource) {
  try {
    if (bookmarkHandle) {
      MemUnlockHandle(bookmarkHandle);
      MemDisposeHandle(bookmarkHandle);
      bookmarkHandle = nullptr;
      bookmarks = nullptr;
    }
    if (recordListHandle) {
      MemUnlockHandle(recordListHandle);
      MemDisposeHandle(recordListHandle);
      recordListHandle = nullptr;
      recordList = nullptr;
    }
    if (text) {
      text->Close();
      text->Delete();
      text.reset();
    }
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
