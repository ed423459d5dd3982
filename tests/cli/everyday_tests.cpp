// What a new user meets on the command line: warnings for ranges that miss
// the image, machine-read outputs that hold their format alone, options
// given twice, names files from pipes and standard input, and firmware
// faults that say what was expected.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "expected_text.h"
#include "fixture_folder.h"
#include "run_program.h"

namespace nervakol::testing {
namespace {

const std::string executable = testedExecutable(NERVAKOL_EXECUTABLE);

class Everyday : public ::testing::Test {
protected:
    void SetUp() override {
        folder.write("rom.bin", nops(0xAA));
        // NOP at 8000h, RET at 8010h.
        writeText("two.hex", ":02800000FFFF80\n:02801000F8FF77\n:00000001FF\n");
        writeText("two.srec", "S1058000FFFF7C\nS9030000FC\n");
        writeText("loop.names", "label 0 start\rcomment 2 second\r");
    }
    void writeText(const std::string& name, const std::string& text) {
        folder.write(name, std::vector<unsigned char>(text.begin(), text.end()));
    }
    void check(const std::vector<ProgramCase>& table) const { expectRuns(executable, folder.path(), table); }
    FixtureFolder folder;
};

TEST_F(Everyday, RangesThatMissTheImageWarnAndStillList) {
    const std::string nop = "\tNOP\n";
    check({
        {"an entry past the image's end",
         {"--bare", "-e", "1000,10", "rom.bin"},
         "",
         "",
         "nervakol: -e 1000,10: the entry 0001000h lies past the image's last byte at 00000A9h, so nothing is listed\n",
         0},
        {"a range that runs past the end lists what there is",
         {"--bare", "-e", "A6,10", "rom.bin"},
         "",
         "00000A6h: FF FF " + nop + "00000A8h: FF FF " + nop,
         "nervakol: -e A6,10: the range runs past the image's last byte at 00000A9h; the listing stops there\n",
         0},
        {"a range inside the image says nothing",
         {"--bare", "-e", "A6,4", "rom.bin"},
         "",
         "00000A6h: FF FF " + nop + "00000A8h: FF FF " + nop,
         "",
         0},
        {"a range lists through FFFFFFFFh to 0 without a word",
         {"--bare", "-b", "FFFFFFF0", "-e", "FFFFFFFC,8", "rom.bin"},
         "",
         "FFFFFFFCh: FF FF " + nop + "FFFFFFFEh: FF FF " + nop + "0000000h: FF FF " + nop + "0000002h: FF FF " + nop,
         "",
         0},
        {"an end offset that would pass 2^32 reaches the image's end",
         {"--bare", "-b", "FFFFFF00", "-e", "FFFFFFA4,FFFFFFF0", "rom.bin"},
         "",
         "FFFFFFA4h: FF FF " + nop + "FFFFFFA6h: FF FF " + nop + "FFFFFFA8h: FF FF " + nop,
         "nervakol: -e FFFFFFA4,FFFFFFF0: the range would pass FFFFFFFFh, so it ends there\n"
         "nervakol: -e FFFFFFA4,FFFFFFF0: the range runs past the image's last byte at FFFFFFA9h; the listing stops "
         "there\n",
         0},
        {"the same for an entry past the wrap",
         {"--bare", "-b", "FFFFFFF0", "-e", "94,FFFFFFF0", "rom.bin"},
         "",
         "0000094h: FF FF " + nop + "0000096h: FF FF " + nop + "0000098h: FF FF " + nop,
         "nervakol: -e 94,FFFFFFF0: the range would pass FFFFFFFFh, so it ends there\n"
         "nervakol: -e 94,FFFFFFF0: the range runs past the image's last byte at 0000099h; the listing stops there\n",
         0},
        {"an entry whose wrapped offset is just past the image",
         {"--bare", "-b", "FFFFFFF0", "-e", "9A,2", "rom.bin"},
         "",
         "",
         "nervakol: -e 9A,2: the entry 000009Ah lies below the base FFFFFFF0h, so nothing is listed\n",
         0},
        {"an entry below the base that the offset's wrap does not bring into the image",
         {"--bare", "-b", "100", "-e", "FC,4", "rom.bin"},
         "",
         "",
         "nervakol: -e FC,4: the entry 00000FCh lies below the base 0000100h, so nothing is listed\n",
         0},
        {"a range in a firmware file's gap",
         {"--bare", "--format=ihex", "-e", "8004,4", "two.hex"},
         "",
         "; no data from 0008002h to 000800Fh\n",
         "nervakol: -e 8004,4: the range holds none of the file's data\n",
         0},
        {"-e 0,0 lists a whole firmware file, as a raw one",
         {"--bare", "--format=ihex", "-e", "0,0", "two.hex"},
         "",
         "0008000h: FF FF " + nop + "; no data from 0008002h to 000800Fh\n0008010h: F8 FF \tRET\n",
         "",
         0},
    });
}

// A names file's vector table: each word is a data line with a comment that
// names its target, each target a routine with its label line and, under
// --follow, an entry; the words past the table stay data.
TEST_F(Everyday, VectorTablesNameAndFollowTheirTargets) {
    // At 8000h two vectors (to 8010h and 8014h), six words of data, then
    // NOP and RET at 8010h and RET at 8014h.
    const std::vector<unsigned char> image = {0x10, 0x00, 0x14, 0x00, 0xD8, 0x05, 0x34, 0x12, 0x99, 0x99, 0x99,
                                              0x99, 0x99, 0x99, 0x99, 0x99, 0xFF, 0xFF, 0xF8, 0xFF, 0xF8, 0xFF};
    folder.write("vec.bin", image);
    writeText("vec.names", "vectors 8000 2\nlabel 8014 timer_isr\n");
    const ProgramResult followed =
        runExecutable(executable, {"--bare", "--follow", "--names=vec.names", "-b", "8000", "vec.bin"}, folder.path());
    const std::string out = withoutCr(followed.out);
    EXPECT_NE(out.find("; vector: sub_0008010\n; entry: start of the image\n0008000h: 10 00 \tDW\t 0010h\n"
                       "; vector: timer_isr\n0008002h: 14 00 \tDW\t 0014h\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("; entry: vector at 0008000h\nsub_0008010:\n0008010h: FF FF \tNOP\n0008012h: F8 FF \tRET\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("; entry: vector at 0008002h\ntimer_isr:\n0008014h: F8 FF \tRET\n"), std::string::npos) << out;
    EXPECT_NE(out.find("0008004h: D8 05 \tDW\t 05D8h\n"), std::string::npos) << out;
    EXPECT_NE(out.find("reached from 3 entries"), std::string::npos) << out;
    // --asm writes each vector word as its target's label, so that an edit
    // that moves the target moves the word.
    std::string source = withoutCr(
        runExecutable(executable, {"--asm", "--editable", "--names=vec.names", "-b", "8000", "vec.bin"}, folder.path())
            .out);
    EXPECT_NE(source.find("\tDW\t sub_0008010\n"), std::string::npos) << source;
    EXPECT_NE(source.find("\tDW\t timer_isr\n"), std::string::npos) << source;
    source.insert(source.find("timer_isr:"), "\tNOP\n");
    writeText("vec.asm", source);
    ASSERT_EQ(runExecutable(executable, {"--assemble", "--output=moved.bin", "vec.asm"}, folder.path()).status, 0);
    std::ifstream moved(folder.path() / "moved.bin", std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(moved), {}};
    ASSERT_EQ(bytes.size(), image.size() + 2);
    EXPECT_EQ(bytes[2], 0x16);  // timer_isr, one word later
    EXPECT_EQ(bytes[0], 0x10);
}

TEST_F(Everyday, MachineReadOutputsHoldTheirFormatAlone) {
    check({
        {"JSON of a missing file",
         {"--json", "nosuch.bin"},
         "",
         "",
         "Cannot open NOSUCH.BIN.\nnervakol: nosuch.bin: No such file or directory\n",
         1},
        {"the call graph of a bad record",
         {"--callgraph", "--format=ihex", "two.srec"},
         "",
         "",
         "Bad record in TWO.SREC at line 1: a record must start with ':'; this looks like S-record text "
         "(--format=srec).\n"
         "nervakol: two.srec:1: a record must start with ':'; this looks like S-record text (--format=srec)\n",
         1},
        {"the plain listing keeps its message on standard output",
         {"--format=srec", "two.hex"},
         "",
         "Bad record in TWO.HEX at line 1: a record must start with S and a type digit; this looks like Intel "
         "HEX text (--format=ihex).\n",
         "nervakol: two.hex:1: a record must start with S and a type digit; this looks like Intel HEX text "
         "(--format=ihex)\n",
         1},
    });
}

TEST_F(Everyday, OptionsAndNamesFiles) {
    check({
        {"a second --format",
         {"--format=ihex", "--format=srec", "two.hex"},
         "",
         "",
         "nervakol: option --format is given twice\n",
         1},
        {"a second --names",
         {"--names=loop.names", "--names=loop.names", "rom.bin"},
         "",
         "",
         "nervakol: option --names is given twice\n",
         1},
        {"a second --threads, as every option with a value",
         {"--threads=2", "--threads=3", "rom.bin"},
         "",
         "",
         "nervakol: option --threads is given twice\n",
         1},
        {"--bare with interactive mode, which has no header to leave out",
         {"--bare", "-i", "rom.bin"},
         "",
         "",
         "nervakol: option --bare is for a batch listing: not with -i\n",
         1},
        {"a names file with lone CR line ends",
         {"--bare", "--names=loop.names", "-e", "0,4", "rom.bin"},
         "",
         "start:\n0000000h: FF FF \tNOP\n; second\n0000002h: FF FF \tNOP\n",
         "",
         0},
        {"a names file from standard input",
         {"--bare", "--names=-", "-e", "0,2", "rom.bin"},
         "label 0 from_stdin\n",
         "from_stdin:\n0000000h: FF FF \tNOP\n",
         "",
         0},
        {"--names=- with the image on standard input too",
         {"--names=-", "-"},
         "",
         "",
         "nervakol: --names=-: the image is read from standard input already\n",
         1},
        {"a names file that is a directory",
         {"--names=.", "rom.bin"},
         "",
         "",
         "nervakol: .: cannot read the names file: is a directory\n",
         1},
    });
}

// Running out of memory or threads is a message and status 1, never an abort;
// a thread that cannot start means fewer threads.
TEST_F(Everyday, LimitsEndInAMessage) {
#ifdef NERVAKOL_SANITIZED_BUILD
    GTEST_SKIP() << "a sanitized program cannot run under an address-space limit";
#else
    if (expectCrLf()) {
        GTEST_SKIP() << "ulimit is a POSIX matter";
    }
    std::vector<unsigned char> image(4 << 20);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<unsigned char>(i * 2654435761u >> 13);
    }
    folder.write("big.bin", image);
    const auto limited = [&](const std::string& limit, const std::string& arguments) {
        return runExecutable("/bin/sh", {"-c", "ulimit -v " + limit + " && exec '" + executable + "' " + arguments},
                             folder.path());
    };
    // Too little for the image (the program itself, its line templates
    // included, takes about 7 MB): the message and status 1.
    const ProgramResult small = limited("8000", "big.bin");
    EXPECT_EQ(small.status, 1);
    EXPECT_EQ(small.out, "Memory allocation error.\n");
    // The default listing under 120 MB: threads that cannot start are fewer
    // threads, and the listing is the same.
    const ProgramResult plain = runExecutable(executable, {"--threads=1", "big.bin"}, folder.path());
    const ProgramResult fewer = limited("120000", "big.bin");
    EXPECT_EQ(fewer.status, 0) << fewer.err;
    EXPECT_TRUE(fewer.out == plain.out);
    // 256 threads asked for under 1 GB: the same listing, or, when their
    // stacks leave too little memory, the message; never an abort.
    const ProgramResult many = limited("1000000", "--threads=256 big.bin");
    if (many.status == 0) {
        EXPECT_TRUE(many.out == plain.out);
    } else {
        EXPECT_EQ(many.status, 1);
        EXPECT_TRUE(many.out.ends_with("Memory allocation error.\n"));
    }
#endif
}

// A file that holds more than its size said (it grew, or is a /proc file of
// size 0) is reported as one that holds less is.
TEST_F(Everyday, AFileThatGrowsIsReported) {
    if (expectCrLf() || !std::filesystem::exists("/proc/self/cmdline")) {
        GTEST_SKIP() << "needs Linux's /proc";
    }
    const ProgramResult grown = runExecutable(executable, {"/proc/self/cmdline"}, folder.path());
    EXPECT_EQ(grown.out, "Bytes read and file size mismatch.\n");
    EXPECT_EQ(grown.err,
              "nervakol: /proc/self/cmdline: the file grew past the 0 bytes the file system reported while it was "
              "read\n");
    EXPECT_EQ(grown.status, 1);
}

// --follow through the program: an entry from a names file's code line, the
// footer line, JSON's data lines, and interactive mode walking once at load.
TEST_F(Everyday, FollowingTheCode) {
    // CALR 8008h, RET, a table of two words, NOP and RET at 8008h; a routine
    // at 800Ch that only a code line reaches.
    folder.write("f.bin", {0xA0, 0x03, 0xF8, 0xFF, 0x34, 0x12, 0x78, 0x56, 0xFF, 0xFF, 0xF8, 0xFF, 0xF8, 0xFF});
    writeText("f.names", "code 800C late_routine\n");
    check({
        {"batch",
         {"--bare", "--follow", "--names=f.names", "-b", "8000", "f.bin"},
         "",
         "; entry: start of the image\n"
         "0008000h: A0 03 \tCALR\t 0008008h\t;dis = +0006h\n"
         "0008002h: F8 FF \tRET\n"
         "0008004h: 34 12 \tDW\t 1234h\n"
         "0008006h: 78 56 \tDW\t 5678h\n"
         "sub_0008008:\t;refs 0008000h\n"
         "0008008h: FF FF \tNOP\n"
         "000800Ah: F8 FF \tRET\n"
         "; entry: a code line of the names file\n"
         "late_routine:\n"
         "000800Ch: F8 FF \tRET\n"
         "; followed: 5 instructions reached from 2 entries, 2 words are data\n",
         "",
         0},
        {"interactive, walked once at load",
         {"--follow", "-i", "f.bin"},
         "e 4,4\nq\n",
         interactiveBanner("F.BIN") + "0000004h: 34 12 \tDW\t 1234h\n0000006h: 78 56 \tDW\t 5678h\n"
                                      "; followed: 4 instructions reached from 1 entry, 3 words are data\n\n:F.BIN>",
         "",
         0},
    });
    const ProgramResult json = runExecutable(executable, {"--json", "--follow", "-b", "8000", "f.bin"}, folder.path());
    EXPECT_NE(json.out.find(
                  "\"address\":32772,\"bytes\":\"3412\",\"mnemonic\":\"DW\",\"operands\":\"1234h\",\"kind\":\"data\""),
              std::string::npos)
        << json.out;
}

// The sample ships as Intel HEX and S-record too, each listing as the image.
TEST_F(Everyday, TheSampleInEveryFormat) {
    const std::filesystem::path image = NERVAKOL_SAMPLE_IMAGE;
    const ProgramResult raw = runExecutable(executable, {"--bare", "-b", "8000", image.string()}, folder.path());
    ASSERT_EQ(raw.status, 0);
    for (const auto& [format, name] :
         {std::pair{"--format=ihex", "sample.hex"}, std::pair{"--format=srec", "sample.srec"}}) {
        const std::string file = (image.parent_path() / name).string();
        const ProgramResult listed = runExecutable(executable, {"--bare", format, file}, folder.path());
        EXPECT_EQ(listed.out, raw.out) << name;
        EXPECT_EQ(listed.err, "") << name;
    }
}

}  // namespace
}  // namespace nervakol::testing
