#include "views/json_listing.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/json_text.h"
#include "engine/decode.h"
#include "engine/line_format.h"
#include "engine/line_templates.h"
#include "views/program_listing.h"

namespace nervakol {
namespace {

constexpr std::string_view kindName(InstructionKind kind) {
    switch (kind) {
        case InstructionKind::Plain:
            return "plain";
        case InstructionKind::ConditionalJump:
            return "conditional_jump";
        case InstructionKind::Jump:
            return "jump";
        case InstructionKind::Call:
            return "call";
        case InstructionKind::Return:
            return "return";
        case InstructionKind::Invalid:
            return "invalid";
        case InstructionKind::CutOff:
            return "cut_off";
        case InstructionKind::ConditionalReturn:
            return "conditional_return";
    }
    return "plain";
}

// The text of a line printed with the built-in register names holds only
// printable ASCII, without '"' or '\\', and tabs (a test checks every first
// word's line): its JSON string is the text with each tab written as \t, and
// its mnemonic and operands go as they stand. The writers below read the
// text in sixteen-byte steps, past its end but inside the buffer
// of the record or line it lies in, and may write as far past what they
// keep (plainTextSlack).
constexpr std::size_t plainTextSlack = 16;
static_assert(OutputSink::lineLimit + plainTextSlack <= LineRecorder::bufferBytes);

// `text`, quoted, as it stands.
char* writePlainString(char* p, std::string_view text) {
    *p++ = '"';
    p = copyBySixteen(p, text.data(), text.size());
    *p++ = '"';
    return p;
}

// The kind field of each kind, padded to a fixed size for one fixed copy.
struct KindField {
    std::array<char, 32> text{};
    std::size_t length = 0;
};

constexpr KindField kindField(std::string_view name) {
    KindField field;
    const std::string_view parts[] = {",\"kind\":\"", name, "\""};
    for (const std::string_view part : parts) {
        for (const char c : part) {
            field.text.at(field.length++) = c;
        }
    }
    return field;
}

// By kind, and the data lines' own.
constexpr auto kindFields = [] {
    constexpr InstructionKind kinds[] = {InstructionKind::Plain,  InstructionKind::ConditionalJump,
                                         InstructionKind::Jump,   InstructionKind::Call,
                                         InstructionKind::Return, InstructionKind::Invalid,
                                         InstructionKind::CutOff, InstructionKind::ConditionalReturn};
    std::array<KindField, std::size(kinds)> fields{};
    for (const InstructionKind kind : kinds) {
        fields.at(static_cast<std::size_t>(kind)) = kindField(kindName(kind));
    }
    return fields;
}();
constexpr KindField dataKindField = kindField("data");

// A plain line's text, quoted, with each tab as \t: the tabs are where its
// layout says, before the mnemonic, before the operands' blank and before
// the comment, so the parts between them go as they stand; a line of any
// other shape takes the general writer (writeJsonString).
char* writeLineText(char* p, std::string_view text, const LineLayout& layout) {
    const std::size_t mnemonic = layout.mnemonic.begin;
    const std::size_t operands = layout.operands.begin;
    const std::size_t operandsEnd = operands + layout.operands.length;
    const std::size_t end = layout.comment.length != 0 ? layout.comment.begin - 1 : text.size();
    const bool shaped = mnemonic >= 1 && text[mnemonic - 1] == '\t' && layout.operands.length != 0 &&
                        operands >= mnemonic + 2 && text[operands - 1] == ' ' && text[operands - 2] == '\t' &&
                        operandsEnd == end && (layout.comment.length == 0 || text[end] == '\t');
    if (!shaped) {
        return writeJsonString(p, text);
    }
    *p++ = '"';
    p = copyBySixteen(p, text.data(), mnemonic - 1);
    std::memcpy(p, "\\t", 2);
    p = copyBySixteen(p + 2, text.data() + mnemonic, operands - 2 - mnemonic);
    std::memcpy(p, "\\t", 2);
    p = copyBySixteen(p + 2, text.data() + operands - 1, end - (operands - 1));
    if (layout.comment.length != 0) {
        std::memcpy(p, "\\t", 2);
        p = copyBySixteen(p + 2, text.data() + end + 1, text.size() - end - 1);
    }
    *p++ = '"';
    return p;
}

// One JSON object, written straight into the sink's room, reserved at once
// for the most its parts can take.
class JsonObject {
public:
    JsonObject(OutputSink& out, std::size_t room) : out_(out), p_(out.reserve(room)) {}
    void raw(std::string_view text) {
        std::memcpy(p_, text.data(), text.size());
        p_ += text.size();
    }
    // The first 2 * `count` of the eight digits in `digits` (in memory
    // order), and a closing quote.
    void hexBytes(std::uint64_t digits, unsigned count) {
        std::memcpy(p_, &digits, 8);
        p_[2 * count] = '"';
        p_ += 2 * count + 1;
    }
    void string(std::string_view text) { p_ = writeJsonString(p_, text); }
    void number(std::uint32_t value) { p_ = writeJsonNumber(p_, value); }
    // ,"name":"value"
    void field(std::string_view name, std::string_view value) {
        raw(",\"");
        raw(name);
        raw("\":");
        string(value);
    }
    // ,"kind":"...", as one fixed copy.
    void kind(const KindField& field) {
        std::memcpy(p_, field.text.data(), field.text.size());
        p_ += field.length;
    }
    // The same for parts of a plain line's text (see writePlainString and
    // writeLineText); `name` with its quotes and colon.
    void plainField(std::string_view nameAndColon, std::string_view value) {
        raw(nameAndColon);
        p_ = writePlainString(p_, value);
    }
    void lineTextField(std::string_view nameAndColon, std::string_view text, const LineLayout& layout) {
        raw(nameAndColon);
        p_ = writeLineText(p_, text, layout);
    }
    void commit() { out_.commit(p_); }

private:
    OutputSink& out_;
    char* p_;
};

// Copies `count` bytes (at most N) as one fixed-size run of N bytes, which the
// buffers on both sides have room for.
template <std::size_t N>
char* copyFixed(char* p, const char* from, std::size_t count) {
    std::memcpy(p, from, N);
    return p + count;
}

template <std::size_t N>
char* putConstant(char* p, const char (&text)[N]) {
    std::memcpy(p, text, N - 1);
    return p + N - 1;
}

// The object of a line written from a template with a shape, as write()
// writes it for a line without a label, comments or symbol: its text in
// `line` (read up to 64 bytes past any part), its parts in `parts`. Every
// part fits its fixed-size copy: make_line_templates keeps the shapes within
// them.
char* writeShapedObject(char* p, RisingNumberWriter& addresses, std::uint32_t address, const std::uint8_t* bytes,
                        unsigned count, const char* line, const ShapedLine& parts, std::uint8_t shapeFlags,
                        const KindField& kind, const InstructionFacts& facts) {
    static_assert(jsonSchemaVersion < 10, "the schema's one digit below");
    static constexpr char head[] = {
        '{', '"', 's', 'c', 'h', 'e', 'm', 'a', '"', ':', static_cast<char>('0' + jsonSchemaVersion), ',', '"',
        'a', 'd', 'd', 'r', 'e', 's', 's', '"', ':', 0};
    p = putConstant(p, head);
    p = addresses.write(p, address);
    p = putConstant(p, ",\"bytes\":\"");
    // The four bytes' digits in memory order: the word's, first byte first.
    std::uint32_t word;
    std::memcpy(&word, bytes, 4);
    const std::uint64_t digits = hexDigits8(bytesInTextOrder(word));
    std::memcpy(p, &digits, 8);
    p += 2 * count;
    p = putConstant(p, "\",\"mnemonic\":\"");
    p = copyFixed<line_shape::maxMnemonic>(p, line + parts.mnemonic, parts.mnemonicLength);
    p = putConstant(p, "\",\"operands\":\"");
    p = copyFixed<line_shape::maxOperands>(p, line + parts.operands, parts.operandsEnd - parts.operands);
    *p++ = '"';
    std::memcpy(p, kind.text.data(), kind.text.size());
    p += kind.length;
    if (facts.hasTarget) {
        p = writeJsonNumber(putConstant(p, ",\"target\":"), facts.target);
    }
    // The text, its tabs escaped.
    p = putConstant(p, ",\"text\":\"");
    p = copyFixed<32>(p, line, parts.mnemonic - 1);
    p = putConstant(p, "\\t");
    if (parts.operands == parts.end) {
        // No operands: the mnemonic, and the tab some such lines end in.
        const bool tab = (shapeFlags & line_shape::trailingTabFlag) != 0;
        p = copyFixed<line_shape::maxMnemonic + line_shape::maxPadding>(p, line + parts.mnemonic,
                                                                        parts.end - parts.mnemonic - (tab ? 1 : 0));
        if (tab) {
            p = putConstant(p, "\\t");
        }
        return putConstant(p, "\"}\n");
    }
    p = copyFixed<line_shape::maxMnemonic + line_shape::maxPadding>(p, line + parts.mnemonic,
                                                                    parts.operands - 2 - parts.mnemonic);
    p = putConstant(p, "\\t");
    p = copyFixed<line_shape::maxOperands + 1>(p, line + parts.operands - 1, parts.operandsEnd - parts.operands + 1);
    if (parts.comment != parts.end) {
        p = putConstant(p, "\\t");
        p = copyFixed<line_shape::maxComment>(p, line + parts.comment + 1, parts.end - parts.comment - 1);
    }
    return putConstant(p, "\"}\n");
}

// What an object takes beside its strings: the field names, the schema, the
// address, four bytes, the kind, the target, the punctuation and what the
// plain writers may write past their end.
constexpr std::size_t jsonObjectRoom = 256 + plainTextSlack;
// The same for writeShapedObject, with what its fixed-size copies write past.
constexpr std::size_t shapedObjectRoom = 512;

class JsonPrinter final : public LinePrinter {
public:
    explicit JsonPrinter(const Analysis& analysis)
        : analysis_(analysis), plainText_(&analysis.registerNames() == &sfrNames) {}

    void comment(const Comment& comment, OutputSink&) override { comments_.push_back(comment.text); }
    void label(const Target& target, OutputSink&) override { label_ = &target; }
    void finish(OutputSink&) override {}

    std::uint32_t code(const Span& span, std::uint32_t from, std::uint32_t to, OutputSink& out) override {
        const WalkBounds bounds = analysis_.bounds(span);
        // Following the code, a line may end with a remark its template does
        // not hold ("; target not known"): the lines come from their records.
        if (plainText_ && !analysis_.symbolic() && analysis_.flow() == nullptr && bounds.path == LinePath::Templates) {
            return templatedCode(span, bounds, from, to, out);
        }
        return forEachRecord(analysis_, span, from, to, recorder_,
                             [&](const LineRecord& line) { instruction(line, out); });
    }

    void data(const Span& span, std::uint32_t index, OutputSink& out) override {
        LineLayout layout;
        dataLine_.clear();
        dataLine_.setLineLayout(&layout);
        printDataWord(analysis_, span, index, dataLine_);
        const std::string_view printed = dataLine_.text();
        const std::string_view text = std::string_view(printed).substr(0, printed.size() - 1);
        const RegionWords& region = analysis_.regionOf(span);
        const std::uint8_t* bytes = region.image.bytes + std::size_t{index - region.firstWord} * 2;
        write(out, analysis_.baseAddress() + 2 * index, bytes, 2, layout.mnemonic.of(text), layout.operands.of(text),
              dataKindField, nullptr, {}, text, plainText_ ? &layout : nullptr);
    }

private:
    // The objects of the lines of [from, to) as code() gives them: a line
    // whose template has a shape (line_shape) from the template, the walk's
    // own, with no record; any other from its record. A label or comment
    // stands only before the first line of a run, which then takes the record.
    std::uint32_t templatedCode(const Span& span, const WalkBounds& bounds, std::uint32_t from, std::uint32_t to,
                                OutputSink& out) {
        constexpr std::uint32_t prefetchWords = line_template::prefetchWords;
        const RegionWords& region = analysis_.regionOf(span);
        const std::uint8_t* const bytes = region.image.bytes;
        const CodeView code{bytes, bounds.baseAddress, bounds.targetShift};
        const std::uint32_t targetBase = bounds.baseAddress + bounds.targetShift;
        const std::uint32_t last = to - region.firstWord;
        // Below the last readable word both words of a line lie in the image.
        const std::uint32_t wholeEnd = std::min(last, bounds.limit > 0 ? bounds.limit - 1 : 0);
        const std::uint32_t prefetchEnd = bounds.limit > prefetchWords ? bounds.limit - prefetchWords : 0;
        std::uint32_t local = from - region.firstWord;
        if (local < wholeEnd && (label_ != nullptr || !comments_.empty())) {
            instruction(recorder_.record(region.image, bounds, local), out);
            local = recorder_.next();
        }
        TemplatedLineWriter writer;
        while (local < wholeEnd) {
            if (local < prefetchEnd) {
                prefetchTemplateAndShape(bytes + std::size_t{local + line_template::prefetchAhead} * 2);
                prefetchTemplateAndShape(bytes + std::size_t{local + line_template::prefetchAhead + 1} * 2);
            }
            std::uint32_t words;
            std::memcpy(&words, bytes + std::size_t{local} * 2, 4);
            const char* const record = lineTemplateTable + std::size_t{words & 0xFFFFu} * line_template::size;
            const std::uint8_t* const shape = lineShapeTable + std::size_t{words & 0xFFFFu} * line_shape::size;
            if (shape[line_shape::mnemonicLength] == 0) {
                instruction(recorder_.record(region.image, bounds, local), out);
                local = recorder_.next();
                continue;
            }
            const std::uint32_t address = code.address(local);
            const ShapedLine parts =
                writer.writeShapedLine(line_, record, shape, address, words & 0xFFFFu, words >> 16, targetBase);
            const std::uint8_t steps = opcodeSteps[words & 0xFFu];
            InstructionFacts facts;
            if ((shape[line_shape::flags] & line_shape::factsFlag) != 0) {
                facts = TemplatedLineWriter::shapedFacts(record, shape, address, words >> 16, targetBase);
            } else if ((steps & transfersStep) != 0) {
                facts = factsOf(lookupOpcode(words & 0xFFu), code, local);
            }
            const unsigned length = steps & ~transfersStep;
            char* const p = out.reserve(shapedObjectRoom);
            out.commit(writeShapedObject(p, addresses_, address, bytes + std::size_t{local} * 2, 2 * length, line_,
                                         parts, shape[line_shape::flags],
                                         kindFields[static_cast<std::size_t>(facts.kind)], facts));
            local += length;
        }
        // The last line, whole or cut off, from its record.
        while (local < last) {
            instruction(recorder_.record(region.image, bounds, local), out);
            local = recorder_.next();
        }
        return region.firstWord + local;
    }

    // One object for an instruction's line.
    void instruction(const LineRecord& line, OutputSink& out) {
        const Instruction& decoded = line.instruction;
        std::string& symbol = symbolText_;
        symbol.clear();
        if (analysis_.symbolic() && decoded.facts.hasTarget) {
            analysis_.appendSymbol(decoded.facts.target, symbol);
        }
        const std::uint32_t* target = decoded.facts.hasTarget ? &decoded.facts.target : nullptr;
        if (const std::string_view remark = analysis_.lineRemark(decoded.facts, decoded.address); !remark.empty()) {
            // No target, so no symbol: the line's text and the remark.
            symbolic_.assign(line.text).append(remark);
            write(out, decoded.address, decoded.bytes.data(), decoded.byteCount, line.mnemonic(), line.operands(),
                  kindFields[static_cast<std::size_t>(decoded.facts.kind)], target, {}, symbolic_, nullptr);
        } else if (symbol.empty()) {
            write(out, decoded.address, decoded.bytes.data(), decoded.byteCount, line.mnemonic(), line.operands(),
                  kindFields[static_cast<std::size_t>(decoded.facts.kind)], target, {}, line.text,
                  plainText_ ? &line.layout : nullptr);
        } else {
            symbolic_.clear();
            appendSymbolicLine(line, symbol, symbolic_);
            write(out, decoded.address, decoded.bytes.data(), decoded.byteCount, line.mnemonic(), line.operands(),
                  kindFields[static_cast<std::size_t>(decoded.facts.kind)], target, symbol, symbolic_, nullptr);
        }
    }

    // The object of one line, with the label and comments that stand before
    // it; `plain`, the layout of a plain line's text (see writePlainString),
    // or null.
    void write(OutputSink& out, std::uint32_t address, const std::uint8_t* bytes, unsigned count,
               std::string_view mnemonic, std::string_view operands, const KindField& kind, const std::uint32_t* target,
               std::string_view symbol, std::string_view text, const LineLayout* plain) {
        std::size_t room = jsonObjectRoom + jsonStringRoom(mnemonic.size()) + jsonStringRoom(operands.size()) +
                           jsonStringRoom(symbol.size()) + jsonStringRoom(text.size());
        if (label_ != nullptr) {
            labelName_.clear();
            analysis_.printLabelName(*label_, labelName_);
            room += jsonStringRoom(labelName_.text().size()) + (jsonNumberRoom + 1) * label_->referenceCount;
        }
        for (const std::string* comment : comments_) {
            room += jsonStringRoom(comment->size()) + 1;
        }
        JsonObject object(out, room);
        static_assert(jsonSchemaVersion < 10, "the schema's one digit below");
        static constexpr char head[] = {
            '{', '"', 's', 'c', 'h', 'e', 'm', 'a', '"', ':', static_cast<char>('0' + jsonSchemaVersion),
            ',', '"', 'a', 'd', 'd', 'r', 'e', 's', 's', '"', ':'};
        object.raw({head, sizeof head});
        object.number(address);
        // Two digits a byte, gathered in one word: all eight written and as
        // many kept as there are bytes, then the closing quote; no branch on
        // the count, and no load of bytes just stored one by one.
        std::uint64_t digits = 0;
        for (unsigned i = 0; i < 4; ++i) {
            const unsigned byte = i < count ? bytes[i] : 0;
            std::uint16_t pair;
            std::memcpy(&pair, format_detail::hexPairs.data() + 2 * byte, 2);
            digits |= std::uint64_t{pair} << (16 * i);
        }
        object.raw(",\"bytes\":\"");
        object.hexBytes(digits, count);
        if (plain) {
            object.plainField(",\"mnemonic\":", mnemonic);
            object.plainField(",\"operands\":", operands);
        } else {
            object.field("mnemonic", mnemonic);
            object.field("operands", operands);
        }
        object.kind(kind);
        if (target != nullptr) {
            object.raw(",\"target\":");
            object.number(*target);
            if (!symbol.empty()) {
                object.field("symbol", symbol);
            }
        }
        if (plain) {
            object.lineTextField(",\"text\":", text, *plain);
        } else {
            object.field("text", text);
        }
        if (label_ != nullptr) {
            object.field("label", labelName_.text());
            object.raw(",\"refs\":[");
            for (std::size_t k = 0; k < label_->referenceCount; ++k) {
                if (k != 0) {
                    object.raw(",");
                }
                object.number(analysis_.referrerAddress(label_->firstReference + k));
            }
            object.raw("]");
        }
        if (!comments_.empty()) {
            object.raw(",\"comments\":[");
            for (std::size_t k = 0; k < comments_.size(); ++k) {
                if (k != 0) {
                    object.raw(",");
                }
                object.string(*comments_[k]);
            }
            object.raw("]");
        }
        object.raw("}\n");
        object.commit();
        label_ = nullptr;
        comments_.clear();
    }

    const Analysis& analysis_;
    const bool plainText_;  // the built-in names: see writePlainString
    LineRecorder recorder_;
    // A template's line, and room for the fixed-size reads past its end.
    char line_[LineRecorder::bufferBytes] = {};
    RisingNumberWriter addresses_;  // the templated objects' addresses
    PieceSink dataLine_{LineRecorder::bufferBytes};
    PieceSink labelName_{256};
    std::string symbolic_;
    std::string symbolText_;
    const Target* label_ = nullptr;
    std::vector<const std::string*> comments_;
};

}  // namespace

void listJson(const ProgramWords& program, const ListingRange& range, const AnalysisOptions& options,
              const ParallelOptions& parallel, OutputSink& out) {
    listJson(Analysis(program, range, options, parallel), parallel, out);
}

void listJson(const Analysis& analysis, const ParallelOptions& parallel, OutputSink& out) {
    listProgram(
        analysis, [&] { return std::make_unique<JsonPrinter>(analysis); }, false, jsonBytesPerWord, parallel, out);
}

void listJson(const ImageView& image, const ListingRange& range, const AnalysisOptions& options, OutputSink& out) {
    ParallelOptions oneThread;
    oneThread.threads = 1;
    listJson(programWords(image), range, options, oneThread, out);
}

}  // namespace nervakol
