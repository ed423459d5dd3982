// Firmware images of separate runs listed as one address space.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "analysis/program_words.h"
#include "engine/listing.h"
#include "image/memory_map.h"
#include "views/annotated_listing.h"
#include "views/listing_view.h"

namespace nervakol {
namespace {

std::string listed(const FirmwareImage& image, std::uint32_t base, std::uint32_t start, std::uint32_t end,
                   ViewKind kind = ViewKind::Text, bool labels = false) {
    StringSink out;
    ListingView view;
    view.kind = kind;
    view.annotations.labels = labels;
    view.list(programWords(firmwareMemoryMap(image)), {base, start, end}, out);
    return out.text();
}

std::uint32_t firmwareWordCount(const FirmwareImage& image) { return firmwareMemoryMap(image).wordCount(); }

TEST(FirmwareListing, GapsBetweenRunsAreOneLineEach) {
    FirmwareImage image;
    image.runs = {{0x8000, {0xFF, 0xFF, 0x00, 0x12}}, {0x8010, {0xF8, 0xFF}}, {0x9000, {0xFF, 0xFF}}};
    const std::uint32_t words = firmwareWordCount(image);
    EXPECT_EQ(words, 0x801u);
    EXPECT_EQ(listed(image, 0x8000, 0, words),
              "0008000h: FF FF \tNOP\n"
              "0008002h: 00 12 \tADDB\t R1, R2\n"
              "; no data from 0008004h to 000800Fh\n"
              "0008010h: F8 FF \tRET\n"
              "; no data from 0008012h to 0008FFFh\n"
              "0009000h: FF FF \tNOP\n");
    // A range inside the second run shows no gap; one that spans a gap does;
    // -b moves the whole image; JSON has no gap lines.
    EXPECT_EQ(listed(image, 0x8000, 8, 9), "0008010h: F8 FF \tRET\n");
    EXPECT_EQ(listed(image, 0x100, 1, 9),
              "0000102h: 00 12 \tADDB\t R1, R2\n"
              "; no data from 0000104h to 000010Fh\n"
              "0000110h: F8 FF \tRET\n");
    EXPECT_EQ(listed(image, 0x8000, 0, words, ViewKind::Json).find("no data"), std::string::npos);
}

TEST(FirmwareListing, LoneBytesAndInstructionsCutOffByAGap) {
    FirmwareImage image;
    // A NOP and a MOV whose extension word is missing, with a lone byte after
    // it; then a run whose first byte is lone.
    image.runs = {{0x8000, {0xFF, 0xFF, 0xD8, 0x05, 0x34}}, {0x8009, {0x77, 0xFF, 0xFF}}};
    EXPECT_EQ(listed(image, 0x8000, 0, firmwareWordCount(image)),
              "0008000h: FF FF \tNOP\n"
              "0008002h: D8 05 34 \tMOV\t;cut off at end of image\n"
              "; no data from 0008005h to 0008008h; the lone bytes at 0008004h and 0008009h belong to no whole "
              "word\n"
              "000800Ah: FF FF \tNOP\n");
}

// The sample image written as HEX and read back lists exactly as the raw sample does.
TEST(FirmwareListing, OneRunListsAsTheRawImage) {
    std::ifstream file(NERVAKOL_SAMPLE_IMAGE, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    FirmwareImage original;
    original.runs = {{0x8000, bytes}};
    // Through text and back, in both formats.
    FirmwareImage image;
    FirmwareError error;
    ASSERT_TRUE(
        parseFirmware(FirmwareFormat::IntelHex, encodeFirmware(FirmwareFormat::IntelHex, original), image, error));
    FirmwareImage fromSRecords;
    ASSERT_TRUE(
        parseFirmware(FirmwareFormat::SRecord, encodeFirmware(FirmwareFormat::SRecord, original), fromSRecords, error));
    ASSERT_EQ(fromSRecords.runs.size(), 1u);
    EXPECT_EQ(fromSRecords.runs[0].bytes, bytes);
    const ImageView raw{bytes.data(), static_cast<std::uint32_t>(bytes.size())};
    for (const ListingRange& range : {ListingRange{0x8000, 0, 0xFFFF}, ListingRange{0x8000, 3, 40},
                                      ListingRange{0x4000, 10, 11}, ListingRange{0xFFFFFFF0u, 0, 100}}) {
        StringSink plain;
        listRange(raw, range, plain);
        EXPECT_EQ(listed(image, range.baseAddress, range.startWord, range.endWord), plain.text());
    }
}

// The same bytes list the same wherever the file's records cut them: an
// absolute target counts from the image's base, not from the run it is in.
TEST(FirmwareListing, RunsListAsTheRawImageOfTheSameBytes) {
    // From a file based at 8F00h: a NOP, then at 9000h CALL 80h (into the
    // gap), CALR back to 8F00h and DBNZ R2 to 104h (9004h).
    const std::vector<std::uint8_t> tail = {0xE0, 0x80, 0x80, 0x00, 0xAF, 0x7D, 0xFC, 0x20, 0x04, 0x01};
    std::vector<std::uint8_t> raw(0x100, 0xFF);
    raw.insert(raw.end(), tail.begin(), tail.end());
    FirmwareImage whole;
    whole.runs = {{0x8F00, raw}};
    FirmwareImage cut;
    cut.runs = {{0x8F00, {0xFF, 0xFF}}, {0x9000, tail}};
    const ImageView image{raw.data(), static_cast<std::uint32_t>(raw.size())};
    for (const bool labels : {false, true}) {
        const ListingRange range{0x8F00, 0x80, 0x85};
        StringSink expected;
        if (labels) {
            listAnnotated(image, range, {true, nullptr}, expected);
        } else {
            listRange(image, range, expected);
        }
        // Only the block after the listing may differ: 8F80h holds data in one file and not in the other.
        const auto lines = [](const std::string& text) { return text.substr(0, text.find("; targets")); };
        EXPECT_EQ(listed(whole, 0x8F00, 0x80, 0x85, ViewKind::Text, labels), expected.text());
        EXPECT_EQ(lines(listed(cut, 0x8F00, 0x80, 0x85, ViewKind::Text, labels)), lines(expected.text()));
    }
    // A branch from one run into another is labelled there; a target in the
    // gap says so; the block of targets without a line comes once, at the end.
    EXPECT_EQ(listed(cut, 0x8F00, 0, 0x85, ViewKind::Text, true),
              "sub_0008F00:\t;refs 0009004h\n"
              "0008F00h: FF FF \tNOP\n"
              "; no data from 0008F02h to 0008FFFh\n"
              "0009000h: E0 80 80 00 \tCALL  \t 0008F80h\n"
              "loc_0009004:\t;refs 0009006h\n"
              "0009004h: AF 7D \tCALR\t 0008F00h\t;dis = -0106h\n"
              "0009006h: FC 20 04 01 \tDBNZ\t R2, 0009004h\n"
              "; targets with no line of their own in this listing:\n"
              ";   0008F80h: where the file holds no data; refs 0009000h\n");
}

// --symbolic names a target only from a name in its own run.
TEST(FirmwareListing, SymbolsStayInTheirRun) {
    FirmwareImage image;
    // A NOP named "first" at 8000h; at 9000h a CALR to 9004h and a RET there.
    image.runs = {{0x8000, {0xFF, 0xFF}}, {0x9000, {0xA0, 0x01, 0xFF, 0xFF, 0xF8, 0xFF}}};
    Annotations names;
    names.labels[0x8000] = "first";
    AnalysisOptions options{false, &names};
    options.symbolic = true;
    StringSink out;
    listAnnotated(programWords(firmwareMemoryMap(image)), {0x8000, 0, 0x803}, options, ParallelOptions{1}, out);
    EXPECT_NE(out.text().find("\tCALR\t 0009004h\t;dis"), std::string::npos) << out.text();
    names.labels[0x9000] = "second";
    StringSink named;
    listAnnotated(programWords(firmwareMemoryMap(image)), {0x8000, 0, 0x803}, options, ParallelOptions{1}, named);
    EXPECT_NE(named.text().find("\tCALR\t 0009004h <second+4h>\t;dis"), std::string::npos) << named.text();
}

// A run that ends at FFFFFFFFh, in a file whose lowest address is 0.
TEST(FirmwareListing, ARunEndingAtTheTopOfTheAddressSpace) {
    FirmwareImage image;
    image.runs = {{0, {0x00, 0x12, 0x08, 0x34}}, {0xFFFFFFFCu, {0x00, 0x12, 0x08, 0x34}}};
    const std::uint32_t words = firmwareWordCount(image);
    EXPECT_EQ(words, 0x80000000u);
    EXPECT_EQ(listed(image, 0, 0, words),
              "0000000h: 00 12 \tADDB\t R1, R2\n"
              "0000002h: 08 34 \tADD\t R3, R4\n"
              "; no data from 0000004h to FFFFFFFBh\n"
              "FFFFFFFCh: 00 12 \tADDB\t R1, R2\n"
              "FFFFFFFEh: 08 34 \tADD\t R3, R4\n");
}

}  // namespace
}  // namespace nervakol
