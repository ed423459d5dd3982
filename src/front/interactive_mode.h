#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "engine/listing.h"
#include "engine/output_sink.h"
#include "views/listing_view.h"

namespace nervakol {

// Lists a range of the loaded image the way the options ask.
using RangeLister = std::function<void(const ListingRange&, OutputSink&)>;

// One line of command input: up to 31 characters and a terminating zero.
struct CommandLine {
    static constexpr std::size_t capacity = 31;
    char text[capacity + 1]{};
    std::size_t length = 0;
};

// Reads command lines from a byte stream that `fill` provides.
class CommandReader {
public:
    virtual ~CommandReader() = default;

    // Reads one line up to a line feed (not stored) or the end of input. A
    // line longer than 31 characters is one command: its first 31 characters
    // are kept and the rest is read and dropped. Returns false, leaving `line`
    // as it was, when the input ends before any character of a new line.
    bool readCommandLine(CommandLine& line);

    // Whether a person types the commands (a terminal), not a script.
    virtual bool typed() const { return false; }

protected:
    // Reads what is available, up to `size` bytes; 0 at the end of input.
    virtual std::size_t fill(char* buffer, std::size_t size) = 0;

private:
    int next();

    char buffer_[4096];
    std::size_t position_ = 0;
    std::size_t available_ = 0;
    bool ended_ = false;
};

// Prints the banner, then carries out the commands b, e and q until q, the
// end of input or a write that `out` refuses. Everything else is ignored
// without a word, unless a person types it: then a short hint goes to
// `errors` and the prompt comes again. Standard output is
// flushed before every read, so a program at the other end of a pipe sees
// each prompt as it comes.
// Values of b and e that do not scan as their user plainly meant are warned
// about on `errors` (an entry below the base only when the `wordCount` words
// of the image do not hold it), which leaves the session's own output as it is.
// The banner and the prompts go to `prompts`: `out`, or `errors` where
// standard output holds a format for programs alone (JSON Lines).
void runInteractiveMode(ListingRange& range, std::uint32_t wordCount, std::string_view fileName,
                        const RangeLister& list, CommandReader& commands, OutputSink& out, OutputSink& errors,
                        OutputSink& prompts);

}  // namespace nervakol
