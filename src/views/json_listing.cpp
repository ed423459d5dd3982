#include "views/json_listing.h"

#include <algorithm>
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
        begin(analysis_.baseAddress() + 2 * index, bytes, 2);
        field("mnemonic", layout.mnemonic.of(text));
        field("operands", layout.operands.of(text));
        field("kind", "data");
        end(text, out);
    }

private:
    // One object for an instruction's line.
    void instruction(const LineRecord& line, OutputSink& out) {
        const Instruction& decoded = line.instruction;
        std::string symbol;
        if (analysis_.symbolic() && decoded.facts.hasTarget) {
            symbol = analysis_.symbolFor(decoded.facts.target);
        }
        begin(decoded.address, decoded.bytes.data(), decoded.byteCount);
        field("mnemonic", line.mnemonic());
        field("operands", line.operands());
        field("kind", kindName(decoded.facts.kind));
        if (decoded.facts.hasTarget) {
            object_ += ",\"target\":";
            appendJsonNumber(object_, decoded.facts.target);
            if (!symbol.empty()) {
                field("symbol", symbol);
            }
        }
        if (symbol.empty()) {
            end(line.text, out);
        } else {
            symbolic_.clear();
            appendSymbolicLine(line, symbol, symbolic_);
            end(symbolic_, out);
        }
    }

    void field(std::string_view name, std::string_view value) {
        object_ += ",\"";
        object_ += name;
        object_ += "\":";
        appendJsonString(object_, value);
    }

    void begin(std::uint32_t address, const std::uint8_t* bytes, unsigned count) {
        static constexpr char hex[] = "0123456789ABCDEF";
        object_ = "{\"schema\":";
        appendJsonNumber(object_, jsonSchemaVersion);
        object_ += ",\"address\":";
        appendJsonNumber(object_, address);
        object_ += ",\"bytes\":\"";
        for (unsigned i = 0; i < count; ++i) {
            object_ += hex[bytes[i] >> 4];
            object_ += hex[bytes[i] & 0xF];
        }
        object_ += '"';
    }

    void end(std::string_view text, OutputSink& out) {
        field("text", text);
        if (label_ != nullptr) {
            field("label", analysis_.labelName(*label_));
            object_ += ",\"refs\":[";
            for (std::size_t k = 0; k < label_->referenceCount; ++k) {
                if (k != 0) {
                    object_ += ',';
                }
                appendJsonNumber(object_, analysis_.referrerAddress(label_->firstReference + k));
            }
            object_ += ']';
        }
        if (!comments_.empty()) {
            object_ += ",\"comments\":[";
            for (std::size_t k = 0; k < comments_.size(); ++k) {
                if (k != 0) {
                    object_ += ',';
                }
                appendJsonString(object_, *comments_[k]);
            }
            object_ += ']';
        }
        object_ += "}\n";
        out.write(object_);
        label_ = nullptr;
        comments_.clear();
    }

    const Analysis& analysis_;
    LineRecorder recorder_;
    PieceSink line_{512};
    std::string object_;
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
