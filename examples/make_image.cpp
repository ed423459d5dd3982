// Turns a hex listing into a binary image: every pair of hex digits is one
// byte, blanks separate bytes, and ';' starts a comment that runs to the end
// of the line. Usage: make_image LISTING IMAGE

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_image LISTING IMAGE\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "make_image: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::vector<unsigned char> bytes;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string code = line.substr(0, line.find(';'));
        std::string digits;
        for (std::size_t i = 0; i <= code.size(); ++i) {
            const char c = i < code.size() ? code[i] : ' ';
            if (std::isxdigit(static_cast<unsigned char>(c))) {
                digits += c;
                continue;
            }
            if (!std::isspace(static_cast<unsigned char>(c))) {
                std::cerr << argv[1] << ":" << number << ": unexpected '" << c << "'\n";
                return 1;
            }
            if (digits.empty()) {
                continue;
            }
            if (digits.size() != 2) {
                std::cerr << argv[1] << ":" << number << ": bytes are two hex digits: " << digits << "\n";
                return 1;
            }
            bytes.push_back(static_cast<unsigned char>(std::stoul(digits, nullptr, 16)));
            digits.clear();
        }
    }
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::cerr << "make_image: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
