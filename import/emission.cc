#include "import/emission.h"

#include <cstring>

#include "entry/filter_fail.h"
#include "host/host_calls.h"
#include "import/import_job.h"
#include "import/setup.h"
#include "palmdoc/format.h"
#include "support/byteorder.h"
#include "support/chars.h"
#include "support/codes.h"
#include "support/exception.h"
#include "support/platform.h"

namespace pd {
namespace {

PalmDocProgressProc gProgress = nullptr;
intptr_t gProgressData = 0;

constexpr uint16_t kMarkRecordTag = 5;

struct ExtensionHeader {
  uint16_t kind;
  uint16_t subkind;
  uint16_t length;
};

void PutExtension(const ExtensionHeader &header, const void *record) {
  SDMPUT(SDM_PUT_EXTENSION, &header, record, 0, 0);
}

// Token 100 with a word whose low 16 bits hold the character.
inline void PutChar(uint8_t ch) {
  int32_t word = ch;
  SDMPUT(SDM_PUT_CHAR, &word, nullptr, 0, 0);
}

void SendBookmark(ImportJob *job, uint32_t i, uint32_t *nameState) {
  uint8_t record[SDM_MARK_RECORD_SIZE] = {};
  StoreNative(record, kMarkRecordTag);
  const uint8_t *name = job->BookmarkName(i);
  uint8_t converted[256] = {};
  int32_t count = host::CharsToStd(QMX_CHARSET_WINDOWS_1252, name, doc::kBookmarkNameSize,
                                   nameState, converted, sizeof converted);
  std::memcpy(record + SDM_MARK_NAME_OFFSET, converted, static_cast<size_t>(count));
  PutExtension({SDM_EXT_MARK, SDM_EXT_SUBKIND_BOOKMARK, SDM_MARK_RECORD_SIZE}, record);
  PutExtension({SDM_EXT_MARK_END, SDM_EXT_SUBKIND_BOOKMARK, 0}, nullptr);
}

constexpr uint32_t kWindowSize = 64 * 1024;

// Up to 256 bytes of the text at the job's position: *in points to them and
// the count is returned. The text file is the job's own and no longer
// changes once loaded, so it is read a window of 64 KB at a time rather than
// with a seek and a read per chunk; the chunks are the same, and are
// converted from the window where they lie.
//
// The temporary text is the job's own: a read that fails, or that gives
// nothing short of its size, is a failure (*status) and not the end of the
// text.
uint32_t ReadChunk(ImportJob *job, const uint8_t **in, uint32_t *status) {
  uint32_t pos = job->position;
  uint32_t windowEnd = job->windowStart + job->windowFill;
  if (!job->window || pos < job->windowStart ||
      (pos + kChunkSize > windowEnd && windowEnd < job->textSize)) {
    if (!job->window) job->window.reset(new uint8_t[kWindowSize]);
    job->text->Seek(static_cast<int32_t>(pos), 0);
    uint32_t n = kWindowSize;
    *status = job->text->Read(job->window.get(), &n);
    if (*status == 0 && n == 0) *status = SystemCode(platform::ErrorIo());
    if (*status != 0) n = 0;
    job->windowStart = pos;
    job->windowFill = n;
    windowEnd = pos + n;
  }
  uint32_t available = windowEnd > pos ? windowEnd - pos : 0;
  *in = job->window.get() + (pos - job->windowStart);
  return available < kChunkSize ? available : kChunkSize;
}

// Reads and converts one chunk into out (256 bytes); *count receives the
// characters placed, *read the bytes consumed.
//
// The paragraph ends at the chunk's first line feed, and nothing after it is
// sent: the conversion is asked for the bytes up to that line feed only (a
// text's lines are a quarter of a chunk long, on average). When those bytes
// do not convert to as many characters, the last of them the line feed, the
// set is not one character for one byte there, and the whole chunk is
// converted, as it always was.
void ConvertChunk(ImportJob *job, uint8_t *out, int32_t *count, uint32_t *read, uint32_t *status) {
  std::memset(out, 0, kChunkSize);
  const uint8_t *in = nullptr;
  uint32_t n = ReadChunk(job, &in, status);
  const void *lineFeed = n ? std::memchr(in, chars::kLineFeed, n) : nullptr;
  uint32_t line =
      lineFeed ? static_cast<uint32_t>(static_cast<const uint8_t *>(lineFeed) - in) + 1 : n;
  uint32_t state = 0;
  *count = host::CharsToStd(QMX_CHARSET_WINDOWS_1252, in, static_cast<int32_t>(line), &state, out,
                            kChunkSize);
  if (line < n && (*count != static_cast<int32_t>(line) || out[line - 1] != chars::kLineFeed)) {
    std::memset(out, 0, kChunkSize);
    state = 0;
    *count = host::CharsToStd(QMX_CHARSET_WINDOWS_1252, in, static_cast<int32_t>(n), &state, out,
                              kChunkSize);
  }
  *read = n;
}

void ReportProgress(ImportJob *job) {
  if (gProgress == nullptr) return;
  uint32_t size = job->text ? job->textSize : 0;
  int32_t percentage =
      job->position >= size ? 100 : static_cast<int32_t>(uint64_t{job->position} * 100 / size);
  static const char kEmpty[] = "";
  if (gProgress(percentage, kEmpty, gProgressData) != 0) FilterFail(PALMDOC_ERR_CANCELLED);
}

uint32_t EmitParagraph(ImportJob *job) {
  uint32_t size = job->textSize;
  PutToken(SDM_PUT_PARA_START, 0);
  PutToken(SDM_PUT_SETTING_201, 1);
  PutToken(SDM_PUT_SETTING_202, 0);
  PutToken(SDM_PUT_SETTING_203, 0);
  PutToken(SDM_PUT_SETTING_105, -1);
  PutToken(SDM_PUT_FONT_NUMBER, 0);
  PutToken(SDM_PUT_FONT_SIZE, 240);
  uint32_t nameState = 0;
  uint8_t last = 0;
  uint8_t out[kChunkSize];
  while (job->position < size && last != chars::kLineFeed) {
    if (job->bookmarks && job->nextBookmark < job->bookmarkRecordCount &&
        job->position >= job->BookmarkPosition(job->nextBookmark)) {
      SendBookmark(job, job->nextBookmark, &nameState);
      ++job->nextBookmark;
    }
    int32_t count = 0;
    uint32_t read = 0;
    uint32_t status = 0;
    ConvertChunk(job, out, &count, &read, &status);
    if (status != 0) return status;
    if (count == 0) {
      // Nothing came out of the conversion: step over the bytes read so
      // that the same chunk is not read again and again.
      job->position += read;
    }
    last = 0;
    int32_t j = 0;
    for (; j < count && last != chars::kLineFeed; ++j) {
      last = out[j];
      PutChar(last == chars::kLineFeed ? chars::kCarriageReturn
                                       : last);  // the host ends paragraphs in CR
    }
    job->position += static_cast<uint32_t>(j);
  }
  if (job->position >= size && job->bookmarks) {
    // Bookmarks are tested only where a chunk starts, so one inside the last
    // chunk of the text would never be sent. Send every bookmark still
    // waiting whose position lies inside the text, in table order, before
    // the last paragraph ends.
    for (; job->nextBookmark < job->bookmarkRecordCount; ++job->nextBookmark) {
      if (job->BookmarkPosition(job->nextBookmark) < size)
        SendBookmark(job, job->nextBookmark, &nameState);
    }
  }
  PutToken(SDM_PUT_PARA_END, 0);
  return 0;
}

}  // namespace

void ImportSetProgress(PalmDocProgressProc callback, intptr_t data) {
  gProgress = callback;
  gProgressData = data;
}

uint32_t EmitNext(ImportJob *job) {
  uint32_t status = 0;
  try {
    ReportProgress(job);
    // A load that made no temporary text (it failed early, or command 12)
    // has nothing to send but the end of the document.
    if (!job->text || job->position >= job->textSize) {
      PutToken(SDM_PUT_GROUP_END, 0);
      return 0;
    }
    status = EmitParagraph(job);
  } catch (ZrException *e) {
    status = CodeOf(e);
  }
  return IsFailure(status) ? status : 0;
}

uint32_t ImportEmitNext() {
  ImportJob *job = CurrentImportJob();
  return job ? EmitNext(job) : 0;
}

}  // namespace pd
