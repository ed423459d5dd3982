#pragma once

#include <span>
#include <string_view>

#include "engine/listing.h"

namespace nervakol {

struct CommandLine {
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

// Reads the switches -b, -e and -i (any case) and the file name from the
// arguments that follow the program name. The last argument is always the file
// name unless a switch took it as its value; -i ends the switches.
CommandLine parseCommandLine(std::span<const std::string_view> arguments);

}  // namespace nervakol
