// The HTML page's pieces: escaping of any bytes, text cut inside a UTF-8
// sequence, and which operands and referrers become links.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "analysis/program_words.h"
#include "common/markup_text.h"
#include "engine/parallel_walk.h"
#include "views/annotated_listing.h"
#include "views/html_listing.h"

namespace nervakol {
namespace {

TEST(HtmlListing, EveryByteIsEscapedOrReplaced) {
    struct Case {
        std::string text;
        std::string html;
    };
    const std::vector<Case> table = {
        {"a<b>&\"c'", "a&lt;b&gt;&amp;&quot;c&#39;"},
        {"tab\tand line\n", "tab\tand line\n"},
        {std::string("nul\0bell\a del\x7F", 14),
         "nul\xEF\xBF\xBD"
         "bell\xEF\xBF\xBD del\xEF\xBF\xBD"},
        {"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC"},        // UTF-8 stays
        {"\xFF\xC3(\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD(\xEF\xBF\xBD\xEF\xBF\xBD"},  // not UTF-8
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                    // a surrogate
    };
    for (const Case& c : table) {
        std::string html;
        appendHtmlText(html, c.text);
        EXPECT_EQ(html, c.html) << c.text;
    }
}

TEST(HtmlListing, ASequenceCutBetweenTwoWritesStaysWhole) {
    StringSink out;
    {
        HtmlPage page(out);
        page.write("\xE2\x82");
        page.markup("");
        page.write("\xAC<");
        page.markup("<b>");
        page.write("\xC3");  // never completed
        page.end();
    }
    const std::string text = out.text();
    EXPECT_EQ(text, "\xE2\x82\xAC&lt;<b>\xEF\xBF\xBD</pre>\n</body>\n</html>\n");
}

// Every 200 lines one <pre> block ends and the next begins in place of the
// line feed, wherever the markup's pieces are cut: in the middle of a line,
// at its feed, or pieces that hold several blocks.
TEST(HtmlListing, BlocksOfTwoHundredLinesWhateverThePieces) {
    std::string lines;
    std::string expected;
    for (int k = 1; k <= 1000; ++k) {
        const std::string line = "line " + std::to_string(k);
        lines.append(line).append("\n");
        expected.append(line).append(k % 200 == 0 ? "</pre>\n<pre>\n" : "\n");
    }
    expected.append("</pre>\n</body>\n</html>\n");
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{7}, std::size_t{9}, std::size_t{1900}, std::size_t{5000}, lines.size()}) {
        StringSink out;
        {
            HtmlPage html(out);
            for (std::size_t at = 0; at < lines.size(); at += piece) {
                html.markup(std::string_view(lines).substr(at, piece));
            }
            html.end();
        }
        const std::string& text = out.text();
        ASSERT_TRUE(text == expected) << "pieces of " << piece << ":\n" << text.substr(0, 400);
    }
}

// On several threads, in pieces of any size, the page is the one thread's:
// its blocks end every two hundred lines wherever the pieces end, and a
// second listing on the page goes on counting where the first ended.
TEST(HtmlListing, TheSamePageOnAnyThreadCount) {
    std::vector<std::uint8_t> image(160 * 1024);
    std::mt19937 random(20);
    for (std::uint8_t& byte : image) {
        byte = static_cast<std::uint8_t>(random());
    }
    const ImageView view{image.data(), static_cast<std::uint32_t>(image.size())};
    const ProgramWords program = programWords(view);
    std::string single;
    for (const unsigned threads : {1u, 2u, 5u}) {
        for (const std::uint32_t pieceWords : {333u, 4096u}) {
            ParallelOptions parallel;
            parallel.threads = threads;
            parallel.pieceWords = pieceWords;
            StringSink out;
            HtmlPage html(out);
            html.begin("t");
            listHtml(program, {0x8000, 0, view.wordCount()}, {true, nullptr}, parallel, html);
            listHtml(program, {0x8000, 7, view.wordCount()}, {false, nullptr}, parallel, html);
            html.end();
            if (single.empty()) {
                single = out.text();
                ASSERT_GT(std::count(single.begin(), single.end(), '\n'), 50000);
            }
            ASSERT_TRUE(out.text() == single) << threads << " threads, pieces of " << pieceWords;
        }
    }
}

std::string page(const std::vector<std::uint8_t>& image, const ListingRange& range, const AnalysisOptions& options) {
    StringSink out;
    HtmlPage html(out);
    const ImageView view{image.data(), static_cast<std::uint32_t>(image.size())};
    listHtml(view, range, options, html);
    html.end();
    std::string text = out.text();
    return text.substr(0, text.size() - std::string_view("</pre>\n</body>\n</html>\n").size());
}

// MOV; CALR 8008h; DBNZ R10 back to 8000h; ADD; RET; BR back to 8002h; and a
// branch to 7FF0h, before the image.
const std::vector<std::uint8_t> loop = {0xC9, 0xA5, 0xA0, 0x02, 0xFC, 0xA0, 0x00, 0x00,
                                        0x08, 0x12, 0xF8, 0xFF, 0xB8, 0xFA, 0xB8, 0xF0};

TEST(HtmlListing, TargetsAndReferrersWithALineAreLinks) {
    Annotations names;
    names.labels[0x8008] = "add<them>";
    names.labels[0x800C] = "back";
    const std::string html = page(loop, {0x8000, 0, 8}, {true, &names});
    const std::string expected =
        "loc_0008000:\t;refs <a href=\"#a00008004\">0008004h</a>\n"
        "<span id=\"a00008000\">0008000h: C9 A5 \tMOV\t R10, 05h</span>\n"
        "loc_0008002:\t;refs <a href=\"#a0000800C\">back</a>\n"
        "<span id=\"a00008002\">0008002h: A0 02 \tCALR\t <a href=\"#a00008008\">0008008h</a>\t;dis = +0004h</span>\n"
        "<span id=\"a00008004\">0008004h: FC A0 00 00 \tDBNZ\t R10, <a href=\"#a00008000\">0008000h</a></span>\n"
        "add&lt;them&gt;:\t;refs <a href=\"#a00008002\">0008002h</a>\n"
        "<span id=\"a00008008\">0008008h: 08 12 \tADD\t R1, R2</span>\n"
        "<span id=\"a0000800A\">000800Ah: F8 FF \tRET</span>\n"
        "back:\n"
        "<span id=\"a0000800C\">000800Ch: B8 FA \tBR  \t <a href=\"#a00008002\">0008002h</a>\t;dis = -000Ch</span>\n"
        "<span id=\"a0000800E\">000800Eh: B8 F0 \tBR  \t 0007FF0h\t;dis = -0020h</span>\n"
        "; targets with no line of their own in this listing:\n"
        ";   0007FF0h: before the start of the image; refs <a href=\"#a0000800E\">000800Eh</a>\n";
    EXPECT_EQ(html, expected);

    // Listing only 8004h-8009h: DBNZ's target has no line, so it is no link,
    // while the line that names it as a target outside links back to DBNZ.
    const std::string part = page(loop, {0x8000, 2, 5}, {true, &names});
    EXPECT_NE(part.find("\tDBNZ\t R10, 0008000h</span>\n"), std::string::npos) << part;
    EXPECT_NE(part.find(";   0008000h: outside the listed range; refs <a href=\"#a00008004\">0008004h</a>\n"),
              std::string::npos)
        << part;
}

// A names file's register name may hold any character: the page escapes it
// (the built-in names need no escaping, and take a path that does none).
TEST(HtmlListing, RegisterNamesFromANamesFileAreEscaped) {
    Annotations names;
    names.registerNames[0xC0] = PaddedText("<A\"B\\&'>");
    EXPECT_EQ(page({0x99, 0xC0}, {0, 0, 1}, {false, &names}),
              "<span id=\"a00000000\">0000000h: 99 C0 \tBSET\t &lt;A&quot;B\\&amp;&#39;&gt;.9</span>\n");
}

// The link is the target, found by what the instruction is, never a number
// of the text that happens to equal it; a referrer links to its own line
// whatever its name reads as.
TEST(HtmlListing, LinksFollowTheInstructionNotTheText) {
    // BBC +08h(R1).3 with its target at 0000008h, then a NOP, RETs up to 8h.
    const std::vector<std::uint8_t> image = {0xEC, 0x31, 0x08, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0xF8, 0xFF};
    const std::string html = page(image, {0, 0, 5}, {false, nullptr});
    EXPECT_NE(html.find("\tBBC\t +08h(R1).3, <a href=\"#a00000008\">0000008h</a>\t;dis"), std::string::npos) << html;
    // A register's name from a names file is escaped in its line.
    Annotations registers;
    registers.registerNames[0xA5] = PaddedText("A<B");
    const std::vector<std::uint8_t> push = {0x73, 0xA5};
    EXPECT_NE(page(push, {0, 0, 1}, {false, &registers}).find("\tPUSH\t A&lt;B</span>"), std::string::npos);
    // --symbolic: the name is part of the link.
    Annotations symbols;
    symbols.labels[0x8008] = "add_them";
    AnalysisOptions symbolic{false, &symbols};
    symbolic.symbolic = true;
    EXPECT_NE(page(loop, {0x8000, 0, 8}, symbolic).find("<a href=\"#a00008008\">0008008h &lt;add_them&gt;</a>\t;dis"),
              std::string::npos);
    Annotations names;
    names.labels[0x8002] = "000800Ah";
    const std::string named = page(loop, {0x8000, 0, 8}, {true, &names});
    EXPECT_NE(named.find(";refs <a href=\"#a00008002\">000800Ah</a>"), std::string::npos) << named;
    EXPECT_EQ(named.find("href=\"#a0000800A\">000800Ah"), std::string::npos) << named;
}

}  // namespace
}  // namespace nervakol
