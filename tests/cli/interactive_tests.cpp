// Scripted interactive sessions through a pipe: switches, the text typed, and
// everything the program prints after its banner.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expected_text.h"
#include "fixture_folder.h"
#include "run_program.h"

namespace nervakol::testing {
namespace {

// Plays typed commands to the program and compares its whole output with text built here.
// numberedWords() makes an image whose listing lines() can predict, and the prompt strings join
// the blocks into a session's expected output. The table test runs one process per row, so no base
// or range carries over between rows. The last test sets up its own pipes and process, because
// runExecutable closes the input, which must stay open there.
const std::string executable = testedExecutable(NERVAKOL_EXECUTABLE);

std::string banner(const std::string& name) { return interactiveBanner(name); }

// rom.bin: word i is the one-word instruction "MOVB Rh, Rl" with operand byte
// i & FFh, so every line tells which word it lists.
std::vector<unsigned char> numberedWords(std::size_t words) {
    std::vector<unsigned char> bytes;
    for (std::size_t i = 0; i < words; ++i) {
        bytes.push_back(0xC0);
        bytes.push_back(static_cast<unsigned char>(i));
    }
    return bytes;
}

// Lists words fromWord up to but not including toWord, counted from the start of the image. The
// address is unsigned and wraps: base FFFFFFF0h with word 8 gives 0. Word 85h at base 0 gives
// "000010Ah: C0 85" and registers R8, R5.
std::string lines(unsigned base, unsigned fromWord, unsigned toWord) {
    std::string text;
    for (unsigned i = fromWord; i < toWord; ++i) {
        char line[48];
        std::snprintf(line, sizeof line, "%07Xh: C0 %02X \tMOVB\t R%u, R%u\n", base + 2 * i, i & 0xFF, (i >> 4) & 0xF,
                      i & 0xF);
        text += line;
    }
    return text;
}

// After a b command the prompt follows directly; after an e command a blank line comes first, even
// when the range listed nothing.
const std::string prompt = ":ROM.BIN>";
const std::string listed = "\n:ROM.BIN>";

struct SessionCase {
    const char* name;
    std::vector<std::string> switches;  // before -i
    std::string input;
    std::string expected;  // after the banner
};

TEST(Interactive, CommandsPromptsAndIgnoredLines) {
    FixtureFolder folder;
    // 200h words fill 400h bytes, so the image ends at 3FFh and "e 3FC,100" finds just its last
    // two words.
    folder.write("rom.bin", numberedWords(0x200));
    const std::string pad31 = "e" + std::string(27, ' ') + "0,4";         // 31 characters
    // Without the cut the length would be 40h bytes, or 20h words, instead of 4 bytes, or 2 words.
    const std::string pad32 = "e" + std::string(27, ' ') + "0,40";        // the 32nd is dropped
    // The "q" is character 32: were the tail taken as a new line, it would end the session before
    // "e 2,2" is answered.
    const std::string longQ = "e 0,2" + std::string(26, ' ') + "q tail";  // "q" past 31 characters
    // Numbers typed are hex bytes, while the remembered range is in words. "e 100,20" covers words
    // 80h to 8Fh and leaves 80h and 90h; a bare "e" then reads these as start and length in bytes,
    // giving words 40h to 87h. "exit" after "e 0,4" likewise reuses 0 and 2 and lists one word.
    // Addresses count from the base modulo 2^32: with base FFFFFFF0h, address 0 is offset 10h,
    // word 8. The NUL row passes its length, 20, because a plain C string would stop at the first
    // NUL.
    const std::vector<SessionCase> table = {
        {"q right after the banner", {}, "q\n", ""},
        {"input ends right after the banner", {}, "", ""},
        {"base then list", {}, "b 8000\ne 8000,4\n", prompt + lines(0x8000, 0, 2) + listed},
        {"no blank after b", {}, "b8000\ne 8000,4\n", prompt + lines(0x8000, 0, 2) + listed},
        {"upper case and blank-led lines are ignored",
         {},
         "B 8000\nE 0,4\nQ\n\n e 0,4\ne 0,2\n",
         lines(0, 0, 1) + listed},
        {"an empty range lists nothing", {}, "e 0,0\n", listed},
        {"e alone converts the previous word indices",
         {},
         "e 100,20\ne\n",
         lines(0, 0x80, 0x90) + listed + lines(0, 0x40, 0x88) + listed},
        {"a base change does not relist",
         {},
         "e 100,20\nb 8000\ne 8100,20\n",
         lines(0, 0x80, 0x90) + listed + prompt + lines(0x8000, 0x80, 0x90) + listed},
        {"the last line may lack a line feed", {}, "e 0,4", lines(0, 0, 2) + listed},
        {"bad sets the base to ADh", {}, "bad\ne AD,2\n", prompt + lines(0xAD, 0, 1) + listed},
        {"exit is e with nothing to scan", {}, "e 0,4\nexit\n", lines(0, 0, 2) + listed + lines(0, 0, 1) + listed},
        {"quit ends", {}, "quit\ne 0,4\n", ""},
        {"a 31-character line is read whole", {}, pad31 + "\n", lines(0, 0, 2) + listed},
        {"a longer line is cut at 31 characters", {}, pad32 + "\n", lines(0, 0, 2) + listed},
        {"the tail of a long line is no command",
         {},
         longQ + "\ne 2,2\n",
         lines(0, 0, 1) + listed + lines(0, 1, 2) + listed},
        {"a 10000-character line", {}, "e 0,2" + std::string(10000, 'x') + "\nq\n", lines(0, 0, 1) + listed},
        {"CR LF line ends", {}, "b 10\r\ne 10,4\r\nq\r\n", prompt + lines(0x10, 0, 2) + listed},
        {"NUL bytes are ordinary characters",
         {},
         std::string("e 0,4\n\0e 0,2\ne 0,\0"
                     "6\n",
                     20),
         lines(0, 0, 2) + listed + lines(0, 0, 1) + listed},
        {"the base set before -i carries over", {"-b", "8000"}, "e 8002,2\n", lines(0x8000, 1, 2) + listed},
        {"ranges past the image stop at its end",
         {},
         "e 3FC,100\ne 0,2\n",
         lines(0, 0x1FE, 0x200) + listed + lines(0, 0, 1) + listed},
        {"a start past the image lists nothing", {}, "e 1000,10\n", listed},
        {"a range lists through FFFFFFFFh to 0",
         {},
         "b FFFFFFF0\ne FFFFFFF0,40\n",
         prompt + lines(0xFFFFFFF0, 0, 0x20) + listed},
        {"an entry past the wrap is at its offset from the base",
         {},
         "b FFFFFFF0\ne 0,4\n",
         prompt + lines(0xFFFFFFF0, 8, 10) + listed},
    };
    for (const SessionCase& row : table) {
        std::vector<std::string> arguments = row.switches;
        // The row's switches must precede the file name, as what follows it is ignored.
        arguments.insert(arguments.end(), {"-i", "rom.bin"});
        const ProgramResult result = runExecutable(executable, arguments, folder.path(), row.input);
        EXPECT_EQ(result.out, banner("ROM.BIN") + row.expected) << row.name;
        EXPECT_EQ(result.status, 0) << row.name;
    }
}

TEST(Interactive, ArgumentsAfterTheFileNameAreIgnored) {
    FixtureFolder folder;
    folder.write("rom.bin", numberedWords(4));
    const ProgramResult result = runExecutable(executable, {"-i", "rom.bin", "-b", "100"}, folder.path(), "e 0,2\n");
    EXPECT_EQ(result.out, banner("ROM.BIN") + lines(0, 0, 1) + listed);
}

TEST(Interactive, ACutOffInstructionIsMarkedAndTheSessionGoesOn) {
    FixtureFolder folder;
    // The last three bytes begin a MOV that needs more than the image holds. The second command
    // shows that a listing still works after the cut-off line.
    folder.write("cut.bin", {0xC0, 0x00, 0xD8, 0x05, 0x34});
    const ProgramResult result = runExecutable(executable, {"-i", "cut.bin"}, folder.path(), "e 0,100\ne 0,2\n");
    EXPECT_EQ(result.out, banner("CUT.BIN") + "0000000h: C0 00 \tMOVB\t R0, R0\n" +
                              "0000002h: D8 05 34 \tMOV\t;cut off at end of image\n" + "\n:CUT.BIN>" +
                              "0000000h: C0 00 \tMOVB\t R0, R0\n" + "\n:CUT.BIN>");
}

}  // namespace
}  // namespace nervakol::testing

namespace nervakol::testing {
namespace {

// With standard output refusing every write (a full device, or a pipe whose
// reader has gone), the session ends at once with status 1 instead of
// reading commands that no one will see answered, and not by a signal. The
// input stays open, so a program that kept reading would never end.
TEST(Interactive, AnUnwritableOutputEndsTheSession) {
    if (std::getenv("NERVAKOL_TEST_EXECUTABLE") != nullptr) {
        GTEST_SKIP() << "/dev/full and SIGPIPE are POSIX's";
    }
    FixtureFolder folder;
    folder.write("rom.bin", nops(16));
    // The first pass writes to a full device, the second to a pipe without a reader, where a write
    // raises SIGPIPE unless it is ignored.
    for (const bool closedPipe : {false, true}) {
        int input[2];
        int output[2];
        ASSERT_EQ(pipe(input), 0);
        ASSERT_EQ(pipe(output), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            const int refusing = closedPipe ? output[1] : open("/dev/full", O_WRONLY);
            const int null = open("/dev/null", O_WRONLY);
            dup2(input[0], STDIN_FILENO);
            dup2(refusing, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            close(input[1]);
            // The child must drop its own copy of the reading end, or the pipe would still have a
            // reader and writes would succeed.
            close(output[0]);
            if (chdir(folder.path().c_str()) != 0) {
                _exit(127);
            }
            execl(executable.c_str(), executable.c_str(), "-i", "rom.bin", static_cast<char*>(nullptr));
            // Reached only if execl fails. _exit skips the test process's exit handlers and
            // buffered output in the child, and 127 cannot pass for the expected status 1.
            _exit(127);
        }
        close(input[0]);
        close(output[0]);  // the reader goes before the first prompt
        close(output[1]);
        int status = 0;
        pid_t done = 0;
        // Polls for up to 1000 waits of 10 ms, about 10 seconds, because a blocking waitpid would
        // hang on a program that keeps reading.
        for (int waited = 0; waited < 1000 && done == 0; ++waited) {
            done = waitpid(pid, &status, WNOHANG);
            if (done == 0) {
                usleep(10000);
            }
        }
        // Kills and reaps a child that is still running; done stays 0, so the assertion below
        // reports it.
        if (done == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        // Closed only after the wait, so that end of input cannot be what ended the session, and
        // before the assertion, which may return early.
        close(input[1]);
        ASSERT_NE(done, 0) << "the session went on reading commands; closed pipe: " << closedPipe;
        EXPECT_TRUE(WIFEXITED(status)) << "closed pipe: " << closedPipe;
        EXPECT_EQ(WEXITSTATUS(status), 1) << "closed pipe: " << closedPipe;
    }
}

}  // namespace
}  // namespace nervakol::testing
