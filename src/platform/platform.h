#pragma once

// The few operating-system services the front end uses, with one POSIX and one
// Windows side. Nothing above this layer knows which side it runs on.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace nervakol::platform {

// Compares two whole texts without regard to the case of ASCII letters.
bool equalNoCase(std::string_view a, std::string_view b);

// Converts `text` to upper case in place.
void upperCase(char* text, std::size_t length);

// Zero-filled memory of `size` bytes (0 allowed); null when none can be had.
// `release` takes the same size back.
void* allocateZeroed(std::size_t size);
void release(void* memory, std::size_t size);

// An existing regular file opened for reading; other programs may read it
// meanwhile but not write it. Opening never blocks, and anything that is not a
// regular file (a directory, a FIFO, a device) fails to open.
class InputFile {
public:
    InputFile() = default;
    ~InputFile() { close(); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // `typedName` is the name as the user gave it, `upperName` its upper-cased
    // copy; each side opens the one its file-name rules call for.
    bool open(const char* typedName, const char* upperName);
    // The size in bytes as the file system reports it.
    bool size(std::uint64_t& bytes);
    // One request for `size` bytes; false on a read error, else `got` is the
    // number of bytes read (less than `size` only at the end of the file).
    bool read(void* buffer, std::uint32_t size, std::uint32_t& got);
    // Reads up to `size` bytes at `offset`, without moving the position that
    // read() goes on from; several threads may call it at once. False on a
    // read error, with `reason` set; else `got` is the number of bytes read
    // (less than `size` only at the end of the file).
    bool readAt(void* buffer, std::uint32_t size, std::uint64_t offset, std::uint32_t& got, std::string& reason) const;
    void close();

    // Why the last open, size or read failed, in words for a message: the
    // system's own reason, or "is a directory", "not a regular file",
    // "matches several files differing only in case: A, B".
    const std::string& failure() const { return failure_; }

private:
    std::intptr_t handle_ = -1;
    std::string failure_;
};

// Reads a whole text file, a pipe or a named pipe too (`--names=<(nm rom)`),
// into `text`; at most `limit` bytes. False with `reason` set when it cannot
// be opened or read, is a directory, or holds more.
bool readTextFile(const char* name, std::size_t limit, std::string& text, std::string& reason);

// Writes `size` bytes to the file `name` as a whole: first to a new file of
// its own beside it, created only if no such file exists, then renamed over
// `name`, so a failure never leaves part of a file; a signal that ends the
// program (SIGINT, SIGTERM, SIGHUP, SIGXFSZ) removes that file too. A file
// replaced keeps its mode; a symbolic link is followed and stays; a device,
// FIFO or other file that is not regular is written through, never replaced.
// False with `reason` set.
bool replaceFile(const char* name, const char* data, std::size_t size, std::string& reason);

// Whether the names `a` and `b` are one existing file (one device and inode,
// or volume and file index), whatever path spells them.
bool sameFile(const char* a, const char* b);

// Writes to standard output; false when the output cannot take it.
bool writeOutput(const char* data, std::size_t size);

// Whether standard output is a regular file (rather than a pipe, a terminal
// or a device).
bool standardOutputIsRegularFile();

// Whether standard output is a pipe or a socket (another process reads it).
bool standardOutputIsPipe();

// Whether standard input is a terminal (someone typing), not a file or pipe.
bool standardInputIsTerminal();

// Whether standard output is a terminal (a console on Windows).
bool standardOutputIsTerminal();

// Gives a pipe on standard output a large buffer (1 MiB where the system
// allows it), so that a fast writer waits less for its reader; nothing for
// anything else.
void enlargeOutputPipe();

// Makes a write to a pipe whose reader has gone fail (EPIPE) instead of
// ending the process by a signal, so that the caller sees the failed write
// and ends with its own status (interactive mode). A no-op where writes to
// such a pipe fail anyway.
void failWritesToClosedPipes();

// How many processors this process may run on (its affinity mask where the
// system has one), at least 1.
unsigned usableProcessors();

// Writes a diagnostic to standard error, for when standard output itself failed.
void writeDiagnostic(std::string_view text);

// Reads what standard input has, up to `size` bytes: 0 at its end.
std::size_t readInput(char* buffer, std::size_t size);

// Reads standard input as raw bytes, up to `size` of them: the count, 0 at its
// end, or -1 on an error (then `reason` says why).
long long readRawInput(char* buffer, std::size_t size, std::string& reason);

}  // namespace nervakol::platform
