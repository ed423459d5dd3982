// The JSON listing's fields read from the analysis: every kind, every
// referrer, and every control character escaped.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "common/json_text.h"
#include "text_lines.h"
#include "views/annotated_listing.h"
#include "views/json_listing.h"

namespace nervakol {
namespace {

std::vector<std::string> objects(const std::vector<std::uint8_t>& image, const ListingRange& range,
                                 const AnalysisOptions& options) {
    StringSink out;
    listJson({image.data(), static_cast<std::uint32_t>(image.size())}, range, options, out);
    return testing::linesOf(out.text());
}

TEST(JsonListing, EveryKind) {
    // ADDB; BR.cond +2; BR +0; CALR +0; RET; a reserved opcode; a data word;
    // RET.Z; a CALL cut off at the end of the image.
    const std::vector<std::uint8_t> image = {0x00, 0x12, 0xB0, 0x01, 0xB8, 0x00, 0xA0, 0x00, 0xF8,
                                             0xFF, 0x65, 0x00, 0x34, 0x12, 0xF8, 0x60, 0xE0, 0x80};
    Annotations names;
    names.data.push_back({12, 13});
    const std::vector<std::string> lines = objects(image, {0, 0, 9}, {false, &names});
    const std::vector<std::string> kinds = {"plain", "conditional_jump",   "jump",   "call", "return", "invalid",
                                            "data",  "conditional_return", "cut_off"};
    ASSERT_EQ(lines.size(), kinds.size());
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        EXPECT_NE(lines[k].find("\"kind\":\"" + kinds[k] + "\""), std::string::npos) << lines[k];
    }
    EXPECT_NE(lines[6].find("\"mnemonic\":\"DW\",\"operands\":\"1234h\""), std::string::npos) << lines[6];
    EXPECT_NE(lines[3].find("\"target\":8"), std::string::npos) << lines[3];
    EXPECT_EQ(lines[0].find("\"target\""), std::string::npos) << lines[0];
}

TEST(JsonListing, EveryReferrerAndEveryControlCharacter) {
    // Ten CALRs to word 10, a RET there.
    std::vector<std::uint8_t> image;
    for (std::uint8_t i = 0; i < 10; ++i) {
        image.push_back(0xA0);
        image.push_back(static_cast<std::uint8_t>(9 - i));
    }
    image.push_back(0xF8);
    image.push_back(0xFF);
    Annotations names;
    std::string controls;
    for (int c = 0; c < 0x20; ++c) {
        controls += static_cast<char>(c);
    }
    controls += '\x7F';
    names.comments.emplace(20, controls);
    const std::vector<std::string> lines = objects(image, {0, 0, 11}, {true, &names});
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_NE(lines[10].find("\"label\":\"sub_0000014\",\"refs\":[0,2,4,6,8,10,12,14,16,18]"), std::string::npos)
        << lines[10];
    const std::string escaped =
        "\"comments\":[\"\\u0000\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\u0008\\t\\n\\u000b\\u000c\\r"
        "\\u000e\\u000f\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017\\u0018\\u0019\\u001a\\u001b\\u001c"
        "\\u001d\\u001e\\u001f\\u007f\"]";
    EXPECT_NE(lines[10].find(escaped), std::string::npos) << lines[10];
}

// The string value of `field` in one object, unescaped (\t, \", \\ only:
// what listing text takes).
std::string stringField(const std::string& object, const std::string& field) {
    const std::string key = "\"" + field + "\":\"";
    std::size_t at = object.find(key);
    if (at == std::string::npos) {
        return "(none)";
    }
    std::string value;
    for (at += key.size(); at < object.size() && object[at] != '"'; ++at) {
        if (object[at] == '\\') {
            ++at;
            value += object[at] == 't' ? '\t' : object[at];
        } else {
            value += object[at];
        }
    }
    return value;
}

// Every line of a random image, with data in the middle and an instruction
// cut off at the end: each object's text is the listing's line, with its
// address and bytes before it, its mnemonic after the bytes' tab and its
// operands after that.
TEST(JsonListing, EveryLineIsTheListingsLine) {
    std::vector<std::uint8_t> image(96 * 1024 + 3);
    std::mt19937 random(77);
    for (std::uint8_t& byte : image) {
        byte = static_cast<std::uint8_t>(random());
    }
    image[image.size() - 3] = 0xE0;  // a CALL, cut off by the end
    Annotations names;
    names.data.push_back({20000, 20100});
    const ImageView view{image.data(), static_cast<std::uint32_t>(image.size())};
    const ListingRange range{0x8000, 0, view.wordCount()};
    const std::vector<std::string> lines = objects(image, range, {false, &names});
    StringSink listing;
    listAnnotated(view, range, {false, &names}, listing);
    const std::vector<std::string> expected = testing::linesOf(listing.text());
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const std::string text = stringField(lines[k], "text");
        ASSERT_EQ(text, expected[k]) << lines[k];
        // The object opens with the line's address and its bytes column,
        // one- and two-word lines and the cut-off one alike.
        std::string bytes;
        for (std::size_t at = text.find(": ") + 2; text[at] != '\t'; ++at) {
            bytes += text[at] == ' ' ? "" : std::string(1, text[at]);
        }
        const std::string head =
            "{\"schema\":1,\"address\":" + std::to_string(std::stoul(text.substr(0, text.find('h')), nullptr, 16)) +
            ",\"bytes\":\"" + bytes + "\",\"mnemonic\":";
        ASSERT_EQ(lines[k].compare(0, head.size(), head), 0) << lines[k];
        const std::string mnemonic = stringField(lines[k], "mnemonic");
        ASSERT_EQ(text.compare(text.find('\t') + 1, mnemonic.size(), mnemonic), 0) << lines[k];
        ASSERT_NE(text.find(stringField(lines[k], "operands"), text.find('\t') + 1 + mnemonic.size()),
                  std::string::npos)
            << lines[k];
    }
    EXPECT_NE(lines.back().find("cut_off"), std::string::npos) << lines.back();
}

// A long listing writes most objects straight from the line templates: the
// same objects as records give, line by line, where addresses take an eighth
// digit and around data; with labels, the same objects with their labels.
TEST(JsonListing, ObjectsFromTheTemplatesAreTheRecordsObjects) {
    std::vector<std::uint8_t> image(160 * 1024 + 1);
    std::mt19937 random(91);
    for (std::uint8_t& byte : image) {
        byte = static_cast<std::uint8_t>(random());
    }
    const std::uint32_t base = 0x0FFF0000;  // the addresses pass 10000000h
    Annotations names;
    names.data.push_back({base + 0x10000, base + 0x10100});
    // NOPs, then a CALL at the word before the data and at the last word:
    // both cut off, by the data and by the end.
    for (const std::size_t call : {std::size_t{0x10000 - 2}, image.size() - 3}) {
        for (std::size_t at = call - 8; at < call; ++at) {
            image[at] = 0xFF;
        }
        image[call] = 0xE0;
    }
    const ImageView view{image.data(), static_cast<std::uint32_t>(image.size())};
    const ListingRange whole{base, 0, view.wordCount()};
    const std::vector<std::string> lines = objects(image, whole, {false, &names});
    // The same range in parts short enough to be listed from records, each
    // part starting where a line starts.
    std::vector<std::string> expected;
    for (std::uint32_t start = 0; start < view.wordCount();) {
        std::uint32_t end = std::min(view.wordCount(), start + 20000);
        const std::vector<std::string> part = objects(image, {base, start, end}, {false, &names});
        expected.insert(expected.end(), part.begin(), part.end());
        // Where the next part starts: after the last listed line.
        const std::string& last = part.back();
        const std::uint32_t lastAddress =
            static_cast<std::uint32_t>(std::stoul(last.substr(last.find("\"address\":") + 10)));
        const std::string bytes = stringField(last, "bytes");
        start = (lastAddress - base) / 2 + static_cast<std::uint32_t>(bytes.size() / 4);
    }
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t k = 0; k < lines.size(); ++k) {
        ASSERT_EQ(lines[k], expected[k]) << k;
    }
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("\"cut_off\"") != std::string::npos; }),
              2);
    // With labels: the objects as they were, with the labels of the targets
    // that have a line.
    const std::vector<std::string> labelled = objects(image, whole, {true, &names});
    ASSERT_EQ(labelled.size(), lines.size());
    std::size_t labels = 0;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        std::string object = labelled[k];
        const std::size_t label = object.find(",\"label\":");
        if (label != std::string::npos) {
            ++labels;
            object.erase(label, object.find(']', label) + 1 - label);
        }
        ASSERT_EQ(object, lines[k]) << labelled[k];
    }
    EXPECT_GT(labels, 1000u);
}

// A names file's register name may hold any character: the JSON strings
// escape it (the built-in names need no escaping, and take a path that does
// none).
TEST(JsonListing, RegisterNamesFromANamesFileAreEscaped) {
    Annotations names;
    names.registerNames[0xC0] = PaddedText("<A\"B\\&'>");
    const std::vector<std::string> lines = objects({0x99, 0xC0}, {0, 0, 1}, {false, &names});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "{\"schema\":1,\"address\":0,\"bytes\":\"99C0\",\"mnemonic\":\"BSET\",\"operands\":\"<A\\\"B\\\\&'>.9\","
              "\"kind\":\"plain\",\"text\":\"0000000h: 99 C0 \\tBSET\\t <A\\\"B\\\\&'>.9\"}");
}

// Numbers take as many digits as they have, at each step of the count.
TEST(JsonText, NumbersAtEveryCountOfDigits) {
    std::vector<std::uint32_t> values = {0, 1, 9, UINT32_MAX, 0x80000000u, 0x7FFFFFFFu};
    for (std::uint64_t power = 10; power <= UINT32_MAX; power *= 10) {
        values.insert(values.end(), {static_cast<std::uint32_t>(power - 1), static_cast<std::uint32_t>(power),
                                     static_cast<std::uint32_t>(power + 1)});
    }
    for (const std::uint32_t value : values) {
        std::string out = "[";
        appendJsonNumber(out, value);
        std::string expected = "[";
        expected.append(std::to_string(value));
        EXPECT_EQ(out, expected);
    }
}

// A listing's addresses written by the writer that keeps their digits above
// the last four: runs that rise in steps of two and four across ten
// thousands and powers of ten, that jump back and far, and that pass 2^32
// and start again from 0, each number as std::to_string writes it.
TEST(JsonText, RisingNumbersAsEachAlone) {
    struct Run {
        std::uint32_t first;
        std::uint32_t count;
    };
    const Run runs[] = {
        {0, 6000},          {9990, 20},          {99'999'990, 10}, {999'999'990, 12},  {123'456'786, 8},
        {4'294'959'990, 8}, {4'294'967'280, 20}, {40, 4},          {4'294'967'290, 4}, {1'000'000'000, 3},
    };
    RisingNumberWriter writer;
    char buffer[jsonNumberRoom + 8];
    std::uint32_t step = 0;
    for (const Run& run : runs) {
        std::uint32_t value = run.first;
        for (std::uint32_t k = 0; k < run.count; ++k) {
            const char* end = writer.write(buffer, value);
            ASSERT_EQ(std::string(static_cast<const char*>(buffer), end), std::to_string(value))
                << run.first << " + " << k;
            step = step == 2 ? 4 : 2;
            value += step;  // wraps past 2^32, as a listing's addresses do
        }
    }
}

// Strings are escaped eight bytes at a time up to the first byte that needs
// more than itself: every byte value at every place of such a chunk, after
// plain bytes and before others, escapes as it does alone.
TEST(JsonText, EveryByteAtEveryPlaceOfAChunk) {
    const auto alone = [](unsigned char c) -> std::string {
        static constexpr char hex[] = "0123456789abcdef";
        switch (c) {
            case '"':
                return "\\\"";
            case '\\':
                return "\\\\";
            case '\t':
                return "\\t";
            case '\n':
                return "\\n";
            case '\r':
                return "\\r";
        }
        if (c < 0x20 || c == 0x7F) {
            std::string escape = "\\u00";
            escape.push_back(hex[c >> 4]);
            escape.push_back(hex[c & 0xF]);
            return escape;
        }
        return c >= 0x80 ? "\\ufffd" : std::string(1, static_cast<char>(c));
    };
    for (unsigned byte = 0; byte < 256; ++byte) {
        // Texts short and long, the byte at every place, after and before plain ones.
        for (std::size_t length = 1; length <= 20; ++length) {
            for (std::size_t place = 0; place < length; ++place) {
                std::string text(length, 'a');
                text[place] = static_cast<char>(byte);
                if (place != length - 1) {
                    text[length - 1] = 'z';  // a plain byte after it, up to the end
                }
                std::string expected = "[\"";
                for (std::size_t k = 0; k < length; ++k) {
                    expected.append(alone(static_cast<unsigned char>(text[k])));
                }
                expected.append("\"");
                std::string out = "[";
                appendJsonString(out, text);
                ASSERT_EQ(out, expected) << "byte " << byte << " at " << place << " of " << length;
            }
        }
        // Two that need escaping, the second behind the first.
        std::string text(13, 'a');
        text.append(1, static_cast<char>(byte)).append("bcdefghij\x7Fk");
        std::string expected = "[\"";
        expected.append(13, 'a').append(alone(static_cast<unsigned char>(byte))).append("bcdefghij\\u007fk\"");
        std::string out = "[";
        appendJsonString(out, text);
        ASSERT_EQ(out, expected) << "byte " << byte;
    }
    // A UTF-8 sequence across the edge of two chunks stays whole.
    for (std::size_t place = 0; place < 12; ++place) {
        std::string text(place, 'a');
        text.append("\xC3\xA9\xE2\x82\xAC").append(9, 'z');
        std::string out;
        appendJsonString(out, text);
        std::string expected = "\"";
        expected.append(text).append("\"");
        EXPECT_EQ(out, expected) << place;
    }
}

// --symbolic: a "symbol" field beside "target", and the name in the text.
TEST(JsonListing, SymbolBesideTheTarget) {
    const std::vector<std::uint8_t> image = {0xA0, 0x00, 0xF8, 0xFF};  // CALR +0 (to 2), RET
    Annotations names;
    names.labels[2] = "done";
    AnalysisOptions options{false, &names};
    options.symbolic = true;
    const std::vector<std::string> lines = objects(image, {0, 0, 2}, options);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("\"target\":2,\"symbol\":\"done\",\"text\":\"0000000h: A0 00 \\tCALR\\t 0000002h <done>"),
              std::string::npos)
        << lines[0];
    EXPECT_EQ(lines[1].find("symbol"), std::string::npos) << lines[1];
}

}  // namespace
}  // namespace nervakol
