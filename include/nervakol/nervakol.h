/* NERVAKOL's engine as a C library: decode SM600x/6010 instructions, walk a
 * range of an image, and print lines exactly as the nervakol listing does.
 * Every function reports failures by its return value and never throws. */
#ifndef NERVAKOL_H
#define NERVAKOL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32) && defined(NERVAKOL_SHARED_BUILD)
#define NERVAKOL_API __declspec(dllexport)
#elif defined(__GNUC__)
#define NERVAKOL_API __attribute__((visibility("default")))
#else
#define NERVAKOL_API
#endif

/* The version these declarations are of; nervakol_version() says which
 * library is loaded. */
#define NERVAKOL_VERSION_MAJOR 0
#define NERVAKOL_VERSION_MINOR 3
#define NERVAKOL_VERSION_PATCH 0

/* Threads: every function may be called from several threads at once; an
 * image is never changed after nervakol_image_create, so several threads may
 * walk, list or iterate one image together. A cursor belongs to one thread at
 * a time. Pointers: what a function writes into the caller's structures stays
 * valid until the caller reuses them; the instruction handed to a visitor
 * lives until the visitor returns. */

/* Status codes: 0 is success, every failure is negative. */
enum nervakol_status {
    NERVAKOL_OK = 0,
    NERVAKOL_ERROR_NULL = -1,     /* a pointer that must not be null is null */
    NERVAKOL_ERROR_SHORT = -2,    /* fewer bytes than the instruction needs */
    NERVAKOL_ERROR_TOO_BIG = -3,  /* an image of 4 GiB or more */
    NERVAKOL_ERROR_MEMORY = -4,   /* no memory */
    NERVAKOL_ERROR_INTERNAL = -5, /* anything else (a bug) */
    NERVAKOL_ERROR_RANGE = -6,    /* a range that starts past the image, or ends before it starts */
    NERVAKOL_ERROR_FILE = -7,     /* a file that cannot be read */
    NERVAKOL_ERROR_FORMAT = -8,   /* a bad record, ELF file or names file */
    NERVAKOL_ERROR_NAME = -9,     /* a listing by a name the program does not have */
    NERVAKOL_ERROR_OPTION = -10,  /* an option value out of its range (a format or view number) */
    NERVAKOL_STOPPED = 1          /* not a failure: a visitor stopped the walk */
};

enum nervakol_kind {
    NERVAKOL_PLAIN = 0,
    NERVAKOL_CONDITIONAL_JUMP = 1,
    NERVAKOL_JUMP = 2,
    NERVAKOL_CALL = 3,
    NERVAKOL_RETURN = 4,
    NERVAKOL_INVALID = 5,
    NERVAKOL_CUT_OFF = 6,
    NERVAKOL_CONDITIONAL_RETURN = 7 /* RET, SRET, IRET with a condition: may go on */
};

#define NERVAKOL_TEXT_CAPACITY 128

typedef struct nervakol_instruction {
    uint32_t address;
    uint32_t target;    /* valid when has_target is 1 */
    uint8_t words;      /* words consumed */
    uint8_t byte_count; /* bytes the line shows */
    uint8_t bytes[4];
    uint8_t kind; /* an enum nervakol_kind */
    uint8_t has_target;
    char text[NERVAKOL_TEXT_CAPACITY]; /* the listing line, NUL-terminated, no line end */
} nervakol_instruction;

/* Decodes the instruction at the front of `bytes` (`length` of them), whose
 * first byte is at `address`; absolute targets count from `image_base`.
 * NERVAKOL_ERROR_SHORT when fewer than two bytes are given, or fewer than
 * four for a two-word instruction. */
NERVAKOL_API int nervakol_decode(const uint8_t* bytes, size_t length, uint32_t address, uint32_t image_base,
                                 nervakol_instruction* out);

/* An image: a copy of the caller's bytes placed at a base address. */
typedef struct nervakol_image nervakol_image;

NERVAKOL_API int nervakol_image_create(const uint8_t* bytes, size_t length, uint32_t base_address,
                                       nervakol_image** out);
NERVAKOL_API void nervakol_image_destroy(nervakol_image* image);

/* Called for each instruction of a walk; a non-zero return stops it. */
typedef int (*nervakol_visitor)(const nervakol_instruction* instruction, void* user);

/* Walks words [start_word, end_word) as the listing does. */
NERVAKOL_API int nervakol_walk(const nervakol_image* image, uint32_t start_word, uint32_t end_word,
                               nervakol_visitor visit, void* user);

/* The listing lines of words [start_word, end_word) in a NUL-terminated text
 * that the caller releases with nervakol_free; `length` (may be null) gets
 * its length. */
NERVAKOL_API int nervakol_listing(const nervakol_image* image, uint32_t start_word, uint32_t end_word, char** text,
                                  size_t* length);
NERVAKOL_API void nervakol_free(void* memory);

/* A short English text for a status code. */
NERVAKOL_API const char* nervakol_status_text(int status);
/* "0.03Beta". */
NERVAKOL_API const char* nervakol_version(void);

/* One line of the listing, with its parts apart. The structure may grow in
 * later versions: set `size` to sizeof(nervakol_line) before a call, and the
 * library fills only the fields that lie within `size` bytes, so a program
 * built against these declarations keeps working with a later library. */
#define NERVAKOL_MNEMONIC_CAPACITY 24
#define NERVAKOL_OPERANDS_CAPACITY 104
typedef struct nervakol_line {
    size_t size; /* set by the caller: sizeof(nervakol_line) */
    uint32_t address;
    uint32_t target; /* valid when has_target is 1 */
    uint8_t words;
    uint8_t byte_count;
    uint8_t bytes[4];
    uint8_t kind; /* an enum nervakol_kind */
    uint8_t has_target;
    char text[NERVAKOL_TEXT_CAPACITY];         /* the listing line, NUL-terminated, no line end */
    char mnemonic[NERVAKOL_MNEMONIC_CAPACITY]; /* as printed, condition suffix included, no padding */
    char operands[NERVAKOL_OPERANDS_CAPACITY]; /* as printed, without the comment; may be empty */
} nervakol_line;

/* nervakol_decode with the parts apart. */
NERVAKOL_API int nervakol_decode_line(const uint8_t* bytes, size_t length, uint32_t address, uint32_t image_base,
                                      nervakol_line* out);

/* Iteration without callbacks or allocation: a cursor over words
 * [start_word, end_word) of an image (an end past the image is its end).
 * nervakol_cursor_init returns NERVAKOL_ERROR_RANGE for a start past the
 * image or an end before the start. nervakol_cursor_next fills `out` and
 * returns 1, or returns 0 when the range is done, or a negative status. The
 * image must outlive the cursor. `next_word` says where the cursor stands.
 * The fields are checked on every call: a caller may set `next_word` (to
 * skip or go back) and `end_word`; a word at or past either end, or past the
 * image, ends the range. */
typedef struct nervakol_cursor {
    const nervakol_image* image;
    uint32_t next_word;
    uint32_t end_word;
    uint32_t done;
} nervakol_cursor;

NERVAKOL_API int nervakol_cursor_init(nervakol_cursor* cursor, const nervakol_image* image, uint32_t start_word,
                                      uint32_t end_word);
NERVAKOL_API int nervakol_cursor_next(nervakol_cursor* cursor, nervakol_line* out);

/* A walk with the parts apart: NERVAKOL_OK when it ran to the end of the
 * range, NERVAKOL_STOPPED when `visit` returned non-zero; either way
 * `next_word` (may be null) gets the word index after the last instruction
 * visited. NERVAKOL_ERROR_RANGE as for a cursor. */
typedef int (*nervakol_line_visitor)(const nervakol_line* line, void* user);
NERVAKOL_API int nervakol_walk_lines(const nervakol_image* image, uint32_t start_word, uint32_t end_word,
                                     nervakol_line_visitor visit, void* user, uint32_t* next_word);

/* ---- Programs: a raw image, Intel HEX, S-record or ELF file with its
 * symbols, a names file, and every view the command line prints. */

enum nervakol_format {
    NERVAKOL_FORMAT_AUTO = 0, /* ELF by its magic, HEX or S-record by its first lines, else raw */
    NERVAKOL_FORMAT_RAW = 1,
    NERVAKOL_FORMAT_IHEX = 2,
    NERVAKOL_FORMAT_SREC = 3,
    NERVAKOL_FORMAT_ELF = 4
};

enum nervakol_view {
    NERVAKOL_VIEW_TEXT = 0,      /* the listing, with labels, names and flow as asked */
    NERVAKOL_VIEW_JSON = 1,      /* JSON Lines: one record per line of the listing */
    NERVAKOL_VIEW_HTML = 2,      /* one HTML page */
    NERVAKOL_VIEW_CALLGRAPH = 3, /* Graphviz DOT */
    NERVAKOL_VIEW_ASM = 4        /* source that nervakol --assemble takes back */
};

/* Like nervakol_line, these structures may grow: set `size` first. */
typedef struct nervakol_open_options {
    size_t size;            /* sizeof(nervakol_open_options) */
    int format;             /* an enum nervakol_format */
    uint8_t has_base;       /* 1: list at base_address (-b) */
    uint32_t base_address;  /* default: a raw image at 0, a file at its lowest address */
    const char* names_path; /* a names file, or NULL */
    const char* names_text; /* or a names file's text (NUL-terminated), or NULL */
} nervakol_open_options;

typedef struct nervakol_listing_options {
    size_t size; /* sizeof(nervakol_listing_options) */
    int view;    /* an enum nervakol_view */
    uint8_t labels, symbolic, follow, editable;
    uint8_t has_start, has_length; /* the range as -e gives it; default the whole image */
    uint32_t start;
    uint32_t length;  /* bytes */
    const char* name; /* or a function or object by name (--disassemble=NAME), or NULL */
    unsigned threads; /* formatting threads; 0 chooses as the command line does */
} nervakol_listing_options;

typedef struct nervakol_region {
    uint32_t address; /* listed */
    uint32_t size;    /* bytes */
} nervakol_region;

typedef struct nervakol_symbol {
    uint32_t address; /* listed */
    uint32_t size;    /* bytes, valid when has_size is 1 */
    uint8_t has_size;
    uint8_t function; /* 1: a function (ELF FUNC or global, nm T/W) */
    const char* name; /* a plain identifier, valid while the program lives */
} nervakol_symbol;

typedef struct nervakol_entry {
    uint32_t address; /* listed */
    const char* why;  /* "ELF entry point", ..., valid while the program lives */
} nervakol_entry;

/* A loaded program; every call but close may run on several threads. */
typedef struct nervakol_program nervakol_program;

/* Opens the file at `path` (`options` may be NULL: auto format, default
 * base, no names file). On failure `*message` (when `message` is not NULL)
 * gets a text that says why, which the caller releases with nervakol_free;
 * on success it is set to NULL. */
NERVAKOL_API int nervakol_program_open(const char* path, const nervakol_open_options* options, nervakol_program** out,
                                       char** message);
/* The same from `length` bytes in memory, which are copied. */
NERVAKOL_API int nervakol_program_load(const uint8_t* bytes, size_t length, const nervakol_open_options* options,
                                       nervakol_program** out, char** message);
NERVAKOL_API void nervakol_program_close(nervakol_program* program);

NERVAKOL_API int nervakol_program_format(const nervakol_program* program); /* an enum nervakol_format */
NERVAKOL_API uint32_t nervakol_program_base(const nervakol_program* program);
/* The header's Entry point text, or NULL; valid while the program lives. */
NERVAKOL_API const char* nervakol_program_entry_point(const nervakol_program* program);
NERVAKOL_API size_t nervakol_program_region_count(const nervakol_program* program);
NERVAKOL_API int nervakol_program_region(const nervakol_program* program, size_t index, nervakol_region* out);
NERVAKOL_API size_t nervakol_program_symbol_count(const nervakol_program* program);
NERVAKOL_API int nervakol_program_symbol(const nervakol_program* program, size_t index, nervakol_symbol* out);
NERVAKOL_API size_t nervakol_program_entry_count(const nervakol_program* program);
NERVAKOL_API int nervakol_program_entry(const nervakol_program* program, size_t index, nervakol_entry* out);
/* What loading had to say (ELF symbols passed over, ...), a line each, or
 * an empty text; valid while the program lives. */
NERVAKOL_API const char* nervakol_program_warnings(const nervakol_program* program);

/* The lines of a view (`options` may be NULL: the plain text listing of the
 * whole image), exactly as `nervakol --bare` prints them with the same
 * options, in a NUL-terminated text the caller releases with nervakol_free;
 * `length` may be NULL. NERVAKOL_ERROR_NAME for an unknown name, with the
 * closest names in `*message`. */
NERVAKOL_API int nervakol_program_listing(const nervakol_program* program, const nervakol_listing_options* options,
                                          char** text, size_t* length, char** message);

#ifdef __cplusplus
}
#endif

#endif
