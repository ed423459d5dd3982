#include "views/html_listing.h"

#include <algorithm>
#include <vector>

#include "common/hex_digit.h"
#include "engine/decode.h"
#include "engine/line_format.h"
#include "views/markup_text.h"
#include "views/utf8.h"

namespace nervakol {
namespace {

constexpr std::string_view pageStart =
    "<!DOCTYPE html>\n"
    "<html lang=\"en\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<meta name=\"generator\" content=\"NERVAKOL\">\n"
    "<title>";
constexpr std::string_view pageStyle =
    "</title>\n"
    "<style>\n"
    "body { margin: 0; background: #fff; color: #111; }\n"
    "pre { margin: 0; padding: 0 1em; font-family: monospace; tab-size: 8; line-height: 1.3; }\n"
    "a { color: #0645ad; text-decoration: none; }\n"
    "a:hover { text-decoration: underline; }\n"
    ":target { background: #ffe27a; }\n"
    // Blocks off the screen are laid out only when scrolled to: a page of
    // 400,000 lines loads in seconds rather than minutes.
    "pre { content-visibility: auto; contain-intrinsic-size: auto 3400px; }\n"
    "</style>\n"
    "</head>\n"
    "<body>\n"
    // The parser drops one line feed straight after <pre>: this one.
    "<pre>\n";
constexpr std::string_view pageEnd = "</pre>\n</body>\n</html>\n";
// Every this many lines one <pre> ends and the next begins, in place of the
// line feed, so that copied text has no extra line ends.
constexpr std::size_t linesPerBlock = 200;
constexpr std::string_view nextBlock = "</pre>\n<pre>\n";

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }
bool isWordCharacter(char c) { return isHexDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'G' && c <= 'Z') || c == '_'; }

std::uint32_t hexNumber(std::string_view digits) {
    std::uint32_t value = 0;
    for (char c : digits) {
        value = value << 4 | static_cast<std::uint32_t>(hexValue(c));
    }
    return value;
}

// The address an instruction or data line starts with ("0008000h: ..."),
// if the line is one.
bool lineAddress(std::string_view line, std::uint32_t& address) {
    std::size_t digits = 0;
    while (digits < line.size() && digits < 9 && isHexDigit(line[digits])) {
        ++digits;
    }
    if ((digits != 7 && digits != 8) || line.substr(digits, 3) != "h: ") {
        return false;
    }
    address = hexNumber(line.substr(0, digits));
    return true;
}

// Hands every whole line written to it to `line`, without its line feed.
class LineSink final : public OutputSink {
public:
    explicit LineSink(std::function<void(std::string_view)> line) : line_(std::move(line)) {}
    void finish() {
        flush();
        if (!partial_.empty()) {
            line_(partial_);
            partial_.clear();
        }
    }

private:
    void deliver(const char* data, std::size_t size) override {
        std::string_view text(data, size);
        while (!text.empty()) {
            const std::size_t feed = text.find('\n');
            if (feed == std::string_view::npos) {
                partial_.append(text);
                return;
            }
            if (partial_.empty()) {
                line_(text.substr(0, feed));
            } else {
                partial_.append(text.substr(0, feed));
                line_(partial_);
                partial_.clear();
            }
            text.remove_prefix(feed + 1);
        }
    }
    std::function<void(std::string_view)> line_;
    std::string partial_;
};

std::string anchorName(std::uint32_t address) {
    std::string name(9, '\0');
    static constexpr char hex[] = "0123456789ABCDEF";
    name[0] = 'a';
    for (int k = 0; k < 8; ++k) {
        name[static_cast<std::size_t>(8 - k)] = hex[(address >> (4 * k)) & 0xFu];
    }
    return name;
}

// Converts the text listing of one range, line by line.
class LineConverter {
public:
    LineConverter(const ImageView& image, const ListingRange& range, const std::vector<std::uint32_t>& anchors,
                  const std::map<std::string, std::uint32_t, std::less<>>& labels)
        : image_(image), range_(range), anchors_(anchors), labels_(labels) {}

    void convert(std::string_view line, std::string& html) const {
        std::uint32_t address = 0;
        if (lineAddress(line, address)) {
            html += "<span id=\"";
            html += anchorName(address);
            html += "\">";
            convertInstruction(line, address, html);
            html += "</span>\n";
            return;
        }
        const std::size_t refs = referencesStart(line);
        if (refs == std::string_view::npos) {
            appendHtmlText(html, line);
        } else {
            appendHtmlText(html, line.substr(0, refs));
            convertReferences(line.substr(refs), html);
        }
        html += '\n';
    }

private:
    bool hasLine(std::uint32_t address) const { return std::binary_search(anchors_.begin(), anchors_.end(), address); }

    void link(std::uint32_t address, std::string_view text, std::string& html) const {
        html += "<a href=\"#";
        html += anchorName(address);
        html += "\">";
        appendHtmlText(html, text);
        html += "</a>";
    }

    // The instruction's resolved target, when it has one with a line here.
    bool linkedTarget(std::string_view line, std::uint32_t address, std::uint32_t& target) const {
        if (line.find("\tDW\t") != std::string_view::npos) {
            return false;  // a data word from a names file
        }
        const std::uint32_t index = (address - range_.baseAddress) / 2;
        if (index >= image_.wordCount()) {
            return false;
        }
        const Instruction instruction = decodeInstruction(image_, range_.baseAddress, index, image_.wordCount());
        target = instruction.facts.target;
        return instruction.facts.hasTarget && hasLine(target);
    }

    // The first hex number ("...h") after the bytes whose value is the
    // target becomes the link.
    void convertInstruction(std::string_view line, std::uint32_t address, std::string& html) const {
        std::uint32_t target = 0;
        const std::size_t operands = line.find('\t');
        if (operands == std::string_view::npos || !linkedTarget(line, address, target)) {
            appendHtmlText(html, line);
            return;
        }
        for (std::size_t i = operands; i < line.size(); ++i) {
            if (!isHexDigit(line[i]) || isWordCharacter(line[i - 1])) {
                continue;
            }
            std::size_t j = i;
            while (j < line.size() && isHexDigit(line[j])) {
                ++j;
            }
            const bool number =
                j < line.size() && line[j] == 'h' && (j + 1 == line.size() || !isWordCharacter(line[j + 1]));
            if (number && j - i <= 8 && hexNumber(line.substr(i, j - i)) == target) {
                appendHtmlText(html, line.substr(0, i));
                link(target, line.substr(i, j + 1 - i), html);
                appendHtmlText(html, line.substr(j + 1));
                return;
            }
            i = j;
        }
        appendHtmlText(html, line);
    }

    // Where the referrers of a label line or of a target with no line begin.
    static std::size_t referencesStart(std::string_view line) {
        if (line.empty() || line.front() == ';') {
            if (line.rfind(";   ", 0) != 0) {
                return std::string_view::npos;  // a comment line
            }
            const std::size_t at = line.find("; refs ", 4);
            return at == std::string_view::npos ? at : at + 7;
        }
        const std::size_t at = line.find(":\t;refs ");
        return at == std::string_view::npos ? at : at + 8;
    }

    void convertReferences(std::string_view list, std::string& html) const {
        bool first = true;
        while (!list.empty()) {
            if (!first) {
                html += ", ";
            }
            first = false;
            const std::size_t comma = list.find(", ");
            std::string_view item = list.substr(0, comma);
            list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 2);
            std::string_view more;
            if (list.empty()) {
                if (const std::size_t tail = item.rfind(" and ");
                    tail != std::string_view::npos && item.size() > 5 && item.substr(item.size() - 5) == " more") {
                    more = item.substr(tail);
                    item = item.substr(0, tail);
                }
            }
            std::uint32_t address = 0;
            if (referrerAddress(item, address) && hasLine(address)) {
                link(address, item, html);
            } else {
                appendHtmlText(html, item);
            }
            appendHtmlText(html, more);
        }
    }

    bool referrerAddress(std::string_view item, std::uint32_t& address) const {
        if ((item.size() == 8 || item.size() == 9) && item.back() == 'h' &&
            std::all_of(item.begin(), item.end() - 1, isHexDigit)) {
            address = hexNumber(item.substr(0, item.size() - 1));
            return true;
        }
        const auto named = labels_.find(item);
        if (named == labels_.end()) {
            return false;
        }
        address = named->second;
        return true;
    }

    const ImageView& image_;
    const ListingRange& range_;
    const std::vector<std::uint32_t>& anchors_;
    const std::map<std::string, std::uint32_t, std::less<>>& labels_;
};

}  // namespace

HtmlPage::~HtmlPage() = default;

void HtmlPage::begin(std::string_view title) {
    flush();
    std::string head(pageStart);
    head += "NERVAKOL: ";
    appendHtmlText(head, title);
    head += pageStyle;
    out_.write(head);
    linesInBlock_ = 0;
}

void HtmlPage::end() {
    flush();
    escapePending(true);
    out_.write(pageEnd);
    out_.flush();
}

void HtmlPage::markup(std::string_view html) {
    flush();
    escapePending(false);
    emit(html);
}

void HtmlPage::emit(std::string_view html) {
    for (std::size_t feed = html.find('\n'); feed != std::string_view::npos; feed = html.find('\n')) {
        if (++linesInBlock_ == linesPerBlock) {
            linesInBlock_ = 0;
            out_.write(html.substr(0, feed));
            out_.write(nextBlock);
        } else {
            out_.write(html.substr(0, feed + 1));
        }
        html.remove_prefix(feed + 1);
    }
    out_.write(html);
}

void HtmlPage::deliver(const char* data, std::size_t size) { pending_.append(data, size); }

void HtmlPage::escapePending(bool all) {
    // A UTF-8 sequence cut at the end waits for its rest, up to three bytes.
    std::size_t keep = 0;
    for (std::size_t back = 1; !all && back <= 3 && back <= pending_.size(); ++back) {
        const auto c = static_cast<unsigned char>(pending_[pending_.size() - back]);
        if ((c & 0xC0u) == 0xC0u) {
            const std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            keep = need > back ? back : 0;
            break;
        }
        if ((c & 0xC0u) != 0x80u) {
            break;
        }
    }
    std::string escaped;
    appendHtmlText(escaped, std::string_view(pending_).substr(0, pending_.size() - keep));
    emit(escaped);
    pending_.erase(0, pending_.size() - keep);
}

std::vector<std::uint32_t> lineAddresses(const TextLister& text) {
    std::vector<std::uint32_t> addresses;
    LineSink collect([&](std::string_view line) {
        std::uint32_t address = 0;
        if (lineAddress(line, address)) {
            addresses.push_back(address);
        }
    });
    text(collect);
    collect.finish();
    std::sort(addresses.begin(), addresses.end());
    return addresses;
}

void listHtml(const ImageView& image, const ListingRange& range, const TextLister& text, const Annotations* names,
              HtmlPage& page) {
    std::map<std::string, std::uint32_t, std::less<>> labels;
    if (names != nullptr) {
        for (const auto& [address, name] : names->labels) {
            labels.emplace(name, address);
        }
    }
    // Without the addresses of the whole listing, those of this range.
    std::vector<std::uint32_t> own;
    if (!page.knowsLines()) {
        own = lineAddresses(text);
    }
    const std::vector<std::uint32_t>& anchors = page.knowsLines() ? page.lines() : own;
    const LineConverter converter(image, range, anchors, labels);
    std::string html;
    LineSink convert([&](std::string_view line) {
        converter.convert(line, html);
        if (html.size() >= 64 * 1024) {
            page.markup(html);
            html.clear();
        }
    });
    text(convert);
    convert.finish();
    page.markup(html);
}

}  // namespace nervakol
