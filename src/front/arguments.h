#pragma once

#include <span>
#include <string_view>

#include "engine/listing.h"

namespace nervakol {

struct ParsedArguments {
    enum class Outcome {
        Usage,            // no arguments at all
        Run,              // list `fileArgument` (possibly empty)
        UnknownArgument,  // `unknownArgument` is no switch and no switch's value
    };
    Outcome outcome = Outcome::Usage;
    ListingRange range;
    bool interactiveMode = false;
    std::string_view fileArgument;
    std::string_view unknownArgument;
};

// Turns the entry address and byte length that a scan left in `startWord` and
// `endWord` into word indices relative to the current base. Shared by the
// switch -e and the interactive command e; shifts are logical, sums wrap.
void convertEntryRange(ListingRange& range);

// Reads the switches -b, -e and -i (any case) and the file name from the
// arguments that follow the program name. The last argument is always the file
// name unless a switch took it as its value; -i ends the switches.
ParsedArguments parseArguments(std::span<const std::string_view> arguments);

}  // namespace nervakol
