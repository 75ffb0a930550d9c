/*
 * Keeps one error code and a packed list of tagged texts, and throws the shared ZrException that
 * carries them. Messages lie end to end in a fixed area as kind, length and text, with used_
 * marking the end; AddMessage appends there and GetMessages walks from the start.
 */
#include "support/exception.h"

#include <cstring>

#include "support/codes.h"

namespace pd {

ZrException::ZrException() { Reset(); }
ZrException::~ZrException() = default;

void ZrException::Reset() {
  code_ = 0;
  // Setting used_ to 0 is enough to forget the messages, whose bytes stay in place unread.
  used_ = 0;
}

void ZrException::SetCode(uint32_t code) {
  if (code_ == 0) code_ = code;
}

void ZrException::GetCode(uint32_t *out) {
  if (out) *out = code_;
}

uint32_t ZrException::AddMessage(uint32_t kind, const char *text) {
  uint32_t length = static_cast<uint32_t>(std::strlen(text)) + 1;
  // A text of 5 characters has length 6 with its NUL and takes 14 bytes.
  uint64_t entry = 8ull + length;
  if (used_ + entry > kMessageArea) return kMessagesFull;
  uint8_t *p = messages_ + used_;
  std::memcpy(p, &kind, 4);
  std::memcpy(p + 4, &length, 4);
  std::memcpy(p + 8, text, length);
  used_ = static_cast<uint16_t>(used_ + entry);
  return 0;
}

uint32_t ZrException::GetMessages(uint32_t kind, char *out, uint32_t outSize) {
  if (out == nullptr) return kNullBuffer;
  if (outSize == 0) return kBufferTooSmall;
  out[0] = '\0';
  size_t fill = 0;
  for (uint32_t at = 0; at + 8 <= used_;) {
    uint32_t entryKind, length;
    std::memcpy(&entryKind, messages_ + at, 4);
    std::memcpy(&length, messages_ + at + 4, 4);
    if (entryKind == kind) {
      size_t textLen = length - 1;
      // Room is needed for the text, the two separator characters and a NUL; texts already copied
      // stay in out when this fails.
      if (fill + textLen + 2 + 1 > outSize) return kBufferTooSmall;
      std::memcpy(out + fill, messages_ + at + 8, textLen);
      fill += textLen;
      out[fill++] = ',';
      out[fill++] = ' ';
      out[fill] = '\0';
    }
    at += 8 + length;
  }
  return 0;
}

void ZrFileException::AddFileName(const char *text) {
  SharedException()->AddMessage(kFileName, text);
}

void ZrFileException::AddDirectory(const char *text) {
  SharedException()->AddMessage(kDirectory, text);
}

void RaiseError(uint32_t code, const char *text) {
  ZrException *shared = SharedException();
  shared->SetCode(code);
  shared->AddMessage(ZrException::kText, text);
  throw shared;
}

}  // namespace pd
