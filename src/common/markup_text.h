#pragma once

// Text for the HTML page and the DOT graph: any bytes in, well-formed markup
// out. Bytes that are not UTF-8, and control characters other than tab and
// line feed, become U+FFFD.

#include <string>
#include <string_view>

namespace nervakol {

// Appends `text` with <, >, &, " and ' escaped.
void appendHtmlText(std::string& out, std::string_view text);

// Appends `text` as a quoted DOT string.
void appendDotString(std::string& out, std::string_view text);

}  // namespace nervakol
