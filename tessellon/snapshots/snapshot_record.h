#pragma once

#include "tessellon/model/plist_value.h"
#include "tessellon/snapshots/snapshot_provenance.h"
#include "tessellon/state/layout_diff.h"
#include "tessellon/validation/validation.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tessellon {

// What a verified write did, as kept in the snapshot's record sidecar.
struct PersistedWriteReport {
    bool verifiedClean = false;
    std::vector<LayoutDifference> unexpectedDifferences;
    std::vector<LayoutDifference> expectedNormalizations;
    std::string transport;     // "USB", "Wi-Fi" or "unknown"
    std::string planTransport; // same names
    Bytes baselineWire;        // binary property list of the plan's baseline icon state
    Bytes targetWire;          // binary property list of the encoded target layout
    std::vector<ValidationIssue> issues;
    std::vector<LayoutDifference> changes;
    std::optional<std::set<std::string>> installedApps;
    std::vector<std::string> summary;

    // Sorted keys; byte strings as padded standard Base64; "installedApps" left
    // out when absent and written in ascending order.
    nlohmann::json toJson() const;
    // Every member required except "installedApps" (absent or null means none);
    // other members are ignored. Throws DecodingError or RecordDecodingError.
    static PersistedWriteReport fromJson(const nlohmann::json& value, const std::string& codingPath = "report");

    friend bool operator==(const PersistedWriteReport&, const PersistedWriteReport&) = default;
};

// Whether the write a snapshot was taken for went out, recorded before its send begins and
// after it ends, so that a writer ended in between is told apart from one that sent.
enum class SendState { notSent, sending, sent };
// "notSent", "sending", "sent".
std::string rawValue(SendState state);
std::optional<SendState> sendStateFromRawValue(std::string_view text);

// The content of a snapshot's record sidecar "<snapshot file>.report.json".
struct SnapshotRecord {
    static constexpr std::int64_t currentVersion = 1;

    std::int64_t version = currentVersion;
    std::string snapshotFilename;
    std::string udid;
    SnapshotProvenance provenance = SnapshotProvenance::unlabeled();
    std::optional<PersistedWriteReport> report;
    // "sendState"; absent in records kept before it was, and read so when its text is unknown.
    std::optional<SendState> sendState = std::nullopt;
    // "deviceName": the device's name as its connection gave it when the snapshot was taken;
    // absent in older records and where the writer did not know it.
    std::optional<std::string> deviceName = std::nullopt;

    nlohmann::json toJson() const;
    static SnapshotRecord fromJson(const nlohmann::json& value);

    // Pretty-printed JSON with sorted keys, UTF-8.
    std::string encode() const;
    // The same text around the report's members that its plan alone decides, for a writer
    // that renders those (renderPlanPart) while the device settles: encode() is
    // before + renderPlanPart(*report) + after. Only for a record with a report.
    struct TextAround {
        std::string before;
        std::string after;
    };
    TextAround encodeAround() const;
    static std::string renderPlanPart(const PersistedWriteReport& report);
    // Parses and decodes; throws nlohmann's parse error, RepeatedJsonKeyError, DecodingError or
    // RecordDecodingError.
    static SnapshotRecord decode(const std::string& text);
    // The "deviceName" of a record's text from its first bytes: it sorts before every other
    // member, so a head holding it is enough. Nothing when the record has none or the head
    // is not the start of one; never throws.
    static std::optional<std::string> deviceNameAtHead(std::string_view head);

    friend bool operator==(const SnapshotRecord&, const SnapshotRecord&) = default;
};

} // namespace tessellon
