/*
 * Maps each provenance case to its coded member name, its display texts and its JSON and
 * property-list forms. toJson and toPlist write a one-member object named by caseName, whose inner
 * object holds the payload under "_0" only for cli and unrecognized. fromJson and fromPlist scan
 * allKinds for that member, refuse zero or several, and read "_0" only for those two cases.
 * Equality compares kinds first and then payloads as normalized Unicode.
 */
#include "tessellon/snapshots/snapshot_provenance.h"

#include "tessellon/snapshots/decoding_error.h"
#include "tessellon/text/text.h"

#include <array>
#include <nlohmann/json.hpp>

namespace tessellon {

namespace {

using Kind = SnapshotProvenance::Kind;

// Every case, in the order the decoders try them; a Kind left out here could be written but would
// fail to decode with invalidKeyCount.
constexpr std::array<Kind, 7> allKinds = {Kind::app, Kind::agent,     Kind::agentRestore, Kind::restore,
                                          Kind::cli, Kind::unlabeled, Kind::unrecognized};

// Only these two cases carry text; the coders drop the payload of every other case and write an
// empty inner object.
bool hasPayload(Kind kind) { return kind == Kind::cli || kind == Kind::unrecognized; }

// The text for a coded object with no member, or more than one, that names a case.
const char* const invalidKeyCount = "Invalid number of keys found, expected one.";

} // namespace

SnapshotProvenance SnapshotProvenance::fromLabel(const std::optional<std::string>& label) {
    // A label is never taken as provenance: even a label of "quorvane-cli" becomes
    // unrecognized("quorvane-cli"), not cli.
    if (!label || label->empty()) return unlabeled();
    return unrecognized(*label);
}

const char* SnapshotProvenance::caseName(Kind kind) {
    switch (kind) {
    case Kind::app: return "app";
    case Kind::agent: return "agent";
    case Kind::agentRestore: return "agentRestore";
    case Kind::restore: return "restore";
    case Kind::cli: return "cli";
    case Kind::unlabeled: return "unlabeled";
    case Kind::unrecognized: return "unrecognized";
    }
    // Reached only for a value outside the enumerators, which then codes under unlabeled's name.
    return "unlabeled";
}

std::string SnapshotProvenance::actor() const {
    switch (kind_) {
    case Kind::app: return "Quorvane";
    case Kind::agent:
    case Kind::agentRestore: return "Agent";
    case Kind::cli: return "CLI";
    case Kind::restore:
    case Kind::unlabeled:
    case Kind::unrecognized: return "Unknown";
    }
    return "Unknown";
}

std::string SnapshotProvenance::headline() const {
    switch (kind_) {
    case Kind::app: return "Quorvane applied changes";
    case Kind::agent: return "An agent applied a layout over MCP";
    case Kind::agentRestore: return "An agent restored an earlier snapshot over MCP";
    case Kind::restore: return "An earlier snapshot was restored";
    case Kind::cli:
        // The two fixed cli names get their own headlines. Any other name is shown in parentheses,
        // e.g. cli("ladder") gives "Written from the command line (ladder)". An empty name drops
        // the parentheses.
        if (payload_ == cliWriteName) return "A layout was written from the command line";
        if (payload_ == cliRestoreName) return "An earlier snapshot was restored from the command line";
        return payload_.empty() ? "Written from the command line" : "Written from the command line (" + payload_ + ")";
    case Kind::unlabeled: return "A write with no recorded author";
    case Kind::unrecognized: return "A write labeled \u201C" + payload_ + "\u201D";
    }
    return {};
}

std::string SnapshotProvenance::detail() const {
    switch (kind_) {
    case Kind::app: return "Recorded by this app's Apply Changes, which is also how a staged snapshot is restored.";
    case Kind::agent: return "Recorded by the apply_layout tool. The record does not identify which agent or client.";
    case Kind::agentRestore: return "Recorded by the restore_snapshot MCP tool before restoring an earlier snapshot.";
    case Kind::restore: return "Recorded by the kit's restore path. The calling app or agent is not recorded.";
    case Kind::cli:
        // Both fixed quorvane-cli names share one detail; every other cli name is described as the
        // test ladder.
        if (payload_ == cliWriteName || payload_ == cliRestoreName) return "Recorded by quorvane-cli.";
        return "Recorded by the quorvane command-line test ladder.";
    case Kind::unlabeled: return "The author is not recorded.";
    case Kind::unrecognized: return "The author is not determined. A filename label is not recorded provenance.";
    }
    return {};
}

nlohmann::json SnapshotProvenance::toJson() const {
    nlohmann::json inner = nlohmann::json::object();
    // For example, cli("x") codes as {"cli":{"_0":"x"}} and app as {"app":{}}.
    if (hasPayload(kind_)) inner["_0"] = payload_;
    nlohmann::json outer = nlohmann::json::object();
    outer[caseName(kind_)] = std::move(inner);
    return outer;
}

PlistValue SnapshotProvenance::toPlist() const {
    PlistDict inner;
    if (hasPayload(kind_)) inner.emplace("_0", PlistValue::string(payload_));
    PlistDict outer;
    outer.emplace(caseName(kind_), PlistValue::dict(std::move(inner)));
    return PlistValue::dict(std::move(outer));
}

SnapshotProvenance SnapshotProvenance::fromJson(const nlohmann::json& value, const std::string& codingPath) {
    if (!value.is_object())
        throw DecodingError::typeMismatch(codingPath, "Expected to decode SnapshotProvenance but found a non-object.");
    const Kind* found = nullptr;
    // Checks every case, so an object holding both "app" and "cli" is refused rather than read as
    // whichever comes first; members that name no case are ignored.
    for (const Kind& kind : allKinds) {
        if (!value.contains(caseName(kind))) continue;
        // A second match means the value names two cases.
        if (found) throw DecodingError::typeMismatch(codingPath, invalidKeyCount);
        found = &kind;
    }
    if (!found) throw DecodingError::typeMismatch(codingPath, invalidKeyCount);
    const std::string name = caseName(*found);
    // Errors below this point name the inner object, e.g. "provenance.cli" when the caller passes
    // "provenance".
    const std::string path = joinCodingPath(codingPath, name);
    const nlohmann::json& inner = value.at(name);
    if (!inner.is_object()) throw DecodingError::typeMismatch(path, "Expected to decode a keyed object.");
    // Payload-free cases ignore whatever the inner object holds.
    if (!hasPayload(*found)) return SnapshotProvenance(*found, {});
    if (!inner.contains("_0")) throw DecodingError::keyNotFound(path, "_0");
    const nlohmann::json& payload = inner.at("_0");
    // A payload that is not a string, such as {"cli":{"_0":3}}, fails with the path ending in
    // "._0".
    if (!payload.is_string())
        throw DecodingError::typeMismatch(joinCodingPath(path, "_0"), "Expected to decode String.");
    return SnapshotProvenance(*found, payload.get<std::string>());
}

// Follows fromJson step for step on a property-list dictionary, so both coded forms accept and
// refuse the same shapes with the same messages.
SnapshotProvenance SnapshotProvenance::fromPlist(const PlistValue& value, const std::string& codingPath) {
    const PlistDict* dict = value.asDict();
    if (!dict)
        throw DecodingError::typeMismatch(codingPath,
                                          "Expected to decode SnapshotProvenance but found a non-dictionary.");
    const Kind* found = nullptr;
    for (const Kind& kind : allKinds) {
        // count() is 0 or 1 on a dictionary, so this is the same membership test as contains()
        // above.
        if (!dict->count(caseName(kind))) continue;
        if (found) throw DecodingError::typeMismatch(codingPath, invalidKeyCount);
        found = &kind;
    }
    if (!found) throw DecodingError::typeMismatch(codingPath, invalidKeyCount);
    const std::string name = caseName(*found);
    const std::string path = joinCodingPath(codingPath, name);
    const PlistDict* inner = dict->at(name).asDict();
    if (!inner) throw DecodingError::typeMismatch(path, "Expected to decode a keyed dictionary.");
    if (!hasPayload(*found)) return SnapshotProvenance(*found, {});
    auto payload = inner->find("_0");
    if (payload == inner->end()) throw DecodingError::keyNotFound(path, "_0");
    const std::string* text = payload->second.asString();
    if (!text) throw DecodingError::typeMismatch(joinCodingPath(path, "_0"), "Expected to decode String.");
    return SnapshotProvenance(*found, *text);
}

bool operator==(const SnapshotProvenance& a, const SnapshotProvenance& b) {
    if (a.kind_ != b.kind_) return false;
    // Byte-equal payloads skip normalization. Otherwise both payloads are compared in NFC, so a
    // precomposed accented letter and its decomposed form count as equal.
    if (a.payload_ == b.payload_) return true;
    return text::nfc(a.payload_) == text::nfc(b.payload_);
}

} // namespace tessellon
