#pragma once

// A function or object by name (--disassemble=NAME, and the library's
// listings by name).

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/listing.h"
#include "names/annotations.h"

namespace nervakol {

// The range of the function or object `name`, as -e would give it: its size
// where the file gives one, else up to the next name at a higher address (or
// the end of the image of `wordCount` words), from `range.baseAddress`. False
// with `problem` set, naming the closest names, when no name is `name`.
bool rangeOfName(const Annotations& names, std::string_view name, std::uint32_t wordCount, ListingRange& range,
                 std::string& problem);

}  // namespace nervakol
