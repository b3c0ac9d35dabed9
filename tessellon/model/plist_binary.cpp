#include "tessellon/model/plist_binary.h"

#include "tessellon/model/big_endian.h"
#include "tessellon/model/codec_error.h"
#include "tessellon/model/layout_keys.h"
#include "tessellon/text/text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <string_view>

namespace tessellon::plist {

namespace {

constexpr std::size_t headerSize = 8;
constexpr std::size_t trailerSize = 32;

[[noreturn]] void fail(const std::string& what) { throw PlistSerializationError("binary plist: " + what); }

// Helpers marked always_inline run for every object read or written; left to itself the
// compiler keeps them out of line.

// Nearly every text is ASCII, which needs no decoding to be known well-formed.
[[gnu::always_inline]] inline bool isWellFormed(std::string_view text) {
    return text::isAscii(text) || text::isValidUtf8(text);
}

// ---------------------------------------------------------------------------
// Reader

class Reader {
public:
    Reader(const std::uint8_t* bytes, std::size_t size) : data_(bytes), size_(size) {}
    void refuseRepeatedKeys(bool refuse) { refuseRepeatedKeys_ = refuse; }

    PlistValue run() {
        const std::uint64_t top = begin();
        PlistValue root;
        readObject(top, 0, root);
        return root;
    }

    // The icon state read straight into a layout. Anything this reading does not expect,
    // faults included, throws; the caller then reads the general way, which gives the
    // layout or the error exactly. Every check and count of the general reading is made
    // here too (some more than once), so this never accepts what that refuses.
    HomeScreenLayout runLayout() {
        const std::uint64_t top = begin();
        HomeScreenLayout layout;
        ListReader lists(*this, top, 0);
        if (lists.count == 0) unexpected();
        layout.pages.resize(static_cast<std::size_t>(lists.count - 1));
        for (std::uint64_t i = 0; i < lists.count; ++i) {
            Page& page = i == 0 ? layout.dock : layout.pages[static_cast<std::size_t>(i - 1)];
            ListReader entries(*this, lists.child(i), 1);
            page.entries.reserve(static_cast<std::size_t>(entries.count));
            for (std::uint64_t j = 0; j < entries.count; ++j) readEntry(entries.child(j), 2, page.entries);
        }
        return layout;
    }

    // A "Lookup" reply's apps, under the same contract as runLayout: the general reading of
    // the whole reply is what the caller falls back to.
    std::vector<LookupApp> runLookup() {
        const std::uint64_t top = begin();
        if (markerOf(top) >> 4 != 0xD) unexpected();
        std::vector<LookupApp> apps;
        bool found = false;
        DictReader reply(*this, top, 0);
        for (std::size_t i = reply.base; i < reply.end; ++i) {
            const std::uint64_t value = reply.value(i);
            if (reply.key(i) != "LookupResult") {
                skip(value, 1);
                continue;
            }
            if (markerOf(value) >> 4 != 0xD) unexpected();
            found = true;
            readLookupResult(value, 1, apps);
        }
        if (!found) unexpected();
        return apps;
    }

    // The whole list reported to `walker`, under the same contract as runLayout.
    void runWalk(ValueWalker& walker) {
        const std::uint64_t top = begin();
        walk(top, 0, walker);
    }

private:
    void walk(std::uint64_t index, unsigned depth, ValueWalker& walker) {
        const std::uint64_t pos = objectOffset(index);
        switch (data_[pos] >> 4) {
        case 0x5:
        case 0x6:
            if (depth > maxNestingDepth) fail("nested too deeply");
            countObject();
            return walker.text(textAt(pos));
        case 0xA: {
            const ListReader list(*this, index, depth);
            walker.beginArray();
            for (std::uint64_t i = 0; i < list.count; ++i) walk(list.child(i), depth + 1, walker);
            return walker.endArray();
        }
        case 0xD: {
            const DictReader dict(*this, index, depth);
            // Other keys are ordered by more than their bytes where they are used.
            for (std::size_t i = dict.base; i < dict.end; ++i)
                if (!keys_[pending_[i].key].ascii) unexpected();
            walker.beginDict();
            for (std::size_t i = dict.base; i < dict.end; ++i) {
                if (walker.key(dict.key(i))) walk(dict.value(i), depth + 1, walker);
                else skip(dict.value(i), depth + 1);
            }
            return walker.endDict();
        }
        default: break;
        }
        // Scalars, and what the general reading refuses, which it refuses here too.
        PlistValue value;
        readObject(index, depth, value);
        switch (value.type()) {
        case PlistValue::Type::integer: return walker.integer(*value.asInteger());
        case PlistValue::Type::real: return walker.real(*value.asReal());
        case PlistValue::Type::boolean: return walker.boolean(*value.asBoolean());
        case PlistValue::Type::date: return walker.date(value.asDate()->secondsSinceReferenceDate);
        case PlistValue::Type::data: return walker.data(value.asData()->data(), value.asData()->size());
        default: unexpected();
        }
    }

    // A string object's text as readString gives it; well-formed UTF-8 is not copied.
    std::string_view textAt(std::uint64_t pos) {
        const std::uint8_t marker = data_[pos];
        if (marker >> 4 == 0x5) {
            std::uint64_t p = pos + 1;
            const std::uint64_t count = readCount(marker, p);
            require(p, count);
            const std::string_view view(reinterpret_cast<const char*>(data_ + p), static_cast<std::size_t>(count));
            if (isWellFormed(view)) {
                countPayload(count);
                return view;
            }
        }
        readString(pos, scratch_);
        return scratch_;
    }

    // Reads a value nobody needs, with every check and count of the general reading; a
    // text is only measured.
    void skip(std::uint64_t index, unsigned depth) {
        const std::uint64_t pos = objectOffset(index);
        if (!isStringMarker(data_[pos])) {
            PlistValue discarded;
            return readObject(index, depth, discarded);
        }
        if (depth > maxNestingDepth) fail("nested too deeply");
        countObject();
        std::uint64_t p = pos + 1;
        const std::uint64_t count = readCount(data_[pos], p);
        if (data_[pos] >> 4 == 0x5) {
            require(p, count);
            return countPayload(count);
        }
        if (count > available(p) / 2) fail("object runs past its bounds");
        countPayload(count * 2);
    }

    void readLookupResult(std::uint64_t index, unsigned depth, std::vector<LookupApp>& apps) {
        const DictReader result(*this, index, depth);
        apps.reserve(result.end - result.base);
        for (std::size_t i = result.base; i < result.end; ++i) {
            LookupApp& app = apps.emplace_back();
            app.bundleID = result.key(i);
            const std::uint64_t value = result.value(i);
            if (markerOf(value) >> 4 != 0xD) {
                skip(value, depth + 1);
                continue;
            }
            const DictReader attributes(*this, value, depth + 1);
            std::string bundleName;
            bool named = false;
            for (std::size_t a = attributes.base; a < attributes.end; ++a) {
                const std::uint64_t attribute = attributes.value(a);
                const std::uint64_t pos = objectOffset(attribute);
                const std::string& key = attributes.key(a);
                if (isStringMarker(data_[pos]) && key == "CFBundleDisplayName") {
                    readStringValue(pos, depth + 2, app.displayName.emplace());
                } else if (isStringMarker(data_[pos]) && key == "CFBundleName") {
                    readStringValue(pos, depth + 2, bundleName);
                    named = true;
                } else {
                    skip(attribute, depth + 2);
                }
            }
            if (!app.displayName && named) app.displayName = std::move(bundleName);
        }
    }

    // The keys the layout reading looks for, told apart once per distinct key.
    enum class KeyRole : std::uint8_t {
        // clang-format off
        other, listType, elements, elementType, displayIdentifier, bundleIdentifier, displayName, bundleVersion,
        iconModDate, iconLists
    };
    // clang-format on
    static KeyRole roleOf(std::string_view key) {
        static constexpr std::pair<std::string_view, KeyRole> roles[] = {
            {keys::listType, KeyRole::listType},
            {keys::elements, KeyRole::elements},
            {keys::elementType, KeyRole::elementType},
            {keys::displayIdentifier, KeyRole::displayIdentifier},
            {keys::bundleIdentifier, KeyRole::bundleIdentifier},
            {keys::displayName, KeyRole::displayName},
            {keys::bundleVersion, KeyRole::bundleVersion},
            {keys::iconModDate, KeyRole::iconModDate},
            {keys::iconLists, KeyRole::iconLists},
        };
        for (const auto& [text, role] : roles)
            if (key == text) return role;
        return KeyRole::other;
    }

    // Dictionaries of up to maxShapeKeys keys have their key order remembered.
    static constexpr std::size_t maxShapeKeys = 16;
    static constexpr std::size_t shapeSlots = 32;

    struct Unexpected {};
    [[noreturn]] static void unexpected() { throw Unexpected{}; }

    // An array's references, checked and counted as readObject does; the array is on
    // the decoding path while the reader lives.
    struct ListReader {
        ListReader(Reader& reader, std::uint64_t index, unsigned depth) : reader(reader), index(index) {
            if (depth > maxNestingDepth) fail("nested too deeply");
            const std::uint64_t pos = reader.objectOffset(index);
            const std::uint8_t marker = reader.data_[pos];
            if (marker >> 4 != 0xA) unexpected();
            reader.countObject();
            first = pos + 1;
            count = reader.readCount(marker, first);
            if (count > reader.available(first) / reader.refSize_) fail("object runs past its bounds");
            if (count > maxDecodedObjects - reader.decoded_) fail("too many objects");
            if (reader.active_[index]) fail("object reference cycle");
            reader.active_[index] = 1;
        }
        ~ListReader() { reader.active_[index] = 0; }
        std::uint64_t child(std::uint64_t i) const {
            const std::uint64_t ref = reader.readRef(first + i * reader.refSize_);
            if (reader.active_[ref]) fail("object reference cycle");
            return ref;
        }
        Reader& reader;
        std::uint64_t index;
        std::uint64_t first = 0;
        std::uint64_t count = 0;
    };

    // A dictionary's entries, keys read and sorted as readObject does them.
    struct DictReader {
        DictReader(Reader& reader, std::uint64_t index, unsigned depth) : reader(reader), index(index) {
            if (depth > maxNestingDepth) fail("nested too deeply");
            reader.countObject();
            const std::uint64_t pos = reader.objectOffset(index);
            const std::uint8_t marker = reader.data_[pos];
            std::uint64_t p = pos + 1;
            const std::uint64_t count = reader.readCount(marker, p);
            if (count > reader.available(p) / reader.refSize_ / 2) fail("object runs past its bounds");
            if (count > maxDecodedObjects - reader.decoded_) fail("too many objects");
            reader.active_[index] = 1;
            base = reader.pending_.size();
            if (!reader.readKnownShape(p, count) && !reader.readShape(p, count)) unexpected(); // repeated keys
            end = reader.pending_.size();
        }
        ~DictReader() {
            reader.active_[index] = 0;
            reader.pending_.resize(base);
        }
        const std::string& key(std::size_t i) const { return reader.keys_[reader.pending_[i].key].text; }
        KeyRole role(std::size_t i) const { return reader.keys_[reader.pending_[i].key].role; }
        std::uint64_t value(std::size_t i) const { return reader.pending_[i].valueRef; }
        Reader& reader;
        std::uint64_t index;
        std::size_t base = 0;
        std::size_t end = 0;
    };

    std::uint8_t markerOf(std::uint64_t index) const { return data_[objectOffset(index)]; }
    static bool isStringMarker(std::uint8_t marker) { return marker >> 4 == 0x5 || marker >> 4 == 0x6; }

    // A string value at `pos` read as readObject reads it.
    void readStringValue(std::uint64_t pos, unsigned depth, std::string& out) {
        if (depth > maxNestingDepth) fail("nested too deeply");
        countObject();
        readString(pos, out);
    }

    // The entries of a dictionary whose key sequence was seen before, sorted as then.
    // Every check and count is made in the order readShape makes them.
    bool readKnownShape(std::uint64_t p, std::uint64_t count) {
        if (count == 0 || count > maxShapeKeys) return false;
        const std::size_t n = static_cast<std::size_t>(count);
        std::array<std::uint64_t, maxShapeKeys> refs; // only the first n are read
        for (std::size_t i = 0; i < n; ++i) refs[i] = bigendian::read(data_ + p + i * refSize_, refSize_);
        const Shape& shape = shapes_[shapeSlot(refs.data(), n)];
        // Only checked references are remembered, so a match needs no range check.
        if (shape.count != n || !std::equal(refs.begin(), refs.begin() + n, shape.keyRefs.begin())) return false;
        for (std::size_t i = 0; i < n; ++i) {
            refs[i] = readRef(p + (count + i) * refSize_);
            // Keys seen before are strings, never on the decoding path.
            if (active_[refs[i]]) fail("object reference cycle");
            countObject();
            countPayload(keys_[shape.keys[i]].payload);
        }
        for (std::size_t s = 0; s < n; ++s) {
            const std::uint8_t i = shape.order[s];
            pending_.push_back({shape.keys[i], i, refs[i]});
        }
        return true;
    }

    // The entries of a dictionary read and sorted key by key; false when a key repeats.
    // A short sequence of distinct keys is remembered for readKnownShape.
    bool readShape(std::uint64_t p, std::uint64_t count) {
        const std::size_t base = pending_.size();
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t keyRef = readRef(p + i * refSize_);
            const std::uint64_t valueRef = readRef(p + (count + i) * refSize_);
            if (active_[keyRef] || active_[valueRef]) fail("object reference cycle");
            countObject();
            pending_.push_back({readKey(keyRef), static_cast<std::uint32_t>(i), valueRef});
        }
        sortPending(base);
        for (std::size_t i = base; i + 1 < pending_.size(); ++i)
            if (keys_[pending_[i].key].text == keys_[pending_[i + 1].key].text) return false;
        if (count == 0 || count > maxShapeKeys) return true;
        const std::size_t n = static_cast<std::size_t>(count);
        std::array<std::uint64_t, maxShapeKeys> keyRefs{};
        for (std::size_t i = 0; i < n; ++i) keyRefs[i] = readRef(p + i * refSize_);
        Shape& fresh = shapes_[shapeSlot(keyRefs.data(), n)];
        fresh.count = static_cast<std::uint32_t>(n);
        fresh.keyRefs = keyRefs;
        for (std::size_t s = 0; s < n; ++s) {
            const PendingEntry& entry = pending_[base + s];
            fresh.order[s] = static_cast<std::uint8_t>(entry.position);
            fresh.keys[entry.position] = entry.key;
        }
        return true;
    }

    static std::size_t shapeSlot(const std::uint64_t* keyRefs, std::size_t n) {
        std::uint64_t h = n;
        for (std::size_t i = 0; i < n; ++i) h = (h ^ keyRefs[i]) * 0x9E3779B97F4A7C15ULL;
        return static_cast<std::size_t>(h >> 59) & (shapeSlots - 1);
    }

    // Whether the value is the string `expected`; reads it once more, counting it again.
    bool isText(std::uint64_t index, std::string_view expected) {
        const std::uint64_t pos = objectOffset(index);
        if (!isStringMarker(data_[pos])) return false;
        std::string text;
        readString(pos, text);
        return text == expected;
    }

    enum class EntryClass { app, folder, other };

    // The codec's classification of an entry dictionary, from its keys and values.
    EntryClass classify(const DictReader& dict) {
        bool folder = false, widget = false, textIdentifier = false;
        for (std::size_t i = dict.base; i < dict.end; ++i) {
            switch (dict.role(i)) {
            case KeyRole::listType: folder = isText(dict.value(i), keys::folderListType); break;
            case KeyRole::elements: widget = true; break;
            case KeyRole::elementType: widget = widget || isText(dict.value(i), keys::widgetElementType); break;
            case KeyRole::displayIdentifier: textIdentifier = isStringMarker(markerOf(dict.value(i))); break;
            default: break;
            }
        }
        if (folder) return EntryClass::folder;
        if (widget) return EntryClass::other;
        return textIdentifier ? EntryClass::app : EntryClass::other;
    }

    void readEntry(std::uint64_t index, unsigned depth, std::vector<LayoutEntry>& entries) {
        if (markerOf(index) >> 4 == 0xD) {
            EntryClass kind;
            {
                DictReader dict(*this, index, depth);
                kind = classify(dict);
                if (kind == EntryClass::app) return readApp(dict, depth, *entries.emplace_back(App{}).app());
                if (kind == EntryClass::folder) return void(entries.emplace_back(readFolder(dict, depth)));
            }
            // Widgets and other dictionaries are kept whole.
            PlistValue value;
            readObject(index, depth, value);
            if (!value.isDict()) unexpected();
            PlistDict& raw = *value.asDict();
            bool widget = raw.contains(keys::elements);
            if (const auto type = raw.find(keys::elementType); type != raw.end() && type->second.asString())
                widget = widget || *type->second.asString() == keys::widgetElementType;
            if (widget) return void(entries.emplace_back(Widget{std::move(raw)}));
            return entries.push_back(LayoutEntry::unknown(std::move(value)));
        }
        PlistValue value;
        readObject(index, depth, value);
        entries.push_back(LayoutEntry::unknown(std::move(value)));
    }

    // A string value at `pos`, counted as readObject counts it; see textAt.
    std::string_view stringValueAt(std::uint64_t pos, unsigned depth) {
        if (depth > maxNestingDepth) fail("nested too deeply");
        countObject();
        return textAt(pos);
    }

    // Typed fields first, then the rest into `extra`, sized once: every value is still read
    // and counted, and the direct reading's result does not depend on the order it fails in.
    void readApp(const DictReader& dict, unsigned depth, App& app) {
        std::array<std::uint32_t, maxShapeKeys> rest; // only the first `extras` are read
        std::size_t extras = 0;
        bool spilled = false; // more than `rest` holds: sized as they come
        for (std::size_t i = dict.base; i < dict.end; ++i) {
            const std::uint64_t pos = objectOffset(dict.value(i));
            const std::uint8_t marker = data_[pos];
            if (isStringMarker(marker)) {
                switch (dict.role(i)) {
                case KeyRole::displayIdentifier:
                    app.displayIdentifier = std::string(stringValueAt(pos, depth + 1));
                    continue;
                case KeyRole::bundleIdentifier: app.bundleIdentifier.emplace(stringValueAt(pos, depth + 1)); continue;
                case KeyRole::displayName: app.displayName.emplace(stringValueAt(pos, depth + 1)); continue;
                case KeyRole::bundleVersion: app.bundleVersion.emplace(stringValueAt(pos, depth + 1)); continue;
                default: break;
                }
            } else if (marker == 0x33 && dict.role(i) == KeyRole::iconModDate) {
                // As readObject reads a date.
                if (depth + 1 > maxNestingDepth) fail("nested too deeply");
                countObject();
                require(pos + 1, 8);
                app.iconModDate = Date(std::bit_cast<double>(bigendian::read(data_ + pos + 1, 8)));
                continue;
            }
            if (extras < rest.size()) rest[extras++] = static_cast<std::uint32_t>(i - dict.base);
            else spilled = true;
        }
        if (!spilled) {
            app.extra.reserve(extras);
            for (std::size_t e = 0; e < extras; ++e) readExtra(dict, dict.base + rest[e], depth, app.extra);
            return;
        }
        for (std::size_t i = dict.base; i < dict.end; ++i) {
            const std::uint8_t marker = markerOf(dict.value(i));
            const KeyRole role = dict.role(i);
            const bool typed = isStringMarker(marker)
                                   ? role == KeyRole::displayIdentifier || role == KeyRole::bundleIdentifier ||
                                         role == KeyRole::displayName || role == KeyRole::bundleVersion
                                   : marker == 0x33 && role == KeyRole::iconModDate;
            if (!typed) readExtra(dict, i, depth, app.extra);
        }
    }

    // Entries come in key order, so each is appended.
    void readExtra(const DictReader& dict, std::size_t i, unsigned depth, PlistDict& extra) {
        readObject(dict.value(i), depth + 1, extra.try_emplace(extra.end(), dict.key(i))->second);
    }

    Folder readFolder(const DictReader& dict, unsigned depth) {
        Folder folder;
        bool named = false, listed = false;
        for (std::size_t i = dict.base; i < dict.end; ++i) {
            const KeyRole role = dict.role(i);
            const std::uint64_t value = dict.value(i);
            if (role == KeyRole::displayName) {
                const std::uint64_t pos = objectOffset(value);
                if (!isStringMarker(data_[pos])) unexpected();
                readStringValue(pos, depth + 1, folder.displayName);
                named = true;
            } else if (role == KeyRole::iconLists) {
                ListReader lists(*this, value, depth + 1);
                folder.pages.resize(static_cast<std::size_t>(lists.count));
                for (std::uint64_t p = 0; p < lists.count; ++p) {
                    ListReader apps(*this, lists.child(p), depth + 2);
                    std::vector<App>& page = folder.pages[static_cast<std::size_t>(p)];
                    page.reserve(static_cast<std::size_t>(apps.count));
                    for (std::uint64_t a = 0; a < apps.count; ++a) {
                        const std::uint64_t member = apps.child(a);
                        if (markerOf(member) >> 4 != 0xD) unexpected();
                        DictReader memberDict(*this, member, depth + 3);
                        if (classify(memberDict) != EntryClass::app) unexpected();
                        readApp(memberDict, depth + 3, page.emplace_back());
                    }
                }
                listed = true;
            } else if (role == KeyRole::listType) {
                PlistValue discarded;
                readObject(value, depth + 1, discarded);
            } else {
                readObject(value, depth + 1, folder.extra.try_emplace(folder.extra.end(), dict.key(i))->second);
            }
        }
        if (!named || !listed) unexpected();
        return folder;
    }

public:
    std::uint64_t begin() {
        if (size_ < headerSize + trailerSize + 1) fail("too short");
        if (std::memcmp(data_, "bplist00", headerSize) != 0) fail("bad header");
        const std::uint8_t* trailer = data_ + size_ - trailerSize;
        offsetSize_ = trailer[6];
        refSize_ = trailer[7];
        objectCount_ = bigendian::read(trailer + 8, 8);
        const std::uint64_t top = bigendian::read(trailer + 16, 8);
        tableOffset_ = bigendian::read(trailer + 24, 8);

        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) fail("bad trailer sizes");
        if (objectCount_ == 0 || top >= objectCount_) fail("bad object count");
        const std::uint64_t tableLimit = size_ - trailerSize;
        if (tableOffset_ < headerSize + 1 || tableOffset_ > tableLimit) fail("offset table out of range");
        if (objectCount_ > (tableLimit - tableOffset_) / offsetSize_) fail("offset table out of range");
        // A reference of refSize bytes must be able to name every object.
        if (refSize_ < 8 && (objectCount_ - 1) >> (8 * refSize_) != 0) fail("object reference size too small");

        active_.assign(static_cast<std::size_t>(objectCount_), 0);
        return top;
    }

private:
    [[gnu::always_inline]] std::uint64_t objectOffset(std::uint64_t index) const {
        const std::uint64_t offset = bigendian::read(data_ + tableOffset_ + index * offsetSize_, offsetSize_);
        if (offset < headerSize || offset >= tableOffset_) fail("object offset out of range");
        return offset;
    }

    // Bytes available to an object starting at `pos` (objects lie before the offset table).
    [[gnu::always_inline]] std::uint64_t available(std::uint64_t pos) const {
        return pos <= tableOffset_ ? tableOffset_ - pos : 0;
    }

    [[gnu::always_inline]] void require(std::uint64_t pos, std::uint64_t length) const {
        if (length > available(pos)) fail("object runs past its bounds");
    }

    // The element count of a marker whose low nibble is a count; advances `pos` past it.
    [[gnu::always_inline]] std::uint64_t readCount(std::uint8_t marker, std::uint64_t& pos) const {
        const std::uint8_t nibble = marker & 0x0F;
        if (nibble != 0x0F) [[likely]]
            return nibble;
        return readLongCount(pos);
    }

    [[gnu::always_inline]] std::uint64_t readLongCount(std::uint64_t& pos) const {
        require(pos, 1);
        const std::uint8_t intMarker = data_[pos];
        if ((intMarker & 0xF0) != 0x10 || (intMarker & 0x0F) > 3) fail("bad count");
        const unsigned width = 1u << (intMarker & 0x0F);
        require(pos + 1, width);
        const std::uint64_t count = bigendian::read(data_ + pos + 1, width);
        pos += 1 + width;
        return count;
    }

    [[gnu::always_inline]] std::uint64_t readRef(std::uint64_t pos) const {
        const std::uint64_t ref = bigendian::read(data_ + pos, refSize_);
        if (ref >= objectCount_) fail("object reference out of range");
        return ref;
    }

    [[gnu::always_inline]] void countObject() {
        if (++decoded_ > maxDecodedObjects) fail("too many objects");
    }

    [[gnu::always_inline]] void countPayload(std::uint64_t bytes) {
        if (bytes > payloadLimit_ - payload_) fail("too much data");
        payload_ += bytes;
    }

    // Reads a string object (dictionary keys included); false when the object is no string.
    bool readString(std::uint64_t pos, std::string& out) {
        const std::uint8_t marker = data_[pos];
        const std::uint8_t kind = marker >> 4;
        if (kind != 0x5 && kind != 0x6) return false;
        std::uint64_t p = pos + 1;
        const std::uint64_t count = readCount(marker, p);
        if (kind == 0x5) {
            require(p, count);
            countPayload(count);
            const auto* chars = reinterpret_cast<const char*>(data_ + p);
            const std::string_view view(chars, static_cast<std::size_t>(count));
            if (isWellFormed(view)) out.assign(view);
            else out = text::repairUtf8(view);
            return true;
        }
        if (count > available(p) / 2) fail("object runs past its bounds");
        countPayload(count * 2);
        // At most three bytes per unit (a pair's four for two), written in place.
        out.resize(static_cast<std::size_t>(count) * 3);
        char* q = out.data();
        const std::uint8_t* units = data_ + p;
        for (std::uint64_t i = 0; i < count; ++i) {
            char32_t unit = static_cast<char32_t>((units[2 * i] << 8) | units[2 * i + 1]);
            if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count) {
                const char32_t low = static_cast<char32_t>((units[2 * i + 2] << 8) | units[2 * i + 3]);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    q = putUtf8(q, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                    ++i;
                    continue;
                }
            }
            if (unit >= 0xD800 && unit <= 0xDFFF) unit = 0xFFFD; // lone surrogate
            q = putUtf8(q, unit);
        }
        out.resize(static_cast<std::size_t>(q - out.data()));
        return true;
    }

    // One code point as UTF-8 at `q` (no surrogates); past its last byte.
    static char* putUtf8(char* q, char32_t cp) {
        const auto put = [&q](char32_t byte) { *q++ = static_cast<char>(byte); };
        if (cp < 0x80) {
            put(cp);
        } else if (cp < 0x800) {
            put(0xC0 | (cp >> 6));
            put(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            put(0xE0 | (cp >> 12));
            put(0x80 | ((cp >> 6) & 0x3F));
            put(0x80 | (cp & 0x3F));
        } else {
            put(0xF0 | (cp >> 18));
            put(0x80 | ((cp >> 12) & 0x3F));
            put(0x80 | ((cp >> 6) & 0x3F));
            put(0x80 | (cp & 0x3F));
        }
        return q;
    }

    // Decodes object `index` into `out`, replacing whatever it held: containers
    // are filled where they finally live instead of being moved there.
    void readObject(std::uint64_t index, unsigned depth, PlistValue& out) {
        if (depth > maxNestingDepth) fail("nested too deeply");
        countObject();
        const std::uint64_t pos = objectOffset(index);
        const std::uint8_t marker = data_[pos];
        switch (marker >> 4) {
        case 0x5:
        case 0x6:
            if (!out.isString()) out = PlistValue::string({});
            readString(pos, *out.asString());
            return;
        case 0x8: throw CodecError::unsupportedType("UID");
        case 0xA: return readArray(index, pos, depth, out);
        case 0xC: throw CodecError::unsupportedType("set");
        case 0xD: return readDict(index, pos, depth, out);
        default: return readScalar(pos, out);
        }
    }

    // Booleans, numbers, dates and data.
    void readScalar(std::uint64_t pos, PlistValue& out) {
        const std::uint8_t marker = data_[pos];
        switch (marker >> 4) {
        case 0x0:
            switch (marker) {
            case 0x00: throw CodecError::unsupportedType("null");
            case 0x08: out = PlistValue::boolean(false); return;
            case 0x09: out = PlistValue::boolean(true); return;
            default: fail("unknown object marker");
            }
        case 0x1: {
            const unsigned exponent = marker & 0x0F;
            if (exponent > 4) fail("bad integer size");
            const unsigned width = 1u << exponent;
            require(pos + 1, width);
            // 1, 2 and 4 bytes are unsigned, 8 bytes signed; of 16 bytes the low 64 bits count.
            const std::uint64_t raw = bigendian::read(data_ + pos + 1 + (width == 16 ? 8 : 0), width == 16 ? 8 : width);
            out = PlistValue::integer(static_cast<std::int64_t>(raw));
            return;
        }
        case 0x2: {
            const unsigned exponent = marker & 0x0F;
            if (exponent == 2) {
                require(pos + 1, 4);
                out = PlistValue::real(static_cast<double>(
                    std::bit_cast<float>(static_cast<std::uint32_t>(bigendian::read(data_ + pos + 1, 4)))));
                return;
            }
            if (exponent == 3) {
                require(pos + 1, 8);
                out = PlistValue::real(std::bit_cast<double>(bigendian::read(data_ + pos + 1, 8)));
                return;
            }
            fail("bad real size");
        }
        case 0x3:
            if (marker != 0x33) fail("bad date marker");
            require(pos + 1, 8);
            out = PlistValue::date(Date(std::bit_cast<double>(bigendian::read(data_ + pos + 1, 8))));
            return;
        case 0x4: {
            std::uint64_t p = pos + 1;
            const std::uint64_t count = readCount(marker, p);
            require(p, count);
            countPayload(count);
            out = PlistValue::data(Bytes(data_ + p, data_ + p + count));
            return;
        }
        default: fail("unknown object marker");
        }
    }

    void readArray(std::uint64_t index, std::uint64_t pos, unsigned depth, PlistValue& out) {
        std::uint64_t p = pos + 1;
        const std::uint64_t count = readCount(data_[pos], p);
        if (count > available(p) / refSize_) fail("object runs past its bounds");
        if (count > maxDecodedObjects - decoded_) fail("too many objects");
        out = PlistValue::array();
        // Nothing else touches `out` until this array is complete.
        PlistArray& items = *out.asArray();
        items.resize(static_cast<std::size_t>(count));
        Guard guard(active_, index);
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t child = readRef(p + i * refSize_);
            if (active_[child]) fail("object reference cycle");
            readObject(child, depth + 1, items[static_cast<std::size_t>(i)]);
        }
    }

    void readDict(std::uint64_t index, std::uint64_t pos, unsigned depth, PlistValue& out) {
        std::uint64_t p = pos + 1;
        const std::uint64_t count = readCount(data_[pos], p);
        if (count > available(p) / refSize_ / 2) fail("object runs past its bounds");
        if (count > maxDecodedObjects - decoded_) fail("too many objects");
        out = PlistValue::dict();
        PlistDict& entries = *out.asDict();
        entries.reserve(static_cast<std::size_t>(count));
        Guard guard(active_, index);
        // Keys first, in stored order. Devices store them unsorted, so they are
        // sorted here and the entries appended in order, never shifted.
        const std::size_t base = pending_.size();
        if (!readKnownShape(p, count)) readShape(p, count);
        for (std::size_t i = base; i < pending_.size(); ++i) {
            // Entries are indexed: reading a value may grow pending_ (and keys_).
            const PendingEntry entry = pending_[i];
            if (i + 1 < pending_.size() && keys_[pending_[i + 1].key].text == keys_[entry.key].text) {
                if (refuseRepeatedKeys_) fail("the key \"" + keys_[entry.key].text + "\" comes twice in a dictionary");
                // A repeated key keeps its last value; the others are still read.
                PlistValue discarded;
                readObject(entry.valueRef, depth + 1, discarded);
                continue;
            }
            readObject(entry.valueRef, depth + 1, entries.try_emplace(entries.end(), keys_[entry.key].text)->second);
        }
        pending_.resize(base);
    }

    // The index in keys_ of a dictionary key's text. Keys are shared objects,
    // repeated in every dictionary, so each is decoded and checked once; its
    // bytes still count against the expansion cap at every use.
    std::uint32_t readKey(std::uint64_t ref) {
        if (keySlots_.empty()) keySlots_.assign(static_cast<std::size_t>(objectCount_), 0);
        std::uint32_t& slot = keySlots_[static_cast<std::size_t>(ref)];
        if (slot != 0) {
            countPayload(keys_[slot - 1].payload);
            return slot - 1;
        }
        CachedKey fresh;
        const std::uint64_t before = payload_;
        if (!readString(objectOffset(ref), fresh.text)) throw CodecError::unsupportedType("dict with non-string key");
        fresh.payload = payload_ - before;
        fresh.role = roleOf(fresh.text);
        fresh.ascii = text::isAscii(fresh.text);
        for (std::size_t i = 0; i < 8; ++i) {
            const std::uint64_t byte = i < fresh.text.size() ? static_cast<unsigned char>(fresh.text[i]) : 0;
            fresh.prefix = (fresh.prefix << 8) | byte;
        }
        keys_.push_back(std::move(fresh));
        slot = static_cast<std::uint32_t>(keys_.size());
        return slot - 1;
    }

    // Sorts pending_ from `base` by key text, stably, so that of repeated keys the last stays last.
    void sortPending(std::size_t base) {
        const auto less = [this](const PendingEntry& a, const PendingEntry& b) {
            if (a.key == b.key) return false;
            const CachedKey& x = keys_[a.key];
            const CachedKey& y = keys_[b.key];
            if (x.prefix != y.prefix) return x.prefix < y.prefix;
            return x.text < y.text;
        };
        const auto first = pending_.begin() + static_cast<std::ptrdiff_t>(base);
        if (pending_.size() - base > 16) return std::stable_sort(first, pending_.end(), less);
        for (auto it = first; it != pending_.end(); ++it) { // small: insertion sort
            const PendingEntry entry = *it;
            auto hole = it;
            for (; hole != first && less(entry, *(hole - 1)); --hole) *hole = *(hole - 1);
            *hole = entry;
        }
    }

    // Marks an object as being on the current decoding path.
    struct Guard {
        Guard(std::vector<std::uint8_t>& marks, std::uint64_t index) : marks(marks), index(index) { marks[index] = 1; }
        ~Guard() { marks[index] = 0; }
        std::vector<std::uint8_t>& marks;
        std::uint64_t index;
    };

    const std::uint8_t* data_;
    std::size_t size_;
    bool refuseRepeatedKeys_ = false;
    unsigned offsetSize_ = 0;
    unsigned refSize_ = 0;
    std::uint64_t objectCount_ = 0;
    std::uint64_t tableOffset_ = 0;
    std::vector<std::uint8_t> active_;
    struct CachedKey {
        std::string text;
        KeyRole role = KeyRole::other;
        bool ascii = true;
        std::uint64_t payload = 0;
        // The first eight bytes, big-endian and zero-padded: orders most keys
        // without a full comparison (equal prefixes fall back to one).
        std::uint64_t prefix = 0;
    };
    std::vector<std::uint32_t> keySlots_; // per object: 1 + index into keys_, or 0
    std::vector<CachedKey> keys_;
    struct PendingEntry {
        std::uint32_t key;      // index into keys_
        std::uint32_t position; // in the stored dictionary
        std::uint64_t valueRef;
    };
    // Only `count` is set up front: a slot is read no further than its count.
    struct Shape {
        std::uint32_t count = 0;                         // of keys; 0 in an unused slot
        std::array<std::uint64_t, maxShapeKeys> keyRefs; // in stored order
        std::array<std::uint32_t, maxShapeKeys> keys;    // keys_ index, in stored order
        std::array<std::uint8_t, maxShapeKeys> order;    // stored position of each sorted entry
    };
    std::array<Shape, shapeSlots> shapes_; // by a hash of the key references
    std::vector<PendingEntry> pending_;    // the entries of the dictionaries being read, a stack
    std::string scratch_;                  // a walked text that is not the input's bytes
    std::size_t decoded_ = 0;
    std::uint64_t payload_ = 0;
    std::uint64_t payloadLimit_ = std::uint64_t(size_) + maxExpandedPayloadBytes;
};

// ---------------------------------------------------------------------------
// BinaryWriter

// Open-addressing table of the strings written so far, so that each distinct
// string (dictionary keys above all) is stored once.
class StringTable {
public:
    void reserve(std::size_t count) {
        std::size_t capacity = 16;
        while (capacity * 3 < count * 4) capacity *= 2;
        slots_.assign(capacity, Slot{});
        mask_ = capacity - 1;
        used_ = 0;
    }

    std::size_t bytes() const { return slots_.capacity() * sizeof(Slot); }

    // The index stored for `s`, or `next` after recording it.
    std::size_t findOrAdd(std::string_view s, std::size_t next, bool& added) {
        if ((used_ + 1) * 4 > slots_.size() * 3) grow();
        std::size_t i = hash(s) & mask_;
        while (slots_[i].index != 0) {
            if (slots_[i].text() == s) {
                added = false;
                return slots_[i].index - 1;
            }
            i = (i + 1) & mask_;
        }
        slots_[i] = Slot{s.data(), static_cast<std::uint32_t>(s.size()), static_cast<std::uint32_t>(next + 1)};
        ++used_;
        added = true;
        return next;
    }

private:
    struct Slot {
        const char* data = nullptr;
        std::uint32_t size = 0;
        std::uint32_t index = 0; // plus one; zero marks an empty slot
        std::string_view text() const { return {data, size}; }
    };

    // Eight bytes per step with multiply-xorshift mixing; keys are short. The last
    // eight bytes of a longer text are read whole, overlapping the step before, so
    // that every read has a fixed size.
    static std::uint64_t hash(std::string_view s) {
        const std::size_t n = s.size();
        std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ n;
        const auto mix = [&h](std::uint64_t word) {
            h = (h ^ word) * 0xFF51AFD7ED558CCDULL;
            h ^= h >> 32;
        };
        std::uint64_t word = 0;
        if (n < 8) {
            for (std::size_t i = 0; i < n; ++i) word = (word << 8) | static_cast<unsigned char>(s[i]);
            mix(word);
        } else {
            std::size_t i = 0;
            for (; i + 8 <= n; i += 8) {
                std::memcpy(&word, s.data() + i, 8);
                mix(word);
            }
            if (i < n) {
                std::memcpy(&word, s.data() + n - 8, 8);
                mix(word);
            }
        }
        h *= 0xC4CEB9FE1A85EC53ULL;
        return h ^ (h >> 29);
    }

    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 16 : old.size() * 2, Slot{});
        mask_ = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.index == 0) continue;
            std::size_t i = hash(slot.text()) & mask_;
            while (slots_[i].index != 0) i = (i + 1) & mask_;
            slots_[i] = slot;
        }
    }

    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    std::size_t used_ = 0;
};

// A growable array of plain items whose new room is left uninitialised: every slot is
// written before it is read, and the writer adds thousands of them per value.
template <class T>
class PlainBuffer {
public:
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    const T* data() const { return items_.get(); }
    const T* begin() const { return items_.get(); }
    const T* end() const { return items_.get() + size_; }
    T& operator[](std::size_t i) { return items_[i]; }
    void clear() { size_ = 0; }
    void reserve(std::size_t count) {
        if (count > capacity_) reallocate(count);
    }
    // `n` more slots at the end; the index of the first.
    [[gnu::always_inline]] std::size_t extend(std::size_t n) {
        if (n > capacity_ - size_) [[unlikely]]
            reallocate(std::max(2 * capacity_, size_ + n));
        const std::size_t first = size_;
        size_ += n;
        return first;
    }
    [[gnu::always_inline]] void push_back(const T& item) { items_[extend(1)] = item; }

private:
    [[gnu::noinline]] void reallocate(std::size_t count) {
        auto fresh = std::make_unique_for_overwrite<T[]>(count);
        if (size_ != 0) std::memcpy(fresh.get(), items_.get(), size_ * sizeof(T));
        items_ = std::move(fresh);
        capacity_ = count;
    }

    std::unique_ptr<T[]> items_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// The texts the layout writer adds for the typed fields, as strings its objects can point to.
struct LayoutKeys {
    const std::string bundleIdentifier{keys::bundleIdentifier};
    const std::string bundleVersion{keys::bundleVersion};
    const std::string displayIdentifier{keys::displayIdentifier};
    const std::string displayName{keys::displayName};
    const std::string iconModDate{keys::iconModDate};
    const std::string iconLists{keys::iconLists};
    const std::string listType{keys::listType};
    const std::string folder{keys::folderListType};
};
const LayoutKeys layoutKeyTexts;

class BinaryWriter {
public:
    // Ready for another value; the tables keep their capacity.
    void reset() {
        objects_.clear();
        refs_.clear();
        keyHints_.clear();
        keysByAddress_.fill(KeyHint{});
        offsets_.clear();
        refSize_ = 1;
        out_ = Bytes();
        base_ = 0;
        used_ = 0;
        bytes_ = 0;
    }

    // Gives back tables that a very large value left behind.
    void trim() {
        constexpr std::size_t keep = std::size_t(16) << 20; // bytes
        const std::size_t held = objects_.capacity() * sizeof(Object) + refs_.capacity() * 4 +
                                 keyHints_.capacity() * sizeof(KeyHint) + offsets_.capacity() * 8 + strings_.bytes();
        if (held > keep) *this = BinaryWriter();
    }

    Bytes run(const PlistValue& top) {
        std::size_t values = 0, keys = 0, strings = 0;
        measure(top, values, keys, strings);
        // References and the string table hold 32-bit indexes.
        if (values + keys >= 0xFFFFFFFFu) throw PlistSerializationError::unwritable("binary plist: too many objects");
        // Sized for the common case, growing otherwise: keys repeat from dictionary
        // to dictionary and many strings twice or more. Oversized scratch would
        // only be handed back to the system and faulted in again on the next call.
        objects_.reserve(values + 64);
        refs_.reserve(values + 2 * keys);
        strings_.reserve(strings / 2 + 64);
        add(top);
        return finish();
    }

    Bytes run(const HomeScreenLayout& layout) {
        reserveFor(layout);
        addLayout(layout);
        return finishLayout();
    }

    // The dictionary {textKey: text, layoutKey: layout}, its entries in key order as the
    // tree's would be, after `room` bytes left for the caller.
    Bytes run(const std::string& textKey, const std::string& text, const std::string& layoutKey,
              const HomeScreenLayout& layout, std::size_t room) {
        reserveFor(layout);
        base_ = room;
        std::size_t first = 0;
        openContainer(Kind::dict, 2, first);
        const bool textFirst = textKey < layoutKey;
        for (std::size_t i = 0; i < 2; ++i) {
            if ((i == 0) == textFirst) {
                refs_[first + i] = addKey(i, textKey);
                refs_[first + 2 + i] = static_cast<std::uint32_t>(addString(text));
            } else {
                refs_[first + i] = addKey(i, layoutKey);
                refs_[first + 2 + i] = static_cast<std::uint32_t>(addLayout(layout));
            }
        }
        return finishLayout();
    }

private:
    void reserveFor(const HomeScreenLayout& layout) {
        // Folders' apps count as entries of their own.
        std::size_t entries = 0;
        const auto count = [&entries](const Page& page) {
            entries += page.entries.size();
            for (const LayoutEntry& entry : page.entries)
                if (const Folder* folder = entry.folder())
                    for (const std::vector<App>& apps : folder->pages) entries += apps.size();
        };
        count(layout.dock);
        for (const Page& page : layout.pages) count(page);
        // About a dozen objects and references per entry; the tables grow if not.
        objects_.reserve(8 * entries + 64);
        refs_.reserve(12 * entries + 64);
        strings_.reserve(3 * entries + 64);
    }

    Bytes finishLayout() {
        if (objects_.size() >= 0xFFFFFFFFu || refs_.size() >= 0xFFFFFFFFu)
            throw PlistSerializationError::unwritable("binary plist: too many objects");
        return finish();
    }

    Bytes finish() {
        const std::size_t count = objects_.size();
        refSize_ = bigendian::widthFor(count - 1);

        // Room for everything up front (grow() still checks), written through a cursor.
        // Offsets count from the header, not from the caller's room before it.
        out_.resize(base_ + headerSize + bytes_ + refs_.size() * refSize_ +
                    count * bigendian::widthFor(headerSize + bytes_) + trailerSize);
        used_ = base_;
        std::memcpy(grow(8), "bplist00", 8);
        offsets_.reserve(count);
        for (const Object& object : objects_) {
            offsets_.push_back(used_ - base_);
            write(object);
        }
        const std::uint64_t tableOffset = used_ - base_;
        const unsigned offsetSize = bigendian::widthFor(offsets_.back());
        putRun(grow(offsets_.size() * offsetSize), offsets_.data(), offsets_.size(), offsetSize);

        std::uint8_t* trailer = grow(trailerSize);
        std::memset(trailer, 0, 6);
        trailer[6] = static_cast<std::uint8_t>(offsetSize);
        trailer[7] = static_cast<std::uint8_t>(refSize_);
        bigendian::put(trailer + 8, count, 8);
        bigendian::put(trailer + 16, 0, 8);
        bigendian::put(trailer + 24, tableOffset, 8);
        out_.resize(used_);
        return std::move(out_);
    }

    // What an object is written from. Containers point at their run of references and
    // need no item: the layout's own dictionaries and lists exist only here.
    enum class Kind : std::uint8_t { value, text, date, array, dict };
    struct Object {
        const void* item; // a PlistValue, std::string or Date
        std::uint32_t firstRef;
        std::uint32_t count; // of a container
        Kind kind;
        bool ascii; // of a string: written as is rather than as UTF-16
    };

    // Big-endian values of one width, chosen once for the run.
    template <class Value>
    static void putRun(std::uint8_t* p, const Value* values, std::size_t n, unsigned width) {
        switch (width) {
        case 1:
            for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(values[i]);
            return;
        case 2:
            for (std::size_t i = 0; i < n; ++i, p += 2) {
                p[0] = static_cast<std::uint8_t>(values[i] >> 8);
                p[1] = static_cast<std::uint8_t>(values[i]);
            }
            return;
        default:
            for (std::size_t i = 0; i < n; ++i, p += width) bigendian::put(p, values[i], width);
        }
    }

    [[gnu::noinline]] void enlarge(std::size_t n) { out_.resize(std::max(out_.size() * 2, used_ + n)); }

    // The next `n` bytes of output, valid until the next call.
    [[gnu::always_inline]] std::uint8_t* grow(std::size_t n) {
        if (n > out_.size() - used_) [[unlikely]]
            enlarge(n);
        std::uint8_t* p = out_.data() + used_;
        used_ += n;
        return p;
    }

    // Counts values, keys and string values, to size the tables once.
    static void measure(const PlistValue& value, std::size_t& values, std::size_t& keys, std::size_t& strings) {
        ++values;
        if (value.isString()) {
            ++strings;
        } else if (const PlistArray* items = value.asArray()) {
            for (const PlistValue& item : *items) measure(item, values, keys, strings);
        } else if (const PlistDict* entries = value.asDict()) {
            keys += entries->size();
            for (const auto& entry : *entries) measure(entry.second, values, keys, strings);
        }
    }

    // Bytes of a marker with a count of `n`.
    static std::size_t markerBytes(std::uint64_t n) { return n < 15 ? 1 : 2 + bigendian::widthFor(n); }

    std::size_t addString(const std::string& s) {
        bool added = false;
        const std::size_t index = strings_.findOrAdd(s, objects_.size(), added);
        if (added) {
            const bool ascii = text::isAscii(s);
            // UTF-16 takes at most one unit per UTF-8 byte.
            bytes_ += markerBytes(s.size()) + (ascii ? s.size() : 2 * s.size());
            objects_.push_back(Object{&s, 0, 0, Kind::text, ascii});
        }
        return index;
    }

    // A container's object; its references follow at the returned position in refs_.
    std::size_t openContainer(Kind kind, std::size_t count, std::size_t& first) {
        const std::size_t index = objects_.size();
        first = refs_.size();
        objects_.push_back(
            {nullptr, static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(count), kind, false});
        bytes_ += markerBytes(count);
        // References are filled in as the items are added; written once their width is known.
        refs_.extend(kind == Kind::dict ? 2 * count : count);
        return index;
    }

    // A dictionary key at `position`. Dictionaries of one kind hold the same keys in the
    // same (sorted) order: the key last seen at this position usually matches, which
    // spares hashing it.
    std::uint32_t addKey(std::size_t position, const std::string& key) {
        if (keyHints_.size() <= position) keyHints_.resize(position + 1);
        KeyHint& hint = keyHints_[position];
        // The typed fields' keys are the same objects every time.
        if (hint.key == &key || (hint.key && *hint.key == key)) return hint.index;
        // Where dictionaries differ in shape, a key seen before at another position is
        // still found by its address.
        KeyHint& seen = keysByAddress_[(reinterpret_cast<std::uintptr_t>(&key) >> 4) % keysByAddress_.size()];
        if (seen.key != &key) seen = {&key, static_cast<std::uint32_t>(addString(key))};
        hint = seen;
        return hint.index;
    }

    std::size_t addDict(const PlistDict& entries) {
        std::size_t first = 0;
        const std::size_t index = openContainer(Kind::dict, entries.size(), first);
        const std::size_t n = entries.size();
        std::size_t i = 0;
        for (const auto& [key, child] : entries) {
            refs_[first + i] = addKey(i, key);
            refs_[first + n + i] = static_cast<std::uint32_t>(add(child));
            ++i;
        }
        return index;
    }

    std::size_t add(const PlistValue& value) {
        if (const std::string* s = value.asString()) return addString(*s);
        if (const PlistDict* entries = value.asDict()) return addDict(*entries);
        if (const PlistArray* items = value.asArray()) {
            std::size_t first = 0;
            const std::size_t index = openContainer(Kind::array, items->size(), first);
            for (std::size_t i = 0; i < items->size(); ++i)
                refs_[first + i] = static_cast<std::uint32_t>(add((*items)[i]));
            return index;
        }
        const std::size_t index = objects_.size();
        objects_.push_back({&value, 0, 0, Kind::value, false});
        if (const Bytes* bytes = value.asData()) {
            bytes_ += markerBytes(bytes->size()) + bytes->size();
        } else {
            bytes_ += 9; // the widest number, date or bool
        }
        return index;
    }

    std::size_t addDate(const Date& date) {
        const std::size_t index = objects_.size();
        objects_.push_back({&date, 0, 0, Kind::date, false});
        bytes_ += 9;
        return index;
    }

    // The layout's entries, in exactly the objects and order that writing the
    // PlistValue tree LayoutCodec::encode makes would give: each dictionary's keys
    // in order, the typed fields in place of any `extra` key of the same name.
    struct Field {
        const std::string* key;
        const std::string* text; // or
        const Date* date;
    };

    std::size_t addMerged(const PlistDict& extra, const Field* fields, std::size_t fieldCount,
                          const std::vector<std::vector<App>>* iconLists) {
        std::size_t count = extra.size() + fieldCount;
        {
            // Extra keys that a field replaces are not counted twice.
            auto it = extra.begin();
            for (std::size_t f = 0; f < fieldCount && it != extra.end(); ++f) {
                it = std::lower_bound(it, extra.end(), *fields[f].key,
                                      [](const auto& entry, const std::string& key) { return entry.first < key; });
                if (it != extra.end() && it->first == *fields[f].key) --count;
            }
        }
        std::size_t first = 0;
        const std::size_t index = openContainer(Kind::dict, count, first);
        auto it = extra.begin();
        std::size_t f = 0;
        // An app's display identifier is mostly its bundle identifier, the first field:
        // the same text is the same object, found without hashing it again.
        std::optional<std::size_t> firstText;
        for (std::size_t i = 0; i < count; ++i) {
            const bool takeField = f < fieldCount && (it == extra.end() || *fields[f].key <= it->first);
            if (takeField) {
                const Field& field = fields[f++];
                if (it != extra.end() && it->first == *field.key) ++it;
                refs_[first + i] = addKey(i, *field.key);
                std::size_t child;
                if (field.text && firstText && *field.text == *fields[0].text) {
                    child = *firstText;
                } else if (field.text) {
                    child = addString(*field.text);
                    if (&field == fields) firstText = child;
                } else if (field.date) {
                    child = addDate(*field.date);
                } else {
                    child = addIconLists(*iconLists);
                }
                refs_[first + count + i] = static_cast<std::uint32_t>(child);
            } else {
                refs_[first + i] = addKey(i, it->first);
                refs_[first + count + i] = static_cast<std::uint32_t>(add(it->second));
                ++it;
            }
        }
        return index;
    }

    std::size_t addApp(const App& app) {
        Field fields[5];
        std::size_t n = 0;
        if (app.bundleIdentifier) fields[n++] = {&layoutKeys().bundleIdentifier, &*app.bundleIdentifier, nullptr};
        if (app.bundleVersion) fields[n++] = {&layoutKeys().bundleVersion, &*app.bundleVersion, nullptr};
        fields[n++] = {&layoutKeys().displayIdentifier, &app.displayIdentifier, nullptr};
        if (app.displayName) fields[n++] = {&layoutKeys().displayName, &*app.displayName, nullptr};
        if (app.iconModDate) fields[n++] = {&layoutKeys().iconModDate, nullptr, &*app.iconModDate};
        return addMerged(app.extra, fields, n, nullptr);
    }

    std::size_t addIconLists(const std::vector<std::vector<App>>& pages) {
        std::size_t first = 0;
        const std::size_t index = openContainer(Kind::array, pages.size(), first);
        for (std::size_t i = 0; i < pages.size(); ++i) {
            std::size_t appsFirst = 0;
            refs_[first + i] = static_cast<std::uint32_t>(openContainer(Kind::array, pages[i].size(), appsFirst));
            for (std::size_t j = 0; j < pages[i].size(); ++j)
                refs_[appsFirst + j] = static_cast<std::uint32_t>(addApp(pages[i][j]));
        }
        return index;
    }

    std::size_t addFolder(const Folder& folder) {
        const Field fields[3] = {{&layoutKeys().displayName, &folder.displayName, nullptr},
                                 {&layoutKeys().iconLists, nullptr, nullptr},
                                 {&layoutKeys().listType, &layoutKeys().folder, nullptr}};
        return addMerged(folder.extra, fields, 3, &folder.pages);
    }

    std::size_t addEntry(const LayoutEntry& entry) {
        switch (entry.kind()) {
        case LayoutEntry::Kind::app: return addApp(*entry.app());
        case LayoutEntry::Kind::folder: return addFolder(*entry.folder());
        case LayoutEntry::Kind::widget: return addDict(entry.widget()->raw);
        case LayoutEntry::Kind::unknown: break;
        }
        return add(*entry.unknownValue());
    }

    std::size_t addPage(const Page& page) {
        std::size_t first = 0;
        const std::size_t index = openContainer(Kind::array, page.entries.size(), first);
        for (std::size_t i = 0; i < page.entries.size(); ++i)
            refs_[first + i] = static_cast<std::uint32_t>(addEntry(page.entries[i]));
        return index;
    }

    std::size_t addLayout(const HomeScreenLayout& layout) {
        std::size_t first = 0;
        const std::size_t index = openContainer(Kind::array, layout.pages.size() + 1, first);
        refs_[first] = static_cast<std::uint32_t>(addPage(layout.dock));
        for (std::size_t i = 0; i < layout.pages.size(); ++i)
            refs_[first + 1 + i] = static_cast<std::uint32_t>(addPage(layout.pages[i]));
        return index;
    }

    static const LayoutKeys& layoutKeys() { return layoutKeyTexts; }

    [[gnu::always_inline]] void writeMarker(std::uint8_t kind, std::uint64_t count) {
        if (count < 15) {
            *grow(1) = static_cast<std::uint8_t>((kind << 4) | count);
            return;
        }
        *grow(1) = static_cast<std::uint8_t>((kind << 4) | 0x0F);
        writeUnsigned(count);
    }

    void writeUnsigned(std::uint64_t value) {
        const unsigned width = bigendian::widthFor(value);
        std::uint8_t* p = grow(1 + width);
        p[0] = static_cast<std::uint8_t>(0x10 | std::countr_zero(width));
        bigendian::put(p + 1, value, width);
    }

    void writeRefs(std::size_t first, std::size_t count) {
        putRun(grow(count * refSize_), refs_.data() + first, count, refSize_);
    }

    void writeString(const std::string& s, bool ascii) {
        if (ascii) {
            writeMarker(0x5, s.size());
            if (!s.empty()) std::memcpy(grow(s.size()), s.data(), s.size());
            return;
        }
        if (text::isValidUtf8(s)) return writeWellFormedUtf16(s);
        std::u16string units;
        units.reserve(s.size());
        for (char32_t cp : text::toUtf32(s)) { // ill-formed bytes become U+FFFD
            if (cp >= 0x10000) {
                cp -= 0x10000;
                units.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
                units.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
            } else {
                units.push_back(static_cast<char16_t>(cp));
            }
        }
        writeMarker(0x6, units.size());
        std::uint8_t* p = grow(units.size() * 2);
        for (char16_t unit : units) {
            *p++ = static_cast<std::uint8_t>(unit >> 8);
            *p++ = static_cast<std::uint8_t>(unit);
        }
    }

    // Well-formed UTF-8 as UTF-16 straight into the output, without the code points in between.
    void writeWellFormedUtf16(std::string_view s) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
        const std::size_t n = s.size();
        std::size_t count = 0; // one unit per lead byte, two for a four-byte sequence
        for (std::size_t i = 0; i < n; ++i) count += (bytes[i] & 0xC0) != 0x80 ? 1 + (bytes[i] >= 0xF0) : 0;
        writeMarker(0x6, count);
        std::uint8_t* p = grow(count * 2);
        const auto put = [&p](char32_t unit) {
            *p++ = static_cast<std::uint8_t>(unit >> 8);
            *p++ = static_cast<std::uint8_t>(unit);
        };
        for (std::size_t i = 0; i < n;) {
            const unsigned char b = bytes[i];
            if (b < 0x80) {
                put(b);
                i += 1;
            } else if (b < 0xE0) {
                put(static_cast<char32_t>((b & 0x1F) << 6 | (bytes[i + 1] & 0x3F)));
                i += 2;
            } else if (b < 0xF0) {
                put(static_cast<char32_t>((b & 0x0F) << 12 | (bytes[i + 1] & 0x3F) << 6 | (bytes[i + 2] & 0x3F)));
                i += 3;
            } else {
                const char32_t cp = static_cast<char32_t>((b & 0x07) << 18 | (bytes[i + 1] & 0x3F) << 12 |
                                                          (bytes[i + 2] & 0x3F) << 6 | (bytes[i + 3] & 0x3F)) -
                                    0x10000;
                put(0xD800 + (cp >> 10));
                put(0xDC00 + (cp & 0x3FF));
                i += 4;
            }
        }
    }

    void write(const Object& object) {
        switch (object.kind) {
        case Kind::text: return writeString(*static_cast<const std::string*>(object.item), object.ascii);
        case Kind::date: return writeDate(*static_cast<const Date*>(object.item));
        case Kind::array: writeMarker(0xA, object.count); return writeRefs(object.firstRef, object.count);
        case Kind::dict:
            writeMarker(0xD, object.count);
            return writeRefs(object.firstRef, 2 * static_cast<std::size_t>(object.count));
        case Kind::value: break;
        }
        const PlistValue& value = *static_cast<const PlistValue*>(object.item);
        switch (value.type()) {
        case PlistValue::Type::string: return writeString(*value.asString(), object.ascii);
        case PlistValue::Type::integer: {
            const std::int64_t v = *value.asInteger();
            // 1, 2 and 4 bytes read as unsigned; everything else takes 8 signed bytes.
            if (v >= 0 && static_cast<std::uint64_t>(v) <= 0xFFFFFFFFu)
                return writeUnsigned(static_cast<std::uint64_t>(v));
            std::uint8_t* p = grow(9);
            p[0] = 0x13;
            return bigendian::put(p + 1, static_cast<std::uint64_t>(v), 8);
        }
        case PlistValue::Type::real: {
            std::uint8_t* p = grow(9);
            p[0] = 0x23;
            return bigendian::put(p + 1, std::bit_cast<std::uint64_t>(*value.asReal()), 8);
        }
        case PlistValue::Type::boolean: *grow(1) = *value.asBoolean() ? 0x09 : 0x08; return;
        case PlistValue::Type::date: return writeDate(*value.asDate());
        case PlistValue::Type::data: {
            const Bytes& bytes = *value.asData();
            writeMarker(0x4, bytes.size());
            if (!bytes.empty()) std::memcpy(grow(bytes.size()), bytes.data(), bytes.size());
            return;
        }
        case PlistValue::Type::array:
        case PlistValue::Type::dict: break; // containers have their own kinds
        }
    }

    void writeDate(const Date& date) {
        std::uint8_t* p = grow(9);
        p[0] = 0x33;
        bigendian::put(p + 1, std::bit_cast<std::uint64_t>(date.secondsSinceReferenceDate), 8);
    }

    PlainBuffer<Object> objects_;
    PlainBuffer<std::uint32_t> refs_;
    struct KeyHint {
        const std::string* key = nullptr; // a key already added, in the value being written
        std::uint32_t index = 0;          // its object
    };
    std::vector<KeyHint> keyHints_; // by position in a dictionary
    // By a hash of the key's address; a key object keeps its text while a value is written.
    std::array<KeyHint, 64> keysByAddress_{};
    std::vector<std::uint64_t> offsets_;
    StringTable strings_;
    unsigned refSize_ = 1;
    Bytes out_;
    std::size_t base_ = 0;  // bytes of out_ before the header, left to the caller
    std::size_t used_ = 0;  // bytes of out_ written
    std::size_t bytes_ = 0; // bound on the objects' bytes, references aside
};

} // namespace

PlistValue readBinary(const std::uint8_t* bytes, std::size_t size, RepeatedPlistKeys repeatedKeys) {
    Reader reader(bytes, size);
    reader.refuseRepeatedKeys(repeatedKeys == RepeatedPlistKeys::refused);
    return reader.run();
}

std::optional<HomeScreenLayout> readLayoutBinary(const std::uint8_t* bytes, std::size_t size) {
    try {
        return Reader(bytes, size).runLayout();
    } catch (...) {
        // Declined, whatever stopped it: the general reading reports the fault in its own words.
        return std::nullopt;
    }
}

bool walkBinary(const std::uint8_t* bytes, std::size_t size, ValueWalker& walker) {
    try {
        Reader(bytes, size).runWalk(walker);
        return true;
    } catch (...) {
        // Declined, whatever stopped it: the general reading reports the fault in its own words.
        return false;
    }
}

std::optional<std::vector<LookupApp>> readLookupBinary(const std::uint8_t* bytes, std::size_t size) {
    try {
        return Reader(bytes, size).runLookup();
    } catch (...) {
        // Declined, whatever stopped it: the general reading reports the fault in its own words.
        return std::nullopt;
    }
}

namespace {

template <class Run>
Bytes writeWithScratch(const Run& run) {
    // The writer's tables stay with the thread between calls: for a large value
    // they would otherwise be allocated afresh each time and, once freed, handed
    // back to the system only to be faulted in again on the next call.
    thread_local BinaryWriter scratch;
    thread_local bool busy = false;
    if (busy) { // not expected: writing does not call back
        BinaryWriter fresh;
        return run(fresh);
    }
    busy = true;
    struct Release {
        ~Release() {
            scratch.trim();
            busy = false;
        }
    } release;
    scratch.reset();
    return run(scratch);
}

} // namespace

Bytes writeBinary(const PlistValue& value) {
    return writeWithScratch([&](BinaryWriter& writer) { return writer.run(value); });
}

Bytes writeBinary(const HomeScreenLayout& layout) {
    return writeWithScratch([&](BinaryWriter& writer) { return writer.run(layout); });
}

Bytes writeBinaryRequest(const std::string& textKey, const std::string& text, const std::string& layoutKey,
                         const HomeScreenLayout& layout, std::size_t room) {
    return writeWithScratch([&](BinaryWriter& writer) { return writer.run(textKey, text, layoutKey, layout, room); });
}

} // namespace tessellon::plist
