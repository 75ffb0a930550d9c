// SDMPUT and SDMGET of the document-model stand-in.
#include <cstring>

#include "hostlib/sdm/document_model.h"
#include "palmdoc/hostlib.h"

#define SDM_API extern "C" __attribute__((visibility("default")))

namespace {

// Bytes of a token's data, by code. The filter sends a 32-bit value word for
// every token but the font table entry (a record whose size field counts
// the bytes from that field to the name's terminator) and the extension token
// (a 6-byte header whose third field is the record's length).
size_t PutDataLength(int32_t code, const uint8_t *data) {
  if (code == SDM_PUT_FONT_ENTRY) {
    uint16_t size;
    std::memcpy(&size, data + 2, 2);
    size_t length = 2u + size;
    return length > size_t{SDM_FONT_ENTRY_SIZE} ? size_t{SDM_FONT_ENTRY_SIZE} : length;
  }
  if (code == SDM_PUT_EXTENSION) return 6;
  return 4;
}

}  // namespace

namespace sdm {
TokenSink *CurrentSink();
TokenSource *SourceFor(intptr_t context);
}  // namespace sdm

SDM_API int16_t SDMPUT(int32_t code, const void *data, const void *record, int32_t, int32_t) {
  sdm::TokenSink *sink = sdm::CurrentSink();
  if (sink == nullptr) return 0;
  const uint8_t *bytes = static_cast<const uint8_t *>(data);
  size_t length = bytes ? PutDataLength(code, bytes) : 0;
  size_t recordLength = 0;
  if (code == SDM_PUT_EXTENSION && bytes && record) {
    uint16_t declared;
    std::memcpy(&declared, bytes + 4, 2);
    recordLength = declared;
  }
  sink->Put(code, bytes, length, static_cast<const uint8_t *>(record),
            record ? recordLength : 0);
  return 0;
}


SDM_API int16_t SDMGET(void *buffer, uint32_t *size, uint16_t *code, intptr_t context) {
  sdm::TokenSource *source = sdm::SourceFor(context);
  if (source == nullptr) return sdm::kNoSource;
  const uint8_t *data = nullptr;
  size_t length = 0;
  uint16_t token = 0;
  int16_t status = source->Next(&token, &data, &length);
  if (status != 0) return status;
  size_t cap = *size;
  size_t n = length < cap ? length : cap;
  if (n) std::memcpy(buffer, data, n);
  *size = static_cast<uint32_t>(n);
  *code = token;
  return 0;
}
