// Firmware images of separate runs listed as one address space.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/listing.h"
#include "views/firmware_listing.h"

namespace nervakol {
namespace {

std::string listed(const FirmwareImage& image, std::uint32_t base, std::uint32_t start, std::uint32_t end,
                   bool json = false) {
    StringSink out;
    ListingView view;
    view.json = json;
    listFirmware(image, {base, start, end}, view, out);
    return out.text();
}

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
    EXPECT_EQ(listed(image, 0x8000, 0, words, true).find("no data"), std::string::npos);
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

}  // namespace
}  // namespace nervakol
