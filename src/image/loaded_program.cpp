#include "image/loaded_program.h"

#include "common/message_text.h"

namespace nervakol {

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
