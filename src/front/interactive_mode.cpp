/*
 * Runs a session that prompts, reads a line, acts on its first character and prompts again.
 * CommandReader cuts the blocks that fill delivers into lines, and the text after the command
 * letter goes to the hex scanners as its value. The caller's range is the state between commands:
 * a base set by b stays in force for each later e.
 */
#include "front/interactive_mode.h"

#include "engine/line_format.h"
#include "front/arguments.h"
#include "front/hex_scan.h"
#include "front/program.h"

namespace nervakol {

// Returns the next byte as 0 to 255, or -1 at the end; ended_ keeps fill from being called again
// once it has returned 0.
int CommandReader::next() {
    if (position_ == available_) {
        if (ended_) {
            return -1;
        }
        available_ = fill(buffer_, sizeof buffer_);
        position_ = 0;
        if (available_ == 0) {
            ended_ = true;
            return -1;
        }
    }
    // Without the cast, a byte FF would read as -1 where char is signed and end the input early.
    return static_cast<unsigned char>(buffer_[position_++]);
}

bool CommandReader::readCommandLine(CommandLine& line) {
    int c = next();
    if (c < 0) {
        return false;
    }
    std::size_t length = 0;
    while (c >= 0 && c != '\n') {
        if (length < CommandLine::capacity) {
            line.text[length++] = static_cast<char>(c);
        }
        c = next();
    }
    line.text[length] = '\0';
    line.length = length;
    return true;
}

namespace {

// A command's value as the warnings show it: without the blanks around it.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    // Lines are cut at the line feed alone, so one that ends in CR LF still carries its CR here.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

void runInteractiveMode(ListingRange& range, std::uint32_t wordCount, std::string_view fileName,
                        const RangeLister& list, CommandReader& commands, OutputSink& out, OutputSink& errors,
                        OutputSink& prompts) {
    printBannerTop(prompts);
    formatTo<
        " *** Interactive Mode ***\n\n"
        " Syntax : <command> [<input> [<input>...]]\n\n"
        " <command>\n"
        "  b <base address>\n"
        "  e <entry>,<length>\n"
        "  q - Quit\n\n"
        ":%s>">(prompts, fileName);

    CommandLine line;
    for (;;) {
        errors.flush();
        out.flush();
        // A refused write may show only once the flush hands the buffer on, so the check follows
        // it.
        if (out.failed() || !commands.readCommandLine(line)) {
            return;
        }
        // For "e 10,4" this is " 10,4"; an empty line has a zero as its first character and falls
        // to the default case.
        const std::string_view rest(line.text + 1, line.length == 0 ? 0 : line.length - 1);
        switch (line.text[0]) {
            case 'b': {
                std::string_view number = rest;
                errors.write(baseValueWarning("b", trimmed(rest)));
                scanHex(number, range.baseAddress);
                formatTo<":%s>">(prompts, fileName);
                break;
            }
            case 'e':
                // Must precede the scan, which overwrites the endWord passed here.
                errors.write(rangeValueWarning("e", trimmed(rest), range.baseAddress, range.endWord));
                // The two fields hold the numbers as typed until convertEntryRange has run; one
                // that does not scan leaves its field's earlier value.
                scanHexPair(rest, range.startWord, range.endWord);
                convertEntryRange(range);
                errors.write(entryBelowBaseWarning("e", trimmed(rest), range, wordCount));
                errors.flush();
                list(range, out);
                if (&prompts != &out) {
                    out.flush();  // the lines before the prompt that follows them
                }
                formatTo<"\n:%s>">(prompts, fileName);
                break;
            case 'q':
                return;
            default:
                // Not a command: a script's input is ignored without a word, as
                // it always was; a person gets a hint and the prompt again.
                if (commands.typed()) {
                    if (line.length != 0) {
                        errors.write("nervakol: commands are b <base>, e <entry>,<length>, q\n");
                    }
                    formatTo<":%s>">(prompts, fileName);
                }
                break;
        }
    }
}

}  // namespace nervakol
