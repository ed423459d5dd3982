/* Opens a firmware file (raw, HEX, S-record or ELF, found by itself), says
 * what it holds, then lists it with the control flow followed and targets
 * named: what `nervakol --bare --follow --symbolic` prints.
 *   open_program FILE */
#include <nervakol/nervakol.h>
#include <stdio.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: open_program FILE\n");
        return 2;
    }
    nervakol_program* program = NULL;
    char* message = NULL;
    if (nervakol_program_open(argv[1], NULL, &program, &message) != NERVAKOL_OK) {
        fprintf(stderr, "open_program: %s\n", message);
        nervakol_free(message);
        return 1;
    }
    static const char* const formats[] = {"auto", "raw", "ihex", "srec", "elf"};
    printf("# %s at %07Xh\n", formats[nervakol_program_format(program)], (unsigned)nervakol_program_base(program));
    for (size_t k = 0; k < nervakol_program_region_count(program); ++k) {
        nervakol_region region;
        nervakol_program_region(program, k, &region);
        printf("# region %07Xh, %u bytes\n", (unsigned)region.address, (unsigned)region.size);
    }
    for (size_t k = 0; k < nervakol_program_symbol_count(program); ++k) {
        nervakol_symbol symbol;
        nervakol_program_symbol(program, k, &symbol);
        printf("# %s %s at %07Xh\n", symbol.function ? "function" : "label", symbol.name, (unsigned)symbol.address);
    }
    for (size_t k = 0; k < nervakol_program_entry_count(program); ++k) {
        nervakol_entry entry;
        nervakol_program_entry(program, k, &entry);
        printf("# entry %07Xh: %s\n", (unsigned)entry.address, entry.why);
    }
    nervakol_listing_options options = {0};
    options.size = sizeof options;
    options.follow = 1;
    options.symbolic = 1;
    char* text = NULL;
    if (nervakol_program_listing(program, &options, &text, NULL, &message) != NERVAKOL_OK) {
        fprintf(stderr, "open_program: %s\n", message);
        nervakol_free(message);
        nervakol_program_close(program);
        return 1;
    }
    fputs(text, stdout);
    nervakol_free(text);
    nervakol_program_close(program);
    return 0;
}
