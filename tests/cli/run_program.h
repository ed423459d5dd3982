#pragma once

// Runs the built nervakol executable as a user would: arguments, a working
// folder, text on standard input; collects standard output and the status.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace nervakol::testing {

// The tests run the native executable unless the environment names another:
// NERVAKOL_TEST_EXECUTABLE (say, nervakol.exe), NERVAKOL_TEST_LAUNCHER (say,
// wine) and NERVAKOL_TEST_CRLF=1 when every line must end in CR LF.
inline std::string testedExecutable(const std::string& builtOne) {
    const char* other = std::getenv("NERVAKOL_TEST_EXECUTABLE");
    return other != nullptr && *other != '\0' ? other : builtOne;
}

inline bool expectCrLf() {
    const char* crlf = std::getenv("NERVAKOL_TEST_CRLF");
    return crlf != nullptr && std::string(crlf) == "1";
}

// Turns CR LF line ends back into LF; a LF without its CR makes the result
// differ from every expectation, so the test fails where it compares.
inline std::string fromCrLf(const std::string& text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            plain += "<LF without CR>";
        }
        plain += text[i];
    }
    return plain;
}

// `text` without its carriage returns: for what a Windows build may write
// with CR LF line ends or, where it writes bytes (a page, a HEX file), LF alone.
inline std::string withoutCr(std::string text) {
    std::erase(text, '\r');
    return text;
}

// Whether standard error `actual` is `expected`. The system's reasons
// ("No such file or directory") are worded by each system, so under the
// Windows build only what precedes the reason of each line must agree.
inline bool sameDiagnostics(const std::string& actual, const std::string& expected, bool systemReasons) {
    if (!systemReasons || !expectCrLf()) {
        return actual == expected;
    }
    std::size_t a = 0;
    std::size_t e = 0;
    while (e < expected.size()) {
        const std::size_t eEnd = expected.find('\n', e);
        const std::size_t aEnd = actual.find('\n', a);
        if (aEnd == std::string::npos) {
            return false;
        }
        const std::string line = expected.substr(e, eEnd - e);
        const std::size_t cut = line.rfind(": ");
        if (actual.compare(a, cut + 2, line, 0, cut + 2) != 0) {
            return false;
        }
        a = aEnd + 1;
        e = eEnd + 1;
    }
    return a == actual.size();
}

struct ProgramResult {
    std::string out;
    std::string err;
    int status = -1;  // the exit status, or -1 when the program did not exit normally
};

inline ProgramResult runOnce(const std::string& executable, const std::vector<std::string>& arguments,
                             const std::filesystem::path& folder, const std::string& input) {
    signal(SIGPIPE, SIG_IGN);  // a program that quits early must not kill the test
    int toChild[2];
    int fromChild[2];
    int errorsFromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0 || pipe(errorsFromChild) != 0) {
        std::abort();
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(toChild[0], STDIN_FILENO);
        dup2(fromChild[1], STDOUT_FILENO);
        dup2(errorsFromChild[1], STDERR_FILENO);
        close(errorsFromChild[0]);
        close(errorsFromChild[1]);
        close(toChild[0]);
        close(toChild[1]);
        close(fromChild[0]);
        close(fromChild[1]);
        if (chdir(folder.c_str()) != 0) {
            _exit(127);
        }
        std::vector<char*> argv;
        const char* launcher = std::getenv("NERVAKOL_TEST_LAUNCHER");
        if (launcher != nullptr && *launcher != '\0') {
            argv.push_back(const_cast<char*>(launcher));
        }
        argv.push_back(const_cast<char*>(executable.c_str()));
        for (const std::string& a : arguments) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    close(errorsFromChild[1]);
    // Inputs are small enough for the pipe to take them whole before the
    // program answers, so writing first cannot deadlock.
    std::size_t written = 0;
    while (written < input.size()) {
        const ssize_t n = write(toChild[1], input.data() + written, input.size() - written);
        if (n <= 0) {
            break;  // the program ended without reading everything
        }
        written += static_cast<std::size_t>(n);
    }
    close(toChild[1]);
    ProgramResult result;
    // Both outputs at once, so that neither can fill its pipe and stall.
    pollfd outputs[2] = {{fromChild[0], POLLIN, 0}, {errorsFromChild[0], POLLIN, 0}};
    std::string* texts[2] = {&result.out, &result.err};
    int open = 2;
    char buffer[65536];
    while (open > 0) {
        if (poll(outputs, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (int k = 0; k < 2; ++k) {
            if (outputs[k].fd < 0 || outputs[k].revents == 0) {
                continue;
            }
            const ssize_t n = read(outputs[k].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                close(outputs[k].fd);
                outputs[k].fd = -1;
                --open;
            } else {
                texts[k]->append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (expectCrLf()) {
        result.out = fromCrLf(result.out);
        result.err = fromCrLf(result.err);
    }
    return result;
}

// Runs the program (through NERVAKOL_TEST_LAUNCHER when set) and returns what
// it wrote and its status. Under a launcher (wine), a start that fails leaves
// no output at all and status 1, about once in some hundred starts in CI:
// the run is tried again, up to twice. The program itself never ends with
// status 1 without saying why on standard error, as the conventions tests
// check, so such a result is the launcher's; a crash has another status and
// is not tried again.
inline ProgramResult runExecutable(const std::string& executable, const std::vector<std::string>& arguments,
                                   const std::filesystem::path& folder, const std::string& input = {}) {
    const char* launcher = std::getenv("NERVAKOL_TEST_LAUNCHER");
    const bool launched = launcher != nullptr && *launcher != '\0';
    ProgramResult result = runOnce(executable, arguments, folder, input);
    for (int retry = 0; launched && retry < 2 && result.status == 1 && result.out.empty() && result.err.empty();
         ++retry) {
        result = runOnce(executable, arguments, folder, input);
    }
    return result;
}

// One end-to-end run and everything it must give: standard output exactly,
// standard error as sameDiagnostics compares it, and the status.
struct ProgramCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string input;
    std::string out;
    std::string err;
    int status;
};

inline void expectRuns(const std::string& executable, const std::filesystem::path& folder,
                       const std::vector<ProgramCase>& table) {
    for (const ProgramCase& row : table) {
        const ProgramResult result = runExecutable(executable, row.arguments, folder, row.input);
        EXPECT_EQ(result.out, row.out) << row.name;
        EXPECT_TRUE(sameDiagnostics(result.err, row.err, true)) << row.name << ": " << result.err;
        EXPECT_EQ(result.status, row.status) << row.name;
    }
}

}  // namespace nervakol::testing
