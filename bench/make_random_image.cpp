// Writes SIZE pseudo-random bytes from a fixed seed, so that every benchmark
// run lists the same image. Usage: make_random_image SIZE SEED FILE

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: make_random_image SIZE SEED FILE\n";
        return 2;
    }
    const std::size_t size = std::strtoull(argv[1], nullptr, 0);
    std::uint64_t state = std::strtoull(argv[2], nullptr, 0) | 1;
    std::vector<char> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        // xorshift64*
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        bytes[i] = static_cast<char>((state * 0x2545F4914F6CDD1DULL) >> 56);
    }
    std::ofstream out(argv[3], std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return out ? 0 : 1;
}
