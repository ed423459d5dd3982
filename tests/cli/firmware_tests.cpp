// HEX and S-record files through the built program: header, listing, faults,
// the hint for a raw listing of such text, and objcopy's files when binutils
// is installed.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "expected_text.h"
#include "fixture_folder.h"
#include "image/elf_writer.h"
#include "run_program.h"

namespace nervakol::testing {
namespace {

const std::string executable = testedExecutable(NERVAKOL_EXECUTABLE);

std::string header(const std::string& name, const std::string& size, const std::string& base, const std::string& start,
                   const std::string& end) {
    return headerLines(name, size, base, start, end);
}

// NOP, ADDB at 8000h; RET at 8010h; start address 8000h.
const std::string twoRuns =
    ":04800000FFFF00126C\n"
    ":02801000F8FF77\n"
    ":040000050000800077\n"
    ":00000001FF\n";

class Firmware : public ::testing::Test {
protected:
    void SetUp() override {
        writeText("two.hex", twoRuns);
        writeText("bad.hex", ":04800000FFFF00126C\n:02801000F8FF78\n:00000001FF\n");
        writeText("two.s19", "S1078000FFFF001268\r\nS1058010F8FF73\r\nS5030002FA\r\nS90380007C\r\n");
    }
    void writeText(const std::string& name, const std::string& text) {
        folder.write(name, std::vector<unsigned char>(text.begin(), text.end()));
    }
    FixtureFolder folder;
};

TEST_F(Firmware, AHexFileListsItsRunsWithTheGapBetween) {
    const std::string lines =
        "0008000h: FF FF \tNOP\n"
        "0008002h: 00 12 \tADDB\t R1, R2\n"
        "; no data from 0008004h to 000800Fh\n"
        "0008010h: F8 FF \tRET\n";
    const ProgramResult result = runExecutable(executable, {"--format=ihex", "two.hex"}, folder.path());
    EXPECT_EQ(result.out, header("TWO.HEX", "0.01", "0008000", "0008000", "0008012") +
                              "  Entry point     - 0008000h\n\n" + lines + footer("18"));
    EXPECT_EQ(result.status, 0);
    // -e takes addresses; -b moves the lowest byte, as a raw file's first.
    EXPECT_EQ(runExecutable(executable, {"--format=ihex", "--bare", "-e", "8010,2", "two.hex"}, folder.path()).out,
              "0008010h: F8 FF \tRET\n");
    EXPECT_EQ(runExecutable(executable, {"--format=ihex", "--bare", "-b", "0", "two.hex"}, folder.path()).out,
              "0000000h: FF FF \tNOP\n0000002h: 00 12 \tADDB\t R1, R2\n; no data from 0000004h to 000000Fh\n"
              "0000010h: F8 FF \tRET\n");
    EXPECT_EQ(runExecutable(executable, {"--format=srec", "--bare", "two.s19"}, folder.path()).out, lines);
    // The start address moves with the bytes.
    const ProgramResult moved = runExecutable(executable, {"--format=ihex", "-b", "100", "two.hex"}, folder.path());
    EXPECT_NE(moved.out.find("  Entry point     - 0000100h\n"), std::string::npos) << moved.out;
}

// BR from the first run into the second and back; the page's links cross
// the gap, and the call graph is one graph over both runs.
TEST_F(Firmware, PagesAndGraphsSpanTheRuns) {
    writeText("branches.hex", ":04000000B807A00796\n:04001000F8FFB8F647\n:00000001FF\n");
    const ProgramResult page =
        runExecutable(executable, {"--format=ihex", "--html", "--bare", "branches.hex"}, folder.path());
    EXPECT_EQ(page.status, 0);
    const std::string lines =
        "<span id=\"a00000000\">0000000h: B8 07 \tBR  \t <a href=\"#a00000010\">0000010h</a>\t;dis = +000Eh</span>\n"
        "<span id=\"a00000002\">0000002h: A0 07 \tCALR\t <a href=\"#a00000012\">0000012h</a>\t;dis = +000Eh</span>\n"
        "; no data from 0000004h to 000000Fh\n"
        "<span id=\"a00000010\">0000010h: F8 FF \tRET</span>\n"
        "<span id=\"a00000012\">0000012h: B8 F6 \tBR  \t <a href=\"#a00000000\">0000000h</a>\t;dis = -0014h</span>\n"
        "</pre>\n";
    EXPECT_NE(page.out.find(lines), std::string::npos) << page.out;
    const ProgramResult graph =
        runExecutable(executable, {"--format=ihex", "--callgraph", "branches.hex"}, folder.path());
    EXPECT_EQ(graph.out,
              "digraph calls {\n\tnode [shape=box, fontname=\"monospace\"];\n"
              "\tstart [label=\"start of the range, 0000000h\", shape=plaintext];\n"
              "\t\"0000012h\" [label=\"0000012h\"];\n"
              "\tstart -> \"0000012h\";\n"
              "}\n");
}

TEST_F(Firmware, FaultsAndFormats) {
    const ProgramResult bad = runExecutable(executable, {"--format=ihex", "bad.hex"}, folder.path());
    EXPECT_EQ(bad.out, "Bad record in BAD.HEX at line 2: bad checksum 78h, expected 77h.\n");
    EXPECT_EQ(bad.err, "nervakol: bad.hex:2: bad checksum 78h, expected 77h\n");
    EXPECT_EQ(bad.status, 1);
    const ProgramResult unknown = runExecutable(executable, {"--format=coff", "two.hex"}, folder.path());
    EXPECT_EQ(unknown.out, "");
    EXPECT_EQ(unknown.err,
              "nervakol: unknown format \"coff\": --format=raw, --format=ihex, --format=srec or --format=elf\n");
    EXPECT_EQ(unknown.status, 1);
    // A raw listing of HEX text lists its characters and hints at the switch.
    const ProgramResult raw = runExecutable(executable, {"--bare", "two.hex"}, folder.path());
    EXPECT_EQ(raw.out.substr(0, 10), "0000000h: ");
    EXPECT_EQ(raw.err,
              "nervakol: two.hex: this looks like Intel HEX text; to list what it holds, give --format=ihex\n");
    EXPECT_EQ(raw.status, 0);
}

TEST_F(Firmware, InteractiveModeWorksOnAHexFile) {
    const ProgramResult result =
        runExecutable(executable, {"--format=ihex", "-i", "two.hex"}, folder.path(), "e 8000,14\nq\n");
    const std::string prompt = ":TWO.HEX>";
    EXPECT_EQ(result.out.substr(result.out.find(prompt) + prompt.size()),
              "0008000h: FF FF \tNOP\n0008002h: 00 12 \tADDB\t R1, R2\n; no data from 0008004h to 000800Fh\n"
              "0008010h: F8 FF \tRET\n\n" +
                  prompt);
}

// objcopy's HEX and S-record files of the sample list as the raw sample.
TEST_F(Firmware, ObjcopysFilesListAsTheRawImage) {
    if (std::system("objcopy --version > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "objcopy not found (Debian: binutils)";
    }
    std::ifstream sample(NERVAKOL_SAMPLE_IMAGE, std::ios::binary);
    folder.write("sample.bin", std::vector<unsigned char>((std::istreambuf_iterator<char>(sample)),
                                                          std::istreambuf_iterator<char>()));
    const std::string raw = runExecutable(executable, {"--bare", "-b", "8000", "sample.bin"}, folder.path()).out;
    ASSERT_FALSE(raw.empty());
    for (const auto& [format, suffix] : {std::pair{"ihex", "hex"}, std::pair{"srec", "srec"}}) {
        const std::string made = (folder.path() / ("sample." + std::string(suffix))).string();
        const std::string command = "objcopy -I binary -O " + std::string(format) + " --change-addresses 0x8000 " +
                                    (folder.path() / "sample.bin").string() + " " + made;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const ProgramResult listed = runExecutable(
            executable, {"--format=" + std::string(format), "--bare", "sample." + std::string(suffix)}, folder.path());
        EXPECT_EQ(listed.out, raw) << format;
        EXPECT_EQ(listed.status, 0) << format;
    }
}

// A sized data object of an ELF file is data words under its own label, in
// every view that lists lines, as a function's lines are under its name.
TEST_F(Firmware, ElfDataObjectsKeepTheirNames) {
    // 8000 CALR 8008h; 8002 RET; 8004 two words of a table; 8008 RET.
    const std::vector<std::uint8_t> code = {0xA0, 0x03, 0xF8, 0xFF, 0x34, 0x12, 0x78, 0x56, 0xF8, 0xFF};
    const std::vector<std::uint8_t> elf =
        makeElf(code, 0x8000, 0x8000, {{"main", 0x8000, 4, 2, 1, 1}, {"table", 0x8004, 4, 1, 1, 1}});
    folder.write("objects.elf", std::vector<unsigned char>(elf.begin(), elf.end()));
    for (const std::string view : {"--labels", "--follow", "--asm", "--html"}) {
        const ProgramResult listed =
            runExecutable(executable, {"--bare", view, "--format=elf", "objects.elf"}, folder.path());
        const std::string out = withoutCr(listed.out);
        EXPECT_NE(out.find("table:\n"), std::string::npos) << view << "\n" << out;
        EXPECT_NE(out.find("0008004h: 34 12 \tDW\t 1234h"), std::string::npos) << view << "\n" << out;
    }
}

// --disassemble=NAME lists one function or object: its size where the file
// gives one, else up to the next name; an unknown name names the closest.
TEST_F(Firmware, OneFunctionByName) {
    // 8000 main (4 bytes): CALR 8008h, RET; 8004 helper (no size): NOP, NOP;
    // 8008 table (4 bytes of data); 800C RET, named by nothing.
    const std::vector<std::uint8_t> code = {0xA0, 0x03, 0xF8, 0xFF, 0xFF, 0xFF, 0xFF,
                                            0xFF, 0x34, 0x12, 0x78, 0x56, 0xF8, 0xFF};
    const std::vector<std::uint8_t> elf =
        makeElf(code, 0x8000, 0x8000,
                {{"main", 0x8000, 4, 2, 1, 1}, {"helper", 0x8004, 0, 2, 1, 1}, {"table", 0x8008, 4, 1, 1, 1}});
    folder.write("named.elf", std::vector<unsigned char>(elf.begin(), elf.end()));
    const std::vector<ProgramCase> table = {
        {"a function of a given size",
         {"--bare", "--format=elf", "--disassemble=main", "named.elf"},
         "",
         "main:\n0008000h: A0 03 \tCALR\t 0008008h\t;dis = +0006h\n0008002h: F8 FF \tRET\n",
         "",
         0},
        {"a name without a size runs to the next name",
         {"--bare", "--format=elf", "--disassemble=helper", "named.elf"},
         "",
         "helper:\n0008004h: FF FF \tNOP\n0008006h: FF FF \tNOP\n",
         "",
         0},
        {"an object",
         {"--bare", "--format=elf", "--disassemble=table", "named.elf"},
         "",
         "table:\n0008008h: 34 12 \tDW\t 1234h\n000800Ah: 78 56 \tDW\t 5678h\n",
         "",
         0},
        {"the header shows the range",
         {"--format=elf", "--disassemble=table", "named.elf"},
         "",
         header("NAMED.ELF", "0.01", "0008000", "0008008", "000800C") + "  Entry point     - 0008000h\n" +
             "  ELF machine     - 4660\n\ntable:\n0008008h: 34 12 \tDW\t 1234h\n000800Ah: 78 56 \tDW\t 5678h\n" +
             footer("4"),
         "",
         0},
        {"an unknown name names the closest",
         {"--format=elf", "--disassemble=mian", "named.elf"},
         "",
         "",
         "nervakol: --disassemble=mian: no such name; the closest: main\n",
         1},
        {"nothing close",
         {"--format=elf", "--disassemble=zzzzzzzz", "named.elf"},
         "",
         "",
         "nervakol: --disassemble=zzzzzzzz: no such name\n",
         1},
        {"not with -e",
         {"--disassemble=main", "-e", "8000,2", "named.elf"},
         "",
         "",
         "nervakol: option --disassemble chooses the range: not with -e or -i\n",
         1},
    };
    expectRuns(executable, folder.path(), table);
}

// ELF files that the toolchain here writes, in both classes and byte
// orders: the loaded bytes list as the raw image at their address, the
// symbols name the lines, and a raw listing of such a file hints at the format.
TEST_F(Firmware, ElfFilesFromTheToolchain) {
    if (std::system("objcopy --version > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "objcopy is not installed (Debian: binutils)";
    }
    const std::vector<unsigned char> code = {0x00, 0x12, 0x08, 0x34, 0xA0, 0x02, 0xFF, 0xFF, 0xF8, 0xFF, 0xF8, 0xFF};
    folder.write("prog.bin", code);
    writeText("start.names", "label 8000 _binary_prog_bin_start\n");
    const ProgramResult raw =
        runExecutable(executable, {"--bare", "--names=start.names", "-b", "8000", "prog.bin"}, folder.path());
    ASSERT_EQ(raw.status, 0);
    for (const std::string format : {"elf32-little", "elf32-big", "elf64-little", "elf64-big"}) {
        const std::string command = "cd '" + folder.path().string() + "' && objcopy -I binary -O " + format +
                                    " --change-addresses 0x8000 prog.bin prog.elf";
        ASSERT_EQ(std::system(command.c_str()), 0) << format;
        const ProgramResult elf = runExecutable(executable, {"--bare", "--format=elf", "prog.elf"}, folder.path());
        EXPECT_EQ(elf.out, raw.out) << format;
        EXPECT_EQ(elf.status, 0) << format;
    }
    const ProgramResult header = runExecutable(executable, {"--format=elf", "prog.elf"}, folder.path());
    EXPECT_NE(header.out.find("  Entry point     - 0008000h\n  ELF machine     - 0\n"), std::string::npos)
        << header.out;
    const ProgramResult hint = runExecutable(executable, {"prog.elf"}, folder.path());
    EXPECT_EQ(hint.err, "nervakol: prog.elf: this looks like an ELF file; to list what it holds, give --format=elf\n");
    // A names file wins over the file's symbols, address by address.
    writeText("other.names", "label 8000 entry\n");
    const ProgramResult named =
        runExecutable(executable, {"--bare", "--format=elf", "--names=other.names", "prog.elf"}, folder.path());
    EXPECT_EQ(named.out.rfind("entry:\n0008000h: 00 12", 0), 0u) << named.out;
    // A file that is no ELF file at all.
    const ProgramResult bad = runExecutable(executable, {"--format=elf", "prog.bin"}, folder.path());
    EXPECT_EQ(bad.out, "Bad ELF file PROG.BIN: not an ELF file (no ELF magic).\n");
    EXPECT_EQ(bad.err, "nervakol: prog.bin: not an ELF file (no ELF magic)\n");
    EXPECT_EQ(bad.status, 1);
}

// An ELF file linked here: functions label their lines (a global one before a
// local one at its address), objects are data words under their names,
// assembler-internal names are passed over.
TEST_F(Firmware, ElfSymbolsFromTheLinker) {
    if (std::system("as --32 --version > /dev/null 2>&1 && ld -V > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "as and ld are not installed (Debian: binutils)";
    }
    writeText("t.s",
              "\t.text\n\t.type early, %function\nearly:\n\t.globl reset\nreset:\n\t.byte 0xA0, 0x02, 0xFF, 0xFF\n"
              "\t.type helper, %function\nhelper:\n\t.byte 0xF8, 0xFF\n.Linternal:\n\t.byte 0xFF, 0xFF\n"
              "\t.type table, %object\n\t.size table, 4\ntable:\n\t.byte 0xE0, 0x80, 0x34, 0x12\n");
    const std::string command = "cd '" + folder.path().string() +
                                "' && as --32 t.s -o t.o && ld -m elf_i386 -Ttext=0x8000 -e reset -o t.elf t.o";
    if (std::system(command.c_str()) != 0) {
        GTEST_SKIP() << "this linker cannot write elf_i386";
    }
    const ProgramResult listed =
        runExecutable(executable, {"--bare", "--format=elf", "-e", "8000,C", "t.elf"}, folder.path());
    EXPECT_EQ(listed.out,
              "reset:\n"
              "0008000h: A0 02 \tCALR\t 0008006h\t;dis = +0004h\n"
              "0008002h: FF FF \tNOP\n"
              "helper:\n"
              "0008004h: F8 FF \tRET\n"
              "0008006h: FF FF \tNOP\n"
              "table:\n"
              "0008008h: E0 80 \tDW\t 80E0h\n"
              "000800Ah: 34 12 \tDW\t 1234h\n");
}

}  // namespace
}  // namespace nervakol::testing
