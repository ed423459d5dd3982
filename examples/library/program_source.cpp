// Opens a firmware file and prints it as source that `nervakol --assemble`
// takes back: what `nervakol --asm` prints.
//   program_source FILE

#include <cstdio>
#include <nervakol/nervakol.hpp>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: program_source FILE\n");
        return 2;
    }
    try {
        const nervakol::api::Program program = nervakol::api::Program::open(argv[1]);
        nervakol::api::ListingOptions options;
        options.view = nervakol::api::View::Asm;
        std::fputs(program.listing(options).c_str(), stdout);
    } catch (const nervakol::api::Error& error) {
        std::fprintf(stderr, "program_source: %s\n", error.what());
        return 1;
    }
    return 0;
}
