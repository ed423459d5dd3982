/*
 * Walks a program's regions and spans in order and has a LinePrinter write each line, with the
 * comments and labels that stand before it. listProgram cuts the spans into items at line starts,
 * joins these into pieces and gives each piece a printer of its own, so that pieces can be made on
 * several threads. Within an item a StopCursor tells where the next comment or label stands, and
 * code() or data() writes the lines between. listPlain goes without an Analysis, and the text
 * printers use the plain instruction walk wherever no symbol or flow remark can change a line.
 */
#include "views/program_listing.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/line_format.h"
#include "engine/line_templates.h"
#include "engine/opcode_map.h"

namespace nervakol {
namespace {

// The line before the targets without a line of their own.
constexpr std::string_view targetsHeading = "; targets with no line of their own in this listing:\n";

// `byteEnd` is the offset just past the earlier region, so it is the first byte without data, and
// the last is one below the next region's offset. With base 0, an end of 101h and a next offset of
// 200h, the line says 0000101h to 00001FFh, and the lone byte is at 0000100h.
void printGap(const RegionWords& before, const RegionWords& after, std::uint32_t base, OutputSink& out) {
    const auto beforeEnd = static_cast<std::uint32_t>(before.byteEnd);
    formatTo<"; no data from %07Xh to %07Xh">(out, base + beforeEnd, base + after.byteOffset - 1);
    // Words start at even offsets. An odd end leaves the low byte of a word without its high byte,
    // and an odd start leaves a high byte without its low one; either is in the image but in no
    // listed line.
    const bool loneBefore = (before.byteEnd & 1u) != 0;
    const bool loneAfter = (after.byteOffset & 1u) != 0;
    if (loneBefore && loneAfter) {
        formatTo<"; the lone bytes at %07Xh and %07Xh belong to no whole word">(out, base + beforeEnd - 1,
                                                                                base + after.byteOffset);
    } else if (loneBefore || loneAfter) {
        formatTo<"; the lone byte at %07Xh belongs to no whole word">(
            out, loneBefore ? base + beforeEnd - 1 : base + after.byteOffset);
    }
    out.write("\n");
}

}  // namespace

// The range need only reach into the gap, not across it. With regions ending at word 80h and
// starting at 100h, the range 0 to 90h counts, while 0 to 80h and 100h to 180h do not. Region 0
// has no gap before it.
bool spansGap(const ProgramWords& program, std::size_t k, std::uint32_t start, std::uint32_t end) {
    return k != 0 && k < program.regions.size() && start < program.regions[k].firstWord &&
           end > program.regions[k - 1].endWord();
}

void LinePrinter::gap(const RegionWords& before, const RegionWords& after, std::uint32_t base, OutputSink& out) {
    printGap(before, after, base, out);
}

// A printer that does not override this, such as the JSON one, leaves the targets without a line
// out.
void LinePrinter::targets(std::size_t, std::size_t, OutputSink&) {}

void LinePrinter::stopsAt(StopCursor& stops, std::uint32_t index, OutputSink& out) {
    // `this->` is needed: inside each lambda the parameter hides the method of the same name.
    stops.at(
        index, [&](const Comment& comment) { this->comment(comment, out); },
        [&](const Target& label) { this->label(label, out); });
}

// Each pass writes what stands before `cursor`, then the lines up to the next stop or `to`. code()
// has to return an index beyond the one it was given, or the loop would not end.
std::uint32_t LinePrinter::lines(const Span& span, std::uint32_t from, std::uint32_t to, StopCursor& stops,
                                 OutputSink& out) {
    std::uint32_t cursor = from;
    while (cursor < to) {
        stopsAt(stops, cursor, out);
        cursor = code(span, cursor, stops.nextAfter(cursor, to), out);
    }
    return cursor;
}

// Without a names file a label line holds no name of its own and its
// referrers are addresses: a line of one to eight referrers is written in
// one reservation, each address as one eight-byte store, and so is the line
// of such a target without a line. Any other line is TextPrinter's.
char* PlainTextPrinter::putReferrers(char* p, const Target& target) const {
    // The separator is stored each time, but for the first referrer `p` does not move, so the
    // address overwrites it: 10h and 24h give "0000010h, 0000024h". There is no cap on the count
    // here, so callers must check plainReferrers first; referrersRoom covers shownReferrers
    // addresses.
    for (std::size_t k = 0; k < target.referenceCount; ++k) {
        std::memcpy(p, ", ", 2);
        p += k == 0 ? 0 : 2;
        const std::uint32_t address = analysis_.referrerAddress(target.firstReference + k);
        p = putHexField(p, address, width7(address));
        *p++ = 'h';
    }
    return p;
}

// The referrers' room: ", ", eight digits and "h" each, and the last
// store's spare bytes.
constexpr std::size_t referrersRoom = shownReferrers * 11 + 8;

void PlainTextPrinter::label(const Target& label, OutputSink& out) {
    if (!plainReferrers(label)) {
        TextPrinter::label(label, out);
        return;
    }
    constexpr std::size_t room = 4 + 8 + 8 + referrersRoom + 1;  // "sub_", the digits, ":\t;refs ", ..., "\n"
    static_assert(room <= OutputSink::lineLimit);
    char* p = out.reserve(room);
    // Both prefixes are four characters long, so one fixed copy serves either. Each later step
    // starts where putHexField says the digits end, over the spare bytes of its store.
    std::memcpy(p, label.call ? "sub_" : "loc_", 4);
    p = putHexField(p + 4, label.address, width7(label.address));
    std::memcpy(p, ":\t;refs ", 8);
    p = putReferrers(p + 8, label);
    *p++ = '\n';
    out.commit(p);
}

// Gives the same text as TextPrinter::targetLine does for a target without a name, so a change to
// the wording or punctuation there has to be made here too.
void PlainTextPrinter::targetLine(const Target& target, OutputSink& out) {
    if (!plainReferrers(target)) {
        TextPrinter::targetLine(target, out);
        return;
    }
    const std::string_view why = target.whyUnplaced();
    // ";   ", the digits, "h: ", why, "; refs ", ..., "\n"
    char* p = out.reserve(4 + 8 + 3 + why.size() + 7 + referrersRoom + 1);
    std::memcpy(p, ";   ", 4);
    p = putHexField(p + 4, target.address, width7(target.address));
    std::memcpy(p, "h: ", 3);
    std::memcpy(p + 3, why.data(), why.size());
    p += 3 + why.size();
    std::memcpy(p, "; refs ", 7);
    p = putReferrers(p + 7, target);
    *p++ = '\n';
    out.commit(p);
}

std::uint32_t PlainTextPrinter::lines(const Span& span, std::uint32_t from, std::uint32_t to, StopCursor& stops,
                                      OutputSink& out) {
    // Symbols and flow remarks change the text of single lines, which the plain walk cannot do;
    // the general loop goes through code(), which can.
    if (analysis_.symbolic() || analysis_.flow() != nullptr) {
        return LinePrinter::lines(span, from, to, stops, out);
    }
    // The walk counts in the region's words, the stops in the program's.
    class RegionStops final : public LineStops {
    public:
        RegionStops(LinePrinter& printer, StopCursor& stops, std::uint32_t firstWord, std::uint32_t to)
            : printer_(printer), stops_(stops), firstWord_(firstWord), to_(to) {}
        // Prints what stands before the line at `local` and returns the next stop, again in the
        // region's words. With a first word of 100h, local 20h is program word 120h, and a next
        // stop at 130h is returned as 30h.
        std::uint32_t at(std::uint32_t local, OutputSink& out) override {
            const std::uint32_t index = firstWord_ + local;
            printer_.stopsAt(stops_, index, out);
            return stops_.nextAfter(index, to_) - firstWord_;
        }

    private:
        LinePrinter& printer_;
        StopCursor& stops_;
        const std::uint32_t firstWord_;
        const std::uint32_t to_;
    };
    const RegionWords& region = analysis_.regionOf(span);
    RegionStops regionStops(*this, stops, region.firstWord, to);
    const std::uint32_t local = from - region.firstWord;
    return region.firstWord + listInstructions(region.image, analysis_.bounds(span), local, to - region.firstWord, out,
                                               regionStops, local);
}

void LinePrinter::comment(const Comment& comment, OutputSink& out) {
    formatTo<"; %s\n">(out, std::string_view(*comment.text));
}

void listPlain(const ProgramWords& program, const ListingRange& range, const RegisterNames& names,
               const ParallelOptions& parallel, OutputSink& out) {
    // Regions are listed one after another and only the lines within one are shared among threads,
    // so a gap line falls between its two regions. Once the sink has failed no further region is
    // begun.
    for (std::size_t k = 0; k < program.regions.size() && !out.failed(); ++k) {
        const RegionWords& region = program.regions[k];
        if (spansGap(program, k, range.startWord, range.endWord)) {
            printGap(program.regions[k - 1], region, range.baseAddress, out);
        }
        const std::uint32_t from = std::max(range.startWord, region.firstWord);
        const std::uint32_t to = std::min(range.endWord, region.endWord());
        // Tested after the gap line, because a range that ends inside the gap still shows it: for
        // 0 to 90h with the next region at 100h, `from` is 100h and `to` is 90h, so nothing of
        // that region is listed.
        if (from >= to) {
            continue;
        }
        const WalkBounds bounds = region.bounds(range.baseAddress, region.image.wordCount(), names);
        listRangeInParallel(region.image, {bounds.baseAddress, from - region.firstWord, to - region.firstWord}, names,
                            parallel, out, bounds.targetShift);
    }
}

void listProgram(const Analysis& analysis, const PrinterMaker& make, bool gaps, std::size_t bytesPerWord,
                 const ParallelOptions& parallel, OutputSink& out, const PieceFinishing* finishing) {
    const ProgramWords& program = analysis.program();
    // Items that start where lines start, so that each lists as the whole
    // listing would there: a gap line, or about `size` words of a span, cut
    // at the next line start. Pieces join items up to about `size` words, so
    // a file of many small runs is not handed from thread to thread run by run.
    struct Item {
        std::uint32_t begin;
        std::uint32_t end;
        const Span* span;  // null: the gap before region `gapBefore`
        std::size_t gapBefore;
    };
    std::vector<Item> items;
    std::vector<std::size_t> pieces;  // the first item of each
    // A view that writes more bytes per word gets fewer words per piece, which keeps the pieces'
    // output about equal: at four times the text listing's bytes, a quarter of the words, but at
    // least 64.
    const auto size = static_cast<std::uint32_t>(
        std::max<std::size_t>(64, std::size_t{pieceWords(parallel)} * textBytesPerWord / bytesPerWord));
    std::uint32_t words = 0;
    // Starts out full so that the first item opens the first piece.
    std::uint32_t pieceSize = size;
    // A piece is closed only once it has reached `size`, and items are never split here. With a
    // size of 64, items of 40, 40 and 10 words make two pieces: the first two items, 80 words, and
    // then the third. A gap line counts as one word.
    const auto add = [&](const Item& item) {
        if (pieceSize >= size) {
            pieces.push_back(items.size());
            pieceSize = 0;
        }
        items.push_back(item);
        pieceSize += item.span == nullptr ? 1 : item.end - item.begin;
    };
    const std::vector<Span>& spans = analysis.spans();
    std::size_t nextSpan = 0;
    const std::uint32_t start = analysis.startWord();
    const std::uint32_t end = analysis.rangeEnd();
    for (std::size_t k = 0; k < program.regions.size(); ++k) {
        if (gaps && spansGap(program, k, start, end)) {
            add({0, 0, nullptr, k});
        }
        // `nextSpan` carries on from region to region, which relies on the spans being sorted by
        // region.
        for (; nextSpan < spans.size() && spans[nextSpan].region == k; ++nextSpan) {
            const Span& span = spans[nextSpan];
            words += span.end - span.begin;
            std::uint32_t begin = span.begin;
            // Counted in 64 bits so that adding `size` near the top of the 32-bit range cannot
            // wrap. With a size of 64 and a span of 0 to 200, a cut at word 64 moves to 65 if 64
            // is the second word of a line; the next is still sought from 128, not from 129.
            for (std::uint64_t nominal = std::uint64_t{span.begin} + size; nominal < span.end; nominal += size) {
                const std::uint32_t at = analysis.nextLineStart(span, static_cast<std::uint32_t>(nominal), span.end);
                // A line start at the span's end is left to the add() after the loop, and one not
                // beyond `begin` would make an empty item.
                if (at < span.end && at > begin) {
                    add({begin, at, &span, 0});
                    begin = at;
                }
            }
            add({begin, span.end, &span, 0});
        }
    }

    const auto listItem = [&](LinePrinter& printer, const Item& item, OutputSink& text) {
        if (item.span == nullptr) {
            printer.gap(program.regions[item.gapBefore - 1], program.regions[item.gapBefore], analysis.baseAddress(),
                        text);
            return;
        }
        // Each item seeks a cursor of its own, since the items before it may be listed on another
        // thread or not yet at all.
        StopCursor stops(analysis);
        stops.seek(item.begin);
        if (item.span->data) {
            // Every data word is a line of its own, so any of them can have a label or comment
            // before it.
            for (std::uint32_t i = item.begin; i < item.end; ++i) {
                printer.stopsAt(stops, i, text);
                printer.data(*item.span, i, text);
            }
            return;
        }
        printer.lines(*item.span, item.begin, item.end, stops, text);
    };
    // Then the end: what comes before the targets without a line, those in
    // runs, and what comes after them.
    const std::size_t unplaced = analysis.unplaced().size();
    const std::size_t targetsPerPiece = std::max<std::size_t>(64, std::size_t{size} * bytesPerWord / 64);
    // Rounded up: 130 targets at 64 a piece make three pieces, and no targets make none.
    const std::size_t targetPieces = (unplaced + targetsPerPiece - 1) / targetsPerPiece;
    const auto listPiece = [&](std::size_t k, OutputSink& text) {
        // A printer lives for one piece only. What it gathers while listing lines is gone by the
        // time finish() runs on another printer, so finish() has to take its facts from the
        // analysis.
        const std::unique_ptr<LinePrinter> printer = make();
        if (k < pieces.size()) {
            const std::size_t last = k + 1 < pieces.size() ? pieces[k + 1] : items.size();
            for (std::size_t i = pieces[k]; i < last; ++i) {
                listItem(*printer, items[i], text);
            }
            return;
        }
        const std::size_t run = k - pieces.size();
        if (run == 0) {
            printer->beforeTargets(text);
        }
        if (run < targetPieces) {
            printer->targets(run * targetsPerPiece, std::min(unplaced, (run + 1) * targetsPerPiece), text);
        }
        // Also true when there are no targets: `targetPieces` is then 0, and the single end piece,
        // run 0, calls beforeTargets() and finish() with no targets() between them.
        if (run + 1 >= targetPieces) {
            printer->finish(text);
        }
    };
    // At least one end piece is always asked for, so the closing lines appear even without
    // unplaced targets.
    formatInOrder(pieces.size() + std::max<std::size_t>(targetPieces, 1), chooseThreads(words, parallel),
                  std::size_t{size} * bytesPerWord, listPiece, out, {}, finishing);
}

void printDataWord(const Analysis& analysis, const Span& span, std::uint32_t index, OutputSink& out) {
    const RegionWords& region = analysis.regionOf(span);
    const CodeView code{region.image.bytes, analysis.baseAddress() + 2u * region.firstWord};
    const std::uint32_t local = index - region.firstWord;
    // A sink that wants the layout of the line gets it through formatLine; the stores further down
    // record none. Both ways must give the same text. Bytes 34h 12h print as "34 12" and, low byte
    // first, as the word 1234h.
    if (out.lineLayout() != nullptr) {
        out.reserveLine();
        formatLine<"%07Xh: %02X %02X \tDW\t %04Xh\n">(
            out, code.address(local), code.byteAt(local, 0), code.byteAt(local, 1),
            static_cast<std::uint32_t>(code.byteAt(local, 0) | code.byteAt(local, 1) << 8));
        return;
    }
    // "%07Xh: LL HH \tDW\t HHLLh\n" in fixed-size stores: most words of an
    // image that --follow lists are data.
    const char* const pairs = format_detail::hexPairs.data();
    const unsigned low = code.byteAt(local, 0);
    const unsigned high = code.byteAt(local, 1);
    const std::uint32_t address = code.address(local);
    char* p = out.reserve(40);
    // Seven or eight digits are kept, and the offsets below count from their end, so the fixed
    // part is 20 characters at either width.
    p = putHexField(p, address, width7(address));
    std::memcpy(p, "h: ", 3);
    std::memcpy(p + 3, pairs + 2 * low, 2);
    p[5] = ' ';
    std::memcpy(p + 6, pairs + 2 * high, 2);
    std::memcpy(p + 8, " \tDW\t ", 6);
    std::memcpy(p + 14, pairs + 2 * high, 2);
    std::memcpy(p + 16, pairs + 2 * low, 2);
    std::memcpy(p + 18, "h\n", 2);
    out.commit(p + 20);
}

void TextPrinter::referrer(std::uint32_t address, OutputSink& out) { analysis_.printAddressOrName(address, out); }

void TextPrinter::references(const Target& target, OutputSink& out) {
    // Beyond shownReferrers only the number left is given: with eight shown, eleven referrers end
    // in " and 3 more".
    const std::size_t shown = std::min<std::size_t>(target.referenceCount, shownReferrers);
    for (std::size_t k = 0; k < shown; ++k) {
        if (k != 0) {
            out.write(", ");
        }
        referrer(analysis_.referrerAddress(target.firstReference + k), out);
    }
    if (target.referenceCount > shown) {
        formatTo<" and %lu more">(out, static_cast<std::uint32_t>(target.referenceCount - shown));
    }
}

void TextPrinter::label(const Target& label, OutputSink& out) {
    analysis_.printLabelName(label, out);
    out.write(":");
    if (label.referenceCount != 0) {
        out.write("\t;refs ");
        references(label, out);
    }
    out.write("\n");
}

void appendSymbolicLine(const LineRecord& record, std::string_view symbol, std::string& text) {
    const OperandSpan* target = record.targetOperand();
    // Without a symbol or a target operand the text goes through unchanged. Otherwise the name
    // goes right behind the target, and operands or a comment after it move along, so the record's
    // layout no longer fits the new text. No newline is added.
    if (symbol.empty() || target == nullptr) {
        text.append(record.text);
        return;
    }
    const std::size_t end = target->text.begin + target->text.length;
    text.append(record.text.substr(0, end));
    text += " <";
    text.append(symbol);
    text += '>';
    text.append(record.text.substr(end));
}

std::uint32_t TextPrinter::code(const Span& span, std::uint32_t from, std::uint32_t to, OutputSink& out) {
    const RegionWords& region = analysis_.regionOf(span);
    const WalkBounds bounds = analysis_.bounds(span);
    std::uint32_t local = from - region.firstWord;
    const std::uint32_t end = to - region.firstWord;
    if (!analysis_.symbolic() && analysis_.flow() == nullptr) {
        return region.firstWord + listInstructions(region.image, bounds, local, end, out);
    }
    // The lines without a target take the plain walk; each line with one is
    // made from its record, with the name after the target.
    std::string line;
    std::string symbol;
    while (local < end) {
        std::uint32_t plain = local;
        // Looks ahead over the instructions that do not transfer control, so that a whole run of
        // them goes to the plain walk in one call. It stops at the first that does, which may need
        // a symbol or remark.
        while (plain < end && plain < bounds.limit) {
            const OpcodeEntry& entry = lookupOpcode(region.image.bytes[std::size_t{plain} * 2]);
            if (entry.transfers()) {
                break;
            }
            plain += entry.words;
        }
        if (plain > local) {
            // `plain` can step past `end`: a two-word instruction on the last word gives end + 1,
            // hence the min().
            local = listInstructions(region.image, bounds, local, std::min(plain, end), out);
            continue;
        }
        const LineRecord& record = recorder_.record(region.image, bounds, local);
        local = recorder_.next();
        line.clear();
        const InstructionFacts& facts = record.instruction.facts;
        symbol.clear();
        if (facts.hasTarget && analysis_.symbolic()) {
            analysis_.appendSymbol(facts.target, symbol);
        }
        appendSymbolicLine(record, symbol, line);
        line.append(analysis_.lineRemark(facts, record.instruction.address));
        line += '\n';
        out.write(line);
    }
    return region.firstWord + local;
}

void TextPrinter::data(const Span& span, std::uint32_t index, OutputSink& out) {
    printDataWord(analysis_, span, index, out);
}

void TextPrinter::finish(OutputSink& out) {
    const FlowResult* flow = analysis_.flow();
    if (flow == nullptr) {
        return;
    }
    // Unlike the references of a label, a conflict's referrers are all listed, without a cap.
    if (!flow->conflicts.empty()) {
        out.write("; conflicts found following the code:\n");
        for (const FlowConflict& conflict : flow->conflicts) {
            formatTo<";   %07Xh: %s">(out, conflict.address, conflict.why);
            for (std::size_t k = 0; k < conflict.referrers.size(); ++k) {
                out.write(k == 0 ? "; refs " : ", ");
                referrer(conflict.referrers[k], out);
            }
            out.write("\n");
        }
    }
    // One of each is said in the singular.
    const auto instructions = static_cast<std::uint32_t>(flow->instructions);
    const auto entries = static_cast<std::uint32_t>(flow->entries.size());
    const auto words = static_cast<std::uint32_t>(flow->dataWordCount);
    formatTo<"; followed: %lu %s reached from %lu %s, %lu %s data\n">(
        out, instructions, std::string_view(instructions == 1 ? "instruction" : "instructions"), entries,
        std::string_view(entries == 1 ? "entry" : "entries"), words,
        std::string_view(words == 1 ? "word is" : "words are"));
}

void TextPrinter::targets(std::size_t first, std::size_t last, OutputSink& out) {
    // The targets come in runs, each on another printer, so only the run that starts at 0 writes
    // the heading, and only if it holds a target.
    if (first == 0 && last != 0) {
        out.write(targetsHeading);
    }
    const TargetList& unplaced = analysis_.unplaced();
    for (std::size_t k = first; k < last; ++k) {
        targetLine(unplaced[k], out);
    }
}

void TextPrinter::targetLine(const Target& target, OutputSink& out) {
    out.write(";   ");
    if (const std::string* name = analysis_.nameOf(target)) {
        formatTo<"%s (%07Xh)">(out, std::string_view(*name), target.address);
    } else {
        formatTo<"%07Xh">(out, target.address);
    }
    formatTo<": %s">(out, target.whyUnplaced());
    if (target.referenceCount != 0) {
        out.write("; refs ");
        references(target, out);
    }
    out.write("\n");
}

}  // namespace nervakol
