#include "views/json_listing.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "engine/decode.h"
#include "engine/line_format.h"
#include "views/json_text.h"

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

// The mnemonic and operands of a listing line, as it prints them: the text
// after the bytes' tab up to the next tab, less " Invalid Opcode" and the two
// blanks of the condition "always"; then the operand text up to a comment.
void splitLine(std::string_view line, std::string_view& mnemonic, std::string_view& operands) {
    std::string_view rest = line.substr(std::min(line.find('\t'), line.size()));
    if (!rest.empty()) {
        rest.remove_prefix(1);
    }
    const std::size_t tab = rest.find('\t');
    mnemonic = rest.substr(0, tab);
    operands = tab == std::string_view::npos ? std::string_view{} : rest.substr(tab + 1);
    if (const std::size_t invalid = mnemonic.find(" Invalid Opcode"); invalid != std::string_view::npos) {
        mnemonic = mnemonic.substr(0, invalid);
    }
    while (!mnemonic.empty() && mnemonic.back() == ' ') {
        mnemonic.remove_suffix(1);
    }
    if (!operands.empty() && operands.front() == ' ') {
        operands.remove_prefix(1);
    }
    operands = operands.substr(0, std::min(operands.find("\t;"), operands.size()));
    if (!operands.empty() && operands.front() == ';') {
        operands = {};
    }
}

class JsonPrinter {
public:
    JsonPrinter(const ImageView& image, std::uint32_t base, const CrossReferences* references, OutputSink& out)
        : image_(image), base_(base), references_(references), out_(out) {}

    void comment(const Comment& comment) { comments_.push_back(comment.text); }
    void label(const Target& target) { label_ = &target; }

    // One object for the instruction at `index`; returns the index after it.
    std::uint32_t instruction(const WalkBounds& bounds, std::uint32_t index) {
        const Instruction decoded = decodeInstruction(image_, base_, index, bounds.limit);
        line_.clear();
        const std::uint32_t next = listInstructions(image_, bounds, index, index + 1, line_);
        const std::string& text = line_.text();
        std::string_view mnemonic;
        std::string_view operands;
        splitLine(std::string_view(text).substr(0, text.size() - 1), mnemonic, operands);
        begin(decoded.address, decoded.bytes.data(), decoded.byteCount);
        field("mnemonic", mnemonic);
        field("operands", operands);
        field("kind", kindName(decoded.facts.kind));
        if (decoded.facts.hasTarget) {
            object_ += ",\"target\":";
            appendJsonNumber(object_, decoded.facts.target);
        }
        end(std::string_view(text).substr(0, text.size() - 1));
        return next;
    }

    void dataWord(std::uint32_t index) {
        const CodeView code{image_.bytes, base_};
        const std::uint8_t bytes[2] = {code.byteAt(index, 0), code.byteAt(index, 1)};
        char operand[8];
        std::snprintf(operand, sizeof operand, "%04Xh", static_cast<unsigned>(bytes[0] | bytes[1] << 8));
        char text[64];
        std::snprintf(text, sizeof text, "%07Xh: %02X %02X \tDW\t %s", code.address(index), bytes[0], bytes[1],
                      operand);
        begin(code.address(index), bytes, 2);
        field("mnemonic", "DW");
        field("operands", operand);
        field("kind", "data");
        end(text);
    }

private:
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

    void end(std::string_view text) {
        field("text", text);
        if (references_ != nullptr) {
            if (label_ != nullptr) {
                field("label", references_->labelName(*label_));
                object_ += ",\"refs\":[";
                for (std::size_t k = 0; k < label_->referenceCount; ++k) {
                    if (k != 0) {
                        object_ += ',';
                    }
                    appendJsonNumber(object_, references_->referrerAddress(label_->firstReference + k));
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
        }
        object_ += "}\n";
        out_.write(object_);
        label_ = nullptr;
        comments_.clear();
    }

    const ImageView& image_;
    const std::uint32_t base_;
    const CrossReferences* references_;
    OutputSink& out_;
    StringSink line_;
    std::string object_;
    const Target* label_ = nullptr;
    std::vector<const std::string*> comments_;
};

}  // namespace

void listJson(const ImageView& image, const ListingRange& range, const AnnotatedOptions& options, OutputSink& out) {
    const std::uint32_t end = std::min(range.endWord, image.wordCount());
    if (range.startWord >= end) {
        return;
    }
    if (!options.labels && options.names == nullptr) {
        JsonPrinter printer(image, range.baseAddress, nullptr, out);
        const WalkBounds bounds{range.baseAddress, image.wordCount()};
        for (std::uint32_t cursor = range.startWord; cursor < end;) {
            cursor = printer.instruction(bounds, cursor);
        }
        return;
    }
    const CrossReferences references(image, range, options);
    JsonPrinter printer(image, range.baseAddress, &references, out);
    StopCursor stops(references);
    const auto visitStops = [&](std::uint32_t index) {
        stops.at(
            index, [&](const Comment& comment) { printer.comment(comment); },
            [&](const Target& label) { printer.label(label); });
    };
    for (const Span& span : references.spans()) {
        const WalkBounds bounds{range.baseAddress, span.limit, references.registerNames()};
        for (std::uint32_t cursor = span.begin; cursor < span.end;) {
            visitStops(cursor);
            if (span.data) {
                printer.dataWord(cursor++);
            } else {
                cursor = printer.instruction(bounds, cursor);
            }
        }
    }
}

}  // namespace nervakol
