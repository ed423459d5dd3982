// The round trip from the command line: --asm, an edit, --assemble, the
// same bytes; and what --assemble does with errors, existing files and
// the options that do not go with it.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "fixture_folder.h"
#include "run_program.h"

namespace nervakol::testing {
namespace {

// Runs the built program as a user would, in a folder of its own, and checks its exit status, both
// output streams and the files it leaves behind. The fixture puts a pseudo-random image there as
// rom.bin and keeps the same bytes in memory; a test then writes its sources beside it, runs the
// program with bare file names and reads the results back. Messages are mostly compared whole, so
// a change of wording in the program has to be made here too.
const std::string executable = testedExecutable(NERVAKOL_EXECUTABLE);

// GoogleTest builds a new fixture for each test, so files that one test writes or replaces are not
// seen by the next.
class AssemblerCommand : public ::testing::Test {
protected:
    void SetUp() override {
        // A fixed seed gives the same image on every run, so a failure can be repeated.
        std::mt19937 random(24);
        // An odd size leaves a last byte without a partner to make a word, which the round trip
        // has to keep as well.
        image.resize(5001);
        for (unsigned char& b : image) {
            b = static_cast<unsigned char>(random());
        }
        folder.write("rom.bin", image);
    }
    void writeText(const std::string& name, const std::string& text) const {
        folder.write(name, std::vector<unsigned char>(text.begin(), text.end()));
    }
    // Binary mode keeps line-end bytes as they are. A file that cannot be opened reads as empty,
    // so a missing output fails the comparison with the expected bytes.
    std::vector<unsigned char> read(const std::string& name) const {
        std::ifstream file(folder.path() / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), {}};
    }
    ProgramResult run(const std::vector<std::string>& arguments, const std::string& input = {}) const {
        return runExecutable(executable, arguments, folder.path(), input);
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(folder.path() / name); }
    FixtureFolder folder;
    // What rom.bin holds after SetUp, for comparing with what the program writes.
    std::vector<unsigned char> image;
};

TEST_F(AssemblerCommand, ListedSourceAssemblesBackToTheImageInEveryFormat) {
    // The base is read as hexadecimal: the listing starts at 8000h.
    const ProgramResult listed = run({"--asm", "-b", "8000", "rom.bin"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    writeText("rom.asm", listed.out);
    // Raw by default, beside the source; the HEX and S-record files list as
    // the raw image does.
    ProgramResult made = run({"--assemble", "--output=again.bin", "rom.asm"});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.out, "");
    // Equality of the whole vector checks the length too: no byte is added to make the last word
    // complete.
    EXPECT_EQ(read("again.bin"), image);
    for (const std::string format : {"ihex", "srec"}) {
        made = run({"--assemble", "--format=" + format, "--output=again." + format, "rom.asm"});
        ASSERT_EQ(made.status, 0) << made.err;
        // No -b here, because HEX and S-record files carry their own addresses. The raw image has
        // none and needs the base to give the same listing.
        const ProgramResult fromText = run({"--bare", "--format=" + format, "again." + format});
        const ProgramResult fromImage = run({"--bare", "-b", "8000", "rom.bin"});
        EXPECT_EQ(fromText.out, fromImage.out) << format;
    }
    // Through pipes: the listing from standard input, the bytes to standard output.
    made = run({"--assemble", "-"}, listed.out);
    EXPECT_EQ(made.status, 0);
    // Standard output must hold the image alone, as one extra character would break the match. The
    // copy turns char into unsigned char for the comparison.
    EXPECT_EQ(std::vector<unsigned char>(made.out.begin(), made.out.end()), image);
}

TEST_F(AssemblerCommand, ErrorsGoToStandardErrorWithTheirLinesAndNothingIsWritten) {
    writeText("bad.asm", "\tORG 8000h\n\tNOP\n\tMOVE R1, R2\n\tBR nowhere\n");
    // Stands where the output would go, to show that a failed run leaves an earlier file as it
    // was.
    writeText("old.bin", "old");
    const ProgramResult made = run({"--assemble", "--output=old.bin", "bad.asm"});
    EXPECT_EQ(made.status, 1);
    EXPECT_EQ(made.out, "");
    // Both faults are reported in one run, each with the source name and line, and the summary
    // with the count comes last.
    EXPECT_EQ(made.err,
              "bad.asm:3: unknown mnemonic \"MOVE\"\n"
              "bad.asm:4: undefined label \"nowhere\"\n"
              "nervakol: bad.asm: 2 errors, nothing written\n");
    EXPECT_EQ(read("old.bin"), (std::vector<unsigned char>{'o', 'l', 'd'}));
    // The three entries are rom.bin from SetUp, bad.asm and old.bin; a temporary file left behind
    // would make four.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 3);  // no half-written file
    // A single fault, for the singular "1 error" in the summary, and for a mnemonic whose list of
    // forms has no operands to show.
    writeText("one.asm", "\tNOP R1\n");
    EXPECT_EQ(run({"--assemble", "--output=one.bin", "one.asm"}).err,
              "one.asm:1: operands \"R1\" fit no form of NOP (no operands)\n"
              "nervakol: one.asm: 1 error, nothing written\n");
}

TEST_F(AssemblerCommand, TheDefaultOutputNeverReplacesAFileUnasked) {
    writeText("rom.asm", "\tDB 1\n");
    // Without --output the name comes from the source, with .bin in place of .asm, and here that
    // is the fixture's image.
    ProgramResult made = run({"--assemble", "rom.asm"});  // rom.bin exists
    EXPECT_EQ(made.status, 1);
    EXPECT_EQ(made.err, "nervakol: rom.bin exists: --output=rom.bin replaces it, or --output=FILE names another\n");
    EXPECT_EQ(read("rom.bin"), image);
    writeText("new.asm", "\tDB 1\n");
    made = run({"--assemble", "new.asm"});
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(read("new.bin"), (std::vector<unsigned char>{1}));
    // Naming the file in --output is the consent to replace it: the 5001 bytes give way to one.
    made = run({"--assemble", "--output=rom.bin", "new.asm"});
    EXPECT_EQ(made.status, 0);
    EXPECT_EQ(read("rom.bin"), (std::vector<unsigned char>{1}));
}

// A start address survives the round trip: --asm writes it as ENTRY, and
// --assemble writes ENTRY as a HEX type 05 (03 for CS:IP) record or the
// termination record that matches the S-record's address size.
TEST_F(AssemblerCommand, TheStartAddressMakesTheRoundTrip) {
    const struct {
        const char* what;
        std::string file;  // what the first listing reads
        const char* format;
        std::string startRecord;
        std::string shown;  // the header's Entry point
    } table[] = {
        {"HEX, type 05", ":02800000FFFF80\n:040000050000800077\n:00000001FF\n", "ihex", ":040000050000800077\n",
         "0008000h"},
        {"HEX, type 03", ":02800000FFFF80\n:0400000312345678E5\n:00000001FF\n", "ihex", ":0400000312345678E5\n",
         "1234h:5678h"},
        {"S-record, S9", "S1058000FFFF7C\nS90380007C\n", "srec", "S90380007C\n", "0008000h"},
        {"S-record, S8", "S206018000FFFF7A\nS8040180007A\n", "srec", "S8040180007A\n", "0018000h"},
        {"S-record, S7", "S30712345678FFFFE6\nS70512345678E6\n", "srec", "S70512345678E6\n", "12345678h"},
    };
    for (const auto& row : table) {
        writeText("start.in", row.file);
        const ProgramResult source = run({"--asm", std::string("--format=") + row.format, "start.in"});
        ASSERT_EQ(source.status, 0) << row.what << ": " << source.err;
        EXPECT_NE(withoutCr(source.out).find("\tENTRY\t " + row.shown + "\n"), std::string::npos) << row.what << "\n"
                                                                                                  << source.out;
        writeText("start.asm", source.out);
        const ProgramResult made =
            run({"--assemble", std::string("--format=") + row.format, "--output=-", "start.asm"});
        ASSERT_EQ(made.status, 0) << row.what << ": " << made.err;
        const std::string text = withoutCr(made.out);
        EXPECT_NE(text.find(row.startRecord), std::string::npos) << row.what << "\n" << text;
        writeText("start.out", text);
        const ProgramResult listed = run({std::string("--format=") + row.format, "start.out"});
        EXPECT_NE(listed.out.find("  Entry point     - " + row.shown), std::string::npos) << row.what;
    }
    // A raw image has no place for it: said, and the bytes written.
    writeText("raw.asm", "\tENTRY 8000h\n\tORG 8000h\n\tNOP\n");
    const ProgramResult raw = run({"--assemble", "--output=raw.bin", "raw.asm"});
    EXPECT_EQ(raw.status, 0);
    EXPECT_NE(raw.err.find("a raw image holds no start address: the ENTRY of line 1 is not written"), std::string::npos)
        << raw.err;
    // ENTRY takes a label too; a second ENTRY and an unknown label are errors.
    writeText("label.asm", "\tENTRY start\n\tORG 8000h\n\tNOP\nstart:\tRET\n");
    EXPECT_NE(run({"--assemble", "--format=ihex", "--output=-", "label.asm"}).out.find(":040000050000800275"),
              std::string::npos);
    writeText("bad.asm", "\tENTRY 1\n\tENTRY 2\n\tENTRY nowhere\n");
    const ProgramResult bad = run({"--assemble", "--format=ihex", "--output=-", "bad.asm"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("bad.asm:2: a second ENTRY (the first is on line 1)"), std::string::npos) << bad.err;
}

// A listing's address and bytes columns are checked against where the line
// lies and what it assembles to: a mismatch is a warning (the first five,
// then a count), an error with --strict; a line without columns is fine.
TEST_F(AssemblerCommand, ListingColumnsAreCheckedNotUsed) {
    const struct {
        const char* what;
        std::string source;
        std::string warnings;
    } table[] = {
        {"right columns", "\tORG 8000h\n0008000h: 00 12 \tADDB\t R1, R2\n0008002h: FF FF \tNOP\n", ""},
        {"no columns", "\tORG 8000h\n\tADDB\t R1, R2\n", ""},
        {"a wrong bytes column", "\tORG 8000h\n0008000h: 00 13 \tADDB\t R1, R2\n",
         "c.asm:2: warning: the bytes column shows 00 13, the line assembles to 00 12\n"},
        {"a wrong address column", "\tORG 8000h\n0008002h: 00 12 \tADDB\t R1, R2\n",
         "c.asm:2: warning: the address column says 0008002h, the line lies at 0008000h\n"},
        {"a data line's columns", "\tORG 8000h\n0008000h: 34 12 \tDW\t 1234h\n0008002h: 34 12 \tDW\t 1235h\n",
         "c.asm:3: warning: the bytes column shows 34 12, the line assembles to 35 12\n"},
    };
    // Seven lines off by one word: five said, two counted.
    std::string shifted = "\tORG 8002h\n";
    std::string saidShifted;
    for (unsigned k = 0; k < 7; ++k) {
        char line[64];
        std::snprintf(line, sizeof line, "%07Xh: FF FF \tNOP\n", 0x8000 + 2 * k);
        shifted += line;
        if (k < 5) {
            std::snprintf(line, sizeof line, "c.asm:%u: warning: the address column says %07Xh, ", k + 2,
                          0x8000 + 2 * k);
            saidShifted += line;
            std::snprintf(line, sizeof line, "the line lies at %07Xh\n", 0x8002 + 2 * k);
            saidShifted += line;
        }
    }
    saidShifted += "c.asm: warning: 2 more lines whose columns disagree with them; --strict makes them errors\n";
    for (const auto& row : table) {
        writeText("c.asm", row.source);
        const ProgramResult made = run({"--assemble", "--output=-", "c.asm"});
        EXPECT_EQ(made.status, 0) << row.what;
        EXPECT_EQ(made.err, row.warnings) << row.what;
        const ProgramResult strict = run({"--assemble", "--strict", "--output=-", "c.asm"});
        EXPECT_EQ(strict.status, row.warnings.empty() ? 0 : 1) << row.what;
        EXPECT_EQ(strict.out.empty(), !row.warnings.empty()) << row.what;
    }
    writeText("c.asm", shifted);
    EXPECT_EQ(run({"--assemble", "--output=-", "c.asm"}).err, saidShifted);
}

// Source from --asm edited as people edit it: a NOP inserted before a call's
// target moves every line after it. The call still reaches its label, also
// a two-word CALL whose bits 11-8 only a DW gives back (its target word is
// the label); each moved line's address column is said (five, then a count),
// and --editable source, which has no columns, says nothing.
TEST_F(AssemblerCommand, AnInsertedLineMovesWhatFollowsIt) {
    struct Call {
        const char* what;
        std::vector<unsigned char> bytes;  // a call to 8010h
        std::vector<unsigned char> moved;  // the same call to 8012h
        bool follow = false;
    };
    const Call calls[] = {
        {"CALR", {0xA0, 0x07}, {0xA0, 0x08}},
        {"CALL with bits 11-8 set, as DW", {0xE0, 0x81, 0x10, 0x00}, {0xE0, 0x81, 0x12, 0x00}},
        {"DBNZ with bits 11-8 set, as DW", {0xFC, 0x3F, 0x10, 0x00}, {0xFC, 0x3F, 0x12, 0x00}},
        {"a code pointer --follow finds: MOV R3, 0010h then CALL (R3)",
         {0xD8, 0xF3, 0x10, 0x00, 0xE1, 0x83},
         {0xD8, 0xF3, 0x12, 0x00},
         true},
    };
    for (const Call& call : calls) {
        SCOPED_TRACE(call.what);
        // The call, NOPs up to 8010h, then a RET at 8010h.
        std::vector<unsigned char> code = call.bytes;
        while (code.size() < 0x10) {
            code.insert(code.end(), {0xFF, 0xFF});
        }
        code.insert(code.end(), {0xF8, 0xFF});
        folder.write("call.bin", code);
        for (const bool editable : {false, true}) {
            std::vector<std::string> arguments = {"--asm", "-b", "8000", "call.bin"};
            if (editable) {
                arguments.insert(arguments.begin(), "--editable");
            }
            if (call.follow) {
                arguments.insert(arguments.begin(), "--follow");
            }
            std::string source = run(arguments).out;
            const std::size_t target = source.find("_0008010:");
            ASSERT_NE(target, std::string::npos) << source;
            source.insert(source.rfind('\n', target) + 1, "\tNOP\n");
            writeText("edited.asm", source);
            const ProgramResult made = run({"--assemble", "--output=edited.bin", "edited.asm"});
            ASSERT_EQ(made.status, 0) << made.err;
            const std::vector<unsigned char> bytes = read("edited.bin");
            ASSERT_EQ(bytes.size(), code.size() + 2);
            EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + call.moved.size()), call.moved);
            if (editable) {
                EXPECT_EQ(made.err, "");
            } else {
                EXPECT_NE(made.err.find("the address column says 0008010h, the line lies at 0008012h"),
                          std::string::npos)
                    << made.err;
            }
        }
    }
}

// Source as --asm --follow writes it, edited as people edit it: every
// reference to the handler (a relative call, the two-word CALL and DBNZ
// that only DW gives back, a code pointer put by MOV, a vector table's
// words) lands on the handler's label wherever the edit moves it.
TEST_F(AssemblerCommand, EditsKeepEveryReferenceOnItsLabel) {
    folder.write("refs.bin", {0xA0, 0x0B, 0xE0, 0x81, 0x18, 0x00, 0xFC, 0x3F, 0x18, 0x00, 0xD8, 0xF3, 0x18, 0x00,
                              0xE1, 0x83, 0xB8, 0xF7, 0x18, 0x00, 0x1A, 0x00, 0xFF, 0xFF, 0xF8, 0xFF, 0xF8, 0xFF});
    writeText("refs.names", "vectors 8012 2\n");
    const ProgramResult listed = run({"--asm", "--follow", "--names=refs.names", "-b", "8000", "refs.bin"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const std::string original = withoutCr(listed.out);
    const auto before = [&](const std::string& line, const std::string& inserted) {
        std::string text = original;
        const std::size_t at = text.find(line);
        EXPECT_NE(at, std::string::npos) << line;
        return at == std::string::npos ? text : text.insert(at, inserted);
    };
    const struct {
        const char* what;
        std::string source;
        const char* name;       // the handler's label after the edit (a moved sub_ label is made anew)
        std::uint32_t handler;  // and its address
    } edits[] = {
        {"insert a NOP before it", before("sub_0008018:", "\tNOP\n"), "sub_000801A", 0x801A},
        {"delete a line before it",
         [&] {
             std::string text = original;
             const std::size_t at = text.find("0008016h: FF FF");
             return text.erase(at, text.find('\n', at) + 1 - at);
         }(),
         "sub_0008016", 0x8016},
        {"move it with ORG", before("; entry: vector at 0008012h", "\tORG\t 0008100h\n"), "sub_0008100", 0x8100},
        {"rename it",
         [&] {
             std::string text = original;
             for (std::size_t at; (at = text.find("sub_0008018")) != std::string::npos;) {
                 text.replace(at, 11, "handler");
             }
             return text;
         }(),
         "handler", 0x8018},
    };
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.what);
        writeText("edited.asm", edit.source);
        const ProgramResult made =
            run({"--assemble", "--output=edited.bin", "--map=edited.names", "--fill=FF", "edited.asm"});
        ASSERT_EQ(made.status, 0) << made.err;
        const std::string map = [&] {
            const std::vector<unsigned char> bytes = read("edited.names");
            return std::string(bytes.begin(), bytes.end());
        }();
        // The map leaves out a generated name an edit moved, which would
        // read as the label of another address.
        char labelLine[64];
        if (std::string_view(edit.name).starts_with("sub_")) {
            std::snprintf(labelLine, sizeof labelLine, "; sub_0008018 at %07Xh is left out: ", edit.handler);
        } else {
            std::snprintf(labelLine, sizeof labelLine, "label %07Xh %s\n", edit.handler, edit.name);
        }
        EXPECT_NE(map.find(labelLine), std::string::npos) << map;
        const std::string text = withoutCr(
            run({"--bare", "--labels", "--symbolic", "-b", "8000", "--names=edited.names", "edited.bin"}).out);
        const std::string symbol = std::string(" <") + edit.name + ">";
        char pointer[16];
        std::snprintf(pointer, sizeof pointer, "%04Xh", edit.handler - 0x8000);
        char second[16];
        std::snprintf(second, sizeof second, "%04Xh", edit.handler + 2 - 0x8000);
        for (const std::string& reference :
             {"\tCALR\t " + std::string(), std::string("\tCALL  \t 0"), std::string("\tDBNZ\t R3, ")}) {
            const std::size_t at = text.find(reference);
            ASSERT_NE(at, std::string::npos) << reference << "\n" << text;
            const std::string line = text.substr(at, text.find('\n', at) - at);
            EXPECT_NE(line.find(symbol), std::string::npos) << line;
        }
        EXPECT_NE(text.find(std::string("\tMOV\t R3, ") + pointer + "\n"), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("\tDW\t ") + pointer + "\n"), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("\tDW\t ") + second + "\n"), std::string::npos) << text;
    }
}

TEST_F(AssemblerCommand, RawOutputFillsGapsAndSaysSo) {
    writeText("gap.asm", "\tORG 100h\n\tDB 1\n\tORG 104h\n\tDB 2\n");
    ProgramResult made = run({"--assemble", "--output=gap.bin", "gap.asm"});
    EXPECT_EQ(made.status, 0);
    EXPECT_EQ(made.err, "nervakol: gap.bin: 0000101h to 0000103h filled with FFh: no line places bytes there\n");
    EXPECT_EQ(read("gap.bin"), (std::vector<unsigned char>{1, 0xFF, 0xFF, 0xFF, 2}));
    made = run({"--assemble", "--fill=00", "--output=gap.bin", "gap.asm"});
    EXPECT_EQ(read("gap.bin"), (std::vector<unsigned char>{1, 0, 0, 0, 2}));
    made = run({"--assemble", "--fill=0x5A", "--output=gap.bin", "gap.asm"});
    EXPECT_EQ(read("gap.bin"), (std::vector<unsigned char>{1, 0x5A, 0x5A, 0x5A, 2}));
    // Regions too far apart for one raw image.
    writeText("far.asm", "\tORG 0\n\tDB 1\n\tORG 40000000h\n\tDB 2\n");
    made = run({"--assemble", "--output=far.bin", "far.asm"});
    EXPECT_EQ(made.status, 1);
    EXPECT_FALSE(exists("far.bin"));
}

// INCLUDE reads a file from the folder of the file that names it (standard
// input's from the current one); equates and labels cross the files, and a
// fault in an included file is said with its path.
TEST_F(AssemblerCommand, IncludedFilesStandWhereTheyAreNamed) {
    std::filesystem::create_directory(folder.path() / "sub");
    writeText("sub/defs.inc", "count EQU 3\n\t.include \"more.inc\"\n");
    writeText("sub/more.inc", "more EQU count+1\nhandler:\tRET\n");
    const std::string main = "\tBASE 8000h\n\tORG 8000h\n\tINCLUDE \"sub/defs.inc\"\n\tMOV R1, more\n\tDW handler\n";
    writeText("main.asm", main);
    const std::vector<unsigned char> wanted = {0xF8, 0xFF, 0xC9, 0x14, 0x00, 0x00};
    ProgramResult made = run({"--assemble", "--output=main.bin", "main.asm"});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(read("main.bin"), wanted);
    made = run({"--assemble", "--output=piped.bin", "-"}, main);
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(read("piped.bin"), wanted);

    writeText("sub/more.inc", "more EQU count+1\n\tFOO\n");
    writeText("bad.asm", "\tINCLUDE \"sub/defs.inc\"\n\tINCLUDE \"nowhere.inc\"\n\tINCLUDE nowhere.inc\n");
    made = run({"--assemble", "--output=bad.bin", "bad.asm"});
    EXPECT_EQ(made.status, 1);
    // Each said once, in the order of the lines read; the system's words for a missing file.
    const std::string more = "sub/more.inc";  // with / on every system
    const std::string err = withoutCr(made.err);
    const std::size_t missing = err.find("bad.asm:2: INCLUDE \"nowhere.inc\": ");
    ASSERT_NE(missing, std::string::npos) << err;
    const std::size_t missingEnd = err.find('\n', missing);
    EXPECT_EQ(err.substr(0, missing), more + ":2: unknown mnemonic \"FOO\"\n");
    EXPECT_EQ(err.substr(missingEnd + 1),
              "bad.asm:3: INCLUDE takes a file name in double quotes, as in INCLUDE \"defs.inc\"\n"
              "nervakol: bad.asm: 3 errors, nothing written\n");
    // A name from the source reaches the terminal escaped (Windows has no
    // such file names).
    if (std::getenv("NERVAKOL_TEST_EXECUTABLE") == nullptr) {
        writeText("odd\x1b[2J.inc", "\tFOO\n");
        writeText("odd.asm", "\tINCLUDE \"odd\x1b[2J.inc\"\n");
        made = run({"--assemble", "--output=odd.bin", "odd.asm"});
        EXPECT_EQ(made.err,
                  "odd\\x1B[2J.inc:1: unknown mnemonic \"FOO\"\nnervakol: odd.asm: 1 error, nothing written\n");
    }
    writeText("self.asm", "\tINCLUDE \"self.asm\"\n");
    made = run({"--assemble", "--output=self.bin", "self.asm"});
    EXPECT_EQ(withoutCr(made.err),
              "self.asm:1: INCLUDE \"self.asm\": files included 16 deep (does a file include itself?)\n"
              "nervakol: self.asm: 1 error, nothing written\n");
}

// --map writes the labels as a names file: the listing of the bytes with it
// has the source's labels back.
TEST_F(AssemblerCommand, TheMapGivesTheLabelsBackToTheListing) {
    // DW and DB hold data, but a DW whose comment is an instruction (as
    // --asm writes the words the text would not give back) holds code.
    writeText("prog.asm",
              "\tBASE 8000h\n\tORG 8000h\n\tENTRY start\nstart:\tCALR handler\n\tJMP start\nhandler:\tRET\ntable:\tDW "
              "handler, end-table\nend:\tDW 81E0h, handler ; CALL 0008006h\n\tDB \"ok\"\n");
    const ProgramResult made = run({"--assemble", "--output=prog.bin", "--map=prog.names", "prog.asm"});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::vector<unsigned char> map = read("prog.names");
    EXPECT_EQ(std::string(map.begin(), map.end()),
              "; the labels of prog.asm, as nervakol --names=FILE reads them\n"
              "label 0008000h start\nlabel 0008006h handler\nlabel 0008008h table\nlabel 000800Ch end\n"
              "code 0008000h\ndata 0008008h 000800Bh\ndata 0008010h 0008011h\n");
    const ProgramResult listed = run({"-b", "8000", "--names=prog.names", "--bare", "prog.bin"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out,
              "start:\t;refs 0008002h\n"
              "0008000h: A0 02 \tCALR\t 0008006h\t;dis = +0004h\n"
              "0008002h: E3 80 00 00 \tJMP  \t 0008000h\n"
              "handler:\t;refs start, end\n"
              "0008006h: F8 FF \tRET\n"
              "table:\n"
              "0008008h: 06 00 \tDW\t 0006h\n"
              "000800Ah: 04 00 \tDW\t 0004h\n"
              "end:\n"
              "000800Ch: E0 81 06 00 \tCALL  \t 0008006h\n"
              "0008010h: 6F 6B \tDW\t 6B6Fh\n");

    // A reserved opcode's words, as --asm writes them, are code too; a
    // comment that is no instruction leaves a DW data.
    writeText("words.asm", "\tORG 8000h\n\tDW 0065h ; ??? Invalid Opcode\n\tDW 1 ; counter\n\tDW 2 ; call it\n");
    ASSERT_EQ(run({"--assemble", "--output=words.bin", "--map=words.names", "words.asm"}).status, 0);
    const std::vector<unsigned char> words = read("words.names");
    EXPECT_EQ(std::string(words.begin(), words.end()),
              "; the labels of words.asm, as nervakol --names=FILE reads them\ndata 0008002h 0008005h\n");
}

// --format=elf writes an executable whose symbols are the labels (objects
// where data starts) and whose entry is the ENTRY: read back, it lists as
// the HEX file with the map does, and its --asm source makes the same file.
TEST_F(AssemblerCommand, AnElfFileCarriesTheLabelsDataAndStart) {
    writeText("prog.asm",
              "\tBASE 8000h\n\tENTRY start\n\tORG 8000h\nstart:\tMOV R3, handler\n\tCALL (R3)\n\tBR start\n"
              "table:\tDW handler, 2\nmessage:\tDB \"hi\", 0, 0\n\tORG 8100h\nhandler:\tDW 81E0h, start ; CALL "
              "0008000h\n\tRET\n");
    ASSERT_EQ(run({"--assemble", "--format=elf", "prog.asm"}).status, 0);  // beside it, as prog.elf
    ASSERT_EQ(run({"--assemble", "--format=ihex", "--map=prog.names", "prog.asm"}).status, 0);
    const ProgramResult elf = run({"--labels", "--format=elf", "prog.elf"});
    ASSERT_EQ(elf.status, 0) << elf.err;
    EXPECT_NE(elf.out.find("  Entry point     - 0008000h"), std::string::npos) << elf.out;
    const ProgramResult fromElf = run({"--bare", "--labels", "--format=elf", "prog.elf"});
    const ProgramResult fromHex = run({"--bare", "--labels", "--format=ihex", "--names=prog.names", "prog.hex"});
    EXPECT_EQ(fromElf.out, fromHex.out);
    EXPECT_NE(withoutCr(fromElf.out).find("table:\n0008008h: 00 01 \tDW\t 0100h\n"), std::string::npos) << fromElf.out;
    EXPECT_NE(withoutCr(fromElf.out).find("handler:\n0008100h: E0 81 00 00 \tCALL"), std::string::npos) << fromElf.out;

    const ProgramResult source = run({"--asm", "--format=elf", "prog.elf"});
    ASSERT_EQ(source.status, 0) << source.err;
    writeText("again.asm", source.out);
    const ProgramResult again = run({"--assemble", "--format=elf", "--output=again.elf", "again.asm"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(read("again.elf"), read("prog.elf"));

    // More regions than ELF32's section numbers hold are refused.
    std::string many;
    for (int k = 0; k < 66000; ++k) {
        many += "\tORG " + std::to_string(4 * k) + "\n\tNOP\n";
    }
    writeText("many.asm", many);
    const ProgramResult refused = run({"--assemble", "--format=elf", "--output=many.elf", "many.asm"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(
        withoutCr(refused.err).find("many.asm: 66000 regions and 0 MiB: an ELF32 file holds at most 65272 regions"),
        std::string::npos)
        << refused.err;
    EXPECT_FALSE(exists("many.elf"));

    // A CS:IP start has no place in an ELF file.
    writeText("segmented.asm", "\tENTRY 0000h:8000h\n\tORG 8000h\n\tNOP\n");
    const ProgramResult segmented = run({"--assemble", "--format=elf", "--output=-", "segmented.asm"});
    EXPECT_EQ(segmented.status, 1);
    EXPECT_EQ(withoutCr(segmented.err),
              "nervakol: segmented.asm:1: an ELF file holds no CS:IP start; ENTRY takes an address there\n");
}

TEST_F(AssemblerCommand, OptionsThatDoNotGoTogetherAreRefused) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> table = {
        {{"--asm", "--json", "rom.bin"},
         "option --asm makes a listing of its own: not with --json, --html or --callgraph"},
        {{"--assemble", "--labels", "x.asm"},
         "option --assemble takes only --output, --map, --format, --fill and --strict before the source file"},
        {{"--assemble", "-b", "8000", "x.asm"},
         "option --assemble takes only --output, --map, --format, --fill and --strict before the source file"},
        {{"--assemble", "--format=elf", "--fill=00", "x.asm"},
         "option --fill is for --format=raw: an ELF file keeps its regions apart"},
        {{"--assemble", "--format=ihex", "--fill=00", "x.asm"},
         "option --fill is for --format=raw: HEX and S-record files keep their regions apart"},
        {{"--output=x.bin", "rom.bin"}, "option --output goes with --assemble"},
        {{"--map=x.names", "rom.bin"}, "option --map goes with --assemble"},
        {{"--assemble", "--map=a", "--map=b", "x.asm"}, "option --map is given twice"},
        {{"--assemble", "--output=-", "--map=-", "x.asm"},
         "--map=- and the bytes would both go to standard output; name a file for one"},
        {{"--assemble", "--output=x.bin", "--map=x.asm", "x.asm"},
         "--map=x.asm: the map would replace the source; name another file"},
        {{"--assemble", "--output=x.bin", "--map=x.bin", "x.asm"},
         "--map=x.bin: the map would replace the output; name another file"},
        {{"--assemble", "--fill=1FF", "x.asm"}, "option --fill needs a byte in hexadecimal: --fill=FF"},
        {{"--assemble", "--fill=0x", "x.asm"}, "option --fill needs a byte in hexadecimal: --fill=FF"},
    };
    for (const auto& [arguments, problem] : table) {
        const ProgramResult result = run(arguments);
        EXPECT_EQ(result.status, 1) << problem;
        EXPECT_EQ(result.out, "") << problem;
        EXPECT_EQ(result.err, "nervakol: " + problem + "\n");
    }
}

}  // namespace
}  // namespace nervakol::testing
