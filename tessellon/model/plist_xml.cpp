/*
 * Reads and writes the XML form of a property list. readXml has pugixml parse the bytes with
 * escape handling turned off. readNode then walks the element tree recursively, checks depth
 * against maxNestingDepth, decodes text through appendUnescaped, and turns each scalar into a
 * value through its own parser. Source carries the original bytes, so errors can name a line, and
 * also the repeated-key rule. XmlWriter builds the whole document in one string and escapes text
 * itself, keeping a path of keys and indices so that a refusal can say where the offending
 * character lies.
 */
#include "tessellon/model/plist_xml.h"

#include "tessellon/model/base64.h"
#include "tessellon/model/date.h"
#include "tessellon/model/plist_binary.h"
#include "tessellon/text/text.h"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

namespace tessellon::plist {

namespace {

// Throws a reading error, not an unwritable one, so its failureKind is linkLost.
[[noreturn]] void failXml(const std::string& what) { throw PlistSerializationError("XML plist: " + what); }

// Only the four characters XML counts as white space, independent of locale.
bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isXmlSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isXmlSpace(s.back())) s.remove_suffix(1);
    // Returns a view into the same text, so it is valid only while that text is.
    return s;
}

// ---------------------------------------------------------------------------
// Reader

// The document as given, to say where in it a fault is.
struct Source {
    const std::uint8_t* bytes;
    std::size_t size;
    // pugixml's offsets count the bytes given only when it read them as they are.
    bool offsetsAreBytes;
    RepeatedPlistKeys repeatedKeys;

    std::string where(const pugi::xml_node& node) const {
        std::string place = std::string("the <") + node.name() + ">";
        const std::ptrdiff_t offset = node.offset_debug();
        // Line counting is skipped when pugixml converted the input (for example from UTF-16),
        // since its offsets then no longer index `bytes`.
        if (!offsetsAreBytes || offset < 0 || static_cast<std::size_t>(offset) > size) return place;
        const auto line = 1 + std::count(bytes, bytes + offset, std::uint8_t{'\n'});
        return place + " at line " + std::to_string(line);
    }
};

// Text as pugixml leaves it without its escapes, with the predefined entities and character
// references replaced, and every other "&" kept as written, as pugixml itself would. A reference
// to U+0000 would end the text there, and one past U+10FFFF is no character: both are refused.
void appendUnescaped(std::string& out, std::string_view raw, const Source& source, const pugi::xml_node& node) {
    for (std::size_t i = 0; i < raw.size();) {
        // When no '&' remains, amp is npos, and substr(i, npos - i) appends the whole rest.
        const std::size_t amp = raw.find('&', i);
        out.append(raw.substr(i, amp - i));
        if (amp == std::string_view::npos) return;
        i = amp + 1;
        const std::string_view rest = raw.substr(i);
        bool replaced = false;
        static constexpr std::array<std::pair<std::string_view, char>, 5> predefined{
            {{"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}, {"apos;", '\''}, {"quot;", '"'}}};
        for (const auto& [name, c] : predefined) {
            if (rest.starts_with(name)) {
                out += c;
                i += name.size();
                replaced = true;
                break;
            }
        }
        // An unknown entity such as "&nbsp;" is neither replaced nor refused: the '&' is kept, and
        // the name is copied as plain text on the next pass.
        if (replaced || !rest.starts_with('#')) {
            if (!replaced) out += '&';
            continue;
        }
        // Only a lowercase 'x' opens a hexadecimal reference.
        const bool hex = rest.size() > 1 && rest[1] == 'x';
        std::size_t end = hex ? 2 : 1;
        std::uint64_t value = 0;
        bool large = false;
        for (; end < rest.size(); ++end) {
            const char c = rest[end];
            int digit = -1;
            if (c >= '0' && c <= '9') digit = c - '0';
            else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            if (digit < 0) break;
            value = value * (hex ? 16 : 10) + static_cast<unsigned>(digit);
            large = large || value > 0x10FFFF;
            // Clamping keeps a long run of digits from overflowing the 64-bit value, while `large`
            // remembers that the limit was passed.
            if (large) value = 0x110000;
        }
        // With no digits, no terminator, or a non-digit before ';', the '&' is kept literally:
        // "&#12a;" stays as written.
        if (end == (hex ? 2u : 1u) || end == rest.size() || rest[end] != ';') {
            out += '&';
            continue;
        }
        const std::string written = "&" + std::string(rest.substr(0, end + 1));
        if (value == 0)
            failXml(source.where(node) + " refers to U+0000 (" + written + "), a character XML does not allow");
        if (large) failXml(source.where(node) + " refers past U+10FFFF (" + written + "), which is no character");
        // A lone surrogate is repaired as ill-formed text is.
        text::appendUtf8(out, value >= 0xD800 && value <= 0xDFFF ? 0xFFFD : static_cast<char32_t>(value));
        // Skips the reference and its ';'. For "&#x41;", rest is "#x41;", end stops at 4, and i
        // moves 5 past the '&'.
        i += end + 1;
    }
}

// Joins the element's text and CDATA children in order. CDATA is taken verbatim, while text goes
// through appendUnescaped. A nested element fails; other node kinds are skipped.
std::string elementText(const pugi::xml_node& node, const Source& source) {
    std::string out;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        const pugi::xml_node_type type = child.type();
        if (type == pugi::node_pcdata) appendUnescaped(out, child.value(), source, node);
        else if (type == pugi::node_cdata) out += child.value();
        else if (type == pugi::node_element) failXml(std::string("unexpected element inside <") + node.name() + ">");
    }
    return out;
}

// Whitespace between the elements of a container.
bool isIgnorable(const pugi::xml_node& node) { return node.type() == pugi::node_pcdata && trim(node.value()).empty(); }

// Invalid UTF-8 in keys and strings is repaired rather than refused.
std::string validText(std::string s) { return text::isValidUtf8(s) ? s : text::repairUtf8(s); }

std::int64_t parseInteger(std::string_view s) {
    s = trim(s);
    // from_chars takes '-' but not '+', so a leading '+' is removed first: " +42 " reads as 42.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // Refuses values beyond the int64 range rather than wrapping them.
    if (s.empty() || ec == std::errc::result_out_of_range) failXml("integer out of range");
    if (ec != std::errc() || end != s.data() + s.size()) failXml("bad integer");
    return value;
}

double parseReal(std::string_view s) {
    s = trim(s);
    bool negative = false;
    std::string_view body = s;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    std::string lowered(body);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    // The special names are matched case-insensitively after an optional sign. A sign on "nan" is
    // dropped, while a sign on "inf" or "infinity" picks the infinity's sign.
    if (lowered == "nan") return std::numeric_limits<double>::quiet_NaN();
    if (lowered == "inf" || lowered == "infinity")
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    // Only a '+' is removed; `s` keeps a leading '-' for from_chars to read.
    if (s.empty() || s.front() == '+') s.remove_prefix(s.empty() ? 0 : 1);
    double value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // Out of range still gives the nearest double, as strtod would; only syntax fails.
    if (s.empty() || (ec != std::errc() && ec != std::errc::result_out_of_range) || end != s.data() + s.size())
        failXml("bad real");
    return value;
}

// "yyyy-MM-ddTHH:mm:ssZ" in UTC.
Date parseDate(std::string_view s) {
    const std::optional<std::int64_t> unix = calendar::parseIsoText(trim(s));
    if (!unix) failXml("bad date");
    // Turns Unix seconds into seconds since the reference date by subtracting
    // Date::referenceUnixSeconds.
    return Date(static_cast<double>(*unix - Date::referenceUnixSeconds));
}

// Sextet values by byte: 0...63, `skip` for XML white space, `pad` for '=', `bad` otherwise.
// Pair records and other device data arrive as long runs of these.
constexpr std::uint8_t base64Skip = 0xFE, base64Pad = 0xFD, base64Bad = 0xFF;
// Built at compile time: every byte first gets its sextet or `base64Bad`, and then white space and
// '=' are overwritten with their markers.
constexpr std::array<std::uint8_t, 256> base64Table = [] {
    std::array<std::uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
        const int v = base64::digitValue(static_cast<unsigned char>(c));
        table[c] = v >= 0 ? static_cast<std::uint8_t>(v) : base64Bad;
    }
    for (char c : {' ', '\t', '\n', '\r'}) table[static_cast<unsigned char>(c)] = base64Skip;
    table['='] = base64Pad;
    return table;
}();

Bytes decodeBase64(std::string_view s) {
    // Every 4 characters yield at most 3 bytes, and 3 more cover a partial group; the buffer is
    // cut to what was written at the end. Ten characters give room for 9 bytes.
    Bytes out(s.size() / 4 * 3 + 3);
    std::uint8_t* o = out.data();
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* const end = p + s.size();
    std::uint32_t buffer = 0;
    int bits = 0;
    bool padding = false;
    while (p != end) {
        // Whole groups of four at a time while nothing interrupts them.
        if (bits == 0 && !padding && end - p >= 4) {
            const std::uint32_t a = base64Table[p[0]], b = base64Table[p[1]], c = base64Table[p[2]],
                                d = base64Table[p[3]];
            // All three markers are 0xFD or above, so an OR below 64 means all four characters are
            // sextets.
            if ((a | b | c | d) < 64) {
                const std::uint32_t group = a << 18 | b << 12 | c << 6 | d;
                o[0] = static_cast<std::uint8_t>(group >> 16);
                o[1] = static_cast<std::uint8_t>(group >> 8);
                o[2] = static_cast<std::uint8_t>(group);
                o += 3;
                p += 4;
                continue;
            }
        }
        const std::uint8_t v = base64Table[*p++];
        if (v < 64) {
            // A sextet after any '=' is refused.
            if (padding) failXml("bad base64 data");
            buffer = (buffer << 6) | v;
            bits += 6;
            // Once 8 bits are gathered, the top 8 of them become a byte. The cast drops the older
            // bits still held above them.
            if (bits >= 8) {
                bits -= 8;
                *o++ = static_cast<std::uint8_t>(buffer >> bits);
            }
        } else if (v == base64Pad) {
            padding = true;
        } else if (v != base64Skip) {
            failXml("bad base64 data");
        }
    }
    // A single leftover sextet cannot come from any byte string.
    if (bits >= 6) failXml("bad base64 data");
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

// `depth` counts nesting from the value inside <plist>, and each container passes depth + 1 to its
// children.
PlistValue readNode(const pugi::xml_node& node, unsigned depth, const Source& source) {
    if (depth > maxNestingDepth) failXml("nested too deeply");
    const char* name = node.name();
    if (std::strcmp(name, "dict") == 0) {
        PlistDict entries;
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
            if (isIgnorable(child)) continue;
            if (child.type() != pugi::node_element) failXml("text inside <dict>");
            if (std::strcmp(child.name(), "key") != 0) failXml("expected <key> in <dict>");
            std::string key = validText(elementText(child, source));
            // A key's value is the next sibling that is not white space; it is checked here and
            // read below.
            pugi::xml_node valueNode = child.next_sibling();
            while (valueNode && isIgnorable(valueNode)) valueNode = valueNode.next_sibling();
            if (!valueNode) failXml("<key> without a value");
            if (valueNode.type() != pugi::node_element) failXml("text inside <dict>");
            // In refused mode a repeated key fails before the insertion. Otherwise
            // insert_or_assign overwrites the value, so the last one wins.
            if (source.repeatedKeys == RepeatedPlistKeys::refused && entries.find(key) != entries.end())
                failXml("the key \"" + key + "\" comes twice in a dictionary");
            entries.insert_or_assign(std::move(key), readNode(valueNode, depth + 1, source));
            // Moves the loop past the value, so the next round expects a <key> again.
            child = valueNode;
        }
        return PlistValue::dict(std::move(entries));
    }
    if (std::strcmp(name, "array") == 0) {
        PlistArray items;
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
            if (isIgnorable(child)) continue;
            if (child.type() != pugi::node_element) failXml("text inside <array>");
            items.push_back(readNode(child, depth + 1, source));
        }
        return PlistValue::array(std::move(items));
    }
    if (std::strcmp(name, "string") == 0) return PlistValue::string(validText(elementText(node, source)));
    if (std::strcmp(name, "integer") == 0) return PlistValue::integer(parseInteger(elementText(node, source)));
    if (std::strcmp(name, "real") == 0) return PlistValue::real(parseReal(elementText(node, source)));
    if (std::strcmp(name, "true") == 0 || std::strcmp(name, "false") == 0) {
        if (!trim(elementText(node, source)).empty()) failXml("text inside a Boolean");
        // The first letter tells <true> from <false>, since only these two names reach this line.
        return PlistValue::boolean(name[0] == 't');
    }
    if (std::strcmp(name, "date") == 0) return PlistValue::date(parseDate(elementText(node, source)));
    if (std::strcmp(name, "data") == 0) return PlistValue::data(decodeBase64(elementText(node, source)));
    // Any other element ends here, including <key> outside a dictionary and a nested <plist>.
    failXml(std::string("unknown element <") + name + ">");
}

// ---------------------------------------------------------------------------
// XmlWriter

constexpr std::size_t base64LineLength = 68;

class XmlWriter {
public:
    // Writes the header, the value at depth 0 and the closing tag. The XML declaration promises
    // UTF-8, which escaped() keeps.
    Bytes run(const PlistValue& value) {
        out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
               "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
               "<plist version=\"1.0\">\n";
        write(value, 0);
        out_ += "</plist>\n";
        return Bytes(out_.begin(), out_.end());
    }

private:
    void indent(unsigned depth) { out_.append(depth, '\t'); }

    // The text as XML carries it: markup escaped; a carriage return, which would come back as a
    // line feed, and every character that is not printable as a reference, so that the file is
    // inert in a terminal and reads back exact. What XML 1.0 cannot carry at all, not even as a
    // reference (the controls but tab, line feed and carriage return; U+FFFE, U+FFFF), is
    // refused, naming where it is.
    void escaped(const std::string& raw) {
        // Invalid text is repaired into a copy; valid text is read in place without copying.
        const std::string repaired = text::isValidUtf8(raw) ? std::string() : text::repairUtf8(raw);
        const std::string& s = repaired.empty() ? raw : repaired;
        for (std::size_t i = 0; i < s.size();) {
            const auto lead = static_cast<unsigned char>(s[i]);
            // The lead byte gives the sequence length. This is sound only because the text is
            // valid UTF-8 by now.
            const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            // Masks off the lead byte's length marker. For "é" (C3 A9), 0xC3 & 0x1F is 3 and 0xA9
            // & 0x3F is 0x29, which gives U+00E9.
            char32_t c = length == 1 ? lead : lead & (0x7F >> length);
            for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
            // Checked before the switch, so a forbidden character fails even where it would
            // otherwise be written as a reference.
            if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF) refuse(c);
            switch (c) {
            case '&': out_ += "&amp;"; break;
            case '<': out_ += "&lt;"; break;
            case '>': out_ += "&gt;"; break;
            default:
                // A carriage return becomes "&#xD;", because written raw a reader would turn it
                // into a line feed. Unprintable characters are written as references too, and tab
                // and line feed stay as they are.
                if (c == '\r' || (c != '\t' && c != '\n' && text::isUnprintable(c))) {
                    char reference[16];
                    const int written = std::snprintf(reference, sizeof reference, "&#x%X;", static_cast<unsigned>(c));
                    out_.append(reference, static_cast<std::size_t>(written));
                } else {
                    out_.append(s, i, length);
                }
            }
            i += length;
        }
    }

    [[noreturn]] void refuse(char32_t c) const {
        // A key is named as it is shown: the character refused may be in it, U+0000 too.
        std::string where = "$";
        // Builds a path such as $.items[2].name from the steps taken so far; keys go through
        // text::printable.
        for (const Step& step : path_)
            where += step.key ? "." + text::printable(*step.key) : "[" + std::to_string(step.index) + "]";
        // inKey_ tells whether the character was in a dictionary key itself or in text beneath the
        // path.
        throw PlistSerializationError::unwritable(std::string(inKey_ ? "the key " : "the text at ") + where +
                                                  " holds " + text::codePointText(c) +
                                                  ", which an XML property list cannot carry; JSON can");
    }

    // Used for strings and keys, whose content must be escaped.
    void element(const char* tag, const std::string& content, unsigned depth) {
        indent(depth);
        out_ += '<';
        out_ += tag;
        out_ += '>';
        escaped(content);
        out_ += "</";
        out_ += tag;
        out_ += ">\n";
    }

    // Used for numbers, dates and special reals, whose text is made of characters that need no
    // escaping.
    void rawElement(const char* tag, std::string_view content, unsigned depth) {
        indent(depth);
        out_ += '<';
        out_ += tag;
        out_ += '>';
        out_ += content;
        out_ += "</";
        out_ += tag;
        out_ += ">\n";
    }

    void writeReal(double v, unsigned depth) {
        // These spellings are ones parseReal reads back as NaN and the infinities.
        if (std::isnan(v)) return rawElement("real", "nan", depth);
        if (std::isinf(v)) return rawElement("real", v > 0 ? "+infinity" : "-infinity", depth);
        char buffer[64];
        // std::to_chars without a precision writes the shortest text that reads back as the same
        // double.
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
        rawElement("real", std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)), depth);
    }

    void writeDate(double seconds, unsigned depth) {
        // Whole seconds, rounded down, as the format holds no fraction.
        if (!std::isfinite(seconds) || seconds < calendar::earliestIsoSeconds ||
            std::floor(seconds) > calendar::latestIsoSeconds)
            throw PlistSerializationError::unwritable("XML plist: date out of range");
        char buffer[calendar::isoTextLength];
        // Rounding is downward: -0.5 seconds becomes -1, one second before the reference date.
        calendar::writeIsoText(static_cast<std::int64_t>(std::floor(seconds)) + Date::referenceUnixSeconds, buffer);
        rawElement("date", std::string_view(buffer, sizeof buffer), depth);
    }

    void writeData(const Bytes& bytes, unsigned depth) {
        indent(depth);
        out_ += "<data>\n";
        const std::string encoded = base64::encode(bytes);
        // Splits the encoding into lines of 68 characters, each indented like the tags. Empty data
        // writes only the opening and closing lines.
        for (std::size_t at = 0; at < encoded.size(); at += base64LineLength) {
            indent(depth);
            out_.append(encoded, at, base64LineLength);
            out_ += '\n';
        }
        indent(depth);
        out_ += "</data>\n";
    }

    void write(const PlistValue& value, unsigned depth) {
        switch (value.type()) {
        // A string goes through element() and is escaped, while every other scalar is written raw.
        case PlistValue::Type::string: return element("string", *value.asString(), depth);
        case PlistValue::Type::integer: {
            char buffer[32];
            const auto result = std::to_chars(buffer, buffer + sizeof buffer, *value.asInteger());
            return rawElement("integer", std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)),
                              depth);
        }
        case PlistValue::Type::real: return writeReal(*value.asReal(), depth);
        case PlistValue::Type::boolean:
            indent(depth);
            out_ += *value.asBoolean() ? "<true/>\n" : "<false/>\n";
            return;
        case PlistValue::Type::date: return writeDate(value.asDate()->secondsSinceReferenceDate, depth);
        case PlistValue::Type::data: return writeData(*value.asData(), depth);
        case PlistValue::Type::array: {
            const PlistArray& items = *value.asArray();
            indent(depth);
            if (items.empty()) {
                out_ += "<array/>\n";
                return;
            }
            out_ += "<array>\n";
            // The index starts at 0 and is advanced after each item, so a refusal names the item
            // being written.
            path_.push_back({nullptr, 0});
            for (const PlistValue& item : items) {
                write(item, depth + 1);
                ++path_.back().index;
            }
            path_.pop_back();
            indent(depth);
            out_ += "</array>\n";
            return;
        }
        case PlistValue::Type::dict: {
            const PlistDict& entries = *value.asDict();
            indent(depth);
            if (entries.empty()) {
                out_ += "<dict/>\n";
                return;
            }
            out_ += "<dict>\n";
            for (const auto& [key, child] : entries) {
                // Pushes a pointer to the key, which stays valid while the dictionary is being
                // written, and pops it after the value.
                path_.push_back({&key, 0});
                // Set only around the key's own element, so a refusal within the value names the
                // text rather than the key.
                inKey_ = true;
                element("key", key, depth + 1);
                inKey_ = false;
                write(child, depth + 1);
                path_.pop_back();
            }
            indent(depth);
            out_ += "</dict>\n";
            return;
        }
        }
    }

    // Where the writer is, for a refusal to name: a dictionary's key, or an array's index.
    struct Step {
        // Null for an array step, which then uses `index`.
        const std::string* key;
        // For a key step, `index` is left at 0 and goes unused.
        std::size_t index;
    };
    std::vector<Step> path_;
    bool inKey_ = false;
    std::string out_;
};

} // namespace

PlistValue readXml(const std::uint8_t* bytes, std::size_t size, RepeatedPlistKeys repeatedKeys) {
    pugi::xml_document document;
    // Escapes are replaced here, not by pugixml, which ends a text at a reference to U+0000.
    const pugi::xml_parse_result result = document.load_buffer(
        bytes, size, (pugi::parse_default | pugi::parse_ws_pcdata_single) & ~pugi::parse_escapes, pugi::encoding_auto);
    if (!result) failXml(std::string("not well-formed XML (") + result.description() + ")");
    // Line numbers are given only when pugixml read the input as UTF-8, where its offsets are byte
    // offsets into `bytes`.
    const Source source{bytes, size, result.encoding == pugi::encoding_utf8, repeatedKeys};
    pugi::xml_node root = document.document_element();
    if (!root) failXml("no root element");
    // A root other than <plist> is read as the value itself.
    if (std::strcmp(root.name(), "plist") != 0) return readNode(root, 0, source);
    pugi::xml_node value;
    // Exactly one element may stand inside <plist>, surrounded by white space only.
    for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
        if (isIgnorable(child)) continue;
        if (child.type() != pugi::node_element) failXml("text inside <plist>");
        if (value) failXml("more than one value inside <plist>");
        value = child;
    }
    if (!value) failXml("empty <plist>");
    return readNode(value, 0, source);
}

// A fresh writer per call, so the path, the key flag and the output never carry over between
// documents.
Bytes writeXml(const PlistValue& value) { return XmlWriter().run(value); }

} // namespace tessellon::plist
