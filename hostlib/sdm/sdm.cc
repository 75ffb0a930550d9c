// SDMGET of the document-model stand-in: it serves the export from the
// source bound to the context (SDMPUT is in document_model.cc, beside the
// sinks it feeds).
#include <cstring>

#include "hostlib/export.h"
#include "palmdoc/document_model.h"
#include "palmdoc/hostlib.h"

#define SDM_API extern "C" HOSTLIB_EXPORT

namespace sdm {
SDM_CXX_API TokenSource *SourceFor(intptr_t context);
}  // namespace sdm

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
