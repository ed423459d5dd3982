#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/listing.h"

namespace nervakol {

// The long options, each one argument before the file name: `--name` or
// `--name=value`.
struct LongOptions {
    bool labels = false;     // --labels
    bool symbolic = false;   // --symbolic
    bool follow = false;     // --follow
    bool bare = false;       // --bare
    bool json = false;       // --json
    bool html = false;       // --html
    bool callGraph = false;  // --callgraph
    bool asmSource = false;  // --asm: a listing that assembles back
    bool assemble = false;   // --assemble: the file is source to assemble
    bool strict = false;     // --strict (with --assemble): a listing column that disagrees is an error
    bool editable = false;   // --editable (with --asm): source without the address and bytes columns
    bool hasOutput = false;  // --output=FILE (with --assemble)
    std::string_view outputFile;
    bool hasMap = false;  // --map=FILE (with --assemble): the labels as a names file
    std::string_view mapFile;
    bool hasFill = false;  // --fill=NN (with --assemble)
    std::uint8_t fill = 0xFF;
    unsigned threads = 0;  // --threads=N; 0 chooses
    // --format=raw|ihex|srec|elf: how the file's bytes are read (with
    // --assemble: how the bytes are written)
    enum class Format { Raw, IntelHex, SRecord, Elf } format = Format::Raw;
    bool formatGiven = false;
    bool hasNames = false;  // --names=FILE
    std::string_view namesFile;
    bool hasDisassemble = false;  // --disassemble=NAME: the range of a named function or object
    std::string_view disassembleName;
};

struct ParsedArguments {
    enum class Outcome {
        Usage,            // no arguments at all
        Run,              // list `fileArgument` (possibly empty)
        UnknownArgument,  // `unknownArgument` is no switch and no switch's value
        BadOption,        // a long option with a missing or unusable value: `problem` says which
        Help,             // --help or -h, wherever it stands
        Version,          // --version, wherever it stands
    };
    Outcome outcome = Outcome::Usage;
    ListingRange range;
    bool interactiveMode = false;
    std::string_view fileArgument;
    std::string_view unknownArgument;
    LongOptions options;
    bool baseGiven = false;  // some -b was read
    std::string problem;
    // Values of -b and -e that do not scan as their user plainly meant, one
    // line each for standard error; the switches still take what they scan.
    std::vector<std::string> warnings;
    // Each -e as typed (the switch, its value), in order: a firmware file
    // without -b takes them again at its own base.
    std::vector<std::pair<std::string_view, std::string_view>> entrySwitches;
};

// Turns the entry address and byte length that a scan left in `startWord` and
// `endWord` into word indices relative to the current base. Shared by the
// switch -e and the interactive command e; shifts are logical, sums wrap.
void convertEntryRange(ListingRange& range);

// A line for standard error when the value of `-b` (or the command `b`) does
// not scan as a number with nothing after it but a trailing h; empty when it
// does. `name` is the switch or command as the user typed it.
std::string baseValueWarning(std::string_view name, std::string_view value);

// The same for `-e` (or `e`): an entry followed directly by a comma and a
// length, with nothing after it but a trailing h; and, for an entry at or
// above `base`, a length whose end offset from the base would pass 2^32.
// `previousEnd` is the end word the range has before this value is scanned.
std::string rangeValueWarning(std::string_view name, std::string_view value, std::uint32_t base,
                              std::uint32_t previousEnd);

// A line for an entry below the base that `range` (converted from `value`)
// does not reach in an image of `wordCount` words. An entry whose offset wraps
// back into the image (base FFFFFFF0h, entry 0) lists: it gets a line only
// when its length's end offset would pass 2^32.
std::string entryBelowBaseWarning(std::string_view name, std::string_view value, const ListingRange& range,
                                  std::uint32_t wordCount);

// Reads the switches -b, -e and -i (any case), the long options and the file
// name from the arguments that follow the program name. The last argument is
// always the file name unless a switch took it as its value; -i ends the
// switches.
ParsedArguments parseArguments(std::span<const std::string_view> arguments);

// The range that the -e switches of `parsed` (which has no -b) give at
// `base`: a firmware file's lowest address, so that -e takes addresses. The
// lines for standard error that they earn at that base go to `warnings`.
ListingRange rangeAtBase(const ParsedArguments& parsed, std::uint32_t base, std::vector<std::string>& warnings);

}  // namespace nervakol
