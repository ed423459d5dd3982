#include <algorithm>
#include <cstring>

#include "engine/decode.h"
#include "engine/form_support.h"
#include "engine/forms.h"
#include "engine/line_format.h"
#include "engine/line_templates.h"
#include "engine/listing.h"
#include "engine/opcode_map.h"

namespace nervakol {
namespace {

// A two-word instruction whose second word cannot be read: the line shows the
// bytes there are (the low byte of the missing word when the file has an odd
// length and ends there) and says that the rest is missing, instead of
// inventing it.
void printCutOff(const ImageView& image, const FormContext& context, std::uint32_t index, std::uint32_t limit,
                 const PaddedText& mnemonic) {
    const OneWord w = oneWordAt(context, index);
    if (limit < image.wordCount()) {
        formatLine<"%07Xh: %02X %02X \t%s\t;cut off by data\n">(context.out, w.address, w.opcode, w.operand, mnemonic);
    } else if ((image.byteCount & 1u) != 0) {
        const unsigned third = image.bytes[image.byteCount - 1];
        formatLine<"%07Xh: %02X %02X %02X \t%s\t;cut off at end of image\n">(context.out, w.address, w.opcode,
                                                                             w.operand, third, mnemonic);
    } else {
        formatLine<"%07Xh: %02X %02X \t%s\t;cut off at end of image\n">(context.out, w.address, w.opcode, w.operand,
                                                                        mnemonic);
    }
}

}  // namespace

LineFrame::LineFrame(std::string_view open, std::string_view afterAddress, std::string_view close)
    : openLength_(static_cast<std::uint8_t>(std::min(open.size(), maxText))),
      afterAddressLength_(static_cast<std::uint8_t>(std::min(afterAddress.size(), maxText))),
      closeLength_(static_cast<std::uint8_t>(std::min(close.size(), maxText))) {
    std::memcpy(open_, open.data(), openLength_);
    std::memcpy(afterAddress_, afterAddress.data(), afterAddressLength_);
    std::memcpy(close_, close.data(), closeLength_);
}

// Fixed-size stores: the bytes past each text are left for the next to
// overwrite.
inline char* LineFrame::writeOpen(char* p, std::uint32_t address) const {
    std::memcpy(p, open_, maxText);
    p += openLength_;
    const std::uint64_t digits = hexDigits8(address);
    std::memcpy(p, &digits, 8);
    std::memcpy(p + 8, afterAddress_, maxText);
    return p + 8 + afterAddressLength_;
}

inline char* LineFrame::writeClose(char* lineEnd) const {
    std::memcpy(lineEnd - 1, close_, maxText);
    return lineEnd - 1 + closeLength_;
}

namespace {

// The instructions from `cursor` while it is below `wholeEnd`, each printed by
// its form.
std::uint32_t listWholeByForms(const FormContext& context, std::uint32_t cursor, std::uint32_t wholeEnd,
                               OutputSink& out) {
    while (cursor < wholeEnd) {
        const OpcodeEntry& entry = lookupOpcode(context.byteAt(cursor, 0));
        out.reserveLine();
        entry.form(context, cursor, entry.mnemonic);
    }
    return cursor;
}

// The same in a frame: a transfer's line goes to the frame first.
std::uint32_t listWholeByForms(const FormContext& context, std::uint32_t cursor, std::uint32_t wholeEnd,
                               OutputSink& out, LineFrame& frame) {
    while (cursor < wholeEnd) {
        const OpcodeEntry& entry = lookupOpcode(context.byteAt(cursor, 0));
        if (entry.transfers() && frame.take(cursor, out)) {
            cursor += entry.words;
            continue;
        }
        out.commit(frame.writeOpen(out.reserve(OutputSink::lineLimit + LineFrame::room), context.address(cursor)));
        entry.form(context, cursor, entry.mnemonic);
        out.commit(frame.writeClose(out.reservedPosition()));
    }
    return cursor;
}

// The same from the line templates: one straight path per line, with no call
// and no branch on the form, for every word whose template holds its line.
// With `Prefetch`, the templates of the words line_template::prefetchAhead
// and one more ahead are fetched while a line prints: one of any two
// neighbouring words starts a line, so every line's template is on its way
// about twenty lines early, with no walk of its own to find where lines
// start. The caller keeps those words inside the image
// (line_template::prefetchWords). Lines are written in runs into one
// reservation, so the sink is asked once per run.
// With `stops`, the walk leaves its run at the first line at or past
// `nextStop`, has the stops print what stands there, and goes on; `nextStop`
// is left at the stop that comes next.
// With `Framed`, each line is in `frame` and a transfer's line goes to the
// frame first; a line the frame takes ends the run, as the frame's writes may
// move the sink's room.
template <bool Prefetch, bool Framed>
std::uint32_t listWholeByTemplates(const FormContext& context, std::uint32_t targetBase, std::uint32_t cursor,
                                   std::uint32_t wholeEnd, OutputSink& out, LineStops* stops, std::uint32_t& nextStop,
                                   LineFrame* frame) {
    constexpr std::size_t runLines = 96;
    const std::uint8_t* const bytes = context.bytes;
    const char* const table = lineTemplateTable;
    // Positions as pointers into the image and the address beside them, so
    // that the loop keeps fewer values.
    const std::uint8_t* at = bytes + std::size_t{cursor} * 2;
    const std::uint8_t* const stop = bytes + std::size_t{wholeEnd} * 2;
    const auto stopAtOrEnd = [&](std::uint32_t index) { return bytes + std::size_t{std::min(index, wholeEnd)} * 2; };
    const std::uint8_t* stopAt = stops != nullptr ? stopAtOrEnd(nextStop) : stop;
    std::uint32_t address = context.address(cursor);
    const auto prefetchTemplateAt = [&](const std::uint8_t* word) {
        std::uint16_t ahead;
        std::memcpy(&ahead, word, 2);
        prefetchMemory(table + std::size_t{ahead} * line_template::size);
    };
    TemplatedLineWriter writer;
    while (at < stop) {
        if (at >= stopAt) {
            nextStop = stops->at(static_cast<std::uint32_t>((at - bytes) / 2), out);
            stopAt = stopAtOrEnd(nextStop);
        }
        // As many words as the room there is holds lines, up to runLines: a
        // sink that grows is not made to grow for it. A line takes a word or
        // two, so one bound serves for the room and for the stop.
        char* p = out.reserve(OutputSink::lineLimit);
        const std::size_t lines = std::min(runLines, out.room() / OutputSink::lineLimit);
        const std::size_t wordsToStop = stopAt > at ? static_cast<std::size_t>(stopAt - at) / 2 : 0;
        const std::uint8_t* const runEnd = at + 2 * std::min(wordsToStop, lines);
        while (at < runEnd) {
            if constexpr (Prefetch) {
                prefetchTemplateAt(at + 2 * line_template::prefetchAhead);
                prefetchTemplateAt(at + 2 * line_template::prefetchAhead + 2);
            }
            // The instruction word and the next: below the last readable
            // word both lie in the image.
            std::uint32_t words;
            std::memcpy(&words, at, 4);
            const char* const record = table + std::size_t{words & 0xFFFFu} * line_template::size;
            const unsigned length = opcodeWords[words & 0xFFu];
            if constexpr (Framed) {
                if ((opcodeSteps[words & 0xFFu] & transfersStep) != 0) {
                    out.commit(p);
                    if (frame->take(static_cast<std::uint32_t>((at - bytes) / 2), out)) {
                        p = out.reservedPosition();
                        at += 2 * length;
                        address += 2 * length;
                        break;
                    }
                }
                p = frame->writeOpen(p, address);
            }
            char* const lineStart = p;
            p = writer.writeAddress(p, address);
            if (const char flags = record[line_template::flags]; flags != 0) [[unlikely]] {
                if ((flags & line_template::byFormFlag) == 0) {
                    p = TemplatedLineWriter::writeAfterAddress(p, record, address, words & 0xFFFFu, words >> 16,
                                                               targetBase);
                } else {
                    out.commit(lineStart);
                    const OpcodeEntry& entry = lookupOpcode(words & 0xFFu);
                    std::uint32_t formCursor = static_cast<std::uint32_t>((at - bytes) / 2);
                    entry.form(context, formCursor, entry.mnemonic);
                    p = out.reservedPosition();
                }
            } else {
                p = TemplatedLineWriter::writeField(p, record, address, words >> 16);
            }
            if constexpr (Framed) {
                p = frame->writeClose(p);
            }
            at += 2 * length;
            address += 2 * length;
        }
        out.commit(p);
    }
    return static_cast<std::uint32_t>((at - bytes) / 2);
}

}  // namespace

LinePath linePathFor(std::uint32_t words) {
#ifdef NERVAKOL_CHECK_FORMATS
    // The checking build compares the forms' lines with printf: it takes the
    // templates only when a walk asks for them.
    (void)words;
    return LinePath::Forms;
#else
    return words >= templateListingWords ? LinePath::Templates : LinePath::Forms;
#endif
}

namespace {

// Lists the templated stretch [cursor, wholeEnd), the words ahead prefetched
// where they lie in the image.
template <bool Framed>
std::uint32_t listByTemplates(const FormContext& context, const WalkBounds& bounds, std::uint32_t cursor,
                              std::uint32_t wholeEnd, OutputSink& out, LineStops* stops, std::uint32_t nextStop,
                              LineFrame* frame) {
    // The last few lines take no prefetch: their words ahead would lie past
    // the image.
    const std::uint32_t targetBase = bounds.baseAddress + bounds.targetShift;
    constexpr std::uint32_t ahead = line_template::prefetchWords;
    const std::uint32_t prefetchEnd = bounds.limit > ahead ? bounds.limit - ahead : 0;
    cursor = listWholeByTemplates<true, Framed>(context, targetBase, cursor, std::min(wholeEnd, prefetchEnd), out,
                                                stops, nextStop, frame);
    return listWholeByTemplates<false, Framed>(context, targetBase, cursor, wholeEnd, out, stops, nextStop, frame);
}

std::uint32_t walk(const ImageView& imageWords, const WalkBounds& bounds, std::uint32_t from, std::uint32_t end,
                   OutputSink& out, LineStops* stops, std::uint32_t nextStop, LineFrame* frame) {
    const FormContext context{{imageWords.bytes, bounds.baseAddress, bounds.targetShift}, bounds.names, out};
    const std::uint32_t limit = bounds.limit;
    std::uint32_t cursor = from;
    const auto stopsBefore = [&](std::uint32_t index) {
        if (stops != nullptr && index >= nextStop) {
            nextStop = stops->at(index, out);
        }
    };
    // Below the last readable word every instruction has its second word in
    // reach, so the loop needs no bounds test of its own.
    const std::uint32_t wholeEnd = end < limit - 1 ? end : limit - 1;
    if (cursor < wholeEnd) {
        // The templates hold the lines of the built-in names only, and no
        // layout.
        const bool templatesServe = &bounds.names == &sfrNames && out.lineLayout() == nullptr;
        const LinePath path = bounds.path == LinePath::Choose ? linePathFor(wholeEnd - cursor) : bounds.path;
        if (templatesServe && path == LinePath::Templates) {
            // nextStop stays where it was, behind the cursor: the line left
            // below asks the stops again, which prints what stands there.
            cursor = frame != nullptr
                         ? listByTemplates<true>(context, bounds, cursor, wholeEnd, out, stops, nextStop, frame)
                         : listByTemplates<false>(context, bounds, cursor, wholeEnd, out, stops, nextStop, nullptr);
        } else if (frame != nullptr) {
            // Framed walks take no stops.
            cursor = listWholeByForms(context, cursor, wholeEnd, out, *frame);
        } else if (stops == nullptr) {
            cursor = listWholeByForms(context, cursor, wholeEnd, out);
        } else {
            while (cursor < wholeEnd) {
                stopsBefore(cursor);
                cursor = listWholeByForms(context, cursor, std::min(nextStop, wholeEnd), out);
            }
        }
    }
    // At most one instruction is left: the one at the last readable word.
    if (cursor < end) {
        stopsBefore(cursor);
        const OpcodeEntry& entry = lookupOpcode(context.byteAt(cursor, 0));
        const bool whole = cursor + entry.words <= limit;
        if (frame != nullptr && whole && entry.transfers() && frame->take(cursor, out)) {
            return cursor + entry.words;
        }
        char* p = out.reserve(OutputSink::lineLimit + LineFrame::room);
        if (frame != nullptr) {
            out.commit(frame->writeOpen(p, context.address(cursor)));
        }
        if (whole) {
            entry.form(context, cursor, entry.mnemonic);
        } else {
            printCutOff(imageWords, context, cursor, limit, entry.mnemonic);
            cursor = limit;
        }
        if (frame != nullptr) {
            out.commit(frame->writeClose(out.reservedPosition()));
        }
    }
    return cursor;
}

}  // namespace

std::uint32_t listInstructions(const ImageView& imageWords, const WalkBounds& bounds, std::uint32_t from,
                               std::uint32_t end, OutputSink& out) {
    return walk(imageWords, bounds, from, end, out, nullptr, 0, nullptr);
}

std::uint32_t listInstructions(const ImageView& image, const WalkBounds& bounds, std::uint32_t from, std::uint32_t end,
                               OutputSink& out, LineStops& stops, std::uint32_t nextStop) {
    return walk(image, bounds, from, end, out, &stops, nextStop, nullptr);
}

std::uint32_t listInstructions(const ImageView& image, const WalkBounds& bounds, std::uint32_t from, std::uint32_t end,
                               OutputSink& out, LineFrame& frame) {
    return walk(image, bounds, from, end, out, nullptr, 0, &frame);
}

void listRange(const ImageView& imageWords, const ListingRange& range, const RegisterNames& names, OutputSink& out) {
    const std::uint32_t wordCount = imageWords.wordCount();
    const std::uint32_t end = range.endWord < wordCount ? range.endWord : wordCount;
    if (range.startWord < end) {
        listInstructions(imageWords, {range.baseAddress, wordCount, names}, range.startWord, end, out);
    }
}

void listRange(const ImageView& imageWords, const ListingRange& range, OutputSink& out) {
    listRange(imageWords, range, sfrNames, out);
}

Instruction decodeInstruction(const ImageView& image, std::uint32_t baseAddress, std::uint32_t index,
                              std::uint32_t limit, std::uint32_t targetShift) {
    const CodeView code{image.bytes, baseAddress, targetShift};
    const OpcodeEntry& entry = lookupOpcode(code.byteAt(index, 0));
    Instruction instruction;
    instruction.index = index;
    instruction.address = code.address(index);
    instruction.form = entry.formId;
    instruction.mnemonic = &entry.mnemonic;
    const std::size_t first = std::size_t{index} * 2;
    if (index + entry.words > limit) {
        instruction.words = 1;
        const bool atImageEnd = limit >= image.wordCount();
        instruction.byteCount = static_cast<std::uint8_t>(atImageEnd ? image.byteCount - first : 2);
        instruction.facts = {InstructionKind::CutOff, false, 0};
    } else {
        instruction.words = entry.words;
        instruction.byteCount = static_cast<std::uint8_t>(2 * entry.words);
        instruction.facts = factsOf(entry, code, index);
    }
    std::memcpy(instruction.bytes.data(), image.bytes + first, instruction.byteCount);
    return instruction;
}

Instruction decodeInstruction(const ImageView& image, std::uint32_t baseAddress, std::uint32_t index) {
    return decodeInstruction(image, baseAddress, index, image.wordCount(), 0);
}

const OperandSpan* LineRecord::targetOperand() const {
    for (std::size_t k = 0; k < layout.operandCount; ++k) {
        if (layout.operand[k].role == OperandRole::Target) {
            return &layout.operand[k];
        }
    }
    return nullptr;
}

const LineRecord& LineRecorder::record(const ImageView& image, const WalkBounds& bounds, std::uint32_t index) {
    line_.clear();
    line_.setLineLayout(&record_.layout);
    const OpcodeEntry& entry = lookupOpcode(image.bytes[std::size_t{index} * 2]);
    if (index + entry.words > bounds.limit) {
        // Cut off: the walk's own line and facts.
        record_.instruction = decodeInstruction(image, bounds.baseAddress, index, bounds.limit, bounds.targetShift);
        next_ = listInstructions(image, bounds, index, index + 1, line_);
    } else {
        // A whole instruction: its facts and its line from one lookup.
        const FormContext context{{image.bytes, bounds.baseAddress, bounds.targetShift}, bounds.names, line_};
        Instruction& decoded = record_.instruction;
        decoded.index = index;
        decoded.address = context.address(index);
        decoded.words = entry.words;
        decoded.byteCount = static_cast<std::uint8_t>(2 * entry.words);
        decoded.form = entry.formId;
        decoded.mnemonic = &entry.mnemonic;
        decoded.bytes = {};  // none left from the record before
        std::memcpy(decoded.bytes.data(), image.bytes + std::size_t{index} * 2, 2);
        if (entry.words == 2) {
            std::memcpy(decoded.bytes.data() + 2, image.bytes + std::size_t{index} * 2 + 2, 2);
        }
        // Most instructions neither branch nor call: no facts call for them.
        decoded.facts = entry.transfers() ? factsOf(entry, context, index) : InstructionFacts{};
        line_.reserveLine();
        std::uint32_t cursor = index;
        entry.form(context, cursor, entry.mnemonic);
        next_ = cursor;
    }
    const std::string_view text = line_.text();
    record_.text = text.substr(0, text.size() - 1);
    return record_;
}

const LineRecord& LineRecorder::lineParts(const ImageView& image, const WalkBounds& bounds, std::uint32_t index) {
    StraightLine line;
    if (!straightLine(image, bounds, index, line)) {
        return record(image, bounds, index);
    }
    Instruction& decoded = record_.instruction;
    const OpcodeEntry& entry = lookupOpcode(line.words & 0xFFu);
    decoded.index = index;
    decoded.address = line.address;
    decoded.words = static_cast<std::uint8_t>(line.length);
    decoded.byteCount = static_cast<std::uint8_t>(2 * line.length);
    decoded.form = entry.formId;
    decoded.mnemonic = &entry.mnemonic;
    std::memcpy(decoded.bytes.data(), &line.words, 4);
    decoded.facts = line.facts;
    const ShapedLine& parts = line.parts;
    record_.text = {templated_, parts.end};
    LineLayout& layout = record_.layout;
    layout.mnemonic = {static_cast<std::uint16_t>(parts.mnemonic), static_cast<std::uint16_t>(parts.mnemonicLength)};
    layout.operands = {static_cast<std::uint16_t>(parts.operands),
                       static_cast<std::uint16_t>(parts.operandsEnd - parts.operands)};
    layout.comment = parts.comment == parts.end ? TextSpan{}
                                                : TextSpan{static_cast<std::uint16_t>(parts.comment + 1),
                                                           static_cast<std::uint16_t>(parts.end - parts.comment - 1)};
    layout.operandCount = 0;
    next_ = index + line.length;
    return record_;
}

void printInstruction(const ImageView& image, std::uint32_t baseAddress, std::uint32_t index, OutputSink& out) {
    listInstructions(image, {baseAddress, image.wordCount()}, index, index + 1, out);
}

}  // namespace nervakol
