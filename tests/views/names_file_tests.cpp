// The names file: each directive, and each fault with the line it is on.

#include <gtest/gtest.h>

#include <string>

#include "names/names_file.h"

namespace nervakol {
namespace {

// A single parse takes in all the lines, so the rules on duplicates are tried between directives
// and symbol lines as well as within each kind. The checks then read the parts of the Annotations
// the lines fill: labels, functions, code, comments, data and register names.
TEST(NamesFile, ReadsEveryDirective) {
    const std::string text =
        "; a comment line\n"
        "\n"
        "label 8000 reset\r\n"
        "label 0008050h dispatch   ; after the fields a ';' starts a comment\n"
        "  comment 8000 Start-up; the ';' belongs to the text here\n"
        "comment 8000 second line\n"
        "comment 8002\n"
        "data 809C 80A1h\n"
        "register EF STATUS\n"
        "register 5h Timer_Lo\n"
        "00008100 T main\n"
        "0000000000008200 t local_symbol\n"
        "         U undefined_elsewhere\n"
        "label 9000 \"odd\\name\xff\n"
        // Names the listing could not print for anything else.
        "label 806A sub_000806A\n"
        "label 806C h\n"
        "label 806E cafe\n"
        // Code symbols are labels; weak ones too. Every other type is passed
        // over, with an address or without.
        "00008300 W weak_code\n"
        "00008302 w weak_local\n"
        "         w undefined_weak\n"
        "         v undefined_weak_object\n"
        "00008304 V weak_object\n"
        "00008306 D table\n"
        "00008308 b counter\n"
        "0000830A A absolute\n"
        "0000830C U undefined_with_address\n"
        "0000830E R constants\n"
        // A lone CR ends a line too.
        "label 8310 cr_one\rlabel 8312 cr_two\r"
        "register 06 FIFTEEN_CHARS_X\n"
        "code 8400\n"
        "code 8402 from_code_line\n"
        // 0x as C writes it; nm -A's file prefix and nm -S's size column.
        "label 0x9100 hexed\n"
        "fw.elf:00009102 T prefixed\n"
        "00009104 00000010 T sized\n"
        "lib/fw.elf:00009106 0000000000000004 t both\n"
        "fw.elf:         U undefined_with_a_prefix\n"
        // nm names an address several times, and a name at several
        // addresses: the first stands, a label line before all.
        "label 9300 R16\n"  // no core register: R0 to R15 are
        "label 9302 RR\n"
        "label 9200 mine\n"
        "00009200 T theirs\n"
        "00009208 T _edata\n"
        "00009208 T _end\n"
        "00009204 t helper\n"
        "00009206 t helper\n";
    Annotations names;
    NamesFileError error;
    // This has to stop the test on failure: labelAt gives a null pointer for an address without a
    // label, and the checks below dereference its result.
    ASSERT_TRUE(parseNamesFile(text, names, error)) << error.line << ": " << error.what;
    // The line ends in CR LF, and the CR must not become part of the name.
    EXPECT_EQ(*names.labelAt(0x8000), "reset");
    // Leading zeros and a closing h do not change the address: 0008050h and 8050 are the same key.
    EXPECT_EQ(*names.labelAt(0x8050), "dispatch");
    EXPECT_EQ(*names.labelAt(0x8100), "main");
    // Sixteen digits are accepted because the value still fits in 32 bits; the fault table below
    // refuses 100000000, which does not.
    EXPECT_EQ(*names.labelAt(0x8200), "local_symbol");
    // Quotes, backslashes and bytes above 7Fh are kept as they stand; what a name may not hold is
    // a control byte or a blank.
    EXPECT_EQ(*names.labelAt(0x9000), "\"odd\\name\xff");
    // A name of the sub_ form is accepted here because its digits give the very address it labels;
    // the same name at 8000 is a fault in the table below.
    EXPECT_EQ(*names.labelAt(0x806A), "sub_000806A");
    // Neither this name nor the next reads as a number, which takes both hex digits and a closing
    // h: "h" has no digits and "cafe" has no h.
    EXPECT_EQ(*names.labelAt(0x806C), "h");
    EXPECT_EQ(*names.labelAt(0x806E), "cafe");
    EXPECT_EQ(*names.labelAt(0x8300), "weak_code");
    EXPECT_EQ(*names.labelAt(0x9100), "hexed");
    EXPECT_EQ(*names.labelAt(0x9102), "prefixed");
    // The column between address and type is skipped, so 10h is taken neither for an address nor
    // for a name.
    EXPECT_EQ(*names.labelAt(0x9104), "sized");
    EXPECT_EQ(*names.labelAt(0x9106), "both");
    EXPECT_EQ(names.functions.count(0x9104), 1u);  // T: a function
    EXPECT_EQ(names.functions.count(0x9106), 0u);  // t: maybe a local label
    // A symbol at an address that a label line has named is dropped without a fault, whereas two
    // label lines for one address are refused.
    EXPECT_EQ(*names.labelAt(0x9200), "mine");
    EXPECT_EQ(*names.labelAt(0x9208), "_edata");
    EXPECT_EQ(*names.labelAt(0x9204), "helper");
    // The name went to 9204 first, so the second address stays without a label instead of making
    // the parse fail.
    EXPECT_EQ(names.labelAt(0x9206), nullptr);
    EXPECT_EQ(*names.labelAt(0x8302), "weak_local");
    EXPECT_EQ(*names.labelAt(0x8310), "cr_one");
    EXPECT_EQ(*names.labelAt(0x8312), "cr_two");
    EXPECT_EQ(*names.labelAt(0x8402), "from_code_line");
    // A code line records its address with or without a name; a name makes a label besides, as at
    // 8402.
    EXPECT_EQ(names.code, (std::vector<std::uint32_t>{0x8400, 0x8402}));
    // The total catches what no lookup here asks for: a label made from a passed-over symbol, such
    // as table at 8306, would raise it, and losing R16 or RR would lower it.
    EXPECT_EQ(names.labels.size(), 22u);
    // Fifteen characters is the longest register name accepted, so this one sits right at the
    // limit.
    EXPECT_EQ(names.registerNames[0x06].view(), "FIFTEEN_CHARS_X");
    // Two entries must exist before the second is reached through std::next below.
    ASSERT_EQ(names.comments.count(0x8000), 2u);
    auto at8000 = names.comments.equal_range(0x8000);
    // The blanks before the directive and before the text are dropped, while a ';' inside the text
    // does not cut it as it would on a label line.
    EXPECT_EQ(at8000.first->second, "Start-up; the ';' belongs to the text here");
    EXPECT_EQ(std::next(at8000.first)->second, "second line");
    // A comment line without text is no fault: it stores an empty comment.
    EXPECT_EQ(names.comments.find(0x8002)->second, "");
    ASSERT_EQ(names.data.size(), 1u);
    EXPECT_EQ(names.data[0].first, 0x809Cu);
    // The end is stored as written, not as one past it.
    EXPECT_EQ(names.data[0].last, 0x80A1u);
    EXPECT_EQ(names.registerNames[0xEF].view(), "STATUS");
    // One hex digit is enough for a register byte, and the h is optional here too.
    EXPECT_EQ(names.registerNames[0x05].view(), "Timer_Lo");
    EXPECT_EQ(names.registerNames[0xEE].view(), "SFRP");  // the others keep their names
}

// Each row is a whole small file that must be refused. Rows about duplicates hold both lines
// themselves, and the fault is reported on the second, with the first one's line in the message
// where a label or its name is repeated.
TEST(NamesFile, EachFaultNamesItsLine) {
    const struct {
        std::string text;
        std::size_t line;
        // The full message, compared exactly. It quotes the input with control bytes escaped, and
        // cuts a very long name: of the 5000 characters in the last row, 64 are shown, followed by
        // dots.
        std::string what;
    } table[] = {
        {"lable 8000 x\n", 1, "unknown directive \"lable\""},
        {"; ok\nlabel\n", 2, "an address is missing"},
        {"label 80G0 x\n", 1, "\"80G0\" is not a hex address below 2^32"},
        {"label 100000000 x\n", 1, "\"100000000\" is not a hex address below 2^32"},
        {"label 8000\n", 1, "label 0008000h has no name"},
        {"label 8000 a b\n", 1, "unexpected text after the name \"a\""},
        {"label 8000 a\nlabel 8000h b\n", 2, "a second label for 0008000h (the first is on line 1)"},
        {"label 8000 a\n\nlabel 8002 a\n", 3, "the name \"a\" is already given to 0008000h on line 1"},
        {"comment zz text\n", 1, "\"zz\" is not a hex address below 2^32"},
        {"data 8000\n", 1, "data 0008000h: the end address is missing or bad"},
        {"data 8010 8000\n", 1, "data 0008010h ends before it starts (0008000h)"},
        {"data 8000 8010 8020\n", 1, "unexpected text after the data range"},
        {"register 100 X\n", 1, "register: \"100\" is not a register byte (00h-FFh)"},
        {"register\n", 1, "register: the register byte is missing"},
        {"register EF\n", 1, "register \"EF\" has no name"},
        {"register EF A_NAME_OF_16_CHARS\n", 1,
         "the register name \"A_NAME_OF_16_CHARS\" is longer than 15 characters"},
        {"register EF A\nregister EFh B\n", 2, "a second name for register \"EFh\""},
        {"00008100 T\n", 1, "the symbol at 0008100h has no name"},
        {"8100 TT main\n", 1, "unknown directive \"8100\""},
        // Control bytes in a message are shown escaped.
        {"label 80\x1B]0;owned\x07 x\n", 1, "\"80\\x1B]0;owned\\x07\" is not a hex address below 2^32"},
        {"\rlabel\n", 2, "an address is missing"},
        {"label 8000 a\r\nlable 8002 b\r\n", 2, "unknown directive \"lable\""},
        // Names that read as what the listing prints for something else.
        {"label 8002 000800Ah\n", 1,
         "the name \"000800Ah\" reads as a number; a label name may not be hex digits and h"},
        {"label 8000 sub_000806A\n", 1, "the name \"sub_000806A\" reads as the label of another address"},
        {"00008000 T loc_8002\n", 1, "the name \"loc_8002\" reads as the label of another address"},
        {"label 8000 loc_100000000\n", 1, "the name \"loc_100000000\" reads as the label of another address"},
        {"label 8000 rr15\n", 1, "the name \"rr15\" reads as a register"},
        {"vectors 8000\n", 1, "vectors 0008000h: the count of words (1 to 10000h) is missing or bad"},
        {"vectors 8000 0\n", 1, "vectors 0008000h: the count of words (1 to 10000h) is missing or bad"},
        {"segment 100 8000\n", 1, "segment: \"100\" is not a segment number from 00 to FF"},
        {"segment 01\n", 1, "segment: an address is missing"},
        {"segment 01 8000 x\n", 1, "unexpected text after the segment's address"},
        {"segment 1 8000\nsegment 01 9000\n", 2, "segment 01 is given twice"},
        {"vectors FFFFFFFE 2\n", 1, "vectors FFFFFFFEh run past FFFFFFFFh"},
        {"vectors 8000 2 x\n", 1, "unexpected text after the count of vectors"},
        {"label 8000 1st\n", 1, "the name \"1st\" reads as a number; a name may not start with a digit"},
        {"register 20 R3\n", 1, "the name \"R3\" reads as a register"},
        {"register 20 sub_0008000\n", 1, "the name \"sub_0008000\" reads as the label of another address"},
        // No control byte reaches a listing: ESC would drive the terminal.
        {"label 8000 a\x1B[2Jb\n", 1, "the name \"a\\x1B[2Jb\" holds a control byte or a blank"},
        {"label 8000 " + std::string(5000, 'n') + "\n", 1,
         "the name \"" + std::string(64, 'n') + "...\" is longer than 4096 characters"},
    };
    for (const auto& row : table) {
        // Fresh for each row, or labels left from one row would show up as duplicates in the next.
        Annotations names;
        NamesFileError error;
        // A failed expectation does not end the loop, so one run reports every row that differs,
        // each with its text.
        EXPECT_FALSE(parseNamesFile(row.text, names, error)) << row.text;
        EXPECT_EQ(error.line, row.line) << row.text;
        EXPECT_EQ(error.what, row.what) << row.text;
    }
}

}  // namespace
}  // namespace nervakol
