#include "entry/identify.h"

#include <memory>
#include <new>

#include "palmdoc/format.h"
#include "support/exception.h"
#include "support/file.h"

namespace pd {

int16_t IdentifyFile(MemHandle spec) {
  // Missing bytes of a short file stay zero and fail the test.
  uint8_t header[doc::kHeaderSize] = {};
  std::unique_ptr<ZrFile> file(new (std::nothrow) ZrFile());
  if (file) {
    try {
      if (file->SetPathFromSpec(spec) == 0 && file->Exists(1) != 0) {
        file->Open(0);
        uint32_t count = sizeof header;
        file->Read(header, &count);
        file->Close();
      }
    } catch (ZrException *) {
      // Any trouble with the file means "not recognised".
    }
  }
  file.reset();
  return doc::IsPalmDocHeader(header) ? 2 : 0;
}

}  // namespace pd
