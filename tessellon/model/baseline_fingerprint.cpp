/*
 * Computes a SHA-256 fingerprint of a layout's wire state by rendering it into a canonical text
 * and hashing that. render writes each value with a type tag, puts lengths before strings, keys
 * and data, and closes values with ';' or brackets, so the text marks where each value ends.
 * Dictionary keys come in the standard text order and device-owned keys are left out. A
 * HomeScreenLayout is encoded to its wire form first, so it and its encoding fingerprint alike.
 */
#include "tessellon/model/baseline_fingerprint.h"

#include "tessellon/codec/layout_codec.h"
#include "tessellon/model/layout_diff.h"
#include "tessellon/text/text.h"

#include <openssl/evp.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <stdexcept>
#include <vector>

namespace tessellon {

namespace {

// Three bytes give four characters; a last one or two bytes give two or three characters plus '='
// padding, so 2 bytes end as three characters and one '='.
void appendBase64(const Bytes& bytes, std::string& into) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t n = (std::uint32_t(bytes[i]) << 16) | (std::uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        into += alphabet[(n >> 18) & 63];
        into += alphabet[(n >> 12) & 63];
        into += alphabet[(n >> 6) & 63];
        into += alphabet[n & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        const std::uint32_t n = std::uint32_t(bytes[i]) << 16;
        into += alphabet[(n >> 18) & 63];
        into += alphabet[(n >> 12) & 63];
        into += "==";
    } else if (rest == 2) {
        const std::uint32_t n = (std::uint32_t(bytes[i]) << 16) | (std::uint32_t(bytes[i + 1]) << 8);
        into += alphabet[(n >> 18) & 63];
        into += alphabet[(n >> 12) & 63];
        into += alphabet[(n >> 6) & 63];
        into += '=';
    }
}

// to_chars writes no terminator and ptr marks the end of the digits; 24 characters hold any 64-bit
// integer in decimal with its sign.
template <class Number>
void appendNumber(Number n, std::string& into) {
    char digits[24];
    into.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
}

// The length before the text keeps a ';', ':' or '=' inside it from reading as an end: tag 's'
// with "ab" gives "s2:ab".
void appendSized(char tag, const std::string& text, std::string& into) {
    into += tag;
    appendNumber(text.size(), into);
    into += ':';
    into += text;
}

bool isAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The 32-byte digest becomes 64 lowercase hexadecimal characters, high nibble first.
std::string sha256Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1 || length != 32) {
        // Only an OpenSSL that cannot provide SHA-256 at all gets here.
        throw std::runtime_error("SHA-256 is unavailable");
    }
    static const char hex[] = "0123456789abcdef";
    std::string result;
    result.reserve(64);
    for (unsigned int i = 0; i < length; ++i) {
        result += hex[digest[i] >> 4];
        result += hex[digest[i] & 15];
    }
    return result;
}

} // namespace

// The reserve only saves reallocations; the text is the same at any size.
std::string BaselineFingerprint::of(const PlistValue& wireState) {
    std::string canonical;
    canonical.reserve(64 * 1024);
    // render leaves the device-owned keys out itself, so no stripped copy is made.
    render(wireState, canonical);
    return sha256Hex(canonical);
}

std::string BaselineFingerprint::of(const HomeScreenLayout& layout) { return of(LayoutCodec::encode(layout)); }

void BaselineFingerprint::render(const PlistValue& value, std::string& into) {
    switch (value.type()) {
    case PlistValue::Type::string:
        appendSized('s', *value.asString(), into);
        into += ';';
        return;
    case PlistValue::Type::integer:
        into += 'i';
        appendNumber(*value.asInteger(), into);
        into += ';';
        return;
    // A real is written as its 64-bit pattern, not decimal text, so no rounding merges two values,
    // and 0.0 and -0.0 give different fingerprints; dates below are treated the same way.
    case PlistValue::Type::real:
        into += 'r';
        appendNumber(std::bit_cast<std::uint64_t>(*value.asReal()), into);
        into += ';';
        return;
    case PlistValue::Type::boolean:
        into += *value.asBoolean() ? "b1;" : "b0;";
        return;
    case PlistValue::Type::date:
        into += 'd';
        appendNumber(std::bit_cast<std::uint64_t>(value.asDate()->secondsSinceReferenceDate), into);
        into += ';';
        return;
    // The byte count comes first, then the Base64 text, whose alphabet holds no ';'.
    case PlistValue::Type::data:
        into += 'x';
        appendNumber(value.asData()->size(), into);
        into += ':';
        appendBase64(*value.asData(), into);
        into += ';';
        return;
    // Elements keep their order and each ends itself, so no separator is needed between them.
    case PlistValue::Type::array:
        into += '[';
        for (const PlistValue& element : *value.asArray()) render(element, into);
        into += ']';
        return;
    case PlistValue::Type::dict: {
        const PlistDict& dict = *value.asDict();
        const auto& owned = LayoutDiff::deviceOwnedKeys();
        // The dictionary holds byte order already, which is the standard order for ASCII
        // keys (the device-owned ones are); only other keys need a sorted list of their own.
        const bool allAscii =
            std::all_of(dict.begin(), dict.end(), [](const auto& entry) { return isAscii(entry.first); });
        // Both paths write the same text for the same keys: this one walks the dictionary as it
        // stands, the other sorts pointers to the kept entries with text::less, and stable_sort
        // keeps dictionary order for keys text::less does not tell apart.
        if (allAscii) {
            into += '{';
            for (const auto& entry : dict) {
                if (owned.count(entry.first)) continue;
                appendSized('k', entry.first, into);
                into += '=';
                render(entry.second, into);
            }
            into += '}';
            return;
        }
        std::vector<const PlistDict::value_type*> entries;
        entries.reserve(dict.size());
        for (const auto& entry : dict)
            if (!owned.count(entry.first)) entries.push_back(&entry);
        std::stable_sort(entries.begin(), entries.end(),
                         [](const PlistDict::value_type* x, const PlistDict::value_type* y) {
                             return text::less(x->first, y->first);
                         });
        into += '{';
        for (const PlistDict::value_type* entry : entries) {
            appendSized('k', entry->first, into);
            into += '=';
            render(entry->second, into);
        }
        into += '}';
        return;
    }
    }
}

} // namespace tessellon
