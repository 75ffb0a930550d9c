/* The host's two libraries as the filter calls them.
 *
 * Document model (library qmsdm): the import hands tokens to SDMPUT, the
 * export fetches them with SDMGET. Character sets (library qmxlocale): the
 * import converts file bytes to the host's standard set (Windows-1252) with
 * qmxCharsToStd, the export converts back with qmxStdToChars and walks
 * converted text with qmxGetAChar.
 *
 * The filter's shared library depends on these libraries by name; a host
 * supplies its own document model by providing libraries of those names, or
 * uses the stand-ins built with the filter.
 */
#ifndef PALMDOC_HOSTLIB_H_
#define PALMDOC_HOSTLIB_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define PALMDOC_HOSTCALL __cdecl
#else
#define PALMDOC_HOSTCALL
#endif

/* Hands one token to the document model. data points to the token's value
 * word (a 32-bit word) or record; record is the second pointer of token 1600,
 * else NULL; reserved1 and reserved2 are 0. The bytes are valid only during
 * the call. The filter does not look at the result. */
int16_t PALMDOC_HOSTCALL SDMPUT(int32_t code, const void *data, const void *record,
                                int32_t reserved1, int32_t reserved2);

/* Fetches the next token of the document named by context. *size is the
 * capacity of buffer on entry (2048 from the filter) and the length of the
 * delivered data on return; *code receives the token code. 0 when a token was
 * delivered; any other value is a failure that the export returns unchanged. */
int16_t PALMDOC_HOSTCALL SDMGET(void *buffer, uint32_t *size, uint16_t *code, intptr_t context);

/* Converts srcLen bytes of src from character set charSet to the host's
 * standard set (qmxCharsToStd) or back (qmxStdToChars). At most dstCap bytes
 * are written to dst and *dstLen receives their count. *state is the caller's
 * conversion state word (0 at the start). The result is not used by the
 * filter. */
int32_t PALMDOC_HOSTCALL qmxCharsToStd(int32_t charSet, int32_t reserved, const uint8_t *src,
                                       int32_t srcLen, uint32_t *state, uint8_t *dst,
                                       int32_t dstCap, int32_t *dstLen);
int32_t PALMDOC_HOSTCALL qmxStdToChars(int32_t charSet, int32_t reserved, const uint8_t *src,
                                       int32_t srcLen, uint32_t *state, uint8_t *dst,
                                       int32_t dstCap, int32_t *dstLen);

/* The character at text[index]: nonzero when it takes two bytes (first byte in
 * bits 15..8 of *code, second in bits 7..0), 0 for one byte (bits 7..0). */
int32_t PALMDOC_HOSTCALL qmxGetAChar(const uint8_t *text, int32_t index, uint32_t *code);

/* Character-set codes. */
enum {
  QMX_CHARSET_WINDOWS_1252 = 0, /* the host's standard set */
  QMX_CHARSET_MAC_ROMAN = 5,
  QMX_CHARSET_IBM_437 = 7,
  QMX_CHARSET_ISO_8859_1 = 9
};

/* Tokens the import sends (SDMPUT). */
enum {
  SDM_PUT_GROUP_START = 1, /* value: group type (0, the document) */
  SDM_PUT_GROUP_END = 2,
  SDM_PUT_PARA_START = 3,
  SDM_PUT_PARA_END = 4,
  SDM_PUT_CHAR = 100, /* value word: the character in its low 16 bits */
  SDM_PUT_FONT_NUMBER = 102,
  SDM_PUT_FONT_SIZE = 103, /* in twentieths of a point: 240 is 12 point */
  SDM_PUT_SETTING_105 = 105,
  SDM_PUT_SETTING_201 = 201,
  SDM_PUT_SETTING_202 = 202,
  SDM_PUT_SETTING_203 = 203,
  SDM_PUT_PAGE_HEIGHT = 301,
  SDM_PUT_PAGE_WIDTH = 302,
  SDM_PUT_MARGIN_1 = 303,
  SDM_PUT_MARGIN_2 = 304,
  SDM_PUT_MARGIN_3 = 305,
  SDM_PUT_MARGIN_4 = 306,
  SDM_PUT_PAGE_VALUE = 307,
  SDM_PUT_FONT_ENTRY = 1001, /* record: font number, size, 5 attributes, name */
  SDM_PUT_EXTENSION = 1600   /* data: kind, subkind, length (3 x u16); record */
};

/* Tokens the export fetches (SDMGET). */
enum {
  SDM_GET_GROUP_START = 1, /* data: int16 group type */
  SDM_GET_GROUP_END = 2,
  SDM_GET_TEXT_RUN = 100, /* data: standard-set bytes */
  SDM_GET_CHAR_FORMAT = 101,
  SDM_GET_PAGE_BREAK = 102,
  SDM_GET_LINE_BREAK = 103,
  SDM_GET_CHAR_RECORD_2 = 104, /* ignored */
  SDM_GET_PARA_FORMAT = 200,
  SDM_GET_PARA_RECORD_2 = 203, /* ignored */
  SDM_GET_PAGE_SETUP = 300,
  SDM_GET_IGNORED_400 = 400,
  SDM_GET_PLACEMENT = 500, /* first token of a header or footer group */
  SDM_GET_GRAPHIC_INFO = 601,
  SDM_GET_IGNORED_1000 = 1000,
  SDM_GET_ROW_START = 1200,
  SDM_GET_NEXT_CELL = 1201,
  SDM_GET_ROW_END = 1202,
  SDM_GET_EXTENSION = 1600
};

/* Record sizes, in bytes. */
enum {
  SDM_FONT_ENTRY_SIZE = 270,  /* area the font table record is built in */
  SDM_MARK_RECORD_SIZE = 516, /* bookmark record of token 1600 */
  SDM_MARK_NAME_OFFSET = 260, /* name inside the bookmark record */
  SDM_CHAR_FORMAT_SIZE = 22,
  SDM_PARA_FORMAT_SIZE = 174,
  SDM_PAGE_SETUP_SIZE = 16,
  SDM_ROW_DEFINITION_SIZE = 450,
  SDM_TOKEN_BUFFER_SIZE = 2048
};

/* Fields of the font table record of token 1001, as byte offsets (native order). */
enum {
  SDM_FONT_NUMBER = 0,     /* uint16 */
  SDM_FONT_LENGTH = 2,     /* uint16: bytes from this field to the name's terminator */
  SDM_FONT_ATTRIBUTES = 4, /* 10 bytes */
  SDM_FONT_NAME = 14       /* zero-terminated */
};

/* Fields of the records the export reads, as byte offsets (native order). */
enum {
  SDM_CHAR_FORMAT_FONT_SIZE = 2,     /* uint16, twentieths of a point */
  SDM_CHAR_FORMAT_ATTRIBUTES = 4,    /* uint32 attribute bits */
  SDM_PARA_FORMAT_RIGHT_INDENT = 10, /* int16, twips */
  SDM_PARA_FORMAT_SPACE_BEFORE = 14, /* uint16 */
  SDM_PARA_FORMAT_SPACE_AFTER = 16,  /* uint16 */
  SDM_ROW_FIRST_CELL = 2,            /* 32 cell entries follow a 16-bit value */
  SDM_ROW_CELL_SIZE = 14,            /* an entry starts with the cell's int16 right edge */
  SDM_ROW_CELL_COUNT = 32,
  SDM_EXT_HEADER_SIZE = 6 /* token 1600's kind, subkind and length */
};

/* Attribute bits of a character format whose text the PalmDOC export leaves out. */
enum { SDM_CHAR_HIDDEN = 0x0080, SDM_CHAR_HIDDEN_2 = 0x1000 };

/* Group types. */
enum {
  SDM_GROUP_DOCUMENT = 0,
  SDM_GROUP_PARAGRAPH = 1,
  SDM_GROUP_HEADER = 2,
  SDM_GROUP_FOOTER = 3,
  SDM_GROUP_NOTE = 4,
  SDM_GROUP_NOTE_2 = 5,
  SDM_GROUP_TABLE = 6,
  SDM_GROUP_TABLE_PART = 7,
  SDM_GROUP_TABLE_PART_2 = 8,
  SDM_GROUP_GRAPHIC = 9,
  SDM_GROUP_CONTAINER = 11,
  SDM_GROUP_CONTENT = 13
};

/* Extension kinds of token 1600 (bookmarks). */
enum {
  SDM_EXT_MARK = 9, /* with subkind 2: a bookmark, record of 516 bytes */
  SDM_EXT_MARK_END = 10,
  SDM_EXT_SUBKIND_BOOKMARK = 2
};

#ifdef __cplusplus
}
#endif

#endif /* PALMDOC_HOSTLIB_H_ */
