#pragma once

// Assembling a source held in memory, and its errors as one text, for tests.

#include <string>
#include <string_view>

#include "assembly/assembler.h"

namespace nervakol {

inline AssemblyResult assembled(std::string_view source) {
    TextSourceLines lines(source);
    return assembleSource(lines);
}

// "LINE: message" a line each.
inline std::string errorsOf(const AssemblyResult& result) {
    std::string text;
    for (const AssemblyError& error : result.errors) {
        text += std::to_string(error.line) + ": " + error.message + "\n";
    }
    return text;
}

}  // namespace nervakol
