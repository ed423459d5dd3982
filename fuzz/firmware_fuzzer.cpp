// The Intel HEX and S-record readers over arbitrary text. The first byte picks
// the format; the rest is the file. Nothing may crash or read past the text,
// and every file that is read must come back the same from its own encoding.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "image/firmware_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    using nervakol::FirmwareFormat;
    const FirmwareFormat format = (data[0] & 1u) != 0 ? FirmwareFormat::SRecord : FirmwareFormat::IntelHex;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    nervakol::FirmwareImage image;
    nervakol::FirmwareError error;
    if (!nervakol::parseFirmware(format, text, image, error)) {
        if (error.what.empty()) {
            std::abort();  // every fault says what it is
        }
        return 0;
    }
    nervakol::FirmwareImage again;
    if (!nervakol::parseFirmware(format, nervakol::encodeFirmware(format, image), again, error)) {
        std::abort();
    }
    if (again.runs.size() != image.runs.size() || again.startValue != image.startValue) {
        std::abort();
    }
    for (std::size_t i = 0; i < image.runs.size(); ++i) {
        if (again.runs[i].address != image.runs[i].address || again.runs[i].bytes != image.runs[i].bytes) {
            std::abort();
        }
    }
    return 0;
}
