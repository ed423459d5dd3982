#pragma once

#include <span>
#include <string_view>

#include "engine/output_sink.h"
#include "front/banner.h"
#include "front/interactive_mode.h"

namespace nervakol {

// When the program was built, as "Dec 22 2026" and "00:41:40".
extern const std::string_view buildDate;
extern const std::string_view buildTime;

enum ExitStatus : int {
    exitSuccess = 0,  // the usage screen, a listing, an interactive session
    exitFailure = 1,  // an unusable command line, or a file that cannot be listed
};

// The whole program after the process starts: `arguments` excludes the
// program name, the listing and the messages go to `out`, the reasons that
// only standard error hears to `errors`, and interactive commands come from
// `commands`. Returns the exit status.
int runProgram(std::span<const std::string_view> arguments, OutputSink& out, OutputSink& errors,
               CommandReader& commands);

}  // namespace nervakol
