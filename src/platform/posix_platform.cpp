#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace nervakol::platform {
namespace {

char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Opens `path` read-only without blocking (a FIFO with no writer must not
// hang) and keeps it only when it is a regular file; `failure` says why not.
int openRegular(const char* path, std::string& failure) {
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        failure = std::strerror(error);
        errno = error;
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        failure = S_ISDIR(info.st_mode) ? "is a directory" : "not a regular file";
        ::close(fd);
        errno = EISDIR;
        return -1;
    }
    return fd;
}

// File names here tell upper from lower case, while the program's users name
// files as on a system that does not: when no entry has the exact name, the
// entries of the same folder whose names differ only in case.
// Each match is the path to open and the entry's own name.
std::vector<std::pair<std::string, std::string>> findIgnoringCase(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string wanted = slash == std::string::npos ? path : path.substr(slash + 1);
    std::vector<std::pair<std::string, std::string>> matches;
    if (wanted.empty()) {
        return matches;
    }
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return matches;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (equalNoCase(entry->d_name, wanted)) {
            matches.emplace_back(slash == std::string::npos ? entry->d_name : folder + entry->d_name, entry->d_name);
        }
    }
    ::closedir(dir);
    std::sort(matches.begin(), matches.end());
    return matches;
}

}  // namespace

bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (upperAscii(a[i]) != upperAscii(b[i])) {
            return false;
        }
    }
    return true;
}

// Only ASCII letters change: bytes of UTF-8 names stay intact.
void upperCase(char* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        text[i] = upperAscii(text[i]);
    }
}

// Large buffers (an image) are mapped rather than taken from the heap, and on
// 2 MiB boundaries with transparent huge pages asked for: the file's read then
// faults in a handful of large pages instead of one page per 4 KiB, which is
// most of the cost of loading a large image. Where huge pages cannot be had,
// the pages are put in place when mapping, still cheaper than one fault each.
constexpr std::size_t mappedFrom = std::size_t{1} << 20;
constexpr std::size_t hugePage = std::size_t{2} << 20;

void* mapHugePages(std::size_t size) {
#ifdef MADV_HUGEPAGE
    const std::size_t span = size + hugePage;
    void* mapped = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        return nullptr;
    }
    // Keep [begin, end) of the mapping: begin on a huge-page boundary, end the
    // page after the buffer's last byte, so that release() unmaps exactly it.
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t begin = (first + hugePage - 1) & ~(hugePage - 1);
    const std::uintptr_t end = (begin + size + page - 1) & ~(page - 1);
    if (begin != first) {
        ::munmap(mapped, begin - first);
    }
    if (first + span != end) {
        ::munmap(reinterpret_cast<void*>(end), first + span - end);
    }
    void* memory = reinterpret_cast<void*>(begin);
    if (::madvise(memory, size, MADV_HUGEPAGE) != 0) {
        ::munmap(memory, size);
        return nullptr;
    }
    return memory;
#else
    (void)size;
    return nullptr;
#endif
}

void* allocateZeroed(std::size_t size) {
    if (size < mappedFrom) {
        return std::calloc(size == 0 ? 1 : size, 1);
    }
    if (void* memory = mapHugePages(size)) {
        return memory;
    }
    void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    return memory == MAP_FAILED ? nullptr : memory;
}

void release(void* memory, std::size_t size) {
    if (size < mappedFrom) {
        std::free(memory);
    } else if (memory != nullptr) {
        ::munmap(memory, size);
    }
}

bool InputFile::open(const char* typedName, const char* /*upperName*/) {
    close();
    failure_.clear();
    int fd = openRegular(typedName, failure_);
    if (fd < 0 && errno == ENOENT) {
        const auto others = findIgnoringCase(typedName);
        if (others.size() == 1) {
            fd = openRegular(others.front().first.c_str(), failure_);
        } else if (others.size() > 1) {
            failure_ = "matches several files differing only in case: ";
            for (std::size_t i = 0; i < others.size(); ++i) {
                failure_.append(i == 0 ? "" : ", ").append(others[i].second);
            }
        }
    }
    if (fd < 0) {
        return false;
    }
    handle_ = fd;
    return true;
}

bool InputFile::size(std::uint64_t& bytes) {
    struct stat info {};
    if (handle_ < 0 || ::fstat(static_cast<int>(handle_), &info) != 0 || info.st_size < 0) {
        failure_ = std::strerror(errno);
        return false;
    }
    bytes = static_cast<std::uint64_t>(info.st_size);
    return true;
}

// The system may return a large read in pieces; the request ends at the full
// size, at the end of the file, or at an error.
// Fills `buffer` with up to `size` bytes by requests of at most 2 MiB to
// `request(at, count, done)`, which reads `count` bytes to `at` after the
// `done` bytes read so far: a single read into fresh huge pages now and then
// takes several times as long as the same bytes read a huge page at a time.
template <class Request>
bool readInRequests(void* buffer, std::uint32_t size, std::uint32_t& got, std::string& reason, Request&& request) {
    constexpr std::uint32_t requestLimit = std::uint32_t{2} << 20;
    got = 0;
    auto* p = static_cast<char*>(buffer);
    while (got < size) {
        const ssize_t n = request(p + got, std::min<std::uint32_t>(size - got, requestLimit), got);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            reason = std::strerror(errno);
            return false;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::uint32_t>(n);
    }
    return true;
}

bool InputFile::read(void* buffer, std::uint32_t size, std::uint32_t& got) {
    const int fd = static_cast<int>(handle_);
    return readInRequests(buffer, size, got, failure_,
                          [&](char* at, std::uint32_t count, std::uint32_t) { return ::read(fd, at, count); });
}

bool InputFile::readAt(void* buffer, std::uint32_t size, std::uint64_t offset, std::uint32_t& got,
                       std::string& reason) const {
    const int fd = static_cast<int>(handle_);
    return readInRequests(buffer, size, got, reason, [&](char* at, std::uint32_t count, std::uint32_t done) {
        return ::pread(fd, at, count, static_cast<off_t>(offset + done));
    });
}

void InputFile::close() {
    if (handle_ >= 0) {
        ::close(static_cast<int>(handle_));
        handle_ = -1;
    }
}

namespace {

// The file a temporary output is written to, removed by the signal handlers
// below if a signal ends the program mid-write. A fixed buffer: a handler may
// only call what is async-signal-safe.
char pendingTemporary[4096];
volatile std::sig_atomic_t temporaryPending = 0;

constexpr int removingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};

extern "C" void removeTemporaryAndDie(int signal) {
    if (temporaryPending != 0) {
        ::unlink(pendingTemporary);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// While a temporary file exists, the signals that end a program remove it.
class TemporaryGuard {
public:
    explicit TemporaryGuard(const std::string& name) {
        if (name.size() >= sizeof pendingTemporary) {
            return;
        }
        std::memcpy(pendingTemporary, name.c_str(), name.size() + 1);
        temporaryPending = 1;
        for (std::size_t k = 0; k < std::size(removingSignals); ++k) {
            struct sigaction action {};
            action.sa_handler = removeTemporaryAndDie;
            sigemptyset(&action.sa_mask);
            ::sigaction(removingSignals[k], &action, &previous_[k]);
        }
        armed_ = true;
    }
    ~TemporaryGuard() {
        if (!armed_) {
            return;
        }
        for (std::size_t k = 0; k < std::size(removingSignals); ++k) {
            ::sigaction(removingSignals[k], &previous_[k], nullptr);
        }
        temporaryPending = 0;
    }
    TemporaryGuard(const TemporaryGuard&) = delete;
    TemporaryGuard& operator=(const TemporaryGuard&) = delete;

private:
    struct sigaction previous_[std::size(removingSignals)]{};
    bool armed_ = false;
};

bool writeAllTo(int fd, const char* data, std::size_t size, std::string& reason) {
    while (size != 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            reason = std::strerror(n < 0 ? errno : EIO);
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The file `name` stands for: a symbolic link followed to what it names
// (relative links from the link's folder), so that the link itself stays.
std::string followedLinks(const std::string& name) {
    std::string path = name;
    for (int hops = 0; hops < 40; ++hops) {
        char target[4096];
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
        if (n < 0) {
            return path;  // no link (or none that can be read): the name itself
        }
        const std::string to(target, static_cast<std::size_t>(n));
        const std::size_t slash = path.rfind('/');
        path = to.front() == '/' || slash == std::string::npos ? to : path.substr(0, slash + 1) + to;
    }
    return path;
}

}  // namespace

bool replaceFile(const char* name, const char* data, std::size_t size, std::string& reason) {
    const std::string target = followedLinks(name);
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) {
        reason = "is a directory";
        return false;
    }
    if (exists && !S_ISREG(existing.st_mode)) {
        // A device, a FIFO or a socket is written through, never replaced
        // by a regular file of its name.
        const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            reason = std::strerror(errno);
            return false;
        }
        bool written = writeAllTo(fd, data, size, reason);
        if (::close(fd) != 0 && written) {
            written = false;
            reason = std::strerror(errno);
        }
        return written;
    }
    // A name no other file has: O_EXCL refuses one that exists (a link too).
    std::string temporary;
    int fd = -1;
    for (unsigned attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = target + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, exists ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    const TemporaryGuard guard(temporary);
    bool written = true;
    // A file replaced keeps its mode (0600 stays 0600).
    if (exists && ::fchmod(fd, existing.st_mode & 07777) != 0) {
        written = false;
        reason = std::strerror(errno);
    }
    written = written && writeAllTo(fd, data, size, reason);
    if (::close(fd) != 0 && written) {
        written = false;
        reason = std::strerror(errno);
    }
    if (written && ::rename(temporary.c_str(), target.c_str()) != 0) {
        written = false;
        reason = std::strerror(errno);
    }
    if (!written) {
        ::unlink(temporary.c_str());
    }
    return written;
}

bool sameFile(const char* a, const char* b) {
    struct stat first {};
    struct stat second {};
    return ::stat(a, &first) == 0 && ::stat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

bool writeOutput(const char* data, std::size_t size) {
    while (size != 0) {
        const ssize_t n = ::write(STDOUT_FILENO, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool standardInputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

bool standardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool standardOutputIsRegularFile() {
    struct stat info {};
    return ::fstat(STDOUT_FILENO, &info) == 0 && S_ISREG(info.st_mode);
}

bool standardOutputIsPipe() {
    struct stat info {};
    return ::fstat(STDOUT_FILENO, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
}

void failWritesToClosedPipes() { (void)::signal(SIGPIPE, SIG_IGN); }

void enlargeOutputPipe() {
#ifdef F_SETPIPE_SZ
    struct stat info {};
    if (::fstat(STDOUT_FILENO, &info) == 0 && S_ISFIFO(info.st_mode)) {
        (void)::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);  // a smaller limit just keeps the old size
    }
#endif
}

unsigned usableProcessors() {
#ifdef CPU_COUNT
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
        return static_cast<unsigned>(CPU_COUNT(&set));
    }
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

void writeDiagnostic(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::size_t readInput(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, size);
        if (n >= 0) {
            return static_cast<std::size_t>(n);
        }
        if (errno != EINTR) {
            return 0;
        }
    }
}

bool readTextFile(const char* name, std::size_t limit, std::string& text, std::string& reason) {
    const int fd = ::open(name, O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        reason = "is a directory";
        return false;
    }
    text.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            reason = std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) {
            break;
        }
        if (text.size() + static_cast<std::size_t>(n) > limit) {
            reason = "larger than " + std::to_string(limit >> 20) + " MiB";
            ::close(fd);
            return false;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

long long readRawInput(char* buffer, std::size_t size, std::string& reason) {
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, size);
        if (n >= 0) {
            return n;
        }
        if (errno != EINTR) {
            reason = std::strerror(errno);
            return -1;
        }
    }
}

}  // namespace nervakol::platform
