#pragma once

#include "tessellon/model/date.h"
#include "tessellon/model/device_metrics.h"
#include "tessellon/model/failure_kind.h"
#include "tessellon/model/plist_value.h"
#include "tessellon/saved_layouts/uuid.h"
#include "tessellon/snapshots/snapshot_provenance.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace tessellon {

// The device a saved layout came from.
struct SavedLayoutSource {
    std::string udid;
    std::optional<std::string> name;
    std::optional<std::string> model;
    std::optional<std::string> osVersion;
    DeviceMetrics metrics;

    friend bool operator==(const SavedLayoutSource&, const SavedLayoutSource&) = default;

    // The device's words cut as a listed device's are, so a record keeps what a read of it gives.
    [[nodiscard]] SavedLayoutSource bounded() const;
};

// How a saved layout was obtained: read from the device, or copied from a
// pre-write snapshot (with that write's provenance when it was recorded).
class SavedLayoutCapture {
public:
    enum class Kind { deviceRead, snapshot };

    static SavedLayoutCapture deviceRead() { return SavedLayoutCapture(Kind::deviceRead, {}, Date(), std::nullopt); }
    static SavedLayoutCapture snapshot(std::string filename, Date date, std::optional<SnapshotProvenance> provenance) {
        return SavedLayoutCapture(Kind::snapshot, std::move(filename), date, std::move(provenance));
    }

    Kind kind() const { return kind_; }
    // snapshot only.
    const std::string& filename() const { return filename_; }
    Date date() const { return date_; }
    const std::optional<SnapshotProvenance>& provenance() const { return provenance_; }

    friend bool operator==(const SavedLayoutCapture&, const SavedLayoutCapture&) = default;

private:
    SavedLayoutCapture(Kind kind, std::string filename, Date date, std::optional<SnapshotProvenance> provenance)
        : kind_(kind), filename_(std::move(filename)), date_(date), provenance_(std::move(provenance)) {}

    Kind kind_;
    std::string filename_;
    Date date_;
    std::optional<SnapshotProvenance> provenance_;
};

// One named capture in the library, stored as "<ID>.qvlayout".
struct SavedLayout {
    static constexpr std::int64_t currentVersion = 1;

    std::int64_t version = currentVersion;
    Uuid id;
    Uuid revision;
    std::string name;
    Date createdAt;
    Date updatedAt;
    Date capturedAt;
    SavedLayoutSource source;
    SavedLayoutCapture capture = SavedLayoutCapture::deviceRead();
    Bytes payload;               // the icon state as a binary property list
    std::string payloadChecksum; // SHA-256 of payload, lower-case hex

    // Parses the payload; checks neither the checksum nor the layout.
    PlistValue wireState() const;

    // "<ID>.qvlayout".
    std::string filename() const { return id.uuidString() + ".qvlayout"; }

    // The record file's content: a binary property list.
    Bytes encode() const;
    PlistValue toPlist() const;

    friend bool operator==(const SavedLayout&, const SavedLayout&) = default;
};

class SavedLayoutError : public std::exception, public ClassifiedFailure {
public:
    enum class Kind { duplicateName, notFound, staleRevision, unsupportedVersion, invalidRecord, invalidName };

    static SavedLayoutError duplicateName(std::string name) {
        return SavedLayoutError(Kind::duplicateName, std::move(name), {}, 0);
    }
    static SavedLayoutError notFound(Uuid id) { return SavedLayoutError(Kind::notFound, {}, id, 0); }
    static SavedLayoutError staleRevision(Uuid id) { return SavedLayoutError(Kind::staleRevision, {}, id, 0); }
    static SavedLayoutError unsupportedVersion(std::int64_t version) {
        return SavedLayoutError(Kind::unsupportedVersion, {}, {}, version);
    }
    static SavedLayoutError invalidRecord(std::string reason) {
        return SavedLayoutError(Kind::invalidRecord, std::move(reason), {}, 0);
    }
    static SavedLayoutError invalidName() { return SavedLayoutError(Kind::invalidName, {}, {}, 0); }

    Kind kind() const { return kind_; }
    // duplicateName: the name; invalidRecord: the reason.
    const std::string& text() const { return text_; }
    // notFound and staleRevision.
    const Uuid& id() const { return id_; }
    // unsupportedVersion.
    std::int64_t version() const { return version_; }

    std::string description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }
    FailureKind failureKind() const noexcept override;

    friend bool operator==(const SavedLayoutError& a, const SavedLayoutError& b) {
        return a.kind_ == b.kind_ && a.text_ == b.text_ && a.id_ == b.id_ && a.version_ == b.version_;
    }

private:
    SavedLayoutError(Kind kind, std::string text, Uuid id, std::int64_t version);

    Kind kind_;
    std::string text_;
    Uuid id_;
    std::int64_t version_;
    std::string description_;
};

// One element of the library's listing.
class SavedLayoutEntry {
public:
    struct Unavailable {
        std::filesystem::path url;
        std::string reason;
        friend bool operator==(const Unavailable&, const Unavailable&) = default;
    };

    static SavedLayoutEntry available(SavedLayout layout) { return SavedLayoutEntry(std::move(layout)); }
    static SavedLayoutEntry unavailable(std::filesystem::path url, std::string reason) {
        return SavedLayoutEntry(Unavailable{std::move(url), std::move(reason)});
    }

    bool isAvailable() const { return value_.index() == 0; }
    // Null for the other case.
    const SavedLayout* layout() const { return std::get_if<SavedLayout>(&value_); }
    const Unavailable* unavailableFile() const { return std::get_if<Unavailable>(&value_); }

    friend bool operator==(const SavedLayoutEntry&, const SavedLayoutEntry&) = default;

private:
    explicit SavedLayoutEntry(std::variant<SavedLayout, Unavailable> value) : value_(std::move(value)) {}
    std::variant<SavedLayout, Unavailable> value_;
};

namespace saved_layout_rules {

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string checksum(const Bytes& bytes);

// The name trimmed of white space and line breaks at both ends.
std::string trimmed(const std::string& name);
// The most bytes a name is stored in: 200 characters of the longest UTF-8 form, four bytes.
// A user-perceived character may carry any number of marks, so 200 of them alone bound nothing.
inline constexpr std::size_t maximumNameBytes = 800;
// 1 to 200 user-perceived characters in at most maximumNameBytes, no control or format
// character, well-formed UTF-8.
bool isValidName(const std::string& trimmedName);
// The uniqueness key: canonical composition, case folding, composed again.
std::string uniquenessKey(const std::string& name);
// Canonical equivalence.
bool canonicallyEqual(const std::string& a, const std::string& b);

// Reads a record file's bytes, checking in order: version header, whole record,
// identity against the file name, checksum, name, payload parse, layout decode. A name past
// maximumNameBytes that is otherwise valid is cut there (text::shortenedBytes), not refused:
// the layout it names still reads, and no listing shows more than a name may hold.
SavedLayout decode(const Bytes& bytes, const std::string& filename);

} // namespace saved_layout_rules

} // namespace tessellon
