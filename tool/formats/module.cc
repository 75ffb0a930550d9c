// The module's table: what the tool calls in palmdoc-formats.so (or in the
// program itself, where the formats are linked in).
#include "tool/formats/formats.h"

#ifndef PALMDOC_VERSION
#define PALMDOC_VERSION "0.0"
#endif

extern "C" const tool::FormatsModule *palmdoc_formats_module() {
  static const tool::FormatsModule kModule = {
      tool::kFormatsInterface, sizeof(tool::FormatsModule), PALMDOC_VERSION,
      tool::ReadMarkdownFile,  tool::ReadHtmlFile,          tool::ReadXhtmlFile,
      tool::ReadEpubFile,      tool::MakeEpubWriter,        tool::HashBookIdentifier,
  };
  return &kModule;
}
