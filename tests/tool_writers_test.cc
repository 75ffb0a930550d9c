// The import's text writer fed as the filter feeds it, through SDMPUT: a
// paragraph's start and settings, one character a byte (a line feed as 13),
// its end; bookmarks at chunk boundaries. The line-end rule must give the
// same text whether the book's set is one byte a character (line ends kept
// in the text buffer) or not (iconv, a line at a time).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "palmdoc/document_model.h"
#include "palmdoc/hostlib.h"
#include "tool/writers/writers.h"

namespace {

void Send(int32_t code, int32_t value) { SDMPUT(code, &value, nullptr, 0, 0); }

void SendBookmark(const std::string &name) {
  uint16_t header[3] = {SDM_EXT_MARK, SDM_EXT_SUBKIND_BOOKMARK, SDM_MARK_RECORD_SIZE};
  uint8_t record[SDM_MARK_RECORD_SIZE] = {5};
  name.copy(reinterpret_cast<char *>(record) + SDM_MARK_NAME_OFFSET, 255);
  SDMPUT(SDM_PUT_EXTENSION, header, record, 0, 0);
  uint16_t end[3] = {SDM_EXT_MARK_END, SDM_EXT_SUBKIND_BOOKMARK, 0};
  SDMPUT(SDM_PUT_EXTENSION, end, nullptr, 0, 0);
}

// The import of text: a paragraph up to each line feed; "|" in the text
// stands for a bookmark at that place.
void SendText(FILE *out, const std::string &encoding, const std::string &text);

std::string Import(const std::string &encoding, const std::string &text) {
  FILE *out = std::tmpfile();
  SendText(out, encoding, text);
  std::string written;
  std::rewind(out);
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;) written.append(buf, n);
  std::fclose(out);
  return written;
}

void SendText(FILE *out, const std::string &encoding, const std::string &text) {
  tool::Writer writer = tool::MakeTextWriter({out, encoding, nullptr, tool::ParagraphMode::kLine});
  sdm::TokenSink *old = sdm::SetSink(writer.sink.get());
  Send(SDM_PUT_GROUP_START, 0);
  size_t at = 0;
  while (at < text.size()) {
    Send(SDM_PUT_PARA_START, 0);
    for (int32_t code : {SDM_PUT_SETTING_201, SDM_PUT_SETTING_202, SDM_PUT_SETTING_203,
                         SDM_PUT_SETTING_105, SDM_PUT_FONT_NUMBER, SDM_PUT_FONT_SIZE})
      Send(code, 0);
    for (; at < text.size(); ++at) {
      unsigned char c = static_cast<unsigned char>(text[at]);
      if (c == '|') {
        SendBookmark("mark");
        continue;
      }
      Send(SDM_PUT_CHAR, c == '\n' ? 13 : c);
      if (c == '\n') {
        ++at;
        break;
      }
    }
    Send(SDM_PUT_PARA_END, 0);
  }
  Send(SDM_PUT_GROUP_END, 0);
  sdm::SetSink(old);
  EXPECT_TRUE(writer.paragraphs->Finish());
}

struct LineEndCase {
  const char *name;
  std::string text, expected;
};
void PrintTo(const LineEndCase &c, std::ostream *os) { *os << c.name; }

const std::string kLong(70000, 'x');  // past the 64 KB buffer and many batches

class TextWriterLineEnds : public testing::TestWithParam<LineEndCase> {};

TEST_P(TextWriterLineEnds, SameTextInEitherKindOfSet) {
  const LineEndCase &c = GetParam();
  EXPECT_EQ(Import("WINDOWS-1252", c.text), c.expected);
  EXPECT_EQ(Import("UTF-8", c.text), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TextWriterLineEnds,
    testing::Values(LineEndCase{"lines", "one\ntwo\n", "one\ntwo\n"},
                    LineEndCase{"crlf_pairs", "one\r\ntwo\r\n", "one\ntwo\n"},
                    LineEndCase{"lone_cr_inside", "a\rb\n", "a\nb\n"},
                    LineEndCase{"cr_cr_lf", "a\r\r\nb", "a\n\nb"},
                    LineEndCase{"blank_lines", "a\n\n\nb\n", "a\n\n\nb\n"},
                    LineEndCase{"no_last_line_end", "a\nlast", "a\nlast"},
                    LineEndCase{"cr_at_the_end", "a\r", "a\n"},
                    LineEndCase{"bookmark_after_a_cr", "a\r|b\n|c\n", "a\nb\nc\n"},
                    LineEndCase{"long_line", kLong + "\r\n" + kLong, kLong + "\n" + kLong},
                    LineEndCase{"long_line_crs", kLong + "\r\r\r\n", kLong + "\n\n\n"},
                    // A lone 13 at each place of a line, in the sixteen and four
                    // characters the writer looks at together and after them.
                    LineEndCase{"lone_cr_at_each_place",
                                [] {
                                  std::string t;
                                  for (size_t p = 0; p < 40; ++p)
                                    t += std::string(p, 'x') + "\r" + std::string(p % 7 + 1, 'y') +
                                         "\n";
                                  return t;
                                }(),
                                [] {
                                  std::string t;
                                  for (size_t p = 0; p < 40; ++p)
                                    t += std::string(p, 'x') + "\n" + std::string(p % 7 + 1, 'y') +
                                         "\n";
                                  return t;
                                }()},
                    LineEndCase{"many_lines",
                                [] {
                                  std::string t;
                                  for (int i = 0; i < 20000; ++i)
                                    t += "line " + std::to_string(i) + "\r\n";
                                  return t;
                                }(),
                                [] {
                                  std::string t;
                                  for (int i = 0; i < 20000; ++i)
                                    t += "line " + std::to_string(i) + "\n";
                                  return t;
                                }()}),
    [](const testing::TestParamInfo<LineEndCase> &i) { return std::string(i.param.name); });

// Megabytes of text: the writer asks the system to start writing them out
// as it goes. A file that cannot be (a pipe) takes the whole text all the
// same, and a file takes it unchanged.
TEST(TextWriter, ManyMegabytesReachAFileAndAPipeWhole) {
  std::string line(99, 'w');
  line += '\n';
  std::string text;
  for (int i = 0; i < 35000; ++i) text += line;  // 3.5 MB
  EXPECT_EQ(Import("WINDOWS-1252", text), text);

  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  size_t got = 0;
  std::thread reader([&] {
    char buf[65536];
    for (ssize_t n; (n = read(ends[0], buf, sizeof buf)) > 0;) got += static_cast<size_t>(n);
    close(ends[0]);
  });
  FILE *out = fdopen(ends[1], "w");
  ASSERT_NE(out, nullptr);
  SendText(out, "WINDOWS-1252", text);
  std::fclose(out);
  reader.join();
  EXPECT_EQ(got, text.size());
}

TEST(TextWriter, BytesOfTheSetAroundLineEndsComeOutConverted) {
  // é and € in Windows-1252, either side of line ends, past the buffer.
  std::string text = "\xE9\n\x80\r\n" + kLong + "\xE9\n";
  EXPECT_EQ(Import("WINDOWS-1252", text), "\xC3\xA9\n\xE2\x82\xAC\n" + kLong + "\xC3\xA9\n");
}

TEST(TextWriter, BytesOfTheSetInsideLongLinesComeOutConverted) {
  // Every byte of Windows-1252 above 127 that the set gives a character,
  // each between two letters: the lines are long enough to be taken
  // sixteen characters at a time.
  std::string text, expected;
  for (int b = 0xA0; b <= 0xFF; ++b) {
    text += "ab";
    text += static_cast<char>(b);
    expected += "ab";
    expected += b < 0xC0 ? '\xC2' : '\xC3';
    expected += static_cast<char>(b < 0xC0 ? b : b - 0x40);
    if (b % 16 == 15) {
      text += "\r\n";
      expected += "\n";
    }
  }
  EXPECT_EQ(Import("WINDOWS-1252", text), expected);
}

}  // namespace
