// Where --assemble writes, as a user's files meet it: the source under any
// spelling is never replaced; a link is followed and stays; a FIFO or a
// device is written through; a replaced file keeps its mode; a signal that
// ends the run mid-write leaves no temporary file. POSIX only.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fixture_folder.h"
#include "run_program.h"

namespace nervakol::testing {
namespace {

const std::string executable = testedExecutable(NERVAKOL_EXECUTABLE);

class OutputTarget : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("NERVAKOL_TEST_EXECUTABLE") != nullptr) {
            GTEST_SKIP() << "links, FIFOs, device nodes and modes are POSIX's";
        }
        write("src.asm", "\tORG 0\n\tDB 1, 2, 3\n");
    }
    void write(const std::string& name, const std::string& text) const {
        folder.write(name, std::vector<unsigned char>(text.begin(), text.end()));
    }
    std::string read(const std::filesystem::path& path) const {
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), {}};
    }
    ProgramResult assemble(const std::string& output) const {
        return runExecutable(executable, {"--assemble", "--output=" + output, "src.asm"}, folder.path());
    }
    bool leftoversOf(const std::string& prefix) const {
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            if (entry.path().filename().string().rfind(prefix + ".part-", 0) == 0) {
                return true;
            }
        }
        return false;
    }
    FixtureFolder folder;
};

TEST_F(OutputTarget, TheSourceUnderAnySpellingIsNeverReplaced) {
    std::filesystem::create_symlink("src.asm", folder.path() / "link.asm");
    for (const std::string& spelling :
         {std::string("./src.asm"), (folder.path() / "src.asm").string(), std::string("link.asm")}) {
        const ProgramResult result = assemble(spelling);
        EXPECT_EQ(result.status, 1) << spelling;
        EXPECT_NE(result.err.find("the output would replace the source"), std::string::npos) << result.err;
        EXPECT_EQ(read(folder.path() / "src.asm"), "\tORG 0\n\tDB 1, 2, 3\n") << spelling;
    }
}

TEST_F(OutputTarget, ALinkIsFollowedAndAModeKept) {
    write("real.bin", "old");
    ASSERT_EQ(::chmod((folder.path() / "real.bin").c_str(), 0600), 0);
    std::filesystem::create_symlink("real.bin", folder.path() / "out.bin");
    ASSERT_EQ(assemble("out.bin").status, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(folder.path() / "out.bin"));
    EXPECT_EQ(read(folder.path() / "real.bin"), "\x01\x02\x03");
    struct stat info {};
    ASSERT_EQ(::stat((folder.path() / "real.bin").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_FALSE(leftoversOf("real.bin"));
}

TEST_F(OutputTarget, AFifoIsWrittenThrough) {
    const std::filesystem::path fifo = folder.path() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Held open for reading and writing, the FIFO never blocks the program's
    // open, and what it wrote waits in it (a program that replaced the FIFO
    // by a file would leave it empty, not hang the test).
    const int held = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(held, 0);
    const ProgramResult result = assemble("pipe");
    char got[16] = {};
    const ssize_t n = ::read(held, got, sizeof got);
    ::close(held);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(std::string(got, n > 0 ? static_cast<std::size_t>(n) : 0), "\x01\x02\x03");
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

TEST_F(OutputTarget, ADeviceNodeIsWrittenThrough) {
    const std::filesystem::path node = folder.path() / "null";
    if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
        GTEST_SKIP() << "mknod needs privileges here";
    }
    const ProgramResult result = assemble("null");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(std::filesystem::is_character_file(node));
}

// A file size limit makes the write raise SIGXFSZ: the run ends by it, and
// the temporary file beside the output is gone.
TEST_F(OutputTarget, ASignalMidWriteLeavesNoTemporaryFile) {
    std::string big = "\tORG 0\n";
    for (int k = 0; k < 4096; ++k) {
        big += "\tDB 0, 1, 2, 3, 4, 5, 6, 7\n";
    }
    write("big.asm", big);
    const pid_t pid = fork();
    if (pid == 0) {
        const rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        if (chdir(folder.path().c_str()) != 0) {
            _exit(127);
        }
        execl(executable.c_str(), executable.c_str(), "--assemble", "--output=big.bin", "big.asm",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    EXPECT_FALSE(leftoversOf("big.bin"));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "big.bin"));
}

}  // namespace
}  // namespace nervakol::testing
