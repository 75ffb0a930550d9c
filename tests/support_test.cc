// Memory handles, byte order, fixed point and the shared exceptions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "support/byteorder.h"
#include "support/codes.h"
#include "support/exception.h"
#include "support/memory.h"

namespace pd {
namespace {

// Checks the low-level support layer through its public functions: sized memory blocks, big-endian
// fields, 16.16 fixed-point numbers and the exception objects that collect codes and messages.
// Each test builds its own handles or exceptions, so most run independently. The exception is the
// process-wide shared instance, which keeps its contents between tests and must be reset around
// any use. Handles are freed by the test that made them, and a zero-size handle is still a real
// one to dispose of.
TEST(MemoryHandle, SizePrefixAndLocking) {
  MemHandle zero = MemNewHandle(0);
  ASSERT_NE(zero, nullptr);
  EXPECT_EQ(MemGetHandleSize(zero), 0u);
  MemDisposeHandle(zero);
  EXPECT_EQ(MemNewHandle(-1), nullptr);
  EXPECT_EQ(MemLockHandle(nullptr), nullptr);

  // The layout hosts rely on: the block holds the size, then the data. On
  // POSIX the handle is the block's address; on Windows a movable block.
  MemHandle h = MemNewHandle(3);
#if defined(_WIN32)
  uint8_t *block = static_cast<uint8_t *>(GlobalLock(static_cast<HGLOBAL>(h)));
  GlobalUnlock(static_cast<HGLOBAL>(h));
#else
  uint8_t *block = static_cast<uint8_t *>(h);
#endif
  uint32_t prefix;
  // The prefix is read in the machine's own byte order, unlike the big-endian fields tested below.
  std::memcpy(&prefix, block, 4);
  EXPECT_EQ(prefix, 3u);
  EXPECT_EQ(static_cast<uint8_t *>(MemLockHandle(h)), block + 4);
  MemUnlockHandle(h);
  MemDisposeHandle(h);
}

TEST(MemoryHandle, AppendKeepsDataAndGrows) {
  MemHandle h = MemNewHandle(2);
  std::memcpy(MemLockHandle(h), "ab", 2);
  // Appending can move the block, so the returned handle replaces the old one, even when no bytes
  // are added.
  h = MemAppendToHandle("", h, 0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(MemGetHandleSize(h), 2u);
  h = MemAppendToHandle("cde", h, 3);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(MemGetHandleSize(h), 5u);
  EXPECT_EQ(std::string(static_cast<char *>(MemLockHandle(h)), 5), "abcde");
  // 5 - 6 = -1 is refused. The result is not stored in h, because the old handle stays valid and
  // still needs disposal.
  EXPECT_EQ(MemAppendToHandle("x", h, -6), nullptr);  // would shrink below zero
  EXPECT_EQ(MemGetHandleSize(h), 5u);
  MemDisposeHandle(h);
}

TEST(ByteOrder, BigEndianFields) {
  const uint8_t date[] = {0x06, 0xD1, 0x44, 0xAE};
  EXPECT_EQ(GetBE32(date), 0x06D144AEu);
  EXPECT_EQ(GetBE16(date), 0x06D1u);
  uint8_t b[4];
  PutBE16(4096, b);
  EXPECT_EQ(b[0], 0x10);
  EXPECT_EQ(b[1], 0x00);
  PutBE32(0x406F8001, b);
  EXPECT_EQ(GetBE32(b), 0x406F8001u);
}

TEST(FixedPoint, RatioAndRound) {
  EXPECT_EQ(FixedRatio(72, 10), 471859);
  EXPECT_EQ(FixedRound(471859), 7);
  EXPECT_EQ(FixedRatio(1, 2), 0x8000);
  // Ties go toward negative infinity, which is why -0.5 below gives -1 and not 0.
  EXPECT_EQ(FixedRound(0x18000), 1);  // 1.5 rounds down
  EXPECT_EQ(FixedRound(0x18001), 2);
  EXPECT_EQ(FixedRound(-0x8000), -1);  // -0.5
  EXPECT_EQ(FixedRound(FixedRatio(240 * 6, 10)), 144);
  EXPECT_EQ(FixedRound(FixedRatio(200 * 6, 10)), 120);
}

TEST(Exception, FirstCodeIsKept) {
  ZrException e;
  e.SetCode(0x80080002);
  e.SetCode(0x80080005);
  EXPECT_EQ(CodeOf(&e), 0x80080002u);
  e.Reset();
  EXPECT_EQ(CodeOf(&e), 0u);
}

TEST(Exception, MessageAreaBounds) {
  ZrException e;
  // An entry takes 8 bytes, the text and its NUL. 4096 = 8 + 4087 + 1.
  std::string fits(4087, 'x');
  EXPECT_EQ(e.AddMessage(0, fits.c_str()), 0u);
  // Even an empty text needs 8 + 1 bytes, and the first entry left none.
  EXPECT_EQ(e.AddMessage(0, ""), kMessagesFull);

  ZrException f;
  std::string over(4088, 'x');
  EXPECT_EQ(f.AddMessage(0, over.c_str()), kMessagesFull);
}

TEST(Exception, GetMessagesByKind) {
  ZrException e;
  char out[64];
  EXPECT_EQ(e.GetMessages(1, nullptr, 10), kNullBuffer);
  EXPECT_EQ(e.GetMessages(1, out, sizeof out), 0u);
  EXPECT_STREQ(out, "");
  e.AddMessage(1, "a");
  e.AddMessage(3, "dir");
  e.AddMessage(1, "b");
  EXPECT_EQ(e.GetMessages(1, out, sizeof out), 0u);
  EXPECT_STREQ(out, "a, b, ");
  // Both entries need 6 characters plus a NUL, 7 bytes in all. Only whole entries are copied, and
  // the output stays terminated.
  EXPECT_EQ(e.GetMessages(1, out, 6), kBufferTooSmall);  // "a, " fits, "b, " does not
  EXPECT_STREQ(out, "a, ");
  EXPECT_FALSE(IsFailure(kBufferTooSmall));
}

TEST(Exception, FileExceptionMessagesGoToTheSharedInstance) {
  ZrFileException local;
  SharedException()->Reset();
  local.AddFileName("name.pdb");
  local.AddDirectory("/books/");
  char out[64];
  // The directory was stored under another kind, so only the file name comes back.
  SharedException()->GetMessages(ZrException::kFileName, out, sizeof out);
  EXPECT_STREQ(out, "name.pdb, ");
  local.GetMessages(ZrException::kFileName, out, sizeof out);
  EXPECT_STREQ(out, "");
  SharedException()->Reset();
}

}  // namespace
}  // namespace pd
