// Our stand-in for the host's document-model library: the side a host
// program sees. The filter calls SDMPUT and SDMGET (palmdoc/hostlib.h); a
// host chooses where SDMPUT's tokens go (a TokenSink) and what SDMGET
// delivers for each context value (a TokenSource).
#ifndef PALMDOC_DOCUMENT_MODEL_H_
#define PALMDOC_DOCUMENT_MODEL_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The C++ side is exported from the stand-in's library (imported from the
// DLL on Windows). The header stands alone: a host that installed the
// project includes it as <palmdoc/document_model.h>.
#if defined(_WIN32) && defined(QMSDM_BUILD)
#define SDM_CXX_API __declspec(dllexport)
#elif defined(_WIN32)
#define SDM_CXX_API __declspec(dllimport)
#else
#define SDM_CXX_API __attribute__((visibility("default")))
#endif

namespace sdm {

// Failure codes of SDMGET that the stand-in itself produces.
constexpr int16_t kNoSource = 0x7E01;   // no source is bound to the context
constexpr int16_t kExhausted = 0x7E02;  // the source has no more tokens

// ---- Import side ---------------------------------------------------------------

// A token of a batch (TokenSink::PutBatch) that carries a 4-byte value word
// and no record: every code but the font table entry (1001) and the
// extension (1600). before: how many of the batch's characters come ahead
// of it.
struct ValueToken {
  int32_t code;
  int32_t value;
  uint32_t before;
};

// Receives the tokens the filter sends. data and record hold copies of the
// bytes the token points to: the 4-byte value word of a value token, the
// font record of 1001 (up to its name's terminator), the 6-byte header and
// the record of 1600.
class SDM_CXX_API TokenSink {
 public:
  virtual ~TokenSink() = default;
  virtual void Put(int32_t code, const uint8_t *data, size_t dataLength, const uint8_t *record,
                   size_t recordLength) = 0;
  // Character tokens (100) in a row, each given by its 4-byte value word.
  // By default each goes to Put.
  virtual void PutChars(const int32_t *words, size_t count);
  // Character and value tokens as SDMPUT collects them: the characters
  // words[0..charCount) in order, value token i placed after
  // values[i].before of them (values in order, their before never
  // decreasing). SDMPUT hands a batch over when it is full, before a token
  // of another kind (1001, 1600), after a group start, group end or
  // paragraph end (so that each import command has handed over all it sent
  // by the time it returns, but for a paragraph it leaves unfinished), and
  // before SetSink changes the sink. By default the characters go to
  // PutChars and the value tokens to Put, in their order.
  virtual void PutBatch(const int32_t *words, size_t charCount, const ValueToken *values,
                        size_t valueCount);
};

// The sink SDMPUT hands tokens to; null drops them. Returns the previous one.
SDM_CXX_API TokenSink *SetSink(TokenSink *sink);

struct SDM_CXX_API Token {
  int32_t code;
  std::vector<uint8_t> data;
  std::vector<uint8_t> record;
  int32_t Value() const;  // the value word of a value token
};

// Keeps every token.
class SDM_CXX_API Recorder : public TokenSink {
 public:
  void Put(int32_t code, const uint8_t *data, size_t dataLength, const uint8_t *record,
           size_t recordLength) override;
  const std::vector<Token> &tokens() const { return tokens_; }
  void Clear() { tokens_.clear(); }
  // One token a line, in the form of FormatToken.
  std::string Text() const;

 private:
  std::vector<Token> tokens_;
};

// The readable form of an import token:
//   302 12240                       a value token
//   100 'a'   100 #13               a character (printable ASCII quoted)
//   1001 font=0 size=18 name=Arial  a font table entry
//   1600 kind=9 sub=2 len=516 name=Chapter 1
SDM_CXX_API std::string FormatToken(const Token &token);

// ---- Export side ------------------------------------------------------------------

// Delivers a document's tokens in order. Next answers 0 and sets the code and
// data (valid until the next call), or answers a nonzero failure code.
class SDM_CXX_API TokenSource {
 public:
  virtual ~TokenSource() = default;
  virtual int16_t Next(uint16_t *code, const uint8_t **data, size_t *length) = 0;
};

// Makes SDMGET serve context from source (null unbinds).
SDM_CXX_API void BindSource(intptr_t context, TokenSource *source);

// A list of tokens given in advance, with an optional failure at token k.
// SDMGET delivers at most the caller's *size bytes of a token's data: longer
// data are cut to *size and the cut length is reported.
class SDM_CXX_API ScriptedSource : public TokenSource {
 public:
  ScriptedSource &Add(uint16_t code, std::vector<uint8_t> data = {});
  ScriptedSource &Add(uint16_t code, const void *data, size_t length);
  ScriptedSource &Begin(int16_t groupType);
  ScriptedSource &End();
  ScriptedSource &Text(const std::string &text);       // token 100
  ScriptedSource &Word(uint16_t code, int32_t value);  // a token with a 32-bit value
  // The k-th call of Next (from 0) and every later one answers code.
  ScriptedSource &FailAt(size_t k, int16_t code);

  int16_t Next(uint16_t *code, const uint8_t **data, size_t *length) override;
  size_t delivered() const { return next_; }

 private:
  struct Item {
    uint16_t code;
    std::vector<uint8_t> data;
  };
  std::vector<Item> items_;
  size_t next_ = 0;
  size_t failAt_ = static_cast<size_t>(-1);
  int16_t failCode_ = 0;
};

}  // namespace sdm

#endif  // PALMDOC_DOCUMENT_MODEL_H_
