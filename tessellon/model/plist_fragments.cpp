/*
 * Copies the objects reachable from one value out of a binary property list as a run that can be
 * moved, and joins such runs with new arrays and dictionaries into a whole list. ObjectReader
 * checks the trailer, finds each object's extent through the offset table, and renumbers the
 * reached objects from zero in the order first reached, recording where each object and each
 * reference sits. Fragment::place then touches only those reference sites: it shifts them in place
 * for a new base, or rebuilds the bytes for a new width. FragmentList numbers its items in the
 * order they are added. finish places every fragment, writes the containers, the offset table and
 * the trailer, and keeps the result as pieces that point into the fragments' buffers and its own.
 */
#include "tessellon/model/plist_fragments.h"

#include "tessellon/model/big_endian.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string>

namespace tessellon::plist {

namespace {

constexpr std::size_t listHeaderSize = 8;
// The trailer is six unused bytes, the offset width, the reference width, then three 8-byte
// big-endian fields: object count, top object and offset-table position. The constructor reads
// them in that order and finish writes them in the same order.
constexpr std::size_t listTrailerSize = 32;

[[noreturn]] void refuse(const std::string& what) {
    throw PlistSerializationError::unwritable("binary plist fragment: " + what);
}

// Widths of 8 or more take any value, which also keeps the shift below 64 bits. For example,
// fitsIn(255, 1) holds, but fitsIn(256, 1) does not, since 256 >> 8 is 1.
bool fitsIn(std::uint64_t value, unsigned width) { return width >= 8 || value >> (8 * width) == 0; }

// A word as big-endian bytes hold it, and back.
template <class Word>
Word bigEndian(Word value) {
    // A byte swap is its own inverse, so the same call turns stored bytes into a native number and
    // a native number back into stored bytes.
    if constexpr (sizeof(Word) == 1 || std::endian::native == std::endian::big) return value;
    else if constexpr (sizeof(Word) == 2) return static_cast<Word>(__builtin_bswap16(value));
    else if constexpr (sizeof(Word) == 4) return __builtin_bswap32(value);
    else return __builtin_bswap64(value);
}

// Adds `delta` to every reference, each as wide as `Word`, modulo that width. A draft save
// runs this over every page behind one whose objects changed in number.
template <class Word>
void shiftReferences(std::uint8_t* bytes, const std::vector<std::uint32_t>& sites, std::uint64_t delta) {
    // Truncating to Word makes the sum wrap at the reference's width. With one-byte references and
    // the base moving from 250 to 4, delta is 2^64 - 246 and step is 10. A reference 252 (object
    // 2) becomes 262 mod 256 = 6, which is 4 + 2.
    const auto step = static_cast<Word>(delta);
    for (const std::uint32_t site : sites) {
        Word value;
        std::memcpy(&value, bytes + site, sizeof value);
        // The inner cast is needed because 8- and 16-bit sums are promoted to int.
        value = bigEndian(static_cast<Word>(bigEndian(value) + step));
        std::memcpy(bytes + site, &value, sizeof value);
    }
}

} // namespace

// Reads where a binary property list's objects lie and which objects they name, without
// decoding them, and copies runs of them out as fragments.
class ObjectReader {
public:
    ObjectReader(const std::uint8_t* data, std::size_t size) : data_(data) {
        // At least one object byte must sit between the header and the trailer, and the version
        // must be "00".
        if (size < listHeaderSize + listTrailerSize + 1 || std::memcmp(data, "bplist00", listHeaderSize) != 0)
            refuse("not a binary property list");
        const std::uint8_t* trailer = data + size - listTrailerSize;
        offsetWidth_ = trailer[6];
        refWidth_ = trailer[7];
        count_ = bigendian::read(trailer + 8, 8);
        top_ = bigendian::read(trailer + 16, 8);
        table_ = bigendian::read(trailer + 24, 8);
        // Widths stay within 1 to 8 because every offset and reference is read through
        // bigendian::read at that width.
        if (offsetWidth_ < 1 || offsetWidth_ > 8 || refWidth_ < 1 || refWidth_ > 8) refuse("bad trailer sizes");
        if (count_ == 0 || top_ >= count_) refuse("bad object count");
        const std::uint64_t tableLimit = size - listTrailerSize;
        // Dividing instead of multiplying count_ by offsetWidth_ keeps the check from overflowing.
        // For example, with 100 bytes the table must end by byte 68, so a table at 60 with 2-byte
        // offsets holds at most 4 entries.
        if (table_ < listHeaderSize || table_ > tableLimit || count_ > (tableLimit - table_) / offsetWidth_)
            refuse("offset table out of range");
        // Numbers within a fragment, and number_ itself, are 32-bit.
        if (count_ > std::numeric_limits<std::uint32_t>::max()) refuse("too many objects");
        // All zero means no object has a number yet; extract relies on this.
        number_.assign(static_cast<std::size_t>(count_), 0);
    }

    std::uint64_t top() const { return top_; }

    // The items an array object names.
    std::vector<std::uint64_t> arrayItems(std::uint64_t index) const {
        const Shape shape = shapeOf(index);
        // shapeOf has already checked the offset and the extent; a high nibble of 0xA marks an
        // array.
        if (data_[shape.start] >> 4 != 0xA) refuse("not an array");
        std::vector<std::uint64_t> items;
        items.reserve(static_cast<std::size_t>(shape.refCount));
        for (std::uint64_t i = 0; i < shape.refCount; ++i) items.push_back(reference(shape.refsAt, i));
        return items;
    }

    // The objects reachable from `root`, numbered in the order they are first reached, the
    // root first, their references `width` bytes wide when that names them all.
    Fragment extract(std::uint64_t root, unsigned width) {
        reached_.clear();
        shapes_.clear();
        numbers_.clear();
        // The root is reached first, so it gets number 0, which matches the fragment's default
        // top_.
        reach(root);
        std::size_t bytes = 0;
        // reached_ grows while this loop runs, because each reference may reach a new object.
        // Objects are therefore numbered breadth-first, each at most once, so shared or cyclic
        // references end the loop.
        for (std::size_t i = 0; i < reached_.size(); ++i) {
            const Shape shape = shapeOf(reached_[i]);
            shapes_.push_back(shape);
            for (std::uint64_t k = 0; k < shape.refCount; ++k) numbers_.push_back(reach(reference(shape.refsAt, k)));
            // Old references are left out of the count because they are written again at the
            // fragment's width.
            bytes += static_cast<std::size_t>(shape.end - shape.start - shape.refCount * refWidth_);
        }
        Fragment fragment;
        // The width is raised to what bigendian::widthFor gives for the largest number,
        // reached_.size() - 1, when the requested width is too narrow.
        fragment.width_ = std::max(width, bigendian::widthFor(reached_.size() - 1));
        bytes += numbers_.size() * fragment.width_;
        if (bytes > std::numeric_limits<std::uint32_t>::max()) refuse("too large");
        fragment.bytes_.resize(bytes);
        fragment.starts_.resize(shapes_.size());
        fragment.sites_.resize(numbers_.size());
        std::uint8_t* out = fragment.bytes_.data();
        std::size_t at = 0;
        std::size_t ref = 0;
        for (std::size_t i = 0; i < shapes_.size(); ++i) {
            const Shape& shape = shapes_[i];
            fragment.starts_[i] = static_cast<std::uint32_t>(at);
            const std::size_t head =
                static_cast<std::size_t>((shape.refCount ? shape.refsAt : shape.end) - shape.start);
            std::memcpy(out + at, data_ + shape.start, head);
            at += head;
            for (std::uint64_t k = 0; k < shape.refCount; ++k, ++ref) {
                fragment.sites_[ref] = static_cast<std::uint32_t>(at);
                bigendian::put(out + at, numbers_[ref], fragment.width_);
                at += fragment.width_;
            }
        }
        // Only the entries this extraction set are cleared, so the next extract from the same
        // reader again starts from all zeros.
        for (const std::uint64_t index : reached_) number_[static_cast<std::size_t>(index)] = 0;
        return fragment;
    }

private:
    struct Shape {
        std::uint64_t start;
        std::uint64_t refsAt = 0;
        std::uint64_t refCount = 0;
        std::uint64_t end = 0;
    };

    // The object's number in the fragment being made, given now if it has none.
    std::uint32_t reach(std::uint64_t index) {
        std::uint32_t& number = number_[static_cast<std::size_t>(index)];
        if (number == 0) {
            reached_.push_back(index);
            // The stored number is one more than the returned one, so zero can stand for "not
            // reached": the first object reached stores 1 and returns 0.
            number = static_cast<std::uint32_t>(reached_.size());
        }
        return number - 1;
    }

    std::uint64_t reference(std::uint64_t refsAt, std::uint64_t i) const {
        const std::uint64_t ref = bigendian::read(data_ + refsAt + i * refWidth_, refWidth_);
        // Each reference is checked against count_, so shapeOf never indexes past the offset
        // table.
        if (ref >= count_) refuse("object reference out of range");
        return ref;
    }

    // A count held in a marker's low bits, or in the integer after the marker.
    std::uint64_t countAt(std::uint8_t marker, std::uint64_t& pos) const {
        if ((marker & 0x0F) != 0x0F) return marker & 0x0F;
        // A low nibble of 0xF means an integer object follows, of 1, 2, 4 or 8 bytes. For example,
        // 0x11 followed by two bytes gives a 2-byte count. The integer must lie before the offset
        // table.
        if (pos >= table_ || data_[pos] >> 4 != 0x1 || (data_[pos] & 0x0F) > 3) refuse("bad count");
        const unsigned width = 1u << (data_[pos] & 0x0F);
        if (width > table_ - pos - 1) refuse("object runs past its bounds");
        const std::uint64_t count = bigendian::read(data_ + pos + 1, width);
        pos += 1 + width;
        return count;
    }

    // `count` units of `unit` bytes from `pos`, within the objects.
    std::uint64_t endOf(std::uint64_t pos, std::uint64_t count, std::uint64_t unit) const {
        // Dividing keeps pos + count * unit from overflowing; every caller passes a nonzero unit.
        if (pos > table_ || count > (table_ - pos) / unit) refuse("object runs past its bounds");
        return pos + count * unit;
    }

    Shape shapeOf(std::uint64_t index) const {
        // Every index given here is below count_: either the top, checked in the constructor, or a
        // reference checked by reference().
        Shape shape{bigendian::read(data_ + table_ + index * offsetWidth_, offsetWidth_)};
        if (shape.start < listHeaderSize || shape.start >= table_) refuse("object offset out of range");
        const std::uint8_t marker = data_[shape.start];
        const unsigned low = marker & 0x0F;
        std::uint64_t pos = shape.start + 1;
        switch (marker >> 4) {
        case 0x0:
            // These marker-only objects are one byte long.
            if (low != 0x0 && low != 0x8 && low != 0x9 && low != 0xF) refuse("unknown object marker");
            shape.end = pos;
            break;
        case 0x1:
        case 0x2:
            if (low > 4) refuse("bad number size");
            // Numbers take 2^low bytes, so at most 16 bytes.
            shape.end = endOf(pos, 1, std::uint64_t{1} << low);
            break;
        case 0x3:
            if (low != 3) refuse("bad date marker");
            shape.end = endOf(pos, 1, 8);
            break;
        case 0x4:
        case 0x5:
        case 0x6: {
            // The count moves `pos` past itself, so it is read before `pos` is passed on.
            const std::uint64_t count = countAt(marker, pos);
            // Objects of kind 0x6 hold two bytes per unit; kinds 0x4 and 0x5 hold one.
            shape.end = endOf(pos, count, marker >> 4 == 0x6 ? 2 : 1);
            break;
        }
        case 0x8: shape.end = endOf(pos, 1, low + 1); break;
        case 0xA:
        case 0xC:
        case 0xD: {
            const std::uint64_t count = countAt(marker, pos);
            // A dictionary holds count key references and then count value references, so doubling
            // the count must not overflow.
            if (marker >> 4 == 0xD && count > std::numeric_limits<std::uint64_t>::max() / 2) refuse("bad count");
            shape.refsAt = pos;
            shape.refCount = marker >> 4 == 0xD ? 2 * count : count;
            shape.end = endOf(pos, shape.refCount, refWidth_);
            break;
        }
        default: refuse("unknown object marker");
        }
        return shape;
    }

    const std::uint8_t* data_;
    unsigned offsetWidth_ = 1;
    unsigned refWidth_ = 1;
    std::uint64_t count_ = 0;
    std::uint64_t top_ = 0;
    std::uint64_t table_ = 0;
    std::vector<std::uint32_t> number_;  // an object's number in the fragment being made, plus one
    std::vector<std::uint64_t> reached_; // the fragment's objects
    std::vector<Shape> shapes_;          // theirs
    std::vector<std::uint32_t> numbers_; // what their references name in the fragment
};

Fragment Fragment::of(const PlistValue& value, unsigned width) {
    // extract copies every byte it keeps into the fragment, so the serialized list can be dropped
    // when this returns.
    const Bytes bytes = value.plistData(PlistFormat::binary);
    ObjectReader reader(bytes.data(), bytes.size());
    return reader.extract(reader.top(), width);
}

std::vector<Fragment> Fragment::itemsOf(const Bytes& list, unsigned width) {
    ObjectReader reader(list.data(), list.size());
    std::vector<Fragment> fragments;
    const std::vector<std::uint64_t> items = reader.arrayItems(reader.top());
    fragments.reserve(items.size());
    // One reader serves all items, and each extract starts its numbering over, so an object two
    // items share is copied into both fragments.
    for (const std::uint64_t item : items) fragments.push_back(reader.extract(item, width));
    return fragments;
}

void Fragment::place(std::uint64_t base, unsigned width) {
    if (width != 1 && width != 2 && width != 4 && width != 8) refuse("bad reference width");
    // An empty fragment has no references to check. Otherwise the last number must fit the width:
    // 10 objects at base 250 end at 259, which one byte cannot hold.
    if (!starts_.empty() && (base > std::numeric_limits<std::uint64_t>::max() - (objectCount() - 1) ||
                             !fitsIn(base + objectCount() - 1, width)))
        refuse("references too narrow for their objects");
    // rewrite also sets the new base, so no rebase follows it.
    if (width != width_) return rewrite(base, width);
    if (base != base_) rebase(base);
}

void Fragment::rebase(std::uint64_t base) {
    // A base moving down gives a wrapped delta, which shiftReferences reduces to the reference
    // width.
    const std::uint64_t delta = base - base_; // modulo 2^64, as the sums are
    switch (width_) {
    case 1: shiftReferences<std::uint8_t>(bytes_.data(), sites_, delta); break;
    case 2: shiftReferences<std::uint16_t>(bytes_.data(), sites_, delta); break;
    case 4: shiftReferences<std::uint32_t>(bytes_.data(), sites_, delta); break;
    default: shiftReferences<std::uint64_t>(bytes_.data(), sites_, delta); break;
    }
    base_ = base;
}

void Fragment::rewrite(std::uint64_t base, unsigned width) {
    // Each reference changes from width_ to width bytes. For example, 100 bytes with 10 one-byte
    // references become 110 bytes at width 2.
    const std::size_t size = bytes_.size() - sites_.size() * width_ + sites_.size() * width;
    if (size > std::numeric_limits<std::uint32_t>::max()) refuse("too large");
    Bytes out(size);
    std::size_t from = 0;   // next byte of bytes_ to copy
    std::size_t at = 0;     // where it goes in out
    std::size_t object = 0; // next start to move
    for (std::uint32_t& site : sites_) {
        // sites_ and starts_ both ascend, so a single pass moves each start that comes before this
        // site. The start moves by the same amount that `at` has run ahead of `from`.
        for (; object < starts_.size() && starts_[object] < site; ++object)
            starts_[object] = static_cast<std::uint32_t>(at + (starts_[object] - from));
        std::memcpy(out.data() + at, bytes_.data() + from, site - from);
        at += site - from;
        // Subtracting the old base gives back the fragment's own number, and the new base is added
        // to it.
        const std::uint64_t number = bigendian::read(bytes_.data() + site, width_) - base_;
        from = site + width_;
        site = static_cast<std::uint32_t>(at);
        bigendian::put(out.data() + at, number + base, width);
        at += width;
    }
    for (; object < starts_.size(); ++object)
        starts_[object] = static_cast<std::uint32_t>(at + (starts_[object] - from));
    if (from < bytes_.size()) std::memcpy(out.data() + at, bytes_.data() + from, bytes_.size() - from);
    bytes_ = std::move(out);
    base_ = base;
    width_ = width;
    // The cached offsets were built from the old starts, so they are marked as absent; 0 is never
    // a valid width.
    offsetWidth_ = 0;
}

std::string_view Fragment::offsets(std::uint64_t at, unsigned width) {
    if (offsetWidth_ != width || offsetsAt_ != at) {
        // Starts ascend, so checking the last one covers them all.
        if (!fitsIn(at + lastStart(), width)) refuse("offsets too narrow for their objects");
        offsets_.resize(starts_.size() * width);
        std::uint8_t* p = offsets_.data();
        for (const std::uint32_t start : starts_) {
            bigendian::put(p, at + start, width);
            p += width;
        }
        offsetsAt_ = at;
        offsetWidth_ = width;
    }
    return {reinterpret_cast<const char*>(offsets_.data()), offsets_.size()};
}

void FragmentList::clear() {
    refWidth_ = 0;
    items_.clear();
    refs_.clear();
    count_ = 0;
    containers_.clear();
    pieces_.clear();
    size_ = 0;
}

std::uint64_t FragmentList::add(Fragment& fragment) {
    // An empty fragment has no root to number.
    if (fragment.objectCount() == 0) refuse("an empty fragment");
    // The fragment's objects take the next objectCount() numbers, starting at count_.
    items_.push_back({&fragment, 0, 0, 0, count_, 0, 0, 0});
    count_ += fragment.objectCount();
    // For example, after 3 objects, a fragment of 5 with top 0 returns 3, and the next item is
    // numbered 8.
    return items_.back().first + fragment.top();
}

std::uint64_t FragmentList::addArray(std::span<const std::uint64_t> items) { return addContainer(0xA, items, {}); }

std::uint64_t FragmentList::addDict(std::span<const std::uint64_t> keys, std::span<const std::uint64_t> values) {
    if (keys.size() != values.size()) refuse("keys and values differ in number");
    return addContainer(0xD, keys, values);
}

std::uint64_t FragmentList::addContainer(std::uint8_t kind, std::span<const std::uint64_t> first,
                                         std::span<const std::uint64_t> second) {
    const std::size_t firstRef = refs_.size();
    for (const auto* part : {&first, &second}) {
        for (const std::uint64_t ref : *part) {
            // Only objects already added can be named, so the list never holds a forward
            // reference.
            if (ref >= count_) refuse("a reference to an object not yet added");
            // The spans go into refs_ back to back, first then second, which gives a dictionary
            // all its keys and then all its values.
            refs_.push_back(ref);
        }
    }
    items_.push_back({nullptr, kind, firstRef, first.size(), count_, 0, 0, 0});
    // A container takes a single number of its own.
    return count_++;
}

std::uint64_t FragmentList::layOut(unsigned refWidth, std::uint64_t& lastStart) {
    containers_.clear();
    // Objects start right after the eight-byte header, and each item follows the one before it.
    std::uint64_t at = listHeaderSize;
    for (Item& item : items_) {
        item.start = at;
        lastStart = at;
        if (item.fragment) {
            // Placing sets the fragment's references to this list's numbering and width before its
            // bytes are measured or copied.
            item.fragment->place(item.first, refWidth);
            lastStart = at + item.fragment->lastStart();
            at += item.fragment->objects().size();
            continue;
        }
        item.written = containers_.size();
        const std::uint64_t entries = item.entries;
        const unsigned countWidth = bigendian::widthFor(entries);
        const std::size_t refCount = item.kind == 0xD ? 2 * item.entries : item.entries;
        // The size is a marker, plus an integer marker and the count when there are 15 or more
        // entries, then the references. For 20 items with one-byte counts and references, that is
        // 1 + 1 + 1 + 20 = 23 bytes.
        containers_.resize(item.written + (entries < 15 ? 1 : 2 + countWidth) + refCount * refWidth);
        // The pointer is taken after the resize, which may move the buffer.
        std::uint8_t* p = containers_.data() + item.written;
        if (entries < 15) {
            *p++ = static_cast<std::uint8_t>(item.kind << 4 | entries);
        } else {
            *p++ = static_cast<std::uint8_t>(item.kind << 4 | 0x0F);
            *p++ = static_cast<std::uint8_t>(0x10 | std::countr_zero(countWidth));
            bigendian::put(p, entries, countWidth);
            p += countWidth;
        }
        for (std::size_t i = 0; i < refCount; ++i, p += refWidth) bigendian::put(p, refs_[item.firstRef + i], refWidth);
        item.length = containers_.size() - item.written;
        at += item.length;
    }
    return at;
}

void FragmentList::appendPiece(std::string_view piece) {
    if (piece.empty()) return;
    size_ += piece.size();
    // Runs that follow one another in memory go out as one.
    if (!pieces_.empty() && pieces_.back().data() + pieces_.back().size() == piece.data()) {
        pieces_.back() = std::string_view(pieces_.back().data(), pieces_.back().size() + piece.size());
        return;
    }
    pieces_.push_back(piece);
}

void FragmentList::finish(std::uint64_t top) {
    if (count_ == 0 || top >= count_) refuse("no such top object");
    // The largest object number, count_ - 1, decides how wide references must be.
    const unsigned refWidth = bigendian::widthFor(count_ - 1);
    std::uint64_t lastStart = listHeaderSize;
    // The layout must come first, because the offset width depends on where the last object
    // starts.
    const std::uint64_t tableOffset = layOut(refWidth, lastStart);
    const unsigned offsetWidth = bigendian::widthFor(lastStart);

    // The previous finish's pieces are dropped; they may point at buffers that layOut has just
    // rewritten.
    pieces_.clear();
    size_ = 0;
    static constexpr char header[] = "bplist00";
    appendPiece(std::string_view(header, listHeaderSize));
    for (const Item& item : items_) {
        if (item.fragment) {
            appendPiece(item.fragment->objects());
        } else {
            appendPiece(
                std::string_view(reinterpret_cast<const char*>(containers_.data()) + item.written, item.length));
        }
    }

    // Resized, never cleared: what it held is overwritten, not filled first.
    table_.resize(static_cast<std::size_t>(count_) * offsetWidth + listTrailerSize);
    std::uint8_t* p = table_.data();
    for (const Item& item : items_) {
        if (item.fragment) {
            // A fragment's offsets count from the spot in the list where its objects begin.
            const std::string_view offsets = item.fragment->offsets(item.start, offsetWidth);
            std::memcpy(p, offsets.data(), offsets.size());
            p += offsets.size();
        } else {
            bigendian::put(p, item.start, offsetWidth);
            p += offsetWidth;
        }
    }
    // Trailer bytes 0 to 5 are written as zeros.
    std::memset(p, 0, 6);
    p[6] = static_cast<std::uint8_t>(offsetWidth);
    p[7] = static_cast<std::uint8_t>(refWidth);
    bigendian::put(p + 8, count_, 8);
    bigendian::put(p + 16, top, 8);
    bigendian::put(p + 24, tableOffset, 8);
    refWidth_ = refWidth;
    appendPiece(std::string_view(reinterpret_cast<const char*>(table_.data()), table_.size()));
}

Bytes FragmentList::bytes() const {
    Bytes joined;
    // size_ is the total of all pieces, so one reservation holds the joined list.
    joined.reserve(static_cast<std::size_t>(size_));
    for (const std::string_view piece : pieces_) joined.insert(joined.end(), piece.begin(), piece.end());
    return joined;
}

} // namespace tessellon::plist
