#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Unicode text helpers shared by every subsystem. All texts are UTF-8.
// Text equality elsewhere is exact bytes; these helpers give the few
// Unicode-aware operations the system needs.
namespace tessellon::text {

// Canonical composition (NFC).
std::string nfc(std::string_view text);

// The standard text order: compares the NFC forms' UTF-8 bytes (code-point order);
// ties between canonically equivalent but different texts are broken by raw bytes,
// so the order is total and deterministic.
int compare(std::string_view a, std::string_view b);
inline bool less(std::string_view a, std::string_view b) { return compare(a, b) < 0; }
struct StandardLess {
    bool operator()(std::string_view a, std::string_view b) const { return less(a, b); }
};

// Number of extended grapheme clusters.
std::size_t graphemeCount(std::string_view text);

// The first grapheme cluster in its full upper-case form ("ß" gives "SS"), the rest unchanged.
std::string capitalizeFirst(std::string_view text);

// Full upper-case and lower-case mapping in the root locale.
std::string upper(std::string_view text);
std::string lower(std::string_view text);

// Case and diacritic folding without compatibility decomposition (search).
std::string fold(std::string_view text);

// Case folding of the NFC form (uniqueness keys of names).
std::string caseFold(std::string_view text);

// What a name typed by a person is matched on against the names a device gives: case
// ignored, composed and decomposed accents alike (an app in a spec, a device to use).
std::string nameKey(std::string_view name);

// Unicode White_Space set (not only ASCII).
bool isWhiteSpace(char32_t c);
// Trims White_Space and newlines from both ends.
std::string trimWhiteSpace(std::string_view text);

// True when the code point's general category is a control (Cc) or format (Cf) one etc.
bool isControl(char32_t c);
// The first control code (general category Cc: U+0000 to U+001F, U+007F to U+009F) of UTF-8
// text, if any. No name a person types holds one, and a property list's XML form cannot carry
// most of them.
std::optional<char32_t> firstControlCode(std::string_view text);
// "U+001B": a code point as Unicode writes it, at least four hexadecimal digits.
std::string codePointText(char32_t c);

// What a device, a file or an agent says, as it is shown: every control character (Cc), line
// or paragraph separator (U+2028, U+2029), and bidirectional embedding, override or isolate
// (U+202A to U+202E, U+2066 to U+2069) as U+FFFD, ill-formed UTF-8 repaired. It then cannot
// drive a terminal, break the line it is on, or reorder what is drawn around it.
std::string printable(std::string_view text);
// What the data formats the programs write (JSON, XML) give as an escape, so that their bytes
// are inert in a terminal while a parser reads back the exact value: every character printable
// shows as U+FFFD, and the bidirectional marks (U+061C, U+200E, U+200F), which a name may
// rightly hold but which reorder what is drawn around them all the same.
bool isUnprintable(char32_t c);
// Text of lines put together for a person (an answer's sentences, a program's lines): each line
// as printable shows it, the line breaks ("\n") kept, as the put-together text's own.
std::string printableLines(std::string_view text);

// The text when it holds at most `maximum` characters (code points); otherwise its longest
// head of whole grapheme clusters within `maximum` characters, then "\u2026": a letter is kept
// with its marks or left out with them. Only the head is read.
std::string shortened(std::string_view text, std::size_t maximum);
// The same with the limit in bytes (UTF-8): the longest head of whole grapheme clusters within
// `maximumBytes` bytes, then "\u2026".
std::string shortenedBytes(std::string_view text, std::size_t maximumBytes);

// True when every byte is ASCII (below 0x80); whole words at a time, the last overlapping the
// one before rather than ending byte by byte: keys and identifiers are checked on hot paths,
// the codec's for every text it reads.
[[gnu::always_inline]] inline bool isAscii(std::string_view text) {
    const char* p = text.data();
    const std::size_t n = text.size();
    if (n >= 8) {
        std::uint64_t word, bits = 0;
        for (std::size_t i = 0; i + 8 <= n; i += 8) {
            std::memcpy(&word, p + i, 8);
            bits |= word;
        }
        std::memcpy(&word, p + n - 8, 8);
        return ((bits | word) & 0x8080808080808080ULL) == 0;
    }
    if (n >= 4) {
        std::uint32_t first, last;
        std::memcpy(&first, p, 4);
        std::memcpy(&last, p + n - 4, 4);
        return ((first | last) & 0x80808080u) == 0;
    }
    unsigned bits = 0;
    for (std::size_t i = 0; i < n; ++i) bits |= static_cast<unsigned char>(p[i]);
    return bits < 0x80;
}

// The parts with the separator between each two.
inline std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += separator;
        text += parts[i];
    }
    return text;
}

// True when the bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view text);
// Replaces every ill-formed sequence with U+FFFD, so the result can always be serialised as JSON.
std::string repairUtf8(std::string_view text);

// Decodes well-formed UTF-8 into code points (ill-formed sequences become U+FFFD).
std::u32string toUtf32(std::string_view text);
std::string fromUtf32(std::u32string_view text);

// Appends the UTF-8 form of one code point; the caller has already replaced surrogates
// and anything past U+10FFFF. Inline: decoders call it once per character.
inline void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

} // namespace tessellon::text
