#include "palmdoc/document_model.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "hostlib/export.h"
#include "palmdoc/hostlib.h"
#define SDM_API

namespace sdm {

static TokenSink *gSink = nullptr;  // where SDMPUT's tokens go

// Character and value tokens not yet handed to the sink (see
// TokenSink::PutBatch): an import sends one SDMPUT per character and nine
// more per paragraph, and a call into the sink for each would cost more
// than the rest of the import.
constexpr size_t kCharBatch = 4096;
constexpr size_t kValueBatch = 256;
static int32_t gChars[kCharBatch];
static size_t gCharCount = 0;
static ValueToken gValues[kValueBatch];
static size_t gValueCount = 0;

__attribute__((noinline)) static void FlushBatch() {
  if ((gCharCount != 0 || gValueCount != 0) && gSink != nullptr)
    gSink->PutBatch(gChars, gCharCount, gValues, gValueCount);
  gCharCount = 0;
  gValueCount = 0;
}

void TokenSink::PutChars(const int32_t *words, size_t count) {
  for (size_t i = 0; i < count; ++i)
    Put(SDM_PUT_CHAR, reinterpret_cast<const uint8_t *>(&words[i]), sizeof words[i], nullptr, 0);
}

void TokenSink::PutBatch(const int32_t *words, size_t charCount, const ValueToken *values,
                         size_t valueCount) {
  size_t done = 0;
  for (size_t i = 0; i < valueCount; ++i) {
    if (values[i].before > done) {
      PutChars(words + done, values[i].before - done);
      done = values[i].before;
    }
    Put(values[i].code, reinterpret_cast<const uint8_t *>(&values[i].value), sizeof values[i].value,
        nullptr, 0);
  }
  if (charCount > done) PutChars(words + done, charCount - done);
}

namespace {

std::map<intptr_t, TokenSource *> &Sources() {
  static std::map<intptr_t, TokenSource *> sources;
  return sources;
}

uint16_t U16(const std::vector<uint8_t> &v, size_t at) {
  if (v.size() < at + 2) return 0;
  uint16_t x;
  std::memcpy(&x, v.data() + at, 2);
  return x;
}

std::string CString(const std::vector<uint8_t> &v, size_t at, size_t max) {
  std::string s;
  for (size_t i = at; i < v.size() && i < at + max && v[i] != 0; ++i)
    s.push_back(static_cast<char>(v[i]));
  return s;
}

}  // namespace

SDM_API TokenSink *SetSink(TokenSink *sink) {
  FlushBatch();
  TokenSink *old = gSink;
  gSink = sink;
  return old;
}

SDM_CXX_API TokenSource *SourceFor(intptr_t context) {
  auto it = Sources().find(context);
  return it == Sources().end() ? nullptr : it->second;
}

SDM_API void BindSource(intptr_t context, TokenSource *source) {
  if (source) Sources()[context] = source;
  else Sources().erase(context);
}

int32_t Token::Value() const {
  int32_t v = 0;
  if (data.size() >= 4) std::memcpy(&v, data.data(), 4);
  return v;
}

void Recorder::Put(int32_t code, const uint8_t *data, size_t dataLength, const uint8_t *record,
                   size_t recordLength) {
  Token t;
  t.code = code;
  if (data) t.data.assign(data, data + dataLength);
  if (record) t.record.assign(record, record + recordLength);
  tokens_.push_back(std::move(t));
}

std::string Recorder::Text() const {
  std::string out;
  for (const Token &t : tokens_) {
    out += FormatToken(t);
    out += '\n';
  }
  return out;
}

std::string FormatToken(const Token &t) {
  char buf[64];
  std::string s = std::to_string(t.code);
  switch (t.code) {
    case SDM_PUT_CHAR: {
      unsigned c = static_cast<unsigned>(t.Value()) & 0xFFFF;
      if (c >= 0x20 && c < 0x7F && c != '\'')
        std::snprintf(buf, sizeof buf, " '%c'", static_cast<char>(c));
      else std::snprintf(buf, sizeof buf, " #%u", c);
      return s + buf;
    }
    case SDM_PUT_FONT_ENTRY:
      std::snprintf(buf, sizeof buf, " font=%u size=%u name=", U16(t.data, 0), U16(t.data, 2));
      return s + buf + CString(t.data, 14, 256);
    case SDM_PUT_EXTENSION: {
      std::snprintf(buf, sizeof buf, " kind=%u sub=%u len=%u", U16(t.data, 0), U16(t.data, 2),
                    U16(t.data, 4));
      s += buf;
      if (t.record.size() >= SDM_MARK_NAME_OFFSET)
        s += " name=" + CString(t.record, SDM_MARK_NAME_OFFSET, 256);
      return s;
    }
    default: return s + " " + std::to_string(t.Value());
  }
}

SDM_API ScriptedSource &ScriptedSource::Add(uint16_t code, std::vector<uint8_t> data) {
  items_.push_back(Item{code, std::move(data)});
  return *this;
}

SDM_API ScriptedSource &ScriptedSource::Add(uint16_t code, const void *data, size_t length) {
  const uint8_t *p = static_cast<const uint8_t *>(data);
  return Add(code, std::vector<uint8_t>(p, p + length));
}

SDM_API ScriptedSource &ScriptedSource::Begin(int16_t groupType) {
  return Add(SDM_GET_GROUP_START, &groupType, sizeof groupType);
}

SDM_API ScriptedSource &ScriptedSource::End() { return Add(SDM_GET_GROUP_END); }

SDM_API ScriptedSource &ScriptedSource::Text(const std::string &text) {
  return Add(SDM_GET_TEXT_RUN, text.data(), text.size());
}

SDM_API ScriptedSource &ScriptedSource::Word(uint16_t code, int32_t value) {
  return Add(code, &value, sizeof value);
}

SDM_API ScriptedSource &ScriptedSource::FailAt(size_t k, int16_t code) {
  failAt_ = k;
  failCode_ = code;
  return *this;
}

SDM_API int16_t ScriptedSource::Next(uint16_t *code, const uint8_t **data, size_t *length) {
  if (next_ >= failAt_) return failCode_;
  if (next_ >= items_.size()) return kExhausted;
  const Item &item = items_[next_++];
  *code = item.code;
  *data = item.data.data();
  *length = item.data.size();
  return 0;
}

}  // namespace sdm

namespace {

// Bytes of a token's data, by code. The filter sends a 32-bit value word for
// every token but the font table entry (a record whose size field counts
// the bytes from that field to the name's terminator) and the extension token
// (a 6-byte header whose third field is the record's length).
size_t PutDataLength(int32_t code, const uint8_t *data) {
  if (code == SDM_PUT_FONT_ENTRY) {
    uint16_t size;
    std::memcpy(&size, data + SDM_FONT_LENGTH, sizeof size);
    size_t length = SDM_FONT_LENGTH + size_t{size};
    return length > size_t{SDM_FONT_ENTRY_SIZE} ? size_t{SDM_FONT_ENTRY_SIZE} : length;
  }
  if (code == SDM_PUT_EXTENSION) return 6;
  return 4;
}

}  // namespace

namespace {

// A font table entry or an extension (or a token without data): the batch
// goes first.
__attribute__((noinline)) int16_t PutOther(sdm::TokenSink *sink, int32_t code, const uint8_t *bytes,
                                           const void *record) {
  sdm::FlushBatch();
  size_t length = bytes ? PutDataLength(code, bytes) : 0;
  size_t recordLength = 0;
  if (code == SDM_PUT_EXTENSION && bytes && record) {
    uint16_t declared;
    std::memcpy(&declared, bytes + 4, 2);
    recordLength = declared;
  }
  sink->Put(code, bytes, length, static_cast<const uint8_t *>(record), record ? recordLength : 0);
  return 0;
}

// A value token, kept for the batch; the batch goes at once when it is full
// or the token ends a paragraph or opens or closes a group.
__attribute__((noinline)) int16_t PutValue(int32_t code, const uint8_t *bytes) {
  int32_t value;
  std::memcpy(&value, bytes, sizeof value);
  sdm::gValues[sdm::gValueCount++] = {code, value, static_cast<uint32_t>(sdm::gCharCount)};
  if (sdm::gValueCount == sdm::kValueBatch || code == SDM_PUT_PARA_END ||
      code == SDM_PUT_GROUP_START || code == SDM_PUT_GROUP_END)
    sdm::FlushBatch();
  return 0;
}

}  // namespace

// SDMPUT lives beside the sink it hands tokens to: it runs once for every
// character an import sends, so a character takes the shortest way (kept for
// the batch, no call, and no look at the sink: a batch gathered while there
// is none is dropped when it is handed over), a value token the next
// shortest (PutValue), and the rest goes through PutOther.
extern "C" HOSTLIB_EXPORT int16_t SDMPUT(int32_t code, const void *data, const void *record,
                                         int32_t, int32_t) {
  const uint8_t *bytes = static_cast<const uint8_t *>(data);
  if (__builtin_expect(code == SDM_PUT_CHAR && bytes != nullptr, 1)) {
    size_t count = sdm::gCharCount;
    std::memcpy(&sdm::gChars[count], bytes, sizeof(int32_t));
    sdm::gCharCount = ++count;
    if (count == sdm::kCharBatch) sdm::FlushBatch();
    return 0;
  }
  sdm::TokenSink *sink = sdm::gSink;
  if (sink == nullptr) return 0;
  if (bytes == nullptr || record != nullptr || code == SDM_PUT_FONT_ENTRY ||
      code == SDM_PUT_EXTENSION)
    return PutOther(sink, code, bytes, record);
  return PutValue(code, bytes);
}
