// Everyday command-line conventions: --help and --version, the reason for
// every failure on standard error, "-" for standard input, --bare, and
// warnings about switch values that do not scan as meant. Standard output of
// every failure stays the message it has always been.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "expected_text.h"
#include "fixture_folder.h"
#include "run_program.h"

namespace nervakol::testing {
namespace {

// Runs the built program on tiny images and compares standard output, standard error and exit
// status together, so a warning that strays into the listing fails a test. Most tests are tables
// passed to one shared check, each row giving arguments, standard input, both outputs and the
// status. Text that varies with the build, such as the usage screen, is taken from a run of the
// program and then used as the expected output of others. The interactive test feeds commands
// through standard input and looks mainly at the warnings.
const std::string executable = testedExecutable(NERVAKOL_EXECUTABLE);

// The end comes before the base and the start here, unlike in headerLines, because most rows list
// a whole file from address 0 and can leave the last two out.
std::string header(const std::string& name, const std::string& size, const std::string& end,
                   const std::string& base = "0000000", const std::string& start = "0000000") {
    return headerLines(name, size, base, start, end) + "\n";
}

// The full listing of the four-byte rom.bin at base 0.
const std::string twoNops = "0000000h: FF FF \tNOP\n0000002h: FF FF \tNOP\n";

class Conventions : public ::testing::Test {
protected:
    void SetUp() override {
        folder.write("rom.bin", nops(4));
        // A real file with the name of an option, so the tests can tell whether --help is read as
        // an option or opened as an image.
        folder.write("--help", nops(4));
        // A fatal failure in SetUp keeps the test body from running without its directory.
        ASSERT_EQ(mkdir((folder.path() / "folder.bin").c_str(), 0755), 0);
    }
    void check(const std::vector<ProgramCase>& table) const { expectRuns(executable, folder.path(), table); }
    FixtureFolder folder;
};

TEST_F(Conventions, HelpAndVersionWhereverTheyStand) {
    // The screen holds the build's date and time, so the expected text is taken from the program
    // itself.
    const std::string usage = runExecutable(executable, {}, folder.path()).out;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // It also makes sure the screen is not empty, since an empty text would be a prefix of any
    // help.
    ASSERT_EQ(usage.rfind("NERVAKOL Version 0.03Beta\n", 0), 0u);
    // --help: the usage screen, then every long option on a line of its own
    // and the rule that options come before the file name.
    const std::string help = runExecutable(executable, {"--help"}, folder.path()).out;
    ASSERT_EQ(help.rfind(usage, 0), 0u) << help;
    EXPECT_NE(help.find("before the file name"), std::string::npos) << help;
    // The line break and two spaces before the option and the space after it make the match exact:
    // --asm is not found in the line for --assemble.
    for (const char* option :
         {"--labels", "--names=FILE", "--symbolic", "--follow", "--format=FORMAT", "--json", "--html", "--callgraph",
          "--threads=N", "--bare", "--asm", "--assemble", "--output=FILE", "--fill=NN", "--help", "--version"}) {
        EXPECT_NE(help.find(std::string("\n  ") + option + " "), std::string::npos) << option;
    }
    // A request for help wins wherever it stands, even after a file name, where another switch
    // would make the name an unknown argument. The file called --help can still be listed through
    // a path, and its name is then shown in upper case like others.
    check({
        {"-h", {"-h"}, "", help, "", 0},
        {"-H, as switches ignore case", {"-H"}, "", help, "", 0},
        {"after the file name", {"rom.bin", "--help"}, "", help, "", 0},
        {"after -i", {"-i", "rom.bin", "-h"}, "", help, "", 0},
        {"--version", {"--version"}, "", "NERVAKOL Version 0.03Beta\n", "", 0},
        {"a file named --help is listed as ./--help",
         {"./--help"},
         "",
         header("./--HELP", "0.00", "0000004") + twoNops + footer("4"),
         "",
         0},
    });
}

TEST_F(Conventions, EveryFailureSaysWhyOnStandardError) {
    folder.write("Case.bin", nops(2));
    folder.write("CASE.BIN", nops(2));
    // Standard output shows the file name in upper case, while standard error repeats it as typed.
    // An empty name leaves nothing between the two colons. With exact comparison, a reason printed
    // on the wrong stream fails the row.
    check({
        {"missing",
         {"nosuch.bin"},
         "",
         "Cannot open NOSUCH.BIN.\n",
         "nervakol: nosuch.bin: No such file or directory\n",
         1},
        {"a directory", {"folder.bin"}, "", "Cannot open FOLDER.BIN.\n", "nervakol: folder.bin: is a directory\n", 1},
        {"an empty name", {""}, "", "Cannot open .\n", "nervakol: : no file name given\n", 1},
        {"an unknown switch",
         {"-x", "rom.bin"},
         "",
         "Unknown argument -x.\n",
         "nervakol: -x: no such switch; switches and options come before the file name\n",
         1},
    });
}

TEST_F(Conventions, PosixFailuresSayWhy) {
    if (expectCrLf()) {
        GTEST_SKIP() << "FIFOs, permissions and names differing only in case are POSIX matters";
    }
    ASSERT_EQ(mkfifo((folder.path() / "fifo.bin").c_str(), 0644), 0);
    // Neither name is exactly case.bin, so the program cannot prefer one. The message lists
    // CASE.BIN first, in byte order, where upper-case letters come before lower-case ones.
    folder.write("Case.bin", nops(2));
    folder.write("CASE.BIN", nops(2));
    // Not const, because the row on permissions is added only when it can hold.
    std::vector<ProgramCase> table = {
        {"a FIFO", {"fifo.bin"}, "", "Cannot open FIFO.BIN.\n", "nervakol: fifo.bin: not a regular file\n", 1},
        {"an ambiguous case match",
         {"case.bin"},
         "",
         "Cannot open CASE.BIN.\n",
         "nervakol: case.bin: matches several files differing only in case: CASE.BIN, Case.bin\n",
         1},
    };
    if (geteuid() != 0) {  // root reads a file whatever its permissions say
        folder.write("locked.bin", nops(2));
        // Taking away all permissions leaves a regular file that exists but cannot be opened, so
        // the reason differs from that for a missing file.
        ASSERT_EQ(chmod((folder.path() / "locked.bin").c_str(), 0), 0);
        table.push_back({"no permission",
                         {"locked.bin"},
                         "",
                         "Cannot open LOCKED.BIN.\n",
                         "nervakol: locked.bin: Permission denied\n",
                         1});
    }
    check(table);
}

TEST_F(Conventions, StandardInputAsTheImage) {
    // Four FF bytes are two NOP words, and the header shows the name as "-". Empty input is a
    // valid image with no lines and status 0. With -i the same stream would have to carry both the
    // commands and the image, so the program refuses and prints nothing on standard output.
    check({
        {"a pipe", {"-"}, std::string(4, '\xFF'), header("-", "0.00", "0000004") + twoNops + footer("4"), "", 0},
        {"empty input", {"-"}, "", header("-", "0.00", "0000000") + footer("0"), "", 0},
        {"with switches",
         {"-e", "2,2", "-"},
         std::string(4, '\xFF'),
         header("-", "0.00", "0000004", "0000000", "0000002") + "0000002h: FF FF \tNOP\n" + footer("2"),
         "",
         0},
        {"interactive mode reads its commands there",
         {"-i", "-"},
         "q\n",
         "",
         "nervakol: -: interactive mode reads its commands from standard input, so the image cannot come from it\n",
         1},
    });
}

TEST_F(Conventions, BareListsOnlyTheLines) {
    // The expected text has neither header nor footer, nor the empty line between header and
    // listing. Addresses stay those of the image, so the range 2,2 still begins at 0000002h.
    check({
        {"bare", {"--bare", "rom.bin"}, "", twoNops, "", 0},
        {"bare with a range", {"--bare", "-e", "2,2", "rom.bin"}, "", "0000002h: FF FF \tNOP\n", "", 0},
        {"bare from standard input", {"--bare", "-"}, std::string(2, '\xFF'), "0000000h: FF FF \tNOP\n", "", 0},
    });
}

TEST_F(Conventions, SwitchValuesThatDoNotScanAsMeantAreWarnedAbout) {
    // The result when the base stays 0, shared by the rows whose -b changes nothing.
    const std::string listed = header("ROM.BIN", "0.00", "0000004") + twoNops + footer("4");
    // Warnings leave the status at 0 and the listing as the scanned value makes it. "80x0" is read
    // as 80, so entry 80 is offset 0 and the range ends at 84h. In "8000h,4h" the h hides the
    // comma, the length stays 0, and at offset 0 that lists the whole file. An entry of 100h under
    // base 8000h lies below the image, so no lines come, yet the header and footer keep the range
    // of 4 bytes.
    check({
        {"a trailing h on -b is fine", {"-b", "0h", "rom.bin"}, "", listed, "", 0},
        {"an h after the entry of -e: the length stays 0, so the whole file is listed",
         {"-b", "8000", "-e", "8000h,4h", "rom.bin"},
         "",
         header("ROM.BIN", "0.00", "0008004", "0008000", "0008000") + "0008000h: FF FF \tNOP\n0008002h: FF FF \tNOP\n" +
             footer("4"),
         "nervakol: -e 8000h,4h: the comma must follow the entry's digits directly; the length is left as it was: "
         "the end word 0h of the range before\n",
         0},
        {"something left after -b's number",
         {"-b", "80x0", "-e", "80,4", "rom.bin"},
         "",
         header("ROM.BIN", "0.00", "0000084", "0000080", "0000080") + "0000080h: FF FF \tNOP\n0000082h: FF FF \tNOP\n" +
             footer("4"),
         "nervakol: -b 80x0: \"x0\" after the number is ignored\n",
         0},
        {"no number at all",
         {"-b", "zz", "rom.bin"},
         "",
         listed,
         "nervakol: -b zz: no hex number here; the base is left as it was\n",
         0},
        {"an entry below the base lists nothing",
         {"-b", "8000", "-e", "100,4", "rom.bin"},
         "",
         header("ROM.BIN", "0.00", "0000104", "0008000", "0000100") + footer("4"),
         "nervakol: -e 100,4: the entry 0000100h lies below the base 0008000h, so nothing is listed\n",
         0},
    });
}

TEST_F(Conventions, InteractiveCommandsAreWarnedAboutOnStandardErrorOnly) {
    // The commands end without a q, so the end of input has to finish the session normally, with
    // status 0.
    const ProgramResult plain =
        runExecutable(executable, {"-i", "rom.bin"}, folder.path(), "b 80x0\ne 80h,2\ne 80,2\n");
    // The same commands without the ignored parts: "80x0" counts as 80 and "80h,2" as 80 with no
    // length. Only standard output is compared with this run, which shows that the warnings leave
    // no trace there.
    const ProgramResult quiet = runExecutable(executable, {"-i", "rom.bin"}, folder.path(), "b 80\ne 80\ne 80,2\n");
    EXPECT_EQ(plain.out, quiet.out);
    EXPECT_EQ(plain.err,
              "nervakol: b 80x0: \"x0\" after the number is ignored\n"
              "nervakol: e 80h,2: the comma must follow the entry's digits directly; the length is left as it was: "
              "the end word 0h of the range before\n");
    EXPECT_EQ(plain.status, 0);
    // Below the base: an entry that the wrap brings into the image is listed
    // without a word; one that it does not is said.
    const ProgramResult below =
        runExecutable(executable, {"-i", "rom.bin"}, folder.path(), "b FFFFFFFE\ne 0,2\nb 8000\ne 100,4\n");
    // Offsets are taken modulo 2^32. Under base FFFFFFFEh entry 0 is offset 2, inside the
    // four-byte image, so it must add nothing to this text. Under base 8000h entry 100h is offset
    // FFFF8100h, far past its end.
    EXPECT_EQ(below.err, "nervakol: e 100,4: the entry 0000100h lies below the base 0008000h, so nothing is listed\n");
    // Without a length, the end word of the range before is the length.
    const ProgramResult kept = runExecutable(executable, {"-i", "rom.bin"}, folder.path(), "e 10,4\ne 8\n");
    // The value kept is an end position in words and not a byte count: the range 10,4 ends at byte
    // 14h, which is word 0Ah.
    EXPECT_EQ(kept.err,
              "nervakol: e 8: the comma must follow the entry's digits directly; the length is left as it was: the "
              "end word 0Ah of the range before\n");
}

}  // namespace
}  // namespace nervakol::testing
