// The Windows side of the platform layer, on the Windows API itself.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <string>
#include <thread>

#include "platform/platform.h"

namespace nervakol::platform {
namespace {

HANDLE asHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// The system's reason for the last failed call, as one line of text.
std::string lastErrorText() {
    // Read the code first, since the later calls here may replace the thread's last error.
    const DWORD code = GetLastError();
    char* text = nullptr;
    // With the allocate flag the system stores the address of its own buffer in text, hence the
    // cast and the LocalFree below. Ignoring inserts keeps messages with placeholders such as %1
    // usable when no arguments are passed.
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string reason = length != 0 && text != nullptr ? std::string(text, length) : "error " + std::to_string(code);
    if (text != nullptr) {
        LocalFree(text);
    }
    // System messages end in a full stop and a line break: "Access is denied.\r\n" becomes "Access
    // is denied", ready to stand inside a longer line.
    while (!reason.empty() &&
           (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.' || reason.back() == ' ')) {
        reason.pop_back();
    }
    return reason;
}

bool writeAll(HANDLE out, const char* data, std::size_t size) {
    while (size != 0) {
        // WriteFile takes a 32-bit count, so a plain cast would turn 0x100000000 bytes into 0.
        // Capped, 0x50000000 bytes go out as 0x40000000 and then 0x10000000.
        const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        DWORD written = 0;
        // A write may take fewer bytes than asked, and the loop goes on from there. A successful
        // write of zero bytes counts as failure, as it would otherwise repeat forever.
        if (!WriteFile(out, data, chunk, &written, nullptr) || written == 0) {
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

// Each line feed reaches the console, a pipe or a file as CR LF.
bool writeTranslated(HANDLE out, const char* data, std::size_t size) {
    std::string translated;
    translated.reserve(size + size / 16 + 16);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') {
            translated += '\r';
        }
        translated += data[i];
    }
    return writeAll(out, translated.data(), translated.size());
}

}  // namespace

bool equalNoCase(std::string_view a, std::string_view b) {
    const std::string left(a);
    const std::string right(b);
    // lstrcmpiA stops at the first NUL, so "ab\0c" and "ab\0d" would compare equal. Text holding a
    // NUL is therefore compared exactly, case included.
    if (left.find('\0') != std::string::npos || right.find('\0') != std::string::npos) {
        return a == b;
    }
    return lstrcmpiA(left.c_str(), right.c_str()) == 0;
}

void upperCase(char* text, std::size_t length) {
    if (length != 0) {
        CharUpperBuffA(text, static_cast<DWORD>(length));
    }
}

// LMEM_FIXED makes the result a usable pointer rather than a handle to lock. It is null when the
// allocation fails, and release() must free it, because the memory belongs to LocalAlloc.
void* allocateZeroed(std::size_t size) { return LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, size == 0 ? 1 : size); }

void release(void* memory, std::size_t /*size*/) {
    if (memory != nullptr) {
        LocalFree(memory);
    }
}

// The file system matches names without regard to case, so the upper-cased
// name finds the file the user typed.
bool InputFile::open(const char* /*typedName*/, const char* upperName) {
    // Reopening drops the previous file first, so its handle isn't leaked and handle_ stays -1 on
    // every failing path below.
    close();
    failure_.clear();
    // Opening a directory this way would fail with a mere access error, so it is recognised
    // beforehand to give a clearer reason. A missing name passes this test and gets its reason
    // from CreateFileA.
    const DWORD attributes = GetFileAttributesA(upperName);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        failure_ = "is a directory";
        return false;
    }
    HANDLE file =
        CreateFileA(upperName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_READONLY, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        failure_ = lastErrorText();
        return false;
    }
    // Only files on disk: consoles, pipes and devices are not images.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        failure_ = "not a regular file";
        return false;
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
    return true;
}

bool InputFile::size(std::uint64_t& bytes) {
    DWORD high = 0;
    const DWORD low = GetFileSize(asHandle(handle_), &high);
    // 0xFFFFFFFF is also a valid low half, for a file of 0x1FFFFFFFF bytes for instance, so only
    // the last error tells such a size from a failure.
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
        failure_ = lastErrorText();
        return false;
    }
    bytes = std::uint64_t{high} << 32 | low;
    return true;
}

// The end of the file is a success with got at 0, so callers must look at got as well as the
// result.
bool InputFile::read(void* buffer, std::uint32_t size, std::uint32_t& got) {
    DWORD count = 0;
    const BOOL ok = ReadFile(asHandle(handle_), buffer, size, &count, nullptr);
    got = count;
    if (ok == FALSE) {
        failure_ = lastErrorText();
    }
    return ok != FALSE;
}

bool InputFile::readAt(void* buffer, std::uint32_t size, std::uint64_t offset, std::uint32_t& got,
                       std::string& reason) const {
    // A synchronous handle takes one such read at a time; each names its own offset.
    OVERLAPPED at{};
    // The offset travels in two halves: 0x123456789 gives Offset 0x23456789 and OffsetHigh 1.
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD count = 0;
    const BOOL ok = ReadFile(asHandle(handle_), buffer, size, &count, &at);
    got = count;
    // With an explicit offset, reading at or past the end fails with ERROR_HANDLE_EOF; it is
    // reported as success with got at 0, matching read().
    if (ok == FALSE && GetLastError() != ERROR_HANDLE_EOF) {
        reason = lastErrorText();
        return false;
    }
    return true;
}

void InputFile::close() {
    if (handle_ != -1) {
        CloseHandle(asHandle(handle_));
        handle_ = -1;
    }
}

bool writeOutput(const char* data, std::size_t size) {
    return writeTranslated(GetStdHandle(STD_OUTPUT_HANDLE), data, size);
}

bool standardInputIsTerminal() { return GetFileType(GetStdHandle(STD_INPUT_HANDLE)) == FILE_TYPE_CHAR; }

bool standardOutputIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

bool standardOutputIsRegularFile() { return GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_DISK; }

bool standardOutputIsPipe() { return GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_PIPE; }

void enlargeOutputPipe() {}

void failWritesToClosedPipes() {}

unsigned usableProcessors() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        unsigned count = 0;
        // Each step clears the lowest set bit, so the loop runs once per processor allowed to this
        // process: 1011 becomes 1010, 1000, then 0, which counts three.
        for (; process != 0; process &= process - 1) {
            ++count;
        }
        return count;
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

void writeDiagnostic(std::string_view text) {
    (void)writeTranslated(GetStdHandle(STD_ERROR_HANDLE), text.data(), text.size());
}

// Lines typed at the console or piped in end in CR LF; the CR of such a pair
// is dropped, as the console's own text mode would. A CR at the end of one
// read waits for the next to see whether a LF follows.
std::size_t readInput(char* buffer, std::size_t size) {
    // Kept between calls: "a\r" returns "a" and holds the CR; when "\nb" comes next, the buffer
    // starts as "\r\nb" and "\nb" is returned.
    static bool pendingReturn = false;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    for (;;) {
        std::size_t start = 0;
        if (pendingReturn) {
            buffer[0] = '\r';
            start = 1;
        }
        DWORD count = 0;
        const DWORD want = static_cast<DWORD>(size - start > 0x10000 ? 0x10000 : size - start);
        if (!ReadFile(in, buffer + start, want, &count, nullptr) || count == 0) {
            const bool hadReturn = pendingReturn;
            pendingReturn = false;
            return hadReturn ? 1 : 0;  // a lone CR at the very end is kept
        }
        std::size_t length = start + count;
        pendingReturn = false;
        std::size_t kept = 0;
        // Compaction happens in place; kept never passes i, so no unread byte is overwritten.
        for (std::size_t i = 0; i < length; ++i) {
            if (buffer[i] == '\r') {
                if (i + 1 == length) {
                    pendingReturn = true;
                    break;
                }
                if (buffer[i + 1] == '\n') {
                    continue;
                }
            }
            buffer[kept++] = buffer[i];
        }
        // A read of a lone CR leaves nothing to hand over yet. Returning 0 would look like the end
        // of input, so another read follows.
        if (kept != 0) {
            return kept;
        }
    }
}

bool replaceFile(const char* name, const char* data, std::size_t size, std::string& reason) {
    // A device (NUL, CON, a named pipe) is written through, never replaced.
    HANDLE existing = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (existing != INVALID_HANDLE_VALUE) {
        const bool disk = GetFileType(existing) == FILE_TYPE_DISK;
        if (!disk) {
            const bool through = writeAll(existing, data, size);
            if (!through) {
                reason = lastErrorText();
            }
            CloseHandle(existing);
            return through;
        }
        CloseHandle(existing);
    }
    // A name no other file has: CREATE_NEW refuses one that exists.
    std::string temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (unsigned attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temporary =
            std::string(name) + ".part-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(attempt);
        file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
            break;
        }
    }
    if (file == INVALID_HANDLE_VALUE) {
        reason = lastErrorText();
        return false;
    }
    bool written = writeAll(file, data, size);
    if (!written) {
        reason = lastErrorText();
    }
    CloseHandle(file);
    if (written && !MoveFileExA(temporary.c_str(), name, MOVEFILE_REPLACE_EXISTING)) {
        written = false;
        reason = lastErrorText();
    }
    if (!written) {
        DeleteFileA(temporary.c_str());
    }
    return written;
}

bool sameFile(const char* a, const char* b) {
    const auto identify = [](const char* name, BY_HANDLE_FILE_INFORMATION& info) {
        HANDLE file = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            return false;
        }
        const bool known = GetFileInformationByHandle(file, &info) != 0;
        CloseHandle(file);
        return known;
    };
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    return identify(a, first) && identify(b, second) && first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

bool readTextFile(const char* name, std::size_t limit, std::string& text, std::string& reason) {
    const DWORD attributes = GetFileAttributesA(name);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        reason = "is a directory";
        return false;
    }
    HANDLE file = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        reason = lastErrorText();
        return false;
    }
    text.clear();
    char buffer[65536];
    for (;;) {
        DWORD count = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &count, nullptr)) {
            // A name can also denote a pipe, whose writer closing it is the normal end of the
            // text.
            if (GetLastError() == ERROR_BROKEN_PIPE) {
                break;
            }
            reason = lastErrorText();
            CloseHandle(file);
            return false;
        }
        if (count == 0) {
            break;
        }
        // Checked before appending, so text never exceeds limit, while a file of exactly limit
        // bytes is accepted. A limit of 16777216 reads as "16 MiB".
        if (text.size() + count > limit) {
            reason = "larger than " + std::to_string(limit >> 20) + " MiB";
            CloseHandle(file);
            return false;
        }
        text.append(buffer, count);
    }
    CloseHandle(file);
    return true;
}

// Returns the byte count of a single read, possibly below size, 0 at the end or -1 with reason
// set. Bytes arrive untranslated, unlike in readInput().
long long readRawInput(char* buffer, std::size_t size, std::string& reason) {
    DWORD count = 0;
    const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    if (!ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, chunk, &count, nullptr)) {
        if (GetLastError() == ERROR_BROKEN_PIPE) {
            return 0;  // the writer closed the pipe: the end of the input
        }
        reason = lastErrorText();
        return -1;
    }
    return count;
}

}  // namespace nervakol::platform
