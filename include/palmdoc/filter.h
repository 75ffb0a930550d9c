/* The PalmDOC conversion filter: the interface a host program uses.
 *
 * A host loads the filter's shared library and reaches everything through two
 * functions, rdrMain (import: a PalmDOC file becomes document-model tokens) and
 * wtrMain (export: tokens become plain text or a PalmDOC file). Each takes a
 * command number and two pointer-sized arguments and answers a signed 16-bit
 * result: 0 for success, 2 when identify recognises a file, a negative code
 * from the table below, or a positive operating-system error number.
 *
 * Boundary rules:
 *  - No exception and no longjmp ever leaves rdrMain or wtrMain.
 *  - One call of a side at a time; the progress callback must not call back
 *    into the filter.
 *  - Files are named by FileSpec records held in memory handles (below). A
 *    handle's block starts with the 32-bit native size of the data and then
 *    holds the data. On POSIX a handle is the address of a malloc'ed block; on
 *    Windows a movable GlobalAlloc block. The filter may dispose of a host's
 *    handle (free / GlobalFree) where the protocol says so.
 *  - Calling convention: __cdecl on 32-bit Windows for the entry points, the
 *    progress callback and the host libraries' functions; the platform's
 *    default elsewhere.
 *
 * Include only this header and palmdoc/hostlib.h; everything else in the
 * source tree is internal.
 */
#ifndef PALMDOC_FILTER_H_
#define PALMDOC_FILTER_H_

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define PALMDOC_CALL __cdecl
#else
#define PALMDOC_CALL
#endif

#if defined(_WIN32)
#define PALMDOC_EXPORT
#else
#define PALMDOC_EXPORT __attribute__((visibility("default")))
#endif

/* ---- Commands ---------------------------------------------------------- */
enum {
  PALMDOC_CMD_SET_OPTION = 2,    /* export: key, address of value */
  PALMDOC_CMD_IDENTIFY = 3,      /* import: address of FileSpec handle; export: make short name */
  PALMDOC_CMD_OPEN = 4,          /* address of FileSpec handle */
  PALMDOC_CMD_CLOSE = 5,         /* export: address of int16 discard flag */
  PALMDOC_CMD_CONVERT = 6,       /* import: next paragraph; export: context for SDMGET */
  PALMDOC_CMD_SET_OPTION_EX = 7, /* export: key or address of word, address of value */
  PALMDOC_CMD_SET_VALUE = 8,     /* accepted, unused */
  PALMDOC_CMD_SET_PROGRESS = 9,  /* address of ProgressProc (or NULL), data word */
  PALMDOC_CMD_OPEN_NO_CREATE = 12,
  PALMDOC_CMD_CLOSE_KEEP_OPEN = 13
};

/* ---- Results ------------------------------------------------------------ */
enum {
  PALMDOC_OK = 0,
  PALMDOC_RECOGNISED = 2,
  PALMDOC_ERR_DISK_FULL = -34,
  PALMDOC_ERR_IO = -36, /* a file read, seek or size answer that cannot be right */
  PALMDOC_ERR_EOF = -39,
  PALMDOC_ERR_FILE_NOT_FOUND = -43,
  PALMDOC_ERR_PARAM = -50,
  PALMDOC_ERR_PERMISSION = -54,
  PALMDOC_ERR_MEMORY = -108,
  PALMDOC_ERR_CANCELLED = -128
};

/* ---- FileSpec record: 292 bytes in a memory handle, native byte order --- */
enum {
  PALMDOC_SPEC_FILE = 0,     /* int32: open file, -1 when none: a POSIX descriptor, or on
                                Windows the _lopen handle of the export's file layer */
  PALMDOC_SPEC_STATUS = 4,   /* int16: last failure of a file operation */
  PALMDOC_SPEC_RESERVED = 6, /* 12 bytes, zero */
  PALMDOC_SPEC_TYPE = 18,    /* uint32 four-character code */
  PALMDOC_SPEC_CREATOR = 22, /* uint32 four-character code */
  PALMDOC_SPEC_PATH = 26,    /* 266 bytes, zero-terminated */
  PALMDOC_SPEC_PATH_SIZE = 266,
  PALMDOC_SPEC_SIZE = 292
};

/* A conversion that reads as a C cast in C and as a named cast in C++. */
#ifdef __cplusplus
#define PALMDOC_CAST(type, value) static_cast<type>(value)
#else
#define PALMDOC_CAST(type, value) ((type)(value))
#endif

/* Four-character code: first character in the most significant byte. */
#define PALMDOC_FOURCC_BYTE(c) PALMDOC_CAST(uint32_t, PALMDOC_CAST(unsigned char, (c)))
#define PALMDOC_FOURCC(a, b, c, d)                                   \
  ((PALMDOC_FOURCC_BYTE(a) << 24) | (PALMDOC_FOURCC_BYTE(b) << 16) | \
   (PALMDOC_FOURCC_BYTE(c) << 8) | PALMDOC_FOURCC_BYTE(d))

/* The code spelled by the first four characters of code: PalmDocFourCC("PLAT")
 * is 0x504C4154. A constant expression in C++. */
#ifdef __cplusplus
constexpr uint32_t PalmDocFourCC(const char *code) {
  return (uint32_t{static_cast<unsigned char>(code[0])} << 24) |
         (uint32_t{static_cast<unsigned char>(code[1])} << 16) |
         (uint32_t{static_cast<unsigned char>(code[2])} << 8) |
         uint32_t{static_cast<unsigned char>(code[3])};
}
#else
static inline uint32_t PalmDocFourCC(const char *code) {
  return PALMDOC_FOURCC(code[0], code[1], code[2], code[3]);
}
#endif

typedef void *PalmDocHandle;

/* Progress callback of import command 9: percentage 0..100, an empty text,
 * the data word given with the command. A nonzero answer stops the import's
 * current command with PALMDOC_ERR_CANCELLED. */
typedef int16_t(PALMDOC_CALL *PalmDocProgressProc)(int32_t percentage, const char *text,
                                                   intptr_t data);

PALMDOC_EXPORT int16_t PALMDOC_CALL rdrMain(int16_t command, intptr_t arg1, intptr_t arg2);
PALMDOC_EXPORT int16_t PALMDOC_CALL wtrMain(int16_t command, intptr_t arg1, intptr_t arg2);

/* ---- Helpers for hosts: memory handles ----------------------------------- */

#if defined(_WIN32)
#include <windows.h>
/* Windows: a movable global memory block (GlobalAlloc). */
static inline PalmDocHandle PalmDocNewHandle(uint32_t size) {
  HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, PALMDOC_CAST(SIZE_T, size) + 4);
  if (handle) {
    memcpy(GlobalLock(handle), &size, 4);
    GlobalUnlock(handle);
  }
  return handle;
}
/* The data of a handle; pair with PalmDocUnlockHandle. */
static inline void *PalmDocHandleData(PalmDocHandle handle) {
  return handle ? PALMDOC_CAST(unsigned char *, GlobalLock(PALMDOC_CAST(HGLOBAL, handle))) + 4
                : NULL;
}
static inline void PalmDocUnlockHandle(PalmDocHandle handle) {
  if (handle) GlobalUnlock(PALMDOC_CAST(HGLOBAL, handle));
}
static inline void PalmDocDisposeHandle(PalmDocHandle handle) {
  if (handle) GlobalFree(PALMDOC_CAST(HGLOBAL, handle));
}
#else
/* POSIX: the address of a malloc block holding the size, then the data. */
static inline PalmDocHandle PalmDocNewHandle(uint32_t size) {
  unsigned char *block = PALMDOC_CAST(unsigned char *, malloc(PALMDOC_CAST(size_t, size) + 4));
  if (block) memcpy(block, &size, 4);
  return block;
}
static inline void *PalmDocHandleData(PalmDocHandle handle) {
  return handle ? PALMDOC_CAST(unsigned char *, handle) + 4 : NULL;
}
static inline void PalmDocUnlockHandle(PalmDocHandle handle) { (void)handle; }
static inline void PalmDocDisposeHandle(PalmDocHandle handle) { free(handle); }
#endif

/* A FileSpec handle naming path, with no file open and the given type and
 * creator codes; NULL when memory is short or when the path does not fit the
 * record's 266-byte path field (it is never shortened into another path). */
static inline PalmDocHandle PalmDocNewFileSpec(const char *path, uint32_t type, uint32_t creator) {
  size_t len = strlen(path);
  unsigned char *rec;
  int32_t nofile = -1;
  PalmDocHandle h;
  if (len >= PALMDOC_SPEC_PATH_SIZE) return NULL;
  h = PalmDocNewHandle(PALMDOC_SPEC_SIZE);
  if (!h) return NULL;
  rec = PALMDOC_CAST(unsigned char *, PalmDocHandleData(h));
  memset(rec, 0, PALMDOC_SPEC_SIZE);
  memcpy(rec + PALMDOC_SPEC_FILE, &nofile, 4);
  memcpy(rec + PALMDOC_SPEC_TYPE, &type, 4);
  memcpy(rec + PALMDOC_SPEC_CREATOR, &creator, 4);
  memcpy(rec + PALMDOC_SPEC_PATH, path, len + 1);
  PalmDocUnlockHandle(h);
  return h;
}

/* The status word of a FileSpec (0 or the last file failure). */
static inline int16_t PalmDocFileSpecStatus(PalmDocHandle spec) {
  int16_t status;
  memcpy(&status, PALMDOC_CAST(unsigned char *, PalmDocHandleData(spec)) + PALMDOC_SPEC_STATUS, 2);
  PalmDocUnlockHandle(spec);
  return status;
}

#ifdef __cplusplus
}
#endif

#endif /* PALMDOC_FILTER_H_ */
