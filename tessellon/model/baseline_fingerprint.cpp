#include "tessellon/model/baseline_fingerprint.h"

#include "tessellon/codec/layout_codec.h"
#include "tessellon/model/layout_diff.h"
#include "tessellon/text/text.h"

#include <openssl/evp.h>

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <vector>

namespace tessellon {

namespace {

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

void appendSized(char tag, const std::string& text, std::string& into) {
    into += tag;
    into += std::to_string(text.size());
    into += ':';
    into += text;
}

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

std::string BaselineFingerprint::of(const PlistValue& wireState) {
    std::string canonical;
    render(LayoutDiff::stripped(wireState), canonical);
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
        into += std::to_string(*value.asInteger());
        into += ';';
        return;
    case PlistValue::Type::real:
        into += 'r';
        into += std::to_string(std::bit_cast<std::uint64_t>(*value.asReal()));
        into += ';';
        return;
    case PlistValue::Type::boolean:
        into += *value.asBoolean() ? "b1;" : "b0;";
        return;
    case PlistValue::Type::date:
        into += 'd';
        into += std::to_string(std::bit_cast<std::uint64_t>(value.asDate()->secondsSinceReferenceDate));
        into += ';';
        return;
    case PlistValue::Type::data:
        into += 'x';
        into += std::to_string(value.asData()->size());
        into += ':';
        appendBase64(*value.asData(), into);
        into += ';';
        return;
    case PlistValue::Type::array:
        into += '[';
        for (const PlistValue& element : *value.asArray()) render(element, into);
        into += ']';
        return;
    case PlistValue::Type::dict: {
        const PlistDict& dict = *value.asDict();
        std::vector<const PlistDict::value_type*> entries;
        entries.reserve(dict.size());
        for (const auto& entry : dict) entries.push_back(&entry);
        // The map holds byte order already; re-sort only if the standard order may differ.
        const bool allAscii = std::all_of(entries.begin(), entries.end(), [](const PlistDict::value_type* e) {
            return std::all_of(e->first.begin(), e->first.end(),
                               [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        });
        if (!allAscii) {
            std::stable_sort(entries.begin(), entries.end(),
                             [](const PlistDict::value_type* x, const PlistDict::value_type* y) {
                                 return text::less(x->first, y->first);
                             });
        }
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
