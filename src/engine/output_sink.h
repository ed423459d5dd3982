#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nervakol {

struct LineLayout;

// Where listing text goes. The caller owns the sink: the program points it at
// standard output, the tests at a string, the fuzzers at a checking buffer.
// Writers reserve room, write into it directly and commit the new end, so a
// line costs no call and no copy beyond the bytes themselves.
class OutputSink {
public:
    explicit OutputSink(std::size_t capacity = 256 * 1024);
    virtual ~OutputSink() = default;
    OutputSink(const OutputSink&) = delete;
    OutputSink& operator=(const OutputSink&) = delete;

    // Returns a pointer with room for at least `n` bytes.
    char* reserve(std::size_t n) {
        if (static_cast<std::size_t>(limit_ - pos_) < n) [[unlikely]] {
            makeRoom(n);
        }
        return pos_;
    }
    // Marks everything up to `end` (a pointer from the last reserve) as written.
    void commit(char* end) { pos_ = end; }

    // Room for one listing line: the walk reserves it before every
    // instruction, so that the operand forms write without a check.
    static constexpr std::size_t lineLimit = 256;
    void reserveLine() { reserve(lineLimit); }
    // The write position, for a writer whose room was reserved beforehand.
    char* reservedPosition() const { return pos_; }
    std::size_t room() const { return static_cast<std::size_t>(limit_ - pos_); }

    void write(std::string_view text);

    // Hands what is buffered and then `text` to the destination, without
    // copying `text` into the buffer: for large pieces made elsewhere.
    void writeThrough(std::string_view text);

    // Hands everything written so far to the destination.
    void flush();

    // Whether the destination has refused a write; nothing after it arrives.
    virtual bool failed() const { return false; }

    // Where the next listing line's layout goes, or null (the listing).
    LineLayout* lineLayout() const { return layout_; }
    void setLineLayout(LineLayout* layout) { layout_ = layout; }

protected:
    // Takes the bytes [data, data + size); called by flush.
    virtual void deliver(const char* data, std::size_t size) = 0;

    // Makes room for `n` more bytes: by default hands the buffer over; a sink
    // that keeps everything grows the buffer instead (growBuffer).
    virtual void makeRoom(std::size_t n);
    void growBuffer(std::size_t n);
    // Makes the buffer hold `capacity` bytes (at least what it holds now).
    void resizeBuffer(std::size_t capacity);
    // Everything written since the last restart, and a restart from empty.
    std::string_view buffered() const { return {buffer_.data(), static_cast<std::size_t>(pos_ - buffer_.data())}; }
    void restart() { pos_ = buffer_.data(); }

private:
    // Zero-filled when made, so that its pages are in place in the thread
    // that makes it: threads that fault fresh pages at once wait on each other.
    std::vector<char> buffer_;
    char* pos_;
    char* limit_;
    LineLayout* layout_ = nullptr;
};

// Keeps a whole piece of a listing in one growing buffer, which is reused
// from piece to piece: what each worker of a parallel listing writes into.
class PieceSink final : public OutputSink {
public:
    explicit PieceSink(std::size_t capacity) : OutputSink(capacity) {}
    std::string_view text() const { return buffered(); }
    void clear() { restart(); }

private:
    void deliver(const char*, std::size_t) override {}
    void makeRoom(std::size_t n) override { growBuffer(n); }
};

// Collects everything in a string; for tests and tools.
class StringSink final : public OutputSink {
public:
    StringSink() : OutputSink(4096) {}
    // Everything written so far.
    const std::string& text();
    // Empties the collected text.
    void clear();

private:
    void deliver(const char* data, std::size_t size) override { text_.append(data, size); }
    std::string text_;
};

}  // namespace nervakol
