/*
 * Encodes and decodes a snapshot's JSON record sidecar and its write report. Decoding goes through
 * small member readers that turn a missing, null or mistyped member into a DecodingError carrying
 * a dotted coding path. Encoding builds the text by hand through RecordWriter, with members in
 * sorted order and two-space indents, matching what the library's dump would give without copying
 * the large base64 wires into a JSON tree. encodeAround and renderPlanPart cut a record at its
 * plan members so the bulky part can be written separately. deviceNameAtHead reads only the first
 * member from a record's opening bytes.
 */
#include "tessellon/snapshots/snapshot_record.h"

#include "tessellon/model/base64.h"
#include "tessellon/model/device_identifier.h"
#include "tessellon/model/json_input.h"
#include "tessellon/model/json_output.h"
#include "tessellon/snapshots/decoding_error.h"

#include "tessellon/text/text.h"

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>

namespace tessellon {

namespace {

using nlohmann::json;

// Strict: padded standard alphabet only.
std::optional<Bytes> base64Decode(const std::string& text) {
    // Padded input only: a length that is not a multiple of 4 is refused, so "QQ" fails while
    // "QQ==" decodes to one byte.
    if (text.size() % 4 != 0) return std::nullopt;
    Bytes out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int d[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // '=' counts as padding only in the third or fourth place of the last quartet; a digit
            // after it, as in "QQ=A", is refused by the next check.
            if (c == '=' && last && k >= 2) {
                d[k] = 0;
                ++padding;
                continue;
            }
            if (padding > 0) return std::nullopt;
            d[k] = base64::digitValue(static_cast<unsigned char>(c));
            if (d[k] < 0) return std::nullopt;
        }
        // Four six-bit digits make 24 bits. For example, "TWE=" gives 19, 22, 4 and a padded 0,
        // which yields the two bytes 'M' (77) and 'a' (97).
        const std::uint32_t n = (std::uint32_t(d[0]) << 18) | (std::uint32_t(d[1]) << 12) | (std::uint32_t(d[2]) << 6) |
                                std::uint32_t(d[3]);
        out.push_back(std::uint8_t(n >> 16));
        // One padding character drops the last byte and two drop the last two, so "QQ==" gives the
        // single byte 'A'.
        if (padding < 2) out.push_back(std::uint8_t(n >> 8));
        if (padding < 1) out.push_back(std::uint8_t(n));
    }
    return out;
}

const json& member(const json& object, const std::string& path, const std::string& key) {
    auto it = object.find(key);
    if (it == object.end()) throw DecodingError::keyNotFound(path, key);
    // A null that is present counts as missing (keyNotFound), but its path names the key itself,
    // while an absent key reports the enclosing path.
    if (it->is_null())
        throw DecodingError(DecodingError::Kind::keyNotFound, joinCodingPath(path, key),
                            "Expected a value for key \"" + key + "\" but found null.");
    return *it;
}

void requireObject(const json& value, const std::string& path) {
    if (!value.is_object()) throw DecodingError::typeMismatch(path, "Expected to decode a keyed object.");
}

std::string stringMember(const json& object, const std::string& path, const std::string& key) {
    const json& value = member(object, path, key);
    if (!value.is_string()) throw DecodingError::typeMismatch(joinCodingPath(path, key), "Expected to decode String.");
    return value.get<std::string>();
}

bool boolMember(const json& object, const std::string& path, const std::string& key) {
    const json& value = member(object, path, key);
    if (!value.is_boolean()) throw DecodingError::typeMismatch(joinCodingPath(path, key), "Expected to decode Bool.");
    return value.get<bool>();
}

std::int64_t intMember(const json& object, const std::string& path, const std::string& key) {
    const json& value = member(object, path, key);
    // Large non-negative numbers are stored as unsigned; those above the int64 maximum are refused
    // as corrupted rather than wrapping to a negative value.
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            throw DecodingError::dataCorrupted(joinCodingPath(path, key), "Number does not fit in Int.");
        return std::int64_t(value.get<std::uint64_t>());
    }
    // Floating-point numbers such as 1.0 are refused here, not truncated.
    if (!value.is_number_integer())
        throw DecodingError::typeMismatch(joinCodingPath(path, key), "Expected to decode Int.");
    return value.get<std::int64_t>();
}

// Binary members are stored as base64 strings, so a non-string gives typeMismatch and bad base64
// gives dataCorrupted.
Bytes dataMember(const json& object, const std::string& path, const std::string& key) {
    const std::string text = stringMember(object, path, key);
    auto bytes = base64Decode(text);
    if (!bytes) throw DecodingError::dataCorrupted(joinCodingPath(path, key), "Encountered Data is not valid Base64.");
    return std::move(*bytes);
}

const json& arrayMember(const json& object, const std::string& path, const std::string& key) {
    const json& value = member(object, path, key);
    if (!value.is_array()) throw DecodingError::typeMismatch(joinCodingPath(path, key), "Expected to decode Array.");
    return value;
}

std::vector<LayoutDifference> differencesMember(const json& object, const std::string& path, const std::string& key) {
    std::vector<LayoutDifference> result;
    for (const json& item : arrayMember(object, path, key)) result.push_back(LayoutDifference::fromJson(item));
    return result;
}

std::vector<std::string> stringsMember(const json& object, const std::string& path, const std::string& key) {
    std::vector<std::string> result;
    const std::string arrayPath = joinCodingPath(path, key);
    for (const json& item : arrayMember(object, path, key)) {
        // A wrongly typed element reports the array's path, not an index within it.
        if (!item.is_string()) throw DecodingError::typeMismatch(arrayPath, "Expected to decode String.");
        result.push_back(item.get<std::string>());
    }
    return result;
}

// Writes what dump(2, ' ', false, replace) writes for the record, without building the
// tree: on a large screen the report's wires and lists are megabytes, and copying them
// into JSON values cost more than the rest of the write. Stored records must keep their
// bytes, so the small members still go through the library and the rest follows its form.
class RecordWriter {
public:
    // The output so far; every writer method appends to it, and the caller takes it at the end.
    std::string text;

    void newline(int depth) {
        text += '\n';
        // Two spaces per level, matching a dump indent of 2.
        text.append(static_cast<std::size_t>(depth) * 2, ' ');
    }

    // Members in the order given, which must be the sorted order.
    void key(int depth, std::string_view name, bool first) {
        // Every member but the first is preceded by a comma, on the same line as the value before
        // it, as dump writes it.
        if (!first) text += ',';
        newline(depth);
        string(name);
        text += ": ";
    }

    void string(std::string_view value) {
        // Kept so that when appendJsonStringBody declines, the half-written string is cut off and
        // the library's jsonText writes the whole string instead.
        const std::size_t mark = text.size();
        text += '"';
        // As every JSON the programs write: exact for a reader, inert for a person who opens it.
        if (!appendJsonStringBody(text, value)) {
            text.resize(mark);
            text += jsonText(json(std::string(value)));
            return;
        }
        text += '"';
    }

    void base64String(const Bytes& bytes) {
        text += '"';
        base64::append(text, bytes.data(), bytes.size());
        text += '"';
    }

    // A small value through the library, indented for where it stands (its strings
    // hold no raw line breaks, so every one is a break between lines).
    void tree(const json& value, int depth) {
        // Dumps with a two-space indent and re-indents each line break to the current depth, so a
        // nested value lines up with the hand-written text around it.
        const std::string dumped = jsonText(value, {.indent = 2});
        for (char c : dumped) {
            if (c == '\n') newline(depth);
            else text += c;
        }
    }

    template <class Items, class WriteItem>
    void array(const Items& items, int depth, WriteItem writeItem) {
        // An empty array stays "[]" on one line as dump writes it; otherwise each item goes on its
        // own line one level deeper, and the bracket closes back at depth.
        if (items.empty()) {
            text += "[]";
            return;
        }
        text += '[';
        bool first = true;
        for (const auto& item : items) {
            if (!first) text += ',';
            first = false;
            newline(depth + 1);
            writeItem(item, depth + 1);
        }
        newline(depth);
        text += ']';
    }

    void strings(const auto& items, int depth) {
        // Each item is written as a JSON string; the item's depth is unused because a string fits
        // on one line.
        array(items, depth, [&](const std::string& item, int) { string(item); });
    }

    void differences(const std::vector<LayoutDifference>& items, int depth) {
        array(items, depth, [&](const LayoutDifference& item, int at) {
            // Each difference is an object whose two members, message and path, are already in
            // sorted order.
            text += '{';
            key(at + 1, "message", true);
            string(item.message);
            key(at + 1, "path", false);
            string(item.path);
            newline(at);
            text += '}';
        });
    }
};

// Where a record holds its report's members.
constexpr int reportMemberDepth = 2;

// The members up to and with targetWire, in sorted order like the rest.
void writePlanMembers(RecordWriter& out, const PersistedWriteReport& report) {
    // Keys go in alphabetical order from "baselineWire" to "targetWire", the order nlohmann's
    // default sorted object gives. installedApps is left out when absent, as toJson leaves it out.
    const int inner = reportMemberDepth;
    out.key(inner, "baselineWire", true);
    out.base64String(report.baselineWire);
    out.key(inner, "changes", false);
    out.differences(report.changes, inner);
    out.key(inner, "expectedNormalizations", false);
    out.differences(report.expectedNormalizations, inner);
    if (report.installedApps) {
        out.key(inner, "installedApps", false);
        out.strings(*report.installedApps, inner);
    }
    out.key(inner, "issues", false);
    out.array(report.issues, inner, [&](const ValidationIssue& issue, int at) {
        // Issues go through the library, since they are small, then tree() indents them in place.
        json item;
        to_json(item, issue);
        out.tree(item, at);
    });
    out.key(inner, "planTransport", false);
    out.string(report.planTransport);
    out.key(inner, "summary", false);
    out.strings(report.summary, inner);
    out.key(inner, "targetWire", false);
    out.base64String(report.targetWire);
}

// With planAt, the plan's members are left for the caller, who puts them where it says.
void writeReport(RecordWriter& out, const PersistedWriteReport& report, std::size_t* planAt) {
    const int inner = reportMemberDepth;
    out.text += '{';
    // Marks where the plan members belong and leaves them out; the "transport" key still writes
    // its leading comma, because a plan part always comes before it.
    if (planAt) *planAt = out.text.size();
    else writePlanMembers(out, report);
    out.key(inner, "transport", false);
    out.string(report.transport);
    out.key(inner, "unexpectedDifferences", false);
    out.differences(report.unexpectedDifferences, inner);
    out.key(inner, "verifiedClean", false);
    out.text += report.verifiedClean ? "true" : "false";
    // Closes the report one level up, at the record's member depth.
    out.newline(inner - 1);
    out.text += '}';
}

json differencesJson(const std::vector<LayoutDifference>& differences) {
    json array = json::array();
    for (const LayoutDifference& difference : differences) {
        json item;
        to_json(item, difference);
        array.push_back(std::move(item));
    }
    return array;
}

std::string encodeRecord(const SnapshotRecord& record, std::size_t* planAt) {
    // The members in sorted order, as toJson() holds them. Ill-formed UTF-8 would not read
    // back identically, which the writer's read-back check then reports.
    RecordWriter out;
    const auto& report = record.report;
    // Base64 makes the wires about 4/3 their size, and they dominate the text, so 4096 bytes cover
    // the rest. No reserve when splitting, since the plan part is left out.
    if (report && !planAt) out.text.reserve((report->baselineWire.size() + report->targetWire.size()) * 4 / 3 + 4096);
    out.text += '{';
    if (record.deviceName) {
        out.key(1, "deviceName", true);
        out.string(*record.deviceName);
    }
    // provenance comes first when there is no deviceName, so it then takes no comma.
    out.key(1, "provenance", !record.deviceName);
    out.tree(record.provenance.toJson(), 1);
    if (report) {
        out.key(1, "report", false);
        writeReport(out, *report, planAt);
    }
    if (record.sendState) {
        out.key(1, "sendState", false);
        out.string(rawValue(*record.sendState));
    }
    out.key(1, "snapshotFilename", false);
    out.string(record.snapshotFilename);
    out.key(1, "udid", false);
    out.string(record.udid);
    out.key(1, "version", false);
    // Written as a bare integer, as dump writes it.
    out.text += std::to_string(record.version);
    out.newline(0);
    out.text += '}';
    return std::move(out.text);
}

} // namespace

std::string rawValue(SendState state) {
    switch (state) {
    case SendState::notSent: return "notSent";
    case SendState::sending: return "sending";
    case SendState::sent: return "sent";
    }
    // Reached only for a value outside the enumerators.
    return "sending";
}

std::optional<SendState> sendStateFromRawValue(std::string_view text) {
    for (SendState state : {SendState::notSent, SendState::sending, SendState::sent})
        if (text == rawValue(state)) return state;
    return std::nullopt;
}

json PersistedWriteReport::toJson() const {
    json object = json::object();
    object["verifiedClean"] = verifiedClean;
    // Built through the library as a tree; the member order is settled by the sorted object, not
    // by the order of these lines.
    object["unexpectedDifferences"] = differencesJson(unexpectedDifferences);
    object["expectedNormalizations"] = differencesJson(expectedNormalizations);
    object["transport"] = transport;
    object["planTransport"] = planTransport;
    object["baselineWire"] = base64::encode(baselineWire);
    object["targetWire"] = base64::encode(targetWire);
    json issuesArray = json::array();
    for (const ValidationIssue& issue : issues) {
        json item;
        to_json(item, issue);
        issuesArray.push_back(std::move(item));
    }
    object["issues"] = std::move(issuesArray);
    object["changes"] = differencesJson(changes);
    // installedApps is a set, so it codes as a sorted array of unique names.
    if (installedApps) object["installedApps"] = json(*installedApps);
    object["summary"] = summary;
    return object;
}

PersistedWriteReport PersistedWriteReport::fromJson(const json& value, const std::string& path) {
    requireObject(value, path);
    PersistedWriteReport report;
    report.verifiedClean = boolMember(value, path, "verifiedClean");
    report.unexpectedDifferences = differencesMember(value, path, "unexpectedDifferences");
    report.expectedNormalizations = differencesMember(value, path, "expectedNormalizations");
    report.transport = stringMember(value, path, "transport");
    report.planTransport = stringMember(value, path, "planTransport");
    report.baselineWire = dataMember(value, path, "baselineWire");
    report.targetWire = dataMember(value, path, "targetWire");
    for (const json& item : arrayMember(value, path, "issues"))
        report.issues.push_back(ValidationIssue::fromJson(item));
    report.changes = differencesMember(value, path, "changes");
    // An absent or null installedApps both read as absent; duplicate names collapse into the set.
    if (auto it = value.find("installedApps"); it != value.end() && !it->is_null()) {
        const std::vector<std::string> apps = stringsMember(value, path, "installedApps");
        report.installedApps = std::set<std::string>(apps.begin(), apps.end());
    }
    report.summary = stringsMember(value, path, "summary");
    return report;
}

json SnapshotRecord::toJson() const {
    json object = json::object();
    object["version"] = version;
    object["snapshotFilename"] = snapshotFilename;
    object["udid"] = udid;
    object["provenance"] = provenance.toJson();
    if (report) object["report"] = report->toJson();
    if (sendState) object["sendState"] = rawValue(*sendState);
    if (deviceName) object["deviceName"] = *deviceName;
    return object;
}

SnapshotRecord SnapshotRecord::fromJson(const json& value) {
    requireObject(value, "");
    SnapshotRecord record;
    record.version = intMember(value, "", "version");
    record.snapshotFilename = stringMember(value, "", "snapshotFilename");
    record.udid = stringMember(value, "", "udid");
    // Errors inside the provenance carry the path "provenance", e.g. "provenance.cli._0".
    record.provenance = SnapshotProvenance::fromJson(member(value, "", "provenance"), "provenance");
    if (auto it = value.find("report"); it != value.end() && !it->is_null())
        record.report = PersistedWriteReport::fromJson(*it, "report");
    // An unknown or non-string sendState is dropped, not treated as an error, because
    // sendStateFromRawValue gives nothing for text it does not know.
    if (auto it = value.find("sendState"); it != value.end() && it->is_string())
        record.sendState = sendStateFromRawValue(it->get<std::string>());
    // Cut as a listed device's name is: the record's file may say anything.
    if (auto it = value.find("deviceName"); it != value.end() && it->is_string())
        record.deviceName = boundedDeviceText(it->get_ref<const std::string&>(), maximumDeviceNameLength);
    return record;
}

std::string SnapshotRecord::encode() const { return encodeRecord(*this, nullptr); }

SnapshotRecord::TextAround SnapshotRecord::encodeAround() const {
    // Only a report has plan members to cut at.
    if (!report) throw std::logic_error("a record without a report has no plan members");
    std::size_t planAt = 0;
    std::string text = encodeRecord(*this, &planAt);
    // The first part ends just after the report's opening brace, and the second starts with the
    // comma before "transport", so prefix + renderPlanPart(report) + suffix gives encode()'s text
    // for the same report.
    return {text.substr(0, planAt), text.substr(planAt)};
}

std::string SnapshotRecord::renderPlanPart(const PersistedWriteReport& report) {
    RecordWriter out;
    // Reserved as in encodeRecord, since this part holds both wires.
    out.text.reserve((report.baselineWire.size() + report.targetWire.size()) * 4 / 3 + 4096);
    writePlanMembers(out, report);
    return std::move(out.text);
}

SnapshotRecord SnapshotRecord::decode(const std::string& text) { return fromJson(parseJsonInput(text)); }

namespace {

// Stops the parse at the record's first member: the name when it is "deviceName" and a string.
class FirstMemberName final : public nlohmann::json_sax<json> {
public:
    std::optional<std::string> name;

    bool start_object(std::size_t) override {
        // A second object means the first member's value is an object, so the parse stops with no
        // name.
        if (inRecord_) return false;
        inRecord_ = true;
        return true;
    }
    bool key(string_t& key) override {
        // Any first member other than deviceName stops the parse. Members are written in sorted
        // order, so deviceName comes first whenever a record has one.
        atName_ = key == "deviceName";
        return atName_;
    }
    bool string(string_t& value) override {
        if (atName_) name = std::move(value);
        // Stops right after the first string, so a head cut off later in the record still gives
        // the name.
        return false;
    }
    bool null() override { return false; }
    bool boolean(bool) override { return false; }
    bool number_integer(number_integer_t) override { return false; }
    bool number_unsigned(number_unsigned_t) override { return false; }
    bool number_float(number_float_t, const string_t&) override { return false; }
    bool binary(binary_t&) override { return false; }
    bool end_object() override { return false; }
    bool start_array(std::size_t) override { return false; }
    bool end_array() override { return false; }
    // Every callback other than the record's opening brace, a deviceName key and its string
    // returns false, which ends the parse there, so only the bytes up to that string need to be
    // well formed.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    bool inRecord_ = false;
    bool atName_ = false;
};

} // namespace

std::optional<std::string> SnapshotRecord::deviceNameAtHead(std::string_view head) {
    FirstMemberName first;
    try {
        json::sax_parse(head, &first);
    } catch (const std::exception&) {
        // Not the start of a record: it names no device.
        return std::nullopt;
    }
    // A head that starts with any other member, or ends before the name's string closes, gives
    // nothing.
    if (!first.name) return std::nullopt;
    // Cut to maximumDeviceNameLength as fromJson cuts it, so both reads give the same name.
    return boundedDeviceText(*first.name, maximumDeviceNameLength);
}

} // namespace tessellon
