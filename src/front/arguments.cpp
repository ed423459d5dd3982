/*
 * Turns the command line into a ParsedArguments and words the complaints about -b and -e values
 * that scan badly. parseArguments looks for help and version first, then walks the switches with
 * their values and the long options, and ends with the checks that need the full set. The warning
 * functions scan their own copy of a value, and rangeValueWarning has to run before the real scan,
 * since a missing length falls back on the end word from before. rangeAtBase plays the recorded -e
 * switches again at another base. Names and values stay views into the caller's arguments, which
 * must outlive the result.
 */
#include "front/arguments.h"

#include "common/address_text.h"
#include "common/hex_digit.h"
#include "common/message_text.h"
#include "front/hex_scan.h"
#include "platform/platform.h"

namespace nervakol {

namespace {

// Whether the range's end, as an offset from the base, does not fit 32 bits.
bool endOffsetOverflows(std::uint32_t offset, std::uint32_t length) {
    // One operand is widened first so that the sum is made in 64 bits; in 32 it would wrap and
    // look small. Offset FFFFFFF0h with length 0Fh gives FFFFFFFFh and still fits, with length 10h
    // it gives 100000000h and does not.
    return std::uint64_t{offset} + length > 0xFFFFFFFFu;
}

}  // namespace

// The two word fields hold a byte address and a byte length on entry and word indices on return. A
// second call without a fresh scan in between would take the indices for an address and a length.
void convertEntryRange(ListingRange& range) { range = entryRange(range.baseAddress, range.startWord, range.endWord); }

namespace {

// What is left after the number, less one trailing h; empty when nothing is.
std::string_view leftover(std::string_view rest) { return rest == "h" || rest == "H" ? std::string_view{} : rest; }

// The value as typed, its control bytes escaped (a command read from a pipe
// may hold any byte) and a long one clipped.
std::string warning(std::string_view name, std::string_view value, std::string_view what) {
    // Only the name and the value are escaped here. `what` goes in as it stands, so a caller that
    // repeats part of the value in it passes that part through quotedText.
    std::string text = "nervakol: ";
    text.append(escapedText(name)).append(" ").append(escapedText(value)).append(": ").append(what).append("\n");
    return text;
}

}  // namespace

std::string baseValueWarning(std::string_view name, std::string_view value) {
    // scanHex moves the front of the view past what it read, so the scan works on a copy and
    // `value` stays whole for the message. For "100h" the copy ends as "h", which leftover
    // forgives; for "100hx" it ends as "hx", which is reported.
    std::string_view rest = value;
    std::uint32_t number = 0;
    if (!scanHex(rest, number)) {
        return warning(name, value, "no hex number here; the base is left as it was");
    }
    if (const std::string_view extra = leftover(rest); !extra.empty()) {
        return warning(name, value, quotedText(extra).append(" after the number is ignored"));
    }
    return {};
}

// Unlike rangeValueWarning this one needs the range after conversion, because it compares the
// start word with the size of the image.
std::string entryBelowBaseWarning(std::string_view name, std::string_view value, const ListingRange& range,
                                  std::uint32_t wordCount) {
    std::string_view rest = value;
    std::uint32_t entry = 0;
    if (!scanHex(rest, entry) || entry >= range.baseAddress) {
        return {};  // no entry (said already), or one at or above the base
    }
    if (range.startWord < wordCount) {
        // The offset wraps back into the image (base FFFFFFF0h, entry 0).
        std::uint32_t length = 0;
        if (!rest.empty() && rest.front() == ',') {
            rest.remove_prefix(1);
            // The subtraction is meant to wrap: entry 0 less base FFFFFFF0h is offset 10h, which
            // is word 8. A length of FFFFFFF0h from there would end at 100000000h and earns the
            // line, while one of 20h ends at 30h and stays quiet.
            if (scanHex(rest, length) && endOffsetOverflows(entry - range.baseAddress, length)) {
                return warning(name, value, "the range would pass FFFFFFFFh, so it ends there");
            }
        }
        return {};
    }
    return warning(name, value,
                   std::string("the entry ")
                       .append(addressText(entry))
                       .append(" lies below the base ")
                       .append(addressText(range.baseAddress))
                       .append(", so nothing is listed"));
}

// The checks follow the value from left to right and the first finding is the one returned, so a
// value with several faults earns one line. `previousEnd` has to be taken before the value is
// scanned into the range, or the message would name the new number.
std::string rangeValueWarning(std::string_view name, std::string_view value, std::uint32_t base,
                              std::uint32_t previousEnd) {
    // Without a length the conversion takes the end word the range had as
    // the length in bytes: the warning says which number that is.
    std::string keptLength = "the length is left as it was: the end word ";
    keptLength.append(hexText(previousEnd, true)).append(" of the range before");
    std::string_view rest = value;
    std::uint32_t entry = 0;
    std::uint32_t length = 0;
    if (!scanHex(rest, entry)) {
        return warning(name, value, "no hex entry here; the range is left as it was");
    }
    // An h is forgiven after the length but not after the entry: "8000h,10" leaves "h,10" here,
    // its front is no comma, and the length after it is not read.
    if (rest.empty() || rest.front() != ',') {
        return warning(name, value, "the comma must follow the entry's digits directly; " + keptLength);
    }
    rest.remove_prefix(1);
    if (!scanHex(rest, length)) {
        return warning(name, value, "no hex length after the comma; " + keptLength);
    }
    if (const std::string_view extra = leftover(rest); !extra.empty()) {
        return warning(name, value, quotedText(extra).append(" after the length is ignored"));
    }
    // Testing the entry against the base first keeps the subtraction from wrapping. With base
    // 8000h, entry 8010h has offset 10h, and a length of FFFFFFF0h is the first that passes the
    // end.
    if (entry >= base && endOffsetOverflows(entry - base, length)) {
        // Below the base, the image decides (entryBelowBaseWarning).
        return warning(name, value, "the range would pass FFFFFFFFh, so it ends there");
    }
    return {};
}

namespace {

// Reads `--name` or `--name=value` into `options`; false with `problem` set
// when the name is known but its value is not usable, false with `problem`
// empty when the name is unknown.
bool readLongOption(std::string_view argument, LongOptions& options, std::string& problem) {
    // The first equals sign ends the name and later ones belong to the value, so --output=a=b
    // names the file a=b. The caller has checked the two leading dashes, hence an equals sign
    // stands at index 2 or later and `equals - 2` cannot wrap: --fill=FF has it at 6, which gives
    // the four letters of the name.
    const std::size_t equals = argument.find('=');
    const std::string_view name = argument.substr(2, equals == std::string_view::npos ? argument.npos : equals - 2);
    const bool hasValue = equals != std::string_view::npos;
    const std::string_view value = hasValue ? argument.substr(equals + 1) : std::string_view{};
    const auto noValue = [&](bool& flag) {
        // The sign itself counts as a value, so --json= is refused although nothing follows it.
        // Giving a flag twice is harmless and passes.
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
    if (name == "symbolic") {
        return noValue(options.symbolic);
    }
    if (name == "follow") {
        return noValue(options.follow);
    }
    if (name == "bare") {
        return noValue(options.bare);
    }
    if (name == "json") {
        return noValue(options.json);
    }
    if (name == "html") {
        return noValue(options.html);
    }
    if (name == "callgraph") {
        return noValue(options.callGraph);
    }
    if (name == "asm") {
        return noValue(options.asmSource);
    }
    if (name == "assemble") {
        return noValue(options.assemble);
    }
    if (name == "strict") {
        return noValue(options.strict);
    }
    if (name == "editable") {
        return noValue(options.editable);
    }
    // An option whose value is a text, given once and not empty.
    const auto textValue = [&](bool& given, std::string_view& into, std::string_view needs) {
        // Being given is kept in a flag of its own, apart from the text. An option without an
        // equals sign and one with nothing after it both arrive as an empty value and get the same
        // message.
        if (given) {
            problem = "option --" + std::string(name) + " is given twice";
            return false;
        }
        if (value.empty()) {
            problem = "option --" + std::string(name) + " needs " + std::string(needs);
            return false;
        }
        given = true;
        into = value;
        return true;
    };
    if (name == "output") {
        return textValue(options.hasOutput, options.outputFile, "a file: --output=FILE (- writes standard output)");
    }
    if (name == "map") {
        return textValue(options.hasMap, options.mapFile, "a file: --map=FILE (- writes standard output)");
    }
    if (name == "fill") {
        if (options.hasFill) {
            problem = "option --fill is given twice";
            return false;
        }
        unsigned byte = 0;
        std::string_view digits = value;
        // The prefix and the trailing h exclude each other: 0xFF and FFh both become FF, while
        // 0xFFh keeps its h and fails the length test. A bare 0x is too short to lose its prefix
        // and fails on the x.
        if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
            digits.remove_prefix(2);
        } else if (!digits.empty() && (digits.back() == 'h' || digits.back() == 'H')) {
            digits.remove_suffix(1);
        }
        // At most two digits keeps the result within a byte: A5 gives 10 * 16 + 5 = 165. For a
        // longer text the loop still runs, but `valid` is already false and the number goes
        // unused.
        bool valid = !digits.empty() && digits.size() <= 2;
        for (const char c : digits) {
            const int digit = hexValue(c);
            valid = valid && digit >= 0;
            byte = byte * 16 + static_cast<unsigned>(digit < 0 ? 0 : digit);
        }
        if (!valid) {
            problem = "option --fill needs a byte in hexadecimal: --fill=FF";
            return false;
        }
        options.hasFill = true;
        options.fill = static_cast<std::uint8_t>(byte);
        return true;
    }
    if (name == "threads") {
        // Zero doubles as the mark for an option not given, which works because a count of zero is
        // refused below.
        if (options.threads != 0) {
            problem = "option --threads is given twice";
            return false;
        }
        unsigned count = 0;
        for (char c : value) {
            // Stopping once the count is past 1000 keeps the multiplication far from overflow:
            // 99999 reaches 9999, then the fifth digit resets it to 0. An empty value, a stray
            // character and a number too long thus all end in the one range test below.
            if (c < '0' || c > '9' || count > 1000) {
                count = 0;
                break;
            }
            count = count * 10 + static_cast<unsigned>(c - '0');
        }
        if (count == 0 || count > 256) {
            problem = "option --threads needs a number of threads from 1 to 256: --threads=N";
            return false;
        }
        options.threads = count;
        return true;
    }
    if (name == "format") {
        // Raw is also the default, so the format alone could not show that the option was given
        // before.
        if (options.formatGiven) {
            problem = "option --format is given twice";
            return false;
        }
        options.formatGiven = true;
        if (value == "raw") {
            options.format = LongOptions::Format::Raw;
        } else if (value == "ihex") {
            options.format = LongOptions::Format::IntelHex;
        } else if (value == "srec") {
            options.format = LongOptions::Format::SRecord;
        } else if (value == "elf") {
            options.format = LongOptions::Format::Elf;
        } else {
            problem = "unknown format \"" + std::string(value) +
                      "\": --format=raw, --format=ihex, --format=srec or --format=elf";
            return false;
        }
        return true;
    }
    if (name == "disassemble") {
        return textValue(options.hasDisassemble, options.disassembleName, "a name: --disassemble=NAME");
    }
    if (name == "names") {
        return textValue(options.hasNames, options.namesFile, "a file: --names=FILE");
    }
    return false;
}

// Options that make no sense together, or apart from --assemble.
std::string conflictOf(const ParsedArguments& parsed) {
    // Runs on the finished result because the options may come in any order. The first conflict
    // found is the one reported.
    const LongOptions& o = parsed.options;
    if (o.bare && parsed.interactiveMode) {
        return "option --bare is for a batch listing: not with -i";
    }
    if (o.hasDisassemble && (parsed.interactiveMode || !parsed.entrySwitches.empty())) {
        return "option --disassemble chooses the range: not with -e or -i";
    }
    if (o.asmSource && (o.json || o.html || o.callGraph)) {
        return "option --asm makes a listing of its own: not with --json, --html or --callgraph";
    }
    if (o.editable && !o.asmSource) {
        return "option --editable goes with --asm";
    }
    if (o.strict && !o.assemble) {
        return "option --strict goes with --assemble";
    }
    if (o.assemble) {
        // -b and -e are recognised by baseGiven and the recorded switches, since the numbers in
        // the range do not tell whether a switch set them.
        const bool listing = o.labels || o.symbolic || o.follow || o.bare || o.json || o.html || o.callGraph ||
                             o.asmSource || o.threads != 0 || o.hasNames || o.hasDisassemble ||
                             parsed.interactiveMode || parsed.baseGiven || !parsed.entrySwitches.empty();
        if (listing) {
            return "option --assemble takes only --output, --map, --format, --fill and --strict before the source file";
        }
        // The fill byte has a default, so hasFill is what shows that the user asked for one.
        if (o.hasFill && o.format != LongOptions::Format::Raw) {
            return o.format == LongOptions::Format::Elf
                       ? "option --fill is for --format=raw: an ELF file keeps its regions apart"
                       : "option --fill is for --format=raw: HEX and S-record files keep their regions apart";
        }
        return {};
    }
    // --format is missing from this test on purpose of its double use: without --assemble it says
    // how the file's bytes are read.
    if (o.hasOutput || o.hasFill || o.hasMap) {
        return o.hasOutput ? "option --output goes with --assemble"
               : o.hasMap  ? "option --map goes with --assemble"
                           : "option --fill goes with --assemble";
    }
    return {};
}

}  // namespace

ListingRange rangeAtBase(const ParsedArguments& parsed, std::uint32_t base, std::vector<std::string>& warnings) {
    // Starts from a fresh range and takes the switches in their order, because a value without a
    // length uses the end word that the one before it left.
    ListingRange range;
    range.baseAddress = base;
    for (const auto& [name, value] : parsed.entrySwitches) {
        std::uint32_t entry = range.startWord;
        std::uint32_t length = range.endWord;
        // A trial scan on copies. The count of two matters: a value that scans to nothing would
        // leave the copies as they were, and zeros from the range itself would pass for a typed
        // 0,0. Converting 0,0 at base 8000h would put the entry below the base.
        if (scanHexPair(value, entry, length) == 2 && entry == 0 && length == 0) {
            // -e 0,0 lists the whole file, as it does a raw file.
            range.startWord = range.endWord = 0;
            continue;
        }
        // The warning comes before the scan below, while endWord still holds the value from the
        // previous switch.
        if (std::string text = rangeValueWarning(name, value, base, range.endWord); !text.empty()) {
            warnings.push_back(std::move(text));
        }
        scanHexPair(value, range.startWord, range.endWord);
        convertEntryRange(range);
    }
    return range;
}

ParsedArguments parseArguments(std::span<const std::string_view> arguments) {
    ParsedArguments result;
    const std::size_t n = arguments.size();
    if (n == 0) {
        return result;
    }
    // --help, -h and --version are options wherever they stand.
    for (const std::string_view argument : arguments) {
        // This pass does not know which arguments are values, so -b --help shows the help too. Of
        // several such options the first one decides.
        if (argument == "--help" || platform::equalNoCase(argument, "-h")) {
            result.outcome = ParsedArguments::Outcome::Help;
            return result;
        }
        if (argument == "--version") {
            result.outcome = ParsedArguments::Outcome::Version;
            return result;
        }
    }
    std::size_t i = 0;
    // The last argument is kept out of the loop as the file name, which also means that
    // arguments[i + 1] exists for every switch read here. A switch standing alone in the last
    // place is therefore taken for the file name.
    while (i + 1 < n) {
        const std::string_view argument = arguments[i];
        if (platform::equalNoCase(argument, "-i")) {
            result.interactiveMode = true;
            // What follows -i is the file name even if it begins with a dash.
            ++i;
            break;
        }
        if (platform::equalNoCase(argument, "-b")) {
            std::string_view value = arguments[i + 1];
            if (std::string text = baseValueWarning(argument, value); !text.empty()) {
                result.warnings.push_back(std::move(text));
            }
            // This scan moves `value` along, so the warning above has to be made first.
            scanHex(value, result.range.baseAddress);
            result.baseGiven = true;
        } else if (platform::equalNoCase(argument, "-e")) {
            const std::string_view value = arguments[i + 1];
            if (std::string text = rangeValueWarning(argument, value, result.range.baseAddress, result.range.endWord);
                !text.empty()) {
                result.warnings.push_back(std::move(text));
            }
            scanHexPair(value, result.range.startWord, result.range.endWord);
            // Converts against the base known so far: a -b after this switch does not move the
            // range already made.
            convertEntryRange(result.range);
            result.entrySwitches.emplace_back(argument, value);
        } else if (argument.size() > 2 && argument.starts_with("--")) {
            if (!readLongOption(argument, result.options, result.problem)) {
                // readLongOption returns false for both failures; the empty `problem` is what
                // marks a name it does not know.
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
    // One output format at a time.
    if (int{result.options.json} + int{result.options.html} + int{result.options.callGraph} > 1) {
        result.outcome = ParsedArguments::Outcome::BadOption;
        result.problem = "options --json, --html and --callgraph exclude one another";
        return result;
    }
    if (const std::string problem = conflictOf(result); !problem.empty()) {
        result.outcome = ParsedArguments::Outcome::BadOption;
        result.problem = problem;
        return result;
    }
    result.outcome = ParsedArguments::Outcome::Run;
    // When the last switch took the last argument as its value, i equals n and the file name stays
    // empty: -b 100 alone ends that way.
    result.fileArgument = i < n ? arguments[i] : std::string_view{};
    return result;
}

}  // namespace nervakol
