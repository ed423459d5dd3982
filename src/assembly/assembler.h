#pragma once

// The assembler: source text in the syntax the --asm listing prints, back
// to bytes. Two passes over the lines (the first places the labels, the
// second encodes), so what it keeps is the labels and the bytes, not the
// text. Every error is collected with its line; a line in error still
// advances by its size, so later lines keep their addresses.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "assembly/instruction_syntax.h"
#include "engine/sfr_names.h"

namespace nervakol {

// Register-file names as the source uses them: the built-in names (not
// "rsv"), "SFR:XXh" for every location, and what REG lines add. Names are
// read in any case.
class RegisterFileNames {
public:
    RegisterFileNames();
    // The location a name stands for.
    std::optional<std::uint8_t> find(std::string_view name) const;
    // REG name, value: a later REG of the same name wins.
    void define(std::string_view name, std::uint8_t location);

private:
    std::unordered_map<std::string, std::uint8_t> byUpperName_;
};

// Whether `name` reads as a number, a register (R0-R15, RR0-RR15, BF) or a
// register-file location of `registers`: such a name cannot be a label.
bool readsAsNumberOrRegister(std::string_view name, const RegisterFileNames& registers);
// Whether `name` reads as a number or as R0-R15, RR0-RR15 or BF.
bool readsAsNumberOrCoreRegister(std::string_view name);
// Whether `name` is made of the characters a label may have.
bool isIdentifier(std::string_view name);

// Looks up a label's address.
using LabelLookup = std::function<std::optional<std::uint32_t>(std::string_view)>;

// What one instruction line assembles to.
struct EncodedInstruction {
    std::uint8_t bytes[4]{};
    std::uint8_t size = 0;
};

// Assembles the instruction `mnemonic operands` (a mnemonic with its
// condition suffix, and the operand text) at `address`, with absolute targets
// counted from `base`. On failure returns nothing and sets `error`.
std::optional<EncodedInstruction> assembleInstruction(std::string_view mnemonic, std::string_view operands,
                                                      std::uint32_t address, std::uint32_t base,
                                                      const RegisterFileNames& registers, const LabelLookup& labels,
                                                      std::string& error);

// The lines of a source, given twice.
class SourceLines {
public:
    virtual ~SourceLines() = default;
    // The next line without its line end (LF or CR LF); false at the end.
    virtual bool next(std::string_view& line) = 0;
    // Starts again at the first line; false when the source cannot.
    virtual bool rewind() = 0;
    // Whether reading failed (not the end).
    virtual bool failed() const { return false; }
    // The lines of the file an INCLUDE in this source names (`name` as
    // written, from this source's folder); null with `why` set when it cannot
    // be read. A source that is no file includes nothing.
    // The file's name, for messages, or empty.
    virtual std::string_view name() const { return {}; }
    virtual std::unique_ptr<SourceLines> include(std::string_view name, std::string& why) {
        (void)name;
        why = "INCLUDE needs a source read from a file";
        return nullptr;
    }
};

class TextSourceLines : public SourceLines {
public:
    explicit TextSourceLines(std::string_view text) : text_(text) {}
    bool next(std::string_view& line) override;
    bool rewind() override {
        at_ = 0;
        return true;
    }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

struct AssemblyError {
    std::size_t line;
    std::string message;
    std::string file = {};  // an included file's name as written, or empty for the source itself
    std::size_t order = 0;  // the line's place among all lines read, included ones too
};

// Bytes that lie together, from `address` on; a region may run past
// FFFFFFFFh, so its place is kept in 64 bits.
struct AssembledRegion {
    std::uint64_t address = 0;
    std::vector<std::uint8_t> bytes;
    std::size_t line = 0;  // where it begins (its ORG)
};

struct AssemblyResult {
    std::vector<AssembledRegion> regions;  // in address order, neither touching nor overlapping
    std::vector<AssemblyError> errors;     // in line order
    std::vector<AssemblyError> warnings;   // in line order: what assembles but was most likely meant otherwise
    // Listing lines whose address or bytes column disagrees with where the
    // line lies or what it assembles to, in line order (a warning, or with
    // --strict an error).
    std::vector<AssemblyError> columnFaults;
    std::uint32_t base = 0;
    // The DW and DB lines that hold data (not an instruction's words, which
    // --asm writes as DW with the instruction as the comment), in line
    // order, the spans that touch joined.
    struct DataSpan {
        std::uint64_t address;
        std::uint64_t size;
    };
    std::vector<DataSpan> data;
    // Every label with its address, in the order defined.
    std::vector<std::pair<std::uint32_t, std::string>> labels;
    // ENTRY: where the program starts, an address or a CS:IP pair (as
    // CS << 16 | IP), and the line that says it.
    std::optional<std::uint32_t> entry;
    bool entrySegmented = false;
    std::size_t entryLine = 0;
};

AssemblyResult assembleSource(SourceLines& source);

// A label as a symbol: an object where DW or DB data starts at it, sized to
// the end of that data or the next label; a function where bytes of code
// follow it, sized to the next label, data or the end of its region; other
// (size 0) where no byte lies at it.
struct AssembledSymbol {
    enum class Kind : std::uint8_t { Function, Object, Other };
    std::uint32_t address;
    std::uint32_t size;
    Kind kind;
    std::string_view name;  // in the result's labels
};

// Every label of `result`, in the order of where its bytes lie (past
// FFFFFFFFh after those below; those at one address in the order defined).
std::vector<AssembledSymbol> assembledSymbols(const AssemblyResult& result);

}  // namespace nervakol
