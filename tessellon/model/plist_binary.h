#pragma once

#include "tessellon/model/layout.h"
#include "tessellon/model/plist_value.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Apple's binary property-list format ("bplist00"). Internal to the library:
// everyone else goes through PlistValue::fromPlistData and PlistValue::plistData.
namespace tessellon::plist {

// Limits applied to untrusted input. Shared sub-objects are expanded into the
// tree, so the caps count decoded values and bytes, not stored objects.
inline constexpr unsigned maxNestingDepth = 512;
inline constexpr std::size_t maxDecodedObjects = std::size_t(1) << 20;
// Beyond the input's own size, which bounds every unshared payload.
inline constexpr std::size_t maxExpandedPayloadBytes = std::size_t(64) << 20;

// Throws PlistSerializationError for malformed bytes and CodecError::unsupportedType
// for null, UID, set and non-text dictionary keys.
PlistValue readBinary(const std::uint8_t* bytes, std::size_t size,
                      RepeatedPlistKeys repeatedKeys = RepeatedPlistKeys::lastKept);
// An icon state read straight into the layout LayoutCodec::decode(readBinary(...)) gives,
// for the common case; nothing when that reading must be left to the general one (any
// irregularity or fault, whose error the general reading then gives).
std::optional<HomeScreenLayout> readLayoutBinary(const std::uint8_t* bytes, std::size_t size);
// One app of an installation proxy's "Lookup" reply: its key, and its CFBundleDisplayName
// when that is a text, else its CFBundleName when that is one.
struct LookupApp {
    std::string bundleID;
    std::optional<std::string> displayName;
};
// A "Lookup" reply's LookupResult read straight into its apps, in the order of their keys'
// bytes; nothing when that must be left to the general reading (no such dictionary, an
// irregularity or a fault), exactly as readLayoutBinary declines.
std::optional<std::vector<LookupApp>> readLookupBinary(const std::uint8_t* bytes, std::size_t size);
// What walkBinary reports of a property list, value by value, in the order of the tree
// readBinary gives: a dictionary's entries in the byte order of their keys.
class ValueWalker {
public:
    virtual ~ValueWalker() = default;
    virtual void text(std::string_view value) = 0;
    virtual void integer(std::int64_t value) = 0;
    virtual void real(double value) = 0;
    virtual void boolean(bool value) = 0;
    virtual void date(double secondsSinceReferenceDate) = 0;
    virtual void data(const std::uint8_t* bytes, std::size_t size) = 0;
    virtual void beginArray() = 0;
    virtual void endArray() = 0;
    virtual void beginDict() = 0;
    virtual void endDict() = 0;
    // The key of the entry whose value comes next; false leaves that value unreported
    // (it is still checked).
    virtual bool key(std::string_view key) = 0;
};
// Walks a binary property list without building its tree; false when the walk must be
// left to the general reading (a fault, repeated or non-ASCII dictionary keys), exactly
// as readLayoutBinary declines. The walker may have heard part of the list then.
bool walkBinary(const std::uint8_t* bytes, std::size_t size, ValueWalker& walker);
Bytes writeBinary(const PlistValue& value);
// The same bytes as writeBinary(LayoutCodec::encode(layout)), written straight from the layout.
Bytes writeBinary(const HomeScreenLayout& layout);
// The same bytes as writeBinary of the dictionary {textKey: text, layoutKey:
// LayoutCodec::encode(layout)} (the keys differ), written straight from the layout after
// `room` leading bytes left to the caller (a frame's length, say).
Bytes writeBinaryRequest(const std::string& textKey, const std::string& text, const std::string& layoutKey,
                         const HomeScreenLayout& layout, std::size_t room = 0);

} // namespace tessellon::plist
