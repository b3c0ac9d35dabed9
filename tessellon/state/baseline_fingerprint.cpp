#include "tessellon/state/baseline_fingerprint.h"

#include "tessellon/codec/layout_codec.h"
#include "tessellon/codec/sha256.h"
#include "tessellon/model/base64.h"
#include "tessellon/model/plist_binary.h"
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

// The canonical text at a cursor, hashed as it is written: each piece makes room for
// itself once and is then written without a check or a call per character, and a full
// room is hashed and reused, so the text is never held whole.
class CanonicalText {
public:
    CanonicalText() : text_(std::make_unique_for_overwrite<char[]>(roomSize)), at_(text_.get()), end_(at_ + roomSize) {}

    // Room for `size` more characters at the cursor.
    char* room(std::size_t size) {
        if (static_cast<std::size_t>(end_ - at_) < size) makeRoom(size);
        return at_;
    }
    void advanceTo(char* to) { at_ = to; }
    void put(char c) {
        *room(1) = c;
        ++at_;
    }

    std::string hexDigest() {
        hashWritten();
        return hash_.hexDigest();
    }

private:
    // Small enough to stay in the cache between being written and being hashed.
    static constexpr std::size_t roomSize = 64 * 1024;

    void hashWritten() {
        hash_.update({text_.get(), static_cast<std::size_t>(at_ - text_.get())});
        at_ = text_.get();
    }

    void makeRoom(std::size_t size) {
        hashWritten();
        if (static_cast<std::size_t>(end_ - at_) >= size) return;
        text_ = std::make_unique_for_overwrite<char[]>(size);
        at_ = text_.get();
        end_ = at_ + size;
    }

    Sha256 hash_;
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
void putSized(CanonicalText& out, char tag, std::string_view text, char close) {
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

void putInteger(CanonicalText& out, std::int64_t value) {
    char* at = out.room(numberRoom);
    *at++ = 'i';
    at = putNumber(at, value);
    *at++ = ';';
    out.advanceTo(at);
}

void putBoolean(CanonicalText& out, bool value) {
    char* at = out.room(3);
    at[0] = 'b';
    at[1] = value ? '1' : '0';
    at[2] = ';';
    out.advanceTo(at + 3);
}

void putData(CanonicalText& out, const std::uint8_t* data, std::size_t size) {
    std::string encoded;
    encoded.reserve((size + 2) / 3 * 4);
    base64::append(encoded, data, size);
    char* at = out.room(encoded.size() + numberRoom);
    *at++ = 'x';
    at = putNumber(at, size);
    *at++ = ':';
    at = std::copy_n(encoded.data(), encoded.size(), at);
    *at++ = ';';
    out.advanceTo(at);
}

bool isOwnedKey(std::string_view key) {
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
    case PlistValue::Type::integer: putInteger(out, *value.asInteger()); return;
    case PlistValue::Type::real: putTagged(out, 'r', std::bit_cast<std::uint64_t>(*value.asReal())); return;
    case PlistValue::Type::boolean: putBoolean(out, *value.asBoolean()); return;
    case PlistValue::Type::date:
        putTagged(out, 'd', std::bit_cast<std::uint64_t>(value.asDate()->secondsSinceReferenceDate));
        return;
    case PlistValue::Type::data: putData(out, value.asData()->data(), value.asData()->size()); return;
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

// The same text from a binary property list's bytes, as its walk reports them; a
// dictionary's keys come in byte order, as the tree holds them.
class CanonicalWalker : public plist::ValueWalker {
public:
    explicit CanonicalWalker(CanonicalText& out) : out_(out) {}

    void text(std::string_view value) override { putSized(out_, 's', value, ';'); }
    void integer(std::int64_t value) override { putInteger(out_, value); }
    void real(double value) override { putTagged(out_, 'r', std::bit_cast<std::uint64_t>(value)); }
    void boolean(bool value) override { putBoolean(out_, value); }
    void date(double seconds) override { putTagged(out_, 'd', std::bit_cast<std::uint64_t>(seconds)); }
    void data(const std::uint8_t* bytes, std::size_t size) override { putData(out_, bytes, size); }
    void beginArray() override { out_.put('['); }
    void endArray() override { out_.put(']'); }
    void beginDict() override { out_.put('{'); }
    void endDict() override { out_.put('}'); }
    bool key(std::string_view key) override {
        if (isOwnedKey(key)) return false;
        putSized(out_, 'k', key, '=');
        return true;
    }

private:
    CanonicalText& out_;
};

} // namespace

std::string BaselineFingerprint::of(const PlistValue& wireState) {
    CanonicalText canonical;
    // putCanonical leaves the device-owned keys out itself, so no stripped copy is made.
    putCanonical(wireState, canonical);
    return canonical.hexDigest();
}

std::string BaselineFingerprint::of(const HomeScreenLayout& layout) { return of(LayoutCodec::encode(layout)); }

std::string BaselineFingerprint::ofPlistData(const Bytes& data) {
    {
        CanonicalText canonical;
        CanonicalWalker walker(canonical);
        if (plist::walkBinary(data.data(), data.size(), walker)) return canonical.hexDigest();
    }
    return of(PlistValue::fromPlistData(data));
}

} // namespace tessellon
