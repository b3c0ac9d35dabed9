#pragma once

#include "tessellon/model/plist_value.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace tessellon {

// Who made a write. Recorded by the writer at the moment of the write and kept in
// the snapshot's record sidecar; a file-name label is never taken for one.
class SnapshotProvenance {
public:
    // The order is the declaration order of the cases.
    enum class Kind { app, agent, agentRestore, restore, cli, unlabeled, unrecognized };

    static SnapshotProvenance app() { return SnapshotProvenance(Kind::app, {}); }
    static SnapshotProvenance agent() { return SnapshotProvenance(Kind::agent, {}); }
    static SnapshotProvenance agentRestore() { return SnapshotProvenance(Kind::agentRestore, {}); }
    static SnapshotProvenance restore() { return SnapshotProvenance(Kind::restore, {}); }
    static SnapshotProvenance cli(std::string name) { return SnapshotProvenance(Kind::cli, std::move(name)); }
    // quorvane-cli's writes, and its restores of a snapshot, which the history tells apart.
    static SnapshotProvenance cliWrite() { return cli(cliWriteName); }
    static SnapshotProvenance cliRestore() { return cli(cliRestoreName); }
    static SnapshotProvenance unlabeled() { return SnapshotProvenance(Kind::unlabeled, {}); }
    static SnapshotProvenance unrecognized(std::string label) {
        return SnapshotProvenance(Kind::unrecognized, std::move(label));
    }

    // For a snapshot without a readable record: absent or empty gives unlabeled,
    // anything else (known writer labels included) unrecognized, verbatim.
    static SnapshotProvenance fromLabel(const std::optional<std::string>& label);

    static constexpr const char* cliWriteName = "quorvane-cli";
    static constexpr const char* cliRestoreName = "quorvane-cli restore";

    Kind kind() const { return kind_; }
    // The cli name or the unrecognized label; empty for the other cases.
    const std::string& payload() const { return payload_; }

    bool isAgent() const { return kind_ == Kind::agent || kind_ == Kind::agentRestore; }
    std::string actor() const;
    std::string headline() const;
    std::string detail() const;

    // The member name of the coded form ("app", "agentRestore", ...).
    static const char* caseName(Kind kind);

    // Coded form: an object with exactly one member named after the case whose
    // value is an object ("_0" holds the payload of cli and unrecognized).
    nlohmann::json toJson() const;
    PlistValue toPlist() const;
    // Throw DecodingError; `codingPath` names the provenance's own place for the message.
    static SnapshotProvenance fromJson(const nlohmann::json& value, const std::string& codingPath = {});
    static SnapshotProvenance fromPlist(const PlistValue& value, const std::string& codingPath = {});

    // Payloads compare as Unicode text (canonically equivalent texts are equal).
    friend bool operator==(const SnapshotProvenance& a, const SnapshotProvenance& b);

private:
    SnapshotProvenance(Kind kind, std::string payload) : kind_(kind), payload_(std::move(payload)) {}
    Kind kind_;
    std::string payload_;
};

} // namespace tessellon
