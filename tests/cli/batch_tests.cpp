// The built program in batch mode: switches, header and footer, and every
// failure, each with its exact output and exit status.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <string>
#include <vector>

#include "expected_text.h"
#include "fixture_folder.h"
#include "run_program.h"

namespace nervakol::testing {
namespace {

// Each test writes its images into a fresh fixture folder, runs the built program there as a
// separate process and compares what it prints and, in nearly all of them, its exit status.
// Expected text is composed from a header, NOP lines and a footer, so a listing is checked to the
// last character, tabs included. Where the whole text can be written down, the runs are rows of a
// table. Where it cannot, as with random images, two or more runs are compared with each other,
// and the header and footer are cut off first.
const std::string executable = testedExecutable(NERVAKOL_EXECUTABLE);

// Closes the header with the empty line that stands before the first listing line. The addresses
// are passed as finished text, so each row shows the padding to seven digits and the eighth digit
// that high addresses need.
std::string header(const std::string& name, const std::string& size, const std::string& base, const std::string& start,
                   const std::string& end) {
    return headerLines(name, size, base, start, end) + "\n";
}

// Builds the listing of a run of FF FF words, each two bytes long. For example, nopLines(0x8100,
// 16) runs from 8100h to 811Eh, which is what a range of 20h bytes lists.
std::string nopLines(unsigned firstAddress, unsigned count) {
    std::string text;
    for (unsigned i = 0; i < count; ++i) {
        char line[40];
        // The width of 7 is a minimum, so FFFFFFF0h is printed with all its eight digits.
        std::snprintf(line, sizeof line, "%07Xh: FF FF \tNOP\n", firstAddress + 2 * i);
        text += line;
    }
    return text;
}

// One run of the program and its outcome. The name appears only in a failure message, and expected
// is the whole of standard output. Standard error is not compared in these tables.
struct BatchCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string expected;
    int status;
};

class Batch : public ::testing::Test {
protected:
    // The sizes are chosen for the header's KB figure, which is bytes divided by 1024 with two
    // decimals: 400h bytes give 1.00, 1000 give 0.98, and 128 and 640 give the exact halves 0.125
    // and 0.625 that test rounding. Five bytes give an odd length and a size that shows as 0.00.
    void SetUp() override {
        folder.write("rom.bin", nops(0x400));
        folder.write("k1000.bin", nops(1000));
        folder.write("five.bin", nops(5));
        folder.write("empty.bin", {});
        folder.write("k128.bin", nops(128));
        folder.write("k640.bin", nops(640));
    }
    // Runs the rows in order, each in a new process with the fixture folder as its directory.
    // EXPECT rather than ASSERT lets the remaining rows run after one fails.
    void check(const std::vector<BatchCase>& table) {
        for (const BatchCase& row : table) {
            const ProgramResult result = runExecutable(executable, row.arguments, folder.path());
            EXPECT_EQ(result.out, row.expected) << row.name;
            EXPECT_EQ(result.status, row.status) << row.name;
        }
    }
    FixtureFolder folder;
};

TEST_F(Batch, SwitchesSetTheRangeAndTheHeaderShowsIt) {
    // The entry counts from the base in force when -e is read. With -b 8000 first, entry 8100 is
    // offset 100h; with -e 100 first, a later -b 8000 shifts the same words to 8100h. A length of
    // 0 means the whole file only at offset 0, so "0,0" lists 1024 bytes while "-e 100" lists
    // none. The footer counts the range and not the lines: 3FC,100 prints two lines and 256. A
    // range cut at offset 2^32 counts up to there, so from 3F8h it is 4294967296 - 1016 =
    // 4294966280.
    check({
        {"upper-case switches",
         {"-B", "8000", "-E", "8100,20", "rom.bin"},
         header("ROM.BIN", "1.00", "0008000", "0008100", "0008120") + nopLines(0x8100, 16) + footer("32"),
         0},
        {"a base after -e moves addresses, not words",
         {"-e", "100,20", "-b", "8000", "rom.bin"},
         header("ROM.BIN", "1.00", "0008000", "0008100", "0008120") + nopLines(0x8100, 16) + footer("32"),
         0},
        {"an odd entry rounds down",
         {"-e", "101,4", "rom.bin"},
         header("ROM.BIN", "1.00", "0000000", "0000100", "0000104") + nopLines(0x100, 2) + footer("4"),
         0},
        {"no comma keeps the length",
         {"-e", "100", "rom.bin"},
         header("ROM.BIN", "1.00", "0000000", "0000100", "0000100") + footer("0"),
         0},
        {"0,0 lists the whole file",
         {"-e", "0,0", "rom.bin"},
         header("ROM.BIN", "1.00", "0000000", "0000000", "0000400") + nopLines(0, 0x200) + footer("1024"),
         0},
        {"0x prefix",
         {"-b", "0x8000", "-e", "0x8000,4", "rom.bin"},
         header("ROM.BIN", "1.00", "0008000", "0008000", "0008004") + nopLines(0x8000, 2) + footer("4"),
         0},
        {"h stops the scan, so the length stays 0 and the whole file is listed",
         {"-b", "8000h", "-e", "8000h,4", "rom.bin"},
         header("ROM.BIN", "1.00", "0008000", "0008000", "0008400") + nopLines(0x8000, 0x200) + footer("1024"),
         0},
        // A range whose end offset from the base would pass 2^32 reaches the
        // image's end (shown as the base plus 2^32, which is the base).
        {"a range from FFFFFFF0h ends at FFFFFFFFh, past this image",
         {"-e", "FFFFFFF0,20", "rom.bin"},
         header("ROM.BIN", "1.00", "0000000", "FFFFFFF0", "0000000") + footer("16"),
         0},
        {"under a high base, the range lists through the wrap to 0",
         {"-b", "FFFFFFF0", "-e", "FFFFFFF0,20", "rom.bin"},
         header("ROM.BIN", "1.00", "FFFFFFF0", "FFFFFFF0", "0000010") + nopLines(0xFFFFFFF0, 8) + nopLines(0, 8) +
             footer("32"),
         0},
        {"an entry numerically below a high base lies past the wrap",
         {"-b", "FFFFFFF0", "-e", "0,4", "rom.bin"},
         header("ROM.BIN", "1.00", "FFFFFFF0", "0000000", "0000004") + nopLines(0, 2) + footer("4"),
         0},
        {"under a high base, an end offset past 2^32 reaches the image's end",
         {"-b", "FFFFFFF0", "-e", "3E0,FFFFFFFF", "rom.bin"},
         header("ROM.BIN", "1.00", "FFFFFFF0", "00003E0", "FFFFFFF0") + nopLines(0x3E0, 8) + footer("4294966288"),
         0},
        {"a length to past 2^32 lists from the entry to the image's end",
         {"-e", "3F8,FFFFFFFF", "rom.bin"},
         header("ROM.BIN", "1.00", "0000000", "00003F8", "0000000") + nopLines(0x3F8, 4) + footer("4294966280"),
         0},
        {"a length that ends exactly at 2^32 is no wrap either",
         {"-e", "3F8,FFFFFC08", "rom.bin"},
         header("ROM.BIN", "1.00", "0000000", "00003F8", "0000000") + nopLines(0x3F8, 4) + footer("4294966280"),
         0},
        {"a range past the image lists to the image's end",
         {"-e", "3FC,100", "rom.bin"},
         header("ROM.BIN", "1.00", "0000000", "00003FC", "00004FC") + nopLines(0x3FC, 2) + footer("256"),
         0},
        {"1000 bytes",
         {"k1000.bin"},
         header("K1000.BIN", "0.98", "0000000", "0000000", "00003E8") + nopLines(0, 500) + footer("1000"),
         0},
        {"an odd last byte is not listed",
         {"five.bin"},
         header("FIVE.BIN", "0.00", "0000000", "0000000", "0000004") + nopLines(0, 2) + footer("4"),
         0},
        {"an empty file", {"empty.bin"}, header("EMPTY.BIN", "0.00", "0000000", "0000000", "0000000") + footer("0"), 0},
        {"0.125 KB rounds up",
         {"-e", "0,2", "k128.bin"},
         header("K128.BIN", "0.13", "0000000", "0000000", "0000002") + nopLines(0, 1) + footer("2"),
         0},
        {"0.625 KB rounds up",
         {"-e", "0,2", "k640.bin"},
         header("K640.BIN", "0.63", "0000000", "0000000", "0000002") + nopLines(0, 1) + footer("2"),
         0},
        {"the name is found whatever its case",
         {"-e", "0,2", "ROM.bin"},
         header("ROM.BIN", "1.00", "0000000", "0000000", "0000002") + nopLines(0, 1) + footer("2"),
         0},
    });
}

TEST_F(Batch, FailuresSayWhyAndEndWithStatusOne) {
    // The program must find a directory under a name that otherwise looks like an image, so a
    // failure to create it ends the test at once.
    ASSERT_EQ(mkdir((folder.path() / "folder.bin").c_str(), 0755), 0);
    // The last argument is the file name even if it looks like a switch, hence "Cannot open -I."
    // for a lone -i. A switch before it takes the next argument unseen, so in "-b 100 -e rom.bin"
    // the name is used up as the range and an empty name is left. File names are shown in upper
    // case, but unknown arguments are shown as typed.
    check({
        {"-i alone is the file name", {"-i"}, "Cannot open -I.\n", 1},
        {"a switch took the last argument", {"-b", "100"}, "Cannot open .\n", 1},
        {"an empty name", {""}, "Cannot open .\n", 1},
        {"no such file", {"missing.bin"}, "Cannot open MISSING.BIN.\n", 1},
        {"a directory", {"folder.bin"}, "Cannot open FOLDER.BIN.\n", 1},
        {"an unknown switch", {"-x", "rom.bin"}, "Unknown argument -x.\n", 1},
        {"-e missing its value is the file name", {"-e"}, "Cannot open -E.\n", 1},
        {"-b takes -e as its value", {"-b", "-e"}, "Cannot open .\n", 1},
        {"-e takes the file name as its value", {"-b", "100", "-e", "rom.bin"}, "Cannot open .\n", 1},
        {"a file name before switches", {"rom.bin", "-b", "100"}, "Unknown argument rom.bin.\n", 1},
        {"a switch with a suffix", {"-bx", "100", "rom.bin"}, "Unknown argument -bx.\n", 1},
    });
}

// What only a POSIX system has: FIFOs, device files, names that differ in case.
TEST_F(Batch, PosixFilesThatAreNoImagesAreRefused) {
    // The expected line ending serves as the platform test: where output ends in CR LF, the calls
    // and file names below do not apply.
    if (expectCrLf()) {
        GTEST_SKIP() << "POSIX file kinds";
    }
    // Opening a FIFO for reading normally waits for a writer. None ever comes here, so a program
    // that waited would hang the test instead of failing it.
    ASSERT_EQ(mkfifo((folder.path() / "fifo.bin").c_str(), 0644), 0);
    // Both files match Twin.bin when case is ignored and neither matches it exactly, so there is
    // no single file to choose.
    folder.write("twin.bin", nops(4));
    folder.write("TWIN.BIN", nops(4));
    check({
        {"a FIFO with no writer does not block", {"fifo.bin"}, "Cannot open FIFO.BIN.\n", 1},
        {"a device", {"/dev/null"}, "Cannot open /DEV/NULL.\n", 1},
        {"two names differing in case, neither exact", {"Twin.bin"}, "Cannot open TWIN.BIN.\n", 1},
    });
}

TEST_F(Batch, TheExactNameWinsOverOthersDifferingInCase) {
    if (expectCrLf()) {
        GTEST_SKIP() << "names that differ only in case are one name on Windows";
    }
    // The two files differ in length because the header prints the name in upper case for either
    // of them. Only the end address 4 and the second NOP line show that TWIN.BIN was the one read.
    folder.write("twin.bin", nops(2));
    folder.write("TWIN.BIN", nops(4));
    const ProgramResult result = runExecutable(executable, {"TWIN.BIN"}, folder.path());
    EXPECT_EQ(result.out, header("TWIN.BIN", "0.00", "0000000", "0000000", "0000004") + nopLines(0, 2) + footer("4"));
}

// Every two-word opcode alone at the end of an image prints the marked line
// with the bytes the file holds, and the header and footer keep the range.
TEST_F(Batch, EveryTwoWordInstructionIsCutOffAtTheImageEnd) {
    // Indexed by the first opcode byte. An entry left null is an opcode this test does not run.
    const char* twoWordMnemonics[256] = {};
    // In this block the low four bits alone select the mnemonic, so 20h, 30h, 40h and 50h are all
    // ADDB and 5Fh is CMP.
    for (unsigned op = 0x20; op < 0x60; ++op) {
        static const char* const arithmetic[16] = {"ADDB", "ADCB", "SUBB", "SBCB", "ANDB", "ORB", "XORB", "CMPB",
                                                   "ADD",  "ADC",  "SUB",  "SBC",  "AND",  "OR",  "XOR",  "CMP"};
        twoWordMnemonics[op] = arithmetic[op & 0xF];
    }
    // Opcodes outside 20h to 5Fh follow no such pattern and are listed one by one. With the 64
    // above they make 97 runs of the program.
    const std::pair<unsigned, const char*> others[] = {
        {0x76, "BTST"}, {0x77, "BMOV"}, {0xC6, "MOVB"}, {0xC7, "MOVB"},  {0xCE, "MOV"},   {0xCF, "MOV"},
        {0xD0, "MOVB"}, {0xD1, "MOVB"}, {0xD2, "MOVB"}, {0xD3, "MOVB"},  {0xD7, "MOVSE"}, {0xD8, "MOV"},
        {0xD9, "MOV"},  {0xDA, "MOV"},  {0xDB, "MOV"},  {0xDF, "MOVZE"}, {0xE0, "CALL"},  {0xE2, "SCALL"},
        {0xE3, "JMP"},  {0xE5, "SJMP"}, {0xE6, "BCLR"}, {0xE7, "BSET"},  {0xE8, "BBC"},   {0xE9, "BBS"},
        {0xEA, "BBCS"}, {0xEB, "BBSC"}, {0xEC, "BBC"},  {0xED, "BBS"},   {0xEE, "BBCS"},  {0xEF, "BBSC"},
        {0xFC, "DBNZ"}, {0xFD, "LDM"},  {0xFE, "STM"},
    };
    for (const auto& [op, mnemonic] : others) {
        twoWordMnemonics[op] = mnemonic;
    }
    for (unsigned op = 0; op < 256; ++op) {
        if (twoWordMnemonics[op] == nullptr) {
            continue;
        }
        // One NOP, then three of the four bytes the instruction needs. The file ends at offset 5,
        // so the instruction at offset 2 lacks its last byte.
        folder.write("cut.bin", {0xFF, 0xFF, static_cast<unsigned char>(op), 0x12, 0x34});
        char line[80];
        // All three remaining bytes are expected, the odd last one too, although an odd byte with
        // no instruction to belong to gets no line. The mnemonic stands without operands.
        std::snprintf(line, sizeof line, "0000002h: %02X 12 34 \t%s\t;cut off at end of image\n", op,
                      twoWordMnemonics[op]);
        // The range of 10h bytes reaches past the five in the file, so the header must still show
        // the end 0000010 and the footer 16.
        const ProgramResult result = runExecutable(executable, {"-e", "0,10", "cut.bin"}, folder.path());
        EXPECT_EQ(result.out,
                  header("CUT.BIN", "0.00", "0000000", "0000000", "0000010") + nopLines(0, 1) + line + footer("16"))
            << std::hex << op;
        // A cut-off instruction is part of a normal listing and not a failure.
        EXPECT_EQ(result.status, 0);
    }
}

// The listing lines of a batch run: its output without the header's nine
// lines and the footer's three.
std::string listingLines(const std::string& out) {
    std::size_t begin = 0;
    for (int i = 0; i < 9 && begin != std::string::npos; ++i) {
        begin = out.find('\n', begin) + 1;
    }
    // The search runs from the end, so the match is the footer's rule and not one in the header.
    // The text returned keeps the newline of its last listing line, without which joined pieces
    // could not equal a whole listing.
    const std::size_t end = out.rfind("\n/=====");
    // The positions are unsigned, so an end before the beginning has to be caught before the
    // subtraction, which would otherwise wrap to a huge length.
    return begin == 0 || end == std::string::npos || end < begin ? std::string() : out.substr(begin, end - begin);
}

// A long listing prints its lines from the line templates, a short one
// (below 64 Ki words) by the forms alone: a 1 MiB random image listed whole
// is exactly the same text as its sixteenths listed one at a time. Two NOPs
// before each sixteenth's end make every walk arrive at the boundary.
TEST_F(Batch, ALongListingReadsTheSameAsItsPiecesListedApart) {
    constexpr std::size_t size = 1 << 20;
    // A piece is 10000h bytes or 32 Ki words, below the limit of 64 Ki words, while the whole
    // image has 512 Ki words. The two sides of the comparison therefore take the two different
    // ways of printing.
    constexpr std::size_t piece = size / 16;
    std::vector<unsigned char> image(size);
    // A fixed seed gives the same image in every run, so a difference can be reproduced.
    std::uint32_t state = 20261222;
    for (unsigned char& b : image) {
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods.
        b = static_cast<unsigned char>(state >> 24);
    }
    // The last piece ends with the image, so only the 15 inner boundaries need the padding.
    for (std::size_t boundary = piece; boundary < size; boundary += piece) {
        // Four FF bytes are two NOP words. If a two-word instruction starts just before them, it
        // swallows the first as its second word, and the other still brings the walk to the
        // boundary. With a single NOP, the whole listing could step over the boundary while the
        // next piece starts on it.
        std::fill(image.begin() + static_cast<std::ptrdiff_t>(boundary - 4),
                  image.begin() + static_cast<std::ptrdiff_t>(boundary), 0xFF);
    }
    folder.write("big.bin", image);
    const ProgramResult whole = runExecutable(executable, {"-b", "8000", "big.bin"}, folder.path());
    ASSERT_EQ(whole.status, 0);
    std::string pieces;
    for (std::size_t start = 0; start < size; start += piece) {
        char range[40];
        // The entry includes the base given by -b, so the first range is 8000,10000 and the second
        // 18000,10000.
        std::snprintf(range, sizeof range, "%zX,%zX", 0x8000 + start, piece);
        const ProgramResult part = runExecutable(executable, {"-b", "8000", "-e", range, "big.bin"}, folder.path());
        ASSERT_EQ(part.status, 0) << range;
        pieces += listingLines(part.out);
    }
    const std::string wholeLines = listingLines(whole.out);
    // Two empty texts would also be equal, so the listing must first prove to be of a plausible
    // size, here over ten characters for each image byte.
    EXPECT_GT(wholeLines.size(), size * 10);
    // Compared inside EXPECT_TRUE so that a failure does not print two texts of more than ten
    // megabytes each.
    EXPECT_TRUE(wholeLines == pieces) << "the whole listing and its pieces differ";
}

// A large file is read in pieces of 2 MiB on several threads: around each
// piece's edges and at its odd last byte it lists as the same bytes do from
// standard input, and as with one thread.
TEST_F(Batch, AFileReadInPiecesListsAsItsBytesDo) {
    // Has to agree with the size of the pieces the program reads, or the edges tested below would
    // lie inside a piece.
    constexpr std::size_t piece = std::size_t{2} << 20;
    // Four full pieces and a short fifth of 1235 bytes, which makes the length odd.
    std::vector<unsigned char> image(4 * piece + 1235);
    std::uint32_t state = 7;
    for (unsigned char& b : image) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<unsigned char>(state >> 24);
    }
    folder.write("pieces.bin", image);
    const std::string bytes(image.begin(), image.end());
    for (const std::size_t edge : {piece, 2 * piece, 3 * piece, 4 * piece, image.size()}) {
        // The window of 40h bytes begins 24 bytes before the edge and reaches 40 beyond it: around
        // the first edge, 200000h, it runs from 1FFFE8h to 200028h. For the image's end the start
        // is odd and is rounded down by the program, and the range runs past the last byte.
        const std::size_t from = edge - 24;
        char range[40];
        std::snprintf(range, sizeof range, "%zX,40", from);
        // All three runs start at the same entry, so they decode the random bytes in step and need
        // no NOPs at the edges.
        const ProgramResult file = runExecutable(executable, {"-e", range, "pieces.bin"}, folder.path());
        const ProgramResult one = runExecutable(executable, {"--threads=1", "-e", range, "pieces.bin"}, folder.path());
        // The header names the image "-" here, which is why only the listing lines are compared.
        const ProgramResult piped = runExecutable(executable, {"-e", range, "-"}, folder.path(), bytes);
        ASSERT_EQ(file.status, 0) << range << file.err;
        ASSERT_EQ(piped.status, 0) << range << piped.err;
        // Keeps the two comparisons below from passing on empty text.
        EXPECT_GT(listingLines(file.out).size(), 200u) << range;
        EXPECT_EQ(listingLines(file.out), listingLines(piped.out)) << range;
        EXPECT_EQ(listingLines(file.out), listingLines(one.out)) << range;
    }
}

TEST_F(Batch, AFileOfFourGigabytesIsRefused) {
    const auto path = folder.path() / "huge.bin";
    folder.write("huge.bin", {});
    std::error_code error;
    // Exactly 2^32 bytes, the smallest size that must be refused.
    std::filesystem::resize_file(path, 0x100000000ull, error);  // sparse: no disk space used
    if (error) {
        GTEST_SKIP() << "this file system cannot hold a sparse 4 GiB file";
    }
    const ProgramResult result = runExecutable(executable, {"huge.bin"}, folder.path());
    EXPECT_EQ(result.out, "File too large (4 GB or more).\n");
    EXPECT_EQ(result.status, 1);
}

// A file whose reported size differs from what a read delivers: sysfs
// attributes report a page but hold a few bytes.
TEST_F(Batch, ASizeMismatchIsReported) {
    const char* attribute = "/sys/kernel/mm/transparent_hugepage/enabled";
    struct stat info {};
    // Where the attribute is absent or reports no size, there is no mismatch to provoke, so the
    // test is skipped.
    if (expectCrLf() || stat(attribute, &info) != 0 || info.st_size == 0) {
        GTEST_SKIP() << "no sysfs attribute with a reported size here";
    }
    const ProgramResult result = runExecutable(executable, {attribute}, folder.path());
    EXPECT_EQ(result.out, "Bytes read and file size mismatch.\n");
    EXPECT_EQ(result.status, 1);
}

TEST_F(Batch, NoArgumentsShowTheUsageScreen) {
    const ProgramResult result = runExecutable(executable, {}, folder.path());
    // The date and time change with the build, so they are matched by form only, with the day
    // padded by a space as in __DATE__. The rest is literal, and regex_match demands that nothing
    // comes before or after it.
    const std::regex usage(
        "NERVAKOL Version 0\\.03Beta\nSM600x/6010 Series MCU Disassembler\n"
        "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 1-3][0-9] [0-9]{4}  [0-2][0-9]:[0-5][0-9]:[0-6][0-9]\n\n"
        "Usage: NERVAKOL \\[-<sw> \\[-<sw>\\]\\.\\.\\.\\] \\[<filename>\\]\n\n"
        "<Switches>\n  b <base address> \n  e <entry,length> \n  i - Interactive Mode\n");
    EXPECT_TRUE(std::regex_match(result.out, usage)) << result.out;
    EXPECT_EQ(result.status, 0);
}

TEST_F(Batch, AVeryLongFileNameIsShownWhole) {
    // Far longer than the 255 bytes usual file systems allow for one name, so opening must fail.
    // The message has to carry all 3000 letters, which a buffer of fixed size could cut short.
    const std::string name(3000, 'n');
    const ProgramResult result = runExecutable(executable, {name}, folder.path());
    EXPECT_EQ(result.out, "Cannot open " + std::string(3000, 'N') + ".\n");
    EXPECT_EQ(result.status, 1);
}

}  // namespace
}  // namespace nervakol::testing
