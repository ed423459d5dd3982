#include "front/arguments.h"

#include "front/hex_scan.h"
#include "platform/platform.h"

namespace nervakol {

void convertEntryRange(ListingRange& range) {
    const std::uint32_t offset = range.startWord - range.baseAddress;
    range.endWord = (offset + range.endWord) >> 1;
    range.startWord = offset >> 1;
}

namespace {

// Reads `--name` or `--name=value` into `options`; false with `problem` set
// when the name is known but its value is not usable, false with `problem`
// empty when the name is unknown.
bool readLongOption(std::string_view argument, LongOptions& options, std::string& problem) {
    const std::size_t equals = argument.find('=');
    const std::string_view name = argument.substr(2, equals == std::string_view::npos ? argument.npos : equals - 2);
    const bool hasValue = equals != std::string_view::npos;
    const std::string_view value = hasValue ? argument.substr(equals + 1) : std::string_view{};
    const auto noValue = [&](bool& flag) {
        if (hasValue) {
            problem = "option --" + std::string(name) + " takes no value";
            return false;
        }
        flag = true;
        return true;
    };
    if (name == "labels") {
        return noValue(options.labels);
    }
    if (name == "names") {
        if (value.empty()) {
            problem = "option --names needs a file: --names=FILE";
            return false;
        }
        options.hasNames = true;
        options.namesFile = value;
        return true;
    }
    return false;
}

}  // namespace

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
        } else if (argument.size() > 2 && argument.starts_with("--")) {
            if (!readLongOption(argument, result.options, result.problem)) {
                if (result.problem.empty()) {
                    result.outcome = ParsedArguments::Outcome::UnknownArgument;
                    result.unknownArgument = argument;
                } else {
                    result.outcome = ParsedArguments::Outcome::BadOption;
                }
                return result;
            }
            ++i;
            continue;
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
