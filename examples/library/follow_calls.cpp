// Lists the sample routine and then every call it makes, with the target each
// one resolves to: what a tool that follows control flow starts from.

#include <cstdint>
#include <cstdio>
#include <nervakol/nervakol.hpp>
#include <vector>

int main() {
    // MOV R10, 05h; CALR to 8008h; DBNZ R10 back to 8000h; ADD R1, R2; RET.
    const std::vector<std::uint8_t> image = {0xC9, 0xA5, 0xA0, 0x02, 0xFC, 0xA0, 0x00, 0x00, 0x08, 0x12, 0xF8, 0xFF};
    std::printf("engine %s\n", std::string(nervakol::api::version()).c_str());
    std::fputs(nervakol::api::listing(image, 0x8000).c_str(), stdout);
    nervakol::api::walk(image, 0x8000, 0, 0xFFFFFFFFu, [](const nervakol::api::Instruction& instruction) {
        if (instruction.kind == nervakol::api::Kind::Call && instruction.target) {
            std::printf("call at %07Xh to %07Xh\n", instruction.address, *instruction.target);
        }
        return true;
    });
    const std::uint8_t jump[] = {0xE3, 0x80, 0x00, 0x01};
    const nervakol::api::Instruction decoded = nervakol::api::decode(jump, 0x8052, 0x8000);
    std::printf("%s -> %07Xh\n", decoded.text.c_str(), decoded.target.value_or(0));
    return 0;
}
