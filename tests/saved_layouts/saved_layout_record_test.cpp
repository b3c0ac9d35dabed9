/*
 * Tests the saved-layout record format: sampleRecord builds a complete record whose payload is a
 * binary property list of the sample icon state, toPlist and encode write it, and rules::decode
 * reads bytes back against the filename they came from. The decoding table edits the property list
 * of a valid record, one change per row, and expects success or one particular error, listed in
 * the order decode runs its checks, so rows with two faults show which check fires first. Other
 * tests pin name validity and trimming, cutting of overlong text on read, uniqueness keys, error
 * texts and Uuid text.
 */
#include "snapshots/snapshot_test_support.h"

#include "tessellon/model/codec_error.h"
#include "tessellon/saved_layouts/saved_layout.h"
#include "tessellon/snapshots/decoding_error.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tessellon;
namespace rules = tessellon::saved_layout_rules;

namespace {

// The filename is this id's upper-case text plus ".qvlayout", and decode compares the record's id
// against it.
const Uuid recordId = *Uuid::parse("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9");

SavedLayout sampleRecord() {
    SavedLayout record;
    record.id = recordId;
    record.revision = *Uuid::parse("11111111-2222-4333-8444-555555555555");
    record.name = "Work";
    record.createdAt = Date(762930367.0891234);
    // createdAt carries fractional seconds so the round-trip test can check the date survives
    // exactly; updatedAt starts equal to it.
    record.updatedAt = record.createdAt;
    record.capturedAt = Date(762930000.5);
    record.source = {"00008110-001A", "Phone", "iPhone15,2", "17.4", {4, 6, 4, 15, 3, 3, 15}};
    record.capture = SavedLayoutCapture::deviceRead();
    record.payload = snapshot_test::sampleState().plistData(PlistFormat::binary);
    // Computed from the payload as stored, so any later payload change without a new checksum
    // fails decode's checksum check.
    record.payloadChecksum = rules::checksum(record.payload);
    return record;
}

std::string fileName() { return recordId.uuidString() + ".qvlayout"; }

std::string repeated(const std::string& text, std::size_t times) {
    std::string whole;
    for (std::size_t i = 0; i < times; ++i) whole += text;
    return whole;
}

// Both dereference without checks: the edited value must still be a dictionary, and for child the
// key must hold a dictionary.
PlistDict& top(PlistValue& value) { return *value.asDict(); }
PlistDict& child(PlistValue& value, const std::string& key) { return *top(value)[key].asDict(); }

// With fixChecksum false the checksum still describes the old payload and decode stops at the
// checksum check; true keeps the two in step so a payload fault is reached instead.
void setPayload(PlistValue& v, Bytes payload, bool fixChecksum) {
    top(v)["payload"] = PlistValue::data(payload);
    if (fixChecksum) top(v)["payloadChecksum"] = PlistValue::string(rules::checksum(payload));
}

void setName(PlistValue& v, const std::string& name) { top(v)["name"] = PlistValue::string(name); }

// Names the failure a row expects: the first five outcomes after ok map to exception types, the
// last three to particular SavedLayoutError values.
enum class Expect { ok, plistError, decodingError, codecError, unsupportedVersion, identity, checksum, invalidName };

struct DecodeCase {
    std::string title;
    std::function<void(PlistValue&)> edit;
    Expect expect;
    // Defaults to the record's correct filename; rows override it to test the identity check.
    std::string file = fileName();
    // When set, a DecodingError's message must equal it exactly.
    std::string decodingText = {};
};

void check(const DecodeCase& c) {
    SCOPED_TRACE(c.title);
    PlistValue value = sampleRecord().toPlist();
    c.edit(value);
    // The row is recognised by its title alone, so that title must stay exactly as written for the
    // bytes to be replaced.
    const Bytes bytes =
        c.title == "not a property list" ? Bytes{'n', 'o', 'p', 'e'} : value.plistData(PlistFormat::binary);
    try {
        const SavedLayout decoded = rules::decode(bytes, c.file);
        // Only rows expecting ok may decode; a faulty row that decodes anyway fails here.
        EXPECT_EQ(c.expect, Expect::ok);
    } catch (const SavedLayoutError& error) {
        // SavedLayoutError rows compare the whole error value, message included; a
        // SavedLayoutError reaching a row that expected anything else is reported as a failure.
        switch (c.expect) {
        case Expect::unsupportedVersion: EXPECT_EQ(error, SavedLayoutError::unsupportedVersion(2)); break;
        case Expect::identity:
            EXPECT_EQ(error, SavedLayoutError::invalidRecord("Record identity does not match its filename."));
            break;
        case Expect::checksum:
            EXPECT_EQ(error, SavedLayoutError::invalidRecord("Payload checksum does not match."));
            break;
        case Expect::invalidName: EXPECT_EQ(error, SavedLayoutError::invalidName()); break;
        default: ADD_FAILURE() << error.what();
        }
    } catch (const DecodingError& error) {
        EXPECT_EQ(c.expect, Expect::decodingError) << error.what();
        if (!c.decodingText.empty()) {
            EXPECT_EQ(std::string(error.what()), c.decodingText);
        }
    } catch (const CodecError& error) {
        EXPECT_EQ(c.expect, Expect::codecError) << error.what();
    } catch (const PlistSerializationError& error) {
        EXPECT_EQ(c.expect, Expect::plistError) << error.what();
    }
}

TEST(SavedLayoutRecordTest, EncodesAndDecodesExactly) {
    const SavedLayout record = sampleRecord();
    // Decoding what encode wrote must give an equal record, source and capture included.
    const SavedLayout decoded = rules::decode(record.encode(), fileName());
    EXPECT_EQ(decoded, record);
    // Compared exactly, not approximately: the fractional seconds survive the property-list date
    // form.
    EXPECT_EQ(decoded.createdAt.secondsSinceReferenceDate, 762930367.0891234);
    EXPECT_EQ(decoded.wireState(), snapshot_test::sampleState());
    const PlistValue plist = PlistValue::fromPlistData(record.encode());
    // The id is written as upper-case UUID text, dates as property-list dates and the payload as
    // raw data.
    EXPECT_EQ(*plist.find("id")->asString(), "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9");
    EXPECT_TRUE(plist.find("createdAt")->isDate());
    EXPECT_TRUE(plist.find("payload")->isData());
}

TEST(SavedLayoutRecordTest, OptionalSourceFieldsAndSnapshotCapture) {
    SavedLayout record = sampleRecord();
    record.source = {"U", std::nullopt, std::nullopt, std::nullopt, {1, 2, 3, 4, 5, 6, 7}};
    record.capture = SavedLayoutCapture::snapshot("20250304-050607.089-gui-apply.plist", Date(1.25),
                                                  SnapshotProvenance::unrecognized("ラベル"));
    const PlistValue plist = record.toPlist();
    // Empty optional fields are left out of the source dictionary rather than written as empty
    // values.
    EXPECT_EQ(plist.find("source")->asDict()->size(), 2u); // only "udid" and "metrics"
    EXPECT_EQ(rules::decode(record.encode(), fileName()), record);
    record.capture = SavedLayoutCapture::snapshot("x.plist", Date(2.0), std::nullopt);
    // With no provenance the snapshot capture leaves out that key entirely, and the record still
    // round-trips.
    EXPECT_FALSE(record.toPlist().find("capture")->find("snapshot")->find("provenance"));
    EXPECT_EQ(rules::decode(record.encode(), fileName()), record);
}

// What the device said of itself is cut where the record is read, as a listed device's words are:
// at a grapheme boundary past 255 characters for its name, 64 for its model and version.
TEST(SavedLayoutRecordTest, TheSourcesWordsAreCutAsAListedDevicesAre) {
    struct Case {
        const char* name;
        // A pointer to member lets one loop cover the name, model and system version fields.
        std::optional<std::string> SavedLayoutSource::*member;
        std::size_t limit;
    };
    const std::vector<Case> cases = {
        {"name", &SavedLayoutSource::name, 255},
        {"model", &SavedLayoutSource::model, 64},
        {"system version", &SavedLayoutSource::osVersion, 64},
    };
    for (const Case& c : cases) {
        SavedLayout record = sampleRecord();
        // For the name, with limit 255: 254 x's, then e and combining U+0301 as character 255,
        // then 4000 y's. Decode keeps the 254 x's and adds an ellipsis, dropping the e and its
        // mark together instead of splitting them.
        const std::string whole = std::string(c.limit - 1, 'x') + "e\u0301" + std::string(4000, 'y');
        record.source.*c.member = whole;
        EXPECT_EQ(rules::decode(record.encode(), fileName()).source.*c.member, std::string(c.limit - 1, 'x') + "\u2026")
            << c.name;
        // At the limit it is kept whole.
        record.source.*c.member = std::string(c.limit - 2, 'x') + "e\u0301";
        EXPECT_EQ(rules::decode(record.encode(), fileName()).source.*c.member, record.source.*c.member) << c.name;
    }
}

// Rows with two faults fix the order: version before filename, filename before checksum, checksum
// before name, name before payload.
TEST(SavedLayoutRecordTest, DecodingTableInOrderOfChecks) {
    const Bytes notAPlist = {'n', 'o', 'p', 'e'};
    // Expected when the capture dictionary holds not exactly one of its known kinds.
    const std::string keyCount = "Invalid number of keys found, expected one.";
    // clang-format off
    const std::vector<DecodeCase> cases = {
        {"valid", [](PlistValue&) {}, Expect::ok},
        {"not a property list", [](PlistValue&) {}, Expect::plistError},
        {"top level is an array", [](PlistValue& v) { v = PlistValue::array(); }, Expect::decodingError},
        {"version missing", [](PlistValue& v) { top(v).erase("version"); }, Expect::decodingError},
        {"version as text", [](PlistValue& v) { top(v)["version"] = PlistValue::string("1"); }, Expect::decodingError},
        {"version as real", [](PlistValue& v) { top(v)["version"] = PlistValue::real(1.0); }, Expect::decodingError},
        {"version 2 and nothing else", [](PlistValue& v) { v = PlistValue::dict({{"version", PlistValue::integer(2)}}); },
         Expect::unsupportedVersion},
        {"version 2 beats a bad file name", [](PlistValue& v) { top(v)["version"] = PlistValue::integer(2); },
         Expect::unsupportedVersion, "x.qvlayout"},
        {"name missing", [](PlistValue& v) { top(v).erase("name"); }, Expect::decodingError},
        {"payload missing", [](PlistValue& v) { top(v).erase("payload"); }, Expect::decodingError},
        {"date as real", [](PlistValue& v) { top(v)["updatedAt"] = PlistValue::real(1.0); }, Expect::decodingError},
        {"id not a UUID", [](PlistValue& v) { top(v)["id"] = PlistValue::string("not-a-uuid"); }, Expect::decodingError},
        {"revision not a UUID", [](PlistValue& v) { top(v)["revision"] = PlistValue::string(""); }, Expect::decodingError},
        {"metrics key missing", [](PlistValue& v) { child(v, "source")["metrics"].asDict()->erase("folderRows"); },
         Expect::decodingError},
        {"source name not text", [](PlistValue& v) { child(v, "source")["name"] = PlistValue::integer(3); },
         Expect::decodingError},
        {"capture with both keys",
         [](PlistValue& v) {
             // The sample capture already holds deviceRead, so adding snapshot makes two known
             // keys.
             child(v, "capture")["snapshot"] = PlistValue::dict(
                 {{"filename", PlistValue::string("f")}, {"date", PlistValue::date(Date(1.0))}});
         },
         Expect::decodingError, fileName(), keyCount},
        {"capture with neither key", [](PlistValue& v) { top(v)["capture"] = PlistValue::dict(); }, Expect::decodingError,
         fileName(), keyCount},
        {"capture with an unknown key too", [](PlistValue& v) { child(v, "capture")["other"] = PlistValue::integer(1); },
         Expect::ok},
        {"deviceRead not a dictionary",
         [](PlistValue& v) { child(v, "capture")["deviceRead"] = PlistValue::string("x"); }, Expect::decodingError},
        {"unknown keys everywhere",
         [](PlistValue& v) {
             top(v)["extra"] = PlistValue::boolean(true);
             child(v, "source")["extra"] = PlistValue::integer(1);
         },
         Expect::ok},
        {"lower-case file name", [](PlistValue&) {}, Expect::identity, "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9.qvlayout"},
        {"id written in lower case", [](PlistValue& v) {
             top(v)["id"] = PlistValue::string("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9"); }, Expect::ok},
        {"identity beats checksum",
         [](PlistValue& v) { top(v)["payloadChecksum"] = PlistValue::string("00"); }, Expect::identity, "other.qvlayout"},
        {"payload byte changed",
         [](PlistValue& v) {
             Bytes payload = *top(v)["payload"].asData();
             // One bit flipped in the last payload byte, with the checksum left as it was.
             payload.back() ^= 1;
             setPayload(v, payload, false);
         },
         Expect::checksum},
        {"checksum in upper case",
         [](PlistValue& v) {
             // The checksum text is compared exactly, so the upper-case spelling of the right
             // value fails.
             std::string upper = *top(v)["payloadChecksum"].asString();
             for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             top(v)["payloadChecksum"] = PlistValue::string(upper);
         },
         Expect::checksum},
        {"checksum beats name",
         [](PlistValue& v) {
             setName(v, "");
             // Both the checksum and the empty name are wrong; the checksum error is the one
             // reported.
             top(v)["payloadChecksum"] = PlistValue::string(std::string(64, '0'));
         },
         Expect::checksum},
        {"leading space", [](PlistValue& v) { setName(v, " Work"); }, Expect::invalidName},
        {"trailing no-break space", [](PlistValue& v) { setName(v, "Work\u00A0"); }, Expect::invalidName},
        {"empty name", [](PlistValue& v) { setName(v, ""); }, Expect::invalidName},
        {"tab inside", [](PlistValue& v) { setName(v, "Wo\trk"); }, Expect::invalidName},
        {"line break inside", [](PlistValue& v) { setName(v, "Wo\nrk"); }, Expect::invalidName},
        {"format character inside", [](PlistValue& v) { setName(v, "Wo\u200Brk"); }, Expect::invalidName},
        {"201 characters", [](PlistValue& v) { setName(v, std::string(201, 'a')); }, Expect::invalidName},
        {"200 characters with a flag emoji", [](PlistValue& v) { setName(v, std::string(199, 'a') + "🇫🇷"); }, Expect::ok},
        {"name beats payload",
         [](PlistValue& v) {
             setName(v, " x");
             setPayload(v, {'n', 'o'}, true);
         },
         Expect::invalidName},
        {"payload not a property list", [](PlistValue& v) { setPayload(v, {'n', 'o'}, true); }, Expect::plistError},
        {"payload not an icon state",
         [](PlistValue& v) { setPayload(v, PlistValue::dict().plistData(PlistFormat::binary), true); }, Expect::codecError},
    };
    // clang-format on
    for (const DecodeCase& c : cases) check(c);
}

TEST(SavedLayoutRecordTest, NameRules) {
    struct Case {
        std::string name;
        bool valid;
    };
    // U+0301 takes 2 UTF-8 bytes, so 199 x's, one Z and 300 marks are 199 + 1 + 600 = 800 bytes
    // and pass, while 301 marks make 802 and fail; 200 four-byte emoji are exactly 800 bytes.
    const std::vector<Case> cases = {
        {"Work", true},
        {"Caf\u00E9 \u65E5\u672C", true},
        {std::string(200, 'x'), true},
        {std::string(201, 'x'), false},
        {std::string(200, 'x') + "\u0301", true}, // a combining mark joins the last character
        // 200 characters and at most 800 bytes: a letter may carry marks only as far as the bytes go.
        {repeated("\U0001F600", 200), true},
        {std::string(199, 'x') + "Z" + repeated("\u0301", 300), true},
        {std::string(199, 'x') + "Z" + repeated("\u0301", 301), false},
        {repeated("Z" + repeated("\u0301", 3000), 3), false},
        {"", false},
        {"a\u0007b", false},
        {"a\u200Db", false}, // ZERO WIDTH JOINER is a format character
        {"a\xff", false},    // not UTF-8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rules::isValidName(c.name), c.valid);
    }
    // Strips Unicode whitespace at both ends, including ideographic space, line separator, tab and
    // newline, not only ASCII spaces.
    EXPECT_EQ(rules::trimmed(" \t\u3000Work\u2028\n"), "Work");
}

// A record whose name takes more bytes than a name is stored in, and is otherwise valid, reads
// with its name cut to whole characters within those bytes, so that no list shows more.
TEST(SavedLayoutRecordTest, ANameReadPastItsBytesIsCut) {
    // Decode accepts names isValidName rejects for bytes and cuts them: 802 bytes become 199 x's
    // and an ellipsis, since Z with its 301 marks is one character and goes whole. Each flag is
    // two 4-byte code points, 8 bytes, so 101 flags (808 bytes) keep 100 (800 bytes); a first
    // character past the limit leaves only the ellipsis.
    const struct {
        const char* what;
        std::string name;
        std::string read;
    } cases[] = {
        {"at the limit", std::string(199, 'x') + "Z" + repeated("\u0301", 300),
         std::string(199, 'x') + "Z" + repeated("\u0301", 300)},
        {"a letter's marks across it", std::string(199, 'x') + "Z" + repeated("\u0301", 301),
         std::string(199, 'x') + "\u2026"},
        {"three letters of 3,000 marks each", repeated("Z" + repeated("\u0301", 3000), 3), "\u2026"},
        {"flags past it", repeated("\U0001F1EB\U0001F1F7", 101), repeated("\U0001F1EB\U0001F1F7", 100) + "\u2026"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlistValue value = sampleRecord().toPlist();
        setName(value, c.name);
        const SavedLayout decoded = rules::decode(value.plistData(PlistFormat::binary), fileName());
        EXPECT_EQ(decoded.name, c.read);
        // The cut name may exceed the byte limit only by the ellipsis's own 3 UTF-8 bytes.
        EXPECT_LE(decoded.name.size(), rules::maximumNameBytes + std::string("\u2026").size());
    }
}

TEST(SavedLayoutRecordTest, UniquenessKeysFoldCaseAndComposition) {
    // Full case folding maps ß to SS, so Straße and STRASSE share a key, and composed and
    // decomposed é agree, while e and é stay distinct.
    EXPECT_EQ(rules::uniquenessKey("Caf\u00E9"), rules::uniquenessKey("CAFE\u0301"));
    EXPECT_EQ(rules::uniquenessKey("Stra\u00DFe"), rules::uniquenessKey("STRASSE"));
    EXPECT_NE(rules::uniquenessKey("Cafe"), rules::uniquenessKey("Caf\u00E9")); // no diacritic folding
}

TEST(SavedLayoutRecordTest, ErrorTexts) {
    const Uuid id = recordId;
    // Descriptions embed the given name in quotes or the id as upper-case UUID text.
    EXPECT_EQ(SavedLayoutError::duplicateName("Work").description(), "A saved layout named \"Work\" already exists.");
    EXPECT_EQ(SavedLayoutError::notFound(id).description(),
              "Saved layout 0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9 was not found.");
    EXPECT_EQ(SavedLayoutError::staleRevision(id).description(),
              "Saved layout 0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9 changed. Load it again before continuing.");
    EXPECT_EQ(SavedLayoutError::unsupportedVersion(7).description(), "Saved layout format version 7 is not supported.");
    EXPECT_EQ(SavedLayoutError::invalidRecord("why").description(), "Saved layout is unavailable: why");
    EXPECT_EQ(SavedLayoutError::invalidName().description(),
              "Layout names must contain 1 to 200 characters and no control characters.");
}

TEST(SavedLayoutRecordTest, WireStateOfBrokenPayloadThrowsParserError) {
    // A record with a broken payload can be built, and wireState then throws the property-list
    // parser's error, not a SavedLayoutError.
    SavedLayout record = sampleRecord();
    record.payload = {'x'};
    EXPECT_THROW(record.wireState(), PlistSerializationError);
}

TEST(SavedLayoutRecordTest, UuidText) {
    // Lower-case hex parses and prints back in upper case; the rejected forms below lack hyphens,
    // hold a non-hex digit, add braces or use another separator.
    const auto parsed = Uuid::parse("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, recordId);
    EXPECT_EQ(parsed->uuidString(), "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9");
    for (const std::string bad : {"", "0F1E2D3C4B5A49788695A4B3C2D1E0F9", "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0FG",
                                  "{0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9}", "0F1E2D3C-4B5A-4978-8695_A4B3C2D1E0F9"})
        EXPECT_FALSE(Uuid::parse(bad)) << bad;
    // Two random values must differ and carry the version and variant bits checked below.
    const Uuid a = Uuid::random();
    const Uuid b = Uuid::random();
    EXPECT_NE(a, b);
    EXPECT_EQ(a.bytes[6] >> 4, 4);      // version 4
    EXPECT_EQ(a.bytes[8] & 0xC0, 0x80); // RFC 4122 variant
    EXPECT_EQ(Uuid::parse(a.uuidString()), a);
}

} // namespace

namespace {

TEST(SavedLayoutRecordTest, EveryTruncationOfARecordIsRefusedWithoutCrashing) {
    const Bytes full = sampleRecord().encode();
    // Every prefix, from zero bytes to one byte short of the whole encoding, must throw some error
    // rather than crash or decode, while the full bytes still decode.
    for (std::size_t length = 0; length < full.size(); ++length) {
        const Bytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_ANY_THROW(rules::decode(prefix, fileName())) << length;
    }
    EXPECT_NO_THROW(rules::decode(full, fileName()));
}

} // namespace
