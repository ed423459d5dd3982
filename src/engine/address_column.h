#pragma once

// The address column of the walk's lines, "%07Xh: ", kept as text: from one
// instruction to the next only the last two digits change, except once every
// 256 bytes, so a line's address costs a copy and one pair of digits.

#include <cstdint>
#include <cstring>

#include "engine/line_format.h"

namespace nervakol {

class AddressColumn {
public:
    explicit AddressColumn(std::uint32_t address) : address_(address) { refresh(); }

    void advance(std::uint32_t bytes) {
        const std::uint32_t next = address_ + bytes;
        const bool newBlock = ((next ^ address_) >> 8) != 0;
        address_ = next;
        if (newBlock) [[unlikely]] {
            refresh();
        }
    }

    // Writes the column (at most 16 bytes) and returns its end.
    char* print(char* p) const {
        std::memcpy(p, text_, sizeof text_);
        std::memcpy(p + length_ - 5, &format_detail::hexPairs[2 * (address_ & 0xFFu)], 2);
        return p + length_;
    }

private:
    void refresh() {
        char* const end = formatAt<"%07Xh: ">(text_, address_);
        length_ = static_cast<std::size_t>(end - text_);
    }

    std::uint32_t address_;
    std::size_t length_ = 0;
    char text_[16]{};
};

}  // namespace nervakol
