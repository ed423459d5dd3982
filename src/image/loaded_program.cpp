#include "image/loaded_program.h"

#include <algorithm>
#include <cctype>

#include "common/message_text.h"

namespace nervakol {

ProgramFormat guessProgramFormat(const std::uint8_t* bytes, std::uint32_t size) {
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    if (looksLikeElf(text)) {
        return ProgramFormat::Elf;
    }
    const std::size_t first = text.find_first_not_of("\r\n");
    if (first == std::string_view::npos || (text[first] != ':' && text[first] != 'S')) {
        return ProgramFormat::Raw;
    }
    const FirmwareFormat format = text[first] == ':' ? FirmwareFormat::IntelHex : FirmwareFormat::SRecord;
    // The first lines tell: a long text is judged by them and an end record,
    // not read whole a second time. No record line is longer than about 520
    // characters, so a text whose first lines run longer is neither, and the
    // search for their ends looks no further.
    constexpr std::size_t judgedLines = 64;
    constexpr std::size_t longestLine = 1024;
    std::size_t cut = 0;
    for (std::size_t lines = 0; cut < text.size() && lines < judgedLines; ++lines) {
        const std::size_t feed = text.substr(cut, longestLine).find('\n');
        if (feed == std::string_view::npos) {
            if (text.size() - cut > longestLine) {
                return ProgramFormat::Raw;  // a line too long for a record
            }
            cut = text.size();
        } else {
            cut += feed + 1;
        }
    }
    std::string judged(text.substr(0, cut));
    if (cut < text.size()) {
        judged += format == FirmwareFormat::IntelHex ? ":00000001FF\n" : "S9030000FC\n";
    }
    FirmwareImage image;
    FirmwareError error;
    if (!parseFirmware(format, judged, image, error)) {
        return ProgramFormat::Raw;
    }
    return format == FirmwareFormat::IntelHex ? ProgramFormat::IntelHex : ProgramFormat::SRecord;
}

bool loadProgram(ProgramFormat format, const std::uint8_t* bytes, std::uint32_t size, LoadedProgram& program,
                 LoadFault& fault) {
    program = LoadedProgram{};
    program.format = format;
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    if (format == ProgramFormat::Raw) {
        program.map = rawMemoryMap(bytes, size);
        return true;
    }
    FirmwareError error;
    if (format == ProgramFormat::Elf) {
        ElfImage elf;
        if (!parseElf(text, elf, error)) {
            fault = {0, std::move(error.what)};
            return false;
        }
        program.records = std::move(elf.image);
        program.machine = elf.machine;
        program.symbols = std::move(elf.symbols);
    } else if (!parseFirmware(format == ProgramFormat::IntelHex ? FirmwareFormat::IntelHex : FirmwareFormat::SRecord,
                              text, program.records, error)) {
        fault = {error.line, std::move(error.what)};
        return false;
    }
    program.map = firmwareMemoryMap(program.records);
    program.start = program.records.startValue;
    program.segmentedStart = program.records.segmentedStart;
    return true;
}

ProgramFormat detectProgramFormat(const std::uint8_t* bytes, std::uint32_t size) {
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    if (looksLikeElf(text)) {
        return ProgramFormat::Elf;
    }
    const std::size_t first = text.find_first_not_of("\r\n");
    if (first == std::string_view::npos) {
        return ProgramFormat::Raw;
    }
    std::string_view line = text.substr(first, text.find_first_of("\r\n", first) - first);
    const auto allHex = [](std::string_view digits) {
        return std::all_of(digits.begin(), digits.end(),
                           [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    };
    // The shortest records: an Intel end record (10 digits), an S-record
    // with a 16-bit address and no data (S + type + 8 digits).
    if (line.size() >= 11 && line.front() == ':' && allHex(line.substr(1))) {
        return ProgramFormat::IntelHex;
    }
    if (line.size() >= 10 && line.front() == 'S' && line[1] >= '0' && line[1] <= '9' && allHex(line.substr(2))) {
        return ProgramFormat::SRecord;
    }
    return ProgramFormat::Raw;
}

std::vector<ProgramEntry> LoadedProgram::entries(std::uint32_t shift,
                                                 bool (*plain)(std::string_view, std::uint32_t)) const {
    std::vector<ProgramEntry> found;
    if (start && !segmentedStart) {
        found.push_back({*start + shift, format == ProgramFormat::Elf ? "ELF entry point" : "start address"});
    }
    for (const ElfSymbol& symbol : symbols) {
        if (!symbol.object) {
            std::string why = "ELF function ";
            why.append(plain(symbol.name, symbol.address + shift) ? std::string(symbol.name) : quotedText(symbol.name));
            found.push_back({symbol.address + shift, std::move(why)});
        }
    }
    return found;
}

}  // namespace nervakol
