#include "image/firmware_writer.h"

#include <algorithm>

namespace nervakol {
namespace {

constexpr char hexDigits[] = "0123456789ABCDEF";
constexpr std::size_t recordBytes = 16;

class RecordText {
public:
    explicit RecordText(std::string& out) : out_(out) {}
    void byte(unsigned value) {
        value &= 0xFFu;
        out_ += hexDigits[value >> 4];
        out_ += hexDigits[value & 0xFu];
        sum_ += value;
    }
    unsigned sum() const { return sum_ & 0xFFu; }

private:
    std::string& out_;
    unsigned sum_ = 0;
};

// The pieces of every region that lie below 2^32, and those past it at 0.
std::vector<PlacedBytes> wrapped(const std::vector<PlacedBytes>& regions) {
    std::vector<PlacedBytes> pieces;
    for (const PlacedBytes& region : regions) {
        const std::uint64_t address = region.address & 0xFFFFFFFFu;
        const std::uint64_t below = std::min<std::uint64_t>(region.size, 0x100000000u - address);
        pieces.push_back({address, region.bytes, static_cast<std::size_t>(below)});
        if (below < region.size) {
            pieces.push_back({0, region.bytes + below, static_cast<std::size_t>(region.size - below)});
        }
    }
    return pieces;
}

}  // namespace

std::string intelHexText(const std::vector<PlacedBytes>& regions, const std::optional<StartAddress>& start) {
    std::string out;
    std::uint32_t upper = 0;
    for (const PlacedBytes& piece : wrapped(regions)) {
        std::size_t done = 0;
        while (done < piece.size) {
            const auto address = static_cast<std::uint32_t>(piece.address + done);
            if ((address >> 16) != upper) {
                upper = address >> 16;
                out += ':';
                RecordText record(out);
                record.byte(2);
                record.byte(0);
                record.byte(0);
                record.byte(4);
                record.byte(upper >> 8);
                record.byte(upper);
                record.byte(0x100u - record.sum());
                out += '\n';
            }
            // A record stays inside its 64 KiB segment.
            const std::size_t room = 0x10000u - (address & 0xFFFFu);
            const std::size_t count = std::min({recordBytes, piece.size - done, room});
            out += ':';
            RecordText record(out);
            record.byte(static_cast<unsigned>(count));
            record.byte(address >> 8);
            record.byte(address);
            record.byte(0);
            for (std::size_t k = 0; k < count; ++k) {
                record.byte(piece.bytes[done + k]);
            }
            record.byte(0x100u - record.sum());
            out += '\n';
            done += count;
        }
    }
    if (start) {
        out += ':';
        RecordText record(out);
        record.byte(4);
        record.byte(0);
        record.byte(0);
        record.byte(start->segmented ? 3 : 5);
        for (unsigned k = 4; k-- > 0;) {
            record.byte(start->value >> (8 * k));
        }
        record.byte(0x100u - record.sum());
        out += '\n';
    }
    out += ":00000001FF\n";
    return out;
}

std::string sRecordText(const std::vector<PlacedBytes>& regions, const std::optional<StartAddress>& start) {
    const std::vector<PlacedBytes> pieces = wrapped(regions);
    std::uint64_t highest = start ? std::uint64_t{start->value} + 1 : 0;
    for (const PlacedBytes& piece : pieces) {
        highest = std::max<std::uint64_t>(highest, piece.address + piece.size);
    }
    const unsigned width = highest <= 0x10000u ? 2 : highest <= 0x1000000u ? 3 : 4;
    const char dataType = static_cast<char>('0' + width - 1);  // S1, S2, S3
    const char endType = static_cast<char>('0' + 11 - width);  // S9, S8, S7
    std::string out = "S0030000FC\n";
    std::size_t records = 0;
    const auto put = [&](char type, std::uint32_t address, const std::uint8_t* bytes, std::size_t count,
                         unsigned addressBytes) {
        out += 'S';
        out += type;
        RecordText record(out);
        record.byte(static_cast<unsigned>(addressBytes + count + 1));
        for (unsigned k = addressBytes; k-- > 0;) {
            record.byte(address >> (8 * k));
        }
        for (std::size_t k = 0; k < count; ++k) {
            record.byte(bytes[k]);
        }
        record.byte(~record.sum());
        out += '\n';
    };
    for (const PlacedBytes& piece : pieces) {
        for (std::size_t done = 0; done < piece.size; done += recordBytes) {
            const std::size_t count = std::min(recordBytes, piece.size - done);
            put(dataType, static_cast<std::uint32_t>(piece.address + done), piece.bytes + done, count, width);
            ++records;
        }
    }
    if (records <= 0xFFFFu) {
        put('5', static_cast<std::uint32_t>(records), nullptr, 0, 2);
    } else if (records <= 0xFFFFFFu) {
        put('6', static_cast<std::uint32_t>(records), nullptr, 0, 3);
    }
    put(endType, start ? start->value : 0, nullptr, 0, width);
    return out;
}

}  // namespace nervakol
