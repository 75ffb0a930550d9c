// The import job: loads a PalmDOC file into a temporary text file and keeps
// its record list and bookmarks for the text emission (import/emission.h).
// There is at most one job, global to the library.
#ifndef IMPORT_IMPORT_JOB_H_
#define IMPORT_IMPORT_JOB_H_

#include <cstdint>
#include <memory>

#include "palmdoc/filter.h"
#include "support/file.h"
#include "support/memory.h"

namespace pd {

struct ImportJob {
  std::unique_ptr<ZrFile> source;  // the PalmDOC file
  std::unique_ptr<ZrFile> text;    // temporary file with the decoded text
  uint32_t recordCount = 0;        // R
  OwnedHandle recordList;          // R entries, locked; offsets in native order
  uint32_t textRecordCount = 0;    // N
  uint32_t bookmarkRecordCount = 0;
  uint32_t position = 0;  // bytes of text already emitted
  OwnedHandle bookmarks;  // 20-byte entries, locked; positions in native order
  uint16_t nextBookmark = 0;
  // The size of `text` once loaded (it no longer changes), and a window of
  // it that the emission reads its chunks from.
  uint32_t textSize = 0;
  uint32_t textWritten = 0;  // bytes the load wrote to `text`
  std::unique_ptr<uint8_t[]> window;
  uint32_t windowStart = 0;
  uint32_t windowFill = 0;

  // Sends the document setup, reads the file and decodes its text records.
  // readSource 0 (command 12) names the file and reads nothing.
  uint32_t Load(MemHandle spec, uint32_t readSource);
  uint32_t Unload(uint32_t closeSource);

  uint32_t EntryOffset(uint32_t k) const;
  // Bookmark i of the table: its 16 name bytes as read, its position.
  const uint8_t *BookmarkName(uint32_t i) const;
  uint32_t BookmarkPosition(uint32_t i) const;

 private:
  // The steps of Load. Each answers false when memory ran out: the load then
  // ends at once, without the document's group start. Failures of the file
  // object are thrown (ZrException) to Load.
  bool ReadRecordList();
  bool ReadBookmarks(uint32_t fileSize);
  bool DecodeText(uint16_t compression, uint32_t fileSize, uint32_t *status);
  // Where record k ends: at the next entry's offset, or at the end of the
  // file; never beyond the file.
  uint32_t RecordEnd(uint32_t k, uint32_t fileSize) const;
  // The tables released, the temporary text closed and deleted (may throw).
  void Release();

  uint32_t readFailure = 0;  // the first read of the database the system failed
};

// The current job, or null.
ImportJob *CurrentImportJob();

// Commands 4/12, 5/13 and 6 of the import side, and command 9.
uint32_t ImportOpen(MemHandle spec, uint32_t readSource);
uint32_t ImportClose(uint32_t closeSource);
uint32_t ImportEmitNext();
void ImportSetProgress(PalmDocProgressProc callback, intptr_t data);

}  // namespace pd

#endif  // IMPORT_IMPORT_JOB_H_
