#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/padded_text.h"
#include "engine/output_sink.h"
#include "engine/sfr_names.h"

namespace nervakol {

// The loaded file: `byteCount` bytes seen as little-endian 16-bit words.
// Word i is bytes 2i (bits 7-0) and 2i + 1 (bits 15-8); an odd last byte
// belongs to no whole word.
struct ImageView {
    const std::uint8_t* bytes = nullptr;
    std::uint32_t byteCount = 0;

    std::uint32_t wordCount() const { return byteCount >> 1; }
};

// The three range values: the address of file byte 0, the first word index to
// list and the exclusive end index. Arithmetic on them wraps at 2^32.
struct ListingRange {
    std::uint32_t baseAddress = 0;
    std::uint32_t startWord = 0;
    std::uint32_t endWord = 0;
};

// The words that `length` bytes from `entry` select of an image listed at
// `base`: offsets from the base, modulo 2^32, so that the addresses listed
// may wrap past FFFFFFFFh to 0. A length whose end offset would pass 2^32
// reaches the image's end (every offset lies below 2^32).
inline ListingRange entryRange(std::uint32_t base, std::uint32_t entry, std::uint32_t length) {
    const std::uint32_t offset = entry - base;
    const bool overflows = std::uint64_t{offset} + length > 0xFFFFFFFFu;
    return {base, offset >> 1, overflows ? 0x80000000u : (offset + length) >> 1};
}

// The image's bytes placed at an address: what a form reads to decode.
// Absolute targets count from the base; `targetShift` moves that origin for a
// caller that decodes a piece of an image placed elsewhere (0 in the listing).
struct CodeView {
    const std::uint8_t* bytes;
    std::uint32_t baseAddress;
    std::uint32_t targetShift = 0;

    // Byte k (0-3) of the instruction whose first word is `index`.
    std::uint8_t byteAt(std::uint32_t index, unsigned k) const { return bytes[std::size_t{index} * 2 + k]; }
    std::uint32_t address(std::uint32_t index) const { return baseAddress + 2u * index; }
};

// What an operand form's text printer works with: the code, the names of the
// register-file locations and the sink its line goes to.
struct FormContext : CodeView {
    const RegisterNames& names;
    OutputSink& out;
};

// Every operand form's printer: reads the instruction at `cursor`, advances
// `cursor` by the words it consumed (1 or 2, fixed per form) and prints one
// listing line. The walk calls a form only when every word it reads lies in
// the image.
using FormHandler = void (*)(const FormContext& context, std::uint32_t& cursor, const PaddedText& mnemonic);

// What an instruction does to the flow of control.
enum class InstructionKind : std::uint8_t {
    Plain,            // execution goes on with the next instruction
    ConditionalJump,  // may go on elsewhere (branches, bit tests, DBNZ)
    Jump,             // goes on elsewhere
    Call,             // calls a routine, conditionally or not
    Return,           // returns from a routine or an interrupt
    Invalid,          // a reserved opcode byte
    CutOff,           // a two-word instruction whose second word is not in the image
    // A return with a condition (RET.Z): it goes on with the next instruction
    // when the condition does not hold, as a conditional jump does.
    ConditionalReturn,
};

// The facts of one instruction that do not depend on how it is printed. The
// target is an address, wrapped at 2^32, for the forms that name one; jumps
// through a register and segment:offset targets have none.
struct InstructionFacts {
    InstructionKind kind = InstructionKind::Plain;
    bool hasTarget = false;
    std::uint32_t target = 0;
};

// Every operand form's facts, for the instruction whose first word is `index`.
using FactsHandler = InstructionFacts (*)(const CodeView& code, std::uint32_t index);

// Lists the instructions of `range` in `imageWords` to `out`, one line each.
// Nothing past the image is read: the walk ends at the image's last whole word
// whatever `range.endWord` says, and a two-word instruction whose second word
// is missing prints a line marked as cut off and ends the walk.
void listRange(const ImageView& imageWords, const ListingRange& range, OutputSink& out);
void listRange(const ImageView& imageWords, const ListingRange& range, const RegisterNames& names, OutputSink& out);

// Where a walk over part of the image may read: the base for the addresses, the
// word index at which the readable words end (the image's word count, or the
// first word of data that must not be decoded) and the register-file names.
// How a walk prints its lines: from the line templates where they serve
// (line_templates.h) or by the forms; both give the same text. Choose takes
// what linePathFor says for the walk's own length.
enum class LinePath : std::uint8_t { Choose, Forms, Templates };

// The path for a listing of `words` words: the templates from
// templateListingWords on. A listing touches most of the table's 4 MiB, which
// only a long one repays. A caller that lists a long range in short walks
// (pieces, the runs between labels) asks for the path of the whole range.
inline constexpr std::uint32_t templateListingWords = 64 * 1024;
LinePath linePathFor(std::uint32_t words);

struct WalkBounds {
    std::uint32_t baseAddress;
    std::uint32_t limit;
    const RegisterNames& names = sfrNames;
    std::uint32_t targetShift = 0;  // see CodeView
    LinePath path = LinePath::Choose;
};

// The walk over word indices [from, end), with `end` at most `bounds.limit`;
// returns the index after the last instruction listed (past `end` when a
// two-word instruction straddles it). A two-word instruction whose second word
// is at `limit` prints as cut off (at the end of the image, or by data) and
// the walk returns `limit`.
std::uint32_t listInstructions(const ImageView& imageWords, const WalkBounds& bounds, std::uint32_t from,
                               std::uint32_t end, OutputSink& out);

// What stands before some of a walk's lines (label and comment lines):
// at(index, out) prints what stands before the line at `index`, passing over
// what stood at lower indices (inside a two-word instruction), and returns
// the next index above `index` at which something stands.
class LineStops {
public:
    virtual std::uint32_t at(std::uint32_t index, OutputSink& out) = 0;

protected:
    ~LineStops() = default;
};

// The same walk, calling stops.at(index, out) before the line at `index`
// when index is `nextStop` or the first line past it, and so on for the stops
// it returns: one walk over a stretch with labels, without a walk per run
// between them.
std::uint32_t listInstructions(const ImageView& image, const WalkBounds& bounds, std::uint32_t from, std::uint32_t end,
                               OutputSink& out, LineStops& stops, std::uint32_t nextStop);

// A frame of markup around each line of a walk, as a page that anchors every
// line at its address wants it: `open`, the address as eight hex digits and
// `afterAddress` before the line, and `close` in place of its line feed (each
// at most maxText bytes). A whole line of an opcode that transfers control
// goes first to take(index, out), which either writes the line itself, frame
// and all, and returns true, or writes nothing and returns false.
class LineFrame {
public:
    static constexpr std::size_t maxText = 16;
    LineFrame(std::string_view open, std::string_view afterAddress, std::string_view close);
    virtual bool take(std::uint32_t index, OutputSink& out) = 0;

    // What the frame adds to a line, at most.
    static constexpr std::size_t room = 3 * maxText + 8;
    // The walk's writers of the frame, inline in its own file.
    // The frame before the line of `address`; returns where the line begins.
    char* writeOpen(char* p, std::uint32_t address) const;
    // The frame's end over the line feed just before `lineEnd`; needs maxText
    // bytes of room there. Returns the new end.
    char* writeClose(char* lineEnd) const;

protected:
    ~LineFrame() = default;

private:
    char open_[maxText] = {};
    char afterAddress_[maxText] = {};
    char close_[maxText] = {};
    std::uint8_t openLength_;
    std::uint8_t afterAddressLength_;
    std::uint8_t closeLength_;
};

// The same walk with each line in `frame`.
std::uint32_t listInstructions(const ImageView& image, const WalkBounds& bounds, std::uint32_t from, std::uint32_t end,
                               OutputSink& out, LineFrame& frame);

}  // namespace nervakol
