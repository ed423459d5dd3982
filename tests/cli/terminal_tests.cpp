// The interactive mode at a real pseudo-terminal: the prompt is on the screen
// before anything is typed, and a typed command lists and prompts again.

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "fixture_folder.h"

namespace nervakol::testing {
namespace {

// Reads from the terminal until `wanted` has appeared or five seconds pass.
bool readUntil(int terminal, std::string& screen, const std::string& wanted) {
    // The deadline is fixed once, before the loop, so five seconds bound the whole wait, however
    // many small pieces the text arrives in. The screen keeps what earlier calls read: text that
    // is already there returns true without another read.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (screen.find(wanted) == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd ready{terminal, POLLIN, 0};
        // Zero means the remaining time ran out and a negative value is an error; both end the
        // wait, so the blocking read below runs only when poll has reported something.
        if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        char buffer[4096];
        const ssize_t n = read(terminal, buffer, sizeof buffer);
        // Once the program has ended and its side of the terminal is closed, Linux reports an
        // error here rather than a plain end of file, so both count as "the text will not come".
        if (n <= 0) {
            return false;
        }
        screen.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

TEST(Terminal, PromptsShowBeforeInputAndAfterEachListing) {
    if (std::getenv("NERVAKOL_TEST_EXECUTABLE") != nullptr) {
        GTEST_SKIP() << "the terminal test runs the native build";
    }
    FixtureFolder folder;
    folder.write("rom.bin", {0x00, 0x12, 0xFF, 0xFF});
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child alone changes directory, so "rom.bin" is found in the fixture folder and the
        // test process stays where it was.
        if (chdir(folder.path().c_str()) == 0) {
            execl(NERVAKOL_EXECUTABLE, NERVAKOL_EXECUTABLE, "-i", "rom.bin", static_cast<char*>(nullptr));
        }
        // Reached only if chdir or execl failed. Unlike exit, _exit does not flush the stdio
        // buffers or run the exit handlers that the child copied from the test process.
        _exit(127);
    }
    std::string screen;
    EXPECT_TRUE(readUntil(terminal, screen, " *** Interactive Mode ***")) << screen;
    // The terminal turns each line feed of the output into "\r\n", hence the carriage returns in
    // the texts waited for here.
    EXPECT_TRUE(readUntil(terminal, screen, "  q - Quit\r\n\r\n:ROM.BIN>")) << screen;

    const std::string command = "e 0,4\n";
    ASSERT_EQ(write(terminal, command.data(), command.size()), static_cast<ssize_t>(command.size()));
    // The last line of the listing is awaited together with the prompt after it. The first line
    // must then be on the screen already, so the next check searches without reading.
    EXPECT_TRUE(readUntil(terminal, screen, "0000002h: FF FF \tNOP\r\n\r\n:ROM.BIN>")) << screen;
    EXPECT_NE(screen.find("0000000h: 00 12 \tADDB\t R1, R2\r\n"), std::string::npos) << screen;

    // A line that is no command: a hint and the prompt again.
    const std::string wrong = "list\n";
    ASSERT_EQ(write(terminal, wrong.data(), wrong.size()), static_cast<ssize_t>(wrong.size()));
    // The hint is part of the wanted text because the screen already holds earlier prompts; a wait
    // for the prompt alone would succeed at once.
    EXPECT_TRUE(readUntil(terminal, screen, "nervakol: commands are b <base>, e <entry>,<length>, q\r\n:ROM.BIN>"))
        << screen;

    ASSERT_EQ(write(terminal, "q\n", 2), 2);
    int status = -1;
    // The program is waited for before the terminal is closed, since closing this side first could
    // end it with a hangup signal instead of its own exit status.
    waitpid(pid, &status, 0);
    close(terminal);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Assembled bytes come from the source: at a terminal they could be its
// control sequences, so they are refused there; HEX text goes out.
TEST(Terminal, AssembledBytesAreNotWrittenToATerminal) {
    if (std::getenv("NERVAKOL_TEST_EXECUTABLE") != nullptr) {
        GTEST_SKIP() << "the terminal test runs the native build";
    }
    FixtureFolder folder;
    // The doubled backslash puts the escape into the source as four plain characters, so the file
    // itself holds no ESC byte.
    const std::string source = "\tDB \"\\x1b[31mred\"\n";
    folder.write("red.asm", std::vector<unsigned char>(source.begin(), source.end()));
    for (const char* format : {"--format=raw", "--format=elf", "--format=ihex"}) {
        SCOPED_TRACE(format);
        int terminal = -1;
        const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (chdir(folder.path().c_str()) == 0) {
                execl(NERVAKOL_EXECUTABLE, NERVAKOL_EXECUTABLE, "--assemble", format, "--output=-", "red.asm",
                      static_cast<char*>(nullptr));
            }
            _exit(127);
        }
        std::string screen;
        const bool hex = std::string(format) == "--format=ihex";
        // For HEX the text awaited is the end-of-file record, so the data records before it are on
        // the screen when the search for ESC runs.
        EXPECT_TRUE(readUntil(terminal, screen, hex ? ":00000001FF" : "not written to a terminal")) << screen;
        int status = 0;
        waitpid(pid, &status, 0);
        close(terminal);
        EXPECT_EQ(WEXITSTATUS(status), hex ? 0 : 1);
        EXPECT_EQ(screen.find('\x1b'), std::string::npos);
    }
}

}  // namespace
}  // namespace nervakol::testing
