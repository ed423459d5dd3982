#include "views/json_listing.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/json_text.h"
#include "engine/decode.h"
#include "engine/line_format.h"
#include "views/program_listing.h"

namespace nervakol {
namespace {

std::string_view kindName(InstructionKind kind) {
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
    }
    return "plain";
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
    // The first `n` of nine bytes, copied as nine.
    void rawUpTo9(const char (&text)[9], std::size_t n) {
        std::memcpy(p_, text, 9);
        p_ += n;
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
    void commit() { out_.commit(p_); }

private:
    OutputSink& out_;
    char* p_;
};

// What an object takes beside its strings: the field names, the schema, the
// address, four bytes, the kind, the target and the punctuation.
constexpr std::size_t jsonObjectRoom = 256;

class JsonPrinter final : public LinePrinter {
public:
    explicit JsonPrinter(const Analysis& analysis) : analysis_(analysis) {}

    void comment(const Comment& comment, OutputSink&) override { comments_.push_back(comment.text); }
    void label(const Target& target, OutputSink&) override { label_ = &target; }
    void finish(OutputSink&) override {}

    std::uint32_t code(const Span& span, std::uint32_t from, std::uint32_t to, OutputSink& out) override {
        return forEachRecord(analysis_, span, from, to, recorder_,
                             [&](const LineRecord& line) { instruction(line, out); });
    }

    void data(const Span& span, std::uint32_t index, OutputSink& out) override {
        LineLayout layout;
        line_.clear();
        line_.setLineLayout(&layout);
        printDataWord(analysis_, span, index, line_);
        const std::string_view printed = line_.text();
        const std::string_view text = std::string_view(printed).substr(0, printed.size() - 1);
        const RegionWords& region = analysis_.regionOf(span);
        const std::uint8_t* bytes = region.image.bytes + std::size_t{index - region.firstWord} * 2;
        write(out, analysis_.baseAddress() + 2 * index, bytes, 2, layout.mnemonic.of(text), layout.operands.of(text),
              "data", nullptr, {}, text);
    }

private:
    // One object for an instruction's line.
    void instruction(const LineRecord& line, OutputSink& out) {
        const Instruction& decoded = line.instruction;
        std::string symbol;
        if (analysis_.symbolic() && decoded.facts.hasTarget) {
            symbol = analysis_.symbolFor(decoded.facts.target);
        }
        const std::uint32_t* target = decoded.facts.hasTarget ? &decoded.facts.target : nullptr;
        if (symbol.empty()) {
            write(out, decoded.address, decoded.bytes.data(), decoded.byteCount, line.mnemonic(), line.operands(),
                  kindName(decoded.facts.kind), target, {}, line.text);
        } else {
            symbolic_.clear();
            appendSymbolicLine(line, symbol, symbolic_);
            write(out, decoded.address, decoded.bytes.data(), decoded.byteCount, line.mnemonic(), line.operands(),
                  kindName(decoded.facts.kind), target, symbol, symbolic_);
        }
    }

    // The object of one line, with the label and comments that stand before it.
    void write(OutputSink& out, std::uint32_t address, const std::uint8_t* bytes, unsigned count,
               std::string_view mnemonic, std::string_view operands, std::string_view kind, const std::uint32_t* target,
               std::string_view symbol, std::string_view text) {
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
        static constexpr char hex[] = "0123456789ABCDEF";
        object.raw("{\"schema\":");
        object.number(jsonSchemaVersion);
        object.raw(",\"address\":");
        object.number(address);
        // Two digits a byte, all eight written and as many kept as there
        // are bytes: no branch on the count.
        char digits[9] = {};
        for (unsigned i = 0; i < 4; ++i) {
            const unsigned byte = i < count ? bytes[i] : 0;
            digits[2 * i] = hex[byte >> 4];
            digits[2 * i + 1] = hex[byte & 0xF];
        }
        digits[2 * count] = '"';
        object.raw(",\"bytes\":\"");
        object.rawUpTo9(digits, 2 * std::size_t{count} + 1);
        object.field("mnemonic", mnemonic);
        object.field("operands", operands);
        object.field("kind", kind);
        if (target != nullptr) {
            object.raw(",\"target\":");
            object.number(*target);
            if (!symbol.empty()) {
                object.field("symbol", symbol);
            }
        }
        object.field("text", text);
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
    LineRecorder recorder_;
    PieceSink line_{512};
    PieceSink labelName_{256};
    std::string symbolic_;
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
