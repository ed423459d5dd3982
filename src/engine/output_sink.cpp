#include "engine/output_sink.h"

#include <algorithm>
#include <cstring>

namespace nervakol {

OutputSink::OutputSink(std::size_t capacity)
    : buffer_(capacity), pos_(buffer_.data()), limit_(buffer_.data() + buffer_.size()) {}

void OutputSink::write(std::string_view text) {
    if (text.empty()) {
        return;  // an empty view may have no data pointer at all
    }
    char* p = reserve(text.size());
    std::memcpy(p, text.data(), text.size());
    commit(p + text.size());
}

void OutputSink::writeThrough(std::string_view text) {
    flush();
    if (!text.empty()) {
        deliver(text.data(), text.size());
    }
}

void OutputSink::growBuffer(std::size_t n) {
    const std::size_t used = static_cast<std::size_t>(pos_ - buffer_.data());
    buffer_.resize(std::max(2 * buffer_.size(), used + n));
    pos_ = buffer_.data() + used;
    limit_ = buffer_.data() + buffer_.size();
}

void OutputSink::resizeBuffer(std::size_t capacity) {
    const std::size_t used = static_cast<std::size_t>(pos_ - buffer_.data());
    buffer_.resize(std::max(capacity, used));
    pos_ = buffer_.data() + used;
    limit_ = buffer_.data() + buffer_.size();
}

void OutputSink::flush() {
    const std::size_t used = static_cast<std::size_t>(pos_ - buffer_.data());
    if (used != 0) {
        deliver(buffer_.data(), used);
    }
    pos_ = buffer_.data();
}

void OutputSink::makeRoom(std::size_t n) {
    flush();
    if (buffer_.size() < n) {
        // A single piece larger than the buffer (a very long file name): grow
        // once to fit it rather than splitting the piece.
        buffer_.resize(n);
        pos_ = buffer_.data();
    }
    limit_ = buffer_.data() + buffer_.size();
}

const std::string& StringSink::text() {
    flush();
    return text_;
}

void StringSink::clear() {
    flush();
    text_.clear();
}

}  // namespace nervakol
