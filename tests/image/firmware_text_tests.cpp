// Intel HEX and S-record text: every record type, every fault with its line,
// and images that come back the same from their own encoding.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "image/firmware_text.h"

namespace nervakol {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Parses text that must be accepted. A fault is recorded with its line but does not stop the test,
// because gtest's fatal assertions cannot be used in a function that returns a value; the caller
// then compares whatever image was left.
FirmwareImage parsed(FirmwareFormat format, const std::string& text) {
    FirmwareImage image;
    FirmwareError error;
    EXPECT_TRUE(parseFirmware(format, text, image, error)) << error.line << ": " << error.what;
    return image;
}

// Compares by index, so the expected runs must be listed in ascending address order, with touching
// data already joined.
void expectRuns(const FirmwareImage& image, const std::vector<Run>& runs) {
    // Fatal, because the loop indexes both lists by the expected size. It leaves only this helper,
    // and the calling test goes on.
    ASSERT_EQ(image.runs.size(), runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(image.runs[i].address, runs[i].address) << i;
        EXPECT_EQ(image.runs[i].bytes, runs[i].bytes) << i;
    }
}

TEST(IntelHex, EveryRecordType) {
    const FirmwareImage image = parsed(FirmwareFormat::IntelHex,
                                       ":040000000012345660\r\n"  // data at 0, CR LF
                                       "\n"                       // a blank line
                                       ":020000040001F9\n"        // upper half 0001h
                                       ":02FFFF00AABB9B\n"        // 1FFFFh and 20000h: a linear address carries
                                       ":020000023000CC\n"        // segment 3000h, base 30000h
                                       ":02FFFF00CCDD57\n"        // 3FFFFh, then 30000h: the offset wraps
                                       ":040000050000800077\n"    // start address
                                       ":00000001FF");            // no line end after the last line
    // The runs come out sorted by address, not in file order: the byte DD wrapped to 30000h and so
    // stands before CC at 3FFFFh, though it was read after it.
    expectRuns(image, {{0, {0x00, 0x12, 0x34, 0x56}}, {0x1FFFF, {0xAA, 0xBB}}, {0x30000, {0xDD}}, {0x3FFFF, {0xCC}}});
    EXPECT_EQ(image.startAddress, "0008000h");
    // A type 03 start address keeps its segment and offset apart, where type 05 gives one linear
    // number.
    EXPECT_EQ(parsed(FirmwareFormat::IntelHex, ":0400000312345678E5\n:00000001FF\n").startAddress, "1234h:5678h");
    // Overlapping records that agree are one run.
    expectRuns(parsed(FirmwareFormat::IntelHex, ":020000001122CB\n:020001002233A8\n:00000001FF\n"),
               {{0, {0x11, 0x22, 0x33}}});
}

TEST(SRecord, EveryRecordType) {
    // S1, S2 and S3 carry addresses of 2, 3 and 4 bytes. The S5 count of 3 covers just those data
    // records, not the S0 header, which also adds no run.
    const FirmwareImage image = parsed(FirmwareFormat::SRecord,
                                       "S0060000686472BB\r\n"
                                       "S1058000001268\n"
                                       "\n"
                                       "S206018000FFFF7A\n"
                                       "S307FFFF0000F8FF03\n"
                                       "S5030003F9\n"
                                       "S705000080007A\n");
    expectRuns(image, {{0x8000, {0x00, 0x12}}, {0x18000, {0xFF, 0xFF}}, {0xFFFF0000u, {0xF8, 0xFF}}});
    EXPECT_EQ(image.startAddress, "0008000h");
    EXPECT_EQ(parsed(FirmwareFormat::SRecord, "S1050000FFFFFC\nS90380007C\n").startAddress, "0008000h");
    // S6 is the 24-bit form of the record count, and S8 ends the file with a 24-bit start address.
    EXPECT_EQ(parsed(FirmwareFormat::SRecord, "S1050000FFFFFC\nS604000001FA\nS8040180007A\n").startAddress, "0018000h");
}

TEST(FirmwareText, EachFaultNamesItsLine) {
    const struct {
        FirmwareFormat format;
        std::string text;
        // Counted from 1 with blank lines included; 0 when the text has no line at all. A missing
        // final record is reported on the last line.
        std::size_t line;
        std::string what;
    } table[] = {
        {FirmwareFormat::IntelHex, ":0100000000FE\n:00000001FF\n", 1, "bad checksum FEh, expected FFh"},
        {FirmwareFormat::IntelHex, "\n:0200000000FE\n", 2, "the byte count 02h does not match the record's length"},
        {FirmwareFormat::IntelHex, ":01000000G0FF\n", 1, "\"G\" is not a hex digit"},
        {FirmwareFormat::IntelHex, ":0100000000F\n", 1, "an odd number of hex digits"},
        {FirmwareFormat::IntelHex, "0100000000FF\n", 1, "a record must start with ':'"},
        {FirmwareFormat::IntelHex, ":00000006FA\n", 1, "unknown record type 06h"},
        {FirmwareFormat::IntelHex, ":00000001FF\n:0100000000FF\n", 2, "a record after the end-of-file record"},
        {FirmwareFormat::IntelHex, ":0100000000FF\n", 1, "no end-of-file record (type 01)"},
        {FirmwareFormat::IntelHex, "", 0, "no end-of-file record (type 01)"},
        {FirmwareFormat::IntelHex, ":0100000011EE\n:0100000022DD\n:00000001FF\n", 2,
         "address 0000000h is given 11h on line 1 and 22h here"},
        {FirmwareFormat::IntelHex, ":02000004FFFFFC\n:02FFFF00AABB9B\n:00000001FF\n", 2, "data past address FFFFFFFFh"},
        {FirmwareFormat::IntelHex, ":0100000400FB\n", 1, "a type 04h record holds 2 bytes, not 1"},
        {FirmwareFormat::IntelHex, ":01000001AA54\n", 1, "a type 01h record holds 0 bytes, not 1"},
        {FirmwareFormat::SRecord, "S1058000001269\nS9030000FC\n", 1, "bad checksum 69h, expected 68h"},
        {FirmwareFormat::SRecord, "S1058000001268\nS5030002FA\nS9030000FC\n", 2,
         "the record count 2 disagrees with the 1 data records before it"},
        {FirmwareFormat::SRecord, "S4030000FC\n", 1, "unknown record type S4"},
        {FirmwareFormat::SRecord, "S1058000001268\n", 1, "no termination record (S7, S8 or S9)"},
        {FirmwareFormat::SRecord, "S90380007C\nS1058000001268\n", 2, "a record after the termination record"},
        {FirmwareFormat::SRecord, "S10580000012\n", 1, "the byte count 05h does not match the record's length"},
        {FirmwareFormat::SRecord, "S307FFFFFFFF0102F9\nS9030000FC\n", 1, "data past address FFFFFFFFh"},
        {FirmwareFormat::SRecord, "X1058000001268\n", 1, "a record must start with S and a type digit"},
        // Checksums wrong only in their high bits.
        {FirmwareFormat::IntelHex, ":01000000000F\n:00000001FF\n", 1, "bad checksum 0Fh, expected FFh"},
        {FirmwareFormat::SRecord, "S10580000012E8\nS9030000FC\n", 1, "bad checksum E8h, expected 68h"},
    };
    // An Intel HEX checksum is the two's complement of the byte sum: 01h gives FFh. An S-record
    // uses the one's complement: 05h + 80h + 00h + 00h + 12h = 97h gives 68h. The messages are
    // compared whole, so changing a word in the parser means changing it here.
    for (const auto& row : table) {
        // Fresh for each row, so a line or message left by an earlier row cannot satisfy this one.
        FirmwareImage image;
        FirmwareError error;
        EXPECT_FALSE(parseFirmware(row.format, row.text, image, error)) << row.text;
        EXPECT_EQ(error.line, row.line) << row.text;
        EXPECT_EQ(error.what, row.what) << row.text;
    }
}

// A type 04 record after a type 02 replaces the segment's base; a record
// count off by exactly 65,536 is still wrong.
TEST(FirmwareText, BasesAndCountsDoNotWrap) {
    // If the two bases were added, the byte would land at 40000h instead of 10000h.
    expectRuns(parsed(FirmwareFormat::IntelHex, ":020000023000CC\n:020000040001F9\n:0100000011EE\n:00000001FF\n"),
               {{0x10000, {0x11}}});
    std::string text;
    char record[32];
    // 10001h records are 65,537, which is 1 in 16 bits, so a counter cut to the width of the S5
    // field would agree with the count of 1 below.
    for (unsigned i = 0; i < 0x10001; ++i) {
        // Addresses repeat once 2 * i passes FFFFh. Each record holds the same byte AAh, so the
        // repeats agree and no conflicting-data fault hides the count fault.
        const unsigned address = 2 * i;
        // The 4 is the record's byte count: two address bytes, one data byte and the checksum. For
        // i = 1 the sum is 4 + 0 + 2 + AAh = B0h, and its complement 4Fh ends the record.
        const unsigned sum = 4 + ((address >> 8) & 0xFF) + (address & 0xFF) + 0xAA;
        std::snprintf(record, sizeof record, "S104%04XAA%02X\n", address & 0xFFFF, ~sum & 0xFF);
        text += record;
    }
    text += "S5030001FB\nS9030000FC\n";
    FirmwareImage image;
    FirmwareError error;
    EXPECT_FALSE(parseFirmware(FirmwareFormat::SRecord, text, image, error));
    EXPECT_EQ(error.what, "the record count 1 disagrees with the 65537 data records before it");
}

// A record at 0 and one at FFFF0000h are two runs of their bytes, not 4 GiB.
TEST(FirmwareText, ASparseFileKeepsOnlyItsBytes) {
    const FirmwareImage image =
        parsed(FirmwareFormat::IntelHex, ":020000000012EC\n:02000004FFFFFC\n:04000000FFFFF8FF07\n:00000001FF\n");
    expectRuns(image, {{0, {0x00, 0x12}}, {0xFFFF0000u, {0xFF, 0xFF, 0xF8, 0xFF}}});
    // Two bytes from the first run and four from the second; the gap between them adds nothing.
    EXPECT_EQ(image.dataBytes(), 6u);
}

// Whatever is read comes back the same from its own encoding, in both formats.
TEST(FirmwareText, ImagesComeBackFromTheirOwnEncoding) {
    FirmwareImage image;
    // The first run starts at an odd address and ends at 1916Eh, so its encoding has to cross a 64
    // KiB boundary. The last run ends exactly at FFFFFFFFh, the highest address that is still
    // valid.
    image.runs = {{0x7FFF, Bytes(70000, 0x5A)}, {0x20000, {1, 2, 3}}, {0xFFFFFFF0u, Bytes(16, 0xC3)}};
    for (std::size_t i = 0; i < image.runs[0].bytes.size(); ++i) {
        // Neighbouring bytes differ, so records that are swapped or shifted by a few bytes show
        // up, which a constant fill would hide.
        image.runs[0].bytes[i] = static_cast<std::uint8_t>(i * 7);
    }
    image.startValue = 0x8000;
    for (FirmwareFormat format : {FirmwareFormat::IntelHex, FirmwareFormat::SRecord}) {
        // Going through the parser also checks the encoder's checksums, counts and final record,
        // since a fault in them fails inside parsed.
        const FirmwareImage again = parsed(format, encodeFirmware(format, image));
        expectRuns(again, image.runs);
        EXPECT_EQ(again.startValue, image.startValue);
    }
}

}  // namespace
}  // namespace nervakol
