#include "tool/database/palm_writer.h"

#include <cstdint>
#include <cstring>

#include "palmdoc/format.h"

namespace tool {

namespace doc = pd::doc;

std::string WritePalmDatabase(const std::string &name, const char *type, const char *creator,
                              const std::vector<std::string> &records) {
  uint8_t field[doc::kNameFieldSize] = {};
  std::memcpy(field, name.data(),
              name.size() < doc::kNameMaxChars ? name.size() : doc::kNameMaxChars);
  doc::PdbHeader h = doc::MakeExportHeader(field, static_cast<uint16_t>(records.size()));
  h.type = PalmDocFourCC(type);
  h.creator = PalmDocFourCC(creator);
  std::string out(doc::EntryAt(static_cast<uint32_t>(records.size())) + doc::kGapSize, '\0');
  doc::EncodeHeader(h, reinterpret_cast<uint8_t *>(&out[0]));
  for (size_t k = 0; k < records.size(); ++k) {
    doc::PdbRecordEntry e{static_cast<uint32_t>(out.size()), doc::kRecordAttributes,
                          (doc::kUniqueIdBase + static_cast<uint32_t>(k)) & 0xFFFFFF};
    doc::EncodeEntry(e, reinterpret_cast<uint8_t *>(&out[doc::EntryAt(static_cast<uint32_t>(k))]));
    out += records[k];
  }
  return out;
}

}  // namespace tool
