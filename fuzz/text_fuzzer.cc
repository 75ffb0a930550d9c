// Any bytes as a text file for `palmdoc export`: read in a set chosen by the
// first byte (found, UTF-8, single-byte, UTF-16), shaped by a paragraph
// rule, with bookmark patterns, converted to a book's set (one byte a
// character, or UTF-8 and the East Asian sets, chosen by the last byte), and
// drained as the filter drains it. No crash, no hang, nothing outside a
// buffer, tokens of the sizes the filter takes; a stream ends once, with its
// groups closed. The same bytes go through the set guesses (the NUL pattern
// of UTF-16 and UTF-32, uchardet's answer corrected) and, for the sets of
// several bytes a character, the search for the last whole character; with
// bit 0x20 of the first byte, the choice of a book's set from the text.
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "palmdoc/hostlib.h"
#include "tool/readers/text.h"
#include "tool/text/book_set.h"
#include "tool/text/detect.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  std::setlocale(LC_CTYPE, "C.UTF-8");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  static const char *kInputSets[] = {"auto", "UTF-8", "WINDOWS-1252", "UTF-16", "CP1251"};
  static const char *kBookSets[] = {"WINDOWS-1252", "CP1251",    "ISO-8859-2", "KOI8-R",
                                    "UTF-8",        "SHIFT_JIS", "GBK",        "BIG5"};
  static const tool::ParagraphMode kModes[] = {
      tool::ParagraphMode::kLine, tool::ParagraphMode::kBlank, tool::ParagraphMode::kIndent,
      tool::ParagraphMode::kAuto};
  uint8_t pick = data[0];
  tool::TextSettings settings;
  settings.inputEncoding = kInputSets[pick % 5];
  settings.feedSet = kBookSets[(pick / 5) % 4 + 4 * (data[size - 1] & 1)];
  settings.paragraphs = kModes[(pick / 20) % 4];
  settings.strict = (pick & 0x80) != 0;
  if (pick & 0x40) settings.filterSet = "ISO-8859-1";
  std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  std::string wide = tool::WideFormByNuls(text);
  if (!wide.empty() && wide.rfind("UTF-", 0) != 0) std::abort();
  tool::SetGuess guess = tool::GuessTextSet(text);
  if (guess.name.empty()) std::abort();
  if (tool::IsMultiByteBookSet(settings.feedSet)) {
    size_t whole = tool::WholeCharacters(settings.feedSet, text);
    if (whole > text.size() || text.size() - whole > 4) std::abort();
  }
  if (pick & 0x20) {
    // The export's first reading: every piece to the chooser, whose answer
    // is a set of the list or UTF-8.
    FILE *again = fmemopen(text.empty() ? nullptr : &text[0], text.size(), "rb");
    if (again) {
      tool::LineReader reader(again, settings.inputEncoding);
      tool::BookSetChooser chooser;
      tool::LineReader::Piece piece;
      if (reader.Start())
        while (reader.Next(&piece) == tool::LineReader::Status::kPiece) chooser.Feed(piece.text);
      std::string chosen = chooser.Choose();
      if (chosen != "UTF-8" && !tool::IsSingleByteAsciiSet(chosen)) std::abort();
      std::fclose(again);
    }
  }
  FILE *in = fmemopen(text.empty() ? nullptr : &text[0], text.size(), "rb");
  if (!in) return 0;
  {
    tool::TextSource source(in, settings);
    std::string error;
    source.patterns().Add("^[[:upper:]]", &error);
    source.patterns().Add("^Chapter ([0-9]+)", &error);
    if (pick & 1) source.LimitToOneDatabase();
    if (source.Start(&error)) {
      int depth = 0;
      for (;;) {
        uint16_t code;
        const uint8_t *bytes;
        size_t length;
        int16_t status = source.Next(&code, &bytes, &length);
        if (status != 0) break;  // the end, or a reason to stop
        if (length > SDM_TOKEN_BUFFER_SIZE + 600) std::abort();
        if (code == SDM_GET_GROUP_START) ++depth;
        if (code == SDM_GET_GROUP_END && --depth < 0) std::abort();
        if (depth == 0) {
          // The document's end: nothing follows it.
          if (source.Next(&code, &bytes, &length) == 0) std::abort();
          break;
        }
      }
    }
  }
  std::fclose(in);
  return 0;
}
