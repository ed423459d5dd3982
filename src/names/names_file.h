#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "names/annotations.h"

namespace nervakol {

// A fault in a names file: the line it is on (from 1) and what is wrong.
struct NamesFileError {
    std::size_t line = 0;
    std::string what;
};

// Reads the text of a names file, one directive per line:
//   label ADDR NAME      a name for an address
//   comment ADDR TEXT    a comment line before the line at ADDR
//   data START END       words shown as data, never decoded (inclusive)
//   register NN NAME     a name for register-file byte NN
//   vectors ADDR COUNT   COUNT words of code pointers (from the base) at ADDR
//   ADDR T NAME          a symbol as nm prints it, taken as a label
// Numbers are hex, with or without a trailing h. A line whose first non-blank
// character is ';' is a comment; so is the rest of a line after a ';' that
// follows the fields of any directive but `comment`, whose text is the whole
// rest of its line. Returns false with `error` set at the first fault.
bool parseNamesFile(std::string_view text, Annotations& names, NamesFileError& error);

}  // namespace nervakol
