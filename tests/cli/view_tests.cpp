// The opt-in views through the built program: labels and names in batch and
// interactive mode, and what the program says about their faults.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "expected_text.h"
#include "fixture_folder.h"
#include "run_program.h"

namespace nervakol::testing {
namespace {

// Runs the built program on small images in a temporary folder and compares its standard output,
// standard error and exit status with expected text. Fixed command lines go through tables that
// the fixture hands to expectRuns; where a test needs to search, strip or compare outputs, it
// calls runExecutable itself. The fixture writes the loop image and two names files before each
// test, so a test can name them by relative path. The larger images, for the sample, thread and
// pipe tests, are written by those tests.
const std::string executable = testedExecutable(NERVAKOL_EXECUTABLE);

// A loop around a call: MOV, CALR to 8008h, DBNZ back to 8000h, the routine
// (ADD, RET) and a branch back into the loop.
const std::vector<unsigned char> loop = {0xC9, 0xA5, 0xA0, 0x02, 0xFC, 0xA0, 0x00,
                                         0x00, 0x08, 0x12, 0xF8, 0xFF, 0xB8, 0xFA};

// clang-format off
const std::string loopHeader =
    "/==========================================================================/\n"
    "| NERVAKOL Version 0.03Beta                                                |\n"
    "/==========================================================================/\n"
    "  Input file name - LOOP.BIN\n"
    "  Input file size - 0.01 KB\n"
    "  Base address    - 0008000h\n"
    "  Start address   - 0008000h\n"
    "  End address     - 000800Eh\n\n";
// Fits only a listing of the whole 14-byte image; a case that lists part of it has to spell out
// its own footer with its own count.
const std::string loopFooter =
    "\n/========================== END OF FILE ===================================/\n 14 bytes processed.\n";
// clang-format on

class Views : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so these files are written afresh and nothing
    // a test adds to the folder object carries over to the next.
    void SetUp() override {
        folder.write("loop.bin", loop);
        writeText("loop.names",
                  "; names for loop.bin\n"
                  "label 8000 start\n"
                  "label 8008 add_them\n"
                  "comment 8008 R1 += R2\n"
                  "register F1 COUNT\n");
        // The misspelt directive is deliberate and stands on the second line: the fault test
        // expects both the word "lable" and the position "bad.names:2" in the message.
        writeText("bad.names", "label 8000 start\nlable 8008 x\n");
    }
    // Copies the characters as they are, without a terminating zero or any change of line ends, so
    // the file is as long as the string.
    void writeText(const std::string& name, const std::string& text) {
        folder.write(name, std::vector<unsigned char>(text.begin(), text.end()));
    }
    void check(const std::vector<ProgramCase>& table) const { expectRuns(executable, folder.path(), table); }
    FixtureFolder folder;
};

TEST_F(Views, LabelsAndNamesInABatchListing) {
    // The labels follow from the targets. CALR at 8002h goes to 8004h + 2 * 2 = 8008h, and a call
    // target gets "sub_". BR at 800Ch goes to 800Eh - 12 = 8002h, and a branch target gets "loc_".
    // In the second case 8002h keeps its made-up label because the names file has none for it. In
    // the third, 8 bytes from 8000h end just before 8008h, so the call target moves to the list at
    // the end, and 8002h has no label because its branch is not listed.
    check({
        {"labels",
         {"--labels", "-b", "8000", "loop.bin"},
         "",
         loopHeader +
             "loc_0008000:\t;refs 0008004h\n"
             "0008000h: C9 A5 \tMOV\t R10, 05h\n"
             "loc_0008002:\t;refs 000800Ch\n"
             "0008002h: A0 02 \tCALR\t 0008008h\t;dis = +0004h\n"
             "0008004h: FC A0 00 00 \tDBNZ\t R10, 0008000h\n"
             "sub_0008008:\t;refs 0008002h\n"
             "0008008h: 08 12 \tADD\t R1, R2\n"
             "000800Ah: F8 FF \tRET\n"
             "000800Ch: B8 FA \tBR  \t 0008002h\t;dis = -000Ch\n" +
             loopFooter,
         "",
         0},
        {"names with labels; long options may come in any order before the file",
         {"-b", "8000", "--names=loop.names", "--labels", "loop.bin"},
         "",
         loopHeader +
             "start:\t;refs 0008004h\n"
             "0008000h: C9 A5 \tMOV\t R10, 05h\n"
             "loc_0008002:\t;refs 000800Ch\n"
             "0008002h: A0 02 \tCALR\t 0008008h\t;dis = +0004h\n"
             "0008004h: FC A0 00 00 \tDBNZ\t R10, 0008000h\n"
             "; R1 += R2\n"
             "add_them:\t;refs 0008002h\n"
             "0008008h: 08 12 \tADD\t R1, R2\n"
             "000800Ah: F8 FF \tRET\n"
             "000800Ch: B8 FA \tBR  \t 0008002h\t;dis = -000Ch\n" +
             loopFooter,
         "",
         0},
        {"labels for the range listed only, and the targets outside it after the listing",
         {"--labels", "-b", "8000", "-e", "8000,8", "loop.bin"},
         "",
         loopHeader.substr(0, loopHeader.find("  End")) + "  End address     - 0008008h\n\n" +
             "loc_0008000:\t;refs 0008004h\n"
             "0008000h: C9 A5 \tMOV\t R10, 05h\n"
             "0008002h: A0 02 \tCALR\t 0008008h\t;dis = +0004h\n"
             "0008004h: FC A0 00 00 \tDBNZ\t R10, 0008000h\n"
             "; targets with no line of their own in this listing:\n"
             ";   0008008h: outside the listed range; refs 0008002h\n" +
             "\n/========================== END OF FILE ===================================/\n 8 bytes processed.\n",
         "",
         0},
    });
}

// On the bundled sample: the labelled listing less its label lines and the
// list of targets after it is the plain listing, header and footer included.
TEST_F(Views, TheSampleLessItsLabelsIsThePlainListing) {
    std::ifstream sample(NERVAKOL_SAMPLE_IMAGE, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(sample)), std::istreambuf_iterator<char>());
    // A sample that could not be opened reads as empty, and the comparison below would then say
    // nothing about labels.
    ASSERT_FALSE(bytes.empty());
    folder.write("sample.bin", bytes);
    const ProgramResult plain = runExecutable(executable, {"-b", "8000", "sample.bin"}, folder.path());
    const ProgramResult labelled = runExecutable(executable, {"--labels", "-b", "8000", "sample.bin"}, folder.path());
    std::string stripped;
    std::size_t pos = 0;
    bool sawLabel = false;
    while (pos < labelled.out.size()) {
        const std::size_t end = labelled.out.find('\n', pos);
        // The line feed stays with its line, so the lines put together again can be compared with
        // the plain output byte for byte.
        const std::string line = labelled.out.substr(pos, end - pos + 1);
        // Only the start of a line counts. A "dis" remark also begins with a semicolon but stands
        // after the instruction on a line that starts with its address, so that line is kept.
        const bool added = line.starts_with("loc_") || line.starts_with("sub_") || line.starts_with(";");
        sawLabel = sawLabel || added;
        if (!added) {
            stripped += line;
        }
        pos = end + 1;
    }
    // Without this check the test would also pass if --labels changed nothing at all.
    EXPECT_TRUE(sawLabel);
    EXPECT_EQ(stripped, plain.out);
}

TEST_F(Views, InteractiveListingsCarryTheLabelsOfTheirOwnRange) {
    // Six bytes from 8008h are the last three instructions. The call that refers to 8008h lies at
    // 8002h, outside this range, so the ADD line has no label here, while the branch back to 8002h
    // is reported as leaving the range.
    const ProgramResult result =
        runExecutable(executable, {"--labels", "-b", "8000", "-i", "loop.bin"}, folder.path(), "e 8008,6\nq\n");
    const std::string prompt = ":LOOP.BIN>";
    // The search finds the first prompt, so the comparison starts at the listing and leaves out
    // the banner. The expected text ends with the second prompt, the one at which "q" is read.
    const std::size_t listing = result.out.find(prompt) + prompt.size();
    EXPECT_EQ(result.out.substr(listing),
              "0008008h: 08 12 \tADD\t R1, R2\n"
              "000800Ah: F8 FF \tRET\n"
              "000800Ch: B8 FA \tBR  \t 0008002h\t;dis = -000Ch\n"
              "; targets with no line of their own in this listing:\n"
              ";   0008002h: outside the listed range; refs 000800Ch\n"
              "\n" +
                  prompt);
    EXPECT_EQ(result.status, 0);
}

TEST_F(Views, FaultsOfTheNewOptionsGoToStandardError) {
    // Each row ends with status 1 and no listing. The thread counts 0 and 257 lie just outside the
    // accepted range, and "2x" shows that digits followed by other characters are refused. The
    // last row fixes a rule of the command line: the final argument is taken as the file name even
    // if it looks like an option, so "--labels" alone is a file that cannot be opened.
    check({
        {"a fault in the names file: nothing is listed",
         {"--names=bad.names", "loop.bin"},
         "",
         "",
         "nervakol: bad.names:2: unknown directive \"lable\"\n",
         1},
        {"a names file that is not there",
         {"--names=none.names", "loop.bin"},
         "",
         "",
         "nervakol: none.names: cannot read the names file: No such file or directory\n",
         1},
        {"--names without a file",
         {"--names", "loop.bin"},
         "",
         "",
         "nervakol: option --names needs a file: --names=FILE\n",
         1},
        {"--labels with a value",
         {"--labels=yes", "loop.bin"},
         "",
         "",
         "nervakol: option --labels takes no value\n",
         1},
        {"an unknown long option is an unknown argument",
         {"--label", "loop.bin"},
         "",
         "Unknown argument --label.\n",
         "nervakol: --label: no such switch; switches and options come before the file name\n",
         1},
        {"--threads without a count",
         {"--threads", "loop.bin"},
         "",
         "",
         "nervakol: option --threads needs a number of threads from 1 to 256: --threads=N\n",
         1},
        {"--threads=0",
         {"--threads=0", "loop.bin"},
         "",
         "",
         "nervakol: option --threads needs a number of threads from 1 to 256: --threads=N\n",
         1},
        {"--threads=257",
         {"--threads=257", "loop.bin"},
         "",
         "",
         "nervakol: option --threads needs a number of threads from 1 to 256: --threads=N\n",
         1},
        {"--threads=2x",
         {"--threads=2x", "loop.bin"},
         "",
         "",
         "nervakol: option --threads needs a number of threads from 1 to 256: --threads=N\n",
         1},
        {"a long option as the last argument is the file name",
         {"--labels"},
         "",
         "Cannot open --LABELS.\n",
         "nervakol: --labels: No such file or directory\n",
         1},
    });
}

TEST_F(Views, CallGraphAndHtmlInBatchAndInteractiveMode) {
    const std::string graphTop = "digraph calls {\n\tnode [shape=box, fontname=\"monospace\"];\n";
    // The one call in the image is at 8002h, in code that no label or call target introduces, so
    // the graph gives the start of the range a plain text node as the caller.
    const std::string plainGraph = graphTop +
                                   "\tstart [label=\"start of the range, 0008000h\", shape=plaintext];\n"
                                   "\t\"0008008h\" [label=\"0008008h\"];\n"
                                   "\tstart -> \"0008008h\";\n"
                                   "}\n";
    // With the names file 8000h has a name, so the caller becomes a routine with an address of its
    // own and the plain text node is gone.
    const std::string namedGraph = graphTop +
                                   "\t\"0008000h\" [label=\"start\"];\n"
                                   "\t\"0008008h\" [label=\"add_them\"];\n"
                                   "\t\"0008000h\" -> \"0008008h\";\n"
                                   "}\n";
    // In the interactive row, "e 8000,4" covers MOV and CALR, which holds the only call, so its
    // graph equals that of the whole image. "e 8008,2" covers the ADD alone and gives a graph
    // without nodes or edges. In the last row both lines of the failure go to standard error;
    // without --html the "Cannot open" line goes to standard output, as the table of option faults
    // shows.
    check({
        {"the call graph alone, no header or footer", {"--callgraph", "-b", "8000", "loop.bin"}, "", plainGraph, "", 0},
        {"named routines", {"--callgraph", "--names=loop.names", "-b", "8000", "loop.bin"}, "", namedGraph, "", 0},
        {"a graph for each e, between the prompts",
         {"--callgraph", "-i", "loop.bin"},
         "b 8000\ne 8000,4\ne 8008,2\nq\n",
         interactiveBanner("LOOP.BIN") + ":LOOP.BIN>" + plainGraph + "\n:LOOP.BIN>" + graphTop + "}\n\n:LOOP.BIN>",
         "",
         0},
        {"one output format at a time",
         {"--html", "--callgraph", "loop.bin"},
         "",
         "",
         "nervakol: options --json, --html and --callgraph exclude one another\n",
         1},
        {"--html with a value", {"--html=yes", "loop.bin"}, "", "", "nervakol: option --html takes no value\n", 1},
        {"a failure prints its message on standard error alone, not a page",
         {"--html", "none.bin"},
         "",
         "",
         "Cannot open NONE.BIN.\nnervakol: none.bin: No such file or directory\n",
         1},
    });

    const ProgramResult page = runExecutable(executable, {"--html", "-b", "8000", "loop.bin"}, folder.path());
    EXPECT_EQ(page.status, 0);
    // A backward search from position 0 can match only at position 0, so this asks whether the
    // page starts with the doctype, with nothing printed before it.
    EXPECT_EQ(page.out.rfind("<!DOCTYPE html>\n", 0), 0u);
    EXPECT_NE(page.out.find("<title>NERVAKOL: LOOP.BIN</title>"), std::string::npos);
    // The line's own id and the link in its operand are built alike, "a" and eight hexadecimal
    // digits, which is what lets the call at 8002h lead to the line at 8008h.
    EXPECT_NE(page.out.find("<span id=\"a00008002\">0008002h: A0 02 \tCALR\t <a href=\"#a00008008\">0008008h</a>"),
              std::string::npos)
        << page.out;
    EXPECT_NE(page.out.find(" 14 bytes processed.\n</pre>\n</body>\n</html>\n"), std::string::npos);
    const ProgramResult pages =
        runExecutable(executable, {"--html", "-i", "loop.bin"}, folder.path(), "b 8000\ne 8000,4\ne 8008,2\nq\n");
    std::size_t count = 0;
    // Searching on from one character past the last match keeps the loop moving and counts each
    // page once. The "b" command prints no page, so two "e" commands give two.
    for (std::size_t at = pages.out.find("<!DOCTYPE html>"); at != std::string::npos;
         at = pages.out.find("<!DOCTYPE html>", at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, 2u) << "a page for each e";
    EXPECT_NE(pages.out.find("</html>\n\n:LOOP.BIN>"), std::string::npos) << pages.out;
    // JSON Lines in interactive mode: standard output holds the objects
    // alone, the banner and the prompts go to standard error.
    const ProgramResult lines =
        runExecutable(executable, {"--json", "-i", "loop.bin"}, folder.path(), "b 8000\ne 8000,4\ne 8008,2\nq\n");
    const std::string out = withoutCr(lines.out);
    // The address is a decimal number in JSON: 32768 is 8000h, the base set by the "b" command.
    EXPECT_EQ(out.rfind("{\"schema\":1,\"address\":32768,", 0), 0u) << out;
    std::size_t objects = 0;
    // Steps from the start of one line to the start of the next. Each line must open an object, so
    // a blank line or a prompt on standard output fails here.
    for (std::size_t at = 0; at < out.size(); at = out.find('\n', at) + 1) {
        EXPECT_EQ(out[at], '{') << out;
        ++objects;
    }
    // Two objects come from "e 8000,4" (MOV and CALR) and one from "e 8008,2" (ADD).
    EXPECT_EQ(objects, 3u) << out;
    EXPECT_NE(lines.err.find(" *** Interactive Mode ***"), std::string::npos) << lines.err;
    EXPECT_NE(lines.err.find(":LOOP.BIN>"), std::string::npos) << lines.err;
}

// An image large enough for the automatic choice to use several threads
// lists the same with any count, in batch and in interactive mode.
TEST_F(Views, EveryThreadCountListsTheSame) {
    std::vector<unsigned char> image(512 * 1024);
    std::uint32_t state = 20261222;
    // A fixed seed gives the same image in each run, so a failure can be repeated. The top byte is
    // used because the low bits of such a generator, which works modulo 2^32, repeat after short
    // periods.
    for (unsigned char& b : image) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<unsigned char>(state >> 24);
    }
    folder.write("random.bin", image);
    // The listing made with one thread is the reference for the runs below, so its status is
    // asserted before anything is compared with it.
    const ProgramResult single = runExecutable(executable, {"--threads=1", "random.bin"}, folder.path());
    ASSERT_EQ(single.status, 0);
    // The last entry has no --threads option and so covers the count the program picks for itself.
    const std::vector<std::vector<std::string>> runs = {
        {"--threads=2", "random.bin"}, {"--threads=7", "random.bin"}, {"random.bin"}};
    for (const std::vector<std::string>& arguments : runs) {
        const ProgramResult result = runExecutable(executable, arguments, folder.path());
        EXPECT_EQ(result.status, 0) << arguments.front();
        // A plain comparison inside EXPECT_TRUE reports only true or false; EXPECT_EQ would print
        // both complete listings on a mismatch.
        EXPECT_TRUE(result.out == single.out) << arguments.front();
    }
    const std::string commands = "e 100,40000\nq\n";
    const ProgramResult one = runExecutable(executable, {"--threads=1", "-i", "random.bin"}, folder.path(), commands);
    const ProgramResult many = runExecutable(executable, {"--threads=5", "-i", "random.bin"}, folder.path(), commands);
    EXPECT_EQ(one.status, 0);
    EXPECT_TRUE(one.out == many.out);
    // Two runs that both listed nothing would also be equal, so the size shows that a long listing
    // was compared.
    EXPECT_GT(one.out.size(), 100000u);

    const ProgramResult labelled = runExecutable(executable, {"--labels", "--threads=1", "random.bin"}, folder.path());
    const ProgramResult labelledMany =
        runExecutable(executable, {"--labels", "--threads=6", "random.bin"}, folder.path());
    EXPECT_EQ(labelled.status, 0);
    // Labels must have added text to the plain listing; otherwise the comparison after this would
    // only repeat the one without labels.
    EXPECT_GT(labelled.out.size(), single.out.size());
    EXPECT_TRUE(labelled.out == labelledMany.out);
}

// A reader that stops early ends the program as it always has: by SIGPIPE
// (status 141 in the shell), with every worker thread gone with it.
TEST_F(Views, AClosedPipeEndsAParallelListing) {
    if (expectCrLf()) {
        GTEST_SKIP() << "SIGPIPE is a POSIX matter";
    }
    // Four megabytes of image give a listing far larger than a pipe can hold, so the program still
    // has output to write when head has taken its 1000 bytes and gone.
    std::vector<unsigned char> image(4 << 20, 0x12);
    folder.write("large.bin", image);
    // The program inherits SIGPIPE as the test has it: as it is by default,
    // whatever an earlier test in this process set.
    const auto before = signal(SIGPIPE, SIG_DFL);
    for (const char* threads : {"--threads=1", "--threads=6"}) {
        // PIPESTATUS is a bash array, which is why the script is run by bash and not by the shell
        // that system starts. Its first element is the status of the program; the pipeline's own
        // status would be that of head. The single quotes keep a path with spaces in one piece.
        writeText("pipe.sh", "'" + executable + "' " + threads +
                                 " large.bin | head -c 1000 > /dev/null\necho \"${PIPESTATUS[0]}\" > status\n");
        // The script ends with echo, so a zero here says only that the script ran. How the program
        // ended is read from the status file, which each round overwrites.
        ASSERT_EQ(std::system(("cd '" + folder.path().string() + "' && bash pipe.sh").c_str()), 0);
        std::ifstream status(folder.path() / "status");
        std::string text((std::istreambuf_iterator<char>(status)), std::istreambuf_iterator<char>());
        // The shell reports a process ended by a signal as 128 plus the signal number, and SIGPIPE
        // is 13: 128 + 13 = 141.
        EXPECT_EQ(text, "141\n") << threads;
    }
    // Signal settings belong to the whole process, so the earlier one is put back for the tests
    // that run after this.
    signal(SIGPIPE, before);
}

}  // namespace
}  // namespace nervakol::testing
