#include "front/arguments.h"

#include "front/hex_scan.h"
#include "platform/platform.h"

namespace nervakol {

void convertEntryRange(ListingRange& range) {
    const std::uint32_t offset = range.startWord - range.baseAddress;
    range.endWord = (offset + range.endWord) >> 1;
    range.startWord = offset >> 1;
}

ParsedArguments parseArguments(std::span<const std::string_view> arguments) {
    ParsedArguments result;
    const std::size_t n = arguments.size();
    if (n == 0) {
        return result;
    }
    std::size_t i = 0;
    while (i + 1 < n) {
        const std::string_view argument = arguments[i];
        if (platform::equalNoCase(argument, "-i")) {
            result.interactiveMode = true;
            ++i;
            break;
        }
        if (platform::equalNoCase(argument, "-b")) {
            std::string_view value = arguments[i + 1];
            scanHex(value, result.range.baseAddress);
        } else if (platform::equalNoCase(argument, "-e")) {
            scanHexPair(arguments[i + 1], result.range.startWord, result.range.endWord);
            convertEntryRange(result.range);
        } else {
            result.outcome = ParsedArguments::Outcome::UnknownArgument;
            result.unknownArgument = argument;
            return result;
        }
        i += 2;
    }
    result.outcome = ParsedArguments::Outcome::Run;
    result.fileArgument = i < n ? arguments[i] : std::string_view{};
    return result;
}

}  // namespace nervakol
