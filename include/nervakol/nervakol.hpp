// NERVAKOL's engine as a C++ library: decode SM600x/6010 instructions, walk a
// range of an image, and print lines exactly as the nervakol listing does.
#pragma once

#if defined(__cplusplus) && __cplusplus < 202002L && !defined(_MSVC_LANG)
#error "nervakol.hpp needs C++20: compile with -std=c++20"
#endif

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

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

// The engine's version text, "0.03Beta".
NERVAKOL_API std::string_view version();

}  // namespace nervakol::api
