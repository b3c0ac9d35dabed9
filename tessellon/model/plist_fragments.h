#pragma once

#include "tessellon/model/plist_value.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// Binary property lists ("bplist00") put together from parts written apart: the objects of a
// value are written once and then placed, as bytes, into every later list that holds the value.
namespace tessellon::plist {

// The objects of one value as the binary writer writes them, with their references counted
// from the fragment's first object, so that the run can sit anywhere in a list: placing it
// rewrites only the references. Copyable; one thread at a time.
class Fragment {
public:
    Fragment() = default;

    // The objects PlistValue::plistData(PlistFormat::binary) writes for `value`. Throws
    // PlistSerializationError as that does. References are made `width` bytes wide, or as
    // wide as they must be: the width of the list the fragment goes to spares rewriting them.
    static Fragment of(const PlistValue& value, unsigned width = 1);
    // The objects reachable from each of the top array's items of a binary property list, one
    // fragment per item in order (objects two items share are in both). Throws
    // PlistSerializationError when the bytes are not such a list.
    static std::vector<Fragment> itemsOf(const Bytes& list, unsigned width = 1);

    std::size_t objectCount() const { return starts_.size(); }
    // The root's place among the fragment's objects.
    std::uint64_t top() const { return top_; }

    // References name the object `base` + i for the fragment's object i, `width` bytes wide
    // (1, 2, 4 or 8; wide enough for base + objectCount() - 1). Rewrites only what differs.
    void place(std::uint64_t base, unsigned width);
    std::uint64_t base() const { return base_; }
    unsigned width() const { return width_; }
    // The objects as placed, one after another.
    std::string_view objects() const { return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()}; }
    // Where the last object starts within objects().
    std::uint64_t lastStart() const { return starts_.empty() ? 0 : starts_.back(); }
    // The offset table's entries for the objects when objects() lies `at` bytes into the list,
    // `width` bytes each; kept until asked for another place or width.
    std::string_view offsets(std::uint64_t at, unsigned width);

private:
    friend class ObjectReader;

    void rebase(std::uint64_t base);
    void rewrite(std::uint64_t base, unsigned width);

    Bytes bytes_;
    std::vector<std::uint32_t> starts_; // each object's first byte in bytes_
    std::vector<std::uint32_t> sites_;  // each reference's first byte in bytes_, in order
    std::uint64_t top_ = 0;
    std::uint64_t base_ = 0;
    unsigned width_ = 1;
    Bytes offsets_;
    std::uint64_t offsetsAt_ = 0;
    unsigned offsetWidth_ = 0; // 0: none made
};

// One binary property list made of fragments and of arrays and dictionaries naming objects
// already added, numbered in the order they were added. The fragments are placed (rewritten)
// by finish() and must outlive the pieces, unchanged.
class FragmentList {
public:
    // Starts an empty list; the buffers keep their room.
    void clear();
    // Adds the fragment's objects; the number its root has in the list. A fragment is added to
    // a list at most once.
    std::uint64_t add(Fragment& fragment);
    std::uint64_t addArray(std::span<const std::uint64_t> items);
    // Entries in the order given: keys[i] names values[i].
    std::uint64_t addDict(std::span<const std::uint64_t> keys, std::span<const std::uint64_t> values);

    // Lays the list out with `top` as its root. Throws PlistSerializationError for an empty
    // list or an unknown top.
    void finish(std::uint64_t top);
    // The list, as pieces to be written one after another; valid until the next change.
    std::span<const std::string_view> pieces() const { return pieces_; }
    std::uint64_t size() const { return size_; }
    // The width of the references of the list last finished; 0 before.
    unsigned referenceWidth() const { return refWidth_; }
    // The pieces joined.
    Bytes bytes() const;

private:
    struct Item {
        Fragment* fragment;   // or, when null, a container:
        std::uint8_t kind;    // 0xA or 0xD
        std::size_t firstRef; // into refs_
        std::size_t entries;  // items or key-value pairs
        std::uint64_t first;  // the number of the item's first object
        std::uint64_t start;  // where it lies in the list, once laid out
        std::size_t written;  // where a container lies in containers_
        std::size_t length;   // and its bytes there
    };

    std::uint64_t addContainer(std::uint8_t kind, std::span<const std::uint64_t> first,
                               std::span<const std::uint64_t> second);
    // Places the fragments, writes the containers; where the offset table goes.
    std::uint64_t layOut(unsigned refWidth, std::uint64_t& lastStart);
    void appendPiece(std::string_view piece);

    std::vector<Item> items_;
    std::vector<std::uint64_t> refs_;
    std::uint64_t count_ = 0;
    Bytes containers_; // the containers' objects, in order
    Bytes table_;      // the offset table, then the trailer
    std::vector<std::string_view> pieces_;
    std::uint64_t size_ = 0;
    unsigned refWidth_ = 0;
};

} // namespace tessellon::plist
