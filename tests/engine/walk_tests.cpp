// The walk over a range: where it starts and stops, and what it does at the
// image's end.

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "listing_helpers.h"

namespace nervakol::testing {
namespace {

struct WalkCase {
    const char* name;
    std::vector<std::uint8_t> image;
    ListingRange range;
    std::string expected;
};

// Words: ADDB, MOV with its extension, NOP, then DBNZ (two words) at word 4.
const std::vector<std::uint8_t> mixed = {0x00, 0x12, 0xD8, 0x05, 0x34, 0x12, 0xFF, 0xFF, 0xFC, 0x10, 0x00, 0x01};

TEST(Walk, ListsExactlyTheRangeAndNothingPastTheImage) {
    const std::vector<WalkCase> table = {
        {"empty range", mixed, {0, 0, 0}, ""},
        {"reversed range", mixed, {0, 0x10, 8}, ""},
        {"start past the image", mixed, {0, 100, 200}, ""},
        {"one word", mixed, {0, 0, 1}, "0000000h: 00 12 \tADDB\t R1, R2\n"},
        {"a two-word instruction at the last word of the range is listed whole",
         mixed,
         {0, 1, 2},
         "0000002h: D8 05 34 12 \tMOV\t SFR:05h, 1234h\n"},
        {"a two-word instruction starting at the end is not listed", mixed, {0, 3, 4}, "0000006h: FF FF \tNOP\n"},
        {"an end past the image stops at the image",
         mixed,
         {0x100, 3, 0xFFFFFFFF},
         "0000106h: FF FF \tNOP\n"
         "0000108h: FC 10 00 01 \tDBNZ\t R1, 0000200h\n"},
        {"the address wraps at 2^32",
         {0x00, 0x12, 0xFF, 0xFF},
         {0xFFFFFFFE, 0, 2},
         "FFFFFFFEh: 00 12 \tADDB\t R1, R2\n"
         "0000000h: FF FF \tNOP\n"},
        {"an odd last byte belongs to no word",
         {0x00, 0x12, 0xFF, 0xFF, 0xD8},
         {0, 0, 0xFFFFFFFF},
         "0000000h: 00 12 \tADDB\t R1, R2\n"
         "0000002h: FF FF \tNOP\n"},
        {"a two-word instruction at the last word is cut off",
         {0xFF, 0xFF, 0xE0, 0x90},
         {0, 0, 2},
         "0000000h: FF FF \tNOP\n"
         "0000002h: E0 90 \tCALL\t;cut off at end of image\n"},
        {"a cut-off instruction shows the odd byte the file holds",
         {0xE6, 0x31, 0x34},
         {0x4000, 0, 0xFFFFFFFF},
         "0004000h: E6 31 34 \tBCLR\t;cut off at end of image\n"},
        {"a one-word instruction at the last word is whole",
         {0xE1, 0x53},
         {0, 0, 5},
         "0000000h: E1 53 \tCALL.NG\t (R3)\n"},
        {"an empty image", {}, {0, 0, 0xFFFFFFFF}, ""},
        {"a single byte", {0xFF}, {0, 0, 0xFFFFFFFF}, ""},
    };
    for (const WalkCase& row : table) {
        EXPECT_EQ(list(row.image, row.range), row.expected) << row.name;
    }
}

// Every two-word form, cut off at the image's end, prints the marked line.
TEST(Walk, EveryTwoWordOpcodeIsCutOffAtTheImageEnd) {
    for (unsigned opcode = 0; opcode < 256; ++opcode) {
        const OpcodeEntry& entry = lookupOpcode(opcode);
        if (entry.words != 2) {
            continue;
        }
        const std::string text = list({static_cast<std::uint8_t>(opcode), 0x12}, {0, 0, 1});
        char expected[80];
        std::snprintf(expected, sizeof expected, "0000000h: %02X 12 \t%s\t;cut off at end of image\n", opcode,
                      entry.mnemonic.c_str());
        EXPECT_EQ(text, expected);
    }
}

// A frame's opening as long as a frame's text may be.
constexpr std::string_view longestOpen = "<p class=\"l\" id=";
static_assert(longestOpen.size() == LineFrame::maxText);

// What the frame below writes for the `k`th line it takes: the first few far
// longer than a line may be, so that the walk must not count on the room it
// had before.
std::string takenLine(std::uint32_t index, std::size_t k) {
    return "taken " + std::to_string(index) + std::string(k < 4 ? 16 * OutputSink::lineLimit : 8, '.') + "\n";
}

// Takes every other transfer it is offered, as a line of its own, and notes
// every index it is offered.
class EveryOtherTransfer final : public LineFrame {
public:
    EveryOtherTransfer() : LineFrame(longestOpen, "\">", "</a>\n") {}
    bool take(std::uint32_t index, OutputSink& out) override {
        offered.push_back(index);
        if (offered.size() % 2 == 0) {
            return false;
        }
        out.write(takenLine(index, offered.size() / 2));
        return true;
    }
    std::vector<std::uint32_t> offered;
};

// A framed walk is the plain walk's lines, each in its frame, but for the
// whole transfers' lines the frame takes; on either path, at the image's end
// (cut off or not) and at a limit inside the image.
TEST(Walk, AFramedWalkIsThePlainWalkInFrames) {
    std::mt19937 random(31);
    std::vector<std::uint8_t> image(2 * templateListingWords + 7);
    for (std::uint8_t& byte : image) {
        byte = static_cast<std::uint8_t>(random());
    }
    image[image.size() - 3] = 0xE0;  // CALL at the last word: cut off, or whole at the odd byte
    const ImageView view{image.data(), static_cast<std::uint32_t>(image.size())};
    for (const LinePath path : {LinePath::Forms, LinePath::Templates}) {
        for (const std::uint32_t limit : {view.wordCount(), view.wordCount() - 2, view.wordCount() / 3}) {
            const WalkBounds bounds{0xFFFF0000u, limit, sfrNames, 0, path};
            StringSink plain;
            const std::uint32_t plainEnd = listInstructions(view, bounds, 0, limit, plain);
            StringSink framed;
            EveryOtherTransfer frame;
            const std::uint32_t framedEnd = listInstructions(view, bounds, 0, limit, framed, frame);
            EXPECT_EQ(framedEnd, plainEnd);
            // The plain lines in frames, instruction by instruction.
            std::string expected;
            std::vector<std::uint32_t> transfers;
            const std::string& lines = plain.text();
            std::size_t at = 0;
            for (std::uint32_t index = 0; at < lines.size();) {
                const std::size_t feed = lines.find('\n', at);
                const OpcodeEntry& entry = lookupOpcode(image[std::size_t{index} * 2]);
                const bool whole = index + entry.words <= limit;
                if (whole && entry.transfers()) {
                    transfers.push_back(index);
                }
                if (whole && entry.transfers() && transfers.size() % 2 == 1) {
                    expected += takenLine(index, transfers.size() / 2);
                } else {
                    char anchor[16];
                    std::snprintf(anchor, sizeof anchor, "%08X", bounds.baseAddress + 2 * index);
                    expected += std::string(longestOpen) + anchor + "\">" + lines.substr(at, feed - at) + "</a>\n";
                }
                at = feed + 1;
                index += entry.words;
            }
            ASSERT_GT(transfers.size(), 1000u);
            EXPECT_EQ(frame.offered, transfers);
            ASSERT_TRUE(framed.text() == expected) << "limit " << limit << ", path " << static_cast<int>(path);
        }
    }
}

}  // namespace
}  // namespace nervakol::testing
