// The walk from the line templates prints what the forms print, byte for
// byte: every first word with a spread of second words at bases that reach
// 2^28 and wrap (lines of printable ASCII and tabs only), random images with
// ranges and data limits, and the cases the templates do not serve. A planted
// difference in a template is found.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/decode.h"
#include "engine/line_templates.h"
#include "engine/opcode_map.h"
#include "listing_helpers.h"

namespace nervakol::testing {
namespace {

struct Walked {
    std::string text;
    std::uint32_t end;
};

Walked walk(const std::vector<std::uint8_t>& image, WalkBounds bounds, LinePath path, std::uint32_t from,
            std::uint32_t end) {
    bounds.path = path;
    StringSink out;
    const std::uint32_t next =
        listInstructions(ImageView{image.data(), static_cast<std::uint32_t>(image.size())}, bounds, from, end, out);
    return {out.text(), next};
}

// The first line in which two listings differ, for a readable failure.
std::string firstDifference(const std::string& a, const std::string& b) {
    const auto at = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    const std::size_t from = a.rfind('\n', static_cast<std::size_t>(at.first - a.begin()));
    const std::size_t begin = from == std::string::npos ? 0 : from + 1;
    std::string text = "forms:     ";
    text.append(a, begin, a.find('\n', begin) - begin);
    text += "\ntemplates: ";
    text.append(b, begin, b.find('\n', begin) - begin);
    return text;
}

// An image holding every first word once, each followed by `extension`: the
// instruction at word 2w has first word w.
std::vector<std::uint8_t> everyFirstWord(std::uint16_t extension) {
    std::vector<std::uint8_t> image;
    image.reserve(65536 * 4);
    for (std::uint32_t word = 0; word < 65536; ++word) {
        image.insert(image.end(), {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
                                   static_cast<std::uint8_t>(extension), static_cast<std::uint8_t>(extension >> 8)});
    }
    return image;
}

// The bytes a line with the built-in names may hold.
const std::string plainText = [] {
    std::string bytes = "\t\n";
    for (char c = 0x20; c < 0x7F; ++c) {
        if (std::string_view("\"\\'<>&").find(c) == std::string_view::npos) {
            bytes += c;
        }
    }
    return bytes;
}();

TEST(LineTemplates, EveryFirstWordPrintsAsItsForm) {
    std::vector<std::uint16_t> extensions = {0x0000, 0xFFFF, 0x8000, 0x7FFF};
    for (unsigned bit = 0; bit < 16; ++bit) {
        extensions.push_back(static_cast<std::uint16_t>(1u << bit));
    }
    std::mt19937 random(25);
    for (int k = 0; k < 4; ++k) {
        extensions.push_back(static_cast<std::uint16_t>(random()));
    }
    // Bases at 0 (backward targets wrap below 0), where addresses pass 2^28
    // (eight digits), where they wrap past FFFFFFFFh, an odd one, and one with
    // absolute targets moved.
    struct Placement {
        std::uint32_t base;
        std::uint32_t shift;
    };
    const Placement placements[] = {{0, 0}, {0x0FFE0000, 0}, {0xFFFE0000, 0}, {0x00008001, 0}, {0x8000, 0x0FFF8000}};
    for (const std::uint16_t extension : extensions) {
        const std::vector<std::uint8_t> image = everyFirstWord(extension);
        for (const Placement& placement : placements) {
            // One line per first word: each walk lists the instruction at 2w alone.
            const ImageView view{image.data(), static_cast<std::uint32_t>(image.size())};
            StringSink forms;
            StringSink templates;
            WalkBounds bounds{placement.base, view.wordCount()};
            bounds.targetShift = placement.shift;
            for (std::uint32_t word = 0; word < 65536; ++word) {
                bounds.path = LinePath::Forms;
                listInstructions(view, bounds, 2 * word, 2 * word + 1, forms);
                bounds.path = LinePath::Templates;
                listInstructions(view, bounds, 2 * word, 2 * word + 1, templates);
            }
            const std::string& byForms = forms.text();
            const std::string& byTemplates = templates.text();
            ASSERT_TRUE(byForms == byTemplates)
                << std::hex << "extension " << extension << ", base " << placement.base << "\n"
                << firstDifference(byForms, byTemplates);
            // What the JSON and HTML listings copy as they stand: printable
            // ASCII without '"', '\\', '\'', '<', '>' or '&', tabs and line
            // ends only.
            const std::size_t odd = byForms.find_first_not_of(plainText);
            ASSERT_EQ(odd, std::string::npos) << byForms.substr(byForms.rfind('\n', odd) + 1, 60);
        }
    }
}

// Random images, starts, ends and data limits, on both sides of the length
// at which the walk takes the templates by itself.
TEST(LineTemplates, RandomWalksGiveTheSameTextAndEnd) {
    std::mt19937 random(2025);
    for (int round = 0; round < 60; ++round) {
        std::vector<std::uint8_t> image(1 + random() % 24000);
        for (auto& byte : image) {
            byte = static_cast<std::uint8_t>(random());
        }
        const auto words = static_cast<std::uint32_t>(image.size() / 2);
        if (words == 0) {
            continue;
        }
        const std::uint32_t from = random() % words;
        const std::uint32_t limit = round % 3 == 0 ? from + 1 + random() % (words - from) : words;
        const std::uint32_t end = std::min(limit, from + 1 + static_cast<std::uint32_t>(random() % words));
        WalkBounds bounds{static_cast<std::uint32_t>(random()), limit};
        bounds.targetShift = round % 4 == 0 ? static_cast<std::uint32_t>(random()) : 0;
        const Walked forms = walk(image, bounds, LinePath::Forms, from, end);
        for (const LinePath path : {LinePath::Templates, LinePath::Choose}) {
            const Walked other = walk(image, bounds, path, from, end);
            ASSERT_TRUE(forms.text == other.text) << "round " << round << "\n"
                                                  << firstDifference(forms.text, other.text);
            EXPECT_EQ(forms.end, other.end) << "round " << round;
        }
    }
}

// Stops that mark the lines before which they print, as label lines do: the
// walk with stops gives, on either path, the text of one walk per run
// between them. Stops inside a two-word instruction are passed over.
class MarkingStops final : public LineStops {
public:
    explicit MarkingStops(std::vector<std::uint32_t> stops) : stops_(std::move(stops)) {}
    std::uint32_t at(std::uint32_t index, OutputSink& out) override {
        while (next_ < stops_.size() && stops_[next_] <= index) {
            if (stops_[next_] == index) {
                std::string mark = "@";
                mark.append(std::to_string(index)).append("\n");
                out.write(mark);
            }
            ++next_;
        }
        return next_ < stops_.size() ? stops_[next_] : 0xFFFFFFFFu;
    }
    std::uint32_t first() const { return stops_.empty() ? 0xFFFFFFFFu : stops_[0]; }

private:
    std::vector<std::uint32_t> stops_;
    std::size_t next_ = 0;
};

TEST(LineTemplates, AWalkWithStopsIsTheWalksBetweenThem) {
    std::mt19937 random(1222);
    for (int round = 0; round < 24; ++round) {
        // Both sides of the length at which the walk takes the templates.
        std::vector<std::uint8_t> image(round % 2 == 0 ? 300000 + random() % 1000 : 1 + random() % 6000);
        for (auto& byte : image) {
            byte = static_cast<std::uint8_t>(random());
        }
        const auto words = static_cast<std::uint32_t>(image.size() / 2);
        if (words < 2) {
            continue;
        }
        const std::uint32_t from = random() % (words / 2);
        const std::uint32_t limit = round % 3 == 0 ? words - random() % (words / 2) : words;
        const std::uint32_t end = std::max(from + 1, limit - static_cast<std::uint32_t>(random() % (limit - from)));
        std::vector<std::uint32_t> stops;
        const std::uint32_t every = 1 + random() % (round % 4 == 0 ? 3 : 40);
        for (std::uint32_t at = from - std::min<std::uint32_t>(from, random() % 4); at < end + 4;
             at += 1 + random() % (2 * every)) {
            stops.push_back(at);
        }
        const ImageView view{image.data(), static_cast<std::uint32_t>(image.size())};
        WalkBounds bounds{static_cast<std::uint32_t>(random()), limit};
        for (const LinePath path : {LinePath::Forms, LinePath::Templates, LinePath::Choose}) {
            bounds.path = path;
            // One walk per run, the stops printed at each run's start.
            MarkingStops runStops(stops);
            StringSink expected;
            std::uint32_t cursor = from;
            std::uint32_t next = runStops.first();
            while (cursor < end) {
                if (cursor >= next) {
                    next = runStops.at(cursor, expected);
                }
                cursor = listInstructions(view, bounds, cursor, std::min(std::max(next, cursor + 1), end), expected);
            }
            MarkingStops walkStops(stops);
            StringSink out;
            const std::uint32_t walked = listInstructions(view, bounds, from, end, out, walkStops, walkStops.first());
            ASSERT_TRUE(out.text() == expected.text()) << "round " << round << "\n"
                                                       << firstDifference(expected.text(), out.text());
            EXPECT_EQ(walked, cursor) << "round " << round;
        }
    }
}

// Names other than the built-in ones, and a sink that takes each line's
// layout, are the forms' to serve, whatever the walk is asked.
TEST(LineTemplates, OtherNamesAndLayoutsTakeTheForms) {
    RegisterNames names = sfrNames;
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string name = "N";
        name += std::to_string(i);
        names[i] = PaddedText(name);
    }
    std::vector<std::uint8_t> image;
    for (int k = 0; k < 4096; ++k) {
        image.insert(image.end(), {0x98, static_cast<std::uint8_t>(k), 0x12, 0x34});  // BSET name.8, then more
    }
    const WalkBounds bounds{0x8000, static_cast<std::uint32_t>(image.size() / 2), names};
    const Walked forms = walk(image, bounds, LinePath::Forms, 0, bounds.limit);
    const Walked templates = walk(image, bounds, LinePath::Templates, 0, bounds.limit);
    EXPECT_NE(forms.text.find("N17"), std::string::npos);
    EXPECT_TRUE(forms.text == templates.text) << firstDifference(forms.text, templates.text);

    // The layout of the last line listed (one before the last word, so that
    // the walk's main loop lists it): its mnemonic and operands.
    LineLayout layout;
    PieceSink laidOut(1 << 20);
    laidOut.setLineLayout(&layout);
    WalkBounds builtIn{0x8000, static_cast<std::uint32_t>(image.size() / 2)};
    builtIn.path = LinePath::Templates;
    listInstructions(ImageView{image.data(), static_cast<std::uint32_t>(image.size())}, builtIn, 0, builtIn.limit - 1,
                     laidOut);
    const std::string_view text = laidOut.text();
    const std::string_view last = text.substr(text.rfind('\n', text.size() - 2) + 1);
    const std::size_t tab = last.find('\t');
    EXPECT_EQ(layout.mnemonic.of(last), last.substr(tab + 1, last.find('\t', tab + 1) - tab - 1)) << last;
    EXPECT_EQ(layout.operandCount, 1) << last;  // BSET name.bit
}

// Which lines the templates hold: all but the bit moves, whose mnemonic
// follows the second word. A template the maker wrongly rejects would still
// print right, by its form, so this is where it shows.
TEST(LineTemplates, EveryLineWithOneVaryingFieldHasATemplate) {
    for (std::uint32_t word = 0; word < line_template::count; ++word) {
        const FormId form = lookupOpcode(word & 0xFFu).formId;
        const bool byForm = form == FormId::BitOp;
        const char flags = lineTemplateTable[std::size_t{word} * line_template::size + line_template::flags];
        ASSERT_EQ((flags & line_template::byFormFlag) != 0, byForm) << std::hex << word;
        const bool namePair = form == FormId::SfrSfr;
        const bool signedWord = form == FormId::RegIdx || form == FormId::IdxReg;
        EXPECT_EQ((flags & line_template::namePairFlag) != 0, namePair) << std::hex << word;
        EXPECT_EQ((flags & line_template::signedWordFlag) != 0, signedWord) << std::hex << word;
        EXPECT_EQ((flags & line_template::sfrBitTestFlag) != 0, form == FormId::SfrBitRel) << std::hex << word;
        EXPECT_EQ((flags & line_template::indexBitTestFlag) != 0, form == FormId::IdxBitRel) << std::hex << word;
    }
}

// Where the parts of every first word's line lie, by its shape, is where its
// form's layout puts them, for second words and addresses that make the
// fields of every width (targets of seven and eight digits), and so are its
// facts; every first word but the bit moves has a shape, and all but the bit
// tests have their facts in it.
TEST(LineTemplates, EveryShapeIsTheLayoutOfItsForm) {
    const std::uint16_t extensions[] = {0x0000, 0xFFFF, 0x8000, 0x7FFF, 0x1234, 0x00C5, 0xA500};
    const std::uint32_t addresses[] = {0x8000, 0x0FFFFFF0, 0x10000000, 0xFFFFFFFE};
    LineRecorder recorder;
    for (std::uint32_t word = 0; word < line_template::count; ++word) {
        const char* record = lineTemplateTable + std::size_t{word} * line_template::size;
        const std::uint8_t* shape = lineShapeTable + std::size_t{word} * line_shape::size;
        const FormId form = lookupOpcode(word & 0xFFu).formId;
        const bool bitMove = form == FormId::BitOp;
        ASSERT_EQ(shape[line_shape::mnemonicLength] == 0, bitMove) << std::hex << word;
        if (bitMove) {
            continue;
        }
        // The facts too, but for the bit tests, whose target is no field.
        const bool factsKnown = (shape[line_shape::flags] & line_shape::factsFlag) != 0;
        ASSERT_EQ(factsKnown, form != FormId::SfrBitRel && form != FormId::IdxBitRel) << std::hex << word;
        for (const std::uint16_t extension : extensions) {
            for (const std::uint32_t address : addresses) {
                const std::uint8_t bytes[] = {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
                                              static_cast<std::uint8_t>(extension),
                                              static_cast<std::uint8_t>(extension >> 8)};
                const LineRecord& expected = recorder.record(ImageView{bytes, 4}, {address, 2}, 0);
                char line[OutputSink::lineLimit + 64];
                TemplatedLineWriter writer;
                const char* end = writer.writeLine(line, record, address, word, extension, address);
                const auto length = static_cast<std::size_t>(end - line);
                ASSERT_EQ(std::string_view(line, length - 1), expected.text) << std::hex << word;
                const ShapedLine parts = shapedLine(record, shape, width7(address), length);
                const LineLayout& layout = expected.layout;
                const auto where = [&] { return ::testing::Message() << std::hex << word << ": " << expected.text; };
                EXPECT_EQ(parts.mnemonic, layout.mnemonic.begin) << where();
                EXPECT_EQ(parts.mnemonicLength, layout.mnemonic.length) << where();
                EXPECT_EQ(parts.operandsEnd - parts.operands, layout.operands.length) << where();
                if (layout.operands.length != 0) {
                    EXPECT_EQ(parts.operands, layout.operands.begin) << where();
                }
                EXPECT_EQ(parts.end - parts.comment - (parts.comment == parts.end ? 0 : 1), layout.comment.length)
                    << where();
                if (layout.comment.length != 0) {
                    EXPECT_EQ(parts.comment + 1, layout.comment.begin) << where();
                }
                if (factsKnown) {
                    const InstructionFacts facts =
                        TemplatedLineWriter::shapedFacts(record, shape, address, extension, address);
                    const InstructionFacts& wanted = expected.instruction.facts;
                    EXPECT_EQ(facts.kind, wanted.kind) << where();
                    EXPECT_EQ(facts.hasTarget, wanted.hasTarget) << where();
                    EXPECT_EQ(facts.target, wanted.target) << where();
                }
            }
        }
    }
}

// The first word whose template, taken from `table`, does not print what its
// form prints for some extension word and address, or -1.
long firstWordUnlikeItsForm(const std::vector<char>& table) {
    const std::uint16_t extensions[] = {0x0000, 0xFFFF, 0x1234, 0x8001};
    const std::uint32_t addresses[] = {0x8000, 0x0FFFFFFE, 0xFFFFFFFE};
    for (std::uint32_t word = 0; word < line_template::count; ++word) {
        const char* record = table.data() + word * line_template::size;
        if ((record[line_template::flags] & line_template::byFormFlag) != 0) {
            continue;
        }
        for (const std::uint16_t extension : extensions) {
            for (const std::uint32_t address : addresses) {
                const std::vector<std::uint8_t> bytes = {
                    static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
                    static_cast<std::uint8_t>(extension), static_cast<std::uint8_t>(extension >> 8)};
                const std::string expected = decode(bytes, address).text;
                char line[OutputSink::lineLimit + 64];
                TemplatedLineWriter writer;
                const char* end = writer.writeLine(line, record, address, word, extension, address);
                if (std::string(line, static_cast<std::size_t>(end - line)) != expected) {
                    return static_cast<long>(word);
                }
            }
        }
    }
    return -1;
}

// Every first word's facts entry gives its form's facts, for second words,
// addresses and target bases that make targets wrap and pass 2^28; all but
// the bit tests and bit moves have one.
TEST(LineTemplates, EveryFactsEntryIsTheFormsFacts) {
    const std::uint16_t extensions[] = {0x0000, 0xFFFF, 0x8000, 0x7FFF, 0x1234};
    const std::uint32_t addresses[] = {0x0000, 0x8000, 0x0FFFFFF0, 0xFFFFFFFE};
    const std::uint32_t bases[] = {0, 0x0FFF0000, 0xFFFF8000};
    for (std::uint32_t word = 0; word < line_template::count; ++word) {
        const std::uint8_t* entry = lineFactsTable + std::size_t{word} * line_facts::size;
        const OpcodeEntry& opcode = lookupOpcode(word & 0xFFu);
        const bool byForm =
            opcode.formId == FormId::BitOp || opcode.formId == FormId::SfrBitRel || opcode.formId == FormId::IdxBitRel;
        ASSERT_EQ((entry[line_facts::flags] & line_facts::byFormFlag) != 0, byForm) << std::hex << word;
        if (byForm) {
            continue;
        }
        for (const std::uint16_t extension : extensions) {
            for (const std::uint32_t address : addresses) {
                for (const std::uint32_t base : bases) {
                    const std::uint8_t bytes[] = {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
                                                  static_cast<std::uint8_t>(extension),
                                                  static_cast<std::uint8_t>(extension >> 8)};
                    const InstructionFacts wanted = opcode.transfers()
                                                        ? factsOf(opcode, CodeView{bytes, address, base - address}, 0)
                                                        : InstructionFacts{};
                    const InstructionFacts facts = factsOfEntry(entry, address, extension, base);
                    const auto where = [&] { return ::testing::Message() << std::hex << word << " " << extension; };
                    ASSERT_EQ(facts.kind, wanted.kind) << where();
                    ASSERT_EQ(facts.hasTarget, wanted.hasTarget) << where();
                    ASSERT_EQ(facts.target, wanted.target) << where();
                }
            }
        }
    }
}

// A template changed in its text, its field or its lengths no longer prints
// what its form prints, and the comparison over every first word says which.
TEST(LineTemplates, APlantedDifferenceIsFound) {
    const std::vector<char> table(lineTemplateTable, lineTemplateTable + line_template::tableSize);
    ASSERT_EQ(firstWordUnlikeItsForm(table), -1);
    struct Plant {
        std::uint16_t word;
        std::size_t offset;
        char value;
    };
    const Plant plants[] = {
        {0x1200, line_template::text + 12, 'X'},       // ADD R1, R2 -> a letter of its operands
        {0x05B0, line_template::fieldConstant, 0x06},  // a relative target off by two
        {0x00E0, line_template::valueMask + 1, 0x00},  // an absolute target that loses its high byte
        {0x05B0, line_template::widthRow, 7 * 16},     // a relative target that never takes an eighth digit
        {0x10B8, line_template::tailLength, 0x00},     // a branch without its displacement comment
        {0x01E0, line_template::columnAt, 0x0F},       // a two-word line's extension bytes out of their place
    };
    for (const Plant& plant : plants) {
        std::vector<char> planted = table;
        char* record = planted.data() + std::size_t{plant.word} * line_template::size;
        ASSERT_EQ(record[line_template::flags] & line_template::byFormFlag, 0) << std::hex << plant.word;
        ASSERT_NE(record[plant.offset], plant.value) << std::hex << plant.word;
        record[plant.offset] = plant.value;
        EXPECT_EQ(firstWordUnlikeItsForm(planted), plant.word) << std::hex << plant.word;
    }
}

}  // namespace
}  // namespace nervakol::testing
