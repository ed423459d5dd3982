// ELF symbols are written by whoever made the file: a name with a line feed,
// an ESC, the generated label of another address, a register's name or a
// megabyte of text is passed over with a warning that shows it escaped, and
// no view prints it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture_folder.h"
#include "image/elf_writer.h"
#include "run_program.h"

namespace nervakol::testing {
namespace {

// Feeds the program input with control bytes, misleading names and megabyte-long text, then checks
// what it prints. Each test fills its own FixtureFolder, runs the executable inside it through
// runExecutable and compares the captured streams. Two tests share the image from hostileElf():
// one looks at the listings, the other assembles a listing back into bytes. The path is settled
// once, before the tests run.
const std::string executable = testedExecutable(NERVAKOL_EXECUTABLE);

// 8000 CALR 8006h; 8002 NOP; 8004 RET; 8006 RET.
const std::vector<std::uint8_t> code = {0xA0, 0x02, 0xFF, 0xFF, 0xF8, 0xFF, 0xF8, 0xFF};

// The order of the rows matters: the expected warnings follow it, with the first five refused
// names quoted and the sixth, "9lives", only counted. "handler" is the one name that is accepted,
// and it shares 8006h with the refused "R1".
std::vector<std::uint8_t> hostileElf() {
    const auto function = [](std::string name, std::uint32_t value) {
        return ElfSymbolRow{std::move(name), value, 0, 2, 1, 1};
    };
    return makeElf(code, 0x8000, 0x8000,
                   {function("evil\n0008002h: 00 00 \tNOP", 0x8000), function("esc\x1B]0;owned\x07", 0x8002),
                    function("sub_0008006", 0x8004), function(std::string(1 << 20, 'm'), 0x8004),
                    function("R1", 0x8006), function("9lives", 0x8002), function("handler", 0x8006)});
}

// Whether `text` holds a byte that would drive a terminal or break a line.
bool holdsControlBytes(const std::string& text) {
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        // The comparison needs the unsigned value: where char is signed, byte E2h is -30, and text
        // beyond ASCII would count as control bytes. Tab, LF and CR pass because listings contain
        // them, so a forged line made of those needs a check of its own.
        if ((b < 0x20 && c != '\n' && c != '\t' && c != '\r') || b == 0x7F) {
            return true;
        }
    }
    return false;
}

TEST(HostileNames, EveryViewPrintsNoneOfThem) {
    FixtureFolder folder;
    const std::vector<std::uint8_t> elf = hostileElf();
    folder.write("evil.elf", std::vector<unsigned char>(elf.begin(), elf.end()));
    // The doubled backslashes stand for the escapes as printed, so a line feed shows as the four
    // characters \x0A. Of the 1048576 letters in the long name, 64 are quoted before the dots.
    const std::string warnings =
        "nervakol: evil.elf: the ELF symbol at 0008000h is passed over: the name "
        "\"evil\\x0A0008002h: 00 00 \\x09NOP\" holds a control byte or a blank\n"
        "nervakol: evil.elf: the ELF symbol at 0008002h is passed over: the name \"esc\\x1B]0;owned\\x07\" holds a "
        "control byte or a blank\n"
        "nervakol: evil.elf: the ELF symbol at 0008004h is passed over: the name \"sub_0008006\" reads as the label "
        "of another address\n"
        "nervakol: evil.elf: the ELF symbol at 0008004h is passed over: the name \"" +
        std::string(64, 'm') +
        "...\" is longer than 4096 characters\n"
        "nervakol: evil.elf: the ELF symbol at 0008006h is passed over: the name \"R1\" reads as a register\n"
        "nervakol: evil.elf: 1 more ELF symbols are passed over for their names\n";
    const std::vector<std::vector<std::string>> views = {
        {"--labels"}, {"--symbolic", "--labels"}, {"--follow"}, {"--json", "--labels"}, {"--html"}, {"--callgraph"},
        {"--asm"},    {"--asm", "--follow"},
    };
    // The row is copied because the format and file name are appended to it. The label is built
    // before that; afterwards back() would be "evil.elf" instead of the second switch.
    for (std::vector<std::string> arguments : views) {
        const std::string shown = arguments.front() + (arguments.size() > 1 ? " " + arguments.back() : "");
        arguments.insert(arguments.end(), {"--format=elf", "evil.elf"});
        const ProgramResult result = runExecutable(executable, arguments, folder.path());
        EXPECT_EQ(result.status, 0) << shown;
        EXPECT_EQ(withoutCr(result.err), warnings) << shown;
        EXPECT_FALSE(holdsControlBytes(result.out)) << shown;
        EXPECT_EQ(result.out.find("evil"), std::string::npos) << shown;
        EXPECT_EQ(result.out.find("mmmm"), std::string::npos) << shown;
        // The first hostile name carries a whole fake listing line made of printable characters,
        // LF and tab, which holdsControlBytes lets through.
        EXPECT_EQ(result.out.find("0008002h: 00 00"), std::string::npos) << shown;
        // Guards the checks above against passing on empty output: the accepted name must still
        // appear in each view.
        EXPECT_NE(result.out.find("handler"), std::string::npos) << shown;
    }
}

// The --asm source of such a file assembles back to the file's bytes.
TEST(HostileNames, TheSourceAssemblesToTheFileBytes) {
    FixtureFolder folder;
    const std::vector<std::uint8_t> elf = hostileElf();
    folder.write("evil.elf", std::vector<unsigned char>(elf.begin(), elf.end()));
    const ProgramResult source =
        runExecutable(executable, {"--asm", "--follow", "--labels", "--format=elf", "evil.elf"}, folder.path());
    // Stops here on failure, since this output is the source for the second run.
    ASSERT_EQ(source.status, 0);
    folder.write("evil.asm", std::vector<unsigned char>(source.out.begin(), source.out.end()));
    const ProgramResult assembled =
        runExecutable(executable, {"--assemble", "--format=ihex", "--output=-", "evil.asm"}, folder.path());
    ASSERT_EQ(assembled.status, 0) << assembled.err;
    // The first record holds the 8 code bytes at 8000h: its bytes sum to 716h, and the low byte
    // 16h negated gives the checksum EAh. The type 05 record carries the start address 8000h.
    EXPECT_EQ(withoutCr(assembled.out), ":08800000A002FFFFF8FFF8FFEA\n:040000050000800077\n:00000001FF\n")
        << source.out;
}

}  // namespace
}  // namespace nervakol::testing

namespace nervakol::testing {
namespace {

// Every message that quotes input shows its control bytes escaped and a long
// input clipped: a firmware record, source for the assembler, a command.
TEST(HostileNames, MessagesQuoteInputEscapedAndClipped) {
    FixtureFolder folder;
    // The literal is split because a \x escape takes in every hex digit that follows, so the zeros
    // would become part of it.
    const std::string record =
        ":02\x1B"
        "00000FFFF80\n";
    folder.write("bad.hex", std::vector<unsigned char>(record.begin(), record.end()));
    const std::string source = "\tMOV\x1B]0\tR1, R2\n\tADDB\tR1, " + std::string(1 << 20, 'x') + "\n";
    folder.write("bad.asm", std::vector<unsigned char>(source.begin(), source.end()));
    folder.write("rom.bin", std::vector<unsigned char>(8, 0xFF));
    // The quoted operands keep 64 characters: the 4 of "R1, " and 60 of the x's.
    const std::string clipped = "\"R1, " + std::string(60, 'x') + "...\"";
    const struct {
        std::vector<std::string> arguments;
        std::string input;
        std::vector<std::string> said;
    } table[] = {
        {{"--format=ihex", "bad.hex"}, "", {"nervakol: bad.hex:1: \"\\x1B\" is not a hex digit\n"}},
        {{"--assemble", "--output=-", "bad.asm"},
         "",
         {"bad.asm:1: unknown mnemonic \"MOV\\x1B]0\"\n", "bad.asm:2: operands " + clipped + " fit no form of ADDB"}},
        {{"-i", "rom.bin"},
         "e 0\x1B,4\nb 1\x1B\n",
         {"nervakol: e 0\\x1B,4: the comma must follow",
          "nervakol: b 1\\x1B: \"\\x1B\" after the number is ignored\n"}},
    };
    for (const auto& row : table) {
        const ProgramResult result = runExecutable(executable, row.arguments, folder.path(), row.input);
        std::string err = result.err;
        std::erase(err, '\r');
        EXPECT_EQ(err.find('\x1B'), std::string::npos) << row.arguments.back();
        // A message that quoted the megabyte operand whole would break this bound even if the
        // expected fragment were also present.
        EXPECT_LT(err.size(), 1000u) << row.arguments.back();
        for (const std::string& said : row.said) {
            EXPECT_NE(err.find(said), std::string::npos) << said << "\nin\n" << err;
        }
    }
}

}  // namespace
}  // namespace nervakol::testing
