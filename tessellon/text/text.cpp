/*
 * Implements the Unicode helpers declared in text.h over UTF-8 bytes, using ICU for normalisation,
 * case mapping, character properties and grapheme breaks. Most public functions take a pure-ASCII
 * fast path first and otherwise pass the text through wellFormed, so ICU only ever sees
 * well-formed UTF-8. decodeOne is the single hand-written decoder: validation, repair, UTF-32
 * conversion, trimming and shortening all step through text with it, so they agree on where each
 * ill-formed sequence ends. The character break iterator is made once per thread and lent out
 * through withCharacters, so a body given to withCharacters must not call it again.
 */
#include "tessellon/text/text.h"

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace tessellon::text {

namespace {

constexpr char32_t replacementCharacter = 0xFFFD;

// Only A to Z and a to z change; every other byte, including UTF-8 lead and continuation bytes,
// passes through unchanged.
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }
char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c; }

// Decodes one code point at `i`. On an ill-formed sequence returns false and sets
// `length` to the maximal subpart to replace (at least one byte), the way ICU and
// the WHATWG decoder do.
bool decodeOne(std::string_view s, std::size_t i, char32_t& cp, std::size_t& length) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        cp = b0;
        length = 1;
        return true;
    }
    std::size_t need;
    // lo and hi bound only the first continuation byte: they exclude overlong forms (E0 needs A0
    // or more, F0 needs 90 or more), surrogates (ED at most 9F) and values past U+10FFFF (F4 at
    // most 8F).
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F; // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        // C0, C1 and F5 to FF never begin a well-formed sequence, nor does a stray continuation
        // byte (80 to BF), so each is replaced on its own.
        length = 1;
        return false;
    }
    std::size_t k = 1;
    for (; k <= need; ++k) {
        // A sequence cut off by the end of the text stops here, like one with a wrong continuation
        // byte.
        if (i + k >= s.size()) break;
        const unsigned char b = byte(i + k);
        const unsigned char l = (k == 1) ? lo : 0x80;
        const unsigned char h = (k == 1) ? hi : 0xBF;
        if (b < l || b > h) break;
        cp = (cp << 6) | (b & 0x3F);
    }
    // k counts the bytes of the valid prefix. E2 82 followed by "a" stops at k = 2, so both bytes
    // form one replaced subpart and decoding resumes at "a"; E0 80 stops at k = 1, so only E0 is
    // replaced and 80 is then taken alone.
    if (k <= need) {
        length = k;
        return false;
    }
    length = need + 1;
    return true;
}

// ICU is handed only well-formed UTF-8, so its results never depend on how it
// treats ill-formed input.
std::string wellFormed(std::string_view text) { return isValidUtf8(text) ? std::string(text) : repairUtf8(text); }

// Every ICU failure becomes a std::runtime_error naming the step and ICU's error name.
[[noreturn]] void icuFailure(const char* what, UErrorCode status) {
    throw std::runtime_error(std::string("ICU ") + what + " failed: " + u_errorName(status));
}

const icu::Normalizer2& nfcNormalizer() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || !n) icuFailure("NFC instance", status);
    return *n;
}

const icu::Normalizer2& nfdNormalizer() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status) || !n) icuFailure("NFD instance", status);
    return *n;
}

std::string normalizeWellFormed(const icu::Normalizer2& normalizer, std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::StringPiece piece(text.data(), static_cast<int32_t>(text.size()));
    // Quick check first: text already in the target form is copied without running the normaliser.
    // status is reset afterwards, since ICU calls do nothing when handed a failure code.
    if (normalizer.isNormalizedUTF8(piece, status) && U_SUCCESS(status)) return std::string(text);
    status = U_ZERO_ERROR;
    std::string out;
    out.reserve(text.size() + 8);
    icu::StringByteSink<std::string> sink(&out);
    normalizer.normalizeUTF8(0, piece, sink, nullptr, status);
    if (U_FAILURE(status)) icuFailure("normalisation", status);
    return out;
}

enum class CaseOp { upper, lower, fold };

std::string caseMapWellFormed(CaseOp op, std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::StringPiece piece(text.data(), static_cast<int32_t>(text.size()));
    std::string out;
    out.reserve(text.size() + 8);
    icu::StringByteSink<std::string> sink(&out);
    switch (op) {
    // The empty locale ID selects ICU's root case rules, so results do not vary with the process's
    // default locale.
    case CaseOp::upper: icu::CaseMap::utf8ToUpper("", 0, piece, sink, nullptr, status); break;
    case CaseOp::lower: icu::CaseMap::utf8ToLower("", 0, piece, sink, nullptr, status); break;
    case CaseOp::fold: icu::CaseMap::utf8Fold(U_FOLD_CASE_DEFAULT, piece, sink, nullptr, status); break;
    }
    if (U_FAILURE(status)) icuFailure("case mapping", status);
    return out;
}

// One character iterator per thread: creating one is far dearer than using it.
icu::BreakIterator& characterIterator() {
    // thread_local because a BreakIterator holds the text it is set on; threads would overwrite
    // each other's text if they shared one.
    thread_local std::unique_ptr<icu::BreakIterator> iterator;
    if (!iterator) {
        UErrorCode status = U_ZERO_ERROR;
        iterator.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !iterator) icuFailure("break iterator", status);
    }
    return *iterator;
}

// Runs `body` with the thread's character iterator set on well-formed UTF-8 text.
template <typename Body>
auto withCharacters(std::string_view text, Body body) {
    UErrorCode status = U_ZERO_ERROR;
    // The UText wraps the caller's bytes, so text must stay alive while body runs; Closer closes
    // it on every exit, including when setText or body throws.
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status)) icuFailure("utext", status);
    struct Closer {
        UText* ut;
        ~Closer() { utext_close(ut); }
    } closer{ut};
    icu::BreakIterator& it = characterIterator();
    it.setText(ut, status);
    if (U_FAILURE(status)) icuFailure("break iterator text", status);
    // Offsets the body gets from the iterator are byte offsets into text.
    return body(it);
}

// Byte length of the first extended grapheme cluster of non-empty well-formed text.
std::size_t firstGraphemeLength(std::string_view text) {
    // Fast path: an ASCII byte followed by another ASCII byte, or by nothing, is a one-byte
    // cluster, except CR followed by LF, which is one cluster of two bytes.
    const auto b0 = static_cast<unsigned char>(text[0]);
    if (b0 < 0x80 && (text.size() == 1 || static_cast<unsigned char>(text[1]) < 0x80))
        return (b0 == '\r' && text.size() > 1 && text[1] == '\n') ? 2 : 1;
    return withCharacters(text, [&](icu::BreakIterator& it) {
        it.first();
        const int32_t end = it.next();
        return end == icu::BreakIterator::DONE ? text.size() : static_cast<std::size_t>(end);
    });
}

} // namespace

std::string nfc(std::string_view text) {
    // ASCII is already in NFC; other text is repaired first, so ill-formed bytes come back as
    // U+FFFD.
    if (isAscii(text)) return std::string(text);
    return normalizeWellFormed(nfcNormalizer(), wellFormed(text));
}

namespace {

// The NFC form of `text`: the text itself when it already is one (the common
// case, no copy), otherwise a normalised copy kept in `storage`.
std::string_view composed(std::string_view text, std::string& storage) {
    // The NFC quick check runs only on well-formed text; ill-formed text goes through nfc, which
    // repairs it, so compare sees U+FFFD in place of bad bytes.
    if (isAscii(text)) return text;
    if (isValidUtf8(text)) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::StringPiece piece(text.data(), static_cast<int32_t>(text.size()));
        if (nfcNormalizer().isNormalizedUTF8(piece, status) && U_SUCCESS(status)) return text;
    }
    storage = nfc(text);
    return storage;
}

} // namespace

int compare(std::string_view a, std::string_view b) {
    const auto sign = [](int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); };
    std::string storageA, storageB;
    // storageA and storageB must outlive na and nb, which may point into them.
    const std::string_view na = composed(a, storageA);
    const std::string_view nb = composed(b, storageB);
    // string_view compares as unsigned bytes, which is code-point order for UTF-8.
    if (const int c = na.compare(nb); c != 0) return sign(c);
    // "é" written as C3 A9 and as 65 CC 81 have the same NFC form, so the raw bytes decide: 0x65
    // is below 0xC3, so the decomposed spelling sorts first, and 0 comes back only for identical
    // bytes.
    return sign(a.compare(b));
}

std::size_t graphemeCount(std::string_view text) {
    if (isAscii(text)) {
        // In ASCII every byte is a cluster except that CR LF is one: "a\r\nb" has four bytes and
        // three clusters.
        std::size_t count = text.size();
        for (std::size_t i = 1; i < text.size(); ++i)
            if (text[i] == '\n' && text[i - 1] == '\r') --count;
        return count;
    }
    const std::string valid = wellFormed(text);
    // Each next() that is not DONE closes one cluster, so empty text gives 0.
    return withCharacters(valid, [](icu::BreakIterator& it) {
        std::size_t count = 0;
        it.first();
        while (it.next() != icu::BreakIterator::DONE) ++count;
        return count;
    });
}

std::string capitalizeFirst(std::string_view text) {
    if (text.empty()) return {};
    const auto b0 = static_cast<unsigned char>(text[0]);
    // The same ASCII fast path as firstGraphemeLength: the first byte alone is the first cluster,
    // so only it is upper-cased.
    if (b0 < 0x80 && (text.size() == 1 || static_cast<unsigned char>(text[1]) < 0x80)) {
        std::string out(text);
        out[0] = asciiUpper(out[0]);
        return out;
    }
    const std::string valid = wellFormed(text);
    const std::size_t first = firstGraphemeLength(valid);
    // Only the first cluster is case-mapped, so a lengthening mapping changes just the head: "ßa"
    // gives "SS" followed by "a".
    std::string out = caseMapWellFormed(CaseOp::upper, std::string_view(valid).substr(0, first));
    out.append(valid, first, std::string::npos);
    return out;
}

std::string upper(std::string_view text) {
    if (isAscii(text)) {
        std::string out(text);
        for (char& c : out) c = asciiUpper(c);
        return out;
    }
    return caseMapWellFormed(CaseOp::upper, wellFormed(text));
}

std::string lower(std::string_view text) {
    if (isAscii(text)) {
        std::string out(text);
        for (char& c : out) c = asciiLower(c);
        return out;
    }
    return caseMapWellFormed(CaseOp::lower, wellFormed(text));
}

std::string fold(std::string_view text) {
    // ASCII has no marks, so lower-casing alone is the fold.
    if (isAscii(text)) {
        std::string out(text);
        for (char& c : out) c = asciiLower(c);
        return out;
    }
    // Case folding first: some folded forms carry marks of their own (İ gives i + U+0307).
    const std::string folded = caseMapWellFormed(CaseOp::fold, wellFormed(text));
    // NFD splits precomposed letters so their accents become separate non-spacing marks (Mn),
    // which the loop drops; NFC then recomposes what is left. "Écoute" folds to "écoute",
    // decomposes to e + U+0301 + "coute", and comes out as "ecoute".
    const std::string decomposed = normalizeWellFormed(nfdNormalizer(), folded);
    std::string stripped;
    stripped.reserve(decomposed.size());
    for (std::size_t i = 0; i < decomposed.size();) {
        char32_t cp;
        std::size_t length;
        decodeOne(decomposed, i, cp, length); // well-formed by construction
        if (u_charType(static_cast<UChar32>(cp)) != U_NON_SPACING_MARK) stripped.append(decomposed, i, length);
        i += length;
    }
    return normalizeWellFormed(nfcNormalizer(), stripped);
}

// Lower-cases first, then composes, so the key is in NFC whatever the case mapping produced.
std::string nameKey(std::string_view name) { return nfc(lower(name)); }

std::string caseFold(std::string_view text) {
    if (isAscii(text)) {
        std::string out(text);
        for (char& c : out) c = asciiLower(c);
        return out;
    }
    // Unlike fold, accents are kept; composing first makes composed and decomposed spellings give
    // the same key.
    return caseMapWellFormed(CaseOp::fold, nfc(text));
}

bool isWhiteSpace(char32_t c) {
    // ASCII white space is the space plus tab, LF, VT, FF and CR (0x09 to 0x0D); values past
    // U+10FFFF are rejected before ICU is asked.
    if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
    return c <= 0x10FFFF && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

std::string trimWhiteSpace(std::string_view text) {
    // Scan forward over leading white space, then keep the end of the last
    // non-white character seen; one pass, no backwards decoding needed.
    std::size_t begin = text.size();
    std::size_t end = 0;
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp;
        std::size_t length;
        const bool ok = decodeOne(text, i, cp, length);
        if (!ok || !isWhiteSpace(cp)) {
            if (begin == text.size()) begin = i;
            end = i + length;
        }
        i += length;
    }
    // Empty or all-white text leaves begin at text.size() and end at 0.
    if (begin >= end) return {};
    return std::string(text.substr(begin, end - begin));
}

bool isControl(char32_t c) {
    if (c < 0x80) return c < 0x20 || c == 0x7F;
    if (c > 0x10FFFF) return false;
    const int8_t category = u_charType(static_cast<UChar32>(c));
    // Cf takes in format characters such as U+200B and U+200E, which firstControlCode does not
    // report.
    return category == U_CONTROL_CHAR || category == U_FORMAT_CHAR;
}

std::optional<char32_t> firstControlCode(std::string_view text) {
    // Ill-formed bytes decode as U+FFFD and so are never reported.
    for (char32_t c : toUtf32(text))
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return c;
    return std::nullopt;
}

std::string codePointText(char32_t c) {
    char buffer[16];
    // %04X pads to four digits and grows as needed: 0x1B gives "U+001B", 0x1F600 gives "U+1F600".
    std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(c));
    return buffer;
}

namespace {

// U+2028 to U+202E (separators, embeddings and overrides) and U+2066 to U+2069 (isolates), by
// their last two UTF-8 bytes after E2.
bool isLineOrBidiControl(unsigned char second, unsigned char third) {
    return (second == 0x80 && third >= 0xA8 && third <= 0xAE) || (second == 0x81 && third >= 0xA6 && third <= 0xA9);
}

} // namespace

std::string printable(std::string_view raw) {
    // Works on repaired bytes so each character is known by its UTF-8 bytes alone: C0 controls and
    // DEL are single bytes, C1 controls are C2 80 to C2 9F, and the separators and bidi controls
    // are three-byte E2 sequences; each match is replaced whole and its bytes skipped. Line feeds
    // are replaced too, which is why printableLines splits on them first.
    const std::string text = wellFormed(raw);
    std::string out;
    out.reserve(text.size());
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = byte(i);
        if (c < 0x20 || c == 0x7F) {
            appendUtf8(out, replacementCharacter);
        } else if (c == 0xC2 && i + 1 < text.size() && byte(i + 1) <= 0x9F) {
            appendUtf8(out, replacementCharacter); // C1 controls, U+0080 to U+009F
            ++i;
        } else if (c == 0xE2 && i + 2 < text.size() && isLineOrBidiControl(byte(i + 1), byte(i + 2))) {
            appendUtf8(out, replacementCharacter);
            i += 2;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

namespace {

// The head up to the last grapheme boundary at or before `end`, then "…". The character that
// begins at `end` is in the head, so whether `end` is a boundary is known.
std::string cutBefore(const std::string& head, std::size_t end) {
    const std::size_t kept = withCharacters(head, [&](icu::BreakIterator& it) {
        const auto at = static_cast<int32_t>(end);
        // A boundary at end keeps every cluster before it; otherwise the cut moves back to the
        // start of the cluster that straddles end, so a base letter goes together with its marks.
        if (it.isBoundary(at)) return end;
        const int32_t before = it.preceding(at);
        return before == icu::BreakIterator::DONE ? std::size_t{0} : static_cast<std::size_t>(before);
    });
    return head.substr(0, kept) + "\u2026";
}

} // namespace

bool isUnprintable(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::string printableLines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (;;) {
        // Each line is made printable on its own and the newline between lines is appended as is;
        // "a\n" gives "a", the newline, then an empty final line.
        const std::size_t newline = text.find('\n');
        out += printable(text.substr(0, newline));
        if (newline == std::string_view::npos) return out;
        out += '\n';
        text.remove_prefix(newline + 1);
    }
}

std::string shortened(std::string_view text, std::size_t maximum) {
    // No character is shorter than a byte, nor longer than four: this many hold one past the limit.
    if (text.size() <= maximum) return std::string(text);
    // maximum + 1 characters take at most 4 * (maximum + 1) bytes, so the head reaches the first
    // character past the limit whenever there is one. "abcdef" with maximum 3 reads all six bytes,
    // stops at end = 3 and gives "abc…".
    const std::size_t enough = 4 * (maximum + 1);
    const std::string head = wellFormed(text.substr(0, std::min(text.size(), enough)));
    std::size_t end = 0; // where the character past the limit begins
    std::size_t count = 0;
    for (; end < head.size() && count < maximum; ++count) {
        char32_t cp;
        std::size_t length;
        decodeOne(head, end, cp, length);
        end += length;
    }
    // The head holds no more than maximum characters and is the whole text, so nothing is cut.
    if (end == head.size() && text.size() <= enough) return std::string(text);
    return cutBefore(head, end);
}

std::string shortenedBytes(std::string_view text, std::size_t maximumBytes) {
    if (text.size() <= maximumBytes) return std::string(text);
    // The character past the limit begins within it and is at most four bytes long.
    const std::string head = wellFormed(text.substr(0, std::min(text.size(), maximumBytes + 4)));
    std::size_t end = 0; // where the character past the limit begins
    while (end < head.size()) {
        char32_t cp;
        std::size_t length;
        decodeOne(head, end, cp, length);
        // Stops before the first character that would end past the limit: "héllo" with 2 bytes
        // keeps "h" and stops at "é", which would end at byte 3, giving "h…".
        if (end + length > maximumBytes) break;
        end += length;
    }
    return cutBefore(head, end);
}

bool isValidUtf8(std::string_view text) {
    const char* const data = text.data();
    const std::size_t size = text.size();
    std::size_t i = 0;
    for (;;) {
        // Runs of ASCII eight bytes at a time, then up to the next non-ASCII byte.
        for (; i + 8 <= size; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, data + i, 8);
            // memcpy reads the eight bytes with no alignment requirement; any set high bit sends
            // the scan to the byte loop.
            if (word & 0x8080808080808080ULL) break;
        }
        while (i < size && static_cast<unsigned char>(data[i]) < 0x80) ++i;
        if (i == size) return true;
        char32_t cp;
        std::size_t length;
        // Each non-ASCII byte goes to decodeOne, which also rejects overlong forms, surrogates and
        // values past U+10FFFF.
        if (!decodeOne(text, i, cp, length)) return false;
        i += length;
    }
}

std::string repairUtf8(std::string_view text) {
    // Nearly every text is well-formed: one check and one copy.
    if (isValidUtf8(text)) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        char32_t cp;
        std::size_t length;
        // Each maximal ill-formed subpart becomes one U+FFFD: "a", E2 82, "b" gives "a", U+FFFD,
        // "b".
        if (decodeOne(text, i, cp, length)) out.append(text, i, length);
        else appendUtf8(out, replacementCharacter);
        i += length;
    }
    return out;
}

std::u32string toUtf32(std::string_view text) {
    std::u32string out;
    // Text has no more code points than bytes, so this reserve is enough.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp;
        std::size_t length;
        out.push_back(decodeOne(text, i, cp, length) ? cp : replacementCharacter);
        i += length;
    }
    return out;
}

std::string fromUtf32(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t cp : text) {
        // Surrogates and values past U+10FFFF have no UTF-8 form; they are replaced so appendUtf8
        // only sees encodable values.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = replacementCharacter;
        appendUtf8(out, cp);
    }
    return out;
}

} // namespace tessellon::text
