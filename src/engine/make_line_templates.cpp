// Makes the table of line templates (line_templates.h) while building: every
// first word's line is printed by its form for a few probe values, the parts
// that stay the same become the template's prefix and tail, and the part that
// changes must be one of the fields the template writer knows. Every template
// is then checked against its form for many more values; a word that fails,
// or whose line has no such shape, is marked to be printed by its form.
//
//     make_line_templates OUTPUT.cpp

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/line_templates.h"
#include "engine/opcode_map.h"

using namespace nervakol;

namespace {

namespace lt = line_template;

// Where a line is printed: the instruction's address, the base absolute
// targets count from, and the extension word.
struct Probe {
    std::uint32_t address;
    std::uint32_t targetBase;
    std::uint16_t extension;
};

// The line the form prints for `word` (and `extension`) as `probe` places it,
// and where its parts lie when `layout` is given.
std::string formLine(std::uint16_t word, const Probe& probe, LineLayout* layout = nullptr) {
    const std::array<std::uint8_t, 4> bytes = {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
                                               static_cast<std::uint8_t>(probe.extension),
                                               static_cast<std::uint8_t>(probe.extension >> 8)};
    PieceSink sink(OutputSink::lineLimit);
    sink.setLineLayout(layout);
    const FormContext context{{bytes.data(), probe.address, probe.targetBase - probe.address}, sfrNames, sink};
    const OpcodeEntry& entry = lookupOpcode(bytes[0]);
    std::uint32_t cursor = 0;
    sink.reserveLine();
    entry.form(context, cursor, entry.mnemonic);
    return std::string(sink.text());
}

std::string templatedLine(std::uint16_t word, const char* record, const Probe& probe) {
    char line[OutputSink::lineLimit + 64];
    TemplatedLineWriter writer;
    const char* end = writer.writeLine(line, record, probe.address, word, probe.extension, probe.targetBase);
    return std::string(line, static_cast<std::size_t>(end - line));
}

std::string hex(std::uint32_t value, unsigned width) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%0*X", static_cast<int>(width), value);
    return digits;
}

// A line without its address and, for two words, without the extension
// word's bytes: what the template holds apart from the field.
std::optional<std::string> bodyOf(const std::string& line, unsigned words, const Probe& probe) {
    const std::string address = hex(probe.address, 7);
    if (!line.starts_with(address)) {
        return std::nullopt;
    }
    std::string body = line.substr(address.size());
    if (words == 2) {
        const std::string column =
            hex(probe.extension & 0xFFu, 2) + " " + hex(static_cast<unsigned>(probe.extension >> 8), 2) + " ";
        if (body.compare(lt::headLength, column.size(), column) != 0) {
            return std::nullopt;
        }
        body.erase(lt::headLength, column.size());
    }
    return body;
}

// The probes that find the field: they differ in the first and the last
// digit of every field the writer knows.
constexpr std::array<Probe, 3> findingProbes = {
    Probe{0x2000000, 0x2000000, 0x0000},
    Probe{0x3111112, 0x3000000, 0xFFFF},
    Probe{0x0100000, 0x1468ACE, 0x5A3C},
};

// The probes every template is checked with: the finding probes, the ends of
// the address range (targets wrap and take eight digits), and every single
// bit and some spread values of the extension word.
std::vector<Probe> checkingProbes() {
    std::vector<Probe> probes(findingProbes.begin(), findingProbes.end());
    const std::array<std::uint32_t, 8> addresses = {0,          2,          0x0FFFFFFE, 0x10000000,
                                                    0x0FFFF000, 0xFFFFFFFE, 0xFFFFF000, 0x7FFFFFF0};
    const std::array<std::uint32_t, 5> bases = {0, 0x0FFF0000, 0x0FFFFFFF, 0xFFFF8000, 0xFFFFFFFF};
    std::uint32_t spread = 0x9E3779B9;
    for (std::size_t a = 0; a < addresses.size(); ++a) {
        for (std::size_t b = 0; b < bases.size(); ++b) {
            spread = spread * 1664525u + 1013904223u;
            probes.push_back({addresses[a], bases[b], static_cast<std::uint16_t>(spread >> 16)});
        }
    }
    for (unsigned bit = 0; bit < 16; ++bit) {
        probes.push_back({0x8000 + 2 * bit, 0x8000, static_cast<std::uint16_t>(1u << bit)});
    }
    probes.push_back({0x1234, 0, 0xFFFF});
    probes.push_back({0xFFFFFFFE, 0xFFFFFFFF, 0x0001});
    return probes;
}

// A field the writer can fill: a constant plus the address and the
// extension word, each masked, and the target base or not; and its digits.
struct Field {
    std::uint32_t constant = 0;
    std::uint32_t addressMask = 0;
    std::uint32_t valueMask = 0;
    bool fromBase = false;
    std::uint8_t width = 0;
    bool widens = false;
};

// The kinds of field the writer knows, tried in this order.
constexpr std::array<Field, 4> fieldKinds = {
    Field{0, 0xFFFFFFFF, 0, false, 7, true},  // a relative target
    Field{0, 0, 0xFFFF, true, 7, true},       // an absolute target
    Field{0, 0, 0xFFFF, false, 4, false},     // the extension word
    Field{0, 0, 0xFF, false, 2, false},       // its low byte
};

std::uint32_t fieldValue(const Field& field, const Probe& probe) {
    return field.constant + (probe.address & field.addressMask) + (probe.extension & field.valueMask) +
           (field.fromBase ? probe.targetBase : 0);
}

std::string fieldText(const Field& field, const Probe& probe) {
    return field.width == 0 ? std::string() : hex(fieldValue(field, probe), field.width);
}

std::size_t commonPrefix(std::string_view a, std::string_view b) {
    std::size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n]) {
        ++n;
    }
    return n;
}

std::size_t commonSuffix(std::string_view a, std::string_view b) {
    std::size_t n = 0;
    while (n < a.size() && n < b.size() && a[a.size() - 1 - n] == b[b.size() - 1 - n]) {
        ++n;
    }
    return n;
}

// What writeNamePair puts in the field for `probe`.
std::string namePairText(const Probe& probe) {
    return std::string(sfrNames[probe.extension >> 8].view()) + ", " +
           std::string(sfrNames[probe.extension & 0xFFu].view());
}

// What writeSignedWord puts in the field for `probe`.
std::string signedText(SignMagnitude value, unsigned width) {
    std::string text(1, value.sign);
    text += hex(value.magnitude, width);
    return text;
}

std::string signedWordText(const Probe& probe) { return signedText(signed16(probe.extension), 4); }

// What writeBitTest puts in its three fields for `word` and `probe`.
std::array<std::string, 3> bitTestTexts(std::uint8_t flag, std::uint16_t word, const Probe& probe) {
    const TwoWords w{{probe.address, word & 0xFFu, static_cast<unsigned>(word >> 8)},
                     probe.extension & 0xFFu,
                     static_cast<unsigned>(probe.extension >> 8)};
    const bool named = flag == lt::sfrBitTestFlag;
    const RelativeTarget target = named ? sfrBitRelTarget(w) : idxBitRelTarget(w);
    return {named ? std::string(sfrNames[w.third].view()) : signedText(signed8(w.third), 2), hex(target.target, 7),
            signedText(target.distance, 4)};
}

// The template of a line of `words` words whose text around the field is
// `prefix` and `tail`, or nothing when they do not fit.
// A bit test's also has the text between its fields, `middle` and `end`.
std::optional<std::array<char, lt::size>> recordOf(unsigned words, const std::string& body, const std::string& tail,
                                                   const Field& field, std::uint8_t flags,
                                                   const std::string& middle = "", const std::string& end = "") {
    if (body.size() < lt::headLength) {
        return std::nullopt;
    }
    // A two-word line's extension bytes have their place in the prefix,
    // which the writer fills.
    std::string prefix = body;
    if (words == 2) {
        prefix.insert(lt::headLength, std::string("\0\0 \0\0 ", 6));
    }
    if (prefix.size() > lt::maxPrefix || tail.size() > lt::maxTail || middle.size() > lt::maxPiece ||
        end.size() > lt::maxPiece || prefix.size() + middle.size() + tail.size() + end.size() > lt::textCapacity) {
        return std::nullopt;
    }
    std::array<char, lt::size> record{};
    const auto put32 = [&](std::size_t at, std::uint32_t value) {
        for (unsigned k = 0; k < 4; ++k) {
            record[at + k] = static_cast<char>(value >> (8 * k));
        }
    };
    put32(lt::fieldConstant, field.constant);
    put32(lt::addressMask, field.addressMask);
    put32(lt::valueMask, field.valueMask);
    record[lt::flags] = static_cast<char>(flags | (field.fromBase ? lt::baseFlag : 0));
    record[lt::columnLength] = static_cast<char>(words == 2 ? 6 : 0);
    record[lt::prefixLength] = static_cast<char>(prefix.size());
    record[lt::tailLength] = static_cast<char>(tail.size());
    record[lt::fieldWidth] = static_cast<char>(middle.empty() ? field.width : middle.size());
    if (field.widens && field.width != 7) {
        return std::nullopt;
    }
    record[lt::widthRow] = static_cast<char>(middle.empty() ? lt::widthRowOf(field.width, field.widens) : 0);
    record[lt::endLength] = static_cast<char>(end.size());
    record[lt::columnAt] = static_cast<char>(words == 2 ? lt::headLength : prefix.size());
    const std::string text = prefix + middle + tail + end;
    text.copy(record.data() + lt::text, text.size());
    return record;
}

// The template of `word`, or nothing when its line has no shape a template
// can hold.
std::optional<std::array<char, lt::size>> makeTemplate(std::uint16_t word) {
    const unsigned words = lookupOpcode(word & 0xFFu).words;
    std::array<std::string, findingProbes.size()> bodies;
    for (std::size_t k = 0; k < findingProbes.size(); ++k) {
        std::optional<std::string> body = bodyOf(formLine(word, findingProbes[k]), words, findingProbes[k]);
        if (!body) {
            return std::nullopt;
        }
        bodies[k] = *body;
    }
    std::size_t prefix = bodies[0].size();
    std::size_t tail = bodies[0].size();
    for (std::size_t k = 1; k < bodies.size(); ++k) {
        prefix = std::min(prefix, commonPrefix(bodies[0], bodies[k]));
        tail = std::min(tail, commonSuffix(bodies[0], bodies[k]));
    }
    for (const std::string& body : bodies) {
        tail = std::min(tail, body.size() - prefix);
    }
    // Which field fills the middle of every probe's line.
    std::optional<Field> found;
    const auto middle = [&](std::size_t k) {
        return std::string_view(bodies[k]).substr(prefix, bodies[k].size() - prefix - tail);
    };
    if (middle(0).empty() && middle(1).empty() && middle(2).empty()) {
        found = Field{};
    }
    for (Field kind : fieldKinds) {
        if (found) {
            break;
        }
        const std::string_view first = middle(0);
        unsigned long parsed = 0;
        if (first.size() < kind.width || first.find_first_not_of("0123456789ABCDEF") != std::string_view::npos) {
            continue;
        }
        parsed = std::stoul(std::string(first), nullptr, 16);
        kind.constant = 0;
        kind.constant = static_cast<std::uint32_t>(parsed) - fieldValue(kind, findingProbes[0]);
        bool fits = true;
        for (std::size_t k = 0; k < findingProbes.size(); ++k) {
            fits = fits && middle(k) == fieldText(kind, findingProbes[k]);
        }
        if (fits) {
            found = kind;
        }
    }
    if (found) {
        return recordOf(words, bodies[0].substr(0, prefix), bodies[0].substr(bodies[0].size() - tail), *found, 0);
    }
    // Two names from the extension word's bytes, or the word as a signed
    // number: where the first probe's text of the field lies, the others'
    // must lie too.
    const std::pair<std::uint8_t, std::string (*)(const Probe&)> wholeFields[] = {
        {lt::namePairFlag, namePairText},
        {lt::signedWordFlag, signedWordText},
    };
    for (const auto& [flag, fieldOf] : wholeFields) {
        const std::string first = fieldOf(findingProbes[0]);
        for (std::size_t at = bodies[0].find(first); at != std::string::npos; at = bodies[0].find(first, at + 1)) {
            const std::string before = bodies[0].substr(0, at);
            const std::string after = bodies[0].substr(at + first.size());
            bool fits = true;
            for (std::size_t k = 1; k < findingProbes.size(); ++k) {
                fits = fits && bodies[k] == before + fieldOf(findingProbes[k]) + after;
            }
            if (fits) {
                return recordOf(words, before, after, Field{}, flag);
            }
        }
    }
    // A bit test: its three fields in order, found where the first probe's
    // lie and checked where the others' do.
    for (const std::uint8_t flag : {lt::sfrBitTestFlag, lt::indexBitTestFlag}) {
        const std::string& body = bodies[0];
        const std::array<std::string, 3> first = bitTestTexts(flag, word, findingProbes[0]);
        for (std::size_t at = body.find(first[0]); at != std::string::npos; at = body.find(first[0], at + 1)) {
            const std::size_t afterName = at + first[0].size();
            const std::size_t atTarget = body.find(first[1], afterName);
            const std::size_t afterTarget = atTarget == std::string::npos ? atTarget : atTarget + first[1].size();
            const std::size_t atDistance =
                afterTarget == std::string::npos ? afterTarget : body.find(first[2], afterTarget);
            if (atDistance == std::string::npos) {
                continue;
            }
            const std::string before = body.substr(0, at);
            const std::string middle = body.substr(afterName, atTarget - afterName);
            const std::string between = body.substr(afterTarget, atDistance - afterTarget);
            const std::string after = body.substr(atDistance + first[2].size());
            bool fits = !middle.empty();
            for (std::size_t k = 1; k < findingProbes.size(); ++k) {
                const std::array<std::string, 3> texts = bitTestTexts(flag, word, findingProbes[k]);
                fits = fits && bodies[k] == before + texts[0] + middle + texts[1] + between + texts[2] + after;
            }
            if (fits) {
                return recordOf(words, before, between, Field{}, flag, middle, after);
            }
        }
    }
    return std::nullopt;
}

// Whether the template prints what the form prints for every checking probe.
bool agreesWithForm(std::uint16_t word, const std::array<char, lt::size>& record, const std::vector<Probe>& probes) {
    // The writer's fixed-size copies read past the template: give it room.
    std::array<char, lt::size + lt::tablePadding> padded{};
    std::copy(record.begin(), record.end(), padded.begin());
    for (const Probe& probe : probes) {
        if (templatedLine(word, padded.data(), probe) != formLine(word, probe)) {
            return false;
        }
    }
    return true;
}

// The facts of the instruction that `probe` places, by its form.
InstructionFacts formFacts(std::uint16_t word, const Probe& probe) {
    const std::array<std::uint8_t, 4> bytes = {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
                                               static_cast<std::uint8_t>(probe.extension),
                                               static_cast<std::uint8_t>(probe.extension >> 8)};
    const OpcodeEntry& entry = lookupOpcode(bytes[0]);
    return entry.transfers()
               ? factsOf(entry, CodeView{bytes.data(), probe.address, probe.targetBase - probe.address}, 0)
               : InstructionFacts{};
}

// Gives `shape` the facts of `word` (factsFlag) when they are the same kind
// for every probe and the target, if any, is the template's field.
void addFacts(std::uint16_t word, const char* record, std::array<std::uint8_t, line_shape::size>& shape,
              const std::vector<Probe>& probes) {
    const InstructionFacts first = formFacts(word, probes[0]);
    if (first.hasTarget && (record[lt::flags] & ~lt::baseFlag) != 0) {
        return;  // the field is not the target
    }
    for (const Probe& probe : probes) {
        const InstructionFacts facts = formFacts(word, probe);
        if (facts.kind != first.kind || facts.hasTarget != first.hasTarget ||
            (facts.hasTarget &&
             facts.target != TemplatedLineWriter::targetOf(record, probe.address, probe.extension, probe.targetBase))) {
            return;
        }
    }
    shape[line_shape::flags] = static_cast<std::uint8_t>(shape[line_shape::flags] | line_shape::factsFlag |
                                                         (first.hasTarget ? line_shape::targetFlag : 0) |
                                                         static_cast<unsigned>(first.kind) << line_shape::kindShift);
}

// The shape (line_shape) of the line of `word`'s template `record`, when the
// form's layout of the line has it for every probe; else none (all zero).
std::array<std::uint8_t, line_shape::size> shapeOf(std::uint16_t word, const std::array<char, lt::size>& record,
                                                   const std::vector<Probe>& probes) {
    constexpr std::array<std::uint8_t, line_shape::size> none{};
    if ((record[lt::flags] & lt::byFormFlag) != 0) {
        return none;
    }
    // Found from the first probe's line, then checked for every probe.
    LineLayout layout;
    const std::string line = formLine(word, findingProbes[0], &layout);
    const std::size_t front = 7 + static_cast<std::uint8_t>(record[lt::columnLength]);
    const std::size_t end = line.size() - 1;
    std::array<std::uint8_t, line_shape::size> shape{};
    if (layout.mnemonic.length == 0 || layout.mnemonic.length > line_shape::maxMnemonic) {
        return none;
    }
    shape[line_shape::mnemonicLength] = static_cast<std::uint8_t>(layout.mnemonic.length);
    if (layout.operands.length != 0) {
        const std::size_t operandsAt = layout.operands.begin - front;
        if (layout.operands.begin < front + line_shape::mnemonicAt + 2 + layout.mnemonic.length ||
            operandsAt + static_cast<std::uint8_t>(record[lt::columnLength]) >
                static_cast<std::uint8_t>(record[lt::prefixLength]) ||
            operandsAt - 2 - line_shape::mnemonicAt > line_shape::maxMnemonic + line_shape::maxPadding) {
            return none;
        }
        shape[line_shape::operandsAt] = static_cast<std::uint8_t>(operandsAt);
    } else if (layout.comment.length != 0) {
        return none;
    } else if (line[end - 1] == '\t') {
        shape[line_shape::flags] = line_shape::trailingTabFlag;
    }
    if (layout.comment.length != 0) {
        const std::size_t back = end - (layout.comment.begin - 1);
        if (layout.comment.begin < 1 || back == 0 || back - 1 > line_shape::maxComment) {
            return none;
        }
        shape[line_shape::commentBack] = static_cast<std::uint8_t>(back);
    }
    std::array<char, lt::size + lt::tablePadding> padded{};
    std::copy(record.begin(), record.end(), padded.begin());
    for (const Probe& probe : probes) {
        LineLayout expected;
        const std::string text = formLine(word, probe, &expected);
        const std::size_t addressLength = text.find('h');
        const ShapedLine parts = shapedLine(padded.data(), shape.data(), addressLength, text.size());
        const bool withOperands = shape[line_shape::operandsAt] != 0;
        // The tabs where the shape says, and no others.
        std::string tabs(text.size(), ' ');
        tabs[parts.mnemonic - 1] = '\t';
        if (withOperands) {
            tabs[parts.operands - 2] = '\t';
        } else if ((shape[line_shape::flags] & line_shape::trailingTabFlag) != 0) {
            tabs[parts.end - 1] = '\t';
        }
        if (parts.comment != parts.end) {
            tabs[parts.comment] = '\t';
        }
        for (std::size_t k = 0; k < text.size(); ++k) {
            if ((text[k] == '\t') != (tabs[k] == '\t')) {
                return none;
            }
        }
        const bool operandsAgree =
            withOperands
                ? expected.operands.begin == parts.operands &&
                      expected.operands.length == parts.operandsEnd - parts.operands &&
                      parts.operandsEnd - parts.operands <= line_shape::maxOperands && text[parts.operands - 1] == ' '
                : expected.operands.length == 0 &&
                      parts.end - parts.mnemonic <= line_shape::maxMnemonic + line_shape::maxPadding;
        const bool commentAgrees = parts.comment == parts.end
                                       ? expected.comment.length == 0
                                       : expected.comment.begin == parts.comment + 1 &&
                                             expected.comment.length == parts.end - parts.comment - 1;
        if (expected.mnemonic.begin != parts.mnemonic || expected.mnemonic.length != parts.mnemonicLength ||
            !operandsAgree || !commentAgrees) {
            return none;
        }
    }
    addFacts(word, padded.data(), shape, probes);
    return shape;
}

// The facts entry (line_facts) of `word`, whose template is `record` and
// shape `shape`, when its shape has the facts and its target is the address
// plus a constant or the extension word from the target base, and the entry
// gives the form's facts for every probe; else one marked for the form.
std::array<std::uint8_t, line_facts::size> factsEntryOf(std::uint16_t word, const char* record,
                                                        const std::uint8_t* shape, const std::vector<Probe>& probes) {
    std::array<std::uint8_t, line_facts::size> entry{};
    entry[line_facts::flags] = line_facts::byFormFlag;
    const std::array<std::uint8_t, line_facts::size> byForm = entry;
    if ((record[lt::flags] & lt::byFormFlag) != 0 || (shape[line_shape::flags] & line_shape::factsFlag) == 0) {
        return byForm;
    }
    std::uint32_t constant;
    std::uint32_t addressMask;
    std::uint32_t valueMask;
    std::memcpy(&constant, record + lt::fieldConstant, 4);
    std::memcpy(&addressMask, record + lt::addressMask, 4);
    std::memcpy(&valueMask, record + lt::valueMask, 4);
    const bool fromBase = (record[lt::flags] & lt::baseFlag) != 0;
    const bool hasTarget = (shape[line_shape::flags] & line_shape::targetFlag) != 0;
    const bool relative = addressMask == 0xFFFFFFFFu && valueMask == 0 && !fromBase;
    const bool fromExtension = addressMask == 0 && valueMask == 0xFFFFu && fromBase;
    const auto small = static_cast<std::int32_t>(constant);
    if (hasTarget && (!(relative || fromExtension) || small < INT16_MIN || small > INT16_MAX)) {
        return byForm;
    }
    const auto stored = static_cast<std::uint16_t>(hasTarget ? constant : 0);
    entry[line_facts::constant] = static_cast<std::uint8_t>(stored);
    entry[line_facts::constant + 1] = static_cast<std::uint8_t>(stored >> 8);
    entry[line_facts::flags] = static_cast<std::uint8_t>(
        (hasTarget ? line_facts::targetFlag : 0) | (hasTarget && fromExtension ? line_facts::fromExtensionFlag : 0));
    entry[line_facts::kind] = static_cast<std::uint8_t>(shape[line_shape::flags] >> line_shape::kindShift);
    for (const Probe& probe : probes) {
        const InstructionFacts wanted = formFacts(word, probe);
        const InstructionFacts facts = factsOfEntry(entry.data(), probe.address, probe.extension, probe.targetBase);
        if (facts.kind != wanted.kind || facts.hasTarget != wanted.hasTarget || facts.target != wanted.target) {
            return byForm;
        }
    }
    return entry;
}

void writeBytes(std::ofstream& out, const char* bytes, std::size_t count) {
    out << '"';
    for (std::size_t i = 0; i < count; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '"' || c == '\\' || c == '?') {
            out << '\\' << static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out << static_cast<char>(c);
        } else {
            // Three octal digits always, so that a digit after it is not taken in.
            const char octal[] = {'\\', static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + (c >> 3 & 7)),
                                  static_cast<char>('0' + (c & 7)), 0};
            out << octal;
        }
    }
    out << "\"\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_line_templates OUTPUT.cpp\n");
        return 2;
    }
    const std::vector<Probe> probes = checkingProbes();
    std::vector<char> table(lt::tableSize, 0);
    std::vector<std::uint8_t> shapes(lt::count * line_shape::size, 0);
    std::vector<std::uint8_t> facts(lt::count * line_facts::size, 0);
    std::size_t byForm = 0;
    std::size_t withFacts = 0;
    std::size_t shaped = 0;
    for (std::uint32_t word = 0; word < lt::count; ++word) {
        char* slot = table.data() + word * lt::size;
        const auto record = makeTemplate(static_cast<std::uint16_t>(word));
        if (record && agreesWithForm(static_cast<std::uint16_t>(word), *record, probes)) {
            std::copy(record->begin(), record->end(), slot);
            const auto shape = shapeOf(static_cast<std::uint16_t>(word), *record, probes);
            std::copy(shape.begin(), shape.end(), shapes.begin() + word * line_shape::size);
            shaped += shape[line_shape::mnemonicLength] != 0 ? 1 : 0;
        } else {
            slot[lt::flags] = static_cast<char>(lt::byFormFlag);
            ++byForm;
        }
        const auto entry =
            factsEntryOf(static_cast<std::uint16_t>(word), slot, shapes.data() + word * line_shape::size, probes);
        std::copy(entry.begin(), entry.end(), facts.begin() + word * line_facts::size);
        withFacts += (entry[line_facts::flags] & line_facts::byFormFlag) == 0 ? 1 : 0;
    }
    std::ofstream out(argv[1], std::ios::binary);
    out << "// Made by make_line_templates from the forms; do not edit.\n"
           "// "
        << byForm << " of " << lt::count << " first words are printed by their forms; " << shaped << " have a shape, "
        << withFacts
        << " their facts.\n"
           "#include \"engine/line_templates.h\"\n\n"
           "// The table is one string literal, longer than the least length\n"
           "// compilers must accept; GCC and clang take it.\n"
           "#pragma GCC diagnostic ignored \"-Woverlength-strings\"\n\n"
           "namespace nervakol {\n\n"
           "alignas(64) const char lineTemplateTable[line_template::tableSize] =\n";
    for (std::uint32_t word = 0; word < lt::count; ++word) {
        writeBytes(out, table.data() + word * lt::size, lt::size);
    }
    // The padding is zero: the literal's own end and the array's zero fill.
    out << ";\n\nconst std::uint8_t opcodeWords[256] = {";
    for (unsigned opcode = 0; opcode < 256; ++opcode) {
        out << (opcode % 32 == 0 ? "\n    " : " ") << static_cast<unsigned>(lookupOpcode(opcode).words) << ',';
    }
    out << "\n};\n\nalignas(64) const std::uint8_t lineShapeTable[line_template::count * line_shape::size] = {";
    for (std::size_t k = 0; k < shapes.size(); ++k) {
        out << (k % 32 == 0 ? "\n    " : " ") << static_cast<unsigned>(shapes[k]) << ',';
    }
    out << "\n};\n\nalignas(64) const std::uint8_t lineFactsTable[line_template::count * line_facts::size] = {";
    for (std::size_t k = 0; k < facts.size(); ++k) {
        out << (k % 32 == 0 ? "\n    " : " ") << static_cast<unsigned>(facts[k]) << ',';
    }
    out << "\n};\n\n}  // namespace nervakol\n";
    out.close();
    if (!out) {
        std::fprintf(stderr, "make_line_templates: cannot write %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    return 0;
}
