// Programs through the C and C++ interfaces: what opening says, what the
// calls refuse, and listings shared by threads. What each view prints is
// compared with the command line's in tests/python/test_program.py.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "image/elf_writer.h"
#include "nervakol/nervakol.h"
#include "nervakol/nervakol.hpp"

namespace {

// Code at 8000h: a call to 8008h, a loop to itself, and a routine that returns.
const std::vector<std::uint8_t> code = {0x00, 0x12, 0xA0, 0x02, 0xB8, 0xFF, 0x00, 0x00, 0x08, 0x34, 0xF8, 0x80};

// Builds an ELF image of the twelve code bytes with three symbols. "main" (6 bytes) and "helper"
// (4 bytes) have usable names; "bad name" holds a space, so the tests can check that it drops out
// of the symbols yet still counts as an entry.
std::vector<std::uint8_t> elfFile() {
    return nervakol::makeElf(
        code, 0x8000, 0x8000,
        {{"main", 0x8000, 6, 2, 1, 1}, {"helper", 0x8008, 4, 2, 0, 1}, {"bad name", 0x8002, 0, 2, 1, 1}});
}

// Copies the text before freeing it, so a failed expectation cannot leak it. The caller's pointer
// dangles afterwards and must not be passed here twice. Null reads as "" and is still handed to
// nervakol_free.
std::string owned(char* text) {
    std::string copy = text == nullptr ? "" : text;
    nervakol_free(text);
    return copy;
}

TEST(ProgramApi, OpensAnElfWithItsSymbolsAndEntries) {
    const std::vector<std::uint8_t> file = elfFile();
    nervakol_program* program = nullptr;
    // Starts as a non-null dummy, so the null check below holds only if a successful load writes
    // the pointer itself.
    char* message = reinterpret_cast<char*>(1);
    ASSERT_EQ(nervakol_program_load(file.data(), file.size(), nullptr, &program, &message), NERVAKOL_OK);
    EXPECT_EQ(message, nullptr);
    EXPECT_EQ(nervakol_program_format(program), NERVAKOL_FORMAT_ELF);
    EXPECT_EQ(nervakol_program_base(program), 0x8000u);
    EXPECT_STREQ(nervakol_program_entry_point(program), "0008000h");

    ASSERT_EQ(nervakol_program_region_count(program), 1u);
    nervakol_region region;
    ASSERT_EQ(nervakol_program_region(program, 0, &region), NERVAKOL_OK);
    EXPECT_EQ(region.address, 0x8000u);
    EXPECT_EQ(region.size, code.size());
    // Indexes run from 0 to count - 1; with one region, index 1 is already out of range.
    EXPECT_EQ(nervakol_program_region(program, 1, &region), NERVAKOL_ERROR_RANGE);

    ASSERT_EQ(nervakol_program_symbol_count(program), 2u);  // "bad name" is passed over
    nervakol_symbol symbol;
    ASSERT_EQ(nervakol_program_symbol(program, 1, &symbol), NERVAKOL_OK);
    EXPECT_STREQ(symbol.name, "helper");
    EXPECT_EQ(symbol.address, 0x8008u);
    EXPECT_EQ(symbol.has_size, 1);
    EXPECT_EQ(symbol.size, 4u);
    EXPECT_EQ(symbol.function, 1);
    EXPECT_NE(std::string(nervakol_program_warnings(program)).find("\"bad name\""), std::string::npos);

    // Entries come in address order, not symbol order: "bad name" at 8002h (32770) was given last
    // but stands before helper at 8008h (32776). Address 8000h appears twice, once for each reason
    // it is an entry.
    std::vector<std::string> whys;
    for (std::size_t k = 0; k < nervakol_program_entry_count(program); ++k) {
        nervakol_entry entry;
        ASSERT_EQ(nervakol_program_entry(program, k, &entry), NERVAKOL_OK);
        whys.push_back(std::to_string(entry.address) + " " + entry.why);
    }
    // A function whose name is passed over is still an entry, its name quoted.
    EXPECT_EQ(whys, (std::vector<std::string>{"32768 ELF entry point", "32768 ELF function main",
                                              "32770 ELF function \"bad name\"", "32776 ELF function helper"}));

    // helper by name, with the flow: its two lines and its label.
    nervakol_listing_options options;
    // Zeroing gives the fields not set below a known value, and size then declares the whole
    // structure as filled in.
    std::memset(&options, 0, sizeof options);
    options.size = sizeof options;
    options.name = "helper";
    options.follow = 1;
    char* text = nullptr;
    std::size_t length = 0;
    ASSERT_EQ(nervakol_program_listing(program, &options, &text, &length, nullptr), NERVAKOL_OK);
    const std::string listing = owned(text);
    // The reported length leaves out the terminating null.
    EXPECT_EQ(listing.size(), length);
    // The closing counts cover the whole flow, not just helper's two lines. The five instructions
    // are at 8000h, 8002h, 8004h, 8008h and 800Ah. The word at 8006h is data, since the branch at
    // 8004h goes to itself and nothing else leads there. The four entry reasons share three
    // addresses.
    EXPECT_EQ(listing,
              "; entry: ELF function helper\nhelper:\n0008008h: 08 34 \tADD\t R3, R4\n000800Ah: F8 80 \tRET  \t\n"
              "; followed: 5 instructions reached from 3 entries, 1 word is data\n");
    nervakol_program_close(program);
}

TEST(ProgramApi, SaysWhyItCannotOpenOrList) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* names;
        int status;
        const char* words;
    };
    // The first record's bytes before its checksum add up to D2h, so the right checksum is 2Eh,
    // not 2Fh. The ELF case stops after 7 of the header's 52 bytes; its literal is split because
    // "E" would otherwise be read as part of the \x7f escape.
    const Case cases[] = {
        {"a bad checksum", ":04800000001208342F\n", nullptr, NERVAKOL_ERROR_FORMAT, "image:1: "},
        {"a cut ELF header",
         std::string("\x7f"
                     "ELF\x01\x01\x01",
                     7),
         nullptr, NERVAKOL_ERROR_FORMAT, "image: "},
        {"a names file fault", "\x00\x12", "label 8000 R1\n", NERVAKOL_ERROR_FORMAT, "names text:1: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nervakol_open_options options;
        std::memset(&options, 0, sizeof options);
        options.size = sizeof options;
        options.names_text = c.names;
        // A non-null dummy again: a failed load has to reset the pointer to null, not leave it
        // alone.
        nervakol_program* program = reinterpret_cast<nervakol_program*>(1);
        char* message = nullptr;
        EXPECT_EQ(nervakol_program_load(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size(), &options,
                                        &program, &message),
                  c.status);
        EXPECT_EQ(program, nullptr);
        // Only the start of the message is matched: which input is at fault and, for text inputs,
        // the line number.
        EXPECT_NE(owned(message).find(c.words), std::string::npos);
    }

    char* message = nullptr;
    nervakol_program* program = nullptr;
    // The path carries an escape character, which the message must spell out as \x1B so that
    // printing it sends no control sequence to a terminal.
    EXPECT_EQ(nervakol_program_open("/no/such/file\x1b[2J", nullptr, &program, &message), NERVAKOL_ERROR_FILE);
    EXPECT_EQ(owned(message), "/no/such/file\\x1B[2J: cannot open the file");
    EXPECT_EQ(nervakol_program_open(nullptr, nullptr, &program, nullptr), NERVAKOL_ERROR_NULL);
    nervakol_open_options badFormat;
    std::memset(&badFormat, 0, sizeof badFormat);
    badFormat.size = sizeof badFormat;
    badFormat.format = 9;
    EXPECT_EQ(nervakol_program_load(code.data(), code.size(), &badFormat, &program, nullptr), NERVAKOL_ERROR_OPTION);

    // Without options, bytes of no recognised format open as a raw image, which has no entry point
    // to report.
    ASSERT_EQ(nervakol_program_load(code.data(), code.size(), nullptr, &program, nullptr), NERVAKOL_OK);
    EXPECT_EQ(nervakol_program_format(program), NERVAKOL_FORMAT_RAW);
    EXPECT_EQ(nervakol_program_entry_point(program), nullptr);
    nervakol_listing_options options;
    std::memset(&options, 0, sizeof options);
    options.size = sizeof options;
    char* text = nullptr;
    const struct {
        int view;
        const char* name;
        uint8_t hasStart;
        uint32_t start;
        int status;
        const char* words;
    } refusals[] = {
        {7, nullptr, 0, 0, NERVAKOL_ERROR_OPTION, "no view 7"},
        {0, "mian", 0, 0, NERVAKOL_ERROR_NAME, "mian: no such name"},
        {0, nullptr, 1, 0x100, NERVAKOL_ERROR_RANGE, "the start 0000100h lies past the image"},
    };
    // Every row sets all four fields, so nothing carries over from the row before. owned frees the
    // message each round, so each refusal has to supply a new one.
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.words);
        options.view = refusal.view;
        options.name = refusal.name;
        options.has_start = refusal.hasStart;
        options.start = refusal.start;
        EXPECT_EQ(nervakol_program_listing(program, &options, &text, nullptr, &message), refusal.status);
        EXPECT_EQ(text, nullptr);
        EXPECT_NE(owned(message).find(refusal.words), std::string::npos);
    }
    // The image's end is a start that lists nothing.
    options = {};
    options.size = sizeof options;
    options.has_start = 1;
    // The image is 12 bytes from address 0, so 0Ch is its end and is accepted, while 100h above
    // was refused.
    options.start = static_cast<uint32_t>(code.size());
    ASSERT_EQ(nervakol_program_listing(program, &options, &text, nullptr, nullptr), NERVAKOL_OK);
    EXPECT_EQ(owned(text), "");
    EXPECT_EQ(nervakol_program_listing(nullptr, &options, &text, nullptr, nullptr), NERVAKOL_ERROR_NULL);
    nervakol_program_close(program);
    // Closing null must be harmless.
    nervakol_program_close(nullptr);
}

// A caller built against an older, shorter structure: the fields past its
// size are not read, and take their defaults.
TEST(ProgramApi, ReadsOnlyTheFieldsWithinTheCallersSize) {
    nervakol_program* program = nullptr;
    ASSERT_EQ(nervakol_program_load(code.data(), code.size(), nullptr, &program, nullptr), NERVAKOL_OK);
    nervakol_listing_options options;
    std::memset(&options, 0xFF, sizeof options);  // garbage past the size
    // The size ends just before labels, so that field and those after it keep their FFh bytes.
    // Comparing with the listing made from null options shows that they were ignored.
    options.size = offsetof(nervakol_listing_options, labels);
    options.view = NERVAKOL_VIEW_TEXT;
    char* text = nullptr;
    ASSERT_EQ(nervakol_program_listing(program, &options, &text, nullptr, nullptr), NERVAKOL_OK);
    char* plain = nullptr;
    ASSERT_EQ(nervakol_program_listing(program, nullptr, &plain, nullptr, nullptr), NERVAKOL_OK);
    EXPECT_EQ(owned(text), owned(plain));
    nervakol_program_close(program);
}

// Threads share a program; the flow is walked once, whoever asks first.
TEST(ProgramApi, ThreadsListOneProgramAlike) {
    const std::vector<std::uint8_t> file = elfFile();
    const nervakol::api::Program program = nervakol::api::Program::load(file);
    nervakol::api::ListingOptions options;
    options.follow = true;
    options.symbolic = true;
    // Sized before any thread starts, so the strings never move and each thread writes only its
    // own.
    std::vector<std::string> listings(8);
    std::vector<std::thread> threads;
    for (std::string& listing : listings) {
        threads.emplace_back([&] { listing = program.listing(options); });
    }
    // The threads hold references to program, options and their strings, so all must finish before
    // the results are read.
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const std::string& listing : listings) {
        EXPECT_EQ(listing, listings.front());
    }
    // Equal listings could all be equally empty, so one is also checked for content. The call
    // lands exactly on helper, hence a name with no offset.
    EXPECT_NE(listings.front().find("CALR\t 0008008h <helper>"), std::string::npos) << listings.front();
    try {
        nervakol::api::ListingOptions byName;
        byName.name = "halper";
        (void)program.listing(byName);
        // Without this, a call that threw nothing would let the test pass.
        FAIL() << "no error for an unknown name";
    } catch (const nervakol::api::Error& error) {
        EXPECT_EQ(error.status(), NERVAKOL_ERROR_NAME);
        EXPECT_NE(std::string(error.what()).find("the closest: helper"), std::string::npos) << error.what();
    }
}

}  // namespace
