#pragma once

#include <span>
#include <string>
#include <string_view>

#include "engine/listing.h"

namespace nervakol {

// The long options, each one argument before the file name: `--name` or
// `--name=value`.
struct LongOptions {
    bool labels = false;    // --labels
    bool hasNames = false;  // --names=FILE
    std::string_view namesFile;
};

struct ParsedArguments {
    enum class Outcome {
        Usage,            // no arguments at all
        Run,              // list `fileArgument` (possibly empty)
        UnknownArgument,  // `unknownArgument` is no switch and no switch's value
        BadOption,        // a long option with a missing or unusable value: `problem` says which
    };
    Outcome outcome = Outcome::Usage;
    ListingRange range;
    bool interactiveMode = false;
    std::string_view fileArgument;
    std::string_view unknownArgument;
    LongOptions options;
    std::string problem;
};

// Turns the entry address and byte length that a scan left in `startWord` and
// `endWord` into word indices relative to the current base. Shared by the
// switch -e and the interactive command e; shifts are logical, sums wrap.
void convertEntryRange(ListingRange& range);

// Reads the switches -b, -e and -i (any case), the long options and the file
// name from the arguments that follow the program name. The last argument is
// always the file name unless a switch took it as its value; -i ends the
// switches.
ParsedArguments parseArguments(std::span<const std::string_view> arguments);

}  // namespace nervakol
