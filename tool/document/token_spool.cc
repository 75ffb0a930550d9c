#include "tool/document/token_spool.h"

#include <cstring>

#include "tool/files/scratch.h"

namespace tool {

TokenSpool::TokenSpool() : file_(ScratchFile()) { failed_ = file_ == nullptr; }

TokenSpool::~TokenSpool() {
  if (file_) std::fclose(file_);
}

void TokenSpool::Write(const void *p, size_t n) {
  const auto *bytes = static_cast<const uint8_t *>(p);
  buffer_.insert(buffer_.end(), bytes, bytes + n);
  if (buffer_.size() >= (1u << 16)) {
    if (!failed_ && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
      failed_ = true;
    buffer_.clear();
  }
}

void TokenSpool::Add(uint16_t code, const void *data, size_t length) {
  uint32_t n = static_cast<uint32_t>(length);
  Write(&code, sizeof code);
  Write(&n, sizeof n);
  if (n > 0) Write(data, n);
}

void TokenSpool::Rewind() {
  if (!failed_ && !buffer_.empty() &&
      std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
    failed_ = true;
  buffer_.clear();
  if (!failed_ && (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0)) failed_ = true;
  reading_ = true;
}

int16_t TokenSpool::Next(uint16_t *code, const uint8_t **data, size_t *length) {
  if (failed_ || !reading_) return kSpoolFailed;
  uint8_t head[6];
  size_t got = std::fread(head, 1, sizeof head, file_);
  if (got == 0 && std::feof(file_)) return sdm::kExhausted;
  uint32_t n;
  if (got != sizeof head) return kSpoolFailed;
  std::memcpy(code, head, 2);
  std::memcpy(&n, head + 2, 4);
  data_.resize(n);
  if (n > 0 && std::fread(data_.data(), 1, n, file_) != n) return kSpoolFailed;
  *data = data_.data();
  *length = n;
  return 0;
}

}  // namespace tool
