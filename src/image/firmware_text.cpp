#include "image/firmware_text.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>

#include "common/hex_digit.h"
#include "common/message_text.h"
#include "common/text_lines.h"

namespace nervakol {
namespace {

// Pieces of a message joined; GCC 12 warns falsely on chains of string +.
std::string join(std::initializer_list<std::string_view> pieces) {
    std::string text;
    for (std::string_view piece : pieces) {
        text.append(piece);
    }
    return text;
}

// `digits` is a minimum width: 1Fh with 4 gives "001Fh", while an eight-digit value with 7 still
// prints all eight. The longest result, eight digits with the h and the terminator, fits the
// buffer easily.
std::string hex(std::uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*Xh", digits, value);
    return text;
}

// A record's bytes after its mark (and, for S-records, its type digit).
bool decodeBytes(std::string_view digits, std::vector<std::uint8_t>& bytes, std::string& fault) {
    bytes.clear();
    if (digits.size() % 2 != 0) {
        fault = "an odd number of hex digits";
        return false;
    }
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const int high = hexValue(digits[i]);
        const int low = hexValue(digits[i + 1]);
        if (high < 0 || low < 0) {
            const char bad = high < 0 ? digits[i] : digits[i + 1];
            fault = join({quotedText(std::string_view(&bad, 1)), " is not a hex digit"});
            return false;
        }
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return true;
}

// The data of the records, with where each came from, until they are merged.
class Collector {
public:
    // Copies the bytes into the pool, because `data` points into the reader's buffer, which the
    // next record overwrites. Nothing is compared here; overlaps wait for finish.
    bool add(std::uint64_t address, const std::uint8_t* data, std::size_t size, std::size_t line, std::string& fault) {
        if (size == 0) {
            return true;
        }
        // The address is 64 bits wide so that this sum cannot wrap. 10h bytes at FFFFFFF0h end
        // exactly at 2^32 and pass; one more is refused.
        if (address + size > (std::uint64_t{1} << 32)) {
            fault = "data past address FFFFFFFFh";
            return false;
        }
        // The pool and the line numbers stay below 2^32: the text does.
        chunks_.push_back({static_cast<std::uint32_t>(address), static_cast<std::uint32_t>(size),
                           static_cast<std::uint32_t>(pool_.size()), static_cast<std::uint32_t>(line)});
        // Must follow the chunk's entry, which takes the pool's size before the insertion as its
        // offset.
        pool_.insert(pool_.end(), data, data + size);
        return true;
    }

    // Merges the data into runs; equal bytes may overlap, different ones not.
    bool finish(std::vector<Run>& runs, FirmwareError& error) {
        // Sorted by address, a chunk can only overlap, extend or follow the last run. Stability
        // keeps chunks of equal address in the order of the text.
        std::stable_sort(chunks_.begin(), chunks_.end(),
                         [](const Chunk& a, const Chunk& b) { return a.address < b.address; });
        runs.clear();
        // The size of each run first, so that each takes its memory once.
        std::vector<std::uint64_t> runSizes;
        std::uint64_t runStart = 0;
        std::uint64_t runEnd = 0;
        // A rehearsal of the merge below that only measures, so both loops must split runs by the
        // same test. Chunks of 10h bytes at 0 and 10h and of 8 at 40h give the sizes 20h and 8.
        for (const Chunk& chunk : chunks_) {
            if (runSizes.empty() || chunk.address > runEnd) {
                if (!runSizes.empty()) {
                    runSizes.back() = runEnd - runStart;
                }
                // A placeholder: the size is known only when the next run starts or, for the last
                // run, after the loop.
                runSizes.push_back(0);
                runStart = chunk.address;
                runEnd = chunk.address;
            }
            // A chunk may lie wholly inside earlier ones, so the end must not move back.
            runEnd = std::max(runEnd, std::uint64_t{chunk.address} + chunk.size);
        }
        if (!runSizes.empty()) {
            runSizes.back() = runEnd - runStart;
        }
        runs.reserve(runSizes.size());
        for (std::size_t k = 0; k < chunks_.size(); ++k) {
            const Chunk& chunk = chunks_[k];
            const std::uint8_t* data = pool_.data() + chunk.offset;
            const std::uint64_t end = runs.empty() ? 0 : std::uint64_t{runs.back().address} + runs.back().bytes.size();
            if (runs.empty() || chunk.address > end) {
                runs.push_back({chunk.address, {}});
                runs.back().bytes.reserve(runSizes[runs.size() - 1]);
                runs.back().bytes.assign(data, data + chunk.size);
                continue;
            }
            Run& run = runs.back();
            for (std::uint32_t i = 0; i < chunk.size; ++i) {
                // The chunk starts no later than the run's end, so `at` is either an existing
                // index, to be compared, or exactly the next one, to be appended.
                const std::uint64_t at = std::uint64_t{chunk.address} + i - run.address;
                if (at >= run.bytes.size()) {
                    run.bytes.push_back(data[i]);
                } else if (run.bytes[at] != data[i]) {
                    // The merge stops at the first conflict and leaves `runs` partly built.
                    error = conflict(k, chunk.address + i, run.bytes[at]);
                    return false;
                }
            }
        }
        return true;
    }

private:
    // Data is located by an offset into the pool, not by a pointer, because the pool moves its
    // storage as it grows. The line is kept only for the conflict message.
    struct Chunk {
        std::uint32_t address;
        std::uint32_t size;
        std::uint32_t offset;
        std::uint32_t line;
    };

    // Two records that give `address` different bytes: chunk k gives one,
    // the earliest chunk before it that covers the address gave `kept`.
    FirmwareError conflict(std::size_t k, std::uint32_t address, std::uint8_t kept) const {
        std::size_t owner = k;
        for (std::size_t j = 0; j < k; ++j) {
            const Chunk& c = chunks_[j];
            // Comparing the distance with the size avoids computing the chunk's end, which in 32
            // bits would wrap to 0 for data up to FFFFFFFFh.
            if (address >= c.address && address - c.address < c.size &&
                pool_[c.offset + (address - c.address)] == kept) {
                owner = j;
                break;
            }
        }
        const Chunk& later = chunks_[k];
        const std::uint8_t given = pool_[later.offset + (address - later.address)];
        const bool ownerFirst = chunks_[owner].line < later.line;
        const std::uint32_t first = std::min(chunks_[owner].line, later.line);
        const std::uint32_t second = std::max(chunks_[owner].line, later.line);
        return {second, join({"address ", hex(address, 7), " is given ", hex(ownerFirst ? kept : given, 2), " on line ",
                              std::to_string(first), " and ", hex(ownerFirst ? given : kept, 2), " here"})};
    }
    std::vector<Chunk> chunks_;
    std::vector<std::uint8_t> pool_;
};

// What both readers keep: the image being read, the runs collected so far,
// the bytes of the record at hand, and whether the end record has been read.
class ReaderState {
public:
    explicit ReaderState(FirmwareImage& image) : image_(image) {}

    // The end of the text: the end record must have come, and the runs are
    // merged into the image.
    bool finishWith(std::size_t lines, FirmwareError& error, const char* missingEnd) {
        // Tested before merging, so a text that was cut short is reported as such and not by a
        // conflict among its data.
        if (!ended_) {
            error = {lines, missingEnd};
            return false;
        }
        return collector_.finish(image_.runs, error);
    }

protected:
    // Decodes a record's hex digits into bytes_ and checks them: the first
    // byte, the count, must be the number of bytes less `uncounted`, and the
    // low byte of the sum of all of them `wantedSum`.
    bool decodeRecord(std::string_view digits, std::size_t uncounted, unsigned wantedSum, std::string& fault) {
        if (!decodeBytes(digits, bytes_, fault)) {
            return false;
        }
        // In ":00000001FF" the count 0 and the 5 uncounted bytes make the 5 decoded; in
        // "S9030000FC" the count 3 and 1 make 4. Emptiness is tested first because the count is
        // read from the first byte.
        if (bytes_.empty() || bytes_.size() != std::size_t{bytes_[0]} + uncounted) {
            fault = bytes_.empty()
                        ? std::string("an empty record")
                        : join({"the byte count ", hex(bytes_[0], 2), " does not match the record's length"});
            return false;
        }
        // The checksum byte is part of the sum. Bytes 00 00 00 01 FF add up to 100h, whose low
        // byte is the 00 that Intel HEX wants; 03 00 00 FC add up to the FFh of S-records.
        unsigned sum = 0;
        for (std::uint8_t b : bytes_) {
            sum += b;
        }
        if ((sum & 0xFFu) != wantedSum) {
            // Takes the last byte out of the sum and solves for what it should have been. If the
            // others add up to 01h and 00h is wanted, that is FFh; the unsigned wrap is harmless
            // under the mask.
            const unsigned expected = (wantedSum - (sum - bytes_.back())) & 0xFFu;
            fault = join({"bad checksum ", hex(bytes_.back(), 2), ", expected ", hex(expected, 2)});
            return false;
        }
        return true;
    }

    FirmwareImage& image_;
    Collector collector_;
    std::vector<std::uint8_t> bytes_;
    bool ended_ = false;
};

// The base address set by one record applies to the data records after it, so records must arrive
// in the order of the text.
class IntelHexReader : ReaderState {
public:
    explicit IntelHexReader(FirmwareImage& image) : ReaderState(image) {}

    bool record(std::string_view text, std::size_t line, std::string& fault) {
        if (ended_) {
            fault = "a record after the end-of-file record";
            return false;
        }
        // Needs a line that is not empty, which readLines ensures.
        if (text.front() != ':') {
            fault = "a record must start with ':'";
            if (text.size() >= 2 && (text[0] == 'S' || text[0] == 's') && text[1] >= '0' && text[1] <= '9') {
                fault += "; this looks like S-record text (--format=srec)";
            }
            return false;
        }
        // The count is of the data bytes: address, type and checksum make 5 more.
        if (!decodeRecord(text.substr(1), 5, 0x00, fault)) {
            return false;
        }
        // The bytes are count, offset high, offset low, type, data, checksum. The length check in
        // decodeRecord guarantees that all of them exist and that `count` bytes follow at `data`.
        const std::size_t count = bytes_[0];
        const std::uint32_t offset = static_cast<std::uint32_t>(bytes_[1] << 8 | bytes_[2]);
        const unsigned type = bytes_[3];
        const std::uint8_t* data = bytes_.data() + 4;
        const auto needs = [&](std::size_t n) {
            if (count != n) {
                fault = join({"a type ", hex(type, 2), " record holds ", std::to_string(n), " bytes, not ",
                              std::to_string(count)});
                return false;
            }
            return true;
        };
        switch (type) {
            case 0x00:
                if (segmented_) {
                    // Within a segment the offset wraps at 64 KiB.
                    const std::size_t first = std::min<std::size_t>(count, 0x10000 - offset);
                    // With base 10000h, offset FFF0h and 20h bytes, the first 10h go to 1FFF0h and
                    // the rest back to 10000h. When nothing wraps, the second call has size 0 and
                    // adds nothing.
                    return collector_.add(std::uint64_t{upper_} + offset, data, first, line, fault) &&
                           collector_.add(upper_, data + first, count - first, line, fault);
                }
                // In linear mode data simply runs on across a 64 KiB boundary, and the 64-bit sum
                // lets add notice an end past 2^32.
                return collector_.add(std::uint64_t{upper_} + offset, data, count, line, fault);
            case 0x01:
                if (!needs(0)) {
                    return false;
                }
                ended_ = true;
                return true;
            case 0x02:
                if (!needs(2)) {
                    return false;
                }
                // The segment counts units of 16 bytes: data 12 34 gives the base 12340h. It
                // replaces any earlier base, of either kind.
                upper_ = static_cast<std::uint32_t>(data[0] << 8 | data[1]) << 4;
                segmented_ = true;
                return true;
            case 0x04:
                if (!needs(2)) {
                    return false;
                }
                // Data 08 00 gives the base 08000000h. The cast comes before the shift because a
                // value of 8000h or more shifted by 16 would overflow an int.
                upper_ = static_cast<std::uint32_t>(data[0] << 8 | data[1]) << 16;
                segmented_ = false;
                return true;
            case 0x03:
            case 0x05: {
                if (!needs(4)) {
                    return false;
                }
                const std::uint32_t value = static_cast<std::uint32_t>(data[0]) << 24 |
                                            static_cast<std::uint32_t>(data[1] << 16 | data[2] << 8 | data[3]);
                // Both types carry four bytes and differ in meaning: 12340010h is shown as
                // "1234h:0010h" for type 03 and as one number for type 05. Should several such
                // records occur, the last one stands.
                image_.startValue = value;
                image_.segmentedStart = type == 0x03;
                image_.startAddress =
                    type == 0x03 ? join({hex(value >> 16, 4), ":", hex(value & 0xFFFFu, 4)}) : hex(value, 7);
                return true;
            }
            default:
                fault = join({"unknown record type ", hex(type, 2)});
                return false;
        }
    }

    bool finish(std::size_t lines, FirmwareError& error) {
        return finishWith(lines, error, "no end-of-file record (type 01)");
    }

private:
    // The full base address, already shifted into place. It starts at 0, so data before any base
    // record lies in the first 64 KiB.
    std::uint32_t upper_ = 0;
    bool segmented_ = false;
};

// Each record carries its whole address, so the only thing remembered between records, besides the
// shared state, is how many held data.
class SRecordReader : ReaderState {
public:
    explicit SRecordReader(FirmwareImage& image) : ReaderState(image) {}

    bool record(std::string_view text, std::size_t line, std::string& fault) {
        if (ended_) {
            fault = "a record after the termination record";
            return false;
        }
        if (text.size() < 2 || (text[0] != 'S' && text[0] != 's') || text[1] < '0' || text[1] > '9') {
            fault = "a record must start with S and a type digit";
            if (text.front() == ':') {
                fault += "; this looks like Intel HEX text (--format=ihex)";
            }
            return false;
        }
        const unsigned type = static_cast<unsigned>(text[1] - '0');
        // The count is of all the bytes after it.
        if (!decodeRecord(text.substr(2), 1, 0xFF, fault)) {
            return false;
        }
        // Address bytes by type digit: S1 has 2, S2 has 3, S3 has 4, and the end records S7, S8
        // and S9 mirror them with 4, 3 and 2. S4 is reserved, hence the -1.
        static constexpr int addressLengths[10] = {2, 2, 3, 4, -1, 2, 3, 4, 3, 2};
        const int addressLength = addressLengths[type];
        if (addressLength < 0) {
            fault = join({"unknown record type S", std::to_string(type)});
            return false;
        }
        // The extra byte is the checksum. Without this test the data count below would wrap below
        // zero. For an S1 record with count 13h there are 20 bytes, less count, checksum and 2 of
        // address, so 16 of data.
        if (bytes_[0] < addressLength + 1) {
            fault = "the record is too short for its address";
            return false;
        }
        std::uint32_t address = 0;
        for (int i = 0; i < addressLength; ++i) {
            address = address << 8 | bytes_[1 + static_cast<std::size_t>(i)];
        }
        const std::uint8_t* data = bytes_.data() + 1 + addressLength;
        const std::size_t count = bytes_.size() - 2 - static_cast<std::size_t>(addressLength);
        switch (type) {
            case 0:
                return true;  // a header: its text is not part of the image
            case 1:
            case 2:
            case 3:
                // Counts the record even if it holds no data, since a count record counts records
                // and not bytes.
                ++dataRecords_;
                return collector_.add(address, data, count, line, fault);
            case 5:
            case 6:
                if (count != 0) {
                    fault = "a count record holds no data";
                    return false;
                }
                // Compares with the data records read so far, so a count record in the middle of
                // the text vouches only for those above it.
                if (address != dataRecords_) {
                    fault = join({"the record count ", std::to_string(address), " disagrees with the ",
                                  std::to_string(dataRecords_), " data records before it"});
                    return false;
                }
                return true;
            default:  // 7, 8, 9
                if (count != 0) {
                    fault = "a termination record holds no data";
                    return false;
                }
                // Set even when the address is 0, so an S-record image that was read to its end
                // always has a start value.
                image_.startValue = address;
                image_.startAddress = hex(address, 7);
                ended_ = true;
                return true;
        }
    }

    bool finish(std::size_t lines, FirmwareError& error) {
        return finishWith(lines, error, "no termination record (S7, S8 or S9)");
    }

private:
    std::uint64_t dataRecords_ = 0;
};

// Works for any reader with a record method for one line and a finish method for the end. Only the
// first fault is reported, with its line number.
template <class Reader>
bool readLines(std::string_view text, Reader& reader, FirmwareError& error) {
    bool good = true;
    const std::size_t lines = forEachLine(text, [&](std::string_view line, std::size_t number) {
        // Blanks are cut at the end only; a line that starts with one fails the reader's test of
        // its first character.
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
            line.remove_suffix(1);
        }
        std::string fault;
        // Empty lines are allowed anywhere, even after the end record, and never reach the reader,
        // which looks at the first character without asking.
        if (!line.empty() && !reader.record(line, number, fault)) {
            error = {number, std::move(fault)};
            good = false;
        }
        return good;
    });
    // finish runs only if every record was good; otherwise its complaint about a missing end
    // record would replace the real fault.
    return good && reader.finish(lines, error);
}

// Writes the byte as two digits, high one first, and adds it to the running sum in the same step,
// so that text and checksum cannot disagree. The byte must not exceed FFh: the digits are masked
// but the sum is not.
void appendRecordByte(std::string& out, unsigned byte, unsigned& sum) {
    static constexpr char digits[] = "0123456789ABCDEF";
    out += digits[(byte >> 4) & 0xFu];
    out += digits[byte & 0xFu];
    sum += byte;
}

}  // namespace

// Counts only bytes present in runs; the gaps between runs add nothing.
std::uint64_t FirmwareImage::dataBytes() const {
    std::uint64_t total = 0;
    for (const Run& run : runs) {
        total += run.bytes.size();
    }
    return total;
}

// The image is emptied before reading and filled in place, so after a false return it may hold a
// start address or some of the runs.
bool parseFirmware(FirmwareFormat format, std::string_view text, FirmwareImage& image, FirmwareError& error) {
    image = {};
    if (format == FirmwareFormat::IntelHex) {
        IntelHexReader reader(image);
        return readLines(text, reader, error);
    }
    SRecordReader reader(image);
    return readLines(text, reader, error);
}

// Writes the runs in the order given, without sorting them or looking for overlaps.
std::string encodeFirmware(FirmwareFormat format, const FirmwareImage& image) {
    std::string out;
    unsigned sum = 0;
    if (format == FirmwareFormat::IntelHex) {
        const auto record = [&](unsigned type, std::uint32_t offset, const std::uint8_t* data, std::size_t size) {
            sum = 0;
            out += ':';
            appendRecordByte(out, static_cast<unsigned>(size), sum);
            appendRecordByte(out, offset >> 8, sum);
            appendRecordByte(out, offset & 0xFFu, sum);
            appendRecordByte(out, type, sum);
            for (std::size_t i = 0; i < size; ++i) {
                appendRecordByte(out, data[i], sum);
            }
            // The two's complement of the sum so far: the end record adds up to 01h and gets FFh.
            // The outer mask turns 100h into 00h when the sum's low byte is 0.
            appendRecordByte(out, (0x100u - (sum & 0xFFu)) & 0xFFu, sum);
            out += '\n';
        };
        // Starts at 0, the base a reader assumes, so data below 64 KiB needs no type 04 record.
        std::uint32_t upper = 0;
        for (const Run& run : image.runs) {
            std::size_t i = 0;
            while (i < run.bytes.size()) {
                const std::uint32_t address = run.address + static_cast<std::uint32_t>(i);
                // A run of 20h bytes at 0800FFF8h becomes a base record 0800h, 8 bytes at FFF8h, a
                // base record 0801h, 16 bytes at 0000h and 8 at 0010h.
                if ((address & 0xFFFF0000u) != upper) {
                    upper = address & 0xFFFF0000u;
                    const std::uint8_t high[2] = {static_cast<std::uint8_t>(upper >> 24),
                                                  static_cast<std::uint8_t>(upper >> 16)};
                    record(0x04, 0, high, 2);
                }
                // Ending the record at the 64 KiB boundary keeps one base valid for all its bytes.
                // Both the room and the bytes left are at least 1 here, so the loop always
                // advances.
                const std::size_t room = 0x10000u - (address & 0xFFFFu);
                const std::size_t size = std::min({std::size_t{16}, run.bytes.size() - i, room});
                record(0x00, address & 0xFFFFu, run.bytes.data() + i, size);
                i += size;
            }
        }
        if (image.startValue) {
            const std::uint32_t v = *image.startValue;
            const std::uint8_t start[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                                           static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
            // The four bytes are the same for both types; the type alone tells a reader whether
            // they are a segment and offset or a linear address.
            record(image.segmentedStart ? 0x03 : 0x05, 0, start, 4);
        }
        record(0x01, 0, nullptr, 0);
        return out;
    }
    const auto record = [&](char type, std::uint32_t address, int addressLength, const std::uint8_t* data,
                            std::size_t size) {
        sum = 0;
        out += 'S';
        out += type;
        // The count covers the address, the data and the checksum: 32 bytes with a 4-byte address
        // give 37, or 25h.
        appendRecordByte(out, static_cast<unsigned>(size + static_cast<std::size_t>(addressLength) + 1), sum);
        for (int i = addressLength - 1; i >= 0; --i) {
            appendRecordByte(out, (address >> (8 * i)) & 0xFFu, sum);
        }
        for (std::size_t i = 0; i < size; ++i) {
            appendRecordByte(out, data[i], sum);
        }
        // The one's complement makes the whole record add up to FFh in its low byte: 03 00 00 gets
        // FC.
        appendRecordByte(out, ~sum & 0xFFu, sum);
        out += '\n';
    };
    static constexpr std::uint8_t header[] = {'n', 'e', 'r', 'v', 'a', 'k', 'o', 'l'};
    record('0', 0, 2, header, sizeof header);
    std::uint32_t count = 0;
    for (const Run& run : image.runs) {
        // Data goes out as S3 records with 4-byte addresses however low the address is, which
        // pairs with the S7 record at the end.
        for (std::size_t i = 0; i < run.bytes.size(); i += 32) {
            record('3', run.address + static_cast<std::uint32_t>(i), 4, run.bytes.data() + i,
                   std::min<std::size_t>(32, run.bytes.size() - i));
            ++count;
        }
    }
    // S5 has two bytes for the count and S6 three, so 70000 records (11170h) need S6. Beyond
    // FFFFFFh no count record is written; the reader above does not require one.
    if (count <= 0xFFFF) {
        record('5', count, 2, nullptr, 0);
    } else if (count <= 0xFFFFFF) {
        record('6', count, 3, nullptr, 0);
    }
    // The format needs this record to end the text, so an image without a start value gets 0 and
    // will have a start value of 0 when read back.
    record('7', image.startValue.value_or(0), 4, nullptr, 0);
    return out;
}

}  // namespace nervakol
