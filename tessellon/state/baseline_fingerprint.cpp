#include "tessellon/state/baseline_fingerprint.h"

#include "tessellon/codec/layout_codec.h"
#include "tessellon/codec/sha256.h"
#include "tessellon/model/base64.h"
#include "tessellon/state/layout_diff.h"
#include "tessellon/text/text.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace tessellon {

namespace {

// The canonical text at a cursor: each piece makes room for itself once and is then
// written without a check or a call per character, as appending to a string would make.
class CanonicalText {
public:
    CanonicalText()
        : text_(std::make_unique_for_overwrite<char[]>(64 * 1024)), at_(text_.get()), end_(at_ + 64 * 1024) {}

    // Room for `size` more characters at the cursor.
    char* room(std::size_t size) {
        if (static_cast<std::size_t>(end_ - at_) < size) grow(size);
        return at_;
    }
    void advanceTo(char* to) { at_ = to; }
    void put(char c) {
        *room(1) = c;
        ++at_;
    }

    std::string_view view() const { return {text_.get(), static_cast<std::size_t>(at_ - text_.get())}; }

private:
    // Only the text so far is carried over: new room is not filled first.
    void grow(std::size_t size) {
        const std::size_t used = static_cast<std::size_t>(at_ - text_.get());
        const std::size_t capacity = std::max(static_cast<std::size_t>(end_ - text_.get()) * 2, used + size);
        std::unique_ptr<char[]> larger = std::make_unique_for_overwrite<char[]>(capacity);
        std::memcpy(larger.get(), text_.get(), used);
        text_ = std::move(larger);
        at_ = text_.get() + used;
        end_ = text_.get() + capacity;
    }

    std::unique_ptr<char[]> text_;
    char* at_;
    char* end_;
};

// Room enough for a tag, any 64-bit number and two separators.
constexpr std::size_t numberRoom = 24;

template <class Number>
char* putNumber(char* at, Number n) {
    return std::to_chars(at, at + 20, n).ptr;
}

// tag, length, ':', the text, then `close`.
void putSized(CanonicalText& out, char tag, const std::string& text, char close) {
    char* at = out.room(text.size() + numberRoom);
    *at++ = tag;
    at = putNumber(at, text.size());
    *at++ = ':';
    at = std::copy_n(text.data(), text.size(), at);
    *at++ = close;
    out.advanceTo(at);
}

void putTagged(CanonicalText& out, char tag, std::uint64_t bits) {
    char* at = out.room(numberRoom);
    *at++ = tag;
    at = putNumber(at, bits);
    *at++ = ';';
    out.advanceTo(at);
}

bool isOwnedKey(const std::string& key) {
    // The few names in a list: cheaper per key than a lookup in the set.
    static const std::vector<std::string> owned(LayoutDiff::deviceOwnedKeys().begin(),
                                                LayoutDiff::deviceOwnedKeys().end());
    return std::find(owned.begin(), owned.end(), key) != owned.end();
}

void putCanonical(const PlistValue& value, CanonicalText& out);

void putEntry(const PlistDict::value_type& entry, CanonicalText& out) {
    putSized(out, 'k', entry.first, '=');
    putCanonical(entry.second, out);
}

void putCanonical(const PlistValue& value, CanonicalText& out) {
    switch (value.type()) {
    case PlistValue::Type::string: putSized(out, 's', *value.asString(), ';'); return;
    case PlistValue::Type::integer: {
        char* at = out.room(numberRoom);
        *at++ = 'i';
        at = putNumber(at, *value.asInteger());
        *at++ = ';';
        out.advanceTo(at);
        return;
    }
    case PlistValue::Type::real: putTagged(out, 'r', std::bit_cast<std::uint64_t>(*value.asReal())); return;
    case PlistValue::Type::boolean: {
        char* at = out.room(3);
        at[0] = 'b';
        at[1] = *value.asBoolean() ? '1' : '0';
        at[2] = ';';
        out.advanceTo(at + 3);
        return;
    }
    case PlistValue::Type::date:
        putTagged(out, 'd', std::bit_cast<std::uint64_t>(value.asDate()->secondsSinceReferenceDate));
        return;
    case PlistValue::Type::data: {
        const Bytes& data = *value.asData();
        std::string encoded;
        encoded.reserve((data.size() + 2) / 3 * 4);
        base64::append(encoded, data.data(), data.size());
        char* at = out.room(encoded.size() + numberRoom);
        *at++ = 'x';
        at = putNumber(at, data.size());
        *at++ = ':';
        at = std::copy_n(encoded.data(), encoded.size(), at);
        *at++ = ';';
        out.advanceTo(at);
        return;
    }
    case PlistValue::Type::array:
        out.put('[');
        for (const PlistValue& element : *value.asArray()) putCanonical(element, out);
        out.put(']');
        return;
    case PlistValue::Type::dict: {
        const PlistDict& dict = *value.asDict();
        // The dictionary holds byte order already, which is the standard order for ASCII
        // keys (the device-owned ones are); only other keys need a sorted list of their own.
        const bool allAscii =
            std::all_of(dict.begin(), dict.end(), [](const auto& entry) { return text::isAscii(entry.first); });
        out.put('{');
        if (allAscii) {
            for (const auto& entry : dict)
                if (!isOwnedKey(entry.first)) putEntry(entry, out);
        } else {
            std::vector<const PlistDict::value_type*> entries;
            entries.reserve(dict.size());
            for (const auto& entry : dict)
                if (!isOwnedKey(entry.first)) entries.push_back(&entry);
            std::stable_sort(entries.begin(), entries.end(),
                             [](const PlistDict::value_type* x, const PlistDict::value_type* y) {
                                 return text::less(x->first, y->first);
                             });
            for (const PlistDict::value_type* entry : entries) putEntry(*entry, out);
        }
        out.put('}');
        return;
    }
    }
}

} // namespace

std::string BaselineFingerprint::of(const PlistValue& wireState) {
    CanonicalText canonical;
    // putCanonical leaves the device-owned keys out itself, so no stripped copy is made.
    putCanonical(wireState, canonical);
    return sha256Hex(canonical.view());
}

std::string BaselineFingerprint::of(const HomeScreenLayout& layout) { return of(LayoutCodec::encode(layout)); }

} // namespace tessellon
