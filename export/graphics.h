// Graphic placeholders: a graphic group becomes one line naming its format.
#ifndef EXPORT_GRAPHICS_H_
#define EXPORT_GRAPHICS_H_

#include <cstdint>

namespace pd {

// Reads the graphic group up to its first group end (nesting is not
// followed) and writes its placeholder line; nothing inside a header,
// footer or note. 0 or the document model's failure.
int16_t WriteGraphic();

// The opening text for a graphic kind.
const char *GraphicOpening(int16_t kind);

}  // namespace pd

#endif  // EXPORT_GRAPHICS_H_
