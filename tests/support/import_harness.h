// Drives an import through rdrMain as a host does, recording the tokens.
#ifndef TESTS_SUPPORT_IMPORT_HARNESS_H_
#define TESTS_SUPPORT_IMPORT_HARNESS_H_

#include <string>
#include <vector>

#include "palmdoc/document_model.h"

namespace testing_util {

struct ImportRun {
  int16_t openResult = 0;
  std::vector<int16_t> emitResults;
  int16_t closeResult = 0;
  bool ended = false;  // the group end of the document arrived
  std::string tokens;  // the recorder's text
  std::string text;    // the characters sent, 13 given back as a line feed
};

// Commands 4 (or 12), 6 until the document's group end (at most maxCalls),
// then 5 (or 13).
ImportRun RunImport(const std::string &path, int openCommand = 4, int closeCommand = 5,
                    int maxCalls = 100000);

// Token text of the fixed setup and of the document group start.
std::string SetupTokens();
// A paragraph: its start tokens, then body (already in token text), its end.
std::string Paragraph(const std::string &body);
// Character tokens of text, a line feed given as 13.
std::string Chars(const std::string &text);
// The bookmark pair for name.
std::string Mark(const std::string &name);
extern const char kDocumentEnd[];

}  // namespace testing_util

#endif  // TESTS_SUPPORT_IMPORT_HARNESS_H_
