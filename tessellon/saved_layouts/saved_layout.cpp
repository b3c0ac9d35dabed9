/*
 * Turns a saved-layout record into a property-list dictionary and back, and checks a record file
 * as it is read. A keyed Reader walks the dictionary and throws DecodingError with the coding path
 * of any missing or mistyped key. readSource and readCapture read the "source" and "capture"
 * sub-dictionaries through nested Readers, and decode assembles the results into a SavedLayout.
 * toPlist writes the same keys back, so the writing and reading sides must change together. The
 * saved_layout_rules helpers supply the checksum, name and uniqueness rules that decode here and
 * the store apply.
 */
#include "tessellon/saved_layouts/saved_layout.h"

#include "tessellon/codec/layout_codec.h"
#include "tessellon/codec/sha256.h"
#include "tessellon/model/device_identifier.h"
#include "tessellon/snapshots/decoding_error.h"
#include "tessellon/text/text.h"

#include <stdexcept>

namespace tessellon {

namespace {

// Each kind reads only the argument its factory fills: text for duplicateName and invalidRecord,
// id for notFound and staleRevision, and version for unsupportedVersion. The other arguments are
// left empty or zero.
std::string describeError(SavedLayoutError::Kind kind, const std::string& text, const Uuid& id, std::int64_t version) {
    switch (kind) {
    case SavedLayoutError::Kind::duplicateName: return "A saved layout named \"" + text + "\" already exists.";
    case SavedLayoutError::Kind::notFound: return "Saved layout " + id.uuidString() + " was not found.";
    case SavedLayoutError::Kind::staleRevision:
        return "Saved layout " + id.uuidString() + " changed. Load it again before continuing.";
    case SavedLayoutError::Kind::unsupportedVersion:
        return "Saved layout format version " + std::to_string(version) + " is not supported.";
    case SavedLayoutError::Kind::invalidRecord: return "Saved layout is unavailable: " + text;
    case SavedLayoutError::Kind::invalidName:
        return "Layout names must contain 1 to 200 characters and no control characters.";
    }
    // Reached only for a value outside the enum.
    return {};
}

// Keyed reading of a property-list dictionary with coding paths in the errors.
class Reader {
public:
    // dict_ points into value, so value must outlive this Reader. Anything other than a dictionary
    // fails here, under the reader's own path.
    Reader(const PlistValue& value, std::string path) : path_(std::move(path)) {
        dict_ = value.asDict();
        if (!dict_)
            throw DecodingError::typeMismatch(path_,
                                              "Expected to decode a dictionary but found " + value.typeName() + ".");
    }

    // Returns null for an absent key. The pointer is valid only while the viewed dictionary is.
    const PlistValue* optional(const std::string& key) const {
        auto it = dict_->find(key);
        return it == dict_->end() ? nullptr : &it->second;
    }
    const PlistValue& required(const std::string& key) const {
        const PlistValue* value = optional(key);
        if (!value) throw DecodingError::keyNotFound(path_, key);
        return *value;
    }
    std::string string(const std::string& key) const { return asString(required(key), key); }
    // An absent key gives nullopt, but a present key of another type still throws, so a wrong type
    // is never read as absent.
    std::optional<std::string> optionalString(const std::string& key) const {
        const PlistValue* value = optional(key);
        if (!value) return std::nullopt;
        return asString(*value, key);
    }
    std::int64_t integer(const std::string& key) const {
        const PlistValue& value = required(key);
        if (!value.asInteger()) throw mismatch(key, "Int", value);
        return *value.asInteger();
    }
    Date date(const std::string& key) const {
        const PlistValue& value = required(key);
        if (!value.asDate()) throw mismatch(key, "Date", value);
        return *value.asDate();
    }
    Bytes data(const std::string& key) const {
        const PlistValue& value = required(key);
        if (!value.asData()) throw mismatch(key, "Data", value);
        return *value.asData();
    }
    // The value must first be a string (typeMismatch otherwise) and then parse as a UUID
    // (dataCorrupted otherwise).
    Uuid uuid(const std::string& key) const {
        const std::string text = string(key);
        auto uuid = Uuid::parse(text);
        if (!uuid) throw DecodingError::dataCorrupted(path(key), "Attempted to decode UUID from invalid UUID string.");
        return *uuid;
    }
    std::string path(const std::string& key) const { return joinCodingPath(path_, key); }

private:
    std::string asString(const PlistValue& value, const std::string& key) const {
        if (!value.asString()) throw mismatch(key, "String", value);
        return *value.asString();
    }
    DecodingError mismatch(const std::string& key, const std::string& expected, const PlistValue& found) const {
        return DecodingError::typeMismatch(path(key),
                                           "Expected to decode " + expected + " but found " + found.typeName() + ".");
    }

    const PlistDict* dict_ = nullptr;
    std::string path_;
};

// Driven by the DeviceMetrics::fields() table, as readMetrics is, so a field added there is
// written and required on read without changes here. Each value is stored as an integer under its
// recordKey.
PlistValue metricsPlist(const DeviceMetrics& m) {
    PlistDict record;
    for (const DeviceMetrics::Field& field : DeviceMetrics::fields())
        record[field.recordKey] = PlistValue::integer(m.*field.member);
    return PlistValue::dict(std::move(record));
}

DeviceMetrics readMetrics(const Reader& reader) {
    DeviceMetrics metrics;
    // Every listed field is required: one missing or non-integer key fails the whole source.
    for (const DeviceMetrics::Field& field : DeviceMetrics::fields())
        metrics.*field.member = reader.integer(field.recordKey);
    return metrics;
}

// udid is required, while the three descriptive strings may each be absent. metrics must be a
// nested dictionary.
SavedLayoutSource readSource(const Reader& reader) {
    SavedLayoutSource source;
    source.udid = reader.string("udid");
    source.name = reader.optionalString("name");
    source.model = reader.optionalString("model");
    source.osVersion = reader.optionalString("osVersion");
    source.metrics = readMetrics(Reader(reader.required("metrics"), reader.path("metrics")));
    // The file may say anything.
    return source.bounded();
}

SavedLayoutCapture readCapture(const Reader& reader, const std::string& path) {
    const PlistValue* deviceRead = reader.optional("deviceRead");
    const PlistValue* snapshot = reader.optional("snapshot");
    // Exactly one of the two keys decides the capture kind: having both or neither is a type
    // mismatch. Other keys in this dictionary are not looked at.
    if ((deviceRead != nullptr) == (snapshot != nullptr))
        throw DecodingError::typeMismatch(path, "Invalid number of keys found, expected one.");
    if (deviceRead) {
        (void)Reader(*deviceRead, reader.path("deviceRead")); // must be a dictionary; content ignored
        return SavedLayoutCapture::deviceRead();
    }
    // A snapshot capture needs filename and date. Provenance is optional and is decoded by
    // SnapshotProvenance under its own path.
    const Reader inner(*snapshot, reader.path("snapshot"));
    std::optional<SnapshotProvenance> provenance;
    if (const PlistValue* coded = inner.optional("provenance"))
        provenance = SnapshotProvenance::fromPlist(*coded, inner.path("provenance"));
    return SavedLayoutCapture::snapshot(inner.string("filename"), inner.date("date"), std::move(provenance));
}

} // namespace

// unsupportedVersion and invalidRecord both map to savedLayoutUnavailable; kind() still separates
// them.
FailureKind SavedLayoutError::failureKind() const noexcept {
    switch (kind_) {
    case Kind::duplicateName: return FailureKind::duplicateName;
    case Kind::notFound: return FailureKind::savedLayoutNotFound;
    case Kind::staleRevision: return FailureKind::staleRevision;
    case Kind::invalidName: return FailureKind::invalidName;
    case Kind::unsupportedVersion:
    case Kind::invalidRecord: break;
    }
    return FailureKind::savedLayoutUnavailable;
}

// The description is built once here from the stored fields, so what() can hand out a pointer that
// lives as long as the error does.
SavedLayoutError::SavedLayoutError(Kind kind, std::string text, Uuid id, std::int64_t version)
    : kind_(kind), text_(std::move(text)), id_(id), version_(version),
      description_(describeError(kind_, text_, id_, version_)) {}

// Only the three optional strings are cut, each to its own limit. udid and metrics are kept as
// given, and an absent value stays absent.
SavedLayoutSource SavedLayoutSource::bounded() const {
    const auto cut = [](const std::optional<std::string>& text, std::size_t maximum) -> std::optional<std::string> {
        if (!text) return std::nullopt;
        return boundedDeviceText(*text, maximum);
    };
    SavedLayoutSource result = *this;
    result.name = cut(name, maximumDeviceNameLength);
    result.model = cut(model, maximumDeviceFactLength);
    result.osVersion = cut(osVersion, maximumDeviceFactLength);
    return result;
}

// Parses payload with the default handling of repeated keys, not the refusal that decode passes.
PlistValue SavedLayout::wireState() const { return PlistValue::fromPlistData(payload); }

// Optional source strings are written only when present, which matches optionalString on read. A
// deviceRead capture becomes an empty "deviceRead" dictionary, and its date is not stored.
PlistValue SavedLayout::toPlist() const {
    PlistDict sourceDict;
    sourceDict.emplace("udid", PlistValue::string(source.udid));
    if (source.name) sourceDict.emplace("name", PlistValue::string(*source.name));
    if (source.model) sourceDict.emplace("model", PlistValue::string(*source.model));
    if (source.osVersion) sourceDict.emplace("osVersion", PlistValue::string(*source.osVersion));
    sourceDict.emplace("metrics", metricsPlist(source.metrics));

    PlistDict captureDict;
    if (capture.kind() == SavedLayoutCapture::Kind::deviceRead) {
        captureDict.emplace("deviceRead", PlistValue::dict());
    } else {
        PlistDict snapshotDict;
        snapshotDict.emplace("filename", PlistValue::string(capture.filename()));
        snapshotDict.emplace("date", PlistValue::date(capture.date()));
        if (capture.provenance()) snapshotDict.emplace("provenance", capture.provenance()->toPlist());
        captureDict.emplace("snapshot", PlistValue::dict(std::move(snapshotDict)));
    }

    // Except for the optional keys above, every key here is one that decode requires. Renaming a
    // key means changing decode, readSource and readCapture to match.
    return PlistValue::dict({{"version", PlistValue::integer(version)},
                             {"id", PlistValue::string(id.uuidString())},
                             {"revision", PlistValue::string(revision.uuidString())},
                             {"name", PlistValue::string(name)},
                             {"createdAt", PlistValue::date(createdAt)},
                             {"updatedAt", PlistValue::date(updatedAt)},
                             {"capturedAt", PlistValue::date(capturedAt)},
                             {"source", PlistValue::dict(std::move(sourceDict))},
                             {"capture", PlistValue::dict(std::move(captureDict))},
                             {"payload", PlistValue::data(payload)},
                             {"payloadChecksum", PlistValue::string(payloadChecksum)}});
}

// Produces the binary property-list bytes that the store writes and decode reads back.
Bytes SavedLayout::encode() const { return toPlist().plistData(PlistFormat::binary); }

namespace saved_layout_rules {

std::string checksum(const Bytes& bytes) { return sha256Hex(bytes.data(), bytes.size()); }

std::string trimmed(const std::string& name) { return text::trimWhiteSpace(name); }

namespace {

// The name rule but for its length in bytes, which a record read is cut to instead.
bool isReadableName(const std::string& trimmedName) {
    // UTF-8 validity is checked before the text is counted or converted.
    if (trimmedName.empty() || !text::isValidUtf8(trimmedName)) return false;
    // The count is in user-perceived characters: 200 copies of "e" plus a combining accent pass
    // this test at 600 bytes.
    if (text::graphemeCount(trimmedName) > 200) return false;
    for (char32_t c : text::toUtf32(trimmedName))
        if (text::isControl(c)) return false;
    return true;
}

} // namespace

bool isValidName(const std::string& trimmedName) {
    // Byte length is tested first. A name of 200 characters, each "e" with three two-byte
    // combining marks (7 bytes), is 1400 bytes and fails here even though it passes the character
    // count.
    return trimmedName.size() <= maximumNameBytes && isReadableName(trimmedName);
}

// Composing before folding lets precomposed and decomposed spellings fold alike. Composing again
// returns the folded text to one form, so "Café" and "CAFÉ" give the same key however the accent
// is encoded.
std::string uniquenessKey(const std::string& name) { return text::nfc(text::caseFold(text::nfc(name))); }

// Byte equality is tried first, so identical names skip normalization.
bool canonicallyEqual(const std::string& a, const std::string& b) { return a == b || text::nfc(a) == text::nfc(b); }

SavedLayout decode(const Bytes& bytes, const std::string& filename) {
    // A key written twice is read one way here and maybe another way by someone checking
    // the file: a record holding one, in itself or in its icon state, is not read at all.
    const PlistValue top = PlistValue::fromPlistData(bytes, RepeatedPlistKeys::refused);
    const Reader header(top, "");
    // The version is read before anything else, so a record of another version fails as
    // unsupportedVersion rather than on a key it may lack.
    const std::int64_t version = header.integer("version");
    if (version != SavedLayout::currentVersion) throw SavedLayoutError::unsupportedVersion(version);

    SavedLayout record;
    record.version = version;
    record.id = header.uuid("id");
    record.revision = header.uuid("revision");
    record.name = header.string("name");
    record.createdAt = header.date("createdAt");
    record.updatedAt = header.date("updatedAt");
    record.capturedAt = header.date("capturedAt");
    // The nested readers are given "source" and "capture" as their paths, so their errors name
    // keys such as udid under "source".
    record.source = readSource(Reader(header.required("source"), "source"));
    record.capture = readCapture(Reader(header.required("capture"), "capture"), "capture");
    record.payload = header.data("payload");
    record.payloadChecksum = header.string("payloadChecksum");

    // The id inside must produce the file's own name, so a record copied under another file name
    // is refused.
    if (record.filename() != filename)
        throw SavedLayoutError::invalidRecord("Record identity does not match its filename.");
    // The checksum is compared before the payload is parsed, so altered payload bytes fail here.
    if (checksum(record.payload) != record.payloadChecksum)
        throw SavedLayoutError::invalidRecord("Payload checksum does not match.");
    // The stored name must already be trimmed: a readable name with leading or trailing white
    // space is refused, not trimmed.
    if (!isReadableName(trimmed(record.name)) || trimmed(record.name) != record.name)
        throw SavedLayoutError::invalidName();
    // Only the byte length is forgiven. An otherwise valid name longer than the 800-byte limit is
    // shortened here.
    record.name = text::shortenedBytes(record.name, maximumNameBytes);
    // Parsed with repeated keys refused and decoded only to prove that the layout reads; the
    // result is not kept.
    LayoutCodec::decode(PlistValue::fromPlistData(record.payload, RepeatedPlistKeys::refused));
    return record;
}

} // namespace saved_layout_rules

} // namespace tessellon
