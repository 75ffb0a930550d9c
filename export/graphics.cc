/*
 * Turns a graphic group from the token stream into a placeholder line, keeping just the format
 * number from the group's tokens.
 */
#include "export/graphics.h"

#include "export/state.h"
#include "export/text_builder.h"
#include "support/byteorder.h"

namespace pd {

const char *GraphicOpening(int16_t kind) {
  switch (kind) {
    case 1: return "  [--- Pict ";
    case 2: return "  [--- WPG ";
    case 3: return "  [--- BMP ";
    case 4: return "  [--- WMF ";
    default: return "  [--- ??? ";
  }
}

int16_t WriteGraphic() {
  ExportState &s = State();
  // SkipGroup follows nested groups to the matching end, unlike the loop below.
  if (s.inHeaderFooter || s.inNote) return SkipGroup();
  int16_t kind = 0;
  for (;;) {
    int16_t r = FetchToken();
    if (r != 0) return r;
    if (s.tokenCode == SDM_GET_GROUP_END) break;
    if (s.tokenCode == SDM_GET_GRAPHIC_INFO) {
      // A description too short to hold a kind names no known format.
      kind = s.tokenLength >= 2 ? LoadNative<int16_t>(s.tokenBuffer) : 0;
    }
  }
  // The pieces carry their own blanks: kind 2 gives "  [--- WPG  Graphic Goes Here  ---]".
  PutOutputString(GraphicOpening(kind));
  PutOutputString(" Graphic Goes Here ");
  PutOutputString(" ---]");
  EndLine();
  EndLine();
  return 0;
}

}  // namespace pd
