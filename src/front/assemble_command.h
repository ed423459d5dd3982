#pragma once

#include <string_view>

#include "engine/output_sink.h"
#include "front/arguments.h"

namespace nervakol {

// nervakol --assemble [--output=FILE] [--format=raw|ihex|srec] [--fill=NN] SOURCE:
// assembles SOURCE and writes its bytes; every error goes to `errors` as
// FILE:LINE: message, and then nothing is written. Returns the exit status.
int runAssembler(const LongOptions& options, std::string_view source, OutputSink& out, OutputSink& errors);

}  // namespace nervakol
