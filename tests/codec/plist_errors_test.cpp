/*
 * Checks how property list decoding fails on malformed input, on input at exact edges and on kinds
 * of values it cannot hold. The binary cases start from a small hand-built `BinaryPlist`, or
 * change one of its fields or objects, then serialise it with `build()`. The XML cases are literal
 * documents. Each test feeds the bytes to `PlistValue::fromPlistData`, and some also to the layout
 * readers. It then checks which exception type comes back, and sometimes its exact message. Edge
 * cases are built so that the byte or index one past a bound falls in the offset table or in the
 * trailer. In those cases an off-by-one read produces an error rather than a value.
 */
#include "plist_test_support.h"

#include "support/layout_builder.h"
#include "tessellon/codec/layout_codec.h"
#include "tessellon/model/codec_error.h"
#include "tessellon/model/plist_binary.h"
#include "tessellon/model/plist_data.h"
#include "tessellon/model/plist_value.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace tessellon;
using namespace plist_test;

namespace {

// A well-formed plist: ["a", 1, {"k": "a"}].
BinaryPlist valid() {
    BinaryPlist p;
    // Object 1 ("a") is shared: the array refers to it and so does the dict's value. Many cases
    // below replace `objects[1]` (the string), `objects[2]` (the integer) or `objects[0]` (the
    // array) and keep the other references intact.
    p.objects = {obj::array({1, 2, 3}), obj::ascii("a"), obj::uint8(1), obj::dict({4}, {1}), obj::ascii("k")};
    return p;
}

// Returns a fresh copy of `valid()` with one mutation applied, so each case differs from the good
// file in a single field or object.
BinaryPlist modified(const std::function<void(BinaryPlist&)>& change) {
    BinaryPlist p = valid();
    change(p);
    return p;
}

// `depth` arrays, each holding the next; the innermost is empty.
Bytes nestedBinaryArrays(std::size_t depth) {
    BinaryPlist p;
    // Two-byte references and four-byte offsets let the chain pass 255 objects; the 600-level case
    // needs 601 objects.
    p.refSize = 2;
    p.offsetSize = 4;
    for (std::size_t i = 0; i < depth; ++i) {
        Bytes a{0xA1};
        // Array `i` holds one two-byte reference to object `i + 1`. For depth 2 the chain is 0 → 1
        // → 2, and object 2 is the empty array pushed after the loop.
        appendBigEndian(a, i + 1, 2);
        p.objects.push_back(a);
    }
    p.objects.push_back({0xA0});
    return p.build();
}

// Builds the XML counterpart: for depth 3 it gives
// `<plist><array><array><array></array></array></array></plist>`.
std::string nestedXmlArrays(std::size_t depth) {
    std::string xml = "<plist>";
    for (std::size_t i = 0; i < depth; ++i) xml += "<array>";
    for (std::size_t i = 0; i < depth; ++i) xml += "</array>";
    return xml + "</plist>";
}

// Holds one malformed input and its label; the label appears in every failure message so that a
// single loop can report which case went wrong.
struct PlistErrorCase {
    std::string name;
    Bytes bytes;
};

// Every input below must be refused with a `PlistSerializationError`. The up-front check that
// `good` parses shows that the binary failures come from the mutation alone.
TEST(PlistErrors, MalformedBytesGiveSerializationErrors) {
    const Bytes good = valid().build();
    ASSERT_NO_THROW(PlistValue::fromPlistData(good));
    Bytes badHeader = good;
    // Index 7 is the last version digit of the eight-byte "bplist00" magic, so the file claims
    // another format version.
    badHeader[7] = '1';
    Bytes badTrailer = good;
    // Drops the final byte, which belongs to the trailer, so the trailer is one byte short.
    badTrailer.pop_back();
    // A standard XML prolog and opening tag; each XML case appends its body to it.
    const std::string head = "<?xml version=\"1.0\"?><plist version=\"1.0\">";

    // clang-format off
    const std::vector<PlistErrorCase> cases = {
        {"empty input", {}},
        {"garbage", bytesOf("this is not a property list")},
        {"binary garbage", Bytes{0x00, 0xFF, 0x10, 0x20}},
        {"header only", bytesOf("bplist00")},
        {"other binary version", badHeader},
        {"truncated trailer", badTrailer},
        {"offset size zero", modified([](BinaryPlist& p) { p.offsetSize = 0; }).build()},
        {"reference size zero", modified([](BinaryPlist& p) { p.refSize = 0; }).build()},
        {"reference size nine", modified([](BinaryPlist& p) { p.refSize = 9; }).build()},
        {"no objects", modified([](BinaryPlist& p) { p.objectCount = 0; }).build()},
        {"object count past the table", modified([](BinaryPlist& p) { p.objectCount = 200; }).build()},
        {"huge object count", modified([](BinaryPlist& p) { p.objectCount = ~std::uint64_t{0}; }).build()},
        {"top object out of range", modified([](BinaryPlist& p) { p.top = 5; }).build()},
        {"table offset past the end", modified([](BinaryPlist& p) { p.tableOffset = 10000; }).build()},
        {"table offset in the header", modified([](BinaryPlist& p) { p.tableOffset = 3; }).build()},
        {"table offset wraps", modified([](BinaryPlist& p) { p.tableOffset = ~std::uint64_t{0} - 2; }).build()},
        {"object offset in the header", modified([](BinaryPlist& p) { p.offsetOverrides = {{1, 2}}; }).build()},
        {"object offset in the table", modified([](BinaryPlist& p) { p.offsetOverrides = {{1, 30}}; }).build()},
        {"reference out of range", modified([](BinaryPlist& p) { p.objects[0] = obj::array({1, 2, 9}); }).build()},
        {"reference size too small for the count",
         [] {
             BinaryPlist p;
             // Three hundred objects cannot all be addressed by the default one-byte references,
             // which stop at index 255.
             for (int i = 0; i < 300; ++i) p.objects.push_back(obj::uint8(1));
             // Widens the offsets so that the reference size is the thing at fault.
             p.offsetSize = 2;
             return p.build();
         }()},
        {"array count past the end", modified([](BinaryPlist& p) { p.objects[0] = {0xAF, 0x13, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}; }).build()},
        {"string length past the end", modified([](BinaryPlist& p) { p.objects[1] = {0x5F, 0x12, 0x7F, 0xFF, 0xFF, 0xFF}; }).build()},
        {"UTF-16 length past the end", modified([](BinaryPlist& p) { p.objects[1] = {0x6F, 0x11, 0x10, 0x00, 0, 'a'}; }).build()},
        {"data length past the end", modified([](BinaryPlist& p) { p.objects[1] = {0x4F, 0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}; }).build()},
        {"count with a non-integer marker", modified([](BinaryPlist& p) { p.objects[1] = {0x5F, 0x23, 1}; }).build()},
        {"integer runs past its object", modified([](BinaryPlist& p) { p.objects.back() = {0x13, 1, 2}; p.objects[3] = obj::dict({4}, {2}); p.objects[2] = {0x13, 1}; }).build()},
        {"integer of 32 bytes", modified([](BinaryPlist& p) { p.objects[2] = {0x15, 0}; }).build()},
        {"real of 2 bytes", modified([](BinaryPlist& p) { p.objects[2] = {0x21, 0, 0}; }).build()},
        {"bad date marker", modified([](BinaryPlist& p) { p.objects[2] = {0x34, 0, 0, 0, 0, 0, 0, 0, 0}; }).build()},
        {"fill byte", modified([](BinaryPlist& p) { p.objects[2] = {0x0F}; }).build()},
        {"unknown marker", modified([](BinaryPlist& p) { p.objects[2] = {0x70}; }).build()},
        {"array holding itself", modified([](BinaryPlist& p) { p.objects[0] = obj::array({1, 0}); }).build()},
        {"dict holding its parent", modified([](BinaryPlist& p) { p.objects[3] = obj::dict({4}, {0}); }).build()},
        {"two arrays holding each other",
         [] {
             // A cycle of two arrays: expanding either one would never terminate, so the reader
             // must detect the loop.
             BinaryPlist p;
             p.objects = {obj::array({1}), obj::array({0})};
             return p.build();
         }()},
        {"nested too deeply", nestedBinaryArrays(600)},
        {"XML: not well formed", bytesOf(head + "<array><string>x</array></plist>")},
        {"XML: empty document", bytesOf("   ")},
        {"XML: empty plist", bytesOf(head + "</plist>")},
        {"XML: two values", bytesOf(head + "<true/><false/></plist>")},
        {"XML: unknown element", bytesOf(head + "<number>1</number></plist>")},
        {"XML: key outside a dict", bytesOf(head + "<key>k</key></plist>")},
        {"XML: key without a value", bytesOf(head + "<dict><key>k</key></dict></plist>")},
        {"XML: value without a key", bytesOf(head + "<dict><string>v</string></dict></plist>")},
        {"XML: text in a dict", bytesOf(head + "<dict>text<key>k</key><true/></dict></plist>")},
        {"XML: text in an array", bytesOf(head + "<array>text</array></plist>")},
        {"XML: element in a string", bytesOf(head + "<string>a<true/></string></plist>")},
        {"XML: text in a Boolean", bytesOf(head + "<true>yes</true></plist>")},
        {"XML: empty integer", bytesOf(head + "<integer/></plist>")},
        {"XML: bad integer", bytesOf(head + "<integer>12a</integer></plist>")},
        {"XML: real as integer", bytesOf(head + "<integer>1.5</integer></plist>")},
        {"XML: integer above int64", bytesOf(head + "<integer>9223372036854775808</integer></plist>")},
        {"XML: integer below int64", bytesOf(head + "<integer>-9223372036854775809</integer></plist>")},
        {"XML: bad real", bytesOf(head + "<real>one</real></plist>")},
        {"XML: empty real", bytesOf(head + "<real></real></plist>")},
        {"XML: date without zone", bytesOf(head + "<date>2024-01-01T00:00:00</date></plist>")},
        {"XML: date with a bad day", bytesOf(head + "<date>2023-02-29T00:00:00Z</date></plist>")},
        {"XML: date with a bad hour", bytesOf(head + "<date>2023-02-28T24:00:00Z</date></plist>")},
        {"XML: bad base64", bytesOf(head + "<data>aGV*sbG8=</data></plist>")},
        {"XML: base64 after padding", bytesOf(head + "<data>aGU=aGU=</data></plist>")},
        {"XML: lone base64 character", bytesOf(head + "<data>aGVsb</data></plist>")},
        {"XML: nested too deeply", bytesOf(nestedXmlArrays(600))},
    };
    // clang-format on
    for (const auto& c : cases) {
        // A case that parses is reported by its name; so is one that throws another exception
        // type. The loop then goes on, so a single run lists every failing case.
        try {
            PlistValue::fromPlistData(c.bytes);
            ADD_FAILURE() << c.name << ": parsed";
        } catch (const PlistSerializationError& error) {
            // The message must also be non-empty, so that the error explains itself to a caller.
            EXPECT_NE(std::string(error.what()), "") << c.name;
        } catch (const std::exception& error) {
            ADD_FAILURE() << c.name << ": wrong error " << error.what();
        }
    }
}

// An ASCII string object of any length (obj::ascii takes up to 14 characters).
Bytes asciiObject(const std::string& s) {
    // Uses the long form of the string marker: the length follows as a one-byte integer object.
    // This reaches past the 14 characters that fit in the marker itself; "displayIdentifier" has
    // 17.
    Bytes b{0x5F, 0x10, static_cast<std::uint8_t>(s.size())};
    for (char c : s) b.push_back(static_cast<std::uint8_t>(c));
    return b;
}

// The objects in this order, with one-byte references: the last ends where the offset table begins.
BinaryPlist objectsOf(std::vector<Bytes> objects) {
    // Objects are laid out back to back after the header in the given order, so the last object's
    // final byte sits directly before the offset table.
    BinaryPlist p;
    p.objects = std::move(objects);
    return p;
}

std::uint64_t tableOffsetOf(const BinaryPlist& p) {
    // Starts after the eight-byte "bplist00" header and adds each object's size. The result is the
    // offset where the offset table begins.
    std::uint64_t offset = 8;
    for (const Bytes& o : p.objects) offset += o.size();
    return offset;
}

// [[{"displayIdentifier": "com.a", "hidden": true}]], the Boolean stored last.
BinaryPlist appWithFlagLast() {
    // The one-byte Boolean is the last object, so its only byte sits right before the table. The
    // Boolean is stored under the "hidden" key.
    return objectsOf({obj::array({1}), obj::array({2}), obj::dict({3, 5}, {4, 6}), asciiObject("displayIdentifier"),
                      obj::ascii("com.a"), obj::ascii("hidden"), Bytes{0x09}});
}

// A dock array of `count` two-byte references, `present` of them stored.
Bytes wideDockArray(std::uint8_t count, std::size_t present) {
    // The reference count goes in the low nibble of the array marker. When `present` is below
    // `count`, the missing references would have to be read from the bytes that follow.
    Bytes dock{static_cast<std::uint8_t>(0xA0 | count)};
    // Each stored reference points at object 1, the entry dictionary.
    for (std::size_t i = 0; i < present; ++i) appendBigEndian(dock, 1, 2);
    return dock;
}

// [[{"displayIdentifier": "com.a"}]] with two-byte references, the dock array stored last.
BinaryPlist wideRefs(Bytes dock) {
    BinaryPlist p;
    p.refSize = 2;
    // Object 0 is the top array and refers to object 4, the dock. Object 1 is the entry dict,
    // mapping key object 2 to value object 3. All references are two bytes wide.
    p.objects = {
        {0xA1, 0, 4}, {0xD1, 0, 2, 0, 3}, asciiObject("displayIdentifier"), obj::ascii("com.a"), std::move(dock)};
    return p;
}

// One edge input. When `error` is empty the input must decode to `layout`; otherwise every reader
// must throw exactly that message.
struct EdgeCase {
    std::string name;
    Bytes bytes;
    std::string error; // empty: read, as `layout`
    tessellon::HomeScreenLayout layout;
};

// Each bound of the binary reader, met exactly and passed by one: what lies one byte or one
// index beyond belongs to the offset table or the trailer, and must never be read as an object.
std::vector<EdgeCase> edgeCases() {
    namespace lb = tessellon::build;
    // These messages are compared verbatim against both the general reader and the layout decoder.
    const std::string pastBounds = "binary plist: object runs past its bounds";
    const std::string badOffset = "binary plist: object offset out of range";
    const std::string badReference = "binary plist: object reference out of range";
    const auto appA = lb::layout(lb::dock{lb::app("com.a")});
    const auto named = lb::layout(lb::dock{lb::app("com.a", "A")});
    // The expected layout for `appWithFlagLast`: the unknown "hidden" key is kept in the app's
    // `extra` map as a Boolean.
    auto flagged = appA;
    flagged.dock.entries[0].app()->extra["hidden"] = PlistValue::boolean(true);

    // The dock array last: [[{"displayIdentifier": "com.a"}]].
    const auto dockLast = [](Bytes dock) {
        // Object 0 refers to the dock (object 4, last); the dock refers to the entry dict (object
        // 1), which maps object 2 to object 3.
        return objectsOf({obj::array({4}), obj::dict({2}, {3}), asciiObject("displayIdentifier"), obj::ascii("com.a"),
                          std::move(dock)});
    };
    // The entry dictionary last, with a second key: [[{"displayIdentifier": "com.a", "displayName": "A"}]].
    const auto entryLast = [](Bytes entry) {
        // The path runs 0 → 1 → 6, the entry dict stored last. Its keys are objects 2 and 4, and
        // its values are objects 3 and 5.
        return objectsOf({obj::array({1}), obj::array({6}), asciiObject("displayIdentifier"), obj::ascii("com.a"),
                          obj::ascii("displayName"), obj::ascii("A"), std::move(entry)});
    };
    BinaryPlist atTable = appWithFlagLast();
    // Points the Boolean's offset at the first byte of the offset table, a byte that lies outside
    // every object.
    atTable.offsetOverrides = {{6, tableOffsetOf(atTable)}};

    std::vector<EdgeCase> cases;
    // The top array refers to the last object, one below the count.
    cases.push_back({"array ending at the table", dockLast(obj::array({1})).build(), "", appA});
    // The marker claims two references but only one is stored, so the second would be the table's
    // first byte.
    cases.push_back({"array one reference past the table", dockLast(Bytes{0xA2, 1}).build(), pastBounds, {}});
    cases.push_back({"wide array ending at the table", wideRefs(wideDockArray(1, 1)).build(), "", appA});
    cases.push_back({"wide array one byte past the table",
                     [] {
                         // Claims two two-byte references but stores one plus one stray byte. The
                         // second reference would take its other byte from the table.
                         Bytes dock = wideDockArray(2, 1);
                         dock.push_back(0);
                         return wideRefs(dock).build();
                     }(),
                     pastBounds,
                     {}});
    // Two keys and two values fill the dict exactly up to the table, and it reads as the named
    // app.
    cases.push_back({"dictionary ending at the table", entryLast(obj::dict({2, 4}, {3, 5})).build(), "", named});
    // Two keys but only one value is stored; the second value would come from the table.
    cases.push_back({"dictionary one value past the table", entryLast(Bytes{0xD2, 2, 4, 3}).build(), pastBounds, {}});
    cases.push_back({"object just before the table", appWithFlagLast().build(), "", flagged});
    // The same file as the case above, except that object 6 is located at the table itself, which
    // must be rejected as an offset.
    cases.push_back({"object offset at the table", atTable.build(), badOffset, {}});
    BinaryPlist topAtCount = appWithFlagLast();
    // Seven objects are indexed 0 to 6; a top index of 7 is the first one out of range.
    topAtCount.top = topAtCount.objects.size();
    cases.push_back({"top object equal to the object count", topAtCount.build(), "binary plist: bad object count", {}});
    // `dockLast` builds five objects, so reference 5 is the first index past the last.
    cases.push_back(
        {"array reference equal to the object count", dockLast(obj::array({1, 5})).build(), badReference, {}});
    // The dict's value reference is 5 in a five-object file.
    cases.push_back({"dictionary value reference equal to the object count",
                     objectsOf({obj::array({1}), obj::array({2}), obj::dict({3}, {5}), asciiObject("displayIdentifier"),
                                obj::ascii("com.a")})
                         .build(),
                     badReference,
                     {}});
    // The same bound as the case above, tested on the dict's key reference instead of its value.
    cases.push_back({"dictionary key reference equal to the object count",
                     objectsOf({obj::array({1}), obj::array({2}), obj::dict({5}, {4}), asciiObject("displayIdentifier"),
                                obj::ascii("com.a")})
                         .build(),
                     badReference,
                     {}});
    return cases;
}

// The general reading and the icon state's direct one agree at every edge: the same layout,
// or the same error (the direct reading declines and leaves the words to the general one).
// A text tool may put a UTF-8 byte-order mark before a binary list, whose offsets then miss:
// it is still property list data, refused by that name.
TEST(PlistErrors, ABinaryListBehindAByteOrderMarkIsRefusedByName) {
    // EF BB BF is the UTF-8 byte-order mark; prepending it shifts every offset in the file by
    // three bytes.
    Bytes marked{0xEF, 0xBB, 0xBF};
    const Bytes good = valid().build();
    marked.insert(marked.end(), good.begin(), good.end());
    // The sniffing check still recognises the data as a property list, which lets the reader give
    // a specific message instead of a generic one.
    EXPECT_TRUE(looksLikePlistData(marked.data(), marked.size()));
    try {
        (void)PlistValue::fromPlistData(marked);
        ADD_FAILURE() << "read";
    } catch (const PlistSerializationError& error) {
        EXPECT_STREQ(error.what(), "a binary property list preceded by a byte-order mark, which no reader takes");
    }
    EXPECT_EQ(binaryPlistKind(good.data(), good.size()), "a binary property list");
    const Bytes markOnly{0xEF, 0xBB, 0xBF, 'b', 'p', 'l'};
    // A mark followed by only part of the "bplist" magic is not named as a binary list.
    EXPECT_EQ(binaryPlistKind(markOnly.data(), markOnly.size()), std::nullopt);
}

TEST(PlistErrors, EachBoundHoldsAtItsExactEdge) {
    for (const EdgeCase& c : edgeCases()) {
        SCOPED_TRACE(c.name);
        // The direct reader returns an empty optional when it declines. It must succeed exactly in
        // the cases where no error is expected.
        const bool direct = tessellon::plist::readLayoutBinary(c.bytes.data(), c.bytes.size()).has_value();
        if (c.error.empty()) {
            EXPECT_TRUE(direct);
            // Both paths must produce the same layout: decoding the parsed value, and decoding the
            // raw bytes.
            EXPECT_EQ(tessellon::LayoutCodec::decode(PlistValue::fromPlistData(c.bytes)), c.layout);
            EXPECT_EQ(tessellon::LayoutCodec::decodePlistData(c.bytes), c.layout);
            continue;
        }
        EXPECT_FALSE(direct);
        // Both the general parse and the layout decode are run, and each must throw
        // `PlistSerializationError` with the identical message.
        for (const auto& read :
             std::vector<std::function<void()>>{[&] { PlistValue::fromPlistData(c.bytes); },
                                                [&] { tessellon::LayoutCodec::decodePlistData(c.bytes); }}) {
            try {
                read();
                ADD_FAILURE() << "read";
            } catch (const PlistSerializationError& error) {
                EXPECT_EQ(std::string(error.what()), c.error);
            } catch (const std::exception& error) {
                ADD_FAILURE() << "wrong error " << error.what();
            }
        }
    }
}

TEST(PlistErrors, NestingUpToTheLimitIsAccepted) {
    // Five hundred levels pass; the 600-level cases in the malformed list are refused, so the
    // limit lies between the two.
    EXPECT_NO_THROW(PlistValue::fromPlistData(nestedBinaryArrays(500)));
    EXPECT_NO_THROW(PlistValue::fromPlistData(bytesOf(nestedXmlArrays(500))));
}

TEST(PlistErrors, EveryTruncationOfAValidFileIsRefused) {
    // Three sources: the hand-built binary, output of our binary writer, and output of our XML
    // writer.
    for (const Bytes& full :
         {valid().build(),
          PlistValue::dict({{"k", PlistValue::array({PlistValue::real(1.5)})}}).plistData(PlistFormat::binary),
          PlistValue::dict({{"k", PlistValue::string("v")}}).plistData(PlistFormat::xml)}) {
        // The XML writer ends with a newline after </plist>; only cuts before it break the document.
        const std::size_t complete = full.back() == '\n' ? full.size() - 1 : full.size();
        // Every strict prefix is tried, the empty one included, so an N-byte file yields N refused
        // inputs.
        for (std::size_t length = 0; length < complete; ++length) {
            const Bytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
            EXPECT_THROW(PlistValue::fromPlistData(prefix), PlistSerializationError) << length;
        }
    }
}

TEST(PlistErrors, SharedObjectsCannotMultiplyWithoutBound) {
    // Forty levels of arrays each referring twice to the next: 2^40 values once expanded.
    BinaryPlist p;
    // Each array refers twice to the next one, so a naive expansion visits 2^40 (about 1.1 ×
    // 10^12) leaves. The reader must refuse rather than expand them.
    for (std::uint8_t i = 0; i < 40; ++i)
        p.objects.push_back(obj::array({static_cast<std::uint8_t>(i + 1), static_cast<std::uint8_t>(i + 1)}));
    p.objects.push_back(obj::ascii("leaf"));
    EXPECT_THROW(PlistValue::fromPlistData(p.build()), PlistSerializationError);

    // One megabyte of data reached 256 times through 8 levels of doubling.
    BinaryPlist big;
    for (std::uint8_t i = 0; i < 8; ++i)
        big.objects.push_back(obj::array({static_cast<std::uint8_t>(i + 1), static_cast<std::uint8_t>(i + 1)}));
    // The data marker is followed by a four-byte integer length.
    Bytes blob{0x4F, 0x12};
    // A length of 1,048,576, which the resize below fills with that many 0x5A bytes.
    appendBigEndian(blob, 1 << 20, 4);
    blob.resize(blob.size() + (1 << 20), 0x5A);
    big.objects.push_back(blob);
    big.offsetSize = 4;
    // Eight doublings reach the blob 256 times: 256 MiB once expanded, refused even though the
    // file is about one megabyte.
    EXPECT_THROW(PlistValue::fromPlistData(big.build()), PlistSerializationError);
}

// Pairs an input with the type name expected inside the `CodecError` message.
struct UnsupportedCase {
    std::string name;
    Bytes bytes;
    std::string typeName;
};

// These inputs are well-formed but hold kinds that `PlistValue` cannot represent. They must raise
// `CodecError` rather than a serialization error.
TEST(PlistErrors, KindsAPlistValueCannotHoldGiveCodecErrors) {
    // clang-format off
    const std::vector<UnsupportedCase> cases = {
        {"null at the top", [] { BinaryPlist p; p.objects = {{0x00}}; return p.build(); }(), "null"},
        {"null deep inside",
         [] {
             BinaryPlist p;
             // The null sits under key "k" of a dict nested inside the array, so the reader must
             // report it from depth too.
             p.objects = {obj::array({1, 2}), obj::ascii("fine"), obj::dict({3}, {4}), obj::ascii("k"), {0x00}};
             return p.build();
         }(),
         "null"},
        {"UID", [] { BinaryPlist p; p.objects = {obj::dict({1}, {2}), obj::ascii("k"), {0x80, 0x05}}; return p.build(); }(), "UID"},
        {"set", [] { BinaryPlist p; p.objects = {{0xC1, 1}, obj::uint8(1)}; return p.build(); }(), "set"},
        {"integer key", [] { BinaryPlist p; p.objects = {obj::dict({1}, {2}), obj::uint8(1), obj::ascii("v")}; return p.build(); }(),
         "dict with non-string key"},
        {"array key", [] { BinaryPlist p; p.objects = {obj::dict({1}, {2}), obj::array({}), obj::ascii("v")}; return p.build(); }(),
         "dict with non-string key"},
    };
    // clang-format on
    for (const auto& c : cases) {
        try {
            PlistValue::fromPlistData(c.bytes);
            ADD_FAILURE() << c.name << ": parsed";
        } catch (const CodecError& error) {
            // Checks both the error's identity and the exact text built from the type name, e.g.
            // "unsupported plist type: set".
            EXPECT_EQ(error, CodecError::unsupportedType(c.typeName)) << c.name;
            EXPECT_EQ(std::string(error.what()), "unsupported plist type: " + c.typeName) << c.name;
        } catch (const std::exception& error) {
            ADD_FAILURE() << c.name << ": wrong error " << error.what();
        }
    }
}

} // namespace
