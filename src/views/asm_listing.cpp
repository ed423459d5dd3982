#include "views/asm_listing.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "assembly/assembler.h"
#include "assembly/instruction_syntax.h"
#include "engine/decode.h"
#include "engine/line_format.h"
#include "engine/line_templates.h"
#include "views/program_listing.h"

namespace nervakol {
namespace {

RegisterNames genericRegisterNames() {
    RegisterNames names;
    for (unsigned location = 0; location < names.size(); ++location) {
        StringSink text;
        formatTo<"SFR:%02Xh">(text, location);
        names[location] = PaddedText(text.text());
    }
    return names;
}

const RegisterNames& genericNames() {
    static const RegisterNames names = genericRegisterNames();
    return names;
}

// How an instruction line comes out of its check.
enum class Verdict : std::uint8_t { Unknown, AsListed, Generic, Words };

// What every printer of one --asm listing shares: how register-file
// locations and labels are spelled, and how the assembler reads them back.
class AsmProgram {
public:
    AsmProgram(const Analysis& analysis, const AsmListingHooks& hooks)
        : analysis_(analysis),
          hooks_(hooks),
          verdicts_(new std::atomic<Verdict>[65536]),
          wideVerdicts_(new std::atomic<Verdict>[65536]),
          extensionRules_(new std::atomic<std::uint8_t>[65536]) {
        for (std::size_t word = 0; word < 65536; ++word) {
            verdicts_[word].store(Verdict::Unknown, std::memory_order_relaxed);
            wideVerdicts_[word].store(Verdict::Unknown, std::memory_order_relaxed);
            extensionRules_[word].store(0, std::memory_order_relaxed);
        }
        spellRegisters();
        nameLabels();
    }

    // The check's verdict for a one-word line without a target, by its word;
    // every printer may read and keep them (a verdict is the same whoever
    // finds it).
    Verdict verdict(std::uint16_t word) const { return verdicts_[word].load(std::memory_order_relaxed); }
    void keepVerdict(std::uint16_t word, Verdict verdict) const {
        verdicts_[word].store(verdict, std::memory_order_relaxed);
    }

    // The same for a two-word line whose first word is `word`, where the
    // extension word's value cannot change the verdict (see
    // oneCheckForEveryExtension).
    Verdict wideVerdict(std::uint16_t word) const { return wideVerdicts_[word].load(std::memory_order_relaxed); }
    void keepWideVerdict(std::uint16_t word, Verdict verdict) const {
        wideVerdicts_[word].store(verdict, std::memory_order_relaxed);
    }
    // Whether one check stands for every two-word line of first word
    // `word`: its reading is chosen by the first word alone, its text shows
    // every bit of the extension word, and the extension fills only fields
    // of four digits or a target (a byte's two digits, "05h", may read as a
    // 4-bit immediate's, and a register-file location's name as another
    // form), so any value reads back as written. Found once for each word.
    bool oneCheckForEveryExtension(std::uint16_t word) const {
        enum : std::uint8_t { unknown, no, yes };
        std::uint8_t rule = extensionRules_[word].load(std::memory_order_relaxed);
        if (rule == unknown) {
            bool chosenByExtension = false;
            const InstructionSyntax* reading = readingOfFirstWord(word, chosenByExtension);
            const bool one =
                reading != nullptr && (ignoredBits(*reading) >> 16) == 0 &&
                std::none_of(reading->pieces.begin(), reading->pieces.end(), [](const TemplatePiece& piece) {
                    return piece.isField &&
                           (piece.field == FieldKind::RegisterFileThird ||
                            piece.field == FieldKind::RegisterFileFourth || piece.field == FieldKind::ThirdByte ||
                            piece.field == FieldKind::SignedThird);
                });
            rule = one ? yes : no;
            extensionRules_[word].store(rule, std::memory_order_relaxed);
        }
        return rule == yes;
    }

    const Analysis& analysis() const { return analysis_; }
    const AsmListingHooks& hooks() const { return hooks_; }
    // Whether every label is generated (sub_0008010, loc_0008010): a target
    // then reads the same, as a label or a number, whatever it is.
    bool labelsAreGenerated() const { return !givenNames_; }
    const RegisterNames& names() const { return names_; }
    const RegisterFileNames& registers() const { return registers_; }
    const std::vector<std::pair<std::string, std::uint8_t>>& registerLines() const { return registerLines_; }
    // Appends the name of label line `label` (one of the analysis's labels).
    void appendLabelName(const Target& label, std::string& text) const {
        if (const std::string* name = namesFileNames_[static_cast<std::size_t>(&label - analysis_.labels().data())]) {
            text += *name;
            return;
        }
        // sub_ or loc_ and at least seven hex digits, as Analysis names them.
        char name[16];
        std::memcpy(name, label.call ? "sub_" : "loc_", 4);
        const char* const end = putHexField(name + 4, label.address, width7(label.address));
        text.append(name, static_cast<std::size_t>(end - name));
    }
    // Appends a target as the listing writes it: the label of the line that
    // holds it, with +N when it lies past the line's start. Returns that
    // label, or null for a target outside the listing, which stays a number
    // (and nothing is appended).
    const Target* appendTarget(std::uint32_t target, std::string& text) const {
        if (!analysis_.isListed(target)) {
            return nullptr;
        }
        const Target* const found = analysis_.labelAtOrBefore((target - analysis_.baseAddress()) >> 1);
        if (found == nullptr) {
            return nullptr;
        }
        const Target& label = *found;
        const std::uint32_t past = target - label.address;
        if (past >= 4) {
            return nullptr;
        }
        appendLabelName(label, text);
        if (past != 0) {
            text += '+';
            text += static_cast<char>('0' + past);
        }
        return &label;
    }

private:
    // Each location prints by a name that the assembler reads back as that
    // location alone: the names file's (given by a REG line) or the built-in
    // one, else the generic "SFR:XXh" ("rsv" among them).
    void spellRegisters() {
        const RegisterNames& listed = analysis_.registerNames();
        for (unsigned location = 0; location < listed.size(); ++location) {
            const std::string_view name = listed[location].view();
            if (name != sfrNames[location].view() && isIdentifier(name) && !readsAsNumberOrCoreRegister(name)) {
                registerLines_.emplace_back(std::string(name), static_cast<std::uint8_t>(location));
                registers_.define(name, static_cast<std::uint8_t>(location));
            }
        }
        for (unsigned location = 0; location < listed.size(); ++location) {
            const auto readBack = registers_.find(listed[location].view());
            names_[location] = readBack && *readBack == location ? listed[location] : genericNames()[location];
        }
    }

    // Each label line's name: the names file's where the assembler takes
    // it as a label and no other line has it, else the generated one (which
    // no names-file label may look like), so every name is one line's.
    void nameLabels() {
        const auto& labels = analysis_.labels();
        namesFileNames_.reserve(labels.size());
        std::unordered_set<std::string_view> given;
        for (const Target& label : labels) {
            const std::string* name = analysis_.nameOf(label);
            const bool usable = name != nullptr && isIdentifier(*name) && !readsAsNumberOrRegister(*name, registers_) &&
                                given.insert(*name).second;
            namesFileNames_.push_back(usable ? name : nullptr);
            givenNames_ = givenNames_ || usable;
        }
    }

    const Analysis& analysis_;
    const AsmListingHooks& hooks_;
    RegisterNames names_;
    RegisterFileNames registers_;
    std::vector<std::pair<std::string, std::uint8_t>> registerLines_;
    std::vector<const std::string*> namesFileNames_;        // per label: the names file's name, or null for sub_/loc_
    bool givenNames_ = false;                               // some label line has a names file's name
    std::unique_ptr<std::atomic<Verdict>[]> verdicts_;      // by first word: one-word lines
    std::unique_ptr<std::atomic<Verdict>[]> wideVerdicts_;  // by first word: two-word lines
    std::unique_ptr<std::atomic<std::uint8_t>[]> extensionRules_;  // by first word: see oneCheckForEveryExtension
};

// The instruction's bytes as one value, the opcode byte lowest.
std::uint32_t bitsOf(const Instruction& instruction) {
    std::uint32_t bits = 0;
    for (unsigned k = 0; k < instruction.byteCount; ++k) {
        bits |= std::uint32_t{instruction.bytes[k]} << (8 * k);
    }
    return bits;
}

void printLoneByte(std::uint32_t address, std::uint8_t byte, OutputSink& out) {
    formatTo<"%07Xh: %02X \tDB\t %02Xh\n">(out, address, static_cast<unsigned>(byte), static_cast<unsigned>(byte));
}

class AsmPrinter : public TextPrinter {
public:
    explicit AsmPrinter(const AsmProgram& shared) : TextPrinter(shared.analysis()), shared_(shared) {
        // The one label a line may name is the one written into it.
        lookup_ = [this](std::string_view name) -> std::optional<std::uint32_t> {
            if (written_ != nullptr && name == std::string_view(line_).substr(writtenAt_, writtenLength_)) {
                return written_->address;
            }
            return std::nullopt;
        };
    }

    void gap(const RegionWords& before, const RegionWords& after, std::uint32_t base, OutputSink& out) override {
        if ((before.image.byteCount & 1u) != 0 && analysis_.startWord() <= before.endWord()) {
            printLoneByte(base + static_cast<std::uint32_t>(before.byteEnd) - 1,
                          before.image.bytes[before.image.byteCount - 1], out);
        }
        LinePrinter::gap(before, after, base, out);
        if ((after.byteOffset & 1u) != 0) {
            formatTo<"\tORG\t %07Xh\n">(out, base + after.byteOffset);
            printLoneByte(base + after.byteOffset, after.image.bytes[-1], out);
        } else {
            formatTo<"\tORG\t %07Xh\n">(out, base + 2 * after.firstWord);
        }
    }

    void label(const Target& label, OutputSink& out) override {
        labelText_.clear();
        shared_.appendLabelName(label, labelText_);
        out.write(labelText_);
        out.write(":");
        if (label.referenceCount != 0) {
            out.write("\t;refs ");
            references(label, out);
        }
        out.write("\n");
    }

    std::uint32_t code(const Span& span, std::uint32_t from, std::uint32_t to, OutputSink& out) override {
        const RegionWords& region = analysis_.regionOf(span);
        const WalkBounds listed = analysis_.bounds(span);
        const WalkBounds spelled{listed.baseAddress, listed.limit, shared_.names(), listed.targetShift};
        const WalkBounds generic{listed.baseAddress, listed.limit, genericNames(), listed.targetShift};
        std::uint32_t local = from - region.firstWord;
        const std::uint32_t end = to - region.firstWord;
        const bool unaltered = shared_.hooks().alterLine == nullptr;
        while (local < end) {
            // Lines whose check is made and stands as listed, without a
            // target: the listing's own walk prints them, as it prints them
            // for the listing.
            if (unaltered) {
                const std::uint32_t checked = checkedRun(region, spelled.limit, local, end);
                if (checked > local) {
                    local = listInstructions(region.image, spelled, local, checked, out);
                    continue;
                }
            }
            const LineRecord& record = recorder_.record(region.image, spelled, local);
            const std::uint32_t next = recorder_.next();
            const Instruction instruction = record.instruction;
            if (instruction.facts.kind == InstructionKind::CutOff) {
                printWords(instruction, 2, record.text, out);
                local = next;
                continue;
            }
            // A one-word line reads the same wherever it stands: its first
            // word's check, once made, holds for every line of that word (the
            // column of the address is not read). So does one with a target
            // where every label is generated: the target is its label, or a
            // number outside the listing, and either gives the same bytes.
            const bool sameEverywhere =
                instruction.words == 1 && (!instruction.facts.hasTarget || shared_.labelsAreGenerated()) && unaltered;
            const auto word = static_cast<std::uint16_t>(instruction.bytes[0] | instruction.bytes[1] << 8);
            Verdict verdict = sameEverywhere ? shared_.verdict(word) : Verdict::Unknown;
            // A two-word line: one check for its first word where the
            // extension word's value cannot change it (and no code pointer's
            // label takes the immediate's place).
            bool sameForEveryExtension = false;
            if (instruction.words == 2 && unaltered && shared_.labelsAreGenerated() &&
                pointerImmediate(record, instruction) == nullptr) {
                sameForEveryExtension = shared_.oneCheckForEveryExtension(word);
                if (sameForEveryExtension) {
                    verdict = shared_.wideVerdict(word);
                }
            }
            bool recordIsSpelled = true;  // whether the recorder still holds the line as listed
            if (verdict == Verdict::Unknown) {
                const std::uint32_t bits = bitsOf(instruction);
                if (const InstructionSyntax* reading = readingOf(bits);
                    reading == nullptr || (bits & ignoredBits(*reading)) != 0) {
                    // A reserved opcode, or bits that no text shows: only DW gives them back.
                    verdict = Verdict::Words;
                } else if (write(record, instruction)) {
                    verdict = Verdict::AsListed;
                } else {
                    recordIsSpelled = false;
                    // The names of the locations may have made another
                    // instruction of the same text: the generic spelling tells
                    // them apart.
                    verdict = write(recorder_.record(region.image, generic, local), instruction) ? Verdict::Generic
                                                                                                 : Verdict::Words;
                }
                if (sameEverywhere) {
                    shared_.keepVerdict(word, verdict);
                } else if (sameForEveryExtension) {
                    shared_.keepWideVerdict(word, verdict);
                }
            } else if (verdict == Verdict::AsListed) {
                write(record, instruction, false);
            } else if (verdict == Verdict::Generic) {
                write(recorder_.record(region.image, generic, local), instruction, false);
            }
            if (verdict == Verdict::Words) {
                const LineRecord& listed = recordIsSpelled ? record : recorder_.record(region.image, spelled, local);
                printWords(instruction, instruction.byteCount, listed.text, out);
            } else {
                out.write(line_);
            }
            local = next;
        }
        return region.firstWord + local;
    }

    // A word of a names file's vector table is written as its target's
    // label (DW sub_0008010), so that the pointer moves with the code; any
    // other data word as its number.
    void data(const Span& span, std::uint32_t index, OutputSink& out) override {
        const Annotations* names = analysis_.names();
        const std::uint32_t base = analysis_.baseAddress();
        const std::uint32_t address = base + 2 * index;
        const bool vector = names != nullptr &&
                            std::any_of(names->vectors.begin(), names->vectors.end(), [&](const VectorTable& table) {
                                const std::uint32_t k = address - table.address;
                                return k % 2 == 0 && k / 2 < table.count;
                            });
        if (!vector) {
            TextPrinter::data(span, index, out);
            return;
        }
        const RegionWords& region = analysis_.regionOf(span);
        const std::uint8_t* const b = region.image.bytes + std::size_t{index - region.firstWord} * 2;
        const unsigned word = b[0] | b[1] << 8;
        std::string label;
        if (shared_.appendTarget(base + word, label) == nullptr) {
            TextPrinter::data(span, index, out);
            return;
        }
        formatTo<"%07Xh: %02X %02X \tDW\t %s\n">(out, address, unsigned{b[0]}, unsigned{b[1]}, std::string_view(label));
    }

    void beforeTargets(OutputSink& out) override {
        // The lone byte after the last region the range reaches, where no
        // gap line follows to print it.
        const ProgramWords& program = analysis_.program();
        const std::uint32_t start = analysis_.startWord();
        const std::uint32_t end = analysis_.rangeEnd();
        for (std::size_t k = program.regions.size(); k-- > 0;) {
            const RegionWords& region = program.regions[k];
            if (region.firstWord > end) {
                continue;
            }
            if ((region.image.byteCount & 1u) != 0 && end >= region.endWord() && start <= region.endWord() &&
                !spansGap(program, k + 1, start, end)) {
                printLoneByte(analysis_.baseAddress() + static_cast<std::uint32_t>(region.byteEnd) - 1,
                              region.image.bytes[region.image.byteCount - 1], out);
            }
            break;
        }
    }
    // Source that assembles back ends with the targets.
    void finish(OutputSink&) override {}

private:
    // The line of `record` with its target as a label into line_; whether
    // the assembler gives back the instruction's bytes from it.
    // Where the lines from `local` on stop being ones whose first word's
    // check has found them as listed, with no target and no code pointer
    // (and not cut off by `limit`).
    std::uint32_t checkedRun(const RegionWords& region, std::uint32_t limit, std::uint32_t local,
                             std::uint32_t end) const {
        const Annotations* names = analysis_.names();
        const bool pointers = names != nullptr && !names->pointerLoads.empty();
        const std::uint32_t base = analysis_.baseAddress();
        while (local < end) {
            const std::uint8_t* const at = region.image.bytes + std::size_t{local} * 2;
            const auto word = static_cast<std::uint16_t>(at[0] | at[1] << 8);
            const std::uint8_t* const facts = lineFactsTable + std::size_t{word} * line_facts::size;
            if ((facts[line_facts::flags] & (line_facts::byFormFlag | line_facts::targetFlag)) != 0) {
                break;
            }
            const unsigned words = opcodeWords[word & 0xFFu];
            if (words == 1 ? shared_.verdict(word) != Verdict::AsListed
                           : local + 2 > limit || !shared_.oneCheckForEveryExtension(word) ||
                                 shared_.wideVerdict(word) != Verdict::AsListed ||
                                 (pointers && names->pointerLoads.count(base + 2 * (region.firstWord + local)) != 0)) {
                break;
            }
            local += words;
        }
        return local;
    }

    // A code pointer that --follow found put by MOV Rn, imm16 is written as
    // its target's label (MOV R3, sub_0008040), so that it moves with the
    // code; should that line not give back the bytes, the number stands.
    bool write(const LineRecord& record, const Instruction& instruction, bool check = true) {
        if (const OperandSpan* immediate = pointerImmediate(record, instruction)) {
            const std::uint32_t target = analysis_.baseAddress() + (instruction.bytes[2] | instruction.bytes[3] << 8);
            if (writeWith(record, instruction, immediate, target, check)) {
                return true;
            }
        }
        const OperandSpan* operand = record.targetOperand();
        return writeWith(record, instruction, instruction.facts.hasTarget ? operand : nullptr, instruction.facts.target,
                         check);
    }

    const OperandSpan* pointerImmediate(const LineRecord& record, const Instruction& instruction) const {
        const Annotations* names = analysis_.names();
        if (names == nullptr || names->pointerLoads.empty() || instruction.bytes[0] != 0xD8 ||
            instruction.bytes[1] < 0xF0 || instruction.byteCount != 4 ||
            names->pointerLoads.count(instruction.address) == 0) {
            return nullptr;
        }
        for (std::size_t k = 0; k < record.layout.operandCount; ++k) {
            if (record.layout.operand[k].role == OperandRole::Immediate) {
                return &record.layout.operand[k];
            }
        }
        return nullptr;
    }

    bool writeWith(const LineRecord& record, const Instruction& instruction, const OperandSpan* operand,
                   std::uint32_t target, bool check) {
        line_.clear();
        written_ = nullptr;
        if (operand != nullptr) {
            line_.append(record.text.substr(0, operand->text.begin));
            writtenAt_ = line_.size();
            written_ = shared_.appendTarget(target, line_);
            if (written_ == nullptr) {
                line_.append(record.text.substr(operand->text.begin, operand->text.length));
            } else {
                // The label's name, without any +N.
                const std::size_t plus = line_.find('+', writtenAt_);
                writtenLength_ = (plus == std::string::npos ? line_.size() : plus) - writtenAt_;
            }
            line_.append(record.text.substr(operand->text.begin + operand->text.length));
        } else {
            line_.append(record.text);
        }
        if (shared_.hooks().alterLine != nullptr) {
            shared_.hooks().alterLine(line_);
        }
        if (!check) {
            line_ += '\n';
            return true;
        }
        // What the assembler reads of the line: the mnemonic and the
        // operands up to the comment, where the record's layout puts them
        // (moved by what the label added), or found again in a line that a
        // test changed.
        std::string_view mnemonic;
        std::string_view operands;
        const std::string_view line(line_);
        if (shared_.hooks().alterLine == nullptr) {
            const std::size_t moved = line.size() - record.text.size();
            const TextSpan& comment = record.layout.comment;
            const std::size_t operandsEnd = (comment.length != 0 ? comment.begin : record.text.size()) + moved;
            mnemonic = line.substr(record.layout.mnemonic.begin, record.layout.mnemonic.length);
            const std::size_t after = record.layout.mnemonic.begin + record.layout.mnemonic.length;
            operands = line.substr(after, operandsEnd - after);
        } else {
            std::string_view text = line.substr(line.find('\t') + 1);
            text = text.substr(0, text.find(';'));
            const std::size_t blank = text.find_first_of(" \t");
            mnemonic = text.substr(0, blank);
            operands = blank == std::string_view::npos ? std::string_view() : text.substr(blank);
        }
        std::string error;
        const auto encoded = assembleInstruction(mnemonic, operands, instruction.address, analysis_.baseAddress(),
                                                 shared_.registers(), lookup_, error);
        if (!encoded || encoded->size != instruction.byteCount ||
            !std::equal(encoded->bytes, encoded->bytes + encoded->size, instruction.bytes.begin())) {
            return false;
        }
        line_ += '\n';
        return true;
    }

    // The instruction's first `count` bytes as DW, its listing as a comment.
    // The extension word of a CALL, JMP or DBNZ to an address that has a
    // label is written as the label (DW 81E0h, sub_0008006), so that the
    // target moves with the code.
    void printWords(const Instruction& instruction, unsigned count, std::string_view listed, OutputSink& out) {
        const auto& b = instruction.bytes;
        const std::string_view text = listed.substr(listed.find('\t') + 1);
        const bool absolute = b[0] == 0xE0 || b[0] == 0xE3 || b[0] == 0xFC;
        if (count == 4 && absolute && instruction.facts.hasTarget) {
            targetText_.clear();
            if (shared_.appendTarget(instruction.facts.target, targetText_) != nullptr) {
                formatTo<"%07Xh: %02X %02X %02X %02X \tDW\t %04Xh, %s\t; %s\n">(
                    out, instruction.address, unsigned{b[0]}, unsigned{b[1]}, unsigned{b[2]}, unsigned{b[3]},
                    static_cast<unsigned>(b[0] | b[1] << 8), std::string_view(targetText_), text);
                return;
            }
        }
        if (count == 4) {
            formatTo<"%07Xh: %02X %02X %02X %02X \tDW\t %04Xh, %04Xh\t; %s\n">(
                out, instruction.address, unsigned{b[0]}, unsigned{b[1]}, unsigned{b[2]}, unsigned{b[3]},
                static_cast<unsigned>(b[0] | b[1] << 8), static_cast<unsigned>(b[2] | b[3] << 8), text);
        } else {
            formatTo<"%07Xh: %02X %02X \tDW\t %04Xh\t; %s\n">(out, instruction.address, unsigned{b[0]}, unsigned{b[1]},
                                                              static_cast<unsigned>(b[0] | b[1] << 8), text);
        }
    }

    const AsmProgram& shared_;
    LineRecorder recorder_;
    LabelLookup lookup_;
    const Target* written_ = nullptr;  // the label line_ names, from writtenAt_ on
    std::size_t writtenAt_ = 0;
    std::size_t writtenLength_ = 0;
    std::string labelText_;
    std::string targetText_;
    std::string line_;
};

// Source for editing (--editable): each line as the printers write it, less
// its address and bytes columns ("0008000h: A0 02 "), so that nothing in the
// text pins a line to a place an edit moves. The lines arrive in pieces of
// any size; a line's start is held until it shows whether it has columns.
class ColumnDroppingSink final : public OutputSink {
public:
    explicit ColumnDroppingSink(OutputSink& out) : out_(out) {}
    // After the last flush: what is held goes out as it is.
    void finish() {
        out_.write(held_);
        held_.clear();
        out_.flush();
    }

private:
    void deliver(const char* data, std::size_t size) override {
        for (std::size_t k = 0; k < size; ++k) {
            const char c = data[k];
            if (!holding_) {
                text_ += c;
                if (c == '\n') {
                    holding_ = true;
                }
                continue;
            }
            held_ += c;
            if (c == '\t' || c == '\n') {
                // The columns end at the tab before the mnemonic.
                text_.append(hasColumns(held_) ? held_.substr(held_.size() - 1) : held_);
                held_.clear();
                holding_ = c == '\n';
            } else if (held_.size() > 32) {
                text_.append(held_);  // longer than any columns: a line of its own kind
                held_.clear();
                holding_ = false;
            }
        }
        out_.write(text_);
        text_.clear();
    }

    // "0008000h: A0 02 \t": seven or eight hex digits, "h: ", two-digit
    // bytes each followed by a blank, and the tab.
    static bool hasColumns(std::string_view line) {
        std::size_t i = 0;
        while (i < line.size() && ((line[i] >= '0' && line[i] <= '9') || (line[i] >= 'A' && line[i] <= 'F'))) {
            ++i;
        }
        if (i < 7 || line.substr(i, 3) != "h: ") {
            return false;
        }
        i += 3;
        std::size_t bytes = 0;
        while (i + 2 < line.size() && line[i + 2] == ' ') {
            i += 3;
            ++bytes;
        }
        return bytes != 0 && i + 1 == line.size() && line[i] == '\t';
    }

    OutputSink& out_;
    bool holding_ = true;  // at a line's start: its first characters are held
    std::string held_;
    std::string text_;
};

void printHeader(const AsmProgram& shared, const AsmSourceHeader& header, OutputSink& out) {
    const Analysis& analysis = shared.analysis();
    out.write("; assembles back to the listed bytes: nervakol --assemble\n");
    formatTo<"\tBASE\t %07Xh\n">(out, analysis.baseAddress());
    if (!header.entry.empty()) {
        formatTo<"\tENTRY\t %s\n">(out, header.entry);
    }
    for (const auto& [name, location] : shared.registerLines()) {
        formatTo<"\tREG\t %s, %02Xh\n">(out, std::string_view(name), unsigned{location});
    }
    const auto& spans = analysis.spans();
    if (spans.empty()) {
        // At most a lone byte follows.
        formatTo<"\tORG\t %07Xh\n">(out, analysis.baseAddress() + 2 * analysis.startWord());
        return;
    }
    // A gap line before the first span places it itself.
    if (!spansGap(analysis.program(), spans.front().region, analysis.startWord(), analysis.rangeEnd())) {
        formatTo<"\tORG\t %07Xh\n">(out, analysis.baseAddress() + 2 * spans.front().begin);
    }
}

}  // namespace

void listAsm(const ProgramWords& program, const ListingRange& range, const AnalysisOptions& options,
             const ParallelOptions& parallel, OutputSink& out, const AsmListingHooks& hooks,
             const AsmSourceHeader& header) {
    AnalysisOptions asmOptions = options;
    asmOptions.labels = true;
    asmOptions.anchors = true;
    asmOptions.symbolic = false;
    asmOptions.labelLookups = true;
    const Analysis analysis(program, range, asmOptions, parallel);
    const AsmProgram shared(analysis, hooks);
    if (!header.editable) {
        printHeader(shared, header, out);
        listProgram(
            analysis, [&] { return std::make_unique<AsmPrinter>(shared); }, true, textBytesPerWord, parallel, out);
        return;
    }
    ColumnDroppingSink source(out);
    printHeader(shared, header, source);
    listProgram(
        analysis, [&] { return std::make_unique<AsmPrinter>(shared); }, true, textBytesPerWord, parallel, source);
    source.flush();
    source.finish();
}

}  // namespace nervakol
