#include "tessellon/model/json_output.h"

#include "tessellon/text/text.h"

#include <nlohmann/json.hpp>

#include <array>
#include <memory>

namespace tessellon {

namespace {

// Bytes that may begin something written otherwise than as it is: "/" (when slashes are
// escaped), DEL, and the lead bytes of the characters that are not printable past ASCII.
constexpr std::array<bool, 256> startsEscapeTable() {
    std::array<bool, 256> table{};
    for (const unsigned char c : {'/', '\x7F', '\xC2', '\xD8', '\xE2'}) table[c] = true;
    return table;
}
constexpr std::array<bool, 256> startsEscape = startsEscapeTable();

// Bytes one UTF-8 sequence takes from its lead byte, for the leads in startsEscape.
std::size_t sequenceLength(unsigned char lead) { return lead == 0xE2 ? 3 : lead >= 0xC0 ? 2 : 1; }

// The character the whole sequence at `p` is, when it is one that is not printable; else 0.
char32_t unprintableAt(const unsigned char* p) {
    char32_t c = p[0];
    if (c == 0xC2 || c == 0xD8) c = ((c & 0x1F) << 6) | (p[1] & 0x3F);
    else if (c == 0xE2) c = 0x2000 | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    return text::isUnprintable(c) ? c : 0;
}

void appendEscaped(std::string& out, char32_t c) {
    static const char hex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(c >> shift) & 0xF];
}

// Appends `text`, its non-printable characters (and slashes, when asked) escaped. The text is
// JSON as the serializer writes it, so every byte past ASCII is inside a string and both
// escapes are exact; and it hands over whole characters (it writes out its buffer only between
// two), so no sequence is cut between two pieces.
void appendInert(std::string& out, const char* text, std::size_t size, bool escapeSlashes) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const auto* const end = p + size;
    const auto* run = p;
    while (p < end) {
        const unsigned char c = *p;
        if (!startsEscape[c] || (c == '/' && !escapeSlashes)) {
            ++p;
            continue;
        }
        const std::size_t length = sequenceLength(c);
        if (static_cast<std::size_t>(end - p) < length) break;
        const char32_t unprintable = c == '/' ? 0 : unprintableAt(p);
        if (c != '/' && unprintable == 0) {
            p += length;
            continue;
        }
        out.append(reinterpret_cast<const char*>(run), p - run);
        if (c == '/') out += "\\/";
        else appendEscaped(out, unprintable);
        p += length;
        run = p;
    }
    out.append(reinterpret_cast<const char*>(run), end - run);
}

// Takes the serializer's output straight into the string, escaped as appendInert escapes it.
class InertOutput final : public nlohmann::detail::output_adapter_protocol<char> {
public:
    InertOutput(std::string& out, bool escapeSlashes) : out_(out), escapeSlashes_(escapeSlashes) {}

    void write_character(char c) override { appendInert(out_, &c, 1, escapeSlashes_); }
    void write_characters(const char* s, std::size_t length) override { appendInert(out_, s, length, escapeSlashes_); }

private:
    std::string& out_;
    bool escapeSlashes_;
};

// Length of the well-formed UTF-8 sequence at `p` (lead byte 0x80 or above), 0 if ill-formed.
std::size_t utf8Length(const unsigned char* p, const unsigned char* end) {
    const unsigned char lead = p[0];
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;  // overlong
        if (lead == 0xED) high = 0x9F; // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;  // overlong
        if (lead == 0xF4) high = 0x8F; // beyond U+10FFFF
    } else {
        return 0;
    }
    if (static_cast<std::size_t>(end - p) < length) return 0;
    if (p[1] < low || p[1] > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (p[k] < 0x80 || p[k] > 0xBF) return 0;
    return length;
}

template <class Value>
std::string written(const Value& value, JsonForm form) {
    std::string out;
    nlohmann::detail::serializer<Value> writer(std::make_shared<InertOutput>(out, form.escapeSlashes), ' ',
                                               Value::error_handler_t::replace);
    writer.dump(value, form.indent >= 0, false, form.indent >= 0 ? static_cast<unsigned>(form.indent) : 0);
    return out;
}

} // namespace

std::string jsonText(const nlohmann::json& value, JsonForm form) { return written(value, form); }

std::string jsonText(const nlohmann::ordered_json& value, JsonForm form) { return written(value, form); }

bool appendJsonStringBody(std::string& out, std::string_view text, JsonForm form) {
    const std::size_t mark = out.size();
    out.reserve(out.size() + text.size() + text.size() / 8 + 16);
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    const auto* run = p;
    const auto flush = [&](const unsigned char* upTo) { out.append(reinterpret_cast<const char*>(run), upTo - run); };
    while (p < end) {
        const unsigned char c = *p;
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && (c != '/' || !form.escapeSlashes)) {
            ++p;
            continue;
        }
        if (c >= 0x80) {
            const std::size_t length = utf8Length(p, end);
            if (length == 0) {
                out.resize(mark);
                return false;
            }
            const char32_t unprintable = startsEscape[c] ? unprintableAt(p) : 0;
            if (unprintable != 0) {
                flush(p);
                appendEscaped(out, unprintable);
                run = p + length;
            }
            p += length;
            continue;
        }
        flush(p);
        // The forms the serializer gives them.
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '/': out += "\\/"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: appendEscaped(out, c);
        }
        run = ++p;
    }
    flush(p);
    return true;
}

} // namespace tessellon
