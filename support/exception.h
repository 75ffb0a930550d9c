// The support library's two exception classes. There is exactly one instance
// of each, made when the library is loaded; both are thrown by pointer and
// caught as ZrException*, and a handler never deletes what it caught. The
// first code stored in an instance stays for as long as the library is
// loaded: later SetCode calls do not replace it.
#ifndef SUPPORT_EXCEPTION_H_
#define SUPPORT_EXCEPTION_H_

#include <cstdint>

namespace pd {

class ZrException {
 public:
  static constexpr uint32_t kMessageArea = 4096;
  // Message kinds.
  static constexpr uint32_t kText = 0;
  static constexpr uint32_t kFileName = 1;
  static constexpr uint32_t kDirectory = 3;

  ZrException();
  virtual ~ZrException();

  virtual void Reset();
  // Stores code only when no code is stored yet.
  virtual void SetCode(uint32_t code);
  virtual void GetCode(uint32_t *out);
  // 0, or kMessagesFull when the entry (8 bytes, text, NUL) does not fit.
  virtual uint32_t AddMessage(uint32_t kind, const char *text);
  // The texts of kind, each followed by ", ". 0; kNullBuffer for a null out;
  // kBufferTooSmall (a soft code) when the next text does not fit.
  virtual uint32_t GetMessages(uint32_t kind, char *out, uint32_t outSize);

 protected:
  uint32_t code_;
  uint16_t used_;
  uint8_t messages_[kMessageArea];
};

class ZrFileException : public ZrException {
 public:
  // Both append to the shared ZrException's messages, not to this object's.
  virtual void AddFileName(const char *text);
  virtual void AddDirectory(const char *text);
};

ZrException *SharedException();
ZrFileException *SharedFileException();

// Stores code and text in the shared ZrException and throws it.
[[noreturn]] void RaiseError(uint32_t code, const char *text);

// The code of a caught exception.
inline uint32_t CodeOf(ZrException *e) {
  uint32_t code = 0;
  e->GetCode(&code);
  return code;
}

}  // namespace pd

#endif  // SUPPORT_EXCEPTION_H_
