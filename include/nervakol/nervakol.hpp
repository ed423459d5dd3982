// NERVAKOL's engine as a C++ library: decode SM600x/6010 instructions, walk a
// range of an image, and print lines exactly as the nervakol listing does.
#pragma once

#if defined(__cplusplus) && __cplusplus < 202002L && !defined(_MSVC_LANG)
#error "nervakol.hpp needs C++20: compile with -std=c++20"
#endif

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Version of these declarations (see nervakol.h); version() says which
// library is linked.
#include "nervakol/nervakol.h"

// Exceptions: decode throws std::invalid_argument for fewer than two bytes;
// every call throws std::length_error for an image of 4 GiB or more and
// std::bad_alloc when memory runs out; walk passes on whatever `visit` throws.
// Threads: every call may run on several threads at once over the same bytes.

namespace nervakol::api {

// What an instruction does to the flow of control.
enum class Kind : std::uint8_t {
    Plain,              // goes on with the next instruction
    ConditionalJump,    // may go on elsewhere (branches, bit tests, DBNZ)
    Jump,               // goes on elsewhere
    Call,               // calls a routine, conditionally or not
    Return,             // RET, SRET, IRET: bare or "always"
    Invalid,            // a reserved opcode byte
    CutOff,             // a two-word instruction whose second word is missing
    ConditionalReturn,  // RET.Z and the like: may go on with the next instruction
};

struct Instruction {
    std::uint32_t address = 0;
    std::uint8_t words = 0;      // words consumed (a cut-off instruction: 1)
    std::uint8_t byteCount = 0;  // bytes the line shows
    std::array<std::uint8_t, 4> bytes{};
    Kind kind = Kind::Plain;
    // The resolved target: relative branches and calls, CALL/JMP to an address,
    // DBNZ. Jumps through a register and segment:offset targets have none.
    std::optional<std::uint32_t> target;
    std::string text;      // the listing line, without its line end
    std::string mnemonic;  // as the line prints it, condition suffix included
    std::string operands;  // as the line prints them, without the comment
};

// Decodes the instruction at the front of `bytes`, whose first byte is at
// `address`; absolute targets (CALL, JMP and DBNZ to an address) count from
// `imageBase`, the address of the image's first byte. A two-word instruction
// given fewer than four bytes is cut off, as at the end of an image. Throws
// std::invalid_argument when `bytes` holds fewer than two bytes.
NERVAKOL_API Instruction decode(std::span<const std::uint8_t> bytes, std::uint32_t address, std::uint32_t imageBase);

// The same when the span starts the image: `imageBase` is `address`.
NERVAKOL_API Instruction decode(std::span<const std::uint8_t> bytes, std::uint32_t address);

// Calls `visit` for each instruction that the listing of words [startWord,
// endWord) of `image`, placed at `baseAddress`, shows, in order, until it
// returns false. Nothing past the image is read. The Instruction handed to
// `visit` lives until `visit` returns (it is reused for the next one).
NERVAKOL_API void walk(std::span<const std::uint8_t> image, std::uint32_t baseAddress, std::uint32_t startWord,
                       std::uint32_t endWord, const std::function<bool(const Instruction&)>& visit);

// The listing lines of words [startWord, endWord), each with its line end:
// exactly what `nervakol --bare -b BASE` prints for such a range.
NERVAKOL_API std::string listing(std::span<const std::uint8_t> image, std::uint32_t baseAddress,
                                 std::uint32_t startWord = 0, std::uint32_t endWord = UINT32_MAX);

// ---- Programs: a raw image, Intel HEX, S-record or ELF file with its
// symbols, a names file, and every view the command line prints.

// How a file's bytes are read. Auto: an ELF file by its magic, HEX or
// S-record text when its first lines read as records, anything else raw.
enum class Format { Auto, Raw, IntelHex, SRecord, Elf };

// What a listing prints: the text listing (with labels, names and flow as
// asked), JSON Lines, an HTML page, a Graphviz call graph, or source that
// --assemble takes back.
enum class View { Text, Json, Html, CallGraph, Asm };

// A failure to open or to list: `status()` is the C interface's code
// (NERVAKOL_ERROR_FILE, _FORMAT, _NAME, _RANGE, ...), what() says why.
class NERVAKOL_API Error : public std::runtime_error {
public:
    Error(int status, const std::string& what) : std::runtime_error(what), status_(status) {}
    int status() const { return status_; }

private:
    int status_;
};

struct OpenOptions {
    Format format = Format::Auto;
    // Where the image is listed (-b): by default a raw image at 0, a HEX,
    // S-record or ELF file at its lowest address. A file's symbols and start
    // address move with it.
    std::optional<std::uint32_t> base;
    std::string namesFile;  // a names file (--names=FILE), or empty
    std::string namesText;  // or a names file's text, read after namesFile
};

// The bytes of a HEX, S-record or ELF file lie in regions; a raw image is one.
struct Region {
    std::uint32_t address = 0;  // listed
    std::uint32_t size = 0;     // bytes
};

// A name of the program: the file's symbols and the names file's labels.
struct Symbol {
    std::uint32_t address = 0;          // listed
    std::string name;                   // always a plain identifier: names that are not are passed over
    std::optional<std::uint32_t> size;  // bytes, where the file or an nm -S line gives it
    bool function = false;              // a function (ELF FUNC or global, nm T/W) rather than a label
};

// Where the file or the names file says code starts.
struct Entry {
    std::uint32_t address = 0;  // listed
    std::string why;            // "ELF entry point", "ELF function main", "vector at 0008000h", ...
};

struct ListingOptions {
    View view = View::Text;
    bool labels = false;    // --labels
    bool symbolic = false;  // --symbolic
    bool follow = false;    // --follow: from the start of the image and every entry
    bool editable = false;  // with View::Asm: no address and bytes columns (--editable)
    // The range as -e gives it: from `start` (default: the base), `length`
    // bytes (default: to the image's end); or the function or object `name`
    // (--disassemble=NAME) when it is not empty.
    std::optional<std::uint32_t> start;
    std::optional<std::uint32_t> length;
    std::string name;
    unsigned threads = 1;  // 0: as many as the command line would take
};

// A loaded program. Copies share it; every const call may run on several
// threads at once. Throws Error when the file cannot be read or loaded, or
// the names file fails; std::bad_alloc when memory runs out.
class NERVAKOL_API Program {
public:
    static Program open(const std::string& path, const OpenOptions& options = {});
    // The same from bytes in memory (copied); `title` names them in messages
    // and on an HTML page.
    static Program load(std::span<const std::uint8_t> bytes, const OpenOptions& options = {},
                        const std::string& title = "image");

    Format format() const;  // as read (never Auto)
    std::uint32_t base() const;
    // The start address as the header's Entry point line shows it, or empty.
    const std::string& entryPoint() const;
    const std::vector<Region>& regions() const;
    const std::vector<Symbol>& symbols() const;  // by address
    const std::vector<Entry>& entries() const;   // as --follow takes them
    // What the command line would say on standard error while loading
    // (ELF symbols passed over, and the like), one line each.
    const std::vector<std::string>& warnings() const;

    // The lines of the view, exactly as `nervakol --bare` with the same
    // options prints them (the HTML page whole). Throws Error
    // (NERVAKOL_ERROR_NAME) for a name the program does not have.
    std::string listing(const ListingOptions& options = {}) const;

    struct Loaded;

private:
    explicit Program(std::shared_ptr<const Loaded> loaded) : loaded_(std::move(loaded)) {}
    std::shared_ptr<const Loaded> loaded_;
};

// The engine's version text, "0.03Beta".
NERVAKOL_API std::string_view version();

}  // namespace nervakol::api
