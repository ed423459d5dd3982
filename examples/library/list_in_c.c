/* The C interface: decode one instruction, then list an image, checking
 * every status. */
#include <nervakol/nervakol.h>
#include <stdio.h>

/* Decodes the start of a six-byte image without a handle, prints the status of a decode given too
   few bytes, then lists the image through a handle; failure of the first decode or of the listing
   returns 1. */
int main(void) {
    static const uint8_t image[] = {0xB6, 0xFF, 0xE1, 0x53, 0xD8, 0x05};
    nervakol_instruction one;
    int status = nervakol_decode(image, sizeof image, 0x8000, 0x8000, &one);
    if (status != NERVAKOL_OK) {
        fprintf(stderr, "decode: %s\n", nervakol_status_text(status));
        return 1;
    }
    printf("%s (kind %d, target %07Xh)\n", one.text, one.kind, (unsigned)one.target);
    /* Offset 4 goes with address 8000h + 4 = 8004h and leaves just D8 05; the status is only
       printed, and the instruction is not read afterwards. */
    status = nervakol_decode(image + 4, 2, 0x8004, 0x8000, &one);
    printf("two bytes of a two-word instruction: %s\n", nervakol_status_text(status));

    nervakol_image* handle = NULL;
    char* text = NULL;
    /* The || stops at the first failure, so the listing is never asked of a handle that was not
       created. */
    if (nervakol_image_create(image, sizeof image, 0x8000, &handle) != NERVAKOL_OK ||
        nervakol_listing(handle, 0, 0xFFFFFFFFu, &text, NULL) != NERVAKOL_OK) {
        nervakol_image_destroy(handle);
        return 1;
    }
    fputs(text, stdout);
    /* The caller owns the text and gives it back through the library, separately from the handle. */
    nervakol_free(text);
    nervakol_image_destroy(handle);
    return 0;
}
