// ZrFile: one object names one file by its path and holds at most one open
// operating-system handle to it. Failures of the system are thrown as a
// pointer to the shared ZrFileException (support/exception.h) carrying
// kSystemError + the system's error number; Read never throws and reports
// trouble through its count.
//
// Reads and writes go through one buffer of the object's own, so that a
// caller's many small reads and writes at nearby positions cost a few large
// ones of the system: a read fills the buffer ahead of the position (16 KB
// after an open, twice as much each time up to 256 KB), a seek inside what
// was read moves in the buffer, and writes are gathered up to 64 KB. What a
// caller reads and writes, and where, is the same as without it; only the
// system's calls are fewer and larger. Gathered writes reach the file before
// any other operation looks at it (a read, a seek outside the buffer, the
// size, a close): a failed write is thrown by the operation that wrote it
// out, or by Flush. An object whose handle was duplicated reads and writes
// directly, since its position is no longer its own.
//
// The virtual operations keep a fixed slot order; new operations go at the
// end. Paths hold at most kMaxPathLength characters: a longer path is refused
// by SetPath (the object then names nothing), never cut into another path.
#ifndef SUPPORT_FILE_H_
#define SUPPORT_FILE_H_

#include <cstdint>

#include "palmdoc/filter.h"
#include "support/memory.h"
#include "support/platform.h"

namespace pd {

// Type and creator codes of the files the filter makes.
constexpr uint32_t kTypeText = PalmDocFourCC("TEXT");
constexpr uint32_t kCreatorAnon = PalmDocFourCC("Anon");  // temporary text, the log
constexpr uint32_t kCreatorMdos = PalmDocFourCC("MDOS");  // export scratch files
constexpr uint32_t kCreatorTtxt = PalmDocFourCC("ttxt");  // Mac Roman text output

struct FileDateTime {
  uint16_t year, month, day, hour, minute, second;  // local time
};

// Record exchanged by TransferIdentity, native byte order.
constexpr uint32_t kFileIdentitySize = 276;

class ZrFile;
using ZrFileManipulator = ZrFile &(*)(ZrFile &);

class ZrFile {
 public:
  static constexpr size_t kMaxPathLength = 259;
  static constexpr uint32_t kHexNext = 0x100;  // formatFlags: next number in hexadecimal

  ZrFile();
  ZrFile(const ZrFile &) = delete;
  ZrFile &operator=(const ZrFile &) = delete;

  virtual uint32_t SetPathFromFile(ZrFile *other);
  virtual uint32_t SetPathFromSpec(MemHandle spec);
  virtual uint32_t SetPathFromTriple(uint32_t first, uint32_t second, uint32_t third);
  // 0; SystemCode(ENAMETOOLONG) for a path over kMaxPathLength characters,
  // which leaves the object naming nothing.
  virtual uint32_t SetPath(const char *path);
  // Names a new empty file in the temporary folder ("$QM" prefix). Returns its
  // failure instead of throwing it.
  virtual uint32_t MakeTempName();
  virtual uint32_t GetFileName(char *out);
  virtual uint32_t Rename(const char *newName);
  virtual uint32_t Tell();
  virtual void GetTypeCreator(uint32_t *type, uint32_t *creator);
  virtual void SetTypeCreator(uint32_t type, uint32_t creator);
  virtual uint32_t GetCreationTime(FileDateTime *out);
  virtual uint32_t GetModificationTime(FileDateTime *out);
  virtual uint32_t SetModificationTime(const FileDateTime *in);
  virtual uint32_t GetPath(char *out);
  virtual uint32_t Touch();
  virtual uint32_t CopyTo(ZrFile *dest);
  virtual uint32_t StoreInSpec(MemHandle spec);
  // mode 0: read, others may read and write; 1: write, exclusive; 2: read and
  // write, exclusive; 3: read and write, shared.
  virtual uint32_t Open(int32_t mode);
  virtual void Close();
  virtual uint32_t Exists(uint32_t offlineCountsAsAbsent);
  virtual uint32_t IsLocal();
  [[noreturn]] virtual void Throw(uint32_t code);
  virtual int32_t IsDirectory(uint32_t *out);
  virtual uint32_t IsOpen();
  virtual uint32_t IsReadOnly();
  virtual void SetReadOnly(uint32_t on);
  // Creates the file and closes it: a temporary file is created or emptied,
  // any other only created when it does not exist. Type and creator are
  // accepted and ignored.
  virtual uint32_t Create(uint32_t type, uint32_t creator);
  virtual uint32_t GetSize();
  virtual uint32_t SetSize(uint32_t size);
  virtual uint32_t GetLength();
  virtual uint32_t Seek(int32_t offset, int32_t origin);
  // *count: bytes wanted on entry, bytes read on return.
  virtual uint32_t Read(void *buffer, uint32_t *count);
  virtual uint32_t Write(const void *buffer, uint32_t count);
  virtual ZrFile *Duplicate();
  virtual uint32_t Delete();
  // Loads the identity from a handle with data, or appends it to an empty
  // one. On POSIX a grown handle may move, so the handle is passed by
  // reference and replaced by the grown one.
  virtual uint32_t TransferIdentity(MemHandle &handle);
  virtual ZrFile &operator<<(ZrFileManipulator function);
  virtual ZrFile &operator<<(const void *pointer);
  virtual ZrFile &operator<<(double value);
  virtual ZrFile &operator<<(float value);
  virtual ZrFile &operator<<(unsigned int value);
  virtual ZrFile &operator<<(int value);
  virtual ZrFile &operator<<(unsigned long value);
  virtual ZrFile &operator<<(long value);
  virtual ZrFile &operator<<(uint16_t value);
  virtual ZrFile &operator<<(int16_t value);
  virtual ZrFile &operator<<(unsigned char value);
  virtual ZrFile &operator<<(char value);
  virtual ZrFile &operator<<(const unsigned char *text);
  virtual ZrFile &operator<<(const char *text);
  virtual uint32_t SetFlags(uint32_t bits);
  virtual uint32_t MakeFormat(char *out, char conversion);
  virtual ~ZrFile();

  const char *path() const { return path_; }
  // Writes out what Write gathered; a failure is thrown as Write's would be.
  void Flush();

 private:
  enum class Buffered : uint8_t { kNothing, kReadAhead, kWrites };
  static constexpr uint32_t kFirstReadAhead = 16 * 1024;
  static constexpr uint32_t kReadAheadMax = 256 * 1024;  // also the buffer's size
  static constexpr uint32_t kWriteGather = 64 * 1024;

  bool Buffering() const { return positionKnown_ && !shared_; }
  bool MakeBuffer();
  // Writes out the gathered writes: 0, or the code Write would have thrown.
  uint32_t WriteGathered();
  // Forgets the read-ahead; the system's position stays after it.
  void DropReadAhead();
  // Leaves nothing in the buffer: writes written (a failure thrown), the
  // system's position moved back to the caller's from the read-ahead.
  void Settle();
  void ResetBuffer(bool positionKnown);

  int CheckDrive();
  bool GetRoot(char *out);
  // Asks the offline-storage library, when the process has loaded it.
  static uint32_t CheckOffline(const char *path);
  void ThrowSystem();
  void WriteNumber(char conversion, const char *lengthModifier, ...);

  platform::FileHandle handle_;
  uint32_t isOpen_;
  uint32_t fileType_;
  uint32_t creator_;
  uint32_t onRemovable_;
  uint32_t onRemote_;
  uint32_t offline_;
  int32_t dirState_;
  char path_[platform::kMaxPath];
  uint32_t temporary_;
  uint32_t formatFlags_;
  // The buffer (kReadAheadMax bytes, made on first use) and what it holds:
  // a read-ahead of bufferFill_ bytes from the file's offset bufferStart_,
  // of which the caller has had bufferNext_; or bufferFill_ bytes of writes
  // that go at the system's position.
  uint8_t *buffer_;
  Buffered buffered_;
  bool positionKnown_;  // osPosition_ is the system's position of handle_
  bool shared_;         // handle_ was duplicated: nothing is buffered
  uint32_t bufferFill_;
  uint32_t bufferNext_;
  uint32_t nextReadAhead_;
  uint64_t bufferStart_;
  uint64_t osPosition_;
};

}  // namespace pd

#endif  // SUPPORT_FILE_H_
